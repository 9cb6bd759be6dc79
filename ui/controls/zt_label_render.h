#pragma once
// One label drawn on a printer (or any paint device): its content laid out as a rich-text
// document in the labels font, no margin, as wide as the label, on the painter's own device (so
// that point sizes are the device's), placed by the vertical alignment and clipped to the
// label's rectangle.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextDocument>
#include <memory>

#include "ui/controls/zt_label_paint.h"

namespace qv {

// The labels font as Qt takes it (an empty face: the desktop's general font).
QFont labelQtFont(const PrintFont& font);

// A paragraph alignment and a run's attributes as the rich-text document takes them.
Qt::Alignment labelQtAlignment(TAlignment alignment);
QTextCharFormat labelCharFormat(const TZTTextAttributes& attributes);

// The label's document laid out on device, width wide (device pixels).
std::unique_ptr<QTextDocument> labelDocument(const LabelText& label, const QFont& labelsFont,
                                             QPaintDevice* device, qreal width);

// Draws the label in rect (device pixels of the painter's device); the height of its text.
// Bottom puts the text's bottom at the label's, centre halves the free height; text taller
// than the label starts at its top.
qreal drawLabel(QPainter& painter, const QRectF& rect, const LabelText& label,
                const QFont& labelsFont, int vertical);

}  // namespace qv
