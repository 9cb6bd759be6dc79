// The tree's membership check boxes in the real main window, offscreen, with real jobs: with
// several records marked in the list a box acts on all of them, with one on the current record.

#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ztdb/file/ztids.h"

namespace {

class MainMembershipTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name"});
            team = a.set("Team", {"Name"});
            for (const char* name : {"p1", "p2", "p3", "p4"}) {
                std::vector<uint32_t> sets{people};
                if (std::string(name) == "p2") sets.push_back(team);
                ids.push_back(a.record({{"Name", name}}, sets));
            }
            ASSERT_TRUE(a.ok()) << a.error();
        }
        form = formOpening(services, folder / "Alpha.ZT");
        tree = &form->treeView()->model();
        enterFirstSet(*form, services, 4);
        ASSERT_EQ(form->model().viewState().active().recordID, ids[0]);
    }
    void TearDown() override { form.reset(); }
    ZTFile* alpha() { return form->model().viewState().active().database; }
    // The records of ids in the set, by name.
    std::set<std::string> members(uint32_t set) {
        std::set<std::string> out;
        for (size_t i = 0; i < ids.size(); ++i) {
            ZTArray<uint32_t> sets;
            alpha()->getRecordSets(ids[i], &sets);
            if (sets.find(set) >= 0) out.insert("p" + std::to_string(i + 1));
        }
        return out;
    }
    // The first `count` rows of the list marked, the list focused as the user leaves it.
    void markRows(int count) {
        qv::TListGrid* grid = form->listView(0)->grid();
        grid->setFocus();
        for (int i = 1; i < count; ++i) QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        services.timers.advance(1000);
    }
    void click(uint32_t set, bool member) {
        ASSERT_TRUE(tree->OnChangeMbrStatCurRec);
        tree->OnChangeMbrStatCurRec(set, member);
        QV_TRY_VERIFY(form->jobs().size() == 0);
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    uint32_t people = 0, team = 0;
    std::vector<uint32_t> ids;
};

TEST_F(MainMembershipTest, ABoxActsOnEveryMarkedRecordAndLeavesThoseAlreadySo) {
    markRows(3);
    // p1..p3 join Team; p2, in it already, stays.
    click(team, false);
    QV_TRY_COMPARE(members(team), (std::set<std::string>{"p1", "p2", "p3"}));
    // Out again, into Team's trash; p4, never in it, goes to no trash.
    markRows(4);
    click(team, true);
    const uint32_t trash = alpha()->findName(ztid::kSetName, "Team trash");
    ASSERT_NE(trash, 0u);
    EXPECT_EQ(members(team), std::set<std::string>{});
    EXPECT_EQ(members(trash), (std::set<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(members(people), (std::set<std::string>{"p1", "p2", "p3", "p4"}));
}

TEST_F(MainMembershipTest, WithOneRecordMarkedTheBoxTogglesTheCurrentRecord) {
    markRows(1);
    click(team, false);
    EXPECT_EQ(members(team), (std::set<std::string>{"p1", "p2"}));
}

}  // namespace
