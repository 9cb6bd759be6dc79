/*
 * Lays a toolbar's child widgets out in rows or columns and paints its spacers and divider. Each
 * change of settings, size or children ends in arrange, which turns the children into
 * RzToolbarItems and asks layoutToolbar for their places in client coordinates. It then moves each
 * shown child there and, with auto size, fixes the strip's height (or its width when vertical).
 * Children's object names are gathered into controls_ when they join or when a layout request or
 * polish arrives, and controls_ goes to layoutToolbar with the items.
 */
#include "ui/controls/rz_toolbar.h"

#include <QChildEvent>
#include <QPainter>

#include "platform_qt/qt_look.h"

namespace qv {

TRzSpacer::TRzSpacer(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kRzSpacerWidth);
}

void TRzSpacer::setGrooved(bool grooved) {
    grooved_ = grooved;
    update();
}

QSize TRzSpacer::sizeHint() const {
    return QSize(kRzSpacerWidth, 20);
}

void TRzSpacer::paintEvent(QPaintEvent*) {
    if (!grooved_) return;
    QPainter p(this);
    // The groove is 2 pixels wide at the middle and inset 2 from top and bottom, so a spacer under
    // 4 pixels high gets an empty groove.
    const QRect groove(width() / 2 - 1, 2, 2, std::max(height() - 4, 0));
    drawFrame(p, groove, fsGroove, sdLeft | sdRight, systemColor(SystemColor::ButtonShadow),
              systemColor(SystemColor::ButtonHighlight));
}

TRzToolbar::TRzToolbar(QWidget* parent) : TRzCustomPanel(parent) {
    setBorderOuter(fsNone);
    setBorderInner(fsNone);
    // A horizontal strip has a fixed height and a preferred width; setOrientation swaps the two
    // for a vertical one.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TRzToolbar::setMargin(int pixels) {
    settings_.margin = std::max(pixels, 0);
    arrange();
}
void TRzToolbar::setRowHeight(int pixels) {
    settings_.rowHeight = std::max(pixels, 1);
    arrange();
}
void TRzToolbar::setWrapControls(bool on) {
    settings_.wrapControls = on;
    arrange();
}
void TRzToolbar::setOrientation(TOrientation orientation) {
    settings_.orientation = orientation;
    setSizePolicy(orientation == TOrientation::orHorizontal
                      ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed)
                      : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred));
    arrange();
}
void TRzToolbar::setAutoSize(bool on) {
    autoSize_ = on;
    arrange();
}
void TRzToolbar::setShowDivider(bool on) {
    showDivider_ = on;
    update();
}

std::vector<QWidget*> TRzToolbar::controlWidgets() const {
    std::vector<QWidget*> widgets;
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) widgets.push_back(w);
    return widgets;
}

RzToolbarLayout TRzToolbar::computeLayout(std::vector<QWidget*>* widgets) const {
    *widgets = controlWidgets();
    const bool horizontal = settings_.orientation == TOrientation::orHorizontal;
    std::vector<RzToolbarItem> items;
    for (QWidget* w : *widgets) {
        const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
        // A fixed dimension (minimum equal to maximum) wins over the size hint, and without a
        // valid hint the current size is used.
        const int width = w->minimumWidth() == w->maximumWidth() ? w->minimumWidth() : s.width();
        const int height =
            w->minimumHeight() == w->maximumHeight() ? w->minimumHeight() : s.height();
        RzToolbarItem item;
        item.name = w->objectName().toStdString();
        item.along = horizontal ? width : height;
        item.across = horizontal ? height : width;
        // isHidden rather than isVisible, so a child counts as shown while the strip itself is not
        // yet shown.
        item.visible = !w->isHidden();
        items.push_back(item);
    }
    const QRect client = clientRect();
    // A strip not yet given its size (a new widget's 100 by 30) keeps its controls in one row:
    // wrapped at that size, it would ask its window for rows it never needs, and the window's
    // first layout would give the panes below it the wrong height.
    RzToolbarSettings settings = settings_;
    if (!testAttribute(Qt::WA_Resized)) settings.wrapControls = false;
    return layoutToolbar(items, controls_, settings, horizontal ? client.width() : client.height());
}

void TRzToolbar::arrange() {
    // Moving children or fixing the strip's size may lead back here through resize or layout
    // events; the flag stops the nested call.
    if (arranging_) return;
    arranging_ = true;
    std::vector<QWidget*> widgets;
    const RzToolbarLayout layout = computeLayout(&widgets);
    const QPoint origin = clientRect().topLeft();
    for (size_t i = 0; i < widgets.size(); ++i) {
        // A hidden child is not moved, and its place is unused.
        if (widgets[i]->isHidden()) continue;
        const RzRect& r = layout.places[i];
        widgets[i]->setGeometry(origin.x() + r.left, origin.y() + r.top, r.width(), r.height());
    }
    if (autoSize_) {
        // The rows' extent plus the frame outside the client rectangle, measured top to bottom;
        // rows 28 high in a frame taking 4 give 32.
        const int extent = layout.extentAcross + (height() - clientRect().height());
        if (settings_.orientation == TOrientation::orHorizontal)
            setFixedHeight(extent);
        else
            setFixedWidth(extent);
    }
    arranging_ = false;
}

QSize TRzToolbar::sizeHint() const {
    std::vector<QWidget*> widgets;
    const RzToolbarLayout layout = computeLayout(&widgets);
    // Only the extent across comes from the layout; the length along is a fixed 200.
    return settings_.orientation == TOrientation::orHorizontal ? QSize(200, layout.extentAcross)
                                                               : QSize(layout.extentAcross, 200);
}

void TRzToolbar::childEvent(QChildEvent* event) {
    TRzCustomPanel::childEvent(event);
    if (event->type() == QEvent::ChildAdded) {
        // Only children already named when added are recorded here.
        if (auto* w = qobject_cast<QWidget*>(event->child()); w && !w->objectName().isEmpty())
            controls_.add(w->objectName().toStdString());
        arrange();
    } else if (event->type() == QEvent::ChildRemoved) {
        // controls_ keeps a removed child's name; the remaining children are laid out again.
        arrange();
    }
}

bool TRzToolbar::event(QEvent* event) {
    // A control's name may come after it joined the strip.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) {
        for (QWidget* w : controlWidgets())
            if (!w->objectName().isEmpty()) controls_.add(w->objectName().toStdString());
        arrange();
    }
    return TRzCustomPanel::event(event);
}

void TRzToolbar::resizeEvent(QResizeEvent* event) {
    TRzCustomPanel::resizeEvent(event);
    arrange();
}

void TRzToolbar::paintEvent(QPaintEvent* event) {
    TRzCustomPanel::paintEvent(event);
    if (!showDivider_) return;
    QPainter p(this);
    // The divider is a shadow line and a highlight line over the bottom two rows of pixels, drawn
    // on top of whatever the panel painted there.
    const int y = height() - 2;
    p.setPen(systemColor(SystemColor::ButtonShadow));
    p.drawLine(0, y, width(), y);
    p.setPen(systemColor(SystemColor::ButtonHighlight));
    p.drawLine(0, y + 1, width(), y + 1);
}

}  // namespace qv
