/*
 * Builds the macro editor's window: a menu bar with one entry per command index and per key code
 * the model offers, and the one-page tab under the wizard frame holding the text box. Edits in the
 * box go to the model as text and caret through signal handlers. showModel writes the model back
 * with showing_ set, so those handlers ignore the echo. A menu choice asks the model for its text
 * (for a command, the wizard's answer) and inserts it at the caret.
 */
#include "dialogs/mceditor/frm_dlg_mceditor.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "macros/mc_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

TfrmDlgMCEditor::TfrmDlgMCEditor(TfrmDlgMCEditorModel& model, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgMCEditor");
    setWindowTitle(caption("Caption"));

    menuBar_ = new QMenuBar(this);
    miCommands_ = menuBar_->addMenu(caption("miCommands.Caption"));
    miCommands_->setObjectName("miCommands");
    // Each lambda captures its own index by value, so each entry inserts its own command.
    for (int index : model_.commandMenu()) {
        QAction* action = miCommands_->addAction(QString::fromUtf8(MCCommandList::getName(index)));
        QObject::connect(action, &QAction::triggered, this,
                         [this, index] { miInsertCommand(index); });
    }
    miKeys_ = menuBar_->addMenu(caption("miKeys.Caption"));
    miKeys_->setObjectName("miKeys");
    for (int code : model_.keyMenu()) {
        QAction* action = miKeys_->addAction(QString::fromStdString(MCKeyList().getName(code)));
        QObject::connect(action, &QAction::triggered, this, [this, code] { miInsertKey(code); });
    }

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsEdit = new QWidget;
    tsEdit->setObjectName("tsEdit");
    pcPages_->addTab(tsEdit, caption("tsEdit.Caption"));
    auto* page = new QVBoxLayout(tsEdit);
    reMacroTxt_ = named(new QPlainTextEdit(tsEdit), "reMacroTxt");
    reMacroTxt_->setAccessibleName(caption("tsEdit.Caption"));
    reMacroTxt_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    reMacroTxt_->installEventFilter(this);
    page->addWidget(reMacroTxt_);
    QObject::connect(reMacroTxt_, &QPlainTextEdit::textChanged, this, [this] {
        // The showing_ guard keeps showModel's own write from being sent straight back into the
        // model.
        if (!showing_) model_.setText(reMacroTxt_->toPlainText().toStdString());
    });
    QObject::connect(reMacroTxt_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // The position counts characters from the start of the document, the same measure as the
        // model's caret.
        if (!showing_) model_.setCaret(reMacroTxt_->textCursor().position());
    });

    wizard_ = new TZTWizard(nullptr, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_, {0});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(wizard_);
    resize(640, 440);
    bindModel();
    reMacroTxt_->setFocus();
}

TfrmDlgMCEditor::~TfrmDlgMCEditor() = default;

void TfrmDlgMCEditor::showModel() {
    showing_ = true;
    setText(reMacroTxt_, model_.text());
    QTextCursor cursor = reMacroTxt_->textCursor();
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less: for "ab" the count is 3 and the largest caret is 2, so a stored caret of 10 becomes 2.
    const int caret = std::min(model_.caret(), reMacroTxt_->document()->characterCount() - 1);
    // Moving the cursor only when it differs keeps each refresh from scrolling the box.
    if (cursor.position() != caret) {
        cursor.setPosition(std::max(caret, 0));
        reMacroTxt_->setTextCursor(cursor);
        reMacroTxt_->ensureCursorVisible();
    }
    showing_ = false;
}

bool TfrmDlgMCEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == reMacroTxt_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape in the box cancels the dialog, and returning true keeps the box from handling the
        // key.
        reject();
        return true;
    }
    return TDlgFormWindow::eventFilter(watched, event);
}

void TfrmDlgMCEditor::insertText(const std::string& utf8) {
    // An empty text, such as the wizard's answer after Cancel, inserts nothing and leaves focus
    // where it is.
    if (utf8.empty()) return;
    // The text goes in at the cursor in place of any selection, and the textChanged handler then
    // stores the new text in the model.
    reMacroTxt_->insertPlainText(QString::fromStdString(utf8));
    reMacroTxt_->setFocus();
}

void TfrmDlgMCEditor::miInsertCommand(int index) {
    insertText(model_.commandText(index));
}

void TfrmDlgMCEditor::miInsertKey(int code) {
    insertText(model_.keyText(code));
}

}  // namespace qv
