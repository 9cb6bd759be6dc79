#pragma once
// The main window's toolbar without a window: which of its eight image buttons are enabled,
// the Back and Forward lists of the session history, the bookmark menus, and the bookmark
// forms' rules. It shows and names things only: every action goes to the main window through
// its events, and the main window changes the session and the bookmarks.
//
// Buttons (numbered as their names, "ZTButton1" .. "ZTButton8"): 1 Back and 3 Forward, each
// with the list of the earlier or later views held under it; 2 the bookmark menu; 4 create a
// set; 5 new record; 6 delete records; 7 print (not shown); 8 the second pair.
//
// A menu here is a list of entries (ZTMenuModel) that the widget mirrors into a QMenu. The
// bookmark menu holds the bookmarks, a separator while there are any, then its three fixed
// entries: Add, Remove and Rename (a submenu listing the bookmarks). The main window keeps two
// more menus of the same kind (its "&Bookmarks" menu and its rename submenu) through the same
// calls.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/snapshot/zt_photo_manager.h"

namespace qv {

class ZTMenuModel;

struct ZTMenuEntry {
    enum Kind { bookmark, separator, addEntry, fixed, photo, submenu };
    Kind kind = bookmark;
    std::string caption;  // as a menu shows it: "&&" stands for "&"; a tab before a shortcut
    bool enabled = true;
    int target = -1;  // a photo entry's history position
    std::string hint;
    std::shared_ptr<ZTMenuModel> entries;  // a submenu's
    // When set, choosing the entry runs it rather than the menu's click handler (the only way
    // an entry of a submenu is chosen).
    std::function<void()> action;

    static ZTMenuEntry of(Kind kind, std::string caption, bool enabled = true, int target = -1) {
        ZTMenuEntry e;
        e.kind = kind;
        e.caption = std::move(caption);
        e.enabled = enabled;
        e.target = target;
        return e;
    }
};

class ZTMenuModel {
  public:
    // A rename menu sends its bookmarks' clicks to renaming, any other to selecting them.
    explicit ZTMenuModel(bool renames = false) : renames_(renames) {}

    bool renames() const { return renames_; }
    int count() const { return int(entries_.size()); }
    const ZTMenuEntry& operator[](int i) const { return entries_.at(std::size_t(i)); }
    ZTMenuEntry& at(int i) { return entries_.at(std::size_t(i)); }
    const std::vector<ZTMenuEntry>& entries() const { return entries_; }
    // i is clamped to 0 .. count.
    void insert(int i, ZTMenuEntry entry);
    void remove(int i);
    void clear();
    // Every entry at once (one change).
    void assign(std::vector<ZTMenuEntry> entries);
    // The number of entries that are bookmarks (they stand first).
    int bookmarkCount() const;

    // After any change: the widget mirrors the menu again.
    std::function<void()> changed;

  private:
    void notify() const {
        if (changed) changed();
    }
    bool renames_;
    std::vector<ZTMenuEntry> entries_;
};

// The eight flags the main window gives the toolbar (f1 .. f8 in this order).
struct ZTGreyStatus {
    bool hasFile = false;    // f1
    bool usable = false;     // f2
    bool hasSet = false;     // f3
    bool canF = false;       // f4
    bool writable = false;   // f5
    bool canS = false;       // f6
    bool hasRecord = false;  // f7
    bool trash = false;      // f8
};

inline constexpr int kToolbarButtons = 8;

// A button a feature adds after the eight (a macro's): its caption, hint, picture file (empty
// or unreadable: a picture of the program's) and what a click does.
struct ZTExtraButton {
    std::string caption;
    std::string hint;
    std::string image;
    bool enabled = true;
    std::function<void()> click;
};
// "ZTButton<n>".
std::string toolbarButtonName(int n);

class TZTToolbarModel {
  public:
    enum class History { back, forward };

    TZTToolbarModel();

    void setPhotos(ZTSession* session) { session_ = session; }
    void setBookmarks(ZTBookmarks* bookmarks) { bookmarks_ = bookmarks; }
    ZTSession* photos() const { return session_; }
    ZTBookmarks* bookmarks() const { return bookmarks_; }

    // The views changed since the last photo: the current position counts as a Back target.
    void setViewsChanged(bool changed) { viewsChanged_ = changed; }
    bool viewsChanged() const { return viewsChanged_; }

    // The menus of the toolbar: the bookmark menu (popupMenu2), its rename submenu, and the
    // Back (popupMenu1) and Forward (popupMenu3) lists.
    ZTMenuModel& bookmarkMenu() { return bookmarkMenu_; }
    ZTMenuModel& renameMenu() { return renameMenu_; }
    ZTMenuModel& historyMenu(History which) {
        return which == History::back ? backMenu_ : forwardMenu_;
    }

    // Buttons 1 .. 8.
    bool buttonEnabled(int n) const;
    void setButtonEnabled(int n, bool enabled);
    bool buttonVisible(int) const { return true; }
    // Called after a button's state changed: the widget shows it.
    std::function<void()> statusChanged;

    // The buttons after the eight, replaced as a whole; extraChanged tells the widget.
    void setExtraButtons(std::vector<ZTExtraButton> buttons);
    const std::vector<ZTExtraButton>& extraButtons() const { return extra_; }
    std::function<void()> extraChanged;

    // Bookmark menus; a null menu means the bookmark menu and its rename submenu.
    void fillBookmarks(ZTMenuModel* menu);
    void addBookmark(int index, ZTMenuModel* menu);
    void renameBookmark(int index, ZTMenuModel* menu);
    void removeBookmark(int index, ZTMenuModel* menu);
    // removeBookmark, then OnRemoveBookmark(index); nothing for an index outside the menu.
    void removeBkm(int index, ZTMenuModel* menu);

    // The Back or Forward list made afresh for the history as it stands.
    void popupMenuPopup(History which);
    // The bookmark menu opens: Remove and Rename need a bookmark.
    void popupMenu2Popup();
    // Entry `position` (from the top) of a history list chosen.
    void selectPhotoClick(History which, int position);
    // A bookmark entry chosen in a menu: renamed in a rename menu, shown elsewhere.
    void menuItemClick(const ZTMenuModel& menu, int index);
    void MNAddBkmClick();
    void MNRemoveBookmarkClick();
    void selectBookmarkClick(int index);
    void renameBookmarkItemClick(int index);

    // Button presses and releases as the buttons report them.
    void buttonDown(int n);
    void buttonUp(int n);

    void updateLocalGreyStatus();
    void updateGreyStatus();

    // Events, raised only when set.
    std::function<void(const std::string& button)> OnButtonClickDown;
    std::function<void(const std::string& button)> OnButtonClickUp;
    std::function<std::string()> OnGetName;
    std::function<void(const std::string& name)> OnAddBookmark;
    std::function<void(int index, const std::string& name)> OnRenameBookmark;
    std::function<void(int index)> OnRemoveBookmark;
    std::function<void(int index)> OnSelectBookmark;
    std::function<void(int position)> OnSelectPhoto;
    std::function<void(ZTGreyStatus& flags)> OnUpdateGreyStatus;
    // A history list is about to be made: the owner brings viewsChanged up to date first.
    std::function<void(History which)> OnHistoryPopup;

    // The two forms, shown modally by the widget: the name form gives the text confirmed (none
    // on Cancel); the remove form runs TremoveBkmFormModel over this toolbar.
    std::function<std::optional<std::string>(const std::string& name)> showNameForm;
    std::function<void()> showRemoveForm;

  private:
    void forEachMenu(ZTMenuModel* menu, const std::function<void(ZTMenuModel&)>& body);
    void notifyStatus() const {
        if (statusChanged) statusChanged();
    }

    ZTSession* session_ = nullptr;
    ZTBookmarks* bookmarks_ = nullptr;
    bool viewsChanged_ = false;
    bool enabled_[kToolbarButtons] = {};
    ZTMenuModel bookmarkMenu_;
    ZTMenuModel renameMenu_{true};
    ZTMenuModel backMenu_;
    ZTMenuModel forwardMenu_;
    std::vector<ZTExtraButton> extra_;
};

// "Remove bookmarks": the bookmark names in menu order, struck by "&Remove", confirmed by OK.
class TremoveBkmFormModel {
  public:
    // Fills the lines from the toolbar's bookmark menu; false (nothing to show) without a
    // toolbar or bookmarks.
    bool reset(TZTToolbarModel* toolbar);
    const std::vector<std::string>& lines() const { return lines_; }
    // "&Remove": the lines at these positions go.
    void removeButtonClick(const std::vector<int>& selected);
    // OK: every bookmark whose line was struck leaves the toolbar (OnRemoveBookmark for each).
    void okButtonClick();

  private:
    void removeBkm(int p);

    TZTToolbarModel* toolbar_ = nullptr;
    std::vector<std::string> lines_;
};

}  // namespace qv
