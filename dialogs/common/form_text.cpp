#include "dialogs/common/form_text.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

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

QWidget* addPage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, caption);
    new QVBoxLayout(page);
    return page;
}

QGroupBox* addGroup(QWidget* page, const QString& caption) {
    auto* group = new QGroupBox(caption, page);
    new QVBoxLayout(group);
    page->layout()->addWidget(group);
    return group;
}

}  // namespace qv
