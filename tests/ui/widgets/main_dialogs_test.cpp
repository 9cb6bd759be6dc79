// Export, maintenance and record deletion in the real main window, offscreen: the menus and the
// tree's items reach the dialogs, the jobs close and reopen the database in every view (the lists'
// searches too), and the lists' delete and restore run the deletion dialog on their result.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dialogs/models/dlg_delrec.h"
#include "dialogs/models/dlg_export.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"

namespace {

// Runs a script on each form instead of showing it.
struct ScriptForms : qv::DialogForms {
    std::function<void(qv::TDlgFormModel&)> script;
    int showModal(qv::TDlgFormModel& form) override {
        if (script) script(form);
        return form.modalResult();
    }
};

class MainDialogsTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name"});
            for (int i = 1; i <= 6; ++i)
                ids.push_back(a.record({{"Name", "p" + std::to_string(i)}}, {people}));
            ASSERT_TRUE(a.ok()) << a.error();
        }
        {
            qv::Registry reg(services.store);
            ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
            ASSERT_EQ(reg.writeString("File0", folder / "Alpha.ZT"), qv::RegResult::ok);
        }
        form = std::make_unique<qv::TMainForm>(services.context);
        form->setDialogForms(&forms);
        form->resize(800, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        tree = &form->treeView()->model();
    }
    void TearDown() override { form.reset(); }
    qv::TZTListView* list() { return form->listView(0); }
    void enterFirstSet() {
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                      list()->model().getRecordCount() == int(ids.size()));
    }
    ZTFile* alpha() { return form->fileCache().find((folder / "Alpha").c_str()); }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    uint32_t people = 0;
    std::vector<uint32_t> ids;
};

TEST_F(MainDialogsTest, TheMenusAndTheTreesItemsOfTheDialogs) {
    EXPECT_EQ(form->maintenanceAction()->text(), "&Maintenance...");
    auto* record = form->menuBar()->findChild<QMenu*>("MNRecord");
    ASSERT_NE(record, nullptr);
    QStringList items;
    for (QAction* a : record->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"&New", "&Delete", "&Save now", "&Restore"}));
    EXPECT_EQ(form->deleteSetAction()->text(), "&Delete");
    EXPECT_EQ(form->restoreSetAction()->text(), "&Restore all");
    EXPECT_EQ(form->emptyTrashAction()->text(), "&Empty trash");
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->maintenanceAction()->isEnabled());
    EXPECT_TRUE(form->deleteSetAction()->isEnabled());
    EXPECT_FALSE(form->restoreSetAction()->isEnabled());
    EXPECT_FALSE(form->emptyTrashAction()->isEnabled());
    EXPECT_FALSE(form->restoreRecordsAction()->isEnabled());

    // The tree's items that open dialogs show now that the window answers them.
    const qv::ZTTreePopupState popup = tree->popupState();
    EXPECT_TRUE(popup.isVisible(qv::TreePopupItem::tvDelete));
}

// The job's close takes the database from the lists' searches as well: the worker's copy gets it
// to itself, and the views have it back afterwards.
TEST_F(MainDialogsTest, MaintenanceClosesTheListsSearchesAndGivesTheDatabaseBack) {
    enterFirstSet();
    const std::string path = alpha()->getFullPath();
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& maint = static_cast<qv::TfrmDlgMaintModel&>(f);
        EXPECT_TRUE(maint.currentFileEnabled());
        maint.compress = true;
        maint.verify = true;
        maint.wizard().btnOKClick();
    };
    form->maintenanceAction()->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(services.dialogs.done());  // no "already in use"
    QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0);
    ASSERT_NE(alpha(), nullptr);
    EXPECT_TRUE(alpha()->isUsable());
    QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                  list()->model().getRecordCount() == int(ids.size()));
}

// What was typed into the record view is written before maintenance takes the database; the
// record view lets go of it meanwhile and shows the record again afterwards.
TEST_F(MainDialogsTest, MaintenanceWritesTheRecordBeingEditedFirst) {
    enterFirstSet();
    services.timers.advance(100);
    qv::TZTRecViewModel& rec = form->recView(0)->model();
    QV_TRY_VERIFY(rec.isValid() && rec.getCurrentRecordID() == ids[0]);
    rec.grid().setCurrent(2, 0);
    qv::TZTMemo* editor = form->recView(0)->reLiner();
    QV_TRY_VERIFY(editor->isVisible());
    editor->selectAll();
    editor->insertPlainText("p1 edited");
    ASSERT_TRUE(rec.isModified());
    forms.script = [&](qv::TDlgFormModel& f) {
        // The edits are stored before the dialog shows.
        ZTRecord r(alpha(), static_cast<const ZTSet*>(nullptr), alpha()->getFieldCache(), nullptr);
        r.read(ids[0]);
        EXPECT_TRUE(r.loadValues(0) && std::string(r.getText(0)) == "p1 edited");
        static_cast<qv::TfrmDlgMaintModel&>(f).wizard().btnOKClick();
    };
    form->maintenanceAction()->trigger();
    QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0);
    EXPECT_FALSE(rec.isModified());
    QV_TRY_VERIFY(rec.isValid() && rec.getCurrentRecordID() == ids[0] &&
                  rec.getVal(0) == "p1 edited");
}

TEST_F(MainDialogsTest, TheListsDeleteAndRestoreRunTheDialogOnItsResult) {
    enterFirstSet();
    forms.script = [](qv::TDlgFormModel& f) {
        auto& del = static_cast<qv::TfrmDlgDelRecModel&>(f);
        del.setSelectedOnly(false);  // all records of the set
        del.btnOKClick();
    };
    ASSERT_TRUE(list()->model().OnRecordDelete);
    list()->model().OnRecordDelete();
    QV_TRY_VERIFY(form->jobs().size() == 0 && alpha() &&
                  alpha()->findName(ztid::kSetName, "People trash") != 0);
    const uint32_t trash = alpha()->findName(ztid::kSetName, "People trash");
    ZTArray<uint32_t> sets;
    alpha()->getRecordSets(ids[0], &sets);
    ASSERT_EQ(sets.size, 1u);
    EXPECT_EQ(sets.data[0], trash);
}

// File > "Export..." exports the list's result, and the tree's item the selected set.
TEST_F(MainDialogsTest, ExportFromTheMenuAndFromTheTree) {
    form->updateMenus();
    EXPECT_EQ(form->exportAction()->text(), "&Export...");
    EXPECT_FALSE(form->exportAction()->isEnabled());  // no set yet
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->exportAction()->isEnabled());
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvExport));

    const std::string text = folder / "people";
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& wizard = static_cast<qv::TfrmDlgExportModel&>(f);
        EXPECT_EQ(wizard.windowCaption(), "Export from People");
        wizard.setFileName(text);
        wizard.wizardFinished();
    };
    form->exportAction()->trigger();
    EXPECT_EQ(shown, 1);
    QV_TRY_VERIFY(form->jobs().size() == 0 && std::filesystem::exists(text + ".txt"));
    std::string bytes;
    {
        std::ifstream in(text + ".txt", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes, "Name\r\np1\r\np2\r\np3\r\np4\r\np5\r\np6\r\n");

    const std::string table = folder / "people.dbf";
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& wizard = static_cast<qv::TfrmDlgExportModel&>(f);
        wizard.setFileName(table);
        wizard.wizardFinished();
    };
    ASSERT_TRUE(tree->OnExport);
    tree->OnExport(tree);
    QV_TRY_VERIFY(form->jobs().size() == 0 && std::filesystem::exists(table));
    EXPECT_TRUE(services.dialogs.done());
}

}  // namespace
