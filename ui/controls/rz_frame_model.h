#pragma once
// The frames of the panel family, without Qt: how many pixels each frame style takes on the
// sides it is drawn on, and what is left inside for the children. The widgets paint the styles
// (rz_panel.h); a rectangle here is the panel's own, origin at its top left corner.

#include <cstdint>

namespace qv {

enum TFrameStyle {
    fsNone,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
};

// The sides a frame is drawn on, combined.
using TSides = uint32_t;
constexpr TSides sdLeft = 1;
constexpr TSides sdTop = 2;
constexpr TSides sdRight = 4;
constexpr TSides sdBottom = 8;
constexpr TSides kAllSides = sdLeft | sdTop | sdRight | sdBottom;

// A rectangle by its edges; right and bottom are one past the last pixel.
struct RzRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const RzRect&) const = default;
};

// Pixels a frame takes on each side it is drawn on: none, one for the flat, status and popup
// styles (status and popup are drawn as deep as the bevel but count as one), two for the rest.
int frameWidth(TFrameStyle style);

// The rectangle less `pixels` on each of the sides; never narrower or lower than empty.
RzRect insetSides(RzRect rect, TSides sides, int pixels);

// A panel's frame settings, as its properties hold them.
struct RzPanelFrame {
    TSides frameSides = 0;  // 1-pixel lines outside everything
    TFrameStyle borderOuter = fsRaised;
    TFrameStyle borderInner = fsNone;
    TSides borderSides = kAllSides;
    int borderWidth = 0;  // pixels of the border colour between the two frames
};

// Where a panel's children go: its rectangle less the frame lines, the outer frame, the border
// width and the inner frame, each on its sides.
RzRect panelClientRect(const RzRect& rect, const RzPanelFrame& frame);

}  // namespace qv
