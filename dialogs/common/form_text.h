#pragma once
// What the forms share when they show a model's texts: an edit takes a text only when it
// differs (so that the caret and the selection stay while the user types), and a label names
// the control its accelerator focuses.

#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace qv {

void setText(QLineEdit* edit, const std::string& text);
void setText(QPlainTextEdit* edit, const std::string& text);
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);

}  // namespace qv
