#pragma once
// TZTBatch: a long operation (count, delete, rename, import, export, maintenance, backup) that
// drives one of the engine's workers and turns each report of the worker into one of its own
// hooks. The worker runs on its own thread; the hooks run either on that thread
// (pFctsRunThread) or, one at a time, on the user-interface thread through messages to the
// owner window. The job also tells the owner what its status entry shows: its start (0x8065),
// percentages (0x8066), passes (0x8067), texts (0x8069) and its end (0x8068, always last).
//
// A job runs a scan of a result (kind bScan) followed by browse passes over the identifiers the
// scan kept (bBrowse), the browse passes alone over identifiers known already, or one given
// worker (bThread). It stops when its abort counter reaches 0; the end-of-pass hooks still run.
// With the hooks on the worker, the first browse pass after a scan runs on the scan's thread
// as soon as the scan ends, with no hand-over to the user-interface thread or a new thread.
//
// A given worker may report its progress while it holds the database's lock (an import between
// rows), and the window may be waiting for that lock to write: its progress report never waits
// for the window. When the window has not yet taken the previous hook, the report runs no hook
// of its own (a progress hook still queued runs with the newest progress) and counts against
// the abort counter at once; the percent still goes to the status entry.
//
// Messages name the job by its id (JobDirectory), never by its address. A hook handed to the
// user-interface thread travels as a posted message whose payload wakes the worker when it is
// freed: after its hook ran, or undelivered (the job, the window or the pump gone), which stops
// the job. The worker waits on that payload's condition, never by polling, and posts the next
// hook only once the previous one was freed, so at most one hook message of a job is queued.
//
// Threads: the user-interface thread makes, starts, confirms, ends and deletes jobs; the worker
// calls ztCallback. A subclass whose hooks run on the worker calls stopWorkers() first in its
// own destructor: the worker may be inside one of its hooks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/timer.h"
#include "platform_qt/job_directory.h"
#include "platform_qt/message.h"
#include "platform_qt/message_pump.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/jobs/ztthread.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztarray.h"

namespace qv {

// The window a job reports to, and the services it runs on.
struct TZTBatchOwner {
    MessagePump& pump;
    ReceiverHandle window;
    JobDirectory& jobs;
    TimerService& timers;
    Clock& clock;
    // The window's database open at a path now (null: none). A job that waited for its
    // go-ahead takes its database from here again: the window may have closed and opened it
    // meanwhile (an automatic backup runs first). Without it the job keeps the one it had.
    std::function<ZTFile*(const std::string& path)> fileOf = nullptr;
};

class TZTBatch : public JobEndpoint {
  public:
    enum eProcess : uint8_t { bScan = 0, bBrowse = 1, bThread = 2, bFinished = 3 };
    static constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

    TZTBatch(const TZTBatchOwner& owner, bool pFctsRunThread, bool autoDelete, uint32_t timeSlice);
    ~TZTBatch() override;
    TZTBatch(const TZTBatch&) = delete;
    TZTBatch& operator=(const TZTBatch&) = delete;

    // Back to a job that has not started; it gets a new id, so that what is still queued for
    // its previous run finds nothing.
    void reset(const TZTBatchOwner& owner, bool pFctsRunThread, bool autoDelete,
               uint32_t timeSlice);

    // A job of the given worker (taken over). False when nothing started: no worker, or it
    // could not start and the job ended at once.
    bool start(std::unique_ptr<ZTThread> thread, bool countJob, bool confirm);
    // A job over a result. False when nothing was posted and no worker started: selectionOnly
    // without marks, or browse passes alone with none to make (endTreatment ran).
    bool start(ZTResult* result, bool selectionOnly, int passes, int noScan, bool allowDuplicates,
               bool lockWhileScanning, bool lockWhileBrowsing, bool confirm);
    // The owner's go-ahead for a start that asked for one (0x807B).
    void confirmStart() override;
    // Stops the workers' walks (they report their ends).
    void interrupt();
    void stopBatch() { setAbortCounter(0); }
    // The browse pass running now ends at its next record as an interrupted one does (no
    // abort, its end hooks run): for a job that needs nothing more of its records, which the
    // scan gave it already. Any thread.
    void endBrowse() { browseEnded_.store(true); }
    // The job takes n more reports; the n-th runs its hook (unless it is a progress report the
    // window could not take yet) and stops the worker. 0 stops at the next report. Any thread.
    void setAbortCounter(uint32_t n) override;

    ZTFile* getFile() const { return jobFile_; }
    ZTFile* getScanTreatmentFile() const;
    ZTFile* getBrowseTreatmentFile() const;

    // The treatment file's lock, held across records. Once a time slice has passed since it
    // was taken, unlock gives it up when another handle waits for it (looked for at most every
    // few milliseconds); nobody waiting, the job keeps it until the end of the pass or, at
    // the longest, kLongestHoldMilliseconds, when it commits anyway.
    static constexpr int64_t kLongestHoldMilliseconds = 4000;
    void lock();
    void unlock();
    // The releases of the lock whose commit succeeded since the start: what the job wrote
    // before the last of them is in the database.
    uint32_t commits() const { return commits_.load(); }
    // A release of the lock whose commit failed: what the job wrote since the last good commit
    // was dropped. The job stops, and its end message carries kEndCommitFailed.
    bool commitFailed() const { return commitFailed_.load(); }
    static constexpr uint32_t kEndCommitFailed = 1;
    // The worker's lock, when hooks run on the worker.
    void startCritical();
    void endCritical();

    // Reports to the owner. Any thread.
    void setPercent(int percent);  // clamped to 0..100
    void simulProgress(int intervalMs);
    void sendMessageString(const std::string& text, bool noSteps = false);
    void sendRefreshInfo(const ZTRefreshInfo& info);
    // Waits until the owner closed the database (0x806B); false when it was not delivered.
    bool sendCloseFile(const std::string& path, bool flag);
    void sendReleaseFile(const std::string& path, bool flag);

    // Deletes the job on the user-interface thread.
    void destruct();
    // The end of a pass; user-interface thread.
    void endThread();

    // The hook runners, in the thread the hooks run in.
    void iScanTreatmentStart();
    void iScanningTreatment(uint32_t recordID);
    void iScannedTreatment();
    void iBrowseTreatmentStart();
    void iBrowsingTreatment(uint32_t recordID);
    void iBrowsedTreatment();
    void iThreadStart();
    void iThreadInProgress(uint32_t progress);
    void iThreadFinished();

    // The engine's callback; job is the TZTBatch.
    static uint32_t ztCallbackEntry(uint32_t code, uintptr_t a, uintptr_t b, void* job);
    uint32_t ztCallback(uint32_t code, uintptr_t a, uintptr_t b);

    void handleJobMessage(Message& message) override;

    JobId id() const { return id_; }
    eProcess process() const { return eProcess(process_.load()); }
    int percent() const;
    uint32_t abortCounter() const { return abortCounter_.load(); }
    bool isAborted() const { return aborted_.load(); }
    bool isRunning() const { return running_.load(); }
    bool isLocked() const { return locked_.load(); }
    bool hasSimulTimer() const { return simulTimer_ != nullptr; }
    int getSteps() const { return steps_; }
    int getPassesDone() const { return passesDone_.load(); }
    int getPendingKind() const { return pendingKind_; }
    const ZTArray<uint32_t>& getRecordIDs() const { return recordIDs_; }

  protected:
    // The hooks; the base does nothing.
    virtual void aboutTreatment(ZTResult* result);
    virtual void endTreatment();
    virtual void scanTreatmentStart();
    virtual void scanningTreatment(uint32_t recordID);
    virtual void scannedTreatment();
    virtual void browseTreatmentStart();
    virtual void browsingTreatment(uint32_t recordID);
    virtual void browsedTreatment();
    virtual void threadStart();
    virtual void threadInProgress(uint32_t progress);
    virtual void threadFinished();

    // Stops and deletes the workers (and wakes a hand-over that waits).
    void stopWorkers();
    const TZTBatchOwner& owner() const { return *owner_; }
    bool pFctsRunThread() const { return pFctsRunThread_; }

    uint32_t endCode = 0;  // sent with the end message

  private:
    struct Gate;
    struct HandOver;

    void create();
    // Gives the held lock up; a failed commit stops the job.
    void releaseLock();
    void setProcess(eProcess p);
    void startBrowse();
    void sendEndThread();
    void sendConfirmRequest();
    // A worker that could not start ends its pass at once, as a stopped one would.
    void workerFailed(eProcess kind);
    void checkScanStart();
    void checkBrowseStart();
    void checkThreadStart();
    // Hands a hook to the user-interface thread; false when the job must stop (the message
    // was not delivered, or perRecord and the job was stopped meanwhile). With skipped, a hook
    // the window has not yet taken the last one before is not waited for: nothing is posted,
    // *skipped is set, and the answer is true.
    bool processingTreatment(MessageId message, uintptr_t value, bool perRecord,
                             bool* skipped = nullptr);
    // Counts one report against the abort counter; false when it was the last one allowed.
    bool countReport();
    void simulTimerOnTimer();
    void deleteSimulTimer();
    void post(MessageId id, uintptr_t wParam, intptr_t lParam, Payload payload = {});
    bool dying() const;

    std::optional<TZTBatchOwner> owner_;  // replaced by reset
    JobId id_ = 0;
    std::shared_ptr<Gate> gate_;
    std::stop_source dyingSource_;

    ZTArray<uint32_t> recordIDs_;
    std::unique_ptr<ZTScan> scan_;
    std::unique_ptr<ZTBrowse> browse_;
    std::unique_ptr<ZTThread> thread_;
    std::atomic<uint8_t> process_{bScan};
    // Changes of percent_ and realPercent_: the worker and the timer. percent_ is read without it.
    std::mutex percentLock_;
    std::atomic<int> percent_{0};
    bool realPercent_ = false;
    ZTFile* treatmentFile_ = nullptr;
    ZTFile* jobFile_ = nullptr;
    // How the window has the job file open (tables, indexes, exclusive, read-only), read on its
    // thread: the walk's copy is opened so.
    static constexpr uint32_t kOpenModeBits = 15;
    uint32_t jobMode_ = 0;
    bool autoDelete_ = false;
    bool pFctsRunThread_ = false;
    int passes_ = 0;
    // Counted on the worker when the walk follows the scan on its thread.
    std::atomic<int> passesDone_{0};
    int steps_ = 0;
    bool noScanStep_ = false;
    std::atomic<bool> scanned_{false};
    std::atomic<bool> running_{false};
    uint32_t timeSlice_ = 0;
    int64_t lockTick_ = 0;
    int64_t lastLook_ = 0;  // the last look for a waiting writer
    std::atomic<uint32_t> commits_{0};
    bool lockWhileScanning_ = false;
    bool lockWhileBrowsing_ = false;
    bool selectionOnly_ = false;
    bool countJob_ = false;
    bool jobCounted_ = false;  // addJob done, removeJob not yet
    std::atomic<bool> locked_{false};
    std::atomic<bool> commitFailed_{false};
    std::unique_ptr<Timer> simulTimer_;
    std::atomic<uint32_t> abortCounter_{kUnlimited};
    // A record hook posted to the window has not been counted yet: its report is counted once
    // the hook ran (at the next report), so that a stop the hook asks for holds as it would
    // have for a hook run on the worker. Used by the workers only, one after the other (a new
    // pass's worker may start while the last one returns from its final report).
    std::atomic<bool> uncountedReport_{false};
    std::atomic<bool> aborted_{false};
    // interrupt() was called: a walk running on the scan's thread (which the scan's interrupt
    // waits for) ends at its next record.
    std::atomic<bool> halted_{false};
    std::atomic<bool> browseEnded_{false};  // endBrowse: until the next browse pass starts
    std::atomic<uint32_t> progress_{0};     // the worker's newest progress report
    bool scanStarted_ = false;
    bool browseStarted_ = false;
    bool threadStarted_ = false;
    bool announced_ = false;  // the start message went, the end message not yet
    int pendingKind_ = 3;
    std::unique_ptr<ZTResult> pendingResult_;
    std::string confirmPath_;       // the database a start waiting for its go-ahead is on
    bool allowDuplicates_ = false;  // the scan's
};

}  // namespace qv
