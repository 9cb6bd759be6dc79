#pragma once
// File properties and new database: three pages, the name (in the database's folder: only the
// name may change, never the folder), the access flags (what may be modified: records, fields,
// sets, macros; without records none of the other three) and the automatic backup. The flags
// live in the database object and in its record in the settings (TZTRegFile).
//
// A new database is made in the current folder (the Browse chooser may pick another) with the
// typed name, a typed ".zt" (any case) dropped. A name the engine cannot give a database (empty,
// a folder separator, a '.' after its first character) is refused before anything is made, as
// is a name whose files exist in any letter case. A failure after the files were made removes
// them again. An existing database is renamed through OnRenameFile (the main window moves its
// files and its record, and the views follow) before its flags change, so that a refused
// rename changes nothing.
//
// TdlgFilePro::execute returns the database's path without extension when the form closed with
// OK or Finished, an empty text when cancelled.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "platform/registry.h"

class ZTFile;
class ZTRefreshInfo;

namespace qv {

namespace filepro_line {
inline constexpr size_t kCaptionExisting = 0;  // "File properties"
inline constexpr size_t kCaptionNew = 1;       // "Create new file"
inline constexpr size_t kNewFileName = 2;      // "New file"
inline constexpr size_t kWarning = 3;
inline constexpr size_t kExists = 4;
inline constexpr size_t kError = 5;
inline constexpr size_t kCreateError = 6;
inline constexpr size_t kOnlyName = 7;
inline constexpr size_t kCreate = 8;
inline constexpr size_t kBadName = 9;  // a name the engine cannot give a database
}  // namespace filepro_line

// Help contexts of the three pages, new and existing.
inline constexpr int kFileProHelp[2][3] = {{87, 93, 275}, {133, 138, 281}};

// The record's notice of changed access flags: (database, this record ID, flags as sub ID, 0).
inline constexpr uint32_t kAccessChangedRecord = 0xFFFFFFFEu;

// The access check boxes, by their flag bit 1, 2, 4, 8.
enum FileProBox { cbRecords = 0, cbFields = 1, cbSets = 2, cbMacros = 3 };
inline constexpr int kFileProBoxes = 4;

class TdlgFilePro;

class TfrmDlgFileProModel : public TDlgFormModel {
  public:
    TfrmDlgFileProModel(TdlgFilePro& owner, DialogService& dialogs, RegistryStore& store,
                        const std::string& folder = {});
    ~TfrmDlgFileProModel() override;

    // A null file makes a new database (wizard mode); the modal result.
    int execute(ZTFile* file, DialogForms* forms);
    // The path execute returns: folder and name, empty unless closed with OK or Finished.
    std::string result() const;
    void reset();
    bool doApply(ZTRefreshInfo* notice);

    bool newFile() const { return newFile_; }
    ZTFile* file() const { return file_; }
    const std::string& formCaption() const { return caption_; }
    // The folder, ending in '/'.
    const std::string& folder() const { return folder_; }

    // edName: the name typed (UTF-8, as the file names are).
    const std::string& edName() const { return edName_; }
    void setEdName(std::string text);
    // The four labels: folder, name and ".ZT", ".ZT2", ".IX", ".IX2".
    const std::array<std::string, 4>& fileLabels() const { return labels_; }
    bool changeDirEnabled() const { return !busy_ && newFile_; }
    // Browse: the save chooser in the folder; a chosen file gives folder and name.
    void btnChangeDirClick();
    bool readOnlyShown() const { return readOnly_; }

    bool box(FileProBox b) const { return boxes_[b]; }
    bool boxEnabled(FileProBox b) const { return enabled_[b]; }
    // A click on a box: records off saves the three others and clears and disables them; on
    // again brings them back.
    void clickBox(FileProBox b, bool checked);
    bool autoBackup() const { return autoBackup_; }
    void setAutoBackup(bool on);

    bool nameChanged() const;
    bool accessesChanged() const;
    bool otherChanged() const;
    void checkApply();
    // The boxes' flags and the backup option to the database object and its record; the flags.
    // stored: whether the record was written.
    uint32_t setFlagsToRegistry(ZTFile* file, bool* stored = nullptr);

  protected:
    // Apply reads the dialog again.
    void applied() override { reset(); }

  private:
    void load();
    void refreshDirectory();
    void enableAccess();
    void setAccess(uint32_t flags);
    void saveBoxes();
    void restoreBoxes();
    void enableBoxes(bool enable);
    // The name typed without a ".zt" ending.
    std::string typedName() const;
    // A name the engine's rename refuses gets its message; false then.
    bool nameFits(const std::string& name);
    bool createDatabase();

    TdlgFilePro& owner_;
    RegistryStore& store_;
    bool newFile_ = false;
    ZTFile* file_ = nullptr;
    std::string caption_;
    uint32_t allowed_ = 15;
    uint32_t accessesRead_ = 15;
    uint32_t accessesFirst_ = 15;
    bool autoBackupRead_ = true;
    std::string folder_;
    std::string name_;
    std::string fullNameRead_;
    std::string edName_;
    std::array<std::string, 4> labels_;
    std::array<bool, kFileProBoxes> boxes_{};
    std::array<bool, kFileProBoxes> enabled_{};
    std::array<bool, kFileProBoxes> boxesRead_{};
    std::array<bool, kFileProBoxes> saved_{};  // the three dependent boxes (index 1 to 3)
    bool autoBackup_ = true;
    bool readOnly_ = false;
    bool busy_ = false;
    std::string created_;  // the new database's path once made
};

class TdlgFilePro : public TDlgComponent<TfrmDlgFileProModel> {
  public:
    TdlgFilePro(DialogService& dialogs, RegistryStore& store, const std::string& folder = {});
    ~TdlgFilePro();

    // A null file makes a new database. Its path without extension, or "" when cancelled.
    std::string execute(ZTFile* file);

    // The main window's handler that renames an open database (newName: the name alone) and
    // answers whether it did.
    std::function<bool(ZTFile* file, const std::string& newName, ZTRefreshInfo* notice)>
        OnRenameFile;

  private:
    RegistryStore& store_;
};

// Whether a file of the database named name in folder (ending in '/') exists, in any letter
// case of its name and extension; own: a name whose files are the database's own (ignored).
bool databaseNameTaken(const std::string& folder, const std::string& name,
                       const std::string& own = {});
// Whether the engine gives a database this name: not empty, no '/' or '\', no '.' after the
// first character.
bool databaseNameFits(const std::string& name);

}  // namespace qv
