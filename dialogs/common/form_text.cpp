/*
 * Helpers that put a model's texts into Qt controls without disturbing the caret or selection
 * while nothing changed, line up caption-and-value text at one computed tab stop, and build pages
 * and groups whose controls stack in vertical layouts.
 */
#include "dialogs/common/form_text.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qv {

void setText(QLineEdit* edit, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    // Replacing equal text would still reset the caret and the selection.
    if (edit->text() != wanted) edit->setText(wanted);
}

void setText(QPlainTextEdit* edit, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (edit->toPlainText() == wanted) return;
    // The caret is carried across the replacement and clamped to the new length: a caret at 12 in
    // a new text of 8 characters lands at 8.
    const int caret = edit->textCursor().position();
    edit->setPlainText(wanted);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(std::min<int>(caret, int(wanted.size())));
    edit->setTextCursor(cursor);
}

namespace {

template <typename Edit>
void showTabbed(Edit* edit, const std::string& text) {
    QString wanted = QString::fromStdString(text);
    // The '\r' separators become line breaks, both for splitting and for the text shown.
    wanted.replace('\r', '\n');
    const QFontMetricsF metrics(edit->font());
    // 45 points in pixels: at 96 dpi, 45 × 96 / 72 = 60.
    qreal stop = 45.0 * edit->logicalDpiX() / 72.0;
    for (const QString& line : wanted.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Only lines with a tab count: their text before the first tab plus one space, the widest
        // one winning over the 45-point minimum.
        if (tab >= 0)
            stop = std::max(
                stop, metrics.horizontalAdvance(line.left(tab)) + metrics.horizontalAdvance(' '));
    }
    if (edit->tabStopDistance() != stop) edit->setTabStopDistance(stop);
    if (edit->toPlainText() != wanted) edit->setPlainText(wanted);
}

}  // namespace

void setTabbedText(QPlainTextEdit* edit, const std::string& text) {
    showTabbed(edit, text);
}

void setTabbedText(QTextEdit* edit, const std::string& text) {
    showTabbed(edit, text);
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
    // The layout is parented to the page, which is how addGroup finds it through page->layout(); a
    // page without a layout cannot take a group.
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
