/*
 * Keeps a grid's geometry, scroll origin, current cell, anchor and selection, and raises events
 * when they change. Each setter changes the sizes or counts and then calls clampAll, which pulls
 * the cursor, the anchor and the selection into the data cells and re-clamps the scroll origin
 * through setTopLeft. With auto widths on, adjustColWidths shares the client width among the
 * columns. The hit tests and cellRect walk the same size vectors, skipping the scrolled-out cells.
 * The clipboard and select-all entry points only raise their events.
 */
#include "ui/controls/list_grid_model.h"

#include <algorithm>

namespace qv {

namespace {

// How far from a column's line a press still takes the line for sizing.
constexpr int kSizingSlack = 2;

// Orders the corners so that Left <= Right and Top <= Bottom; for example (3,5,1,2) gives
// {1,2,3,5}.
TGridRect normalized(int c1, int r1, int c2, int r2) {
    return {std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
}

}  // namespace

// The selection at cell 0,0 can lie in fixed cells until a later clampAll pulls it into the data
// area.
TListGridModel::TListGridModel() : colWidths_(5, 64), rowHeights_(5, 24) {
    selection_ = {0, 0, 0, 0};
}

// ---- layout ----

void TListGridModel::setColCount(int n) {
    // At least one data column must follow the fixed ones; with one fixed column a request for 0
    // gives 2. The new columns take defaultColWidth_, and clampAll runs first so the auto widths
    // see valid indices.
    n = std::max(n, fixedCols_ + 1);
    if (n == getColCount()) return;
    colWidths_.resize(size_t(n), defaultColWidth_);
    clampAll();
    adjustColWidths(false, -1);
}

void TListGridModel::setRowCount(int n) {
    n = std::max(n, fixedRows_ + 1);
    if (n == getRowCount()) return;
    rowHeights_.resize(size_t(n), defaultRowHeight_);
    clampAll();
}

// Raising the count first keeps fixedCols_ below the column count; with 3 columns, setFixedCols(3)
// makes 4.
void TListGridModel::setFixedCols(int n) {
    n = std::max(n, 0);
    if (n >= getColCount()) setColCount(n + 1);
    fixedCols_ = n;
    clampAll();
}

void TListGridModel::setFixedRows(int n) {
    n = std::max(n, 0);
    if (n >= getRowCount()) setRowCount(n + 1);
    fixedRows_ = n;
    clampAll();
}

// Every column is reset, including any sized by hand, and the auto widths may then replace the
// values again.
void TListGridModel::setDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
    clampAll();
    adjustColWidths(false, -1);
}

void TListGridModel::setDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 0);
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
    clampAll();
}

// The line width is added to every cell's extent, so the scroll limits and the auto widths both
// depend on it.
void TListGridModel::setGridLineWidth(int width) {
    lineWidth_ = std::max(width, 0);
    clampAll();
    adjustColWidths(false, -1);
}

int TListGridModel::getColWidth(int col) const {
    return isValidCol(col, true) ? colWidths_[size_t(col)] : 0;
}

int TListGridModel::getRowHeight(int row) const {
    return isValidRow(row, true) ? rowHeights_[size_t(row)] : 0;
}

void TListGridModel::setColWidth(int col, int width) {
    if (!isValidCol(col, true)) return;
    colWidths_[size_t(col)] = std::max(width, 0);
    widthsChanged(col_);
}

// Passing the sized column lets the auto layout keep that column's width and share the rest among
// the other columns.
void TListGridModel::sizeColumnByHand(int col, int width) {
    if (!isValidCol(col, true)) return;
    colWidths_[size_t(col)] = std::max(width, 0);
    widthsChanged(col);
}

// Rows have no auto layout and no event of their own; clampAll may still move the top row.
void TListGridModel::setRowHeight(int row, int height) {
    if (!isValidRow(row, true)) return;
    rowHeights_[size_t(row)] = std::max(height, 0);
    clampAll();
}

void TListGridModel::widthsChanged(int keepCol) {
    if (adjusting_) return;
    // The copy tells whether adjustColWidths itself changed the widths and has already raised the
    // event.
    const std::vector<int> before = colWidths_;
    adjustColWidths(true, keepCol);
    // The adjustment raised the event when it changed something; the change itself needs one too.
    if (colWidths_ == before) raise(OnColWidthsChanged);
    clampAll();
}

void TListGridModel::setAutoColWidth(bool on) {
    if (on == autoColWidth_) return;
    autoColWidth_ = on;
    adjustColWidths(false, -1);
}

// Example without keep: a client width of 300, a line of 1 and 3 columns give 298 available and
// current = 99. The rest, 199, gives 99 per column, and column col_ takes 99 + 1 = 100. With keep,
// a kept width of 150 leaves 148, so each other column gets 74.
void TListGridModel::adjustColWidths(bool keep, int keepCol) {
    if (!autoColWidth_ || adjusting_) return;
    const int n = getColCount();
    std::vector<int> widths(size_t(n), 0);
    if (n == 1) {
        // A single column takes the whole client width, and no line is subtracted.
        widths[0] = std::max(clientWidth_, 0);
    } else {
        const int available = std::max(clientWidth_ - (n - 1) * lineWidth_, 0);
        const int k = keep && isValidCol(keepCol, true) ? keepCol : col_;
        // The kept column never takes more than there is: the others would go negative.
        const int current = keep && isValidCol(keepCol, true)
                                ? std::clamp(colWidths_[size_t(k)], 0, available)
                                : available / n;
        const int rest = available - current;
        std::fill(widths.begin(), widths.end(), rest / (n - 1));
        widths[size_t(k)] = current + rest % (n - 1);
    }
    // Nothing changed, so no event is raised.
    if (widths == colWidths_) return;
    adjusting_ = true;
    colWidths_ = widths;
    adjusting_ = false;
    clampAll();
    raise(OnColWidthsChanged);
}

// The widths are adjusted before clampAll because the scroll limits depend on them; OnResize is
// raised on every call, even when the size is the same.
void TListGridModel::wmSize(int clientWidth, int clientHeight) {
    clientWidth_ = std::max(clientWidth, 0);
    clientHeight_ = std::max(clientHeight, 0);
    adjustColWidths(false, -1);
    clampAll();
    raise(OnResize);
}

void TListGridModel::wmCopy() {
    raise(OnCopy);
}
void TListGridModel::wmCut() {
    raise(OnCut);
}
void TListGridModel::wmPaste() {
    raise(OnPaste);
}
void TListGridModel::wmSelectAll() {
    raise(OnSelectAll);
}

// ---- scrolling ----

int TListGridModel::fixedWidth() const {
    // Each fixed column counts with its line; two fixed columns of 64 with a line of 1 give 130.
    int w = 0;
    for (int c = 0; c < fixedCols_; ++c) w += colWidths_[size_t(c)] + lineWidth_;
    return w;
}

int TListGridModel::fixedHeight() const {
    int h = 0;
    for (int r = 0; r < fixedRows_; ++r) h += rowHeights_[size_t(r)] + lineWidth_;
    return h;
}

namespace {

// The first index from which the cells up to last fit in room (last itself at least).
int firstFitting(const std::vector<int>& sizes, int line, int first, int last, int room) {
    // Walks back from last while the cells and their lines still fit. With heights of 24, a line
    // of 1 and room 100, the sums are 25, 50, 75 and 100, so the result is last - 3. last counts
    // even when it alone overflows, and the walk never passes first.
    int start = last;
    int used = sizes[size_t(last)] + line;
    while (start - 1 >= first && used + sizes[size_t(start - 1)] + line <= room) {
        --start;
        used += sizes[size_t(start)] + line;
    }
    return start;
}

// The cells from start wholly inside room.
int fittingCount(const std::vector<int>& sizes, int line, int start, int room) {
    // Only whole cells count. With cells of 24, a line of 1 and room 60, the sums are 25, 50 and
    // 75, so the count is 2.
    int count = 0;
    int used = 0;
    for (size_t i = size_t(start); i < sizes.size(); ++i) {
        used += sizes[i] + line;
        if (used > room) break;
        ++count;
    }
    return count;
}

}  // namespace

// This is the top row that brings the last row to the bottom of the area under the fixed rows.
int TListGridModel::maxTopRow() const {
    return firstFitting(rowHeights_, lineWidth_, fixedRows_, getRowCount() - 1,
                        clientHeight_ - fixedHeight());
}

int TListGridModel::maxLeftCol() const {
    return firstFitting(colWidths_, lineWidth_, fixedCols_, getColCount() - 1,
                        clientWidth_ - fixedWidth());
}

int TListGridModel::visibleRowCount() const {
    return fittingCount(rowHeights_, lineWidth_, topRow_, clientHeight_ - fixedHeight());
}

int TListGridModel::visibleColCount() const {
    return fittingCount(colWidths_, lineWidth_, leftCol_, clientWidth_ - fixedWidth());
}

void TListGridModel::setTopRow(int row) {
    setTopLeft(leftCol_, row);
}

void TListGridModel::setLeftCol(int col) {
    setTopLeft(col, topRow_);
}

void TListGridModel::setTopLeft(int col, int row) {
    // firstFitting starts at the last row, which is never below fixedRows_, and never goes below
    // first, so the clamp bounds stay ordered.
    const int top = std::clamp(row, fixedRows_, maxTopRow());
    const int left = std::clamp(col, fixedCols_, maxLeftCol());
    if (top == topRow_ && left == leftCol_) return;
    topRow_ = top;
    leftCol_ = left;
    raise(OnTopLeftChanged);
}

// Fixed rows and columns are always in sight, so they leave the origin alone. A cell before the
// origin becomes the new origin. A cell after it moves the origin forward only as far as needed to
// show the cell whole, and never moves it back.
void TListGridModel::scrollInView(int col, int row) {
    int top = topRow_;
    int left = leftCol_;
    if (row >= fixedRows_) {
        if (row < top) {
            top = row;
        } else {
            const int room = clientHeight_ - fixedHeight();
            top = std::max(top, firstFitting(rowHeights_, lineWidth_, fixedRows_, row, room));
        }
    }
    if (col >= fixedCols_) {
        if (col < left) {
            left = col;
        } else {
            const int room = clientWidth_ - fixedWidth();
            left = std::max(left, firstFitting(colWidths_, lineWidth_, fixedCols_, col, room));
        }
    }
    setTopLeft(left, top);
}

// Called after every change of sizes or counts; the final setTopLeft re-clamps the scroll origin
// against the new limits and raises OnTopLeftChanged only if the origin moved.
void TListGridModel::clampAll() {
    const int lastRow = getRowCount() - 1;
    const int lastCol = getColCount() - 1;
    row_ = std::clamp(row_, fixedRows_, lastRow);
    col_ = std::clamp(col_, fixedCols_, lastCol);
    anchorRow_ = std::clamp(anchorRow_, fixedRows_, lastRow);
    anchorCol_ = std::clamp(anchorCol_, fixedCols_, lastCol);
    selection_ = normalized(std::clamp(selection_.Left, fixedCols_, lastCol),
                            std::clamp(selection_.Top, fixedRows_, lastRow),
                            std::clamp(selection_.Right, fixedCols_, lastCol),
                            std::clamp(selection_.Bottom, fixedRows_, lastRow));
    setTopLeft(leftCol_, topRow_);
}

// ---- current cell and selection ----

bool TListGridModel::setCurrent(int col, int row, bool extend) {
    // Fixed cells can never be current, and a veto from OnSelectCell leaves the cursor, the anchor
    // and the selection as they were.
    if (!isValidCol(col, false) || !isValidRow(row, false)) return false;
    if (OnSelectCell && !OnSelectCell(col, row)) return false;
    col_ = col;
    row_ = row;
    // Without extend the anchor follows, so the selection is the single cell. With anchor (2,3)
    // and a move to (4,1) under extend, the selection is {2,1,4,3}.
    if (!extend) {
        anchorCol_ = col;
        anchorRow_ = row;
    }
    selection_ = normalized(anchorCol_, anchorRow_, col, row);
    scrollInView(col, row);
    raise(OnCurrentChanged);
    return true;
}

// Puts the anchor at the top-left corner and the cursor at the bottom-right corner, and raises no
// event and does not scroll.
void TListGridModel::setSelection(const TGridRect& rect) {
    const int lastRow = getRowCount() - 1;
    const int lastCol = getColCount() - 1;
    selection_ = normalized(
        std::clamp(rect.Left, fixedCols_, lastCol), std::clamp(rect.Top, fixedRows_, lastRow),
        std::clamp(rect.Right, fixedCols_, lastCol), std::clamp(rect.Bottom, fixedRows_, lastRow));
    anchorCol_ = selection_.Left;
    anchorRow_ = selection_.Top;
    col_ = selection_.Right;
    row_ = selection_.Bottom;
}

bool TListGridModel::isSelected(int col, int row) const {
    return col >= selection_.Left && col <= selection_.Right && row >= selection_.Top &&
           row <= selection_.Bottom;
}

void TListGridModel::moveDown(int n, bool extend) {
    if (n <= 0) return;
    // At the last row clampRow leaves the row as it is, and setCurrent still raises
    // OnCurrentChanged for the same cell.
    setCurrent(col_, clampRow(row_ + n), extend);
}

void TListGridModel::moveUp(int n, bool extend) {
    if (n <= 0) return;
    setCurrent(col_, clampRow(row_ - n), extend);
}

// includeFixed widens the range to start at row 0 instead of the first data row.
bool TListGridModel::isValidRow(int row, bool includeFixed) const {
    return row >= (includeFixed ? 0 : fixedRows_) && row < getRowCount();
}

bool TListGridModel::isValidCol(int col, bool includeFixed) const {
    return col >= (includeFixed ? 0 : fixedCols_) && col < getColCount();
}

int TListGridModel::clampRow(int row) const {
    return std::clamp(row, fixedRows_, getRowCount() - 1);
}

// ---- hit tests ----

namespace {

// The cell whose extent (the cell and the line after it) holds p, walking the fixed cells and
// then the scrolled ones from first; -1 when none does.
int cellAt(const std::vector<int>& sizes, int line, int fixed, int first, int room, int p) {
    // The line pixels belong to the cell before them. With widths of 64, a line of 1, one fixed
    // column, first = 3 and p = 100, column 0 ends at 65, columns 1 and 2 are skipped, and column
    // 3 ends at 130, so the result is 3.
    if (p < 0 || p >= room) return -1;
    int at = 0;
    for (int i = 0; i < int(sizes.size()); ++i) {
        if (i >= fixed && i < first) continue;
        const int end = at + sizes[size_t(i)] + line;
        if (p < end) return i;
        at = end;
    }
    return -1;
}

// Where cell i starts, or -1 when it is scrolled out of sight or past room.
int cellStart(const std::vector<int>& sizes, int line, int fixed, int first, int room, int i) {
    // A cell that starts inside room but runs past it still gets its start, so cellRect returns it
    // at full size.
    if (i < 0 || i >= int(sizes.size()) || (i >= fixed && i < first)) return -1;
    int at = 0;
    for (int j = 0; j < i; ++j) {
        if (j >= fixed && j < first) continue;
        at += sizes[size_t(j)] + line;
    }
    return at < room ? at : -1;
}

}  // namespace

bool TListGridModel::mouseToCell(int x, int y, int* col, int* row) const {
    const int c = cellAt(colWidths_, lineWidth_, fixedCols_, leftCol_, clientWidth_, x);
    const int r = cellAt(rowHeights_, lineWidth_, fixedRows_, topRow_, clientHeight_, y);
    const bool inside = c >= 0 && r >= 0;
    if (col != nullptr) *col = inside ? c : -1;
    if (row != nullptr) *row = inside ? r : -1;
    return inside;
}

TGridPixels TListGridModel::cellRect(int col, int row) const {
    const int x = cellStart(colWidths_, lineWidth_, fixedCols_, leftCol_, clientWidth_, col);
    const int y = cellStart(rowHeights_, lineWidth_, fixedRows_, topRow_, clientHeight_, row);
    if (x < 0 || y < 0) return {};
    // The rectangle is the cell alone; its line lies just past the width.
    return {x, y, colWidths_[size_t(col)], rowHeights_[size_t(row)]};
}

int TListGridModel::sizingColumnAt(int x, int y) const {
    // A column's line can only be taken in the band of the fixed rows.
    if (y < 0 || y >= std::min(fixedHeight(), clientHeight_)) return -1;
    int best = -1;
    int bestDistance = kSizingSlack + 1;
    for (int c = 0; c < getColCount(); ++c) {
        const int start = cellStart(colWidths_, lineWidth_, fixedCols_, leftCol_, clientWidth_, c);
        if (start < 0) continue;
        // The line runs from the cell's end over lineWidth_ pixels.
        const int lineStart = start + colWidths_[size_t(c)];
        // With a column starting at 0 with width 64 and a line of 1, the line is pixel 64, so x =
        // 66 has distance 2 and still selects the column. When two lines are equally near, the
        // strict < keeps the earlier column.
        const int distance = x < lineStart                ? lineStart - x
                             : x < lineStart + lineWidth_ ? 0
                                                          : x - (lineStart + lineWidth_ - 1);
        if (distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// ---- redrawing ----

void TListGridModel::invalidateRow(int row) {
    // The ranges include the fixed cells, and nothing happens when no OnInvalidate handler is set.
    if (isValidRow(row, true) && OnInvalidate) OnInvalidate({0, row, getColCount() - 1, row});
}

void TListGridModel::invalidateCol(int col) {
    if (isValidCol(col, true) && OnInvalidate) OnInvalidate({col, 0, col, getRowCount() - 1});
}

void TListGridModel::invalidateCell(int col, int row) {
    if (isValidCol(col, true) && isValidRow(row, true) && OnInvalidate)
        OnInvalidate({col, row, col, row});
}

void TListGridModel::invalidateGrid() {
    if (OnInvalidate) OnInvalidate({0, 0, getColCount() - 1, getRowCount() - 1});
}

}  // namespace qv
