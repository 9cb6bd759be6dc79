// The drawn grid's geometry without a window: shared widths, scrolling, the current cell and
// its moves, and the hit tests.

#include "ui/controls/list_grid_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::TGridPixels;
using qv::TGridRect;
using qv::TListGridModel;
using Widths = std::vector<int>;

// The list's grid: two fixed rows (search, titles), no fixed column, 20-pixel rows.
struct ListGrid {
    TListGridModel grid;
    int widthEvents = 0;

    ListGrid(int cols, int rows, int width, int height) {
        grid.setDefaultColWidth(120);
        grid.setDefaultRowHeight(20);
        grid.setColCount(cols);
        grid.setRowCount(rows);
        grid.setFixedCols(0);
        grid.setFixedRows(2);
        grid.wmSize(width, height);
        grid.OnColWidthsChanged = [this] { ++widthEvents; };
    }
};

TEST(ListGridWidths, AutoWidthSharesTheClientWidthAndKeepsTheColumnThatChanged) {
    ListGrid g(3, 5, 301, 200);
    g.grid.setAutoColWidth(true);
    EXPECT_EQ(g.grid.colWidths(), (Widths{99, 100, 100}));  // 299 between lines of 1

    // Sized by hand, a column keeps its width and the others share the rest.
    g.grid.sizeColumnByHand(1, 149);
    EXPECT_EQ(g.grid.colWidths(), (Widths{75, 149, 75}));
    // Set by the program, the current column (0) is the one kept.
    g.grid.setColWidth(0, 29);
    EXPECT_EQ(g.grid.colWidths(), (Widths{29, 135, 135}));
    // A resize shares equally again; the remainder goes to the current column.
    g.grid.wmSize(402, 200);
    EXPECT_EQ(g.grid.colWidths(), (Widths{134, 133, 133}));
    EXPECT_GT(g.widthEvents, 0);

    // Off: nothing changes the widths but the change itself.
    g.grid.setAutoColWidth(false);
    g.grid.sizeColumnByHand(1, 10);
    g.grid.wmSize(1000, 200);
    EXPECT_EQ(g.grid.colWidths(), (Widths{134, 10, 133}));
}

TEST(ListGridWidths, NoWidthGoesNegativeWhenTheKeptColumnIsWiderThanTheClient) {
    struct Case {
        int client;
        int cols;
        int keptWidth;
        Widths want;
    } cases[] = {
        {301, 3, 5000, {299, 0, 0}},  // kept at most the width there is
        {301, 3, -7, {1, 149, 149}},  // a negative width counts as 0; remainder to the kept
        {1, 3, 50, {0, 0, 0}},        // the lines alone are wider than the client
        {80, 1, 500, {80}},           // one column is the client width
    };
    for (const Case& c : cases) {
        ListGrid g(c.cols, 5, c.client, 200);
        g.grid.setAutoColWidth(true);
        g.grid.sizeColumnByHand(0, c.keptWidth);
        EXPECT_EQ(g.grid.colWidths(), c.want) << c.client << " " << c.keptWidth;
        for (int w : g.grid.colWidths()) EXPECT_GE(w, 0);
    }
}

TEST(ListGridCursor, ValidRowsAndColumnsCountFromTheFixedOnesOrFromZero) {
    ListGrid g(3, 6, 400, 200);
    struct Case {
        int index;
        bool includeFixed;
        bool row, col;
    } cases[] = {
        {-1, true, false, false}, {0, true, true, true},   {0, false, false, true},
        {1, false, false, true},  {2, false, true, true},  {3, false, true, false},
        {5, false, true, false},  {6, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g.grid.isValidRow(c.index, c.includeFixed), c.row) << c.index;
        EXPECT_EQ(g.grid.isValidCol(c.index, c.includeFixed), c.col) << c.index;
    }
    EXPECT_EQ(g.grid.clampRow(0), 2);
    EXPECT_EQ(g.grid.clampRow(99), 5);
    // An emptied list keeps one blank data row; fewer fixed rows than rows always.
    g.grid.setRowCount(0);
    EXPECT_EQ(g.grid.getRowCount(), 3);
    EXPECT_EQ(g.grid.getRow(), 2);
}

TEST(ListGridCursor, MovesStopAtTheDataRowsAndKeepTheCurrentRowInSight) {
    // 2 fixed rows of 21 pixels with their lines; 105 more hold five data rows.
    ListGrid g(3, 102, 400, 42 + 105 + 10);
    TListGridModel& grid = g.grid;
    int topLeftChanges = 0;
    grid.OnTopLeftChanged = [&] { ++topLeftChanges; };
    ASSERT_EQ(grid.visibleRowCount(), 5);
    ASSERT_TRUE(grid.setCurrent(1, 2));

    grid.moveDown(0);
    grid.moveUp(-3);
    EXPECT_EQ(grid.getRow(), 2);
    grid.moveUp(1);  // the first data row is the top
    EXPECT_EQ(grid.getRow(), 2);
    grid.moveDown(4);
    EXPECT_EQ(grid.getRow(), 6);
    EXPECT_EQ(grid.getTopRow(), 2);
    grid.pageDown();
    EXPECT_EQ(grid.getRow(), 11);
    EXPECT_EQ(grid.getTopRow(), 7);  // the row is the last in sight
    grid.moveDown(1000);
    EXPECT_EQ(grid.getRow(), 101);
    EXPECT_EQ(grid.getTopRow(), grid.maxTopRow());
    EXPECT_EQ(grid.getTopRow(), 97);
    grid.pageUp();
    EXPECT_EQ(grid.getRow(), 96);
    EXPECT_EQ(grid.getTopRow(), 96);
    EXPECT_EQ(grid.getCol(), 1);
    EXPECT_EQ(topLeftChanges, 3);

    // The top row stays between the first data row and the last full page.
    grid.setTopRow(-5);
    EXPECT_EQ(grid.getTopRow(), 2);
    grid.setTopRow(500);
    EXPECT_EQ(grid.getTopRow(), 97);
    // Fewer rows: the current row, the top row and the selection come back inside.
    grid.setRowCount(10);
    EXPECT_EQ(grid.getRow(), 9);
    EXPECT_EQ(grid.getTopRow(), 5);
    EXPECT_EQ(grid.getSelection(), (TGridRect{1, 9, 1, 9}));
}

TEST(ListGridCursor, ExtendingSelectsTheRangeFromTheAnchorAndARefusedCellStaysOut) {
    ListGrid g(3, 20, 400, 300);
    TListGridModel& grid = g.grid;
    ASSERT_TRUE(grid.setCurrent(2, 4));
    grid.moveDown(3, true);
    EXPECT_EQ(grid.getSelection(), (TGridRect{2, 4, 2, 7}));
    grid.moveUp(5, true);
    EXPECT_EQ(grid.getSelection(), (TGridRect{2, 2, 2, 4}));
    EXPECT_TRUE(grid.setCurrent(0, 6, true));
    EXPECT_EQ(grid.getSelection(), (TGridRect{0, 4, 2, 6}));
    EXPECT_TRUE(grid.isSelected(1, 5));
    grid.moveDown(1);
    EXPECT_EQ(grid.getSelection(), (TGridRect{0, 7, 0, 7}));

    // A fixed cell or one outside is never current; the owner may refuse a data cell.
    EXPECT_FALSE(grid.setCurrent(0, 1));
    EXPECT_FALSE(grid.setCurrent(3, 5));
    grid.OnSelectCell = [](int, int row) { return row != 9; };
    EXPECT_FALSE(grid.setCurrent(0, 9));
    EXPECT_EQ(grid.getRow(), 7);
}

TEST(ListGridHitTest, CellsFollowTheScrollAndTheLinesBelongToTheCellBefore) {
    // Columns of 100, 50 and 200 in a client 200 wide: scrolled one column to the right.
    ListGrid g(3, 30, 200, 100);
    TListGridModel& grid = g.grid;
    grid.setColWidth(0, 100);
    grid.setColWidth(1, 50);
    grid.setColWidth(2, 200);
    EXPECT_EQ(grid.cellRect(1, 0), (TGridPixels{101, 0, 50, 20}));
    EXPECT_EQ(grid.cellRect(2, 3), (TGridPixels{152, 63, 200, 20}));
    grid.setLeftCol(1);
    grid.setTopRow(10);
    struct Case {
        int x, y;
        int col, row;
    } cases[] = {
        {0, 0, 1, 0},       // the search row stays, the scrolled columns start at 0
        {50, 20, 1, 0},     // the line under a cell is the cell's
        {51, 21, 2, 1},     // the title row
        {10, 42, 1, 10},    // the first data row in sight is the top row
        {199, 99, 2, 12},   // the last pixel of the client
        {200, 50, -1, -1},  // outside
        {-1, 50, -1, -1},
    };
    for (const Case& c : cases) {
        int col = 7, row = 7;
        EXPECT_EQ(grid.mouseToCell(c.x, c.y, &col, &row), c.col >= 0) << c.x << "," << c.y;
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
    // A scrolled-away cell has no rectangle; a fixed row's cell follows the columns.
    EXPECT_TRUE(grid.cellRect(0, 0).isEmpty());
    EXPECT_TRUE(grid.cellRect(1, 3).isEmpty());
    EXPECT_EQ(grid.cellRect(2, 0), (TGridPixels{51, 0, 200, 20}));
    EXPECT_EQ(grid.cellRect(1, 10), (TGridPixels{0, 42, 50, 20}));

    // Sizing: near a column's line in a fixed row only.
    EXPECT_EQ(grid.sizingColumnAt(50, 5), 1);
    EXPECT_EQ(grid.sizingColumnAt(48, 25), 1);
    EXPECT_EQ(grid.sizingColumnAt(52, 5), 1);
    EXPECT_EQ(grid.sizingColumnAt(53, 5), -1);
    EXPECT_EQ(grid.sizingColumnAt(30, 5), -1);
    EXPECT_EQ(grid.sizingColumnAt(50, 60), -1);
}

TEST(ListGridMessages, ClipboardAndSelectAllBecomeEventsAndInvalidationsNameTheirCells) {
    ListGrid g(3, 8, 300, 200);
    std::vector<char> raised;
    g.grid.OnCopy = [&] { raised.push_back('c'); };
    g.grid.OnCut = [&] { raised.push_back('x'); };
    g.grid.OnPaste = [&] { raised.push_back('v'); };
    g.grid.OnSelectAll = [&] { raised.push_back('a'); };
    g.grid.OnResize = [&] { raised.push_back('r'); };
    g.grid.wmCopy();
    g.grid.wmCut();
    g.grid.wmPaste();
    g.grid.wmSelectAll();
    g.grid.wmSize(310, 200);
    EXPECT_EQ(raised, (std::vector<char>{'c', 'x', 'v', 'a', 'r'}));

    std::vector<TGridRect> invalid;
    g.grid.OnInvalidate = [&](const TGridRect& r) { invalid.push_back(r); };
    g.grid.invalidateRow(4);
    g.grid.invalidateCol(2);
    g.grid.invalidateCell(1, 3);
    g.grid.invalidateRow(8);  // outside: nothing
    EXPECT_EQ(invalid, (std::vector<TGridRect>{{0, 4, 2, 4}, {2, 0, 2, 7}, {1, 3, 1, 3}}));
}

}  // namespace
