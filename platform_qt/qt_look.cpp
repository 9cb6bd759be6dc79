/*
 * Translates between the engine's stored values and Qt's: color words, stored fonts, palette-based
 * system colors and numbered cursors, drawing the two drag cursors itself.
 */
#include "platform_qt/qt_look.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace qv {

// Red sits in bits 0 to 7, green in 8 to 15, blue in 16 to 23; higher bits are ignored. For
// example, 0x00FF8000 gives red 0, green 0x80, blue 0xFF.
QColor colorFromWord(ColorWord word) {
    return QColor(int(word & 0xFF), int(word >> 8 & 0xFF), int(word >> 16 & 0xFF));
}

ColorWord wordFromColor(const QColor& color) {
    // Converted to RGB first so colors held as HSV or CMYK give their channels; alpha is dropped.
    const QColor rgb = color.toRgb();
    return ColorWord(rgb.red()) | ColorWord(rgb.green()) << 8 | ColorWord(rgb.blue()) << 16;
}

QColor systemColor(SystemColor which) {
    return systemColor(which, QGuiApplication::palette());
}

// Gray text is the disabled text color; any value the switch does not list falls back to the
// window color.
QColor systemColor(SystemColor which, const QPalette& palette) {
    switch (which) {
        case SystemColor::ButtonFace:
            return palette.color(QPalette::Active, QPalette::Button);
        case SystemColor::ButtonHighlight:
            return palette.color(QPalette::Active, QPalette::Light);
        case SystemColor::ButtonShadow:
            return palette.color(QPalette::Active, QPalette::Dark);
        case SystemColor::Highlight:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case SystemColor::HighlightText:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case SystemColor::GrayText:
            return palette.color(QPalette::Disabled, QPalette::Text);
        case SystemColor::InfoBackground:
            return palette.color(QPalette::Active, QPalette::ToolTipBase);
        case SystemColor::InactiveCaption:
            return palette.color(QPalette::Active, QPalette::Mid);
        case SystemColor::InactiveCaptionText:
            return palette.color(QPalette::Active, QPalette::BrightText);
    }
    return palette.color(QPalette::Active, QPalette::Window);
}

QFont fontFromStored(const StoredFont& stored) {
    const QFont fallback = QGuiApplication::font();
    QFont font = fallback;
    const QString name = QString::fromStdString(stored.name);
    // The stored name is tried first with the default family behind it for missing fonts.
    if (!name.isEmpty()) font.setFamilies({name, fallback.family()});
    // Sizes outside 1 to 1000 points keep the application's default size.
    if (stored.size >= 1 && stored.size <= 1000) font.setPointSize(stored.size);
    font.setBold(stored.style & kFontBold);
    font.setItalic(stored.style & kFontItalic);
    font.setUnderline(stored.style & kFontUnderline);
    font.setStrikeOut(stored.style & kFontStrikeOut);
    return font;
}

StoredFont storedFromFont(const QFont& font) {
    StoredFont stored;
    const QStringList families = font.families();
    stored.name = (families.isEmpty() ? font.family() : families.front()).toStdString();
    // A font sized in pixels reports no point size, so the application's default point size is
    // stored instead.
    stored.size = font.pointSize() > 0 ? font.pointSize() : QGuiApplication::font().pointSize();
    stored.style = (font.bold() ? kFontBold : 0) | (font.italic() ? kFontItalic : 0) |
                   (font.underline() ? kFontUnderline : 0) |
                   (font.strikeOut() ? kFontStrikeOut : 0);
    return stored;
}

namespace {

// The drag cursors: an arrow pointing up or down to the edge of the row a drop would go to,
// drawn here rather than read from a file.
QCursor dragCursor(bool up) {
    constexpr int kSize = 32;
    QPixmap image(kSize, kSize);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPolygon arrow;
        arrow << QPoint(16, 2) << QPoint(26, 12) << QPoint(20, 12) << QPoint(20, 26)
              << QPoint(12, 26) << QPoint(12, 12) << QPoint(6, 12);
        if (!up) {
            // Mirrors each point vertically: the tip (16, 2) becomes (16, 29).
            for (QPoint& pt : arrow) pt.setY(kSize - 1 - pt.y());
        }
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::black);
        p.drawPolygon(arrow);
        p.fillRect(QRect(4, up ? 0 : kSize - 2, kSize - 8, 2), Qt::black);  // the row's edge
    }
    // The hot spot sits on the edge bar, at (16, 1) for up and (16, 30) for down.
    return QCursor(image, 16, up ? 1 : kSize - 2);
}

}  // namespace

// Unknown numbers give the plain arrow.
QCursor cursorFor(int number) {
    switch (number) {
        case kCursorHand:
            return QCursor(Qt::PointingHandCursor);
        case kCursorNoDrop:
            return QCursor(Qt::ForbiddenCursor);
        case kCursorDragUp:
            return dragCursor(true);
        case kCursorDragDown:
            return dragCursor(false);
        default:
            return QCursor(Qt::ArrowCursor);
    }
}

}  // namespace qv
