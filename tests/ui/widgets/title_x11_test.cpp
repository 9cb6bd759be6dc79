// The title strips and the image button with a real pointer, real keys and real focus (run
// under xvfb-run): hover and drags over a button, a held menu that takes the release, the strips'
// looks as the focus moves between the views, and while another program's window is active.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "main_form_fixture.h"
#include "tests/support/qt/qt_wait.h"
#include "ui/controls/zt_button.h"
#include "x11_pointer.h"

namespace {

using qv::ViewId;

TEST(ZTButtonX11Test, HoverAndDragsWithTheRealPointer) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    qv::FakeTimerService timers;
    qv::TZTImageList pictures;
    for (int i : {1, 2}) {
        const qv::TZTImageList::Picture picture =
            qv::defaultPicture("title_close" + std::to_string(i) + ".png");
        pictures.setPicture(i, &picture);
    }
    QWidget window;
    window.setGeometry(100, 100, 200, 120);
    auto* button = new qv::TZTButton(timers, &window, "/nonexistent/");
    button->move(40, 40);
    button->setImageList(&pictures);
    int clicks = 0;
    button->model().OnButtonClick = [&] { ++clicks; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto frame = [&] { return button->panel()->frame().borderOuter; };

    ASSERT_TRUE(pointerTo(button, {16, 16}));
    QV_TRY_COMPARE(frame(), qv::fsPopup);
    EXPECT_EQ(button->model().picture(), 2);
    ASSERT_TRUE(pointerTo(button, {100, 16}));
    QV_TRY_COMPARE(frame(), qv::fsNone);
    EXPECT_EQ(button->model().picture(), 1);

    // Pressed inside, dragged out and back, released outside: no click.
    ASSERT_TRUE(pointerTo(button, {16, 16}));
    QV_TRY_COMPARE(frame(), qv::fsPopup);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    QV_TRY_COMPARE(frame(), qv::fsLowered);
    ASSERT_TRUE(pointerTo(button, {100, 16}));
    QV_TRY_COMPARE(frame(), qv::fsNone);
    ASSERT_TRUE(pointerTo(button, {20, 20}));
    QV_TRY_COMPARE(frame(), qv::fsLowered);
    EXPECT_EQ(button->image()->pos(), QPoint(6, 6));
    ASSERT_TRUE(pointerTo(button, {100, 16}));
    QV_TRY_COMPARE(frame(), qv::fsNone);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    QV_TRY_VERIFY(!button->model().isPressed());
    EXPECT_EQ(clicks, 0);

    ASSERT_TRUE(pointerTo(button, {16, 16}));
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_COMPARE(clicks, 1);
    EXPECT_EQ(frame(), qv::fsPopup);
}

// A button whose menu opens after a hold, with two pictures compiled in.
struct HeldMenuButton {
    qv::FakeTimerService timers;
    qv::TZTImageList pictures;
    QWidget window;
    qv::TZTButton* button = new qv::TZTButton(timers, &window, "/nonexistent/");
    QMenu menu;
    QAction* entry = menu.addAction("Back two steps");
    int clicks = 0, timerEvents = 0, shown = 0, chosen = 0;

    HeldMenuButton() {
        for (int i : {1, 2}) {
            const qv::TZTImageList::Picture picture =
                qv::defaultPicture("title_reduce" + std::to_string(i) + ".png");
            pictures.setPicture(i, &picture);
        }
        window.setGeometry(100, 100, 240, 200);
        button->move(40, 30);
        button->setImageList(&pictures);
        button->model().ZTPopupActivated = true;
        button->model().ZTTimerActivated = true;
        button->setPopupMenu(&menu);
        button->model().OnButtonClick = [this] { ++clicks; };
        button->model().OnTimer = [this] { ++timerEvents; };
        QObject::connect(&menu, &QMenu::aboutToShow, [this] { ++shown; });
        QObject::connect(entry, &QAction::triggered, [this] { ++chosen; });
    }
};

TEST(ZTButtonX11Test, AShortPressClicksAndAHeldOneOpensTheMenuThatTakesTheRelease) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    HeldMenuButton b;
    b.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.window));
    qv::TZTButton* button = b.button;

    // Released before the delay: a click, and no menu. (A move with --sync waits for the
    // pointer to move, so each place differs from the one before.)
    ASSERT_TRUE(pointerTo(button, {12, 12}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    QV_TRY_VERIFY(button->model().isPressed());
    EXPECT_EQ(button->panel()->frame().borderOuter, qv::fsLowered);
    b.timers.advance(300);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    QV_TRY_COMPARE(b.clicks, 1);
    b.timers.advance(1000);
    EXPECT_EQ(b.shown, 0);

    // Held for the delay: the menu opens below the bottom-left corner while the button is still
    // held; the release goes to the menu, and the entry is then picked with the pointer.
    const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
    QPoint shownAt;
    int state = 0;
    QElapsedTimer waited;
    waited.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (waited.elapsed() > 10000) {  // the menu never got there: leave it, the test fails
            watch.stop();
            b.menu.close();
        } else if (state == 0 && QApplication::activePopupWidget() == &b.menu) {
            shownAt = b.menu.pos();
            state = xdotool({"mouseup", "1"}) ? 1 : 3;
        } else if (state == 1 && QGuiApplication::mouseButtons() == Qt::NoButton) {
            // The menu saw the release and stays open.
            EXPECT_TRUE(b.menu.isVisible());
            state = pointerTo(&b.menu, b.menu.actionGeometry(b.entry).center()) &&
                            xdotool({"click", "1"})
                        ? 2
                        : 3;
        }
    });
    watch.start(0);
    ASSERT_TRUE(pointerTo(button, {16, 16}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    QV_TRY_VERIFY(button->model().isPressed());
    b.timers.advance(500);  // returns once the menu has closed
    watch.stop();
    EXPECT_EQ(state, 2);
    EXPECT_EQ(shownAt, corner);
    EXPECT_EQ(b.shown, 1);
    EXPECT_EQ(b.chosen, 1);
    EXPECT_EQ(b.timerEvents, 1);
    EXPECT_EQ(b.clicks, 1);  // the held press clicked nothing
    EXPECT_FALSE(button->model().isPressed());
    EXPECT_EQ(button->panel()->frame().borderOuter, qv::fsNone);
}

class TitleStripsX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (!onX11()) GTEST_SKIP() << "needs an X server";
        form = std::make_unique<qv::TMainForm>(services.context);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(10000);
        }
        form.reset();
    }
    qv::TitleStatuses statuses() const {
        qv::TitleStatuses s{};
        for (int i = 0; i < qv::kViewCount; ++i)
            s[size_t(i)] = form->title(ViewId(i))->ZTTitleStatus();
        return s;
    }

    KeepCurrentFolder keepFolder;
    FakeServices services;
    std::unique_ptr<qv::TMainForm> form;
    QProcess other;
};

TEST_F(TitleStripsX11Test, TheStripsFollowTheFocusAndTheActiveProgram) {
    constexpr auto F = qv::tlsFocus, G = qv::tlsGrFocus, N = qv::tlsNone;
    form->view(ViewId::tree)->setFocus();
    QV_TRY_VERIFY(form->view(ViewId::tree)->hasFocus());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+Tab"}));
    QV_TRY_VERIFY(form->view(ViewId::list1)->hasFocus());
    EXPECT_EQ(statuses(), (qv::TitleStatuses{G, F, G, N, N}));

    QWidget* tree = form->view(ViewId::tree);
    ASSERT_TRUE(pointerTo(tree, tree->rect().center()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_VERIFY(tree->hasFocus());
    const qv::TitleStatuses treeEntered{F, G, G, N, N};
    EXPECT_EQ(statuses(), treeEntered);

    // Another program's window takes the focus, then this window again.
    other.start(QV_XMESSAGE, {"-title", "qv-other-program", "-geometry", "+700+500", "other"});
    ASSERT_TRUE(other.waitForStarted(10000));
    QString id;
    ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^qv-other-program$"}, &id));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", id.section('\n', 0, 0)}));
    QV_TRY_COMPARE(statuses(), (qv::TitleStatuses{N, N, N, N, N}));
    EXPECT_FALSE(services.app.isActive());

    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(form->winId())}));
    QV_TRY_COMPARE(statuses(), treeEntered);
    EXPECT_TRUE(tree->hasFocus());

    // A press on a strip enters its view.
    QWidget* caption = form->title(ViewId::rec1)->titlePanel();
    ASSERT_TRUE(pointerTo(caption, caption->rect().center()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_VERIFY(holdsFocus(form->view(ViewId::rec1)));
    EXPECT_EQ(statuses(), (qv::TitleStatuses{G, G, F, N, N}));
}

}  // namespace
