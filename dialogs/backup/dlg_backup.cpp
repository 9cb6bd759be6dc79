/*
 * Runs backups and restores as jobs. TdlgBackup makes a TfrmDlgBackupModel for each shown form, or
 * a short-lived one for a call without the form, and the form model builds a ZTBackup worker and
 * wraps it in a TBackupBatch. Each batch stores how its worker ended in the BackupEnds map it
 * shares with the component, keyed by job id, and jobEnded takes that entry out later on the
 * window's thread. The automatic backup links a waiting job to the backup it started through
 * waitedFor_ and waiting_, so setWaitingJob must come before autoBackup.
 */
#include "dialogs/backup/dlg_backup.h"

#include <optional>

#include "backup/backup_lines.h"

namespace qv {

namespace {

// The page with the name, and "Advanced".
constexpr int kFilePage = 0;
constexpr int kAdvancedPage = 1;

bool blank(const std::string& text) {
    // Empty text, or text of only spaces and tabs, counts as blank; a newline or other whitespace
    // does not.
    return text.find_first_not_of(" \t") == std::string::npos;
}

// The archive's name without its ".ztz", as the target of a restore whose archive cannot be
// read: the job then fails with the reason.
std::string targetOfUnreadable(const std::string& archive) {
    // The dot is looked for only after the last slash, and the first one cuts: "/d/a.b.ztz" gives
    // "/d/a.ZT", and a name with no dot keeps all of it before ".ZT".
    const size_t slash = archive.rfind('/');
    const size_t dot = archive.find('.', slash == std::string::npos ? 0 : slash + 1);
    return archive.substr(0, dot) + ".ZT";
}

}  // namespace

// ---- the job ----

TBackupBatch::TBackupBatch(const TZTBatchOwner& owner, std::string databasePath,
                           std::unique_ptr<ZTBackup> worker, std::shared_ptr<BackupEnds> ends)
    : TZTBatch(owner, true, true, 500),
      path_(std::move(databasePath)),
      pending_(std::move(worker)),
      worker_(pending_.get()),
      ends_(std::move(ends)) {}

TBackupBatch::~TBackupBatch() {
    // The worker may be inside threadFinished.
    stopWorkers();
}

// Hands the owned worker to start; worker_ still points at it afterwards, and threadFinished reads
// it through that pointer.
bool TBackupBatch::startWorker() {
    return start(std::move(pending_), false, false);
}

// The end is stored under the shared mutex before the release is sent; a later end under the same
// id replaces an earlier one in the map.
void TBackupBatch::threadFinished() {
    BackupEnds::End end;
    end.outcome = worker_->outcome();
    end.restore = worker_->isRestore();
    end.target = worker_->databasePath();
    end.text = worker_->failureText();
    end.caption = worker_->failureCaption();
    {
        std::lock_guard<std::mutex> guard(ends_->mutex);
        ends_->ends[id()] = std::move(end);
    }
    sendReleaseFile(path_, true);
}

// ---- the form ----

TfrmDlgBackupModel::TfrmDlgBackupModel(TdlgBackup& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgBackup", "frmDlgBackup.ztr", dialogs, folder), owner_(owner) {
    // When the component's OnApply is set it takes the place of this doApply; BackupFeature sets
    // it to TdlgBackup::doApply, which comes back here while the form is shown.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : doApply(); };
    wizard().setPages({{caption("tsFile.Caption"), 0}, {caption("tsAdvanced.Caption"), 0}});
}

int TfrmDlgBackupModel::execute(bool wizardMode, const std::string& archivePath,
                                DialogForms* forms) {
    reset(wizardMode, archivePath);
    return showModal(forms);
}

void TfrmDlgBackupModel::reset(bool wizardMode, const std::string& archivePath) {
    // A non-empty archive path alone makes the form a restore; the Advanced page is then disabled.
    restore_ = !archivePath.empty();
    archive_ = archivePath;
    includeIndexes = false;
    wizard().initialize(wizardMode);
    // Only the name makes the form complete: in the tabbed form any completed page would.
    wizard().setPageStatus(wizardMode, kAdvancedPage);
    wizard().disablePage(kAdvancedPage, restore_);
    std::string name;
    if (restore_) {
        name = ZTBackup::proposedTarget(archivePath, nullptr);
        // When proposedTarget gives no name, the archive's own name is used instead, so the job
        // still runs and reports why it failed.
        if (name.empty()) name = targetOfUnreadable(archivePath);
    } else {
        const std::string current = owner_.OnRequestFile ? owner_.OnRequestFile() : std::string();
        if (!current.empty()) {
            // An empty canonical base falls back to the full path, and ".ztz" is appended either
            // way; with no current database the name stays empty and the first page incomplete.
            const std::string base = ZTFile::canonicalBase(current.c_str());
            name = (base.empty() ? current : base) + ".ztz";
        }
    }
    setFileName(name);
}

std::string TfrmDlgBackupModel::formCaption() const {
    return expandLineEscapes(
        line(restore_ ? backup_line::kRestoreCaption : backup_line::kBackupCaption));
}

std::string TfrmDlgBackupModel::label() const {
    return expandLineEscapes(
        line(restore_ ? backup_line::kRestoreLabel : backup_line::kBackupLabel));
}

void TfrmDlgBackupModel::setFileName(const std::string& name) {
    fileName_ = name;
    // Only a non-blank name completes the first page, and getAllCompleted in doApply reads that
    // status.
    wizard().setPageStatus(!blank(name), kFilePage);
    notify();
}

void TfrmDlgBackupModel::browse() {
    FileChooser chooser;
    chooser.title = "Backup To";
    chooser.filter = line(restore_ ? backup_line::kRestoreFilter : backup_line::kBackupFilter);
    chooser.defaultExtension = "ztz";
    chooser.path = fileName_;
    if (std::optional<std::string> chosen = dialogs().saveFile(chooser)) setFileName(*chosen);
}

// Returns false with nothing started for a blank name, a question not answered OK, or a backup
// with no current database; a started job's id is dropped, so the result is the wizard's state,
// not whether a job began.
bool TfrmDlgBackupModel::doApply() {
    if (blank(fileName_)) return false;
    // The question names what goes: the archive as it will be named, or the target's table.
    const std::string replaced = ZTBackup::fileToReplace(restore_, fileName_);
    if (!replaced.empty() &&
        showWarning(restore_ ? backup_line::kRestoreCaption : backup_line::kBackupCaption,
                    backup_line::kReplace, kBackupQuestionFlags, {replaced}) != kBoxResultOk)
        return false;
    if (restore_) {
        (void)restore(fileName_, archive_);
    } else {
        const std::string current = owner_.OnRequestFile ? owner_.OnRequestFile() : std::string();
        if (current.empty()) return false;
        (void)backup(fileName_, current, includeIndexes);
    }
    return wizard().getAllCompleted();
}

JobId TfrmDlgBackupModel::backup(const std::string& archivePath, const std::string& databasePath,
                                 bool includeIndexes) {
    return startJob(false, databasePath, archivePath, includeIndexes);
}

JobId TfrmDlgBackupModel::restore(const std::string& targetPath, const std::string& archivePath) {
    return startJob(true, targetPath, archivePath, false);
}

JobId TfrmDlgBackupModel::startJob(bool restore, const std::string& databasePath,
                                   const std::string& archivePath, bool includeIndexes) {
    auto worker = std::make_unique<ZTBackup>(restore, databasePath.c_str(), archivePath.c_str(),
                                             includeIndexes);
    // The window knows its databases by their canonical base; a folder that does not exist
    // has none, and the job fails with the reason.
    const std::string path = worker->databasePath().empty() ? databasePath : worker->databasePath();
    // The batch gets the component's owner and BackupEnds, so a job started from a form made only
    // for the call still reports to the component.
    auto* job = new TBackupBatch(owner_.batchOwner(), path, std::move(worker), owner_.ends());
    // The id is read before startWorker, since a failed start ends and deletes the job.
    const JobId id = job->id();
    (void)job->sendCloseFile(path, true);
    job->simulProgress(timer_ms::kSimulatedProgressStep);
    if (!job->startWorker()) return 0;  // it ended at once, and released the database
    job->sendMessageString(line(restore ? backup_line::kRestoring : backup_line::kBackingUp));
    return id;
}

// ---- the component ----

TdlgBackup::TdlgBackup(const TZTBatchOwner& owner, DialogService& dialogs,
                       const std::string& folder)
    : owner_(owner), dialogs_(dialogs), folder_(folder) {}

TdlgBackup::~TdlgBackup() = default;

template <class Fn>
auto TdlgBackup::withForm(Fn fn) {
    // A shown form runs the job; otherwise a form made here lives only for this call.
    if (form_) return fn(*form_);
    TfrmDlgBackupModel form(*this, dialogs_, folder_);
    return fn(form);
}

int TdlgBackup::execute(bool wizardMode, const std::string& archivePath) {
    // form_ exists only while the modal form runs, so isVisible and doApply see no form before or
    // after.
    form_ = std::make_unique<TfrmDlgBackupModel>(*this, dialogs_, folder_);
    const int result = form_->execute(wizardMode, archivePath, forms_);
    form_.reset();
    return result;
}

bool TdlgBackup::doApply() {
    return form_ ? form_->doApply() : false;
}

JobId TdlgBackup::backup(const std::string& archivePath, const std::string& databasePath,
                         bool includeIndexes) {
    return withForm([&](TfrmDlgBackupModel& form) {
        return form.backup(archivePath, databasePath, includeIndexes);
    });
}

JobId TdlgBackup::restore(const std::string& targetPath, const std::string& archivePath) {
    return withForm(
        [&](TfrmDlgBackupModel& form) { return form.restore(targetPath, archivePath); });
}

bool TdlgBackup::autoBackup(ZTFile* file) {
    const JobId waiting = waitingJob_;
    // The waiting job is taken on every call, so it waits only for a backup this call starts:
    // setWaitingJob(7) and a backup with id 12 give waitedFor_ 12 and waiting_ 7, and jobEnded(12)
    // calls OnConfirmStart(7).
    waitingJob_ = 0;
    std::string archive;
    if (!ZTBackup::autoBackupArchive(file, &archive)) return false;
    const JobId job = backup(archive, file->getFullPath(), false);
    if (job == 0) return false;
    if (waiting != 0) {
        waitedFor_ = job;
        waiting_ = waiting;
    }
    return true;
}

void TdlgBackup::jobEnded(JobId job) {
    BackupEnds::End end;
    {
        std::lock_guard<std::mutex> guard(ends_->mutex);
        // A job with no stored end keeps the defaults: no text, so no box, and no OnRestored.
        auto it = ends_->ends.find(job);
        if (it != ends_->ends.end()) {
            end = std::move(it->second);
            ends_->ends.erase(it);
        }
    }
    // The job != 0 test stops a zero id from matching an empty waitedFor_; the waiting job is let
    // go before any failure box shows.
    if (job != 0 && job == waitedFor_) {
        const JobId waiting = waiting_;
        waitedFor_ = waiting_ = 0;
        if (OnConfirmStart) OnConfirmStart(waiting);
    }
    if (!end.text.empty()) (void)dialogs_.messageBox(end.text, end.caption, kBackupFailureFlags);
    // Only a restore whose outcome is done reaches OnRestored, with the database path the worker
    // reported.
    if (end.restore && end.outcome == BackupOutcome::done && OnRestored) OnRestored(end.target);
}

}  // namespace qv
