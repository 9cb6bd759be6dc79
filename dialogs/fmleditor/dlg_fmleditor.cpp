/*
 * Runs the formula editor: a form model in which the user picks a field, an action (replace,
 * remove, insert), a scope and a text or formula, plus a batch job that applies the built formula
 * code record by record. reset seeds the form from a result, and each edit calls updateSentence,
 * which rechecks page completeness and rebuilds the sentence preview. doApply converts the texts
 * to Windows-1252, builds the code, scopes a copy of the result and starts a TZTFmlEditorApply.
 * The job counts committed writes and formula errors, then reports to TdlgFmlEditor::jobEnded,
 * which warns the user.
 */
#include "dialogs/fmleditor/dlg_fmleditor.h"

#include <algorithm>
#include <cstring>

#include "platform/ansi_text.h"
#include "ztdb/file/ztids.h"

namespace qv {

namespace {

// The records a walk over every record meets that are the database's own definitions: they
// never take a user's value.
bool isDefinition(uint32_t fieldID) {
    // One loaded value of any of these type IDs is enough for browsingTreatment to skip the whole
    // record.
    return fieldID == ztid::kFieldName || fieldID == ztid::kMacroName ||
           fieldID == ztid::kSetName || fieldID == ztid::kDatabasePath;
}

// Matches only the exact error marker, or the marker followed by a tag escape; other text that
// merely begins the same way is not counted. Null text gives false.
bool startsWithError(const char* text) {
    const size_t n = std::strlen(kFormulaError);
    return text && std::strncmp(text, kFormulaError, n) == 0 &&
           (text[n] == 0 || text[n] == ZTStr::kTagEscape);
}

// The first character of text (UTF-8) that Windows-1252 cannot hold, as text.
std::string badCharacter(const std::string& text) {
    // at is left at the offset where conversion fails; decodeUtf8 then moves end past one code
    // point, or a single byte if it cannot decode. For "a→b", at is 1, end becomes 4, and "→" is
    // returned.
    size_t at = 0;
    (void)utf8ToAnsi(text, &at);
    size_t end = at;
    char32_t cp = 0;
    if (!decodeUtf8(text, end, cp)) end = at + 1;
    return text.substr(at, end - at);
}

}  // namespace

// ---- the job ----

bool TZTFmlEditorApply::KeepErrors::storeResult(ZTRecord* record, uint32_t i, const char* text) {
    // An error result is counted and not stored, so the field keeps its old value.
    if (startsWithError(text)) {
        ++errors;
        return false;
    }
    return ZTFormulaLinks::storeResult(record, i, text);
}

TZTFmlEditorApply::TZTFmlEditorApply(const TZTBatchOwner& owner, std::string message,
                                     TdlgFmlEditor* editor, bool runThread)
    : TZTBatch(owner, runThread, true, 500), message_(std::move(message)), editor_(editor) {
    // The formula sends its stores through links_, where error results are filtered.
    formula_.setLinks(&links_);
}

TZTFmlEditorApply::~TZTFmlEditorApply() {
    // The worker may be inside a hook.
    stopWorkers();
}

void TZTFmlEditorApply::addExpr(const char* code, uint32_t field, ZTFormulaMode mode) {
    (void)formula_.addExpr(code, field, mode);
    // Only the first expression's field becomes field_; later calls leave it as it is.
    if (field_ == 0) field_ = field;
}

ZTFile* TZTFmlEditorApply::file() const {
    // The browse-treatment copy of the database wins when there is one; otherwise the result's own
    // file is used.
    if (ZTFile* copy = getBrowseTreatmentFile()) return copy;
    return resultFile_;
}

void TZTFmlEditorApply::init(ZTFile* file) {
    file_ = file;
    // A bare image reads every value the record holds, whatever set shows it.
    record_ = std::make_unique<ZTRecord>(file, nullptr, file->getFieldCache(), nullptr);
}

void TZTFmlEditorApply::aboutTreatment(ZTResult* result) {
    resultFile_ = result->getFile();
}

void TZTFmlEditorApply::scanTreatmentStart() {
    sendMessageString(message_);
}

void TZTFmlEditorApply::browseTreatmentStart() {
    sendMessageString(message_);
    ZTFile* f = file();
    // A copy that did not get the database writable opens it so (as the window may be opening
    // it again at the moment the copy was made).
    if (f && f != resultFile_ && !(f->isUsable() && !f->isReadOnly()))
        (void)f->open(kOpenTables | kOpenUsable, false);
    // record_ is made only for a usable, writable file; without it browsingTreatment returns at
    // once for every record, and nothing is written.
    if (f && f->isUsable() && !f->isReadOnly()) init(f);
    // A fresh notice collects what this walk's writes change, and browsedTreatment sends it.
    notice_ = std::make_unique<ZTRefreshInfo>();
}

void TZTFmlEditorApply::noteCommits() {
    // The framework gives the lock up between records; a release it counts committed every
    // record written before it (a failed one stops the job).
    const uint32_t commits = this->commits();
    // Only a change in the commit count matters. With 3 writes pending and commits moving from 0
    // to 1, changed grows by 3 and pending_ returns to 0.
    if (commits == seenCommits_) return;
    seenCommits_ = commits;
    outcome_.changed += pending_;
    pending_ = 0;
}

void TZTFmlEditorApply::browsingTreatment(uint32_t recordID) {
    // Once a stop is recorded, any records still delivered are ignored.
    if (!record_ || outcome_.stop != FmlEditorOutcome::Stop::none) return;
    // Runs before reading, so a release made between records credits the writes before it.
    noteCommits();
    // The engine's own records (below the first user ID) are never a user's.
    if (recordID < ztid::kFirstUserRecord) return;
    record_->read(recordID);
    record_->loadAllValues();
    // A definition takes no value: its name is one of its values.
    const uint32_t count = record_->getLoadedCount();
    bool skip = false;
    // The loop ends at the first definition found.
    for (uint32_t i = 0; i < count && !skip; ++i) skip = isDefinition(record_->getTypeID(i));
    // A record deleted since the result was taken has no rows. Only a record without values
    // needs the look: one that has them was there when they were read.
    if (count == 0) {
        ZTArray<ZTFile::RowType> rows;
        file_->getRowTypes(recordID, &rows);
        skip = rows.size == 0;
    }
    if (!skip) {
        (void)formula_.apply(record_.get(), field_);
        (void)record_->recomputeAll();
        if (record_->isModified()) {
            // writing() is asked before every write. A refusal, or a failed write for any reason
            // other than the record being gone, stops the batch; a record that is gone is passed
            // over quietly.
            const bool allowed = writing(recordID);
            if (allowed && record_->write(notice_.get()) > 0) {
                ++pending_;
            } else if (!allowed || record_->getLastResult() != ZTRecord::kErrorRecordGone) {
                // Later records stay untouched.
                outcome_.stop = FmlEditorOutcome::Stop::writeFailed;
                stopBatch();
            }
        }
    }
}

void TZTFmlEditorApply::browsedTreatment() {
    ZTFile* f = file();
    if (f && f->isOpen()) (void)f->flush();
    record_.reset();
    outcome_.errors = links_.errors;
    // The notice is null if browseTreatmentStart never ran, so one is made and sendRefreshInfo
    // always gets one.
    if (!notice_) notice_ = std::make_unique<ZTRefreshInfo>();
    // After a failure the views read the database again as a whole: items may have been lost.
    if (outcome_.stop != FmlEditorOutcome::Stop::none || commitFailed()) notice_->add(f);
    sendRefreshInfo(*notice_);
    notice_.reset();
}

void TZTFmlEditorApply::endTreatment() {
    // The last release has happened: it kept the last span, or dropped it and said so.
    noteCommits();
    // Writes that no release covered are dropped from the count, so changed holds committed
    // records only.
    pending_ = 0;
    if (commitFailed()) {
        outcome_.stop = FmlEditorOutcome::Stop::commitFailed;
        // A release that failed after the walk dropped what the notice announced.
        ZTRefreshInfo whole;
        whole.add(resultFile_);
        sendRefreshInfo(whole);
    }
    if (outcome_.stop == FmlEditorOutcome::Stop::none && abortCounter() == 0)
        outcome_.stop = FmlEditorOutcome::Stop::cancelled;
    // No report is made when editor_ is null.
    if (editor_) editor_->jobEnded(id(), outcome_);
}

// ---- the form ----

TfrmDlgFmlEditorModel::TfrmDlgFmlEditorModel(TdlgFmlEditor& owner, DialogService& dialogs,
                                             const std::string& folder)
    : TDlgFormModel("TfrmDlgFmlEditor", "frmDlgFmlEditor.ztr", dialogs, folder), owner_(owner) {
    // The owner's OnApply hook wins when set; otherwise the form applies on its own with no
    // notice.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : doApply(nullptr); };
    wizard().setPages({{caption("tsTransmutateur.Caption"), kFmlEditorHelp}});
}

TfrmDlgFmlEditorModel::~TfrmDlgFmlEditorModel() = default;

int TfrmDlgFmlEditorModel::execute(ZTResult* result, uint32_t fieldID, uint32_t recordID,
                                   ZTArrayP<ZTStr*>* byHistory, ZTArrayP<ZTStr*>* whatHistory,
                                   DialogForms* forms) {
    // The history lists are kept for doApply to add to. If reset found no valid result, file_
    // stays null and the form is never shown.
    byHistory_ = byHistory;
    whatHistory_ = whatHistory;
    byCombo_.insertHistory(byHistory, true);
    whatCombo_.insertHistory(whatHistory, true);
    reset(result, fieldID, recordID);
    if (!file_) return kModalCancel;
    return showModal(forms);
}

void TfrmDlgFmlEditorModel::reset(ZTResult* result, uint32_t fieldID, uint32_t recordID) {
    // Clearing first means an invalid result leaves no file and no copy behind.
    result_.reset();
    file_ = nullptr;
    if (!result || !result->isValid()) return;
    result_ = std::make_unique<ZTResult>();
    // A private copy; each apply copies it again before scoping.
    result_->copy(*result);
    file_ = result->getFile();
    fieldID_ = fieldID;
    setID_ = result->getSetMember();
    recordID_ = recordID;
    // The scope: the marks when there are several (or all), else the search, else the set.
    selectionEnabled_ = result->hasMarks();
    setEnabled_ = setID_ != 0;
    if (selectionEnabled_ && (result->getMarkCount() > 1 || result->isAllMarked()))
        scope_ = FmlScope::selection;
    else if (!result->isWholeSet() || !setEnabled_)
        scope_ = FmlScope::search;
    else
        scope_ = FmlScope::set;
    wizard().initialize(true);
    wizard().setApplyVisible(true);
    fillFields();
    cbField_.clear();
    if (fieldID != 0) {
        std::string name = lbField_.getNameFromID(fieldID);
        ZTStr stored;
        // A field missing from the list, for instance one outside the set, is named from the
        // database's own store.
        if (name.empty() && file_->findFieldName(fieldID, &stored)) name = stored.text;
        cbField_ = ansiToUtf8(name);
    }
    lbFieldIndex_ = lbField_.getIndexFromID(fieldID);
    translator_ = std::make_unique<ZTTranslate>(file_);
    // A negative action means none has been chosen yet: the first reset picks Replace, and later
    // resets keep the last action.
    if (action_ < 0) action_ = faReplace;
    updateAction();
    // The current string goes to By for an Insert and to What otherwise; the By caret is then
    // placed at its end.
    if (owner_.OnGetCurStr) {
        std::string current = owner_.OnGetCurStr();
        if (action_ == faInsert)
            cbBy_ = std::move(current);
        else
            cbWhat_ = std::move(current);
    }
    bySelStart_ = bySelEnd_ = cbBy_.size();
    updateSentence();
}

void TfrmDlgFmlEditorModel::fillFields() {
    if (!file_) return;
    // File scope, or no set, lists every database field; otherwise only the set's fields are
    // listed. The index is looked up again because the list has changed.
    const bool all = scope_ == FmlScope::file || setID_ == 0;
    if (all)
        (void)lbField_.reset(file_, ZTIDListModel::kDatabaseFields, 0);
    else
        (void)lbField_.reset(file_, ZTIDListModel::kSetFields, setID_);
    lbFieldIndex_ = lbField_.getIndexFromID(fieldID_);
}

std::vector<std::string> TfrmDlgFmlEditorModel::fieldNames() const {
    std::vector<std::string> names;
    for (const std::string& name : lbField_.names()) names.push_back(ansiToUtf8(name));
    return names;
}

// ---- the controls ----

void TfrmDlgFmlEditorModel::setAction(int action) {
    if (action < faReplace || action > faInsert) return;
    action_ = action;
    updateAction();
    updateSentence();
}

void TfrmDlgFmlEditorModel::updateAction() {
    // Replace enables What and By, Remove enables only What and turns the formula option off, and
    // Insert enables only By.
    setWhat(action_ != faInsert);
    setBy(action_ != faRemove);
    formulaEnabled_ = action_ != faRemove;
}

void TfrmDlgFmlEditorModel::setBy(bool on) {
    byEnabled_ = on;
}

void TfrmDlgFmlEditorModel::setWhat(bool on) {
    entireEnabled_ = on;
    // What can be typed only while the entire-text option is off.
    whatEnabled_ = on && !entireTxt_;
}

void TfrmDlgFmlEditorModel::setCbField(std::string text) {
    cbField_ = std::move(text);
    updateSentence();
}

void TfrmDlgFmlEditorModel::setCbWhat(std::string text) {
    cbWhat_ = std::move(text);
    updateSentence();
}

void TfrmDlgFmlEditorModel::setEntireTxt(bool on) {
    entireTxt_ = on;
    whatEnabled_ = entireEnabled_ && !entireTxt_;
    updateSentence();
}

void TfrmDlgFmlEditorModel::setCbBy(std::string text) {
    cbBy_ = std::move(text);
    // The selection is clamped to the new length, so a later insert never reaches past the end.
    bySelStart_ = std::min(bySelStart_, cbBy_.size());
    bySelEnd_ = std::min(bySelEnd_, cbBy_.size());
    updateSentence();
}

void TfrmDlgFmlEditorModel::setBySelection(size_t start, size_t end) {
    // Reversed ends are swapped, so start is never after end.
    if (start > end) std::swap(start, end);
    bySelStart_ = std::min(start, cbBy_.size());
    bySelEnd_ = std::min(end, cbBy_.size());
}

void TfrmDlgFmlEditorModel::setFormula(bool on) {
    formula_ = on;
    updateSentence();
}

void TfrmDlgFmlEditorModel::insert(const std::string& text) {
    // A selection is replaced and the new text becomes the selection; with no selection, text goes
    // in at the caret and the caret moves after it. For "ab" with the caret at 1, inserting "X"
    // gives "aXb" with the caret at 2.
    const bool hadSelection = bySelEnd_ > bySelStart_;
    cbBy_.replace(bySelStart_, bySelEnd_ - bySelStart_, text);
    if (hadSelection) {
        bySelEnd_ = bySelStart_ + text.size();
    } else {
        bySelStart_ += text.size();
        bySelEnd_ = bySelStart_;
    }
    ++byFocus_;
    updateSentence();
}

void TfrmDlgFmlEditorModel::insertField() {
    const std::string name = lbField_.getNameFromIndex(lbFieldIndex_);
    // An empty name, when no field is at the index, inserts nothing.
    if (!name.empty()) insert(ansiToUtf8(name));
}

void TfrmDlgFmlEditorModel::lbFieldDblClick() {
    if (!byEnabled_) return;
    // A field name goes into By as formula text, so formula_ is forced on.
    formula_ = true;
    insertField();
    updateSentence();
}

void TfrmDlgFmlEditorModel::btnInsertFmlClick() {
    if (!owner_.OnInsertFunction || !byEnabled_) return;
    const std::string answer = owner_.OnInsertFunction(file_, setID_, 1, recordID_);
    // An empty answer leaves By unchanged.
    if (answer.empty()) return;
    formula_ = true;
    insert(answer);
}

bool TfrmDlgFmlEditorModel::scopeEnabled(FmlScope scope) const {
    switch (scope) {
        case FmlScope::selection:
            return selectionEnabled_;
        case FmlScope::set:
            return setEnabled_;
        default:
            // File and search scopes are open whenever there is a file.
            return file_ != nullptr;
    }
}

void TfrmDlgFmlEditorModel::setScope(FmlScope scope) {
    // A disabled scope is ignored; a change refills the field list, since file scope lists every
    // field.
    if (!scopeEnabled(scope)) return;
    scope_ = scope;
    fillFields();
    checkPageState();
    notify();
}

// ---- the sentence and the page ----

bool TfrmDlgFmlEditorModel::byIsFormula() const {
    // By counts as a formula while it is enabled and either the option is on or its text starts
    // with '='.
    return byEnabled_ && (formula_ || (!cbBy_.empty() && cbBy_[0] == '='));
}

std::string TfrmDlgFmlEditorModel::byText() const {
    // Only a leading '=' is stripped: "=A+1" gives "A+1".
    if (byIsFormula() && !cbBy_.empty() && cbBy_[0] == '=') return cbBy_.substr(1);
    return cbBy_;
}

void TfrmDlgFmlEditorModel::checkPageState() {
    bool complete = true;
    // Replace and Remove need a What text unless the entire text is meant.
    if (action_ != faInsert && !entireTxt_ && cbWhat_.empty()) complete = false;
    // An Insert needs something to insert.
    if (action_ == faInsert && byText().empty()) complete = false;
    wizard().setPageStatus(complete, 0);
}

// Each run carries a flag that is true for the user's own parts (field, texts, formula), so a view
// can set them apart from the fixed wording.
void TfrmDlgFmlEditorModel::updateSentence() {
    checkPageState();
    static const char* const kActions[] = {"Replace", "Remove", "Insert"};
    std::vector<SentenceRun> runs;
    auto plain = [&](std::string text) { runs.push_back({" " + std::move(text), false}); };
    auto field = [&](const std::string& name) {
        runs.push_back({" <", false});
        runs.push_back({name, true});
        runs.push_back({">", false});
    };
    auto quoted = [&](const std::string& text) {
        runs.push_back({" \"", false});
        runs.push_back({text, true});
        runs.push_back({"\"", false});
    };
    auto computed = [&](const std::string& text) {
        runs.push_back({": ", false});
        runs.push_back({text, true});
    };
    auto by = [&](size_t formulaLine) {
        if (byIsFormula()) {
            plain(line(formulaLine));
            computed(byText());
        } else {
            plain(line(fmleditor_line::kBy));
            quoted(cbBy_);
        }
    };
    // clamp keeps the kActions index within 0 to 2 whatever action_ holds.
    runs.push_back({kActions[std::clamp(action_, 0, 2)], false});
    plain(line(action_ == faInsert ? fmleditor_line::kNewField : fmleditor_line::kInField));
    field(cbField_);
    if (action_ == faInsert) {
        by(fmleditor_line::kWithComputed);
    } else {
        if (entireTxt_) {
            plain(line(fmleditor_line::kEntireText));
        } else {
            plain(line(fmleditor_line::kText));
            quoted(cbWhat_);
        }
        if (action_ == faReplace) by(fmleditor_line::kByComputed);
    }
    sentence_ = std::move(runs);
    notify();
}

std::string TfrmDlgFmlEditorModel::sentenceText() const {
    // The runs are joined without their flags.
    std::string text;
    for (const SentenceRun& run : sentence_) text += run.text;
    return text;
}

// ---- the apply ----

std::optional<std::string> TfrmDlgFmlEditorModel::stored(const std::string& text) {
    std::optional<std::string> bytes = utf8ToAnsi(text);
    // nullopt means the text holds a character Windows-1252 lacks; the warning shows the first
    // such character.
    if (!bytes)
        (void)showWarning(fmleditor_line::kError, fmleditor_line::kBadCharacter, kBoxIconError,
                          {MessageArg(badCharacter(text))});
    return bytes;
}

bool TfrmDlgFmlEditorModel::doApply(ZTRefreshInfo*) {
    checkPageState();
    if (!wizard().getAllCompleted() || !file_ || !result_) return false;
    // 1. The texts as stored (a disabled box counts as empty).
    const std::optional<std::string> by = stored(byEnabled_ ? byText() : std::string());
    if (!by) return false;
    const std::optional<std::string> what = stored(whatEnabled_ ? cbWhat_ : std::string());
    if (!what) return false;
    const std::optional<std::string> fieldName = stored(cbField_);
    if (!fieldName) return false;
    const bool isFormula = byIsFormula();
    // 2. The expression.
    std::string expression;
    if (isFormula && !by->empty()) {
        ZTTranslator translator(file_);
        const char* code = nullptr;
        // A translation error, or one that yields empty code, is refused with a warning.
        if (translator.translate(by->c_str(), &code) != ZTTranslator::kOk || !*code) {
            (void)showWarning(fmleditor_line::kError, fmleditor_line::kFormulaError, kBoxIconError);
            return false;
        }
        expression = code;
    } else {
        // A By that is not a formula is taken as literal text.
        expression = translator_->translateTxt(by->c_str());
    }
    // 3. The field; an Insert makes it.
    uint32_t field = lbField_.getIDFromName(fieldName->c_str());
    if (field == 0 && !fieldName->empty()) field = file_->findField(fieldName->c_str());
    if (field == 0 && action_ == faInsert && !fieldName->empty())
        field = file_->addField(fieldName->c_str());
    if (field == 0) {
        (void)showWarning(fmleditor_line::kError, fmleditor_line::kNoField, kBoxIconError);
        return false;
    }
    // 4. The code and its mode. A link's value is kept whole: G gives the record it links to.
    std::string code;
    ZTFormulaMode mode = ZTFormulaMode::kReplace;
    // The guard, built from the field number, the field and the What text, goes in front of the
    // Replace and Remove code that works on part of the text.
    const std::string guard = translator_->translateTxt(std::to_string(field).c_str()) + "G" +
                              translator_->translateTxt("##KEEP") +
                              translator_->translateField(field) +
                              translator_->translateTxt(what->c_str());
    size_t message = fmleditor_line::kReplacing;
    // Replace of part gives guard+expression+"rio"; Replace of the whole with a By gives
    // expression+"o"; the whole with an empty By gives no code and mode kEmpty. Remove of part
    // uses the guard with empty text, and Remove of the whole gives kEmpty. Insert appends.
    if (action_ == faReplace) {
        if (!entireTxt_)
            code = guard + expression + "rio";
        else if (!by->empty())
            code = expression + "o";
        else
            mode = ZTFormulaMode::kEmpty;
    } else if (action_ == faRemove) {
        message = fmleditor_line::kRemoving;
        if (!entireTxt_)
            code = guard + translator_->translateTxt("") + "rio";
        else
            mode = ZTFormulaMode::kEmpty;
    } else {
        message = fmleditor_line::kInserting;
        code = expression + "o";
        mode = ZTFormulaMode::kAppend;
    }
    // 6. The scope, on a copy: the form may apply again.
    ZTResult result;
    result.copy(*result_);
    bool selectionOnly = false;
    // Selection and search both walk only marked records; set widens the copy to the whole set;
    // file queries the whole database.
    switch (scope_) {
        case FmlScope::selection:
            selectionOnly = true;
            break;
        case FmlScope::search:
            result.clearMarks(true);
            selectionOnly = true;
            break;
        case FmlScope::set:
            if (!result.isWholeSet()) result.setWholeSet(setID_);
            break;
        case FmlScope::file:
            result.setQuery("", action_ == faInsert ? ztid::kRecordOrder : field, 0, 0, false,
                            nullptr);
            break;
    }
    // With no marks to walk, the apply ends with false, no warning and no job.
    if (selectionOnly && !result.hasMarks()) return false;
    // 5. and 7. The job; it waits for the window's go-ahead.
    TZTFmlEditorApply* job =
        owner_.makeJob ? owner_.makeJob(owner_.batchOwner(), line(message))
                       : new TZTFmlEditorApply(owner_.batchOwner(), line(message), &owner_);
    job->addExpr(code.c_str(), field, mode);
    job->setField(field);
    // The id is recorded and announced before start runs.
    lastJob_ = job->id();
    owner_.jobStarted(lastJob_);
    (void)job->start(&result, selectionOnly, 1, 0, false, false, true, true);
    // 8. The histories.
    if (whatEnabled_ && !what->empty())
        whatCombo_.addToList(what->c_str(), whatHistory_, kFmlEditorHistoryMax);
    if (byEnabled_ && !cbBy_.empty())
        if (std::optional<std::string> raw = utf8ToAnsi(cbBy_))
            byCombo_.addToList(raw->c_str(), byHistory_, kFmlEditorHistoryMax);
    notify();
    return true;
}

// ---- the component ----

TdlgFmlEditor::TdlgFmlEditor(const TZTBatchOwner& owner, DialogService& dialogs,
                             const std::string& folder)
    : TDlgComponent(dialogs, folder), owner_(owner) {}

TdlgFmlEditor::~TdlgFmlEditor() {
    // Each job still in running_ that is a TZTFmlEditorApply in owner_.jobs gets forgetEditor
    // before this editor is destroyed.
    for (JobId id : running_)
        if (auto* job = dynamic_cast<TZTFmlEditorApply*>(owner_.jobs.find(id))) job->forgetEditor();
}

TfrmDlgFmlEditorModel& TdlgFmlEditor::getForm() {
    // The form is made on first use and kept for the component's life.
    if (!form_) form_ = std::make_unique<TfrmDlgFmlEditorModel>(*this, dialogs_, folder_);
    return *form_;
}

int TdlgFmlEditor::execute(ZTResult* result, unsigned long fieldID, unsigned long recordID) {
    // The IDs are narrowed to 32 bits for the form.
    return getForm().execute(result, uint32_t(fieldID), uint32_t(recordID), &byHistory_,
                             &whatHistory_, forms_);
}

void TdlgFmlEditor::jobEnded(JobId id, const FmlEditorOutcome& outcome) {
    // The id leaves running_ first; getForm may create the form here if it was never opened.
    running_.erase(std::remove(running_.begin(), running_.end(), id), running_.end());
    TfrmDlgFmlEditorModel& form = getForm();
    using Stop = FmlEditorOutcome::Stop;
    // Write and commit failures give one warning with the committed count and the reason; formula
    // errors get a warning of their own, so both can appear.
    if (outcome.stop == Stop::writeFailed || outcome.stop == Stop::commitFailed) {
        const std::string why =
            form.line(outcome.stop == Stop::writeFailed ? fmleditor_line::kWriteFailed
                                                        : fmleditor_line::kCommitFailed);
        (void)form.showWarning(fmleditor_line::kError, fmleditor_line::kStopped, kBoxIconError,
                               {MessageArg(outcome.changed), MessageArg(why)});
    }
    if (outcome.errors > 0)
        (void)form.showWarning(fmleditor_line::kCaption, fmleditor_line::kLeftErrors,
                               kBoxIconWarning, {MessageArg(outcome.errors)});
}

}  // namespace qv
