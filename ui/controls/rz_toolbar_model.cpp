/*
 * Keeps an ordered toolbar name list in which each name stands once, compared without regard to
 * case, and computes where each control goes. layoutToolbar first builds a visiting order from
 * that list. It then walks the visible items end to end along the strip, opening a new row when
 * wrapping is on and the next item would pass the far margin.
 */
#include "ui/controls/rz_toolbar_model.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

int TRzToolbarControlList::indexOf(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (sameName(names_[i], name)) return int(i);
    return -1;
}

bool TRzToolbarControlList::add(std::string_view name) {
    return insert(count(), name);
}

bool TRzToolbarControlList::insert(int index, std::string_view name) {
    // Empty names and names already present in any case are refused, so each name has one slot for
    // indexOf to find.
    if (name.empty() || indexOf(name) >= 0) return false;
    index = std::clamp(index, 0, count());
    names_.insert(names_.begin() + index, std::string(name));
    return true;
}

bool TRzToolbarControlList::remove(std::string_view name) {
    const int at = indexOf(name);
    if (at < 0) return false;
    names_.erase(names_.begin() + at);
    return true;
}

RzToolbarLayout layoutToolbar(const std::vector<RzToolbarItem>& items,
                              const TRzToolbarControlList& order, const RzToolbarSettings& settings,
                              int length) {
    // The listed items first, in the list's order, then the others as they come.
    std::vector<size_t> sequence;
    // For each listed position the first item whose name matches is taken, so listed items come
    // out in list order whatever their order in items.
    for (int i = 0; i < order.count(); ++i)
        for (size_t j = 0; j < items.size(); ++j)
            if (order.indexOf(items[j].name) == i) {
                sequence.push_back(j);
                break;
            }
    for (size_t j = 0; j < items.size(); ++j)
        if (order.indexOf(items[j].name) < 0) sequence.push_back(j);

    RzToolbarLayout layout;
    layout.places.resize(items.size());
    const bool horizontal = settings.orientation == TOrientation::orHorizontal;
    const int rowHeight = std::max(settings.rowHeight, 1);
    int along = settings.margin;
    int row = 0;
    bool rowUsed = false;
    for (size_t j : sequence) {
        const RzToolbarItem& item = items[j];
        if (!item.visible) continue;
        // rowUsed keeps a control wider than the strip on an empty row instead of wrapping before
        // it. With margin 4 and length 100, a 20-pixel item at along 80 would end at 100, which is
        // past 96, so it starts the next row at along 4.
        if (settings.wrapControls && rowUsed && along + item.along > length - settings.margin) {
            ++row;
            along = settings.margin;
        }
        const int across = settings.margin + row * rowHeight + (rowHeight - item.across) / 2;
        RzRect place{along, across, along + item.along, across + item.across};
        if (!horizontal) place = RzRect{across, along, across + item.across, along + item.along};
        layout.places[j] = place;
        along += item.along;
        rowUsed = true;
    }
    // Counts every row up to the last one opened: two rows with margin 4 and height 25 need 8 + 50
    // = 58 pixels.
    layout.extentAcross = 2 * settings.margin + (row + 1) * rowHeight;
    return layout;
}

}  // namespace qv
