#pragma once
// TZTNotation: one dimension line of the label preview drawn on a painter: arrow heads at the
// ends its arrows name, the line (with a corner when its ends are not on one axis), and its
// text, one line under the other, placed against the text point by its alignment.

#include <QPainter>
#include <QStringList>

#include "ui/controls/zt_label_image_model.h"

namespace qv {

class TZTNotation {
  public:
    explicit TZTNotation(QPainter* canvas) : canvas_(canvas) {}

    void setLine(int x1, int y1, int x2, int y2, eOrientation orientation, eArrow arrows,
                 int arrowSize);
    void setText(int x, int y, const QString& text, eAlign align);
    void draw();
    // Directions: 0 left, 1 right, 2 up, 3 down (where the tip points). Drawn only when the
    // notation's arrows include that end.
    void drawArrow(int dir, int x, int y, bool atStart);

  private:
    QPainter* canvas_;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    eOrientation orientation_ = orVertical;
    eArrow arrows_ = arBoth;
    int arrowSize_ = 4;
    QStringList text_;
    int textX_ = 0, textY_ = 0;
    eAlign align_ = naCenter;
};

}  // namespace qv
