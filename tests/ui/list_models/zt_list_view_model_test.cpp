// The list view's model over real threaded engine lists: the worker's posts travel through the
// headless pump, time through fake timers.
#include "ui/list/zt_list_view_model.h"

#include <gtest/gtest.h>

#include "list_database.h"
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

struct ListViewFixture : ::testing::Test {
    ListDatabase db{{"Olsen", "Berg", "Dahl", "Aas", "Moe", "Lund", "Kvam", "Haug"}};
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

    ListViewFixture() {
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
    ZTSet none(db.file.get(), 0);
    view.reset(db.file.get(), &none, nullptr, nullptr, false, 0, nullptr, false, false);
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
    resetPeople();  // the first walk's posts, if any, stay queued
    view.handleMessage(TZTListViewModel::WMDesynCallback, 15, 0, old);
    EXPECT_EQ(queryEnds, 0);
    EXPECT_TRUE(view.getInitialSelection());
    settle();
    EXPECT_EQ(queryEnds, 1);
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
    EXPECT_TRUE(view.gridKey(eSearchKey::Delete, false));
    EXPECT_EQ(deletes, 1);
}

}  // namespace
