/*
 * Builds and lays out the radio buttons of a TRzCustomRadioGroup. setItems keeps one button per
 * item, adding or deleting buttons only at the end of the list. Every change of items, columns,
 * spacing, font or size ends in arrange, which places each button at the column and row
 * RzRadioGroupModel gives for its index. The chosen index lives in the model, and showIndex copies
 * it to the buttons' checked states after each change.
 */
#include "ui/controls/rz_radio_group.h"

#include <QFontMetrics>

#include "platform_qt/qt_look.h"

namespace qv {

TRzCustomRadioGroup::TRzCustomRadioGroup(QWidget* parent)
    : TRzCustomPanel(parent), itemFont_(fontFromStored(StoredFont{})) {
    setBorderOuter(fsNone);
    setBorderInner(fsNone);
}

void TRzCustomRadioGroup::setItems(const QStringList& items) {
    items_ = items;
    // Surplus buttons are deleted from the end, so the buttons that remain keep their indexes.
    while (int(buttons_.size()) > items_.size()) {
        delete buttons_.back();
        buttons_.pop_back();
    }
    while (int(buttons_.size()) < items_.size()) {
        auto* b = new TRzGroupButton(this);
        // The index is captured by value when the button is made; because buttons are only added
        // or removed at the end, button i always reports i.
        const int index = int(buttons_.size());
        b->setAutoExclusive(false);  // the group chooses, so that no button may be chosen
        b->setFont(itemFont_);
        QObject::connect(b, &QRadioButton::clicked, this, [this, index] {
            setItemIndex(index);
            // OnClick runs after the model has taken the index, so a handler reading itemIndex
            // sees the new choice.
            if (OnClick) OnClick();
        });
        b->show();
        buttons_.push_back(b);
    }
    for (int i = 0; i < items_.size(); ++i) buttons_[size_t(i)]->setText(items_[i]);
    // The model gets the new count before showIndex reads its index.
    model_.setCount(int(items_.size()));
    showIndex();
    arrange();
}

void TRzCustomRadioGroup::setItemIndex(int index) {
    model_.setItemIndex(index);
    showIndex();
}

void TRzCustomRadioGroup::showIndex() {
    // Checks only the button at the model's index; an index that matches no button leaves every
    // button unchecked.
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(int(i) == model_.itemIndex());
}

void TRzCustomRadioGroup::setColumns(int columns) {
    model_.setColumns(columns);
    arrange();
}

void TRzCustomRadioGroup::setVerticalSpacing(int pixels) {
    verticalSpacing_ = std::max(pixels, 0);
    arrange();
}

void TRzCustomRadioGroup::setItemFont(const QFont& font) {
    itemFont_ = font;
    for (TRzGroupButton* b : buttons_) b->setFont(font);
    arrange();
}

TRzGroupButton* TRzCustomRadioGroup::button(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

void TRzCustomRadioGroup::arrange() {
    if (buttons_.empty()) return;
    const QRect c = clientRect();
    const int margin = 8;
    // A caption takes one line of the panel's font above the first row.
    const int top = caption().isEmpty() ? 0 : QFontMetrics(font()).height();
    const int columnWidth = model_.columnWidth(c.width(), 2 * margin, frame().borderWidth);
    // The row is the item font's line height plus 4 plus the spacing, and each button is the row
    // less the spacing, so the spacing is the gap between buttons. For example, a line height of
    // 16 and a spacing of 3 give rows every 23 pixels and buttons 20 high, offset by 8 on the left
    // and 4 on top.
    const int rowHeight = QFontMetrics(itemFont_).height() + 4 + verticalSpacing_;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const int index = int(i);
        buttons_[i]->setGeometry(c.left() + margin + model_.columnOf(index) * columnWidth,
                                 c.top() + top + margin / 2 + model_.rowOf(index) * rowHeight,
                                 columnWidth, rowHeight - verticalSpacing_);
    }
}

void TRzCustomRadioGroup::resizeEvent(QResizeEvent* event) {
    TRzCustomPanel::resizeEvent(event);
    arrange();
}

}  // namespace qv
