/*
 * Draws one dimension line of the label preview on a QPainter. setLine and setText store the
 * geometry, arrow ends, text and alignment, and draw paints from whatever they last stored. draw
 * picks each arrow's direction from the way the line runs and draws the line either straight or as
 * two segments meeting at a corner. It then writes the text lines one under another in the
 * painter's current font.
 */
#include "ui/controls/zt_notation.h"

#include <QFontMetrics>
#include <algorithm>

namespace qv {

void TZTNotation::setLine(int x1, int y1, int x2, int y2, eOrientation orientation, eArrow arrows,
                          int arrowSize) {
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    orientation_ = orientation;
    arrows_ = arrows;
    // The arrow size is held to 0..64; a size of 0 draws a single point as the head.
    arrowSize_ = std::clamp(arrowSize, 0, 64);
}

void TZTNotation::setText(int x, int y, const QString& text, eAlign align) {
    textX_ = x;
    textY_ = y;
    // Splitting on '\n' gives one entry per line, so empty text still gives one empty line.
    text_ = text.split('\n');
    align_ = align;
}

void TZTNotation::drawArrow(int dir, int x, int y, bool atStart) {
    if (!(arrows_ & (atStart ? arStart : arEnd))) return;
    // A stroke to the tip, then short strokes across the head that fill it.
    const int n = arrowSize_;
    // Example: with size 4, k runs 0..4 with half-widths 0, 0, 1, 1, 2, so the head widens from
    // the tip to 5 pixels at 4 pixels back.
    for (int k = 0; k <= n; ++k) {
        switch (dir) {
            case 0:  // tip at the left
                canvas_->drawLine(x + k, y - k / 2, x + k, y + k / 2);
                break;
            case 1:
                canvas_->drawLine(x - k, y - k / 2, x - k, y + k / 2);
                break;
            case 2:  // tip at the top
                canvas_->drawLine(x - k / 2, y + k, x + k / 2, y + k);
                break;
            default:
                canvas_->drawLine(x - k / 2, y - k, x + k / 2, y - k);
                break;
        }
    }
}

void TZTNotation::draw() {
    const bool horizontal = orientation_ == orHorizontal;
    if (horizontal) {
        // The start head's tip sits at x1, with its body extending toward x2, so the head points
        // outward from the line.
        const bool forward = x2_ >= x1_;
        drawArrow(forward ? 0 : 1, x1_, y1_, true);
        if (y1_ == y2_) {
            canvas_->drawLine(x1_, y1_, x2_, y2_);
        } else {
            // With a corner, the line runs along y1 and then to y2, so the end arrow stands at the
            // corner (x2, y1) and not at (x2, y2); a vertical line likewise ends its arrow at (x1,
            // y2).
            canvas_->drawLine(x1_, y1_, x2_, y1_);
            canvas_->drawLine(x2_, y1_, x2_, y2_);
        }
        drawArrow(forward ? 1 : 0, x2_, y1_, false);
    } else {
        const bool forward = y2_ >= y1_;
        drawArrow(forward ? 2 : 3, x1_, y1_, true);
        if (x1_ == x2_) {
            canvas_->drawLine(x1_, y1_, x2_, y2_);
        } else {
            canvas_->drawLine(x1_, y1_, x1_, y2_);
            canvas_->drawLine(x1_, y2_, x2_, y2_);
        }
        drawArrow(forward ? 3 : 2, x1_, y2_, false);
    }
    const QFontMetrics metrics(canvas_->font());
    const int lineHeight = metrics.height();
    int y = textY_;
    for (const QString& line : text_) {
        const int width = metrics.horizontalAdvance(line);
        int x = textX_;
        if (align_ == naRight) x -= width;
        if (align_ == naCenter) x -= width / 2;
        canvas_->drawText(x, y + metrics.ascent(), line);
        y += lineHeight;
    }
}

}  // namespace qv
