#include "dialogs/delrec/dlg_delrec.h"

#include <algorithm>
#include <vector>

#include "ztdb/records/ztname.h"

namespace qv {

// ---- the job ----

TZTDelRecBatch::TZTDelRecBatch(const TZTBatchOwner& owner, std::string message,
                               std::string trashName, std::string restoredName,
                               const DelRecJobOptions& options)
    : TZTBatch(owner, options.runThread, options.autoDelete,
               options.targetSet != 0 ? kPasteSlice : kDeleteSlice),
      message_(std::move(message)),
      trashName_(std::move(trashName)),
      restoredName_(std::move(restoredName)),
      mode_(options.mode),
      deleteSet_(options.deleteSet),
      sourceSet_(options.sourceSet),
      targetSet_(options.targetSet),
      autoDelete_(options.autoDelete) {}

TZTDelRecBatch::~TZTDelRecBatch() {
    // The worker may be inside a hook.
    stopWorkers();
}

ZTFile* TZTDelRecBatch::file() const {
    if (ZTFile* copy = getBrowseTreatmentFile()) return copy;
    return resultFile_;
}

std::string TZTDelRecBatch::madeSetName(const std::string& format, const char* setName) const {
    std::string name = formatMessage(format, {MessageArg(setName)});
    if (name.size() > kMaxMadeSetName) name.resize(kMaxMadeSetName);
    return name;
}

void TZTDelRecBatch::aboutTreatment(ZTResult* result) {
    if (sourceSet_ == 0) sourceSet_ = result->getSetMember();
    resultFile_ = result->getFile();
}

void TZTDelRecBatch::scanTreatmentStart() {
    sendMessageString(message_);
}

void TZTDelRecBatch::browseTreatmentStart() {
    sendMessageString(message_);
    ZTFile* f = file();
    // The worker's copy is made after a scan from the window's object, which the window may be
    // opening again at that moment: a copy that did not get the database writable with its
    // indexes opens it so.
    if (f != resultFile_ && !(f->isUsable() && !f->isReadOnly()))
        (void)f->open(kOpenTables | kOpenUsable, false);
    writable_ = f->isUsable() && !f->isReadOnly();
    record_ = std::make_unique<ZTRecord>(f, nullptr, f->getFieldCache(), nullptr);
    notice_.reset();
    firstKnown_ = false;
    targetBare_ = false;
    distinctIDs_ = false;
    if (mode_ == drNone && targetSet_ != 0) {
        const ZTArray<uint32_t>& ids = getRecordIDs();
        std::vector<uint32_t> sorted(ids.data, ids.data + ids.size);
        std::sort(sorted.begin(), sorted.end());
        distinctIDs_ = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    if (getRecordIDs().size < kDelRecNoticeLimit) notice_ = std::make_unique<ZTRefreshInfo>();
    // A walk that could not start moves nothing: no set is made for it.
    if (mode_ != drTrash || sourceSet_ == 0 || isAborted() || !writable_) return;
    if (!stepping(Step::trashSet)) return;
    ZTSetDef def(f, f->getFieldCache());
    def.read(sourceSet_);
    if (!f->isTrashSet(sourceSet_))
        trashSet_ =
            def.getTrashID(true, madeSetName(trashName_, def.getName()).c_str(), notice_.get());
    else
        trashSet_ = def.getTrashOwnerID(true, madeSetName(restoredName_, def.getName()).c_str(),
                                        notice_.get());
}

void TZTDelRecBatch::browsingTreatment(uint32_t recordID) {
    ZTFile* f = file();
    // Without the set it goes to, a record stays where it is.
    if (!writable_ || (mode_ == drTrash && trashSet_ == 0)) return;
    if (mode_ == drNone && targetSet_ != 0) {
        joinTarget(f, recordID);
        return;
    }
    // A record deleted since the result was taken gets no membership.
    if (!f->hasRows(recordID)) return;
    record_->read(recordID);
    ZTRefreshInfo* notice = notice_.get();
    // Where it goes first (a membership it has already counts), then out of its set.
    auto attach = [&](uint32_t setID) {
        return stepping(Step::attach) &&
               (record_->attachToSet(setID, notice) || record_->getLastResult() == 0);
    };
    // A record that is not in the set it leaves (the result is another set's, or it left
    // meanwhile) goes to no trash.
    bool member = true;
    if (mode_ == drTrash && sourceSet_ != 0) {
        ZTArray<uint32_t> sets;
        f->getRecordSets(recordID, &sets);
        member = sets.find(sourceSet_) >= 0;
    }
    bool placed = true;
    if (mode_ == drTrash && member) placed = attach(trashSet_);
    if (placed && targetSet_ != 0) placed = attach(targetSet_);
    if (placed && member && mode_ != drNone && sourceSet_ != 0 && stepping(Step::detach))
        (void)record_->detachFromSet(sourceSet_, notice);
}

// A paste that copies: the record joins the target and nothing else changes, so one engine call
// both finds out whether it is still there and joins it.
void TZTDelRecBatch::joinTarget(ZTFile* f, uint32_t recordID) {
    if (!stepping(Step::attach)) return;
    // The target's first field, read once per hold of the lock: only a writer that took the
    // lock in between may have changed it.
    const uint32_t hold = commits();
    if (!firstKnown_ || !isLocked() || hold != firstHold_) {
        firstField_ = f->getSetFirstField(targetSet_);
        // Once the walk has joined records the target has rows: a later hold keeps knowing
        // which only when nobody else wrote in between.
        if (!isLocked())
            targetBare_ = false;
        else if (!firstKnown_)
            targetBare_ = distinctIDs_ && f->hasRowsOfType(targetSet_) == 0;
        else
            targetBare_ = targetBare_ && f->untouchedSinceUnlock();
        firstKnown_ = isLocked();
        firstHold_ = hold;
    }
    bool changed = false;
    if (f->joinExisting(recordID, targetSet_, firstField_, &changed, targetBare_) > 0 && changed &&
        notice_)
        notice_->add(f, recordID, targetSet_, ZTRefreshItem::kAdded);
}

void TZTDelRecBatch::browsedTreatment() {
    ZTFile* f = file();
    // 1. The emptied set goes, unless the job was stopped.
    if (deleteSet_ && sourceSet_ != 0 && abortCounter() > 0 && !isAborted() && writable_)
        (void)f->deleteRecord(sourceSet_, notice_.get());
    // 2.
    if (f && f->isOpen()) (void)f->flush();
    record_.reset();
    // 3. A large pass says only that the database changed; so does a pass whose commit failed
    // (its items may have been dropped).
    toldWhole_ = !notice_ || commitFailed();
    if (toldWhole_) {
        notice_ = std::make_unique<ZTRefreshInfo>();
        notice_->add(f, 0, 0, 0);
    }
    // 4.
    sendRefreshInfo(*notice_);
    notice_.reset();
}

void TZTDelRecBatch::endTreatment() {
    // The pass's last commit comes after its notice: when it failed, what the notice named may
    // have been dropped with it.
    if (!commitFailed() || toldWhole_) return;
    ZTRefreshInfo whole;
    whole.add(resultFile_ ? resultFile_ : getFile(), 0, 0, 0);
    sendRefreshInfo(whole);
}

void TZTDelRecBatch::endOnly(ZTResult* result) {
    aboutTreatment(result);
    writable_ = resultFile_ && resultFile_->isUsable() && !resultFile_->isReadOnly();
    browsedTreatment();
    endTreatment();
    if (autoDelete_) delete this;
}

// ---- the form ----

TfrmDlgDelRecModel::TfrmDlgDelRecModel(TdlgDelRec& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgDelRec", "frmDlgDelRec.ztr", dialogs, folder), owner_(owner) {}

int TfrmDlgDelRecModel::execute(ZTResult* result, const DelRecOptions& options,
                                DialogForms* forms) {
    targetSet_ = options.targetSet;
    deleteSet_ = options.deleteSet;
    isTrash_ = options.isTrash;
    mode_ = options.mode;
    reset(result, options.sourceSet);
    if (options.noDialog) {
        (void)callApply(options.selectionOnly);
        return kModalOk;
    }
    selectedOnly_ = selectedEnabled_;
    notify();
    const int answer = showModal(forms);
    result_.reset();  // a cancelled form keeps nothing either
    return answer;
}

void TfrmDlgDelRecModel::reset(ZTResult* result, uint32_t sourceSet) {
    result_.reset();
    file_ = nullptr;
    selectedEnabled_ = false;
    if (result == nullptr || !result->isValid()) return;
    result_ = std::make_unique<ZTResult>();
    result_->copy(*result);
    file_ = result->getFile();
    sourceSet_ = sourceSet != 0 ? sourceSet : result->getSetMember();
    selectedEnabled_ = result->hasMarks();
}

void TfrmDlgDelRecModel::setSelectedOnly(bool selected) {
    selectedOnly_ = selected && selectedEnabled_;
    notify();
}

bool TfrmDlgDelRecModel::callApply(bool selectionOnly) {
    std::unique_ptr<ZTResult> result = std::move(result_);
    if (!result || file_ == nullptr) return false;
    // Selected records without any: nothing to do.
    if (selectionOnly && !result->hasMarks()) return false;
    // 1. The status text.
    size_t message = delrec_line::kRemoving;
    if (targetSet_ != 0)
        message = mode_ == drNone ? delrec_line::kPastingCopy : delrec_line::kPasting;
    else if (isTrash_ && mode_ != drDetach)
        message = delrec_line::kRestoring;
    // 2. The job.
    TZTDelRecBatch* job =
        owner_.makeJob
            ? owner_.makeJob(owner_.batchOwner(), line(message), line(delrec_line::kTrashName),
                             line(delrec_line::kRestoredName), mode_, deleteSet_, sourceSet_,
                             targetSet_)
            : new TZTDelRecBatch(owner_.batchOwner(), line(message), line(delrec_line::kTrashName),
                                 line(delrec_line::kRestoredName),
                                 DelRecJobOptions{.mode = mode_,
                                                  .deleteSet = deleteSet_,
                                                  .sourceSet = sourceSet_,
                                                  .targetSet = targetSet_});
    lastJob_ = job->id();
    // 3. The set's first field, which the walk of its members needs, into a query without
    // its own list or marks (the query would drop them).
    uint32_t firstField = result->getSetFirstField();
    if (firstField == 0 && result->getSetMember() != 0) {
        firstField = file_->getSetFirstField(result->getSetMember());
        if (firstField != 0 && !result->hasIDList() && !result->hasMarks())
            result->setQuery(result->getText(), result->getSortingField(), result->getSetMember(),
                             firstField, result->getOption(), nullptr);
    }
    // 4. The walk, or (a set without fields has no members) the end work alone. The job deletes
    // itself when it ends.
    if (firstField != 0 || result->hasIDList())
        (void)job->start(result.get(), selectionOnly, 1, 0, false, false, true, false);
    else
        job->endOnly(result.get());
    return true;
}

void TfrmDlgDelRecModel::btnOKClick() {
    (void)callApply(selectedOnly_);
    close(kModalOk);
}

// ---- the component ----

TdlgDelRec::TdlgDelRec(const TZTBatchOwner& owner, DialogService& dialogs,
                       const std::string& folder)
    : owner_(owner), dialogs_(dialogs), folder_(folder) {}

TdlgDelRec::~TdlgDelRec() = default;

TfrmDlgDelRecModel& TdlgDelRec::form() {
    if (!form_) form_ = std::make_unique<TfrmDlgDelRecModel>(*this, dialogs_, folder_);
    return *form_;
}

int TdlgDelRec::execute(ZTResult* result, const DelRecOptions& options) {
    return form().execute(result, options, forms_);
}

}  // namespace qv
