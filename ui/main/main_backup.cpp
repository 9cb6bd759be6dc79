// The main window's part of backups: File > "&Backup..." and the tree's item, the restore of a
// ".ztz" the open routine gets, the boxes and the restored database at a backup's end, the
// automatic backup a job's start may wait for, and the idle work (the automatic backup pass and
// the periodic refresh) on tmIdleWait.
#include "jobs/zt_batch.h"
#include "ui/main/main_form.h"

namespace qv {

void TMainForm::buildBackup() {
    dlgBackup_ = std::make_unique<TdlgBackup>(batchOwner(), context_.dialogs);
    dlgBackup_->OnApply = [this] { return dlgBackup_->doApply(); };
    dlgBackup_->OnRequestFile = [this] {
        ZTFile* current = model_.viewState().active().database;
        if (!current && tree_) current = tree_->model().getSelectedFile();
        return current ? std::string(current->getFullPath()) : std::string();
    };
    dlgBackup_->OnConfirmStart = [this](JobId job) {
        if (JobEndpoint* endpoint = jobs_.find(job)) endpoint->confirmStart();
    };
    // A restored database the tree does not show yet comes into it, selected.
    dlgBackup_->OnRestored = [this](const std::string& target) {
        if (!tree_) return;
        TZTTreeViewModel& tree = tree_->model();
        for (const auto& root : tree.roots())
            if (root->fileInfo && root->fileInfo->key == target) return;
        if (tree.openFile(target.c_str(), nullptr, false)) tree.setSelectedFile(target.c_str());
        updateMenus();
    };
    statusBar_->OnRemove() = [this](JobId job, int endCode) { jobEntryRemoved(job, endCode); };
    if (tree_)
        tree_->model().OnBackup = [this](TZTTreeViewModel*) { (void)execute(MenuItem::MNBackup); };

    setHandler(MenuItem::MNBackup, [this] { MNBackupClick(); });
    addIdlePause([this] { return dlgBackup_->isVisible(); });

    idleWork_ = std::make_unique<IdleWorkModel>(context_.timers);
    IdleWorkModel& idle = *idleWork_;
    idle.isSuspended = [this] { return idleSuspended(); };
    idle.jobEntries = [this] { return statusBar_->getProgressBarCount(); };
    idle.activeFile = [this] { return model_.viewState().active().database; };
    // The open databases in tree order, going round; nodes without an open database are passed.
    idle.nextFile = [this](ZTFile* file) -> ZTFile* {
        if (!tree_) return nullptr;
        TZTTreeViewModel& tree = tree_->model();
        ZTFile* next = tree.getNextFile(file);
        for (size_t i = 0; next == nullptr && i < tree.roots().size(); ++i) {
            const auto& root = tree.roots()[(i + 1) % tree.roots().size()];
            next = root->fileInfo ? root->fileInfo->file : nullptr;
        }
        return next;
    };
    idle.checkFile = [this](ZTFile* file) -> ZTFile* {
        const std::string path = file->getFullPath();
        return checkFile(path, kOpenTables | kOpenUsable, false, false, true, true);
    };
    idle.autoBackup = [this](ZTFile* file) { return dlgBackup_->autoBackup(file); };
    idle.openFiles = [this] {
        std::vector<ZTFile*> files;
        for (uint32_t i = 0; i < fileCache().getCount(); ++i)
            files.push_back(fileCache().getFile(i));
        return files;
    };
    idle.beginRefresh = [this] { return beginRefresh(); };
    idle.endRefresh = [this] { endRefresh(); };
    context_.activity.setOnActivity([this] {
        if (idleWork_) idleWork_->userActivity();
    });
    idle.start();
}

bool TMainForm::idleSuspended() const {
    return controller_.idlePaused();
}

void TMainForm::MNBackupClick() {
    // The backup holds what was typed: it is written first, and a failed write stops here
    // (the user was told why, and the edits stay).
    if (!saveCurrentRecord()) return;
    (void)dlgBackup_->execute(false);
}

void TMainForm::jobEntryRemoved(JobId job, int endCode) {
    dlgBackup_->jobEnded(job);
    // The job stopped where its write failed (a full disk, say): it must not pass for done.
    if (uint32_t(endCode) == TZTBatch::kEndCommitFailed)
        (void)context_.dialogs.messageBox(
            "A background task could not write to the database and was stopped. What it "
            "changed since its last completed step was not kept.",
            line(main_line::kWarning), kBoxOk | kBoxIconWarning);
}

}  // namespace qv
