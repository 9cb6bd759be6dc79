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
// and SQLite's database are printed at the end.
//
// Flags besides Google Benchmark's own: --records=1000000 --reps=3 --dir=PATH (the prepared
// databases are built there once and kept; without it a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backup/ztbackup.h"
#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"

namespace {

namespace fs = std::filesystem;
using qvbench::BenchGenerator;
using qvbench::BenchOptions;

std::string gDir;
BenchOptions gOptions;
int gReps = 3;
std::map<std::string, std::vector<double>> gSeconds;  // figure/engine -> seconds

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
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = work();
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

void printRatios() {
    std::printf("\n%-8s %-8s %12s %12s %8s\n", "figure", "peer", "quorvane s", "peer s", "ratio");
    const char* const rows[][2] = {{"backup", "zip"}, {"backup", "sqlite"}, {"restore", "unzip"}};
    for (const auto& row : rows) {
        auto mine = gSeconds.find(std::string(row[0]) + "/quorvane");
        auto theirs = gSeconds.find(std::string(row[0]) + "/" + row[1]);
        if (mine == gSeconds.end() || theirs == gSeconds.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        std::printf("%-8s %-8s %12.3f %12.3f %8.2f\n", row[0], row[1], a, b, b / a);
    }
    const auto mb = [](int64_t bytes) { return double(bytes) / 1e6; };
    std::printf("sizes (MB): tables %.1f + %.1f, our archive %.1f, zip's %.1f, SQLite's db %.1f\n",
                mb(sizeOf(pristine() + ".ZT")), mb(sizeOf(pristine() + ".ZT2")),
                mb(sizeOf(ourArchive())), mb(sizeOf(zipArchive())),
                mb(sizeOf(pristine() + ".sqlite")));
    std::printf("(%u records; medians of %d runs; ratio = the peer's time / ours)\n",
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
