/*
 * Runs the print jobs on a batch worker. print counts the job and starts one pass over the result.
 * aboutTreatment builds the document title from the set's name plus the subclass suffix.
 * browseTreatmentStart opens the canvas through the opener and lets the subclass set up its
 * layout; browsingTreatment hands each record to printRecord, and browsedTreatment ends or aborts
 * the document. endTreatment releases the running count, calls OnEnded and shows the report's
 * message box on failure. fail keeps the first reason and stops the batch, so later hooks see
 * failed_ and skip their work.
 */
#include "dialogs/printer/print_jobs.h"

#include <algorithm>
#include <climits>

#include "platform/ansi_text.h"
#include "platform/message_format.h"
#include "ui/controls/zt_label_paint.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/records/ztcache.h"

namespace qv {

namespace {

// Raised by print and lowered once per job, either in endTreatment or in the destructor; counted_
// keeps the two from both lowering it.
std::atomic<int> gRunning{0};

// A null display text becomes an empty string, since constructing std::string from a null pointer
// is undefined.
std::string stored(const char* text) {
    return text ? std::string(text) : std::string();
}

// The field list a record reads, on the worker's database.
ZTSet fieldSet(ZTFile* file, const std::vector<uint32_t>& fields) {
    ZTSet set(file);
    for (uint32_t id : fields) set.add(id, false);
    return set;
}

}  // namespace

int printJobsRunning() {
    return gRunning.load();
}

// ---- what both share ----

TPrintJob::TPrintJob(const TZTBatchOwner& owner, PrintCanvasOpener canvas, std::string title,
                     PrintReport report, std::string suffix)
    : TZTBatch(owner, true, true, 500),
      opener_(std::move(canvas)),
      title_(std::move(title)),
      suffix_(std::move(suffix)),
      report_(std::move(report)) {}

// stopWorkers comes first so no hook is still using canvas_ when it is aborted here.
TPrintJob::~TPrintJob() {
    // The worker may be inside a hook; a document not ended by now prints nothing.
    stopWorkers();
    if (canvas_) canvas_->abortDoc();
    // Reached only when endTreatment never ran, which would have cleared counted_.
    if (counted_) --gRunning;
}

bool TPrintJob::print(ZTResult* result, bool selectionOnly) {
    // An invalid result, or a selection-only print with no marks, starts nothing and leaves the
    // running count untouched.
    if (result == nullptr || !result->isValid() || (selectionOnly && !result->hasMarks()))
        return false;
    // Counted before start, so printJobsRunning already includes the job when the worker begins.
    counted_ = true;
    ++gRunning;
    (void)start(result, selectionOnly, 1, 0, false, false, false, false);
    return true;
}

void TPrintJob::aboutTreatment(ZTResult* result) {
    ZTStr name;
    // With no set member the name stays empty and the title is the suffix alone, for example " -
    // List".
    if (result->getSetMember() != 0)
        (void)result->getFile()->findSetName(result->getSetMember(), &name);
    documentTitle_ =
        ansiToUtf8(std::string_view(name.text ? name.text : "", name.length)) + suffix_;
}

void TPrintJob::scanTreatmentStart() {
    sendMessageString(title_);
}

void TPrintJob::fail(const std::string& why) {
    // Only the first reason is kept: a later error, such as the canvas's after a failed row, does
    // not replace it.
    failed_ = true;
    if (error_.empty()) error_ = why;
    stopBatch();
}

void TPrintJob::browseTreatmentStart() {
    sendMessageString(title_);
    // A zero abort counter, an aborted batch or an earlier failure opens no document at all.
    if (abortCounter() == 0 || isAborted() || failed_) return;
    file_ = getBrowseTreatmentFile();
    if (file_ == nullptr) return fail("the records could not be read");
    std::string why;
    canvas_ = opener_ ? opener_(documentTitle_, &why) : nullptr;
    // Without an opener, or when the opener leaves the reason empty, the generic reason is used.
    if (!canvas_) return fail(why.empty() ? "the document could not begin" : why);
    startLayout(*canvas_, file_);
}

void TPrintJob::browsingTreatment(uint32_t recordID) {
    if (!canvas_ || failed_) return;
    // The canvas's own error becomes the job's reason; the failed_ guard stops later records from
    // painting before the batch has stopped.
    if (!printRecord(recordID)) fail(canvas_->error());
}

void TPrintJob::browsedTreatment() {
    // A stopped pass ends its document too: the pages so far.
    pages_ = canvas_ ? layoutPages() : 0;
    if (canvas_) {
        if (failed_) {
            // A failed job discards its document rather than ending it.
            canvas_->abortDoc();
        } else if (!canvas_->endDoc()) {
            // Reached only when nothing failed earlier, so the endDoc error is the first reason.
            failed_ = true;
            error_ = canvas_->error();
        }
        canvas_.reset();
    }
    file_ = nullptr;
}

void TPrintJob::endTreatment() {
    if (canvas_) {
        // The pass never ended (the job was stopped before it began browsing).
        canvas_->abortDoc();
        canvas_.reset();
    }
    // Cleared here so the destructor does not lower the count a second time.
    if (counted_) {
        counted_ = false;
        --gRunning;
    }
    // OnEnded runs before the message box, so the listener can already read failed() and error().
    if (OnEnded) OnEnded(*this);
    if (failed_ && report_.dialogs != nullptr) {
        // The message names the report's document when one is given, otherwise the title built in
        // aboutTreatment.
        const std::string document = report_.document.empty() ? documentTitle_ : report_.document;
        (void)report_.dialogs->messageBox(messageText(report_.failed, {document, error_}),
                                          report_.caption, kBoxIconError);
    }
}

// ---- the list ----

TPrintList::TPrintList(const TZTBatchOwner& owner, TZTPrintListStruct params)
    : TPrintJob(owner, params.canvas, params.title, params.report, " - List"),
      params_(std::move(params)) {
    fields_ = params_.fields;
}

TPrintList::~TPrintList() {
    // Stopped in the derived destructor as well, because by the time the base destructor runs this
    // class's members are gone and a hook must not reach them.
    stopWorkers();
}

void TPrintList::startLayout(PrintCanvas& canvas, ZTFile* file) {
    const ZTSet set = fieldSet(file, fields_);
    record_ = std::make_unique<ZTRecord>(file, &set, file->getFieldCache(), nullptr);
    ZTListPrintLayout::Params params;
    params.widths = params_.widths;
    // Missing widths become 120 screen pixels and extra ones are dropped, so there is one per
    // field: with 3 fields and widths {80}, the result is {80, 120, 120}.
    params.widths.resize(fields_.size(), 120);
    params.font = params_.font;
    params.autoSize = params_.autoSize;
    params.displayNames = params_.displayFieldNames;
    for (uint32_t id : fields_) {
        ZTStr name;
        (void)file->findFieldName(id, &name);
        // A field whose name is not found gets an empty heading.
        params.names.emplace_back(name.text ? name.text : "", name.length);
    }
    layout_.start(canvas, std::move(params));
}

bool TPrintList::printRecord(uint32_t recordID) {
    // A list line: the first value of each column's field, as the list shows it.
    record_->read(recordID, true, true, false, true);
    // Reset for each record, so a field this record lacks leaves its column empty.
    cells_.assign(fields_.size(), std::string());
    const uint32_t n = record_->getValueCount();
    for (uint32_t i = 0; i < n; ++i) {
        // Finds the column of the value's field; a field listed twice fills only its first column.
        const int column = [&] {
            const uint32_t field = record_->getTypeID(i);
            for (std::size_t c = 0; c < fields_.size(); ++c)
                if (fields_[c] == field) return int(c);
            return -1;
        }();
        // Values of unlisted fields are skipped, and a column keeps the first non-empty text it
        // gets.
        if (column < 0 || !cells_[size_t(column)].empty()) continue;
        ZTStr text;
        cells_[size_t(column)] = stored(record_->getDisplayText(i, &text, true)->text);
    }
    return layout_.printRow(cells_);
}

// ---- the records ----

TPrintRecords::TPrintRecords(const TZTBatchOwner& owner, TZTPrintRecordsStruct params)
    : TPrintJob(owner, params.canvas, params.title, params.report, " - Records"),
      params_(std::move(params)) {
    fields_ = params_.fields;
}

TPrintRecords::~TPrintRecords() {
    stopWorkers();
}

void TPrintRecords::startLayout(PrintCanvas& canvas, ZTFile* file) {
    const ZTSet set = fieldSet(file, fields_);
    record_ = std::make_unique<ZTRecord>(file, &set, file->getFieldCache(), nullptr);
    layout_.start(canvas, {params_.font, params_.oneRecordPerPage});
}

bool TPrintRecords::printRecord(uint32_t recordID) {
    record_->read(recordID, params_.skipMultipleFields, true, false, false);
    record_->loadAllValues();
    ZTRecordsPrintLayout::Rows rows;
    // Every loaded value becomes one row, in load order, with its field's name.
    const uint32_t n = record_->getLoadedCount();
    for (uint32_t i = 0; i < n; ++i) {
        ZTStr text;
        std::string value = stored(record_->getDisplayText(i, &text, true)->text);
        rows.emplace_back(stored(record_->getFieldName(i)), std::move(value));
    }
    return layout_.printRecord(rows);
}

// ---- the labels ----

TPrintLabels::TPrintLabels(const TZTBatchOwner& owner, TZTPrintLabelsStruct params)
    : TPrintJob(owner, params.canvas, params.title, params.report, " - Labels"),
      params_(std::move(params)) {}

TPrintLabels::~TPrintLabels() {
    stopWorkers();
}

void TPrintLabels::startLayout(PrintCanvas& canvas, ZTFile* file) {
    // A borrowed pointer: the base owns the canvas and resets it when the pass ends.
    canvas_ = &canvas;
    // A label may name any field of the database.
    record_ = std::make_unique<ZTRecord>(file, static_cast<const ZTSet*>(nullptr),
                                         file->getFieldCache(), nullptr);
    walk_ = std::make_unique<LabelSheetWalk>(params_.format);
    // The document begins on its first page; each later page is counted where printRecord opens
    // it.
    pages_ = 1;
    if (params_.test) {
        // Test mode stops after one sheet, across times down with each at least 1: 3 across and 10
        // down stop after 30 labels. The product is taken in long long and capped at UINT32_MAX.
        const long long sheet = static_cast<long long>(std::max(params_.format.NbrAcross, 1)) *
                                std::max(params_.format.NbrDown, 1);
        setAbortCounter(uint32_t(std::min<long long>(sheet, UINT32_MAX)));
    }
}

bool TPrintLabels::printRecord(uint32_t recordID) {
    record_->read(recordID, false, false, false, false);
    record_->loadAllValues();
    ZTRecordLabelValues values(*record_);
    const LabelText label = templateToLabel(params_.units, values);
    const LabelPlace place = walk_->next();
    // The sheet walk decides when a sheet is full and a new page is needed.
    if (place.newPage) {
        if (!canvas_->newPage()) return false;
        ++pages_;
    }
    // Whole device pixels from the paper's corner, truncated as the printer's coordinates are.
    const double ppi = canvas_->ppi();
    // Values are capped at 1e9 before the int conversion so large sizes stay in range: 2.5 inches
    // at 300 ppi gives 750.
    auto pixels = [ppi](double inches) { return int(std::min(inches * ppi, 1e9)); };
    LabelBox box;
    box.left = pixels(place.leftInches);
    box.top = pixels(place.topInches);
    box.width = pixels(params_.format.inches(TZTLabelFormat::LabelWidth));
    box.height = pixels(params_.format.inches(TZTLabelFormat::LabelHeight));
    paintLabel(*canvas_, box, label, params_.font, params_.vertical);
    return true;
}

}  // namespace qv
