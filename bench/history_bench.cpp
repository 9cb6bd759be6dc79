// The session history and the bookmarks at the window's close and start, against SQLite.
//
//   close  the session (20 photos, each with fields of five views: the window, the tree, two
//          lists and a record view) and 20 bookmarks written to the settings file as the window
//          writes them: both "Validity" groups in one group of the store (beginGroup ...
//          commitGroup: one atomic replacement of the file, synced)
//          vs  the same values as rows (key, name, value) written by INSERT OR REPLACE in one
//          transaction, synchronous=FULL (rollback journal)
//   start  a new store reads the file and both groups back into photo managers (each read
//          marks its group "Validity" false, then true again, as the window's start does)
//          vs  a new connection that marks the two groups invalid (one UPDATE transaction each),
//          reads every row back by primary key, and marks them valid again
//
// Each round writes other photos, so every close changes every group. Each figure is the
// median of --reps runs of --rounds rounds; a ratio is our rate over SQLite's (above 1: we are
// faster). Flags besides Google Benchmark's own: --rounds=20 --reps=5 --dir=PATH.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "platform/registry.h"
#include "ui/snapshot/zt_photo_manager.h"

namespace {

constexpr int kPhotos = 20;
constexpr int kBookmarks = 20;

long gRounds = 20;
int gReps = 5;
std::string gDir;
qvbench::Rates gRates;
int gRun = 0;

// A photo of five views as the window takes one: user 1 the window's own fields, 2 the tree's
// path of expanded nodes, 3 and 5 the lists' columns, searches and position, 4 the record view.
void takeViews(qv::ZTPhotoMaker* p, long round, int n) {
    p->reset(qv::phWrite, 1);
    const int fn = p->getFNIndex("/home/user/Documents/db" + std::to_string(n % 4));
    auto word = [&](uint32_t type, uint32_t value) {
        unsigned char data[4];
        qv::storeLE32(data, value);
        p->writeCurrentField(type, 4, data);
    };
    auto bytes = [&](uint32_t type, const std::string& text) {
        p->writeCurrentField(type, uint32_t(text.size()),
                             reinterpret_cast<const unsigned char*>(text.data()));
    };
    word(1, uint32_t(fn));
    word(2, 1000 + uint32_t(n));
    word(3, 5000 + uint32_t(round * 31 + n));
    word(4, 50);
    word(5, 100);
    p->setUserID(2);
    word(1, uint32_t(fn));
    bytes(2, std::string(64, char('a' + n % 26)));
    for (uint32_t user : {3u, 5u}) {
        p->setUserID(user);
        for (uint32_t col = 0; col < 8; ++col) word(10 + col, 80 + col * 10);
        bytes(30, "search " + std::to_string(round) + " " + std::to_string(n));
        word(31, uint32_t(round * 7 + n));
    }
    p->setUserID(4);
    word(1, 5000 + uint32_t(round * 31 + n));
    bytes(2, std::string(120, char('A' + n % 26)));
    p->setFNIndex(fn);
    p->setSetID(1000 + uint32_t(n));
    p->setRecID(5000 + uint32_t(round * 31 + n));
    p->setName("db" + std::to_string(n % 4) + " - Set " + std::to_string(n) + " - Record " +
               std::to_string(round * 31 + n));
}

struct Managers {
    long round = 0;
    int next = 0;
    qv::ZTSession session;
    qv::ZTBookmarks bookmarks;

    Managers()
        : session([this](qv::ZTPhotoMaker* p) { takeViews(p, round, next++); }, nullptr, nullptr),
          bookmarks([this](qv::ZTPhotoMaker* p) { takeViews(p, round, next++); }, nullptr,
                    nullptr) {}

    // The history and bookmarks of round r.
    void fill(long r) {
        round = r;
        for (int i = 0; i < kPhotos; ++i) (void)session.addPhoto();
        for (int i = 0; i < kBookmarks; ++i)
            (void)bookmarks.addPhoto("Place " + std::to_string(r) + "-" + std::to_string(i), "", "",
                                     nullptr, true);
    }
};

bool closeOurs(qv::RegistryStore& store, Managers& m) {
    return qv::writeManagers(store, {&m.session, &m.bookmarks}) == qv::RegResult::ok;
}

bool startOurs(const std::string& path) {
    qv::RegistryStore store(path);
    qv::ZTBookmarks bookmarks(nullptr, nullptr, nullptr);
    qv::ZTSession session(
        nullptr, [](qv::ZTPhoto*, bool) {}, nullptr);
    return bookmarks.readAllFromRegister(store) && session.readAllFromRegister(store) &&
           bookmarks.getSize() == kBookmarks && session.getSize() == kPhotos;
}

struct Row {
    std::string key, name;
    std::vector<unsigned char> value;  // integers as their decimal text, strings as their bytes
};

// Every value below key, as rows.
void collect(qv::Registry& reg, const std::string& key, std::vector<Row>* rows) {
    if (reg.openKeyReadOnly(key) != qv::RegResult::ok) return;
    std::vector<std::string> names, keys;
    (void)reg.getValueNames(&names);
    (void)reg.getKeyNames(&keys);
    for (const std::string& name : names) {
        Row row{key, name, {}};
        int32_t number = 0;
        std::string text;
        if (reg.readInteger(name, &number) == qv::RegResult::ok) {
            text = std::to_string(number);
            row.value.assign(text.begin(), text.end());
        } else if (reg.readString(name, &text) == qv::RegResult::ok) {
            row.value.assign(text.begin(), text.end());
        } else {
            (void)reg.readBinary(name, &row.value);
        }
        rows->push_back(std::move(row));
    }
    for (const std::string& sub : keys) collect(reg, key + "\\" + sub, rows);
}

// The rows our close writes in round r, made once in memory.
std::vector<Row> rowsOfRound(long r) {
    qv::RegistryStore memory("");
    Managers m;
    m.fill(r);
    (void)closeOurs(memory, m);
    qv::Registry reg(memory);
    std::vector<Row> rows;
    collect(reg, qv::kSessionKey, &rows);
    collect(reg, qv::kBookmarksKey, &rows);
    return rows;
}

void fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

void closeQuorvane(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = gDir + "/registry" + std::to_string(gRun++);
        std::vector<std::unique_ptr<Managers>> rounds;
        for (long r = 0; r < gRounds; ++r) {
            rounds.push_back(std::make_unique<Managers>());
            rounds.back()->fill(r);
        }
        bool ok = true;
        qv::RegistryStore store(path);
        const auto t0 = std::chrono::steady_clock::now();
        for (long r = 0; r < gRounds && ok; ++r) ok = closeOurs(store, *rounds[size_t(r)]);
        if (!ok) return fail(state, "a close did not write");
        qvbench::noteRate(state, &gRates, "close/quorvane", gRounds, t0);
        const auto t1 = std::chrono::steady_clock::now();
        for (long r = 0; r < gRounds && ok; ++r) ok = startOurs(path);
        if (!ok) return fail(state, "a start did not read back");
        qvbench::noteRate(state, &gRates, "start/quorvane", gRounds, t1);
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".lock");
    }
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool closeSqlite(sqlite3* db, sqlite3_stmt* put, const std::vector<Row>& rows) {
    bool ok = exec(db, "BEGIN IMMEDIATE");
    for (const Row& row : rows) {
        if (!ok) break;
        sqlite3_bind_text(put, 1, row.key.c_str(), int(row.key.size()), SQLITE_STATIC);
        sqlite3_bind_text(put, 2, row.name.c_str(), int(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put, 3, row.value.data(), int(row.value.size()), SQLITE_STATIC);
        ok = sqlite3_step(put) == SQLITE_DONE;
        sqlite3_reset(put);
    }
    return ok && exec(db, "COMMIT");
}

bool startSqlite(const std::string& path, const std::vector<Row>& rows) {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && exec(db, "PRAGMA synchronous=FULL") &&
              sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ? AND name = ?", -1,
                                 &get, nullptr) == SQLITE_OK;
    auto mark = [&](const char* key, const char* valid) {
        const std::string sql = std::string("UPDATE settings SET value = '") + valid +
                                "' WHERE key = '" + key + "' AND name = 'Validity'";
        return exec(db, sql.c_str());
    };
    for (const char* key : {qv::kBookmarksKey, qv::kSessionKey}) ok = ok && mark(key, "0");
    size_t found = 0;
    for (const Row& row : rows) {
        if (!ok) break;
        sqlite3_bind_text(get, 1, row.key.c_str(), int(row.key.size()), SQLITE_STATIC);
        sqlite3_bind_text(get, 2, row.name.c_str(), int(row.name.size()), SQLITE_STATIC);
        if (sqlite3_step(get) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(get, 0);
            found += blob || sqlite3_column_bytes(get, 0) == 0;
        }
        sqlite3_reset(get);
    }
    for (const char* key : {qv::kBookmarksKey, qv::kSessionKey}) ok = ok && mark(key, "1");
    sqlite3_finalize(get);
    sqlite3_close(db);
    return ok && found == rows.size();
}

void closeStartSqlite(benchmark::State& state) {
    std::vector<std::vector<Row>> rounds;
    for (long r = 0; r < gRounds; ++r) rounds.push_back(rowsOfRound(r));
    for (auto _ : state) {
        const std::string base = gDir + "/settings" + std::to_string(gRun++);
        const std::string path = base + ".sqlite";
        bool ok = true;
        {
            sqlite3* db = nullptr;
            sqlite3_stmt* put = nullptr;
            ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                 exec(db,
                      "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                      " CREATE TABLE settings(key TEXT, name TEXT, value BLOB,"
                      " PRIMARY KEY(key, name)) WITHOUT ROWID;") &&
                 sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings VALUES(?, ?, ?)", -1, &put,
                                    nullptr) == SQLITE_OK;
            const auto t0 = std::chrono::steady_clock::now();
            for (long r = 0; r < gRounds && ok; ++r) ok = closeSqlite(db, put, rounds[size_t(r)]);
            sqlite3_finalize(put);
            sqlite3_close(db);
            if (!ok) return fail(state, "a transaction did not write");
            qvbench::noteRate(state, &gRates, "close/sqlite", gRounds, t0);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (long r = 0; r < gRounds && ok; ++r) ok = startSqlite(path, rounds.back());
        if (!ok) return fail(state, "a start did not read back");
        qvbench::noteRate(state, &gRates, "start/sqlite", gRounds, t1);
        qvbench::removeDatabaseFiles(base);
    }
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
    qvbench::runFigures(
        rest, {{"history/quorvane", closeQuorvane}, {"history/sqlite", closeStartSqlite}}, gReps);
    qvbench::printRatios(gRates, {"close", "start"}, 10);
    for (const char* figure : {"close/quorvane", "start/quorvane"}) {
        auto rates = gRates.find(figure);
        if (rates != gRates.end())
            std::printf("%-16s %8.2f ms each\n", figure, 1000.0 / qvbench::median(rates->second));
    }
    std::printf(
        "(%d photos of five views and %d bookmarks; %ld rounds a run, medians of %d runs; "
        "SQLite with synchronous=FULL, journal_mode=DELETE; ratio = our rate / SQLite's)\n",
        kPhotos, kBookmarks, gRounds, gReps);
    return 0;
}
