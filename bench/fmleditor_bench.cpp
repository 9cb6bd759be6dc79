// Replace values over a large set against SQLite: every member's Price replaced by
// round(Price*1.1, 2).
//
//   ours   the formula editor's apply (its job on a worker, its reports through a message pump
//          to the window's thread), from Finished to the refresh notice reaching the window
//   bare   the set's members found by a scan of the same result (not threaded), then read, the
//          same expression applied and the records written, in one loop under one lock, without
//          the job framework, on a thread of its own as the job's walk runs (bare-thread: the
//          figure the framework is measured against); once more on the bench's own thread
//          (bare-here), which tells the cost of a new thread from that of the framework
//   sqlite UPDATE price SET value = round(value*1.1, 2) over the set's members, one
//          transaction, the value's index kept, synchronous FULL
//
// Ours is timed twice: to the refresh notice (which the job sends at the end of its walk, before
// its last release commits) and to the job's end, after that commit. The bare loop and SQLite
// commit inside their times, so the framework's share is taken from the end.
//
// Every run of ours and of the bare loop starts from a copy of the same seeded database, so both
// rewrite the same texts; SQLite's side is its own file, rewritten each run. The sides take
// turns, one run each per round, each round starting with the next side, so that neither a load
// on the machine nor what the previous run left behind falls on one side alone; beside the wall
// times it prints the process's CPU time and page faults of each side, which a load disturbs
// less.
//
// It prints the medians, the window's hand-overs, the ratio (SQLite's time over ours: under 1,
// SQLite is faster) and what the framework adds to the bare loop: from the medians, and as the
// median of each round's own comparison, which a load that changes between rounds disturbs
// less.
//
// Flags besides Google Benchmark's own: --records=100000 --reps=5 --folder=DIR (the seeded
// databases are kept there and used again by the next run with the same records).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
using qvbench::median;
using qvbench::Usage;

constexpr uint32_t kName = 1001, kPrice = 1002, kPeople = 1100, kFirst = 2000;
uint32_t gRecords = 100000;
int gReps = 5;
std::string gDir, gSeed, gBase;
std::vector<double> gOursNotice, gScanStart, gWalkStart, gBareScan;
// Wall time, CPU time and page faults of each side's runs, by side.
struct Runs {
    std::vector<double> ms, cpu, faults;
    void add(double wall, const Usage& from) {
        const Usage to = qvbench::usage();
        ms.push_back(wall);
        cpu.push_back(to.cpuMs - from.cpuMs);
        faults.push_back(to.faults - from.faults);
    }
};
Runs gOurs, gBare, gBareHere, gSqlite;
uint64_t gHandOvers = 0;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool seed() {
    gSeed = gDir + "/seed";
    gBase = gDir + "/people";
    const std::string wanted = "people " + std::to_string(gRecords);
    if (qvbench::builtAlready(gDir, wanted, "fmleditor.stamp")) return true;
    qvbench::removeDatabaseFiles(gBase);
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
    if (ok) qvbench::noteBuilt(gDir, wanted, "fmleditor.stamp");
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
        const Usage use = qvbench::usage();
        (void)dlg.execute(&result, kPrice, 0);
        window.runToEnd();
        auto since = [&](Clock::time_point t) { return qvbench::msBetween(forms.finished, t); };
        const double ms = since(window.endAt);
        gOurs.add(ms, use);
        state.SetIterationTime(ms / 1000);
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
        const Usage use = qvbench::usage();
        double scanMs = 0;
        if (onThread)
            std::thread([&] { bareWork(state, file, formula, &scanMs); }).join();
        else
            bareWork(state, file, formula, &scanMs);
        const double ms = msSince(t0);
        state.SetIterationTime(ms / 1000);
        (onThread ? gBare : gBareHere).add(ms, use);
        if (onThread) gBareScan.push_back(scanMs);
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
        const Usage use = qvbench::usage();
        sqlite3_exec(db,
                     "BEGIN; UPDATE price SET value = round(value*1.1, 2) WHERE record IN "
                     "(SELECT record FROM members WHERE setid=1100); COMMIT;",
                     nullptr, nullptr, nullptr);
        const double ms = msSince(t0);
        gSqlite.add(ms, use);
        state.SetIterationTime(ms / 1000);
        sqlite3_close(db);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gRecords), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--folder", &gDir)});
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    const qvbench::BenchFolder folder(gDir);
    gDir = folder.path();
    if (!folder.ok() || !seed()) return 1;
    const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
        {"replace/ours", &ours},
        {"replace/bare-thread", &bareOnThread},
        {"replace/bare-here", &bareHere},
        {"replace/sqlite", &sqlite}};
    const int count = int(std::size(sides));
    for (int round = 0; round < gReps; ++round)
        for (int k = 0; k < count; ++k) {
            const auto& [name, fn] = sides[(round + k) % count];
            benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(1);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double o = median(gOurs.ms), b = median(gBare.ms), h = median(gBareHere.ms),
                 s = median(gSqlite.ms);
    auto over = [](double a, double base) { return base > 0 ? (a - base) * 100 / base : 0; };
    std::printf(
        "records %u: ours %.1f ms to the notice, %.1f ms to the end (%llu hand-overs), "
        "bare loop %.1f ms on a thread (%.1f ms on the bench's), SQLite %.1f ms\n",
        gRecords, median(gOursNotice), o, static_cast<unsigned long long>(gHandOvers), b, h, s);
    const double oc = median(gOurs.cpu), bc = median(gBare.cpu), hc = median(gBareHere.cpu);
    std::printf(
        "CPU: ours %.1f ms, bare loop %.1f ms on a thread (%.1f ms on the bench's), SQLite "
        "%.1f ms\n",
        oc, bc, hc, median(gSqlite.cpu));
    std::printf(
        "page faults: ours %.0f, bare loop %.0f on a thread (%.0f on the bench's), SQLite %.0f\n",
        median(gOurs.faults), median(gBare.faults), median(gBareHere.faults),
        median(gSqlite.faults));
    std::printf(
        "ours: the scan starts at %.1f ms, the walk at %.1f ms; the bare loop's scan "
        "takes %.1f ms\n",
        median(gScanStart), median(gWalkStart), median(gBareScan));
    std::printf("ratio SQLite/ours %.3f\n", o > 0 ? s / o : 0);
    std::printf(
        "the framework adds %.1f %% to the bare loop on a thread (CPU %.1f %%); %.1f %% to the "
        "bare loop on the bench's thread (CPU %.1f %%)\n",
        over(o, b), over(oc, bc), over(o, h), over(oc, hc));
    using qvbench::pairedOver;
    std::printf(
        "round by round (medians): the framework adds %.1f %% to the bare loop on a thread "
        "(CPU %.1f %%); the thread adds %.1f %% to the bare loop (CPU %.1f %%)\n",
        pairedOver(gOurs.ms, gBare.ms), pairedOver(gOurs.cpu, gBare.cpu),
        pairedOver(gBare.ms, gBareHere.ms), pairedOver(gBare.cpu, gBareHere.cpu));
    return 0;
}
