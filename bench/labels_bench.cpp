// Sheets of address labels to a PDF file against glabels (glabels-3-batch, installed by
// scripts/bench): 3,000 generated records (name, street, town), three lines a label, on the
// Letter 30-up sheet (top 0.5 in, side 0.19 in, pitches 1 and 2.75 in, labels 1 x 2.625 in,
// 3 x 10): 100 pages each.
//
//   quorvane  the label job (TPrintLabels) over the whole set, its hooks on the worker's copy of
//             the database, each label laid out as rich text on the PDF writer, the file written
//             whole and renamed into place; timed from the job's start to the renamed file, in
//             a process of its own (offscreen Qt)
//   glabels   glabels-3-batch merging the same rows from a comma-separated file on a document
//             of its own whose template is that sheet, one text object of three merged lines;
//             timed as a whole process (it can do nothing less)
//
// Each side runs warm (once before the figures), in its own process: the program prints the
// medians of the times, each process's peak resident memory, the pages of each PDF and where
// the first label's first word stands against the sheet (13.68 pt, 36 pt from the top left
// corner; both within half a point). The ratio is glabels' time over ours (goal: at least 1).
//
// Flags besides Google Benchmark's own: --records=3000 --reps=3 --dir=PATH

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "dialogs/printer/print_jobs.h"
#include "platform/ansi_text.h"
#include "platform_qt/print_canvas.h"
#include "platform_qt/qt_printers.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gDir, gSelf;
uint32_t gRecords = 3000;
int gReps = 3;
uint32_t gSetID = 0;

// What one side's process left: its time, its peak memory, its output's pages and first word.
struct Run {
    double seconds = -1;  // -1: it failed
    long peakKiB = 0;
};
std::vector<double> gOurs, gPeer;
long gOursKiB = 0, gPeerKiB = 0;
bool gPeerMissing = false;

std::string base() {
    return gDir + "/labels";
}

// Record i: a name, a street, a town (stored Windows-1252 text).
std::vector<std::string> recordValues(uint32_t i) {
    static const char* const towns[] = {"Lyon", "Gen\xE8ve", "Springfield", "Oslo", "Porto"};
    char name[16];
    std::snprintf(name, sizeof name, "N%05u", i);
    return {name, std::to_string(1 + i % 900) + " Main Street", towns[i % 5]};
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
    gSetID = file.prepareImport("People", "Name\tStreet\tTown", &fields, true, true, nullptr);
    if (gSetID == 0) return false;
    std::ofstream csv(gDir + "/rows.csv", std::ios::binary);
    for (uint32_t i = 0; i < gRecords; ++i) {
        const std::vector<std::string> v = recordValues(i);
        if (file.importRecord((v[0] + "\t" + v[1] + "\t" + v[2]).c_str(), &fields, gSetID, 0,
                              nullptr) == 0)
            return false;
        csv << v[0] << ',' << v[1] << ',' << qv::ansiToUtf8(v[2]) << '\n';
    }
    return file.flush() && bool(csv.flush());
}

// glabels' document: the sheet as its own template, one text object of the three fields.
bool writePeerDocument() {
    std::ofstream doc(gDir + "/labels.glabels", std::ios::binary);
    doc << R"(<?xml version="1.0"?>
<Glabels-document xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Bench" part="L30" size="US-Letter" description="Letter 30-up">
    <Meta category="label"/>
    <Label-rectangle id="0" width="2.625in" height="1in" round="0in" x_waste="0in" y_waste="0in">
      <Markup-margin size="0in"/>
      <Layout nx="3" ny="10" x0="0.19in" y0="0.5in" dx="2.75in" dy="1in"/>
    </Label-rectangle>
  </Template>
  <Objects id="0" rotate="False">
    <Object-text x="0in" y="0in" w="2.625in" h="1in" justify="Left" valign="Top" auto_shrink="False">
      <Span color="0x000000ff" font_family="DejaVu Sans" font_size="10" font_weight="Regular" font_italic="False" line_spacing="1"><Field name="1"/><NL/><Field name="2"/><NL/><Field name="3"/></Span>
    </Object-text>
  </Objects>
  <Merge type="Text/Comma" src=")"
        << gDir << R"(/rows.csv"/>
</Glabels-document>
)";
    return bool(doc.flush());
}

// ---- our side, in the child process ----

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

qv::TZTLabelFormat letterSheet() {
    qv::TZTLabelFormat f;
    f.Unit = 1;
    const float in[] = {0.5f, 0.19f, 1.0f, 2.75f, 1.0f, 2.625f};
    for (int i = 0; i < qv::TZTLabelFormat::kMeasures; ++i) f.setFloat(i, in[i]);
    f.NbrAcross = 3;
    f.NbrDown = 10;
    return f;
}

// "<Name>", "<Street>", "<Town>", a paragraph each.
qv::LabelText addressLayout() {
    qv::LabelText layout;
    for (const char16_t* name : {u"<Name>", u"<Street>", u"<Town>"})
        layout.paragraphs.push_back({qv::taLeftJustify, {{name, {"DejaVu Sans", 0, 10, 0}, true}}});
    return layout;
}

// Prints the set to pdf; the seconds from the job's start to the renamed file, -1 on failure.
double printOurs(ZTFile* file, const std::string& pdf) {
    Window window;
    qv::QtPrinterService printers;
    qv::PrintSettings settings;
    settings.file = pdf;
    settings.paper = qv::PaperSize{215.9, 279.4};
    qv::TZTPrintLabelsStruct params;
    if (qv::compileLabel(addressLayout(), &params.units)) return -1;
    params.format = letterSheet();
    params.font = qv::PrintFont{"DejaVu Sans", 10};
    params.title = "Printing";
    params.canvas = [&printers, settings](const std::string& title, std::string*) {
        qv::PrintError error = qv::PrintError::none;
        return printers.openCanvas(title, settings, &error);
    };
    std::filesystem::remove(pdf);
    const auto t0 = Clock::now();
    auto* job = new qv::TPrintLabels(window.owner(), std::move(params));
    bool ended = false, failed = false;
    job->OnEnded = [&](qv::TPrintJob& j) {
        ended = true;
        failed = j.failed();
    };
    ZTResult result(file, false);
    result.setQuery("", 0, gSetID, file->getSetFirstField(gSetID), false, nullptr);
    if (!job->print(&result, false)) {
        delete job;
        return -1;
    }
    const bool done = window.pump.runUntil([&] { return ended && window.jobs.size() == 0; },
                                           std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return done && !failed && std::filesystem::exists(pdf) ? seconds : -1;
}

int childOurs(int argc, char** argv, const std::string& pdf) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZTFile file(base().c_str());
    if (file.open(3, false) != 3) return 1;
    const double seconds = printOurs(&file, pdf);
    std::printf("%.6f\n", seconds);
    return seconds < 0;
}

// ---- the processes ----

// Runs the command line, its standard output into out; the wall time and peak memory.
Run runProcess(const std::vector<std::string>& command, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QV_LABELS_BENCH_CHILD", "1", 1);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    Run run;
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return run;
}

Run runOurs(const std::string& pdf) {
    std::string out;
    Run run = runProcess(
        {gSelf, "--dir=" + gDir, "--child=" + pdf, "--records=" + std::to_string(gRecords)}, &out);
    // The job's own time, not the process's start.
    if (run.seconds >= 0) run.seconds = std::atof(out.c_str());
    return run;
}

Run runPeer(const std::string& pdf) {
    std::string out;
    std::filesystem::remove(pdf);
    Run run = runProcess({"glabels-3-batch", "-o", pdf, gDir + "/labels.glabels"}, &out);
    if (!std::filesystem::exists(pdf)) run.seconds = -1;
    return run;
}

void figureOurs(benchmark::State& state) {
    const std::string pdf = gDir + "/ours.pdf";
    if (runOurs(pdf).seconds < 0) return state.SkipWithError("our print failed");  // warm
    for (auto _ : state) {
        const Run run = runOurs(pdf);
        if (run.seconds < 0) return state.SkipWithError("our print failed");
        gOurs.push_back(run.seconds);
        gOursKiB = std::max(gOursKiB, run.peakKiB);
        state.counters["peak_MiB"] = double(run.peakKiB) / 1024;
    }
}

void figurePeer(benchmark::State& state) {
    const std::string pdf = gDir + "/glabels.pdf";
    if (runPeer(pdf).seconds < 0) {  // warm
        gPeerMissing = true;
        return state.SkipWithError("glabels-3-batch failed (scripts/bench installs it)");
    }
    for (auto _ : state) {
        const Run run = runPeer(pdf);
        if (run.seconds < 0) return state.SkipWithError("glabels-3-batch failed");
        gPeer.push_back(run.seconds);
        gPeerKiB = std::max(gPeerKiB, run.peakKiB);
        state.counters["peak_MiB"] = double(run.peakKiB) / 1024;
    }
}

std::string output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// The pages of the PDF, and its first word's top left corner in points (none: no text).
void describe(const char* side, const std::string& pdf) {
    const std::string info = output("pdfinfo '" + pdf + "' 2>/dev/null");
    std::smatch m;
    const std::regex pages("Pages:\\s+(\\d+)");
    const std::string count = std::regex_search(info, m, pages) ? m[1].str() : "?";
    const std::string xml = output("pdftotext -f 1 -l 1 -bbox '" + pdf + "' - 2>/dev/null");
    const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\"[^>]*>([^<]*)</word>");
    if (std::regex_search(xml, m, word)) {
        const double x = std::stod(m[1]), y = std::stod(m[2]);
        std::printf("%-9s pages %s, first word \"%s\" at (%.2f, %.2f) pt: %s\n", side,
                    count.c_str(), m[3].str().c_str(), x, y,
                    std::abs(x - 13.68) <= 0.5 && std::abs(y - 36) <= 0.5 ? "at its place"
                                                                          : "OFF its place");
    } else {
        std::printf("%-9s pages %s, no text on the first page\n", side, count.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, child;
    std::vector<char*> args = qvbench::takeFlags(
        argc, argv,
        {qvbench::textFlag("--dir", &dir), qvbench::countFlag("--records", &gRecords),
         qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--child", &child)});
    // A child that missed its flag must not start children of its own.
    if (child.empty() && std::getenv("QV_LABELS_BENCH_CHILD") != nullptr) return 2;
    if (!child.empty()) {
        gDir = dir;
        ZTFile file(base().c_str());
        if (file.open(3, false) != 3) return 1;
        gSetID = file.findSet("People");
        file.close();
        return childOurs(argc, argv, child);
    }
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    qvbench::BenchFolder folder(dir);
    if (!folder.ok()) return std::fprintf(stderr, "no folder\n"), 1;
    gDir = folder.path();
    std::printf("building %u records...\n", gRecords);
    if (!buildDatabase() || !writePeerDocument())
        return std::fprintf(stderr, "the database could not be built\n"), 1;
    qvbench::runFigures(args, {{"labels/quorvane", &figureOurs}, {"labels/glabels", &figurePeer}},
                        gReps);

    std::printf("\n");
    describe("quorvane", gDir + "/ours.pdf");
    describe("glabels", gDir + "/glabels.pdf");
    const double a = qvbench::median(gOurs), b = qvbench::median(gPeer);
    std::printf("%-9s %10s %12s\n", "side", "seconds", "peak MiB");
    if (a > 0) std::printf("%-9s %10.3f %12.1f\n", "quorvane", a, double(gOursKiB) / 1024);
    if (b > 0) std::printf("%-9s %10.3f %12.1f\n", "glabels", b, double(gPeerKiB) / 1024);
    if (a > 0 && b > 0) std::printf("glabels time / ours: %.3g (goal at least 1)\n", b / a);
    if (gPeerMissing) std::printf("glabels-3-batch did not run: scripts/bench installs it\n");
    return a > 0 ? 0 : 1;
}
