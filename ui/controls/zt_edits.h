#pragma once
// The small edit controls the views stand on:
//   TZTMemo       the record view's multi-line editor. A stored value holds a line break as the
//                 byte 0xB6 and its text is Windows-1252; the memo shows the lines and gives the
//                 stored form back. Caret and line helpers count characters as the memo shows
//                 them (a line break is one).
//   TZTEdit       a one-line edit that answers the main window's select-all command (0x8083,
//                 posted to the focused control) with OnSelectAll, and drops it without one.
//   TZTScrollBox  a scroll box that reports the moves of its scroll bars as events.
// Each edit has a handle for the messages the main window posts to the focused control: the
// clipboard commands go to the edit's own cut, copy and paste.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <functional>
#include <string>

#include "platform_qt/message_pump.h"

namespace qv {

class TZTMemo : public QPlainTextEdit {
  public:
    explicit TZTMemo(MessagePump& pump, QWidget* parent = nullptr);

    // The stored form (Windows-1252, 0xB6 for a line break); null or empty leaves it empty.
    void setText(const char* text);
    std::string getText() const;
    // The line that holds the caret, and the number of lines.
    int caretLine() const;
    int lineCount() const;
    void setCaret(int position);
    int caret() const;
    // The caret to the start of line n; below 0 or past the last line means the last line.
    void gotoLine(int n);
    // Replaces the selection by the text (stored form) and puts the caret after it.
    void insertAtCaret(const char* text);

    // Set by the record view when its key handler consumed a key, so that the character the
    // key makes is swallowed; cleared with the second flag.
    bool keyHandled = false;
    bool keyHandled2 = false;
    void clearKeyFlags() { keyHandled = keyHandled2 = false; }

    ReceiverHandle handle() const { return receiver_.handle(); }
    std::function<void()> OnSelectAll;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    intptr_t WndProc(Message& message);
    MessageReceiver receiver_;
};

class TZTEdit : public QLineEdit {
  public:
    explicit TZTEdit(MessagePump& pump, QWidget* parent = nullptr);

    ReceiverHandle handle() const { return receiver_.handle(); }
    std::function<void()> OnSelectAll;
    // A key before the edit's own handling; true when consumed.
    std::function<bool(QKeyEvent*)> OnKeyDown;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    intptr_t WndProc(Message& message);
    MessageReceiver receiver_;
};

class TZTScrollBox : public QScrollArea {
  public:
    explicit TZTScrollBox(QWidget* parent = nullptr);
    // The scroll bar's action (QAbstractSlider::SliderAction) and its new position.
    std::function<void(int action, int position)> OnHScroll;
    std::function<void(int action, int position)> OnVScroll;
};

}  // namespace qv
