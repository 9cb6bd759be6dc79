// The main window's part of the properties dialogs: File > "New database..." and
// "Properties...", Set > "Create..." and "Properties...", the tree's new-set and properties
// items, and the renames typed in the tree. Every apply runs inside a refresh batch, so that
// the changes reach every view.
#include <array>

#include "platform/log.h"
#include "platform/message_format.h"
#include "settings/zt_reg_file.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/main/main_form.h"

namespace qv {

namespace {

// The main window's lines of a refused database rename.
constexpr size_t kRenameFailed = 26;  // %s: the name asked for
constexpr size_t kRenameTaken = 27;
constexpr size_t kRenameInUse = 28;
constexpr size_t kRenameNotAllowed = 29;

// The notice of a database that now goes by another name.
constexpr uint32_t kRenamedRecord = 0xFFFFFFFCu;

}  // namespace

void TMainForm::buildPropertiesDialogs() {
    dlgFilePro_ = std::make_unique<TdlgFilePro>(context_.dialogs, context_.store);
    dlgSetPro_ = std::make_unique<TdlgSetPro>(context_.dialogs);
    dlgFilePro_->OnApply = [this] {
        ZTRefreshInfo* notice = beginRefresh();
        const bool ok = dlgFilePro_->doApply(notice);
        endRefresh();
        return ok;
    };
    dlgFilePro_->OnRenameFile = [this](ZTFile* file, const std::string& name,
                                       ZTRefreshInfo* notice) {
        return renameDatabase(file, name, notice);
    };
    dlgSetPro_->OnApply = [this] {
        ZTRefreshInfo* notice = beginRefresh();
        const bool ok = dlgSetPro_->doApply(notice);
        endRefresh();
        // The set just made is selected once every view knows it.
        const uint32_t made = dlgSetPro_->getNewSetID();
        if (ok && made != 0 && tree_ && dlgSetPro_->form())
            tree_->model().selectSet(dlgSetPro_->form()->file(), made, false, true);
        return ok;
    };

    if (tree_) {
        TZTTreeViewModel& tree = tree_->model();
        tree.OnNewSet = [this](auto) { (void)execute(MenuItem::MNCreateSet); };
        tree.OnFileProperties = [this](ZTFile* file) {
            if (file != nullptr) (void)dlgFilePro_->execute(file);
            updateMenus();
        };
        tree.OnSetProperties = [this](ZTFile* file, uint32_t setID) {
            if (file != nullptr && setID != 0) (void)dlgSetPro_->execute(file, setID);
            updateMenus();
        };
        tree.OnRenameSet = [this](ZTFile* file, uint32_t setID, const std::string& name) {
            ZTRefreshInfo* notice = beginRefresh();
            const bool ok = dlgSetPro_->renameSet(file, setID, name, notice);
            endRefresh();
            return ok;
        };
        tree.OnRenameFile = [this](ZTFile* file, const std::string& name) {
            ZTRefreshInfo* notice = beginRefresh();
            (void)renameDatabase(file, name, notice);
            endRefresh();
        };
    }

    setHandler(MenuItem::MNCreateNewFile, [this] { MNCreateNewFileClick(); });
    setHandler(MenuItem::MNPropertiesFile, [this] { MNPropertiesFileClick(); });
    setHandler(MenuItem::MNCreateSet, [this] { MNCreateSetClick(); });
    setHandler(MenuItem::MNPropertiesSet, [this] { MNPropertiesSetClick(); });
    addIdlePause([this] { return dlgSetPro_->form() && dlgSetPro_->form()->isShown(); });
    addIdlePause([this] { return dlgFilePro_->form() && dlgFilePro_->form()->isShown(); });
}

void TMainForm::MNCreateNewFileClick() {
    const std::string path = dlgFilePro_->execute(nullptr);
    if (!path.empty() && tree_) tree_->model().openFile(path.c_str(), nullptr, false);
    updateMenus();
}

void TMainForm::MNPropertiesFileClick() {
    const ZTViewSlot& slot = model_.viewState().active();
    if (slot.database == nullptr || (slot.hasSet() && slot.database->isTrashSet(slot.setID)))
        return;
    (void)dlgFilePro_->execute(slot.database);
    updateMenus();
}

void TMainForm::MNCreateSetClick() {
    ZTFile* file = tree_ ? tree_->model().getSelectedFile() : nullptr;
    if (file == nullptr) file = model_.viewState().active().database;
    if (file == nullptr) return;
    (void)dlgSetPro_->execute(file, 0);
    updateMenus();
}

void TMainForm::MNPropertiesSetClick() {
    const ZTViewSlot& slot = model_.viewState().active();
    if (!slot.hasSet() || slot.database->isTrashSet(slot.setID)) return;
    (void)dlgSetPro_->execute(slot.database, slot.setID);
    updateMenus();
}

bool TMainForm::renameDatabase(ZTFile* file, const std::string& name, ZTRefreshInfo* notice) {
    if (file == nullptr || !file->isValid()) return false;
    const std::string oldPath = file->getFullPath();
    const size_t slash = oldPath.rfind('/');
    const std::string folder = oldPath.substr(0, slash + 1);
    const std::string own = oldPath.substr(slash + 1);
    if (name == own) return true;
    auto refuse = [&](size_t reason) {
        (void)context_.dialogs.messageBox(
            formatMessage(line(kRenameFailed), {name}) + "\n" + line(reason),
            line(main_line::kWarning), kBoxOk | kBoxIconWarning);
        return false;
    };
    if (!databaseNameFits(name)) return refuse(kRenameNotAllowed);
    if (databaseNameTaken(folder, name, own)) return refuse(kRenameTaken);
    // The lists hold handles of their own on the files: they let go first, keeping their
    // layout in the database's record, which moves with it.
    std::array<uint32_t, 2> shownSets{};
    for (int pair : {0, 1}) {
        TZTListView* list = listView(pair);
        if (!list || list->model().getFile() != file) continue;
        shownSets[size_t(pair)] = list->model().getSetID();
        resetListOnSet(pair, nullptr, 0);
    }
    for (int pair : {0, 1})
        if (TZTListViewModel* list = listModel(pair)) list->emptyCache();
    auto showAgain = [&] {
        for (int pair : {0, 1})
            if (shownSets[size_t(pair)] != 0) resetListOnSet(pair, file, shownSets[size_t(pair)]);
    };
    // The engine closes the database to move its files and opens it again in its mode, under
    // the new name when the move succeeded, else under the old one.
    if (!fileCache().rename(file, name.c_str())) {
        const int32_t error = file->getLastError();
        showAgain();
        return refuse(error == ZTFile::kErrorTargetExists ? kRenameTaken
                      : error == ZTFile::kErrorInUse      ? kRenameInUse
                                                          : kRenameNotAllowed);
    }
    TZTRegFile record(context_.store);
    if (!record.rename(oldPath, file->getFullPath()))
        logWarning("the settings of \"" + oldPath + "\" did not follow it to \"" +
                   file->getFullPath() + "\"");
    renameInHistory(oldPath, file->getFullPath());
    showAgain();
    if (notice) notice->add(file, kRenamedRecord, 0, 0);
    return true;
}

}  // namespace qv
