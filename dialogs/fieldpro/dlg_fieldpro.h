#pragma once
// Field properties: one field's name (for the whole database, or for the current set only), the
// forced kind of its values, its auto-link set and its formula, on four tabbed pages with Apply.
//
// Renaming for the whole database rewrites the field's definition. Renaming for the current set
// makes a new field (a copy of the definition under the new name) or, after the user agreed,
// merges into the field that already bears the name; either way a job (TZTFieldRename) moves
// the set's values into it. Every check comes before any write: the name, the formula and the
// merge question first, then the definition is written once, then the job starts. A merge
// writes no definition (the target keeps its own properties).
//
// The job moves the values record by record on its worker, on the worker's copy of the
// database, each record in one write: the old field's values fill the new field's empty values
// in order, then follow its values; a link stays a link to the same record and value, any
// other value keeps its stored text byte for byte. The record image it writes with holds a copy
// of the set's field list bound to no set, so that no record write changes the list. The list
// takes the new field beside the old one before the walk, and drops the old one only when every
// member was moved: a job stopped or failed midway leaves both, and renaming again for the set
// finishes (the merge question, Yes). Such a job says so (line 9) when it ends.
//
// Texts of the form are the desktop's (UTF-8); names and formulas are stored as Windows-1252,
// and a character that code page lacks is refused by name before anything is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"
#include "ui/controls/zt_id_list_model.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/records/ztname.h"

class ZTRecord;

namespace qv {

namespace fieldpro_line {
inline constexpr size_t kCaption = 0;  // "Field Properties"
inline constexpr size_t kError = 1;
inline constexpr size_t kMergeOnFile = 2;
inline constexpr size_t kWarning = 3;
inline constexpr size_t kMergeQuestion = 4;
inline constexpr size_t kTooClose = 5;
inline constexpr size_t kRenaming = 6;  // the job's status text
inline constexpr size_t kFormulaError = 7;
inline constexpr size_t kBadName = 8;
inline constexpr size_t kRenameStopped = 9;  // %d moved, %d members, %s field, %s why
inline constexpr size_t kNotStored = 10;     // %s why
inline constexpr size_t kBadCharacter = 11;  // %s the character
inline constexpr size_t kWhyNoFieldChanges = 12;
inline constexpr size_t kWhySetGone = 13;
inline constexpr size_t kWhyWriteFailed = 14;
inline constexpr size_t kWhyStopped = 15;
}  // namespace fieldpro_line

// The forced kinds, items of rgAttr.
inline constexpr int kForcedKindCount = 3;

// Moves one set's values of oldField into newField (see above). Made by the dialog; it deletes
// itself when it ends.
class TZTFieldRename : public TZTBatch {
  public:
    // What a job stopped midway tells the user: the records moved of the set's members, the
    // new field's name (stored text) and why it stopped. Runs on the window's thread.
    using StopReport = std::function<void(uint32_t moved, uint32_t members,
                                          const std::string& field, bool writeFailed)>;

    TZTFieldRename(const TZTBatchOwner& owner, uint32_t oldField, uint32_t newField,
                   std::string message);
    ~TZTFieldRename() override;

    // Back to a job that has not started, for reuse.
    void reset(const TZTBatchOwner& owner, uint32_t oldField, uint32_t newField);

    StopReport OnStopped;

    uint32_t oldField() const { return oldField_; }
    uint32_t newField() const { return newField_; }

  protected:
    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void scannedTreatment() override {}
    void browseTreatmentStart() override;
    void browsingTreatment(uint32_t recordID) override;
    void browsedTreatment() override;
    void endTreatment() override;
    // Moves the record's values; false when its write failed.
    virtual bool moveRecord(uint32_t recordID);

  private:
    // The database the hooks write: the worker's copy.
    ZTFile* file() const;
    // Copies the old value (read from source) into the record's value at index.
    bool copyValue(ZTRecord& source, uint32_t from, uint32_t to);

    std::string message_;
    ZTRefreshInfo info_;
    std::unique_ptr<ZTRefreshInfo> notice_;
    ZTSet structure_;
    std::unique_ptr<ZTRecord> record_;
    ZTFile* resultFile_ = nullptr;
    uint32_t oldField_ = 0;
    uint32_t newField_ = 0;
    uint32_t setID_ = 0;
    int place_ = ZTSet::kAbsent;
    uint32_t walked_ = 0;  // records whose hook ran to its end
    bool failed_ = false;  // a write failed: the job stopped
    bool prepared_ = false;
    bool completed_ = false;  // every member moved, the old field left the list
};

class TdlgFieldPro;

class TfrmDlgFieldProModel : public TDlgFormModel {
  public:
    TfrmDlgFieldProModel(TdlgFieldPro& owner, DialogService& dialogs,
                         const std::string& folder = {});
    ~TfrmDlgFieldProModel() override;

    // Keeps the result's database and set, the field and the record (for the functions
    // dialog), reads the field and shows the form modally; the modal result.
    int execute(ZTResult* result, uint32_t fieldID, uint32_t recordID, DialogForms* forms);
    // The form as the field's definition stands.
    void reset();
    // Writes what the form holds (see above); true when everything was written.
    bool doApply(ZTRefreshInfo* notice);
    // Starts the job that moves the set's values of the dialog's field into newField.
    bool searchAndChange(uint32_t newField, bool merge);

    ZTFile* file() const { return file_; }
    uint32_t setID() const { return setID_; }
    uint32_t fieldID() const { return fieldID_; }
    uint32_t recordID() const { return recordID_; }
    bool isFirstField() const { return isFirstField_; }
    // The job the last apply started (it may have ended since); 0 when none.
    JobId lastJob() const { return lastJob_; }

    // ---- tsName ----
    const std::string& edName() const { return edName_; }
    void setEdName(std::string text);  // edNameChange
    bool nameChanged() const;
    bool rbSet() const { return rbSet_; }  // false: rbFile
    void setRbSet(bool set);
    bool rbFileEnabled() const { return rbFileEnabled_; }
    bool rbSetEnabled() const { return rbSetEnabled_; }

    // ---- tsAttr ----
    bool cbNoAttr() const { return cbNoAttr_; }
    void setCbNoAttr(bool checked);
    int rgAttr() const { return rgAttr_; }  // -1: none chosen
    void setRgAttr(int item);
    bool rgAttrEnabled() const { return controlsEnabled_ && !cbNoAttr_; }
    bool attrChanged() const;

    // ---- tsLink ----
    bool cbZtAutoLink() const { return cbZtAutoLink_; }
    void cbZtAutoLinkClick(bool checked);
    bool rbAutoLink() const { return rbAutoLink_; }  // false: rbNoAutoLink
    void rbAutoLinkClick();
    void rbNoAutoLinkClick();
    const ZTIDListModel& sets() const { return sets_; }
    int setsIndex() const { return setsIndex_; }
    void ztcbSetsChange(int index);
    bool autoLinkChoicesEnabled() const { return controlsEnabled_ && !cbZtAutoLink_; }
    bool ztcbSetsEnabled() const { return autoLinkChoicesEnabled() && rbAutoLink_; }
    // -1 the program decides, 0 none, else a set.
    int64_t autoLink() const { return autoLink_; }
    bool autoLChanged() const { return autoLink_ != autoLinkRead_; }

    // ---- tsComputed ----
    bool cbComputed() const { return cbComputed_; }
    void cbComputedClick(bool checked);
    const std::string& mmFml() const { return mmFml_; }
    void setMmFml(std::string text) { mmFml_ = std::move(text); }
    bool mmFmlEnabled() const { return controlsEnabled_ && cbComputed_; }
    // The functions dialog, when the program has one: the text it gives, empty when cancelled.
    bool btnInsertFmlEnabled() const { return mmFmlEnabled() && bool(insertFunction); }
    std::function<std::string(ZTFile* file, uint32_t setID, uint32_t recordID)> insertFunction;
    // The memo's selection [from, to) is replaced by the function chosen; the caret's new place,
    // or -1 when nothing was inserted.
    int btnInsertFmlClick(int from, int to);

    bool controlsEnabled() const { return controlsEnabled_; }

  protected:
    // Apply reads the field again.
    void applied() override { reset(); }

  private:
    void enableControls(bool enable);
    void readAttrs();
    void writeAttrs(ZTField& def);
    void writeAutoL(ZTField& def);
    void setAutoLink();
    // The stored text of a form text, or nothing after the message naming the character.
    std::optional<std::string> stored(const std::string& text, int page);
    // A refusal: the message, and the page is not completed.
    void refuse(int page, size_t title, size_t text, unsigned flags,
                std::initializer_list<MessageArg> args = {});
    void notStored(int page, size_t why);
    // The formula as it is to be stored (null: none), or false after the message.
    bool formulaToStore(std::optional<std::string>* out);
    // The field's definition changed as the form says; false when nothing could be set.
    bool applyProperties(ZTField& def, const std::optional<std::string>& formula);

    TdlgFieldPro& owner_;
    ZTFile* file_ = nullptr;
    uint32_t setID_ = 0;
    uint32_t fieldID_ = 0;
    uint32_t recordID_ = 0;
    std::unique_ptr<ZTField> field_;
    bool isFirstField_ = false;
    int busy_ = 0;
    JobId lastJob_ = 0;

    std::string nameRead_;  // as shown
    std::string edName_;
    bool rbSet_ = false;
    bool rbFileEnabled_ = false;
    bool rbSetEnabled_ = false;

    int forcedRead_ = -1;
    bool cbNoAttr_ = true;
    int rgAttr_ = -1;

    int64_t autoLinkRead_ = -1;
    int64_t autoLink_ = -1;
    bool cbZtAutoLink_ = true;
    bool rbAutoLink_ = false;
    ZTIDListModel sets_;
    int setsIndex_ = -1;

    bool cbComputed_ = false;
    std::string mmFml_;

    bool controlsEnabled_ = false;
};

class TdlgFieldPro : public TDlgComponent<TfrmDlgFieldProModel> {
  public:
    TdlgFieldPro(const TZTBatchOwner& owner, DialogService& dialogs,
                 const std::string& folder = {});
    ~TdlgFieldPro();

    // The field's properties in the result's database (its set: the current set); recordID
    // the record the functions dialog evaluates on. The modal result.
    int execute(ZTResult* result, uint32_t fieldID, uint32_t recordID);

    const TZTBatchOwner& batchOwner() const { return owner_; }
    DialogService& dialogs() { return dialogs_; }
    // The job of the last apply that started one (it may have ended since).
    JobId lastJob() const { return lastJob_; }

    // Makes the job of an apply (a test puts one of its own in place; null: the usual one).
    std::function<TZTFieldRename*(const TZTBatchOwner&, uint32_t oldField, uint32_t newField,
                                  std::string message)>
        makeJob;
    // The functions dialog, handed to every form.
    std::function<std::string(ZTFile* file, uint32_t setID, uint32_t recordID)> insertFunction;

  private:
    friend class TfrmDlgFieldProModel;
    TZTBatchOwner owner_;
    JobId lastJob_ = 0;
};

}  // namespace qv
