#include "dialogs/common/form_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace qv {

void setText(QLineEdit* edit, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (edit->text() != wanted) edit->setText(wanted);
}

void setText(QPlainTextEdit* edit, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (edit->toPlainText() == wanted) return;
    const int caret = edit->textCursor().position();
    edit->setPlainText(wanted);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(std::min<int>(caret, int(wanted.size())));
    edit->setTextCursor(cursor);
}

QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace qv
