#pragma once
// Backup and restore: a database's tables zipped into one ".ztz" archive, or such an archive
// put back into a database of any name, each run as a job around the worker ZTBackup
// (backup/ztbackup.h) on a thread of its own.
//
// TdlgBackup (the component) runs the "Backup" or "Restore" form: a first page with the
// archive's or the target's name and "&Browse...", and "Advanced" with "Include &Indexes"
// (backups only). Applying asks about the file the job will replace (OK or Cancel), then
// starts the job:
//   1. the window closes the database (the backup's, or the restore's target) in every view
//      (0x806B, waited for);
//   2. the job starts with simulated progress and the text "Backing up (1/1)" or
//      "Restoring (1/1)"; the worker's percents replace the simulated ones;
//   3. at the worker's end (also after a stop) the job releases the database, which the window
//      opens again (0x806C).
// A failed job's box (line 11, 12 or 13) shows when its status entry goes, on the window's
// thread: jobEnded, which the window calls from the status bar's OnRemove. A stopped job shows
// nothing. A restore that was done reaches OnRestored there, for the tree to show it.
//
// The automatic backup (autoBackup) is a backup without the form, to "Auto-backup of <title>"
// beside the database, when the database asks for it (ZTBackup::autoBackupArchive). A job that
// asks to start (0x807B) may wait for one: setWaitingJob before autoBackup; when autoBackup
// started a backup, jobEnded of that backup's id lets the waiting job go (OnConfirmStart),
// whatever the backup's end, before any box shows.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "backup/ztbackup.h"
#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"

namespace qv {

namespace backup_line {
inline constexpr size_t kBackingUp = 0;
inline constexpr size_t kRestoring = 1;
inline constexpr size_t kReplace = 4;  // %s: the file replaced
inline constexpr size_t kBackupFilter = 5;
inline constexpr size_t kRestoreFilter = 6;
inline constexpr size_t kBackupCaption = 7;
inline constexpr size_t kRestoreCaption = 8;
inline constexpr size_t kBackupLabel = 9;
inline constexpr size_t kRestoreLabel = 10;
}  // namespace backup_line

// How the jobs of one component ended, by job id: written on the workers, taken on the window's
// thread when the job's entry goes.
struct BackupEnds {
    struct End {
        BackupOutcome outcome = BackupOutcome::notRun;
        bool restore = false;
        std::string target;  // a restore's database path
        std::string text, caption;
    };
    std::mutex mutex;
    std::map<JobId, End> ends;
};

class TBackupBatch : public TZTBatch {
  public:
    // databasePath: what the window closes for the job and opens again after it.
    TBackupBatch(const TZTBatchOwner& owner, std::string databasePath,
                 std::unique_ptr<ZTBackup> worker, std::shared_ptr<BackupEnds> ends);
    ~TBackupBatch() override;

    ZTBackup* worker() const { return worker_; }
    // Starts the worker; false when it did not start (the job has then ended and is deleted).
    bool startWorker();
    const std::string& path() const { return path_; }

  protected:
    // On the worker, also after a stop: the outcome kept, the database released.
    void threadFinished() override;

  private:
    std::string path_;
    std::unique_ptr<ZTBackup> pending_;
    ZTBackup* worker_;
    std::shared_ptr<BackupEnds> ends_;
};

class TdlgBackup;

class TfrmDlgBackupModel : public TDlgFormModel {
  public:
    TfrmDlgBackupModel(TdlgBackup& owner, DialogService& dialogs, const std::string& folder = {});

    // Runs the form: a backup of the current database without an archive, else a restore of
    // the archive; its modal result.
    int execute(bool wizardMode, const std::string& archivePath, DialogForms* forms);
    // The form as it opens.
    void reset(bool wizardMode, const std::string& archivePath);
    // Asks about the file the job replaces, then starts it; the wizard's all-completed, false
    // when the name is empty or the question was not answered OK.
    bool doApply();
    // "&Browse...": the save chooser on the edit's text.
    void browse();

    // Jobs, without the form. The job's id (0: none started).
    JobId backup(const std::string& archivePath, const std::string& databasePath,
                 bool includeIndexes);
    JobId restore(const std::string& targetPath, const std::string& archivePath);

    bool isRestore() const { return restore_; }
    // The form's caption and the first page's label (lines 7 and 9, or 8 and 10).
    std::string formCaption() const;
    std::string label() const;
    const std::string& fileName() const { return fileName_; }
    void setFileName(const std::string& name);
    // cbIndexes, on "Advanced" (a page a restore does not have).
    bool includeIndexes = false;

  private:
    JobId startJob(bool restore, const std::string& databasePath, const std::string& archivePath,
                   bool includeIndexes);

    TdlgBackup& owner_;
    bool restore_ = false;
    std::string archive_;   // a restore's archive
    std::string fileName_;  // edFileName
};

class TdlgBackup {
  public:
    TdlgBackup(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder = {});
    ~TdlgBackup();
    TdlgBackup(const TdlgBackup&) = delete;
    TdlgBackup& operator=(const TdlgBackup&) = delete;

    // The window that shows forms (null: none, every form is cancelled).
    void setForms(DialogForms* forms) { forms_ = forms; }
    // Shows the form (a restore when archivePath is given); its modal result.
    int execute(bool wizardMode, const std::string& archivePath = {});
    // The form's apply (while it shows); false without one.
    bool doApply();
    // Jobs without the form; the job's id, 0 when none started.
    JobId backup(const std::string& archivePath, const std::string& databasePath,
                 bool includeIndexes);
    JobId restore(const std::string& targetPath, const std::string& archivePath);
    // The automatic backup of an open database; true when a backup started.
    bool autoBackup(ZTFile* file);
    bool isVisible() const { return form_ && form_->isShown(); }
    TfrmDlgBackupModel* form() const { return form_.get(); }

    // A job asking to start waits for the next automatic backup (0: none waits).
    void setWaitingJob(JobId job) { waitingJob_ = job; }
    // The window's thread, when a job's status entry goes: the job that waited for this backup
    // to OnConfirmStart, a failure's box, a restore's OnRestored.
    void jobEnded(JobId job);

    // The main window's handlers. OnRequestFile: the current database's path (empty: none).
    // OnRestored: a restore into the target was done. OnConfirmStart: a job that waited may go.
    std::function<bool()> OnApply;
    std::function<void(JobId job)> OnConfirmStart;
    std::function<std::string()> OnRequestFile;
    std::function<void(const std::string& target)> OnRestored;

    const TZTBatchOwner& batchOwner() const { return owner_; }
    DialogService& dialogs() { return dialogs_; }
    const std::shared_ptr<BackupEnds>& ends() const { return ends_; }

  private:
    // The form to run jobs on: the shown one, else one of its own for the call.
    template <class Fn>
    auto withForm(Fn fn);

    TZTBatchOwner owner_;
    DialogService& dialogs_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<TfrmDlgBackupModel> form_;
    std::shared_ptr<BackupEnds> ends_ = std::make_shared<BackupEnds>();
    JobId waitingJob_ = 0;
    JobId waitedFor_ = 0;  // the automatic backup the waiting job waits for
    JobId waiting_ = 0;    // the job that waits for it
};

}  // namespace qv
