/*
 * Connects the export wizard to two entry points: the tree's export item, which exports the
 * selected set whole, and File > Export, which exports the active view's result. Idle work pauses
 * while the wizard is shown.
 */
#include "dialogs/export/export_feature.h"

#include "ui/tree/zt_tree_model.h"

namespace qv {

ExportFeature::ExportFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()) {
    dialog_.OnApply = [this] { return dialog_.doApply(); };
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnExport = [this](TZTTreeViewModel* model) {
            ZTFile* file = model->getSelectedFile();
            const ZTTreeNode* node = model->selected();
            // A missing file, a missing node, or a node whose set ID is 0 opens nothing.
            if (file == nullptr || node == nullptr || node->setID() == 0) return;
            ZTResult result(file, false);
            result.setWholeSet(node->setID());
            (void)dialog_.execute(&result, false, false);
        };
    host_.setHandler(MenuItem::MNExport, [this] {
        // What was typed is written first, so that the export takes it; a write that failed
        // stops here.
        if (!host_.saveCurrentRecord()) return;
        ZTResult result;
        host_.activeResult(&result);
        (void)dialog_.execute(&result, false, false);
    });
    host_.addIdlePause([this] { return dialog_.isVisible(); });
}

}  // namespace qv
