/*
 * Holds the list rules as plain value logic. RzListSearch matches a growing text against captions
 * and returns steps for the widget to apply. RzCheckListModel stores items and cycles their states
 * under a veto callback. RzRadioGroupModel clamps the count and the chosen index and places
 * buttons by column.
 */
#include "ui/controls/rz_list_model.h"

#include <algorithm>

namespace qv {

namespace {

// Only ASCII and Latin-1 capitals are folded; other code points compare as they are.
char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    // Latin-1 capitals (but the multiplication sign) have their small letter 32 above.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0;
}

}  // namespace

int RzListSearch::find(const std::u32string& text, const std::vector<std::u32string>& captions) {
    for (size_t i = 0; i < captions.size(); ++i) {
        // The text must match the start of the caption with the caption's blanks skipped, so
        // "newy" matches "New York". A caption shorter than the text never matches, and an empty
        // text matches the first caption.
        size_t matched = 0;
        for (char32_t c : captions[i]) {
            if (matched == text.size()) break;
            if (isBlank(c)) continue;
            if (fold(c) != fold(text[matched])) break;
            ++matched;
        }
        if (matched == text.size()) return int(i);
    }
    return -1;
}

RzSearchStep RzListSearch::typed(char32_t c, const std::vector<std::u32string>& captions) {
    RzSearchStep step;
    // Control characters and DEL give a keep step with no beep.
    if (c < 32 || c == 127) return step;
    const std::u32string candidate = text_ + c;
    const int at = find(candidate, captions);
    // On a miss the text stays unchanged, so the next character is tried against the old text.
    if (at < 0) {
        step.beep = beep_;
        return step;
    }
    text_ = candidate;
    step.select = RzSearchStep::Select::item;
    step.index = at;
    return step;
}

RzSearchStep RzListSearch::backspace(const std::vector<std::u32string>& captions) {
    RzSearchStep step;
    if (text_.empty()) {
        step.beep = beep_;
        return step;
    }
    text_.pop_back();
    // An emptied text goes back to item 0, which is selected only when at least one caption
    // exists; a shortened text that matches nothing keeps the current selection.
    const int at = text_.empty() ? 0 : find(text_, captions);
    if (at >= 0 && at < int(captions.size())) {
        step.select = RzSearchStep::Select::item;
        step.index = at;
    }
    return step;
}

RzSearchStep RzListSearch::escape() {
    text_.clear();
    RzSearchStep step;
    step.select = RzSearchStep::Select::none;
    return step;
}

int RzCheckListModel::add(std::string text, TCheckBoxState state, bool enabled) {
    items_.push_back(Item{std::move(text), state, enabled});
    return count() - 1;
}

bool RzCheckListModel::getItemState(int i, TCheckBoxState* state) const {
    if (i < 0 || i >= count()) return false;
    *state = items_[size_t(i)].state;
    return true;
}

bool RzCheckListModel::setItemState(int i, TCheckBoxState state) {
    // Returning false when nothing changed lets callers repaint only on a real change.
    if (i < 0 || i >= count() || items_[size_t(i)].state == state) return false;
    items_[size_t(i)].state = state;
    return true;
}

bool RzCheckListModel::setItemEnabled(int i, bool enabled) {
    if (i < 0 || i >= count() || items_[size_t(i)].enabled == enabled) return false;
    items_[size_t(i)].enabled = enabled;
    return true;
}

TCheckBoxState RzCheckListModel::nextState(TCheckBoxState state, bool allowGrayed) {
    switch (state) {
        case cbChecked:
            return cbUnchecked;
        case cbGrayed:
            return cbChecked;
        case cbUnchecked:
        default:
            return allowGrayed ? cbGrayed : cbChecked;
    }
}

bool RzCheckListModel::toggle(int i) {
    if (!itemEnabled(i)) return false;
    const TCheckBoxState next = nextState(items_[size_t(i)].state, allowGrayed_);
    bool allow = true;
    // The handler sees the proposed state before it is stored; allow starts true, so without a
    // handler every toggle of an enabled item goes through.
    if (onStateChanging) onStateChanging(i, next, allow);
    if (!allow) return false;
    return setItemState(i, next);
}

void RzRadioGroupModel::setCount(int count) {
    count_ = std::max(count, 0);
    // Shrinking the count to zero leaves no chosen item (-1).
    if (itemIndex_ >= count_) itemIndex_ = count_ - 1;
}

bool RzRadioGroupModel::setItemIndex(int index) {
    // count_ is never negative, so the upper bound is at least -1 and the clamp range is valid.
    index = std::clamp(index, -1, count_ - 1);
    if (index == itemIndex_) return false;
    itemIndex_ = index;
    return true;
}

int RzRadioGroupModel::rows() const {
    const int columns = effectiveColumns();
    // The division rounds up: 7 buttons in 3 columns need 3 rows.
    return (count_ + columns - 1) / columns;
}

int RzRadioGroupModel::columnWidth(int clientWidth, int margins, int borderWidth) const {
    // For example, width 200, margins 10, border 2 and 3 columns give (200 - 10 - 4 - 10) / 3 =
    // 58.
    return std::max(0, (clientWidth - margins - 2 * borderWidth - 10) / effectiveColumns());
}

}  // namespace qv
