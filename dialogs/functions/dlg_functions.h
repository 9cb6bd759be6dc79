#pragma once
// "Insert function": helps the user write one call of the formula language. It lists the
// functions and operators, describes the one chosen (its parameters in bold), offers a box per
// parameter with a history of earlier entries and the database's fields, shows the value of each
// box and of the whole call on the current record as the user types, and hands the text of the
// call back to the dialog that inserts it into a formula (the formula editor, the field
// properties).
//
// The function table is the hidden list "mmStrings": per function its name line, its description
// line, then one line per parameter; a function is known by the index of its name line.
//
// Texts: the boxes hold what the user typed (UTF-8). Before anything is compiled or compared they
// become stored text (Windows-1252); a character that code page lacks is named, and nothing runs
// on that box. The history holds stored text. The call text handed back is UTF-8, ready for the
// caller's own box.
//
// A box's text as it enters a formula (checkFieldName): a field of the database stays bare when
// the formula compiler reads the bare name as that field, else it becomes field("the name"); an
// expression or a number stays as typed; any other text is quoted, its backslashes and quotes
// escaped. An operator's boxes that hold an operator of their own are bracketed, so that the call
// computes what the boxes show. Evaluating never writes: a link that autolink would make shows as
// nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "platform/timer.h"
#include "ui/controls/zt_combo_model.h"
#include "ui/controls/zt_id_list_model.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/records/ztrecord.h"

class ZTFile;
class ZTRefreshInfo;

namespace qv {

namespace functions_line {
inline constexpr size_t kNoRecord = 72;   // "No record selected"
inline constexpr size_t kError = 83;      // "ERROR"
inline constexpr size_t kWarning = 84;    // the caption of the refusal below
inline constexpr size_t kNotStored = 85;  // %s: the characters the stored text cannot hold
}  // namespace functions_line

inline constexpr int kFunctionsHelp = 494;

// One function of the table.
struct FunctionDef {
    size_t line;  // the index of its name line; its description follows, then its parameters
    int params;   // 1 to 3
    bool infix;   // an operator, written between its two boxes
};

// The 21 functions of the list, in list order.
const std::vector<FunctionDef>& functionTable();

// A part of a description in one character format; line breaks are '\n'.
struct TextRun {
    std::string text;
    bool bold = false;

    bool operator==(const TextRun&) const = default;
};

class TfrmDlgFunctionsModel : public TDlgFormModel {
  public:
    static constexpr int kBoxes = 3;
    static constexpr int kHistoryMax = 10;
    // What the user types within this many milliseconds is evaluated once.
    static constexpr int kTrialDelayMs = 60;

    // timers: where a burst of keys waits to be evaluated once (null: each change at once).
    TfrmDlgFunctionsModel(DialogService& dialogs, TimerService* timers,
                          const std::string& folder = {});
    ~TfrmDlgFunctionsModel() override;

    // Runs the form on the record of the set of the file (0: none); kind 1 lists the functions;
    // history: box 1's list, kept by the caller. The call text (empty after Cancel).
    std::string execute(ZTFile* file, uint32_t setID, uint32_t kind, uint32_t recordID,
                        ZTArrayP<ZTStr*>* history, DialogForms* forms);
    void reset(uint32_t kind);

    // ---- lbFcts and reFctDescription ----
    const std::vector<FunctionDef>& functions() const { return functions_; }
    // The names the list shows.
    std::vector<std::string> functionNames() const;
    int selectedFunction() const { return selected_; }
    // Selecting a function describes it and evaluates the call.
    void selectFunction(int row);
    void setFunctionDescription(size_t line);
    const std::vector<TextRun>& description() const { return description_; }

    // ---- gbParams; boxes are numbered 1 to 3 ----
    bool paramEnabled(int i) const;
    // The parameter's name, empty for a box the function does not use.
    std::string paramLabel(int i) const;
    const std::string& paramText(int i) const { return boxes_[size_t(i - 1)].text; }
    // The box's text changed (typed); evaluated now or after the burst.
    void setParamText(int i, const std::string& text);
    // The user left box i: its text as it enters the formula, evaluated.
    void leaveParam(int i);
    int lastBox() const { return lastBox_; }
    // The box's drop-down list (stored text, newest first).
    const ZTComboModel& paramList(int i) const { return boxes_[size_t(i - 1)].list; }
    // lblParam<i>Val and lblResult.
    const std::string& paramValue(int i) const { return boxes_[size_t(i - 1)].value; }
    const std::string& result() const { return result_; }
    // Evaluations waiting for the end of a burst of keys.
    bool trialPending() const { return trialTimer_ && trialTimer_->isActive(); }

    // ---- ztlbFields ----
    bool fieldsEnabled() const { return file_ != nullptr && setID_ != 0; }
    const ZTIDListModel& fields() const { return fields_; }
    // A double click on field row: its reference replaces the selection [start, end) of the box
    // last left (UTF-8 byte offsets); the caret goes after it (*caret, the box's number in *box)
    // and the box is evaluated. False when nothing was inserted.
    bool insertField(int row, size_t start, size_t end, int* box = nullptr,
                     size_t* caret = nullptr);
    // The reference of a field in a formula: its bare name when the compiler reads it as that
    // field, else field("name"). UTF-8.
    std::string fieldReference(const std::string& storedName) const;

    // ---- the rules ----
    // Box i's text as it enters the formula; empty stays empty unless onApply (then "").
    std::string checkFieldName(int i, bool onApply) const;
    // The call of the chosen function over the boxes as they are.
    std::string getFct() const;
    void evalParam(int i);
    void evalResult();
    // Adds the function's non-empty boxes to the three lists (box 1's list is the history).
    void saveParams();
    // Checks the boxes, builds the call text and adds them to the history; false (with a
    // message) only when a box holds what the stored text cannot.
    bool doApply(ZTRefreshInfo* notice);
    const std::string& callText() const { return callText_; }

    bool hasRecord() const { return record_ != nullptr; }
    // The per-function help: nothing yet.
    void showFunctionHelp(size_t) {}

  private:
    struct Box {
        std::string text;  // UTF-8, as typed
        std::string value;
        ZTComboModel list;
        bool dirty = false;
    };

    const FunctionDef* current() const;
    // Whether the formula compiler reads the stored text as a bare reference to the field.
    bool readsAsField(const std::string& stored, uint32_t fieldID) const;
    // The text of a formula evaluated on the record as a value label shows it.
    std::string trial(const std::string& formula);
    void runPendingTrials();
    void clearValues();

    TimerService* timers_;
    std::unique_ptr<Timer> trialTimer_;
    ZTFile* file_ = nullptr;
    uint32_t setID_ = 0;
    ZTSet structure_;
    std::unique_ptr<ZTRecord> record_;
    ZTArrayP<ZTStr*>* history_ = nullptr;
    std::vector<FunctionDef> functions_;
    int selected_ = -1;
    std::vector<TextRun> description_;
    std::array<Box, kBoxes> boxes_;
    std::string result_;
    int lastBox_ = 1;
    ZTIDListModel fields_;
    std::string callText_;
};

// The component: keeps the history of the parameters for as long as it lives.
class TdlgFunctions {
  public:
    explicit TdlgFunctions(DialogService& dialogs, TimerService* timers = nullptr,
                           const std::string& folder = {});
    ~TdlgFunctions();
    TdlgFunctions(const TdlgFunctions&) = delete;
    TdlgFunctions& operator=(const TdlgFunctions&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    // Shows the form; the call text (UTF-8), empty after Cancel. The callers pass kind 1.
    std::string execute(ZTFile* file, uint32_t setID, uint32_t kind, uint32_t recordID);
    // The form while it shows.
    TfrmDlgFunctionsModel* form() const { return form_.get(); }
    const ZTArrayP<ZTStr*>& history() const { return history_; }

  private:
    DialogService& dialogs_;
    TimerService* timers_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<TfrmDlgFunctionsModel> form_;
    ZTArrayP<ZTStr*> history_;
};

}  // namespace qv
