// The batch framework over real engine workers, driven through the headless pump with fake
// timers and clock; each case with hooks on the worker and on the window's thread.
#include "jobs/zt_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/dbcheck.h"
#include "tests/jobs/batch_window.h"

namespace {

using batchtest::People;
using batchtest::Window;
using qv::Message;
using qv::TZTBatch;
using namespace std::chrono_literals;

// Records its hooks; sends "T" at each pass's start; may stop itself in a scanning hook.
class TestJob : public TZTBatch {
  public:
    TestJob(const qv::TZTBatchOwner& owner, bool onWorker)
        : TZTBatch(owner, onWorker, false, 500) {}
    ~TestJob() override { stopWorkers(); }

    std::vector<std::string> hooks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hooks_;
    }
    int countOf(const std::string& name) {
        int n = 0;
        for (const std::string& h : hooks()) n += h == name;
        return n;
    }
    std::string walkCopy;    // how the walk has the database at its start
    int stopAtScanning = 0;  // the n-th scanning hook calls setAbortCounter(stopWith)
    uint32_t stopWith = 0;
    bool hookOnWrongThread = false;
    // With worker hooks, the n-th scanning hook waits until release(): a job that runs on its
    // own cannot otherwise be caught before it ends.
    int holdAtScanning = 0;
    int holdAtBrowsing = 0;  // the same for the n-th browsing hook
    int endBrowseAt = 0;     // the n-th browse start hook ends its walk (endBrowse)
    // The threads a hook ran on.
    std::set<std::thread::id> threadsOf(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::set<std::thread::id> out;
        for (size_t i = 0; i < hooks_.size(); ++i)
            if (hooks_[i] == name) out.insert(threads_[i]);
        return out;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        gate_.notify_all();
    }

  protected:
    void scanTreatmentStart() override {
        note("scanStart");
        sendMessageString("T");
    }
    void scanningTreatment(uint32_t) override {
        note("scanning");
        if (stopAtScanning != 0 && countOf("scanning") == stopAtScanning) setAbortCounter(stopWith);
        if (holdAtScanning != 0 && countOf("scanning") == holdAtScanning) hold();
    }
    void scannedTreatment() override { note("scanned"); }
    void browseTreatmentStart() override {
        note("browseStart");
        sendMessageString("T");
        if (const ZTFile* f = getBrowseTreatmentFile())
            walkCopy = !f->isUsable() ? "unusable" : f->isReadOnly() ? "read-only" : "writable";
        if (endBrowseAt != 0 && countOf("browseStart") == endBrowseAt) endBrowse();
    }
    void browsingTreatment(uint32_t) override {
        note("browsing");
        if (holdAtBrowsing != 0 && countOf("browsing") == holdAtBrowsing) hold();
    }
    void browsedTreatment() override { note("browsed"); }
    void threadStart() override { note("threadStart"); }
    void threadInProgress(uint32_t) override { note("progress"); }
    void threadFinished() override { note("threadFinished"); }
    void endTreatment() override { note("end"); }

  private:
    void hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        gate_.wait(lock, [&] { return released_; });
    }
    void note(const std::string& hook) {
        const bool ui = owner().pump.isUiThread();
        std::lock_guard<std::mutex> lock(mutex_);
        if (hook != "end" && ui == pFctsRunThread()) hookOnWrongThread = true;
        hooks_.push_back(hook);
        threads_.push_back(std::this_thread::get_id());
    }
    std::mutex mutex_;
    std::condition_variable gate_;
    bool released_ = false;
    std::vector<std::string> hooks_;
    std::vector<std::thread::id> threads_;
};

class BatchTest : public ::testing::TestWithParam<bool> {
  protected:
    bool onWorker() const { return GetParam(); }
    Window window;
};

INSTANTIATE_TEST_SUITE_P(Hooks, BatchTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnWorker" : "OnWindow"; });

TEST_P(BatchTest, AScanAndTwoPassesReportInOrderAndRunEveryHook) {
    People people(10);
    TestJob job(window.owner(), onWorker());
    ASSERT_TRUE(job.start(&people.result, false, 2, 0, false, false, false, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));

    ASSERT_FALSE(window.seen.empty());
    EXPECT_EQ(window.seen.front().id, qv::kMsgJobAdd);
    EXPECT_EQ(window.seen.front().wParam, 3u);
    EXPECT_EQ(window.seen.back().id, qv::kMsgJobFinished);
    EXPECT_EQ(window.texts(), (std::vector<std::string>{"T (1/3)", "T (2/3)", "T (3/3)"}));
    EXPECT_EQ(window.count(qv::kMsgJobNextPass), 1);
    EXPECT_EQ(job.countOf("scanning"), 10);
    EXPECT_EQ(job.countOf("browsing"), 20);
    EXPECT_EQ(job.countOf("browsed"), 2);
    EXPECT_EQ(job.countOf("end"), 1);
    EXPECT_EQ(job.hooks().back(), "end");
    EXPECT_FALSE(job.hookOnWrongThread);
    EXPECT_FALSE(job.isAborted());
    EXPECT_EQ(job.process(), TZTBatch::bFinished);
    for (const auto& s : window.seen) EXPECT_EQ(s.job, job.id());
    EXPECT_FALSE(people.db.file->isBusy());  // a job counted on the file is no more
}

// A walk whose job needs nothing more of its records ends at its next record: its end hook
// runs, nothing is aborted, and the walk after it goes through every record again.
TEST_P(BatchTest, AWalkItsJobEndsStopsAtTheNextRecordAndTheNextWalkGoesWhole) {
    People people(10);
    TestJob job(window.owner(), onWorker());
    job.endBrowseAt = 1;
    ASSERT_TRUE(job.start(&people.result, false, 2, 0, false, false, false, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
    EXPECT_EQ(job.countOf("scanning"), 10);
    EXPECT_EQ(job.countOf("browsing"), 1 + 10);
    EXPECT_EQ(job.countOf("browsed"), 2);
    EXPECT_EQ(job.countOf("end"), 1);
    EXPECT_EQ(window.texts(), (std::vector<std::string>{"T (1/3)", "T (2/3)", "T (3/3)"}));
    EXPECT_FALSE(job.isAborted());
    EXPECT_FALSE(job.hookOnWrongThread);
}

// A walk after a scan that writes (it locks while browsing) has its copy of the database as the
// window has it from the start, not the scan's read-only one; a walk that only reads keeps that.
TEST(BatchCopyTest, AWalkThatWritesGetsAWritableCopyAndOneThatReadsAReadOnlyOne) {
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "writes" : "reads");
        Window window;
        People people(3);
        TestJob job(window.owner(), true);
        ASSERT_TRUE(job.start(&people.result, false, 1, 0, false, false, writes, false));
        ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
        EXPECT_EQ(job.walkCopy, writes ? "writable" : "read-only");
        EXPECT_EQ(job.countOf("browsing"), 3);
    }
}

// With the hooks on the worker, the walk after a scan follows on the scan's thread, with no
// end-of-pass hand-over to the window between them; an interrupt ends that walk at its next
// record as it ends a walk of its own thread, the end hooks still run.
TEST(BatchHandOverTest, TheWalkAfterAScanRunsOnTheScansThreadAndAnInterruptEndsIt) {
    Window window;
    int endOfPass = 0;
    window.onHandled = [&](const Message& m) { endOfPass += m.id == qv::kMsgJobEndThread; };
    People people(300);
    TestJob job(window.owner(), true);
    job.holdAtBrowsing = 5;
    ASSERT_TRUE(job.start(&people.result, false, 1, 0, false, false, true, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return job.countOf("browsing") == 5; }, 20s));
    const auto scanThreads = job.threadsOf("scanning");
    EXPECT_EQ(scanThreads.size(), 1u);
    EXPECT_EQ(job.threadsOf("browsing"), scanThreads);
    EXPECT_EQ(job.walkCopy, "writable");

    auto released = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(200ms);
        job.release();
    });
    job.interrupt();  // returns once the walk has ended
    released.get();
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
    EXPECT_EQ(job.countOf("browsing"), 5);
    EXPECT_EQ(job.countOf("browsed"), 1);
    EXPECT_EQ(job.countOf("end"), 1);
    EXPECT_FALSE(job.isAborted());
    EXPECT_FALSE(job.hookOnWrongThread);
    EXPECT_EQ(endOfPass, 1);
    EXPECT_EQ(window.texts(), (std::vector<std::string>{"T (1/2)", "T (2/2)"}));
    EXPECT_FALSE(people.db.file->isBusy());
}

TEST_P(BatchTest, NothingToDoPostsNothing) {
    People people(5);
    TestJob selection(window.owner(), onWorker());
    EXPECT_FALSE(selection.start(&people.result, true, 1, 0, false, false, false, false));

    ZTArray<uint32_t> ids;
    ids.add(searchtest::kFirstRecord, true);
    people.result.setIDList(&ids);
    TestJob browseOnly(window.owner(), onWorker());
    EXPECT_FALSE(browseOnly.start(&people.result, false, 0, 0, false, false, false, false));
    EXPECT_EQ(browseOnly.hooks(), std::vector<std::string>{"end"});
    window.pump.processMessages();
    EXPECT_TRUE(window.seen.empty());
    EXPECT_TRUE(selection.hooks().empty());
    EXPECT_FALSE(people.db.file->isBusy());
}

TEST_P(BatchTest, AnExplicitListIsBrowsedWithoutAScan) {
    People people(5);
    ZTArray<uint32_t> ids;
    for (uint32_t i = 0; i < 3; ++i) ids.add(searchtest::kFirstRecord + i, true);
    people.result.setIDList(&ids);
    TestJob job(window.owner(), onWorker());
    ASSERT_TRUE(job.start(&people.result, false, 1, 0, false, false, false, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
    EXPECT_EQ(job.countOf("scanning"), 0);
    EXPECT_EQ(job.countOf("browsing"), 3);
    EXPECT_EQ(window.texts(), std::vector<std::string>{"T (1/1)"});
    EXPECT_EQ(window.seen.front().wParam, 1u);
}

TEST_P(BatchTest, AStopInAScanningHookEndsEveryPassProperly) {
    People people(40);
    TestJob job(window.owner(), onWorker());
    job.stopAtScanning = 4;
    job.stopWith = 2;
    ASSERT_TRUE(job.start(&people.result, false, 2, 0, false, false, false, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));

    // The 5th still runs, no 6th: on the window too, a report counts once its hook ran.
    EXPECT_EQ(job.countOf("scanning"), 5);
    EXPECT_EQ(job.countOf("scanned"), 1);
    EXPECT_EQ(job.countOf("browsing"), 0);
    EXPECT_EQ(job.countOf("browseStart"), 2);
    EXPECT_EQ(job.countOf("browsed"), 2);
    EXPECT_EQ(job.countOf("end"), 1);
    EXPECT_TRUE(job.isAborted());
    EXPECT_EQ(window.seen.back().id, qv::kMsgJobFinished);
}

TEST_P(BatchTest, AGoAheadIsAskedForWithThePathAndTheStartWaitsForIt) {
    People people(6);
    window.confirmOnRequest = false;
    TestJob job(window.owner(), onWorker());
    ASSERT_TRUE(job.start(&people.result, false, 1, 0, false, false, false, true));
    window.pump.processMessages();
    ASSERT_EQ(window.count(qv::kMsgJobConfirmStart), 1);
    EXPECT_TRUE(job.hooks().empty());
    EXPECT_EQ(job.getPendingKind(), TZTBatch::bScan);
    job.confirmStart();
    EXPECT_EQ(job.getPendingKind(), 3);
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
    EXPECT_EQ(job.countOf("browsing"), 6);
}

TEST_P(BatchTest, ManyJobsAtOnceSomeStoppedThenThePumpClosedNothingHangs) {
    People people(300);
    std::vector<std::unique_ptr<TestJob>> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(std::make_unique<TestJob>(window.owner(), onWorker()));
        if (i < 2 && onWorker()) jobs.back()->holdAtScanning = 11;
        ASSERT_TRUE(jobs.back()->start(&people.result, false, 1, 0, false, false, false, false));
    }
    ASSERT_TRUE(window.pump.runUntil([&] { return jobs[0]->countOf("scanning") > 10; }, 20s));
    jobs[0]->stopBatch();
    jobs[1]->stopBatch();
    jobs[0]->release();
    jobs[1]->release();
    ASSERT_TRUE(window.pump.runUntil(
        [&] { return window.finished(jobs[0]->id()) && window.finished(jobs[1]->id()); }, 20s));
    EXPECT_TRUE(jobs[0]->isAborted());
    window.pump.close();
    jobs.clear();  // the others still run or wait on a hand-over that can no longer arrive
}

TEST(BatchReportTest, PercentsAreSentOnceEachClampedAndSimulatedBetweenRealOnes) {
    Window window;
    TestJob job(window.owner(), true);
    for (int p : {5, 5, 6, 300}) job.setPercent(p);
    window.pump.processMessages();
    EXPECT_EQ(window.percents(), (std::vector<int>{5, 6, 100}));

    Window other;
    TestJob simulated(other.owner(), true);
    simulated.simulProgress(10);
    other.timers.advance(20);
    simulated.setPercent(50);
    other.timers.advance(10);  // skipped: a real percent came
    other.timers.advance(10);
    other.pump.processMessages();
    EXPECT_EQ(other.percents(), (std::vector<int>{1, 2, 50, 51}));
    other.timers.advance(10 * 60);
    EXPECT_FALSE(simulated.hasSimulTimer());
    other.pump.processMessages();
    EXPECT_EQ(other.percents().back(), 100);
    EXPECT_EQ(other.timers.activeCount(), 0);
}

// Locks around each browsed record, with a time slice of 0.
class LockingJob : public TestJob {
  public:
    LockingJob(const qv::TZTBatchOwner& owner, qv::FakeTimerService& clock)
        : TestJob(owner, false), clock_(clock) {
        reset(owner, false, false, 0);
    }
    std::function<void(uint32_t)> during;  // in each record's hook, under the lock

  protected:
    void browsingTreatment(uint32_t id) override {
        TestJob::browsingTreatment(id);
        if (during) during(id);
        // The clock moves during every other record, by the interval of the looks for waiters.
        if (id % 2 == 0) clock_.advance(ZTThread::kWaiterLookMilliseconds);
    }

  private:
    qv::FakeTimerService& clock_;
};

// Another handle of the database that takes the lock once it is free, then lets it go.
struct Waiter {
    explicit Waiter(const std::string& base) : file(base.c_str()) {
        EXPECT_EQ(file.open(3, false), 3u);
    }
    // Starts waiting and returns once `seenBy` sees the wait.
    void wait(ZTFile& seenBy) {
        got = std::async(std::launch::async, [this] { return file.lock(false) && file.unlock(); });
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!seenBy.othersWaitForLock() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
    }
    ZTFile file;
    std::future<bool> got;
};

// A LockingJob over six records; `held` is the lock as each record's browsing message finds it.
struct SixRecordRun {
    Window window;
    People people{6};
    ZTArray<uint32_t> ids;
    LockingJob job{window.owner(), window.timers};
    std::vector<bool> held;
    SixRecordRun() {
        for (uint32_t i = 0; i < 6; ++i) ids.add(searchtest::kFirstRecord + i, true);
        people.result.setIDList(&ids);
        window.onHandled = [this](const Message& m) {
            if (m.id == qv::kMsgJobBrowsing) held.push_back(job.isLocked());
        };
    }
    // Whether the job started and finished.
    bool run() {
        return job.start(&people.result, false, 1, 0, false, false, true, false) &&
               window.pump.runUntil([this] { return window.finished(job.id()); }, 20s);
    }
};

TEST(BatchLockTest, ATimeSliceOfZeroGivesTheLockOnlyToAWaiterAndNoneOutlivesThePass) {
    SixRecordRun r;
    Waiter waiter(r.people.db.base);
    r.job.during = [&](uint32_t id) {
        if (id == searchtest::kFirstRecord + 2) waiter.wait(*r.people.db.file);
    };
    ASSERT_TRUE(r.run());
    // The clock moves in records 1100, 1102 and 1104; the lock goes only after 1102, where a
    // writer waits: 1101 comes before the next look, and nobody waits after 1100 or 1104.
    EXPECT_EQ(r.held, (std::vector<bool>{true, true, false, true, true, true}));
    EXPECT_FALSE(r.job.isLocked());
    ASSERT_TRUE(waiter.got.valid());
    EXPECT_TRUE(waiter.got.get());
    EXPECT_EQ(r.job.commits(), 2u);  // to the waiter, and at the end of the pass
}

// Nobody waiting, the lock is still given up once it has been held for the longest hold: a
// crash loses no more than that, and one commit's journal stays bounded.
TEST(BatchLockTest, ALockHeldForTheLongestHoldCommitsWithNobodyWaiting) {
    SixRecordRun r;
    r.job.during = [&](uint32_t id) {
        if (id == searchtest::kFirstRecord + 3)
            r.window.timers.advance(TZTBatch::kLongestHoldMilliseconds + 1);
    };
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.held, (std::vector<bool>{true, true, true, false, true, true}));
    EXPECT_EQ(r.job.commits(), 2u);  // after the longest hold, and at the end of the pass
}

// Puts each record it browses in a set, slowly, on the job's own handle.
class SlowWriter : public TZTBatch {
  public:
    SlowWriter(const qv::TZTBatchOwner& owner, bool onWorker)
        : TZTBatch(owner, onWorker, false, 500) {}
    ~SlowWriter() override { stopWorkers(); }
    std::atomic<uint32_t> written{0};
    std::atomic<bool> failed{false};

  protected:
    void browsingTreatment(uint32_t id) override {
        ZTFile* f = getBrowseTreatmentFile();
        if (f == nullptr || !f->addToSet(id, searchtest::kByAmount, true)) failed = true;
        ++written;
        std::this_thread::sleep_for(4ms);
    }
};

// A job that writes for seconds keeps the lock while nobody waits, yet a writer of another
// handle that asks for it meanwhile gets it after about one slice, long before the job ends;
// each side's writes are all there afterwards, in a sound database.
TEST_P(BatchTest, AWriterWaitingDuringALongJobGetsTheLockSoonAndBothWritesAreWhole) {
    constexpr uint32_t kRecords = 600;  // 2.4 s of sleeps alone
    People people(kRecords);
    ZTArray<uint32_t> ids;
    for (uint32_t i = 0; i < kRecords; ++i) ids.add(searchtest::kFirstRecord + i, true);
    people.result.setIDList(&ids);
    qv::SteadyClock clock;
    const qv::TZTBatchOwner owner{window.pump, window.receiver.handle(), window.jobs, window.timers,
                                  clock};
    SlowWriter job(owner, onWorker());
    ZTFile other(people.db.base.c_str());
    ASSERT_EQ(other.open(3, false), 3u);
    const uint32_t leaver = searchtest::kFirstRecord + kRecords / 2;
    struct Turn {
        bool lockedFirst = false;  // the job held the lock when the wait began
        bool wrote = false;
        uint32_t writtenByThen = 0;
        std::chrono::milliseconds waited{0};
    };
    auto turn = std::async(std::launch::async, [&] {
        Turn t;
        while (job.written.load() < 2 && !job.failed.load()) std::this_thread::sleep_for(1ms);
        t.lockedFirst = job.isLocked();
        const auto start = std::chrono::steady_clock::now();
        if (!other.lock(false)) return t;
        t.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        t.writtenByThen = job.written.load();
        t.wrote = other.removeFromSet(leaver, searchtest::kPeople, nullptr);
        t.wrote = other.unlock() && t.wrote;
        return t;
    });
    ASSERT_TRUE(job.start(&people.result, false, 1, 0, false, false, true, false));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 120s));
    const Turn t = turn.get();
    EXPECT_TRUE(t.lockedFirst);
    EXPECT_TRUE(t.wrote);
    EXPECT_LT(t.writtenByThen, kRecords) << "the writer waited for the end of the job";
    EXPECT_LT(t.waited, 10s);
    EXPECT_FALSE(job.failed.load());
    EXPECT_FALSE(job.commitFailed());
    EXPECT_EQ(job.written.load(), kRecords);

    ZTFile after(people.db.base.c_str());
    ASSERT_EQ(after.open(3, false), 3u);
    uint32_t inSet = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
        ZTArray<uint32_t> sets;
        const uint32_t id = searchtest::kFirstRecord + i;
        (void)after.getRecordSets(id, &sets);
        bool byAmount = false, people = false;
        for (uint32_t k = 0; k < sets.size; ++k) {
            byAmount |= sets.data[k] == searchtest::kByAmount;
            people |= sets.data[k] == searchtest::kPeople;
        }
        inSet += byAmount;
        EXPECT_EQ(people, id != leaver) << id;
    }
    EXPECT_EQ(inSet, kRecords);
    EXPECT_TRUE(dbcheck::checkDatabase(people.db.base).sound());
}

// Writes under the database's lock and reports its progress meanwhile, as an import does; it
// says when it holds the lock and is about to report.
class LockedReports : public ZTThread {
  public:
    explicit LockedReports(ZTFile* file) : ZTThread(file, true) {}
    ~LockedReports() override { waitForEnd(); }
    void run() override {
        ZTFile* file = getThreadFile();
        if (file == nullptr || !file->lock(false)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            locked_ = true;
        }
        changed_.notify_all();
        for (uintptr_t percent = 1; percent <= 3 && isRunning(); ++percent) {
            (void)file->newRecordID();
            if (notify(kZTCodeProgress, 0, percent) == kZTAnswerStop) break;
        }
        (void)file->unlock();
    }
    void awaitLocked() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return locked_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
};

// The window takes no hand-over while it waits for the database's lock (a record saved during an
// import). A worker that holds the lock goes on past its progress reports all the same, so the
// window gets the lock; the bar still gets every percent, and a report left without its hook
// still counts towards a stop.
TEST(BatchLockTest, AProgressReportDoesNotWaitForAWindowThatWaitsForTheLock) {
    struct Case {
        uint32_t abortCounter;
        std::vector<int> percents;
        bool aborted;
    } cases[] = {{TZTBatch::kUnlimited, {1, 2, 3}, false}, {2, {1, 2}, true}};
    People people(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abortCounter);
        Window window;
        TestJob job(window.owner(), false);
        auto owned = std::make_unique<LockedReports>(people.db.file.get());
        LockedReports* worker = owned.get();
        job.setAbortCounter(c.abortCounter);
        ASSERT_TRUE(job.start(std::move(owned), false, false));
        worker->awaitLocked();

        auto locked = std::async(std::launch::async, [&] { return people.db.file->lock(false); });
        const bool inTime = locked.wait_for(60s) == std::future_status::ready;
        // Lets a worker that waits for the window go on, so that the test ends.
        ASSERT_TRUE(window.pump.runUntil(
            [&] { return locked.wait_for(0s) == std::future_status::ready; }, 60s));
        ASSERT_TRUE(locked.get());
        EXPECT_TRUE(people.db.file->unlock());
        EXPECT_TRUE(inTime) << "the window waited for a lock held by a job waiting for it";

        ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job.id()); }, 20s));
        EXPECT_EQ(window.percents(), c.percents);
        EXPECT_EQ(job.isAborted(), c.aborted);
        EXPECT_EQ(job.countOf("threadStart"), 1);
        EXPECT_EQ(job.countOf("threadFinished"), 1);
        EXPECT_FALSE(job.hookOnWrongThread);
    }
}

TEST(BatchIdTest, MessagesForAGoneJobFindNothingAndIdsAreNeverReused) {
    Window window;
    qv::JobId gone;
    {
        TestJob job(window.owner(), false);
        gone = job.id();
        job.setPercent(7);  // queued for a job about to go
    }
    EXPECT_EQ(window.jobs.find(gone), nullptr);
    Message stale{qv::kMsgJobScanning, uintptr_t(gone), 1, {}};
    EXPECT_TRUE(window.jobs.deliver(stale));  // dropped
    Message remove{qv::kMsgJobDelete, 0, 0, {}};
    EXPECT_TRUE(window.jobs.deliver(remove));  // 0: nothing
    TestJob next(window.owner(), false);
    EXPECT_GT(next.id(), gone);
    next.reset(window.owner(), false, false, 500);
    EXPECT_EQ(window.jobs.size(), 1u);
    window.pump.processMessages();
    EXPECT_EQ(window.percents(), std::vector<int>{7});  // what the window does with it is its own
}

}  // namespace
