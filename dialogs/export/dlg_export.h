#pragma once
// Export: the "Export from <set>" wizard (TfrmDlgExportModel) and its component TdlgExport,
// which the main window owns. The wizard's pages: Destination (a text file, a dBASE file, the
// clipboard or an ODBC table, and the file's name), ODBC (the source and the table; shown for
// ODBC only), Selection (the structure's fields or all fields; the marked records, the whole
// set or the search result) and Format (TAB or comma, the names line; for a text file only).
//
// Apply checks the destination and starts the export job (zt_manager_export.h); a refusal keeps
// the wizard open on the page concerned, and each says why: scope "selection" without a mark
// (line 8), ODBC without a source (line 9), an ODBC table that exists (line 7), an existing file
// the user does not want replaced (line 4 answered No), an empty file or table name (lines 12,
// 13).
//
// Copy and Cut run the same apply without showing anything: the marked records to the
// clipboard, TAB-separated with the names line. The options (format, fields, delimiter, names
// line) are kept by the component from one Export to the next while the program runs; a copy
// or a cut leaves them as they were.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"
#include "ztdb/search/ztresult.h"

namespace qv {

namespace export_line {
inline constexpr size_t kExportFrom = 0;  // %s: the set's name
inline constexpr size_t kExporting = 1;   // %s: the set's name
inline constexpr size_t kCopying = 2;
inline constexpr size_t kWarning = 3;
inline constexpr size_t kOverwrite = 4;
inline constexpr size_t kCutting = 5;
inline constexpr size_t kExport = 6;
inline constexpr size_t kTableExists = 7;
inline constexpr size_t kNoRecord = 8;
inline constexpr size_t kNoSource = 9;
inline constexpr size_t kFailed = 10;  // %s: why
inline constexpr size_t kLosses = 11;  // %d values cut, %d fields left out
inline constexpr size_t kNoFileName = 12;
inline constexpr size_t kNoTableName = 13;
inline constexpr size_t kLossyValues = 14;  // %s: the values that lost characters, named
}  // namespace export_line

// The kept options.
struct ZTOptions {
    static constexpr int kText = 1, kDBF = 2, kClipboard = 4, kODBC = 8;
    static constexpr int kStructureFields = 1, kAllFields = 2;
    static constexpr int kTab = 2, kComma = 4;

    int format = kText;
    int fields = kStructureFields;
    int delimiter = kTab;
    bool exportNames = true;
    bool operator==(const ZTOptions&) const = default;
};

// Scope (not kept).
inline constexpr int kScopeSelection = 1, kScopeWholeSet = 2, kScopeSearchResult = 4;

class TdlgExport;
class TZTManagerExport;

class TfrmDlgExportModel : public TDlgFormModel {
  public:
    // The pages, in order.
    static constexpr int kPageDestination = 0, kPageODBC = 1, kPageSelection = 2, kPageFormat = 3;

    TfrmDlgExportModel(TdlgExport& owner, DialogService& dialogs, const std::string& folder = {});

    // Shows the wizard on the result, or (toClipboard) applies at once when records are marked;
    // the modal result (OK when a clipboard export started).
    int execute(ZTResult* result, bool toClipboard, bool cut, DialogForms* forms);
    void setOptions(const ZTOptions& options) { options_ = options; }
    const ZTOptions& getOptions() const { return options_; }
    // The wizard as it opens on the result.
    void reset();
    // Checks the destination and starts the job; false keeps the wizard open (the refused
    // page marked).
    bool doApply();

    // What the form shows.
    const std::string& windowCaption() const { return windowCaption_; }
    const std::string& setName() const { return setName_; }  // UTF-8
    int format() const { return options_.format; }
    int fields() const { return options_.fields; }
    int delimiter() const { return options_.delimiter; }
    bool exportNames() const { return options_.exportNames; }
    int scope() const { return scope_; }
    const std::string& fileName() const { return fileName_; }
    bool fileNameEnabled() const {
        return options_.format == ZTOptions::kText || options_.format == ZTOptions::kDBF;
    }
    // The ODBC source as the user knows it (its database file or name), and its connection.
    const std::string& odbcSource() const { return odbcSource_; }
    const std::string& connection() const { return connection_; }
    const std::string& tableName() const { return tableName_; }
    const ZTResult& result() const { return result_; }

    // The controls.
    void setFormat(int format);
    void setFields(int fields);
    void setDelimiter(int delimiter);
    void setExportNames(bool on);
    void setScope(int scope);
    // The typed name; a name ending in ".txt" or ".dbf" chooses that format.
    void setFileName(const std::string& name);
    void setTableName(const std::string& name);
    // "&Browse...": the save chooser on the typed name.
    void browse();
    // "Select ODBC &source...": the source chosen through the connect prompt; false when none
    // was chosen (the previous one stays).
    bool selectODBCSource();
    // The connection the chooser gave (also what selectODBCSource keeps).
    void setConnection(const std::string& fullConnection);

    // The typed name with ext appended when it has none.
    static std::string checkDestName(const std::string& name, const char* ext);
    // The help context of a page for a format (each format has its own).
    static int helpContext(int format, int page);

  private:
    // The pages the format shows, and their help.
    void updateImportTo();
    bool refuse(int page);
    // A warning of the line, then the refusal.
    bool refuse(int page, size_t why);

    TdlgExport& owner_;
    ZTOptions options_;
    ZTResult result_;
    bool toClipboard_ = false;
    bool cut_ = false;
    int scope_ = kScopeWholeSet;
    std::string setName_, windowCaption_;
    std::string fileName_, connection_, odbcSource_, tableName_;
};

class TdlgExport {
  public:
    // folder: where the layouts are read (the program folder when empty).
    TdlgExport(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder = {});
    ~TdlgExport();
    TdlgExport(const TdlgExport&) = delete;
    TdlgExport& operator=(const TdlgExport&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    // Export (false, false), Copy (true, false) and Cut (true, true) of the result.
    int execute(ZTResult* result, bool toClipboard, bool cut);
    // The form's apply (while it exists); false without one.
    bool doApply();
    bool isVisible() const { return form_ && form_->isShown(); }
    TfrmDlgExportModel* form() const { return form_.get(); }
    const ZTOptions& options() const { return options_; }

    // The main window's handler of the apply (dlgExportApply).
    std::function<bool()> OnApply;
    // Told of every job the apply started (tests follow it).
    std::function<void(TZTManagerExport*)> OnJobStarted;

    const TZTBatchOwner& batchOwner() const { return owner_; }
    DialogService& dialogs() { return dialogs_; }

  private:
    TZTBatchOwner owner_;
    DialogService& dialogs_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    ZTOptions options_;
    std::unique_ptr<TfrmDlgExportModel> form_;
};

}  // namespace qv
