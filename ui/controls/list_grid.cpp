/*
 * Draws a TListGridModel in a scrolled Qt widget and feeds the model mouse, wheel, key and posted
 * clipboard messages. The grid chains its own handlers onto the model's change callbacks in hook()
 * and restores the previous ones in unhook(), so model changes redraw the viewport, resync the
 * scroll bars, whose values are column and row indexes, and announce the current cell. Painting
 * lays out the fixed columns and rows first, then the scrolled ones from the model's top left, and
 * asks OnDrawCell for each cell. An accessible table exposes the cells in sight as lazily
 * registered cell interfaces whose indexes follow what is currently shown.
 */
#include "ui/controls/list_grid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <map>
#include <vector>

#include "ui/controls/control_handle.h"

namespace qv {

namespace {

// Rows a wheel notch scrolls.
constexpr int kWheelRows = 3;

// An empty pixel rect becomes a null QRect, so callers test isEmpty for a cell out of sight.
QRect toQRect(const TGridPixels& p) {
    return p.isEmpty() ? QRect() : QRect(p.left, p.top, p.width, p.height);
}

// ---- accessibility ----

// A cell in sight: its text is its name.
class ListGridCellAccessible : public QAccessibleInterface {
  public:
    // The grid is held by QPointer, so a cell interface that outlives its grid reports itself
    // invalid and answers with empty values.
    ListGridCellAccessible(TListGrid* grid, int col, int row) : grid_(grid), col_(col), row_(row) {}
    bool isValid() const override { return !grid_.isNull(); }
    // A cell is not a QObject; Qt reaches it through the id the table registered.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(grid_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!grid_ || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        return grid_->cellText(col_, row_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!grid_) return {};
        const QRect r = grid_->cellRect(col_, row_);
        // Cell rects are in viewport coordinates; accessibility wants screen coordinates.
        return r.isEmpty() ? QRect() : QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        // Rows below the fixed-row count are headers.
        return grid_ && row_ < grid_->model().getFixedRows() ? QAccessible::ColumnHeader
                                                             : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!grid_) return s;
        TListGridModel& m = grid_->model();
        // Fixed cells are not selectable; focused needs the grid or a widget inside it to hold the
        // focus and this to be the current cell; a scrolled-out cell has an empty rect and is
        // invisible.
        s.selectable = row_ >= m.getFixedRows();
        s.selected = s.selectable && m.isSelected(col_, row_);
        s.focusable = s.selectable;
        s.focused = grid_->holdsFocus() && col_ == m.getCol() && row_ == m.getRow();
        s.invisible = grid_->cellRect(col_, row_).isEmpty();
        return s;
    }

  private:
    QPointer<TListGrid> grid_;
    int col_, row_;
};

// The grid as a table of the cells in sight, row by row.
class ListGridAccessible : public QAccessibleWidget {
  public:
    explicit ListGridAccessible(TListGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    // Each cell interface was registered with Qt, so it is released through its id.
    ~ListGridAccessible() override {
        for (const auto& [cell, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    }
    TListGrid* grid() const { return static_cast<TListGrid*>(widget()); }
    // The cells in sight: the fixed ones and the scrolled ones, as painted.
    std::vector<std::pair<int, int>> shown() const {
        // Example with 1 fixed row and top row 10: row 0 is kept, rows 1 to 9 are skipped, and
        // rows from 10 on are kept until one whose leftmost cell has an empty rect, after which
        // every later row is below the view.
        std::vector<std::pair<int, int>> out;
        const TListGridModel& m = grid()->model();
        for (int row = 0; row < m.getRowCount(); ++row) {
            if (row >= m.getFixedRows() && row < m.getTopRow()) continue;
            // The row is tested by its leftmost cell in sight: column 0 when columns are fixed,
            // else the left column. A fixed row out of sight is passed over; an empty scrolled row
            // ends the list.
            if (grid()->cellRect(m.getFixedCols() > 0 ? 0 : m.getLeftCol(), row).isEmpty()) {
                if (row >= m.getTopRow()) break;
                continue;
            }
            for (int col = 0; col < m.getColCount(); ++col)
                if (!grid()->cellRect(col, row).isEmpty()) out.emplace_back(col, row);
        }
        return out;
    }
    // Recomputed on every call, so indexes shift as the grid scrolls.
    int childCount() const override { return int(shown().size()); }
    // The current cell while the grid holds the focus, when in sight; else -1.
    int focusedIndex() const {
        const TListGridModel& m = grid()->model();
        if (!grid()->holdsFocus()) return -1;
        const std::vector<std::pair<int, int>> cells = shown();
        auto at = std::find(cells.begin(), cells.end(), std::make_pair(m.getCol(), m.getRow()));
        return at == cells.end() ? -1 : int(at - cells.begin());
    }
    QAccessibleInterface* focusChild() const override {
        const int index = focusedIndex();
        return index < 0 ? nullptr : child(index);
    }
    // Interfaces are cached by cell rather than index, so a cell keeps its interface as scrolling
    // changes its index; a cell seen for the first time is created and registered here.
    QAccessibleInterface* child(int index) const override {
        const std::vector<std::pair<int, int>> cells = shown();
        if (index < 0 || index >= int(cells.size())) return nullptr;
        auto found = cells_.find(cells[size_t(index)]);
        if (found != cells_.end()) return QAccessible::accessibleInterface(found->second);
        auto* cell = new ListGridCellAccessible(grid(), cells[size_t(index)].first,
                                                cells[size_t(index)].second);
        cells_[cells[size_t(index)]] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }
    // Only cells already handed out by child() have a cached interface, so any other interface
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<std::pair<int, int>> cells = shown();
        for (size_t i = 0; i < cells.size(); ++i) {
            auto found = cells_.find(cells[i]);
            if (found != cells_.end() && QAccessible::accessibleInterface(found->second) == child)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Qt passes screen coordinates; the model hit-tests in viewport coordinates.
        const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        int col = -1, row = -1;
        if (!grid()->model().mouseToCell(at.x(), at.y(), &col, &row)) return nullptr;
        const std::vector<std::pair<int, int>> cells = shown();
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i] == std::make_pair(col, row)) return child(int(i));
        return nullptr;
    }

  private:
    // Mutable because the const child() fills it.
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// Returning nullptr for other objects lets Qt fall back to its other factories.
QAccessibleInterface* listGridAccessible(const QString&, QObject* object) {
    if (auto* grid = dynamic_cast<TListGrid*>(object)) return new ListGridAccessible(grid);
    return nullptr;
}

}  // namespace

// Example: widths {50, 80, 30}, lineWidth 1, rect width 120: cell 0 spans x 0–49, cell 1 starts at
// 51, and the next start, 132, passes the width, so cell 2 is not drawn. save and restore keep one
// cell's painter changes from reaching the next.
void paintGridRow(QPainter& p, const QRect& rect, std::span<const int> widths, int lineWidth,
                  const std::function<void(int i, const QRect& cell)>& cell) {
    int at = 0;
    for (size_t i = 0; i < widths.size() && at < rect.width(); ++i) {
        p.save();
        cell(int(i), QRect(rect.left() + at, rect.top(), widths[i], rect.height()));
        p.restore();
        at += widths[i] + lineWidth;
    }
}

// The receiver routes posted messages to WndProc; registering its handle on the grid lets the main
// window's clipboard and select-all commands find the grid, or an editor inside it, through
// controlHandle.
TListGrid::TListGrid(TListGridModel& model, MessagePump& pump, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(model),
      receiver_(pump, [this](Message& m) { return WndProc(m); }) {
    setFocusPolicy(Qt::StrongFocus);
    setControlHandle(this, receiver_.handle());
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Scroll bar values count columns and rows, not pixels, so one step moves one.
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    // hook() comes before the first sync so later model changes keep the bars in step.
    hook();
    syncScrollBars();
    // A function-local static is initialized once, so the factory is installed once however many
    // grids are built.
    static const bool factory = (QAccessible::installFactory(listGridAccessible), true);
    (void)factory;
    // Entering the grid or an editor over it from elsewhere names the cell the keys now work on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const auto inside = [this](const QWidget* w) {
            return w != nullptr && (w == this || isAncestorOf(w));
        };
        // Focus moving between the grid and its own editor does not announce again.
        if (inside(now) && !inside(old)) announceCurrent();
    });
}

// Puts the model's previous callbacks back so it stops calling into this grid.
TListGrid::~TListGrid() {
    unhook();
}

// The previous callbacks are kept both to chain to and to restore in unhook().
void TListGrid::hook() {
    prevTopLeft_ = model_.OnTopLeftChanged;
    prevColWidths_ = model_.OnColWidthsChanged;
    prevResize_ = model_.OnResize;
    prevCurrent_ = model_.OnCurrentChanged;
    prevInvalidate_ = model_.OnInvalidate;
    // The owner's handler first: it may move what the grid then shows.
    model_.OnTopLeftChanged = [this] {
        if (prevTopLeft_) prevTopLeft_();
        syncScrollBars();
        viewport()->update();
    };
    model_.OnColWidthsChanged = [this] {
        if (prevColWidths_) prevColWidths_();
        syncScrollBars();
        viewport()->update();
    };
    // A resize only changes what fits, so just the scroll bars are resynced.
    model_.OnResize = [this] {
        if (prevResize_) prevResize_();
        syncScrollBars();
    };
    // A current-cell change redraws the focus mark and tells assistive tools.
    model_.OnCurrentChanged = [this] {
        if (prevCurrent_) prevCurrent_();
        viewport()->update();
        announceCurrent();
    };
    model_.OnInvalidate = [this](const TGridRect& cells) {
        if (prevInvalidate_) prevInvalidate_(cells);
        invalidate(cells);
    };
}

void TListGrid::unhook() {
    model_.OnTopLeftChanged = prevTopLeft_;
    model_.OnColWidthsChanged = prevColWidths_;
    model_.OnResize = prevResize_;
    model_.OnCurrentChanged = prevCurrent_;
    model_.OnInvalidate = prevInvalidate_;
}

void TListGrid::setScrollBars(bool horizontal, bool vertical) {
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TListGrid::setHorzLines(bool on) {
    horzLines_ = on;
    viewport()->update();
}

QRect TListGrid::cellRect(int col, int row) const {
    return toQRect(model_.cellRect(col, row));
}

void TListGrid::repaintNow() {
    viewport()->repaint();
}

// setValue below makes Qt call scrollContentsBy; syncing_ keeps that call from writing a
// half-updated position back to the model. Each maximum is floored at the fixed count so a range
// never inverts when everything fits.
void TListGrid::syncScrollBars() {
    if (syncing_) return;
    syncing_ = true;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(model_.getFixedCols(), std::max(model_.maxLeftCol(), model_.getFixedCols()));
    h->setPageStep(std::max(model_.visibleColCount(), 1));
    h->setValue(model_.getLeftCol());
    QScrollBar* v = verticalScrollBar();
    v->setRange(model_.getFixedRows(), std::max(model_.maxTopRow(), model_.getFixedRows()));
    v->setPageStep(std::max(model_.visibleRowCount(), 1));
    v->setValue(model_.getTopRow());
    syncing_ = false;
}

// The pixel deltas are ignored: both bars' values are taken as the new left column and top row,
// then the bars are resynced to the model's position after setTopLeft.
void TListGrid::scrollContentsBy(int, int) {
    if (syncing_) return;
    model_.setTopLeft(horizontalScrollBar()->value(), verticalScrollBar()->value());
    syncScrollBars();
    viewport()->update();
}

void TListGrid::invalidate(const TGridRect& cells) {
    // A whole row or column is cheaper to take as the band it lies in.
    QRect area;
    // The union of the four corner cells' rects; corners out of sight add nothing.
    for (int row : {cells.Top, cells.Bottom})
        for (int col : {cells.Left, cells.Right}) area |= cellRect(col, row);
    // More than one cell, or a cell out of sight, takes the whole viewport; a single cell with
    // rect (100, 40, 60, 18) and line width 1 updates (100, 40, 61, 19).
    if (cells.Bottom - cells.Top > 0 || cells.Right - cells.Left > 0 || area.isEmpty()) {
        viewport()->update();
        return;
    }
    // The line after the cell and the row below's extended bottom go with it.
    viewport()->update(area.adjusted(0, 0, model_.getGridLineWidth(), 1));
}

// Rows and columns are laid out in paint order, each starting one line width past the previous
// end.
void TListGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, palette().color(QPalette::Base));
    const int line = model_.getGridLineWidth();
    const int width = model_.getClientWidth(), height = model_.getClientHeight();
    // The columns and rows in sight: the fixed ones, then the scrolled ones from the top left.
    struct Span {
        int index, start, size;
    };
    // Example: 2 fixed columns and left column 5 give columns 0, 1, 5, 6 and on, until a start
    // reaches the room available.
    auto spans = [&](int count, int fixed, int first, int room, auto sizeOf) {
        std::vector<Span> out;
        int at = 0;
        for (int i = 0; i < count && at < room; ++i) {
            if (i >= fixed && i < first) continue;
            const int size = sizeOf(i);
            out.push_back({i, at, size});
            at += size + line;
        }
        return out;
    };
    const std::vector<Span> cols =
        spans(model_.getColCount(), model_.getFixedCols(), model_.getLeftCol(), width,
              [&](int c) { return model_.getColWidth(c); });
    const std::vector<Span> rows =
        spans(model_.getRowCount(), model_.getFixedRows(), model_.getTopRow(), height,
              [&](int r) { return model_.getRowHeight(r); });
    std::vector<int> widths;
    for (const Span& c : cols) widths.push_back(c.size);
    const bool focus = hasFocus();
    for (const Span& r : rows) {
        // Rows wholly outside the clip are not drawn.
        if (r.start > clip.bottom() || r.start + r.size + line < clip.top()) continue;
        paintGridRow(
            p, QRect(0, r.start, width, r.size), widths, line, [&](int i, const QRect& rect) {
                const Span& c = cols[size_t(i)];
                // The test grows the cell by its line and a pixel, the same area invalidate()
                // updates for a cell.
                if (!OnDrawCell || !rect.adjusted(0, 0, line, line + 1).intersects(clip)) return;
                TGridDrawState state;
                // Fixed cells are never drawn selected or focused; here focus means the grid
                // itself, not an editor inside it.
                state.fixed = r.index < model_.getFixedRows() || c.index < model_.getFixedCols();
                state.selected = !state.fixed && model_.isSelected(c.index, r.index);
                state.focused = !state.fixed && focus && c.index == model_.getCol() &&
                                r.index == model_.getRow();
                OnDrawCell(p, c.index, r.index, rect, state);
            });
    }
    // The lines: after every column, and below the fixed rows (below every row with horzLines).
    if (line > 0) {
        const QColor color = palette().color(QPalette::Mid);
        // Vertical lines run down to the end of the last row laid out, horizontal ones across to
        // the end of the last column, both cut at the client size.
        int bottom = 0;
        for (const Span& r : rows) bottom = r.start + r.size + line;
        bottom = std::min(bottom, height);
        for (const Span& c : cols) p.fillRect(c.start + c.size, 0, line, bottom, color);
        int right = 0;
        for (const Span& c : cols) right = c.start + c.size + line;
        right = std::min(right, width);
        for (const Span& r : rows)
            if (horzLines_ || r.index < model_.getFixedRows())
                p.fillRect(0, r.start + r.size, right, line, color);
    }
}

// The model learns the viewport size before the bars are synced, since their ranges and page steps
// come from what fits.
void TListGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    model_.wmSize(viewport()->width(), viewport()->height());
    syncScrollBars();
}

// Takes the focus first. A left press on a column's sizing line starts a resize and stops there;
// otherwise OnMouseDown may consume the press, and only a left press on a valid cell moves the
// current cell, extending with Shift, and starts a drag selection.
void TListGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        const int sizing = model_.sizingColumnAt(at.x(), at.y());
        if (sizing >= 0) {
            sizingCol_ = sizing;
            sizingFrom_ = at.x();
            sizingWidth_ = model_.getColWidth(sizing);
            return;
        }
    }
    int col = -1, row = -1;
    if (!model_.mouseToCell(at.x(), at.y(), &col, &row)) return;
    if (OnMouseDown && OnMouseDown(event->button(), col, row, event->modifiers())) return;
    if (event->button() != Qt::LeftButton) return;
    if (model_.isValidRow(row, false) && model_.isValidCol(col, false)) {
        model_.setCurrent(col, row, event->modifiers() & Qt::ShiftModifier);
        selecting_ = true;
    }
}

void TListGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (sizingCol_ >= 0) {
        // Width follows the drag from the press: 80 pixels pressed at x 200 and moved to 230 gives
        // 110; moved to 100 gives -20, held at 0.
        model_.sizeColumnByHand(sizingCol_, std::max(sizingWidth_ + at.x() - sizingFrom_, 0));
        viewport()->update();
        return;
    }
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        int col = -1, row = -1;
        // Above or below the client area the selection runs on by a row.
        const int y = std::clamp(at.y(), 0, std::max(model_.getClientHeight() - 1, 0));
        const int x = std::clamp(at.x(), 0, std::max(model_.getClientWidth() - 1, 0));
        if (model_.mouseToCell(x, y, &col, &row)) {
            // Below the client area the row after the one at the bottom edge is taken; above it,
            // or over a fixed row, the row before the top row, both clamped by the model. Fixed
            // columns are never selected into.
            if (at.y() >= model_.getClientHeight()) row = model_.clampRow(row + 1);
            if (at.y() < 0 || row < model_.getFixedRows())
                row = model_.clampRow(model_.getTopRow() - 1);
            if (col >= model_.getFixedCols()) model_.setCurrent(col, row, true);
        }
        return;
    }
    // With no sizing or selecting in progress, the cursor shows whether a press would size a
    // column.
    const bool overLine = model_.sizingColumnAt(at.x(), at.y()) >= 0;
    viewport()->setCursor(overLine ? Qt::SplitHCursor : Qt::ArrowCursor);
}

// Ends whichever of sizing or drag selection was in progress.
void TListGrid::mouseReleaseEvent(QMouseEvent*) {
    sizingCol_ = -1;
    selecting_ = false;
}

void TListGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    int col = -1, row = -1;
    // A double click on a sizing line is not passed on as a cell double click.
    if (event->button() == Qt::LeftButton && model_.sizingColumnAt(at.x(), at.y()) < 0 &&
        model_.mouseToCell(at.x(), at.y(), &col, &row) && OnDblClick)
        OnDblClick(col, row);
}

void TListGrid::wheelEvent(QWheelEvent* event) {
    // angleDelta counts eighths of a degree, 120 per standard notch; smaller deltas truncate to 0
    // and are dropped. Example: 240 lowers the top row by 6.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    model_.setTopRow(model_.getTopRow() - notches * kWheelRows);
    event->accept();
}

// Moves the current cell by key, extending the selection with Shift; unlisted keys return false so
// the base class sees them.
bool TListGrid::navigate(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Down:
            model_.moveDown(1, shift);
            return true;
        case Qt::Key_Up:
            model_.moveUp(1, shift);
            return true;
        case Qt::Key_PageDown:
            model_.pageDown(shift);
            return true;
        case Qt::Key_PageUp:
            model_.pageUp(shift);
            return true;
        // Left stops at the first scrolled column, Right at the last column.
        case Qt::Key_Left:
            model_.setCurrent(std::max(model_.getCol() - 1, model_.getFixedCols()), model_.getRow(),
                              shift);
            return true;
        case Qt::Key_Right:
            model_.setCurrent(std::min(model_.getCol() + 1, model_.getColCount() - 1),
                              model_.getRow(), shift);
            return true;
        // Ctrl+Home and Ctrl+End keep the column and go to the first scrolled row or the last row;
        // without Ctrl they keep the row.
        case Qt::Key_Home:
            if (ctrl)
                model_.setCurrent(model_.getCol(), model_.getFixedRows(), shift);
            else
                model_.setCurrent(model_.getFixedCols(), model_.getRow(), shift);
            return true;
        case Qt::Key_End:
            if (ctrl)
                model_.setCurrent(model_.getCol(), model_.getRowCount() - 1, shift);
            else
                model_.setCurrent(model_.getColCount() - 1, model_.getRow(), shift);
            return true;
        default:
            return false;
    }
}

void TListGrid::keyPressEvent(QKeyEvent* event) {
    // OnKeyDown gets first refusal; a key it returns true for does not move the cell.
    if (OnKeyDown && OnKeyDown(event)) {
        event->accept();
        return;
    }
    if (navigate(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Counts an editor or other widget inside the grid as the grid's focus, unlike hasFocus.
bool TListGrid::holdsFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

void TListGrid::announceCurrent() {
    // announcing_ folds several changes in one event-loop turn into one deferred announcement,
    // made once the model and shown cells have settled; nothing is done while no accessibility
    // client is active.
    if (announcing_ || !QAccessible::isActive()) return;
    announcing_ = true;
    QTimer::singleShot(0, this, [this] {
        announcing_ = false;
        auto* grid = dynamic_cast<ListGridAccessible*>(QAccessible::queryAccessibleInterface(this));
        const int index = grid ? grid->focusedIndex() : -1;
        // The grid may have lost the focus or the current cell may be out of sight meanwhile; then
        // nothing is announced.
        if (index < 0) return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    });
}

void TListGrid::focusInEvent(QFocusEvent* event) {
    // The focused cell is drawn only while the grid has the focus, so entering and leaving
    // repaint.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    if (OnEnter) OnEnter();
}

void TListGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    if (OnExit) OnExit();
}

void TListGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (OnContextMenu) {
        OnContextMenu(event->globalPos());
        event->accept();
    }
}

// Messages posted to the grid's handle: the clipboard and select-all commands go to the model, any
// other id is ignored, and the result is always 0.
intptr_t TListGrid::WndProc(Message& message) {
    switch (message.id) {
        case kMsgCopy:
            model_.wmCopy();
            break;
        case kMsgCut:
            model_.wmCut();
            break;
        case kMsgPaste:
            model_.wmPaste();
            break;
        case kMsgSelectAll:
            model_.wmSelectAll();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace qv
