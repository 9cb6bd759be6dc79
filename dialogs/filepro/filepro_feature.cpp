/*
 * Wires the file-properties dialog into the host: the dialog's apply and rename hooks, the tree's
 * properties and rename callbacks, the two File menu handlers, and an idle pause while the form is
 * up. Applies and tree renames run between beginRefresh and endRefresh, so one notice gathers
 * every change for a single refresh.
 */
#include "dialogs/filepro/filepro_feature.h"

#include "ui/tree/zt_tree_model.h"

namespace qv {

FileProFeature::FileProFeature(FeatureHost& host)
    : DialogFeature(host, host.dialogs(), host.store()) {
    // The notice is only valid between beginRefresh and endRefresh; endRefresh runs even when
    // doApply fails, and ok is returned afterwards.
    dialog_.OnApply = [this] {
        ZTRefreshInfo* notice = host_.beginRefresh();
        const bool ok = dialog_.doApply(notice);
        host_.endRefresh();
        return ok;
    };
    dialog_.OnRenameFile = [this](ZTFile* file, const std::string& name, ZTRefreshInfo* notice) {
        return host_.renameDatabase(file, name, notice);
    };
    if (TZTTreeViewModel* tree = host_.treeModel()) {
        tree->OnFileProperties = [this](ZTFile* file) {
            if (file != nullptr) (void)dialog_.execute(file);
            host_.updateMenus();
        };
        tree->OnRenameFile = [this](ZTFile* file, const std::string& name) {
            ZTRefreshInfo* notice = host_.beginRefresh();
            (void)host_.renameDatabase(file, name, notice);
            host_.endRefresh();
        };
    }
    host_.setHandler(MenuItem::MNCreateNewFile, [this] {
        const std::string path = dialog_.execute(nullptr);
        if (TZTTreeViewModel* tree = host_.treeModel(); tree && !path.empty())
            tree->openFile(path.c_str(), nullptr, false);
        host_.updateMenus();
    });
    host_.setHandler(MenuItem::MNPropertiesFile, [this] {
        ZTFile* database = host_.activeDatabase();
        const uint32_t setID = host_.activeSetID();
        // No active database, or an active set that is the trash set, means no dialog; a set ID of
        // 0 skips the trash check.
        if (database == nullptr || (setID != 0 && database->isTrashSet(setID))) return;
        (void)dialog_.execute(database);
        host_.updateMenus();
    });
    // Idle work pauses for as long as the form exists and is shown.
    host_.addIdlePause([this] { return dialog_.form() && dialog_.form()->isShown(); });
}

}  // namespace qv
