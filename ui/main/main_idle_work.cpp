// The idle work (the automatic backup pass and the periodic refresh) on tmIdleWait, and the
// end of a job's status entry, which the features are told of.
#include "jobs/zt_batch.h"
#include "ui/main/main_form.h"

namespace qv {

void TMainForm::buildIdleWork() {
    statusBar_->OnRemove() = [this](JobId job, int endCode) { jobEntryRemoved(job, endCode); };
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
    // The automatic backup pass: a feature that takes the database for a job of its own.
    idle.autoBackup = [this](ZTFile* file) {
        for (const auto& hold : jobStart_)
            if (hold(0, file)) return true;
        return false;
    };
    idle.openFiles = [this] {
        std::vector<ZTFile*> files;
        for (uint32_t i = 0; i < fileCache().getCount(); ++i)
            files.push_back(fileCache().getFile(i));
        return files;
    };
    idle.beginRefresh = [this] { return beginRefresh(); };
    idle.endRefresh = [this] { endRefresh(); };
    idle.noticeDamage = [this] { (void)checker_->noticeDamage(); };
    context_.activity.setOnActivity([this] {
        if (idleWork_) idleWork_->userActivity();
    });
    idle.start();
}

bool TMainForm::idleSuspended() const {
    return controller_.idlePaused();
}

void TMainForm::jobEntryRemoved(JobId job, int endCode) {
    for (const auto& ended : jobEnded_) ended(job);
    // The job stopped where its write failed (a full disk, say): it must not pass for done.
    if (uint32_t(endCode) == TZTBatch::kEndCommitFailed)
        (void)context_.dialogs.messageBox(
            "A background task could not write to the database and was stopped. What it "
            "changed since its last completed step was not kept.",
            line(main_line::kWarning), kBoxOk | kBoxIconWarning);
}

}  // namespace qv
