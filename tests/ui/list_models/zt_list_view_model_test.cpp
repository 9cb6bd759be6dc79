// The list view's model over real threaded engine lists: the worker's posts travel through the
// headless pump, time through fake timers.
#include "ui/list/zt_list_view_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "list_database.h"
#include "platform/key_codes.h"
#include "tests/support/fake_timers.h"
#include "tests/support/qt/headless_pump.h"
#include "ui/list/zt_list_texts.h"
#include "ui/snapshot/zt_photo.h"
#include "ztdb/search/ztresult.h"

using namespace qv;

namespace {

struct Posted {
    uint32_t message, wParam;
    int32_t lParam;
    uint32_t generation;
};

// Names spread over the alphabet, so that their sort values spread over the scroll range.
std::vector<std::string> spreadNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string name(1, char('A' + i * 26 / n));
        name += char('a' + (i * 26 * 26 / n) % 26);
        name += std::to_string(100000 + i);
        names.push_back(name);
    }
    return names;
}

struct ListViewFixture : ::testing::Test {
    ListDatabase db;
    FakeTimerService timers;
    HeadlessPump pump;
    TZTListViewModel view{timers};
    MessageReceiver receiver{pump, [this](Message& m) {
                                 auto* p = m.payload.get<Posted>();
                                 view.handleMessage(p->message, p->wParam, p->lParam,
                                                    p->generation);
                                 return intptr_t(0);
                             }};
    int queryEnds = 0;
    std::vector<uint32_t> selected;

    explicit ListViewFixture(const std::vector<std::string>& names = {"Olsen", "Berg", "Dahl",
                                                                      "Aas", "Moe", "Lund", "Kvam",
                                                                      "Haug"})
        : db(names) {
        view.post = [this](uint32_t msg, uint32_t w, int32_t l, uint32_t gen) {
            Message m;
            m.id = msg;
            m.payload = Payload::make<Posted>(Posted{msg, w, l, gen});
            pump.post(receiver.handle(), std::move(m));
        };
        view.OnQueryEnd = [this] { ++queryEnds; };
        view.OnRecordSelect = [this](uint32_t r, uint32_t, int, bool) { selected.push_back(r); };
        view.grid().wmSize(301, 400);
    }
    void resetPeople(ZTPhoto* photo = nullptr) {
        view.reset(db.file.get(), db.people, db.file->getFieldCache(), photo, false, 0, true,
                   false);
    }
    // Until the current query's walk has ended and its rows are in the grid.
    void settle() {
        const int ends = queryEnds;
        ASSERT_TRUE(pump.runUntil([&] { return queryEnds > ends; }, std::chrono::seconds(20)));
        pump.processMessages();
    }
    std::vector<std::string> column(int col) {
        std::vector<std::string> out;
        for (int r = view.grid().getFixedRows(); r < view.grid().getRowCount(); ++r)
            out.push_back(view.getCellText(col, r));
        return out;
    }
};

TEST_F(ListViewFixture, ShowsTheSetSortedAndAnnouncesTheFirstRowOnce) {
    resetPeople();
    EXPECT_TRUE(view.isWaiting());
    settle();
    EXPECT_EQ(column(0), (std::vector<std::string>{"Aas", "Berg", "Dahl", "Haug", "Kvam", "Lund",
                                                   "Moe", "Olsen"}));
    EXPECT_EQ(view.getTitle(), "Set - People");
    EXPECT_EQ(view.getRecordCount(), 8);
    timers.advance(100);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], db.records[3]);  // Aas
}

TEST_F(ListViewFixture, EmptySetAnnouncesRecordZeroAtOnce) {
    resetPeople();
    settle();
    timers.advance(100);
    selected.clear();
    int valueIndex = 0;
    view.OnRecordSelect = [&](uint32_t r, uint32_t, int v, bool) {
        selected.push_back(r);
        valueIndex = v;
    };
    ZTSet none(db.file.get(), 0);
    view.reset(db.file.get(), &none, nullptr, nullptr, false, 0, nullptr, false, false);
    // At once: no timer runs for it.
    ASSERT_EQ(selected, std::vector<uint32_t>{0u});
    EXPECT_EQ(valueIndex, -1);
    EXPECT_FALSE(view.isValid());
    EXPECT_EQ(view.getCurrentRecord().valueIndex, -1);
    EXPECT_EQ(view.getCurrentRecord().recordID, 0u);
    EXPECT_EQ(view.getRecordCount(), 0);
}

TEST_F(ListViewFixture, TenMovesWithinTheSelectionDelayRaiseOneEvent) {
    resetPeople();
    settle();
    timers.advance(100);
    selected.clear();
    for (int i = 0; i < 7; ++i) {
        view.selectNextRecord();
        timers.advance(10);
    }
    for (int i = 0; i < 3; ++i) {
        view.selectPreviousRecord();
        timers.advance(5);
    }
    EXPECT_TRUE(selected.empty());
    timers.advance(100);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], db.records[6]);  // Kvam: seven down from Aas, three back
}

TEST_F(ListViewFixture, AFlushedSelectionIsAnnouncedAtOnceAndNotAgain) {
    resetPeople();
    settle();
    timers.advance(100);
    selected.clear();
    view.flushSelection();  // nothing waits
    EXPECT_TRUE(selected.empty());
    view.selectNextRecord();
    view.flushSelection();
    EXPECT_EQ(selected, std::vector<uint32_t>{db.records[1]});  // Berg
    timers.advance(200);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(ListViewFixture, TitleClicksToggleTheOrder) {
    resetPeople();
    settle();
    view.mouseDown(0, view.titleRow(), false);
    settle();
    EXPECT_TRUE(view.search().getDescending());
    EXPECT_EQ(column(0).front(), "Olsen");
    EXPECT_EQ(column(0).back(), "Aas");
    view.mouseDown(0, view.titleRow(), false);
    settle();
    EXPECT_FALSE(view.search().getDescending());
    EXPECT_EQ(column(0).front(), "Aas");
}

TEST_F(ListViewFixture, BadSearchTextsGiveAnEmptyList) {
    for (const std::string& text : {std::string(10000, 'x'), std::string("\"open"),
                                    std::string("(99999999999)"), std::string("=len(")}) {
        SCOPED_TRACE(text.substr(0, 20));
        resetPeople();  // may take the set's list from the cache, with no walk to wait for
        if (view.isRunning()) settle();
        const int ends = queryEnds;
        view.setSearch(0, text.c_str());
        pump.runUntil([&] { return !view.isRunning() || queryEnds > ends; },
                      std::chrono::seconds(20));
        pump.processMessages();
        EXPECT_EQ(view.getCellText(0, view.grid().getFixedRows()), "");
    }
}

TEST_F(ListViewFixture, LateEndOfAnOldQueryIsDropped) {
    resetPeople();
    const uint32_t old = view.getGeneration();
    resetPeople();               // the first walk's posts, if any, stay queued
    const int ends = queryEnds;  // the first search ended when the second began
    view.handleMessage(TZTListViewModel::WMDesynCallback, 15, 0, old);
    EXPECT_EQ(queryEnds, ends);
    EXPECT_TRUE(view.isSearching());
    EXPECT_TRUE(view.getInitialSelection());
    settle();
    EXPECT_EQ(queryEnds, ends + 1);
    EXPECT_FALSE(view.isSearching());
}

TEST_F(ListViewFixture, SnapshotBroughtBackReusesTheCachedList) {
    resetPeople();
    settle();
    view.grid().setCurrent(1, view.grid().getFixedRows() + 3);
    ZTPhoto photo(phWrite);
    photo.reset(phWrite, view.PhotoUser);
    view.snapShot(&photo);
    const uint64_t examined = view.getList()->getRowsExamined();
    ZTList* list = view.getList();
    view.reset(nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, false, false);
    resetPeople(&photo);
    EXPECT_EQ(view.getList(), list);
    EXPECT_EQ(view.getList()->getRowsExamined(), examined);
    EXPECT_EQ(view.grid().getRow(), view.grid().getFixedRows() + 3);
    EXPECT_EQ(view.grid().getCol(), 1);
    EXPECT_EQ(view.getCurrentVal(0), "Haug");
}

// A cached list of one row has the shape of an emptied grid: bringing it back must still end the
// wait and announce its row, not keep the record of the set shown in between.
struct OneRowFixture : ListViewFixture {
    OneRowFixture() : ListViewFixture({"Ann"}) {}
};

TEST_F(OneRowFixture, ACachedListOfOneRowShowsItsRowAgain) {
    resetPeople();
    settle();
    timers.advance(100);
    ZTPhoto photo(phWrite);
    photo.reset(phWrite, view.PhotoUser);
    view.snapShot(&photo);
    ZTList* list = view.getList();
    // Another set in between, whose record is current.
    ZTSet other(db.file.get(), 0);
    view.reset(db.file.get(), &other, nullptr, nullptr, false, 0, nullptr, false, false);
    ASSERT_EQ(view.getCurrentRecordID(), 0u);
    selected.clear();
    resetPeople(&photo);
    ASSERT_EQ(view.getList(), list);
    EXPECT_FALSE(view.isWaiting());
    EXPECT_EQ(view.getCurrentRecordID(), db.records[0]);
    EXPECT_EQ(view.getCellText(0, view.grid().getFixedRows()), "Ann");
    timers.advance(100);
    EXPECT_EQ(selected, std::vector<uint32_t>{db.records[0]});
}

TEST_F(ListViewFixture, ResultMarksTheSelectionOrEverything) {
    resetPeople();
    settle();
    const int f = view.grid().getFixedRows();
    view.grid().setCurrent(0, f + 1);
    view.grid().setCurrent(0, f + 3, true);
    ZTResult r;
    ASSERT_TRUE(view.getResult(&r));
    EXPECT_EQ(r.getMarkCount(), 3u);
    view.setSelectAll(true);
    ASSERT_TRUE(view.getResult(&r));
    EXPECT_TRUE(r.isAllMarked());
}

TEST_F(ListViewFixture, MenuRulesOfAWritableSet) {
    resetPeople();
    settle();
    db.file->setAccess(15);
    const TListMenuState m = view.menuState();
    EXPECT_TRUE(m.insert && m.del && m.cut && m.copy && m.paste && m.properties);
    EXPECT_STREQ(m.deleteCaption, kListViewLines[kLineDeleteRecords]);
    int deletes = 0;
    view.OnRecordDelete = [&] { ++deletes; };
    EXPECT_TRUE(view.gridKey(qv::key::kDelete));
    EXPECT_EQ(deletes, 1);
}

// In the main window the popup asks the window's rules for the same commands: where they and
// the list's own guards differ, the window's win (a database the window sees read-only or
// broken, no current record to delete, Field properties without the field right).
TEST_F(ListViewFixture, InTheMainWindowTheMenuFollowsTheWindowsRules) {
    resetPeople();
    settle();
    db.file->setAccess(15);
    MenuState writable;
    writable.hasFile = writable.usable = writable.hasSet = writable.hasRecord = true;
    writable.writable = writable.canS = writable.canF = true;
    writable.focus = FocusedView::record;  // the popup's own view counts, not the last focused
    MenuState readOnly = writable;
    readOnly.writable = readOnly.canS = readOnly.canF = false;
    MenuState noRecord = writable;
    noRecord.hasRecord = false;
    MenuState noFieldRight = writable;
    noFieldRight.canF = false;
    struct Case {
        const char* what;
        MenuState state;
        // New, Delete, Cut, Copy, Paste, Print, Replace values, Field properties
        std::vector<bool> enabled;
    } cases[] = {
        {"writable", writable, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"read-only", readOnly, {0, 0, 0, 1, 0, 1, 0, 0}},
        {"no current record", noRecord, {1, 0, 1, 1, 1, 1, 1, 1}},
        {"no field right", noFieldRight, {1, 1, 1, 1, 1, 1, 1, 0}},
        {"no set", MenuState{}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    int inserts = 0;
    view.OnRecordInsert = [&](uint32_t) { ++inserts; };
    for (const Case& c : cases) {
        view.OnMenuState = [&c] { return c.state; };
        const TListMenuState m = view.menuState();
        EXPECT_EQ(std::vector<bool>({m.insert, m.del, m.cut, m.copy, m.paste, m.print,
                                     m.replaceValues, m.properties}),
                  c.enabled)
            << c.what;
        // A disabled item does nothing when it is run anyway.
        inserts = 0;
        EXPECT_EQ(view.menuInsert(), c.enabled[0]) << c.what;
        EXPECT_EQ(inserts, c.enabled[0] ? 1 : 0) << c.what;
    }
}

struct BigListFixture : ListViewFixture {
    BigListFixture() : ListViewFixture(spreadNames(1500)) {}
};

TEST_F(BigListFixture, TheThumbMovesInsideTheCachedRowsWithoutAQueryAndBeyondThemStartsOne) {
    view.grid().wmSize(301, 200);
    resetPeople();
    settle();
    const uint32_t generation = view.getGeneration();
    const uint64_t examined = view.getList()->getRowsExamined();
    // A cached row further down: the thumb at its scroll position.
    const int fixed = view.grid().getFixedRows();
    const int32_t target = view.getFirstRow() + 40;
    const double f = view.getList()->getScrollPos(target);
    ASSERT_GE(f, 0.0);
    view.scrollTo(int(f * TZTListViewModel::kScrollMax + 0.5));
    EXPECT_EQ(view.getGeneration(), generation);
    EXPECT_EQ(view.getList()->getRowsExamined(), examined);
    EXPECT_NEAR(view.listRow(view.grid().getRow()), target, 1);
    EXPECT_FALSE(view.isWaiting());

    // Far beyond the cache: a new walk from there.
    const std::string lastCached = view.getCellText(0, view.grid().getRowCount() - 1);
    view.scrollTo(TZTListViewModel::kScrollMax * 9 / 10);
    EXPECT_NE(view.getGeneration(), generation);
    settle();
    const std::vector<std::string> rows = column(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(view.getCellText(0, fixed), lastCached);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_GE(view.getScrollPos(), TZTListViewModel::kScrollMax * 8 / 10);
}

TEST_F(BigListFixture, EachSearchStartsOnceAndEndsOnceHoweverItsWalkEnds) {
    // What interrupts a walk before its end is heard: each must end the search it stops.
    struct Case {
        const char* name;
        std::function<void(TZTListViewModel&)> interrupt;
        bool searchingAfter;  // a new walk runs
    } cases[] = {
        {"typing", [](TZTListViewModel& v) { v.setSearch(0, "B"); }, true},
        {"a scroll far away", [](TZTListViewModel& v) { v.scrollTo(v.kScrollMax * 9 / 10); }, true},
        {"a formula that does not compile", [](TZTListViewModel& v) { v.setSearch(0, "=len("); },
         false},
        {"the view emptied",
         [](TZTListViewModel& v) {
             v.reset(nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, false, false);
         },
         false},
        {"the worker stopped", [](TZTListViewModel& v) { v.stopList(); }, false},
    };
    std::string events;
    view.OnQueryStart = [&] { events += '+'; };
    view.OnQueryEnd = [&] { events += '-'; };
    view.grid().wmSize(301, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        view.setSearch(0, "");
        resetPeople();
        // The walk's end is posted, not yet heard.
        ASSERT_TRUE(view.isSearching());
        c.interrupt(view);
        EXPECT_EQ(view.isSearching(), c.searchingAfter);
        EXPECT_TRUE(pump.runUntil([&] { return !view.isSearching(); }, std::chrono::seconds(20)));
        pump.processMessages();
        EXPECT_FALSE(view.isSearching());
        // From a view at rest: start, end, start, end... and at rest again.
        ASSERT_FALSE(events.empty());
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i], i % 2 == 0 ? '+' : '-') << events;
        EXPECT_EQ(events.back(), '-') << events;
    }
}

TEST_F(BigListFixture, TheCountIsANegativeEstimateUntilTheWholeResultIsKnown) {
    std::vector<int32_t> counts;
    view.OnRecordCountChange = [&](int32_t n) { counts.push_back(n); };
    resetPeople();
    settle();
    // The window holds a few hundred of 1500 rows: an estimate, rounded to one digit.
    ASSERT_FALSE(counts.empty());
    EXPECT_LT(counts.back(), 0);
    EXPECT_LE(-counts.back(), 2000);
    EXPECT_GE(-counts.back(), 1000);
    // A search that leaves a few rows walks them all: the exact count.
    view.setSearch(0, "Zz");
    settle();
    const std::vector<std::string> rows = column(0);
    EXPECT_EQ(counts.back(), int32_t(rows.size()));
    EXPECT_GT(counts.back(), 0);
}

TEST_F(ListViewFixture, AScrollPositionNotYetKnownIsTriedAgainEvery500ms) {
    resetPeople();
    settle();
    const int fixed = view.grid().getFixedRows();
    view.grid().setCurrent(0, fixed + 7);
    // A row outside the list's window has no position yet.
    view.updateScrollPosition(fixed + 5000);
    EXPECT_TRUE(view.isUpdateScrollActive());
    timers.advance(499);
    EXPECT_TRUE(view.isUpdateScrollActive());
    timers.advance(1);
    // Tried again for the current row (Olsen, the last): found, and the timer is off.
    EXPECT_FALSE(view.isUpdateScrollActive());
    EXPECT_EQ(view.getScrollPos(), TZTListViewModel::kScrollMax);
}

TEST_F(ListViewFixture, AChangedSortValueRebuildsTheViewAsItWas) {
    resetPeople();
    settle();
    // Sorted by Town (the search in its column moves the order there), Name 150 wide.
    view.setSearch(1, ">A");
    settle();
    ASSERT_EQ(view.search().getOrderCol(), 1);
    view.setColWidth(0, 150);
    const int fixed = view.grid().getFixedRows();
    int haug = -1;
    for (int r = fixed; r < view.grid().getRowCount(); ++r)
        if (view.getCellText(0, r) == "Haug") haug = r;
    ASSERT_GE(haug, 0);
    view.grid().setCurrent(0, haug);
    ASSERT_EQ(view.getCurrentRecordID(), db.records[7]);
    const uint32_t generation = view.getGeneration();

    ZTRefreshInfo ri;
    db.moveTo(db.records[7], "Bergen", &ri);
    view.refresh(&ri, nullptr);
    EXPECT_NE(view.getGeneration(), generation);
    settle();
    EXPECT_EQ(view.search().edit(1).Text, ">A");
    EXPECT_EQ(view.search().getOrderCol(), 1);
    EXPECT_EQ(view.getColWidth(0), 150);
    EXPECT_EQ(view.getCurrentRecordID(), db.records[7]);
    EXPECT_EQ(view.getCurrentVal(1), "Bergen");
    // Bergen sorts before every Oslo.
    EXPECT_EQ(view.getCellText(1, fixed), "Bergen");
}

TEST_F(ListViewFixture, AChangeOfAnotherShownFieldRedrawsOnlyItsRow) {
    resetPeople();
    settle();
    (void)column(1);  // the rows as a painted view has read them
    std::vector<TGridRect> redrawn;
    view.grid().OnInvalidate = [&](const TGridRect& r) { redrawn.push_back(r); };
    const uint32_t generation = view.getGeneration();
    ZTRefreshInfo ri;
    db.moveTo(db.records[0], "Bergen", &ri);  // Olsen's town; the list is sorted by name
    view.refresh(&ri, nullptr);
    EXPECT_EQ(view.getGeneration(), generation);
    EXPECT_FALSE(view.isWaiting());
    const int olsen = view.grid().getFixedRows() + 7;
    ASSERT_FALSE(redrawn.empty());
    for (const TGridRect& r : redrawn) {
        EXPECT_EQ(r.Top, olsen);
        EXPECT_EQ(r.Bottom, olsen);
    }
    EXPECT_EQ(view.getCellText(1, olsen), "Bergen");
}

TEST_F(ListViewFixture, InATrashSetDeleteRestoresAndInsertIsRefused) {
    ZTSetDef def(db.file.get(), db.file->getFieldCache());
    def.read(db.people);
    const uint32_t trash = def.getTrashID(true, "Trash", nullptr);
    ASSERT_NE(trash, 0u);
    db.file->setAccess(15);
    ZTSet fields = db.peopleFields();
    fields.setID(trash);
    view.reset(db.file.get(), &fields, db.file->getFieldCache(), nullptr, false, 0, nullptr, true,
               false);
    settle();
    ASSERT_TRUE(view.isValid());
    ASSERT_TRUE(view.isTrashSet());
    const TListMenuState m = view.menuState();
    EXPECT_STREQ(m.deleteCaption, "Restore rec&ord(s)");
    EXPECT_TRUE(m.del);
    EXPECT_FALSE(m.insert);
    int restores = 0, deletes = 0, inserts = 0;
    view.OnRecordRestore = [&] { ++restores; };
    view.OnRecordDelete = [&] { ++deletes; };
    view.OnRecordInsert = [&](uint32_t) { ++inserts; };
    EXPECT_TRUE(view.gridKey(qv::key::kDelete));
    EXPECT_TRUE(view.gridKey(qv::key::kInsert));
    EXPECT_FALSE(view.menuInsert());
    EXPECT_EQ(restores, 1);
    // In the main window Restore needs the set right as well.
    MenuState s;
    s.hasFile = s.usable = s.hasSet = s.hasRecord = s.trash = s.writable = true;
    view.OnMenuState = [&s] { return s; };
    EXPECT_FALSE(view.menuState().del);
    EXPECT_FALSE(view.menuDelete());
    s.canS = true;
    EXPECT_TRUE(view.menuState().del);
    EXPECT_STREQ(view.menuState().deleteCaption, "Restore rec&ord(s)");
    EXPECT_FALSE(view.menuState().insert);
    EXPECT_TRUE(view.menuDelete());
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(inserts, 0);
}

TEST_F(ListViewFixture, APreferencesNoticeAsksForTheRowHeightsWhateverItsObject) {
    std::vector<uint32_t> posted;
    view.post = [&](uint32_t msg, uint32_t, int32_t, uint32_t) { posted.push_back(msg); };
    for (uint32_t prefsObject : {0u, 77u}) {
        posted.clear();
        ZTRefreshInfo ri;
        ri.addByID(0xFFFFFFFF, 0xFFFFFFFD, prefsObject, 0);
        view.refresh(&ri, nullptr);
        EXPECT_EQ(posted, std::vector<uint32_t>{TZTListViewModel::WMUpdateHeight}) << prefsObject;
    }
    // The heights follow the font's pixel size; the search row is 4 pixels taller.
    view.setFontPixelSize(20);
    EXPECT_EQ(view.grid().getDefaultRowHeight(), 26);
    EXPECT_EQ(view.grid().getRowHeight(view.searchRow()), 30);
}

TEST_F(ListViewFixture, APhotoOfAnotherColumnCountRestoresNoColumnAndAGoneFieldHasNoTitle) {
    resetPeople();
    settle();
    view.setSearch(0, "Aa");
    settle();
    ZTPhoto photo(phWrite);
    photo.reset(phWrite, view.PhotoUser);
    view.snapShot(&photo);
    view.emptyCache();
    ZTSet nameOnly = db.peopleFields();
    nameOnly.truncate(1);
    view.reset(db.file.get(), &nameOnly, db.file->getFieldCache(), &photo, false, 0, nullptr, true,
               false);
    settle();
    EXPECT_EQ(view.search().edit(0).Text, "");
    EXPECT_EQ(column(0).size(), 8u);

    resetPeople();
    settle();
    EXPECT_EQ(view.getTitleText(1), "Town");
    ZTRefreshInfo ri;
    ASSERT_TRUE(db.file->deleteRecord(db.town, &ri));
    db.file->dispatchRefresh(&ri, nullptr);  // as the window's broadcast does first
    view.refresh(&ri, nullptr);
    EXPECT_EQ(view.getTitleText(1), "");
}

// However it is emptied (a database chosen in the tree, nothing chosen, its database closing),
// the view no longer names the set it showed: a title naming it over no rows reads as that set
// being empty.
TEST_F(ListViewFixture, AnEmptiedViewNamesNoSet) {
    const std::vector<std::function<void()>> empty = {
        [&] {
            view.reset(db.file.get(), 0, db.file->getFieldCache(), nullptr, false, 0, false, false);
        },
        [&] { view.reset(nullptr, 0, nullptr, nullptr, false, 0, false, false); },
        [&] { view.dropFile(db.file.get()); },
        [&] { view.emptyCache(); },
    };
    for (size_t i = 0; i < empty.size(); ++i) {
        SCOPED_TRACE(i);
        resetPeople();
        settle();
        ASSERT_EQ(view.getTitle(), "Set - People");
        int titles = 0;
        view.OnTitleChanged = [&] { ++titles; };
        empty[i]();
        EXPECT_FALSE(view.isValid());
        EXPECT_EQ(view.getTitle(), "Set");
        EXPECT_EQ(titles, 1);
        EXPECT_EQ(view.getRecordCount(), 0);
        view.OnTitleChanged = nullptr;
    }
}

TEST_F(ListViewFixture, ADatabaseClosingEmptiesTheViewAndDropsWhatItsWorkerPosted) {
    resetPeople();
    const uint32_t old = view.getGeneration();
    view.dropFile(db.file.get());
    EXPECT_FALSE(view.isValid());
    EXPECT_EQ(view.listCache().getCount(), 0);
    // Its search ended with it; the walk's own end comes too late to count.
    EXPECT_EQ(queryEnds, 1);
    view.handleMessage(TZTListViewModel::WMDesynCallback, 11, 0, old);
    view.handleMessage(TZTListViewModel::WMDesynCallback, 15, 0, old);
    pump.processMessages();
    EXPECT_EQ(queryEnds, 1);
    EXPECT_FALSE(view.isValid());
}

}  // namespace
