#pragma once
// The painting of the list's data rows, shared by the list view on the screen and the print
// jobs on paper: the same columns, the same text placement and clipping, each with its own
// painter, colours and column widths.

#include <QColor>
#include <QString>
#include <functional>
#include <span>

class QPainter;
class QRect;

namespace qv {

// The text's distance from a cell's top left corner on the screen.
inline constexpr int kListTextInset = 2;

struct TListCellLook {
    QColor fill;  // invalid: the cell is not filled (paper)
    QColor text;
    int inset = kListTextInset;
};

// One data cell: its fill, then its text on one line from the top left (inset), clipped to the
// cell. The clip stays set for what the caller draws in the cell after.
void paintListCell(QPainter& p, const QRect& cell, const QString& text, const TListCellLook& look);

// A data row in rect: the texts of its columns left to right, column i widths[i] wide and
// lineWidth before the next, each painted as paintListCell does; the columns that start past
// the right of rect are left out.
void paintListRow(QPainter& p, const QRect& rect, std::span<const int> widths, int lineWidth,
                  const std::function<QString(int col)>& textOf, const TListCellLook& look);

}  // namespace qv
