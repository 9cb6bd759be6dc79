#include "ui/controls/zt_edits.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QVariant>
#include <algorithm>

#include "platform/ansi_text.h"
#include "ui/controls/control_handle.h"

namespace qv {

namespace {

constexpr char kStoredBreak = char(0xB6);

// The stored bytes of a shown text; a character the code page cannot hold becomes '?', as
// the stored form has no place for it (the editor that writes the value refuses it first).
std::string storedOf(const QString& shown) {
    const std::string utf8 = shown.toStdString();
    if (std::optional<std::string> ansi = utf8ToAnsi(utf8)) return *ansi;
    std::string out;
    for (const uint cp : shown.toUcs4()) {
        const int b = codePointToAnsi(char32_t(cp));
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

// The commands the main window posts to the focused control: select all raises the event (or
// is dropped without a handler), the clipboard's go to the edit's own.
template <class Edit>
intptr_t editCommand(Edit& edit, const std::function<void()>& onSelectAll, const Message& m) {
    switch (m.id) {
        case kMsgSelectAll:
            if (onSelectAll) onSelectAll();
            break;
        case kMsgCut:
            edit.cut();
            break;
        case kMsgCopy:
            edit.copy();
            break;
        case kMsgPaste:
            edit.paste();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// ---- TZTMemo ----

TZTMemo::TZTMemo(MessagePump& pump, QWidget* parent)
    : QPlainTextEdit(parent), receiver_(pump, [this](Message& m) { return WndProc(m); }) {
    setControlHandle(this, receiver_.handle());
}

void TZTMemo::setText(const char* text) {
    clear();
    if (text == nullptr || *text == '\0') return;
    std::string lines = text;
    for (char& c : lines)
        if (c == kStoredBreak) c = '\n';
    setPlainText(QString::fromStdString(ansiToUtf8(lines)));
}

std::string TZTMemo::getText() const {
    if (document()->isEmpty()) return {};
    std::string out = storedOf(toPlainText());
    for (char& c : out)
        if (c == '\n') c = kStoredBreak;
    return out;
}

int TZTMemo::caretLine() const {
    return document()->findBlock(textCursor().selectionStart()).blockNumber();
}

int TZTMemo::lineCount() const {
    return document()->blockCount();
}

void TZTMemo::setCaret(int position) {
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    setTextCursor(c);
}

int TZTMemo::caret() const {
    return textCursor().position();
}

void TZTMemo::gotoLine(int n) {
    const int last = lineCount() - 1;
    if (n < 0 || n > last) n = last;
    setCaret(document()->findBlockByNumber(n).position());
}

void TZTMemo::insertAtCaret(const char* text) {
    std::string lines = text ? text : "";
    for (char& c : lines)
        if (c == kStoredBreak) c = '\n';
    QTextCursor c = textCursor();
    c.removeSelectedText();
    c.insertText(QString::fromStdString(ansiToUtf8(lines)));
    setTextCursor(c);
}

void TZTMemo::keyPressEvent(QKeyEvent* event) {
    // The key's character after a key the record view consumed.
    if (keyHandled && !event->text().isEmpty() && event->text()[0].isPrint()) {
        clearKeyFlags();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

intptr_t TZTMemo::WndProc(Message& message) {
    return editCommand(*this, OnSelectAll, message);
}

// ---- TZTEdit ----

TZTEdit::TZTEdit(MessagePump& pump, QWidget* parent)
    : QLineEdit(parent), receiver_(pump, [this](Message& m) { return WndProc(m); }) {
    setControlHandle(this, receiver_.handle());
}

void TZTEdit::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown && OnKeyDown(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TZTEdit::event(QEvent* event) {
    // Ctrl+A is the window's "Select all", which reaches the edit as the select-all command;
    // without such a command the key selects the text as usual.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void TZTEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (OnEnter) OnEnter();
}

void TZTEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (OnExit) OnExit();
}

intptr_t TZTEdit::WndProc(Message& message) {
    return editCommand(*this, OnSelectAll, message);
}

// ---- TZTScrollBox ----

TZTScrollBox::TZTScrollBox(QWidget* parent) : QScrollArea(parent) {
    QObject::connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
                     [this](int action) {
                         if (OnHScroll) OnHScroll(action, horizontalScrollBar()->sliderPosition());
                     });
    QObject::connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                     [this](int action) {
                         if (OnVScroll) OnVScroll(action, verticalScrollBar()->sliderPosition());
                     });
}

}  // namespace qv
