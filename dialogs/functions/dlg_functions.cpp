/*
 * Drives the function-insert dialog. execute picks the record to evaluate on, fills each box's
 * list from the caller's history, resets the form, runs it modally and returns the call text.
 * Selecting a function builds its description as bold and plain runs, then evaluates every box and
 * the whole call. Typing marks a box dirty and either waits for the single-shot timer or evaluates
 * at once; runPendingTrials evaluates only the dirty boxes and then the result. checkFieldName
 * turns typed text into the text that enters a formula, getFct joins the boxes into the call,
 * trial evaluates a formula on the record, and doApply rewrites the boxes, builds the call and
 * saves them to the lists.
 */
#include "dialogs/functions/dlg_functions.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dialogs/translate/zttranslate.h"
#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/formulas/ztformula.h"

namespace qv {

namespace {

// The kind for which reset loads the function table; any other kind leaves the list empty and
// nothing selected.
constexpr uint32_t kFunctionList = 1;

// The characters a formula text may hold that make it an expression rather than a text.
constexpr const char* kExpressionChars = "+-*/<>=#()\"";
// The operators of the formula language, as they show in a text.
constexpr const char* kOperatorChars = "+-*/<>=#&|";

// A text literal of the formula language: between double quotes, its backslashes and quotes
// escaped so that the compiler reads the text back as it stands.
std::string quoteLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // A backslash goes before each backslash and quote, so the text ab"c becomes "ab\"c" once
        // the outer quotes are added.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Whether the text holds an operator outside its quotes and brackets.
bool hasBareOperator(std::string_view text) {
    bool quoted = false;
    int depth = 0;
    // Example: a+b returns true at the '+', while (a+b) and "a+b" return false because the '+' is
    // bracketed or quoted.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside a literal a backslash skips the character after it, so an escaped quote does
            // not end the literal.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray closing bracket never drives the depth below zero, so the text after it
            // still counts as top level.
            if (depth > 0) --depth;
        } else if (depth == 0 && std::strchr(kOperatorChars, c) != nullptr) {
            return true;
        }
    }
    return false;
}

// Both copies are lower-cased with the ANSI rules, so a typed name matches a field whatever its
// case; the parameters are copies, so the callers' strings stay unchanged.
bool sameIgnoringCase(std::string a, std::string b) {
    ansiLowerInPlace(a);
    ansiLowerInPlace(b);
    return a == b;
}

}  // namespace

// The table is built once on the first call and shared. Its first ten entries are two-parameter
// infix operators, and the other eleven are functions of one to three parameters.
const std::vector<FunctionDef>& functionTable() {
    static const std::vector<FunctionDef> table = {
        {31, 2, true},  {35, 2, true},  {60, 2, true},  {64, 2, true},  {18, 2, true},
        {22, 2, true},  {44, 2, true},  {56, 2, true},  {48, 2, true},  {52, 2, true},
        {39, 3, false}, {80, 1, false}, {73, 2, false}, {3, 2, false},  {77, 1, false},
        {13, 3, false}, {0, 1, false},  {10, 1, false}, {26, 3, false}, {68, 2, false},
        {7, 1, false},
    };
    return table;
}

// ---- the form ----

TfrmDlgFunctionsModel::TfrmDlgFunctionsModel(DialogService& dialogs, TimerService* timers,
                                             const std::string& folder)
    : TDlgFormModel("TfrmDlgFunctions", "frmDlgFunctions.ztr", dialogs, folder), timers_(timers) {
    // Apply goes through doApply with no refresh notice; doApply returns false only after warning
    // about characters the stored text cannot hold.
    OnApply = [this] { return doApply(nullptr); };
    wizard().setPages({{caption("tsFunctions.Caption"), kFunctionsHelp}});
    wizard().setApplyVisible(true);
    // Without a timer service there is no timer, and setParamText evaluates each change at once.
    // With one, the single-shot timer delays evaluation so that a burst of keys is evaluated once.
    if (timers_) {
        trialTimer_ =
            std::make_unique<Timer>(*timers_, kTrialDelayMs, [this] { runPendingTrials(); });
        trialTimer_->setSingleShot(true);
    }
}

TfrmDlgFunctionsModel::~TfrmDlgFunctionsModel() = default;

std::string TfrmDlgFunctionsModel::execute(ZTFile* file, uint32_t setID, uint32_t kind,
                                           uint32_t recordID, ZTArrayP<ZTStr*>* history,
                                           DialogForms* forms) {
    history_ = history;
    file_ = file;
    setID_ = setID;
    record_.reset();
    // Only with a file, a set and a record is there anything to evaluate on; otherwise record_
    // stays empty and every value label shows the no-record line.
    if (file && setID && recordID) {
        structure_.init(file, setID);
        (void)structure_.load();
        // A record deleted meanwhile has no stored value left to compute on (the image of the
        // set would still show the set's empty fields).
        ZTRecord probe(file, nullptr, file->getFieldCache(), nullptr);
        // The probe is read without the set's structure only to test for stored values; the record
        // used for evaluation is then read again against the loaded structure.
        probe.read(recordID, true, false, true);
        if (probe.loadValues(0)) {
            record_ = std::make_unique<ZTRecord>(file, &structure_, file->getFieldCache(), nullptr);
            record_->read(recordID);
        }
    }
    // Every box starts empty and its list starts from the caller's history, so all three lists
    // begin alike.
    for (Box& box : boxes_) {
        box.text.clear();
        box.list.insertHistory(history_, true);
    }
    reset(kind);
    callText_.clear();
    // Anything but OK clears a call text that doApply may already have built, so Cancel always
    // returns empty.
    if (showModal(forms) != kModalOk) callText_.clear();
    // A burst still waiting is dropped, so no evaluation runs after the form has closed.
    if (trialTimer_) trialTimer_->stop();
    return callText_;
}

void TfrmDlgFunctionsModel::reset(uint32_t kind) {
    wizard().initialize(false);
    wizard().setPageStatus(true, 0);
    // Field insertion targets box 1 until the user leaves another box.
    lastBox_ = 1;
    // The shared table is copied into functions_, so the form never changes it.
    functions_ = kind == kFunctionList ? functionTable() : std::vector<FunctionDef>{};
    fields_.clear();
    if (file_) (void)fields_.reset(file_, ZTIDListModel::kDatabaseFields, 0);
    selected_ = -1;
    description_.clear();
    // With no functions the values are cleared and selected_ stays -1; otherwise selecting row 0
    // also describes and evaluates it.
    if (functions_.empty())
        clearValues();
    else
        selectFunction(0);
    notify();
}

std::vector<std::string> TfrmDlgFunctionsModel::functionNames() const {
    std::vector<std::string> names;
    for (const FunctionDef& def : functions_) names.push_back(line(def.line));
    return names;
}

const FunctionDef* TfrmDlgFunctionsModel::current() const {
    // Null means no function: nothing selected, or an index beyond the list.
    return selected_ >= 0 && size_t(selected_) < functions_.size() ? &functions_[size_t(selected_)]
                                                                   : nullptr;
}

void TfrmDlgFunctionsModel::selectFunction(int row) {
    // Rows out of range, such as -1, are ignored and the selection stays.
    if (row < 0 || size_t(row) >= functions_.size()) return;
    selected_ = row;
    lastBox_ = 1;
    setFunctionDescription(functions_[size_t(row)].line);
    showFunctionHelp(functions_[size_t(row)].line);
    // All three boxes are evaluated, so a box the function does not use gets an empty value, or
    // the no-record line when there is no record.
    for (int i = 1; i <= kBoxes; ++i) evalParam(i);
    evalResult();
    notify();
}

void TfrmDlgFunctionsModel::setFunctionDescription(size_t nameLine) {
    description_.clear();
    const auto def = std::find_if(functions_.begin(), functions_.end(),
                                  [&](const FunctionDef& d) { return d.line == nameLine; });
    // A line that names no function in the table leaves the description empty.
    if (def == functions_.end()) return;
    // The call form heading the description names the function's own parameters (the lines
    // write some of them wrongly); the rest stays as written.
    const std::string written = line(nameLine + 1);
    // The written description loses its head up to the first literal \n escape, which is replaced
    // by the heading built below. Without such an escape nothing of the written line is kept.
    const size_t headEnd = written.find("\\n");
    const std::string rest = headEnd == std::string::npos ? std::string() : written.substr(headEnd);
    const std::string name = line(nameLine);
    std::string heading;
    if (def->infix) {
        // An operator reads first parameter, name, second parameter; for parameter lines A and B
        // this gives $bA$0 name $bB$0.
        heading = "$b" + line(nameLine + 2) + "$0 " + name + " $b" + line(nameLine + 3) + "$0";
    } else {
        heading = name + "(";
        for (int p = 0; p < def->params; ++p)
            heading += (p ? ", $b" : "$b") + line(nameLine + 2 + size_t(p)) + "$0";
        heading += ")";
    }
    const std::string text = expandLineEscapes(heading + rest);
    TextRun run;
    auto flush = [&] {
        if (!run.text.empty()) description_.push_back(run);
        run.text.clear();
    };
    // $b starts a bold run and $0 a plain one. Each marker closes the current run and empty runs
    // are dropped, so f($bX$0) gives "f(" plain, "X" bold and ")" plain. A '$' before any other
    // character stays as text.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && (text[i + 1] == 'b' || text[i + 1] == '0')) {
            flush();
            run.bold = text[i + 1] == 'b';
            ++i;
        } else {
            run.text += text[i];
        }
    }
    flush();
}

bool TfrmDlgFunctionsModel::paramEnabled(int i) const {
    const FunctionDef* def = current();
    // Box i is in use when a function is selected and i is within its parameter count, for example
    // boxes 1 and 2 for an operator.
    return def && i >= 1 && i <= def->params;
}

std::string TfrmDlgFunctionsModel::paramLabel(int i) const {
    // Parameter lines follow the name and description lines, so box i's label is the line at name
    // + 1 + i.
    return paramEnabled(i) ? line(current()->line + 1 + size_t(i)) : std::string();
}

void TfrmDlgFunctionsModel::setParamText(int i, const std::string& text) {
    if (i < 1 || i > kBoxes) return;
    Box& box = boxes_[size_t(i - 1)];
    // Unchanged text does nothing, so a repeated signal schedules no evaluation.
    if (box.text == text) return;
    box.text = text;
    box.dirty = true;
    if (trialTimer_)
        trialTimer_->start();
    else
        runPendingTrials();
}

void TfrmDlgFunctionsModel::leaveParam(int i) {
    if (i < 1 || i > kBoxes) return;
    Box& box = boxes_[size_t(i - 1)];
    // The box takes its typing form at once (empty stays empty, field names become bare or
    // field(...), other text is quoted) and becomes the target of field insertion. It is evaluated
    // now rather than after a burst.
    box.text = checkFieldName(i, false);
    box.dirty = true;
    lastBox_ = i;
    runPendingTrials();
}

void TfrmDlgFunctionsModel::runPendingTrials() {
    // The timer is stopped first, so a burst that ends here is not evaluated a second time.
    if (trialTimer_) trialTimer_->stop();
    bool any = false;
    for (int i = 1; i <= kBoxes; ++i) {
        Box& box = boxes_[size_t(i - 1)];
        if (!box.dirty) continue;
        box.dirty = false;
        any = true;
        evalParam(i);
    }
    // When no box was dirty, the result and the view are left as they are.
    if (!any) return;
    evalResult();
    notify();
}

void TfrmDlgFunctionsModel::clearValues() {
    for (Box& box : boxes_) box.value.clear();
    result_.clear();
}

bool TfrmDlgFunctionsModel::readsAsField(const std::string& stored, uint32_t fieldID) const {
    if (file_ == nullptr) return false;
    ZTTranslator translator(file_);
    const char* code = nullptr;
    // The stored text is compiled on its own and its code is compared with the field's code; a
    // failed compile never counts as the field.
    return translator.translate(stored.c_str(), &code) == ZTTranslator::kOk &&
           code == ZTTranslate(file_).translateField(fieldID);
}

std::string TfrmDlgFunctionsModel::fieldReference(const std::string& storedName) const {
    const uint32_t id = fields_.getIDFromName(storedName.c_str());
    // A name without an ID, or one the compiler reads otherwise, is wrapped: a name My"F gives
    // field("My\"F").
    if (id != 0 && readsAsField(storedName, id)) return ansiToUtf8(storedName);
    return "field(" + ansiToUtf8(quoteLiteral(storedName)) + ")";
}

std::string TfrmDlgFunctionsModel::checkFieldName(int i, bool onApply) const {
    if (i < 1 || i > kBoxes) return {};
    const std::string& typed = boxes_[size_t(i - 1)].text;
    const std::optional<std::string> stored = utf8ToAnsi(typed);
    // What the stored text cannot hold is refused where it would run, never changed here.
    if (!stored) return typed;
    // While typing, an empty box stays empty. When the call is built for apply it becomes the
    // empty literal "", so the box still fills its parameter place.
    if (stored->empty()) return onApply ? "\"\"" : "";
    const std::vector<std::string>& names = fields_.names();
    // The first field whose name matches, ignoring case, decides the result. The typed spelling is
    // kept when the bare name compiles to that field.
    for (size_t k = 0; k < names.size(); ++k) {
        if (!sameIgnoringCase(names[k], *stored)) continue;
        // Bare only when the compiler reads the text as this very field.
        if (readsAsField(*stored, fields_.getIDFromIndex(int(k)))) return typed;
        return "field(" + ansiToUtf8(quoteLiteral(names[k])) + ")";
    }
    // Text holding any expression character stays as typed, for example 2*x or f(a).
    if (stored->find_first_of(kExpressionChars) != std::string::npos) return typed;
    double number = 0;
    // A text readNumber accepts, such as 12.5, stays a bare number.
    if (ztformula::readNumber(stored->c_str(), &number)) return typed;
    // Anything else becomes a literal: abc gives "abc".
    return ansiToUtf8(quoteLiteral(*stored));
}

std::string TfrmDlgFunctionsModel::getFct() const {
    const FunctionDef* def = current();
    if (def == nullptr) return {};
    const std::string name = line(def->line);
    if (def->infix) {
        // A box computing an operator of its own is computed first, as its value shows.
        auto operand = [&](int i) {
            const std::string& text = paramText(i);
            // Example: boxes a+b and c under * give (a+b)*c, so the call computes what the first
            // box's value label shows.
            return hasBareOperator(text) ? "(" + text + ")" : text;
        };
        return operand(1) + name + operand(2);
    }
    std::string call = name + "(";
    // The boxes are used exactly as they stand, joined by commas without spaces, e.g. name(x,"y").
    // Callers first put them through checkFieldName.
    for (int i = 1; i <= def->params; ++i) call += (i > 1 ? "," : "") + paramText(i);
    return call + ")";
}

std::string TfrmDlgFunctionsModel::trial(const std::string& formula) {
    if (!record_) return line(functions_line::kNoRecord);
    const std::optional<std::string> stored = utf8ToAnsi(formula);
    // A formula the code page cannot hold is not compiled; the message names its refused
    // characters.
    if (!stored) return messageText(line(functions_line::kNotStored), {refusedCharacters(formula)});
    ZTStr out;
    // A failed evaluation and a result holding the formula error marker both show the error line.
    if (!record_->evalFormula(stored->c_str(), &out)) return line(functions_line::kError);
    // A null result counts as the empty text.
    const char* text = out.text ? out.text : "";
    if (std::strstr(text, kFormulaError) != nullptr) return line(functions_line::kError);
    // A link the call would make: nothing to show.
    if (std::strstr(text, "##LINKTO:") != nullptr) return {};
    return ansiToUtf8(text);
}

void TfrmDlgFunctionsModel::evalParam(int i) {
    if (i < 1 || i > kBoxes) return;
    Box& box = boxes_[size_t(i - 1)];
    // Without a record every value label says so, used or not.
    if (!record_)
        box.value = line(functions_line::kNoRecord);
    else
        box.value = paramEnabled(i) ? trial(checkFieldName(i, false)) : std::string();
}

void TfrmDlgFunctionsModel::evalResult() {
    if (current() == nullptr) {
        result_.clear();
        return;
    }
    // The call as apply would build it, the boxes left as they are.
    std::array<std::string, kBoxes> shown;
    for (int i = 1; i <= kBoxes; ++i) {
        shown[size_t(i - 1)] = boxes_[size_t(i - 1)].text;
        boxes_[size_t(i - 1)].text = checkFieldName(i, true);
    }
    const std::string call = getFct();
    for (int i = 1; i <= kBoxes; ++i) boxes_[size_t(i - 1)].text = std::move(shown[size_t(i - 1)]);
    result_ = trial(call);
}

bool TfrmDlgFunctionsModel::insertField(int row, size_t start, size_t end, int* box,
                                        size_t* caret) {
    // Nothing is inserted without a file and set, or for a row outside the field list.
    if (!fieldsEnabled() || row < 0 || row >= fields_.count()) return false;
    // The last left box, or box 1 when the current function does not use it; with no function
    // selected even box 1 fails.
    const int i = paramEnabled(lastBox_) ? lastBox_ : 1;
    if (!paramEnabled(i)) return false;
    Box& target = boxes_[size_t(i - 1)];
    const std::string reference = fieldReference(fields_.getNameFromIndex(row));
    // The offsets are clamped into the text and end never precedes start. On a 10-byte text, start
    // 5 and end 2 insert at 5 and replace nothing; start 20 appends.
    start = std::min(start, target.text.size());
    end = std::clamp(end, start, target.text.size());
    target.text.replace(start, end - start, reference);
    target.dirty = true;
    if (box) *box = i;
    if (caret) *caret = start + reference.size();
    // The changed box is evaluated at once, as if the user had left it.
    runPendingTrials();
    return true;
}

void TfrmDlgFunctionsModel::saveParams() {
    const FunctionDef* def = current();
    if (def == nullptr) return;
    for (int i = 1; i <= def->params; ++i) {
        const std::optional<std::string> stored = utf8ToAnsi(paramText(i));
        // An empty box (quoted by the check) adds nothing.
        if (!stored || stored->empty() || *stored == "\"\"") continue;
        // Each value goes into all three lists with kHistoryMax as the limit, but only box 1's
        // list also writes the caller's history.
        boxes_[0].list.addToList(stored->c_str(), history_, kHistoryMax);
        boxes_[1].list.addToList(stored->c_str(), nullptr, kHistoryMax);
        boxes_[2].list.addToList(stored->c_str(), nullptr, kHistoryMax);
    }
}

bool TfrmDlgFunctionsModel::doApply(ZTRefreshInfo*) {
    const FunctionDef* def = current();
    // With no function selected, apply succeeds with an empty call.
    if (def == nullptr) {
        callText_.clear();
        return true;
    }
    std::string refused;
    // Every used box is checked before anything changes, and the refused characters of all of them
    // go into one warning.
    for (int i = 1; i <= def->params; ++i)
        if (!utf8ToAnsi(paramText(i))) refused += refusedCharacters(paramText(i));
    if (!refused.empty()) {
        (void)showWarning(functions_line::kWarning, functions_line::kNotStored, kBoxIconWarning,
                          {refused});
        return false;
    }
    // An empty box is in the call as the empty text.
    for (int i = 1; i <= def->params; ++i) boxes_[size_t(i - 1)].text = checkFieldName(i, true);
    callText_ = getFct();
    // The lists are saved after the rewrite, so they hold the apply forms, such as quoted literals
    // and field(...).
    saveParams();
    notify();
    return true;
}

// ---- the component ----

TdlgFunctions::TdlgFunctions(DialogService& dialogs, TimerService* timers,
                             const std::string& folder)
    : dialogs_(dialogs), timers_(timers), folder_(folder) {}

TdlgFunctions::~TdlgFunctions() = default;

std::string TdlgFunctions::execute(ZTFile* file, uint32_t setID, uint32_t kind, uint32_t recordID) {
    // Each run gets a fresh form, which is destroyed afterwards; only history_ outlives it, and
    // form() is non-null only while the form shows.
    form_ = std::make_unique<TfrmDlgFunctionsModel>(dialogs_, timers_, folder_);
    std::string text = form_->execute(file, setID, kind, recordID, &history_, forms_);
    form_.reset();
    return text;
}

}  // namespace qv
