// Backup and restore of the seeded benchmark database (bench/support/benchdb.h) against the
// Info-ZIP tools on the same tables and against SQLite's online backup of the same records:
//
//   backup    ZTBackup (open, lock, checkpoint, zip both tables at   vs  zip -5 -j of the tables
//             level 5, archive synced and renamed)                   vs  sqlite3_backup of the db
//   restore   ZTBackup (check the names, extract to synced           vs  unzip -o into a folder
//             temporaries, make the indexes, replace the target)
//
// Warm: the files were read once before. Each figure is the median of --reps runs; the ratio is
// the peer's time over ours (above 1: we are faster). The sizes of the tables, both archives
// and SQLite's database are printed at the end, and beside each figure the syncs each side made
// (ours counted in this process, the tools' by one untimed run under strace) and the work one
// side does that the other does not.
//
// Flags besides Google Benchmark's own: --records=1000000 --reps=3 --dir=PATH (the prepared
// databases are built there once and kept; without it a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backup/ztbackup.h"
#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"

std::atomic<uint64_t> gProcessSyncs{0};

// Every sync of this process is counted here: the backup's archive and folders are synced
// outside the engine's file layer, whose counter would miss them.
extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    gProcessSyncs.fetch_add(1, std::memory_order_relaxed);
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    gProcessSyncs.fetch_add(1, std::memory_order_relaxed);
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
using qvbench::BenchGenerator;
using qvbench::BenchOptions;

std::string gDir;
BenchOptions gOptions;
int gReps = 3;
std::map<std::string, std::vector<double>> gSeconds;  // figure/engine -> seconds
std::map<std::string, uint64_t> gSyncs;               // figure/engine -> syncs of its last run

std::string pristine() {
    return gDir + "/pristine";
}

bool prepare(const BenchGenerator& gen) {
    const std::string wanted =
        std::to_string(gOptions.seed) + " " + std::to_string(gOptions.records) + " b1";
    if (qvbench::builtAlready(gDir, wanted)) return true;
    qvbench::removeDatabaseFiles(pristine());
    std::string error;
    sqlite3* db = nullptr;
    const bool ok = qvbench::writeBenchDatabase(gen, pristine(), &error) &&
                    sqlite3_open((pristine() + ".sqlite").c_str(), &db) == SQLITE_OK &&
                    qvbench::writeBenchSqlite(gen, db, &error);
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    qvbench::noteBuilt(gDir, wanted);
    return true;
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Runs a backup job to its end as the batch job would, on its thread.
BackupOutcome runJob(ZTBackup& job) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        static uint32_t callback(uint32_t code, uintptr_t, uintptr_t, void* context) {
            auto* self = static_cast<Waiter*>(context);
            if (code == kZTCodeJobFinished) {
                std::lock_guard<std::mutex> guard(self->mutex);
                self->done = true;
                self->ended.notify_all();
            }
            return 0;
        }
    } waiter;
    if (!job.start(&Waiter::callback, &waiter)) return BackupOutcome::notRun;
    std::unique_lock<std::mutex> lock(waiter.mutex);
    waiter.ended.wait(lock, [&] { return waiter.done; });
    lock.unlock();
    job.waitForEnd();
    return job.outcome();
}

void timed(benchmark::State& state, const std::string& name, const std::function<void()>& before,
           const std::function<bool()>& work) {
    for (auto _ : state) {
        state.PauseTiming();
        before();
        state.ResumeTiming();
        const uint64_t syncs0 = gProcessSyncs.load();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = work();
        gSyncs[name] = gProcessSyncs.load() - syncs0;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gSeconds[name].push_back(seconds);
        state.counters["seconds"] = seconds;
        if (!ok) state.SkipWithError((name + " failed").c_str());
    }
}

std::string ourArchive() {
    return gDir + "/ours.ztz";
}
std::string zipArchive() {
    return gDir + "/zip.zip";
}

void backupOurs(benchmark::State& state) {
    timed(
        state, "backup/quorvane", [] { fs::remove(ourArchive()); },
        [] {
            ZTBackup job(false, pristine().c_str(), ourArchive().c_str(), false);
            return runJob(job) == BackupOutcome::done;
        });
}

void backupZip(benchmark::State& state) {
    timed(
        state, "backup/zip", [] { fs::remove(zipArchive()); },
        [] {
            return shell("zip -q -5 -j '" + zipArchive() + "' '" + pristine() + ".ZT' '" +
                         pristine() + ".ZT2'");
        });
}

void backupSqlite(benchmark::State& state) {
    const std::string copy = gDir + "/copy.sqlite";
    timed(
        state, "backup/sqlite", [&] { fs::remove(copy); },
        [&] {
            sqlite3 *from = nullptr, *to = nullptr;
            bool ok = sqlite3_open((pristine() + ".sqlite").c_str(), &from) == SQLITE_OK &&
                      sqlite3_open(copy.c_str(), &to) == SQLITE_OK;
            if (ok) {
                sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
                ok = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
                ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
            }
            sqlite3_close(from);
            sqlite3_close(to);
            return ok;
        });
}

void restoreOurs(benchmark::State& state) {
    const std::string target = gDir + "/restored";
    timed(
        state, "restore/quorvane",
        [&] {
            qvbench::removeDatabaseFiles(target);
            if (!fs::exists(ourArchive())) {
                ZTBackup job(false, pristine().c_str(), ourArchive().c_str(), false);
                (void)runJob(job);
            }
        },
        [&] {
            ZTBackup job(true, target.c_str(), ourArchive().c_str(), false);
            return runJob(job) == BackupOutcome::done;
        });
}

void restoreUnzip(benchmark::State& state) {
    const std::string folder = gDir + "/unzipped";
    timed(
        state, "restore/unzip",
        [&] {
            fs::remove_all(folder);
            fs::create_directory(folder);
            if (!fs::exists(zipArchive()))
                (void)shell("zip -q -5 -j '" + zipArchive() + "' '" + pristine() + ".ZT' '" +
                            pristine() + ".ZT2'");
        },
        [&] { return shell("unzip -q -o '" + zipArchive() + "' -d '" + folder + "'"); });
}

// The syncs a command makes, counted by one run under strace (-1 when strace is missing).
long toolSyncs(const std::string& command) {
    const std::string log = gDir + "/strace.log";
    if (!shell("strace -f -qq -e trace=fsync,fdatasync,sync_file_range,syncfs -o '" + log + "' " +
               command + " 2>/dev/null"))
        return -1;
    std::ifstream in(log);
    long syncs = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("sync") != std::string::npos && line.find("= 0") != std::string::npos)
            ++syncs;
    return syncs;
}

void printRatios() {
    // What each side does besides the work the figure names, and the syncs it made.
    const std::map<std::string, std::string> extra = {
        {"backup/quorvane", "locks, checkpoints, syncs the archive and its folder"},
        {"backup/zip", "nothing else"},
        {"backup/sqlite", "a page copy, no archive"},
        {"restore/quorvane", "checks the names, syncs each file, builds the indexes"},
        {"restore/unzip", "extracts only (no indexes, no sync)"}};
    std::map<std::string, long> syncs;
    for (const auto& [name, count] : gSyncs) syncs[name] = long(count);
    syncs["backup/zip"] = toolSyncs("zip -q -5 -j '" + gDir + "/synccount.zip' '" + pristine() +
                                    ".ZT' '" + pristine() + ".ZT2'");
    fs::remove(gDir + "/synccount.zip");
    if (fs::exists(zipArchive()))
        syncs["restore/unzip"] =
            toolSyncs("unzip -q -o '" + zipArchive() + "' -d '" + gDir + "/synccount'");
    fs::remove_all(gDir + "/synccount");
    std::printf("\n%-8s %-8s %12s %12s %8s %12s  %s\n", "figure", "peer", "quorvane s", "peer s",
                "ratio", "syncs o/p", "besides: ours | the peer's");
    const char* const rows[][2] = {{"backup", "zip"}, {"backup", "sqlite"}, {"restore", "unzip"}};
    for (const auto& row : rows) {
        const std::string ours = std::string(row[0]) + "/quorvane";
        const std::string peer = std::string(row[0]) + "/" + row[1];
        auto mine = gSeconds.find(ours);
        auto theirs = gSeconds.find(peer);
        if (mine == gSeconds.end() || theirs == gSeconds.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        const auto count = [&](const std::string& name) {
            auto it = syncs.find(name);
            return it == syncs.end() || it->second < 0 ? std::string("?")
                                                       : std::to_string(it->second);
        };
        const std::string both = count(ours) + "/" + count(peer);
        std::printf("%-8s %-8s %12.3f %12.3f %8.2f %12s  %s | %s\n", row[0], row[1], a, b, b / a,
                    both.c_str(), extra.at(ours).c_str(), extra.at(peer).c_str());
    }
    const auto mb = [](int64_t bytes) { return double(bytes) / 1e6; };
    std::printf("sizes (MB): tables %.1f + %.1f, our archive %.1f, zip's %.1f, SQLite's db %.1f\n",
                mb(sizeOf(pristine() + ".ZT")), mb(sizeOf(pristine() + ".ZT2")),
                mb(sizeOf(ourArchive())), mb(sizeOf(zipArchive())),
                mb(sizeOf(pristine() + ".sqlite")));
    std::printf(
        "(%u records; medians of %d runs; ratio = the peer's time / ours; syncs of the "
        "last run, the tools' counted under strace)\n",
        gOptions.records, gReps);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &gOptions.records),
         qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--dir", &dir)});
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    const BenchGenerator gen(gOptions);
    if (!prepare(gen)) return 1;
    // Warm: every file read once.
    (void)shell("cat '" + pristine() + "'.* > /dev/null");
    qvbench::runFigures(rest,
                        {{"backup/quorvane", backupOurs},
                         {"backup/zip", backupZip},
                         {"backup/sqlite", backupSqlite},
                         {"restore/quorvane", restoreOurs},
                         {"restore/unzip", restoreUnzip}},
                        gReps);
    printRatios();
    return 0;
}
