// Printing in the real main window, offscreen: File > "Print..." and its rule, and the tree's
// item, the list's item and the toolbar's button, each opening the dialog once through the
// message they post; the job prints on the fake printers.

#include <gtest/gtest.h>

#include <QTest>

#include "dialogs/printer/dlg_printer.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/controls/zt_button.h"

namespace {

using mainfixture::ScriptForms;

class MainPrintTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name", "Town"});
            a.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
            a.record({{"Name", "Bob"}, {"Town", "Lyon"}}, {people});
            trash = a.trash(people, "Trash");
            ASSERT_TRUE(a.ok()) << a.error();
        }
        form = mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
        ASSERT_NE(form, nullptr);
        tree = &form->treeView()->model();
        forms.script = [this](qv::TDlgFormModel& f) {
            ++shown;
            f.wizardCancel();
        };
    }
    void TearDown() override { form.reset(); }
    qv::TZTListView* list() { return form->listView(0); }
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
    uint32_t people = 0, trash = 0;
    int shown = 0;
};

TEST_F(MainPrintTest, PrintFromTheMenuToAPdfOfTheList) {
    QAction* print = form->action(qv::MenuItem::MNPrint);
    EXPECT_EQ(print->text(), "&Print...");
    EXPECT_EQ(print->shortcut(), QKeySequence("Ctrl+P"));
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
    print->trigger();
    EXPECT_EQ(shown, 1);
    QV_TRY_VERIFY(form->jobs().size() == 0 && services.printers.jobs.size() == 1 &&
                  services.printers.jobs[0]->state != qv::FakePrintJob::State::printing);
    const qv::FakePrintJob& job = *services.printers.jobs[0];
    EXPECT_EQ(job.state, qv::FakePrintJob::State::ended);
    EXPECT_EQ(job.title, "People - List");
    EXPECT_EQ(job.settings.file, pdf);
    QStringList texts;
    for (const qv::FakeDrawnText& t : job.pages.at(0).texts) texts << t.text;
    EXPECT_EQ(texts, (QStringList{"Name", "Town", "Ann", "Paris", "Bob", "Lyon"}));
    EXPECT_TRUE(services.dialogs.done());
}

TEST_F(MainPrintTest, TheTreeTheListAndTheToolbarEachOpenTheDialogOnce) {
    enterFirstSet();
    form->updateMenus();
    ASSERT_TRUE(tree->OnPrint);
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
    QTest::qWait(50);
    EXPECT_EQ(shown, 3);
}

TEST_F(MainPrintTest, NoPrintInTheTrash) {
    enterFirstSet();
    ZTFile* file = form->fileCache().find((folder / "Alpha").c_str());
    ASSERT_NE(file, nullptr);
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
