// The record views in the real main window, offscreen: the list's record shows in the record
// view under it; what was typed is written before the view shows another record and when the
// window closes; Save now, Undo and New.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/main/main_settings_model.h"
#include "ztdb/records/ztrecord.h"

namespace {

// The builder lives in its own scope, so it closes the database before the form opens it. ids
// keeps the build order, Berg, Aas and Dahl, while the list sorts by name.
class RecWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name", "Town"});
            for (const char* name : {"Berg", "Aas", "Dahl"})
                ids.push_back(a.record({{"Name", name}, {"Town", "Oslo"}}, {people}));
            ASSERT_TRUE(a.ok()) << a.error();
        }
        form = formOpening(services, folder / "Alpha.ZT");
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        // Return on the tree opens the People set in the first list, which is then polled until
        // all three records are loaded.
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        qv::TZTListViewModel& list = form->listView(0)->model();
        QV_TRY_VERIFY(list.isValid() && !list.isWaiting() && list.getRecordCount() == 3);
        selectSettles();
        ASSERT_EQ(rec().getCurrentRecordID(), ids[1]);  // Aas, the first by name
    }
    void TearDown() override { form.reset(); }
    qv::TZTRecViewModel& rec() { return form->recView(0)->model(); }
    // The list's selection settles and the record view follows it.
    void selectSettles() {
        // The record view follows the list through a timer; advancing the fake timers by 100 ms
        // lets it follow, and the poll waits until both show one record.
        services.timers.advance(100);
        QV_TRY_VERIFY(rec().isValid() && rec().getCurrentRecordID() ==
                                             form->listView(0)->model().getCurrentRecordID());
    }
    // Cell (2, 1) is Town's value. Select all makes the insert replace the old text instead of
    // adding to it.
    void typeTown(const char* town) {
        rec().grid().setCurrent(2, 1);
        qv::TZTMemo* editor = form->recView(0)->reLiner();
        QV_TRY_VERIFY(editor->isVisible());
        editor->selectAll();
        editor->insertPlainText(town);
        ASSERT_TRUE(rec().isModified());
    }
    std::string storedTown(uint32_t id) {
        // The record is read straight from the file through a separate ZTRecord, so this shows
        // what was written, not what the view holds; it gives an empty string when the values
        // cannot be loaded.
        ZTFile* file = form->model().viewState().slot(0).database;
        ZTRecord r(file, static_cast<const ZTSet*>(nullptr), file->getFieldCache(), nullptr);
        r.read(id);
        return r.loadValues(1) ? r.getText(1) : "";
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<qv::TMainForm> form;
    uint32_t people = 0;
    std::vector<uint32_t> ids;
};

// The edit stays pending until another record is chosen; Berg follows Aas by name, and Aas must
// then hold the typed town on disk with nothing left modified.
TEST_F(RecWindowTest, ChoosingAnotherRecordWritesThePendingEditsFirst) {
    typeTown("Bergen");
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNSaveNow)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNUndo)->isEnabled());
    form->listView(0)->model().selectNextRecord();
    selectSettles();
    EXPECT_EQ(rec().getCurrentRecordID(), ids[0]);  // Berg
    EXPECT_EQ(storedTown(ids[1]), "Bergen");
    EXPECT_FALSE(rec().isModified());
}

// Three phases run in turn: Save now writes Molde, Undo drops the unsaved Riga back to Molde, and
// closing the window writes Narvik.
TEST_F(RecWindowTest, SaveNowUndoAndTheWriteAtExit) {
    typeTown("Molde");
    form->action(qv::MenuItem::MNSaveNow)->trigger();
    EXPECT_EQ(storedTown(ids[1]), "Molde");
    EXPECT_FALSE(rec().isModified());

    typeTown("Riga");
    form->action(qv::MenuItem::MNUndo)->trigger();
    EXPECT_EQ(rec().getVal(1), "Molde");
    EXPECT_EQ(storedTown(ids[1]), "Molde");

    typeTown("Narvik");
    const uint32_t aas = ids[1];
    ZTFile* file = form->model().viewState().slot(0).database;
    const std::string path = file->getFullPath();
    form->close();
    // A fresh ZTFile reads the file after the form has closed it, so the check sees only what
    // reached the disk.
    ZTFile again(path.c_str());
    ASSERT_EQ(again.open(3, false), 3u);
    ZTRecord r(&again, static_cast<const ZTSet*>(nullptr), again.getFieldCache(), nullptr);
    r.read(aas);
    ASSERT_TRUE(r.loadValues(1));
    EXPECT_STREQ(r.getText(1), "Narvik");
}

TEST_F(RecWindowTest, CtrlZInTheEditorIsTheWindowsUndo) {
    typeTown("Riga");
    qv::TZTMemo* editor = form->recView(0)->reLiner();
    editor->setFocus();
    QV_TRY_VERIFY(editor->hasFocus());
    ASSERT_TRUE(form->action(qv::MenuItem::MNUndo)->isEnabled());
    // Ctrl+Z in the editor runs the window's Undo, not just the editor's own text undo, so the
    // edit is dropped and the value is Oslo again.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(rec().isModified());
    EXPECT_EQ(rec().getVal(1), "Oslo");
}

TEST_F(RecWindowTest, SynchronisedTheRecordViewFollowsTheListsColumn) {
    form->prefs().setSynchro(true);
    qv::TListGridModel& grid = form->listView(0)->model().grid();
    // With synchro on, the record view's current row follows the list's column: column 1, Town,
    // gives row 1, and column 0 gives row 0.
    for (int col : {1, 0}) {
        grid.setCurrent(col, grid.getRow());
        selectSettles();
        EXPECT_EQ(rec().currentRow(), col) << col;  // Town is the record's second value
    }
    // Another record: its value of the field.
    grid.setCurrent(1, grid.getRow());
    form->listView(0)->model().selectNextRecord();
    selectSettles();
    EXPECT_EQ(rec().currentRow(), 1);
}

TEST_F(RecWindowTest, NewMakesARecordOfTheSetThatItsListShows) {
    form->action(qv::MenuItem::MNNew)->trigger();
    // A new record has the ID 0 until it is saved.
    EXPECT_EQ(rec().getCurrentRecordID(), 0u);
    ASSERT_EQ(rec().valueCount(), 2);  // the set's fields, empty
    qv::TZTMemo* editor = form->recView(0)->reLiner();
    QV_TRY_VERIFY(editor->isVisible());
    editor->insertPlainText("Zeta");
    form->action(qv::MenuItem::MNSaveNow)->trigger();
    const uint32_t made = rec().getCurrentRecordID();
    ASSERT_NE(made, 0u);
    // After Save now, the record has an ID that is neither 0 nor all ones, and the list grows to
    // four records.
    EXPECT_NE(made, 0xFFFFFFFFu);
    qv::TZTListViewModel& list = form->listView(0)->model();
    QV_TRY_VERIFY(!list.isWaiting() && list.getRecordCount() == 4);
}

TEST_F(RecWindowTest, InsertInTheListOrOnTheTreesSetStartsANewRecord) {
    form->listView(0)->model().doInsertRecord();
    EXPECT_EQ(rec().getCurrentRecordID(), 0u);
    EXPECT_EQ(rec().valueCount(), 2);
    // Insert in the list also moves the focus to the record view.
    QV_TRY_VERIFY(form->recView(0)->focused());

    form->listView(0)->model().selectNextRecord();
    selectSettles();
    ASSERT_EQ(rec().getCurrentRecordID(), ids[0]);
    form->treeView()->setFocus();
    QV_TRY_VERIFY(form->treeView()->focused());
    // Insert on the tree's selected set starts a new record even while another record is shown.
    QTest::keyClick(form->treeView()->treeView(), Qt::Key_Insert);
    EXPECT_EQ(rec().getCurrentRecordID(), 0u);
    EXPECT_EQ(rec().valueCount(), 2);
}

}  // namespace
