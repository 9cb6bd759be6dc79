#include "dialogs/history/history_feature.h"

#include <algorithm>

#include "platform/log.h"
#include "platform_qt/dialogs.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/tree/zt_tree_model.h"
#include "ztdb/records/ztcache.h"

namespace qv {

namespace {

// The main window's lines of a bookmark name taken: "This name already exists. ..." and its
// caption "Warning".
constexpr size_t kReplaceBookmark = 21;
constexpr size_t kReplaceCaption = 22;

}  // namespace

HistoryFeature::HistoryFeature(FeatureHost& host) : host_(host), bar_(host.toolbarModel()) {
    auto take = [this](ZTPhotoMaker* photo) { takePhoto(photo); };
    auto display = [this](ZTPhoto* photo, bool restoreLayout) {
        displayPhoto(photo, restoreLayout);
    };
    // A photo's database is the one at hand, if any: naming or comparing photos opens nothing.
    auto file = [this](const std::string& name) -> ZTFile* {
        ZTFile* open = host_.fileCache().find(name.c_str());
        return open && open->isOpen() ? open : nullptr;
    };
    session_ = std::make_unique<ZTSession>(take, display, file);
    bookmarks_ = std::make_unique<ZTBookmarks>(take, display, file);
    bookmarks_->setAsk([this](const std::string& text, const std::string& caption, unsigned flags) {
        return host_.dialogs().messageBox(text, caption, flags);
    });
    session_->OnChange = [this](ZTPhotoManager*) { updateHistoryButtons(); };

    bar_.setPhotos(session_.get());
    bar_.setBookmarks(bookmarks_.get());
    // Back and Forward are the history's; the other buttons stay the window's commands, after
    // which the buttons show the history as it now stands.
    bar_.OnButtonClickUp = [this,
                            commands = std::move(bar_.OnButtonClickUp)](const std::string& button) {
        if (button == "ZTButton1" || button == "ZTButton3") {
            ZTToolbarButtonClickUp(button);
            return;
        }
        if (commands) commands(button);
        updateHistoryButtons();
    };
    bar_.OnGetName = [this] { return ZTToolbarGetName(); };
    bar_.OnAddBookmark = [this](const std::string& name) { ZTToolbarAddBookmark(name); };
    bar_.OnRenameBookmark = [this](int index, const std::string& name) {
        ZTToolbarRenameBookmark(index, name);
    };
    bar_.OnRemoveBookmark = [this](int index) { ZTToolbarRemoveBookmark(index); };
    bar_.OnSelectBookmark = [this](int index) { ZTToolbarSelectBookmark(index); };
    bar_.OnSelectPhoto = [this](int position) { ZTToolbarSelectPhoto(position); };
    // Within a menus' update the state it was given serves; else the database's part is all
    // the flags need.
    bar_.OnUpdateGreyStatus = [this](ZTGreyStatus& flags) {
        flags = updatingWith_ ? updatingWith_->grey() : host_.databaseMenuState().grey();
    };
    // The Back list counts the views as they are now when they moved since the last photo.
    bar_.OnHistoryPopup = [this](TZTToolbarModel::History which) {
        if (which == TZTToolbarModel::History::back) updateHistoryButtons();
    };
    buildBookmarkMenus();

    // The views' snapshot events.
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnAddPhoto = [this](bool) { addSessionPhoto(); };
    for (int pair : {0, 1}) {
        TZTListViewModel* list = host_.listViewModel(pair);
        if (!list) continue;
        list->OnSnapshotRequest = [this] { addSessionPhoto(); };
        // Only a change worth a photo: a reset clears the mark before the list shows the new set.
        list->OnSnapshotChanged = [this, list] {
            if (list->getShouldSnapshot()) addSessionPhoto();
        };
    }

    // Bookmarks exist when the menu holds more than its three fixed entries.
    host_.onMenuState(
        [this](MenuStateInput& in) { in.bookmarks = std::max(0, bookmarksModel_.count() - 3); });
    host_.onMenusUpdated([this](const MenuState& state) { updateHistoryMenus(state); });
    host_.onRestore([this] {
        const bool read = readHistory();
        fillBookmarkMenus();
        return read;
    });
    host_.onClose([this] { writeHistory(); });
    host_.onRenamed([this](const std::string& oldPath, const std::string& newPath) {
        renameInHistory(oldPath, newPath);
    });
}

void HistoryFeature::buildBookmarkMenus() {
    host_.setHandler(MenuItem::MNAddBookmark, [this] { bar_.MNAddBkmClick(); });
    host_.setHandler(MenuItem::MNRemoveBookmark, [this] { bar_.MNRemoveBookmarkClick(); });
    bookmarksModel_.insert(0, ZTMenuEntry::of(ZTMenuEntry::addEntry, "&Add bookmark...", true));
    bookmarksModel_.insert(1, ZTMenuEntry::of(ZTMenuEntry::fixed, "Re&name bookmark", true));
    bookmarksModel_.insert(2, ZTMenuEntry::of(ZTMenuEntry::fixed, "&Remove bookmark...", true));
    host_.mirrorMenu(
        MenuItem::MNBookmarks, bookmarksModel_,
        {MenuItem::MNAddBookmark, MenuItem::MNRenameBookmark, MenuItem::MNRemoveBookmark},
        [this](int i) { bar_.menuItemClick(bookmarksModel_, i); });
    host_.mirrorMenu(MenuItem::MNRenameBookmark, renameModel_, {},
                     [this](int i) { bar_.menuItemClick(renameModel_, i); });
}

void HistoryFeature::updateHistoryMenus(const MenuState& state) {
    for (int i = 0; i < bookmarksModel_.count(); ++i) {
        ZTMenuEntry& entry = bookmarksModel_.at(i);
        if (entry.kind == ZTMenuEntry::addEntry)
            entry.enabled = menuEnabled(MenuItem::MNAddBookmark, state);
        if (entry.kind == ZTMenuEntry::fixed)
            entry.enabled = menuEnabled(MenuItem::MNRemoveBookmark, state);
    }
    if (bookmarksModel_.changed) bookmarksModel_.changed();
    updatingWith_ = &state;
    bar_.updateGreyStatus();
    updatingWith_ = nullptr;
    updateHistoryButtons();
}

bool HistoryFeature::viewsChangedSinceSnapshot() {
    if (host_.applyingSnapshot()) return false;
    std::unique_ptr<ZTPhotoMaker> now(session_->newPhoto());
    if (!now) return false;
    const uint32_t id = now->evalPhotoID(rsStart);
    const int index = session_->getIndex();
    if (index < 0 || index >= session_->getSize()) return now->getSize() != 0;
    return (*session_)[size_t(index)]->getPhotoID() != id;
}

void HistoryFeature::updateHistoryButtons() {
    bar_.setViewsChanged(viewsChangedSinceSnapshot());
    bar_.updateLocalGreyStatus();
}

void HistoryFeature::takePhoto(ZTPhotoMaker* photo) {
    photo->reset(phWrite, kMainPhotoUser);
    host_.snapShot(photo);
    // The photo names the place it shows: the same place replaces an entry of the history.
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID(), recordID = host_.activeRecordID();
    const uint32_t typeID = host_.activeTypeID();
    const int fn = database ? photo->getFNIndex(database->getFullPath()) : -1;
    const bool trash = database && setID != 0 && database->isTrashSet(setID);
    photo->setTrash(trash);
    photo->setFNIndex(fn);
    photo->setSetID(setID);
    photo->setRecID(recordID);
    photo->setTypeNameID(typeID);
    // Named now, while its database is open: the history lists it by this name later.
    photo->setName(ZTPhotoMaker::getName(database, setID, recordID, trash, typeID));
}

void HistoryFeature::displayPhoto(ZTPhoto* photo, bool restoreLayout) {
    stopListQueries();
    // A database of the photo that is gone is told by the tree's check as it resets; the
    // views stay empty.
    host_.applySnapshot(photo, restoreLayout);
    bar_.setViewsChanged(false);
    bar_.updateLocalGreyStatus();
}

void HistoryFeature::addSessionPhoto() {
    if (host_.applyingSnapshot()) return;
    (void)session_->addPhoto();
}

void HistoryFeature::stopListQueries() {
    for (int pair : {0, 1})
        if (TZTListViewModel* list = host_.listViewModel(pair)) list->stopList();
}

void HistoryFeature::ZTToolbarButtonClickUp(const std::string& button) {
    if (button == "ZTButton1") {
        const bool changed = viewsChangedSinceSnapshot();
        if (session_->getIndex() <= 0 && !changed) return;
        stopListQueries();
        if (changed) (void)session_->addPhoto();
        session_->decIndex();
    } else {
        if (session_->getIndex() >= session_->getSize() - 1) return;
        stopListQueries();
        session_->incIndex();
    }
    updateHistoryButtons();
}

std::string HistoryFeature::ZTToolbarGetName() {
    // The name of the place the views show, as a photo of them is named.
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID();
    const bool trash = database && setID != 0 && database->isTrashSet(setID);
    return ZTPhotoMaker::getName(database, setID, host_.activeRecordID(), trash,
                                 host_.activeTypeID());
}

void HistoryFeature::addBookmarkToMenus(int index) {
    bar_.addBookmark(index, nullptr);
    bar_.addBookmark(index, &bookmarksModel_);
    bar_.addBookmark(index, &renameModel_);
}

void HistoryFeature::removeBookmarkFromMenus(int index) {
    bar_.removeBookmark(index, nullptr);
    bar_.removeBookmark(index, &bookmarksModel_);
    bar_.removeBookmark(index, &renameModel_);
}

void HistoryFeature::ZTToolbarAddBookmark(const std::string& name) {
    std::unique_ptr<ZTPhotoMaker> photo(bookmarks_->newPhoto());
    bool taken = false;
    const int at = bookmarks_->addPhoto(name, host_.line(kReplaceBookmark),
                                        host_.line(kReplaceCaption), photo.get(), false, &taken);
    if (taken) (void)photo.release();
    if (at == ZTBookmarks::kNameRefused) logWarning("a bookmark name with a control character");
    if (at >= 0) addBookmarkToMenus(at);
    host_.updateMenus();
}

void HistoryFeature::ZTToolbarRenameBookmark(int index, const std::string& name) {
    std::unique_ptr<ZTPhotoMaker> photo = bookmarks_->detachPhoto(unsigned(index));
    if (!photo) return;
    bool taken = false;
    const int at = bookmarks_->addPhoto(name, host_.line(kReplaceBookmark),
                                        host_.line(kReplaceCaption), photo.get(), false, &taken);
    if (!taken) {
        // Cancelled or refused: the bookmark stays under its name, in its place.
        bookmarks_->insertPhoto(unsigned(index), std::move(photo));
        return;
    }
    (void)photo.release();
    removeBookmarkFromMenus(index);
    if (at >= 0) addBookmarkToMenus(at);
    host_.updateMenus();
}

void HistoryFeature::ZTToolbarRemoveBookmark(int index) {
    // The toolbar took it out of its own menus; the bookmark itself goes.
    (void)bookmarks_->removePhoto(unsigned(index), false);
    bar_.removeBookmark(index, &bookmarksModel_);
    bar_.removeBookmark(index, &renameModel_);
    host_.updateMenus();
}

void HistoryFeature::ZTToolbarSelectBookmark(int index) {
    stopListQueries();
    bookmarks_->setIndex(index);
}

void HistoryFeature::ZTToolbarSelectPhoto(int position) {
    stopListQueries();
    session_->setIndex(position);
}

bool HistoryFeature::readHistory() {
    (void)bookmarks_->readAllFromRegister(host_.store());
    historyRead_ = session_->readAllFromRegister(host_.store());
    return historyRead_;
}

void HistoryFeature::fillBookmarkMenus() {
    bar_.updateGreyStatus();
    bar_.fillBookmarks(nullptr);
    bar_.fillBookmarks(&bookmarksModel_);
    bar_.fillBookmarks(&renameModel_);
    bar_.updateLocalGreyStatus();
}

void HistoryFeature::renameInHistory(const std::string& oldPath, const std::string& newPath) {
    const bool inSession = session_->renameFile(oldPath, newPath);
    const bool inBookmarks = bookmarks_->renameFile(oldPath, newPath);
    if (!inSession && !inBookmarks) return;
    // The stored groups follow at once, as the database's record did: a start after a crash
    // finds no photo naming files that are gone.
    if (RegResult r = writeManagers(host_.store(), {session_.get(), bookmarks_.get()});
        r != RegResult::ok)
        logWarning(std::string("the session history and bookmarks still name \"") + oldPath +
                   "\": " + describe(r));
}

void HistoryFeature::writeHistory() {
    // The views as they are now join the history first.
    addSessionPhoto();
    // Both in one write: the next start finds both as they were now, or both as before.
    if (RegResult r = writeManagers(host_.store(), {session_.get(), bookmarks_.get()});
        r != RegResult::ok)
        logWarning(std::string("the session history and bookmarks are not kept: ") + describe(r));
}

}  // namespace qv
