// A 10,000-key macro typed into the key sink (an Xlib window that writes out each key event it
// gets) against xdotool typing the same text, under a real X server (run it under xvfb-run).
//
// The text is seeded: letters, digits, punctuation, blanks and Enter. Our side is a stored macro
// of recorded key entries (Shift held around the capitals, as a recording has it) in chunks of
// at most 3000 bytes, played by the manager into a fresh sink; the peer is `xdotool type
// --delay 0` and `xdotool type` (its default delay) of the same text into a fresh sink, its line
// breaks given as "\n" (xdotool types them with its Linefeed key). Each run
// prints keys per second to the sink's last key, keys lost or out of order against the text,
// the ratio of our rate to the peer's, and our longest stall of the window thread (the longest
// gap between two turns of its event loop while the macro played), the processor time the thread
// had in it, and the 99th percentile of those gaps.
//
// Flags besides Google Benchmark's own: --keys=10000 --seed=7 --reps=3 --sink=PATH (the key
// sink's program; by default the one built beside this benchmark).

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "macros/hook/key_layout.h"
#include "macros/hook/ztmc.h"
#include "macros/mc_manager.h"
#include "platform_qt/qt_message_pump.h"
#include "ztdb/file/ztfile.h"

namespace {

using Clock = std::chrono::steady_clock;

int gKeys = 10000;
int gSeed = 7;
int gReps = 3;
std::string gSink = QV_KEYSINK;

// The key sink in a process of its own: its window and the text of the keys it got.
class Sink {
  public:
    Sink() {
        process_.start(QString::fromStdString(gSink), {});
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (window_ == 0 && Clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            read();
        }
    }
    ~Sink() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    unsigned long window() const { return window_; }
    // Reads what came; the time of the last key read.
    void read() {
        while (process_.canReadLine() || process_.waitForReadyRead(0)) {
            if (!process_.canReadLine()) break;
            const QStringList words = QString::fromUtf8(process_.readLine()).trimmed().split(' ');
            if (words.value(0) == "ready") window_ = words.value(1).toULong();
            // "press <code> <keysym> <text>", "text <text>" for what a dead key composed.
            const int at = words.value(0) == "press" ? 3 : words.value(0) == "text" ? 1 : -1;
            if (at < 0 || words.size() <= at) continue;
            if (words[0] == "press") last_ = Clock::now();
            if (words[at] != "-") typed_ += QByteArray::fromHex(words[at].toLatin1()).toStdString();
        }
    }
    const std::string& typed() const { return typed_; }
    Clock::time_point last() const { return last_; }

  private:
    QProcess process_;
    unsigned long window_ = 0;
    std::string typed_;
    Clock::time_point last_{};
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

std::string seededText() {
    static const char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-()'/ ";
    std::mt19937 random{uint32_t(gSeed)};
    std::string text;
    for (int i = 0; i < gKeys; ++i)
        text += random() % 40 == 0 ? '\r' : kChars[random() % (sizeof kChars - 1)];
    return text;
}

void addKey(std::vector<uint8_t>& chunk, uint16_t message, uint8_t vk) {
    uint8_t bytes[qv::MCSsmg::kSize];
    qv::MCSsmg{message, vk, uint8_t(qv::MapVirtualKeyA(vk, 0)), 1}.toBytes(bytes);
    chunk.insert(chunk.end(), bytes, bytes + sizeof bytes);
}

// The text as recorded key entries, in chunks that end with the end entry within 3000 bytes.
std::vector<std::vector<uint8_t>> chunksOf(const std::string& text) {
    std::vector<std::vector<uint8_t>> chunks(1);
    for (char c : text) {
        std::vector<uint8_t> keys;
        if (c == '\r') {
            addKey(keys, qv::kMsgKeyDown, 13);
            addKey(keys, qv::kMsgKeyUp, 13);
        } else {
            const int16_t scan = qv::VkKeyScanA(c);
            if (scan == -1) continue;
            const bool shift = (scan >> 8) & 1;
            if (shift) addKey(keys, qv::kMsgKeyDown, 16);
            addKey(keys, qv::kMsgKeyDown, uint8_t(scan & 0xFF));
            addKey(keys, qv::kMsgKeyUp, uint8_t(scan & 0xFF));
            if (shift) addKey(keys, qv::kMsgKeyUp, 16);
        }
        if (chunks.back().size() + keys.size() + 2 > 3000) chunks.emplace_back();
        chunks.back().insert(chunks.back().end(), keys.begin(), keys.end());
    }
    for (auto& chunk : chunks) {
        chunk.push_back(uint8_t(qv::kEntryEnd & 0xFF));
        chunk.push_back(uint8_t(qv::kEntryEnd >> 8));
    }
    return chunks;
}

// Keys lost or out of order: the keys outside the longest run the two texts share in order (a
// key lost early counts once, not once for each key after it).
size_t wrongKeys(const std::string& want, const std::string& got) {
    if (want == got) return 0;
    std::vector<uint32_t> row(got.size() + 1, 0), previous(got.size() + 1, 0);
    for (char w : want) {
        std::swap(row, previous);
        for (size_t j = 1; j <= got.size(); ++j)
            row[j] = w == got[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
    }
    return std::max(want.size(), got.size()) - row[got.size()];
}

struct Run {
    double seconds = 0;
    size_t wrong = 0;
    double stallMs = 0;
    double stallCpuMs = 0;  // of the longest stall, the time the thread was on a processor
    double gapP99Ms = 0;
};

// Waits until the sink has the whole text (or nothing came for 10 s).
void settle(Sink& sink, const std::string& text, Clock::time_point start) {
    Clock::time_point lastChange = Clock::now();
    size_t seen = 0;
    while (sink.typed().size() < text.size() &&
           Clock::now() - lastChange < std::chrono::seconds(10)) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        sink.read();
        if (sink.typed().size() != seen) {
            seen = sink.typed().size();
            lastChange = Clock::now();
        }
    }
    (void)start;
}

Run ours(ZTFile& file, const std::string& text) {
    // The library's callbacks reach the manager through a message pump, as in the program.
    qv::QtMessagePump pump;
    qv::MCManager manager("/opt/quorvane/");
    manager.listen(pump, {}, nullptr);
    manager.setCurrentRecordID(&file, 0, 0);
    qv::MCMacroList* list = manager.getMCMacrosList();
    qv::MCMacro* macro = list->size() > 0 ? list->getItem(0) : nullptr;
    Run r;
    if (!macro) return r;
    Sink sink;
    QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(sink.window())});
    // The longest gap between two turns of the window thread's loop, and how much of it the
    // thread spent working (the rest it waited: for the server, or for a processor on a loaded
    // machine).
    Clock::time_point tick = Clock::now();
    double tickCpu = threadCpuMs();
    double stall = 0, stallCpu = 0;
    std::vector<double> gaps;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = threadCpuMs();
        const double gap = std::chrono::duration<double, std::milli>(now - tick).count();
        gaps.push_back(gap);
        if (gap > stall) {
            stall = gap;
            stallCpu = cpu - tickCpu;
        }
        tick = now;
        tickCpu = cpu;
    });
    const Clock::time_point start = Clock::now();
    tick = start;
    watch.start();
    if (!manager.goPlay(macro, sink.window(), qv::kTrigMenu)) return r;
    while (manager.isPlaying()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    watch.stop();
    settle(sink, text, start);
    r.seconds = std::chrono::duration<double>(sink.last() - start).count();
    r.wrong = wrongKeys(text, sink.typed());
    r.stallMs = stall;
    r.stallCpuMs = stallCpu;
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        r.gapP99Ms = gaps[gaps.size() * 99 / 100];
    }
    return r;
}

Run peer(const std::string& text, bool noDelay) {
    Sink sink;
    QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(sink.window())});
    std::string typed = text;
    for (char& c : typed)
        if (c == '\r') c = '\n';
    QStringList args{"type"};
    if (noDelay)
        args << "--delay"
             << "0";
    args << QString::fromStdString(typed);
    const Clock::time_point start = Clock::now();
    QProcess xdotool;
    xdotool.start("xdotool", args);
    while (xdotool.state() != QProcess::NotRunning) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        sink.read();
        xdotool.waitForFinished(5);
    }
    settle(sink, typed, start);
    Run r;
    r.seconds = std::chrono::duration<double>(sink.last() - start).count();
    // xdotool types a line break as its Linefeed key, which types "\n": compared with the text
    // it was given.
    r.wrong = wrongKeys(typed, sink.typed());
    return r;
}

std::string gText;
ZTFile* gFile = nullptr;

// Keys per second of each run, by side, for the ratios printed at the end.
std::map<std::string, std::vector<double>> gRates;

void report(benchmark::State& state, const std::string& side, const Run& r) {
    state.SetIterationTime(r.seconds);
    const double rate = r.seconds > 0 ? double(gText.size()) / r.seconds : 0;
    gRates[side].push_back(rate);
    state.counters["keys_per_s"] = rate;
    state.counters["wrong"] = double(r.wrong);
    if (r.stallMs > 0) {
        state.counters["stall_ms"] = r.stallMs;
        state.counters["stall_cpu_ms"] = r.stallCpuMs;
        state.counters["gap_p99_ms"] = r.gapP99Ms;
    }
}

void BM_Ours(benchmark::State& state) {
    for (auto _ : state) report(state, "ours", ours(*gFile, gText));
}
void BM_XdotoolNoDelay(benchmark::State& state) {
    for (auto _ : state) report(state, "xdotool_delay0", peer(gText, true));
}
void BM_XdotoolDefault(benchmark::State& state) {
    for (auto _ : state) report(state, "xdotool_default", peer(gText, false));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::numberFlag("--keys", &gKeys, 1), qvbench::numberFlag("--seed", &gSeed, 0),
         qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--sink", &gSink)});
    int restCount = int(rest.size());
    QApplication app(restCount, rest.data());
    if (!qv::hookUsesX11()) {
        // Skipped rather than failed, so that a run of every benchmark goes on.
        std::printf("macro_replay_bench: skipped, it needs an X server (run it under xvfb-run)\n");
        return 0;
    }
    qvbench::BenchFolder folder("");
    if (!folder.ok()) return 1;
    const std::string base = folder.path() + "/Macro";
    {
        ZTFile maker(base.c_str());
        if (!maker.create(3, 30, 30)) return 1;
    }
    ZTFile file(base.c_str());
    if (file.open(3, false) != 3) return 1;
    gText = seededText();
    qv::MCMacro macro(&file);
    macro.setName("Typing");
    macro.setIsSwitchTo(false);
    if (!macro.rewriteSequence(chunksOf(gText)) || !macro.write(false)) return 1;
    gFile = &file;
    std::printf("keys %zu (seed %d), chunks %zu\n", gText.size(), gSeed, chunksOf(gText).size());
    struct Figure {
        const char* name;
        qvbench::FigureFn fn;
    };
    for (const Figure& f :
         {Figure{"Replay/ours", BM_Ours}, Figure{"Replay/xdotool_delay0", BM_XdotoolNoDelay},
          Figure{"Replay/xdotool_default", BM_XdotoolDefault}})
        benchmark::RegisterBenchmark(f.name, f.fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(gReps)
            ->ReportAggregatesOnly(true);
    int benchArgc = restCount;
    benchmark::Initialize(&benchArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ours = median(gRates["ours"]);
    for (const char* peer : {"xdotool_delay0", "xdotool_default"}) {
        const double theirs = median(gRates[peer]);
        if (ours > 0 && theirs > 0)
            std::printf("ratio ours / %s: %.2f (median keys/s %.0f against %.0f)\n", peer,
                        ours / theirs, ours, theirs);
    }
    return 0;
}
