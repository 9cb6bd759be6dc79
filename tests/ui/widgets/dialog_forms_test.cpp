// The set- and file-properties forms as widgets over their models, offscreen, on databases made
// through the engine: keys typed into the controls reach the model, the wizard's buttons apply,
// and what the model says shows in the controls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>

#include "dialogs/filepro/frm_dlg_filepro.h"
#include "dialogs/setpro/frm_dlg_setpro.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"

namespace qv {
namespace {

// Shows each form as its window, not modally, and runs the test's steps on it.
template <class Window, class Model>
struct WindowForms : DialogForms {
    std::function<void(Window&)> steps;
    int showModal(TDlgFormModel& form) override {
        Window window(static_cast<Model&>(form), nullptr);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        if (steps) steps(window);
        return form.modalResult();
    }
};

QPushButton* button(TZTWizard* wizard, WizardButton b) {
    return wizard->button(b);
}

TEST(SetProFormTest, TypedNameAndStructureMakeTheSetWithFinished) {
    TempFolder folder;
    dbbuild::DbBuilder db(folder / "Contacts");
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    WindowForms<TfrmDlgSetPro, TfrmDlgSetProModel> forms;
    TdlgSetPro dlg(dialogs);
    dlg.setForms(&forms);
    uint32_t made = 0;
    dlg.OnApply = [&] {
        const bool ok = dlg.doApply(nullptr);
        made = dlg.getNewSetID();
        return ok;
    };
    forms.steps = [&](TfrmDlgSetPro& w) {
        EXPECT_EQ(w.windowTitle(), "Create new set");
        QV_TRY_VERIFY(w.edName()->hasFocus());
        EXPECT_EQ(w.edName()->selectedText(), "New set");
        EXPECT_FALSE(button(w.wizard(), WizardButton::finished)->isEnabled());
        // With no set to copy from, the copy controls are off.
        EXPECT_FALSE(w.btnCopy()->isEnabled());
        QTest::keyClicks(w.edName(), "People");
        w.mmFields()->setFocus();
        QTest::keyClicks(w.mmFields(), "Name");
        QTest::keyClick(w.mmFields(), Qt::Key_Down);  // a new line to go on with
        QTest::keyClicks(w.mmFields(), "Town");
        QTest::keyClick(w.mmFields(), Qt::Key_Return);
        QTest::keyClicks(w.mmFields(), "Phone");
        EXPECT_EQ(w.mmFields()->toPlainText(), "Name\nTown\nPhone");
        ASSERT_TRUE(button(w.wizard(), WizardButton::finished)->isEnabled());
        QTest::mouseClick(button(w.wizard(), WizardButton::finished), Qt::LeftButton);
    };
    EXPECT_EQ(dlg.execute(&db.file(), 0), kModalOk);
    ASSERT_NE(made, 0u);
    ZTSetDef def(&db.file(), db.file().getFieldCache());
    def.read(made);
    ASSERT_EQ(def.getFixedCount(), 3u);
    EXPECT_STREQ(def.getFieldName(2), "Phone");

    // The set again: tabbed, with Apply, the copy controls off.
    forms.steps = [&](TfrmDlgSetPro& w) {
        EXPECT_EQ(w.windowTitle(), "Set properties");
        EXPECT_TRUE(button(w.wizard(), WizardButton::apply)->isVisible());
        EXPECT_FALSE(w.btnCopy()->isEnabled());
        EXPECT_EQ(w.ztcbSets()->count(), 1);
        EXPECT_EQ(w.mmFields()->toPlainText(), "Name\nTown\nPhone");
        QTest::keyClick(&w, Qt::Key_Escape);
    };
    EXPECT_EQ(dlg.execute(&db.file(), made), kModalCancel);
}

TEST(FileProFormTest, ANewDatabaseTypedOverTheProposedName) {
    KeepCurrentFolder keep;
    TempFolder folder;
    std::filesystem::current_path(folder.path());
    RegistryStore store("");
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    WindowForms<TfrmDlgFilePro, TfrmDlgFileProModel> forms;
    TdlgFilePro dlg(dialogs, store);
    dlg.setForms(&forms);
    dlg.OnApply = [&] { return dlg.doApply(nullptr); };
    const std::string prefix = folder.path();  // ends in a slash
    forms.steps = [&](TfrmDlgFilePro& w) {
        EXPECT_EQ(w.windowTitle(), "Create new file");
        QV_TRY_VERIFY(w.edName()->hasFocus());
        EXPECT_EQ(w.edName()->selectedText(), "New file");
        EXPECT_EQ(w.fileLabel(0)->text().toStdString(), prefix + "New file.ZT");
        EXPECT_EQ(w.fileLabel(3)->text().toStdString(), prefix + "New file.IX2");
        EXPECT_TRUE(button(w.wizard(), WizardButton::finished)->isEnabled());
        EXPECT_TRUE(w.btnChangeDir()->isEnabled());
        QTest::keyClicks(w.edName(), "Contacts");
        EXPECT_EQ(w.fileLabel(1)->text().toStdString(), prefix + "Contacts.ZT2");
        // Records off: the three others clear and go grey; on again, they come back.
        w.box(cbRecords)->setChecked(false);
        EXPECT_FALSE(w.box(cbSets)->isChecked());
        EXPECT_FALSE(w.box(cbSets)->isEnabled());
        w.box(cbRecords)->setChecked(true);
        EXPECT_TRUE(w.box(cbSets)->isChecked());
        EXPECT_TRUE(w.box(cbSets)->isEnabled());
        QTest::mouseClick(button(w.wizard(), WizardButton::finished), Qt::LeftButton);
    };
    EXPECT_EQ(dlg.execute(nullptr), prefix + "Contacts");
    ZTFile made((prefix + "Contacts").c_str());
    EXPECT_EQ(made.open(3, false), 3u);
    TZTRegFile reg(store);
    reg.getFromRegistry(made.getFullPath());
    EXPECT_EQ(reg.getFlags(), 15u);
    EXPECT_EQ(reg.getFileFlags() & 1, 1u);

    // Its properties: the name without the Browse button, the read-only mark hidden.
    made.close();
    ASSERT_EQ(made.open(3, false), 3u);
    forms.steps = [&](TfrmDlgFilePro& w) {
        EXPECT_EQ(w.windowTitle(), "File properties");
        EXPECT_EQ(w.edName()->text(), "Contacts");
        EXPECT_FALSE(w.btnChangeDir()->isEnabled());
        EXPECT_TRUE(w.lblReadOnly()->isHidden());
        EXPECT_FALSE(button(w.wizard(), WizardButton::apply)->isEnabled());
        w.cbAutoBackup()->setChecked(false);
        EXPECT_TRUE(button(w.wizard(), WizardButton::apply)->isEnabled());
        QTest::mouseClick(button(w.wizard(), WizardButton::cancel), Qt::LeftButton);
    };
    EXPECT_EQ(dlg.execute(&made), "");
}

// A database whose files have no write permission opens read-only, and its properties show the
// read-only mark on their access page; one opened read-only on request is not marked.
TEST(FileProFormTest, AWriteProtectedDatabaseShowsItIsReadOnly) {
    TempFolder folder;
    { dbbuild::DbBuilder db(folder / "Locked"); }
    auto setModes = [&](mode_t mode) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            ASSERT_EQ(::chmod(entry.path().c_str(), mode), 0);
    };
    ASSERT_NO_FATAL_FAILURE(setModes(0444));
    ZTFile locked((folder / "Locked").c_str());
    ASSERT_NE(locked.open(3, false) & kOpenTables, 0u);
    ASSERT_TRUE(locked.isReadOnly());
    RegistryStore store("");
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    WindowForms<TfrmDlgFilePro, TfrmDlgFileProModel> forms;
    TdlgFilePro dlg(dialogs, store);
    dlg.setForms(&forms);
    std::vector<bool> marked;
    forms.steps = [&](TfrmDlgFilePro& w) {
        EXPECT_EQ(w.edName()->text(), "Locked");
        auto* pages = w.findChild<QTabWidget*>();
        ASSERT_NE(pages, nullptr);
        pages->setCurrentWidget(w.lblReadOnly()->parentWidget());
        marked.push_back(w.lblReadOnly()->isVisible());
        EXPECT_FALSE(w.lblReadOnly()->text().isEmpty());
        QTest::mouseClick(button(w.wizard(), WizardButton::cancel), Qt::LeftButton);
    };
    EXPECT_EQ(dlg.execute(&locked), "");

    locked.close();
    ASSERT_NO_FATAL_FAILURE(setModes(0644));
    ASSERT_NE(locked.open(3 | kOpenReadOnly, false) & kOpenReadOnlyAsked, 0u);
    EXPECT_EQ(dlg.execute(&locked), "");
    EXPECT_EQ(marked, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qv
