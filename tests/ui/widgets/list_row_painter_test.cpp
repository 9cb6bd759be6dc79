// The list's row painter with a painter of its caller's: each text inside its own column, cut at
// the column's edge, the columns past the row's end left out; on paper through the fake
// printer, where the texts drawn are recorded with their clips.

#include "ui/list/list_row_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "support/qt/fake_printers.h"

namespace {

bool inkIn(const QImage& image, int left, int right, int top, int bottom) {
    for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

TEST(ListRowPainterTest, TextsStayInTheirColumns) {
    const std::vector<int> widths = {60, 40, 80};
    const QString texts[] = {"Smith", "Wide text far past its column", "Rose"};
    // The columns from the row's left at 10: 10-70, 71-111, 112-192 (a line of 1 between).
    const int lefts[] = {10, 71, 112};
    struct Case {
        int rowWidth;
        int columnsShown;
    };
    for (const Case c : {Case{250, 3}, Case{100, 2}}) {
        SCOPED_TRACE(c.rowWidth);
        QImage image(300, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        p.setFont(font);
        const QRect row(10, 5, c.rowWidth, 20);
        qv::TListCellLook look;
        look.text = Qt::black;
        qv::paintListRow(
            p, row, widths, 1, [&](int col) { return texts[col]; }, look);
        p.end();
        for (int col = 0; col < 3; ++col) {
            SCOPED_TRACE(col);
            const int left = lefts[col], right = left + widths[size_t(col)];
            EXPECT_EQ(inkIn(image, left + 2, right, row.top(), row.bottom() + 1),
                      col < c.columnsShown);
            // The inset before the text and the line after the column stay blank.
            EXPECT_FALSE(inkIn(image, left, left + qv::kListTextInset, 0, 40));
            EXPECT_FALSE(inkIn(image, right, right + 1, 0, 40));
        }
        EXPECT_FALSE(inkIn(image, 0, 300, 0, row.top() + qv::kListTextInset));
        EXPECT_FALSE(inkIn(image, 0, 300, row.bottom() + 1, 40));
        EXPECT_FALSE(inkIn(image, 0, 10, 0, 40));
    }
}

// On paper: the columns from the page's left with no inset and no fill, as the list job prints
// its lines; the painter's clip is back as it was after the row.
TEST(ListRowPainterTest, PrintsLinesOnAPage) {
    qv::FakePrinterService printers;
    qv::PrintSettings settings;
    settings.file = "list.pdf";
    settings.margins = {10, 10, 10, 10};
    auto session = printers.begin("Contacts - List", settings, nullptr);
    ASSERT_TRUE(session);
    QPainter& p = session->painter();
    const int lineHeight = p.fontMetrics().height();
    const std::vector<int> widths = {120, 200};
    const std::vector<std::vector<QString>> lines = {{"Smith", "12 Rose Street"},
                                                     {"Brown", "7 Mill Lane"}};
    qv::TListCellLook look;
    look.text = Qt::black;
    look.inset = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QRect row(0, int(i) * lineHeight, session->pageRect().width(), lineHeight);
        qv::paintListRow(
            p, row, widths, 0, [&](int col) { return lines[i][size_t(col)]; }, look);
    }
    p.drawText(QPointF(0, 200), "after");
    ASSERT_TRUE(session->end());

    const qv::FakePrintJob& job = *printers.jobs[0];
    ASSERT_EQ(job.pages.size(), 1u);
    const std::vector<qv::FakeDrawnText>& texts = job.pages[0].texts;
    ASSERT_EQ(texts.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int line = int(i / 2), col = int(i % 2);
        EXPECT_EQ(texts[i].text, lines[size_t(line)][size_t(col)]);
        const QRectF cell(col * 120, line * lineHeight, widths[size_t(col)], lineHeight);
        EXPECT_EQ(texts[i].clip, cell);
        EXPECT_EQ(texts[i].at.x(), cell.left());
        EXPECT_GT(texts[i].at.y(), cell.top());
        EXPECT_LE(texts[i].at.y(), cell.bottom());
    }
    EXPECT_EQ(texts[4].clip, QRectF(session->paperRect()));
    // The page shows the first text right of the margin (10 mm, 38 px at 96 per inch).
    EXPECT_TRUE(inkIn(job.pages[0].image, 38, 38 + 120, 38, 38 + lineHeight));
    EXPECT_FALSE(inkIn(job.pages[0].image, 0, 37, 0, 200));
}

}  // namespace
