#pragma once
// A label painted on a print canvas (platform_qt/print_canvas.h) by the label print job, which
// holds no Qt: on a canvas with a painter the label is laid out as rich text (zt_label_render.h);
// on one without (a recording canvas) each line is painted as plain text in the labels font, so
// that a test can see where the lines go.

#include "platform_qt/print_canvas.h"
#include "ui/controls/zt_label_units_model.h"

namespace qv {

// Vertical alignment codes of a label print.
inline constexpr int kLabelTop = 0;
inline constexpr int kLabelBottom = 1;
inline constexpr int kLabelCenter = 2;

// A label's rectangle in the canvas's pixels, from the paper's corner.
struct LabelBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// Paints the label in box, placed by the vertical code (kLabelTop, kLabelBottom, kLabelCenter)
// and cut to the box.
void paintLabel(PrintCanvas& canvas, const LabelBox& box, const LabelText& label,
                const PrintFont& labelsFont, int vertical);

}  // namespace qv
