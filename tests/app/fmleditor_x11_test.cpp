// Replace values end to end: the first instance in this process on a real X server (run under
// xvfb-run), driven by real keys and clicks. The whole list selected, Edit > Replace values...
// replaces every price by a computed one; the list shows the new prices, and so does the next
// session; the database stays sound.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/fmleditor/frm_dlg_fmleditor.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::pick;
using x11steps::press;
using x11steps::whenModal;

// The People list of the session shown, its prices in list order.
std::vector<std::string> shownPrices(qv::TZTListViewModel& m) {
    // Each record's row is offset by the grid's fixed rows, which sit above the first record;
    // column 1 is the second of the set's fields, Name then Price.
    std::vector<std::string> out;
    for (int row = 0; row < m.getRecordCount(); ++row)
        out.push_back(m.getCellText(1, row + m.grid().getFixedRows()));
    return out;
}

// Returns false rather than asserting, so each session can ASSERT on it and stop there; the tree
// must have a selection before the file cache is searched, which shows the database is open.
bool showPeople(qv::TMainForm& form, const std::string& base, uint32_t people) {
    qv::TZTTreeView* tree = form.treeView();
    if (!QTest::qWaitFor([&] { return tree->model().selected() != nullptr; })) return false;
    ZTFile* file = form.fileCache().find(base.c_str());
    if (!file) return false;
    tree->model().selectSet(file, people, false, true);
    qv::TZTListViewModel& m = form.listView(0)->model();
    // Requiring !isWaiting keeps a list still filling in the background from passing on a stale
    // count.
    return QTest::qWaitFor(
        [&] {
            return m.isValid() && m.getSetID() == people && !m.isWaiting() &&
                   m.getRecordCount() == 3;
        },
        20000);
}

TEST(FmlEditorX11Test, ReplacingEveryPriceByAComputedOne) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Shop";
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Price"});
        db.record({{"Name", "Ann"}, {"Price", "10"}}, {people});
        db.record({{"Name", "Bob"}, {"Price", "20"}}, {people});
        db.record({{"Name", "Cy"}, {"Price", "30"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // Each price times 1.1, rounded to 2 digits: 10 gives 11, 20 gives 22, 30 gives 33.
    const std::vector<std::string> replaced{"11", "22", "33"};
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        ASSERT_TRUE(showPeople(form, base, people));
        qv::TZTListView* list = form.listView(0);
        qv::TZTListViewModel& m = list->model();
        // Ctrl+A goes through the X server to the focused widget, so the list must hold focus; the
        // wait on isAllMarked proves every row is marked before the menu is used, since the dialog
        // is expected to open with the selection as its scope.
        list->setViewFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->focused(); }));
        ASSERT_TRUE(press("ctrl+a"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            ZTResult r;
            return m.getResult(&r) && r.isAllMarked();
        }));

        // A job that finishes between two polls of idle leaves this false; the check after the job
        // then accepts the new prices instead.
        bool sawJob = false;
        whenModal<qv::TfrmDlgFmlEditor>([&](qv::TfrmDlgFmlEditor* dialog) {
            // A step that fails leaves the dialog: the session goes on to its end.
            struct Leave {
                qv::TfrmDlgFmlEditor* dialog;
                ~Leave() {
                    // Runs on any exit from the lambda, an ASSERT's early return included; after
                    // Finished the dialog is hidden and left alone.
                    if (dialog->isVisible()) dialog->reject();
                }
            } leave{dialog};
            // Typed keys go to the active window, so the dialog must be active before any typing.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Formula Editor");
            EXPECT_EQ(dialog->cbAction()->currentText().toStdString(), "Replace");
            EXPECT_TRUE(dialog->scopeButton(qv::FmlScope::selection)->isChecked());
            QLineEdit* field = dialog->cbField()->lineEdit();
            field->setFocus();
            // Selecting first makes the typed name replace the combo's proposed text instead of
            // adding to it.
            field->selectAll();
            ASSERT_TRUE(x11steps::type("Price"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "Price"; }));
            QCheckBox* entire = dialog->cbEntireTxt();
            // Clicked near the left edge at half height, where the box itself is; checking Entire
            // text disables the What box.
            QTest::mouseClick(entire, Qt::LeftButton, {}, QPoint(6, entire->height() / 2));
            EXPECT_FALSE(dialog->cbWhat()->isEnabled());
            dialog->cbBy()->lineEdit()->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cbBy()->lineEdit()->hasFocus(); }));
            // The leading = makes the text a formula; the sentence shows it as a computed field
            // with the = dropped.
            ASSERT_TRUE(x11steps::type("=round(Price*1.1, 2)"));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return dialog->reSentence()->toPlainText() ==
                       "Replace in field <Price> entire text by computed field: "
                       "round(Price*1.1, 2)";
            })) << dialog->reSentence()->toPlainText().toStdString();
            // Asserting Finished enabled gives a plain failure rather than a click that does
            // nothing and a wait that runs out.
            QPushButton* finished = dialog->wizard()->button(qv::WizardButton::finished);
            ASSERT_TRUE(finished->isEnabled());
            click(finished);
        });
        // The handler above must be armed before pick, which opens the Edit menu and chooses the
        // action; updateMenus first brings the actions' enabled states up to date.
        form.updateMenus();
        ASSERT_NO_FATAL_FAILURE(pick(form, "MNEdit", form.action(qv::MenuItem::MNReplaceValues)));
        // "Replacing values" comes and goes.
        sawJob = QTest::qWaitFor([&] { return !idle(form); }, 10000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 30000));
        // Either the busy form was seen or the prices had already changed.
        EXPECT_TRUE(sawJob || shownPrices(m) == replaced);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m.isWaiting() && shownPrices(m) == replaced; }, 20000))
            << testing::PrintToString(shownPrices(m));
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    {
        // A new first instance reads the database from disk, so the prices shown prove they were
        // written and not only displayed.
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        ASSERT_TRUE(showPeople(form, base, people));
        qv::TZTListViewModel& m = form.listView(0)->model();
        EXPECT_EQ(shownPrices(m), replaced);
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    // Checked after the form is closed, once the second session has let go of the files.
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
}

}  // namespace
