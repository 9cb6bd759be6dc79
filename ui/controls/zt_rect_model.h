#pragma once

// A rectangle in logical pixels, right and bottom inclusive, as the views' models and the
// status bar's layout hand them to their widgets.

namespace qv {

struct ZTRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ZTRect&) const = default;
};

}  // namespace qv
