#include "jobs/zt_batch.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>

namespace qv {

// The hand-over of one job: whether the last hook message was freed, and why the worker must
// stop waiting. Shared with the messages, which may outlive the job.
struct TZTBatch::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = true;  // the last hook message was freed after its delivery
    bool lost = false;  // a hook message was freed undelivered
    // Set under the mutex (the waits test it there); the worker reads it at every report
    // without the mutex.
    std::atomic<bool> dying{false};
};

// The payload of a hook message. Freed after the handler ran, or undelivered.
struct TZTBatch::HandOver {
    explicit HandOver(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
    ~HandOver() {
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (delivered)
                gate->taken = true;
            else
                gate->lost = true;
        }
        gate->changed.notify_all();
    }
    std::shared_ptr<Gate> gate;
    bool delivered = false;
};

TZTBatch::TZTBatch(const TZTBatchOwner& owner, bool pFctsRunThread, bool autoDelete,
                   uint32_t timeSlice) {
    reset(owner, pFctsRunThread, autoDelete, timeSlice);
}

TZTBatch::~TZTBatch() {
    stopWorkers();
    // Released before the end message, which says whether its commit failed.
    if (locked_.load()) releaseLock();
    // A job deleted before its end still ends its status entry.
    if (announced_) post(kMsgJobFinished, endCode, intptr_t(id_));
    deleteSimulTimer();
    if (jobCounted_ && jobFile_) jobFile_->removeJob();
    recordIDs_.clear();
    owner_->jobs.remove(id_);
}

void TZTBatch::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->dying = true;
        abortCounter_.store(0);
    }
    gate_->changed.notify_all();
    dyingSource_.request_stop();
    // Each worker has ended before its pointer changes: a worker's last report reads them.
    if (scan_) scan_->interrupt();
    if (browse_) browse_->stop();
    if (thread_) thread_->stop();
    scan_.reset();
    browse_.reset();
    thread_.reset();
}

bool TZTBatch::dying() const {
    return gate_->dying.load();
}

void TZTBatch::reset(const TZTBatchOwner& owner, bool pFctsRunThread, bool autoDelete,
                     uint32_t timeSlice) {
    if (announced_) post(kMsgJobFinished, endCode, intptr_t(id_));
    announced_ = false;
    if (id_ != 0) owner_->jobs.remove(id_);
    owner_.emplace(owner);
    id_ = owner_->jobs.add(this);
    gate_ = std::make_shared<Gate>();
    dyingSource_ = std::stop_source();
    pFctsRunThread_ = pFctsRunThread;
    autoDelete_ = autoDelete;
    timeSlice_ = timeSlice;
    process_.store(bScan);
    treatmentFile_ = nullptr;
    jobFile_ = nullptr;
    jobMode_ = 0;
    confirmPath_.clear();
    running_.store(false);
    lockTick_ = owner_->clock.nowMs();
    lastLook_ = std::numeric_limits<int64_t>::min() / 2;
    commits_.store(0);
    lockWhileScanning_ = false;
    lockWhileBrowsing_ = pFctsRunThread;
    selectionOnly_ = false;
    locked_.store(false);
    commitFailed_.store(false);
    {
        std::lock_guard<std::mutex> lock(percentLock_);
        percent_.store(0);
    }
    abortCounter_.store(kUnlimited);
    uncountedReport_.store(false);
    aborted_.store(false);
    scanStarted_ = browseStarted_ = threadStarted_ = false;
    pendingKind_ = 3;
    pendingResult_.reset();
    endCode = 0;
    interrupt();
}

// ---- starting ----

void TZTBatch::create() {
    announced_ = true;
    post(kMsgJobAdd, uintptr_t(steps_), intptr_t(id_));
}

bool TZTBatch::start(std::unique_ptr<ZTThread> thread, bool countJob, bool confirm) {
    if (!thread) return false;
    thread_ = std::move(thread);
    jobFile_ = treatmentFile_ = thread_->getThreadFile();
    countJob_ = countJob;
    if (jobFile_ && countJob_) {
        jobFile_->addJob();
        jobCounted_ = true;
    }
    selectionOnly_ = false;
    passes_ = 0;
    passesDone_ = 0;
    noScanStep_ = false;
    scanned_.store(false);
    steps_ = 1;
    lockWhileScanning_ = lockWhileBrowsing_ = false;
    process_.store(bThread);  // the start message comes first: no pass message for this one
    {
        std::lock_guard<std::mutex> lock(percentLock_);
        realPercent_ = false;
    }
    create();
    threadStarted_ = false;
    running_.store(true);
    if (confirm) {
        pendingKind_ = bThread;
        sendConfirmRequest();
        return true;
    }
    if (!thread_->start(&ztCallbackEntry, this)) {
        workerFailed(bThread);
        return false;
    }
    return true;
}

bool TZTBatch::start(ZTResult* result, bool selectionOnly, int passes, int noScan,
                     bool allowDuplicates, bool lockWhileScanning, bool lockWhileBrowsing,
                     bool confirm) {
    if (!result) return false;
    const bool hasIDList = result->hasIDList();
    const bool hasMarks = result->hasMarks();
    if (selectionOnly && !hasMarks) return false;
    jobFile_ = result->getFile();
    jobMode_ = jobFile_ ? jobFile_->getOpenMode() & kOpenModeBits : 0;
    countJob_ = !pFctsRunThread_;
    if (jobFile_ && countJob_) {
        jobFile_->addJob();
        jobCounted_ = true;
    }
    selectionOnly_ = selectionOnly;
    halted_.store(false);
    browseEnded_.store(false);
    passes_ = passes;
    lockWhileScanning_ = lockWhileScanning;
    lockWhileBrowsing_ = lockWhileBrowsing;
    passesDone_ = 0;
    steps_ = passes;
    noScanStep_ = true;
    scanned_.store(true);
    {
        std::lock_guard<std::mutex> lock(percentLock_);
        realPercent_ = false;
    }

    const bool wholeResult = !selectionOnly || result->isAllMarked();
    if (noScan == 0 && !hasIDList && wholeResult) {
        steps_ += 1;
        create();
        noScanStep_ = false;
        scanned_.store(false);
        if (!scan_)
            scan_ = std::make_unique<ZTScan>(nullptr, true, false, true, ZTScan::kNoMaximum);
        allowDuplicates_ = allowDuplicates;
        scan_->init(jobFile_, true, !allowDuplicates, true, ZTScan::kNoMaximum);
        treatmentFile_ = pFctsRunThread_ ? scan_->getFile() : jobFile_;
        aboutTreatment(result);
        running_.store(true);
        scanStarted_ = false;
        if (confirm) {
            pendingKind_ = bScan;
            pendingResult_ = std::make_unique<ZTResult>();
            pendingResult_->copy(*result);
            sendConfirmRequest();
            return true;
        }
        // A database closed meanwhile is not opened again behind its owner's back.
        if (!jobFile_ || !jobFile_->isOpen() || !scan_->isValid() ||
            !scan_->queryResult(result, &ztCallbackEntry, this, 1, 0)) {
            workerFailed(bScan);
            return false;
        }
        return true;
    }

    if (passes == 0) {
        // Nothing to walk; the file is not in use after all.
        if (jobCounted_) {
            jobFile_->removeJob();
            jobCounted_ = false;
        }
        endTreatment();
        return false;
    }
    create();
    if (selectionOnly)
        recordIDs_.copyFrom(result->isAllMarked() ? *result->getIDList() : result->getMarks());
    else
        recordIDs_.copyFrom(*result->getIDList());
    browse_ = std::make_unique<ZTBrowse>();
    browse_->setFile(jobFile_, true);
    treatmentFile_ = pFctsRunThread_ ? browse_->getThreadFile() : jobFile_;
    aboutTreatment(result);
    if (confirm) {
        pendingKind_ = bBrowse;
        sendConfirmRequest();
        return true;
    }
    startBrowse();
    return true;
}

void TZTBatch::confirmStart() {
    const int kind = pendingKind_;
    std::unique_ptr<ZTResult> result = std::move(pendingResult_);
    pendingKind_ = 3;
    // The database as the window holds it now; the query is the same.
    if (kind != 3 && owner_->fileOf && !confirmPath_.empty()) {
        ZTFile* now = owner_->fileOf(confirmPath_);
        if (now != jobFile_) {
            jobFile_ = now;
            jobMode_ = now ? now->getOpenMode() & kOpenModeBits : 0;
            // The scan's worker keeps the database it was made on: it is made again.
            if (kind == bScan && scan_ && now) {
                scan_->init(now, true, !allowDuplicates_, true, ZTScan::kNoMaximum);
                treatmentFile_ = pFctsRunThread_ ? scan_->getFile() : jobFile_;
            }
            if (result && now) {
                auto again = std::make_unique<ZTResult>();
                again->reset(now, false);
                again->setQuery(result->getText(), result->getSortingField(),
                                result->getSetMember(), result->getSetFirstField(),
                                result->getOption(), nullptr);
                result = std::move(again);
            }
        }
    }
    switch (kind) {
        case bScan:
            if (!result || !jobFile_ || !jobFile_->isOpen() || !scan_ || !scan_->isValid() ||
                !scan_->queryResult(result.get(), &ztCallbackEntry, this, 1, 0))
                workerFailed(bScan);  // may delete the job
            return;
        case bBrowse:
            startBrowse();
            return;
        case bThread:
            if (!thread_ || !thread_->start(&ztCallbackEntry, this)) workerFailed(bThread);
            return;
        default:
            return;
    }
}

void TZTBatch::startBrowse() {
    passesDone_ += 1;
    browseEnded_.store(false);
    setProcess(bBrowse);
    if (!browse_) {
        browse_ = std::make_unique<ZTBrowse>();
        browse_->setFile(jobFile_, true);
        treatmentFile_ = pFctsRunThread_ ? browse_->getThreadFile() : jobFile_;
    }
    running_.store(true);
    browseStarted_ = false;
    if (!browse_->getThreadFile() ||
        !browse_->start(recordIDs_, &ztCallbackEntry, this, ZTBrowse::kProgressPercent))
        workerFailed(bBrowse);
}

void TZTBatch::workerFailed(eProcess kind) {
    aborted_.store(true);
    switch (kind) {
        case bScan:
            if (!scanStarted_) iScanTreatmentStart();
            scanStarted_ = true;
            iScannedTreatment();
            return;
        case bBrowse:
            if (!browseStarted_) iBrowseTreatmentStart();
            browseStarted_ = true;
            iBrowsedTreatment();
            return;
        case bThread:
            if (!threadStarted_) iThreadStart();
            threadStarted_ = true;
            iThreadFinished();
            return;
        default:
            return;
    }
}

void TZTBatch::setProcess(eProcess p) {
    if (process_.load() == p) return;
    process_.store(p);
    if (p == bFinished) {
        announced_ = false;
        post(kMsgJobFinished, endCode, intptr_t(id_));
    } else {
        post(kMsgJobNextPass, 0, intptr_t(id_));
    }
}

void TZTBatch::interrupt() {
    halted_.store(true);
    if (scan_) scan_->interrupt();
    if (browse_) browse_->stop();
}

void TZTBatch::setAbortCounter(uint32_t n) {
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        abortCounter_.store(n);
        if (n != 0) aborted_.store(false);
    }
    gate_->changed.notify_all();
}

ZTFile* TZTBatch::getScanTreatmentFile() const {
    if (pFctsRunThread_) return scan_ ? scan_->getFile() : nullptr;
    return treatmentFile_;
}

ZTFile* TZTBatch::getBrowseTreatmentFile() const {
    if (pFctsRunThread_) return browse_ ? browse_->getThreadFile() : nullptr;
    return treatmentFile_;
}

// ---- locks ----

void TZTBatch::lock() {
    if (locked_.load() || !treatmentFile_) return;
    lockTick_ = owner_->clock.nowMs();
    if (treatmentFile_->lock(false)) locked_.store(true);
}

void TZTBatch::unlock() {
    if (!locked_.load()) return;
    const int64_t now = owner_->clock.nowMs();
    if (now - lockTick_ <= int64_t(timeSlice_)) return;
    // Held this long, the pass commits even with nobody waiting: a crash loses no more than
    // these seconds of work, and the journal of one commit stays bounded.
    if (now - lockTick_ > kLongestHoldMilliseconds) {
        releaseLock();
        return;
    }
    // A release commits and writes back every changed index block: it is made only for a
    // writer that waits. A look is a system call or two: not one per record.
    if (now - lastLook_ < ZTThread::kWaiterLookMilliseconds) return;
    lastLook_ = now;
    if (treatmentFile_ && !treatmentFile_->othersWaitForLock()) return;
    releaseLock();
}

void TZTBatch::releaseLock() {
    locked_.store(false);
    if (!treatmentFile_) return;
    if (treatmentFile_->unlock()) {
        commits_.fetch_add(1);
        return;
    }
    // The span was dropped: going on would report work that is not in the database.
    commitFailed_.store(true);
    endCode = kEndCommitFailed;
    stopBatch();
}

void TZTBatch::startCritical() {
    if (!pFctsRunThread_) return;
    if (thread_)
        thread_->enterCritical();
    else if (browse_)
        browse_->enterCritical();
    else if (scan_)
        scan_->lock();
}

void TZTBatch::endCritical() {
    if (!pFctsRunThread_) return;
    if (thread_)
        thread_->leaveCritical();
    else if (browse_)
        browse_->leaveCritical();
    else if (scan_)
        scan_->unlock();
}

// ---- reports ----

void TZTBatch::post(MessageId id, uintptr_t wParam, intptr_t lParam, Payload payload) {
    (void)owner_->pump.post(owner_->window, Message{id, wParam, lParam, std::move(payload)});
}

int TZTBatch::percent() const {
    return percent_.load();
}

void TZTBatch::setPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Most reports bring the percent already shown: they take no lock.
    if (percent == percent_.load()) return;
    std::lock_guard<std::mutex> lock(percentLock_);
    if (percent == percent_.load()) return;
    percent_.store(percent);
    realPercent_ = true;
    // Posted under the lock: a simulated tick cannot slip an older percent in behind it.
    post(kMsgJobPercent, uintptr_t(percent), intptr_t(id_));
}

void TZTBatch::simulProgress(int intervalMs) {
    if (simulTimer_) return;
    simulTimer_ =
        std::make_unique<Timer>(owner_->timers, intervalMs, [this] { simulTimerOnTimer(); });
    simulTimer_->start();
}

void TZTBatch::simulTimerOnTimer() {
    bool done;
    {
        std::lock_guard<std::mutex> lock(percentLock_);
        if (realPercent_) {
            realPercent_ = false;
            return;
        }
        const int now = percent_.load();
        if (now < 100) {
            percent_.store(now + 1);
            post(kMsgJobPercent, uintptr_t(now + 1), intptr_t(id_));
        }
        done = now + 1 >= 100;
    }
    if (done) deleteSimulTimer();
}

void TZTBatch::deleteSimulTimer() {
    simulTimer_.reset();
}

void TZTBatch::sendMessageString(const std::string& text, bool noSteps) {
    std::string message = text;
    if (!noSteps) {
        char steps[40];
        std::snprintf(steps, sizeof steps, " (%d/%d)", passesDone_.load() + (noScanStep_ ? 0 : 1),
                      steps_);
        message += steps;
    }
    post(kMsgJobText, 0, intptr_t(id_), Payload::make<std::string>(std::move(message)));
}

void TZTBatch::sendRefreshInfo(const ZTRefreshInfo& info) {
    auto notice = std::make_unique<ZTRefreshInfo>();
    notice->assign(info);
    post(kMsgJobRefresh, 0, intptr_t(id_), Payload(std::move(notice)));
}

bool TZTBatch::sendCloseFile(const std::string& path, bool flag) {
    assert(!running_.load() || !pFctsRunThread_);
    Message m{kMsgJobCloseFile, 0, intptr_t(id_),
              Payload::make<JobFileRequest>(JobFileRequest{path, uint8_t(flag ? 1 : 0)})};
    return owner_->pump.send(owner_->window, std::move(m), dyingSource_.get_token()).has_value();
}

void TZTBatch::sendReleaseFile(const std::string& path, bool flag) {
    post(kMsgJobReleaseFile, 0, intptr_t(id_),
         Payload::make<JobFileRequest>(JobFileRequest{path, uint8_t(flag ? 0 : 1)}));
}

void TZTBatch::sendConfirmRequest() {
    std::string path = treatmentFile_ ? treatmentFile_->getFullPath() : "";
    confirmPath_ = jobFile_ ? jobFile_->getFullPath() : path;
    post(kMsgJobConfirmStart, 0, intptr_t(id_), Payload::make<std::string>(std::move(path)));
}

void TZTBatch::destruct() {
    if (pFctsRunThread_)
        post(kMsgJobDelete, uintptr_t(id_), 0);
    else
        delete this;
}

// ---- the worker's reports ----

uint32_t TZTBatch::ztCallbackEntry(uint32_t code, uintptr_t a, uintptr_t b, void* job) {
    return static_cast<TZTBatch*>(job)->ztCallback(code, a, b);
}

uint32_t TZTBatch::ztCallback(uint32_t code, uintptr_t a, uintptr_t b) {
    if (dying()) return kZTAnswerStop;
    bool stop = false;
    bool counted = false;
    const int percent = int(std::min<uintptr_t>(b, 100));
    switch (code) {
        case kZTCodeScanned:
            assert(process_.load() == bScan);
            checkScanStart();
            if (abortCounter_.load() == 0) {
                stop = true;
            } else {
                if (pFctsRunThread_)
                    iScanningTreatment(uint32_t(a));
                else
                    stop = !processingTreatment(kMsgJobScanning, a, true);
                setPercent(percent);
            }
            break;
        case kZTCodeScanFinished:
            assert(process_.load() == bScan);
            checkScanStart();
            if (scan_) scan_->getIDs(&recordIDs_);
            if (pFctsRunThread_)
                iScannedTreatment();
            else
                (void)processingTreatment(kMsgJobScanned, 0, false);
            break;
        case kZTCodeBrowsed:
            // As a stopped browse ends: no abort, the end hooks run.
            if (halted_.load(std::memory_order_relaxed) ||
                browseEnded_.load(std::memory_order_relaxed))
                return kZTAnswerStop;
            assert(process_.load() == bBrowse);
            checkBrowseStart();
            if (abortCounter_.load() == 0) {
                stop = true;
            } else {
                if (pFctsRunThread_)
                    iBrowsingTreatment(uint32_t(a));
                else
                    stop = !processingTreatment(kMsgJobBrowsing, a, true);
                setPercent(percent);
            }
            break;
        case kZTCodeJobFinished:
            assert(process_.load() == bBrowse || process_.load() == bThread);
            if (browse_ && a == reinterpret_cast<uintptr_t>(browse_.get())) {
                checkBrowseStart();
                if (pFctsRunThread_)
                    iBrowsedTreatment();
                else
                    (void)processingTreatment(kMsgJobBrowsed, 0, false);
            } else if (thread_ && a == reinterpret_cast<uintptr_t>(thread_.get())) {
                checkThreadStart();
                if (pFctsRunThread_)
                    iThreadFinished();
                else
                    (void)processingTreatment(kMsgJobThreadFinished, 0, false);
            }
            break;
        case kZTCodeProgress:
            assert(process_.load() == bThread);
            checkThreadStart();
            if (abortCounter_.load() == 0) {
                stop = true;
            } else {
                if (pFctsRunThread_) {
                    iThreadInProgress(uint32_t(b));
                } else {
                    // The worker may hold the database's lock here, and the window may be
                    // waiting for that lock: the report never waits for the window.
                    progress_.store(uint32_t(b));
                    bool skipped = false;
                    stop = !processingTreatment(kMsgJobThreadProgress, b, true, &skipped);
                    if (!stop && skipped) stop = !countReport();  // no hook to count it after
                    counted = skipped;
                }
                setPercent(percent);
            }
            break;
        default:
            break;
    }
    // A report whose hook was posted is counted when the next report finds it ran; a skipped
    // progress report was counted already.
    if (!stop && !counted && !uncountedReport_) stop = !countReport();
    if (!stop) return 0;
    aborted_.store(true);
    return kZTAnswerStop;
}

void TZTBatch::checkScanStart() {
    if (scanStarted_) return;
    if (pFctsRunThread_)
        iScanTreatmentStart();
    else
        (void)processingTreatment(kMsgJobScanStart, 0, false);
    scanStarted_ = true;
}

void TZTBatch::checkBrowseStart() {
    if (browseStarted_) return;
    if (pFctsRunThread_)
        iBrowseTreatmentStart();
    else
        (void)processingTreatment(kMsgJobBrowseStart, 0, false);
    browseStarted_ = true;
}

void TZTBatch::checkThreadStart() {
    if (threadStarted_) return;
    if (pFctsRunThread_)
        iThreadStart();
    else
        (void)processingTreatment(kMsgJobThreadStart, 0, false);
    threadStarted_ = true;
}

bool TZTBatch::processingTreatment(MessageId message, uintptr_t value, bool perRecord,
                                   bool* skipped) {
    Message m{message, uintptr_t(id_), intptr_t(value), {}};
    if (owner_->pump.isUiThread()) {
        // A worker that runs inline: the hook runs here, as the owner would run it.
        handleJobMessage(m);
        return true;
    }
    std::shared_ptr<Gate> gate = gate_;
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        if (skipped != nullptr && !gate->taken && !gate->lost && !gate->dying) {
            *skipped = true;
            return true;
        }
        // Start and end hooks always run: only a per-record hook gives up for a stop.
        gate->changed.wait(lock, [&] {
            return gate->taken || gate->lost || gate->dying ||
                   (perRecord && abortCounter_.load() == 0);
        });
        if (gate->lost || gate->dying) {
            abortCounter_.store(0);
            aborted_.store(true);
            return false;
        }
        if (!gate->taken) return false;  // stopped: the hook would not run anyway
        gate->taken = false;
    }
    if (uncountedReport_) {
        // The last record hook ran: count its report now, with the stop it may have asked for.
        uncountedReport_.store(false);
        if (!countReport() && perRecord) {  // start and end hooks run whatever the count
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->taken = true;  // nothing posted
            return false;
        }
    }
    m.payload = Payload::make<HandOver>(gate);
    // Undelivered, the payload is freed here and marks the hand-over lost.
    if (owner_->pump.post(owner_->window, std::move(m))) {
        uncountedReport_.store(perRecord);
        return true;
    }
    abortCounter_.store(0);
    aborted_.store(true);
    return false;
}

bool TZTBatch::countReport() {
    uint32_t n = abortCounter_.load();
    // Unlimited stays unlimited: no locked instruction for every record of an ordinary pass.
    if (n == kUnlimited) return true;
    while (n > 0 && !abortCounter_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 1;
}

void TZTBatch::handleJobMessage(Message& message) {
    if (HandOver* handOver = message.payload.get<HandOver>()) handOver->delivered = true;
    const uint32_t value = uint32_t(message.lParam);
    switch (message.id) {
        case kMsgJobScanning:
            iScanningTreatment(value);
            return;
        case kMsgJobScanned:
            iScannedTreatment();
            return;
        case kMsgJobBrowsing:
            iBrowsingTreatment(value);
            return;
        case kMsgJobBrowsed:
            iBrowsedTreatment();
            return;
        case kMsgJobThreadProgress:
            // Reports the worker made while this one waited ran no hook: this one has the newest.
            iThreadInProgress(message.payload.get<HandOver>() ? progress_.load() : value);
            return;
        case kMsgJobThreadFinished:
            iThreadFinished();
            return;
        case kMsgJobEndThread:
            endThread();
            return;
        case kMsgJobScanStart:
            iScanTreatmentStart();
            return;
        case kMsgJobBrowseStart:
            iBrowseTreatmentStart();
            return;
        case kMsgJobThreadStart:
            iThreadStart();
            return;
        default:
            return;
    }
}

// ---- hook runners ----

void TZTBatch::iScanTreatmentStart() {
    scanTreatmentStart();
}

void TZTBatch::iScanningTreatment(uint32_t recordID) {
    if (abortCounter_.load() == 0) return;
    if (lockWhileScanning_) lock();
    scanningTreatment(recordID);
    if (!scanned_.load(std::memory_order_relaxed)) scanned_.store(true);
    unlock();
}

void TZTBatch::iScannedTreatment() {
    const bool walkHere =
        pFctsRunThread_ && !browse_ && passesDone_ < passes_ && !owner_->pump.isUiThread();
    const bool makeWalk = !browse_ && passes_ > 0;
    // The scan's lock is on the scan's copy: given up before the walk's copy takes over.
    if (makeWalk && pFctsRunThread_ && locked_.load()) releaseLock();
    // The hook first: what it hands on from the scan (a copy's last records) is not kept
    // waiting while the walk's copy of the database opens.
    scannedTreatment();
    if (makeWalk) {
        // From the treatment file: on the worker that is the scan's own copy, where the job
        // file is the window's, which only the window's thread may touch. The scan's copy
        // only reads: a walk that writes gets its copy as the window has the database, not
        // read-only first and opened again.
        browse_ = std::make_unique<ZTBrowse>();
        browse_->setFile(treatmentFile_ ? treatmentFile_ : jobFile_, true,
                         lockWhileBrowsing_ ? jobMode_ : 0);
        if (pFctsRunThread_) treatmentFile_ = browse_->getThreadFile();
    }
    if (!walkHere) {
        sendEndThread();
        return;
    }
    // The pass starts here, as endThread and startBrowse would start it on the window's thread.
    passesDone_ += 1;
    browseEnded_.store(false);
    setProcess(bBrowse);
    browseStarted_ = false;
    if (!browse_->getThreadFile() ||
        !browse_->runHere(recordIDs_, &ztCallbackEntry, this, ZTBrowse::kProgressPercent))
        workerFailed(bBrowse);
}

void TZTBatch::iBrowseTreatmentStart() {
    browseTreatmentStart();
}

void TZTBatch::iBrowsingTreatment(uint32_t recordID) {
    if (abortCounter_.load() == 0) return;
    if (lockWhileBrowsing_) lock();
    browsingTreatment(recordID);
    unlock();
}

void TZTBatch::iBrowsedTreatment() {
    browsedTreatment();
    sendEndThread();
}

void TZTBatch::iThreadStart() {
    threadStart();
}

void TZTBatch::iThreadInProgress(uint32_t progress) {
    if (abortCounter_.load() == 0) return;
    threadInProgress(progress);
}

void TZTBatch::iThreadFinished() {
    threadFinished();
    sendEndThread();
}

void TZTBatch::sendEndThread() {
    if (pFctsRunThread_ && !owner_->pump.isUiThread())
        post(kMsgJobEndThread, uintptr_t(id_), 0);
    else
        endThread();
}

void TZTBatch::endThread() {
    running_.store(false);
    if (locked_.load()) releaseLock();
    if (passesDone_ < passes_) {
        startBrowse();
        return;
    }
    if (jobCounted_ && jobFile_) {
        jobFile_->removeJob();
        jobCounted_ = false;
    }
    endTreatment();
    setProcess(bFinished);
    if (autoDelete_) delete this;
}

// ---- the hooks of the base ----

void TZTBatch::aboutTreatment(ZTResult*) {}
void TZTBatch::endTreatment() {}
void TZTBatch::scanTreatmentStart() {}
void TZTBatch::scanningTreatment(uint32_t) {}
void TZTBatch::scannedTreatment() {}
void TZTBatch::browseTreatmentStart() {}
void TZTBatch::browsingTreatment(uint32_t) {}
void TZTBatch::browsedTreatment() {}
void TZTBatch::threadStart() {}
void TZTBatch::threadInProgress(uint32_t) {}
void TZTBatch::threadFinished() {}

}  // namespace qv
