// The user's way through printing, end to end: the first instance in this process on a real X
// server (run under xvfb-run), driven by keys. Ctrl+P on the list's second record opens the
// dialog on that record as records; Finished asks the PDF's name, typed in the chooser. Ctrl+P
// again, Alt+W (the whole set), Alt+L (a list), Finished: the set as a list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "dialogs/printer/frm_dlg_printer.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/run_command.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::press;
using x11steps::typeInChooser;
using x11steps::whenModal;

std::string pdfText(const std::string& path) {
    auto [text, rc] = runCommand("pdftotext -layout '" + path + "' -");
    EXPECT_EQ(rc, 0) << text;
    return text;
}

TEST(PrintX11Test, TheCurrentRecordAsRecordsThenTheSetAsAList) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Contacts";
    {
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        db.record({{"Name", "Bob"}, {"Town", "Lyon"}}, {people});
        db.record({{"Name", "Zo\xEB"}, {"Town", "Gen\xE8ve"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // The chooser opens in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(databases.path());
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
    qv::TZTListViewModel& list = form.listView(0)->model();

    // Enter in the tree opens People; Down goes to Bob.
    tree->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->focused(); }));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.isValid() && !list.isWaiting() && list.getRecordCount() == 3; }, 20000));
    ASSERT_TRUE(press("Down"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.getCurrentVal(0) == "Bob"; }, 10000));

    const std::string bob = databases / "bob.pdf";
    bool checked = false;
    whenModal<qv::TfrmDlgPrinter>([&](qv::TfrmDlgPrinter* dialog) {
        checked = dialog->findChild<QRadioButton*>("rbRecordTS1")->isChecked() &&
                  dialog->findChild<QRadioButton*>("rbRecFormatTS1")->isChecked();
        typeInChooser("bob.pdf");
        click(dialog->wizard()->button(qv::WizardButton::finished));
    });
    ASSERT_TRUE(press("ctrl+p"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form) && std::filesystem::exists(bob); }, 30000));
    EXPECT_TRUE(checked);
    const std::string records = pdfText(bob);
    EXPECT_NE(records.find("Name : Bob"), std::string::npos) << records;
    EXPECT_NE(records.find("Town : Lyon"), std::string::npos) << records;
    EXPECT_EQ(records.find("Ann"), std::string::npos) << records;

    // The whole set as a list, by the keys alone, once the window has the keys again.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));
    const std::string all = databases / "all.pdf";
    whenModal<qv::TfrmDlgPrinter>([&](qv::TfrmDlgPrinter* dialog) {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
        ASSERT_TRUE(press("alt+w"));
        ASSERT_TRUE(press("alt+l"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dialog->findChild<QRadioButton*>("rbListFormatTS1")->isChecked(); }));
        typeInChooser("all.pdf");
        click(dialog->wizard()->button(qv::WizardButton::finished));
    });
    ASSERT_TRUE(press("ctrl+p"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form) && std::filesystem::exists(all); }, 30000));
    const std::string text = pdfText(all);
    std::size_t at = 0;
    for (const char* word : {"Name", "Town", "Ann", "Paris", "Bob", "Lyon", "Zoë", "Genève"}) {
        const std::size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " in\n" << text;
        at = found;
    }
    form.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    std::filesystem::current_path(before);
}

}  // namespace
