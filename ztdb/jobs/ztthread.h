#pragma once
// ZTThread: the base of the engine's long jobs. A job is bound to one database and runs its work
// (run, supplied by each derived job) either inline on the caller's thread or on a thread of its
// own; it reports through a callback and can be asked to stop.
//
// A threaded job never touches the caller's ZTFile: it works on a private duplicate (opened with
// the caller's mode, its own descriptors, so the OFD locks of the two exclude each other), made
// by setFile and closed with the job. The duplicate's open never waits for the database's lock:
// a window may make a job while another job holds the lock and waits for the window. A database
// held exclusive cannot be duplicated: the job then has no file and its start fails. A job bound to
// no database at all (one that opens what it needs itself, as a backup does) starts all the same.
//
// Stopping: the work reads the running flag between steps; stop (the same as waitForEnd) clears
// it and waits for the thread. Waits never spin: without a wait hook they sleep on a condition
// variable that the end of the thread, a stop and wake() signal; with a hook (a user interface
// that must keep its events served) they call the hook, at most 50 ms at a time, until done.
//
// A threaded job sends the end notice (code 36, the job, 0) after its work; an answer of -2 makes
// the job delete itself, the thread detaching first. Inline runs send no end notice.
//
// A derived job's destructor calls waitForEnd before its own members go: the thread may still
// be inside run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "ztdb/file/ztfile.h"

// The report of a job, a search or a scan: (code, a, b, context) -> answer. a is wide enough to
// carry the job itself (code 36).
using ZTCallback = uint32_t (*)(uint32_t code, uintptr_t a, uintptr_t b, void* context);

// Answers of a callback: stop the work; in answer to the end notice, the job deletes itself.
constexpr uint32_t kZTAnswerStop = 0xFFFFFFFFu;
constexpr uint32_t kZTAnswerDelete = 0xFFFFFFFEu;

// Codes of the jobs built on ZTThread.
constexpr uint32_t kZTCodeScanned = 21;  // record ID, percent
constexpr uint32_t kZTCodeScanFinished = 15;
constexpr uint32_t kZTCodeJobFinished = 36;  // the job, 0
constexpr uint32_t kZTCodeProgress = 37;     // 0, percent or units done
constexpr uint32_t kZTCodeBrowsed = 41;      // record ID, percent or index

class ZTThread {
  public:
    ZTThread(ZTFile* file, bool threaded);
    virtual ~ZTThread();
    ZTThread(const ZTThread&) = delete;
    ZTThread& operator=(const ZTThread&) = delete;

    // The work.
    virtual void run() = 0;
    // Stores the callback and its context and runs the work: inline before it returns, or on a
    // new thread (after waiting for a previous run). False when the job was given a database but
    // has no file of it, or no thread could be started.
    [[nodiscard]] virtual bool start(ZTCallback callback, void* context);
    // The work on the caller's thread whatever the job's threading, followed by the end notice
    // a threaded run sends: a job that follows another on that one's thread starts without a
    // thread of its own. False when the job was given a database but has no file of it. The
    // end notice's answer -2 is not taken (the caller owns the job); stop clears the running
    // flag but does not wait for such a run.
    [[nodiscard]] bool runHere(ZTCallback callback, void* context);

    // Waits for the job, then binds it to file: a threaded job to its own duplicate (null when
    // none can be had), opened in `mode` (0: file's own), else to file itself.
    void setFile(ZTFile* file, bool threaded, uint32_t mode = 0);
    // Waits for the job, then binds it to a database of its own named `name`, not yet open:
    // the work opens it (exclusive, on the worker when threaded) and closes it at its end.
    // The caller closes its own handles of the database first.
    void setDatabase(const char* name, bool threaded);
    bool opensOnRun() const { return opensOnRun_; }
    ZTFile* getThreadFile() const { return file_; }
    bool ownsFile() const { return ownsFile_; }
    bool isThreaded() const { return threaded_; }
    bool isRunning() const { return running_.load(); }
    bool hasCallback() const { return callback_ != nullptr; }
    // A thread of this job exists and has not ended.
    bool isActive();

    // Calls the callback with the context (0 without one); -1 clears the running flag.
    uint32_t notify(uint32_t code, uintptr_t a, uintptr_t b);
    // Clears the running flag and waits until no thread of this job is left.
    void waitForEnd();
    void stop() { waitForEnd(); }

    // The job's own lock (recursive); nothing when not threaded.
    void enterCritical();
    void leaveCritical();

    // Between rows of long locked work: when the database's counted lock is held at depth 1 and
    // 2 seconds have passed since the last yield, the lock is given up for 150 ms. 0 nothing
    // done, 1 yielded (others may have written: what was read under the lock is stale), -1 the
    // lock could not be had again (the work must end).
    // With onlyToWaiters the lock goes only to a handle that waits for it (see
    // ZTFile::othersWaitForLock), looked for at most every few milliseconds once a quarter
    // second has passed since the last yield, and is taken again at once: the waiter holds the
    // turn. Work whose commits nobody needs to see before its end keeps what it has read.
    [[nodiscard]] int yieldLock(bool onlyToWaiters = false);
    // Whether yieldLock(true) would give the lock now, for work that cannot give it where it
    // stands and ends its step first (then noteYield, once the lock went).
    [[nodiscard]] bool waiterDue();
    void noteYield();

    // Waits until ready() holds or the job is asked to stop; ready()'s last answer. Anyone who
    // changes what ready() tests calls wake().
    [[nodiscard]] bool waitUntil(const std::function<bool()>& ready);
    void wake();
    // What the waits call instead of sleeping on their condition variable (null: sleep).
    void setWaitHook(ZTLockWaitHook hook, void* context);

    static constexpr int kYieldEveryMilliseconds = 2000;
    static constexpr int kYieldPauseMilliseconds = 150;
    static constexpr int kWaiterYieldMilliseconds = 250;
    static constexpr int kWaiterLookMilliseconds = 5;
    static constexpr int kWaitStepMilliseconds = 50;

  protected:
    std::atomic<bool> running_{false};

  private:
    // Waits for a previous run, takes the callback and sets the running flag; false when the
    // job was given a database but has no file of it.
    bool prepareRun(ZTCallback callback, void* context);
    void body();
    void dropFile();
    // Waits one step for the condition variable or the hook; the caller holds lock.
    void waitStep(std::unique_lock<std::mutex>& lock);

    ZTFile* file_ = nullptr;
    bool ownsFile_ = false;
    bool boundToFile_ = false;  // setFile was given a database
    bool opensOnRun_ = false;
    bool threaded_ = false;
    ZTCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::chrono::steady_clock::time_point lastYield_{};
    std::chrono::steady_clock::time_point lastLook_{};  // for waiters

    std::mutex stateLock_;  // guards the thread handle
    std::condition_variable changed_;
    std::thread thread_;
    bool active_ = false;  // the handle is set: the thread has not passed its end
    std::recursive_mutex critical_;
    ZTLockWaitHook waitHook_ = nullptr;
    void* waitContext_ = nullptr;
};
