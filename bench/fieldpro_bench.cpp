// Renaming a field for one set over a large set, against SQLite. Every member holds one Name,
// one Phone and one Mobile; two figures:
//
//   rename  Phone renamed "Tel" for the set: a new field, every member's Phone moved into it
//   merge   Mobile renamed "Phone" for the set, the question answered Yes: every member's
//           Mobile moved after the Phone it already holds
//
// and three sides for each:
//
//   ours    the field-properties dialog's OK and its job (on a worker, its reports through a
//           message pump to the window's thread), from OK to the job's end, after its last
//           commit (the time to the refresh notice is printed beside it)
//   bare    the set's members found by a scan of the same result, then each read, its values
//           moved and written, in one loop under one lock, and the set's field list changed,
//           without the job framework, on a thread of its own as the job's walk runs (the figure
//           the framework is measured against); bare-here the same on the bench's own thread,
//           which tells the cost of a new thread from that of the framework
//   sqlite  UPDATE rows SET field=? WHERE field=? AND record IN (SELECT record FROM members
//           WHERE setid=?), one transaction, the indexes kept, synchronous FULL
//
// Every run of ours and of the bare loop starts from a copy of the same seeded database; the
// sides take turns, one run each per round, each round starting with the next side, so that
// neither a load on the machine nor what the previous run left behind falls on one side alone.
// It prints the medians, records per second, the process's CPU times and page faults, the ratio
// (SQLite's time over ours: under 1, SQLite is faster) and what the framework adds to the bare
// loop: from the medians, and as the median of each round's own comparison, which a load that
// changes between rounds disturbs less.
//
// Flags besides Google Benchmark's own: --records=100000 --reps=5 --folder=DIR (the seeded
// database is kept there and used again by the next run with the same records).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/job_bench.h"
#include "dialogs/fieldpro/dlg_fieldpro.h"
#include "support/dbfixture.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztlist.h"

namespace {

using Clock = qvbench::JobClock;
using qvbench::median;
using qvbench::Usage;

constexpr uint32_t kName = 1001, kPhone = 1002, kMobile = 1003, kPeople = 1100, kFirst = 2000;
uint32_t gRecords = 100000;
int gReps = 5;
std::string gDir, gSeed, gBase;

struct Figure {
    const char* name;
    uint32_t from;
    const char* to;
    bool merge;
};
const Figure kFigures[] = {{"rename", kPhone, "Tel", false}, {"merge", kMobile, "Phone", true}};

// Milliseconds (wall and CPU) and page faults by "figure/side".
std::map<std::string, std::vector<double>> gTimes, gCpu, gFaults;
std::map<std::string, uint64_t> gHandOvers;

void note(const std::string& key, double ms, const Usage& from) {
    const Usage to = qvbench::usage();
    gTimes[key].push_back(ms);
    gCpu[key].push_back(to.cpuMs - from.cpuMs);
    gFaults[key].push_back(to.faults - from.faults);
}

double msSince(Clock::time_point t0) {
    return qvbench::msBetween(t0, Clock::now());
}

bool seed() {
    gSeed = gDir + "/seed";
    gBase = gDir + "/contacts";
    const std::string wanted = "contacts " + std::to_string(gRecords);
    if (qvbench::builtAlready(gDir, wanted, "fieldpro.stamp")) return true;
    qvbench::removeDatabaseFiles(gBase);
    dbcheck::Fixture fx;
    fx.counter(kFirst + gRecords + 10);
    const uint32_t name = fx.field(kName, "Name");
    const uint32_t phone = fx.field(kPhone, "Phone");
    const uint32_t mobile = fx.field(kMobile, "Mobile");
    fx.set(kPeople, "People", {name, phone, mobile});
    char text[32];
    for (uint32_t i = 0; i < gRecords; ++i) {
        std::snprintf(text, sizeof text, "p%06u", i);
        fx.value(kFirst + i, kName, 1, text);
        std::snprintf(text, sizeof text, "01 %06u", i);
        fx.value(kFirst + i, kPhone, 1, text);
        std::snprintf(text, sizeof text, "07 %06u", i);
        fx.value(kFirst + i, kMobile, 1, text);
        fx.member(kFirst + i, kPeople);
    }
    if (!fx.write(gSeed)) {
        std::fprintf(stderr, "seeding failed: %s\n", fx.error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted, "fieldpro.stamp");
    return true;
}

// SQLite's rows of the same records, a fresh file for each run (outside its time).
bool seedSqlite(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA synchronous=OFF; BEGIN;"
                           "CREATE TABLE rows(record INTEGER, field INTEGER, position INTEGER, "
                           "value TEXT);"
                           "CREATE INDEX rows_record ON rows(record, field, position);"
                           "CREATE INDEX rows_value ON rows(field, value, record);"
                           "CREATE TABLE members(setid INTEGER, record INTEGER);"
                           "CREATE INDEX members_set ON members(setid, record);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* r = nullptr;
    sqlite3_stmt* m = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?1, ?2, 1, ?3)", -1, &r, nullptr) == 0 &&
         sqlite3_prepare_v2(db, "INSERT INTO members VALUES(?1, ?2)", -1, &m, nullptr) == 0;
    char text[32];
    for (uint32_t i = 0; ok && i < gRecords; ++i) {
        const std::pair<uint32_t, const char*> values[] = {
            {kName, "p%06u"}, {kPhone, "01 %06u"}, {kMobile, "07 %06u"}};
        for (const auto& [field, format] : values) {
            std::snprintf(text, sizeof text, format, i);
            sqlite3_bind_int64(r, 1, kFirst + i);
            sqlite3_bind_int64(r, 2, field);
            sqlite3_bind_text(r, 3, text, -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(r) == SQLITE_DONE;
            sqlite3_reset(r);
        }
        sqlite3_bind_int64(m, 1, kPeople);
        sqlite3_bind_int64(m, 2, kFirst + i);
        ok = ok && sqlite3_step(m) == SQLITE_DONE;
        sqlite3_reset(m);
    }
    sqlite3_finalize(r);
    sqlite3_finalize(m);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The last member's values once the figure ran: the moved value in the field named to, after
// the value it held (a merge).
void checkMoved(benchmark::State& state, ZTFile& file, const Figure& figure) {
    const uint32_t to = file.findField(figure.to);
    ZTRecord record(&file, nullptr, file.getFieldCache(), nullptr);
    record.read(kFirst + gRecords - 1);
    record.loadAllValues();
    std::vector<std::string> from, into;
    for (uint32_t k = 0; k < record.getLoadedCount(); ++k) {
        if (record.getTypeID(k) == figure.from) from.emplace_back(record.getText(k));
        if (record.getTypeID(k) == to) into.emplace_back(record.getText(k));
    }
    char moved[32];
    std::snprintf(moved, sizeof moved, figure.merge ? "07 %06u" : "01 %06u", gRecords - 1);
    const size_t want = figure.merge ? 2 : 1;
    if (to == 0 || !from.empty() || into.size() != want || into.back() != moved)
        state.SkipWithError("the values were not moved");
}

// Shows the form by typing the new name, choosing the set and pressing OK.
struct OkForms : qv::DialogForms {
    const char* name = "";
    Clock::time_point ok;
    int showModal(qv::TDlgFormModel& form) override {
        auto& m = static_cast<qv::TfrmDlgFieldProModel&>(form);
        m.setEdName(name);
        m.setRbSet(true);
        ok = Clock::now();
        m.wizardOK();
        return m.modalResult();
    }
};

void ours(benchmark::State& state, const Figure& figure) {
    const std::string key = std::string(figure.name) + "/ours";
    for (auto _ : state) {
        qvbench::freshCopy(state, gSeed, gBase);
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        (void)file.setAccess(access_bit::kAll);  // as the program sets it after an open
        qvbench::JobBenchWindow window;
        qvbench::AnsweringDialogs dialogs;
        dialogs.answer = qv::kBoxResultYes;  // the merge question
        OkForms forms;
        forms.name = figure.to;
        qv::TdlgFieldPro dlg(window.owner(), dialogs);
        dlg.setForms(&forms);
        dlg.OnApply = [&] { return dlg.doApply(nullptr); };
        ZTResult result(&file, false);
        result.setQuery("", 0, kPeople, kName, false, nullptr);
        const Usage use = qvbench::usage();
        (void)dlg.execute(&result, figure.from, 0);
        window.runToEnd();
        const double ms = qvbench::msBetween(forms.ok, window.endAt);
        note(key, ms, use);
        state.SetIterationTime(ms / 1000);
        gTimes[std::string(figure.name) + "/notice"].push_back(
            qvbench::msBetween(forms.ok, window.noticeAt));
        gHandOvers[figure.name] = window.handOvers;
        checkMoved(state, file, figure);
        file.close();
    }
}

// One record's values of from moved into to: its empty values first, then after its values.
bool moveValues(ZTRecord& rec, uint32_t from, uint32_t to, ZTRefreshInfo* notice) {
    ZTRecord source(rec);
    std::vector<uint32_t> olds;
    for (uint32_t k = 0; k < rec.getLoadedCount(); ++k)
        if (rec.getTypeID(k) == from) olds.push_back(k);
    for (size_t k = olds.size(); k-- > 0;)
        if (!rec.removeValue(olds[k])) return false;
    for (uint32_t old : olds) {
        const int first = rec.indexOf(to, 0);
        const uint32_t after =
            first < 0 ? ZTRecord::kNoIndex : uint32_t(rec.lastIndexOf(to, first)) + 1;
        const int slot = rec.insertValue(after, to, 0);
        if (slot < 0 || !rec.setText(uint32_t(slot), source.getText(old), true)) return false;
    }
    return rec.write(notice) != 0;
}

// The scan, the new field, the walk and the list's change, on the caller's thread.
bool bareWork(ZTFile& file, const Figure& figure) {
    ZTResult result(&file, false);
    result.setQuery("", 0, kPeople, kName, false, nullptr);
    ZTScan scan(&file, false, true, true, ZTScan::kNoMaximum);
    ZTArray<uint32_t> ids;
    if (scan.queryResult(&result, nullptr, nullptr, 1, 0)) (void)scan.getIDs(&ids);
    uint32_t to = file.findField(figure.to);
    ZTRefreshInfo notice;
    if (to == 0) {
        ZTField made(&file, file.getFieldCache());
        ZTField old(&file, file.getFieldCache());
        old.read(figure.from);
        made.assign(old, true);
        if (made.setName(figure.to) != 0 && made.write(&notice) != 0) to = made.getRecordNumber();
    }
    bool ok = to != 0 && ids.size == gRecords && file.lock(false);
    if (ok) {
        ZTSet list(&file, kPeople);
        ok = list.load();
        if (ok && list.locate(to) == ZTSet::kAbsent) {
            uint32_t at = 0;
            while (at < list.size && list[at] != figure.from) ++at;
            list.insert(to, at + 1, ZTSet::kDefaultValue);
            ok = list.save(&notice);
        }
        ZTSet unbound(list);
        unbound.clearID();
        ZTRecord record(&file, &unbound, file.getFieldCache(), nullptr);
        for (uint32_t i = 0; ok && i < ids.size; ++i) {
            record.read(ids[i]);
            record.loadAllValues();
            ok = moveValues(record, figure.from, to, &notice);
        }
        if (ok) {
            list.remove(figure.from);
            ok = list.save(&notice);
        }
        ok = file.unlock() && ok;
    }
    return ok;
}

// With onThread the loop runs on a thread of its own, as the job's walk does.
void bare(benchmark::State& state, const Figure& figure, bool onThread) {
    const std::string key = std::string(figure.name) + (onThread ? "/bare" : "/bare-here");
    for (auto _ : state) {
        qvbench::freshCopy(state, gSeed, gBase);
        ZTFile file(gBase.c_str());
        (void)file.open(3, false);
        const auto t0 = Clock::now();
        const Usage use = qvbench::usage();
        bool ok = false;
        if (onThread)
            std::thread([&] { ok = bareWork(file, figure); }).join();
        else
            ok = bareWork(file, figure);
        const double ms = msSince(t0);
        note(key, ms, use);
        state.SetIterationTime(ms / 1000);
        if (!ok) state.SkipWithError("the bare loop failed");
        checkMoved(state, file, figure);
        file.close();
    }
}

void bareOnThread(benchmark::State& state, const Figure& figure) {
    bare(state, figure, true);
}

void bareHere(benchmark::State& state, const Figure& figure) {
    bare(state, figure, false);
}

void sqlite(benchmark::State& state, const Figure& figure) {
    const std::string key = std::string(figure.name) + "/sqlite";
    const std::string path = gBase + ".sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        if (!seedSqlite(path)) state.SkipWithError("seeding SQLite failed");
        state.ResumeTiming();
        sqlite3* db = nullptr;
        (void)sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // A rename makes a new field; a merge moves into the field that has the name.
        const uint32_t to = figure.merge ? kPhone : kMobile + 1;
        const auto t0 = Clock::now();
        const Usage use = qvbench::usage();
        sqlite3_stmt* update = nullptr;
        bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db,
                                     "UPDATE rows SET field=?1 WHERE field=?2 AND record IN "
                                     "(SELECT record FROM members WHERE setid=?3)",
                                     -1, &update, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_int64(update, 1, to);
            sqlite3_bind_int64(update, 2, figure.from);
            sqlite3_bind_int64(update, 3, kPeople);
            ok = sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == int(gRecords);
        }
        sqlite3_finalize(update);
        ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        const double ms = msSince(t0);
        note(key, ms, use);
        state.SetIterationTime(ms / 1000);
        if (!ok) state.SkipWithError("the update failed");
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
    using Side = void (*)(benchmark::State&, const Figure&);
    const std::pair<const char*, Side> sides[] = {
        {"ours", &ours}, {"bare", &bareOnThread}, {"bare-here", &bareHere}, {"sqlite", &sqlite}};
    const int count = int(std::size(sides));
    for (const Figure& figure : kFigures)
        for (int round = 0; round < gReps; ++round)
            for (int k = 0; k < count; ++k) {
                const auto& [side, fn] = sides[(round + k) % count];
                benchmark::RegisterBenchmark((std::string(figure.name) + "/" + side).c_str(), fn,
                                             figure)
                    ->UseManualTime()
                    ->Iterations(1);
            }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto over = [](double a, double base) { return base > 0 ? (a - base) * 100 / base : 0; };
    for (const Figure& figure : kFigures) {
        const std::string f = figure.name;
        auto of = [&](std::map<std::string, std::vector<double>>& m, const char* side) {
            return median(m[f + "/" + side]);
        };
        const double o = of(gTimes, "ours"), b = of(gTimes, "bare"), h = of(gTimes, "bare-here"),
                     s = of(gTimes, "sqlite");
        if (o <= 0 || b <= 0) continue;
        auto perSecond = [](double ms) { return ms > 0 ? gRecords * 1000.0 / ms : 0; };
        std::printf(
            "%s, %u members: ours %.1f ms (%.0f records/s; the notice at %.1f ms, %llu "
            "hand-overs), bare loop %.1f ms on a thread (%.0f/s; %.1f ms on the bench's), "
            "SQLite %.1f ms (%.0f/s)\n",
            figure.name, gRecords, o, perSecond(o), of(gTimes, "notice"),
            static_cast<unsigned long long>(gHandOvers[f]), b, perSecond(b), h, s, perSecond(s));
        const double oc = of(gCpu, "ours"), bc = of(gCpu, "bare"), hc = of(gCpu, "bare-here");
        std::printf(
            "  CPU: ours %.1f ms, bare loop %.1f ms on a thread (%.1f ms on the bench's), SQLite "
            "%.1f ms; page faults: ours %.0f, bare loop %.0f (%.0f)\n",
            oc, bc, hc, of(gCpu, "sqlite"), of(gFaults, "ours"), of(gFaults, "bare"),
            of(gFaults, "bare-here"));
        std::printf(
            "  ratio SQLite/ours %.3f; the framework adds %.1f %% to the bare loop on a thread "
            "(CPU %.1f %%); %.1f %% to the bare loop on the bench's thread (CPU %.1f %%)\n",
            s / o, over(o, b), over(oc, bc), over(o, h), over(oc, hc));
        auto paired = [&](std::map<std::string, std::vector<double>>& m, const char* side,
                          const char* base) {
            return qvbench::pairedOver(m[f + "/" + side], m[f + "/" + base]);
        };
        std::printf(
            "  round by round (medians): the framework adds %.1f %% to the bare loop on a "
            "thread (CPU %.1f %%); the thread adds %.1f %% to the bare loop (CPU %.1f %%)\n",
            paired(gTimes, "ours", "bare"), paired(gCpu, "ours", "bare"),
            paired(gTimes, "bare", "bare-here"), paired(gCpu, "bare", "bare-here"));
    }
    return 0;
}
