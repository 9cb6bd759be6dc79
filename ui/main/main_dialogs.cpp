// The main window's part of the dialogs: export (File > "Export...", the tree's item),
// maintenance (File > "Maintenance...", the tree's item, the repair request 0x8084) and record
// deletion (Record > "Delete" and "Restore", the lists'
// delete and restore, Set > "Delete", "Restore all" and "Empty trash", the tree's items).
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ui/main/main_form.h"

namespace qv {

namespace {

QAction* namedAction(QMenu* menu, const char* text, const char* name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

}  // namespace

TMainForm::DialogMenuState TMainForm::dialogMenuState() {
    DialogMenuState s;
    const ZTViewSlot& slot = model_.viewState().active();
    ZTFile* file = slot.database;
    if (file == nullptr) return s;
    s.hasFile = true;
    TZTTreeViewModel* tree = tree_ ? &tree_->model() : nullptr;
    ZTTreeNode* node = tree ? tree->getFileNode(file, false) : nullptr;
    const uint32_t options = file->hasOptions() ? file->getOptions() : 0;
    s.broken = (options & (option_bit::kNotConfirmed | option_bit::kNotClosed)) != 0 ||
               OpenModeBits::indexMissing(file->getOpenMode()) || (node && tree->isBroken(node));
    const bool usable = !(node && tree->isAccessDenied(node)) && !s.broken && file->isOpen();
    s.usable = usable && file->isUsable();
    const bool hasSet = usable && slot.setID != 0;
    s.hasRecord = hasSet && slot.recordID != 0;
    s.writable = usable && !(node && tree->isReadOnly(node)) && !file->isReadOnly();
    s.canS = s.writable && (file->getAccess() & access_bit::kSets) != 0;
    s.canF = s.writable && (file->getAccess() & access_bit::kFields) != 0;
    s.hasSet = hasSet;
    s.trash = hasSet && file->isTrashSet(slot.setID);
    return s;
}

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
        tree.OnMaintenance = [this](TZTTreeViewModel*) { MNMaintenanceClick(); };
        // The selected set, whole.
        tree.OnExport = [this](TZTTreeViewModel* model) {
            ZTFile* file = model->getSelectedFile();
            const ZTTreeNode* node = model->selected();
            if (file == nullptr || node == nullptr || node->setID() == 0) return;
            ZTResult result(file, false);
            result.setQuery("", 0, node->setID(), file->getSetFirstField(node->setID()), false,
                            nullptr);
            (void)dlgExport_->execute(&result, false, false);
        };
        // deleteSet; the records to the trash (else out of every set); the set is a trash set.
        tree.OnDelSet = [this](ZTResult* result, bool deleteSet, bool toTrash, bool isTrash) {
            (void)dlgDelRec_->execute(result, true, toTrash ? drTrash : drDetach, deleteSet, 0, 0,
                                      false, isTrash);
        };
    }
    for (int pair : {0, 1})
        if (TZTListView* list = listView(pair)) {
            list->model().OnRecordDelete = [this] { recordDeletion(false); };
            list->model().OnRecordRestore = [this] { recordDeletion(true); };
        }

    // File > "Export..." and "Maintenance...", before "Exit".
    QMenu* file = menuBar()->findChild<QMenu*>("MNFile");
    export_ = new QAction("&Export...", file);
    export_->setObjectName("MNExport");
    file->insertAction(exit_, export_);
    QObject::connect(export_, &QAction::triggered, this, [this] { MNExportClick(); });
    maintenance_ = new QAction("&Maintenance...", file);
    maintenance_->setObjectName("MNMaintenance");
    file->insertAction(exit_, maintenance_);
    QObject::connect(maintenance_, &QAction::triggered, this, [this] { MNMaintenanceClick(); });

    // Record, before Set: the record view's menu when there is one, Delete after "New" and
    // Restore after "Save now".
    QMenu* set = menuBar()->findChild<QMenu*>("MNSet");
    auto* record = menuBar()->findChild<QMenu*>("MNRecord");
    if (!record) {
        record = new QMenu("&Record", menuBar());
        record->setObjectName("MNRecord");
        menuBar()->insertMenu(set ? set->menuAction() : nullptr, record);
    }
    deleteRecords_ = new QAction("&Delete", record);
    deleteRecords_->setObjectName("MNDelete");
    record->insertAction(saveNow_, deleteRecords_);
    restoreRecords_ = namedAction(record, "&Restore", "MNRestore");
    QObject::connect(deleteRecords_, &QAction::triggered, this, [this] { recordDeletion(false); });
    QObject::connect(restoreRecords_, &QAction::triggered, this, [this] { recordDeletion(true); });

    if (set) {
        set->addSeparator();
        deleteSet_ = namedAction(set, "&Delete", "MNDeleteSet");
        restoreSet_ = namedAction(set, "&Restore all", "MNRestoreSet");
        emptyTrash_ = namedAction(set, "&Empty trash", "MNEmptyTrash");
        QObject::connect(deleteSet_, &QAction::triggered, this, [this] {
            if (tree_) tree_->model().deleteCurrentSet();
        });
        QObject::connect(restoreSet_, &QAction::triggered, this, [this] {
            if (tree_) tree_->model().restoreAll();
        });
        QObject::connect(emptyTrash_, &QAction::triggered, this, [this] {
            if (tree_) tree_->model().emptyTrash();
        });
    }
    buildPropertiesDialogs();
    buildImport();
    for (QMenu* menu : {file, record, set})
        if (menu)
            QObject::connect(menu, &QMenu::aboutToShow, this, [this] { updateDialogMenus(); });
    updateDialogMenus();
}

void TMainForm::updateDialogMenus() {
    if (!maintenance_) return;
    const DialogMenuState s = dialogMenuState();
    maintenance_->setEnabled(s.canS || s.broken);
    if (backup_) backup_->setEnabled(s.usable);
    export_->setEnabled(s.hasSet && !s.trash);
    import_->setEnabled(s.canS && s.canF);
    importOdbc_->setEnabled(s.canS && s.canF);
    deleteRecords_->setEnabled(s.hasRecord && s.writable && !s.trash);
    restoreRecords_->setEnabled(s.hasRecord && s.trash && s.canS);
    if (deleteSet_) {
        deleteSet_->setEnabled(s.canS && s.hasSet && !s.trash);
        restoreSet_->setEnabled(s.canS && s.hasSet && s.trash);
        emptyTrash_->setEnabled(s.canS && s.trash);
    }
    propertiesFile_->setEnabled(s.hasFile && !s.trash);
    createSet_->setEnabled(s.canS && s.hasFile);
    propertiesSet_->setEnabled(s.hasSet && !s.trash);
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

void TMainForm::activeResult(ZTResult* result) {
    const ZTViewSlot& slot = model_.viewState().active();
    result->reset(slot.database, false);
    TZTListView* list = listView(model_.viewState().activePair());
    // The list's result as it shows it, with its marks; without a list, the whole set.
    if (!list || !list->model().isValid() || list->model().getFile() != slot.database ||
        !list->model().getResult(result))
        result->setQuery("", 0, slot.setID, slot.database->getSetFirstField(slot.setID), false,
                         nullptr);
}

void TMainForm::recordDeletion(bool restore) {
    const ZTViewSlot& slot = model_.viewState().active();
    if (!slot.hasSet()) return;
    const bool isTrash = slot.database->isTrashSet(slot.setID);
    // Delete works on an ordinary set, restore on a trash set.
    if (restore != isTrash) return;
    ZTResult result;
    activeResult(&result);
    (void)dlgDelRec_->execute(&result, false, drTrash, false, 0, 0, false, isTrash);
}

void TMainForm::MNExportClick() {
    const DialogMenuState s = dialogMenuState();
    if (!s.hasSet || s.trash) return;
    // What was typed is written first, so that the export takes it; a write that failed stops
    // here.
    if (!saveCurrentRecord()) return;
    ZTResult result;
    activeResult(&result);
    (void)dlgExport_->execute(&result, false, false);
}

}  // namespace qv
