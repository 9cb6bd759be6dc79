// Replace values over a large set against SQLite: every member's Price replaced by
// round(Price*1.1, 2).
//
//   ours   the formula editor's apply (its job on a worker, its reports through a message pump
//          to the window's thread), from Finished to the refresh notice reaching the window
//   bare   the same records read, the same expression applied and the records written, in one
//          loop under one lock, without the job framework
//   sqlite UPDATE price SET value = round(value*1.1, 2) over the set's members, one
//          transaction, the value's index kept, synchronous FULL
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/benchrun.h"
#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "support/dbfixture.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/records/ztrecord.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kName = 1001, kPrice = 1002, kPeople = 1100, kFirst = 2000;
uint32_t gRecords = 100000;
int gReps = 3;
std::string gBase;
std::vector<double> gOurs, gBare, gSqlite;
uint64_t gHandOvers = 0;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool seed(const std::string& folder) {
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
    if (!fx.write(gBase)) {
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

// No dialog is ever answered but the editor's end notes (none in a clean run).
struct QuietDialogs : qv::DialogService {
    int messageBox(std::string_view, std::string_view, unsigned) override { return 1; }
    std::vector<std::string> openFiles(qv::FileChooser&) override { return {}; }
    std::optional<std::string> saveFile(qv::FileChooser&) override { return {}; }
    std::optional<qv::StoredFont> chooseFont(const qv::StoredFont&) override { return {}; }
    std::optional<qv::ColorWord> chooseColor(qv::ColorWord) override { return {}; }
    std::optional<std::string> promptText(std::string_view, std::string_view,
                                          std::string_view) override {
        return {};
    }
};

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

struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    bool noticed = false, ended = false;
    Clock::time_point noticeAt;
    uint64_t handOvers = 0;
    qv::MessageReceiver receiver{
        pump, [this](qv::Message& m) {
            if (jobs.deliver(m)) {
                ++handOvers;
                return intptr_t(0);
            }
            if (m.id == qv::kMsgJobConfirmStart)
                if (auto* job = dynamic_cast<qv::TZTBatch*>(jobs.find(qv::JobDirectory::jobOf(m))))
                    job->confirmStart();
            if (m.id == qv::kMsgJobRefresh && !noticed) {
                noticed = true;
                noticeAt = Clock::now();
            }
            if (m.id == qv::kMsgJobFinished) ended = true;
            return intptr_t(0);
        }};
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }
};

void ours(benchmark::State& state) {
    for (auto _ : state) {
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        Window window;
        QuietDialogs dialogs;
        FinishedForms forms;
        qv::TdlgFmlEditor dlg(window.owner(), dialogs);
        dlg.setForms(&forms);
        ZTResult result(&file, false);
        result.setQuery("", 0, kPeople, kName, false, nullptr);
        (void)dlg.execute(&result, kPrice, 0);
        (void)window.pump.runUntil([&] { return window.ended; }, std::chrono::hours(1));
        const double ms =
            std::chrono::duration<double, std::milli>(window.noticeAt - forms.finished).count();
        state.SetIterationTime(ms / 1000);
        gOurs.push_back(ms);
        gHandOvers = window.handOvers;
        file.close();
    }
}

void bare(benchmark::State& state) {
    for (auto _ : state) {
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        ZTTranslator translator(&file);
        const char* code = nullptr;
        (void)translator.translate("round(Price*1.1, 2)", &code);
        ZTFormula formula;
        formula.addExpr((std::string(code) + "o").c_str(), kPrice, ZTFormulaMode::kReplace);
        const auto t0 = Clock::now();
        if (file.lock(false)) {
            ZTRecord record(&file, nullptr, file.getFieldCache(), nullptr);
            ZTRefreshInfo notice;
            for (uint32_t i = 0; i < gRecords; ++i) {
                record.read(kFirst + i);
                record.loadAllValues();
                (void)formula.apply(&record, kPrice);
                (void)record.recomputeAll();
                if (record.isModified()) (void)record.write(&notice);
            }
            (void)file.unlock();
        }
        const double ms = msSince(t0);
        state.SetIterationTime(ms / 1000);
        gBare.push_back(ms);
        file.close();
    }
}

void sqlite(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        (void)sqlite3_open((gBase + ".sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        const auto t0 = Clock::now();
        sqlite3_exec(db,
                     "BEGIN; UPDATE price SET value = round(value*1.1, 2) WHERE record IN "
                     "(SELECT record FROM members WHERE setid=1100); COMMIT;",
                     nullptr, nullptr, nullptr);
        const double ms = msSince(t0);
        state.SetIterationTime(ms / 1000);
        gSqlite.push_back(ms);
        sqlite3_close(db);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("records", &gRecords), qvbench::numberFlag("reps", &gReps, 1)});
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    const std::string folder = qvbench::makeScratchFolder();
    if (folder.empty() || !seed(folder)) return 1;
    for (auto [name, fn] : {std::pair{"replace/ours", &ours}, std::pair{"replace/bare", &bare},
                            std::pair{"replace/sqlite", &sqlite}})
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(1)->Repetitions(gReps);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double o = median(gOurs), b = median(gBare), s = median(gSqlite);
    std::printf("records %u: ours %.1f ms (%llu hand-overs), bare loop %.1f ms, SQLite %.1f ms\n",
                gRecords, o, static_cast<unsigned long long>(gHandOvers), b, s);
    std::printf("ratio SQLite/ours %.3f; the framework adds %.1f %% to the bare loop\n",
                o > 0 ? s / o : 0, b > 0 ? (o - b) * 100 / b : 0);
    std::string remove = "rm -rf '" + folder + "'";
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
