/*
 * Drives the export wizard. The form model keeps a copy of the result, the chosen format, fields,
 * delimiter, scope and destination, and doApply turns them into a writer that it hands to an
 * export job. TdlgExport makes a fresh form model for each execute and passes its saved options
 * in; after an Export, but not after a copy or cut, it keeps the user's choices for the next time.
 * The setters mark their page valid again and notify the view. A refusal marks the page invalid,
 * warns when it has a reason, and returns false, so the wizard stays open.
 */
#include "dialogs/export/dlg_export.h"

#include "dialogs/export/zt_manager_export.h"
#include "exchange/ztasciiexport.h"
#include "exchange/ztdbfexport.h"
#include "exchange/ztodbcexport.h"
#include "odbc/oconnect.h"
#include "odbc/ofile.h"
#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

// The suffix test is case-sensitive: "a.TXT" does not end with ".txt", so that name picks no
// format.
bool endsWith(const std::string& text, const char* end) {
    const std::string tail(end);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// ---- the form ----

TfrmDlgExportModel::TfrmDlgExportModel(TdlgExport& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgExport", "frmDlgExport.ztr", dialogs, folder), owner_(owner) {
    // An apply is allowed when the component has no OnApply handler.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
    updateImportTo();
}

// Each format has its own block of help topics, and the page number is added to the block's base.
// For example, a DBF page numbered 2 gives 4122. A format not listed here uses the text block.
int TfrmDlgExportModel::helpContext(int format, int page) {
    int base = 4100;  // a text file
    if (format == ZTOptions::kDBF) base = 4120;
    if (format == ZTOptions::kClipboard) base = 4140;
    if (format == ZTOptions::kODBC) base = 4160;
    return base + page;
}

// The pages are set again on every call so their help topics follow the format. ODBC is disabled
// for every other format, and Format is disabled for anything but text.
void TfrmDlgExportModel::updateImportTo() {
    const int f = options_.format;
    wizard().setPages({{caption("tsDestination.Caption"), helpContext(f, kPageDestination)},
                       {caption("tsODBC.Caption"), helpContext(f, kPageODBC)},
                       {caption("tsSelection.Caption"), helpContext(f, kPageSelection)},
                       {caption("tsFormat.Caption"), helpContext(f, kPageFormat)}});
    if (wizard().pageCount() != 4) return;  // before the frame is set up
    wizard().disablePage(kPageODBC, f != ZTOptions::kODBC);
    wizard().disablePage(kPageFormat, f != ZTOptions::kText);
}

// The result is copied, so the caller's result may change later without affecting the form. The
// set name is looked up only for a result over a set. It is converted from ANSI, and a missing
// name gives an empty string.
int TfrmDlgExportModel::execute(ZTResult* result, bool toClipboard, bool cut, DialogForms* forms) {
    result_.copy(*result);
    toClipboard_ = toClipboard;
    cut_ = cut;
    ZTStr name;
    if (result_.isValid() && result_.getSetMember() != 0)
        (void)result_.getFile()->findSetName(result_.getSetMember(), &name);
    setName_ = ansiToUtf8(std::string_view(name.text ? name.text : "", name.length));
    if (!toClipboard) {
        reset();
        return showModal(forms);
    }
    // Copy and Cut: the marked records, at once; nothing without a mark.
    if (!result_.hasMarks()) return kModalCancel;
    // A copy or cut fixes its own options (names on, structure fields, the selection) and marks
    // every page valid, so no page blocks the immediate apply.
    fileName_.clear();
    options_.exportNames = true;
    options_.format = ZTOptions::kClipboard;
    options_.fields = ZTOptions::kStructureFields;
    scope_ = kScopeSelection;
    wizard().initialize(true);
    wizard().setAllPagesStatus(true);
    return callApply() ? kModalOk : kModalCancel;
}

void TfrmDlgExportModel::reset() {
    windowCaption_ = messageText(line(export_line::kExportFrom), {setName_});
    connection_.clear();
    odbcSource_.clear();
    // Default scope: two or more marks, or all records marked, choose the selection. A single mark
    // does not, so the scope falls back to the whole set or the search result.
    if (result_.getMarkCount() >= 2 || result_.isAllMarked())
        scope_ = kScopeSelection;
    else if (result_.isWholeSet())
        scope_ = kScopeWholeSet;
    else
        scope_ = kScopeSearchResult;
    wizard().initialize(true);
    wizard().setAllPagesStatus(true);
    updateImportTo();
    notify();
}

void TfrmDlgExportModel::setFormat(int format) {
    // A format outside the four known ones is ignored, and the previous format stays.
    if (format != ZTOptions::kText && format != ZTOptions::kDBF &&
        format != ZTOptions::kClipboard && format != ZTOptions::kODBC)
        return;
    options_.format = format;
    wizard().setPageStatus(true, kPageDestination);
    updateImportTo();
    notify();
}

void TfrmDlgExportModel::setFields(int fields) {
    // Any value other than all fields means structure fields, just as any delimiter other than
    // comma below means tab.
    options_.fields = fields == ZTOptions::kAllFields ? fields : ZTOptions::kStructureFields;
    notify();
}

void TfrmDlgExportModel::setDelimiter(int delimiter) {
    options_.delimiter = delimiter == ZTOptions::kComma ? delimiter : ZTOptions::kTab;
    notify();
}

void TfrmDlgExportModel::setExportNames(bool on) {
    options_.exportNames = on;
    notify();
}

void TfrmDlgExportModel::setScope(int scope) {
    if (scope != kScopeSelection && scope != kScopeWholeSet && scope != kScopeSearchResult) return;
    scope_ = scope;
    wizard().setPageStatus(true, kPageSelection);
    notify();
}

void TfrmDlgExportModel::setFileName(const std::string& name) {
    fileName_ = name;
    wizard().setPageStatus(true, kPageDestination);
    // A known extension also picks the format, so "out.dbf" switches to DBF. Other names keep the
    // current format.
    if (endsWith(name, ".txt"))
        setFormat(ZTOptions::kText);
    else if (endsWith(name, ".dbf"))
        setFormat(ZTOptions::kDBF);
    notify();
}

void TfrmDlgExportModel::setTableName(const std::string& name) {
    tableName_ = name;
    wizard().setPageStatus(true, kPageODBC);
    notify();
}

void TfrmDlgExportModel::browse() {
    FileChooser chooser;
    chooser.title = caption("SaveTitle");
    chooser.filter = caption("SaveFilter");
    // Filter 1 is offered for text and filter 2 for every other format.
    chooser.filterIndex = options_.format == ZTOptions::kText ? 1 : 2;
    chooser.path = fileName_;
    if (std::optional<std::string> chosen = dialogs().saveFile(chooser)) setFileName(*chosen);
}

void TfrmDlgExportModel::setConnection(const std::string& fullConnection) {
    connection_ = fullConnection;
    odbcSource_ = sourceLabel(fullConnection);
    wizard().setPageStatus(true, kPageODBC);
    notify();
}

bool TfrmDlgExportModel::selectODBCSource() {
    // No text: the connect prompt lets the user pick or make a source.
    OFile source;
    if (!source.open("", 1, 0)) return false;
    const std::string full = source.getFullConnectionString();
    source.close();
    setConnection(full);
    return true;
}

// The extension is added only when the last path part has no dot. For example, "dir.v2/out"
// becomes "dir.v2/out.txt", while "out.csv" stays as it is.
std::string TfrmDlgExportModel::checkDestName(const std::string& name, const char* ext) {
    const std::size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.find('.') != std::string::npos) return name;
    return name + "." + ext;
}

bool TfrmDlgExportModel::refuse(int page) {
    wizard().setPageStatus(false, page);
    notify();
    return false;
}

bool TfrmDlgExportModel::refuse(int page, size_t why) {
    (void)showWarning(export_line::kWarning, why, kBoxIconWarning);
    return refuse(page);
}

bool TfrmDlgExportModel::doApply() {
    using namespace export_line;
    // A refused apply may run again: the result as given stays.
    ZTResult result;
    result.copy(result_);
    int scope = scope_;
    // A search-result scope becomes a selection on the copy after clearMarks(true). The check
    // below refuses the apply if that leaves no marks.
    if (scope == kScopeSearchResult) {
        result.clearMarks(true);
        scope = kScopeSelection;
    } else if (scope == kScopeWholeSet && !result.isWholeSet() && result.getSetMember() != 0) {
        // The set itself, not the search its list shows.
        result.setWholeSet(result.getSetMember());
    }
    if (scope == kScopeSelection && !result.hasMarks()) return refuse(kPageSelection, kNoRecord);

    std::unique_ptr<TZTClientExport> writer;
    int page = kPageDestination;
    switch (options_.format) {
        case ZTOptions::kClipboard:
            // The clipboard writer has no file name, always writes field names, and is passed the
            // cut flag.
            writer = std::make_unique<TZTAsciiExport>("", true, false, &owner_, &result, cut_);
            break;
        case ZTOptions::kText:
        case ZTOptions::kDBF: {
            if (fileName_.empty()) return refuse(kPageDestination, kNoFileName);
            const bool text = options_.format == ZTOptions::kText;
            // The completed name is stored back, so the overwrite question and any later attempt
            // both see the full name.
            fileName_ = checkDestName(fileName_, text ? "txt" : "dbf");
            if (text)
                writer = std::make_unique<TZTAsciiExport>(fileName_.c_str(), options_.exportNames,
                                                          options_.delimiter == ZTOptions::kComma,
                                                          &owner_, &result, cut_);
            else
                writer = std::make_unique<TZTDBFExport>(fileName_.c_str());
            break;
        }
        case ZTOptions::kODBC:
            page = kPageODBC;
            if (connection_.empty()) return refuse(kPageODBC, kNoSource);
            if (tableName_.empty()) return refuse(kPageODBC, kNoTableName);
            writer = std::make_unique<TZTODBCExport>(connection_.c_str(), tableName_.c_str());
            break;
        default:
            return refuse(kPageDestination);
    }
    // An existing ODBC table is always refused. An existing file is overwritten only after the
    // user answers Yes.
    if (writer->destinationExist()) {
        if (options_.format == ZTOptions::kODBC) return refuse(page, kTableExists);
        if (showWarning(kWarning, kOverwrite, kBoxYesNo | kBoxIconWarning) != kBoxResultYes)
            return refuse(page);
    }

    std::string title;
    if (options_.format == ZTOptions::kClipboard)
        title = expandLineEscapes(line(cut_ ? kCutting : kCopying));
    else
        title = messageText(line(kExporting), {setName_});
    ExportReport report{&dialogs(), expandLineEscapes(line(kExport)),
                        expandLineEscapes(line(kFailed)), expandLineEscapes(line(kLosses)),
                        expandLineEscapes(line(kLossyValues))};
    // The job takes ownership of the writer, and OnJobStarted sees the job before any record is
    // exported. When exportRecords fails, the job is deleted here and the selection page is
    // refused for having no record. On success the job is not deleted here.
    auto* job = new TZTManagerExport(owner_.batchOwner(), std::move(writer), title, report);
    if (owner_.OnJobStarted) owner_.OnJobStarted(job);
    if (!job->exportRecords(&result, options_.fields, scope)) {
        delete job;
        return refuse(kPageSelection, kNoRecord);
    }
    return true;
}

// ---- the component ----

TdlgExport::TdlgExport(const TZTBatchOwner& owner, DialogService& dialogs,
                       const std::string& folder)
    : owner_(owner), dialogs_(dialogs), folder_(folder) {}

TdlgExport::~TdlgExport() = default;

int TdlgExport::execute(ZTResult* result, bool toClipboard, bool cut) {
    // A null or invalid result cancels without making a form.
    if (result == nullptr || !result->isValid()) return kModalCancel;
    form_ = std::make_unique<TfrmDlgExportModel>(*this, dialogs_, folder_);
    form_->setOptions(options_);
    const int modal = form_->execute(result, toClipboard, cut, forms_);
    // A copy or a cut sets its own options: the Export's stay.
    if (!toClipboard) options_ = form_->getOptions();
    form_.reset();
    return modal;
}

bool TdlgExport::doApply() {
    // Between executes there is no form, so an apply then returns false.
    return form_ ? form_->doApply() : false;
}

}  // namespace qv
