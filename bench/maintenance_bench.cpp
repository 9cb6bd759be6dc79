// Maintenance of a database against SQLite's, on the seeded benchmark database
// (bench/support/benchdb.h): records of 10 fields in 3 sets, some fields with several values,
// 5% links, with a tenth of the records deleted first so that the pack has work.
//
//   maintain   ZTMaintenance with pack and check (inline, opened     vs  PRAGMA integrity_check
//              shared): tags made again from the records, record          + VACUUM
//              checks, pack with its kill-safe copy, row and chunk
//              repairs
//   reindex    ZTFile::rebuildIndexes (every tag of both tables)      vs  REINDEX
//
// Both commit to disk (fsync) as they end, and have the same cache memory (--cache-kib: the
// engine's block buffer, which a rebuild sorts in, SQLite's cache_size, which its sorter takes
// as well); the syncs each made are counted and printed,
// a whole run of a figure counting as one commit.
// Each run starts from a fresh copy of the prepared files (copying is not timed). Each figure is
// the median of --reps runs; the ratio is SQLite's time over ours (above 1: we are faster). Run
// with --records=100000 and --records=1000000 to compare the growth.
//
// Flags besides Google Benchmark's own: --records=100000 --reps=3 --cache-kib=2048 --dir=PATH
// (the prepared databases are built there once and kept; without it a temporary folder removed
// at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "ztdb/jobs/ztmaintenance.h"
#include "ztdb/rows/ztrec.h"

namespace {

namespace fs = std::filesystem;
using qvbench::BenchGenerator;
using qvbench::BenchOptions;

std::string gDir;
BenchOptions gOptions;
int gReps = 3;
int gCacheKiB = 2048;
long gLastCacheKiB = 0;                               // the cache the side just measured had
std::map<std::string, std::vector<double>> gSeconds;  // figure/engine -> seconds

std::string pristine() {
    return gDir + "/pristine";
}
std::string work() {
    return gDir + "/work";
}

// Deletes every tenth record's rows, so that both sides have free space to give back.
bool deleteTenth(const BenchGenerator& gen, std::string* error) {
    ZTFile file(pristine().c_str());
    if (file.open(3, false) != 3 || !file.lock(false)) {
        *error = "the prepared database does not open";
        return false;
    }
    ZTRec rec(&file);
    bool ok = true;
    // Committed every 10,000 records, as a long job gives the lock up between its steps.
    for (uint32_t i = 0; ok && i < gOptions.records; i += 10) {
        for (int left = 100; ok && left > 0 && rec.seek(gen.recordID(i), 0, 0, nullptr) == 0;
             --left)
            ok = rec.deleteRow();
        if (ok && i % 100000 == 99990) ok = file.unlock() && file.lock(false);
    }
    ok = file.unlock() && ok;
    sqlite3* db = nullptr;
    char* message = nullptr;
    const std::string sql =
        "DELETE FROM rows WHERE (record - " + std::to_string(gen.recordID(0)) + ") % 10 = 0;";
    ok = ok && sqlite3_open((pristine() + ".sqlite").c_str(), &db) == SQLITE_OK &&
         sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (message) *error = message;
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

bool prepare(const BenchGenerator& gen) {
    const std::string wanted =
        std::to_string(gOptions.seed) + " " + std::to_string(gOptions.records) + " m1";
    if (qvbench::builtAlready(gDir, wanted)) return true;
    qvbench::removeDatabaseFiles(pristine());
    std::string error;
    sqlite3* db = nullptr;
    bool ok = qvbench::writeBenchDatabase(gen, pristine(), &error) &&
              sqlite3_open((pristine() + ".sqlite").c_str(), &db) == SQLITE_OK &&
              qvbench::writeBenchSqlite(gen, db, &error);
    sqlite3_close(db);
    ok = ok && deleteTenth(gen, &error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted);
    return true;
}

void freshCopy(bool ours) {
    const auto over = fs::copy_options::overwrite_existing;
    if (ours) {
        if (!qvbench::copyDatabase(pristine(), work())) std::fprintf(stderr, "no fresh copy\n");
    } else {
        fs::copy_file(pristine() + ".sqlite", work() + ".sqlite", over);
    }
}

void note(benchmark::State& state, const std::string& name,
          std::chrono::steady_clock::time_point t0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gSeconds[name].push_back(seconds);
    state.counters["seconds"] = seconds;
}

bool sqliteRun(const char* sql) {
    sqlite3* db = nullptr;
    char* message = nullptr;
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(gCacheKiB);
    bool ok = sqlite3_open((work() + ".sqlite").c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, cache.c_str(), nullptr, nullptr, &message) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    gLastCacheKiB = qvbench::cacheKiB(db);
    if (message) std::fprintf(stderr, "%s\n", message);
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

// One run of a figure on a fresh copy of the prepared files of one side.
void timed(benchmark::State& state, const std::string& name, bool ours,
           const std::function<bool()>& work) {
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy(ours);
        state.ResumeTiming();
        const qvbench::SyncSpan syncs;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = work();
        note(state, name, t0);
        qvbench::noteSide(name, gLastCacheKiB, syncs.taken(), 1);
        if (!ok) state.SkipWithError((name + " failed").c_str());
    }
}

void maintainOurs(benchmark::State& state) {
    timed(state, "maintain/quorvane", true, [] {
        ZTFile file(work().c_str());
        file.setBuffering(gCacheKiB);
        ZTMaintenance job(&file, false, true, true, false, 1);
        const bool ok = file.open(3, false) == 3 && job.start(nullptr, nullptr) && !job.hasFailed();
        gLastCacheKiB = qvbench::cacheKiB(file);
        return ok;
    });
}

void maintainSqlite(benchmark::State& state) {
    timed(state, "maintain/sqlite", false,
          [] { return sqliteRun("PRAGMA integrity_check; VACUUM;"); });
}

void reindexOurs(benchmark::State& state) {
    timed(state, "reindex/quorvane", true, [] {
        ZTFile file(work().c_str());
        file.setBuffering(gCacheKiB);
        // The tables opened as the rebuild opens them.
        const bool ok = file.open(5, false) == 5 && file.rebuildIndexes();
        // A tables-only open keeps no block buffer: the rebuild sorts in the memory given.
        gLastCacheKiB = file.getBufferingKiB();
        return ok;
    });
}

void reindexSqlite(benchmark::State& state) {
    timed(state, "reindex/sqlite", false, [] { return sqliteRun("REINDEX;"); });
}

void printRatios() {
    std::printf("\n%-10s %14s %14s %8s\n", "figure", "quorvane s", "sqlite s", "ratio");
    for (const char* figure : {"maintain", "reindex"}) {
        auto mine = gSeconds.find(std::string(figure) + "/quorvane");
        auto theirs = gSeconds.find(std::string(figure) + "/sqlite");
        if (mine == gSeconds.end() || theirs == gSeconds.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        std::printf("%-10s %14.3f %14.3f %8.2f\n", figure, a, b, b / a);
    }
    // Beside the syncs below, the work one side does that the other does not.
    std::printf(
        "besides: maintain ours rebuilds every tag, checks each record and its chunks, packs "
        "through a kill-safe copy and repairs rows; SQLite checks its pages and vacuums\n"
        "         reindex ours rebuilds both tables' tags and syncs each index; SQLite rebuilds "
        "its indexes in one transaction\n");
    std::printf(
        "(%u records, a tenth deleted; medians of %d runs; ratio = SQLite's time / ours, above 1: "
        "we are faster)\n",
        gOptions.records, gReps);
    qvbench::printSides({"maintain", "reindex"}, 10);
}

}  // namespace

int main(int argc, char** argv) {
    gOptions.records = 100000;
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gOptions.records),
         qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::numberFlag("--cache-kib", &gCacheKiB, 64), qvbench::textFlag("--dir", &dir)});
    qvbench::countSqliteSyncs();
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    const BenchGenerator gen(gOptions);
    if (!prepare(gen)) return 1;
    qvbench::runFigures(rest,
                        {{"maintain/quorvane", maintainOurs},
                         {"maintain/sqlite", maintainSqlite},
                         {"reindex/quorvane", reindexOurs},
                         {"reindex/sqlite", reindexSqlite}},
                        gReps);
    printRatios();
    return 0;
}
