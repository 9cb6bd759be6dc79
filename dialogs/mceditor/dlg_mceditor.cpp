/*
 * Two forms for macro text. TfrmDlgMCPropModel builds one command's text: resetCommand picks a
 * panel and fills its list for the kind, the setters keep OK in step, and doApply stores getCode's
 * text for execute to return. TfrmDlgMCEditorModel shows a macro's stored ANSI text as UTF-8 with
 * bare newlines and offers command, macro and key texts for insertion, where commands come from
 * the wizard. Its doApply converts the text back, checks access, writes it, and maps a compile
 * error position to a row, column and caret. TdlgMCProp and TdlgMCEditor make a fresh form for
 * each run and drop it afterwards.
 */
#include "dialogs/mceditor/dlg_mceditor.h"

#include <algorithm>

#include "macros/mc_macro.h"
#include "macros/mc_text.h"
#include "platform/ansi_text.h"
#include "ui/controls/zt_id_list_model.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

// Editing a macro needs the macros access bit.
constexpr uint32_t kEditorAccess = access_bit::kMacros;

std::vector<std::string> toUtf8(const std::vector<std::string>& stored) {
    std::vector<std::string> out;
    out.reserve(stored.size());
    for (const std::string& s : stored) out.push_back(ansiToUtf8(s));
    return out;
}

// Empty text passes, so a delay box can be cleared; okEnabled then keeps OK off.
bool digitsOnly(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Example: stored "a\r\nb" becomes "a\nb".
std::string macroTextToBox(const std::string& stored) {
    std::string out = ansiToUtf8(stored);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

// Example: "a\nb" becomes "a\r\nb". A '\r' already present is dropped, so "\r\n" does not become
// "\r\r\n". The reserve allows one added '\r' per 16 characters.
std::string boxToMacroText(const std::string& ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 16);
    for (char c : ansi) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---- the wizard ----

TfrmDlgMCPropModel::TfrmDlgMCPropModel(DialogService& dialogs, const std::string& folder)
    : TDlgFormModel("TfrmDlgMCProp", "frmDlgMCProp.ztr", dialogs, folder) {
    OnApply = [this] { return doApply(nullptr); };
    wizard().setPages({{caption("tsCommand.Caption"), 0}});
}

std::string TfrmDlgMCPropModel::execute(int kind, ZTFile* file, const MCEditorSource& source,
                                        DialogForms* forms) {
    file_ = file;
    source_ = source;
    wizard().initialize(false);
    resetCommand(kind);
    code_.clear();
    // Any result but OK leaves an empty code, whatever doApply stored.
    if (showModal(forms) != kModalOk) code_.clear();
    capturing_ = false;
    return code_;
}

// Every field is cleared first, so nothing from a previous kind survives. Kinds without a case
// keep Panel::kNone, and OK then needs only a non-negative kind.
void TfrmDlgMCPropModel::resetCommand(int kind) {
    kind_ = kind;
    list_.clear();
    choice_.clear();
    edit_.clear();
    value_.clear();
    op_ = 0;
    withElse_ = false;
    label_.clear();
    panel_ = Panel::kNone;
    // The parameter named line hides the member, hence this->line.
    auto show = [this](Panel panel, size_t line) {
        panel_ = panel;
        label_ = expandLineEscapes(this->line(line));
    };
    switch (kind) {
        case MCCommandList::kKeyboardBreak:
            show(Panel::kKey, mcprop_line::kKeyboardBreak);
            fillWithKeys();
            break;
        case MCCommandList::kField:
            show(Panel::kList, mcprop_line::kFieldName);
            fillWithFields();
            break;
        case MCCommandList::kFieldName:
            show(Panel::kList, mcprop_line::kFieldName);
            fillWithFieldsNames();
            break;
        case MCCommandList::kLink:
            show(Panel::kList, mcprop_line::kFieldToFollow);
            fillWithFields();
            break;
        case MCCommandList::kMacro:
            show(Panel::kList, mcprop_line::kMacroName);
            fillWithMacros();
            break;
        case MCCommandList::kLoop:
            show(Panel::kList, mcprop_line::kExitCondition);
            fillWithConditions();
            break;
        case MCCommandList::kApplication:
            show(Panel::kEdit, mcprop_line::kApplicationName);
            break;
        case MCCommandList::kBalloons:
            show(Panel::kEdit, mcprop_line::kTextToShow);
            break;
        case MCCommandList::kFocus:
            show(Panel::kEdit, mcprop_line::kApplicationName);
            break;
        case MCCommandList::kDelay:
            show(Panel::kDelay, mcprop_line::kDelay);
            break;
        case MCCommandList::kIf:
            panel_ = Panel::kIf;
            // The If panel takes its label from a caption, not a line.
            label_ = caption("lblCondition.Caption");
            fillWithFields();
            break;
        default:
            break;
    }
    // The first entry is preselected, except for keys, which are captured or picked.
    if (!list_.empty() && panel_ != Panel::kKey) choice_ = list_.front();
    update();
}

void TfrmDlgMCPropModel::fillWithKeys() {
    list_.clear();
    MCKeyList keys;
    // Codes start at 1, and codes with empty names are left out.
    for (int code = 1; code < keys.getCount(); ++code) {
        const std::string name = keys.getName(code);
        if (!name.empty()) list_.push_back(name);
    }
}

void TfrmDlgMCPropModel::fillWithFields() {
    list_ = toUtf8(source_.fields);
}

void TfrmDlgMCPropModel::fillWithFieldsNames() {
    ZTIDListModel names;
    // Without a file the list is empty.
    if (file_) (void)names.reset(file_, ZTIDListModel::kDatabaseFields, 0);
    list_ = toUtf8(names.names());
}

void TfrmDlgMCPropModel::fillWithMacros() {
    list_ = toUtf8(source_.macros);
}

void TfrmDlgMCPropModel::fillWithConditions() {
    list_.clear();
    // Each of conditions 1 and 2 appears plain and then prefixed with "!", giving four entries in
    // that order.
    for (int index : {1, 2})
        for (const char* prefix : {"", "!"})
            list_.push_back(std::string(prefix) + MCConditionList::getName(index));
}

const std::vector<std::string>& TfrmDlgMCPropModel::operators() {
    // Built once on first call; op_ indexes these two entries.
    static const std::vector<std::string> ops = {MCConditionList::getName(6),
                                                 MCConditionList::getName(7)};
    return ops;
}

void TfrmDlgMCPropModel::setChoice(const std::string& text) {
    choice_ = text;
    update();
}

bool TfrmDlgMCPropModel::setEditText(const std::string& text) {
    // Non-digits are refused for a delay, leaving the text unchanged, and the caller gets false.
    if (panel_ == Panel::kDelay && !digitsOnly(text)) return false;
    edit_ = text;
    update();
    return true;
}

void TfrmDlgMCPropModel::setOperator(int index) {
    // Out-of-range indexes are ignored, so getCode's operators()[op_] stays within the two
    // entries.
    if (index < 0 || index >= int(operators().size())) return;
    op_ = index;
    update();
}

void TfrmDlgMCPropModel::setValue(const std::string& text) {
    value_ = text;
    update();
}

void TfrmDlgMCPropModel::setWithElse(bool on) {
    withElse_ = on;
    update();
}

std::string TfrmDlgMCPropModel::getCode(int kind) const {
    const std::string word = MCCommandList::getName(kind);
    switch (kind) {
        case MCCommandList::kKeyboardBreak:
        case MCCommandList::kField:
        case MCCommandList::kFieldName:
        case MCCommandList::kLink:
        case MCCommandList::kMacro:
            return "<" + word + ":" + choice_ + ">";
        case MCCommandList::kApplication:
        case MCCommandList::kFocus:
        case MCCommandList::kDelay:
            return "<" + word + ":" + edit_ + ">";
        case MCCommandList::kBalloons:
            return "<" + word + ":\"" + edit_ + "\">";
        case MCCommandList::kIf: {
            std::string code =
                "<" + word + ":" + choice_ + operators()[size_t(op_)] + "\"" + value_ + "\">\n";
            if (withElse_)
                code += std::string("<") + MCCommandList::getName(MCCommandList::kElse) + ">\n";
            return code + "<" + MCCommandList::getName(MCCommandList::kEndIf) + ">";
        }
        case MCCommandList::kLoop:
            // Three lines: the loop start, an If on the chosen condition holding a break-loop and
            // an end-if, then the loop end.
            return "<" + word + ">\n<" + MCCommandList::getName(MCCommandList::kIf) + ":" +
                   choice_ + "> <" + MCCommandList::getName(MCCommandList::kBreakLoop) + "> <" +
                   MCCommandList::getName(MCCommandList::kEndIf) + ">\n<" +
                   MCCommandList::getName(MCCommandList::kEndLoop) + ">";
        default:
            // Other kinds give the bare word in brackets, or an empty string when the kind is out
            // of range.
            return kind >= 0 && kind < MCCommandList::kCount ? "<" + word + ">" : std::string();
    }
}

bool TfrmDlgMCPropModel::okEnabled() const {
    switch (panel_) {
        case Panel::kDelay:
            // A delay needs a non-zero digit: "0" and "000" keep OK off, while "050" enables it.
            return !edit_.empty() && edit_.find_first_not_of('0') != std::string::npos;
        case Panel::kKey:
        case Panel::kList:
        case Panel::kIf:
            return !choice_.empty();
        case Panel::kEdit:
            return !edit_.empty();
        default:
            return kind_ >= 0;
    }
}

void TfrmDlgMCPropModel::defineKey() {
    // Without a key getter nothing happens. capturing_ stays set until transfertKey ends it.
    if (!source_.getKey) return;
    capturing_ = true;
    source_.getKey();
    update();
}

void TfrmDlgMCPropModel::transfertKey(const std::string& text) {
    capturing_ = false;
    // A captured key is added to the list once; a repeat is only chosen.
    if (std::find(list_.begin(), list_.end(), text) == list_.end()) list_.push_back(text);
    choice_ = text;
    update();
}

bool TfrmDlgMCPropModel::doApply(ZTRefreshInfo*) {
    // code_ is set only when OK is enabled.
    if (!okEnabled()) return false;
    code_ = getCode(kind_);
    return true;
}

void TfrmDlgMCPropModel::update() {
    // OK follows what the controls hold.
    wizard().setPageStatus(okEnabled(), 0);
    notify();
}

std::string TdlgMCProp::execute(int kind, ZTFile* file, const MCEditorSource& source) {
    form_ = std::make_unique<TfrmDlgMCPropModel>(dialogs_, folder_);
    std::string code = form_->execute(kind, file, source, forms_);
    form_.reset();
    return code;
}

// ---- the editor ----

TfrmDlgMCEditorModel::TfrmDlgMCEditorModel(DialogService& dialogs, const std::string& folder)
    : TDlgFormModel("TfrmDlgMCEditor", "frmDlgMCEditor.ztr", dialogs, folder),
      prop_(dialogs, folder) {
    OnApply = [this] { return doApply(nullptr); };
    wizard().setPages({{caption("tsEdit.Caption"), 0}});
}

TfrmDlgMCEditorModel::~TfrmDlgMCEditorModel() = default;

int TfrmDlgMCEditorModel::execute(MCMacro* macro, const MCEditorSource& source,
                                  DialogForms* forms) {
    macro_ = macro;
    source_ = source;
    forms_ = forms;
    // The command wizard shows its forms through the same window.
    prop_.setForms(forms);
    std::string stored;
    // A null macro opens an empty text, and doApply then refuses it.
    if (macro_) macro_->readText(&stored);
    text_ = macroTextToBox(stored);
    caret_ = 0;
    errorLine_ = errorColumn_ = 0;
    wizard().initialize(false);
    wizard().setPageStatus(true, 0);
    notify();
    return showModal(forms);
}

void TfrmDlgMCEditorModel::setText(const std::string& utf8) {
    text_ = utf8;
}

std::vector<int> TfrmDlgMCEditorModel::commandMenu() const {
    std::vector<int> out;
    for (int i = 0; i < MCCommandList::kCount; ++i)
        if (MCCommandList::isOkMenu(i)) out.push_back(i);
    return out;
}

std::string TfrmDlgMCEditorModel::commandText(int index) {
    // The result is empty when the wizard is cancelled.
    return prop_.execute(index, macro_ ? macro_->getFile() : nullptr, source_);
}

std::string TfrmDlgMCEditorModel::macroText(const std::string& name) const {
    return std::string("<") + MCCommandList::getName(MCCommandList::kMacro) + ":" + name + ">";
}

std::vector<int> TfrmDlgMCEditorModel::keyMenu() const {
    std::vector<int> out;
    MCKeyList keys;
    for (int code = 0; code < keys.getCount(); ++code)
        if (keys.isOkMenu(code)) out.push_back(code);
    return out;
}

std::string TfrmDlgMCEditorModel::keyText(int code) const {
    const std::string name = MCKeyList().getName(code);
    // Keys marked by isCompl are written as the name followed by '-'; others are written as the
    // name in angle brackets.
    return MCKeyList::isCompl(code) ? name + "-" : "<" + name + ">";
}

bool TfrmDlgMCEditorModel::doApply(ZTRefreshInfo*) {
    // Marks from an earlier attempt are cleared before anything else.
    errorLine_ = errorColumn_ = 0;
    if (!macro_) return false;
    const std::optional<std::string> ansi = utf8ToAnsi(text_);
    // Text holding characters that ANSI cannot store is refused, and the warning lists them.
    if (!ansi) {
        (void)showWarning(mceditor_line::kError, mceditor_line::kNotStored, kBoxIconWarning,
                          {refusedCharacters(text_)});
        return false;
    }
    ZTFile* file = macro_->getFile();
    // No file, a read-only file or missing macros access stops the write.
    if (!file || file->isReadOnly() || (file->getAccess() & kEditorAccess) == 0) {
        (void)showWarning(mceditor_line::kError, mceditor_line::kReadOnly, kBoxIconWarning);
        return false;
    }
    const std::string stored = boxToMacroText(*ansi);
    MCCompileError error;
    const int result = macro_->writeText(stored, &error);
    if (result == MCMacro::kWriteTextFailed) {
        (void)showWarning(mceditor_line::kError, mceditor_line::kWriteFailed, kBoxIconWarning);
        return false;
    }
    // Any result other than -1 or a failed write is a compile error at error.position.
    if (result != -1) {
        // The position counts stored characters with "\r\n"; the box has '\n' alone.
        const size_t at = std::min(size_t(std::max(error.position, 0)), stored.size());
        int row = 1, column = 1, caret = 0;
        for (size_t i = 0; i < at; ++i) {
            if (stored[i] == '\r') continue;
            ++caret;
            if (stored[i] == '\n') {
                ++row;
                column = 1;
            } else {
                ++column;
            }
        }
        caret_ = caret;
        errorLine_ = row;
        errorColumn_ = column;
        // The box shows the caret at the error before the message appears.
        notify();
        const std::string message =
            expandLineEscapes(line(mceditor_line::kCompilationError)) +
            messageText(line(mceditor_line::kAt), {row, column, error.reason});
        (void)dialogs().messageBox(message, expandLineEscapes(line(mceditor_line::kError)),
                                   kBoxIconError);
        return false;
    }
    return true;
}

bool TdlgMCEditor::execute(MCMacro* macro, const MCEditorSource& source) {
    form_ = std::make_unique<TfrmDlgMCEditorModel>(dialogs_, folder_);
    // A handler set on the component replaces the form's own apply.
    if (OnApply) form_->OnApply = [this] { return OnApply(); };
    // True only when the form closed with OK.
    const bool stored = form_->execute(macro, source, forms_) == kModalOk;
    form_.reset();
    return stored;
}

}  // namespace qv
