/*
 * Holds the toolbar's state without widgets: entry lists that call back on every change, the eight
 * enabled flags, and the bookmark and history menus built from the session and bookmark lists the
 * main window sets. Bookmark edits go through forEachMenu, which applies them to one given menu or
 * to both the bookmark menu and its rename submenu, keeping bookmarks first so their menu
 * positions match their indexes. History lists are rebuilt from the session position each time one
 * opens. The remove form model copies the bookmark captions, strikes lines, and on OK removes the
 * bookmarks that no longer match a line, one at a time.
 */
#include "ui/controls/zt_toolbar_model.h"

#include <algorithm>

namespace qv {

void ZTMenuModel::insert(int i, ZTMenuEntry entry) {
    // An out-of-range position adds at an end rather than failing: with 4 entries, insert(99)
    // lands at 4 and insert(-2) at 0.
    i = std::clamp(i, 0, count());
    entries_.insert(entries_.begin() + i, std::move(entry));
    notify();
}

void ZTMenuModel::remove(int i) {
    if (i < 0 || i >= count()) return;
    entries_.erase(entries_.begin() + i);
    notify();
}

void ZTMenuModel::clear() {
    entries_.clear();
    notify();
}

void ZTMenuModel::assign(std::vector<ZTMenuEntry> entries) {
    entries_ = std::move(entries);
    notify();
}

void TZTToolbarModel::setExtraButtons(std::vector<ZTExtraButton> buttons) {
    extra_ = std::move(buttons);
    if (extraChanged) extraChanged();
}

// Counts only the leading run of bookmarks, stopping at the first other kind of entry.
int ZTMenuModel::bookmarkCount() const {
    int n = 0;
    while (n < count() && entries_[std::size_t(n)].kind == ZTMenuEntry::bookmark) ++n;
    return n;
}

std::string toolbarButtonName(int n) {
    return "ZTButton" + std::to_string(n);
}

TZTToolbarModel::TZTToolbarModel() {
    // The menu starts with Add and its two other fixed entries and no separator; addBookmark adds
    // the separator once a bookmark arrives.
    bookmarkMenu_.insert(0, ZTMenuEntry::of(ZTMenuEntry::addEntry, "", true));
    bookmarkMenu_.insert(1, ZTMenuEntry::of(ZTMenuEntry::fixed, "", true));
    bookmarkMenu_.insert(2, ZTMenuEntry::of(ZTMenuEntry::fixed, "", true));
    // The bookmark menu and the second pair are there from the start; the rest waits for the
    // window's state.
    enabled_[1] = true;
    // Flags are indexed n - 1, so these are buttons 2 and 8.
    enabled_[7] = true;
}

bool TZTToolbarModel::buttonEnabled(int n) const {
    return n >= 1 && n <= kToolbarButtons && enabled_[n - 1];
}

void TZTToolbarModel::setButtonEnabled(int n, bool enabled) {
    // Returning when nothing changes spares the widget a needless refresh.
    if (n < 1 || n > kToolbarButtons || enabled_[n - 1] == enabled) return;
    enabled_[n - 1] = enabled;
    notifyStatus();
}

void TZTToolbarModel::forEachMenu(ZTMenuModel* menu,
                                  const std::function<void(ZTMenuModel&)>& body) {
    if (menu) {
        body(*menu);
        return;
    }
    body(bookmarkMenu_);
    body(renameMenu_);
}

void TZTToolbarModel::fillBookmarks(ZTMenuModel* menu) {
    if (!bookmarks_) return;
    // Adding in index order appends each bookmark after the previous one.
    for (int i = 0; i < bookmarks_->getSize(); ++i) addBookmark(i, menu);
}

void TZTToolbarModel::addBookmark(int index, ZTMenuModel* menu) {
    if (index < 0 || !bookmarks_ || index >= bookmarks_->getSize()) return;
    const std::string caption = (*bookmarks_)[std::size_t(index)]->getLName();
    forEachMenu(menu, [&](ZTMenuModel& m) {
        // Only the first bookmark finds Add on top, so the separator goes in once: [Add, Remove,
        // Rename] becomes [-, Add, …] and then [bookmark, -, Add, …].
        if (m.count() > 0 && m[0].kind == ZTMenuEntry::addEntry)
            m.insert(0, ZTMenuEntry::of(ZTMenuEntry::separator, "-", true));
        // The min keeps bookmarks in one leading run even when index exceeds the bookmarks
        // present.
        m.insert(std::min(index, m.bookmarkCount()),
                 ZTMenuEntry::of(ZTMenuEntry::bookmark, caption, true));
    });
}

void TZTToolbarModel::renameBookmark(int index, ZTMenuModel* menu) {
    if (index < 0 || !bookmarks_ || index >= bookmarks_->getSize()) return;
    const std::string caption = (*bookmarks_)[std::size_t(index)]->getLName();
    forEachMenu(menu, [&](ZTMenuModel& m) {
        // at() edits in place without notifying, so changed is raised here by hand.
        if (index < m.bookmarkCount()) {
            m.at(index).caption = caption;
            if (m.changed) m.changed();
        }
    });
}

void TZTToolbarModel::removeBookmark(int index, ZTMenuModel* menu) {
    forEachMenu(menu, [&](ZTMenuModel& m) {
        if (index < 0 || index >= m.bookmarkCount()) return;
        m.remove(index);
        // Once the last bookmark goes the separator stands first; removing it puts Add back on
        // top, as addBookmark expects.
        if (m.count() > 0 && m[0].kind == ZTMenuEntry::separator) m.remove(0);
    });
}

void TZTToolbarModel::removeBkm(int index, ZTMenuModel* menu) {
    // The index is checked against the menu acted on, so OnRemoveBookmark fires only when a
    // bookmark entry was there to remove.
    const ZTMenuModel& shown = menu ? *menu : bookmarkMenu_;
    if (index < 0 || index >= shown.bookmarkCount()) return;
    removeBookmark(index, menu);
    if (OnRemoveBookmark) OnRemoveBookmark(index);
}

void TZTToolbarModel::popupMenuPopup(History which) {
    if (OnHistoryPopup) OnHistoryPopup(which);
    ZTMenuModel& menu = historyMenu(which);
    menu.clear();
    if (session_) {
        const int count = session_->getSize(), index = session_->getIndex();
        // Each entry goes on top, so the last one added is first: Back adds in rising order,
        // leaving the nearest earlier view on top. With count 5 and index 3, last is 2 (views
        // unchanged) or 3 (changed, so the current view counts).
        auto add = [&](int k) {
            // The nearest view stands at the top.
            menu.insert(0, ZTMenuEntry::of(
                               ZTMenuEntry::photo,
                               doubleAmpersands((*session_)[std::size_t(k)]->getLName()), true, k));
        };
        if (which == History::back) {
            const int last = std::min(viewsChanged_ ? index : index - 1, count - 1);
            for (int k = 0; k <= last; ++k) add(k);
        } else {
            // Forward adds in falling order: count 5, index 1 adds 4, 3, 2, leaving 2 on top.
            for (int k = count - 1; k > index && k >= 0; --k) add(k);
        }
    }
    updateLocalGreyStatus();
}

void TZTToolbarModel::popupMenu2Popup() {
    // More than three entries means at least one bookmark beside the fixed entries.
    const bool any = bookmarkMenu_.count() > 3;
    for (int i = 0; i < bookmarkMenu_.count(); ++i)
        if (bookmarkMenu_[i].kind == ZTMenuEntry::fixed) bookmarkMenu_.at(i).enabled = any;
    if (bookmarkMenu_.changed) bookmarkMenu_.changed();
}

void TZTToolbarModel::selectPhotoClick(History which, int position) {
    if (!session_) return;
    const int index = session_->getIndex();
    // Position 0 is the top entry, the nearest view: with index 3, Back gives 2 (or 3 when views
    // changed) and Forward gives 4.
    const int target = which == History::back
                           ? (viewsChanged_ ? index - position : index - position - 1)
                           : index + position + 1;
    if (OnSelectPhoto) OnSelectPhoto(target);
    // The owner may have moved in the history, so Back and Forward are rechecked.
    updateLocalGreyStatus();
}

void TZTToolbarModel::menuItemClick(const ZTMenuModel& menu, int index) {
    if (index < 0 || index >= menu.bookmarkCount()) return;
    if (menu.renames())
        renameBookmarkItemClick(index);
    else
        selectBookmarkClick(index);
}

void TZTToolbarModel::MNAddBkmClick() {
    const std::string proposed = OnGetName ? OnGetName() : std::string();
    if (!showNameForm) return;
    const std::optional<std::string> name = showNameForm(proposed);
    // A cancelled or empty name adds nothing.
    if (name && !name->empty() && OnAddBookmark) OnAddBookmark(*name);
}

void TZTToolbarModel::MNRemoveBookmarkClick() {
    if (showRemoveForm) showRemoveForm();
}

void TZTToolbarModel::selectBookmarkClick(int index) {
    if (OnSelectBookmark) OnSelectBookmark(index);
}

void TZTToolbarModel::renameBookmarkItemClick(int index) {
    if (index < 0 || index >= renameMenu_.bookmarkCount() || !showNameForm) return;
    // The edit shows the name as typed; adding doubles its ampersands again.
    const std::optional<std::string> name =
        showNameForm(singleAmpersands(renameMenu_[index].caption));
    if (name && !name->empty() && OnRenameBookmark) OnRenameBookmark(index, *name);
}

void TZTToolbarModel::buttonDown(int n) {
    if (OnButtonClickDown) OnButtonClickDown(toolbarButtonName(n));
}

void TZTToolbarModel::buttonUp(int n) {
    if (OnButtonClickUp) OnButtonClickUp(toolbarButtonName(n));
    // Only Back and Forward move through the history, so only they need the flags rechecked.
    if (n == 1 || n == 3) updateLocalGreyStatus();
}

void TZTToolbarModel::updateLocalGreyStatus() {
    if (!session_) return;
    const int count = session_->getSize(), index = session_->getIndex();
    // Back needs history and either a position past the first or changed views; Forward needs a
    // later view. With count 0, Forward's test is 0 < -1, false.
    bool changed = false;
    auto set = [&](int n, bool on) {
        if (enabled_[n - 1] != on) changed = true;
        enabled_[n - 1] = on;
    };
    set(1, count > 0 && (index != 0 || viewsChanged_));
    set(3, index < count - 1);
    if (changed) notifyStatus();
}

void TZTToolbarModel::updateGreyStatus() {
    updateLocalGreyStatus();
    ZTGreyStatus f;
    if (OnUpdateGreyStatus) OnUpdateGreyStatus(f);
    // Flags 3 to 6 are buttons 4 to 7, set from the owner's answers; the flags start false, so no
    // handler disables them.
    enabled_[3] = f.canS && f.hasFile;
    enabled_[4] = enabled_[5] = f.hasSet && f.writable && !f.trash;
    enabled_[6] = f.hasSet && !f.trash;
    for (int i = 0; i < bookmarkMenu_.count(); ++i)
        if (bookmarkMenu_[i].kind == ZTMenuEntry::addEntry) bookmarkMenu_.at(i).enabled = f.hasFile;
    if (bookmarkMenu_.changed) bookmarkMenu_.changed();
    notifyStatus();
}

// ---------------------------------------------------------------------------------------------

bool TremoveBkmFormModel::reset(TZTToolbarModel* toolbar) {
    toolbar_ = toolbar;
    lines_.clear();
    // lines_ is cleared first, so a failed reset leaves no stale lines behind.
    if (!toolbar || !toolbar->bookmarks()) return false;
    const ZTMenuModel& menu = toolbar->bookmarkMenu();
    for (int i = 0; i < menu.bookmarkCount(); ++i) lines_.push_back(menu[i].caption);
    return true;
}

void TremoveBkmFormModel::removeButtonClick(const std::vector<int>& selected) {
    std::vector<int> gone = selected;
    // Falling order with duplicates dropped keeps each erase from shifting a position still to
    // erase: {1, 3, 1} becomes {3, 1}.
    std::sort(gone.begin(), gone.end(), std::greater<>());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (int p : gone)
        if (p >= 0 && p < int(lines_.size())) lines_.erase(lines_.begin() + p);
}

void TremoveBkmFormModel::removeBkm(int p) {
    if (toolbar_) toolbar_->removeBkm(p, nullptr);
}

void TremoveBkmFormModel::okButtonClick() {
    if (!toolbar_) return;
    // The lines are the bookmarks less those struck, in the same order: a bookmark that does
    // not match the next line was struck. The menu shrinks with every removal, so this ends
    // whether or not the window removes the bookmark itself.
    const ZTMenuModel& menu = toolbar_->bookmarkMenu();
    int p = 0;
    for (const std::string& line : lines_) {
        while (p < menu.bookmarkCount() && menu[p].caption != line) removeBkm(p);
        if (p < menu.bookmarkCount()) ++p;
    }
    while (p < menu.bookmarkCount()) removeBkm(p);
}

}  // namespace qv
