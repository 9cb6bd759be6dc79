// The main window's rules without a window: the active pair and the title, the focus ring, the
// second pair over the pair splitter, and the refresh broadcast.

#include "ui/main/main_window_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "support/refresh_recorder.h"

namespace {

using qv::ViewId;

// A database made through the engine in a folder of the test's.
std::unique_ptr<ZTFile> makeDatabase(const TempFolder& folder, const std::string& sub) {
    // The engine is handed a path inside the sub-folder, so the folder has to exist first; each
    // database file is named Data.ZT, which is why two databases give the same title below.
    std::filesystem::create_directories(folder / sub);
    auto file = std::make_unique<ZTFile>((folder / (sub + "/Data.ZT")).c_str());
    // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function; a
    // failed create still returns the file and the test goes on.
    EXPECT_TRUE(file->create(3, 30, 30));
    return file;
}

TEST(ViewStateTest, TheTitleFollowsTheActivePairsDatabase) {
    TempFolder folder;
    std::unique_ptr<ZTFile> people = makeDatabase(folder, "a");
    std::unique_ptr<ZTFile> other = makeDatabase(folder, "b");
    qv::ZTViewState state;
    std::vector<std::string> titles;
    state.onTitle = [&](const std::string& t) { titles.push_back(t); };
    EXPECT_EQ(state.title(), "Quorvane");
    state.setDatabase(1, other.get());  // not the active pair: no new title
    // Trace: the write to pair 1 fires nothing; pair 0 getting a database gives the first title;
    // selecting pair 1 fires again with the same text for its own database; clearing pair 1 while
    // it is active falls back to the bare title.
    state.setDatabase(0, people.get());
    state.select(1);
    state.setDatabase(1, nullptr);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Quorvane - Data.ZT", "Quorvane - Data.ZT", "Quorvane"}));
}

TEST(ViewStateTest, TheFocusRingTakesTheSecondPairOnlyWhileItShows) {
    struct Case {
        bool second;
        std::vector<ViewId> forward, backward;
    } cases[] = {
        {false,
         {ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::tree},
         {ViewId::tree, ViewId::rec1, ViewId::list1, ViewId::tree}},
        {true,
         {ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::list2, ViewId::rec2, ViewId::tree},
         {ViewId::tree, ViewId::rec2, ViewId::list2, ViewId::rec1, ViewId::list1, ViewId::tree}},
    };
    // Each walk starts at the tree and steps until it is as long as the expected ring, so its last
    // entry checks that the ring closes back on the tree.
    for (const Case& c : cases) {
        std::vector<ViewId> forward{ViewId::tree}, backward{ViewId::tree};
        while (forward.size() < c.forward.size())
            forward.push_back(qv::nextFocus(forward.back(), c.second));
        while (backward.size() < c.backward.size())
            backward.push_back(qv::previousFocus(backward.back(), c.second));
        EXPECT_EQ(forward, c.forward) << c.second;
        EXPECT_EQ(backward, c.backward) << c.second;
    }
}

// Every test starts from a 600-pixel pair splitter at the full share, with the layout reset from
// it so that the second pair starts hidden.
class SecondPairTest : public testing::Test {
  protected:
    void SetUp() override {
        database = makeDatabase(folder, "db");
        pair.setSize(600);
        pair.setPercent(100);
        model.resetLayout(pair);
    }

    TempFolder folder;
    std::unique_ptr<ZTFile> database;
    qv::MainWindowModel model;
    qv::RzSplitterModel pair;
};

TEST_F(SecondPairTest, ShowingNeedsADatabaseAndRestoresAShareAboveAQuarter) {
    // With no database and no set in pair 0, the command is off and showing is refused.
    EXPECT_FALSE(model.secondWindowEnabled());
    EXPECT_FALSE(model.showSecondWindow(true, pair));
    model.viewState().setDatabase(0, database.get());
    EXPECT_FALSE(model.secondWindowEnabled());  // a set makes the command available
    model.viewState().setSet(0, 1001);
    EXPECT_TRUE(model.secondWindowEnabled());

    ASSERT_TRUE(model.showSecondWindow(true, pair));
    EXPECT_TRUE(pair.paneVisible(qv::TSplitterPane::spLowerRight));
    // The first show has no saved share and splits the pair at half.
    EXPECT_EQ(pair.percent(), 50);
    pair.setPercent(40);
    ASSERT_TRUE(model.showSecondWindow(false, pair));
    EXPECT_FALSE(pair.paneVisible(qv::TSplitterPane::spLowerRight));
    // Hiding saves the share the pair had, 40, and the next show puts it back.
    EXPECT_EQ(model.savedPairPercent(), 40);
    ASSERT_TRUE(model.showSecondWindow(true, pair));
    EXPECT_EQ(pair.percent(), 40);

    // A saved share of 20 is not above a quarter, so the show falls back to 50.
    pair.setPercent(20);
    model.showSecondWindow(false, pair);
    model.showSecondWindow(true, pair);
    EXPECT_EQ(pair.percent(), 50);
    // Hidden with the lower pair squeezed under 27 pixels: 50 % again.
    pair.setPosition(590);
    // At 590 of 600 the saved share is high, yet the lower pair is squeezed, so it is dropped and
    // the show again splits at half.
    model.showSecondWindow(false, pair);
    model.showSecondWindow(true, pair);
    EXPECT_EQ(pair.percent(), 50);
}

TEST_F(SecondPairTest, ADragNearEitherEndHidesThePairAndZeroMovesTheLowerPairUp) {
    TempFolder otherFolder;
    std::unique_ptr<ZTFile> lower = makeDatabase(otherFolder, "lower");
    model.viewState().setDatabase(0, database.get());
    ASSERT_TRUE(model.showSecondWindow(true, pair));
    model.viewState().setDatabase(1, lower.get());
    model.viewState().setSet(1, 1005);
    model.viewState().setRecord(1, 1200);
    model.viewState().setType(1, 4);
    model.viewState().select(1);

    // Only a drag in progress can hide the pair.
    EXPECT_FALSE(model.dragHidesSecondPair(10, pair));  // not a drag
    ASSERT_TRUE(pair.beginDrag(300));
    // During the drag, 10 hides and 25 does not near the top; near the bottom 573, 27 from the
    // end, hides while 572 does not.
    EXPECT_TRUE(model.dragHidesSecondPair(10, pair));
    EXPECT_FALSE(model.dragHidesSecondPair(25, pair));
    EXPECT_FALSE(model.dragHidesSecondPair(600 - 28, pair));
    EXPECT_TRUE(model.dragHidesSecondPair(600 - 27, pair));
    pair.cancelDrag();

    // A hide at position zero moves the lower pair's slot (database, set, record and type) into
    // the upper slot, empties the lower slot and makes pair 0 active.
    model.hideSecondPair(0, pair);
    EXPECT_FALSE(model.secondPairShown());
    const qv::ZTViewSlot& upper = model.viewState().slot(0);
    EXPECT_EQ(upper.database, lower.get());
    EXPECT_EQ(upper.setID, 1005u);
    EXPECT_EQ(upper.recordID, 1200u);
    EXPECT_EQ(upper.typeID, 4u);
    EXPECT_EQ(model.viewState().slot(1).database, nullptr);
    EXPECT_EQ(model.viewState().activePair(), 0);

    // Any other position only hides.
    model.viewState().setDatabase(1, database.get());
    ASSERT_TRUE(model.showSecondWindow(true, pair));
    // Slot 0 still holds the database moved up before, so a hide at a non-zero position leaves
    // both slots as they are.
    model.hideSecondPair(10, pair);
    EXPECT_EQ(model.viewState().slot(0).database, lower.get());
    EXPECT_FALSE(model.secondPairShown());
}

TEST_F(SecondPairTest, FocusMessagesAndEnteredViewsMakeTheirPairActive) {
    model.viewState().setDatabase(1, database.get());
    std::string title;
    model.viewState().onTitle = [&](const std::string& t) { title = t; };
    // In these calls the first argument picks the tree (0), the first pair (1) or the second (2),
    // and the flag the list over the record; the chosen pair becomes active, which sends its
    // database's name as the title.
    EXPECT_EQ(model.focusTarget(2, false), ViewId::rec2);
    EXPECT_EQ(model.viewState().activePair(), 1);
    EXPECT_EQ(title, "Quorvane - Data.ZT");
    EXPECT_EQ(model.lastRecordView(), ViewId::rec2);
    EXPECT_EQ(model.focusTarget(1, true), ViewId::list1);
    // Pair 0 has no database, so the title falls back to the bare name.
    EXPECT_EQ(title, "Quorvane");
    EXPECT_EQ(model.focusTarget(0, false), ViewId::tree);
    // No view stands behind 3, so no target comes back.
    EXPECT_FALSE(model.focusTarget(3, true));

    model.enterView(ViewId::rec1);
    EXPECT_EQ(model.viewState().activePair(), 0);
    model.enterView(ViewId::tree);  // the tree leaves the pair as it is
    EXPECT_EQ(model.viewState().activePair(), 0);
    model.enterView(ViewId::list2);
    EXPECT_EQ(model.viewState().activePair(), 1);
}

TEST(RefreshBatchTest, TheOutermostEndBroadcastsOnceInTheViewsOrder) {
    qv::MainWindowModel model;
    std::vector<std::string> log;
    RefreshRecorder tree(log, "tree"), list1(log, "list1"), rec1(log, "rec1"),
        list2(log, "list2"), rec2(log, "rec2"), macros(log, "macros");
    model.plugView(ViewId::tree, &tree);
    model.plugView(ViewId::list1, &list1);
    model.plugView(ViewId::rec1, &rec1);
    model.plugView(ViewId::list2, &list2);
    model.plugView(ViewId::rec2, &rec2);
    model.plugMacroManager(&macros);
    std::vector<uint32_t> access;
    int preferences = 0;
    model.onAccessChanged = [&](uint32_t id) { access.push_back(id); };
    model.onPreferencesChanged = [&] {
        log.push_back("preferences");
        ++preferences;
    };

    ZTRefreshInfo* outer = model.beginRefresh();
    ZTRefreshInfo* inner = model.beginRefresh();
    // A nested begin hands back the same batch, so items added at any depth go out together.
    EXPECT_EQ(outer, inner);
    inner->addByID(7, 0xFFFFFFFE, 0, 3);
    model.endRefresh();
    // The inner end only lowers the nesting; nothing reaches the views until the outermost end.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(model.refreshNesting(), 1);
    model.endRefresh();
    // The views hear in the reverse of the order they were plugged, the macro manager last, and
    // the access callback gets the id that was added, 7.
    EXPECT_EQ(log, (std::vector<std::string>{"rec2", "list2", "rec1", "list1", "tree", "macros"}));
    EXPECT_EQ(access, std::vector<uint32_t>{7});
    // After the broadcast no batch is current, so the next begin starts a fresh one.
    EXPECT_EQ(model.currentRefresh(), nullptr);

    // An empty batch reaches nobody; an end too many changes nothing.
    log.clear();
    model.beginRefresh();
    model.endRefresh();
    // This end finds no batch open; the nesting stays at zero rather than going below it.
    model.endRefresh();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(model.refreshNesting(), 0);

    // The preferences item: the switches are copied and the window re-applies them, last.
    model.prefs().setSynchro(true);
    // The preferences item carries the synchro switch into the model, and the window's callback
    // runs once, after every view.
    model.prefs().fillRefreshInfo(model.beginRefresh());
    model.endRefresh();
    EXPECT_TRUE(model.synchro());
    EXPECT_EQ(preferences, 1);
    EXPECT_EQ(log.back(), "preferences");

    // An unplugged view is skipped, so the broadcast now opens with list 2.
    model.plugView(ViewId::rec2, nullptr);
    log.clear();
    model.beginRefresh()->addByID(9);
    model.endRefresh();
    EXPECT_EQ(log.front(), "list2");
}

}  // namespace
