// Stored colours, fonts and cursors to and from Qt's.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

#include "platform_qt/qt_look.h"

namespace {

// A ColorWord keeps red in its low byte, green in the next and blue in the third, so 0x123456 is
// red 0x56, green 0x34 and blue 0x12. Every case is checked both ways, word to colour and colour
// back to the same word.
TEST(LookTest, ColorWordsAreRedInTheLowByte) {
    struct Case {
        qv::ColorWord word;
        QColor color;
    } cases[] = {
        {0x000000, QColor(0, 0, 0)},          {0x0000FF, QColor(255, 0, 0)},
        {0xFF0000, QColor(0, 0, 255)},        {0x800000, QColor(0, 0, 128)},
        {0x008080, QColor(128, 128, 0)},      {0xC0C0C0, QColor(192, 192, 192)},
        {0x123456, QColor(0x56, 0x34, 0x12)},
    };
    for (const Case& c : cases) {
        // Tags a failure with the word under test, since the loop otherwise reports only the
        // failing expectation.
        SCOPED_TRACE(c.word);
        EXPECT_EQ(qv::colorFromWord(c.word), c.color);
        EXPECT_EQ(qv::wordFromColor(c.color), c.word);
    }
    // Only the low three bytes count: 0x80FF0000 gives the same blue as 0xFF0000.
    EXPECT_EQ(qv::colorFromWord(0x80FF0000), QColor(0, 0, 255));   // high byte ignored
    EXPECT_EQ(qv::wordFromColor(QColor(1, 2, 3, 40)), 0x030201u);  // alpha dropped
    // A colour built from HSV (hue 240, full saturation and value) still converts by its RGB
    // channels, giving pure blue at 0xFF0000.
    EXPECT_EQ(qv::wordFromColor(QColor::fromHsv(240, 255, 255)), 0xFF0000u);
}

TEST(LookTest, SystemColorsComeFromThePalette) {
    QPalette palette;
    // Each role gets its own shade, 10 above the one before. The Active group puts it in red and
    // the Disabled group in green, so a wrong role shows as a wrong number and a wrong group as a
    // wrong channel.
    int shade = 10;
    const QPalette::ColorRole roles[] = {
        QPalette::Button,          QPalette::Light, QPalette::Dark,        QPalette::Highlight,
        QPalette::HighlightedText, QPalette::Text,  QPalette::ToolTipBase, QPalette::Mid,
        QPalette::BrightText};
    for (QPalette::ColorRole role : roles) {
        palette.setColor(QPalette::Active, role, QColor(shade, 0, 0));
        palette.setColor(QPalette::Disabled, role, QColor(0, shade, 0));
        shade += 10;
    }
    using S = qv::SystemColor;
    EXPECT_EQ(qv::systemColor(S::ButtonFace, palette), QColor(10, 0, 0));
    EXPECT_EQ(qv::systemColor(S::ButtonHighlight, palette), QColor(20, 0, 0));
    EXPECT_EQ(qv::systemColor(S::ButtonShadow, palette), QColor(30, 0, 0));
    EXPECT_EQ(qv::systemColor(S::Highlight, palette), QColor(40, 0, 0));
    EXPECT_EQ(qv::systemColor(S::HighlightText, palette), QColor(50, 0, 0));
    // GrayText is the sixth role, Text, read from the Disabled group, hence green 60 and not red.
    EXPECT_EQ(qv::systemColor(S::GrayText, palette), QColor(0, 60, 0));  // disabled text
    EXPECT_EQ(qv::systemColor(S::InfoBackground, palette), QColor(70, 0, 0));
    EXPECT_EQ(qv::systemColor(S::InactiveCaption, palette), QColor(80, 0, 0));
    EXPECT_EQ(qv::systemColor(S::InactiveCaptionText, palette), QColor(90, 0, 0));
    // With no palette given, the active Highlight of the application palette is read.
    EXPECT_EQ(qv::systemColor(S::Highlight),
              QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
}

TEST(LookTest, CaptionColoursKeepTheThreeFocusLooksApart) {
    // The focused view's caption is the highlight, the other view of its pair dark blue, the
    // rest the inactive caption; the inactive text is read on the last two.
    const QColor darkBlue(0x40, 0x40, 0x80);
    using S = qv::SystemColor;
    // The checks run on the application palette and on a dark one built from grey 53, so the
    // caption colours must stay apart on light and dark themes alike.
    for (const QPalette& palette : {QGuiApplication::palette(), QPalette(QColor(53, 53, 53))}) {
        SCOPED_TRACE(palette.color(QPalette::Window).name().toStdString());
        const QColor inactive = qv::systemColor(S::InactiveCaption, palette);
        const QColor text = qv::systemColor(S::InactiveCaptionText, palette);
        // Apart to the eye, not by one step of a channel.
        auto apart = [](const QColor& a, const QColor& b) {
            // Colours are apart when any one channel differs by 48 or more. For example, (0,0,0)
            // and (0,0,48) are apart, while (40,40,40) and (80,80,80), at most 40, are not.
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                             std::abs(a.blue() - b.blue())}) >= 48;
        };
        EXPECT_TRUE(apart(inactive, qv::systemColor(S::Highlight, palette)))
            << inactive.name().toStdString();
        EXPECT_TRUE(apart(inactive, darkBlue)) << inactive.name().toStdString();
        // The inactive caption text must be more than 60 lightness units brighter than both
        // backgrounds it is read on.
        EXPECT_GT(text.lightness(), inactive.lightness() + 60);
        EXPECT_GT(text.lightness(), darkBlue.lightness() + 60);
    }
}

TEST(LookTest, StoredFontsRoundTrip) {
    // Each stored font must come back unchanged through fontFromStored and storedFromFont. The
    // last case sets style bits beyond the four named flags and a size of 1000, which the next
    // test treats as the largest size kept (1001 falls back).
    const qv::StoredFont cases[] = {
        {"DejaVu Sans", 8, 0},
        {"DejaVu Serif", 12, qv::kFontBold | qv::kFontItalic},
        {"DejaVu Sans Mono", 10, qv::kFontUnderline | qv::kFontStrikeOut},
        {"DejaVu Sans", 1000, 15},
    };
    for (const qv::StoredFont& stored : cases) {
        SCOPED_TRACE(stored.name);
        const QFont font = qv::fontFromStored(stored);
        // QFontInfo reports the face actually matched, not the one asked for, so this shows the
        // face is installed and chosen.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromStdString(stored.name));
        EXPECT_EQ(font.pointSize(), stored.size);
        EXPECT_EQ(qv::storedFromFont(font), stored);
    }
}

TEST(LookTest, MissingFaceFallsBackToTheDefaultAndKeepsItsName) {
    const QString defaultFace = QFontInfo(QGuiApplication::font()).family();
    // Neither name is expected to match an installed face, so the default face is drawn, but bold
    // still applies.
    for (const char* name : {"MS Sans Serif", "No Such Face 7"}) {
        SCOPED_TRACE(name);
        const qv::StoredFont stored{name, 9, qv::kFontBold};
        const QFont font = qv::fontFromStored(stored);
        EXPECT_EQ(QFontInfo(font).family(), defaultFace);
        EXPECT_TRUE(QFontInfo(font).bold());
        // The stored name, not the substituted face, comes back, so saving the font again keeps
        // what was stored.
        EXPECT_EQ(qv::storedFromFont(font), stored);
    }
    // Sizes no font has take the default size.
    const int defaultSize = QGuiApplication::font().pointSize();
    // Zero, negative and anything above 1000 all take the application's default point size.
    for (int size : {0, -8, 1001}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(qv::fontFromStored({"DejaVu Sans", size, 0}).pointSize(), defaultSize);
    }
    // An empty name also draws the default face.
    EXPECT_EQ(QFontInfo(qv::fontFromStored({"", 10, 0})).family(), defaultFace);
}

TEST(LookTest, CursorNumbersMapToQtCursors) {
    struct Case {
        int number;
        Qt::CursorShape shape;
    } cases[] = {
        {qv::kCursorDefault, Qt::ArrowCursor},
        {qv::kCursorHand, Qt::PointingHandCursor},
        {qv::kCursorNoDrop, Qt::ForbiddenCursor},
        {qv::kCursorDragUp, Qt::BitmapCursor},
        {qv::kCursorDragDown, Qt::BitmapCursor},
        {-99, Qt::ArrowCursor},
        {12345, Qt::ArrowCursor},
    };
    // Unknown numbers, negative or large, fall back to the arrow; both drag numbers give bitmap
    // cursors.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(qv::cursorFor(c.number).shape(), c.shape);
    }
    // The drag cursors are arrows pointing at the upper and lower edge of the row.
    const QCursor up = qv::cursorFor(qv::kCursorDragUp), down = qv::cursorFor(qv::kCursorDragDown);
    ASSERT_FALSE(up.pixmap().isNull());
    ASSERT_FALSE(down.pixmap().isNull());
    EXPECT_NE(up.pixmap().toImage(), down.pixmap().toImage());
    // The down cursor is the up image flipped top to bottom.
    EXPECT_EQ(up.pixmap().toImage().mirrored(false, true), down.pixmap().toImage());
    // Each hot spot lies within 4 pixels of the edge its arrow points at: the top for up and the
    // bottom for down.
    EXPECT_LT(up.hotSpot().y(), 4);
    EXPECT_GT(down.hotSpot().y(), up.pixmap().height() - 4);
}

}  // namespace
