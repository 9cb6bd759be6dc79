#pragma once
// Set properties and new set: one page (tsName) that names a set and lists its structure, the
// fields its records are shown and sorted by, one per line, the first being the field the
// records are named by. A new set is made with the listed fields (fields not yet in the
// database are made); an existing set may be renamed and its structure changed, but its first
// field stays (renaming it is the field properties' work). The set definition is written
// directly, once per apply: the name and the whole field list are built in the image first.
//
// The structure as listed: lines trimmed, empty lines (and lines that fold to nothing) dropped,
// a field named twice (compared folded) listed once. The listed fields are the set's fixed
// part; the fields it had outside its fixed part stay, behind them.
//
// Texts of the form (name, structure) are the desktop's (UTF-8); names are stored as
// Windows-1252, and a character that code page lacks is refused before anything is written.
//
// TdlgSetPro (the component) runs the form; renameSet renames a set without it (a name typed in
// the tree) and answers true only when the new name is stored.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "ui/controls/zt_id_list_model.h"

class ZTFile;
class ZTRefreshInfo;
class ZTSetDef;

namespace qv {

namespace setpro_line {
inline constexpr size_t kCaptionExisting = 0;  // "Set properties"
inline constexpr size_t kCaptionNew = 1;       // "Create new set"
inline constexpr size_t kNewSetName = 2;       // "New set"
inline constexpr size_t kSameName = 4;
inline constexpr size_t kError = 5;
inline constexpr size_t kWriteError = 6;
inline constexpr size_t kWarning = 7;
inline constexpr size_t kFirstField = 8;
inline constexpr size_t kCreate = 9;
inline constexpr size_t kBadName = 10;
inline constexpr size_t kBadCharacters = 11;  // a name the stored text cannot hold
}  // namespace setpro_line

// Help contexts of the page.
inline constexpr int kSetProHelpNew = 156;
inline constexpr int kSetProHelpExisting = 161;

class TdlgSetPro;

class TfrmDlgSetProModel : public TDlgFormModel {
  public:
    TfrmDlgSetProModel(TdlgSetPro& owner, DialogService& dialogs, const std::string& folder = {});
    ~TfrmDlgSetProModel() override;

    // setID 0 makes a new set (wizard mode); else the set's properties (tabbed, with Apply).
    int execute(ZTFile* file, uint32_t setID, DialogForms* forms);
    // The form as it opens.
    void reset();
    // Writes what the form holds; the page's completion.
    bool doApply(ZTRefreshInfo* notice);
    // Renames the set (stored text) and writes it with the notice; the warnings of a refusal.
    bool renameSet(ZTFile* file, uint32_t setID, const std::string& name, ZTRefreshInfo* notice);

    bool newSet() const { return newSet_; }
    ZTFile* file() const { return file_; }
    uint32_t setID() const { return setID_; }
    uint32_t newSetID() const { return newSetID_; }
    const std::string& formCaption() const { return caption_; }

    // The controls. edName and mmFields (lines separated by "\n"); their changes check the page.
    const std::string& edName() const { return edName_; }
    void setEdName(std::string text);
    const std::string& mmFields() const { return mmFields_; }
    void setMmFields(std::string text);
    // The Down key in the memo: a text not ending in a line break gets one (true), so that the
    // user goes on to a new line.
    bool mmFieldsDown();
    // ztcbSets: the database's sets, and the one chosen (-1: none).
    const ZTIDListModel& sets() const { return sets_; }
    int setsIndex() const { return setsIndex_; }
    void setSetsIndex(int index);
    // edName, mmFields, ztcbSets and btnCopy follow the rights; the copy controls also need a
    // new set and a set to copy.
    bool controlsEnabled() const { return enabled_; }
    bool copyEnabled() const { return copyEnabled_; }
    // Copy: the memo takes the chosen set's fixed fields.
    void btnCopyClick();

    // The memo takes the fixed fields of the set (0: the dialog's set) and is what was read.
    void prepareStructure(uint32_t setID);
    bool nameChanged() const;
    bool strucChanged() const;
    // The page is completed with a name, a structure, and a change.
    void enableApply();

  protected:
    // Apply reads the dialog again.
    void applied() override { reset(); }

  private:
    void setAuthorizations(bool enable);
    // The structure's names as stored text, listed once each; nothing (after the message) when
    // one cannot be stored.
    std::optional<std::vector<std::string>> structureNames();
    // The stored text of a form text, or nothing after the message.
    std::optional<std::string> stored(const std::string& text);
    // The message of a failed write; the page is not completed.
    void errorWriting(int32_t error, bool rename);

    TdlgSetPro& owner_;
    bool newSet_ = false;
    ZTFile* file_ = nullptr;
    uint32_t setID_ = 0;
    uint32_t newSetID_ = 0;
    std::string caption_;
    std::string nameRead_;
    std::string strucRead_;
    std::string firstFieldRead_;  // folded, stored text
    std::string firstFieldName_;  // as shown
    std::string edName_;
    std::string mmFields_;
    ZTIDListModel sets_;
    int setsIndex_ = -1;
    bool enabled_ = true;
    bool copyEnabled_ = false;
    int busy_ = 0;
};

class TdlgSetPro : public TDlgComponent<TfrmDlgSetProModel> {
  public:
    explicit TdlgSetPro(DialogService& dialogs, const std::string& folder = {});
    ~TdlgSetPro();

    // setID 0: a new set. The modal result.
    int execute(ZTFile* file, uint32_t setID);
    // The set the running dialog has just made (read in OnApply); 0 when none.
    uint32_t getNewSetID() const { return form_ ? form_->newSetID() : 0; }
    // A set renamed without the dialog; name is stored text. True only when stored.
    bool renameSet(ZTFile* file, uint32_t setID, const std::string& name, ZTRefreshInfo* notice);
};

}  // namespace qv
