#pragma once
// The toolbar strip's order and placement, without Qt. The strip holds its controls in the
// order of its ToolbarControls list, in which each control's name stands once (names compare
// without regard to case), and places them one after the other from Margin, each centred
// across its row; a spacer takes 8 pixels along the strip. With WrapControls a control that
// would pass the far end starts a new row.

#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/rz_frame_model.h"

namespace qv {

constexpr int kRzSpacerWidth = 8;

enum class TOrientation { orHorizontal, orVertical };

class TRzToolbarControlList {
  public:
    // False when the name stands in the list already (in any case).
    bool add(std::string_view name);
    bool insert(int index, std::string_view name);
    bool remove(std::string_view name);
    // -1 when absent.
    int indexOf(std::string_view name) const;
    int count() const { return int(names_.size()); }
    const std::string& name(int index) const { return names_.at(size_t(index)); }
    void clear() { names_.clear(); }

  private:
    std::vector<std::string> names_;
};

// One control of the strip as the layout sees it: its size along and across the strip.
struct RzToolbarItem {
    std::string name;
    int along = 0;
    int across = 0;
    bool visible = true;
};

struct RzToolbarLayout {
    std::vector<RzRect> places;  // one per item, in the items' order; empty for hidden ones
    int extentAcross = 0;        // what the strip needs across: the rows and both margins
};

struct RzToolbarSettings {
    TOrientation orientation = TOrientation::orHorizontal;
    int margin = 4;
    int rowHeight = 25;
    bool wrapControls = true;
};

// Places the items in the order of `order` (items it does not name follow, in their own order)
// inside a strip `length` pixels long.
RzToolbarLayout layoutToolbar(const std::vector<RzToolbarItem>& items,
                              const TRzToolbarControlList& order, const RzToolbarSettings& settings,
                              int length);

}  // namespace qv
