#pragma once
// The macro editor and its command wizard.
//
// The editor shows the text form of one macro (macros/mc_text.h) on its page "Edit", lets the
// user change it and insert commands ("&Commands", each through the wizard) and keys ("&Keys"),
// and stores it back on OK: the text is compiled first, and a text that does not compile is
// not stored; the caret goes where compiling failed and the message says the line, the column
// (both from 1, as the box counts them) and why.
//
// The wizard builds the text of one command from a small form: a list, an edit or the parts
// of a condition, by command; the text shows live in a preview.
//
// Texts: the box is UTF-8 with '\n' line breaks; the macro's text is stored text (Windows-1252)
// with "\r\n". A character the stored text cannot hold is refused and named, and nothing is
// stored.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"

class ZTFile;

namespace qv {

class MCMacro;

namespace mceditor_line {
inline constexpr size_t kCompilationError = 0;  // "Compilation error"
inline constexpr size_t kError = 1;             // its caption
inline constexpr size_t kAt = 2;                // " at line %d, column %d: %s"
inline constexpr size_t kNotStored = 3;         // %s: the characters refused
inline constexpr size_t kReadOnly = 4;          // the database takes no change of macros
inline constexpr size_t kWriteFailed = 5;
}  // namespace mceditor_line

// Wizard lines of "mmStrings".
namespace mcprop_line {
inline constexpr size_t kFieldName = 0;
inline constexpr size_t kMacroName = 1;
inline constexpr size_t kFieldToFollow = 2;
inline constexpr size_t kExitCondition = 3;
inline constexpr size_t kExpectedKey = 4;
inline constexpr size_t kApplicationName = 5;
inline constexpr size_t kTextToShow = 6;
inline constexpr size_t kDelay = 7;
inline constexpr size_t kKeyboardBreak = 8;
}  // namespace mcprop_line

// What the editor and the wizard read of the engine: the fields of the current record, the
// macros of the database, and key capture (its text comes back through transfertKey).
struct MCEditorSource {
    std::vector<std::string> fields;  // stored text
    std::vector<std::string> macros;  // stored text
    std::function<void()> getKey;     // null: no capture
};

class TfrmDlgMCPropModel : public TDlgFormModel {
  public:
    enum class Panel { kNone, kKey, kList, kEdit, kIf, kDelay };

    explicit TfrmDlgMCPropModel(DialogService& dialogs, const std::string& folder = {});

    // Runs the wizard for command kind (an index of MCCommandList): the text (UTF-8), empty
    // after Cancel.
    std::string execute(int kind, ZTFile* file, const MCEditorSource& source, DialogForms* forms);
    // Shows the panel of the command, its label and its list, the controls emptied.
    void resetCommand(int kind);
    int kind() const { return kind_; }
    Panel panel() const { return panel_; }
    const std::string& label() const { return label_; }

    // The list of the panel (UTF-8), and what is chosen or typed in it.
    const std::vector<std::string>& list() const { return list_; }
    const std::string& choice() const { return choice_; }
    void setChoice(const std::string& text);
    // The edit (Application, Balloons, Delay): false, and nothing changed, for a delay that is
    // not digits.
    const std::string& editText() const { return edit_; }
    bool setEditText(const std::string& text);
    // If: the field is the choice; the operator, the value, and whether Else is inserted.
    static const std::vector<std::string>& operators();
    int op() const { return op_; }
    void setOperator(int index);
    const std::string& value() const { return value_; }
    void setValue(const std::string& text);
    bool withElse() const { return withElse_; }
    void setWithElse(bool on);

    // The text of the command over the controls (UTF-8, '\n' line breaks).
    std::string getCode(int kind) const;
    std::string preview() const { return getCode(kind_); }
    bool okEnabled() const;

    // "Define key": key capture starts; the key's text arrives through transfertKey.
    bool canDefineKey() const { return bool(source_.getKey); }
    void defineKey();
    bool capturing() const { return capturing_; }
    void transfertKey(const std::string& text);

    bool doApply(ZTRefreshInfo* notice);
    const std::string& code() const { return code_; }

    void fillWithKeys();
    void fillWithFields();
    void fillWithFieldsNames();
    void fillWithMacros();
    void fillWithConditions();

  private:
    void update();

    ZTFile* file_ = nullptr;
    MCEditorSource source_;
    int kind_ = -1;
    Panel panel_ = Panel::kNone;
    std::string label_;
    std::vector<std::string> list_;
    std::string choice_, edit_, value_, code_;
    int op_ = 0;
    bool withElse_ = false;
    bool capturing_ = false;
};

// The wizard's component.
class TdlgMCProp : public TDlgComponent<TfrmDlgMCPropModel> {
  public:
    using TDlgComponent::TDlgComponent;
    std::string execute(int kind, ZTFile* file, const MCEditorSource& source);
    // A captured key's text for the wizard while it shows.
    void transfertKey(const std::string& text) {
        if (form_) form_->transfertKey(text);
    }
};

class TfrmDlgMCEditorModel : public TDlgFormModel {
  public:
    explicit TfrmDlgMCEditorModel(DialogService& dialogs, const std::string& folder = {});
    ~TfrmDlgMCEditorModel() override;

    // Shows the macro's text; kModalOk when OK stored a new text.
    int execute(MCMacro* macro, const MCEditorSource& source, DialogForms* forms);
    MCMacro* macro() const { return macro_; }

    // The box (UTF-8, '\n' line breaks) and its caret (characters from the start).
    const std::string& text() const { return text_; }
    void setText(const std::string& utf8);
    int caret() const { return caret_; }
    void setCaret(int position) { caret_ = position; }
    // Where the last failed compile put the caret, from 1.
    int errorLine() const { return errorLine_; }
    int errorColumn() const { return errorColumn_; }

    // "&Commands": the command indices offered; the text a choice inserts (the wizard's
    // answer, empty after Cancel).
    std::vector<int> commandMenu() const;
    std::string commandText(int index);
    // A macro chosen from the list: its call.
    std::string macroText(const std::string& name) const;
    // "&Keys": the key codes offered, and what one inserts ("Ctrl-" for a modifier, "<F5>").
    std::vector<int> keyMenu() const;
    std::string keyText(int code) const;

    // A captured key's text, for the wizard while it asks for one.
    void transfertKey(const std::string& text) { prop_.transfertKey(text); }
    TdlgMCProp& prop() { return prop_; }

    // Compiles the box and stores it: false, with a message and nothing stored, when it does
    // not compile, holds a character the stored text lacks, or the database refuses the write.
    bool doApply(ZTRefreshInfo* notice);

  private:
    MCMacro* macro_ = nullptr;
    MCEditorSource source_;
    DialogForms* forms_ = nullptr;
    TdlgMCProp prop_;
    std::string text_;
    int caret_ = 0;
    int errorLine_ = 0, errorColumn_ = 0;
};

// The editor's component.
class TdlgMCEditor : public TDlgComponent<TfrmDlgMCEditorModel> {
  public:
    using TDlgComponent::TDlgComponent;
    // True when OK stored a new text.
    bool execute(MCMacro* macro, const MCEditorSource& source);
    void transfertKey(const std::string& text) {
        if (form_) form_->transfertKey(text);
    }
};

// The text a box shows for stored text, and back ('\n' and "\r\n").
std::string macroTextToBox(const std::string& stored);
std::string boxToMacroText(const std::string& ansi);

}  // namespace qv
