// The main window's part of import: File > "&Import..." and "Import &ODBC...", the tree's item,
// and the open routine's text and dBASE files. The import component asks the window for its
// databases; its job reports to the window like every job.
#include "ui/main/main_form.h"

namespace qv {

namespace {

// The main window's line of the import chooser's filter.
constexpr size_t kImportFilter = 25;

}  // namespace

void TMainForm::buildImport() {
    dlgImport_ = std::make_unique<TdlgImport>(batchOwner(), context_.dialogs);
    dlgImport_->OnApply = [this] { return dlgImport_->doApply(nullptr); };
    dlgImport_->OnRequestFile = [this] {
        // Every open database, in tree order.
        std::vector<std::string> paths;
        if (tree_)
            for (const auto& root : tree_->model().roots())
                if (ZTFile* file = tree_->model().getFileFromNode(root.get()))
                    paths.emplace_back(file->getFullPath());
        return paths;
    };
    dlgImport_->OnRequestFilePtr = [this](const std::string& path) {
        return fileCache().find(path.c_str());
    };
    dlgImport_->OnRequestOpenFilePtr = [this](const std::string& path) { return getFile(path); };
    if (tree_)
        tree_->model().OnImport = [this](TZTTreeViewModel*) { (void)execute(MenuItem::MNImport); };

    setHandler(MenuItem::MNImport, [this] { MNImportClick(); });
    setHandler(MenuItem::MNImportODBC, [this] { MNImportODBCClick(); });
    addIdlePause([this] { return dlgImport_->isVisible(); });
}

void TMainForm::MNImportClick() {
    FileChooser chooser;
    chooser.filter = layout_.line("memoFrame", kImportFilter);
    chooser.filterIndex = 1;
    chooser.multiple = true;
    // One dialog for each file, in the order chosen.
    for (const std::string& name : context_.dialogs.openFiles(chooser)) importFile(name);
}

void TMainForm::importFile(const std::string& name) {
    const auto [file, setID] = importTarget();
    (void)dlgImport_->execute(file, setID, name);
    updateMenus();
}

void TMainForm::MNImportODBCClick() {
    const auto [file, setID] = importTarget();
    (void)dlgImport_->importODBC(file, setID);
    updateMenus();
}

std::pair<ZTFile*, uint32_t> TMainForm::importTarget() {
    // The active pair's database and set, else the database selected in the tree.
    const ZTViewSlot& slot = model_.viewState().active();
    if (slot.database) return {slot.database, slot.setID};
    return {tree_ ? tree_->model().getSelectedFile() : nullptr, 0};
}

}  // namespace qv
