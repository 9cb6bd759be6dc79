#pragma once
// Import: the "Importation" wizard over a text file, a dBASE table, the clipboard's text or a
// table of an ODBC data source, and its component.
//
// TdlgImport (the component) makes the form's model for one source and runs it. Opening
// (reset) refuses without showing the form when there is no database (line 13), when no open
// database may be written and have sets and fields made (line 14), for a file of another kind
// (line 3 of the form, under its "Error"), for a source that cannot be read (the window's
// "Unabled to open the %s" line with the file's path, or "Clipboard is empty."), for an ODBC
// source the user did not choose (nothing shown: the chooser told the user) or that has no
// table (line 16).
//
// Pages: Format (delimiters, character set, "Use first line as field names", a preview),
// Source (the ODBC tables, a preview), Destination (the database, a new set or an existing
// one), Fields (the columns to import and their names, a preview of what the set will hold).
// Text and the clipboard show Format, Destination and Fields; dBASE Destination and Fields;
// ODBC Source, Destination and Fields. Shown pages are completed; Fields only while a column is
// checked.
//
// Apply refuses, marking its page incomplete so that the wizard opens it: no set chosen (11) or
// a new set's name that folds to nothing or that the stored text cannot hold (17), on
// Destination; a checked column whose name is empty (10, the column selected and its name's
// edit focused) or more than 100 fields (18), on Fields. Otherwise the import job starts with
// the reader (which belongs to it from then on), titled "Importing <source>".
//
// Texts given to and read from the model are window text (UTF-8); names reach the engine as
// stored text (Windows-1252).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "dialogs/import/ztmanagerimport.h"
#include "exchange/ztclientimport.h"
#include "ui/controls/zt_id_list_model.h"

class ZTODBCImport;

namespace qv {

namespace import_line {
inline constexpr size_t kCaption = 0;          // "Importation"
inline constexpr size_t kImported = 1;         // "%s imported"
inline constexpr size_t kError = 2;            // "Error"
inline constexpr size_t kNotSupported = 3;     // "This file type is not supported."
inline constexpr size_t kClipboard = 4;        // "Clipboard"
inline constexpr size_t kImporting = 5;        // "Importing %s"
inline constexpr size_t kFieldNumber = 6;      // "Field #%02d"
inline constexpr size_t kImportInFile = 7;     // "Import in file %s "
inline constexpr size_t kExternal = 8;         // " (external)"
inline constexpr size_t kClipboardEmpty = 9;   // "Clipboard is empty."
inline constexpr size_t kEmptyFieldName = 10;  // "Field name cannot be empty."
inline constexpr size_t kChooseSet = 11;       // "Choose an existing set or create a new set."
inline constexpr size_t kWarning = 12;         // "Warning"
inline constexpr size_t kNoDatabase = 13;
inline constexpr size_t kNoWritableDatabase = 14;
inline constexpr size_t kFinished = 15;  // "Import"
inline constexpr size_t kNoTable = 16;   // "No table to import in this source."
inline constexpr size_t kBadSetName = 17;
inline constexpr size_t kTooManyFields = 18;  // "At most 100 fields can be imported at once."
inline constexpr size_t kNotStorable = 19;    // "Row %d, column %d cannot be stored: %s."
inline constexpr size_t kRowsImported = 20;   // "%d rows were imported."
inline constexpr size_t kWriteFailed = 21;    // "The records could not be written to %s."
inline constexpr size_t kBadHeader = 22;      // "The header of %s does not agree with ..."
inline constexpr size_t kWiderRows = 23;      // "%d rows had more columns than the preview ..."
inline constexpr size_t kBadText = 24;        // "%s is not valid UTF-16 text (line %d)."
}  // namespace import_line

// Kinds of source.
inline constexpr int kImportText = 1;
inline constexpr int kImportDbase = 2;
inline constexpr int kImportClipboard = 4;
inline constexpr int kImportOdbc = 8;

// Pages of the form.
inline constexpr int kPageFormat = 0;
inline constexpr int kPageSource = 1;
inline constexpr int kPageDestination = 2;
inline constexpr int kPageFields = 3;

// At most this many fields are imported at once (the engine's import takes no more).
inline constexpr size_t kMaxImportFields = 100;
// A column's name from the source is cut to this many characters.
inline constexpr size_t kMaxColumnName = 250;

class TdlgImport;

struct ImportColumn {
    std::string name;  // as listed: with the external marker when it has one
    bool checked = true;
    bool external = false;
};

using ImportRows = std::vector<std::vector<std::string>>;

class TfrmDlgImportModel : public TDlgFormModel {
  public:
    TfrmDlgImportModel(TdlgImport& owner, DialogService& dialogs, const std::string& folder = {});
    ~TfrmDlgImportModel() override;

    // Opens the form on a source: a file's path, "" for the clipboard, or ODBC (the connection
    // text, "" to ask the user). False, with its box shown where there is one, when the form
    // is not to show.
    bool reset(ZTFile* file, uint32_t setID, const std::string& sourceName, bool odbc);
    // Runs the form after a successful reset; its modal result.
    int run(DialogForms* forms);
    bool doApply();

    int kind() const { return kind_; }
    int options() const { return options_; }
    bool hasReader() const { return reader_ != nullptr; }
    ZTClientImport* reader() const { return reader_.get(); }

    // ---- Format ----
    bool commaMode() const { return (options_ & ZTClientImport::kComma) != 0; }
    bool delimitersEnabled() const { return kind_ == kImportText; }
    void setCommaMode(bool comma);
    bool dosCharset() const { return (options_ & ZTClientImport::kDos) != 0; }
    void setDosCharset(bool dos);
    bool firstLineNames() const { return (options_ & ZTClientImport::kFirstRow) == 0; }
    bool firstLineEnabled() const { return firstLineEnabled_; }
    void setFirstLineNames(bool names);
    // The rows the source's preview gave (the names row first for dBASE and ODBC).
    const ImportRows& previewRows() const { return grid_; }
    int previewColumns() const { return gridColumns_; }

    // ---- Source (ODBC) ----
    const std::vector<std::string>& tables() const { return tableNames_; }
    int tableRow() const { return tableRow_; }
    void selectTable(int row);

    // ---- Destination ----
    const std::vector<std::string>& destinations() const { return destTitles_; }
    int destinationRow() const { return destRow_; }
    bool selectDestination(int row);
    ZTFile* destination() const { return destFile_; }
    std::string destinationHeading() const;
    bool newSet() const { return !useExisting_; }
    bool existingSetEnabled() const { return setList_.count() > 0; }
    // The existing sets of the destination (stored names) and their IDs.
    const ZTIDListModel& sets() const { return setList_; }
    void setNewSet(bool newSet);
    // An existing set (0: none chosen while the existing-set button is on).
    void selectExistingSet(uint32_t setID);
    uint32_t existingSetID() const { return existingSetID_; }
    // 0: a new set; 0xFFFFFFFF: the existing-set button without a set.
    uint32_t targetSetID() const;
    const std::string& setName() const { return setName_; }
    void setSetName(const std::string& name);

    // ---- Fields ----
    const std::vector<ImportColumn>& columns() const { return columns_; }
    int checkedCount() const { return checkedCount_; }
    int externalCount() const { return externalCount_; }
    int currentColumn() const { return currentColumn_; }
    void selectColumn(int column);
    void checkColumn(int column, bool checked);
    // Renames the column (the marker, if any, is put back).
    void renameColumn(int column, const std::string& name);
    // What the rename edit shows: the current column's name without the marker.
    std::string renameText() const;
    // The Fields page's grid: its column headers and rows; none checked shows
    // "No fields selected".
    const std::vector<std::string>& fieldsHeader() const { return fieldsHeader_; }
    const ImportRows& fieldsRows() const { return fieldsRows_; }
    bool noFieldsSelected() const { return checkedCount_ == 0 && newSet(); }
    // Asks the form to focus the rename edit (after a refused name).
    std::function<void()> focusRename;

    // A page shows: its preview is read again.
    void pageShown(int page);

    // The stored names of the checked columns, marker removed, in order; for the import.
    std::vector<std::string> createFieldsString() const;

  private:
    static uint32_t previewCallback(uint32_t code, uintptr_t a, uintptr_t b, void* user);
    bool getFiles();
    bool openSource();
    bool readDatas();
    void readDatasAndRefresh();
    void initCheckList();
    std::string initCLName(int column) const;
    void matchWithCol();
    void removeExternal();
    void fillPreview();
    void enablePages();
    void setDefaultSetName();
    std::string sourceTitle() const;
    bool namesInFirstRow() const;
    // A column's stored name without the marker; nullopt when the stored text cannot hold it.
    std::optional<std::string> storedName(const ImportColumn& column) const;
    std::string withoutMarker(const std::string& name) const;
    void updateFieldsStatus();
    void refused(int page);
    // The destination's structure fields of the target set: folded stored names and names.
    void loadStructure();

    TdlgImport& owner_;
    ZTFile* file_ = nullptr;
    uint32_t setID_ = 0;
    std::string sourceName_;
    int kind_ = 0;
    int options_ = 0;
    std::unique_ptr<ZTClientImport> reader_;
    ZTODBCImport* odbc_ = nullptr;  // reader_ as the ODBC reader
    bool firstLineEnabled_ = true;

    ImportRows grid_;
    int gridColumns_ = 0;
    ImportRows reading_;  // the rows the preview callback fills

    std::vector<std::string> tableNames_;
    std::vector<int> tableIndexes_;
    int tableRow_ = -1;

    std::vector<std::string> destPaths_, destTitles_;
    int destRow_ = -1;
    ZTFile* destFile_ = nullptr;
    ZTIDListModel setList_;
    uint32_t existingSetID_ = 0;
    bool useExisting_ = false;
    std::string setName_;
    bool setNameTyped_ = false;

    std::vector<ImportColumn> columns_;
    int checkedCount_ = 0;
    int externalCount_ = 0;
    int currentColumn_ = -1;
    std::vector<std::string> structureNames_, structureFolded_;
    std::vector<std::string> fieldsHeader_;
    ImportRows fieldsRows_;
};

class TdlgImport {
  public:
    // folder: where the layouts are read (the program folder when empty).
    TdlgImport(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder = {});
    ~TdlgImport();
    TdlgImport(const TdlgImport&) = delete;
    TdlgImport& operator=(const TdlgImport&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    // A text or dBASE file (its path), or the clipboard (an empty name), imported into an open
    // database; setID: the set the caller shows. The modal result (Cancel when not shown).
    int execute(ZTFile* file, uint32_t setID, const std::string& sourceName);
    // An ODBC source: connection "" asks the user.
    int importODBC(ZTFile* file, uint32_t setID, const std::string& connection = {});
    // The form's apply (while it shows); false without one.
    bool doApply(ZTRefreshInfo* info);
    TfrmDlgImportModel* form() const { return form_.get(); }
    bool isVisible() const { return form_ && form_->isShown(); }

    // The main window's handlers. OnRequestFile: the paths of every open database.
    // OnRequestFilePtr: the open database of a path, or null. OnRequestOpenFilePtr: the same,
    // opening it when needed.
    std::function<bool()> OnApply;
    std::function<std::vector<std::string>()> OnRequestFile;
    std::function<ZTFile*(const std::string& path)> OnRequestFilePtr;
    std::function<ZTFile*(const std::string& path)> OnRequestOpenFilePtr;

    const TZTBatchOwner& batchOwner() const { return owner_; }
    DialogService& dialogs() { return dialogs_; }
    // The main window's lines 3 ("Unabled to open the %s. ...") and 4 ("This file is used by
    // somebody else.").
    const std::string& unableToOpenLine() const { return unableToOpen_; }
    const std::string& inUseLine() const { return inUse_; }

  private:
    int run(ZTFile* file, uint32_t setID, const std::string& source, bool odbc);

    TZTBatchOwner owner_;
    DialogService& dialogs_;
    std::string folder_;
    std::string unableToOpen_, inUse_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<TfrmDlgImportModel> form_;
};

}  // namespace qv
