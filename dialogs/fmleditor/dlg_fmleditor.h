#pragma once
// The formula editor: one field changed in many records at once. The user replaces a text in
// the field's values (or the whole values) by a text or a computed formula, removes a text (or
// the values), or inserts a new value; the scope is the marked records, the whole set, the
// whole database or the search result. A sentence reads the request back.
//
// An apply compiles one expression and runs it over the scope as a job, TZTFmlEditorApply:
//
//   action   case                     code                                              mode
//   Replace  a text                   id G "##KEEP" field what by r i o                 3
//   Replace  entire text, by given    by o                                              3
//   Replace  entire text, by empty    (none)                                            2
//   Remove   a text                   id G "##KEEP" field what "" r i o                 3
//   Remove   entire text              (none)                                            2
//   Insert   by given                 by o                                              1
//
// (id: the field's ID as a literal; G gives the record a value links to, so a link keeps its
// value whole; by: the compiled formula, or the text as a literal.) An Insert with an empty
// "by" leaves the page incomplete.
//
// The job's hooks run on the worker, on its own copy of the database, holding the lock; after
// 500 ms it goes to a writer that waits for it. Each record is read whole, the expression applied,
// its computed values made again and the record written. A value the formula gives an error for
// stays as it was and is counted; a record deleted meanwhile, and a definition (a field, set, macro
// or database reference record) are skipped. A write that fails, or a commit that fails when the
// lock is given up, stops the job: records committed stay changed, later ones are untouched, and
// the end says how many were changed and why it stopped.
//
// Texts of the form are the desktop's (UTF-8); they are made stored text (Windows-1252) before
// they are compiled, translated or compared, and a character that code page lacks is refused,
// named, and nothing runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "dialogs/translate/zttranslate.h"
#include "jobs/zt_batch.h"
#include "ui/controls/zt_combo_model.h"
#include "ui/controls/zt_id_list_model.h"
#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztrecord.h"

namespace qv {

namespace fmleditor_line {
inline constexpr size_t kInField = 0;
inline constexpr size_t kNewField = 1;
inline constexpr size_t kWithText = 2;
inline constexpr size_t kText = 3;
inline constexpr size_t kBy = 4;
inline constexpr size_t kEntireText = 5;
inline constexpr size_t kCaption = 6;
inline constexpr size_t kReplacing = 7;
inline constexpr size_t kRemoving = 8;
inline constexpr size_t kInserting = 9;
inline constexpr size_t kError = 10;
inline constexpr size_t kNoField = 11;
inline constexpr size_t kByComputed = 12;
inline constexpr size_t kFormulaError = 13;
inline constexpr size_t kWithComputed = 14;
inline constexpr size_t kStopped = 15;       // %d records changed, %s why
inline constexpr size_t kLeftErrors = 16;    // %d values
inline constexpr size_t kBadCharacter = 17;  // %s the character
inline constexpr size_t kWriteFailed = 18;   // why: a record's write
inline constexpr size_t kCommitFailed = 19;  // why: the commit at a lock's release
}  // namespace fmleditor_line

inline constexpr int kFmlEditorHelp = 146;
// The texts each history keeps.
inline constexpr int kFmlEditorHistoryMax = 10;

enum FmlAction : int { faReplace = 0, faRemove = 1, faInsert = 2 };
enum class FmlScope : int { selection = 0, set = 1, file = 2, search = 3 };

// A run of the sentence: a value the user gave (a field, a text, a formula) is emphasised.
struct SentenceRun {
    std::string text;
    bool emphasis = false;
    bool operator==(const SentenceRun&) const = default;
};

class TdlgFmlEditor;

// How a job ended, as the editor tells the user.
struct FmlEditorOutcome {
    enum class Stop { none, cancelled, writeFailed, commitFailed };
    uint32_t changed = 0;  // records written and kept
    uint32_t errors = 0;   // values left as they were: the formula gave an error for them
    Stop stop = Stop::none;
};

class TZTFmlEditorApply : public TZTBatch {
  public:
    // runThread false runs the hooks on the window's thread (a test's inline worker).
    TZTFmlEditorApply(const TZTBatchOwner& owner, std::string message, TdlgFmlEditor* editor,
                      bool runThread = true);
    ~TZTFmlEditorApply() override;

    void addExpr(const char* code, uint32_t field, ZTFormulaMode mode);
    // The field the expressions read as their current field.
    void setField(uint32_t field) { field_ = field; }
    const FmlEditorOutcome& outcome() const { return outcome_; }
    // The editor went first: the end is told to nobody.
    void forgetEditor() { editor_ = nullptr; }

  protected:
    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void browseTreatmentStart() override;
    void browsingTreatment(uint32_t recordID) override;
    void browsedTreatment() override;
    void endTreatment() override;
    // Before each record's write; false fails the write as the disk would (tests).
    virtual bool writing(uint32_t) { return true; }

  private:
    // Stores results as the record would, but leaves a value the formula gives an error for.
    class KeepErrors : public ZTFormulaLinks {
      public:
        bool storeResult(ZTRecord* record, uint32_t i, const char* text) override;
        uint32_t errors = 0;
    };

    ZTFile* file() const;
    void init(ZTFile* file);
    // A commit since the last look makes the records written before it kept.
    void noteCommits();

    ZTFormula formula_;
    KeepErrors links_;
    std::unique_ptr<ZTRefreshInfo> notice_;
    ZTFile* file_ = nullptr;
    ZTFile* resultFile_ = nullptr;
    uint32_t field_ = 0;
    std::unique_ptr<ZTRecord> record_;
    std::string message_;
    TdlgFmlEditor* editor_;
    FmlEditorOutcome outcome_;
    // Records written in the lock's current span, not yet known to be committed.
    uint32_t pending_ = 0;
    uint32_t seenCommits_ = 0;  // the framework's commits when last looked at
};

class TfrmDlgFmlEditorModel : public TDlgFormModel {
  public:
    TfrmDlgFmlEditorModel(TdlgFmlEditor& owner, DialogService& dialogs,
                          const std::string& folder = {});
    ~TfrmDlgFmlEditorModel() override;

    // Loads the histories into the combos, resets the form over the result and shows it; the
    // modal result.
    int execute(ZTResult* result, uint32_t fieldID, uint32_t recordID, ZTArrayP<ZTStr*>* byHistory,
                ZTArrayP<ZTStr*>* whatHistory, DialogForms* forms);
    void reset(ZTResult* result, uint32_t fieldID, uint32_t recordID);
    // Starts the job the form describes; false (the page in error) when it cannot run.
    bool doApply(ZTRefreshInfo* notice);

    // ---- the controls (texts in UTF-8) ----
    int action() const { return action_; }
    void setAction(int action);  // cbActionChange
    const std::string& cbField() const { return cbField_; }
    void setCbField(std::string text);
    // lbField, and cbField's items (the same names).
    const ZTIDListModel& lbField() const { return lbField_; }
    std::vector<std::string> fieldNames() const;
    int lbFieldIndex() const { return lbFieldIndex_; }
    void setLbFieldIndex(int index) { lbFieldIndex_ = index; }
    void insertField();
    void lbFieldDblClick();

    const std::string& cbWhat() const { return cbWhat_; }
    void setCbWhat(std::string text);
    bool whatEnabled() const { return whatEnabled_; }
    bool entireTxt() const { return entireTxt_; }
    bool entireEnabled() const { return entireEnabled_; }
    void setEntireTxt(bool on);  // cbEntireTxtClick

    const std::string& cbBy() const { return cbBy_; }
    void setCbBy(std::string text);
    bool byEnabled() const { return byEnabled_; }
    // The edit selection of cbBy in bytes of its text; insert replaces it.
    void setBySelection(size_t start, size_t end);
    size_t bySelStart() const { return bySelStart_; }
    size_t bySelEnd() const { return bySelEnd_; }
    bool formula() const { return formula_; }
    bool formulaEnabled() const { return formulaEnabled_; }
    bool equalVisible() const { return formula_; }  // lblEqual
    void setFormula(bool on);                       // cbFormulaClick
    // Replaces cbBy's selection by text (UTF-8) and focuses cbBy: the inserted text selected
    // when there was a selection, else the caret after it.
    void insert(const std::string& text);
    // f(x): the functions dialog's answer, inserted as a formula.
    void btnInsertFmlClick();
    // Bumped each time cbBy is to take the focus.
    int byFocusRequests() const { return byFocus_; }

    FmlScope scope() const { return scope_; }
    bool scopeEnabled(FmlScope scope) const;
    void setScope(FmlScope scope);  // rbSelectionClick, rbSetClick, rbFileClick, rbSearchClick

    const std::vector<SentenceRun>& sentence() const { return sentence_; }
    std::string sentenceText() const;

    const ZTComboModel& byCombo() const { return byCombo_; }
    const ZTComboModel& whatCombo() const { return whatCombo_; }

    ZTFile* file() const { return file_; }
    uint32_t fieldID() const { return fieldID_; }
    uint32_t setID() const { return setID_; }
    // The job made by the last apply (it may have ended since).
    JobId lastJob() const { return lastJob_; }

  private:
    void updateAction();
    void setBy(bool on);
    void setWhat(bool on);
    void fillFields();
    void checkPageState();
    void updateSentence();
    // "by" names a formula; its text without the leading "=".
    bool byIsFormula() const;
    std::string byText() const;
    // The stored text of a form text, or nothing after the message naming the character.
    std::optional<std::string> stored(const std::string& text);

    TdlgFmlEditor& owner_;
    std::unique_ptr<ZTResult> result_;
    ZTFile* file_ = nullptr;
    uint32_t fieldID_ = 0;
    uint32_t setID_ = 0;
    uint32_t recordID_ = 0;
    std::unique_ptr<ZTTranslate> translator_;
    ZTArrayP<ZTStr*>* byHistory_ = nullptr;
    ZTArrayP<ZTStr*>* whatHistory_ = nullptr;

    int action_ = -1;
    std::string cbField_;
    ZTIDListModel lbField_;
    int lbFieldIndex_ = -1;
    std::string cbWhat_;
    bool whatEnabled_ = true;
    bool entireTxt_ = false;
    bool entireEnabled_ = true;
    std::string cbBy_;
    bool byEnabled_ = true;
    size_t bySelStart_ = 0;
    size_t bySelEnd_ = 0;
    bool formula_ = false;
    bool formulaEnabled_ = true;
    int byFocus_ = 0;
    FmlScope scope_ = FmlScope::set;
    bool selectionEnabled_ = false;
    bool setEnabled_ = false;
    std::vector<SentenceRun> sentence_;
    ZTComboModel byCombo_;
    ZTComboModel whatCombo_;
    JobId lastJob_ = 0;
};

class TdlgFmlEditor : public TDlgComponent<TfrmDlgFmlEditorModel> {
  public:
    TdlgFmlEditor(const TZTBatchOwner& owner, DialogService& dialogs,
                  const std::string& folder = {});
    ~TdlgFmlEditor();

    // Makes the form on first use and keeps it; the modal result.
    int execute(ZTResult* result, unsigned long fieldID, unsigned long recordID);
    // The form, made on first use and kept.
    TfrmDlgFmlEditorModel& getForm();
    const TZTBatchOwner& batchOwner() const { return owner_; }
    const ZTArrayP<ZTStr*>& byHistory() const { return byHistory_; }
    const ZTArrayP<ZTStr*>& whatHistory() const { return whatHistory_; }

    // The current text of the view the editor was opened from (UTF-8).
    std::function<std::string()> OnGetCurStr;
    // The functions dialog over the database, the set and the record (kind 1: a formula to
    // insert); the formula chosen (UTF-8), empty when none.
    std::function<std::string(ZTFile* file, uint32_t setID, int kind, uint32_t recordID)>
        OnInsertFunction;
    // Makes the job of an apply (a test puts one of its own in place; null: the usual one).
    std::function<TZTFmlEditorApply*(const TZTBatchOwner&, std::string message)> makeJob;

  private:
    friend class TZTFmlEditorApply;
    friend class TfrmDlgFmlEditorModel;
    void jobStarted(JobId id) { running_.push_back(id); }
    // On the window's thread, at the job's end: what the user is told.
    void jobEnded(JobId id, const FmlEditorOutcome& outcome);

    TZTBatchOwner owner_;
    ZTArrayP<ZTStr*> byHistory_;
    ZTArrayP<ZTStr*> whatHistory_;
    std::vector<JobId> running_;
};

}  // namespace qv
