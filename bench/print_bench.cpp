// A list of generated records printed to a PDF file, against the programs a user would print
// the same table with.
//
//   print/quorvane      ours: the list job (TPrintList) over the whole set of five columns, its
//                       hooks on the worker's copy of the database, the job on the headless
//                       message pump of the tests, from its start to the PDF renamed into place
//   print/qtextdocument the same rows as a QTextDocument table, printed by QPdfWriter (what a Qt
//                       program without a layout of its own would do)
//   print/libreoffice   LibreOffice Calc headless converting the rows as CSV to PDF
//                       (soffice --headless --convert-to pdf), on a private profile made by a
//                       first run
//
// Each side runs in a process of its own, warm: ours and QTextDocument print once before the
// timed run in the same process, LibreOffice's profile is made by a run before. Printed per side:
// the median time, its peak resident memory (the whole process tree), the pages and bytes of the
// PDF, the processor share it had (time on a processor over its wall time, threads added up: the
// machine may be shared), and our speed and memory against LibreOffice's (the goal: at least 5
// times its speed at under half its memory). Every PDF must hold every row: the program checks the
// first and the last one with pdftotext and fails otherwise.
//
// Flags besides Google Benchmark's own: --records=10000 --reps=3 --dir=PATH

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "dialogs/printer/print_jobs.h"
#include "platform/ansi_text.h"
#include "platform_qt/qt_printers.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gDir;
uint32_t gRecords = 10000;
int gReps = 3;
uint32_t gSetID = 0;
const char* const kHeader = "Name\tTown\tNote\tAmount\tBorn";

std::string base() {
    return gDir + "/print";
}

// Record i's values by field, stored Windows-1252 text.
std::vector<std::string> recordValues(uint32_t i) {
    static const char* const towns[] = {"Gen\xE8ve", "Lyon", "M\xFCnchen", "S\xE3o Paulo", "Oslo"};
    char name[16];
    std::snprintf(name, sizeof name, "N%07u", i);
    char born[16];
    std::snprintf(born, sizeof born, "%02u/%02u/%04u", 1 + i % 28, 1 + i % 12, 1950 + i % 60);
    return {name, towns[i % 5], i % 4 == 0 ? "" : "met at " + std::to_string(i % 97),
            std::to_string(i % 1000) + "." + std::to_string(i % 10), born};
}

bool buildDatabase() {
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

// The rows as CSV (UTF-8, quoted), the names first, for LibreOffice.
bool writeCsv(const std::string& path) {
    std::ofstream out(path);
    out << "Name,Town,Note,Amount,Born\n";
    for (uint32_t i = 0; i < gRecords; ++i) {
        const std::vector<std::string> values = recordValues(i);
        for (size_t f = 0; f < values.size(); ++f)
            out << (f ? "," : "") << '"' << qv::ansiToUtf8(values[f]) << '"';
        out << '\n';
    }
    return bool(out);
}

struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    qv::MessageReceiver receiver{pump, [this](qv::Message& m) {
                                     (void)jobs.deliver(m);
                                     return intptr_t(0);
                                 }};
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }
};

// ---- the sides, each in its own process: the timed run's seconds in the result file ----

bool printOurs(ZTFile* file, const std::string& pdf) {
    Window window;
    qv::QtPrinterService printers;
    qv::PrintSettings settings;
    settings.file = pdf;
    qv::TZTPrintListStruct params;
    params.canvas = [&printers, settings](const std::string& title, std::string*) {
        return printers.openCanvas(title, settings, nullptr);
    };
    params.font = qv::PrintFont{"DejaVu Sans", 10};
    ZTSet fields(file, gSetID);
    if (!fields.load()) return false;
    for (uint32_t f = 0; f < fields.size; ++f) {
        params.fields.push_back(fields.data[f]);
        params.widths.push_back(120);
    }
    params.title = "Printing";
    auto* job = new qv::TPrintList(window.owner(), std::move(params));
    bool failed = true;
    job->OnEnded = [&](qv::TPrintJob& ended) { failed = ended.failed(); };
    ZTResult result(file, false);
    result.setQuery("", 0, gSetID, file->getSetFirstField(gSetID), false, nullptr);
    if (!job->print(&result, false)) {
        delete job;
        return false;
    }
    return window.pump.runUntil([&] { return window.jobs.size() == 0; },
                                std::chrono::minutes(10)) &&
           !failed;
}

bool printTextDocument(const std::string& pdf) {
    QTextDocument document;
    document.setDefaultFont(QFont("DejaVu Sans", 10));
    QTextCursor cursor(&document);
    QTextTable* table = cursor.insertTable(int(gRecords) + 1, 5);
    const char* const names[] = {"Name", "Town", "Note", "Amount", "Born"};
    for (int c = 0; c < 5; ++c) table->cellAt(0, c).firstCursorPosition().insertText(names[c]);
    for (uint32_t i = 0; i < gRecords; ++i) {
        const std::vector<std::string> values = recordValues(i);
        for (int c = 0; c < 5; ++c)
            table->cellAt(int(i) + 1, c)
                .firstCursorPosition()
                .insertText(QString::fromStdString(qv::ansiToUtf8(values[size_t(c)])));
    }
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(qv::QtPrinterService::kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    document.print(&writer);
    return std::filesystem::exists(pdf);
}

int runSide(const std::string& side) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "print_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::string pdf = gDir + "/" + side + ".pdf";
    std::unique_ptr<ZTFile> file;
    if (side == "quorvane") {
        file = std::make_unique<ZTFile>(base().c_str());
        if (file->open(3, false) != 3) return 2;
    }
    auto once = [&] {
        return side == "quorvane" ? printOurs(file.get(), pdf) : printTextDocument(pdf);
    };
    if (!once()) return 3;  // warm
    const auto t0 = Clock::now();
    if (!once()) return 3;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::ofstream(gDir + "/" + side + ".seconds") << seconds;
    return 0;
}

// ---- the parent: runs each side and reads what it left ----

struct Side {
    std::vector<double> seconds, peakMiB;
    std::vector<double> cpuShare;  // processor time over wall time of the side's whole process
    int pages = 0;
    std::uintmax_t bytes = 0;
};
std::map<std::string, Side> gSides;
std::string gSelf;

std::string output(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Runs argv to its end; its peak memory (of the process and every child it waited for) in MiB,
// and the share of a processor it had over its life (the machine is shared).
bool run(std::vector<std::string> argv, double* peakMiB, double* cpuShare = nullptr) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return false;
    *peakMiB = double(use.ru_maxrss) / 1024;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    if (cpuShare != nullptr && wall > 0)
        *cpuShare = (seconds(use.ru_utime) + seconds(use.ru_stime)) / wall;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PDF holds the first and last rows; its pages and bytes noted.
bool checkPdf(const std::string& pdf, Side* side) {
    char last[16];
    std::snprintf(last, sizeof last, "N%07u", gRecords - 1);
    const std::string text = output("pdftotext '" + pdf + "' -");
    if (text.find("N0000000") == std::string::npos || text.find(last) == std::string::npos)
        return false;
    const std::string info = output("pdfinfo '" + pdf + "'");
    const std::size_t at = info.find("Pages:");
    side->pages = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
    std::error_code ec;
    side->bytes = std::filesystem::file_size(pdf, ec);
    return true;
}

void inProcess(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        double peak = 0, share = 0;
        if (!run({gSelf, "--side=" + name, "--dir=" + gDir, "--records=" + std::to_string(gRecords),
                  "--set=" + std::to_string(gSetID)},
                 &peak, &share))
            return state.SkipWithError("the side failed");
        Side& side = gSides[name];
        double seconds = 0;
        std::ifstream(gDir + "/" + name + ".seconds") >> seconds;
        if (!checkPdf(gDir + "/" + name + ".pdf", &side))
            return state.SkipWithError("the PDF lacks rows");
        side.seconds.push_back(seconds);
        side.peakMiB.push_back(peak);
        side.cpuShare.push_back(share);
        state.counters["seconds"] = seconds;
        state.counters["peakMiB"] = peak;
    }
}

void printOursFigure(benchmark::State& state) {
    inProcess(state, "quorvane");
}
void printTextDocumentFigure(benchmark::State& state) {
    inProcess(state, "qtextdocument");
}

void printLibreOffice(benchmark::State& state) {
    const std::string profile = "-env:UserInstallation=file://" + gDir + "/lo-profile";
    const std::string csv = gDir + "/libreoffice.csv";
    if (!writeCsv(csv)) return state.SkipWithError("no CSV");
    // Comma-separated, quoted, UTF-8 (76), from the first line.
    const std::vector<std::string> convert = {
        "soffice",  profile, "--headless", "--infilter=CSV:44,34,76,1", "--convert-to", "pdf",
        "--outdir", gDir,    csv};
    double peak = 0;
    if (!run(convert, &peak))
        return state.SkipWithError("soffice failed (scripts/bench installs it)");
    for (auto _ : state) {
        const auto t0 = Clock::now();
        double share = 0;
        if (!run(convert, &peak, &share)) return state.SkipWithError("soffice failed");
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        Side& side = gSides["libreoffice"];
        if (!checkPdf(gDir + "/libreoffice.pdf", &side))
            return state.SkipWithError("the PDF lacks rows");
        side.seconds.push_back(seconds);
        side.peakMiB.push_back(peak);
        side.cpuShare.push_back(share);
        state.counters["seconds"] = seconds;
        state.counters["peakMiB"] = peak;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, side;
    std::vector<char*> args = qvbench::takeFlags(
        argc, argv,
        {qvbench::textFlag("--dir", &dir), qvbench::textFlag("--side", &side),
         qvbench::countFlag("--records", &gRecords), qvbench::countFlag("--set", &gSetID),
         qvbench::numberFlag("--reps", &gReps, 1)});
    if (!side.empty()) {
        gDir = dir;
        return runSide(side);
    }
    if (getenv("QV_PRINT_BENCH_SIDE") != nullptr) return 4;  // a side's process never recurses
    setenv("QV_PRINT_BENCH_SIDE", "1", 1);
    qvbench::BenchFolder folder(dir);
    if (!folder.ok()) {
        std::fprintf(stderr, "print_bench: no folder to work in\n");
        return 1;
    }
    gDir = folder.path();
    gSelf = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!buildDatabase()) {
        std::fprintf(stderr, "print_bench: the database could not be made\n");
        return 1;
    }
    qvbench::runFigures(args,
                        {{"print/quorvane", &printOursFigure},
                         {"print/qtextdocument", &printTextDocumentFigure},
                         {"print/libreoffice", &printLibreOffice}},
                        gReps);
    std::printf("\n%-16s %10s %10s %8s %12s %10s\n", "side", "seconds", "peak MiB", "pages",
                "bytes", "CPU share");
    for (const auto& [name, s] : gSides)
        std::printf("%-16s %10.3f %10.1f %8d %12ju %9.0f%%\n", name.c_str(),
                    qvbench::median(s.seconds), qvbench::median(s.peakMiB), s.pages, s.bytes,
                    100 * qvbench::median(s.cpuShare));
    const auto ours = gSides.find("quorvane"), office = gSides.find("libreoffice");
    if (ours != gSides.end() && office != gSides.end() && !ours->second.seconds.empty() &&
        !office->second.seconds.empty())
        std::printf(
            "against LibreOffice: %.1f times its speed (goal: 5), %.2f of its memory "
            "(goal: under 0.5)\n",
            qvbench::median(office->second.seconds) / qvbench::median(ours->second.seconds),
            qvbench::median(ours->second.peakMiB) / qvbench::median(office->second.peakMiB));
    return 0;
}
