#include "ui/controls/zt_id_lists.h"

namespace qv {

void clearIDItems(QListWidget& list) {
    list.clear();
}
void clearIDItems(QComboBox& combo) {
    combo.clear();
}
void clearIDItems(TRzCheckList& list) {
    list.clearItems();
}

void appendIDItem(QListWidget& list, const QString& text) {
    list.addItem(text);
}
void appendIDItem(QComboBox& combo, const QString& text) {
    combo.addItem(text);
}
void appendIDItem(TRzCheckList& list, const QString& text) {
    list.addItem(text);
}

// A list's current row counts only while it is selected: a list box may keep a current row
// with nothing selected.
int selectedIDItem(const QListWidget& list) {
    const int row = list.currentRow();
    return row >= 0 && list.item(row) && list.item(row)->isSelected() ? row : -1;
}
int selectedIDItem(const QComboBox& combo) {
    return combo.currentIndex();
}

}  // namespace qv
