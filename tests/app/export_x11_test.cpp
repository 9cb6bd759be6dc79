// The user's way through the export, end to end: the first instance in this process on a real X
// server (run under xvfb-run), driven by clicks and keys. File > Export... writes the list's set
// to a text file named without a folder or an extension; the tree's Export... writes the set as
// a dBASE table that dbfread reads; Export is disabled in a trash set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/program.h"
#include "dialogs/export/frm_dlg_export.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/run_command.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::pick;
using x11steps::whenModal;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExportX11Test, ATextFileFromTheMenuAndATableFromTheTree) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Data";
    uint32_t people = 0, trash = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Town"});
        trash = db.trash(people, "People trash");
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        db.record({{"Name", "Bob"}, {"Town", "Lyon"}, {"Town", "Nice"}}, {people});
        db.record({{"Name", "Zo\xEB"}, {"Town", "Gen\xE8ve"}}, {people});
        db.record({{"Name", "Gone"}}, {trash});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // A name without a folder is taken in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(databases.path());
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);

        // In the trash set, Export is disabled.
        tree->model().selectSet(file, trash, true, true);
        qv::TZTListViewModel& m = form.listView(0)->model();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.isValid() && m.getSetID() == trash; }, 20000));
        form.updateMenus();
        EXPECT_FALSE(form.action(qv::MenuItem::MNExport)->isEnabled());

        tree->model().selectSet(file, people, false, true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m.isValid() && m.getSetID() == people && !m.isWaiting() &&
                       m.getRecordCount() == 3;
            },
            20000));
        whenModal<qv::TfrmDlgExport>([](qv::TfrmDlgExport* dialog) {
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Export from People");
            dialog->edFileName()->setFocus();
            QTest::keyClicks(dialog->edFileName(), "people");
            click(dialog->wizard()->button(qv::WizardButton::finished));
        });
        form.updateMenus();
        ASSERT_NO_FATAL_FAILURE(pick(form, "MNFile", form.action(qv::MenuItem::MNExport)));
        const std::string text = databases / "people.txt";
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return idle(form) && std::filesystem::exists(text); }, 30000));
        EXPECT_EQ(readFile(text),
                  "Name\tTown\r\nAnn\tParis\r\nBob\tLyon|Nice\r\nZo\xC3\xAB\tGen\xC3\xA8ve\r\n");

        // The tree's Export... on People, as a dBASE table.
        const std::string table = databases / "people.dbf";
        whenModal<qv::TfrmDlgExport>([table](qv::TfrmDlgExport* dialog) {
            click(dialog->findChild<QRadioButton*>("rbDBF"));
            dialog->edFileName()->setFocus();
            dialog->edFileName()->selectAll();
            QTest::keyClicks(dialog->edFileName(), QString::fromStdString(table));
            click(dialog->wizard()->button(qv::WizardButton::finished));
        });
        tree->model().popupClick(qv::TreePopupItem::tvExport);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return idle(form) && std::filesystem::exists(table); }, 30000));
        const auto [out, code] = runCommand(
            "/usr/bin/python3 " QV_SOURCE_DIR "/tests/exchange/data/dbf_fields.py '" + table + "'");
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out,
                  "NAME C 3 0\nTOWN C 6 0\nTOWN_2 C 6 0\nrecords 3\n'Ann' | 'Paris' | ''\n"
                  "'Bob' | 'Lyon' | 'Nice'\n'Zoë' | 'Genève' | ''\n");
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    std::filesystem::current_path(before);
}

}  // namespace
