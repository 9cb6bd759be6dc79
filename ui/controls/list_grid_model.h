#pragma once
// The geometry and cursor of a drawn grid, without a window: column widths and row heights,
// fixed rows and columns at the top and left, the top row and left column of the scrolled part,
// the current cell with a range selection, row moves, and the hit tests the widget turns mouse
// positions into. Sizes are logical pixels; a grid line lies after every cell.
//
// With AutoColWidth on, the columns always fill the client width: a resize shares it equally, a
// change of widths keeps the column that changed (the current one, or the one sized by hand)
// and shares the rest equally among the others. No width is ever negative, and the kept column
// takes at most the width there is.
//
// The grid always has at least one row and one column past the fixed ones, as the widget's
// scrolled part needs a cell to stand on: an emptied list keeps one blank data row.

#include <functional>
#include <vector>

namespace qv {

// A range of cells, inclusive on every side.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

// A rectangle in pixels of the grid's client area; empty (0 x 0) for a cell out of sight.
struct TGridPixels {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TGridPixels&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

class TListGridModel {
  public:
    using Event = std::function<void()>;

    TListGridModel();

    // ---- layout ----
    int getColCount() const { return int(colWidths_.size()); }
    int getRowCount() const { return int(rowHeights_.size()); }
    // At least one past the fixed columns or rows; new ones take the default size.
    void setColCount(int n);
    void setRowCount(int n);
    int getFixedCols() const { return fixedCols_; }
    int getFixedRows() const { return fixedRows_; }
    // Below the column or row count (the count grows when needed).
    void setFixedCols(int n);
    void setFixedRows(int n);
    int getDefaultColWidth() const { return defaultColWidth_; }
    int getDefaultRowHeight() const { return defaultRowHeight_; }
    // Every column (row) takes the new default size.
    void setDefaultColWidth(int width);
    void setDefaultRowHeight(int height);
    int getGridLineWidth() const { return lineWidth_; }
    void setGridLineWidth(int width);
    int getColWidth(int col) const;
    int getRowHeight(int row) const;
    // A width set by the program: under AutoColWidth the others adjust, keeping the current
    // column. A negative width counts as 0; a column outside the grid is ignored.
    void setColWidth(int col, int width);
    // A width dragged by hand: under AutoColWidth the others adjust, keeping this column.
    void sizeColumnByHand(int col, int width);
    void setRowHeight(int row, int height);
    const std::vector<int>& colWidths() const { return colWidths_; }

    bool getAutoColWidth() const { return autoColWidth_; }
    // Stores the flag when it changes and shares the width equally.
    void setAutoColWidth(bool on);

    int getClientWidth() const { return clientWidth_; }
    int getClientHeight() const { return clientHeight_; }
    // The widget's viewport changed size: equal sharing, then OnResize.
    void wmSize(int clientWidth, int clientHeight);

    // ---- the messages that become events ----
    void wmCopy();
    void wmCut();
    void wmPaste();
    // The main window's select-all command posted to the focused control.
    void wmSelectAll();

    // ---- scrolling ----
    int getTopRow() const { return topRow_; }
    int getLeftCol() const { return leftCol_; }
    // Clamped between the first data row (column) and the last top row (left column) that
    // still fills the client area. OnTopLeftChanged when either moved.
    void setTopRow(int row);
    void setLeftCol(int col);
    void setTopLeft(int col, int row);
    int maxTopRow() const;
    int maxLeftCol() const;
    // The data rows (columns) wholly in sight from the top row (left column).
    int visibleRowCount() const;
    int visibleColCount() const;

    // ---- current cell and selection ----
    int getCol() const { return col_; }
    int getRow() const { return row_; }
    // Makes a data cell current and brings it into sight; with extend the selection reaches
    // from its anchor to the cell, else the selection is the cell alone. False when the cell
    // is not a data cell or OnSelectCell refused it.
    bool setCurrent(int col, int row, bool extend = false);
    bool setRow(int row) { return setCurrent(col_, row); }
    bool setCol(int col) { return setCurrent(col, row_); }
    TGridRect getSelection() const { return selection_; }
    // Replaces the selection (clamped into the data cells); the current cell is its anchor's.
    void setSelection(const TGridRect& rect);
    bool isSelected(int col, int row) const;

    // Row moves: n rows further or back (nothing for n of 0 or less), or a page (the visible
    // row count); with extend the selection grows instead of moving. Stop at the data rows.
    void moveDown(int n, bool extend = false);
    void moveUp(int n, bool extend = false);
    void pageDown(bool extend = false) { moveDown(visibleRowCount(), extend); }
    void pageUp(bool extend = false) { moveUp(visibleRowCount(), extend); }

    // Row from 0 with the fixed rows included, else from the first data row; below the count.
    bool isValidRow(int row, bool includeFixed) const;
    bool isValidCol(int col, bool includeFixed) const;
    // Into the data rows: first data row to last row.
    int clampRow(int row) const;

    // ---- hit tests ----
    // The cell under a client point; false (col and row -1) outside every cell.
    bool mouseToCell(int x, int y, int* col, int* row) const;
    TGridPixels cellRect(int col, int row) const;
    // The column whose right line lies under a point of a fixed row (within a few pixels), the
    // place where dragging sizes that column; -1 elsewhere.
    int sizingColumnAt(int x, int y) const;

    // ---- redrawing ----
    void invalidateRow(int row);
    void invalidateCol(int col);
    void invalidateCell(int col, int row);
    void invalidateGrid();

    // Events (the sender is the owner's to know).
    Event OnColWidthsChanged;
    Event OnResize;
    Event OnCopy;
    Event OnCut;
    Event OnPaste;
    Event OnSelectAll;
    Event OnTopLeftChanged;
    // Asked before a cell becomes current; false refuses it.
    std::function<bool(int col, int row)> OnSelectCell;
    // The current cell changed (after it is in sight).
    Event OnCurrentChanged;
    // Cells to repaint.
    std::function<void(const TGridRect&)> OnInvalidate;

  private:
    // The pixel extent of the fixed part and where each scrolled cell starts.
    int fixedWidth() const;
    int fixedHeight() const;
    // Shares the width when AutoColWidth is on and no adjustment runs; keeps column keep when
    // it is valid. Raises OnColWidthsChanged when a width changed.
    void adjustColWidths(bool keep, int keepCol);
    void widthsChanged(int keepCol);
    void clampAll();
    void scrollInView(int col, int row);
    void raise(const Event& e) {
        if (e) e();
    }

    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    int fixedCols_ = 0;
    int fixedRows_ = 0;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    int lineWidth_ = 1;
    bool autoColWidth_ = false;
    bool adjusting_ = false;  // widths set by the adjustment do not adjust again
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int topRow_ = 0;
    int leftCol_ = 0;
    int col_ = 0;
    int row_ = 0;
    int anchorCol_ = 0;
    int anchorRow_ = 0;
    TGridRect selection_;
};

}  // namespace qv
