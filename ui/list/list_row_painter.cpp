/*
 * Fills, clips and writes one line of text into each list data cell; paintListRow lets
 * paintGridRow hand it each column's cell and asks textOf for that column's text.
 */
#include "ui/list/list_row_painter.h"

#include <QPainter>

#include "ui/controls/list_grid.h"

namespace qv {

void paintListCell(QPainter& p, const QRect& cell, const QString& text, const TListCellLook& look) {
    if (look.fill.isValid()) p.fillRect(cell, look.fill);
    p.setClipRect(cell);
    p.setPen(look.text);
    // Only the top and left move in: an inset of 2 leaves a 100×20 cell 98×18 for the text.
    p.drawText(cell.adjusted(look.inset, look.inset, 0, 0),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void paintListRow(QPainter& p, const QRect& rect, std::span<const int> widths, int lineWidth,
                  const std::function<QString(int col)>& textOf, const TListCellLook& look) {
    paintGridRow(p, rect, widths, lineWidth,
                 [&](int col, const QRect& cell) { paintListCell(p, cell, textOf(col), look); });
}

}  // namespace qv
