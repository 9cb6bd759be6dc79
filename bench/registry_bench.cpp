// A group of settings against SQLite.
//
//   group200  a group of 200 string values written with       vs  200 rows (key, name, value)
//             beginGroup ... commitGroup ("Validity" false        written by INSERT OR REPLACE
//             first and true last, as the windows write           in one transaction, committed
//             theirs) through a store kept open, then read        with synchronous=FULL through a
//             back by a new store: a new reader opens the         connection kept open; read back
//             file and reads "Validity" and each value            by a new connection: 202
//                                                                 SELECTs by primary key
//
// Both sides are durable and atomic when the commit returns. Ours writes a new file, syncs it,
// renames it over the old one and syncs the folder: two ordered syncs, one self-contained file.
// SQLite's peer that commits the same way is its rollback journal (journal_mode=DELETE, the
// default): the journal is synced before the database is written and synced; that is the
// figure the ratio is taken against. Its write-ahead log (journal_mode=WAL, synchronous=FULL)
// commits with one sync of a checksummed log kept beside the database, read through shared
// memory; it is measured in the same run and shown beside it. Each round writes other texts,
// so every commit changes every value. Each figure is the median of --reps runs of --rounds
// rounds; a ratio is our rate over SQLite's (above 1: we are faster).
//
// Flags besides Google Benchmark's own: --rounds=50 --reps=5 --dir=PATH (the files go there;
// without it to a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "platform/registry.h"

namespace {

constexpr int kValues = 200;
const char* const kKey = "\\Software\\Quorvane\\6.0\\Settings";

long gRounds = 50;
int gReps = 5;
std::string gDir;
qvbench::Rates gRates;
int gRun = 0;

std::string valueName(int n) {
    return "Value" + std::to_string(n);
}

// The text of value n in round r: a setting's size, a path or a number as text.
std::string valueText(long round, int n) {
    return "/home/user/Documents/folder " + std::to_string(n) + "/" + std::to_string(round * 7 + n);
}

void fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

void groupOurs(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = gDir + "/registry" + std::to_string(gRun++);
        bool ok = true;
        const auto t0 = std::chrono::steady_clock::now();
        qv::RegistryStore store(path);
        qv::Registry writer(store);
        for (long round = 0; round < gRounds && ok; ++round) {
            ok = qv::beginValidGroup(writer, kKey) == qv::RegResult::ok;
            for (int n = 0; n < kValues && ok; ++n)
                ok = writer.writeString(valueName(n), valueText(round, n)) == qv::RegResult::ok;
            ok = ok && qv::commitValidGroup(writer) == qv::RegResult::ok;
            qv::RegistryStore reader(path);
            qv::Registry reg(reader);
            ok = ok && reg.openKeyReadOnly(kKey) == qv::RegResult::ok && qv::isValidGroup(reg);
            std::string text;
            for (int n = 0; n < kValues && ok; ++n)
                ok = reg.readString(valueName(n), &text) == qv::RegResult::ok &&
                     text == valueText(round, n);
        }
        if (!ok) return fail(state, "a group did not read back as written");
        qvbench::noteRate(state, &gRates, "group200/quorvane", gRounds, t0);
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".lock");
    }
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The writing side's connection, open for the whole run.
struct SqliteWriter {
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    bool ok = false;

    SqliteWriter(const std::string& path, const char* journal) {
        const std::string setup = std::string("PRAGMA journal_mode=") + journal +
                                  "; PRAGMA synchronous=FULL;"
                                  " CREATE TABLE settings(key TEXT, name TEXT, value TEXT, "
                                  "PRIMARY KEY(key, name)) WITHOUT ROWID;";
        ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && exec(db, setup.c_str()) &&
             sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings VALUES(?, ?, ?)", -1, &put,
                                nullptr) == SQLITE_OK;
    }
    ~SqliteWriter() {
        sqlite3_finalize(put);
        sqlite3_close(db);
    }
};

bool writeSqlite(SqliteWriter& writer, long round) {
    sqlite3_stmt* put = writer.put;
    bool ok = writer.ok && exec(writer.db, "BEGIN IMMEDIATE");
    auto write = [&](const std::string& name, const std::string& value) {
        sqlite3_bind_text(put, 1, kKey, -1, SQLITE_STATIC);
        sqlite3_bind_text(put, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put, 3, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(put) == SQLITE_DONE;
        sqlite3_reset(put);
        return done;
    };
    ok = ok && write("Validity", "0");
    for (int n = 0; n < kValues && ok; ++n) ok = write(valueName(n), valueText(round, n));
    return ok && write("Validity", "1") && exec(writer.db, "COMMIT");
}

bool readSqlite(const std::string& path, long round) {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ? AND name = ?", -1,
                                 &get, nullptr) == SQLITE_OK;
    auto read = [&](const std::string& name, std::string* out) {
        sqlite3_bind_text(get, 1, kKey, -1, SQLITE_STATIC);
        sqlite3_bind_text(get, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        const bool found = sqlite3_step(get) == SQLITE_ROW;
        if (found) out->assign(reinterpret_cast<const char*>(sqlite3_column_text(get, 0)));
        sqlite3_reset(get);
        return found;
    };
    std::string text;
    ok = ok && read("Validity", &text) && text == "1";
    for (int n = 0; n < kValues && ok; ++n)
        ok = read(valueName(n), &text) && text == valueText(round, n);
    sqlite3_finalize(get);
    sqlite3_close(db);
    return ok;
}

void groupSqlite(benchmark::State& state, const char* journal, const char* figure) {
    for (auto _ : state) {
        const std::string base = gDir + "/settings" + std::to_string(gRun++);
        const std::string path = base + ".sqlite";
        bool ok = true;
        {
            const auto t0 = std::chrono::steady_clock::now();
            SqliteWriter writer(path, journal);
            for (long round = 0; round < gRounds && ok; ++round)
                ok = writeSqlite(writer, round) && readSqlite(path, round);
            if (!ok) return fail(state, "a transaction did not read back as written");
            qvbench::noteRate(state, &gRates, figure, gRounds, t0);
        }
        qvbench::removeDatabaseFiles(base);
    }
}

void groupRollback(benchmark::State& state) {
    groupSqlite(state, "DELETE", "group200/sqlite");
}

void groupWal(benchmark::State& state) {
    groupSqlite(state, "WAL", "group200-wal/sqlite");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::numberFlag("--rounds", &gRounds, 1L), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--dir", &dir)});
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    qvbench::runFigures(rest,
                        {{"group200/quorvane", groupOurs},
                         {"group200/sqlite", groupRollback},
                         {"group200-wal/sqlite", groupWal}},
                        gReps);
    qvbench::printRatios(gRates, {"group200"}, 10);
    auto ours = gRates.find("group200/quorvane");
    auto wal = gRates.find("group200-wal/sqlite");
    if (ours != gRates.end() && wal != gRates.end()) {
        const double a = qvbench::median(ours->second), b = qvbench::median(wal->second);
        std::printf("%-10s %16.0f %16.0f %8.3g  (SQLite's write-ahead log)\n", "group200", a, b,
                    a / b);
    }
    std::printf(
        "(rounds of one %d-value group written and read back by a new reader; %ld rounds a run, "
        "medians of %d runs; SQLite with synchronous=FULL, journal_mode=DELETE unless said; "
        "ratio = our rate / SQLite's)\n",
        kValues, gRounds, gReps);
    return 0;
}
