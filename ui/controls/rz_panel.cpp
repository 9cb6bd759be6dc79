/*
 * Paints the frame styles in the system button colours and builds the panels on top of them.
 * drawSides draws one ring of 1-pixel lines and returns the rectangle inside it, and drawFrame
 * stacks rings for each style. TRzCustomPanel turns its RzPanelFrame into contents margins
 * whenever a geometry setting changes. It paints its layers in the same order that panelClientRect
 * subtracts them. TRzBorder paints only its two frames.
 */
#include "ui/controls/rz_panel.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform_qt/qt_look.h"

namespace qv {

namespace {

QRect toQRect(const RzRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

RzRect toRzRect(const QRect& r) {
    // RzRect's right and bottom edges are one past the last pixel, so they equal left plus width
    // and top plus height.
    return RzRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// One ring of 1-pixel lines: left and top in one colour, right and bottom in the other.
QRect drawSides(QPainter& p, QRect r, TSides sides, const QColor& topLeft,
                const QColor& bottomRight) {
    // An empty rectangle draws nothing and comes back unchanged.
    if (r.width() <= 0 || r.height() <= 0) return r;
    // rr and b are the last pixel column and row, so the right and bottom lines fall inside the
    // rectangle.
    const int l = r.left(), t = r.top(), rr = r.left() + r.width() - 1,
              b = r.top() + r.height() - 1;
    p.setPen(topLeft);
    if (sides & sdLeft) p.drawLine(l, t, l, b);
    if (sides & sdTop) p.drawLine(l, t, rr, t);
    p.setPen(bottomRight);
    if (sides & sdRight) p.drawLine(rr, t, rr, b);
    if (sides & sdBottom) p.drawLine(l, b, rr, b);
    return toQRect(insetSides(toRzRect(r), sides, 1));
}

}  // namespace

QRect drawFrame(QPainter& p, QRect r, TFrameStyle style, TSides sides, const QColor& shadow,
                const QColor& highlight, int depth) {
    const QColor face = systemColor(SystemColor::ButtonFace);
    const QColor hi = systemColor(SystemColor::ButtonHighlight);
    const QColor sh = systemColor(SystemColor::ButtonShadow);
    // darker(150) divides the shadow's value by 1.5; this is the deepest line of the two-ring
    // bevels.
    const QColor dark = sh.darker(150);
    switch (style) {
        case fsNone:
            return r;
        case fsFlat:
            return drawSides(p, r, sides, sh, sh);
        // Each two-ring style draws an outer ring and then an inner one, and returns a rectangle
        // two pixels in, matching frameWidth's 2.
        case fsLowered:
            r = drawSides(p, r, sides, sh, hi);
            return drawSides(p, r, sides, dark, face);
        case fsRaised:
            r = drawSides(p, r, sides, hi, dark);
            return drawSides(p, r, sides, face, sh);
        case fsButtonDown:
            r = drawSides(p, r, sides, dark, hi);
            return drawSides(p, r, sides, sh, face);
        case fsButtonUp:
            r = drawSides(p, r, sides, hi, dark);
            return drawSides(p, r, sides, hi, sh);
        case fsGroove:
            r = drawSides(p, r, sides, sh, hi);
            return drawSides(p, r, sides, hi, sh);
        case fsBump:
            r = drawSides(p, r, sides, hi, sh);
            return drawSides(p, r, sides, sh, hi);
        case fsStatus:
        case fsPopup: {
            // Drawn as deep as the bevel, counted as one line for the client area.
            const QRect inner = toQRect(insetSides(toRzRect(r), sides, 1));
            QRect ring = r;
            // At least one ring is drawn, up to depth rings. Status puts the passed shadow on the
            // left and top sides, and popup puts the highlight there. The rectangle returned is
            // one pixel in whatever the depth.
            for (int i = 0; i < std::max(depth, 1); ++i)
                ring = style == fsStatus ? drawSides(p, ring, sides, shadow, highlight)
                                         : drawSides(p, ring, sides, highlight, shadow);
            return inner;
        }
    }
    return r;
}

TRzCustomPanel::TRzCustomPanel(QWidget* parent)
    : QWidget(parent),
      borderColor_(systemColor(SystemColor::ButtonFace)),
      borderHighlight_(systemColor(SystemColor::ButtonHighlight)),
      borderShadow_(systemColor(SystemColor::ButtonShadow)) {
    updateMargins();
}

void TRzCustomPanel::updateMargins() {
    // This rectangle is large enough that insetSides never clamps, so the four distances are
    // exactly the frame's thickness on each side; with the default raised outer frame on all
    // sides, each margin is 2.
    const RzRect whole{0, 0, 10000, 10000};
    const RzRect inner = panelClientRect(whole, frame_);
    setContentsMargins(inner.left, inner.top, whole.right - inner.right,
                       whole.bottom - inner.bottom);
    update();
}

QRect TRzCustomPanel::clientRect() const {
    return toQRect(panelClientRect(toRzRect(rect()), frame_));
}

void TRzCustomPanel::setBorderOuter(TFrameStyle style) {
    frame_.borderOuter = style;
    updateMargins();
}
void TRzCustomPanel::setBorderInner(TFrameStyle style) {
    frame_.borderInner = style;
    updateMargins();
}
void TRzCustomPanel::setBorderSides(TSides sides) {
    frame_.borderSides = sides;
    updateMargins();
}
void TRzCustomPanel::setBorderWidth(int pixels) {
    // A negative width is stored as 0, so paintEvent's ring loop draws nothing for it.
    frame_.borderWidth = std::max(pixels, 0);
    updateMargins();
}
void TRzCustomPanel::setFrameSides(TSides sides) {
    frame_.frameSides = sides;
    updateMargins();
}
void TRzCustomPanel::setBevelWidth(int pixels) {
    // At least one ring is kept; the bevel width changes only the depth of the status and popup
    // rings, not the margins, so a repaint is enough.
    bevelWidth_ = std::max(pixels, 1);
    update();
}
void TRzCustomPanel::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}
void TRzCustomPanel::setBorderHighlight(const QColor& color) {
    borderHighlight_ = color;
    update();
}
void TRzCustomPanel::setBorderShadow(const QColor& color) {
    borderShadow_ = color;
    update();
}
void TRzCustomPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}
void TRzCustomPanel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}
void TRzCustomPanel::setAlignmentVertical(TAlignmentVertical alignment) {
    alignmentVertical_ = alignment;
    update();
}

void TRzCustomPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    const QColor shadow = systemColor(SystemColor::ButtonShadow);
    // The frame lines use the system shadow colour, not borderShadow_.
    r = drawSides(p, r, frame_.frameSides, shadow, shadow);
    r = drawFrame(p, r, frame_.borderOuter, frame_.borderSides, borderShadow_, borderHighlight_,
                  bevelWidth_);
    for (int i = 0; i < frame_.borderWidth; ++i)
        r = drawSides(p, r, frame_.borderSides, borderColor_, borderColor_);
    r = drawFrame(p, r, frame_.borderInner, frame_.borderSides, borderShadow_, borderHighlight_,
                  bevelWidth_);
    // The area the frames leave is filled with the window brush before the caption is drawn.
    p.fillRect(r, palette().window());
    if (caption_.isEmpty()) return;
    // Any vertical setting other than top or bottom centres the caption.
    const Qt::Alignment vertical = alignmentVertical_ == TAlignmentVertical::avTop ? Qt::AlignTop
                                   : alignmentVertical_ == TAlignmentVertical::avBottom
                                       ? Qt::AlignBottom
                                       : Qt::AlignVCenter;
    p.setPen(palette().windowText().color());
    // The caption starts one pixel in from the left edge of the remaining area and wraps at word
    // breaks.
    p.drawText(r.adjusted(1, 0, 0, 0), int(alignment_ | vertical) | Qt::TextWordWrap, caption_);
}

TRzBorder::TRzBorder(QWidget* parent) : QWidget(parent) {
    // A border starts with a lowered outer frame.
    frame_.borderOuter = fsLowered;
}

void TRzBorder::setBorderOuter(TFrameStyle style) {
    frame_.borderOuter = style;
    // A border sets no contents margins, so its setters only repaint.
    update();
}
void TRzBorder::setBorderInner(TFrameStyle style) {
    frame_.borderInner = style;
    update();
}
void TRzBorder::setBorderSides(TSides sides) {
    frame_.borderSides = sides;
    update();
}

void TRzBorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor sh = systemColor(SystemColor::ButtonShadow);
    const QColor hi = systemColor(SystemColor::ButtonHighlight);
    // Only the two frames are drawn, the inner one inside the outer; there are no frame lines,
    // border width rings or fill.
    QRect r = drawFrame(p, rect(), frame_.borderOuter, frame_.borderSides, sh, hi);
    drawFrame(p, r, frame_.borderInner, frame_.borderSides, sh, hi);
}

}  // namespace qv
