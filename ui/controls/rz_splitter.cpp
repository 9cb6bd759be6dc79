/*
 * Shows a two-pane splitter and turns its client rectangle and the mouse into calls on
 * RzSplitterModel. The model calls back through onRealign, which lays the two panes out around the
 * bar, and through onChange, which raises OnChange. resizeEvent hands the model the size along the
 * orientation. A left press on the bar starts a model drag, moves update it and the release ends
 * it; without real-time dragging, a rubber band marks where the bar will land.
 */
#include "ui/controls/rz_splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QVBoxLayout>

#include "platform_qt/qt_look.h"

namespace qv {

TRzSplitterPane::TRzSplitterPane(QWidget* parent) : TRzCustomPanel(parent) {
    setBorderOuter(fsNone);
    // A widget given by setPaneWidget fills the pane, with no margins or spacing; more than one
    // would be stacked top to bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TRzSplitter::TRzSplitter(TOrientation orientation, QWidget* parent)
    : TRzCustomPanel(parent), orientation_(orientation) {
    setBorderOuter(fsNone);
    panes_[0] = new TRzSplitterPane(this);
    panes_[1] = new TRzSplitterPane(this);
    panes_[0]->setObjectName("UpperLeft");
    panes_[1]->setObjectName("LowerRight");
    // The splitter's own cursor shows only where the panes don't cover it, which is the bar; the
    // panes set the arrow back.
    setCursor(orientation == TOrientation::orHorizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    panes_[0]->setCursor(Qt::ArrowCursor);
    panes_[1]->setCursor(Qt::ArrowCursor);
    model_.onRealign = [this] { realign(); };
    model_.onChange = [this] {
        if (OnChange) OnChange();
    };
}

TRzSplitter::~TRzSplitter() {
    // The callbacks capture this, so they are cleared before the members are destroyed.
    model_.onRealign = nullptr;
    model_.onChange = nullptr;
}

void TRzSplitter::setPaneWidget(TSplitterPane pane, QWidget* widget) {
    TRzSplitterPane* target = panes_[pane == TSplitterPane::spUpperLeft ? 0 : 1];
    target->layout()->addWidget(widget);
}

int TRzSplitter::clientSize() const {
    const QRect c = clientRect();
    return orientation_ == TOrientation::orHorizontal ? c.width() : c.height();
}

int TRzSplitter::along(const QPoint& p) const {
    return orientation_ == TOrientation::orHorizontal ? p.x() : p.y();
}

QRect TRzSplitter::barRect() const {
    if (!model_.paneVisible(TSplitterPane::spUpperLeft) ||
        !model_.paneVisible(TSplitterPane::spLowerRight))
        return QRect();
    const QRect c = clientRect();
    // Model positions are measured from inside its border, so the border width is added. For
    // example, position 100, border 2 and bar 4 give a horizontal bar at x 102 to 105 from the
    // client's left.
    const int at = model_.position() + model_.borderWidth();
    const int width = model_.splitterWidth();
    return orientation_ == TOrientation::orHorizontal
               ? QRect(c.left() + at, c.top(), width, c.height())
               : QRect(c.left(), c.top() + at, c.width(), width);
}

void TRzSplitter::realign() {
    const QRect c = clientRect();
    const bool first = model_.paneVisible(TSplitterPane::spUpperLeft);
    const bool second = model_.paneVisible(TSplitterPane::spLowerRight);
    panes_[0]->setVisible(first);
    panes_[1]->setVisible(second);
    if (first && !second) {
        panes_[0]->setGeometry(c);
    } else if (second && !first) {
        panes_[1]->setGeometry(c);
    } else if (first && second) {
        // A position below 0 counts as 0. The first pane ends where the bar starts and the second
        // begins after it: position 100, border 2 and bar 4 give a first pane 102 wide and a
        // second starting at 106. Both are clipped to the client, so a bar beyond the size leaves
        // the second pane 0 wide.
        const int p = std::max(model_.position(), 0) + model_.borderWidth();
        const int rest = p + model_.splitterWidth();
        if (orientation_ == TOrientation::orHorizontal) {
            panes_[0]->setGeometry(c.left(), c.top(), std::min(p, c.width()), c.height());
            panes_[1]->setGeometry(c.left() + rest, c.top(), std::max(c.width() - rest, 0),
                                   c.height());
        } else {
            panes_[0]->setGeometry(c.left(), c.top(), c.width(), std::min(p, c.height()));
            panes_[1]->setGeometry(c.left(), c.top() + rest, c.width(),
                                   std::max(c.height() - rest, 0));
        }
    }
    update();
}

void TRzSplitter::resizeEvent(QResizeEvent* event) {
    TRzCustomPanel::resizeEvent(event);
    // The model gets the new size before the panes are laid out, since setSize may move the bar;
    // realign runs here as well because setSize does nothing for an unchanged size.
    model_.setSize(clientSize());
    realign();
    if (OnResize) OnResize();
}

void TRzSplitter::mousePressEvent(QMouseEvent* event) {
    // A press becomes a drag only with the left button, inside the bar (which is empty while a
    // pane is hidden), and when the model accepts it; every other press goes to the base class.
    if (event->button() != Qt::LeftButton || !barRect().contains(event->position().toPoint()) ||
        !model_.beginDrag(along(event->position().toPoint()))) {
        TRzCustomPanel::mousePressEvent(event);
        return;
    }
    if (OnDragStart) OnDragStart();
    // The ghost appears at once on the bar's current position.
    if (!model_.realTimeDrag()) showGhost();
    event->accept();
}

void TRzSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!model_.dragging()) {
        TRzCustomPanel::mouseMoveEvent(event);
        return;
    }
    // The model turns the mouse into a bounded ghost position, and with real-time dragging it
    // moves the bar itself.
    model_.dragTo(along(event->position().toPoint()));
    if (!model_.realTimeDrag()) showGhost();
}

void TRzSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (!model_.dragging() || event->button() != Qt::LeftButton) {
        TRzCustomPanel::mouseReleaseEvent(event);
        return;
    }
    // The release point is applied first, so a release with no final move still lands at the
    // mouse.
    model_.dragTo(along(event->position().toPoint()));
    finishDrag(true);
}

void TRzSplitter::finishDrag(bool apply) {
    // The ghost is hidden before the model commits or cancels, and OnDragEnd runs after the bar
    // has its final position.
    if (ghost_) ghost_->hide();
    if (apply)
        model_.endDrag();
    else
        model_.cancelDrag();
    if (OnDragEnd) OnDragEnd();
}

void TRzSplitter::showGhost() {
    if (!ghost_) ghost_ = new QRubberBand(QRubberBand::Line, this);
    const QRect c = clientRect();
    const int at = model_.ghostPosition() + model_.borderWidth();
    // A zero-wide bar still gets a ghost one pixel wide.
    const int width = std::max(model_.splitterWidth(), 1);
    ghost_->setGeometry(orientation_ == TOrientation::orHorizontal
                            ? QRect(c.left() + at, c.top(), width, c.height())
                            : QRect(c.left(), c.top() + at, c.width(), width));
    ghost_->raise();
    ghost_->show();
}

void TRzSplitter::paintEvent(QPaintEvent* event) {
    TRzCustomPanel::paintEvent(event);
    const QRect bar = barRect();
    if (bar.isEmpty()) return;
    QPainter p(this);
    // The bar is filled with the button face colour, then a groove or bump bar gets edges on its
    // two long sides; a standard bar stays plain.
    p.fillRect(bar, systemColor(SystemColor::ButtonFace));
    const TSides sides =
        orientation_ == TOrientation::orHorizontal ? (sdLeft | sdRight) : (sdTop | sdBottom);
    switch (model_.splitterStyle()) {
        case TSplitterStyle::ssGroove:
            drawFrame(p, bar, fsGroove, sides, systemColor(SystemColor::ButtonShadow),
                      systemColor(SystemColor::ButtonHighlight));
            break;
        case TSplitterStyle::ssBump:
            drawFrame(p, bar, fsBump, sides, systemColor(SystemColor::ButtonShadow),
                      systemColor(SystemColor::ButtonHighlight));
            break;
        case TSplitterStyle::ssStandard:
            break;
    }
}

}  // namespace qv
