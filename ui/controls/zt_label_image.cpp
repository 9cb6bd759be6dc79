/*
 * Draws the label preview from the geometry that labelPicture computes for the widget's current
 * size. Captions come from the "memo" lines of the layout, one per measure index, and are shown
 * when values are off or there is no format. A paint fills the window background, then a white
 * page with only its top and left edges, the rounded labels clipped to that page, and the six
 * dimension lines in 7-point navy text.
 */
#include "ui/controls/zt_label_image.h"

#include <QPainter>

#include "platform/layout.h"
#include "settings/zt_prefs.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_label_image_model.h"
#include "ui/controls/zt_notation.h"

namespace qv {

TZTLabelImage::TZTLabelImage(QWidget* parent) : QWidget(parent) {
    setObjectName("labelImage");
    const Layout& layout = componentLayout(getProgPath(), "labelImage.ztr");
    // Line i is the caption of measure i, in the order of the Measure enum.
    for (const std::string& line : layout.lines("memo")) memo_ << QString::fromStdString(line);
    setMinimumSize(120, 90);
    setAccessibleName("Preview");
}

void TZTLabelImage::setLabelFormat(TZTLabelFormat* format) {
    format_ = format;
    update();
}

void TZTLabelImage::setDisplayValues(bool on) {
    displayValues_ = on;
    update();
}

eUnit TZTLabelImage::getUnit() const {
    if (!format_) return uInch;
    return format_->Unit == 1 ? uInch : uCentimeter;
}

void TZTLabelImage::setUnit(eUnit unit) {
    if (!format_) return;
    // Any unit other than inches becomes centimetres.
    format_->Unit = unit == uInch ? 1 : 0;
    update();
}

QString TZTLabelImage::measureText(int i) const {
    if (displayValues_ && format_) return QString::fromStdString(format_->getVal(i));
    // Without a caption line for i, the text is empty.
    return i >= 0 && i < memo_.size() ? memo_[i] : QString();
}

void TZTLabelImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!format_) return;
    const LabelPicture picture = labelPicture(*format_, width(), height());
    // A scale of 0 means a widget too small or measures that span nothing; only the background
    // shows.
    if (picture.scale <= 0) return;
    // pageRight and pageBottom are the last pixels of the page, hence the + 1.
    const QRect page(picture.originX, picture.originY, picture.pageRight - picture.originX + 1,
                     picture.pageBottom - picture.originY + 1);
    painter.fillRect(page, Qt::white);
    painter.setPen(Qt::black);
    painter.drawLine(page.topLeft(), page.topRight());
    painter.drawLine(page.topLeft(), page.bottomLeft());
    painter.save();
    // Labels that reach past the page's span are cut at its edge.
    painter.setClipRect(page);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const LabelPicture::Rect& label : picture.labels)
        painter.drawRoundedRect(QRect(label.x, label.y, label.width, label.height), 10, 10);
    painter.restore();
    QFont font = painter.font();
    font.setPointSize(7);
    painter.setFont(font);
    painter.setPen(QColor(0x00, 0x00, 0x80));
    for (const LabelDimension& d : picture.dimensions) {
        TZTNotation notation(&painter);
        notation.setLine(d.x1, d.y1, d.x2, d.y2, d.orientation, arBoth, 3);
        notation.setText(d.textX, d.textY, measureText(d.measure), d.textAlign);
        notation.draw();
    }
}

}  // namespace qv
