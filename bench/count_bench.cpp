// The record count against SQLite, on a seeded database whose records all belong to one set.
//
// Our side is TdlgCount::count through the batch framework: a counting job whose hooks run on
// its scan's worker, its reports travelling through a message pump to the window's thread, which
// gets the answer (OnEndCount) and every percent the status entry would show. Beside it, a bare
// ZTScan of the same result (threaded, duplicates kept, as the job's) gives what the framework,
// the hooks and the status entry add. SQLite counts the set's membership rows, which this
// program adds as the engine stores them:
//
//   whole   every row of the set           vs  SELECT count(*) FROM rows m WHERE m.field=set
//   prefix  a prefix on the first field    vs  ... AND m.key >= lo AND m.key < hi
//   other   a condition on another field   vs  ... AND EXISTS (SELECT 1 FROM rows o WHERE
//           that about 1% of records pass          o.record=m.record AND o.field=f AND
//                                                  o.key >= lo AND o.key < hi)
//
// It prints both counts (which must agree), the medians of ours, of the bare scan and of SQLite,
// the ratio (SQLite's time over ours: under 1, SQLite is faster), what the framework adds to the
// bare scan, the percents the entry showed, and the longest the window's thread spent on one of
// the job's messages.
//
// Flags besides Google Benchmark's own: --records=1000000 --reps=3 --dir=PATH (the seeded
// database is built there once and kept; without it it goes to a temporary folder removed at
// the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "dialogs/count/dlg_count.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/search/ztlist.h"

namespace {

using qvbench::BenchGenerator;
using qvbench::BenchOptions;
using Clock = std::chrono::steady_clock;

std::string gDir;
BenchOptions gOptions;
int gReps = 3;
qvbench::Rates gRates;

const char* const kPrefix = "Olav";
const char* const kPrefixEnd = "Olaw";
// The last field holds 0 .. 1000 and, as every field but the first, some links to names,
// whose texts lie above every number. A '>' word means "not below": 991 itself passes, then the
// numbers above it and the links.
const char* const kOtherCondition = ">991";
const char* const kOtherLow = "991";

struct Figure {
    const char* name;
    std::string text;  // our query
    std::string sql;   // SQLite's
    std::vector<std::string> keys;
    uint32_t oursCount = 0, sqliteCount = 0;
    std::vector<int> percents;  // the entry's, in the last run
    double longestMessageMs = 0;
};
std::vector<Figure> gFigures;

std::string base() {
    return gDir + "/oneset";
}

const BenchGenerator& generator() {
    static const BenchGenerator gen(gOptions);
    return gen;
}

bool prepare() {
    const BenchGenerator& gen = generator();
    const std::string wanted =
        std::to_string(gOptions.seed) + " " + std::to_string(gOptions.records) + " one set 1";
    if (qvbench::builtAlready(gDir, wanted, "oneset.stamp")) return true;
    qvbench::removeDatabaseFiles(base());
    std::string error;
    sqlite3* db = nullptr;
    bool ok = qvbench::writeBenchDatabase(gen, base(), &error) &&
              sqlite3_open((base() + ".sqlite").c_str(), &db) == SQLITE_OK &&
              qvbench::writeBenchSqlite(gen, db, &error) &&
              qvbench::addSetMembership(gen, db, &error) &&
              sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted, "oneset.stamp");
    return true;
}

std::string condition(uint32_t field, const std::string& text) {
    return "(" + std::to_string(field) + ")" + text;
}

Figure figure(const char* name, std::string text, std::string sql, std::vector<std::string> keys) {
    Figure f;
    f.name = name;
    f.text = std::move(text);
    f.sql = std::move(sql);
    f.keys = std::move(keys);
    return f;
}

void makeFigures() {
    const BenchGenerator& gen = generator();
    const uint32_t name = gen.fieldID(0), other = gen.fieldID(gOptions.fields - 1);
    const std::string count = "SELECT count(*) FROM rows m WHERE m.field=?1";
    gFigures = {
        figure("whole", "", count, {}),
        figure("prefix", condition(name, kPrefix), count + " AND m.key >= ?2 AND m.key < ?3",
               {qvbench::benchKey(kPrefix), qvbench::benchKey(kPrefixEnd)}),
        figure("other", condition(other, kOtherCondition),
               count + " AND EXISTS (SELECT 1 FROM rows o WHERE o.record=m.record AND o.field=" +
                   std::to_string(other) + " AND o.key >= ?2 AND o.key < ?3)",
               {qvbench::benchKey(kOtherLow), std::string(30, '\xff')}),
    };
}

// ---- our side ----

struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    std::vector<int> percents;
    double longestMs = 0;
    qv::MessageReceiver receiver{
        pump, [this](qv::Message& m) {
            const auto t0 = Clock::now();
            if (!jobs.deliver(m) && m.id == qv::kMsgJobPercent) percents.push_back(int(m.wParam));
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            longestMs = std::max(longestMs, ms);
            return intptr_t(0);
        }};
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }
};

void setUp(ZTResult& result, ZTFile& file, const Figure& figure) {
    const uint32_t set = generator().setID(0);
    result.setQuery(figure.text.c_str(), 0, set, generator().fieldID(0), false, nullptr);
    (void)file;
}

void countOurs(benchmark::State& state, Figure& figure) {
    ZTFile file(base().c_str());
    if (file.open(3, false) != 3) return state.SkipWithError("open failed");
    Window window;
    qv::TdlgCount counter(window.owner());
    uint32_t answer = 0;
    bool answered = false;
    counter.OnEndCount = [&](uint32_t n, const std::string&, const std::string&) {
        answer = n;
        answered = true;
    };
    auto run = [&] {
        ZTResult result(&file, false);
        setUp(result, file, figure);
        answered = false;
        window.percents.clear();
        window.longestMs = 0;
        counter.count(&result, "Counting");
        return window.pump.runUntil([&] { return answered && window.jobs.size() == 0; });
    };
    (void)run();  // warm
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!run()) state.SkipWithError("no answer");
        qvbench::noteRate(state, &gRates, std::string(figure.name) + "/quorvane", 1, t0);
    }
    figure.oursCount = answer;
    figure.percents = window.percents;
    figure.longestMessageMs = window.longestMs;
}

struct ScanEnd {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    uint32_t rows = 0;
};

uint32_t noteScan(uint32_t code, uintptr_t, uintptr_t, void* context) {
    auto* end = static_cast<ScanEnd*>(context);
    if (code == kZTCodeScanned) ++end->rows;
    if (code == kZTCodeScanFinished) {
        std::lock_guard<std::mutex> lock(end->mutex);
        end->finished = true;
        end->done.notify_all();
    }
    return 0;
}

void bareScan(benchmark::State& state, Figure& figure) {
    ZTFile file(base().c_str());
    if (file.open(3, false) != 3) return state.SkipWithError("open failed");
    auto run = [&] {
        ZTResult result(&file, false);
        setUp(result, file, figure);
        ZTScan scan(nullptr, true, false, true, ZTScan::kNoMaximum);
        scan.init(&file, true, false, true, ZTScan::kNoMaximum);
        ScanEnd end;
        if (!scan.queryResult(&result, &noteScan, &end, 1, 0)) return uint32_t(0);
        std::unique_lock<std::mutex> lock(end.mutex);
        end.done.wait(lock, [&] { return end.finished; });
        return end.rows;
    };
    (void)run();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const uint32_t rows = run();
        qvbench::noteRate(state, &gRates, std::string(figure.name) + "/scan", 1, t0);
        if (rows != figure.oursCount) state.SkipWithError("the bare scan counts otherwise");
    }
}

void countSqlite(benchmark::State& state, Figure& figure) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open((base() + ".sqlite").c_str(), &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db, figure.sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    sqlite3_bind_int64(s, 1, generator().setID(0));
    for (size_t i = 0; i < figure.keys.size(); ++i)
        sqlite3_bind_blob(s, int(i) + 2, figure.keys[i].data(), int(figure.keys[i].size()),
                          SQLITE_TRANSIENT);
    auto run = [&] {
        int64_t n = -1;
        if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return n;
    };
    (void)run();  // warm
    for (auto _ : state) {
        const auto t0 = Clock::now();
        figure.sqliteCount = uint32_t(run());
        qvbench::noteRate(state, &gRates, std::string(figure.name) + "/sqlite", 1, t0);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

template <int I>
void oursFn(benchmark::State& s) {
    countOurs(s, gFigures[I]);
}
template <int I>
void scanFn(benchmark::State& s) {
    bareScan(s, gFigures[I]);
}
template <int I>
void sqliteFn(benchmark::State& s) {
    countSqlite(s, gFigures[I]);
}

std::string percentsText(const std::vector<int>& p) {
    if (p.empty()) return "none";
    std::string out = std::to_string(p.size()) + " (" + std::to_string(p.front());
    for (size_t i = 1; i < p.size() && i < 6; ++i) out += " " + std::to_string(p[i]);
    if (p.size() > 6) out += " ... " + std::to_string(p.back());
    out += std::is_sorted(p.begin(), p.end()) ? "), rising" : "), NOT RISING";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gOptions.records),
         qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--dir", &dir)});
    gOptions.records = std::max(30u, gOptions.records);
    gOptions.sets = 1;
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    if (!prepare()) return 1;
    makeFigures();
    qvbench::runFigures(rest,
                        {{"whole/quorvane", oursFn<0>},
                         {"whole/scan", scanFn<0>},
                         {"whole/sqlite", sqliteFn<0>},
                         {"prefix/quorvane", oursFn<1>},
                         {"prefix/scan", scanFn<1>},
                         {"prefix/sqlite", sqliteFn<1>},
                         {"other/quorvane", oursFn<2>},
                         {"other/scan", scanFn<2>},
                         {"other/sqlite", sqliteFn<2>}},
                        gReps);
    qvbench::printRatios(gRates, {"whole", "prefix", "other"}, 8);
    for (const Figure& f : gFigures) {
        auto rate = [&](const char* engine) {
            auto it = gRates.find(std::string(f.name) + "/" + engine);
            return it == gRates.end() ? 0.0 : qvbench::median(it->second);
        };
        const double ours = rate("quorvane"), scan = rate("scan"), sqlite = rate("sqlite");
        if (ours == 0 || scan == 0 || sqlite == 0) continue;
        std::printf(
            "%-7s count %u (SQLite %u%s): ours %.1f ms, bare scan %.1f ms (framework adds "
            "%+.1f %%), SQLite %.1f ms, SQLite / ours %.2f\n",
            f.name, f.oursCount, f.sqliteCount,
            f.oursCount == f.sqliteCount ? ", agree" : ", DIFFER", 1000.0 / ours, 1000.0 / scan,
            100.0 * (scan / ours - 1.0), 1000.0 / sqlite, ours / sqlite);
        std::printf("%-7s entry percents: %s; longest job message on the window's thread %.3f ms\n",
                    f.name, percentsText(f.percents).c_str(), f.longestMessageMs);
    }
    return 0;
}
