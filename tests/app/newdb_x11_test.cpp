// A new database and a new set, end to end: the first instance in this process on a real X server
// (run under xvfb-run), driven by keys and clicks through File > "New database..." and Set >
// "Create...". The files it leaves are then read by independent readers, the checker and the
// engine.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "app/program.h"
#include "dialogs/filepro/frm_dlg_filepro.h"
#include "dialogs/setpro/frm_dlg_setpro.h"
#include "platform/temp_folder.h"
#include "support/dbcheck.h"
#include "support/run_command.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"

namespace {

using x11steps::click;
using x11steps::pick;
using x11steps::whenModal;

void finish(qv::TZTWizard* wizard) {
    QPushButton* finished = wizard->button(qv::WizardButton::finished);
    ASSERT_TRUE(finished->isEnabled());
    QTest::mouseClick(finished, Qt::LeftButton, {}, finished->rect().center());
}

// dbfread over a table: the header's record count, the records it read (deleted ones too) and
// the field names; a reader's error ends the output with it.
std::string dbfreadSummary(const std::string& table) {
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='latin-1', ignore_missing_memofile=True, "
        "load=False)\n"
        "n = sum(1 for _ in t.records) + sum(1 for _ in t.deleted)\n"
        "print(t.header.numrecords, n, ','.join(f.name for f in t.fields))\n";
    return runCommand("/usr/bin/python3 -c \"" + script + "\" '" + table + "'").first;
}

TEST(NewDatabaseX11Test, NewDatabaseAndNewSetFromTheMenusReadBackEverywhere) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder work;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    const std::string base = work / "Contacts";
    uint32_t people = 0;
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(""));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        qv::TZTTreeView* tree = form.treeView();

        // File > New database...: "Contacts" typed over the proposed name, Finished.
        whenModal<qv::TfrmDlgFilePro>([](qv::TfrmDlgFilePro* dialog) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->edName()->hasFocus(); }));
            QTest::keyClicks(dialog->edName(), "Contacts");
            finish(dialog->wizard());
        });
        pick(form, "MNFile", form.action(qv::MenuItem::MNCreateNewFile));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return tree->model().selected() != nullptr &&
                   tree->model().selected()->text == "Contacts";
        }));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(tree->model().getSelectedFile(), file);

        // Set > Create...: "People" with Name, Town and Phone, one a line, Finished.
        whenModal<qv::TfrmDlgSetPro>([](qv::TfrmDlgSetPro* dialog) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->edName()->hasFocus(); }));
            QTest::keyClicks(dialog->edName(), "People");
            QTest::keyClick(dialog->edName(), Qt::Key_Tab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mmFields()->hasFocus(); }));
            for (const char* field : {"Name", "Town"}) {
                QTest::keyClicks(dialog->mmFields(), field);
                QTest::keyClick(dialog->mmFields(), Qt::Key_Return);
            }
            QTest::keyClicks(dialog->mmFields(), "Phone");
            finish(dialog->wizard());
        });
        form.updateMenus();
        pick(form, "MNSet", form.action(qv::MenuItem::MNCreateSet));
        people = file->findName(ztid::kSetName, "People");
        ASSERT_NE(people, 0u);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const qv::ZTTreeNode* node = tree->model().selected();
            return node && node->setID() == people;
        }));
        qv::TZTListViewModel& list = form.listView(0)->model();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.isValid() && list.getSetID() == people; }));
        EXPECT_EQ(list.getTitleText(0), "Name");
        EXPECT_EQ(list.getTitleText(1), "Town");
        EXPECT_EQ(list.getTitleText(2), "Phone");
        EXPECT_EQ(list.getTitleText(3), "");

        pick(form, "MNFile", form.action(qv::MenuItem::exit));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    std::filesystem::current_path(before);

    // The tables read to the end: as many records as their headers say, the row table's
    // columns A to F.
    for (const char* ext : {"ZT", "ZT2"}) {
        const std::string summary = dbfreadSummary(dbcheck::findExtension(base, ext));
        int header = -1, read = -2;
        char fields[256] = {};
        ASSERT_EQ(std::sscanf(summary.c_str(), "%d %d %255s", &header, &read, fields), 3)
            << ext << ": " << summary;
        EXPECT_EQ(header, read) << ext;
        if (std::string(ext) == "ZT") {
            EXPECT_STREQ(fields, "A,B,C,D,E,F");
        }
    }
    // The compound indexes list their tags (index_dump knows them by the ".cdx" ending).
    for (auto [ext, tags] : {std::pair{"IX", "ZTW1\nZTW2\nZTW3\n"}, std::pair{"IX2", "ZTWC1\n"}}) {
        const std::string copy = work / (std::string(ext) + ".cdx");
        std::filesystem::copy_file(dbcheck::findExtension(base, ext), copy);
        EXPECT_EQ(runCommand("/usr/bin/index_dump -type=char '" + copy + "'").first, tags) << ext;
    }
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();

    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    ZTSetDef def(&file, file.getFieldCache());
    def.read(people);
    ASSERT_EQ(def.getFixedCount(), 3u);
    EXPECT_STREQ(def.getFieldName(0), "Name");
    EXPECT_STREQ(def.getFieldName(1), "Town");
    EXPECT_STREQ(def.getFieldName(2), "Phone");
}

}  // namespace
