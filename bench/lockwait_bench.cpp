// Two writers back to back, against SQLite: how long one write waits at most for the other, and
// how often the two take turns.
//
//   writers   two processes, each writing --records new records of 5 values (one ZTRecord::write
//             each, under the counted lock) to one database opened shared, started together
//     vs      two processes, each inserting the same rows into one WAL database, a transaction
//             (BEGIN IMMEDIATE ... COMMIT) per record, synchronous=FULL, waiting for each other
//             through sqlite3_busy_timeout
//
// Figures per run: the longest write (from its call to its return, the wait for the lock
// included), the number of switches between the two processes in the order their writes ended
// (at most 2 x records - 1; a writer that keeps the lock while the other waits makes few), and
// the run's total time. Each figure is the median of --reps runs; the ratio is SQLite's over
// ours for the longest write and the time (above 1: we wait less), ours over SQLite's for the
// switches (above 1: we take turns more often).
//
// Both sides have their default cache (the engine's block buffer and SQLite's page cache, read
// back in the writers); each writer counts its syncs, printed per commit.
//
// Flags besides Google Benchmark's own: --records=500 --reps=5 --dir=PATH

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztrecord.h"

namespace {

constexpr uint32_t kValues = 5;
constexpr uint32_t kFirstField = 1001;

std::string gDir;
long gRecords = 500;
int gReps = 5;
int gRun = 0;
// figure/engine -> the figure of each run
std::map<std::string, std::vector<double>> gFigures;

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string valueText(int writer, long record, uint32_t value) {
    return "writer " + std::to_string(writer) + " record " + std::to_string(record) + " value " +
           std::to_string(value);
}

// What one writer measured: when each of its writes began and ended, its cache and the syncs
// it made; ok false on a failure.
struct WriterLog {
    bool ok = true;
    std::vector<int64_t> begin, end;
    int64_t cacheKiB = 0, syncs = 0;
};

bool readAll(int fd, void* data, size_t n) {
    auto* at = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t got = read(fd, at, n);
        if (got <= 0) return false;
        at += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t n) {
    const auto* at = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = write(fd, at, n);
        if (put <= 0) return false;
        at += put;
        n -= size_t(put);
    }
    return true;
}

// Runs two writer processes: each opens (open()), says it is ready, waits for the start, then
// makes gRecords writes (write(n)) and sends back its times, its cache (cache(state)) and the
// syncs the writes made.
template <class Open, class Write, class Cache>
std::vector<WriterLog> runWriters(Open open, Write write, Cache cache) {
    struct Child {
        pid_t pid = -1;
        int go = -1, back = -1;
    };
    std::vector<Child> children(2);
    for (int w = 0; w < 2; ++w) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            auto state = open(w);
            char c = state ? 'r' : 'f';
            if (!writeAll(fromChild[1], &c, 1) || !state || !readAll(toChild[0], &c, 1)) _exit(2);
            std::vector<int64_t> times;
            int32_t ok = 1;
            const qvbench::SyncSpan syncs;
            for (long n = 0; n < gRecords; ++n) {
                const int64_t t0 = nowNanoseconds();
                if (!write(*state, w, n)) ok = 0;
                times.push_back(t0);
                times.push_back(nowNanoseconds());
            }
            const int64_t sides[2] = {int64_t(cache(*state)), int64_t(syncs.taken())};
            state.reset();
            const bool sent = writeAll(fromChild[1], &ok, sizeof ok) &&
                              writeAll(fromChild[1], sides, sizeof sides) &&
                              writeAll(fromChild[1], times.data(), times.size() * sizeof(int64_t));
            _exit(sent ? 0 : 2);
        }
        close(toChild[0]);
        close(fromChild[1]);
        children[size_t(w)] = {pid, toChild[1], fromChild[0]};
    }
    std::vector<WriterLog> logs(2);
    bool ready = true;
    for (Child& c : children) {
        char r = 0;
        ready = readAll(c.back, &r, 1) && r == 'r' && ready;
    }
    for (Child& c : children) {
        const char go = 'g';
        if (ready) (void)writeAll(c.go, &go, 1);
        close(c.go);
    }
    for (size_t w = 0; w < 2; ++w) {
        WriterLog& log = logs[w];
        int32_t ok = 0;
        int64_t sides[2] = {};
        std::vector<int64_t> times(size_t(2 * gRecords));
        log.ok = ready && readAll(children[w].back, &ok, sizeof ok) && ok == 1 &&
                 readAll(children[w].back, sides, sizeof sides) &&
                 readAll(children[w].back, times.data(), times.size() * sizeof(int64_t));
        log.cacheKiB = sides[0];
        log.syncs = sides[1];
        for (size_t i = 0; log.ok && i < times.size(); i += 2) {
            log.begin.push_back(times[i]);
            log.end.push_back(times[i + 1]);
        }
        close(children[w].back);
        int status = 0;
        waitpid(children[w].pid, &status, 0);
        log.ok = log.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return logs;
}

// The run's figures from both logs; false when a writer failed.
bool note(benchmark::State& state, const std::string& engine, const std::vector<WriterLog>& logs) {
    if (logs.size() != 2 || !logs[0].ok || !logs[1].ok) {
        state.SkipWithError("a writer failed");
        return false;
    }
    int64_t longest = 0, first = logs[0].begin[0], last = 0;
    std::vector<std::pair<int64_t, int>> ends;
    for (int w = 0; w < 2; ++w) {
        const WriterLog& log = logs[size_t(w)];
        for (size_t i = 0; i < log.end.size(); ++i) {
            longest = std::max(longest, log.end[i] - log.begin[i]);
            ends.emplace_back(log.end[i], w);
            first = std::min(first, log.begin[i]);
            last = std::max(last, log.end[i]);
        }
    }
    std::sort(ends.begin(), ends.end());
    long switches = 0;
    for (size_t i = 1; i < ends.size(); ++i)
        if (ends[i].second != ends[i - 1].second) ++switches;
    gFigures["longest write ms/" + engine].push_back(double(longest) / 1e6);
    gFigures["switches/" + engine].push_back(double(switches));
    gFigures["total ms/" + engine].push_back(double(last - first) / 1e6);
    qvbench::noteSide("writers/" + engine, long(logs[0].cacheKiB),
                      uint64_t(logs[0].syncs + logs[1].syncs), 2 * gRecords);
    state.counters["longest_ms"] = double(longest) / 1e6;
    state.counters["switches"] = double(switches);
    return true;
}

std::string freshBase() {
    const std::string base = gDir + "/writers" + std::to_string(gRun++);
    qvbench::removeDatabaseFiles(base);
    return base;
}

void writersOurs(benchmark::State& state) {
    const std::string base = freshBase();
    {
        ZTFile maker(base.c_str());
        if (!maker.create(3, 30, 30)) state.SkipWithError("create failed");
    }
    for (auto _ : state) {
        auto open = [&](int) {
            auto file = std::make_unique<ZTFile>(base.c_str());
            if (file->open(3, false) != 3) file.reset();
            return file;
        };
        auto write = [](ZTFile& file, int w, long n) {
            ZTRecord image(&file, nullptr, nullptr, nullptr);
            image.clear(true);
            for (uint32_t v = 0; v < kValues; ++v) {
                const int at = image.insertValue(ZTRecord::kNoIndex, kFirstField + v, 3);
                if (at < 0 || !image.setText(uint32_t(at), valueText(w, n, v).c_str()))
                    return false;
            }
            return image.write(nullptr) == 1;
        };
        note(state, "quorvane",
             runWriters(open, write, [](ZTFile& file) { return qvbench::cacheKiB(file); }));
    }
    qvbench::removeDatabaseFiles(base);
}

// A SQLite connection with its insert, for one writer process.
struct SqliteWriter {
    sqlite3* db = nullptr;
    sqlite3_stmt *begin = nullptr, *insert = nullptr, *commit = nullptr;
    ~SqliteWriter() {
        for (sqlite3_stmt* s : {begin, insert, commit}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void writersSqlite(benchmark::State& state) {
    const std::string path = freshBase() + ".sqlite";
    {
        sqlite3* db = nullptr;
        const bool made =
            sqlite3_open(path.c_str(), &db) == SQLITE_OK && exec(db, "PRAGMA journal_mode=WAL") &&
            exec(db,
                 "CREATE TABLE rows(record INTEGER, field INTEGER, position INTEGER, value TEXT);"
                 "CREATE INDEX rows_record ON rows(record, field, position);"
                 "CREATE INDEX rows_value ON rows(field, value);");
        sqlite3_close(db);
        if (!made) state.SkipWithError("create failed");
    }
    for (auto _ : state) {
        auto open = [&](int) {
            auto w = std::make_unique<SqliteWriter>();
            const bool ok =
                sqlite3_open(path.c_str(), &w->db) == SQLITE_OK &&
                sqlite3_busy_timeout(w->db, 60000) == SQLITE_OK &&
                exec(w->db, "PRAGMA synchronous=FULL") &&
                sqlite3_prepare_v2(w->db, "BEGIN IMMEDIATE", -1, &w->begin, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(w->db, "INSERT INTO rows VALUES(?1, ?2, 1, ?3)", -1, &w->insert,
                                   nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(w->db, "COMMIT", -1, &w->commit, nullptr) == SQLITE_OK;
            if (!ok) w.reset();
            return w;
        };
        auto write = [](SqliteWriter& s, int w, long n) {
            bool ok = sqlite3_step(s.begin) == SQLITE_DONE;
            sqlite3_reset(s.begin);
            const int64_t record = 1000000 * int64_t(w + 1) + n;
            for (uint32_t v = 0; ok && v < kValues; ++v) {
                const std::string text = valueText(w, n, v);
                sqlite3_bind_int64(s.insert, 1, record);
                sqlite3_bind_int64(s.insert, 2, kFirstField + v);
                sqlite3_bind_text(s.insert, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
                ok = sqlite3_step(s.insert) == SQLITE_DONE;
                sqlite3_reset(s.insert);
            }
            if (ok) {
                ok = sqlite3_step(s.commit) == SQLITE_DONE;
                sqlite3_reset(s.commit);
            }
            if (!ok) exec(s.db, "ROLLBACK");
            return ok;
        };
        note(state, "sqlite",
             runWriters(open, write, [](SqliteWriter& s) { return qvbench::cacheKiB(s.db); }));
    }
    qvbench::removeDatabaseFiles(path.substr(0, path.size() - 7));
}

void printFigures() {
    std::printf("\n%-16s %12s %12s %8s\n", "figure", "quorvane", "sqlite", "ratio");
    for (const char* figure : {"longest write ms", "switches", "total ms"}) {
        auto mine = gFigures.find(std::string(figure) + "/quorvane");
        auto theirs = gFigures.find(std::string(figure) + "/sqlite");
        if (mine == gFigures.end() || theirs == gFigures.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        const bool more = std::string(figure) == "switches";
        const double ratio = more ? (b > 0 ? a / b : 0) : (a > 0 ? b / a : 0);
        std::printf("%-16s %12.1f %12.1f %8.2f\n", figure, a, b, ratio);
    }
    std::printf(
        "(two processes writing %ld records of %u values each, back to back; medians of %d runs; "
        "ratio: SQLite's time / ours, our switches / SQLite's, above 1 is better)\n",
        gRecords, kValues, gReps);
    qvbench::printSides({"writers"}, 16);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::numberFlag("--records", &gRecords, 1L), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--dir", &dir)});
    qvbench::countSqliteSyncs();
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    qvbench::runFigures(
        rest, {{"writers/quorvane", writersOurs}, {"writers/sqlite", writersSqlite}}, gReps);
    printFigures();
    return 0;
}
