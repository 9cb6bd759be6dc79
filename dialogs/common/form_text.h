#pragma once
// What the forms share when they show a model's texts: an edit takes a text only when it
// differs (so that the caret and the selection stay while the user types), and a label names
// the control its accelerator focuses, and each control carries the name its layout gives it.

#include <QString>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace qv {

void setText(QLineEdit* edit, const std::string& text);
void setText(QPlainTextEdit* edit, const std::string& text);
// Shows lines of a caption, a tab and a value ('\r' between lines, as the page size reads) with
// the values lined up at one tab stop: 45 points in, or past the widest caption and a space when
// the font or the caption needs more.
void setTabbedText(QPlainTextEdit* edit, const std::string& text);
void setTabbedText(QTextEdit* edit, const std::string& text);
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);

// A named page of a tabbed form, its controls in a column; a titled group of controls on it.
QWidget* addPage(QTabWidget* pages, const char* name, const QString& caption);
QGroupBox* addGroup(QWidget* page, const QString& caption);

// The control, named as the layout names it.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

}  // namespace qv
