// The list views in the real main window, offscreen: a set chosen in the tree shows in the
// active pair's list, which takes the focus; Ctrl+A reaches it; each set keeps its list layout
// in the database's record; the lists' part of the snapshot; a closed database empties them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/main/main_settings_model.h"
#include "ui/snapshot/zt_photo.h"

namespace {

using qv::TZTListView;
using qv::ZTTreeNode;

class ListWindowTest : public testing::Test {
  protected:
    // Builds Alpha with two sets, People holding all four records and Places holding none. It then
    // stores Alpha.ZT as File0 under the last-files key before the form is made, and takes the
    // tree's first root as Alpha's node.
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name", "Town"});
            places = a.set("Places", {"Town"});
            for (const char* name : {"Olsen", "Berg", "Aas", "Dahl"})
                a.record({{"Name", name}, {"Town", "Oslo"}}, {people});
            // Checked while the builder is still in scope, so a failed build stops the test with
            // the builder's error.
            ASSERT_TRUE(a.ok()) << a.error();
        }
        {
            qv::Registry reg(services.store);
            ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
            ASSERT_EQ(reg.writeString("File0", folder / "Alpha.ZT"), qv::RegResult::ok);
        }
        // The form is only constructed after the registry entry exists, since the tree's first
        // root must be Alpha.
        form = std::make_unique<qv::TMainForm>(services.context);
        form->resize(800, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        tree = &form->treeView()->model();
        alpha = tree->roots().front().get();
    }
    void TearDown() override { form.reset(); }
    TZTListView* list() { return form->listView(0); }
    // Reads column 0 from the first row below the fixed title rows to the last row, so it returns
    // only the records' names, in their displayed order.
    std::vector<std::string> names(TZTListView* view) {
        std::vector<std::string> out;
        qv::TZTListViewModel& m = view->model();
        for (int r = m.grid().getFixedRows(); r < m.grid().getRowCount(); ++r)
            out.push_back(m.getCellText(0, r));
        return out;
    }
    // Enter in the tree on the database: it expands and its first set is chosen.
    void enterFirstSet() {
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        // Four is every record of People, so the wait ends only once the whole set is loaded and
        // no fetch is pending.
        QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                      list()->model().getRecordCount() == 4);
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    ZTTreeNode* alpha = nullptr;
    uint32_t people = 0, places = 0;
};

TEST_F(ListWindowTest, TheChosenSetShowsInTheActiveListWhichTakesTheFocusAndSelectsAll) {
    ASSERT_NE(list(), nullptr);
    // Before any set is chosen the list is empty, and Second Window stays disabled until one is.
    EXPECT_FALSE(list()->model().isValid());
    EXPECT_FALSE(form->action(qv::MenuItem::MNSecondWindow)->isEnabled());
    EXPECT_EQ(form->view(qv::ViewId::list1), list());
    enterFirstSet();
    EXPECT_EQ(list()->model().getSetID(), people);
    // The records were written as Olsen, Berg, Aas, Dahl; the list shows them sorted by name.
    EXPECT_EQ(names(list()), (std::vector<std::string>{"Aas", "Berg", "Dahl", "Olsen"}));
    EXPECT_EQ(list()->title()->ZTTitle(), "Set - People");
    QV_TRY_VERIFY(list()->focused());
    EXPECT_EQ(form->title(qv::ViewId::list1), list()->title());
    EXPECT_EQ(list()->title()->ZTTitleStatus(), qv::tlsFocus);
    EXPECT_TRUE(form->action(qv::MenuItem::MNSecondWindow)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNSelectAll)->isEnabled());
    // The row the list announces (after its delay) is the active slot's record.
    services.timers.advance(100);
    QV_TRY_COMPARE(form->model().viewState().active().recordID,
                   list()->model().getCurrentRecordID());

    // The first search edit has the focus; Ctrl+A asks it, and it toggles SelectAll.
    EXPECT_EQ(QApplication::focusWidget(), list()->searchEdit(0));
    // The first Ctrl+A goes to the search edit and turns SelectAll on, pressing the All button and
    // moving the focus to the grid. A second Ctrl+A on the grid turns it off again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QV_TRY_VERIFY(list()->model().SelectAll());
    EXPECT_TRUE(list()->btnAll()->model().getDown());
    EXPECT_TRUE(list()->grid()->hasFocus());
    QTest::keyClick(list()->grid(), Qt::Key_A, Qt::ControlModifier);
    QV_TRY_VERIFY(!list()->model().SelectAll());
}

TEST_F(ListWindowTest, EachSetKeepsItsListLayoutInTheDatabasesRecord) {
    enterFirstSet();
    // Width 222 belongs to People. Leaving for Places must write People's layout under the
    // database's key plus "small_photo" and the set's ID, which the read-only open checks.
    list()->model().setColWidth(0, 222);
    tree->select(tree->scanSet(alpha, places));
    QV_TRY_VERIFY(list()->model().getSetID() == places);
    const std::string key =
        qv::TZTRegFile::keyOf(folder / "Alpha") + "\\small_photo\\" + std::to_string(people);
    {
        qv::Registry reg(services.store);
        EXPECT_EQ(reg.openKeyReadOnly(key), qv::RegResult::ok);
    }
    // Width 150 is set while Places is shown. Returning to People restores 222 without re-sorting,
    // and Places then gets back its own 150.
    list()->model().setColWidth(0, 150);
    tree->select(tree->scanSet(alpha, people));
    QV_TRY_VERIFY(list()->model().getSetID() == people && !list()->model().isWaiting());
    EXPECT_EQ(list()->model().getColWidth(0), 222);
    EXPECT_EQ(names(list()).front(), "Aas");
    tree->select(tree->scanSet(alpha, places));
    QV_TRY_VERIFY(list()->model().getSetID() == places);
    EXPECT_EQ(list()->model().getColWidth(0), 150);
}

TEST_F(ListWindowTest, TheListsWriteTheirSnapshotAndAClosedDatabaseEmptiesThem) {
    enterFirstSet();
    qv::ZTPhoto photo(qv::phWrite);
    // The snapshot is written and then read back. User ID 3 has data, but ID 5 is already at its
    // end because the lower pair of views is hidden.
    photo.reset(qv::phWrite, 1);
    form->snapShot(&photo);
    photo.setMode(qv::phRead);
    photo.restart(qv::rsStart);
    photo.setUserID(3);
    EXPECT_FALSE(photo.isEnd());
    photo.restart(qv::rsStart);
    photo.setUserID(5);  // the lower pair is hidden
    EXPECT_TRUE(photo.isEnd());

    // Closing the database leaves the list invalid with an empty cache, and Select All disabled.
    form->MNCloseDatabaseClick();
    EXPECT_FALSE(list()->model().isValid());
    EXPECT_EQ(list()->model().listCache().getCount(), 0);
    EXPECT_FALSE(form->action(qv::MenuItem::MNSelectAll)->isEnabled());
}

}  // namespace
