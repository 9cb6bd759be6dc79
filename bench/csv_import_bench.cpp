// Comma-separated import of a seeded UTF-8 file against SQLite.
//
//   csv/quorvane   the import job (its reader on the worker, the job on the headless message
//                  pump of the tests) into a new set of a fresh database (made before the
//                  timing), until the job is gone
//   csv/sqlite     sqlite3's ".import --csv" into a new database's table with an index per
//                  column, in one transaction, synchronous=FULL
//
// After each run both sides' record counts must equal the file's lines, or the run fails.
//   rows/sqlite    prepared inserts of the same rows (split beforehand), one transaction,
//                  the same table and indexes
//   read/quorvane  the reader alone (a preview without a limit): splitting and converting
//
// The file: --lines=100000 rows of 8 columns (quoted text with commas and doubled quotes,
// accented names, dates, numbers), seeded. Each figure is the median of --reps runs. The ratio
// is our rate over SQLite's (above 1: we are faster); the goal is at least 1 against .import.
// Also printed: the reader's MB/s, the progress hand-overs the job made to the window, and our
// import's syncs and processor time (both threads, the least the machine's load can move).
//
// Flags besides Google Benchmark's own: --lines=100000 --reps=1 --dir=PATH

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dialogs/import/ztmanagerimport.h"
#include "exchange/ztasciiimport.h"
#include "support/benchrun.h"
#include "support/benchsides.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztlist.h"

namespace {

double processSeconds() {
    rusage use{};
    (void)::getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

using Clock = std::chrono::steady_clock;

uint32_t gLines = 100000;
int gReps = 1;
std::string gDir, gCsv;
qvbench::Rates gRates;
int gHandOvers = 0;
uint64_t gSyncs = 0;
double gCpuSeconds = 0;
std::vector<std::vector<std::string>> gRows;  // the rows split, for the prepared inserts

const char* const kNames[] = {"Zoë", "Anaïs", "José", "Ann", "Bjørn", "Lucía", "Mary Ann"};
const char* const kTowns[] = {"Paris", "Köln", "Málaga", "New York, NY", "Zürich"};

std::string makeCsv() {
    std::mt19937 random(20261212);
    std::string text = "Name,Town,Note,Born,Age,Amount,Code,Mail\n";
    for (uint32_t i = 0; i < gLines; ++i) {
        const std::string name = kNames[random() % 7];
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s,\"%s\",\"said \"\"hi, %u\"\"\",%02u/%02u/%04u,%u,%u.%02u,C%06u,%s%u@"
                      "example.org\n",
                      name.c_str(), kTowns[random() % 5], unsigned(random() % 1000),
                      unsigned(random() % 28 + 1), unsigned(random() % 12 + 1),
                      unsigned(random() % 100 + 1920), unsigned(random() % 100),
                      unsigned(random() % 100000), unsigned(random() % 100), i,
                      name == "Mary Ann" ? "mary" : "p", i);
        text += line;
    }
    return text;
}

struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    int handOvers = 0;
    qv::MessageReceiver receiver{pump, [this](qv::Message& m) {
                                     const bool progress = m.id == qv::kMsgJobThreadProgress;
                                     if (jobs.deliver(m)) handOvers += progress;
                                     return intptr_t(0);
                                 }};
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }
};

const std::vector<std::string> kColumns{"Name", "Town",   "Note", "Born",
                                        "Age",  "Amount", "Code", "Mail"};

// A database made once for every run of a figure.
ZTFile* warmDatabase(const char* name) {
    auto* file = new ZTFile((gDir + "/" + name).c_str());
    if (!file->create(3, 30, 30) || file->open(3, false) != 3) return nullptr;
    return file;
}

// The members of set, counted by a scan.
long membersOf(ZTFile* file, uint32_t set) {
    ZTScan scan(file, false, true, false, ZTScan::kNoMaximum);
    long members = 0;
    auto count = [](uint32_t code, uintptr_t, uintptr_t, void* context) -> uint32_t {
        if (code == kZTCodeScanned) ++*static_cast<long*>(context);
        return 0;
    };
    if (!scan.query("", 0, set, 0, count, &members, 0, nullptr, 0, 0)) return -1;
    return members;
}

void oursImport(benchmark::State& state) {
    for (auto _ : state) {
        const std::string fresh = gDir + "/Fresh";
        qvbench::removeDatabaseFiles(fresh);
        std::unique_ptr<ZTFile> file(warmDatabase("Fresh"));
        if (!file) return state.SkipWithError("no database");
        Window window;
        const qvbench::SyncSpan syncs;
        const double cpu0 = processSeconds();
        const auto t0 = Clock::now();
        auto reader = std::make_unique<ZTAsciiImport>(file.get(), gCsv.c_str(), nullptr, nullptr);
        auto* job =
            new qv::ZTManagerImport(window.owner(), std::move(reader), file.get(), nullptr, {});
        if (!job->import("csv", kColumns, 0, nullptr, ZTClientImport::kComma, "Importing"))
            return state.SkipWithError("the job did not start");
        if (!window.pump.runUntil([&] { return window.jobs.size() == 0; },
                                  std::chrono::minutes(30)))
            return state.SkipWithError("the job did not end");
        qvbench::noteRate(state, &gRates, "csv/quorvane", gLines, t0);
        gHandOvers = window.handOvers;
        gSyncs = syncs.taken();
        gCpuSeconds = processSeconds() - cpu0;
        const long members = membersOf(file.get(), file->findSet("csv"));
        if (members != long(gLines)) {
            std::fprintf(stderr, "ours imported %ld records of %u lines\n", members, gLines);
            return state.SkipWithError("records missing");
        }
    }
}

void readerAlone(benchmark::State& state) {
    static ZTFile* file = warmDatabase("Reader");
    if (!file) return state.SkipWithError("no database");
    for (auto _ : state) {
        ZTAsciiImport reader(file, gCsv.c_str(), nullptr, nullptr);
        reader.setOptions(nullptr, ZTClientImport::kComma);
        const auto t0 = Clock::now();
        if (!reader.readSource(true, 0) || reader.getRecords() != int64_t(gLines))
            return state.SkipWithError("the read failed");
        qvbench::noteRate(state, &gRates, "read/quorvane", gLines, t0);
    }
}

const char* kSchema =
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE t(Name, Town, Note, Born, Age, Amount, Code, Mail);"
    "CREATE INDEX i1 ON t(Name); CREATE INDEX i2 ON t(Town); CREATE INDEX i3 ON t(Note);"
    "CREATE INDEX i4 ON t(Born); CREATE INDEX i5 ON t(Age); CREATE INDEX i6 ON t(Amount);"
    "CREATE INDEX i7 ON t(Code); CREATE INDEX i8 ON t(Mail);";

// The rows of SQLite's table t.
long rowsOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    long rows = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        rows = long(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

void sqliteImport(benchmark::State& state) {
    for (auto _ : state) {
        const std::string db = gDir + "/cli.sqlite";
        (void)std::remove(db.c_str());
        const std::string script = gDir + "/import.sql";
        std::ofstream(script) << kSchema << "\nBEGIN;\n.import --csv --skip 1 '" << gCsv
                              << "' t\nCOMMIT;\n";
        const auto t0 = Clock::now();
        const std::string command = "sqlite3 -bail '" + db + "' < '" + script + "'";
        if (std::system(command.c_str()) != 0) return state.SkipWithError("sqlite3 failed");
        qvbench::noteRate(state, &gRates, "csv/sqlite", gLines, t0);
        if (const long rows = rowsOf(db); rows != long(gLines)) {
            std::fprintf(stderr, "sqlite3 imported %ld rows of %u lines\n", rows, gLines);
            return state.SkipWithError("rows missing");
        }
    }
}

void sqliteRows(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = gDir + "/rows.sqlite";
        (void)std::remove(path.c_str());
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            return state.SkipWithError("sqlite failed");
        const auto t0 = Clock::now();
        sqlite3_stmt* insert = nullptr;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const auto& row : gRows) {
            for (size_t c = 0; c < row.size() && c < 8; ++c)
                sqlite3_bind_text(insert, int(c + 1), row[c].data(), int(row[c].size()),
                                  SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok) return state.SkipWithError("commit failed");
        qvbench::noteRate(state, &gRates, "rows/sqlite", gLines, t0);
        if (rowsOf(path) != long(gLines)) return state.SkipWithError("rows missing");
    }
}

uint32_t collect(uint32_t code, uintptr_t a, uintptr_t, void*) {
    if (code == ZTClientImport::kPreviewValue)
        gRows.back().emplace_back(reinterpret_cast<const char*>(a));
    else
        gRows.emplace_back();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    const std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--lines", &gLines), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--dir", &dir)});
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    gCsv = gDir + "/people.csv";
    // A folder given with --dir may hold an earlier run's databases: create would refuse them.
    for (const char* name : {"Split", "Fresh", "Reader"})
        qvbench::removeDatabaseFiles(gDir + "/" + name);
    std::ofstream(gCsv, std::ios::binary) << makeCsv();
    {
        ZTFile split((gDir + "/Split").c_str());
        if (!split.create(3, 30, 30) || split.open(3, false) != 3) return 1;
        gRows.emplace_back();
        ZTAsciiImport reader(&split, gCsv.c_str(), &collect, nullptr);
        reader.setOptions(nullptr, ZTClientImport::kComma | ZTClientImport::kFirstRow);
        (void)reader.readSource(true, 0);
        gRows.pop_back();
        if (!gRows.empty()) gRows.erase(gRows.begin());  // the names
    }
    qvbench::runFigures(rest,
                        {{"csv/quorvane", oursImport},
                         {"csv/sqlite", sqliteImport},
                         {"rows/sqlite", sqliteRows},
                         {"read/quorvane", readerAlone}},
                        gReps);
    qvbench::printRatios(gRates, {"csv"}, 8);
    auto rate = [](const char* name) {
        auto it = gRates.find(name);
        return it == gRates.end() ? 0.0 : qvbench::median(it->second);
    };
    struct stat st {};
    (void)::stat(gCsv.c_str(), &st);
    const double mb = double(st.st_size) / 1e6, lines = double(gLines);
    const double ours = rate("csv/quorvane"), cli = rate("csv/sqlite"), rows = rate("rows/sqlite"),
                 read = rate("read/quorvane");
    if (ours > 0 && cli > 0 && rows > 0 && read > 0)
        std::printf(
            "%u lines, %.1f MB: ours %.2f s, sqlite3 .import %.2f s, prepared inserts %.2f s; "
            "ours / .import %.2f, ours / inserts %.2f; reader alone %.1f MB/s; %d progress "
            "hand-overs; ours %llu syncs, %.2f s of processor\n",
            gLines, mb, lines / ours, lines / cli, lines / rows, ours / cli, ours / rows,
            mb * read / lines, gHandOvers, static_cast<unsigned long long>(gSyncs), gCpuSeconds);
    return 0;
}
