// The splitter's position rules without a window: bounds, limits, percent, resizes and drags.

#include <gtest/gtest.h>

#include <vector>

#include "ui/controls/rz_frame_model.h"
#include "ui/controls/rz_splitter_model.h"
#include "ui/controls/rz_toolbar_model.h"

namespace {

using qv::RzSplitterModel;

// Only the size is set; everything else keeps the model's defaults.
RzSplitterModel sized(int size) {
    RzSplitterModel m;
    m.setSize(size);
    return m;
}

// The top of the range is the size less the 4-pixel bar and the border on both sides, with groove
// and bump taking 4 more: a bump with border 2 on 1000 gives 1000 - 4 - 4 - 4 = 988; a negative
// wish gives 0.
TEST(RzSplitterModelTest, APositionIsBoundedByTheSizeLessTheBarAndBorders) {
    struct Case {
        qv::TSplitterStyle style;
        int border;
        int wanted;
        int expected;
    } cases[] = {
        {qv::TSplitterStyle::ssStandard, 0, 5000, 1000 - 4},
        {qv::TSplitterStyle::ssStandard, 3, 5000, 1000 - 4 - 6},
        {qv::TSplitterStyle::ssGroove, 0, 5000, 1000 - 4 - 4},
        {qv::TSplitterStyle::ssBump, 2, 5000, 1000 - 4 - 4 - 4},
        {qv::TSplitterStyle::ssStandard, 0, -30, 0},
        {qv::TSplitterStyle::ssStandard, 0, 400, 400},
    };
    for (const Case& c : cases) {
        RzSplitterModel m = sized(1000);
        m.setSplitterStyle(c.style);
        m.setBorderWidth(c.border);
        m.setPosition(c.wanted);
        EXPECT_EQ(m.position(), c.expected) << c.wanted << " border " << c.border;
        // The percent rounds to nearest: 996 gives (99600 + 500) / 1000 = 100, 400 gives 40.
        EXPECT_EQ(m.percent(), (c.expected * 100 + 500) / 1000);
    }
}

TEST(RzSplitterModelTest, LimitsHoldAndAMinimumAboveTheMaximumRaisesIt) {
    RzSplitterModel m = sized(1000);
    m.setPositionMax(600);
    m.setPositionMin(200);
    m.setPosition(900);
    // A wish past either limit is held at it, and on a size of 1000 the percents follow the
    // limits.
    EXPECT_EQ(m.position(), 600);
    m.setPosition(50);
    EXPECT_EQ(m.position(), 200);
    EXPECT_EQ(m.percentMin(), 20);
    EXPECT_EQ(m.percentMax(), 60);

    // Raising the minimum to 700, past the maximum of 600, drags the maximum up with it.
    m.setPositionMin(700);
    EXPECT_EQ(m.positionMax(), 700);
    EXPECT_EQ(m.percentMax(), 70);
    // A maximum below the minimum lowers the minimum.
    m.setPositionMax(300);
    EXPECT_EQ(m.positionMin(), 300);
    // A maximum past the size is cut to it.
    m.setPositionMax(5000);
    // 5000 is cut to the size less the bar, 1000 - 4.
    EXPECT_EQ(m.positionMax(), 996);
}

TEST(RzSplitterModelTest, ASplitterTooSmallForItsBoundsGivesZeroAndOneWithoutSizeKeepsItsPercent) {
    RzSplitterModel tiny = sized(3);  // less than the bar
    tiny.setPosition(2);
    // A size of 3 is below the 4-pixel bar, so no position fits and 0 is given.
    EXPECT_EQ(tiny.position(), 0);
    RzSplitterModel crossed = sized(100);
    crossed.setPositionMin(99);  // above the 96 that the size allows
    crossed.setPosition(95);
    // With a minimum above the 96 allowed the range is empty, and 0 is given rather than either
    // bound.
    EXPECT_EQ(crossed.position(), 0);

    RzSplitterModel unsized;
    unsized.setPercent(30);
    unsized.setPosition(250);  // no size to divide by
    // Without a size the position is kept as asked and the percent is left alone.
    EXPECT_EQ(unsized.position(), 250);
    EXPECT_EQ(unsized.percent(), 30);
    // The first size takes the position set before it.
    unsized.setSize(1000);
    EXPECT_EQ(unsized.position(), 250);
    // The first size keeps 250 and derives the percent from it: 250 of 1000 is 25.
    EXPECT_EQ(unsized.percent(), 25);
    RzSplitterModel byPercent;
    byPercent.setPercent(30);
    byPercent.setSize(500);
    // With only a percent set, the first size turns it into a position: 30 % of 500 is 150.
    EXPECT_EQ(byPercent.position(), 150);
}

TEST(RzSplitterModelTest, AResizeKeepsThePercentWithUsePercentAndBoundsThePositionWithout) {
    RzSplitterModel kept = sized(1000);
    kept.setPercent(30);
    // Setting a percent turns on usePercent, so each resize recomputes the position from the
    // share.
    EXPECT_TRUE(kept.usePercent());
    EXPECT_EQ(kept.position(), 300);
    kept.setSize(500);
    EXPECT_EQ(kept.position(), 150);
    kept.setSize(2000);
    EXPECT_EQ(kept.position(), 600);
    EXPECT_EQ(kept.percent(), 30);

    RzSplitterModel fixed = sized(1000);
    fixed.setPosition(700);
    // A position set directly is kept as the splitter grows; shrinking to 500 holds it at 500 - 4
    // = 496.
    fixed.setSize(2000);
    EXPECT_EQ(fixed.position(), 700);
    fixed.setSize(500);
    EXPECT_EQ(fixed.position(), 496);
}

TEST(RzSplitterModelTest, ChangesAskFirstAndTellAfterwardsOnce) {
    RzSplitterModel m = sized(1000);
    std::vector<int> asked;
    int changes = 0;
    bool allow = false;
    // canChange is asked with the wished position before anything moves; a refusal leaves the
    // starting position, 100 here.
    m.canChange = [&](int p) {
        asked.push_back(p);
        return allow;
    };
    m.onChange = [&] { ++changes; };
    m.setPosition(300);
    EXPECT_EQ(m.position(), 100);  // refused
    allow = true;
    m.setPosition(300);
    m.setPosition(300);  // the same position again does nothing
    EXPECT_EQ(m.position(), 300);
    // The repeated 300 is neither asked about nor told: only the refused wish and the first
    // allowed one reach canChange, and onChange fires once.
    EXPECT_EQ(asked, (std::vector<int>{300, 300}));
    EXPECT_EQ(changes, 1);
}

TEST(RzSplitterModelTest, DragsMoveTheGhostAndTheReleasePlacesTheBarUnlessTheBarIsLocked) {
    RzSplitterModel m = sized(1000);
    m.setPosition(400);
    // The grab is 2 pixels past the bar's 400, and that offset is kept: a pointer at 502 puts the
    // ghost at 500, while the bar stays put until release.
    ASSERT_TRUE(m.beginDrag(402));
    m.dragTo(502);
    EXPECT_EQ(m.ghostPosition(), 500);
    EXPECT_EQ(m.position(), 400);  // not yet
    m.dragTo(5000);
    // The ghost is bounded like a position, here at 1000 - 4.
    EXPECT_EQ(m.ghostPosition(), 996);
    m.dragTo(302);
    m.endDrag();
    EXPECT_FALSE(m.dragging());
    EXPECT_EQ(m.position(), 300);

    m.setRealTimeDrag(true);
    // Real-time drag: grabbing at 0 with the bar at 300 keeps an offset of -300, so the pointer at
    // -100 puts the bar at 200 at once.
    ASSERT_TRUE(m.beginDrag(0));
    m.dragTo(-100);
    EXPECT_EQ(m.position(), 200);  // at once
    m.endDrag();

    m.setLockBar(true);
    // A locked bar refuses the drag, and the moves and release after it change nothing.
    EXPECT_FALSE(m.beginDrag(200));
    m.dragTo(900);
    m.endDrag();
    EXPECT_EQ(m.position(), 200);
}

TEST(RzFrameModelTest, FrameWidthsGiveThePanelsClientRectangle) {
    struct Case {
        qv::TFrameStyle style;
        int width;
    } widths[] = {{qv::fsNone, 0},   {qv::fsFlat, 1},    {qv::fsStatus, 1},  {qv::fsPopup, 1},
                  {qv::fsGroove, 2}, {qv::fsBump, 2},    {qv::fsLowered, 2}, {qv::fsButtonDown, 2},
                  {qv::fsRaised, 2}, {qv::fsButtonUp, 2}};
    // Flat, status and popup frames take 1 pixel, the other drawn styles 2, and none 0.
    for (const Case& c : widths) EXPECT_EQ(qv::frameWidth(c.style), c.width) << c.style;

    const qv::RzRect panel{0, 0, 100, 50};
    qv::RzPanelFrame frame;  // raised outside on every side
    // The default frame takes 2 pixels on each side of the 100 by 50 panel, giving right 98 and
    // bottom 48.
    EXPECT_EQ(qv::panelClientRect(panel, frame), (qv::RzRect{2, 2, 98, 48}));
    frame.frameSides = qv::sdLeft | qv::sdTop;
    frame.borderOuter = qv::fsStatus;
    frame.borderInner = qv::fsLowered;
    frame.borderWidth = 3;
    frame.borderSides = qv::sdLeft | qv::sdBottom;
    // Left: line 1 + status 1 + border 3 + lowered 2; top: the line only; bottom: 1 + 3 + 2.
    EXPECT_EQ(qv::panelClientRect(panel, frame), (qv::RzRect{7, 1, 100, 44}));
}

TEST(RzToolbarModelTest, ControlsStandInTheListsOrderCentredInTheirRows) {
    qv::TRzToolbarControlList order;
    // Names match without regard to case, so BTNOPEN is refused as a repeat and btnback is found
    // at index 2.
    EXPECT_TRUE(order.add("btnOpen"));
    EXPECT_TRUE(order.add("Spacer1"));
    EXPECT_TRUE(order.add("btnBack"));
    EXPECT_FALSE(order.add("BTNOPEN"));  // once, in any case
    EXPECT_EQ(order.indexOf("btnback"), 2);

    const std::vector<qv::RzToolbarItem> items = {
        {"BtnBack", 30, 20, true},
        {"cbHistory", 100, 22, true},
        {"spacer1", qv::kRzSpacerWidth, 25, true},
        {"BTNOPEN", 24, 24, true},
    };
    qv::RzToolbarSettings settings;
    settings.margin = 4;
    settings.rowHeight = 26;
    settings.wrapControls = false;
    const qv::RzToolbarLayout layout = qv::layoutToolbar(items, order, settings, 500);
    // Each control is centred in the 26-pixel row below the 4-pixel margin, rounding down: a
    // height of 24 gives top 4 + 1 = 5, 20 gives 7, 22 gives 6, 25 gives 4; listed controls come
    // in the list's order, the unlisted one after them.
    EXPECT_EQ(layout.places[3], (qv::RzRect{4, 5, 28, 29}));    // first, centred in 26
    EXPECT_EQ(layout.places[2], (qv::RzRect{28, 4, 36, 29}));   // the spacer: 8 along
    EXPECT_EQ(layout.places[0], (qv::RzRect{36, 7, 66, 27}));   // then the list's third
    EXPECT_EQ(layout.places[1], (qv::RzRect{66, 6, 166, 28}));  // unlisted ones last
    // The extent across is one row plus the margin on both sides.
    EXPECT_EQ(layout.extentAcross, 4 + 26 + 4);

    settings.wrapControls = true;
    const qv::RzToolbarLayout wrapped = qv::layoutToolbar(items, order, settings, 120);
    // At a width of 120 the 100-pixel combo box starting at 66 would pass the edge, so it wraps;
    // its row starts 2 pixels below the first, while the extent counts only the two rows and the
    // margins.
    EXPECT_EQ(wrapped.places[1].left, 4);  // the combo box starts the second row
    EXPECT_EQ(wrapped.places[1].top, 4 + 26 + 2);
    EXPECT_EQ(wrapped.extentAcross, 4 + 2 * 26 + 4);
}

}  // namespace
