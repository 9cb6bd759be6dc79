// Insert function from the formula editor's f(x), in the real program on a real X server (run
// under xvfb-run), with real keys and clicks: round chosen, its boxes typed, OK; the call goes into
// the editor's "by" box and replacing every price with it shows in the list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/fmleditor/frm_dlg_fmleditor.h"
#include "dialogs/functions/frm_dlg_functions.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

// The prices the People list shows, in list order.
std::vector<std::string> listedPrices(qv::TZTListViewModel& m) {
    std::vector<std::string> out;
    // Record rows start below the grid's fixed rows; column 1 holds Price, the set's second field.
    for (int row = 0; row < m.getRecordCount(); ++row)
        out.push_back(m.getCellText(1, row + m.grid().getFixedRows()));
    return out;
}

// Insert function as the user fills it: round, Price*1.1 and 2, OK.
void fillRound(qv::TfrmDlgFunctions* dialog) {
    // Rejects the dialog on any exit while it still shows, such as an ASSERT's early return, so
    // the formula editor waiting on it can go on; after OK it is hidden and left alone.
    struct Leave {
        qv::TfrmDlgFunctions* dialog;
        ~Leave() {
            if (dialog->isVisible()) dialog->reject();
        }
    } leave{dialog};
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Insert function");
    // Exactly one item must match; its rectangle is in viewport coordinates, so the click is sent
    // to the viewport.
    const QList<QListWidgetItem*> round = dialog->lbFcts()->findItems("round", Qt::MatchExactly);
    ASSERT_EQ(round.size(), 1);
    QTest::mouseClick(dialog->lbFcts()->viewport(), Qt::LeftButton, {},
                      dialog->lbFcts()->visualItemRect(round.front()).center());
    // The second parameter's label reading digits shows the boxes have been set up for round
    // before anything is typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->lblParam(2)->text() == "digits"; }));
    x11steps::click(dialog->cbParam(1)->lineEdit());
    ASSERT_TRUE(x11steps::type("Price*1.1"));
    // Tab should move focus to the second box; the wait proves it did before 2 is typed there.
    ASSERT_TRUE(x11steps::press("Tab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cbParam(2)->hasFocus(); }));
    ASSERT_TRUE(x11steps::type("2"));
    // Every row is marked; the list's current row (Ann, 10) gives the live result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cbParam(2)->currentText() == "2"; }));
    // Ann's 10 times 1.1 is 11, still 11 rounded to 2 digits; EXPECT rather than ASSERT so OK is
    // still clicked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->lblResult()->text() == "11"; }))
        << dialog->lblResult()->text().toStdString();
    x11steps::click(dialog->wizard()->button(qv::WizardButton::ok));
}

TEST(FunctionsX11Test, RoundChosenThroughFxReplacesEveryPrice) {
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
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.treeView()->model().selected() != nullptr; }));
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    form.treeView()->model().selectSet(file, people, false, true);
    qv::TZTListView* list = form.listView(0);
    qv::TZTListViewModel& m = list->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m.isValid() && m.getSetID() == people && !m.isWaiting(); }, 20000));
    // Focus must be on the list for the real Ctrl+A to mark every row.
    list->setViewFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->focused(); }));
    ASSERT_TRUE(x11steps::press("ctrl+a"));

    // Read after pick returns, since the handler runs while the editor's modal loop is open.
    bool inserted = false;
    x11steps::whenModal<qv::TfrmDlgFmlEditor>([&](qv::TfrmDlgFmlEditor* dialog) {
        struct Leave {
            qv::TfrmDlgFmlEditor* dialog;
            ~Leave() {
                if (dialog->isVisible()) dialog->reject();
            }
        } leave{dialog};
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
        QLineEdit* field = dialog->cbField()->lineEdit();
        field->setFocus();
        field->selectAll();
        ASSERT_TRUE(x11steps::type("Price"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "Price"; }));
        QCheckBox* entire = dialog->cbEntireTxt();
        QTest::mouseClick(entire, Qt::LeftButton, {}, QPoint(6, entire->height() / 2));
        // Armed before the f(x) click so the handler is ready when Insert function opens from the
        // editor.
        x11steps::whenModal<qv::TfrmDlgFunctions>(fillRound);
        x11steps::click(dialog->btnInsertFml());
        // The call is checked without the space, as the dialog joins its boxes with a bare comma;
        // contains allows other text around it.
        inserted = QTest::qWaitFor(
            [&] { return dialog->cbBy()->currentText().contains("round(Price*1.1,2)"); });
        ASSERT_TRUE(inserted) << dialog->cbBy()->currentText().toStdString();
        x11steps::click(dialog->wizard()->button(qv::WizardButton::finished));
    });
    form.updateMenus();
    ASSERT_NO_FATAL_FAILURE(
        x11steps::pick(form, "MNEdit", form.action(qv::MenuItem::MNReplaceValues)));
    // A failure inside the handler only ends the handler; this stops the test when the call never
    // reached the by box.
    ASSERT_TRUE(inserted);
    // 10, 20 and 30 times 1.1 round to 11, 22 and 33; the form must be idle and the list refilled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return x11steps::idle(form) && !m.isWaiting() &&
                   listedPrices(m) == std::vector<std::string>{"11", "22", "33"};
        },
        30000))
        << testing::PrintToString(listedPrices(m));
    form.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
}

}  // namespace
