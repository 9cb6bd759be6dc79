// The main window's part of the dialogs: export (File > "Export...", the tree's item),
// maintenance (File > "Maintenance...", the tree's item, the repair request 0x8084) and record
// deletion (Record > "Delete" and "Restore", the lists'
// delete and restore, Set > "Delete", "Restore all" and "Empty trash", the tree's items).
#include "ui/main/main_form.h"

namespace qv {

void TMainForm::buildDialogs() {
    dlgMaint_ = std::make_unique<TdlgMaint>(batchOwner(), context_.dialogs);
    dlgDelRec_ = std::make_unique<TdlgDelRec>(batchOwner(), context_.dialogs);
    dlgExport_ = std::make_unique<TdlgExport>(batchOwner(), context_.dialogs);
    dlgExport_->OnApply = [this] { return dlgExport_->doApply(); };
    dlgMaint_->OnApply = [this] { return dlgMaint_->doApply(); };
    dlgPrefs_ = std::make_unique<TdlgPrefs>(context_.dialogs);
    dlgPrefs_->OnApply = [this] { return dlgPrefsApply(); };
    dlgMaint_->OnRequestFile = [this](std::vector<std::string>* names, bool all) {
        if (!all) {
            ZTFile* current = model_.viewState().active().database;
            if (!current && tree_) current = tree_->model().getSelectedFile();
            if (current) names->emplace_back(current->getFullPath());
            return;
        }
        // Every open database, in tree order.
        if (!tree_) return;
        for (const auto& root : tree_->model().roots())
            if (ZTFile* file = tree_->model().getFileFromNode(root.get()))
                names->emplace_back(file->getFullPath());
    };
    dlgMaint_->OnRequestFilePtr = [this](const std::string& path) {
        return fileCache().find(path.c_str());
    };
    checker_->startMaintenance = [this](const std::string& path, bool repair) {
        (void)dlgMaint_->maintenance(path, false, repair);
    };

    if (tree_) {
        TZTTreeViewModel& tree = tree_->model();
        tree.OnMaintenance = [this](TZTTreeViewModel*) { (void)execute(MenuItem::MNMaintenance); };
        // The selected set, whole.
        tree.OnExport = [this](TZTTreeViewModel* model) {
            ZTFile* file = model->getSelectedFile();
            const ZTTreeNode* node = model->selected();
            if (file == nullptr || node == nullptr || node->setID() == 0) return;
            ZTResult result(file, false);
            result.setWholeSet(node->setID());
            (void)dlgExport_->execute(&result, false, false);
        };
        // deleteSet; the records to the trash (else out of every set); the set is a trash set.
        tree.OnDelSet = [this](ZTResult* result, bool deleteSet, bool toTrash, bool isTrash) {
            (void)dlgDelRec_->execute(result, {.noDialog = true,
                                               .mode = toTrash ? drTrash : drDetach,
                                               .deleteSet = deleteSet,
                                               .isTrash = isTrash});
        };
    }
    for (int pair : {0, 1})
        if (TZTListView* list = listView(pair)) {
            list->model().OnRecordDelete = [this] { (void)execute(MenuItem::MNDelete); };
            list->model().OnRecordRestore = [this] { (void)execute(MenuItem::MNRestore); };
        }

    setHandler(MenuItem::MNExport, [this] { MNExportClick(); });
    setHandler(MenuItem::MNMaintenance, [this] { MNMaintenanceClick(); });
    setHandler(MenuItem::MNDelete, [this] { recordDeletion(false); });
    setHandler(MenuItem::MNRestore, [this] { recordDeletion(true); });
    setHandler(MenuItem::MNDeleteSet, [this] {
        if (tree_) tree_->model().deleteCurrentSet();
    });
    setHandler(MenuItem::MNRestoreSet, [this] {
        if (tree_) tree_->model().restoreAll();
    });
    setHandler(MenuItem::MNEmptyTrash, [this] {
        if (tree_) tree_->model().emptyTrash();
    });
    setHandler(MenuItem::preferencies, [this] { preferenciesClick(); });
    addIdlePause([this] { return dlgMaint_->isVisible(); });
    addIdlePause([this] { return dlgDelRec_->form().isShown(); });
    addIdlePause([this] { return dlgExport_->isVisible(); });
    buildPropertiesDialogs();
    buildImport();
}

void TMainForm::setDialogForms(DialogForms* forms) {
    dlgMaint_->setForms(forms);
    if (dlgBackup_) dlgBackup_->setForms(forms);
    dlgDelRec_->setForms(forms);
    dlgFilePro_->setForms(forms);
    dlgSetPro_->setForms(forms);
    dlgExport_->setForms(forms);
    dlgPrefs_->setForms(forms);
    dlgImport_->setForms(forms);
}

void TMainForm::MNMaintenanceClick() {
    // What was typed is written first; a write that failed stops here (the user was told why,
    // and the edits stay).
    if (!saveCurrentRecord()) return;
    (void)dlgMaint_->execute(false);
}

void TMainForm::recordDeletion(bool restore) {
    const ZTViewSlot& slot = model_.viewState().active();
    if (!slot.hasSet()) return;
    const bool isTrash = slot.database->isTrashSet(slot.setID);
    // Delete works on an ordinary set, restore on a trash set.
    if (restore != isTrash) return;
    ZTResult result;
    activeResult(&result);
    (void)dlgDelRec_->execute(&result, {.mode = drTrash, .isTrash = isTrash});
}

void TMainForm::MNExportClick() {
    // What was typed is written first, so that the export takes it; a write that failed stops
    // here.
    if (!saveCurrentRecord()) return;
    ZTResult result;
    activeResult(&result);
    (void)dlgExport_->execute(&result, false, false);
}

}  // namespace qv
