#pragma once
// The session history and the bookmarks: the photo managers, the toolbar's Back and Forward
// buttons and lists, its bookmark menu and the "&Bookmarks" menu with its rename submenu. Both
// managers are read as the window is created (a session read brings the views back) and
// written, in one write, as it closes; a database renamed is renamed in their photos at once.

#include <memory>
#include <string>

#include "ui/commands/feature.h"
#include "ui/controls/zt_toolbar_model.h"
#include "ui/snapshot/zt_photo_manager.h"

namespace qv {

class HistoryFeature : public Feature {
  public:
    // The window's toolbar goes before its features: the feature leaves it alone as it goes.
    explicit HistoryFeature(FeatureHost& host);

    void setForms(DialogForms*) override {}

    ZTSession& session() { return *session_; }
    ZTBookmarks& bookmarks() { return *bookmarks_; }
    // Whether the creation restored a stored session.
    bool historyRead() const { return historyRead_; }

  private:
    void buildBookmarkMenus();
    bool readHistory();
    void fillBookmarkMenus();
    void writeHistory();
    void renameInHistory(const std::string& oldPath, const std::string& newPath);
    void updateHistoryMenus(const MenuState& state);
    void updateHistoryButtons();
    // A photo taken now differs from the current entry of the history.
    bool viewsChangedSinceSnapshot();
    void takePhoto(ZTPhotoMaker* photo);
    void displayPhoto(ZTPhoto* photo, bool restoreLayout);
    // The views' snapshot events: the views as they are join the history.
    void addSessionPhoto();
    void stopListQueries();
    // Back and Forward; the toolbar's other buttons are the window's commands.
    void ZTToolbarButtonClickUp(const std::string& button);
    std::string ZTToolbarGetName();
    void addBookmarkToMenus(int index);
    void removeBookmarkFromMenus(int index);
    void ZTToolbarAddBookmark(const std::string& name);
    void ZTToolbarRenameBookmark(int index, const std::string& name);
    void ZTToolbarRemoveBookmark(int index);
    void ZTToolbarSelectBookmark(int index);
    void ZTToolbarSelectPhoto(int position);

    FeatureHost& host_;
    TZTToolbarModel& bar_;
    std::unique_ptr<ZTSession> session_;
    std::unique_ptr<ZTBookmarks> bookmarks_;
    bool historyRead_ = false;
    // The state a menus' update was given, while it runs.
    const MenuState* updatingWith_ = nullptr;
    // The "&Bookmarks" menu and its rename submenu.
    ZTMenuModel bookmarksModel_;
    ZTMenuModel renameModel_{true};
};

}  // namespace qv
