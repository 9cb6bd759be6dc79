// The main window's session history, bookmarks and toolbar: the photo managers and their
// callbacks, the toolbar's events and the "&Bookmarks" menu.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "platform/log.h"
#include "ui/main/main_form.h"

namespace qv {

namespace main_line {
inline constexpr size_t kReplaceBookmark = 21;  // "This name already exists. ..."
inline constexpr size_t kReplaceCaption = 22;   // "Warning"
}  // namespace main_line

void TMainForm::buildHistory() {
    auto take = [this](ZTPhotoMaker* photo) { takePhoto(photo); };
    auto display = [this](ZTPhoto* photo, bool restoreLayout) {
        displayPhoto(photo, restoreLayout);
    };
    // A photo's database is the one at hand, if any: naming or comparing photos opens nothing.
    auto file = [this](const std::string& name) -> ZTFile* {
        ZTFile* open = fileCache().find(name.c_str());
        return open && open->isOpen() ? open : nullptr;
    };
    session_ = std::make_unique<ZTSession>(take, display, file);
    bookmarks_ = std::make_unique<ZTBookmarks>(take, display, file);
    bookmarks_->setAsk([this](const std::string& text, const std::string& caption, unsigned flags) {
        return context_.dialogs.messageBox(text, caption, flags);
    });
    session_->OnChange = [this](ZTPhotoManager*) { updateHistoryButtons(); };

    TZTToolbarModel& bar = toolbar_->model();
    bar.setPhotos(session_.get());
    bar.setBookmarks(bookmarks_.get());
    bar.OnButtonClickUp = [this](const std::string& button) { ZTToolbarButtonClickUp(button); };
    bar.OnGetName = [this] { return ZTToolbarGetName(); };
    bar.OnAddBookmark = [this](const std::string& name) { ZTToolbarAddBookmark(name); };
    bar.OnRenameBookmark = [this](int index, const std::string& name) {
        ZTToolbarRenameBookmark(index, name);
    };
    bar.OnRemoveBookmark = [this](int index) { ZTToolbarRemoveBookmark(index); };
    bar.OnSelectBookmark = [this](int index) { ZTToolbarSelectBookmark(index); };
    bar.OnSelectPhoto = [this](int position) { ZTToolbarSelectPhoto(position); };
    bar.OnUpdateGreyStatus = [this](ZTGreyStatus& flags) { flags = menuState().grey(); };
    // The Back list counts the views as they are now when they moved since the last photo.
    QObject::connect(toolbar_->historyMenu(TZTToolbarModel::History::back), &QMenu::aboutToShow,
                     this, [this] { updateHistoryButtons(); });
    buildBookmarkMenus();
}

void TMainForm::buildBookmarkMenus() {
    QMenu* menu = this->menu(MenuItem::MNBookmarks);
    QAction* add = action(MenuItem::MNAddBookmark);
    QAction* remove = action(MenuItem::MNRemoveBookmark);
    setHandler(MenuItem::MNAddBookmark, [this] { toolbar_->model().MNAddBkmClick(); });
    setHandler(MenuItem::MNRemoveBookmark, [this] { toolbar_->model().MNRemoveBookmarkClick(); });
    bookmarksModel_.insert(0, {ZTMenuEntry::addEntry, "&Add bookmark...", true});
    bookmarksModel_.insert(1, {ZTMenuEntry::fixed, "Re&name bookmark", true});
    bookmarksModel_.insert(2, {ZTMenuEntry::fixed, "&Remove bookmark...", true});
    mirrorMenu(menu, bookmarksModel_, {add, action(MenuItem::MNRenameBookmark), remove},
               [this](int i) { toolbar_->model().menuItemClick(bookmarksModel_, i); });
    mirrorMenu(this->menu(MenuItem::MNRenameBookmark), renameModel_, {},
               [this](int i) { toolbar_->model().menuItemClick(renameModel_, i); });
}

void TMainForm::updateHistoryMenus(const MenuState& state) {
    for (int i = 0; i < bookmarksModel_.count(); ++i) {
        ZTMenuEntry& entry = bookmarksModel_.at(i);
        if (entry.kind == ZTMenuEntry::addEntry)
            entry.enabled = menuEnabled(MenuItem::MNAddBookmark, state);
        if (entry.kind == ZTMenuEntry::fixed)
            entry.enabled = menuEnabled(MenuItem::MNRemoveBookmark, state);
    }
    if (bookmarksModel_.changed) bookmarksModel_.changed();
    TZTToolbarModel& bar = toolbar_->model();
    bar.setButtonEnabled(8, menuEnabled(MenuItem::MNSecondWindow, state));
    if (session_) {
        bar.updateGreyStatus();
        updateHistoryButtons();
    }
}

bool TMainForm::viewsChangedSinceSnapshot() {
    if (!session_ || controller_.applyingSnapshot()) return false;
    std::unique_ptr<ZTPhotoMaker> now(session_->newPhoto());
    if (!now) return false;
    const uint32_t id = now->evalPhotoID(rsStart);
    const int index = session_->getIndex();
    if (index < 0 || index >= session_->getSize()) return now->getSize() != 0;
    return (*session_)[size_t(index)]->getPhotoID() != id;
}

void TMainForm::updateHistoryButtons() {
    TZTToolbarModel& bar = toolbar_->model();
    bar.setViewsChanged(viewsChangedSinceSnapshot());
    bar.updateLocalGreyStatus();
}

void TMainForm::takePhoto(ZTPhotoMaker* photo) {
    photo->reset(phWrite, kMainPhotoUser);
    snapShot(photo);
    // The photo names the place it shows: the same place replaces an entry of the history.
    const ZTViewSlot& slot = model_.viewState().active();
    const int fn = slot.database ? photo->getFNIndex(slot.database->getFullPath()) : -1;
    const bool trash = slot.database && slot.setID != 0 && slot.database->isTrashSet(slot.setID);
    photo->setTrash(trash);
    photo->setFNIndex(fn);
    photo->setSetID(slot.setID);
    photo->setRecID(slot.recordID);
    photo->setTypeNameID(slot.typeID);
    // Named now, while its database is open: the history lists it by this name later.
    photo->setName(
        ZTPhotoMaker::getName(slot.database, slot.setID, slot.recordID, trash, slot.typeID));
}

void TMainForm::displayPhoto(ZTPhoto* photo, bool restoreLayout) {
    stopListQueries();
    // A database of the photo that is gone is told by the tree's check as it resets; the
    // views stay empty.
    applySnapshot(photo, restoreLayout);
    toolbar_->model().setViewsChanged(false);
    toolbar_->model().updateLocalGreyStatus();
}

void TMainForm::addSessionPhoto() {
    if (!session_ || controller_.applyingSnapshot()) return;
    (void)session_->addPhoto();
}

void TMainForm::stopListQueries() {
    for (int pair : {0, 1})
        if (TZTListView* list = listView(pair)) list->model().stopList();
}

void TMainForm::ZTToolbarButtonClickUp(const std::string& button) {
    if (button == "ZTButton1") {
        const bool changed = viewsChangedSinceSnapshot();
        if (session_->getIndex() <= 0 && !changed) return;
        stopListQueries();
        if (changed) (void)session_->addPhoto();
        session_->decIndex();
    } else if (button == "ZTButton3") {
        if (session_->getIndex() >= session_->getSize() - 1) return;
        stopListQueries();
        session_->incIndex();
    } else if (button == "ZTButton6") {
        // The button deletes in the active set, with or without a current record, under the
        // toolbar's own rule over the same state: the row's command, past the row's own rule.
        const MenuState s = menuState();
        if (const auto& deletion = handlers_[size_t(MenuItem::MNDelete)];
            deletion && s.hasSet && s.writable && !s.trash)
            deletion();
    } else if (button == "ZTButton4") {
        (void)execute(MenuItem::MNCreateSet);
    } else if (button == "ZTButton5") {
        (void)execute(MenuItem::MNNew);
    } else if (button == "ZTButton8") {
        (void)execute(MenuItem::MNSecondWindow);
    } else if (toolbarCommand) {
        // Print goes where that command is.
        toolbarCommand(button);
    }
    updateHistoryButtons();
}

std::string TMainForm::ZTToolbarGetName() {
    // The name of the place the views show, as a photo of them is named.
    const ZTViewSlot& slot = model_.viewState().active();
    const bool trash = slot.database && slot.setID != 0 && slot.database->isTrashSet(slot.setID);
    return ZTPhotoMaker::getName(slot.database, slot.setID, slot.recordID, trash, slot.typeID);
}

void TMainForm::addBookmarkToMenus(int index) {
    toolbar_->model().addBookmark(index, nullptr);
    toolbar_->model().addBookmark(index, &bookmarksModel_);
    toolbar_->model().addBookmark(index, &renameModel_);
}

void TMainForm::removeBookmarkFromMenus(int index) {
    toolbar_->model().removeBookmark(index, nullptr);
    toolbar_->model().removeBookmark(index, &bookmarksModel_);
    toolbar_->model().removeBookmark(index, &renameModel_);
}

void TMainForm::ZTToolbarAddBookmark(const std::string& name) {
    std::unique_ptr<ZTPhotoMaker> photo(bookmarks_->newPhoto());
    bool taken = false;
    const int at =
        bookmarks_->addPhoto(name, line(main_line::kReplaceBookmark),
                             line(main_line::kReplaceCaption), photo.get(), false, &taken);
    if (taken) (void)photo.release();
    if (at == ZTBookmarks::kNameRefused) logWarning("a bookmark name with a control character");
    if (at >= 0) addBookmarkToMenus(at);
    updateMenus();
}

void TMainForm::ZTToolbarRenameBookmark(int index, const std::string& name) {
    std::unique_ptr<ZTPhotoMaker> photo = bookmarks_->detachPhoto(unsigned(index));
    if (!photo) return;
    bool taken = false;
    const int at =
        bookmarks_->addPhoto(name, line(main_line::kReplaceBookmark),
                             line(main_line::kReplaceCaption), photo.get(), false, &taken);
    if (!taken) {
        // Cancelled or refused: the bookmark stays under its name, in its place.
        bookmarks_->insertPhoto(unsigned(index), std::move(photo));
        return;
    }
    (void)photo.release();
    removeBookmarkFromMenus(index);
    if (at >= 0) addBookmarkToMenus(at);
    updateMenus();
}

void TMainForm::ZTToolbarRemoveBookmark(int index) {
    // The toolbar took it out of its own menus; the bookmark itself goes.
    (void)bookmarks_->removePhoto(unsigned(index), false);
    toolbar_->model().removeBookmark(index, &bookmarksModel_);
    toolbar_->model().removeBookmark(index, &renameModel_);
    updateMenus();
}

void TMainForm::ZTToolbarSelectBookmark(int index) {
    stopListQueries();
    bookmarks_->setIndex(index);
}

void TMainForm::ZTToolbarSelectPhoto(int position) {
    stopListQueries();
    session_->setIndex(position);
}

void TMainForm::readHistory() {
    (void)bookmarks_->readAllFromRegister(context_.store);
    historyRead_ = session_->readAllFromRegister(context_.store);
}

void TMainForm::fillBookmarkMenus() {
    TZTToolbarModel& bar = toolbar_->model();
    bar.updateGreyStatus();
    bar.fillBookmarks(nullptr);
    bar.fillBookmarks(&bookmarksModel_);
    bar.fillBookmarks(&renameModel_);
    bar.updateLocalGreyStatus();
}

void TMainForm::renameInHistory(const std::string& oldPath, const std::string& newPath) {
    if (!session_) return;
    const bool inSession = session_->renameFile(oldPath, newPath);
    const bool inBookmarks = bookmarks_->renameFile(oldPath, newPath);
    if (!inSession && !inBookmarks) return;
    // The stored groups follow at once, as the database's record did: a start after a crash
    // finds no photo naming files that are gone.
    if (RegResult r = writeManagers(context_.store, {session_.get(), bookmarks_.get()});
        r != RegResult::ok)
        logWarning(std::string("the session history and bookmarks still name \"") + oldPath +
                   "\": " + describe(r));
}

void TMainForm::writeHistory() {
    if (!session_) return;
    // The views as they are now join the history first.
    addSessionPhoto();
    // Both in one write: the next start finds both as they were now, or both as before.
    if (RegResult r = writeManagers(context_.store, {session_.get(), bookmarks_.get()});
        r != RegResult::ok)
        logWarning(std::string("the session history and bookmarks are not kept: ") + describe(r));
}

}  // namespace qv
