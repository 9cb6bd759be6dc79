/*
 * Connects TdlgMaint to the host. The files it asks for come from the active database, the tree or
 * the open list, and open files come from the file cache. Both the menu command and the tree item
 * open the dialog.
 */
#include "dialogs/maint/maint_feature.h"

#include "ui/tree/zt_tree_model.h"
#include "ztdb/records/ztcache.h"

namespace qv {

MaintFeature::MaintFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()) {
    dialog_.OnApply = [this] { return dialog_.doApply(); };
    dialog_.OnRequestFile = [this](std::vector<std::string>* names, bool all) {
        requestFiles(names, all);
    };
    dialog_.OnRequestFilePtr = [this](const std::string& path) {
        return host_.fileCache().find(path.c_str());
    };
    // A request from outside never empties the trash; repair turns on the integrity check.
    host_.onMaintenanceRequest([this](const std::string& path, bool repair) {
        (void)dialog_.maintenance(path, false, repair);
    });
    // The tree's item goes through the menu command, so the current record is saved first.
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnMaintenance = [this](TZTTreeViewModel*) {
            (void)host_.execute(MenuItem::MNMaintenance);
        };
    host_.setHandler(MenuItem::MNMaintenance, [this] {
        // What was typed is written first; a write that failed stops here (the user was told
        // why, and the edits stay).
        if (!host_.saveCurrentRecord()) return;
        (void)dialog_.execute(false);
    });
    host_.addIdlePause([this] { return dialog_.isVisible(); });
}

void MaintFeature::requestFiles(std::vector<std::string>* names, bool all) {
    TZTTreeViewModel* tree = host_.treeModel();
    if (!all) {
        ZTFile* current = host_.activeDatabase();
        // Without an active database the tree's selection is used; with neither, names stays
        // empty.
        if (!current && tree) current = tree->getSelectedFile();
        if (current) names->emplace_back(current->getFullPath());
        return;
    }
    for (std::string& path : host_.openDatabasePaths()) names->push_back(std::move(path));
}

}  // namespace qv
