/*
 * Drives qv::Timer against a FakeTimerService whose time moves only when a test calls advance, so
 * every tick can be checked by its exact time. TickLog records each tick as name@time, read from
 * the service's clock at the moment the tick runs. The tests cover ordering among timers due
 * together, ticks that stop, restart or destroy timers, single-shot timers, and interval changes.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_timers.h"

namespace {

using qv::FakeTimerService;
using qv::Timer;

// Each tick noted as name@time.
struct TickLog {
    // Read inside each tick, so a recorded time is the service's time when the tick ran, not when
    // it was scheduled.
    FakeTimerService& clock;
    std::vector<std::string> ticks;
    // The returned lambda holds this, so the log must outlive every timer using it; each test
    // declares the log before its timers, so the timers are destroyed first.
    std::function<void()> note(std::string name) {
        return [this, name] { ticks.push_back(name + "@" + std::to_string(clock.nowMs())); };
    }
};

TEST(FakeTimers, TimersOfDifferentIntervalsFireInTimeOrderHoweverTimeIsAdvanced) {
    // C is single-shot at 40; A ticks every 100 and B every 250, so at 500 A and B are due
    // together.
    const std::vector<std::string> expected = {"C@40",  "A@100", "A@200", "B@250",
                                               "A@300", "A@400", "A@500", "B@500"};
    // One jump of 500, two uneven steps, and 500 single steps must all produce the same sequence.
    const std::vector<std::vector<int64_t>> ways = {
        {500}, {123, 377}, std::vector<int64_t>(500, 1)};
    for (const auto& steps : ways) {
        FakeTimerService service;
        TickLog log{service, {}};
        Timer a(service, 100, log.note("A"));
        Timer b(service, 250, log.note("B"));
        Timer c(service, 40, log.note("C"));
        c.setSingleShot(true);
        a.start();
        // Timers due at the same time tick in start order, not construction or interval order.
        b.start();  // started after A: at 500 it ticks after A
        c.start();
        for (int64_t step : steps) service.advance(step);
        EXPECT_EQ(log.ticks, expected) << steps.size() << " steps";
        EXPECT_EQ(service.nowMs(), 500);
        // C has ticked once and stopped, so only A and B remain active.
        EXPECT_EQ(service.activeCount(), 2);
    }
}

TEST(FakeTimers, ATickStopsItselfAndATimerDueAtTheSameTime) {
    FakeTimerService service;
    TickLog log{service, {}};
    Timer b(service, 100, log.note("B"));
    // B is constructed first but A is started first, so at 100 A's tick runs before B's and stops
    // B before it can tick.
    Timer a(service, 100);
    a.setOnTick([&] {
        log.ticks.push_back("A@" + std::to_string(service.nowMs()));
        a.stop();
        b.stop();
    });
    a.start();
    b.start();
    service.advance(1000);
    // Neither timer ticks again by 1000, and B never ticks at all.
    EXPECT_EQ(log.ticks, std::vector<std::string>{"A@100"});
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
}

TEST(FakeTimers, ASingleShotTicksOnceUnlessItsTickStartsItAgain) {
    FakeTimerService service;
    int ticks = 0;
    bool activeDuringTick = true;
    Timer once(service, 100);
    once.setSingleShot(true);
    once.setOnTick([&] {
        // A single-shot timer already counts as inactive while its own tick runs.
        activeDuringTick = once.isActive();
        // Restarting with 30 from inside the tick at 100 schedules one more tick at 130; the
        // second tick does not restart it.
        if (++ticks == 1) once.start(30);
    });
    once.start();
    service.advance(1000);
    EXPECT_EQ(ticks, 2);  // at 100, and at 130 after its restart
    EXPECT_FALSE(activeDuringTick);
    EXPECT_FALSE(once.isActive());
}

TEST(FakeTimers, ATimerMayFreeItselfInItsTick) {
    FakeTimerService service;
    TickLog log{service, {}};
    Timer other(service, 150, log.note("other"));
    auto self = std::make_unique<Timer>(service, 100);
    self->setOnTick([&] {
        log.ticks.push_back("self@" + std::to_string(service.nowMs()));
        // Destroys the timer from inside its own tick; the service must skip it from then on while
        // still serving the other timer.
        self.reset();
    });
    self->start();
    other.start();
    service.advance(400);
    EXPECT_EQ(log.ticks, (std::vector<std::string>{"self@100", "other@150", "other@300"}));
}

TEST(FakeTimers, ANewIntervalRestartsARunningTimer) {
    FakeTimerService service;
    TickLog log{service, {}};
    Timer timer(service, 100, log.note("T"));
    timer.start();
    service.advance(50);
    // At 50, the new interval restarts the timer from now: ticks at 80, then 110 within the
    // 60-step advance, then 140, 170 and 200 up to 210.
    timer.setInterval(30);
    service.advance(60);
    Timer stopped(service, 10, log.note("S"));
    // Changing the interval of a timer never started does not start it, so no S tick appears.
    stopped.setInterval(20);  // a stopped timer stays stopped
    service.advance(100);
    EXPECT_EQ(log.ticks, (std::vector<std::string>{"T@80", "T@110", "T@140", "T@170", "T@200"}));
}

}  // namespace
