#pragma once
// Maintenance: the engine's ZTMaintenance (indexes made again; on request the trash emptied,
// the database packed and its integrity checked) run as a job on its own thread for one
// database, which the main window closes in every view for the job and reopens afterwards.
//
// TdlgMaint (the component) runs the "Maintenance" form (scope: the current database or every
// open one; options: "Empty trash", "Check integrity") or, for a database that needs repair, its
// maintenance without showing it. For each database:
//   1. the window gives its open ZTFile (OnRequestFilePtr); without one nothing happens;
//   2. the worker gets its own copy of the database, the job is made, and the window closes the
//      database in all its views (0x806B, waited for): the lists' searches let go of theirs;
//   3. the worker's copy opens exclusive (tables, with indexes when packing or checking; with
//      the counts verified, which puts damaged headers right). It has opened when the mode word
//      holds tables and exclusive, and indexes when packing, and is not read-only;
//   4. opened: the job starts, its entry reads "Maintaining (1/1)" ("Indexing (1/1)" without
//      options) and shows simulated progress until the worker reports;
//   5. not opened: another opener holding it gives line 7 with the path; missing, unreadable
//      or foreign files give the main window's line 3 with the path. The database is released
//      (the window reopens it), then the job is deleted. Nothing was written.
// TMaintBatch::threadFinished (on the worker, also after a stop) closes the copy, releases the
// database and sends a whole-file notice.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"
#include "ztdb/jobs/ztmaintenance.h"

namespace qv {

namespace maint_line {
inline constexpr size_t kApplyToFile = 4;  // %s: the current database's name
inline constexpr size_t kMaintaining = 5;
inline constexpr size_t kIndexing = 6;
inline constexpr size_t kInUse = 7;  // %s: the path
inline constexpr size_t kError = 8;
}  // namespace maint_line

class TMaintBatch : public TZTBatch {
  public:
    TMaintBatch(const TZTBatchOwner& owner, std::string path, uint32_t fileID,
                std::unique_ptr<ZTMaintenance> worker);
    ~TMaintBatch() override;

    // The worker until the job starts it (the job holds it from then on).
    ZTMaintenance* worker() const { return worker_; }
    // Starts the worker; false when it did not start (the job has then ended and is deleted).
    bool startWorker();
    const std::string& path() const { return path_; }

  protected:
    void threadFinished() override;

  private:
    std::string path_;
    uint32_t fileID_;
    std::unique_ptr<ZTMaintenance> pending_;
    ZTMaintenance* worker_;
};

class TdlgMaint;

class TfrmDlgMaintModel : public TDlgFormModel {
  public:
    TfrmDlgMaintModel(TdlgMaint& owner, DialogService& dialogs, const std::string& folder = {});

    // Runs the form in the mode (wizard or tabbed); its modal result.
    int execute(bool wizardMode, DialogForms* forms);
    // The form as it opens: the page completed, the scope by whether there is a current
    // database.
    void reset();
    // Maintenance of the chosen scope with the chosen options; the wizard's all-completed.
    bool doApply();
    // One database; false when no job started.
    bool maintenance(const std::string& path, bool compress, bool verify);

    bool wizardMode() const { return wizardMode_; }
    // rbCurrentFile: enabled and its caption; which scope is chosen.
    bool currentFileEnabled() const { return currentFileEnabled_; }
    const std::string& currentFileCaption() const { return currentFileCaption_; }
    bool allFiles() const { return allFiles_; }
    void setAllFiles(bool all);
    // cbCompress ("Empty trash") and cbVerify ("Check integrity").
    bool compress = false;
    bool verify = false;

  protected:
    // Finished performs the maintenance directly.
    bool applyFinished() override { return doApply(); }

  private:
    TdlgMaint& owner_;
    bool wizardMode_ = false;
    bool currentFileEnabled_ = false;
    bool allFiles_ = false;
    std::string currentFileCaption_;
    std::string fileNames_;
};

class TdlgMaint {
  public:
    // folder: where the layouts are read (the program folder when empty).
    TdlgMaint(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder = {});
    ~TdlgMaint();
    TdlgMaint(const TdlgMaint&) = delete;
    TdlgMaint& operator=(const TdlgMaint&) = delete;

    // The window that shows forms (null: none, every form is cancelled).
    void setForms(DialogForms* forms) { forms_ = forms; }
    // Shows the form; its modal result.
    int execute(bool wizardMode);
    // The form's apply (while it shows); false without one.
    bool doApply();
    // One database's maintenance without showing the form (a database that needs repair).
    bool maintenance(const std::string& path, bool compress, bool verify);
    bool isVisible() const { return form_ && form_->isShown(); }
    // The form while it exists.
    TfrmDlgMaintModel* form() const { return form_.get(); }

    // The main window's handlers. OnRequestFile: the current database's path, or with all the
    // paths of every open database, in tree order (none: no database). OnRequestFilePtr: the
    // open database of a path, or null.
    std::function<bool()> OnApply;
    std::function<void(std::vector<std::string>* names, bool all)> OnRequestFile;
    std::function<ZTFile*(const std::string& path)> OnRequestFilePtr;

    const TZTBatchOwner& batchOwner() const { return owner_; }
    // The main window's line 3 ("Unabled to open the %s. ..."), for files that do not open.
    const std::string& unableToOpenLine() const { return unableToOpen_; }

  private:
    TZTBatchOwner owner_;
    DialogService& dialogs_;
    std::string folder_;
    std::string unableToOpen_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<TfrmDlgMaintModel> form_;
};

}  // namespace qv
