/*
 * Connects the Qt list widgets to the Qt-free list rules. TRzCustomListBox sends typed keys,
 * Backspace and Escape to its RzListSearch, together with the current item texts, and applies the
 * step that comes back. TRzCheckList keeps an RzCheckListModel whose items match the widget's
 * items index for index, and it repaints an item through showItem after each change the model
 * accepts.
 */
#include "ui/controls/rz_check_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qv {

TRzCustomListBox::TRzCustomListBox(QWidget* parent) : QListWidget(parent) {
    // This is the default miss action; apply calls it only when a step asks for a beep, and a null
    // beep stays silent.
    beep = [] { QApplication::beep(); };
    setSelectionMode(QAbstractItemView::SingleSelection);
}

std::vector<std::u32string> TRzCustomListBox::captions() const {
    std::vector<std::u32string> all;
    // The list is built again for each key, so the search always sees the item texts as they are
    // now.
    for (int i = 0; i < QListWidget::count(); ++i) all.push_back(item(i)->text().toStdU32String());
    return all;
}

void TRzCustomListBox::apply(const RzSearchStep& step) {
    if (step.beep && beep) beep();
    switch (step.select) {
        case RzSearchStep::Select::item:
            setCurrentRow(step.index);
            break;
        case RzSearchStep::Select::none:
            // Select::none empties the selection and also leaves no current row.
            clearSelection();
            setCurrentRow(-1);
            break;
        case RzSearchStep::Select::keep:
            break;
    }
}

void TRzCustomListBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Backspace) {
        apply(search_.backspace(captions()));
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        apply(search_.escape());
        return;
    }
    const QString text = event->text();
    // Ctrl and Alt combinations and keys without printable text, such as the arrows, fall through
    // to QListWidget's own handling; each character of a multi-character text is searched in turn.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier)) && text.size() >= 1 &&
        text.at(0).unicode() >= 32 && text.at(0).unicode() != 127) {
        for (char32_t c : text.toStdU32String()) apply(search_.typed(c, captions()));
        return;
    }
    QListWidget::keyPressEvent(event);
}

TRzCheckList::TRzCheckList(QWidget* parent) : TRzCustomListBox(parent) {}

void TRzCheckList::showItem(int i) {
    QListWidgetItem* it = item(i);
    if (!it) return;
    const RzCheckListModel::Item& m = model_.item(i);
    // A check state without the user-checkable flag: Qt paints the box but leaves it to us.
    it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    it->setData(Qt::CheckStateRole, m.state == cbChecked  ? Qt::Checked
                                    : m.state == cbGrayed ? Qt::PartiallyChecked
                                                          : Qt::Unchecked);
    // Enabled items drop any foreground so that the palette's text colour returns; disabled items
    // stay selectable and only look gray.
    if (m.enabled)
        it->setData(Qt::ForegroundRole, QVariant());
    else
        it->setForeground(QColor(QRgb(kDisabledText)));
}

int TRzCheckList::addItem(const QString& text, TCheckBoxState state, bool enabled) {
    const int i = model_.add(text.toStdString(), state, enabled);
    QListWidget::addItem(text);
    showItem(i);
    return i;
}

void TRzCheckList::clearItems() {
    model_.clear();
    clear();
}

TCheckBoxState TRzCheckList::getItemState(int i) const {
    TCheckBoxState state = cbUnchecked;
    model_.getItemState(i, &state);
    return state;
}

void TRzCheckList::setItemState(int i, TCheckBoxState state) {
    if (model_.setItemState(i, state)) showItem(i);
}

void TRzCheckList::setItemEnabled(int i, bool enabled) {
    if (model_.setItemEnabled(i, enabled)) showItem(i);
}

void TRzCheckList::assignItems(const TRzCheckList& other) {
    // Only the items are copied: this list keeps its own AllowGrayed flag and OnStateChanging
    // handler.
    clearItems();
    model_.assign(other.model_);
    for (int i = 0; i < model_.count(); ++i) {
        QListWidget::addItem(QString::fromStdString(model_.item(i).text));
        showItem(i);
    }
}

bool TRzCheckList::toggleSelected() {
    const int i = currentRow();
    // No current row (-1), a disabled item or a refused toggle returns false and leaves the item
    // unpainted.
    if (i < 0 || !model_.toggle(i)) return false;
    showItem(i);
    return true;
}

void TRzCheckList::keyPressEvent(QKeyEvent* event) {
    // Only Space with no modifier other than the keypad one toggles; Shift+Space reaches the
    // search as a typed blank.
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        toggleSelected();
        return;
    }
    TRzCustomListBox::keyPressEvent(event);
}

void TRzCheckList::mousePressEvent(QMouseEvent* event) {
    // The base class runs first, so the clicked row is already current when toggleSelected reads
    // it.
    TRzCustomListBox::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const int row = indexAt(at).row();
    if (row < 0 || event->button() != Qt::LeftButton) return;
    // The box stands at the item's left, as wide as the item is high.
    const QRect r = visualRect(indexAt(at));
    // For an item 20 pixels high with its left edge at 0, clicks at x below 24 toggle it; clicks
    // further right only select.
    if (at.x() < r.left() + 4 + r.height()) toggleSelected();
}

}  // namespace qv
