/*
 * Turns a label's paragraphs of runs into a Qt rich-text document and paints it, or paints its
 * lines as plain text when the canvas has no painter. labelDocument builds the document, one block
 * per paragraph and one formatted insert per run, using labelQtAlignment and labelCharFormat.
 * drawLabel lays that document out at the rectangle's width, offsets it by the vertical code and
 * clips it. paintLabel chooses between drawLabel, with the font from labelQtFont, and a plain-text
 * path that measures and places each line with the canvas's own calls.
 */
#include "ui/controls/zt_label_render.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace qv {

// taLeftJustify, and any value outside the three named ones, falls to the default and aligns left.
Qt::Alignment labelQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case taCenter:
            return Qt::AlignHCenter;
        case taRightJustify:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

QTextCharFormat labelCharFormat(const TZTTextAttributes& attributes) {
    QTextCharFormat format;
    // An empty face leaves the family unset, so the run shows in the document's default font,
    // which is the labels font.
    if (!attributes.faceName.empty())
        format.setFontFamilies({QString::fromStdString(attributes.faceName)});
    // The size is held to 1..1638, the range the layout stream keeps: a size of 0 becomes 1 point
    // and 5000 becomes 1638.
    format.setFontPointSize(std::clamp(attributes.size, 1, 1638));
    format.setFontWeight(attributes.style & TZTTextAttributes::bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(attributes.style & TZTTextAttributes::italic);
    format.setFontUnderline(attributes.style & TZTTextAttributes::underline);
    format.setFontStrikeOut(attributes.style & TZTTextAttributes::strikeOut);
    return format;
}

std::unique_ptr<QTextDocument> labelDocument(const LabelText& label, const QFont& labelsFont,
                                             QPaintDevice* device, qreal width) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(labelsFont);
    doc->setDocumentMargin(0);
    // With no device the layout keeps Qt's default device for its metrics.
    if (device) doc->documentLayout()->setPaintDevice(device);
    QTextCursor cursor(doc.get());
    for (size_t p = 0; p < label.paragraphs.size(); ++p) {
        const LabelParagraph& paragraph = label.paragraphs[p];
        QTextBlockFormat block;
        block.setAlignment(labelQtAlignment(paragraph.alignment));
        // The first paragraph takes the block an empty document already holds, so N paragraphs
        // give exactly N blocks and no empty leading block.
        if (p)
            cursor.insertBlock(block);
        else
            cursor.setBlockFormat(block);
        for (const LabelRun& run : paragraph.runs) {
            const QTextCharFormat format = labelCharFormat(run.attributes);
            cursor.insertText(QString::fromUtf16(run.text.data(), qsizetype(run.text.size())),
                              format);
        }
    }
    // A width of 0 or below becomes 1 pixel.
    doc->setTextWidth(std::max<qreal>(width, 1));
    return doc;
}

qreal drawLabel(QPainter& painter, const QRectF& rect, const LabelText& label,
                const QFont& labelsFont, int vertical) {
    const std::unique_ptr<QTextDocument> doc =
        labelDocument(label, labelsFont, painter.device(), rect.width());
    const qreal height = doc->size().height();
    qreal offset = 0;
    // Example: a label 100 high and text 40 high leave 60 free, so bottom offsets by 60 and centre
    // by 30; text 130 high gives -30, which the clamp turns into 0, so it starts at the top.
    const qreal free = rect.height() - height;
    if (vertical == kLabelBottom) offset = free;
    if (vertical == kLabelCenter) offset = free / 2;
    offset = std::max<qreal>(offset, 0);
    // save and restore undo both the clip and the translation, so later painting on the painter is
    // unaffected.
    painter.save();
    // IntersectClip keeps any clip the painter already had and narrows it to the label.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.left(), rect.top() + offset);
    // The drawn area shrinks by the offset, so after the translation it still ends at the label's
    // bottom edge.
    doc->drawContents(&painter, QRectF(0, 0, rect.width(), rect.height() - offset));
    painter.restore();
    return height;
}

QFont labelQtFont(const PrintFont& font) {
    QFont qfont = font.face.empty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                    : QFont(QString::fromStdString(font.face));
    // A size of 0 or below becomes 10 points.
    qfont.setPointSizeF(font.size > 0 ? font.size : 10);
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    return qfont;
}

namespace {

// The label's lines as plain text (a paragraph, or a part of one between line breaks), with
// their paragraph's alignment.
std::vector<std::pair<std::string, TAlignment>> plainLines(const LabelText& label) {
    // Each U+2028 splits a paragraph into lines: "ab", U+2028, "c" gives "ab" and "c". A paragraph
    // with no runs still gives one empty line.
    std::vector<std::pair<std::string, TAlignment>> lines;
    for (const LabelParagraph& paragraph : label.paragraphs) {
        std::u16string text;
        for (const LabelRun& run : paragraph.runs) text += run.text;
        size_t from = 0;
        for (;;) {
            const size_t at = text.find(u'\u2028', from);
            // When no separator is left, at is npos, so substr takes the rest of the paragraph.
            lines.emplace_back(labelUtf8(text.substr(from, at - from)), paragraph.alignment);
            if (at == std::u16string::npos) break;
            from = at + 1;
        }
    }
    return lines;
}

}  // namespace

void paintLabel(PrintCanvas& canvas, const LabelBox& box, const LabelText& label,
                const PrintFont& labelsFont, int vertical) {
    if (QPainter* painter = canvas.painter()) {
        (void)drawLabel(*painter, QRectF(box.left, box.top, box.width, box.height), label,
                        labelQtFont(labelsFont), vertical);
        return;
    }
    // The font must be set before textHeight and textWidth so that they measure in the labels
    // font.
    canvas.setFont(labelsFont);
    const auto lines = plainLines(label);
    const int lineHeight = canvas.textHeight();
    const long long free = box.height - static_cast<long long>(lineHeight) * lines.size();
    long long y = box.top;
    if (vertical == kLabelBottom && free > 0) y += free;
    if (vertical == kLabelCenter && free > 0) y += free / 2;
    // setClip takes the right and bottom edges, not a width and a height.
    canvas.setClip(box.left, box.top, box.left + box.width, box.top + box.height);
    for (const auto& [text, alignment] : lines) {
        const int width = canvas.textWidth(text);
        int x = box.left;
        // Text wider than the box gets a negative shift and starts left of the box; the clip set
        // above bounds what shows.
        if (alignment == taRightJustify) x += box.width - width;
        if (alignment == taCenter) x += (box.width - width) / 2;
        // An empty line draws nothing but still takes its line height.
        if (!text.empty()) canvas.textOut(x, int(y), text);
        y += lineHeight;
    }
    canvas.clearClip();
}

}  // namespace qv
