// Backups in the real main window, offscreen, on fake timers and fake input: File > Backup...
// and the tree's item, the restore of a ".ztz" the open routine gets, and the automatic backup
// the idle timer starts, the views keeping their set afterwards.

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "dialogs/backup/dlg_backup.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "tests/backup/backup_helpers.h"

namespace {

using mainfixture::ScriptForms;

class MainBackupTest : public testing::Test {
  protected:
    // Alpha with People p1..p6, due for its automatic backup when autoChanges > 20 (a database
    // without a record of its own in the settings has the automatic backup option).
    void open(int autoChanges) {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name"});
            for (int i = 1; i <= 6; ++i)
                (void)a.record({{"Name", "p" + std::to_string(i)}}, {people});
            ASSERT_TRUE(a.ok()) << a.error();
        }
        {
            ZTFile file((folder / "Alpha").c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ASSERT_TRUE(file.checkAutoBackup(0));
            for (int i = 0; i < autoChanges; ++i) ASSERT_NE(file.newRecordID(), 0u);
        }
        form = mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
        ASSERT_NE(form, nullptr);
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        QV_TRY_VERIFY(list().isValid() && !list().isWaiting() && list().getRecordCount() == 6);
    }
    void TearDown() override { form.reset(); }
    qv::TZTListViewModel& list() { return form->listView(0)->model(); }
    ZTFile* alpha() { return form->fileCache().find((folder / "Alpha").c_str()); }
    void waitJobs() {
        QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0 &&
                      form->ztStatusBar()->getProgressBarCount() == 0);
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form;
    uint32_t people = 0;
};

}  // namespace

TEST_F(MainBackupTest, FileBackupAndTheOpenOfAnArchiveRunTheDialog) {
    open(0);
    // File > "&Backup..." before "&Maintenance...", and the tree's item, both usable.
    auto* file = form->menuBar()->findChild<QMenu*>("MNFile");
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const auto at = items.indexOf(form->action(qv::MenuItem::MNBackup));
    ASSERT_GE(at, 0);
    EXPECT_EQ(items[at + 1], form->action(qv::MenuItem::MNMaintenance));
    EXPECT_EQ(form->action(qv::MenuItem::MNBackup)->text(), "&Backup...");
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNBackup)->isEnabled());

    const std::string archive = folder / "Alpha.ztz";
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& backup = static_cast<qv::TfrmDlgBackupModel&>(f);
        EXPECT_EQ(backup.formCaption(), "Backup");
        EXPECT_EQ(backup.label(), "Backup to file:");
        EXPECT_EQ(backup.fileName(), archive);
        backup.includeIndexes = true;
        backup.wizard().btnOKClick();
    };
    form->action(qv::MenuItem::MNBackup)->trigger();
    waitJobs();
    EXPECT_EQ(archiveNames(archive), "Alpha.IX\nAlpha.IX2\nAlpha.ZT\nAlpha.ZT2\n");
    QV_TRY_VERIFY(list().isValid() && !list().isWaiting() && list().getRecordCount() == 6);

    // The archive opened: the restore asks about Alpha.ZT and puts the tables back.
    ASSERT_NE(alpha(), nullptr);
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& restore = static_cast<qv::TfrmDlgBackupModel&>(f);
        EXPECT_EQ(restore.formCaption(), "Restore");
        EXPECT_EQ(restore.label(), "Restore to file:");
        EXPECT_EQ(restore.fileName(), folder / "Alpha.ZT");
        restore.wizard().btnOKClick();
    };
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x31,
                                      "Replace the existing file " + (folder / "Alpha.ZT") + "?",
                                      "Restore");
    form->openByExtension(archive);
    waitJobs();
    EXPECT_TRUE(services.dialogs.done());
    ASSERT_NE(alpha(), nullptr);
    EXPECT_TRUE(alpha()->isUsable());
    EXPECT_TRUE(dbcheck::checkDatabase(folder / "Alpha").sound());

    // The tree's Backup... shows on the database's node.
    form->treeView()->model().setSelectedFile(alpha());
    EXPECT_TRUE(form->treeView()->model().popupState().isVisible(qv::TreePopupItem::tvBackup));
}

TEST_F(MainBackupTest, TheIdleTimerBacksUpADueDatabaseAndTheViewsKeepTheirSet) {
    open(21);
    const std::string archive = folder / "Auto-backup of Alpha.ztz";
    // Input at tick 100 puts it off: nothing at the 120th tick from the start.
    services.timers.advance(100 * 2000);
    services.activity.act();
    services.timers.advance(119 * 2000);
    EXPECT_EQ(form->ztStatusBar()->getProgressBarCount(), 0);
    EXPECT_EQ(form->idleWork().counter(), 238);
    services.timers.advance(2000);
    // The backup's entry comes and goes.
    QV_TRY_VERIFY(form->ztStatusBar()->getProgressBarCount() == 1 ||
                  std::filesystem::exists(archive));
    waitJobs();
    EXPECT_EQ(archiveNames(archive), "Alpha.ZT\nAlpha.ZT2\n");
    QV_TRY_VERIFY(list().isValid() && !list().isWaiting() && list().getRecordCount() == 6);
    EXPECT_EQ(form->model().viewState().active().setID, people);
}
