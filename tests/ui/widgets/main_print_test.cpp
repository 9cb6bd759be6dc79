// Printing in the real main window, offscreen: File > "Print..." and its rule, and the tree's
// item, the list's item and the toolbar's button, each opening the dialog once through the
// message they post; the job prints on the fake printers.

#include <gtest/gtest.h>

#include <QTest>

#include "dialogs/printer/dlg_printer.h"
#include "dialogs/printer/frm_dlg_printer.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/list/zt_list_view.h"

namespace {

using mainfixture::ScriptForms;

// Fixture: builds the database Alpha with the set People (Ann of Paris, Bob of Lyon) and its
// trash, shows the main window on it, and answers every dialog through forms.script, which by
// default counts the dialog and cancels it.
class MainPrintTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            // The builder lives in its own block, so it is destroyed before showMainForm opens
            // Alpha.ZT.
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name", "Town"});
            a.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
            a.record({{"Name", "Bob"}, {"Town", "Lyon"}}, {people});
            // The trash's set ID is kept so NoPrintInTheTrash can select it from the tree.
            trash = a.trash(people, "Trash");
            ASSERT_TRUE(a.ok()) << a.error();
        }
        // Passing &forms routes every dialog the window shows modally through forms.script.
        form = mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
        ASSERT_NE(form, nullptr);
        tree = &form->treeView()->model();
        // Tests that need the printer dialog to do more replace this script; shown is counted
        // either way.
        forms.script = [this](qv::TDlgFormModel& f) {
            ++shown;
            f.wizardCancel();
        };
    }
    void TearDown() override { form.reset(); }
    qv::TZTListView* list() { return form->listView(0); }
    // Focuses the tree and presses Return, which opens the first set, People, in list 0. It then
    // waits until that list has loaded both records, so the later checks see a set in view.
    void enterFirstSet() {
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                      list()->model().getRecordCount() == 2);
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    // Set IDs that the builder returns; they stay 0 until SetUp fills them.
    uint32_t people = 0, trash = 0;
    // How many dialogs the script has answered; the tests compare it to check that each route
    // opens the dialog exactly once.
    int shown = 0;
};

TEST_F(MainPrintTest, PrintFromTheMenuToAPdfOfTheList) {
    QAction* print = form->action(qv::MenuItem::MNPrint);
    EXPECT_EQ(print->text(), "&Print...");
    EXPECT_EQ(print->shortcut(), QKeySequence("Ctrl+P"));
    // Menu and toolbar states are read only after updateMenus; before a set is open, Print and
    // toolbar button 7 are off.
    form->updateMenus();
    EXPECT_FALSE(print->isEnabled());  // no set
    EXPECT_FALSE(form->toolbar()->model().buttonEnabled(7));
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(print->isEnabled());
    EXPECT_TRUE(form->toolbar()->model().buttonVisible(7));
    EXPECT_TRUE(form->toolbar()->model().buttonEnabled(7));
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvPrint));

    const std::string pdf = folder / "people.pdf";
    // The scripted save-file box answers with this path, so the job's output goes to people.pdf.
    services.dialogs.expectSaveFile(pdf);
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& dialog = static_cast<qv::TfrmDlgPrinterModel&>(f);
        // The list has the focus and its current record: that record, as records.
        EXPECT_EQ(dialog.scope(), qv::TfrmDlgPrinterModel::kScopeRecord);
        EXPECT_EQ(dialog.format(), qv::TfrmDlgPrinterModel::kFormatRecords);
        dialog.setScope(qv::TfrmDlgPrinterModel::kScopeSet);
        dialog.setFormat(qv::TfrmDlgPrinterModel::kFormatList);
        dialog.wizardFinished();
    };
    // The menu action shows the dialog before trigger returns, which is why shown is checked at
    // once, with no wait.
    print->trigger();
    EXPECT_EQ(shown, 1);
    // The wait ends once the window holds no jobs and the fake printer's only job has left the
    // printing state.
    QV_TRY_VERIFY(form->jobs().size() == 0 && services.printers.jobs.size() == 1 &&
                  services.printers.jobs[0]->state != qv::FakePrintJob::State::printing);
    const qv::FakePrintJob& job = *services.printers.jobs[0];
    EXPECT_EQ(job.state, qv::FakePrintJob::State::ended);
    // The title joins the set's name and the chosen format.
    EXPECT_EQ(job.title, "People - List");
    EXPECT_EQ(job.settings.file, pdf);
    QStringList texts;
    // Page 0's drawn texts in order: the column titles, then each record's fields row by row.
    for (const qv::FakeDrawnText& t : job.pages.at(0).texts) texts << t.text;
    EXPECT_EQ(texts, (QStringList{"Name", "Town", "Ann", "Paris", "Bob", "Lyon"}));
    // done() confirms that the expected save-file box was consumed.
    EXPECT_TRUE(services.dialogs.done());
}

// The list page's preview: the records that will print, in the checked fields' columns, with
// the widths the list prints with.
TEST_F(MainPrintTest, TheListPreviewShowsTheRowsThatWillPrint) {
    enterFirstSet();
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& dialog = static_cast<qv::TfrmDlgPrinterModel&>(f);
        // A real window is built on the dialog model so that its preview list view exists and can
        // be inspected.
        qv::TfrmDlgPrinter window(dialog, services.context, nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        dialog.setScope(qv::TfrmDlgPrinterModel::kScopeSet);
        dialog.setFormat(qv::TfrmDlgPrinterModel::kFormatList);
        qv::TZTListView* preview = window.preview();
        qv::TZTListViewModel& rows = preview->model();
        // Reads every cell below the fixed title rows, row by row and left to right, as one flat
        // list.
        auto cells = [&] {
            std::vector<std::string> out;
            for (int r = rows.grid().getFixedRows(); r < rows.grid().getRowCount(); ++r)
                for (int c = 0; c < rows.grid().getColCount(); ++c)
                    out.push_back(rows.getCellText(c, r));
            return out;
        };
        auto loaded = [&](int count) {
            return rows.isValid() && !rows.isWaiting() && rows.getRecordCount() == count;
        };
        QV_TRY_VERIFY(loaded(2));
        EXPECT_FALSE(preview->title()->isVisible());
        EXPECT_EQ(rows.searchRow(), -1);
        EXPECT_EQ(rows.getTitleText(0), "Name");
        EXPECT_EQ(cells(), (std::vector<std::string>{"Ann", "Paris", "Bob", "Lyon"}));
        // A column that has not been resized shows 120 wide in the preview.
        EXPECT_EQ(rows.getColWidth(0), 120);

        // A column widened in the preview is the printed one's width.
        rows.grid().sizeColumnByHand(1, 200);
        EXPECT_EQ(dialog.previewWidths(), (std::vector<int>{120, 200}));
        // Name unchecked: Town alone keeps its width; checked again, Name comes back at 120.
        dialog.setListFieldChecked(0, false);
        QV_TRY_VERIFY(loaded(2) && rows.grid().getColCount() == 1);
        EXPECT_EQ(cells(), (std::vector<std::string>{"Paris", "Lyon"}));
        EXPECT_EQ(rows.getColWidth(0), 200);
        dialog.setListFieldChecked(0, true);
        QV_TRY_VERIFY(loaded(2) && rows.grid().getColCount() == 2);
        EXPECT_EQ(cells(), (std::vector<std::string>{"Ann", "Paris", "Bob", "Lyon"}));
        EXPECT_EQ(rows.getColWidth(0), 120);
        EXPECT_EQ(rows.getColWidth(1), 200);
        // Nothing checked: an empty preview.
        dialog.checkAllListFields(false);
        // With no field checked the preview model is no longer valid, rather than showing empty
        // rows.
        QV_TRY_VERIFY(!rows.isValid());
        dialog.wizardCancel();
    };
    form->action(qv::MenuItem::MNPrint)->trigger();
    EXPECT_EQ(shown, 1);
}

TEST_F(MainPrintTest, TheTreeTheListAndTheToolbarEachOpenTheDialogOnce) {
    enterFirstSet();
    form->updateMenus();
    ASSERT_TRUE(tree->OnPrint);
    // OnPrint only posts a message, so the dialog has not appeared yet when it returns;
    // QV_TRY_COMPARE then waits for the message to be handled.
    tree->OnPrint(tree);
    EXPECT_EQ(shown, 0);  // the item is done first
    QV_TRY_COMPARE(shown, 1);

    ASSERT_TRUE(list()->model().OnPrint);
    list()->model().OnPrint();
    QV_TRY_COMPARE(shown, 2);

    qv::TZTButton* button = form->toolbar()->button(7);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QV_TRY_COMPARE(shown, 3);
    // The extra 50 ms gives time for any second posted message to show another dialog; shown
    // staying at 3 means the click opened it once.
    QTest::qWait(50);
    EXPECT_EQ(shown, 3);
}

TEST_F(MainPrintTest, NoPrintInTheTrash) {
    enterFirstSet();
    ZTFile* file = form->fileCache().find((folder / "Alpha").c_str());
    ASSERT_NE(file, nullptr);
    // The trash is selected directly in the tree; the test waits until it becomes the active set.
    tree->selectSet(file, trash, true, true);
    QV_TRY_COMPARE(form->model().viewState().active().setID, trash);
    EXPECT_TRUE(form->menuState().trash);
    form->updateMenus();
    EXPECT_FALSE(form->action(qv::MenuItem::MNPrint)->isEnabled());
    EXPECT_FALSE(form->toolbar()->model().buttonEnabled(7));
    EXPECT_FALSE(tree->popupState().isEnabled(qv::TreePopupItem::tvPrint));
    // The message finds the command off: nothing shows.
    QTest::mouseClick(form->toolbar()->button(7), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(shown, 0);
}

}  // namespace
