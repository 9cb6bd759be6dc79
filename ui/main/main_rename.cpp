// Renaming an open database (the properties dialog's rename and the tree's): the lists let go
// of it, the engine moves its files, and its record, the history and the views follow.
#include <array>

#include "dialogs/filepro/dlg_filepro.h"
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
    for (const auto& renamed : renamed_) renamed(oldPath, file->getFullPath());
    showAgain();
    if (notice) notice->add(file, kRenamedRecord, 0, 0);
    return true;
}

}  // namespace qv
