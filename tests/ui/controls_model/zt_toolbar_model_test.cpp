// The toolbar's model: the Back and Forward lists over a session history, the buttons' states
// from the history and from the window's flags, the bookmark menus and their separator, the
// name form's answers and the remove form's walk.
#include "ui/controls/zt_toolbar_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::TZTToolbarModel;
using qv::ZTMenuEntry;
using qv::ZTMenuModel;
using History = TZTToolbarModel::History;

// A history of photos named "E0", "E1", ... as they are added, and bookmarks named as given.
struct Fixture {
    // Counts the photos made; it gives both the byte written into each photo and the number in its
    // name.
    int next = 0;
    std::string bookmarkName;
    std::vector<int> shown;
    // Each photo made gets user 1, one byte in field 1 and the name "E<n>". Each show records the
    // session index at that moment.
    qv::ZTSession session{[this](qv::ZTPhotoMaker* p) {
                              const unsigned char n = static_cast<unsigned char>(next);
                              p->setUserID(1);
                              p->writeCurrentField(1, 1, &n);
                              p->setName("E" + std::to_string(next++));
                          },
                          [this](qv::ZTPhoto*, bool) { shown.push_back(session.getIndex()); },
                          nullptr};
    // Every bookmark gets the same constant byte; its name comes from the addPhoto call in
    // addBookmark.
    qv::ZTBookmarks bookmarks{[](qv::ZTPhotoMaker* p) {
                                  const unsigned char n = 1;
                                  p->setUserID(1);
                                  p->writeCurrentField(1, 1, &n);
                              },
                              nullptr, nullptr};
    TZTToolbarModel toolbar;

    // The session and the bookmarks must be attached before any toolbar call that reads them.
    Fixture() {
        toolbar.setPhotos(&session);
        toolbar.setBookmarks(&bookmarks);
    }
    void addEntries(int n) {
        // An ASSERT inside this helper returns only from the helper, so the calling test carries
        // on after a failed add.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(session.addPhoto());
    }
    std::vector<std::string> captions(const ZTMenuModel& menu) {
        std::vector<std::string> out;
        for (const ZTMenuEntry& e : menu.entries()) out.push_back(e.caption);
        return out;
    }
    // A bookmark added as the window adds one: to the bookmarks, then to the toolbar's menus.
    void addBookmark(const std::string& name) {
        // addPhoto gives the bookmark's position, or a negative value on failure; the toolbar is
        // told that position so it can update its menus.
        const int at = bookmarks.addPhoto(name, "", "", nullptr, true);
        ASSERT_GE(at, 0);
        toolbar.addBookmark(at, nullptr);
    }
};

TEST(ToolbarHistory, BackAndForwardListsAndWhatTheirEntriesSelect) {
    Fixture f;
    // With an empty history, button 1 (Back) and button 3 (Forward) are both disabled.
    f.toolbar.updateLocalGreyStatus();
    EXPECT_FALSE(f.toolbar.buttonEnabled(1));
    EXPECT_FALSE(f.toolbar.buttonEnabled(3));

    // After five adds the entries are E0 to E4 and the current index is 4, so Back lists E3 down
    // to E0, newest first.
    f.addEntries(5);
    std::vector<int> selected;
    f.toolbar.OnSelectPhoto = [&](int target) { selected.push_back(target); };
    f.toolbar.popupMenuPopup(History::back);
    EXPECT_EQ(f.captions(f.toolbar.historyMenu(History::back)),
              (std::vector<std::string>{"E3", "E2", "E1", "E0"}));
    EXPECT_TRUE(f.toolbar.buttonEnabled(1));
    EXPECT_FALSE(f.toolbar.buttonEnabled(3));
    // Row r of the Back list selects index current - 1 - r, so row 1 gives 4 - 1 - 1 = 2 (E2).
    f.toolbar.selectPhotoClick(History::back, 1);
    EXPECT_EQ(selected, std::vector<int>{2});

    f.session.setIndex(1);
    // At index 1 the Forward list shows E2 to E4, and row 0 selects index 2.
    f.toolbar.popupMenuPopup(History::forward);
    EXPECT_EQ(f.captions(f.toolbar.historyMenu(History::forward)),
              (std::vector<std::string>{"E2", "E3", "E4"}));
    EXPECT_TRUE(f.toolbar.buttonEnabled(3));
    f.toolbar.selectPhotoClick(History::forward, 0);
    EXPECT_EQ(selected.back(), 2);

    // Views changed since the last photo: the current position is a Back target, even at 0.
    f.session.setIndex(0);
    f.toolbar.updateLocalGreyStatus();
    // At index 0 there is normally nothing to go back to.
    EXPECT_FALSE(f.toolbar.buttonEnabled(1));
    f.toolbar.setViewsChanged(true);
    f.toolbar.popupMenuPopup(History::back);
    EXPECT_TRUE(f.toolbar.buttonEnabled(1));
    // With views changed, the current entry E0 becomes the only Back target, and choosing it
    // selects index 0.
    EXPECT_EQ(f.captions(f.toolbar.historyMenu(History::back)), std::vector<std::string>{"E0"});
    f.toolbar.selectPhotoClick(History::back, 0);
    EXPECT_EQ(selected.back(), 0);

    // Past the last entry (no view shown), the list stops at the last entry.
    f.session.setIndex(5);
    f.toolbar.popupMenuPopup(History::back);
    // Index 5 lies past E4, so the Back list holds all five entries, E4 to E0.
    EXPECT_EQ(f.toolbar.historyMenu(History::back).count(), 5);
}

TEST(ToolbarButtons, StatesFollowTheWindowsFlags) {
    struct Case {
        const char* what;
        qv::ZTGreyStatus flags;
        bool createSet, newRecord, deleteRecords, print, addBookmark;
    };
    // Each set of flags builds on the one before: a database, then a set with a record, then a
    // trash set or a read-only set with write access removed.
    qv::ZTGreyStatus database;
    database.hasFile = database.usable = database.writable = database.canS = database.canF = true;
    qv::ZTGreyStatus set = database;
    set.hasSet = set.hasRecord = true;
    qv::ZTGreyStatus trash = set;
    trash.trash = true;
    qv::ZTGreyStatus readOnly = set;
    readOnly.writable = readOnly.canS = readOnly.canF = false;
    // For example, a trash set still allows a new set but not a new record, a delete or printing,
    // while a read-only set allows only printing and bookmarks.
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, false, false, false},
        {"a database", database, true, false, false, false, true},
        {"a set", set, true, true, true, true, true},
        {"a trash set", trash, true, false, false, false, true},
        {"read-only", readOnly, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no enabled state carries over from the case before.
        Fixture f;
        int shown = 0;
        f.toolbar.statusChanged = [&] { ++shown; };
        f.toolbar.OnUpdateGreyStatus = [&](qv::ZTGreyStatus& out) { out = c.flags; };
        // updateGreyStatus gets the flags from OnUpdateGreyStatus and signals statusChanged at
        // least once.
        f.toolbar.updateGreyStatus();
        EXPECT_EQ(f.toolbar.buttonEnabled(4), c.createSet) << c.what;
        EXPECT_EQ(f.toolbar.buttonEnabled(5), c.newRecord) << c.what;
        EXPECT_EQ(f.toolbar.buttonEnabled(6), c.deleteRecords) << c.what;
        EXPECT_EQ(f.toolbar.buttonEnabled(7), c.print) << c.what;
        EXPECT_TRUE(f.toolbar.buttonVisible(7));  // printing is there
        EXPECT_EQ(f.toolbar.bookmarkMenu()[0].enabled, c.addBookmark) << c.what;
        EXPECT_GT(shown, 0) << c.what;
    }
}

TEST(ToolbarBookmarks, TheSeparatorComesWithTheFirstAndGoesWithTheLast) {
    Fixture f;
    // With no bookmarks the menu holds only its three fixed entries; entry 0 is Add and entry 1 is
    // Remove.
    const int fixedEntries = f.toolbar.bookmarkMenu().count();
    ASSERT_EQ(fixedEntries, 3);
    f.toolbar.popupMenu2Popup();
    EXPECT_FALSE(f.toolbar.bookmarkMenu()[1].enabled);  // Remove, with nothing to remove

    f.addBookmark("Trip");
    // A reference to the menu, so later reads show each change the toolbar makes.
    const ZTMenuModel& menu = f.toolbar.bookmarkMenu();
    // The count is 5: one bookmark, the separator and the three fixed entries.
    ASSERT_EQ(menu.count(), 5);
    EXPECT_EQ(menu[0].caption, "Trip");
    EXPECT_EQ(menu[1].kind, ZTMenuEntry::separator);
    EXPECT_EQ(menu[2].kind, ZTMenuEntry::addEntry);
    EXPECT_EQ(f.captions(f.toolbar.renameMenu()), std::vector<std::string>{"Trip"});
    f.toolbar.popupMenu2Popup();
    // Remove, now at row 3, is enabled once there is a bookmark to remove.
    EXPECT_TRUE(menu[3].enabled);

    f.addBookmark("Alps");
    // The new bookmark, Alps, is listed first, ahead of Trip.
    EXPECT_EQ(menu[0].caption, "Alps");
    EXPECT_EQ(menu.bookmarkCount(), 2);
    EXPECT_EQ(menu.count(), 6);  // one separator

    std::vector<int> removed;
    // The handler removes the bookmark from the store, so each later removeBkm(0) finds the next
    // one at position 0.
    f.toolbar.OnRemoveBookmark = [&](int i) {
        removed.push_back(i);
        f.bookmarks.removePhoto(unsigned(i), false);
    };
    f.toolbar.removeBkm(0, nullptr);
    f.toolbar.removeBkm(0, nullptr);
    f.toolbar.removeBkm(0, nullptr);  // nothing left: nothing raised
    EXPECT_EQ(removed, (std::vector<int>{0, 0}));
    // Removing the last bookmark also removes the separator and empties the rename menu.
    EXPECT_EQ(menu.count(), fixedEntries);
    EXPECT_EQ(menu[0].kind, ZTMenuEntry::addEntry);
    EXPECT_EQ(f.toolbar.renameMenu().count(), 0);
}

TEST(ToolbarBookmarks, TheNameFormsAnswers) {
    Fixture f;
    // An empty optional stands for a cancelled form; an empty string stands for a form confirmed
    // with no name.
    std::optional<std::string> answer;
    std::vector<std::string> proposed, added;
    std::vector<std::pair<int, std::string>> renamed;
    f.toolbar.showNameForm = [&](const std::string& name) {
        proposed.push_back(name);
        return answer;
    };
    f.toolbar.OnGetName = [] { return std::string("A - People"); };
    f.toolbar.OnAddBookmark = [&](const std::string& name) { added.push_back(name); };
    f.toolbar.OnRenameBookmark = [&](int i, const std::string& n) { renamed.emplace_back(i, n); };

    answer = std::string();
    f.toolbar.MNAddBkmClick();  // confirmed empty
    answer.reset();
    f.toolbar.MNAddBkmClick();  // cancelled
    EXPECT_TRUE(added.empty());
    answer = "Trip";
    f.toolbar.MNAddBkmClick();
    EXPECT_EQ(added, std::vector<std::string>{"Trip"});
    // Each of the three presses proposed the name from OnGetName, even the ones that added
    // nothing.
    EXPECT_EQ(proposed, std::vector<std::string>(3, "A - People"));

    // Rename shows the name as typed, not as the menu keeps it.
    f.addBookmark("R&D");
    answer = "Lab";
    f.toolbar.menuItemClick(f.toolbar.renameMenu(), 0);
    EXPECT_EQ(proposed.back(), "R&D");
    EXPECT_EQ(renamed, (std::vector<std::pair<int, std::string>>{{0, "Lab"}}));

    // The same entry in the bookmark menu selects the bookmark.
    std::vector<int> selected;
    f.toolbar.OnSelectBookmark = [&](int i) { selected.push_back(i); };
    f.toolbar.menuItemClick(f.toolbar.bookmarkMenu(), 0);
    // With one bookmark, row 1 is the separator and row 2 is Add, so only row 0 raises
    // OnSelectBookmark.
    f.toolbar.menuItemClick(f.toolbar.bookmarkMenu(), 2);  // the Add entry is no bookmark
    EXPECT_EQ(selected, std::vector<int>{0});
}

TEST(ToolbarBookmarks, TheRemoveFormStrikesWhatWasSelected) {
    struct Case {
        const char* what;
        // Each press strikes rows by their position in the form's list as it stands at that
        // moment.
        std::vector<std::vector<int>> strikes;  // one "&Remove" press each
        std::vector<int> raised;
    };
    // Indexes are raised as the bookmarks stand at each removal. Striking all three gives 0, 0, 0
    // because each removal moves the rest down. Striking Alps and then row 1 of what is left
    // (Trip) gives 0 and then 1, since Trip is second after Alps goes.
    const std::vector<Case> cases = {
        {"the second of three", {{1}}, {1}},
        {"nothing struck", {}, {}},
        {"first and last, in two presses", {{0}, {1}}, {0, 1}},
        {"all of them", {{0, 1, 2}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (const char* n : {"Alps", "Home", "Trip"}) f.addBookmark(n);
        std::vector<int> raised;
        f.toolbar.OnRemoveBookmark = [&](int i) {
            raised.push_back(i);
            f.bookmarks.removePhoto(unsigned(i), false);
        };
        qv::TremoveBkmFormModel form;
        // reset succeeds when given a toolbar and lists its bookmarks in order; the last line of
        // the test shows it fails on null.
        ASSERT_TRUE(form.reset(&f.toolbar));
        EXPECT_EQ(form.lines(), (std::vector<std::string>{"Alps", "Home", "Trip"}));
        for (const auto& strike : c.strikes) form.removeButtonClick(strike);
        form.okButtonClick();
        EXPECT_EQ(raised, c.raised) << c.what;
        // Exactly one bookmark leaves the store for each index raised.
        EXPECT_EQ(f.bookmarks.getSize(), 3 - int(c.raised.size())) << c.what;
    }
    // Without a handler the walk still ends.
    Fixture f;
    for (const char* n : {"Alps", "Home"}) f.addBookmark(n);
    qv::TremoveBkmFormModel form;
    ASSERT_TRUE(form.reset(&f.toolbar));
    form.removeButtonClick({0, 1});
    form.okButtonClick();
    // With no handler set, the struck bookmarks still leave the toolbar's menu.
    EXPECT_EQ(f.toolbar.bookmarkMenu().bookmarkCount(), 0);
    EXPECT_FALSE(form.reset(nullptr));
}

}  // namespace
