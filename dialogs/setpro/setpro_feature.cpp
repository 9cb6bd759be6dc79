/*
 * The set dialog is wired to the host: the tree's new-set, properties and rename callbacks, the
 * Create and Properties menu handlers, an idle pause while the form shows, and OnApply, which runs
 * doApply inside a refresh batch. Menus are updated after each run of the dialog.
 */
#include "dialogs/setpro/setpro_feature.h"

#include "ui/tree/zt_tree_model.h"

namespace qv {

SetProFeature::SetProFeature(FeatureHost& host) : DialogFeature(host, host.dialogs()) {
    dialog_.OnApply = [this] { return apply(); };
    if (TZTTreeViewModel* tree = host_.treeModel()) {
        // The tree's new-set item runs the menu command, so both pick the database the same way.
        tree->OnNewSet = [this](auto) { (void)host_.execute(MenuItem::MNCreateSet); };
        tree->OnSetProperties = [this](ZTFile* file, uint32_t setID) {
            if (file != nullptr && setID != 0) (void)dialog_.execute(file, setID);
            host_.updateMenus();
        };
        tree->OnRenameSet = [this](ZTFile* file, uint32_t setID, const std::string& name) {
            ZTRefreshInfo* notice = host_.beginRefresh();
            const bool ok = dialog_.renameSet(file, setID, name, notice);
            host_.endRefresh();
            return ok;
        };
    }
    host_.setHandler(MenuItem::MNCreateSet, [this] {
        TZTTreeViewModel* tree = host_.treeModel();
        ZTFile* file = tree ? tree->getSelectedFile() : nullptr;
        // The tree's selected database comes first, then the active one; with neither nothing
        // opens.
        if (file == nullptr) file = host_.activeDatabase();
        if (file == nullptr) return;
        (void)dialog_.execute(file, 0);
        host_.updateMenus();
    });
    host_.setHandler(MenuItem::MNPropertiesSet, [this] {
        ZTFile* database = host_.activeDatabase();
        const uint32_t setID = host_.activeSetID();
        // The trash set never gets the properties dialog.
        if (database == nullptr || setID == 0 || database->isTrashSet(setID)) return;
        (void)dialog_.execute(database, setID);
        host_.updateMenus();
    });
    // Idle work is paused while the form is shown.
    host_.addIdlePause([this] { return dialog_.form() && dialog_.form()->isShown(); });
}

bool SetProFeature::apply() {
    ZTRefreshInfo* notice = host_.beginRefresh();
    const bool ok = dialog_.doApply(notice);
    host_.endRefresh();
    // The set just made is selected once every view knows it.
    const uint32_t made = dialog_.getNewSetID();
    // Selection comes after endRefresh, so every view already knows the new set.
    if (TZTTreeViewModel* tree = host_.treeModel(); ok && made != 0 && tree && dialog_.form())
        tree->selectSet(dialog_.form()->file(), made, false, true);
    return ok;
}

}  // namespace qv
