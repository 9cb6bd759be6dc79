#pragma once
// TListGrid: a drawn grid over TListGridModel (list_grid_model.h), which holds its geometry,
// cursor and selection. The widget paints the cells through a draw-cell callback, draws the
// grid lines, turns the mouse into cell presses, range selection and column sizing (a drag of
// a column's line in a fixed row), moves the cursor with the keys, and passes the clipboard
// and select-all messages posted to its handle to the model, which raises them as events.
//
// The model is the owner's (a view keeps it beside the rest of its state); the widget only
// adds itself to the model's events, calling the handlers that were there before.
//
// Screen readers see the grid as a table whose children are the cells in sight, each with the
// text it shows as its name (OnCellText).

#include <QAbstractScrollArea>
#include <functional>
#include <span>

#include "platform_qt/message_pump.h"
#include "ui/controls/list_grid_model.h"

namespace qv {

// Lays out one row of cells from the left of rect: cell i is widths[i] wide and lineWidth
// before the next; the cells that start past the right of rect are left out. Calls cell for
// each with the painter's state saved around it. The grid paints its rows with it, and a print
// job its lines, with its own painter and widths.
void paintGridRow(QPainter& p, const QRect& rect, std::span<const int> widths, int lineWidth,
                  const std::function<void(int i, const QRect& cell)>& cell);

// What a cell is, for its painting.
struct TGridDrawState {
    bool fixed = false;     // a cell of the fixed rows or columns
    bool selected = false;  // inside the selection
    bool focused = false;   // the current cell while the grid has the focus
};

class TListGrid : public QAbstractScrollArea {
  public:
    TListGrid(TListGridModel& model, MessagePump& pump, QWidget* parent = nullptr);
    ~TListGrid() override;

    TListGridModel& model() { return model_; }
    // Where the clipboard messages (0x300 to 0x302) and select all (0x8083) are posted.
    ReceiverHandle handle() const { return receiver_.handle(); }

    // Which of the grid's own scroll bars show.
    void setScrollBars(bool horizontal, bool vertical);
    // Draws the lines between the data rows too (the fixed rows always have them).
    void setHorzLines(bool on);
    // The client rectangle of a cell (empty when out of sight).
    QRect cellRect(int col, int row) const;
    // Repaints at once (the grid's part of a synchronous repaint).
    void repaintNow();
    // The scroll bars follow the model (after a change the model raised no event for).
    void syncScrollBars();

    // The text a cell shows, for screen readers (each cell in sight is an accessible child).
    std::function<QString(int col, int row)> OnCellText;
    QString cellText(int col, int row) const {
        return OnCellText ? OnCellText(col, row) : QString();
    }

    // Paints one cell in its rectangle; without it a cell is left blank.
    std::function<void(QPainter&, int col, int row, const QRect&, const TGridDrawState&)>
        OnDrawCell;
    // A press on a cell (before the grid moves its cursor); false lets the grid go on.
    std::function<bool(Qt::MouseButton, int col, int row, Qt::KeyboardModifiers)> OnMouseDown;
    std::function<void(int col, int row)> OnDblClick;
    // A key before the grid's own handling; true when consumed.
    std::function<bool(QKeyEvent*)> OnKeyDown;
    // The grid or an editor over its cells holds the focus: the current cell is the focused one
    // for a screen reader.
    bool holdsFocus() const;

    std::function<void()> OnEnter;  // the grid took the focus
    std::function<void()> OnExit;
    std::function<void(const QPoint& global)> OnContextMenu;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    intptr_t WndProc(Message& message);
    void hook();
    void unhook();
    void invalidate(const TGridRect& cells);
    bool navigate(QKeyEvent* event);
    // Tells a screen reader which cell is focused, once the current round of events is done
    // (the cell may scroll into sight meanwhile, and the focus event of an editor comes first).
    void announceCurrent();

    TListGridModel& model_;
    MessageReceiver receiver_;
    bool horzLines_ = false;
    bool syncing_ = false;
    bool announcing_ = false;  // an announcement is queued
    int sizingCol_ = -1;       // the column whose line is dragged
    int sizingFrom_ = 0;       // the press's x and the width then
    int sizingWidth_ = 0;
    bool selecting_ = false;
    // The model's handlers before the widget's were added.
    TListGridModel::Event prevTopLeft_, prevColWidths_, prevResize_, prevCurrent_;
    std::function<void(const TGridRect&)> prevInvalidate_;
};

}  // namespace qv
