// The macro editor and the command wizard as real windows (offscreen): the menus and what
// their entries insert at the caret, Escape in the box, OK on a text that does not compile
// (the caret goes to the fault), and the wizard's delay edit and preview.
#include "dialogs/mceditor/frm_dlg_mceditor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "dialogs/mceditor/frm_dlg_mcprop.h"
#include "macros/mc_text.h"
#include "mceditor_fixture.h"
#include "platform_qt/dialogs.h"
#include "ui/controls/zt_wizard.h"

namespace {

using namespace qv;

// Shows each form as its window and runs the script on it.
struct WindowForms : DialogForms {
    // Script for the editor window, run once it is the active window; left empty, the window is
    // shown and then closed with no choice made.
    std::function<void(TfrmDlgMCEditor&)> editor;
    std::function<void(TfrmDlgMCProp&)> prop;
    // Builds a real window over the model that comes in, runs its script, and returns the model's
    // result once the window is gone. A model left at kModalNone, because the window closed
    // without OK or Cancel, counts as Cancel, so Escape and a plain close both read as Cancel.
    int showModal(TDlgFormModel& form) override {
        if (auto* e = dynamic_cast<TfrmDlgMCEditorModel*>(&form)) run<TfrmDlgMCEditor>(*e, editor);
        if (auto* p = dynamic_cast<TfrmDlgMCPropModel*>(&form)) run<TfrmDlgMCProp>(*p, prop);
        return form.modalResult() == kModalNone ? kModalCancel : form.modalResult();
    }
    template <class Window, class Model>
    void run(Model& model, const std::function<void(Window&)>& script) {
        // The window lives only in this call, so a script must do all its clicking before it
        // returns; destroying the window here is what ends the form.
        Window window(model);
        window.show();
        window.activateWindow();
        // On a timeout this records a failure but still runs the script, so later expectations
        // report too.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (script) script(window);
    }
};

struct MCEditorFormTest : mceditor::Fixture {
    WindowForms windows;
    TdlgMCEditor dlg{dialogs};
    // setForms must come before execute so that the editor, and the wizard it opens, are shown
    // through windows.
    MCEditorFormTest() { dlg.setForms(&windows); }
};

QStringList actionTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
}

QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    // Records which entry was missing; the caller gets null.
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

TEST_F(MCEditorFormTest, MenusInsertAtTheCaret) {
    windows.editor = [](TfrmDlgMCEditor& w) {
        // The stored CRLF shows in the box as a single newline.
        EXPECT_EQ(w.reMacroTxt()->toPlainText(), "\"Hello\"<Return>\n<Field:Town>");
        const QStringList commands = actionTexts(w.miCommands());
        EXPECT_FALSE(commands.contains("Focus"));
        EXPECT_FALSE(commands.contains("Balloons"));
        EXPECT_TRUE(commands.contains("Keyboard break"));
        const QStringList keys = actionTexts(w.miKeys());
        EXPECT_TRUE(keys.contains("F5"));
        EXPECT_TRUE(keys.contains("Ctrl"));
        // The key menu holds no plain character or number-pad keys.
        for (const char* absent : {"'A'", "'7'", "'7' Num", "'+' Num"})
            EXPECT_FALSE(keys.contains(absent)) << absent;

        QTextCursor cursor = w.reMacroTxt()->textCursor();
        // "\"Hello\"" is seven characters (0..6), so position 7 is just after the closing quote
        // and before <Return>.
        cursor.setPosition(7);  // after "Hello"
        w.reMacroTxt()->setTextCursor(cursor);
        // Ctrl adds the prefix "Ctrl-" and F5 then adds "<F5>", so together they form Ctrl-<F5> at
        // the caret.
        action(w.miKeys(), "Ctrl")->trigger();
        action(w.miKeys(), "F5")->trigger();
        EXPECT_EQ(w.reMacroTxt()->toPlainText(), "\"Hello\"Ctrl-<F5><Return>\n<Field:Town>");
        // Escape in the box cancels.
        QTest::keyClick(w.reMacroTxt(), Qt::Key_Escape);
    };
    // Escape leaves execute false, and the stored text keeps its CRLF form because the edit was
    // never saved.
    EXPECT_FALSE(dlg.execute(macro.get(), source));
    EXPECT_EQ(storedText(), "\"Hello\"<Return>\r\n<Field:Town>");
}

TEST_F(MCEditorFormTest, OkOnAFaultPutsTheCaretThereAndTheWizardInsertsItsCommand) {
    // The message box is expected once, for the OK on the faulty text; TearDown checks that it was
    // shown.
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconError,
                             "Compilation error at line 2, column 2: unknown field", "Error");
    windows.editor = [this](TfrmDlgMCEditor& w) {
        w.reMacroTxt()->setPlainText("\"Hello\"<Return>\n<Field:Nope>");
        // OK on a text that does not compile shows the error and leaves the editor open.
        w.wizard()->button(WizardButton::ok)->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.reMacroTxt()->textCursor().position(), 17);
        EXPECT_EQ(w.reMacroTxt()->textCursor().block().blockNumber(), 1);

        // Mended through the wizard: Field, Town chosen.
        windows.prop = [](TfrmDlgMCProp& p) {
            EXPECT_EQ(p.lblCommand()->text(), "Field name:");
            p.cbList()->setCurrentText("Town");
            EXPECT_EQ(p.rePreview()->toPlainText(), "<Field:Town>");
            p.wizard()->button(WizardButton::ok)->click();
        };
        QTextCursor all = w.reMacroTxt()->textCursor();
        all.setPosition(16);
        all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        all.removeSelectedText();
        w.reMacroTxt()->setTextCursor(all);
        // Opens the wizard for the Field command; on OK the command it builds is inserted at the
        // caret.
        w.miInsertCommand(MCCommandList::kField);
        EXPECT_EQ(w.reMacroTxt()->toPlainText(), "\"Hello\"<Return>\n<Field:Town>");
        // The typed text follows the inserted command at the end of the text.
        QTest::keyClicks(w.reMacroTxt(), "\"!\"");
        w.wizard()->button(WizardButton::ok)->click();
    };
    EXPECT_TRUE(dlg.execute(macro.get(), source));
    // On saving, the newline is stored again as CRLF.
    EXPECT_EQ(storedText(), "\"Hello\"<Return>\r\n<Field:Town>\"!\"");
}

TEST_F(MCEditorFormTest, WizardDelayTakesDigitsOnly) {
    TdlgMCProp prop{dialogs};
    prop.setForms(&windows);
    windows.prop = [](TfrmDlgMCProp& p) {
        EXPECT_TRUE(p.edText()->isVisible());
        EXPECT_FALSE(p.cbList()->isVisible());
        QPushButton* ok = p.wizard()->button(WizardButton::ok);
        // OK stays disabled while the delay is empty.
        EXPECT_FALSE(ok->isEnabled());
        // The letter is refused by the edit, so only the digits remain.
        QTest::keyClicks(p.edText(), "15x0");
        EXPECT_EQ(p.edText()->text(), "150");
        EXPECT_EQ(p.rePreview()->toPlainText(), "<Delay:150>");
        EXPECT_TRUE(ok->isEnabled());
        p.edText()->selectAll();
        QTest::keyClicks(p.edText(), "0");
        // Typing "0" replaces the selection, and a delay of 0 leaves OK disabled.
        EXPECT_FALSE(ok->isEnabled());
        // Backspace empties the edit, so "25" becomes the whole delay.
        QTest::keyClick(p.edText(), Qt::Key_Backspace);
        QTest::keyClicks(p.edText(), "25");
        ok->click();
    };
    // execute returns the command text that the wizard built.
    EXPECT_EQ(prop.execute(MCCommandList::kDelay, &db.file(), source), "<Delay:25>");
}

}  // namespace
