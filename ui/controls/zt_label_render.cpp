#include "ui/controls/zt_label_render.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace qv {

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
    if (!attributes.faceName.empty())
        format.setFontFamilies({QString::fromStdString(attributes.faceName)});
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
    if (device) doc->documentLayout()->setPaintDevice(device);
    QTextCursor cursor(doc.get());
    for (size_t p = 0; p < label.paragraphs.size(); ++p) {
        const LabelParagraph& paragraph = label.paragraphs[p];
        QTextBlockFormat block;
        block.setAlignment(labelQtAlignment(paragraph.alignment));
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
    doc->setTextWidth(std::max<qreal>(width, 1));
    return doc;
}

qreal drawLabel(QPainter& painter, const QRectF& rect, const LabelText& label,
                const QFont& labelsFont, int vertical) {
    const std::unique_ptr<QTextDocument> doc =
        labelDocument(label, labelsFont, painter.device(), rect.width());
    const qreal height = doc->size().height();
    qreal offset = 0;
    const qreal free = rect.height() - height;
    if (vertical == kLabelBottom) offset = free;
    if (vertical == kLabelCenter) offset = free / 2;
    offset = std::max<qreal>(offset, 0);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.left(), rect.top() + offset);
    doc->drawContents(&painter, QRectF(0, 0, rect.width(), rect.height() - offset));
    painter.restore();
    return height;
}

}  // namespace qv
