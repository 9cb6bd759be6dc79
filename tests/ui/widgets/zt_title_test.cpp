// The image button and the title strip as widgets, offscreen: the panel frame and the picture
// the button shows, pictures from the program folder, the menu below the button, and the
// strip's colours, heights, button row and clicks.

#include "ui/controls/zt_title.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/temp_folder.h"
#include "platform_qt/qt_look.h"
#include "support/fake_timers.h"

namespace {

using qv::TZTButton;
using qv::TZTTitle;

// A PNG file of one colour.
void writePng(const std::string& path, QColor color) {
    // An ASSERT in this void helper returns only from the helper, not from the calling test.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

QColor pixelOf(QWidget* widget, QPoint at) {
    // grab's image is at the device pixel ratio, so the point is in image pixels; it equals the
    // logical point only at ratio 1 (at 2, a 32-pixel button grabs as 64 by 64).
    return widget->grab().toImage().pixelColor(at);
}

struct ZTButtonWidgetTest : testing::Test {
    qv::FakeTimerService timers;
    TempFolder folder;
    // Initialized after folder, which is declared before it.
    std::string programFolder = folder.path();
};

TEST_F(ZTButtonWidgetTest, PressShowsPictureTwoLoweredAndReleasingOutsideClicksNothing) {
    // A file in the program folder with the name the layout gives picture 1 replaces that picture;
    // picture 2 keeps the one compiled in.
    writePng(folder / "title_close1.png", Qt::red);
    qv::Layout layout = qv::componentLayout(programFolder, "title.ztr");
    qv::TZTImageList pictures;
    qv::loadImageList(layout, "closeImageList", programFolder, &pictures);
    ASSERT_FALSE(pictures.isEmpty(2));  // compiled in
    QWidget window;
    TZTButton button(timers, &window, programFolder);
    button.setImageList(&pictures);
    // 32 by 32 is the button's default size.
    EXPECT_EQ(button.size(), QSize(32, 32));  // "button.ztr"
    int clicks = 0;
    button.model().OnButtonClick = [&] { ++clicks; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(pixelOf(&button, QPoint(16, 16)), QColor(Qt::red));  // picture 1 from the file

    // A press lowers the frame, switches to picture 2 and shifts the image 2 pixels right and
    // down, from 4,4 to 6,6.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.panel()->frame().borderOuter, qv::fsLowered);
    EXPECT_EQ(button.model().picture(), 2);
    EXPECT_EQ(button.image()->pos(), QPoint(6, 6));
    EXPECT_NE(pixelOf(&button, QPoint(16, 16)), QColor(Qt::red));
    // x 50 lies outside the 32-pixel button: the release raises no click, and the frame and image
    // go back to their resting state.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.panel()->frame().borderOuter, qv::fsNone);
    EXPECT_EQ(button.image()->pos(), QPoint(4, 4));
    // A full click inside counts once; the pointer is still over the button afterwards, hence the
    // popup frame.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.panel()->frame().borderOuter, qv::fsPopup);  // hovered after the release
}

TEST_F(ZTButtonWidgetTest, DamagedOrUnknownPicturesGiveTheDefaultOrNothing) {
    {
        QFile damaged(QString::fromStdString(folder / "title_full2.png"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The bytes begin like a PNG but hold no image, so loading fails for that file.
        damaged.write("\x89PNG not really");
    }
    qv::Layout layout;
    layout.setCaption("list.picture1", "title_full1.png");  // missing: compiled in
    layout.setCaption("list.picture2", "title_full2.png");  // damaged: compiled in
    layout.setCaption("list.picture3", "mine.png");         // missing, none compiled in
    qv::TZTImageList pictures;
    qv::loadImageList(layout, "list", programFolder, &pictures);
    // A name with a compiled-in picture falls back to it whether its file is missing or
    // unreadable; a name without one leaves the slot empty.
    EXPECT_EQ(*pictures.getPicture(1), qv::defaultPicture("title_full1.png"));
    EXPECT_EQ(*pictures.getPicture(2), qv::defaultPicture("title_full2.png"));
    EXPECT_TRUE(pictures.isEmpty(3));
    EXPECT_TRUE(qv::defaultPicture("title_full4.png").empty());
}

TEST_F(ZTButtonWidgetTest, AQtMenuOpensBelowTheBottomLeftCornerAndTheButtonMayGoWithIt) {
    QWidget window;
    window.resize(200, 200);
    auto* button = new TZTButton(timers, &window, programFolder);
    button->move(20, 30);
    // With this flag set, a press opens the button's popup menu.
    button->model().ZTPopupActivated = true;
    QMenu menu;
    QAction* gone = menu.addAction("Close the window");
    button->setPopupMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before the press, since the button is deleted while the menu shows.
    const QPoint expected = button->mapToGlobal(QPoint(0, button->height()));

    // While the menu shows: where it is, then the command deletes the button.
    QPoint shownAt;
    int tag = -1;
    // A 0 ms timer fires from whatever event loop runs, including the menu's; it polls until the
    // menu is the active popup, then records where it stands, deletes the button through the
    // menu's own command and closes the menu, which lets the press return.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != &menu) return;
        watch.stop();
        shownAt = menu.pos();
        // The menu's Tag is read while it is open; the test expects 1.
        tag = button->model().getPopupMenu()->Tag;
        QObject::connect(gone, &QAction::triggered, [&] { delete button; });
        gone->trigger();
        menu.close();
    });
    watch.start(0);
    // QPointer turns null when the button is deleted, so its death is checked without touching
    // freed memory.
    QPointer<TZTButton> alive = button;
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));  // the menu takes the release
    EXPECT_EQ(shownAt, expected);
    EXPECT_EQ(tag, 1);
    EXPECT_TRUE(alive.isNull());
}

// Run with QT_SCALE_FACTOR=2 (its own CTest entry): a picture with one-pixel stripes at the
// device resolution keeps them, where one drawn at the logical size and scaled up would show
// pairs of equal columns.
TEST_F(ZTButtonWidgetTest, HighDpi_PicturesAreDrawnAtTheDevicePixelRatio) {
    QWidget window;
    TZTButton button(timers, &window, programFolder);
    // At any other ratio the stripe arithmetic below does not hold.
    if (button.devicePixelRatioF() != 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    // The picture fills the image area: 32 - 2 * 4 logical pixels, 48 on this screen.
    QImage stripes(48, 48, QImage::Format_RGB32);
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 48; ++y) stripes.setPixel(x, y, x % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const std::string file = folder / "stripes.png";
    ASSERT_TRUE(stripes.save(QString::fromStdString(file), "PNG"));
    qv::Layout layout;
    layout.setCaption("list.picture1", "stripes.png");
    qv::TZTImageList pictures;
    qv::loadImageList(layout, "list", programFolder, &pictures);
    button.setImageList(&pictures);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = button.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(64, 64));
    const int row = 32;
    // The image spans logical 4 to 28, device 8 to 56; column 8 must be black and column 9 white,
    // and so on. A picture scaled up from logical size would make columns 8 and 9 equal, failing
    // one of them by far more than the tolerance of 40.
    for (int x = 8; x < 56; ++x) {
        SCOPED_TRACE(x);
        const int expected = (x - 8) % 2 ? 255 : 0;
        EXPECT_NEAR(qGray(shot.pixel(x, row)), expected, 40);
    }
}

struct ZTTitleWidgetTest : ZTButtonWidgetTest {
    // A font whose line is no taller than the one the strip's heights are made for.
    static QFont designFont() {
        QFont font = QApplication::font();
        font.setPixelSize(8);
        return font;
    }
    // Two owner's buttons of 16 pixels, made as children of the strip.
    void addButtons(TZTTitle& title) {
        // Made at x 40 then x 10, so owners[0] is the one further right; arrangeButtons orders the
        // row by position, not by creation.
        for (int x : {40, 10}) {
            auto* button = new TZTButton(timers, &title, programFolder);
            button->resize(16, 16);
            button->move(x, 0);
            owners.push_back(button);
        }
        title.arrangeButtons();
    }
    std::vector<TZTButton*> owners;
};

TEST_F(ZTTitleWidgetTest, StatusesPaintTheirCaptionColours) {
    TZTTitle title(timers, nullptr, programFolder);
    title.resize(200, 21);
    title.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    // Pixel 100,8 lies inside the caption; name() compares RGB only, with alpha ignored.
    const struct {
        qv::eTitleStatus status;
        QColor caption;
    } cases[] = {
        {qv::tlsFocus, qv::systemColor(qv::SystemColor::Highlight)},
        {qv::tlsGrFocus, QColor(0x40, 0x40, 0x80)},
        {qv::tlsNone, qv::systemColor(qv::SystemColor::InactiveCaption)},
    };
    for (const auto& c : cases) {
        title.setZTTitleStatus(c.status);
        EXPECT_EQ(pixelOf(title.titlePanel(), QPoint(100, 8)).name(), c.caption.name()) << c.status;
    }
    // The focused and unfocused colours must differ, or this test could not tell those statuses
    // apart.
    EXPECT_NE(cases[0].caption, cases[2].caption);
}

TEST_F(ZTTitleWidgetTest, HeightsRowAndHiddenButtons) {
    TZTTitle title(timers, nullptr, programFolder);
    title.setFont(designFont());
    // Form mode with the design font: 18 pixels high, with a close button; panel mode with a
    // border of 2: 21 high, no close button, an empty button panel.
    title.setZTMode(qv::mForm);
    EXPECT_EQ(title.height(), 18);
    EXPECT_FALSE(title.closeButton()->isHidden());
    title.setZTMode(qv::mPanel);
    title.setBorderWidth(2);
    EXPECT_EQ(title.height(), 21);
    EXPECT_TRUE(title.closeButton()->isHidden());
    EXPECT_EQ(title.buttonPanel()->width(), 0);  // no visible button

    addButtons(title);
    title.resize(200, title.height());
    // Left alignment: the button from x 10 goes first at 0, the other at 16 + 2 = 18, inside a
    // panel at the border's 2,2 that is 21 - 2 * 2 = 17 high.
    EXPECT_EQ(owners[1]->geometry(), QRect(0, 0, 16, 16));  // it stood further left
    EXPECT_EQ(owners[0]->geometry(), QRect(18, 0, 16, 16));
    EXPECT_EQ(title.buttonPanel()->geometry(), QRect(2, 2, 36, 17));
    title.setZTAlignBtn(qv::alRight);
    EXPECT_EQ(owners[1]->x(), 2);
    EXPECT_EQ(owners[0]->x(), 18);
    // Right alignment: the panel ends at the inner edge, at x 200 - 2 - 34 = 164.
    EXPECT_EQ(title.buttonPanel()->geometry(), QRect(200 - 2 - 34, 2, 34, 17));

    // With this off, the buttons show only for tlsFocus, not for tlsGrFocus.
    title.setZTVisibleWithoutFocus(false);
    title.setZTTitleStatus(qv::tlsFocus);
    EXPECT_FALSE(title.buttonPanel()->isHidden());
    title.setZTTitleStatus(qv::tlsGrFocus);
    EXPECT_TRUE(title.buttonPanel()->isHidden());
}

TEST_F(ZTTitleWidgetTest, ALargerFontMakesTheStripTallerSoThatItsCaptionShowsWhole) {
    TZTTitle title(timers, nullptr, programFolder);
    title.setZTTitle("People");
    // Per mode: the design font gives the base height, a 30-pixel font must grow the strip until
    // the caption fits a whole line, and the design font must bring back exactly the base height.
    for (qv::eTitleMode mode : {qv::mForm, qv::mPanel}) {
        title.setZTMode(mode);
        title.setFont(designFont());
        const int design = title.height();
        QFont large = QApplication::font();
        large.setPixelSize(30);
        title.setFont(large);
        EXPECT_GT(title.height(), design) << mode;
        EXPECT_GE(title.titlePanel()->height(), title.fontMetrics().height()) << mode;
        title.setFont(designFont());
        EXPECT_EQ(title.height(), design) << mode;
    }
}

// A left press on the caption or on an owner's button raises OnClick; a right press does not.
TEST_F(ZTTitleWidgetTest, APressOnTheCaptionOrAButtonRaisesOnClickOnce) {
    TZTTitle title(timers, nullptr, programFolder);
    addButtons(title);
    title.resize(200, title.height());
    int clicks = 0;
    title.model().OnClick = [&] { ++clicks; };
    title.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    QTest::mouseClick(title.titlePanel(), Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(owners[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(title.titlePanel(), Qt::RightButton, {}, QPoint(50, 5));
    EXPECT_EQ(clicks, 2);
}

// A view's strip heads its column, the body below it; the buttons added take the row in the
// order they were added.
TEST_F(ZTTitleWidgetTest, AViewsStripHeadsItsColumnAndItsButtonsKeepTheirOrder) {
    QWidget view;
    view.setFont(designFont());
    int clicks = 0;
    // The callback becomes the strip's click handler; the strip heads a column laid out on the
    // view.
    const qv::TitledColumn laid = qv::titledColumn(&view, timers, "title", [&] { ++clicks; });
    auto* body = new QWidget;
    // The body's stretch of 1 takes all the height below the strip: 100 - 21 = 79.
    laid.column->addWidget(body, 1);
    qv::TZTImageList pictures;
    // Buttons made this way sit in the strip's button panel, with the name as objectName and the
    // hint as tooltip and accessible name.
    TZTButton* first = laid.title->addButton("first", "First hint", &pictures);
    TZTButton* second = laid.title->addButton("second", "Second hint", &pictures);
    laid.title->arrangeButtons();
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(laid.title->objectName(), "title");
    EXPECT_EQ(laid.title->geometry(), QRect(0, 0, 200, 21));
    EXPECT_EQ(body->geometry(), QRect(0, 21, 200, 79));
    EXPECT_EQ(first->parentWidget(), laid.title->buttonPanel());
    EXPECT_LT(first->x(), second->x());
    EXPECT_EQ(second->objectName(), "second");
    EXPECT_EQ(second->toolTip(), "Second hint");
    EXPECT_EQ(second->accessibleName(), "Second hint");
    QTest::mouseClick(laid.title->titlePanel(), Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ZTTitleWidgetTest, EveryButtonAndItsPictureShowWholeInsideTheStrip) {
    writePng(folder / "mine1.png", Qt::red);
    qv::Layout layout;
    layout.setCaption("list.picture1", "mine1.png");
    qv::TZTImageList pictures;
    qv::loadImageList(layout, "list", programFolder, &pictures);
    // Every mode and alignment: each button, the close button in form mode included, must lie
    // inside the client area, its image inside the button, and the image's centre must show the
    // red picture.
    for (qv::eTitleMode mode : {qv::mPanel, qv::mForm}) {
        for (qv::TAlign align : {qv::alLeft, qv::alRight}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " align " << align);
            TZTTitle title(timers, nullptr, programFolder);
            title.setFont(designFont());
            title.setZTMode(mode);
            title.setZTAlignBtn(align);
            if (mode == qv::mPanel) title.setBorderWidth(2);  // as the views have it
            // As the views make theirs: one at the button's own size, one whose model was
            // given a size of its own, one resized small enough already.
            std::vector<TZTButton*> buttons;
            for (int i = 0; i < 3; ++i) {
                auto* button = new TZTButton(timers, &title, programFolder);
                button->setImageList(&pictures);
                // Distinct x positions keep the three buttons in creation order when arranged.
                button->move(i, 0);
                buttons.push_back(button);
            }
            // A model size larger than the 16-pixel button grown from it, with its image offset 2.
            buttons[1]->model().Width = buttons[1]->model().Height = 20;
            buttons[1]->model().ZTImageLeft = buttons[1]->model().ZTImageTop = 2;
            buttons[2]->resize(16, 16);
            title.arrangeButtons();
            title.resize(300, title.height());
            title.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
            EXPECT_EQ(title.height(), mode == qv::mForm ? 18 : 21);
            const QImage shot = title.grab().toImage();
            const QRect client = title.clientRect();
            EXPECT_EQ(buttons[2]->size(), QSize(16, 16));  // small enough: left as it is
            std::vector<TZTButton*> shown = buttons;
            if (mode == qv::mForm) shown.push_back(title.closeButton());
            for (TZTButton* button : shown) {
                SCOPED_TRACE(button->x());
                ASSERT_TRUE(button->isVisible());
                // mapTo gives the button's place in the strip, whichever widget it sits in after
                // arranging.
                const QRect placed(button->mapTo(&title, QPoint(0, 0)), button->size());
                EXPECT_TRUE(client.contains(placed)) << placed.y() << " " << placed.height();
                const QRect image = button->image()->geometry();
                EXPECT_TRUE(button->rect().contains(image)) << image.bottom();
                // The close button shows its own pictures, not the red one.
                if (button == title.closeButton()) continue;
                EXPECT_EQ(shot.pixelColor(placed.topLeft() + image.center()), QColor(Qt::red));
            }
        }
    }
}

}  // namespace
