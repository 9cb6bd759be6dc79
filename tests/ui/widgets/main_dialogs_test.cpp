// Maintenance and record deletion in the real main window, offscreen: the menus and the tree's
// items reach the dialogs, the jobs close and reopen the database in every view (the lists'
// searches too), and the lists' delete and restore run the deletion dialog on their result.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "dialogs/forms/frm_dlg_import.h"
#include "dialogs/models/dlg_delrec.h"
#include "dialogs/models/dlg_import.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/main/zt_reg_file.h"
#include "ztdb/file/ztids.h"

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
    EXPECT_EQ(record->actions()[0]->text(), "&Delete");
    EXPECT_EQ(record->actions()[1]->text(), "&Restore");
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

}  // namespace

// File > "&Import..." and "Import &ODBC..." stand under "&Close database", follow the database's
// S and F accesses, and the tree shows its import item; Import... opens one dialog for each file
// chosen, in order, each on the active set's database, and the import writes its set.
TEST_F(MainDialogsTest, ImportMenusOpenOneDialogForEachFileInOrder) {
    auto* file = form->menuBar()->findChild<QMenu*>("MNFile");
    ASSERT_NE(file, nullptr);
    const QList<QAction*> actions = file->actions();
    const qsizetype close = actions.indexOf(form->closeDatabaseAction());
    ASSERT_GE(close, 0);
    ASSERT_LT(close + 2, actions.size());
    EXPECT_EQ(actions[close + 1], form->importAction());
    EXPECT_EQ(actions[close + 2], form->importOdbcAction());
    EXPECT_EQ(form->importAction()->text(), "&Import...");
    EXPECT_EQ(form->importOdbcAction()->text(), "Import &ODBC...");
    enterFirstSet();
    form->updateDialogMenus();
    EXPECT_TRUE(form->importAction()->isEnabled());
    EXPECT_TRUE(form->importOdbcAction()->isEnabled());
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvImport));
    alpha()->setAccess(qv::reg_file::kRead | qv::reg_file::kModify);
    form->updateDialogMenus();
    EXPECT_FALSE(form->importAction()->isEnabled());
    EXPECT_FALSE(form->importOdbcAction()->isEnabled());
    alpha()->setAccess(qv::reg_file::kAllAccess);
    form->updateDialogMenus();

    const std::string a = folder / "a.csv", b = folder / "b.txt";
    std::ofstream(a) << "Name,Town\nAnn,Paris\n";
    std::ofstream(b) << "Name\tTown\nBob\tNice\n";
    services.dialogs.expectOpenFiles({a, b});
    std::vector<std::string> order;
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& import = static_cast<qv::TfrmDlgImportModel&>(f);
        order.push_back(import.setName());
        EXPECT_EQ(import.destination(), alpha());
        if (order.size() == 1)
            import.wizard().btnFinishedClick();
        else
            import.wizard().btnCancelClick();
    };
    form->importAction()->trigger();
    EXPECT_EQ(order, (std::vector<std::string>{"a.csv imported", "b.txt imported"}));
    EXPECT_TRUE(services.dialogs.done());
    QV_TRY_VERIFY(form->jobs().size() == 0);
    EXPECT_NE(alpha()->findSet("a.csv imported"), 0u);
    EXPECT_EQ(alpha()->findSet("b.txt imported"), 0u);
}

// The import form shows its model and hands the user's changes to it: delimiters, a column
// unchecked, a set name typed; the grids hold the preview.
TEST_F(MainDialogsTest, TheImportFormFollowsItsModel) {
    enterFirstSet();
    const std::string path = folder / "c.txt";
    std::ofstream(path) << "Name,Town\nAnn,Paris\nBob,Nice\n";
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& model = static_cast<qv::TfrmDlgImportModel&>(f);
        qv::TfrmDlgImport window(model, nullptr);
        EXPECT_EQ(window.windowTitle(), "Importation");
        EXPECT_TRUE(window.rbTab()->isChecked());
        EXPECT_EQ(window.formatGrid()->rowCount(), 3);
        EXPECT_EQ(window.formatGrid()->columnCount(), 1);
        window.rbComma()->click();
        EXPECT_TRUE(model.commaMode());
        EXPECT_EQ(window.formatGrid()->columnCount(), 2);
        EXPECT_EQ(window.formatGrid()->item(1, 1)->text(), "Paris");
        ASSERT_EQ(window.clColumns()->count(), 2);
        EXPECT_EQ(window.clColumns()->item(1)->text(), "Town");
        window.clColumns()->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(model.checkedCount(), 1);
        EXPECT_EQ(window.fieldsGrid()->columnCount(), 1);
        EXPECT_EQ(window.fieldsGrid()->horizontalHeaderItem(0)->text(), "Name");
        window.edSetName()->setFocus();
        window.edSetName()->selectAll();
        QTest::keyClicks(window.edSetName(), "Guests");
        EXPECT_EQ(model.setName(), "Guests");
        EXPECT_TRUE(window.rbNewSet()->isChecked());
        model.wizard().btnFinishedClick();
    };
    form->importFile(path);
    QV_TRY_VERIFY(form->jobs().size() == 0);
    const uint32_t guests = alpha()->findSet("Guests");
    ASSERT_NE(guests, 0u);
}
