/*
 * Runs record counts without blocking. An identifier list is answered at once; any other result
 * starts a TZTCountBatch, either over a ZTIndexCount worker or as a scan whose hooks add one per
 * record. TdlgCount keeps the ids of the jobs it started, each job removes its own id when
 * destroyed, and the component's destructor detaches the jobs still registered so that none calls
 * it afterwards.
 */
#include "dialogs/count/dlg_count.h"

#include <algorithm>
#include <memory>

namespace qv {

namespace {

std::string setNameOf(ZTFile* file, uint32_t setID) {
    ZTStr name;
    // Empty whenever a piece is missing: no file, set 0, a set not found, or a null text.
    if (!file || setID == 0 || !file->findSetName(setID, &name) || !name.text) return "";
    return std::string(name.text, name.length);
}

}  // namespace

TZTCountBatch::TZTCountBatch(const TZTBatchOwner& owner, TdlgCount* counter, uint32_t setID)
    : TZTBatch(owner, true, true, 500), setID_(setID), counter_(counter) {}

TZTCountBatch::~TZTCountBatch() {
    // The workers stop before the component is told, so no hook still writes the fields while the
    // job is being destroyed.
    stopWorkers();  // the hooks run on the worker
    if (counter_) counter_->jobEnded(id());
}

void TZTCountBatch::aboutTreatment(ZTResult*) {
    count_ = 0;
}

void TZTCountBatch::scanTreatmentStart() {
    scanFile_ = getScanTreatmentFile();
}

void TZTCountBatch::scanningTreatment(uint32_t) {
    ++count_;
}

void TZTCountBatch::scannedTreatment() {
    noteFile(scanFile_);
}

void TZTCountBatch::threadFinished() {
    if (indexCount_ == nullptr) return;
    // Only when counting from the index: the worker's total replaces the scanned count.
    count_ = indexCount_->getCount();
    noteFile(indexCount_->getThreadFile());
}

void TZTCountBatch::noteFile(ZTFile* file) {
    fileName_ = file ? file->getFileName() : "";
    setName_ = setNameOf(file, setID_);
}

void TZTCountBatch::endTreatment() {
    if (counter_ && counter_->OnEndCount) counter_->OnEndCount(count_, fileName_, setName_);
}

TdlgCount::~TdlgCount() {
    // Ids no longer found belong to jobs that already ended.
    for (JobId id : running_)
        if (auto* job = dynamic_cast<TZTCountBatch*>(owner_.jobs.find(id))) job->forgetCounter();
}

void TdlgCount::jobEnded(JobId id) {
    running_.erase(std::remove(running_.begin(), running_.end(), id), running_.end());
}

void TdlgCount::count(ZTResult* result, const std::string& message) {
    if (!result) return;
    ZTFile* file = result->getFile();
    const uint32_t setID = result->getSetMember();
    // A partly marked result becomes all-marked, so every row it lists is counted rather than only
    // the marked ones.
    if (!result->isAllMarked()) result->clearMarks(true);
    if (result->hasIDList()) {
        // An identifier list is counted by its length, answered at once without a job.
        if (OnEndCount)
            OnEndCount(result->getIDCount(), file ? file->getFileName() : "",
                       setNameOf(file, setID));
        return;
    }
    // The index count runs on a copy of the database of its own; one held exclusive has none,
    // and is scanned on the window's handle as before.
    std::unique_ptr<ZTIndexCount> worker;
    if (ZTIndexCount::applies(result)) {
        worker = std::make_unique<ZTIndexCount>(file, true);
        // A worker that got no database copy of its own falls back to a scan.
        if (worker->getThreadFile() == nullptr) worker.reset();
    }
    auto* job = new TZTCountBatch(owner_, this, setID);
    // Recorded before start, because start may end the job at once and its destructor then removes
    // the id from running_.
    lastJob_ = job->id();
    running_.push_back(job->id());
    if (worker) {
        worker->setResult(*result);
        // The raw pointer is taken before the worker is moved into the job.
        job->indexCount_ = worker.get();
        if (!job->start(std::move(worker), false, false)) {
            // Deleted here only while the owner's table still maps the id to this job; otherwise
            // it is left alone.
            if (owner_.jobs.find(lastJob_) == job) delete job;
            return;
        }
        job->sendMessageString(message);
        return;
    }
    if (!job->start(result, true, 0, 0, true, false, false, false)) {
        // Ended at once (a database that cannot be scanned answers 0) or never started.
        if (owner_.jobs.find(lastJob_) == job) delete job;
        return;
    }
    job->sendMessageString(message);
}

}  // namespace qv
