#include "dialogs/export/zt_manager_export.h"

#include "platform/ansi_text.h"
#include "platform/message_format.h"

namespace qv {

std::string lossesText(const ExportReport& report, const ZTExportResult& outcome) {
    std::string text = messageText(report.losses, {outcome.cutValues, outcome.droppedFields});
    if (outcome.lossyValues.empty() || report.lossy.empty()) return text;
    std::string named;
    for (std::size_t i = 0; i < outcome.lossyValues.size(); ++i) {
        if (i == TZTClientExport::kLossyNamed) {
            named += ", ...";
            break;
        }
        const auto& [field, value] = outcome.lossyValues[i];
        if (i > 0) named += ", ";
        named += "\"" + ansiToUtf8(value) + "\" (" + ansiToUtf8(field) + ")";
    }
    return text + "\n" + messageText(report.lossy, {named});
}

TZTManagerExport::TZTManagerExport(const TZTBatchOwner& owner,
                                   std::unique_ptr<TZTClientExport> writer, std::string title,
                                   ExportReport report)
    : TZTBatch(owner, true, true, 500),
      writer_(std::move(writer)),
      title_(std::move(title)),
      report_(std::move(report)) {}

TZTManagerExport::~TZTManagerExport() {
    // The worker may be inside a hook; a job deleted before its end drops its temporary.
    stopWorkers();
    if (writer_ && !closed_) (void)writer_->close(false);
}

bool TZTManagerExport::exportRecords(ZTResult* result, int fieldsMode, int scope) {
    const bool selectionOnly = scope == 1;
    if (!writer_ || !result || !result->isValid() || (selectionOnly && !result->hasMarks()))
        return false;
    fieldsMode_ = fieldsMode;
    opened_ = false;
    // Text of the structure's fields needs no look at the records before it writes them.
    const bool onePass = !writer_->needsStructure() && fieldsMode == ZTExportFields::kStructureOnly;
    phase_ = onePass ? 1 : 0;
    (void)start(result, selectionOnly, onePass ? 1 : 2, 0, false, false, false, false);
    return true;
}

void TZTManagerExport::aboutTreatment(ZTResult* result) {
    setID_ = result->getSetMember();
}

void TZTManagerExport::scanTreatmentStart() {
    sendMessageString(title_);
    // On the worker, at the scan's first report. The scan's own copy is in the middle of its
    // walk: the writer reads a copy of its own.
    ZTFile* scanning = getScanTreatmentFile();
    if (phase_ != 1 || !writer_->readsWhileScanning() || abortCounter() == 0 || isAborted() ||
        failed_ || scanning == nullptr || !pFctsRunThread())
        return;
    own_.reset(scanning->duplicate(0));
    streamed_ = true;
    if (!openWriter(own_.get())) return;
    if (setStructureSet())
        writer_->scanStarted(own_.get(), fields_->fieldIDs);
    else
        (void)fail();
}

void TZTManagerExport::scanningTreatment(uint32_t recordID) {
    if (!streamed_ || failed_) return;
    if (!writer_->scanned(recordID)) {
        (void)fail();
        return;
    }
    ++written_;
}

void TZTManagerExport::scannedTreatment() {
    // A walk that was stopped gave only some of the records: the export does not complete.
    if (!streamed_ || failed_ || abortCounter() == 0) return;
    if (!writer_->scanEnded()) {
        (void)fail();
        return;
    }
    streamEnded_ = true;
    // Every record is the writer's now: it ends here, before the walk's copy of the database
    // opens and its pass goes over the records once more for nothing. A scan that could not
    // run found none, and ends nothing.
    if (!isAborted()) closeWriter(opened_ && written_ == int64_t(getRecordIDs().size));
}

bool TZTManagerExport::fail() {
    failed_ = true;
    stopBatch();
    return false;
}

void TZTManagerExport::browseTreatmentStart() {
    sendMessageString(title_);
    // The scan handed the writer every record: the walk has nothing left to do.
    if (streamed_) endBrowse();
    // A stopped job, or one whose records could not be found, makes no destination.
    if (abortCounter() == 0 || isAborted() || failed_ || streamed_) return;
    if (!opened_ && !openWriter(getBrowseTreatmentFile())) return;
    if (phase_ == 1 && !setStructureSet()) (void)fail();
    if (phase_ == 1 && !failed_) writer_->expectRecords(getRecordIDs().data, getRecordIDs().size);
}

bool TZTManagerExport::openWriter(ZTFile* file) {
    opened_ = true;  // closed at the end, whatever happens from here
    fields_ = std::make_unique<ZTExportFields>(file, setID_, fieldsMode_);
    return (file != nullptr && writer_->open(file)) || fail();
}

bool TZTManagerExport::setStructureSet() {
    if (!writer_->needsStructure() && fieldsMode_ == ZTExportFields::kStructureOnly)
        fields_->useStructure();
    return writer_->setStructure(&fields_->fieldIDs, &fields_->infos);
}

void TZTManagerExport::browsingTreatment(uint32_t recordID) {
    if (failed_ || !fields_ || streamed_) return;
    if (phase_ == 0) {
        fields_->getRecordInfo(recordID);
        return;
    }
    if (!writer_->set(recordID)) {
        (void)fail();
        return;
    }
    ++written_;
}

void TZTManagerExport::browsedTreatment() {
    if (phase_ == 0) {
        phase_ = 1;
        return;
    }
    // On the worker: the destination is put in place (or the clipboard filled) here, not on the
    // window's thread.
    closeWriter(opened_ && !failed_ && written_ == int64_t(getRecordIDs().size) &&
                (!streamed_ || streamEnded_));
}

void TZTManagerExport::closeWriter(bool complete) {
    if (closed_ || !writer_) return;
    closed_ = true;
    const bool ok = writer_->close(complete);
    outcome_.completed = complete && ok;
    if (complete && !ok) failed_ = true;
}

void TZTManagerExport::endTreatment() {
    closeWriter(false);
    outcome_.records = written_;
    outcome_.stopped = !outcome_.completed && !failed_ && abortCounter() == 0;
    if (writer_) {
        outcome_.cutValues = writer_->getCutValues();
        outcome_.droppedFields = writer_->getDroppedFields();
        outcome_.lossyValues = writer_->getLossyValues();
        if (failed_) outcome_.error = writer_->getError();
    }
    if (!outcome_.completed && !outcome_.stopped && outcome_.error.empty())
        outcome_.error = "the records could not be read";
    writer_.reset();
    fields_.reset();
    own_.reset();
    if (OnEnded) OnEnded(outcome_);
    DialogService* dialogs = report_.dialogs;
    if (dialogs == nullptr || outcome_.stopped) return;
    if (!outcome_.completed)
        (void)dialogs->messageBox(messageText(report_.failed, {outcome_.error}), report_.caption,
                                  kBoxIconError);
    else if (outcome_.cutValues > 0 || outcome_.droppedFields > 0)
        (void)dialogs->messageBox(lossesText(report_, outcome_), report_.caption, kBoxIconWarning);
}

}  // namespace qv
