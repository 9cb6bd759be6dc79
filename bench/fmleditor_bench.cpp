// Replace values over a large set against SQLite: every member's Price replaced by
// round(Price*1.1, 2).
//
//   ours   the formula editor's apply (its job on a worker, its reports through a message pump
//          to the window's thread), from Finished to the refresh notice reaching the window
//   bare   the set's members found by a scan of the same result (not threaded), then read, the
//          same expression applied and the records written, in one loop under one lock, without
//          the job framework; once more on a thread of its own (bare-thread), as the job's walk
//          runs, which tells the cost of the worker thread from that of the framework
//   sqlite UPDATE price SET value = round(value*1.1, 2) over the set's members, one
//          transaction, the value's index kept, synchronous FULL
//
// Ours is timed twice: to the refresh notice (which the job sends at the end of its walk, before
// its last release commits) and to the job's end, after that commit. The bare loop and SQLite
// commit inside their times, so the framework's share is taken from the end.
//
// Every run of ours and of the bare loop starts from a copy of the same seeded database, so both
// rewrite the same texts; SQLite's side is its own file, rewritten each run. The three sides take
// turns, one run each per round, so that a load on the machine falls on all of them; beside the
// wall times it prints the process's CPU time of each side, which a load disturbs less.
//
// It prints the medians, the window's hand-overs, the ratio (SQLite's time over ours: under 1,
// SQLite is faster) and what the framework adds to the bare loop.
//
// Flags besides Google Benchmark's own: --records=100000 --reps=3.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/job_bench.h"
#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "support/dbfixture.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztlist.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvbench::cpuMs;
using qvbench::median;

constexpr uint32_t kName = 1001, kPrice = 1002, kPeople = 1100, kFirst = 2000;
uint32_t gRecords = 100000;
int gReps = 3;
std::string gSeed, gBase;
std::vector<double> gOursNotice, gOurs, gBare, gSqlite, gScanStart, gWalkStart;
std::vector<double> gOursCpu, gBareCpu, gSqliteCpu, gBareScan, gBareThread, gBareThreadCpu;
uint64_t gHandOvers = 0;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool seed(const std::string& folder) {
    gSeed = folder + "/seed";
    gBase = folder + "/people";
    dbcheck::Fixture fx;
    fx.counter(kFirst + gRecords + 10);
    const uint32_t name = fx.field(kName, "Name");
    fx.field(kPrice, "Price");
    fx.set(kPeople, "People", {name});
    char text[32];
    for (uint32_t i = 0; i < gRecords; ++i) {
        std::snprintf(text, sizeof text, "p%06u", i);
        fx.value(kFirst + i, kName, 1, text);
        std::snprintf(text, sizeof text, "%u", 10 + i % 1000);
        fx.value(kFirst + i, kPrice, 1, text);
        fx.member(kFirst + i, kPeople);
    }
    if (!fx.write(gSeed)) {
        std::fprintf(stderr, "seeding failed: %s\n", fx.error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open((gBase + ".sqlite").c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "CREATE TABLE price(record INTEGER PRIMARY KEY, value);"
                           "CREATE INDEX price_value ON price(value);"
                           "CREATE TABLE members(setid INTEGER, record INTEGER);"
                           "CREATE INDEX members_set ON members(setid, record);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* p = nullptr;
    sqlite3_stmt* m = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO price VALUES(?1, ?2)", -1, &p, nullptr) == 0 &&
         sqlite3_prepare_v2(db, "INSERT INTO members VALUES(?1, ?2)", -1, &m, nullptr) == 0;
    for (uint32_t i = 0; ok && i < gRecords; ++i) {
        sqlite3_bind_int64(p, 1, kFirst + i);
        sqlite3_bind_double(p, 2, 10 + i % 1000);
        sqlite3_bind_int64(m, 1, kPeople);
        sqlite3_bind_int64(m, 2, kFirst + i);
        ok = sqlite3_step(p) == SQLITE_DONE && sqlite3_step(m) == SQLITE_DONE;
        sqlite3_reset(p);
        sqlite3_reset(m);
    }
    sqlite3_finalize(p);
    sqlite3_finalize(m);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) std::fprintf(stderr, "seeding SQLite failed\n");
    return ok;
}

// Shows the editor's form by filling it in and pressing Finished.
struct FinishedForms : qv::DialogForms {
    Clock::time_point finished;
    int showModal(qv::TDlgFormModel& form) override {
        auto& m = static_cast<qv::TfrmDlgFmlEditorModel&>(form);
        m.setCbField("Price");
        m.setEntireTxt(true);
        m.setCbBy("=round(Price*1.1, 2)");
        finished = Clock::now();
        m.wizardFinished();
        return m.modalResult();
    }
};

// The first record's new price: both sides must have rewritten it (its old one is 10).
void checkPrice(benchmark::State& state, ZTFile& file) {
    ZTRecord record(&file, nullptr, file.getFieldCache(), nullptr);
    record.read(kFirst);
    const int i = record.indexOf(kPrice);
    if (i < 0 || std::string(record.getText(uint32_t(i))) != "11")
        state.SkipWithError("the prices were not rewritten");
}

void ours(benchmark::State& state) {
    for (auto _ : state) {
        qvbench::freshCopy(state, gSeed, gBase);
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        qvbench::JobBenchWindow window;
        qvbench::AnsweringDialogs dialogs;
        FinishedForms forms;
        qv::TdlgFmlEditor dlg(window.owner(), dialogs);
        dlg.setForms(&forms);
        ZTResult result(&file, false);
        result.setQuery("", 0, kPeople, kName, false, nullptr);
        const double cpu0 = cpuMs();
        (void)dlg.execute(&result, kPrice, 0);
        window.runToEnd();
        gOursCpu.push_back(cpuMs() - cpu0);
        auto since = [&](Clock::time_point t) { return qvbench::msBetween(forms.finished, t); };
        const double ms = since(window.endAt);
        state.SetIterationTime(ms / 1000);
        gOurs.push_back(ms);
        gOursNotice.push_back(since(window.noticeAt));
        gHandOvers = window.handOvers;
        if (window.texts.size() == 2) {
            gScanStart.push_back(since(window.texts[0]));
            gWalkStart.push_back(since(window.texts[1]));
        }
        checkPrice(state, file);
        file.close();
    }
}

// The scan and the walk, on the caller's thread.
void bareWork(benchmark::State& state, ZTFile& file, ZTFormula& formula, double* scanMs) {
    const auto t0 = Clock::now();
    ZTResult result(&file, false);
    result.setQuery("", 0, kPeople, kName, false, nullptr);
    // As the job's scan asks (unique, progress in percent), on this thread.
    ZTScan scan(&file, false, true, true, ZTScan::kNoMaximum);
    ZTArray<uint32_t> ids;
    if (scan.queryResult(&result, nullptr, nullptr, 1, 0)) (void)scan.getIDs(&ids);
    *scanMs = msSince(t0);
    if (ids.size != gRecords) state.SkipWithError("the scan missed members");
    if (file.lock(false)) {
        ZTRecord record(&file, nullptr, file.getFieldCache(), nullptr);
        ZTRefreshInfo notice;
        for (uint32_t i = 0; i < ids.size; ++i) {
            record.read(ids[i]);
            record.loadAllValues();
            (void)formula.apply(&record, kPrice);
            (void)record.recomputeAll();
            if (record.isModified()) (void)record.write(&notice);
        }
        (void)file.unlock();
    }
}

// With onThread the loop runs on a thread of its own, as the job's walk does: what the thread
// alone costs.
void bare(benchmark::State& state, bool onThread) {
    for (auto _ : state) {
        qvbench::freshCopy(state, gSeed, gBase);
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        ZTTranslator translator(&file);
        const char* code = nullptr;
        (void)translator.translate("round(Price*1.1, 2)", &code);
        ZTFormula formula;
        formula.addExpr((std::string(code) + "o").c_str(), kPrice, ZTFormulaMode::kReplace);
        const auto t0 = Clock::now();
        const double cpu0 = cpuMs();
        double scanMs = 0;
        if (onThread)
            std::thread([&] { bareWork(state, file, formula, &scanMs); }).join();
        else
            bareWork(state, file, formula, &scanMs);
        const double ms = msSince(t0);
        state.SetIterationTime(ms / 1000);
        if (onThread) {
            gBareThreadCpu.push_back(cpuMs() - cpu0);
            gBareThread.push_back(ms);
        } else {
            gBareCpu.push_back(cpuMs() - cpu0);
            gBare.push_back(ms);
            gBareScan.push_back(scanMs);
        }
        checkPrice(state, file);
        file.close();
    }
}

void bareHere(benchmark::State& state) {
    bare(state, false);
}

void bareOnThread(benchmark::State& state) {
    bare(state, true);
}

void sqlite(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        (void)sqlite3_open((gBase + ".sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        const auto t0 = Clock::now();
        const double cpu0 = cpuMs();
        sqlite3_exec(db,
                     "BEGIN; UPDATE price SET value = round(value*1.1, 2) WHERE record IN "
                     "(SELECT record FROM members WHERE setid=1100); COMMIT;",
                     nullptr, nullptr, nullptr);
        const double ms = msSince(t0);
        gSqliteCpu.push_back(cpuMs() - cpu0);
        state.SetIterationTime(ms / 1000);
        gSqlite.push_back(ms);
        sqlite3_close(db);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gRecords), qvbench::numberFlag("--reps", &gReps, 1)});
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    const std::string folder = qvbench::makeScratchFolder();
    if (folder.empty() || !seed(folder)) return 1;
    for (int round = 0; round < gReps; ++round)
        for (auto [name, fn] :
             {std::pair{"replace/ours", &ours}, std::pair{"replace/bare", &bareHere},
              std::pair{"replace/bare-thread", &bareOnThread},
              std::pair{"replace/sqlite", &sqlite}})
            benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double o = median(gOurs), b = median(gBare), s = median(gSqlite);
    std::printf(
        "records %u: ours %.1f ms to the notice, %.1f ms to the end (%llu hand-overs), "
        "bare loop %.1f ms, SQLite %.1f ms\n",
        gRecords, median(gOursNotice), o, static_cast<unsigned long long>(gHandOvers), b, s);
    const double oc = median(gOursCpu), bc = median(gBareCpu);
    std::printf(
        "CPU: ours %.1f ms, bare loop %.1f ms, SQLite %.1f ms; the framework adds %.1f %%\n", oc,
        bc, median(gSqliteCpu), bc > 0 ? (oc - bc) * 100 / bc : 0);
    std::printf(
        "ours: the scan starts at %.1f ms, the walk at %.1f ms; the bare loop's scan "
        "takes %.1f ms\n",
        median(gScanStart), median(gWalkStart), median(gBareScan));
    std::printf("ratio SQLite/ours %.3f; the framework adds %.1f %% to the bare loop\n",
                o > 0 ? s / o : 0, b > 0 ? (o - b) * 100 / b : 0);
    const double t = median(gBareThread);
    std::printf(
        "the bare loop on a thread of its own: %.1f ms (CPU %.1f ms), %.1f %% over the bare "
        "loop; the framework adds %.1f %% to it\n",
        t, median(gBareThreadCpu), b > 0 ? (t - b) * 100 / b : 0, t > 0 ? (o - t) * 100 / t : 0);
    std::string remove = "rm -rf '" + folder + "'";
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
