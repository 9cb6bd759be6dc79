// The "Insert function" form as a real window (offscreen): keys typed into its boxes, the focus
// leaving them, a double click on a field, OK; the description drawn as formatted text.
#include "dialogs/functions/frm_dlg_functions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>

#include "support/db_builder.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"
#include "xbase/temp_dir.h"

namespace {

using namespace qv;

// Shows each form as its window and runs the script on it.
struct WindowForms : DialogForms {
    std::function<void(TfrmDlgFunctions&)> script;
    // Builds a real window over the model for each execute. The window lives only during this
    // call, so the script must do all its typing and clicking before it returns.
    int showModal(TDlgFormModel& form) override {
        TfrmDlgFunctions window(static_cast<TfrmDlgFunctionsModel&>(form), nullptr);
        window.show();
        window.activateWindow();
        // Waits until the window is active, so focus changes and key clicks reach it when run
        // offscreen.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (script) script(window);
        // A model left at kModalNone, as after reject, counts as cancelled.
        return form.modalResult() == kModalNone ? kModalCancel : form.modalResult();
    }
};

struct FunctionsFormTest : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Contacts"};
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    WindowForms forms;
    TdlgFunctions dlg{dialogs};
    uint32_t people = db.set("People", {"Name", "Price"});
    uint32_t smith =
        db.record({{"Name", "Smith"}, {"Price", "10"}, {"E-mail", "s@x.org"}}, {people});

    // Every execute of dlg opens its form through WindowForms.
    FunctionsFormTest() { dlg.setForms(&forms); }
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error(); }
};

void chooseRow(TfrmDlgFunctions& w, const QString& name) {
    // Exactly one row must match. Making it the current item selects the function, as a click
    // would.
    const QList<QListWidgetItem*> found = w.lbFcts()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    w.lbFcts()->setCurrentItem(found.front());
}

TEST_F(FunctionsFormTest, TypedBoxesLeftByTheFocusBuildTheCallThatOkReturns) {
    forms.script = [&](TfrmDlgFunctions& w) {
        EXPECT_EQ(w.windowTitle(), "Insert function");
        EXPECT_EQ(w.lbFcts()->count(), 21);
        chooseRow(w, "len");
        EXPECT_EQ(w.lblParam(1)->text(), "text");
        EXPECT_TRUE(w.cbParam(1)->isEnabled());
        EXPECT_FALSE(w.cbParam(2)->isEnabled());
        w.cbParam(1)->setFocus();
        // The fixture's dialog has no timer service, so the value and the result show right after
        // the keys.
        QTest::keyClicks(w.cbParam(1)->lineEdit(), "Smith");
        EXPECT_EQ(w.lblParamVal(1)->text(), "Smith");
        EXPECT_EQ(w.lblResult()->text(), "5");
        // Leaving the box quotes its text.
        w.ztlbFields()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.cbParam(1)->currentText() == "\"Smith\""; }));
        EXPECT_EQ(w.lblParamVal(1)->text(), "Smith");

        // A field double-clicked replaces the selection of the box last left.
        chooseRow(w, "concat");
        ASSERT_TRUE(w.ztlbFields()->isEnabled());
        const QList<QListWidgetItem*> email = w.ztlbFields()->findItems("E-mail", Qt::MatchExactly);
        ASSERT_EQ(email.size(), 1);
        w.cbParam(1)->setFocus();
        // Box 1's text is selected and then left, so the double click replaces that selection.
        w.cbParam(1)->lineEdit()->selectAll();
        w.ztlbFields()->setFocus();
        const QPoint at = w.ztlbFields()->visualItemRect(email.front()).center();
        QTest::mouseClick(w.ztlbFields()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w.ztlbFields()->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(w.cbParam(1)->currentText(), "field(\"E-mail\")");
        EXPECT_EQ(QApplication::focusWidget(), w.cbParam(1));
        // 15 is the length of field("E-mail"), so the caret ends right after the inserted text.
        EXPECT_EQ(w.cbParam(1)->lineEdit()->cursorPosition(), 15);
        EXPECT_EQ(w.lblParamVal(1)->text(), "s@x.org");
        w.cbParam(2)->setFocus();
        // Shown as typed, never as markup.
        QTest::keyClicks(w.cbParam(2)->lineEdit(), "\"<b>\"");
        // Typed within quotes, <b> would turn bold if the label read rich text. The PlainText
        // format keeps it literal.
        EXPECT_EQ(w.lblResult()->text(), "s@x.org<b>");
        EXPECT_EQ(w.lblResult()->textFormat(), Qt::PlainText);
        QTest::mouseClick(w.wizard()->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    };
    EXPECT_EQ(dlg.execute(&db.file(), people, 1, smith), "concat(field(\"E-mail\"),\"<b>\")");
    // The lists open from the history the next time.
    forms.script = [&](TfrmDlgFunctions& w) {
        for (int i = 1; i <= 3; ++i) {
            // Two items, from the two boxes of the returned call; the second box's text comes
            // first.
            ASSERT_EQ(w.cbParam(i)->count(), 2);
            EXPECT_EQ(w.cbParam(i)->itemText(0), "\"<b>\"");
        }
        // reject leaves kModalNone, which the showModal override turns into cancel, so execute
        // returns "".
        w.reject();
    };
    EXPECT_EQ(dlg.execute(&db.file(), people, 1, smith), "");
}

TEST_F(FunctionsFormTest, TheDescriptionIsFormattedTextInTheToolTipColours) {
    forms.script = [&](TfrmDlgFunctions& w) {
        chooseRow(w, "<=");
        QTextEdit* re = w.reFctDescription();
        EXPECT_TRUE(re->toPlainText().startsWith("text1 <= text2\n\nReturns a value"));
        // Three blocks: the two line breaks split the description into the head line, an empty
        // block and the rest.
        EXPECT_EQ(re->document()->blockCount(), 3);
        // The parameters' names bold, the rest not.
        QTextCursor at(re->document());
        // Tells whether the one character after position is bold.
        auto boldAt = [&](int position) {
            at.setPosition(position);
            at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            return at.charFormat().fontWeight() == QFont::Bold;
        };
        // In "text1 <= text2", text1 spans 0 to 4, 5 is the space, 6 is <, and text2 starts at 9.
        EXPECT_TRUE(boldAt(0));
        EXPECT_TRUE(boldAt(4));
        EXPECT_FALSE(boldAt(5));
        EXPECT_FALSE(boldAt(6));
        EXPECT_TRUE(boldAt(9));
        // The description uses the tooltip background rather than the usual base colour.
        EXPECT_EQ(re->palette().color(QPalette::Base),
                  QApplication::palette().color(QPalette::ToolTipBase));
        w.reject();
    };
    // Without a record every value says so.
    EXPECT_EQ(dlg.execute(&db.file(), people, 1, smith), "");
    forms.script = [&](TfrmDlgFunctions& w) {
        chooseRow(w, "if");
        for (QLabel* label : {w.lblParamVal(1), w.lblParamVal(2), w.lblParamVal(3), w.lblResult()})
            EXPECT_EQ(label->text(), "No record selected");
        w.reject();
    };
    // Record ID 0 is no record, so every value shows the no-record text.
    EXPECT_EQ(dlg.execute(&db.file(), people, 1, 0), "");
}

}  // namespace
