// Backups end to end: the first instance in this process on a real X server (run under
// xvfb-run), its forms and boxes answered by clicks. The idle timer's ticks are given by the
// test (the program's own timer runs too, far too slowly to matter): at the 120th the database,
// changed 21 times, is backed up while the views keep their set; File > Backup... with Include
// Indexes writes four entries; opening the archive restores it after the question.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/program.h"
#include "dialogs/backup/frm_dlg_backup.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/run_command.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

using x11steps::click;
using x11steps::whenModal;

// Idle, and the status bar holds no job's entry.
bool idleWithNoProgress(qv::TMainForm& form) {
    return x11steps::idle(form) && form.ztStatusBar()->getProgressBarCount() == 0;
}

std::string names(const std::string& archive) {
    return runCommand("unzip -Z1 '" + archive + "'").first;
}

TEST(BackupX11Test, AutomaticBackupFileBackupAndTheRestoreOfTheArchive) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Notes";
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name"});
        for (int i = 1; i <= 6; ++i) (void)db.record({{"Name", "p" + std::to_string(i)}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_TRUE(file.checkAutoBackup(0));
        for (int i = 0; i < 21; ++i) ASSERT_NE(file.newRecordID(), 0u);
    }
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    tree->model().selectSet(file, people, false, true);
    qv::TZTListViewModel& list = form.listView(0)->model();
    auto showsPeople = [&] {
        return list.isValid() && list.getSetID() == people && !list.isWaiting() &&
               list.getRecordCount() == 6;
    };
    ASSERT_TRUE(QTest::qWaitFor(showsPeople, 20000));

    // The 120th idle tick: "Backing up (1/1)" comes and goes; the list shows People again.
    auto& bar = form.ztStatusBar()->model();
    std::string entry;
    auto changed = bar.OnChanged;
    bar.OnChanged = [&] {
        if (changed) changed();
        if (bar.getProgressBarCount() > 0 && entry.empty()) entry = bar.getProgressBar(0)->message;
    };
    form.idleWork().userActivity();
    for (int i = 0; i < 120; ++i) form.idleWork().tmIdleWaitTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleWithNoProgress(form); }, 60000));
    bar.OnChanged = changed;
    EXPECT_EQ(entry, "Backing up (1/1)");
    EXPECT_EQ(names(databases / "Auto-backup of Notes.ztz"), "Notes.ZT\nNotes.ZT2\n");
    ASSERT_TRUE(QTest::qWaitFor(showsPeople, 20000));
    EXPECT_EQ(form.model().viewState().active().setID, people);

    // File > Backup... with Include Indexes.
    const std::string archive = databases / "Notes.ztz";
    whenModal<qv::TfrmDlgBackup>([&](qv::TfrmDlgBackup* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Backup");
        EXPECT_EQ(dialog->lblFile()->text().toStdString(), "Backup to file:");
        EXPECT_EQ(dialog->edFileName()->text().toStdString(), archive);
        auto* pages = dialog->findChild<QTabWidget*>("pcPages");
        ASSERT_NE(pages, nullptr);
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(1).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cbIndexes()->isVisible(); }));
        QTest::mouseClick(dialog->cbIndexes(), Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->cbIndexes()->isChecked(); }));
        click(dialog->wizard()->button(qv::WizardButton::ok));
    });
    form.updateMenus();
    x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNBackup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleWithNoProgress(form); }, 60000));
    EXPECT_EQ(names(archive), "Notes.IX\nNotes.IX2\nNotes.ZT\nNotes.ZT2\n");

    // The archive opened: "Restore", the target proposed, the question, OK.
    std::string question;
    whenModal<qv::TfrmDlgBackup>([&](qv::TfrmDlgBackup* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Restore");
        EXPECT_EQ(dialog->lblFile()->text().toStdString(), "Restore to file:");
        EXPECT_EQ(dialog->edFileName()->text().toStdString(), base + ".ZT");
        whenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text().toStdString();
            click(box->button(QMessageBox::Ok));
        });
        click(dialog->wizard()->button(qv::WizardButton::ok));
    });
    form.openByExtension(archive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleWithNoProgress(form); }, 60000));
    EXPECT_EQ(question, "Replace the existing file " + base + ".ZT?");
    file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isUsable());
    tree->model().selectSet(file, people, false, true);
    EXPECT_TRUE(QTest::qWaitFor(showsPeople, 20000));
    form.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}

}  // namespace
