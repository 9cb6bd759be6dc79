// The export of a set to a comma-separated file against SQLite, on generated records of six
// fields (several values in some, accented letters, quotes in others).
//
//   csv  ours: the export job (TZTManagerExport with the text writer, names line, commas) over
//        the whole set, its hooks on the worker's copy of the database, its reports through a
//        message pump to the window's thread, the file written to a temporary, synced and
//        renamed over the destination
//        SQLite: the same values in the benchmarks' rows table (record, field, position,
//        value), one SELECT of every member's fields in order, the values of a field joined by
//        '|', written with the same quoting to a temporary, synced and renamed
//
// Both files must be byte-identical; the program says so and fails when they are not. It prints
// the medians of both sides (records per second, MB/s, and the process's CPU time over the wall
// time of a run) and the ratio SQLite's time over ours (at least 1: we are as fast or faster).
// Both sides run warm: one run each before the figures.
//
// Flags besides Google Benchmark's own: --records=100000 --reps=3 --dir=PATH

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "dialogs/export/dlg_export.h"
#include "dialogs/export/zt_manager_export.h"
#include "exchange/ztasciiexport.h"
#include "platform/ansi_text.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gDir;
uint32_t gRecords = 100000;
int gReps = 3;
qvbench::Rates gRates;
uint32_t gSetID = 0;
std::uintmax_t gBytes = 0;
// Per side: the process's CPU time of each run over its wall time (above 1: several threads).
std::map<std::string, std::vector<double>> gCpuShares;
const char* const kHeader = "Name\tTown\tTags\tNote\tAmount\tBorn";
const std::vector<std::string> kNames = {"Name", "Town", "Tags", "Note", "Amount", "Born"};

std::string base() {
    return gDir + "/export";
}

// Record i's values by field (stored Windows-1252 text), several values joined by '|'.
std::vector<std::string> recordValues(uint32_t i) {
    static const char* const towns[] = {"Gen\xE8ve", "Lyon", "M\xFCnchen", "S\xE3o Paulo", "Oslo"};
    static const char* const tags[] = {"red", "caf\xE9", "blue", "na\xEFve", "green", "\xE9t\xE9"};
    char name[16];
    std::snprintf(name, sizeof name, "N%07u", i);
    std::string tagList;
    for (uint32_t k = 0; k <= i % 3; ++k)
        tagList += (k ? "|" : "") + std::string(tags[(i + k) % 6]);
    std::string note = i % 4 == 0 ? "" : "said \"hello\" to " + std::to_string(i % 97);
    char born[16];
    std::snprintf(born, sizeof born, "%02u/%02u/%04u", 1 + i % 28, 1 + i % 12, 1950 + i % 60);
    return {name,
            towns[i % 5],
            tagList,
            note,
            std::to_string(i % 1000) + "." + std::to_string(i % 10),
            i % 7 == 0 ? "" : born};
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The run's rate, and its CPU share beside it.
void noteRun(benchmark::State& state, const char* name, Clock::time_point t0, double cpu0) {
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double share = wall > 0 ? (processCpuSeconds() - cpu0) / wall : 0;
    qvbench::noteRate(state, &gRates, name, long(gRecords), t0);
    gCpuShares[name].push_back(share);
    state.counters["cpu_share"] = share;
}

bool buildOurs() {
    qvbench::removeDatabaseFiles(base());
    {
        ZTFile made(base().c_str());
        if (!made.create(3, 30, 30)) return false;
    }
    ZTFile file(base().c_str());
    if (file.open(7, false) != 7) return false;
    ZTSet fields(&file, 0);
    gSetID = file.prepareImport("People", kHeader, &fields, true, true, nullptr);
    if (gSetID == 0) return false;
    for (uint32_t i = 0; i < gRecords; ++i) {
        std::string line;
        const std::vector<std::string> values = recordValues(i);
        for (size_t f = 0; f < values.size(); ++f) line += (f ? "\t" : "") + values[f];
        if (file.importRecord(line.c_str(), &fields, gSetID, 0, nullptr) == 0) return false;
    }
    return file.flush();
}

bool buildSqlite(sqlite3* db) {
    auto exec = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (!exec("DROP TABLE IF EXISTS rows;"
              "CREATE TABLE rows(record INTEGER, field INTEGER, position INTEGER, value TEXT);"
              "BEGIN"))
        return false;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr))
        return false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < gRecords; ++i) {
        const std::vector<std::string> values = recordValues(i);
        for (size_t f = 0; ok && f < values.size(); ++f) {
            int position = 1;
            size_t from = 0;
            while (ok && !values[f].empty()) {
                const size_t bar = values[f].find('|', from);
                const std::string one = qv::ansiToUtf8(values[f].substr(from, bar - from));
                sqlite3_bind_int64(insert, 1, i + 1);
                sqlite3_bind_int64(insert, 2, int64_t(f));
                sqlite3_bind_int64(insert, 3, position++);
                sqlite3_bind_text(insert, 4, one.data(), int(one.size()), SQLITE_TRANSIENT);
                ok = sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
        }
    }
    sqlite3_finalize(insert);
    return ok && exec("COMMIT; CREATE INDEX rows_record ON rows(record, field, position)");
}

// A value as the comma-separated file holds it.
void quoted(std::string* out, const std::string& value) {
    *out += '"';
    for (char c : value) {
        *out += c;
        if (c == '"') *out += '"';
    }
    *out += '"';
}

// Writes text to path through a synced temporary renamed over it.
bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool exportSqlite(sqlite3* db, const std::string& path) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT record, field, value FROM rows ORDER BY record, field, position",
                           -1, &select, nullptr))
        return false;
    std::string out;
    for (size_t f = 0; f < kNames.size(); ++f) {
        if (f) out += ',';
        quoted(&out, kNames[f]);
    }
    out += "\r\n";
    std::vector<std::string> fields(kNames.size());
    int64_t current = -1;
    auto flushRecord = [&] {
        for (size_t f = 0; f < fields.size(); ++f) {
            if (f) out += ',';
            quoted(&out, fields[f]);
            fields[f].clear();
        }
        out += "\r\n";
    };
    std::vector<bool> started(kNames.size());
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
        const int64_t record = sqlite3_column_int64(select, 0);
        const int field = sqlite3_column_int(select, 1);
        if (record != current) {
            if (current >= 0) flushRecord();
            current = record;
            started.assign(kNames.size(), false);
        }
        std::string& into = fields[size_t(field)];
        if (started[size_t(field)]) into += '|';
        started[size_t(field)] = true;
        into.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                    size_t(sqlite3_column_bytes(select, 2)));
    }
    if (current >= 0) flushRecord();
    sqlite3_finalize(select);
    return step == SQLITE_DONE && replaceFile(path, out);
}

struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    long messages = 0;  // what reached the window's thread in the last export
    qv::MessageReceiver receiver{pump, [this](qv::Message& m) {
                                     ++messages;
                                     (void)jobs.deliver(m);
                                     return intptr_t(0);
                                 }};
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }
};

long gMessages = 0;

bool exportOurs(ZTFile* file, Window* window, const std::string& path) {
    window->messages = 0;
    auto writer = std::make_unique<TZTAsciiExport>(path.c_str(), true, true);
    auto* job = new qv::TZTManagerExport(window->owner(), std::move(writer), "Exporting People",
                                         qv::ExportReport{});
    bool completed = false, ended = false;
    job->OnEnded = [&](const ZTExportResult& r) {
        completed = r.completed;
        ended = true;
    };
    ZTResult result(file, false);
    result.setQuery("", 0, gSetID, file->getSetFirstField(gSetID), false, nullptr);
    if (!job->exportRecords(&result, ZTExportFields::kStructureOnly, qv::kScopeWholeSet)) {
        delete job;
        return false;
    }
    const bool done = window->pump.runUntil([&] { return ended && window->jobs.size() == 0; },
                                            std::chrono::minutes(10));
    gMessages = window->messages;
    return done && completed;
}

void csvOurs(benchmark::State& state) {
    ZTFile file(base().c_str());
    if (file.open(3, false) != 3) return state.SkipWithError("open failed");
    Window window;
    const std::string path = gDir + "/ours.csv";
    if (!exportOurs(&file, &window, path)) return state.SkipWithError("export failed");  // warm
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        if (!exportOurs(&file, &window, path)) state.SkipWithError("export failed");
        noteRun(state, "csv/quorvane", t0, cpu0);
    }
}

void csvSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open((base() + ".sqlite").c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return state.SkipWithError("open failed");
    }
    const std::string path = gDir + "/sqlite.csv";
    if (!exportSqlite(db, path)) state.SkipWithError("export failed");  // warm
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        if (!exportSqlite(db, path)) state.SkipWithError("export failed");
        noteRun(state, "csv/sqlite", t0, cpu0);
    }
    sqlite3_close(db);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::vector<char*> args = qvbench::takeFlags(
        argc, argv,
        {qvbench::textFlag("--dir", &dir), qvbench::countFlag("--records", &gRecords),
         qvbench::numberFlag("--reps", &gReps, 1)});
    qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return std::fprintf(stderr, "no folder\n"), 1;
    gDir = folder.path();
    std::printf("building %u records...\n", gRecords);
    sqlite3* db = nullptr;
    const bool built = buildOurs() &&
                       sqlite3_open((base() + ".sqlite").c_str(), &db) == SQLITE_OK &&
                       buildSqlite(db);
    sqlite3_close(db);
    if (!built) return std::fprintf(stderr, "the databases could not be built\n"), 1;
    qvbench::runFigures(args, {{"csv/quorvane", &csvOurs}, {"csv/sqlite", &csvSqlite}}, gReps);

    const std::string ours = readAll(gDir + "/ours.csv"), theirs = readAll(gDir + "/sqlite.csv");
    gBytes = ours.size();
    const bool same = !ours.empty() && ours == theirs;
    std::printf("\nmessages to the window's thread in one export of ours: %ld\n", gMessages);
    std::printf("files: %zu bytes (ours) and %zu (SQLite): %s\n", ours.size(), theirs.size(),
                same ? "byte-identical" : "DIFFERENT");
    const double a = qvbench::median(gRates["csv/quorvane"]),
                 b = qvbench::median(gRates["csv/sqlite"]);
    const double mb = double(gBytes) / 1e6;
    if (a > 0 && b > 0) {
        const double shareA = qvbench::median(gCpuShares["csv/quorvane"]),
                     shareB = qvbench::median(gCpuShares["csv/sqlite"]);
        std::printf("%-8s %14s %10s %10s %10s\n", "side", "records/s", "seconds", "MB/s",
                    "CPU share");
        std::printf("%-8s %14.0f %10.3f %10.1f %10.2f\n", "quorvane", a, gRecords / a,
                    mb * a / gRecords, shareA);
        std::printf("%-8s %14.0f %10.3f %10.1f %10.2f\n", "sqlite", b, gRecords / b,
                    mb * b / gRecords, shareB);
        std::printf("SQLite time / ours: %.3g (goal at least 1)\n", a / b);
    }
    return same ? 0 : 1;
}
