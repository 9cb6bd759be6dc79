// The session history and the bookmarks as a unit over a stand-in of the main window: what it
// adds to the one menu state, the Back list made for the views as they are, and both lists kept
// through a close and a restore.
#include "dialogs/history/history_feature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/qt/scripted_dialogs.h"
#include "tests/dialogs/common/stub_feature_host.h"
#include "ztdb/records/ztcache.h"

namespace qv {
namespace {

using History = TZTToolbarModel::History;

// The window as the history sees it: the views are one number (`place`), which a photo holds.
struct HistoryHost : test::StubFeatureHost {
    RegistryStore& registry;
    ScriptedDialogs boxes{[](const std::string& what) { ADD_FAILURE() << what; }};
    TZTToolbarModel bar;
    std::vector<std::function<void(MenuStateInput&)>> adds;
    std::vector<std::function<void(const MenuState&)>> updates;
    std::function<bool()> restore;
    std::function<void()> closing;
    uint32_t place = 1;
    std::vector<uint32_t> shown;  // the places photos brought back to the views

    explicit HistoryHost(RegistryStore& store) : registry(store) {}

    RegistryStore& store() override { return registry; }
    DialogService& dialogs() override { return boxes; }
    TZTToolbarModel& toolbarModel() override { return bar; }
    MenuState menuState() override {
        MenuStateInput in;
        for (const auto& add : adds) add(in);
        return computeMenuState(in);
    }
    void updateMenus() override {
        const MenuState state = menuState();
        for (const auto& update : updates) update(state);
    }
    void onMenuState(std::function<void(MenuStateInput&)> add) override {
        adds.push_back(std::move(add));
    }
    void onMenusUpdated(std::function<void(const MenuState&)> updated) override {
        updates.push_back(std::move(updated));
    }
    void mirrorMenu(MenuItem, ZTMenuModel&, std::vector<MenuItem>,
                    std::function<void(int)>) override {}
    void snapShot(ZTPhoto* photo) override {
        photo->writeCurrentField(1, sizeof place, reinterpret_cast<const unsigned char*>(&place));
    }
    void applySnapshot(ZTPhoto* photo, bool) override {
        photo->restart(phRead, rsStart);
        photo->setUserID(kMainPhotoUser);
        if (photo->isEnd() || photo->getCurrentTypeID() != 1 || photo->getLength() != sizeof place)
            return;
        uint32_t value = 0;
        std::memcpy(&value, photo->getData(), sizeof value);
        shown.push_back(value);
    }
    void onRestore(std::function<bool()> r) override { restore = std::move(r); }
    void onClose(std::function<void()> c) override { closing = std::move(c); }
    void onRenamed(std::function<void(const std::string&, const std::string&)>) override {}
    ZTFileCache& fileCache() override { return cache; }
    ZTFileCache cache;
};

std::vector<std::string> entries(const ZTMenuModel& menu) {
    std::vector<std::string> out;
    for (const ZTMenuEntry& e : menu.entries()) out.push_back(e.caption);
    return out;
}

TEST(HistoryFeatureTest, TheBackListCountsTheViewsAsTheyAreWhenTheyMovedSinceTheLastPhoto) {
    RegistryStore store("");
    HistoryHost host(store);
    HistoryFeature history(host);
    ASSERT_TRUE(history.session().addPhoto());
    host.bar.popupMenuPopup(History::back);
    EXPECT_TRUE(entries(host.bar.historyMenu(History::back)).empty());

    // The views move with no event: the list made now still offers the place they left.
    host.place = 2;
    host.bar.popupMenuPopup(History::back);
    EXPECT_EQ(entries(host.bar.historyMenu(History::back)).size(), 1u);
    EXPECT_TRUE(host.bar.viewsChanged());
}

TEST(HistoryFeatureTest, BookmarksCountInTheMenuStateAndBothListsComeBackAfterAClose) {
    RegistryStore store("");
    {
        HistoryHost host(store);
        HistoryFeature history(host);
        ASSERT_TRUE(host.restore && host.closing);
        EXPECT_FALSE(host.restore());
        EXPECT_FALSE(menuEnabled(MenuItem::MNRemoveBookmark, host.menuState()));
        host.bar.OnAddBookmark("Home");
        ASSERT_EQ(history.bookmarks().getSize(), 1);
        EXPECT_TRUE(menuEnabled(MenuItem::MNRemoveBookmark, host.menuState()));
        EXPECT_TRUE(menuEnabled(MenuItem::MNRenameBookmark, host.menuState()));
        host.place = 7;
        host.closing();  // the views as they are join the history, then both are written
        EXPECT_EQ(history.session().getSize(), 1);
    }
    HistoryHost host(store);
    HistoryFeature history(host);
    EXPECT_TRUE(host.restore());
    EXPECT_TRUE(history.historyRead());
    // The restore shows the views as they were at the close.
    EXPECT_EQ(host.shown, std::vector<uint32_t>{7});
    ASSERT_EQ(history.bookmarks().getSize(), 1);
    EXPECT_EQ(history.bookmarks()[0]->getLName(), "Home");
    EXPECT_TRUE(menuEnabled(MenuItem::MNRemoveBookmark, host.menuState()));
    EXPECT_TRUE(host.handlers[size_t(MenuItem::MNAddBookmark)]);
}

}  // namespace
}  // namespace qv
