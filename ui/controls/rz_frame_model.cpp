/*
 * Computes frame thicknesses and what the frames leave inside, which the panel widgets use for
 * their margins.
 */
#include "ui/controls/rz_frame_model.h"

#include <algorithm>

namespace qv {

int frameWidth(TFrameStyle style) {
    switch (style) {
        case fsNone:
            return 0;
        case fsFlat:
        case fsStatus:
        case fsPopup:
            return 1;
        default:
            return 2;
    }
}

RzRect insetSides(RzRect rect, TSides sides, int pixels) {
    if (sides & sdLeft) rect.left += pixels;
    if (sides & sdTop) rect.top += pixels;
    if (sides & sdRight) rect.right -= pixels;
    if (sides & sdBottom) rect.bottom -= pixels;
    // An inset larger than the rectangle collapses it to zero width or height instead of turning
    // it inside out.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    return rect;
}

RzRect panelClientRect(const RzRect& rect, const RzPanelFrame& frame) {
    // For example, a 100 x 50 rectangle with a raised outer frame (2) and a border width of 3 on
    // all sides gives 5,5,95,45.
    RzRect inner = insetSides(rect, frame.frameSides, 1);
    inner = insetSides(inner, frame.borderSides, frameWidth(frame.borderOuter));
    inner = insetSides(inner, frame.borderSides, std::max(frame.borderWidth, 0));
    return insetSides(inner, frame.borderSides, frameWidth(frame.borderInner));
}

}  // namespace qv
