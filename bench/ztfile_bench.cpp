// The database file against SQLite: the counted lock with nothing to flush, and opening a
// database of many rows with the record-count check up to its first indexed read.
//
//   lock        ZTFile::lock + unlock on a shared database   vs  BEGIN IMMEDIATE + COMMIT (WAL)
//   open        ZTFile::open(3, verify) and a seek on ZTW2    vs  open + first indexed SELECT
//
// Both stores hold the same rows (the engine's 44-byte rows with its three tags; SQLite: BLOB
// columns with the same three indexes). Each figure is the median of --reps runs; the ratio is
// SQLite's time over ours (above 1: we are faster). Opens are measured warm: the files are in
// the page cache after the first run. Both have the same cache memory (--cache-kib: the engine's
// block buffer, SQLite's cache_size); the syncs of each are counted and printed.
//
// Flags besides Google Benchmark's own: --rows=1000000 --dir=PATH --reps=5 --cache-kib=2048

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "xbase/xbase.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/values/ztcodec.h"

namespace {

namespace fs = std::filesystem;

// Folder that holds both databases. It stays empty until main fills it from --dir or from a
// scratch folder; every path comes from base().
std::string gDir;
long gRows = 1000000;
int gReps = 5;
int gCacheKiB = 2048;
// Each timed iteration pushes one value, so --reps runs leave --reps values per key; printRatios
// takes their medians.
std::map<std::string, std::vector<double>> gSeconds;  // figure/engine -> seconds per operation

// The engine's files share this stem, and SQLite's file is the stem plus ".sqlite".
std::string base() {
    return gDir + "/bench";
}

// The row of number i: records of about five values over 40 fields, word keys.
struct RowBytes {
    // Fixed-width base-255 numbers in a, b, c and e. Only 30 of d's bytes are stored, on both
    // sides.
    unsigned char a[3], b[3], c[2], e[4];
    char d[31];
};

void makeRow(const ZTFile& file, long i, std::mt19937& rng, RowBytes* r) {
    static const char* words[] = {"Anderson",  "Berlin", "Carlsen", "Dublin",  "Eriksen",
                                  "Frankfurt", "Garcia", "Hamburg", "Ivanova", "Jensen"};
    writeBase255(uint32_t(1001 + i / 5), r->a, 3);
    writeBase255(uint32_t(1 + rng() % 40), r->b, 3);
    writeBase255(uint32_t(1 + i % 5), r->c, 2);
    writeBase255(uint32_t(i + 1), r->e, 4);
    std::string text = std::string(words[rng() % 10]) + " " + std::to_string(rng() % 100000);
    // The key comes from the engine's file, which is why fillSqlite opens that database as well.
    file.makeKey(text.c_str(), r->d, true, false, false, false);
}

// Creates the database, reopens it, and appends every row with write-behind buffering. It then
// closes the file and builds the indexes once with rebuildIndexes instead of keeping them up to
// date on each append.
bool fillQuorvane() {
    // A folder given with --dir may hold the files of an earlier run: create would refuse them.
    qvbench::removeDatabaseFiles(base());
    {
        // Scoped so that the created file is destroyed before it is reopened below.
        ZTFile file(base().c_str());
        if (!file.create(3, 30, 30)) return false;
    }
    ZTFile file(base().c_str());
    if (file.open(5, false) != 5) return false;  // tables only, exclusive: no keys to keep
    env4* env = file.getEnv();
    // 8 MiB is used for the fill only; the timed figures set their own memory through
    // setBuffering. It is set before buffer4start is called.
    env->bufferMemory = 8 << 20;
    table4* t = file.getRowTable();
    if (buffer4start(env) != 0 || table4setWriteBehind(t, 1) != 0) return false;
    std::mt19937 rng(7);
    RowBytes r;
    for (long i = 0; i < gRows; ++i) {
        makeRow(file, i, rng, &r);
        // Fields 1..6 receive the same bytes as SQLite's columns a..f, including the constant
        // one-byte f.
        if (table4beginAppend(t, 0) != 0 ||
            field4assignBytes(table4field(t, 1), reinterpret_cast<char*>(r.a), 3) != 0 ||
            field4assignBytes(table4field(t, 2), reinterpret_cast<char*>(r.b), 3) != 0 ||
            field4assignBytes(table4field(t, 3), reinterpret_cast<char*>(r.c), 2) != 0 ||
            field4assignBytes(table4field(t, 4), r.d, 30) != 0 ||
            field4assignBytes(table4field(t, 5), reinterpret_cast<char*>(r.e), 4) != 0 ||
            field4assign(table4field(t, 6), "\x01") != 0 || table4append(t) != 0)
            return false;
    }
    file.close();
    // The fill succeeds only if the index rebuild succeeds.
    return file.rebuildIndexes();
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// journal_mode=WAL is stored in the database file, so the later connections of lockSqlite and
// openSqlite also run in WAL. All rows go in within one transaction, and the three indexes, which
// mirror the engine's tags, are created after the commit.
bool fillSqlite() {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open((base() + ".sqlite").c_str(), &db) == SQLITE_OK &&
              exec(db, "PRAGMA journal_mode=WAL") &&
              exec(db, "CREATE TABLE rows(a BLOB, b BLOB, c BLOB, d BLOB, e BLOB, f BLOB)") &&
              exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?,?,?,?)", -1, &insert,
                                  nullptr) == SQLITE_OK;
    ZTFile keys(base().c_str());
    // Mode 1 is enough here because this file only supplies makeKey.
    ok = ok && keys.open(1, false) == 1;  // only for its key lengths
    std::mt19937 rng(7);
    RowBytes r;
    for (long i = 0; ok && i < gRows; ++i) {
        makeRow(keys, i, rng, &r);
        // SQLITE_STATIC binds point into r, so r must stay unchanged until the step. makeRow
        // refills r only after the reset.
        sqlite3_bind_blob(insert, 1, r.a, 3, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, r.b, 3, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 3, r.c, 2, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, r.d, 30, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 5, r.e, 4, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 6, "\x01", 1, SQLITE_STATIC);
        // The loop condition reads ok, so the first failed step ends the fill.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && exec(db, "COMMIT") && exec(db, "CREATE INDEX ztw1 ON rows(b, d, e, f)") &&
         exec(db, "CREATE INDEX ztw2 ON rows(a, b, c, d)") &&
         exec(db, "CREATE INDEX ztw3 ON rows(e, f)");
    // The connection is closed on failure as well.
    sqlite3_close(db);
    return ok;
}

// Stores seconds per operation and shows the same value in microseconds; for example, 20000 pairs
// in 0.01 s give 5e-7 s, shown as 0.5 us_per_op.
void record(benchmark::State& state, const std::string& name, double seconds, long operations) {
    gSeconds[name].push_back(seconds / double(operations));
    state.counters["us_per_op"] = seconds / double(operations) * 1e6;
}

double elapsed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each timed iteration repeats 20000 lock/unlock pairs or 200 opens, which lifts the figure well
// above the clock's resolution.
constexpr long kLocks = 20000;
constexpr long kOpens = 200;

// The database is opened once outside the timing, so only the lock and unlock calls are measured.
// SyncSpan counts the syncs made during the iteration, and noteSide prints them next to the cache
// size.
void lockQuorvane(benchmark::State& state) {
    ZTFile file(base().c_str());
    file.setBuffering(gCacheKiB);
    if (file.open(3, true) != 3) state.SkipWithError("open failed");
    for (auto _ : state) {
        const qvbench::SyncSpan syncs;
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < kLocks; ++i)
            if (!file.lock(false) || !file.unlock()) state.SkipWithError("lock failed");
        record(state, "lock + unlock/quorvane", elapsed(t0), kLocks);
        qvbench::noteSide("lock + unlock/quorvane", qvbench::cacheKiB(file), syncs.taken(), kLocks);
    }
}

// The statements are prepared once. Each pair takes the write lock and commits without writing
// anything. A negative cache_size is a size in KiB, which matches gCacheKiB.
void lockSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open((base() + ".sqlite").c_str(), &db);
    (void)exec(db, ("PRAGMA cache_size=-" + std::to_string(gCacheKiB)).c_str());
    sqlite3_stmt *begin = nullptr, *commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    for (auto _ : state) {
        const qvbench::SyncSpan syncs;
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < kLocks; ++i)
            if (sqlite3_step(begin) != SQLITE_DONE || sqlite3_reset(begin) != SQLITE_OK ||
                sqlite3_step(commit) != SQLITE_DONE || sqlite3_reset(commit) != SQLITE_OK)
                state.SkipWithError("transaction failed");
        record(state, "lock + unlock/sqlite", elapsed(t0), kLocks);
        qvbench::noteSide("lock + unlock/sqlite", qvbench::cacheKiB(db), syncs.taken(), kLocks);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}

// The key's a equals that of row 5*(gRows/10), the middle row; with 1000000 rows, a is 101001. The
// seek compares only its first 3 bytes. The ZTFile is built and destroyed inside the loop, so each
// open and close is timed.
void openQuorvane(benchmark::State& state) {
    unsigned char key[8];
    writeBase255(1001 + uint32_t(gRows / 10), key, 3);
    writeBase255(1, key + 3, 3);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < kOpens; ++i) {
            ZTFile file(base().c_str());
            file.setBuffering(gCacheKiB);
            if (file.open(3, true) != 3) state.SkipWithError("open failed");
            table4* t = file.getRowTable();
            // Tag 2 is the engine's counterpart of SQLite's ztw2 index on (a, b, c, d).
            if (table4selectTag(t, file.getRowTag(2)) == nullptr ||
                table4seekN(t, reinterpret_cast<char*>(key), 3) < 0)
                state.SkipWithError("seek failed");
        }
        record(state, "open + first read/quorvane", elapsed(t0), kOpens);
    }
}

// Uses the same key as openQuorvane. Ordering by ztw2's columns lets SQLite read through that
// index. Preparing the statement on each fresh connection places the schema read inside the
// timing.
void openSqlite(benchmark::State& state) {
    unsigned char key[3];
    writeBase255(1001 + uint32_t(gRows / 10), key, 3);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < kOpens; ++i) {
            sqlite3* db = nullptr;
            sqlite3_stmt* select = nullptr;
            // No SQLITE_OPEN_CREATE flag is passed, so a missing file makes the open fail instead
            // of creating an empty database.
            bool ok = sqlite3_open_v2((base() + ".sqlite").c_str(), &db, SQLITE_OPEN_READWRITE,
                                      nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(
                          db, "SELECT d FROM rows WHERE a >= ? ORDER BY a, b, c, d LIMIT 1", -1,
                          &select, nullptr) == SQLITE_OK &&
                      sqlite3_bind_blob(select, 1, key, 3, SQLITE_STATIC) == SQLITE_OK &&
                      sqlite3_step(select) == SQLITE_ROW;
            if (!ok) state.SkipWithError("select failed");
            sqlite3_finalize(select);
            sqlite3_close(db);
        }
        record(state, "open + first read/sqlite", elapsed(t0), kOpens);
    }
}

// The ratio is SQLite's median over ours; for example, 2.00 us against 6.00 us prints 3.00. A
// figure is left out when either side has no times.
void printRatios() {
    std::printf("\n%-28s %14s %14s %8s\n", "figure", "quorvane us", "sqlite us", "ratio");
    for (const char* figure : {"lock + unlock", "open + first read"}) {
        auto mine = gSeconds.find(std::string(figure) + "/quorvane");
        auto theirs = gSeconds.find(std::string(figure) + "/sqlite");
        if (mine == gSeconds.end() || theirs == gSeconds.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        std::printf("%-28s %14.2f %14.2f %8.2f\n", figure, a * 1e6, b * 1e6, b / a);
    }
    std::printf("(%ld rows; medians of %d runs; ratio = SQLite's time / ours, above 1 is faster)\n",
                gRows, gReps);
    // Only the lock figure records sides, that is, cache sizes and syncs.
    qvbench::printSides({"lock + unlock"}, 28);
}

}  // namespace

// Unrecognised arguments, argv[0] among them, are passed on to Google Benchmark through
// runFigures.
int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--rows=", 0) == 0)
            gRows = std::stol(arg.substr(7));
        else if (arg.rfind("--dir=", 0) == 0)
            gDir = arg.substr(6);
        else if (arg.rfind("--reps=", 0) == 0)
            gReps = std::max(1, std::stoi(arg.substr(7)));
        else if (arg.rfind("--cache-kib=", 0) == 0)
            gCacheKiB = std::max(64, std::stoi(arg.substr(12)));
        else
            rest.push_back(argv[i]);
    }
    // Called before any SQLite connection is opened.
    qvbench::countSqliteSyncs();
    // A scratch folder made here is removed at the end; a folder given with --dir is kept.
    const bool ownDir = gDir.empty();
    if (ownDir) gDir = qvbench::makeScratchFolder();
    if (gDir.empty()) return 1;
    // Both databases are rebuilt on every run. The engine's database must come first because
    // fillSqlite opens it for its keys.
    if (!fillQuorvane() || !fillSqlite()) {
        std::fprintf(stderr, "could not build the databases in %s\n", gDir.c_str());
        return 1;
    }
    qvbench::runFigures(rest,
                        {{"lock/quorvane", lockQuorvane},
                         {"lock/sqlite", lockSqlite},
                         {"open/quorvane", openQuorvane},
                         {"open/sqlite", openSqlite}},
                        gReps);
    printRatios();
    if (ownDir) fs::remove_all(gDir);
    return 0;
}
