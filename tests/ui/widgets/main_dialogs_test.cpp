// Maintenance and record deletion in the real main window, offscreen: the menus and the tree's
// items reach the dialogs, the jobs close and reopen the database in every view (the lists'
// searches too), and the lists' delete and restore run the deletion dialog on their result.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "dialogs/models/dlg_delrec.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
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
    // The toolbar's delete button opens the same dialog.
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        EXPECT_EQ(f.formName(), "TfrmDlgDelRec");
        f.wizardCancel();
    };
    qv::TZTButton* del = form->toolbar()->button(6);
    QV_TRY_VERIFY(del->model().getEnabled());
    QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shown, 1);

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

// File > "Preferences...": Apply reaches the views at once and the store; Cancel afterwards
// keeps what was applied.
TEST_F(MainDialogsTest, PreferencesAppliedReachTheViewsAndTheStore) {
    enterFirstSet();
    const qv::StoredFont chosen{"DejaVu Serif", 17, qv::kFontItalic};
    services.dialogs.expectFont(chosen);
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& prefs = static_cast<qv::TfrmDlgPrefsModel&>(f);
        EXPECT_TRUE(prefs.chooseFont());
        f.wizardApply();
        f.wizardCancel();
    };
    ASSERT_TRUE(form->preferencesAction()->isEnabled());
    form->preferencesAction()->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(form->prefs().getFontSize(), 17);
    for (QWidget* view : {static_cast<QWidget*>(form->treeView()), form->view(qv::ViewId::list1),
                          form->view(qv::ViewId::rec1)}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_EQ(view->font().pointSize(), 17);
        EXPECT_TRUE(view->font().italic());
    }
    qv::ZTPrefs stored;
    stored.read(services.store);
    EXPECT_EQ(stored.getFont(), form->prefs().getFont());
    EXPECT_TRUE(services.dialogs.done());
}

}  // namespace
