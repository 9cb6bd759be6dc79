/*
 * Computes the pixel geometry of the label preview. The span shown, in each direction, is one
 * margin, one pitch and a fifth of a label, scaled to fit the image minus fixed room for the
 * dimension text (125 pixels across, 80 down). The picture is centred along the axis that has room
 * to spare, and from that scale come the page rectangle, four labels in two rows of two and six
 * dimension lines.
 */
#include "ui/controls/zt_label_image_model.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Pixels of a measure, truncated as the picture is drawn; held to what an image can hold.
int pixels(float value, float scale) {
    const double v = double(value) * scale;
    if (!std::isfinite(v)) return 0;
    // Clamping keeps the conversion to int in range for huge measures; a measure that is not a
    // number or infinite gives 0.
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

}  // namespace

LabelPicture labelPicture(const TZTLabelFormat& format, int imageWidth, int imageHeight) {
    using F = TZTLabelFormat;
    LabelPicture picture;
    // Measures in the format's unit; with the defaults in inches, across = 0.5 + 2.5 + 0.4 = 3.4
    // and down = 0.5 + 2.0 + 0.3 = 2.8.
    const float across = format.getFloat(F::SideMargin) + format.getFloat(F::HorzPitch) +
                         0.2f * format.getFloat(F::LabelWidth);
    const float down = format.getFloat(F::TopMargin) + format.getFloat(F::VertPitch) +
                       0.2f * format.getFloat(F::LabelHeight);
    int offsetX = 0, offsetY = 0;
    if (across > 0 && down > 0 && std::isfinite(across) && std::isfinite(down)) {
        // For a 300 × 200 image: byWidth = 175 / 3.4 ≈ 51.5 and byHeight = 120 / 2.8 ≈ 42.9, so
        // the scale is 42.9 and offsetX = (175 − 145.7) / 2 ≈ 14, giving originX 89 and originY
        // 50.
        const float byWidth = std::max(0, imageWidth - 125) / across;
        const float byHeight = std::max(0, imageHeight - 80) / down;
        picture.scale = std::min(byWidth, byHeight);
        if (byWidth > byHeight)
            offsetX = static_cast<int>((imageWidth - 125 - across * picture.scale) / 2);
        else
            offsetY = static_cast<int>((imageHeight - 80 - down * picture.scale) / 2);
    }
    picture.originX = 75 + offsetX;
    picture.originY = 50 + offsetY;
    // The origin is still set, but no label or dimension is produced.
    if (picture.scale <= 0) {
        picture.scale = 0;
        return picture;
    }
    for (int i = 0; i < F::kMeasures; ++i)
        picture.px[i] = pixels(format.getFloat(i), picture.scale);
    const int* px = picture.px;
    const int ox = picture.originX, oy = picture.originY;
    picture.pageRight = pixels(across, picture.scale) + ox;
    picture.pageBottom = pixels(down, picture.scale) + oy;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            picture.labels.push_back({ox + px[F::SideMargin] + column * px[F::HorzPitch],
                                      oy + px[F::TopMargin] + row * px[F::VertPitch],
                                      px[F::LabelWidth], px[F::LabelHeight]});
    const int labelLeft = ox + px[F::SideMargin], labelTop = oy + px[F::TopMargin];
    auto horizontal = [&](int x1, int x2, int y, int measure, int textY) {
        picture.dimensions.push_back(
            {x1, y, x2, y, orHorizontal, (x1 + x2) / 2, textY, naCenter, measure});
    };
    auto vertical = [&](int x, int y1, int y2, int measure, int textX, eAlign align) {
        picture.dimensions.push_back(
            {x, y1, x, y2, orVertical, textX, (y1 + y2) / 2 - 6, align, measure});
    };
    // Above the page: the side margin and the horizontal pitch; left of it: the top margin
    // and the vertical pitch; inside the first label: its width and height.
    horizontal(ox, labelLeft, oy - 12, F::SideMargin, oy - 40);
    horizontal(labelLeft, labelLeft + px[F::HorzPitch], oy - 28, F::HorzPitch, oy - 26);
    vertical(ox - 12, oy, labelTop, F::TopMargin, ox - 16, naRight);
    vertical(ox - 28, labelTop, labelTop + px[F::VertPitch], F::VertPitch, ox - 32, naRight);
    // Twelve pixels above the first label's bottom edge.
    const int widthLine = labelTop + px[F::LabelHeight] - 12;
    horizontal(labelLeft, labelLeft + px[F::LabelWidth], widthLine, F::LabelWidth, widthLine - 14);
    vertical(labelLeft + px[F::LabelWidth] - 10, labelTop, labelTop + px[F::LabelHeight],
             F::LabelHeight, labelLeft + px[F::LabelWidth] - 14, naRight);
    // Its text above the width's.
    picture.dimensions.back().textY = labelTop + px[F::LabelHeight] / 4;
    return picture;
}

}  // namespace qv
