// Record lists and scans against SQLite, on the seeded database of bench/support/benchdb.h.
//
// Our side is a ZTList as the list view uses it (threaded, margin 100, capacity 400) over the
// first set, sorted by its first field (the name), each figure waiting until the rows it asks
// for have arrived and reading every row's value. SQLite's side reads the same rows through its
// index (field, key, record), in which this program adds the set's membership rows as the engine
// stores them (the set's ID as the field, the member's name and key):
//
//   first200      the first 200 rows              vs  ... WHERE field=set ORDER BY key LIMIT 200
//   first200desc  the same, descending            vs  ... ORDER BY key DESC LIMIT 200
//   prefix        a prefix condition on the name  vs  ... AND key >= lo AND key < hi LIMIT 200
//   locate        locate mode at that prefix      vs  ... AND key >= lo LIMIT 200
//   other1pct     a condition on another field    vs  ... AND EXISTS (that field's row in range)
//                 that about 1% of records pass       LIMIT 200
//   scroll40      scrollTo(0.5), 40 rows          vs  the middle key found (OFFSET half the
//                                                     set), then ... AND key >= it LIMIT 40
//   twoAtOnce     two lists of one database, each vs  two connections of one database, each
//                 on its own handle, 200 rows         200 rows; on both sides the second
//                 each                                query runs on a thread started per query
//   scanUnique    ZTScan with unique over the     vs  every row of the set in key order, its
//                 whole set (inline)                  records put into a hash set
//
// The scan also runs over a database of a tenth of the records (scanUnique10): the line
// "scan growth" prints how much longer the full run takes than the tenth.
//
// Both sides have the same cache memory (--cache-kib: the engine's block buffer, SQLite's
// cache_size), and every figure times the same work on both: the middle key of scroll40 is
// found inside the timing on both sides, and the other field's condition passes the same
// records on both (checked before the figures run).
//
// Flags besides Google Benchmark's own: --records=1000000 --queries=20 --reps=3
// --cache-kib=2048 --dir=PATH
// (the seeded databases are built there once and kept; without it they go to a temporary folder
// removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "ztdb/search/ztlist.h"

namespace {

using qvbench::BenchGenerator;
using qvbench::BenchOptions;
using Clock = std::chrono::steady_clock;

std::string gDir;
BenchOptions gOptions;
long gQueries = 20;
int gReps = 3;
int gCacheKiB = 2048;
qvbench::Rates gRates;
qvbench::Rates gCpu;  // the process's CPU time per query, in microseconds (both threads)

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// noteRate, and the CPU time the process spent since cpu0 per operation.
void noteFigure(benchmark::State& state, const std::string& name, long operations,
                Clock::time_point t0, double cpu0) {
    qvbench::noteRate(state, &gRates, name, operations, t0);
    gCpu[name].push_back((processCpuSeconds() - cpu0) * 1e6 / double(operations));
}

const char* const kPrefix = "Olav";
const char* const kPrefixEnd = "Olaw";
// The last field holds 0 .. 1000 and, in some records, links to names: the condition passes
// the values whose key is not below 991's (a '>' word means "not below": 991 .. 999 and the
// linked names, about 2% of the records); SQLite's side takes the same keys.
const char* const kOtherCondition = ">991";

std::string baseFor(uint32_t records) {
    return gDir + "/seeded" + std::to_string(records);
}

// The seeded databases, built unless a previous run left them; SQLite gets the set's membership.
bool prepare(uint32_t records) {
    BenchOptions options = gOptions;
    options.records = records;
    const BenchGenerator gen(options);
    const std::string base = baseFor(records);
    const std::string stamp = "seeded" + std::to_string(records) + ".stamp";
    const std::string wanted = std::to_string(options.seed) + " " + std::to_string(records) + " 1";
    if (qvbench::builtAlready(gDir, wanted, stamp)) return true;
    qvbench::removeDatabaseFiles(base);
    std::string error;
    sqlite3* db = nullptr;
    bool ok = qvbench::writeBenchDatabase(gen, base, &error) &&
              sqlite3_open((base + ".sqlite").c_str(), &db) == SQLITE_OK &&
              qvbench::writeBenchSqlite(gen, db, &error);
    ok = ok && qvbench::addSetMembership(gen, db, &error);
    ok = ok && sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted, stamp);
    return true;
}

const BenchGenerator& generator() {
    static const BenchGenerator gen(gOptions);
    return gen;
}
uint32_t setID() {
    return generator().setID(0);
}
uint32_t nameField() {
    return generator().fieldID(0);
}
uint32_t otherField() {
    return generator().fieldID(gOptions.fields - 1);
}

// ---- our side ----

// Waits until the row has arrived or lies past an end.
bool awaitRow(ZTList& list, ZTListMessageQueue& queue, int32_t row) {
    while (list.getRowState(row) == ZTSearch::kRowNotLoaded) {
        (void)queue.take();
        if (list.getRowState(row) != ZTSearch::kRowNotLoaded) break;
        if (!queue.waitForMessage(60000)) return false;
    }
    return true;
}

// Reads the values of rows first .. first + n - 1; the number of rows read.
long readRows(ZTList& list, ZTListMessageQueue& queue, int32_t first, int32_t n) {
    long read = 0;
    for (int32_t row = first; row < first + n; ++row) {
        if (!awaitRow(list, queue, row)) break;
        if (list.getRowValue(row) == nullptr) break;
        ++read;
    }
    return read;
}

struct OurList {
    ZTFile file{baseFor(gOptions.records).c_str()};
    ZTSet fields;
    ZTListMessageQueue queue;
    ZTList list{nullptr, nullptr, false, 20, 200, 500};

    explicit OurList(benchmark::State& state) {
        file.setBuffering(gCacheKiB);
        if (file.open(3, false) != 3) state.SkipWithError("open failed");
        fields.init(&file, setID());
        if (!fields.load()) state.SkipWithError("set not loaded");
        list.init(&file, &fields, true, 100, 400);
    }
    // One query of n rows from the start code; the rows read.
    long run(const char* text, uint32_t start, int32_t n) {
        if (!list.query(text, 0, &ztListCallbackEntry, &queue, n, 0, nullptr, false, start))
            return 0;
        const long read = readRows(list, queue, 0, n);
        (void)queue.take();  // a view handles every notice, also of rows it found there
        return read;
    }
};

void measureOurs(benchmark::State& state, const char* figure, bool descending, const char* text,
                 uint32_t start, int32_t n) {
    OurList ours(state);
    ours.list.setDescending(descending);
    (void)ours.run(text, start, n);  // warm
    for (auto _ : state) {
        long rows = 0;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        for (long q = 0; q < gQueries; ++q) rows += ours.run(text, start, n);
        noteFigure(state, std::string(figure) + "/quorvane", gQueries, t0, cpu0);
        qvbench::noteSide(std::string(figure) + "/quorvane", qvbench::cacheKiB(ours.file),
                          syncs.taken(), 0);
        if (rows != gQueries * n) state.SkipWithError("rows missing");
    }
    ours.list.interrupt();
}

std::string condition(uint32_t field, const char* text) {
    return "(" + std::to_string(field) + ")" + text;
}

void first200Ours(benchmark::State& s) {
    measureOurs(s, "first200", false, "", 0, 200);
}
void first200descOurs(benchmark::State& s) {
    measureOurs(s, "first200desc", true, "", 0, 200);
}
void prefixOurs(benchmark::State& s) {
    measureOurs(s, "prefix", false, condition(nameField(), kPrefix).c_str(), 0, 200);
}
void locateOurs(benchmark::State& s) {
    measureOurs(s, "locate", false, condition(nameField(), kPrefix).c_str(),
                uint32_t(ZTSearch::kStartLocate), 200);
}
void other1pctOurs(benchmark::State& s) {
    measureOurs(s, "other1pct", false, condition(otherField(), kOtherCondition).c_str(), 0, 200);
}

void scroll40Ours(benchmark::State& state) {
    ZTFile file(baseFor(gOptions.records).c_str());
    file.setBuffering(gCacheKiB);
    if (file.open(3, false) != 3) state.SkipWithError("open failed");
    ZTSet fields(&file, setID());
    if (!fields.load()) state.SkipWithError("set not loaded");
    ZTListMessageQueue queue;
    ZTList list(&file, &fields, true, 100, 400);
    if (!list.query("", 0, &ztListCallbackEntry, &queue, 40, 0, nullptr, true, 0))
        state.SkipWithError("query refused");
    (void)readRows(list, queue, 0, 40);
    for (auto _ : state) {
        long rows = 0;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        for (long q = 0; q < gQueries; ++q) {
            list.scrollTo(0.5, 40);
            rows += readRows(list, queue, 0, 40);
            (void)queue.take();
        }
        noteFigure(state, "scroll40/quorvane", gQueries, t0, cpu0);
        qvbench::noteSide("scroll40/quorvane", qvbench::cacheKiB(file), syncs.taken(), 0);
        if (rows != gQueries * 40) state.SkipWithError("rows missing");
    }
    list.interrupt();
}

void twoAtOnceOurs(benchmark::State& state) {
    OurList a(state), b(state);
    (void)a.run("", 0, 200);
    (void)b.run("", 0, 200);
    for (auto _ : state) {
        long rows = 0;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        for (long q = 0; q < gQueries; ++q) {
            long other = 0;
            std::thread second([&] { other = b.run("", 0, 200); });
            rows += a.run("", 0, 200);
            second.join();
            rows += other;
        }
        noteFigure(state, "twoAtOnce/quorvane", gQueries, t0, cpu0);
        qvbench::noteSide("twoAtOnce/quorvane", qvbench::cacheKiB(a.file), syncs.taken(), 0);
        if (rows != gQueries * 400) state.SkipWithError("rows missing");
    }
}

uint32_t countReports(uint32_t code, uintptr_t, uintptr_t, void* context) {
    if (code == kZTCodeScanned) ++*static_cast<long*>(context);
    return 0;
}

void scanOurs(benchmark::State& state, uint32_t records, const char* figure) {
    ZTFile file(baseFor(records).c_str());
    file.setBuffering(gCacheKiB);
    if (file.open(3, false) != 3) state.SkipWithError("open failed");
    const uint32_t expected = (records + gOptions.sets - 1) / gOptions.sets;
    for (auto _ : state) {
        ZTScan scan(&file, false, true, false, ZTScan::kNoMaximum);
        long reported = 0;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        if (!scan.query("", 0, setID(), 0, &countReports, &reported, 0, nullptr, 0, 0))
            state.SkipWithError("scan refused");
        noteFigure(state, std::string(figure) + "/quorvane", 1, t0, cpu0);
        qvbench::noteSide(std::string(figure) + "/quorvane", qvbench::cacheKiB(file), syncs.taken(),
                          0);
        if (reported != long(expected)) state.SkipWithError("records missing");
    }
}
void scanUniqueOurs(benchmark::State& s) {
    scanOurs(s, gOptions.records, "scanUnique");
}
void scanUnique10Ours(benchmark::State& s) {
    scanOurs(s, gOptions.records / 10, "scanUnique10");
}

// ---- SQLite ----

sqlite3* openSqlite(benchmark::State& state, uint32_t records) {
    sqlite3* db = nullptr;
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(gCacheKiB);
    if (sqlite3_open((baseFor(records) + ".sqlite").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    return db;
}

// Runs the statement to its end; the rows read.
long stepAll(sqlite3_stmt* s) {
    long rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        if (sqlite3_column_text(s, 1) != nullptr) ++rows;
    sqlite3_reset(s);
    return rows;
}

const char* const kSelect = "SELECT m.record, m.value FROM rows m WHERE m.field=?1";

void measureSqlite(benchmark::State& state, const char* figure, const std::string& sql,
                   const std::vector<std::string>& keys, long perQuery) {
    sqlite3* db = openSqlite(state, gOptions.records);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_bind_int64(s, 1, setID());
    for (size_t i = 0; i < keys.size(); ++i)
        sqlite3_bind_blob(s, int(i) + 2, keys[i].data(), int(keys[i].size()), SQLITE_TRANSIENT);
    (void)stepAll(s);  // warm
    for (auto _ : state) {
        long rows = 0;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        for (long q = 0; q < gQueries; ++q) rows += stepAll(s);
        noteFigure(state, std::string(figure) + "/sqlite", gQueries, t0, cpu0);
        qvbench::noteSide(std::string(figure) + "/sqlite", qvbench::cacheKiB(db), syncs.taken(), 0);
        if (rows != gQueries * perQuery) state.SkipWithError("rows missing");
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

void first200Sqlite(benchmark::State& s) {
    measureSqlite(s, "first200", std::string(kSelect) + " ORDER BY m.key LIMIT 200", {}, 200);
}
void first200descSqlite(benchmark::State& s) {
    measureSqlite(s, "first200desc", std::string(kSelect) + " ORDER BY m.key DESC LIMIT 200", {},
                  200);
}
void prefixSqlite(benchmark::State& s) {
    measureSqlite(s, "prefix",
                  std::string(kSelect) + " AND m.key >= ?2 AND m.key < ?3 ORDER BY m.key LIMIT 200",
                  {qvbench::benchKey(kPrefix), qvbench::benchKey(kPrefixEnd)}, 200);
}
void locateSqlite(benchmark::State& s) {
    measureSqlite(s, "locate", std::string(kSelect) + " AND m.key >= ?2 ORDER BY m.key LIMIT 200",
                  {qvbench::benchKey(kPrefix)}, 200);
}
// The other field's condition on SQLite's side: the member's record holds a value of the
// field whose key is not below ?2's (a '>' word means "not below").
std::string otherSql() {
    return std::string(kSelect) +
           " AND EXISTS (SELECT 1 FROM rows o WHERE o.record=m.record AND o.field=" +
           std::to_string(otherField()) + " AND o.key >= ?2) ORDER BY m.key";
}

std::string otherKey() {
    return qvbench::benchKey(kOtherCondition + 1);
}

void other1pctSqlite(benchmark::State& s) {
    measureSqlite(s, "other1pct", otherSql() + " LIMIT 200", {otherKey()}, 200);
}

void scroll40Sqlite(benchmark::State& state) {
    // As the list does on each scroll: the middle key found (half the set's rows passed in key
    // order), then the 40 rows from it, both inside the figure.
    const std::string sql = std::string(kSelect) +
                            " AND m.key >= (SELECT key FROM rows WHERE field=?1 ORDER BY key "
                            "LIMIT 1 OFFSET " +
                            std::to_string(gOptions.records / gOptions.sets / 2) +
                            ") ORDER BY m.key LIMIT 40";
    measureSqlite(state, "scroll40", sql, {}, 40);
}

void twoAtOnceSqlite(benchmark::State& state) {
    sqlite3* dbs[2] = {openSqlite(state, gOptions.records), openSqlite(state, gOptions.records)};
    sqlite3_stmt* ss[2] = {};
    const std::string sql = std::string(kSelect) + " ORDER BY m.key LIMIT 200";
    for (int k = 0; k < 2; ++k) {
        sqlite3_prepare_v2(dbs[k], sql.c_str(), -1, &ss[k], nullptr);
        sqlite3_bind_int64(ss[k], 1, setID());
        (void)stepAll(ss[k]);
    }
    for (auto _ : state) {
        long rows[2] = {};
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        for (long q = 0; q < gQueries; ++q) {
            std::thread other([&] { rows[1] += stepAll(ss[1]); });
            rows[0] += stepAll(ss[0]);
            other.join();
        }
        noteFigure(state, "twoAtOnce/sqlite", gQueries, t0, cpu0);
        qvbench::noteSide("twoAtOnce/sqlite", qvbench::cacheKiB(dbs[0]), 0, 0);
        if (rows[0] + rows[1] != gQueries * 400) state.SkipWithError("rows missing");
    }
    for (int k = 0; k < 2; ++k) {
        sqlite3_finalize(ss[k]);
        sqlite3_close(dbs[k]);
    }
}

void scanSqlite(benchmark::State& state, uint32_t records, const char* figure) {
    sqlite3* db = openSqlite(state, records);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT record FROM rows WHERE field=?1 ORDER BY key", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, setID());
    const uint32_t expected = (records + gOptions.sets - 1) / gOptions.sets;
    for (auto _ : state) {
        std::unordered_set<int64_t> seen;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        const double cpu0 = processCpuSeconds();
        while (sqlite3_step(s) == SQLITE_ROW) seen.insert(sqlite3_column_int64(s, 0));
        sqlite3_reset(s);
        noteFigure(state, std::string(figure) + "/sqlite", 1, t0, cpu0);
        qvbench::noteSide(std::string(figure) + "/sqlite", qvbench::cacheKiB(db), syncs.taken(), 0);
        if (seen.size() != expected) state.SkipWithError("records missing");
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}
void scanUniqueSqlite(benchmark::State& s) {
    scanSqlite(s, gOptions.records, "scanUnique");
}
void scanUnique10Sqlite(benchmark::State& s) {
    scanSqlite(s, gOptions.records / 10, "scanUnique10");
}

// The other field's condition passes the same members on both sides (on the tenth's database,
// to keep the check short): false when it passes none. Records that only one side passes are
// named; a few of them do not stop the run (the work timed stays alike), many do.
bool sameOtherRecords() {
    const uint32_t records = gOptions.records / 10;
    std::set<int64_t> ours, theirs;
    {
        ZTFile file(baseFor(records).c_str());
        if (file.open(3, false) != 3) return false;
        ZTScan scan(&file, false, true, false, ZTScan::kNoMaximum);
        auto collect = [](uint32_t code, uintptr_t a, uintptr_t, void* context) -> uint32_t {
            if (code == kZTCodeScanned)
                static_cast<std::set<int64_t>*>(context)->insert(int64_t(a));
            return 0;
        };
        if (!scan.query(condition(otherField(), kOtherCondition).c_str(), 0, setID(), 0, collect,
                        &ours, 0, nullptr, 0, 0))
            return false;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open((baseFor(records) + ".sqlite").c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, otherSql().c_str(), -1, &s, nullptr) == SQLITE_OK) {
        const std::string key = otherKey();
        sqlite3_bind_int64(s, 1, setID());
        sqlite3_bind_blob(s, 2, key.data(), int(key.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) theirs.insert(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (ours == theirs) return !ours.empty();
    std::fprintf(stderr, "the other field's condition passes %zu records here, %zu in SQLite;",
                 ours.size(), theirs.size());
    size_t apart = 0;
    for (int64_t id : ours)
        if (!theirs.count(id) && ++apart) std::fprintf(stderr, " %lld only here", (long long)id);
    for (int64_t id : theirs)
        if (!ours.count(id) && ++apart) std::fprintf(stderr, " %lld only in SQLite", (long long)id);
    std::fprintf(stderr, "\n");
    return apart * 50 <= std::max(ours.size(), theirs.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gOptions.records),
         qvbench::numberFlag("--queries", &gQueries, 1L), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::numberFlag("--cache-kib", &gCacheKiB, 64), qvbench::textFlag("--dir", &dir)});
    qvbench::countSqliteSyncs();
    gOptions.records = std::max(30u, gOptions.records);
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    if (!prepare(gOptions.records) || !prepare(gOptions.records / 10)) return 1;
    if (!sameOtherRecords()) return 1;
    qvbench::runFigures(rest,
                        {{"first200/quorvane", first200Ours},
                         {"first200/sqlite", first200Sqlite},
                         {"first200desc/quorvane", first200descOurs},
                         {"first200desc/sqlite", first200descSqlite},
                         {"prefix/quorvane", prefixOurs},
                         {"prefix/sqlite", prefixSqlite},
                         {"locate/quorvane", locateOurs},
                         {"locate/sqlite", locateSqlite},
                         {"other1pct/quorvane", other1pctOurs},
                         {"other1pct/sqlite", other1pctSqlite},
                         {"scroll40/quorvane", scroll40Ours},
                         {"scroll40/sqlite", scroll40Sqlite},
                         {"twoAtOnce/quorvane", twoAtOnceOurs},
                         {"twoAtOnce/sqlite", twoAtOnceSqlite},
                         {"scanUnique/quorvane", scanUniqueOurs},
                         {"scanUnique/sqlite", scanUniqueSqlite},
                         {"scanUnique10/quorvane", scanUnique10Ours},
                         {"scanUnique10/sqlite", scanUnique10Sqlite}},
                        gReps);
    const std::vector<const char*> figures = {"first200",  "first200desc", "prefix",
                                              "locate",    "other1pct",    "scroll40",
                                              "twoAtOnce", "scanUnique",   "scanUnique10"};
    qvbench::printRatios(gRates, figures, 14);
    qvbench::printSides({figures.begin(), figures.end()}, 14);
    // Beside the time, the CPU time of the whole process per query (the list's worker thread
    // and the reading thread together; SQLite's side reads on its own thread).
    for (const char* figure : figures) {
        auto it = gRates.find(std::string(figure) + "/quorvane");
        if (it == gRates.end()) continue;
        std::printf("%-14s quorvane %.3f ms per query", figure,
                    1000.0 / qvbench::median(it->second));
        for (const char* side : {"quorvane", "sqlite"}) {
            auto cpu = gCpu.find(std::string(figure) + "/" + side);
            if (cpu != gCpu.end())
                std::printf(", %s CPU %.1f us", side, qvbench::median(cpu->second));
        }
        std::printf("\n");
    }
    auto full = gRates.find("scanUnique/quorvane"), tenth = gRates.find("scanUnique10/quorvane");
    if (full != gRates.end() && tenth != gRates.end())
        std::printf("scan growth: the full scan takes %.1f times the tenth's\n",
                    qvbench::median(tenth->second) / qvbench::median(full->second));
    return 0;
}
