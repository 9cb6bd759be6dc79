/*
 * Wraps the history model in an editable combo box. insertHistory and addToList change the model
 * first, and showItems then rebuilds the drop-down from the model's stored strings, converting
 * each with ansiToUtf8. The rebuild saves the edit part's text, selection and caret and puts them
 * back afterwards. The event filter on the line edit copies the selection into the model at each
 * left-button release, and selStart and selEnd read it back later. setSelection acts directly on
 * the line edit.
 */
#include "ui/controls/zt_combo.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>

#include "platform/ansi_text.h"

namespace qv {

TZTCombo::TZTCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The items are the model's: Enter in the edit part adds nothing by itself.
    setInsertPolicy(QComboBox::NoInsert);
    // The release happens on the line edit rather than on the combo, so the filter is installed
    // there, and eventFilter checks watched against lineEdit().
    lineEdit()->installEventFilter(this);
}

void TZTCombo::setSelection(uint32_t start, uint32_t end) {
    QLineEdit* edit = lineEdit();
    const int length = int(edit->text().size());
    // Both ends are clamped to the text length: with "abc", start 1 and end 9 become 1 and 3,
    // which selects two characters.
    const int a = int(std::min<uint32_t>(start, uint32_t(length)));
    const int b = int(std::min<uint32_t>(end, uint32_t(length)));
    edit->setSelection(a, b - a);
}

void TZTCombo::insertHistory(const ZTArrayP<ZTStr*>* history, bool clear) {
    model_.insertHistory(history, clear);
    showItems();
}

bool TZTCombo::addToList(const char* text, ZTArrayP<ZTStr*>* history, int max) {
    if (!model_.addToList(text, history, max)) return false;
    showItems();
    return true;
}

void TZTCombo::showItems() {
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    // selectionStart is -1 when nothing is selected, and the restore step below depends on that.
    const int start = edit->selectionStart(), length = int(edit->selectedText().size());
    const int cursor = edit->cursorPosition();
    {
        // Blocks the combo's own signals while items are cleared and re-added, so listeners never
        // see the passing index and text changes.
        const QSignalBlocker quiet(this);
        clear();
        for (const std::string& item : model_.items())
            addItem(QString::fromStdString(ansiToUtf8(item)));
        // With index -1 no item is current, and the edit is emptied as well, so the saved text is
        // written back next.
        setCurrentIndex(-1);
        edit->setText(text);
    }
    // A saved selection is put back; without one, the caret position is restored instead.
    if (start >= 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(cursor);
}

bool TZTCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Read before the edit handles the release, as the selection stands.
        const QLineEdit* edit = lineEdit();
        // With no selection, start and end are both the caret, so the model records an empty
        // selection at the caret.
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
        model_.readSelection(uint32_t(start), uint32_t(end));
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace qv
