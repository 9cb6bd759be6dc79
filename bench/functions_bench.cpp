// Insert function's live values, per keystroke, against SQLite doing the same look-ups.
//
//   len       box 1 of len() typed "Nam", "Name", "Nam", ...:   vs  on each "Name": the record's
//             each keystroke evaluates the box and the call         Name through the prepared
//             on the current record (evalParam, evalResult)         look-up (rows_record), once
//                                                                   for the box, once for the
//                                                                   call, its length taken
//   autolink  box 3 of autolink("<set>", "Name", typed), typed  vs  per keystroke: the field's ID
//             letter by letter with the names of records spread     by its name (names_name),
//             over the set: each keystroke evaluates the box and    then of the records whose
//             the call, which finds the first member holding the    Name holds the typed text,
//             typed text (nothing written)                          the first member in the
//                                                                   set's order (rows_value and
//                                                                   the membership rows)
//
// Warm: each side runs the keystrokes once before the timed ones. The database is
// bench/support/benchdb.h's with three fields (Name, Town, Born), every record in one set. The
// figures are keystrokes per second (the ratio ours over SQLite's: above 1, we are faster) and
// each side's median and worst milliseconds per keystroke, against the 16 ms a keystroke may take.
// Above it, the autolink figure is bounded by the engine's record search (formula_bench's
// findrecord figure measures the same look-up alone).
//
// Flags besides Google Benchmark's own: --records=100000 (1000000 for the larger figure)
// --reps=3 --keys=2000 --cache-kib=65536 --dir=PATH (the seeded databases are built there once
// and kept; without it they go to a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "dialogs/functions/dlg_functions.h"
#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztrecord.h"

namespace {

using qvbench::BenchGenerator;
using qvbench::BenchOptions;
using Clock = std::chrono::steady_clock;
using Form = qv::TfrmDlgFunctionsModel;

constexpr uint32_t kNameField = 1001;
constexpr double kFrameMs = 16.0;

std::string gDir;
BenchOptions gOptions;
int gReps = 3;
int gCacheKiB = 65536;
long gKeys = 2000;
qvbench::Rates gRates;
std::map<std::string, std::vector<double>> gLatencies;  // milliseconds per keystroke

BenchOptions benchOptions(uint32_t records) {
    BenchOptions o;
    o.records = records;
    o.fields = 3;
    o.sets = 1;
    o.presence = 1.0;
    o.multiValued = 0;
    o.links = 0;
    return o;
}

std::string seededBase() {
    return gDir + "/functions";
}
std::string seededSqlite() {
    return gDir + "/functions.sqlite";
}

bool prepareSeeded(const BenchGenerator& gen) {
    const std::string wanted = std::to_string(gOptions.records) + " functions, set membership";
    if (qvbench::builtAlready(gDir, wanted, "functions.stamp")) return true;
    qvbench::removeDatabaseFiles(seededBase());
    std::string error;
    if (!qvbench::writeBenchDatabase(gen, seededBase(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(seededSqlite().c_str(), &db) == SQLITE_OK &&
                    qvbench::writeBenchSqlite(gen, db, &error) &&
                    qvbench::addSetMembership(gen, db, &error);
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "the SQLite side could not be built: %s\n", error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted, "functions.stamp");
    return true;
}

// The keystrokes of the autolink figure: the prefixes of names of records spread over the set
// (stored text), as many as asked.
std::vector<std::string> typedNames(const BenchGenerator& gen) {
    std::vector<std::string> keys;
    for (uint32_t k = 0; long(keys.size()) < gKeys; ++k) {
        const std::string name = gen.nameOf((k * 7919u) % gOptions.records);
        for (size_t n = 1; n <= name.size() && long(keys.size()) < gKeys; ++n)
            keys.push_back(name.substr(0, n));
    }
    return keys;
}

// Times each keystroke; the rate and the latencies are noted under name.
void timeKeys(benchmark::State& state, const std::string& name, long count,
              const std::function<void(long)>& key) {
    std::vector<double>& ms = gLatencies[name];
    const Clock::time_point t0 = Clock::now();
    for (long k = 0; k < count; ++k) {
        const Clock::time_point s = Clock::now();
        key(k);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
    }
    qvbench::noteRate(state, &gRates, name, count, t0);
}

// ---- our side: the dialog's model, its form shown as a script ----

struct NoDialogs : qv::DialogService {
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

struct Typing : qv::DialogForms {
    std::function<void(Form&)> script;
    int showModal(qv::TDlgFormModel& form) override {
        script(static_cast<Form&>(form));
        return qv::kModalCancel;
    }
};

void choose(Form& f, const char* name) {
    const std::vector<std::string> names = f.functionNames();
    f.selectFunction(int(std::find(names.begin(), names.end(), name) - names.begin()));
}

// Runs the dialog on the middle record of the set with the script.
void runDialog(benchmark::State& state, const std::function<void(Form&)>& script) {
    const BenchGenerator gen(gOptions);
    ZTFile file(seededBase().c_str());
    file.setBuffering(gCacheKiB);
    if (file.open(3, false) != 3) return state.SkipWithError("open failed");
    NoDialogs dialogs;
    Typing forms;
    forms.script = script;
    qv::TdlgFunctions dlg(dialogs);
    dlg.setForms(&forms);
    // What the open put right is not the dialog's.
    const uint64_t writes = file.localWrites();
    (void)dlg.execute(&file, gen.setID(0), 1, gen.recordID(gOptions.records / 2));
    if (file.localWrites() != writes) state.SkipWithError("the trial wrote");
}

void lenOurs(benchmark::State& state) {
    const BenchGenerator gen(gOptions);
    const std::string length = std::to_string(gen.nameOf(gOptions.records / 2).size());
    for (auto _ : state) {
        bool ok = true;
        runDialog(state, [&](Form& f) {
            choose(f, "len");
            auto key = [&](long k) { f.setParamText(1, k % 2 ? "Name" : "Nam"); };
            for (long k = 0; k < 2; ++k) key(k);
            timeKeys(state, "len/quorvane", gKeys, key);
            ok = f.result() == (gKeys % 2 ? "3" : length);
        });
        if (!ok) state.SkipWithError("wrong result");
    }
}

void autolinkOurs(benchmark::State& state) {
    const BenchGenerator gen(gOptions);
    std::vector<std::string> keys;
    for (const std::string& key : typedNames(gen)) keys.push_back(qv::ansiToUtf8(key));
    for (auto _ : state) {
        bool ok = true;
        runDialog(state, [&](Form& f) {
            choose(f, "autolink");
            f.setParamText(1, "\"" + gen.setName(0) + "\"");
            f.setParamText(2, "\"Name\"");
            auto key = [&](long k) { f.setParamText(3, keys[size_t(k)]); };
            for (long k = 0; k < std::min<long>(50, gKeys); ++k) key(k);
            f.setParamText(3, "");
            timeKeys(state, "autolink/quorvane", gKeys, key);
            // A whole name makes a link, which the result shows as nothing.
            ok = f.result().empty();
        });
        if (!ok) state.SkipWithError("wrong result");
    }
}

// ---- SQLite ----

sqlite3* openSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    const std::string setup = "PRAGMA cache_size=-" + std::to_string(gCacheKiB) + ";";
    if (sqlite3_open_v2(seededSqlite().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    return db;
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const std::string& sql) {
        (void)sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    }
    ~Statement() { sqlite3_finalize(s); }
};

void lenSqlite(benchmark::State& state) {
    const BenchGenerator gen(gOptions);
    const uint32_t record = gen.recordID(gOptions.records / 2);
    for (auto _ : state) {
        sqlite3* db = openSqlite(state);
        {
            Statement name(db,
                           "SELECT value FROM rows WHERE record = ?1 AND field = ?2 AND "
                           "position = 1");
            size_t length = 0;
            auto lookUp = [&] {
                sqlite3_bind_int64(name.s, 1, record);
                sqlite3_bind_int64(name.s, 2, kNameField);
                if (sqlite3_step(name.s) == SQLITE_ROW)
                    length = size_t(sqlite3_column_bytes(name.s, 0));
                sqlite3_reset(name.s);
            };
            auto key = [&](long k) {
                if (k % 2 == 0) return;  // "Nam" is a text: nothing to look up
                lookUp();                // the box
                lookUp();                // the call
            };
            for (long k = 0; k < 2; ++k) key(k);
            timeKeys(state, "len/sqlite", gKeys, key);
            if (length != gen.nameOf(gOptions.records / 2).size())
                state.SkipWithError("wrong length");
        }
        sqlite3_close(db);
    }
}

void autolinkSqlite(benchmark::State& state) {
    const BenchGenerator gen(gOptions);
    const std::vector<std::string> keys = typedNames(gen);
    for (auto _ : state) {
        sqlite3* db = openSqlite(state);
        long found = 0;
        {
            Statement field(db, "SELECT id FROM names WHERE name = ?1 COLLATE NOCASE");
            // Of the holders that are members, the first in the set's order, as formula_bench's
            // findrecord peer asks.
            Statement find(db,
                           "SELECT r.record FROM rows r CROSS JOIN rows m INDEXED BY rows_record "
                           "ON m.record = r.record AND m.field = " +
                               std::to_string(gen.setID(0)) +
                               " WHERE r.field = ?1 AND r.key = ?2 AND r.value = ?3 ORDER BY "
                               "m.key, m.record LIMIT 1");
            auto key = [&](long k) {
                const std::string& text = keys[size_t(k)];
                int64_t fieldID = 0;
                sqlite3_bind_text(field.s, 1, "Name", -1, SQLITE_STATIC);
                if (sqlite3_step(field.s) == SQLITE_ROW) fieldID = sqlite3_column_int64(field.s, 0);
                sqlite3_reset(field.s);
                const std::string searched = qvbench::benchKey(text);
                sqlite3_bind_int64(find.s, 1, fieldID);
                sqlite3_bind_blob(find.s, 2, searched.data(), int(searched.size()), SQLITE_STATIC);
                sqlite3_bind_text(find.s, 3, text.c_str(), int(text.size()), SQLITE_STATIC);
                if (sqlite3_step(find.s) == SQLITE_ROW) ++found;
                sqlite3_reset(find.s);
            };
            for (long k = 0; k < std::min<long>(50, gKeys); ++k) key(k);
            found = 0;
            timeKeys(state, "autolink/sqlite", gKeys, key);
        }
        sqlite3_close(db);
        if (found == 0) state.SkipWithError("nothing found");
    }
}

void printLatencies(const std::vector<std::string>& figures) {
    for (const std::string& figure : figures) {
        for (const char* side : {"quorvane", "sqlite"}) {
            const auto it = gLatencies.find(figure + "/" + side);
            if (it == gLatencies.end() || it->second.empty()) continue;
            const double worst = *std::max_element(it->second.begin(), it->second.end());
            std::printf("%-10s %-9s %8.3f ms median per keystroke, %8.3f ms worst%s\n",
                        figure.c_str(), side, qvbench::median(it->second), worst,
                        worst > kFrameMs ? "  (above 16 ms)" : "");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t records = 100000;
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &records), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::numberFlag("--keys", &gKeys, 2),
         qvbench::numberFlag("--cache-kib", &gCacheKiB, 64), qvbench::textFlag("--dir", &dir)});
    gOptions = benchOptions(std::max(100u, records));
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    const BenchGenerator gen(gOptions);
    if (!prepareSeeded(gen)) return 1;
    qvbench::runFigures(rest,
                        {{"len/quorvane", lenOurs},
                         {"len/sqlite", lenSqlite},
                         {"autolink/quorvane", autolinkOurs},
                         {"autolink/sqlite", autolinkSqlite}},
                        gReps);
    qvbench::printRatios(gRates, {"len", "autolink"}, 10);
    printLatencies({"len", "autolink"});
    std::printf(
        "(%u records; %ld keystrokes a run; medians of %d runs; %d KiB cache each; ratio = "
        "our rate / SQLite's)\n",
        gOptions.records, gKeys, gReps, gCacheKiB);
    return 0;
}
