#pragma once
// The label preview's picture without a window: where the page corner, the first four labels
// and the six dimension lines stand in an image of a given size, for a label format.
//
// The extent shown is the side margin, a pitch and a fifth of a label across, and the same
// down; the scale (pixels per unit of the format) fits it in the image less 125 by 80 pixels,
// the other direction centred, from an origin at (75, 50). A format whose extent is 0 either
// way has the scale 0, and no sheet is drawn.

#include <string>
#include <vector>

#include "ui/controls/zt_label_format_model.h"

namespace qv {

// Which ends of a dimension line carry an arrow head.
enum eArrow : unsigned char { arNone = 0, arStart = 1, arEnd = 2, arBoth = 3 };
enum eOrientation : unsigned char { orHorizontal = 0, orVertical = 1 };
// Text placed against its point: 0 left-aligned from it, 1 right-aligned to it, 2 centred.
enum eAlign : unsigned char { naLeft = 0, naRight = 1, naCenter = 2 };

struct LabelPicturePoint {
    int x = 0, y = 0;
};

struct LabelDimension {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    eOrientation orientation = orHorizontal;
    int textX = 0, textY = 0;
    eAlign textAlign = naCenter;
    int measure = 0;  // TZTLabelFormat::Measure
};

struct LabelPicture {
    float scale = 0;  // pixels per unit; 0 draws no sheet
    int originX = 0, originY = 0;
    int pageRight = 0, pageBottom = 0;       // the page's extent in the image
    int px[TZTLabelFormat::kMeasures] = {};  // the six measures in pixels
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Rect> labels;  // the first two across and the first two down
    std::vector<LabelDimension> dimensions;
};

LabelPicture labelPicture(const TZTLabelFormat& format, int imageWidth, int imageHeight);

}  // namespace qv
