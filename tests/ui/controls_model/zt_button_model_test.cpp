// The image button's model on fake timers: pictures and their fallbacks, press, release and
// click, hover tracking, toggles, the drop-down menu at once or after a hold, and a menu
// command or an event handler that destroys the button.
#include "ui/controls/zt_button_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fake_timers.h"

namespace {

using qv::eFrame;
using qv::TZTButtonModel;
using qv::TZTImageList;
using qv::ZTPoint;

constexpr ZTPoint kInside{10, 10};
constexpr ZTPoint kOutside{40, 10};

// A menu that records where it opened and runs what the test chose while it is shown.
class FakeMenu : public qv::ZTPopupMenu {
  public:
    void exec(ZTPoint screen) override {
        opened.push_back(screen);
        tagWhileShown = Tag;
        if (whileShown) whileShown();
    }
    std::vector<ZTPoint> opened;
    int tagWhileShown = -1;
    std::function<void()> whileShown;
};

TZTImageList listOf(std::initializer_list<int> pictures) {
    TZTImageList list;
    for (int i : pictures) {
        TZTImageList::Picture picture{static_cast<unsigned char>(i)};
        list.setPicture(i, &picture);
    }
    return list;
}

struct TZTButtonModelTest : testing::Test {
    qv::FakeTimerService timers;
    TZTImageList pictures = listOf({1, 2, 3});
    std::unique_ptr<TZTButtonModel> button = std::make_unique<TZTButtonModel>(timers);
    FakeMenu menu;
    int clicks = 0, ups = 0, downs = 0, internalDowns = 0, timerEvents = 0;
    ZTPoint cursor = kInside;

    void SetUp() override {
        button->setImageList(&pictures);
        button->setCursorProbe([this] { return cursor; });
        button->setScreenOrigin([] { return ZTPoint{100, 200}; });
        button->OnButtonClick = [this] { ++clicks; };
        button->OnZTMouseUp = [this] { ++ups; };
        button->OnZTMouseDown = [this] {
            EXPECT_EQ(internalDowns, downs + 1);  // the internal event comes first
            ++downs;
        };
        button->OnZTInternalMouseDown = [this] { ++internalDowns; };
        button->OnTimer = [this] { ++timerEvents; };
    }
    void withHeldMenu() {
        button->ZTPopupActivated = true;
        button->ZTTimerActivated = true;
        button->setPopupMenu(&menu);
    }
};

TEST(TZTImageList, PicturesOneToThree) {
    TZTImageList list;
    TZTImageList::Picture p{1, 2, 3};
    list.setPicture(2, &p);
    list.setPicture(0, &p);
    list.setPicture(4, &p);
    p.clear();  // the list keeps its copy
    ASSERT_NE(list.getPicture(2), nullptr);
    EXPECT_EQ(*list.getPicture(2), (TZTImageList::Picture{1, 2, 3}));
    EXPECT_TRUE(list.isEmpty(1));
    EXPECT_FALSE(list.isEmpty(2));
    EXPECT_EQ(list.getPicture(0), nullptr);
    EXPECT_EQ(list.getPicture(4), nullptr);
    list.setPicture(2, nullptr);
    EXPECT_TRUE(list.isEmpty(2));
}

TEST_F(TZTButtonModelTest, PicturesFallBackInEveryState) {
    struct Case {
        std::initializer_list<int> held;
        int idle, hot, disabled;
    };
    const Case cases[] = {
        {{1}, 1, 1, 1},
        {{1, 2}, 1, 2, 2},
        {{1, 3}, 1, 1, 3},
        {{1, 2, 3}, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pictures held: " << c.held.size());
        pictures = listOf(c.held);
        TZTButtonModel b(timers);
        b.setImageList(&pictures);
        EXPECT_EQ(b.picture(), c.idle);
        b.mouseMove(kInside, false);
        EXPECT_EQ(b.frame(), eFrame::raised);
        EXPECT_EQ(b.picture(), c.hot);
        EXPECT_EQ(b.imagePos(), (ZTPoint{4, 4}));
        b.mouseDown(kInside);
        EXPECT_EQ(b.frame(), eFrame::sunken);
        EXPECT_EQ(b.picture(), c.hot);
        EXPECT_EQ(b.imagePos(), (ZTPoint{6, 6}));  // moved by the depth, 2
        b.mouseUp(kInside);
        b.setEnabled(false);
        EXPECT_EQ(b.frame(), eFrame::none);
        EXPECT_EQ(b.picture(), c.disabled);
        b.setEnabled(true);
        // Held down as a toggle, and while its menu is open: the hot picture, one pixel in.
        b.ZTKeepDown = true;
        b.press();
        EXPECT_EQ(b.frame(), eFrame::status);
        EXPECT_EQ(b.picture(), c.hot);
        b.press();
        b.ZTKeepDown = false;
        FakeMenu shown;
        int pictureShown = -1;
        shown.whileShown = [&] { pictureShown = b.picture(); };
        b.setPopupMenu(&shown);
        b.popup();
        EXPECT_EQ(pictureShown, c.hot);
        EXPECT_EQ(b.picture(), c.idle);
    }
    // Without an image list nothing is shown.
    TZTButtonModel bare(timers);
    bare.mouseMove(kInside, false);
    EXPECT_EQ(bare.picture(), 0);
}

TEST_F(TZTButtonModelTest, PressReleaseAndClick) {
    struct Case {
        const char* what;
        std::vector<ZTPoint> movesWhileHeld;
        ZTPoint release;
        int clicks;
        eFrame after;
    };
    const Case cases[] = {
        {"inside", {}, kInside, 1, eFrame::raised},
        {"released outside", {kOutside}, kOutside, 0, eFrame::none},
        {"out and back in", {kOutside, kInside}, kInside, 1, eFrame::raised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = ups = 0;
        button->mouseDown(kInside);
        EXPECT_TRUE(button->isPressed());
        for (ZTPoint p : c.movesWhileHeld) {
            button->mouseMove(p, true);
            EXPECT_EQ(button->frame(), p == kInside ? eFrame::sunken : eFrame::none);
        }
        button->mouseUp(c.release);
        EXPECT_FALSE(button->isPressed());
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(ups, c.clicks);
        EXPECT_EQ(button->frame(), c.after);
        EXPECT_EQ(button->picture(), c.clicks ? 2 : 1);
    }
    // A release without a press, and anything on a disabled button, does nothing.
    button->mouseUp(kInside);
    button->setEnabled(false);
    button->mouseDown(kInside);
    button->mouseUp(kInside);
    button->press();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(internalDowns, 3);
    // A press() is a click wherever the mouse is.
    button->setEnabled(true);
    cursor = kOutside;
    button->press();
    EXPECT_EQ(clicks, 2);
}

TEST_F(TZTButtonModelTest, HoverIsTrackedUntilTheMouseLeaves) {
    button->mouseMove(kInside, false);
    EXPECT_EQ(button->frame(), eFrame::raised);
    EXPECT_TRUE(button->trackingTimerActive());
    timers.advance(100);  // still inside: nothing changes
    EXPECT_EQ(button->frame(), eFrame::raised);
    cursor = kOutside;  // left without a move over the button
    timers.advance(20);
    EXPECT_EQ(button->frame(), eFrame::none);
    EXPECT_EQ(button->picture(), 1);
    EXPECT_FALSE(button->trackingTimerActive());

    // The leave event does the same at once.
    cursor = kInside;
    button->mouseMove(kInside, false);
    cursor = kOutside;
    button->mouseLeave();
    EXPECT_EQ(button->frame(), eFrame::none);
    EXPECT_FALSE(button->trackingTimerActive());

    // The edge is outside: inside means strictly inside.
    button->mouseMove({0, 10}, false);
    EXPECT_EQ(button->frame(), eFrame::none);
    button->mouseMove({31, 31}, false);
    EXPECT_EQ(button->frame(), eFrame::raised);
    button->mouseMove({32, 10}, false);
    EXPECT_EQ(button->frame(), eFrame::none);
}

TEST_F(TZTButtonModelTest, TogglesStayDown) {
    button->ZTKeepDown = true;
    button->mouseDown(kInside);
    button->mouseUp(kInside);
    EXPECT_TRUE(button->getDown());
    EXPECT_EQ(button->frame(), eFrame::status);
    EXPECT_EQ(button->imagePos(), (ZTPoint{5, 5}));
    // Moves are ignored while it is down, and so is the mouse leaving.
    cursor = kOutside;
    button->mouseMove(kOutside, false);
    timers.advance(40);
    EXPECT_EQ(button->frame(), eFrame::status);
    cursor = kInside;
    button->mouseDown(kInside);
    button->mouseUp(kInside);
    EXPECT_FALSE(button->getDown());
    EXPECT_EQ(button->frame(), eFrame::raised);
    EXPECT_EQ(clicks, 2);

    // Prepared with setDown, a press() ends in that state.
    for (bool down : {true, false, true}) {
        button->setDown(down);
        button->press();
        EXPECT_EQ(button->getDown(), down);
    }
    // A disabled toggle that is down keeps its status frame.
    button->setEnabled(false);
    EXPECT_EQ(button->frame(), eFrame::status);
    EXPECT_EQ(button->picture(), 3);
    button->setEnabled(true);
    EXPECT_EQ(button->imagePos(), (ZTPoint{5, 5}));
}

TEST_F(TZTButtonModelTest, HeldMenuOpensAfterTheDelayAndTakesTheRelease) {
    withHeldMenu();
    // A click shorter than the delay is a click, and opens no menu.
    button->mouseDown(kInside);
    EXPECT_EQ(button->frame(), eFrame::sunken);
    timers.advance(300);
    button->mouseUp(kInside);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(menu.opened.empty());
    EXPECT_FALSE(button->menuTimerActive());
    timers.advance(1000);
    EXPECT_TRUE(menu.opened.empty());

    // Held for the delay: the menu opens below the bottom-left corner, and the release that
    // follows clicks nothing.
    button->mouseDown(kInside);
    timers.advance(499);
    EXPECT_TRUE(menu.opened.empty());
    timers.advance(1);
    ASSERT_EQ(menu.opened.size(), 1u);
    EXPECT_EQ(menu.opened[0], (ZTPoint{100, 232}));
    EXPECT_EQ(menu.tagWhileShown, 1);
    EXPECT_EQ(menu.Tag, 0);
    EXPECT_EQ(timerEvents, 1);
    EXPECT_EQ(button->frame(), eFrame::none);
    button->mouseUp(kInside);
    EXPECT_EQ(clicks, 1);

    // The delay is the button's own.
    button->ZTDelay = 100;
    button->mouseDown(kInside);
    timers.advance(100);
    EXPECT_EQ(menu.opened.size(), 2u);
}

TEST_F(TZTButtonModelTest, MenuAtOnceAndMovesWhileItIsOpen) {
    button->ZTPopupActivated = true;
    button->setPopupMenu(&menu);
    eFrame frameShown = eFrame::none;
    menu.whileShown = [&] {
        frameShown = button->frame();
        button->mouseMove(kOutside, false);  // ignored while the menu is open
        frameShown = button->frame();
    };
    button->mouseDown(kInside);
    ASSERT_EQ(menu.opened.size(), 1u);
    EXPECT_EQ(frameShown, eFrame::status);
    EXPECT_EQ(menu.Tag, 0);
    EXPECT_EQ(downs, 1);
    button->mouseUp(kInside);
    EXPECT_EQ(clicks, 0);
    // popup() alone, and without a menu nothing happens.
    button->popup();
    EXPECT_EQ(menu.opened.size(), 2u);
    button->setPopupMenu(nullptr);
    button->popup();
    EXPECT_EQ(button->frame(), eFrame::none);
}

TEST_F(TZTButtonModelTest, ACommandOrHandlerThatDestroysTheButton) {
    // Under AddressSanitizer any touch of the freed button stops the test.
    struct Case {
        const char* what;
        bool held;
    };
    for (const Case& c : {Case{"menu at once", false}, Case{"held menu", true}}) {
        SCOPED_TRACE(c.what);
        button = std::make_unique<TZTButtonModel>(timers);
        button->ZTPopupActivated = true;
        button->ZTTimerActivated = c.held;
        button->setPopupMenu(&menu);
        button->OnTimer = [this] { ++timerEvents; };
        menu.whileShown = [this] { button.reset(); };
        button->mouseDown(kInside);
        if (c.held) timers.advance(500);
        EXPECT_EQ(button, nullptr);
        EXPECT_EQ(menu.Tag, 0);
        EXPECT_EQ(timerEvents, 0);
    }
    // A menu destroyed with the button is not touched either.
    button = std::make_unique<TZTButtonModel>(timers);
    auto owned = std::make_unique<FakeMenu>();
    button->ZTPopupActivated = true;
    button->setPopupMenu(owned.get());
    owned->whileShown = [&] {
        button.reset();
        owned.reset();
    };
    button->mouseDown(kInside);
    EXPECT_EQ(owned, nullptr);

    // Each event may destroy it.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        button = std::make_unique<TZTButtonModel>(timers);
        auto destroy = [this] { button.reset(); };
        if (which == 0) button->OnZTInternalMouseDown = destroy;
        if (which == 1) button->OnZTMouseDown = destroy;
        if (which == 2) button->OnZTMouseUp = destroy;
        if (which == 3) button->OnButtonClick = destroy;
        button->press();
        EXPECT_EQ(button, nullptr);
    }
}

}  // namespace
