// The controller under the main window, without a window: real tree, list and record view
// models over a database made through the engine, the list's worker heard through the headless
// pump, time through fake timers, and the window's side recorded.
#include "ui/main/main_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "settings/zt_reg_file.h"
#include "support/clipboard_scope.h"
#include "support/db_builder.h"
#include "support/fake_keys.h"
#include "support/fake_timers.h"
#include "support/open_handles.h"
#include "support/qt/headless_pump.h"
#include "support/qt/scripted_dialogs.h"
#include "support/refresh_recorder.h"
#include "tests/ui/record_models/rec_view_fixture.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/main/idle_work_model.h"
#include "ui/record/zt_rec_texts.h"
#include "ui/snapshot/zt_photo.h"
#include "ui/tree/zt_tree_model.h"
#include "xbase/temp_dir.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"

namespace qv {
namespace {

// What the controller asked of the window.
struct RecordingHost : MainControllerHost {
    // Every view the controller asked to focus, in order; the tests read the last entry.
    std::vector<ViewId> focus;
    // Only the latest statuses are kept, so a test compares them with what it expects right after
    // a call.
    TitleStatuses statuses{};
    // Every count shown, kept in order so a test can tell whether entering a view showed it again.
    std::vector<int32_t> counts;
    std::vector<SnapshotFocus> posted;
    int menus = 0;
    // windowShown answers from this flag, which starts true.
    bool shown = true;

    void giveFocus(ViewId view) override { focus.push_back(view); }
    void menusChanged() override { ++menus; }
    void showTitleStatuses(const TitleStatuses& s) override { statuses = s; }
    void showCount(int32_t count) override { counts.push_back(count); }
    bool windowShown() const override { return shown; }
    void postFocus(const SnapshotFocus& f) override { posted.push_back(f); }
};

struct RecordingListener : CurrentRecordListener {
    // Every announcement of database, set and record, in order.
    std::vector<std::tuple<ZTFile*, uint32_t, uint32_t>> heard;
    void setCurrentRecordID(ZTFile* database, uint32_t setID, uint32_t recordID) override {
        heard.emplace_back(database, setID, recordID);
    }
};

// The records of each notice that reaches it, one entry per broadcast.
struct NoticeLog : ZTRefreshedBaseClass {
    std::vector<std::vector<uint32_t>> notices;
    // Adds one entry per broadcast, holding only the items whose record is not 0, and returns 0.
    int refresh(ZTRefreshInfo* info, void*) override {
        std::vector<uint32_t> records;
        for (uint32_t i = 0; i < info->count(); ++i)
            if (info->getItem(i)->recordID != 0) records.push_back(info->getItem(i)->recordID);
        notices.push_back(records);
        return 0;
    }
};

// Builds a database with a People set of three names, all in Oslo, and a Places set with one Oslo
// record, then wires the tree, two list and record view pairs, and the controller to fakes.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        {
            // The builder lives only in this block, so it is gone before the tree opens the same
            // path.
            dbbuild::DbBuilder db(dir.file("Data"));
            people = db.set("People", {"Name", "Town"});
            places = db.set("Places", {"Town"});
            // Records are made in the order Cy, Ann, Berg, while the lists sort by name (Ann,
            // Berg, Cy); so names[1] is Ann, names[2] is Berg and names[0] is Cy.
            for (const char* name : {"Cy", "Ann", "Berg"})
                names.push_back(db.record({{"Name", name}, {"Town", "Oslo"}}, {people}));
            ann = names[1];
            berg = names[2];
            oslo = db.record({{"Town", "Oslo"}}, {places});
            EXPECT_TRUE(db.ok()) << db.error();
        }
        pairSplitter.setSize(600);
        // The pair splitter is sized first, since the layout reset is given it.
        model.resetLayout(pairSplitter);
        controller.setSplitters({pairSplitter, upperSplitter, lowerSplitter});
        controller.setFileChecker(&checker);
        controller.setListener(&listener);
        // The tree's posted messages are handed straight back to it at once rather than queued.
        tree.post = [this](uint32_t message, uint32_t node, std::string text) {
            tree.message(message, node, text);
        };
        controller.plugTree(&tree);
        // Pair 0 and pair 1 each get a list and a record view; each view has its own PhotoUser
        // number (lists 3 and 5, record views 4 and 6).
        for (int pair : {0, 1}) {
            auto list = std::make_unique<TZTListViewModel>(timers);
            list->PhotoUser = pair == 0 ? 3 : 5;
            list->grid().wmSize(301, 400);
            TZTListViewModel* target = list.get();
            // Each list post becomes a pump message carrying a closure, so the worker's results
            // reach the list only when the pump runs, as settle makes it.
            list->post = [this, target](uint32_t msg, uint32_t w, int32_t l, uint32_t gen) {
                Message m;
                m.id = msg;
                m.payload = Payload::make<std::function<void()>>(
                    [target, msg, w, l, gen] { target->handleMessage(msg, w, l, gen); });
                pump.post(receiver.handle(), std::move(m));
            };
            // Counts the query ends of each pair.
            list->OnQueryEnd = [this, pair] { ++queryEnds[size_t(pair)]; };
            controller.plugList(pair, list.get());
            lists[size_t(pair)] = std::move(list);
            auto rec = std::make_unique<TZTRecViewModel>(timers, dialogs, recHosts[pair], measure);
            rec->PhotoUser = pair == 0 ? 4 : 6;
            rec->grid().wmSize(400, 600);
            controller.plugRecord(pair, rec.get());
            recs[size_t(pair)] = std::move(rec);
        }
    }
    // The body runs before any member is destroyed, so the controller lets go of the views while
    // they all still exist.
    ~ControllerTest() override { controller.unplugAll(); }

    std::string path() const { return dir.file("Data"); }
    // Null while the file cache does not hold the database, for instance after a close or while a
    // job holds it.
    ZTFile* database() { return model.fileCache().find(path().c_str()); }
    TZTListViewModel& list(int pair) { return *lists[size_t(pair)]; }
    TZTRecViewModel& rec(int pair) { return *recs[size_t(pair)]; }
    const ZTViewSlot& slot(int pair) { return model.viewState().slot(pair); }

    // The database in the tree, its access whole as the user's own database's.
    ZTTreeNode* open() {
        // Opening in the tree puts the database into the file cache, where database() finds it;
        // the access is set only after that.
        ZTTreeNode* node = tree.openFile(path().c_str(), nullptr, false);
        if (ZTFile* file = database()) file->setAccess(15);
        return node;
    }
    // The tree chooses the set for the active pair; its list's first row is announced.
    void choose(uint32_t setID) {
        // Uses the file node of the tree's selection, or the first root when the selection has
        // none.
        ASSERT_TRUE(tree.setCurrentSetID(TZTTreeViewModel::fileNodeOf(tree.selected())
                                             ? TZTTreeViewModel::fileNodeOf(tree.selected())
                                             : tree.roots().front().get(),
                                         setID));
        // Waits on the active pair, since that is the pair the tree's choice goes to.
        settle(model.viewState().activePair());
    }
    // Until the pair's list has its rows and announced its current record.
    void settle(int pair) {
        // The list's worker runs apart from the test; the pump runs until the list stops waiting,
        // and the assertion fails after 20 seconds.
        ASSERT_TRUE(
            pump.runUntil([&] { return !list(pair).isWaiting(); }, std::chrono::seconds(20)));
        // Then the messages left are handled and 200 ms of fake time pass, which the tests rely on
        // before reading the announced record.
        pump.processMessages();
        timers.advance(200);
    }
    // The user types into the record view's value of a row.
    void edit(int pair, int row, const std::string& text) {
        // Select-all then insert replaces the whole value; editorTextChanged tells the model,
        // which must then count as modified.
        rec(pair).grid().setCurrent(2, row);
        recHosts[pair].editorSelectAll();
        recHosts[pair].editorInsert(text);
        rec(pair).editorTextChanged();
        ASSERT_TRUE(rec(pair).isModified());
    }
    // Reads straight from the database through a fresh record rather than the views, so it shows
    // only what was written; empty when the field is not found.
    std::string stored(uint32_t recordID, const char* field) {
        ZTRecord r(database(), static_cast<const ZTSet*>(nullptr), database()->getFieldCache(),
                   nullptr);
        r.read(recordID);
        r.loadAllValues();
        for (uint32_t i = 0; i < r.getLoadedCount(); ++i)
            if (r.getFieldName(i) == std::string(field)) return r.getText(i);
        return {};
    }

    TempDir dir;
    uint32_t people = 0, places = 0, ann = 0, berg = 0, oslo = 0;
    std::vector<uint32_t> names;
    FakeTimerService timers;
    HeadlessPump pump;
    FakeKeyState keys;
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    RegistryStore store{""};
    MainWindowModel model;
    RecordingHost host;
    RecordingListener listener;
    RzSplitterModel pairSplitter, upperSplitter, lowerSplitter;
    // The last argument gives an empty string for any size it is asked about.
    ZTFileChecker checker{model.fileCache(), store, dialogs, timers,
                          [](size_t) { return std::string(); }};
    TZTTreeViewModel tree{dialogs, keys, defaultLayout("TreeView.ztr")};
    // Runs the closure a list posted; the answer is always 0.
    MessageReceiver receiver{pump, [](Message& m) {
                                 if (auto* f = m.payload.get<std::function<void()>>()) (*f)();
                                 return intptr_t(0);
                             }};
    test::FakeHost recHosts[2];
    test::FakeMeasure measure;
    std::array<std::unique_ptr<TZTListViewModel>, 2> lists;
    std::array<std::unique_ptr<TZTRecViewModel>, 2> recs;
    std::array<int, 2> queryEnds{};
    // Declared last, so the model, store and host it is built on already exist.
    MainController controller{model, store, host};
};

// Ann shows first because the list is by name; moving the list to Berg writes Ann's pending edit,
// so Berg shows unmodified and Ann's stored town is Bergen.
TEST_F(ControllerTest, ARecordChosenInAListReachesTheRecordViewAndTheEditsOfTheLastAreWritten) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    EXPECT_EQ(slot(0).database, database());
    EXPECT_EQ(slot(0).setID, people);
    EXPECT_EQ(host.focus.back(), ViewId::list1);
    // The first row by name is announced, and the record view shows it.
    EXPECT_EQ(slot(0).recordID, ann);
    EXPECT_EQ(rec(0).getCurrentRecordID(), ann);

    edit(0, 1, "Bergen");
    // Moving the list's row is what writes the edit; the 200 ms let the move reach the slot and
    // the record view.
    list(0).selectNextRecord();
    timers.advance(200);
    EXPECT_EQ(slot(0).recordID, berg);
    EXPECT_EQ(rec(0).getCurrentRecordID(), berg);
    EXPECT_FALSE(rec(0).isModified());
    EXPECT_EQ(stored(ann, "Town"), "Bergen");
}

TEST_F(ControllerTest, ALinkFollowedShowsTheRecordInTheTargetPairShowingTheSecondPairFirst) {
    struct Case {
        bool follow;
        uint32_t setID;
        int target;
    } cases[] = {{true, 0, 1}, {true, 1, 1}, {false, 1, 0}, {false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "follow " << c.follow << " set " << c.setID);
        ASSERT_NE(open(), nullptr);
        // Each case starts with only pair 0 shown and active, so a follow must show the second
        // pair first.
        model.showSecondWindow(false, pairSplitter);
        model.viewState().select(0);
        choose(people);
        model.prefs().setFollow(c.follow);
        const uint32_t set = c.setID != 0 ? places : 0;
        host.focus.clear();

        // Follows a link to Oslo from pair 0, with or without the Places set.
        controller.clickLink(0, oslo, set);
        EXPECT_EQ(model.secondPairShown(), c.target == 1);
        EXPECT_EQ(model.viewState().activePair(), c.target);
        EXPECT_EQ(slot(c.target).database, database());
        EXPECT_EQ(slot(c.target).setID, set);
        EXPECT_EQ(slot(c.target).recordID, oslo);
        ASSERT_FALSE(host.focus.empty());
        EXPECT_EQ(host.focus.back(), c.target == 1 ? ViewId::rec2 : ViewId::rec1);
        // With a set the target list must load it and land on Oslo; without one only the tree's
        // selected file is checked.
        if (set != 0) {
            settle(c.target);
            EXPECT_EQ(list(c.target).getSetID(), places);
            EXPECT_EQ(list(c.target).getCurrentRecordID(), oslo);
        } else {
            EXPECT_EQ(tree.getSelectedFile(), database());
        }
        EXPECT_EQ(rec(c.target).getCurrentRecordID(), oslo);
        // The database is closed at the end so that the next case's open starts afresh.
        tree.closeFile(tree.roots().front().get());
    }
}

TEST_F(ControllerTest, TheLinkMenuOffersTheClipboardsFirstRecordAndTheHistorysPlaces) {
    ASSERT_NE(open(), nullptr);
    choose(people);  // Ann, the first by name, shows in pair 0
    ASSERT_EQ(rec(0).getCurrentRecordID(), ann);
    const uint32_t cy = names[0];
    // Six places, the fourth (index 3) being the one shown now; the last is in another database.
    const std::vector<HistoryPlace> history = {
        {path(), 0, cy},        {path(), places, oslo},
        {path(), people, berg}, {path(), people, ann},  // the current place
        {path(), people, cy},   {path() + "Other", people, berg},
    };
    // Returns 3, the index of the current place, so the menu can offer the next one and the
    // earlier ones.
    controller.historyPlaces = [&](std::vector<HistoryPlace>* out) {
        *out = history;
        return 3;
    };
    // The clipboard's first record is looked up for the database asked about.
    controller.clipboardTarget = [this](ZTFile* db) { return clipboardLinkTarget(db, this); };
    auto offered = [&] {
        ZTArray<uint32_t> records, sets;
        rec(0).OnRequestRecentRecords(&records, &sets);
        std::vector<LinkTarget> out;
        for (uint32_t i = 0; i < records.size; ++i) out.push_back({records[i], sets[i]});
        return out;
    };
    // Berg and Cy copied, Berg first: ours on the clipboard, unless another program owns it.
    struct Board : InProcessClipboard {
        bool ours = true;
        bool ownsContent() override { return ours; }
    } board;
    ClipboardScope scope(board);
    {
        ZTResult copied(database());
        copied.setWholeSet(people);
        ZTArray<uint32_t> ids;
        ids.add(berg, true);
        ids.add(cy, true);
        copied.setIDList(&ids);
        copied.markRange(berg, 2);
        ZTGlobalMem block;
        const unsigned char cut = 0;
        // Serialises the result into a memory block, which release() then hands to the clipboard.
        ASSERT_TRUE(copied.writeGlobalMem(&block, &cut, 1));
        ASSERT_TRUE(board.open(this) && board.empty());
        ASSERT_TRUE(
            board.setData(board.registerFormat("Quorvane Clipboard Format"), block.release()));
        board.close();
    }
    // The shown record, the clipboard's, the next place, then two earlier ones not yet offered.
    EXPECT_EQ(offered(),
              (std::vector<LinkTarget>{
                  {ann, people}, {berg, people}, {cy, people}, {oslo, places}, {cy, 0}}));
    // With the content not ours the clipboard record drops out; Berg is then no longer offered
    // already, so the two earlier places are Berg and Oslo, and the set-less Cy is left out.
    board.ours = false;
    EXPECT_EQ(offered(), (std::vector<LinkTarget>{
                             {ann, people}, {cy, people}, {berg, people}, {oslo, places}}));
}

TEST_F(ControllerTest, EachSetOfADatabaseGetsItsOwnListLayoutBack) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    list(0).setColWidth(0, 123);
    choose(places);
    // Kept under the database's record, by set.
    Registry reg(store);
    // The layout is kept under the database's key, then small_photo, then the set number; the key
    // exists once Places was chosen after People.
    EXPECT_EQ(reg.openKeyReadOnly(TZTRegFile::keyOf(database()->getFullPath()) + "\\small_photo\\" +
                                  std::to_string(people)),
              RegResult::ok);
    // 77 is set while Places shows, so it belongs to Places' layout.
    list(0).setColWidth(0, 77);

    choose(people);
    EXPECT_EQ(list(0).getColWidth(0), 123);
    // The set shown already only seeks the record: the layout stays as it is now.
    list(0).setColWidth(0, 99);
    // People already shows, so this only seeks Berg and does not reload People's stored width of
    // 123.
    controller.resetListOnSet(0, database(), people, berg);
    settle(0);
    EXPECT_EQ(list(0).getColWidth(0), 99);
    EXPECT_EQ(list(0).getCurrentRecordID(), berg);
    choose(places);
    EXPECT_EQ(list(0).getColWidth(0), 77);
}

TEST_F(ControllerTest, SavingTheCurrentRecordWritesTheOtherPairFirstAndTriesBothWhenOneFails) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    // The second pair is shown and made active, and gets Places, whose only record is Oslo.
    ASSERT_TRUE(controller.showSecondWindow(true));
    model.viewState().select(1);
    choose(places);
    ASSERT_EQ(slot(1).recordID, oslo);
    NoticeLog log;
    // The log receives every notice through the macro manager's slot.
    model.plugMacroManager(&log);

    edit(0, 1, "Bergen");
    edit(1, 0, "Molde");
    // Pair 1 is active, so pair 0's Ann is written first, then pair 1's Oslo: one notice each, in
    // that order.
    EXPECT_TRUE(controller.saveCurrentRecord());
    EXPECT_EQ(log.notices, (std::vector<std::vector<uint32_t>>{{ann}, {oslo}}));
    EXPECT_EQ(stored(ann, "Town"), "Bergen");
    EXPECT_EQ(stored(oslo, "Town"), "Molde");

    // The other pair's record went meanwhile: its write fails and says so, the active pair's
    // is written all the same, and the answer is false.
    edit(0, 1, "Narvik");
    edit(1, 0, "Hamar");
    {
        // A separate handle deletes Ann behind the views, and closes at the end of the block
        // before the save.
        ZTFile other(path().c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        ASSERT_TRUE(other.deleteRecord(ann, nullptr));
    }
    // The failed write must show this warning exactly once; any unexpected dialog is reported as a
    // failure.
    dialogs.expectMessageBox(kBoxResultOk, kBoxOk | kBoxIconWarning, kWriteGone);
    EXPECT_FALSE(controller.saveCurrentRecord());
    // Pair 0's edit stays pending since its write failed, while pair 1's Hamar still reached the
    // database.
    EXPECT_TRUE(rec(0).isModified());
    EXPECT_EQ(stored(oslo, "Town"), "Hamar");
    // Unplugged before the log goes out of scope.
    model.plugMacroManager(nullptr);
}

TEST_F(ControllerTest, ADatabaseClosedInTheTreeLeavesEveryPairAndTheRegistryItsEditsWritten) {
    ZTTreeNode* node = open();
    ASSERT_NE(node, nullptr);
    choose(people);
    ASSERT_TRUE(controller.showSecondWindow(true));
    model.viewState().select(1);
    choose(places);
    edit(1, 0, "Tromso");
    // Closing the file node writes pair 1's pending Tromso edit, then empties both slots and views
    // and the file cache.
    ASSERT_TRUE(tree.closeFile(node));
    for (int pair : {0, 1}) {
        EXPECT_EQ(slot(pair).database, nullptr);
        EXPECT_EQ(slot(pair).setID, 0u);
        EXPECT_FALSE(list(pair).isValid());
        EXPECT_EQ(rec(pair).getFile(), nullptr);
    }
    EXPECT_EQ(model.fileCache().getCount(), 0u);
    // Reopened on its own handle to check the write outlived the close; Oslo in Places has only
    // its Town value, hence one loaded value.
    ZTFile check(path().c_str());
    ASSERT_EQ(check.open(3, false), 3u);
    ZTRecord r(&check, static_cast<const ZTSet*>(nullptr), check.getFieldCache(), nullptr);
    r.read(oslo);
    r.loadAllValues();
    ASSERT_EQ(r.getLoadedCount(), 1u);
    EXPECT_STREQ(r.getText(0), "Tromso");
}

TEST_F(ControllerTest, AJobClosesTheDatabaseAndTheLastReleaseBringsTheViewsBack) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    list(0).selectNextRecord();
    timers.advance(200);
    ASSERT_EQ(slot(0).recordID, berg);
    // The record view holds the focus before the job, which the posted focus at the end reflects.
    controller.enterView(ViewId::rec1);

    // Two closes on one path nest: the database leaves the cache and the tree marks its node
    // denied.
    controller.closeFileForJob(path());
    controller.closeFileForJob(path());  // a second job on the same database
    EXPECT_EQ(controller.jobCloseNesting(), 2);
    EXPECT_EQ(database(), nullptr);
    EXPECT_EQ(slot(0).database, nullptr);
    EXPECT_FALSE(list(0).isValid());
    EXPECT_TRUE(tree.isAccessDenied(tree.roots().front().get()));

    // The first release only lowers the nesting; the views stay empty and no focus is posted.
    controller.releaseFileForJob(path());
    EXPECT_EQ(controller.jobCloseNesting(), 1);
    EXPECT_EQ(slot(0).setID, 0u);  // not yet: another job still holds it
    EXPECT_TRUE(host.posted.empty());

    // The last release reopens the database and restores People and Berg into pair 0's slot at
    // once; the list reloads afterwards, hence settle.
    controller.releaseFileForJob(path());
    EXPECT_EQ(controller.jobCloseNesting(), 0);
    ASSERT_NE(database(), nullptr);
    EXPECT_FALSE(tree.isAccessDenied(tree.roots().front().get()));
    EXPECT_EQ(slot(0).database, database());
    EXPECT_EQ(slot(0).setID, people);
    EXPECT_EQ(slot(0).recordID, berg);
    settle(0);
    EXPECT_EQ(list(0).getSetID(), people);
    EXPECT_EQ(rec(0).getCurrentRecordID(), berg);
    // The record view had the focus, and gets it back.
    EXPECT_EQ(host.posted, (std::vector<SnapshotFocus>{{2, true}}));
    // A release without a close does nothing.
    controller.releaseFileForJob(path());
    EXPECT_EQ(controller.jobCloseNesting(), 0);
}

TEST_F(ControllerTest, ARecordViewsWriteReachesEveryPluggedViewThroughTheWindowsBatch) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    std::vector<std::string> order;
    // Plugged in this order by index; the write's batch reaches them in the reverse order, as the
    // expected list shows.
    RefreshRecorder views[] = {
        {order, "tree"}, {order, "list1"}, {order, "rec1"}, {order, "list2"}, {order, "rec2"}};
    for (int i = 0; i < kViewCount; ++i) model.plugView(ViewId(i), &views[i]);
    edit(0, 1, "Bergen");
    controller.saveRecordOf(0);
    EXPECT_EQ(order, (std::vector<std::string>{"rec2", "list2", "rec1", "list1", "tree"}));
    // The batch is closed after the write, so the nesting is back at 0.
    EXPECT_EQ(model.refreshNesting(), 0);
    for (int i = 0; i < kViewCount; ++i) model.plugView(ViewId(i), nullptr);
}

// The views as the window plugs them: each notice reaches the models themselves.
struct ModelRefresh : ZTRefreshedBaseClass {
    // Each notice goes to the list first, then the record view, whichever is set.
    TZTListViewModel* list = nullptr;
    TZTRecViewModel* rec = nullptr;
    int refresh(ZTRefreshInfo* info, void* arg) override {
        if (list) list->refresh(info, arg);
        if (rec) rec->refresh(info, arg);
        return 0;
    }
};

TEST_F(ControllerTest, ANewRecordSavedStaysCurrentInItsSortedPlaceInTheListAndTheRecordView) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    // Two forwarders, so pair 0's list and record view models themselves hear the notices.
    ModelRefresh listView, recView;
    listView.list = &list(0);
    recView.rec = &rec(0);
    model.plugView(ViewId::list1, &listView);
    model.plugView(ViewId::rec1, &recView);
    ASSERT_EQ(slot(0).recordID, ann);

    // New, a name between Berg and Cy, save.
    model.viewState().setRecord(0, 0);
    controller.resetRecord(0, 0);
    // Row 0 is the name; "Bo" sorts between Berg and Cy.
    edit(0, 0, "Bo");
    controller.saveRecordOf(0);
    const uint32_t made = rec(0).getCurrentRecordID();
    ASSERT_NE(made, 0u);
    EXPECT_NE(made, ann);
    settle(0);
    // Placing the new record runs a search on the list's worker, so the pump runs until it ends.
    ASSERT_TRUE(pump.runUntil([&] { return !list(0).isSearching(); }, std::chrono::seconds(20)));
    pump.processMessages();
    EXPECT_EQ(slot(0).recordID, made);
    EXPECT_EQ(list(0).getCurrentRecordID(), made);
    EXPECT_EQ(rec(0).getCurrentRecordID(), made);
    EXPECT_EQ(list(0).getRecordCount(), 4);
    // Third by name: Ann, Berg, Bo, Cy.
    EXPECT_EQ(list(0).grid().getRow() - list(0).grid().getFixedRows(), 2);

    // A record saved that was not new leaves the list where it is.
    edit(0, 1, "Bergen");
    controller.saveRecordOf(0);
    settle(0);
    EXPECT_EQ(list(0).getCurrentRecordID(), made);
    EXPECT_EQ(rec(0).getCurrentRecordID(), made);
    model.plugView(ViewId::list1, nullptr);
    model.plugView(ViewId::rec1, nullptr);
}

TEST_F(ControllerTest, TheIdleWorkStandsStillWhileADialogThatPausesItShows) {
    bool backupShown = false, maintenanceShown = false;
    // Two predicates are registered; idlePaused is true while either returns true.
    controller.pauseIdleWhile([&] { return backupShown; });
    controller.pauseIdleWhile([&] { return maintenanceShown; });
    IdleWorkModel idle(timers);
    idle.isSuspended = [this] { return controller.idlePaused(); };
    idle.start();
    // 2000 ms bring the counter to 2; it stays there through either dialog, then 2000 more ms
    // bring it to 4.
    timers.advance(2000);
    EXPECT_EQ(idle.counter(), 2);
    maintenanceShown = true;
    timers.advance(4000);
    EXPECT_EQ(idle.counter(), 2);
    maintenanceShown = false;
    backupShown = true;
    timers.advance(2000);
    EXPECT_EQ(idle.counter(), 2);
    backupShown = false;
    timers.advance(2000);
    EXPECT_EQ(idle.counter(), 4);
}

TEST_F(ControllerTest, EnteringAViewActivatesItsPairSelectsTheSetQuietlyAndTellsTheRecord) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    ASSERT_TRUE(controller.showSecondWindow(true));
    model.viewState().select(1);
    choose(places);
    // The user picks People in the tree again for the upper pair.
    model.viewState().select(0);
    choose(people);
    host.counts.clear();
    listener.heard.clear();
    int selections = 0;
    // Wraps the tree's set callback to count calls while still passing them on.
    auto announced = tree.OnSelectSet;
    tree.OnSelectSet = [&](TZTTreeViewModel* t, ZTFile* f, uint32_t s, bool a, bool b, bool c) {
        ++selections;
        announced(t, f, s, a, b, c);
    };

    // Entering list2 makes pair 1 active and sets the tree to Places quietly: no selection call,
    // pair 0 keeps People, and the count 1 is Places' one record.
    controller.enterView(ViewId::list2);
    EXPECT_EQ(model.viewState().activePair(), 1);
    EXPECT_EQ(host.statuses, titleStatuses(ViewId::list2, 1));
    EXPECT_EQ(tree.getCurrentSetID(), places);
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(list(0).getSetID(), people);
    EXPECT_EQ(listener.heard.back(), std::make_tuple(database(), places, oslo));
    EXPECT_EQ(host.counts, (std::vector<int32_t>{1}));

    // The same set and record: told again, the count stays.
    controller.enterView(ViewId::rec2);
    EXPECT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(host.counts.size(), 1u);
    controller.enterView(ViewId::tree);
    EXPECT_EQ(host.statuses, titleStatuses(ViewId::tree, 1));
    // Back in pair 0 the tree shows People, whose three records make the counts {1, 3}.
    controller.enterView(ViewId::rec1);
    EXPECT_EQ(tree.getCurrentSetID(), people);
    EXPECT_EQ(host.counts, (std::vector<int32_t>{1, 3}));

    // The list's current row moving is told while its pair is active, not otherwise.
    controller.listRecordSelect(0, berg, 0);
    EXPECT_EQ(listener.heard.back(), std::make_tuple(database(), people, berg));
    const size_t told = listener.heard.size();
    controller.listRecordSelect(1, oslo, 0);
    EXPECT_EQ(listener.heard.size(), told);
    // The original callback is put back.
    tree.OnSelectSet = announced;
}

// A dialog reaching another database gets it through the window's checks in mode 3: one the
// registry holds with its tables only gets its indexes too, where a plain look-up keeps its mode;
// a path with no database opens nothing and leaves nothing registered.
TEST_F(ControllerTest, ADatabaseADialogReachesIsOpenedInModeThree) {
    const std::string other = dir.file("Other");
    {
        dbbuild::DbBuilder db(other);
        db.set("Firms", {"Name"});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // Opened with tables only through the checker; getFile returns that cached file without
    // changing its mode, while openDatabase adds kOpenUsable to the same object.
    ZTFile* tablesOnly = checker.checkFile(other, kOpenTables, {});
    ASSERT_NE(tablesOnly, nullptr);
    ASSERT_EQ(tablesOnly->getOpenMode() & (kOpenTables | kOpenUsable), kOpenTables);
    EXPECT_EQ(controller.getFile(other), tablesOnly);
    EXPECT_EQ(tablesOnly->getOpenMode() & kOpenUsable, 0u);
    ZTFile* reached = controller.openDatabase(other);
    ASSERT_EQ(reached, tablesOnly);
    EXPECT_EQ(reached->getOpenMode() & (kOpenTables | kOpenUsable), kOpenTables | kOpenUsable);

    // A path without a database gives null and leaves nothing in the cache.
    const std::string missing = dir.file("Missing");
    EXPECT_EQ(controller.openDatabase(missing), nullptr);
    EXPECT_EQ(model.fileCache().find(missing.c_str()), nullptr);
}

// What a result holds, as the table compares it.
struct ResultShape {
    ResultSource source;
    std::string text;
    bool wholeSet;
    std::vector<uint32_t> ids;  // the explicit list, if any
    std::vector<uint32_t> marks;
    bool allMarked;
    // Defaulted equality compares every field; on a mismatch the printer below shows both sides.
    bool operator==(const ResultShape&) const = default;
};

// Prints a shape when a comparison of two shapes fails.
std::ostream& operator<<(std::ostream& out, const ResultShape& r) {
    out << "source " << int(r.source) << " text '" << r.text << "' whole " << r.wholeSet << " ids";
    for (uint32_t id : r.ids) out << ' ' << id;
    out << " marks";
    for (uint32_t id : r.marks) out << ' ' << id;
    return out << " all " << r.allMarked;
}

TEST_F(ControllerTest, TheActiveResultFollowsTheFocusedViewWhateverTheListShows) {
    // Three list states are tried: marks on the first two rows, a search, and no list at all.
    enum class ListState { marks, search, none };
    ASSERT_NE(open(), nullptr);
    for (ListState state : {ListState::marks, ListState::search, ListState::none}) {
        // Choosing Places then People resets the list, dropping the previous state's search and
        // marks.
        choose(places);  // leaves the search and selection behind
        choose(people);
        uint32_t current = ann;
        std::vector<uint32_t> listMarks;
        std::string text;
        if (state == ListState::marks) {
            // Ann and Berg, the first two rows by name.
            list(0).grid().setCurrent(0, list(0).grid().getRow() + 1, true);
            listMarks = {ann, berg};
        } else if (state == ListState::search) {
            // A search for "Berg" in People's first field is loaded into the list; its result then
            // carries the text, not the whole set, with Ann as the only mark.
            ZTResult search(database(), false);
            search.setQuery("Berg", 0, people, database()->getSetFirstField(people), false,
                            nullptr);
            ZTSet fields(database(), people);
            ASSERT_TRUE(fields.load());
            list(0).reset(database(), &fields, database()->getFieldCache(), nullptr, false, 0,
                          &search, true, false);
            settle(0);
            listMarks = {ann};
            text = "Berg";
        } else {
            // With no list the slot's record becomes 0.
            list(0).reset(nullptr, 0, nullptr, nullptr, {});
            current = 0;
        }
        ASSERT_EQ(slot(0).recordID, current);
        const ResultShape whole{ResultSource::tree, "", true, {}, {}, false};
        const std::vector<uint32_t> record =
            current ? std::vector<uint32_t>{current} : std::vector<uint32_t>{};
        // With a list the IDs come in name order Ann, Berg, Cy (names[0]), and the whole set holds
        // only when there is no search text.
        const ResultShape byList = state == ListState::none
                                       ? ResultShape{ResultSource::list, "", true, {}, {}, false}
                                       : ResultShape{ResultSource::list,    text,      text.empty(),
                                                     {ann, berg, names[0]}, listMarks, false};
        // Record focus gives only the shown record, marked as all when there is one.
        const struct {
            ViewId focus;
            ResultShape expected;
        } cases[] = {
            {ViewId::tree, whole},
            {ViewId::list1, byList},
            {ViewId::rec1, {ResultSource::record, "", true, record, {}, current != 0}},
        };
        for (const auto& c : cases) {
            // Entering the view is what changes where the active result comes from.
            controller.enterView(c.focus);
            ZTResult result;
            ResultShape got;
            got.source = controller.activeResult(&result);
            got.text = result.getText();
            got.wholeSet = result.isWholeSet();
            for (uint32_t i = 0; i < result.getIDCount(); ++i)
                got.ids.push_back(result.getListID(i));
            got.marks.assign(result.getMarks().data,
                             result.getMarks().data + result.getMarkCount());
            got.allMarked = result.isAllMarked();
            // Whatever the source, the result is on this database and the People set.
            EXPECT_EQ(result.getFile(), database());
            EXPECT_EQ(result.getSetMember(), people);
            EXPECT_EQ(got, c.expected) << "list state " << int(state) << ", focus " << int(c.focus);
        }
    }
}

// A link followed into the second pair gives the pair's list a search of its own (with its own
// handles on the files); hidden, the pair lets them all go, and shows its set and record again
// when it comes back (a snapshot that hides it does the same). The database closed in the tree
// leaves no handle behind.
TEST_F(ControllerTest, AHiddenSecondPairHoldsNoHandleAndTheClosedDatabaseNone) {
    ASSERT_NE(open(), nullptr);
    choose(people);
    // The handle count with only pair 0 showing People, the baseline for the rest.
    const int shown = handlesOn(path());
    model.prefs().setFollow(true);
    // Follow is on, so the link opens Places in pair 1 with a search of its own, and the handles
    // rise.
    controller.clickLink(0, oslo, places);
    settle(1);
    ASSERT_EQ(list(1).getSetID(), places);
    EXPECT_GT(handlesOn(path()), shown);
    edit(1, 0, "Bodo");

    // Hiding writes the pending Bodo edit and drops pair 1's handles, while its slot keeps the set
    // and record for later.
    ASSERT_TRUE(controller.showSecondWindow(false));
    pump.processMessages();
    EXPECT_EQ(handlesOn(path()), shown);
    EXPECT_FALSE(list(1).isValid());
    EXPECT_EQ(rec(1).getFile(), nullptr);
    EXPECT_EQ(stored(oslo, "Town"), "Bodo");
    EXPECT_EQ(slot(1).setID, places);
    EXPECT_EQ(slot(1).recordID, oslo);

    // Taken while pair 1 is hidden, so the snapshot records it hidden.
    ZTPhoto hidden(phWrite);
    controller.snapShot(&hidden);

    ASSERT_TRUE(controller.showSecondWindow(true));
    settle(1);
    EXPECT_EQ(list(1).getSetID(), places);
    EXPECT_EQ(list(1).getCurrentRecordID(), oslo);
    EXPECT_EQ(rec(1).getCurrentRecordID(), oslo);
    EXPECT_GT(handlesOn(path()), shown);
    // A snapshot taken while the pair was hidden hides it again, its searches with it.
    hidden.setMode(phRead);
    // Applying the snapshot hides pair 1 again and returns the handles to the baseline.
    controller.applySnapshot(&hidden, true);
    settle(0);
    EXPECT_FALSE(model.secondPairShown());
    EXPECT_EQ(handlesOn(path()), shown);

    // The snapshot made the tree's nodes again.
    ASSERT_TRUE(tree.closeFile(tree.roots().front().get()));
    pump.processMessages();
    EXPECT_EQ(handlesOn(path()), 0);
    EXPECT_EQ(model.fileCache().getCount(), 0u);
}

}  // namespace
}  // namespace qv
