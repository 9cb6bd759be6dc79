#pragma once
// What the benchmarks of a dialog's job share: the window the job reports to (on the tests'
// headless message pump and fake timers, so that what is measured is the job and not an event
// loop; the job's clock is the real one, so that it gives its lock up every time slice as it
// does in the program), a dialog service that answers every box the same, the process's CPU time
// and a fresh copy of a seeded database for each run. Header only: it needs the job framework,
// which only those benchmarks link.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "jobs/zt_batch.h"
#include "platform/timer.h"
#include "platform_qt/dialogs.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"

namespace qvbench {

using JobClock = std::chrono::steady_clock;

// The CPU time of every thread of the process so far, and its page faults (each a page the
// kernel had to find: memory given back and taken again shows there).
struct Usage {
    double cpuMs = 0;
    double faults = 0;
};
inline Usage usage() {
    rusage use{};
    (void)::getrusage(RUSAGE_SELF, &use);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return {ms(use.ru_utime) + ms(use.ru_stime), double(use.ru_minflt + use.ru_majflt)};
}
inline double cpuMs() {
    return usage().cpuMs;
}

// What a side adds to a base, in percent, as the median of each round's own comparison: the
// two runs of a round lie close in time, so a load that comes and goes between rounds falls
// on both alike. Rounds are matched by their order.
inline double pairedOver(const std::vector<double>& side, const std::vector<double>& base) {
    std::vector<double> over;
    for (size_t i = 0; i < side.size() && i < base.size(); ++i)
        if (base[i] > 0) over.push_back((side[i] - base[i]) * 100 / base[i]);
    return median(over);
}

inline double msBetween(JobClock::time_point from, JobClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A copy of the seeded database at seed in place of base, outside the run's time.
inline void freshCopy(benchmark::State& state, const std::string& seed, const std::string& base) {
    state.PauseTiming();
    if (!copyDatabase(seed, base)) state.SkipWithError("copying the database failed");
    state.ResumeTiming();
}

// Every box gets the same answer.
struct AnsweringDialogs : qv::DialogService {
    int answer = qv::kBoxResultOk;
    int messageBox(std::string_view, std::string_view, unsigned) override { return answer; }
    std::vector<std::string> openFiles(qv::FileChooser&) override { return {}; }
    std::optional<std::string> saveFile(qv::FileChooser&) override { return {}; }
    std::optional<qv::StoredFont> chooseFont(const qv::StoredFont&) override { return {}; }
    std::optional<qv::ColorWord> chooseColor(qv::ColorWord) override { return {}; }
    std::optional<std::string> promptText(std::string_view, std::string_view,
                                          std::string_view) override {
        return {};
    }
};

// The window a job reports to: it gives every job its go-ahead at once and notes when the
// first refresh notice and the job's end reached it, the times of the job's texts and how
// many hooks were handed to it.
struct JobBenchWindow {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    bool noticed = false, ended = false;
    JobClock::time_point noticeAt, endAt;
    std::vector<JobClock::time_point> texts;
    uint64_t handOvers = 0;
    qv::MessageReceiver receiver{
        pump, [this](qv::Message& m) {
            if (jobs.deliver(m)) {
                ++handOvers;
                return intptr_t(0);
            }
            if (m.id == qv::kMsgJobConfirmStart)
                if (auto* job = dynamic_cast<qv::TZTBatch*>(jobs.find(qv::JobDirectory::jobOf(m))))
                    job->confirmStart();
            if (m.id == qv::kMsgJobText) texts.push_back(JobClock::now());
            if (m.id == qv::kMsgJobRefresh && !noticed) {
                noticed = true;
                noticeAt = JobClock::now();
            }
            if (m.id == qv::kMsgJobFinished && !ended) {
                ended = true;
                endAt = JobClock::now();
            }
            return intptr_t(0);
        }};
    qv::SteadyClock clock;
    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, clock}; }
    // Pumps until the job ended.
    void runToEnd() {
        (void)pump.runUntil([&] { return ended; }, std::chrono::hours(1));
    }
};

}  // namespace qvbench
