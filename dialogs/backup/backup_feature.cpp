#include "dialogs/backup/backup_feature.h"

#include "ui/tree/zt_tree_model.h"

namespace qv {

BackupFeature::BackupFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()) {
    dialog_.OnApply = [this] { return dialog_.doApply(); };
    dialog_.OnRequestFile = [this] {
        ZTFile* current = host_.activeDatabase();
        TZTTreeViewModel* tree = host_.treeModel();
        if (!current && tree) current = tree->getSelectedFile();
        return current ? std::string(current->getFullPath()) : std::string();
    };
    dialog_.OnConfirmStart = [this](JobId job) { host_.confirmJobStart(job); };
    dialog_.OnRestored = [this](const std::string& target) { showRestored(target); };
    host_.onJobEnded([this](JobId job) { dialog_.jobEnded(job); });
    host_.onJobStart([this](JobId job, ZTFile* file) { return holdForAutoBackup(job, file); });
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnBackup = [this](TZTTreeViewModel*) { (void)host_.execute(MenuItem::MNBackup); };
    host_.setHandler(MenuItem::MNBackup, [this] {
        // The backup holds what was typed: it is written first, and a failed write stops here
        // (the user was told why, and the edits stay).
        if (!host_.saveCurrentRecord()) return;
        (void)dialog_.execute(false);
    });
    host_.addIdlePause([this] { return dialog_.isVisible(); });
}

bool BackupFeature::holdForAutoBackup(JobId job, ZTFile* file) {
    // The idle pass (no job) leaves a job that waits as it is.
    if (job == 0) return file != nullptr && dialog_.autoBackup(file);
    dialog_.setWaitingJob(job);
    if (file != nullptr && dialog_.autoBackup(file)) return true;
    dialog_.setWaitingJob(0);
    return false;
}

void BackupFeature::showRestored(const std::string& target) {
    // A restored database the tree does not show yet comes into it, selected.
    TZTTreeViewModel* tree = host_.treeModel();
    if (!tree) return;
    for (const auto& root : tree->roots())
        if (root->fileInfo && root->fileInfo->key == target) return;
    if (tree->openFile(target.c_str(), nullptr, false)) tree->setSelectedFile(target.c_str());
    host_.updateMenus();
}

}  // namespace qv
