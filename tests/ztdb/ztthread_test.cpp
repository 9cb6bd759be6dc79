// Long jobs: inline and threaded runs, their end notice, stops, waits and the batch stand-in.
#include "ztdb/jobs/ztthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch_standin.h"
#include "ztdb/rows/ztrec.h"
#include "ztfile_helpers.h"

namespace {

// A job of `units` progress reports, each one after checking the running flag. With `blocking`
// its first run waits until it is asked to stop.
class CountingJob : public ZTThread {
  public:
    CountingJob(ZTFile* file, bool threaded, int units) : ZTThread(file, threaded), units_(units) {}
    ~CountingJob() override {
        waitForEnd();
        if (onDestroyed) onDestroyed();
    }

    void run() override {
        log.push_back("enter " + std::to_string(++runs));
        if (blocking && runs == 1) (void)waitUntil([] { return false; });
        for (int i = 1; i <= units_ && isRunning(); ++i) {
            ++done;
            notify(kZTCodeProgress, 0, uintptr_t(i));
        }
        log.push_back("exit " + std::to_string(runs));
    }

    bool blocking = false;
    int runs = 0;
    std::atomic<int> done{0};
    std::vector<std::string> log;
    std::function<void()> onDestroyed;

  private:
    int units_;
};

// Records the codes; waitForEnd stops a job, so tests that want the whole work wait for the
// end notices first.
struct Codes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> codes;
    int ends = 0;
    uint32_t answerToEnd = 0;
    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t, void* context) {
        auto* self = static_cast<Codes*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->codes.push_back(code);
        if (code == kZTCodeJobFinished) ++self->ends;
        self->changed.notify_all();
        return code == kZTCodeJobFinished ? self->answerToEnd : 0;
    }
    void awaitEnds(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ends >= n; });
    }
};

struct Database {
    TempDir dir;
    std::string base = writeDatabase(dir);
    ZTFile file{base.c_str()};
    Database() { EXPECT_EQ(file.open(3, false), 3u); }
};

bool openExclusive(const std::string& base) {
    ZTFile probe(base.c_str());
    return (probe.open(7, false) & 7) == 7;
}

}  // namespace

TEST(ZTThreadTest, InlineRunsSendNoEndNoticeThreadedRunsDo) {
    Database db;
    for (bool threaded : {false, true}) {
        Codes codes;
        CountingJob job(&db.file, threaded, 3);
        ASSERT_TRUE(job.start(&Codes::callback, &codes));
        if (threaded) codes.awaitEnds(1);
        if (!threaded) {
            EXPECT_EQ(job.done.load(), 3) << "an inline run ends before start returns";
        }
        job.waitForEnd();
        std::vector<uint32_t> want{37, 37, 37};
        if (threaded) want.push_back(kZTCodeJobFinished);
        EXPECT_EQ(codes.codes, want) << (threaded ? "threaded" : "inline");
        EXPECT_EQ(job.ownsFile(), threaded);
    }
}

TEST(ZTThreadTest, WaitForEndLeavesNoThreadAndTheJobsFileGoesWithIt) {
    Database db;
    auto* job = new CountingJob(&db.file, true, 50);
    db.file.close();  // the job works on its own copy
    ASSERT_NE(job->getThreadFile(), nullptr);
    Codes codes;
    ASSERT_TRUE(job->start(&Codes::callback, &codes));
    codes.awaitEnds(1);
    job->waitForEnd();
    EXPECT_EQ(job->done.load(), 50);
    EXPECT_FALSE(job->isActive());
    EXPECT_FALSE(openExclusive(db.base)) << "the job's copy is still open";
    delete job;
    EXPECT_TRUE(openExclusive(db.base)) << "no descriptor of the job is left";
}

TEST(ZTThreadTest, ASecondStartStopsAndWaitsForTheFirst) {
    Database db;
    CountingJob job(&db.file, true, 2);
    job.blocking = true;
    Codes codes;
    ASSERT_TRUE(job.start(&Codes::callback, &codes));
    // The first run waits until it is asked to stop; the second start asks and waits.
    ASSERT_TRUE(job.start(&Codes::callback, &codes));
    codes.awaitEnds(2);
    job.waitForEnd();
    EXPECT_EQ(job.log, (std::vector<std::string>{"enter 1", "exit 1", "enter 2", "exit 2"}));
    EXPECT_EQ(job.done.load(), 2) << "the stopped first run did no units, the second all";
}

TEST(ZTThreadTest, AnAnswerOfMinusTwoToTheEndNoticeDeletesTheJob) {
    Database db;
    Codes codes;
    codes.answerToEnd = kZTAnswerDelete;
    std::mutex mutex;
    std::condition_variable gone;
    bool destroyed = false;
    // The job deletes itself on its own thread; nobody else may touch it after start.
    auto* job = new CountingJob(&db.file, true, 1);
    job->onDestroyed = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        destroyed = true;
        gone.notify_all();
    };
    ASSERT_TRUE(job->start(&Codes::callback, &codes));
    std::unique_lock<std::mutex> lock(mutex);
    gone.wait(lock, [&] { return destroyed; });
    EXPECT_EQ(codes.codes, (std::vector<uint32_t>{37, kZTCodeJobFinished}));
}

TEST(ZTThreadTest, AJobOnADatabaseHeldExclusiveHasNoFileAndDoesNotStart) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(7, false), 7u);
    CountingJob job(&file, true, 1);
    EXPECT_EQ(job.getThreadFile(), nullptr);
    EXPECT_FALSE(job.start(nullptr, nullptr));
    EXPECT_EQ(job.runs, 0);
}

TEST(ZTThreadTest, AJobBoundToNoDatabaseStartsInlineAndThreaded) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "inline");
        Codes codes;
        CountingJob job(nullptr, threaded, 2);
        EXPECT_EQ(job.getThreadFile(), nullptr);
        ASSERT_TRUE(job.start(&Codes::callback, &codes));
        if (threaded) codes.awaitEnds(1);
        job.waitForEnd();
        EXPECT_EQ(job.done.load(), 2);
        std::vector<uint32_t> expected{37, 37};
        if (threaded) expected.push_back(kZTCodeJobFinished);
        EXPECT_EQ(codes.codes, expected);
        // Bound again to a database that cannot be had, it refuses as before.
        TempDir dir;
        const std::string base = writeDatabase(dir);
        ZTFile held(base.c_str());
        ASSERT_EQ(held.open(7, false), 7u);
        job.setFile(&held, true);
        EXPECT_FALSE(job.start(nullptr, nullptr));
    }
}

TEST(ZTThreadTest, AWaitHookServesTheWaitForTheThread) {
    Database db;
    struct Hook {
        std::atomic<int> calls{0};
        static bool wait(void* context, int milliseconds) {
            auto* self = static_cast<Hook*>(context);
            ++self->calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds / 10));
            return true;
        }
    } hook;
    CountingJob job(&db.file, true, 1);
    job.blocking = true;
    job.setWaitHook(&Hook::wait, &hook);
    ASSERT_TRUE(job.start(nullptr, nullptr));
    job.waitForEnd();  // the run waits for the stop through the hook as well
    EXPECT_FALSE(job.isActive());
    EXPECT_GE(hook.calls.load(), 1);
}

// A job that runs a given piece of work, reaching the job's own calls from inside its run.
class WorkJob : public ZTThread {
  public:
    using ZTThread::ZTThread;
    ~WorkJob() override { waitForEnd(); }
    void run() override { work(this); }
    std::function<void(WorkJob*)> work;
};

// An import or backup job reports its progress as code 37 with the percentage and gets the
// owner's answer back; an answer of -1 also stops the job; without a callback the answer is 0.
TEST(ZTThreadTest, NotifyHandsTheOwnersAnswerToTheWork) {
    Database db;
    struct Owner {
        uint32_t answer;
        std::vector<std::pair<uint32_t, uintptr_t>> heard;
        static uint32_t callback(uint32_t code, uintptr_t, uintptr_t b, void* context) {
            auto* self = static_cast<Owner*>(context);
            self->heard.push_back({code, b});
            return self->answer;
        }
    };
    struct Case {
        bool withCallback;
        uint32_t answer;
        uint32_t got;
        bool running;
    } cases[] = {
        {true, 0, 0, true},
        {true, 7, 7, true},
        {true, kZTAnswerStop, kZTAnswerStop, false},
        {false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer) + (c.withCallback ? "" : " without a callback"));
        Owner owner{c.answer, {}};
        WorkJob job(&db.file, false);
        uint32_t got = 1;
        bool running = false;
        job.work = [&](WorkJob* self) {
            got = self->notify(kZTCodeProgress, 0, 50);
            running = self->isRunning();
        };
        ASSERT_TRUE(c.withCallback ? job.start(&Owner::callback, &owner)
                                   : job.start(nullptr, nullptr));
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(running, c.running);
        if (c.withCallback) {
            EXPECT_EQ(owner.heard,
                      (std::vector<std::pair<uint32_t, uintptr_t>>{{kZTCodeProgress, 50}}));
        }
    }
}

// The owner and a threaded job's work take turns in the job's critical section; an inline job
// has none, so entering it never waits.
TEST(ZTThreadTest, TheCriticalSectionOfAThreadedJobExcludes) {
    Database db;
    constexpr int kTurns = 20000;
    int shared = 0;  // guarded by the critical section only
    WorkJob job(&db.file, true);
    job.work = [&](WorkJob* self) {
        for (int i = 0; i < kTurns; ++i) {
            self->enterCritical();
            ++shared;
            self->leaveCritical();
        }
    };
    ASSERT_TRUE(job.start(nullptr, nullptr));
    for (int i = 0; i < kTurns; ++i) {
        job.enterCritical();
        ++shared;
        job.leaveCritical();
    }
    job.waitForEnd();
    EXPECT_EQ(shared, 2 * kTurns);

    WorkJob inlineJob(&db.file, false);
    inlineJob.enterCritical();
    std::thread other([&] {
        inlineJob.enterCritical();  // would wait for ever if it locked anything
        inlineJob.leaveCritical();
    });
    other.join();
    inlineJob.leaveCritical();
}

// An import holds the lock over its rows and yields it between them: not before 2 seconds have
// passed, then for a moment in which what it wrote is published and others may lock, after
// which it holds the lock again.
TEST(ZTThreadTest, YieldLockLetsOthersInEveryTwoSeconds) {
    Database db;
    constexpr uint32_t kRecord = 1500;
    auto published = [&] {
        ZTReadBracket bracket(&db.file);
        ZTRec rec(&db.file);
        const bool found = rec.seek(kRecord, 0, 0, "") == 0 && rec.recordID == kRecord;
        rec.unlockTables();
        return found;
    };
    struct Seen {
        bool published, othersLocked;
    };
    std::vector<int> yields;
    std::vector<Seen> seen;
    WorkJob job(&db.file, true);
    job.work = [&](WorkJob* self) {
        ZTFile* f = self->getThreadFile();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(f->lock(false));
        ASSERT_TRUE(appendRow(*f, kRecord));
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)  // the two seconds since the start
                std::this_thread::sleep_until(
                    started + std::chrono::milliseconds(ZTThread::kYieldEveryMilliseconds + 50));
            yields.push_back(self->yieldLock());
            EXPECT_EQ(f->getLockDepth(), 1);
            const bool othersLocked = db.file.lock(true);
            if (othersLocked) {
                EXPECT_TRUE(db.file.unlock());
            }
            seen.push_back({published(), othersLocked});
        }
        EXPECT_TRUE(f->unlock());
    };
    ASSERT_TRUE(job.start(nullptr, nullptr));
    job.waitForEnd();
    EXPECT_EQ(yields, (std::vector<int>{0, 1}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].published);
    EXPECT_TRUE(seen[1].published);
    EXPECT_FALSE(seen[0].othersLocked);
    EXPECT_FALSE(seen[1].othersLocked);
}

// Maintenance keeps the lock while nobody waits for it, also past the two seconds, and gives
// it to a handle that waits: the waiter has its turn before the job holds the lock again.
TEST(ZTThreadTest, YieldLockToWaitersKeepsTheLockUntilAnotherHandleWaits) {
    Database db;
    int idle = -2, yielded = 0;
    bool busyBefore = false, waiterHadTurn = false;
    std::atomic<bool> waiterIn{false};
    WorkJob job(&db.file, true);
    job.work = [&](WorkJob* self) {
        ZTFile* f = self->getThreadFile();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(f->lock(false));
        std::this_thread::sleep_until(
            started + std::chrono::milliseconds(ZTThread::kYieldEveryMilliseconds + 50));
        idle = self->yieldLock(true);
        // An asker that does not wait is no waiter.
        busyBefore = !db.file.lock(true);
        std::thread waiter([&] {
            EXPECT_TRUE(db.file.lock(false));
            waiterIn = true;
            EXPECT_TRUE(db.file.unlock());
        });
        // The waiter is seen once it holds the gate; no time passes for it but the looks'.
        while ((yielded = self->yieldLock(true)) == 0) std::this_thread::yield();
        waiterHadTurn = waiterIn.load();
        waiter.join();
        EXPECT_EQ(f->getLockDepth(), 1);
        EXPECT_TRUE(f->unlock());
    };
    ASSERT_TRUE(job.start(nullptr, nullptr));
    job.waitForEnd();
    EXPECT_EQ(idle, 0);
    EXPECT_TRUE(busyBefore);
    EXPECT_EQ(yielded, 1);
    EXPECT_TRUE(waiterHadTurn);
}

TEST(BatchStandInTest, TheNthReportAnswersMinusOneAndReportsComeOneAtATimeInOrder) {
    Database db;
    BatchStandIn batch(4);
    CountingJob job(&db.file, true, 10);
    batch.job = &job;
    ASSERT_TRUE(job.start(&BatchStandIn::callback, &batch));
    std::vector<uintptr_t> seen;
    BatchReport r{};
    while (batch.take(&r)) seen.push_back(r.code == kZTCodeJobFinished ? 0 : r.b);
    job.waitForEnd();
    // Four reports, the fourth answered -1: the job stops there and then says it finished.
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(job.done.load(), 4);
    EXPECT_TRUE(batch.stopped());
    EXPECT_EQ(batch.mostWaiting(), 1u) << "a report was posted before the previous was taken";
}

TEST(BatchStandInTest, AStopWhileTheWorkerWaitsOnAReportNobodyTakesReturns) {
    Database db;
    BatchStandIn batch(1000);
    CountingJob job(&db.file, true, 1000);
    batch.job = &job;
    ASSERT_TRUE(job.start(&BatchStandIn::callback, &batch));
    batch.awaitPosted(1);  // the worker now waits for the owner to take it, or soon will
    job.stop();            // the owner waits for the job: the worker's wait must end
    EXPECT_FALSE(job.isActive());
    EXPECT_LT(job.done.load(), 1000);
}
