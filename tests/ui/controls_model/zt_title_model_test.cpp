// The title strip's model: colours and button statuses by focus, the row of buttons laid out and
// arranged, the heights of its two modes, and OnClick from the caption and the buttons.
#include "ui/controls/zt_title_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fake_timers.h"

namespace {

using qv::TZTButtonModel;
using qv::TZTTitleModel;

// A strip with two owner's buttons of 16 pixels and the three window buttons, constructed.
struct TZTTitleModelTest : testing::Test {
    qv::FakeTimerService timers;
    std::vector<std::unique_ptr<TZTButtonModel>> owned;
    TZTTitleModel title;
    TZTButtonModel* save = button(16, 40);
    TZTButtonModel* undo = button(16, 60);
    TZTButtonModel* reduce = button(16, 0);
    TZTButtonModel* full = button(16, 0);
    TZTButtonModel* close = button(16, 0);

    TZTButtonModel* button(int width, int left) {
        owned.push_back(std::make_unique<TZTButtonModel>(timers));
        owned.back()->Width = width;
        owned.back()->Left = left;
        return owned.back().get();
    }
    void SetUp() override {
        title.construct(reduce, full, close);
        title.arrangeButtons({undo, save});
    }
    std::vector<int> lefts() const {
        std::vector<int> out;
        for (const qv::TZTButtonStruct& e : title.buttons())
            if (e.button->Visible) out.push_back(e.button->Left);
        return out;
    }
};

TEST_F(TZTTitleModelTest, StatusesGiveColoursAndButtonStatuses) {
    using qv::eSysColor;
    struct Case {
        qv::eTitleStatus status;
        bool visibleWithoutFocus;
        qv::ZTColor caption;
        eSysColor text;
        qv::eButtonStatus buttons;
        bool rowVisible;
    };
    const qv::ZTColor grey{eSysColor::none, 0x40, 0x40, 0x80};
    const Case cases[] = {
        {qv::tlsFocus, true, {eSysColor::highlight}, eSysColor::highlightText, qv::bsVisible, true},
        {qv::tlsFocus,
         false,
         {eSysColor::highlight},
         eSysColor::highlightText,
         qv::bsVisible,
         true},
        {qv::tlsGrFocus, true, grey, eSysColor::inactiveCaptionText, qv::bsVisible, true},
        {qv::tlsGrFocus, false, grey, eSysColor::inactiveCaptionText, qv::bsUnvisible, false},
        {qv::tlsNone,
         true,
         {eSysColor::inactiveCaption},
         eSysColor::inactiveCaptionText,
         qv::bsVisible,
         true},
        {qv::tlsNone,
         false,
         {eSysColor::inactiveCaption},
         eSysColor::inactiveCaptionText,
         qv::bsUnvisible,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.status << " visible without focus " << c.visibleWithoutFocus);
        title.setZTTitleStatus(qv::tlsFocus);
        title.setZTVisibleWithoutFocus(c.visibleWithoutFocus);
        title.setZTTitleStatus(c.status);
        EXPECT_EQ(title.captionColor(), c.caption);
        EXPECT_EQ(title.captionTextColor().role, c.text);
        EXPECT_EQ(title.getZTButtonStatus(), c.buttons);
        // In panel mode the whole row hides; the buttons themselves stay as they were.
        EXPECT_EQ(title.buttonRowVisible(), c.rowVisible);
        EXPECT_TRUE(save->Visible);
    }
    // Not synchronised, the buttons keep their status.
    title.setZTSyncWithFocus(false);
    title.setZTButtonStatus(qv::bsInactivate);
    title.setZTTitleStatus(qv::tlsFocus);
    EXPECT_EQ(title.getZTButtonStatus(), qv::bsInactivate);

    // In form mode the owner's buttons hide one by one, and the window buttons stay.
    title.setZTSyncWithFocus(true);
    title.setZTMode(qv::mForm);
    title.setZTVisibleWithoutFocus(false);
    title.setZTTitleStatus(qv::tlsNone);
    EXPECT_TRUE(title.buttonRowVisible());
    EXPECT_FALSE(save->Visible);
    EXPECT_FALSE(undo->Visible);
    EXPECT_TRUE(close->Visible);
}

TEST_F(TZTTitleModelTest, ButtonsLaidOutInTheRow) {
    title.setZTTitleStatus(qv::tlsFocus);
    EXPECT_EQ(lefts(), (std::vector<int>{0, 18}));
    EXPECT_EQ(title.buttonRowWidth(), 36);
    EXPECT_EQ(save->Top, 0);
    title.setZTAlignBtn(qv::alRight);
    EXPECT_EQ(lefts(), (std::vector<int>{2, 18}));
    EXPECT_EQ(title.buttonRowWidth(), 34);
    title.setZTAlignBtn(qv::alTop);  // not taken
    EXPECT_EQ(title.getZTAlignBtn(), qv::alRight);

    // Form mode shows the window buttons after the owner's, one pixel down.
    title.setZTMode(qv::mForm);
    EXPECT_EQ(lefts(), (std::vector<int>{2, 18, 34, 50, 66}));
    EXPECT_EQ(close->Top, 1);
    EXPECT_EQ(title.buttonRowWidth(), 82);

    // No visible button: width 0, on either side.
    title.setZTMode(qv::mPanel);
    save->Visible = false;
    undo->Visible = false;
    for (qv::TAlign align : {qv::alRight, qv::alLeft}) {
        title.setZTAlignBtn(align);
        EXPECT_EQ(title.buttonRowWidth(), 0);
    }
}

TEST_F(TZTTitleModelTest, HeightsOfTheTwoModes) {
    EXPECT_EQ(title.Height, 17);
    title.BorderWidth = 2;
    title.setZTMode(qv::mPanel);
    EXPECT_EQ(title.Height, 21);
    EXPECT_FALSE(reduce->Visible);
    title.setZTMode(qv::mForm);
    EXPECT_EQ(title.Height, 18);
    EXPECT_TRUE(reduce->Visible);
    EXPECT_TRUE(full->Visible);
}

TEST_F(TZTTitleModelTest, InactivatedTwiceKeepsTheFirstSavedStates) {
    undo->setEnabled(false);
    close->setEnabled(true);
    title.setZTButtonStatus(qv::bsInactivate);
    EXPECT_FALSE(save->getEnabled());
    EXPECT_TRUE(title.isInactivated());
    EXPECT_TRUE(close->getEnabled());  // window buttons are not touched
    // Meanwhile the view enables a button; inactivating again saves nothing new.
    undo->setEnabled(true);
    title.setZTButtonStatus(qv::bsInactivate);
    title.setZTButtonStatus(qv::bsVisible);
    EXPECT_TRUE(save->getEnabled());
    EXPECT_FALSE(undo->getEnabled());
    EXPECT_FALSE(title.isInactivated());
    // Visible again without having been inactivated changes no enabled state.
    undo->setEnabled(true);
    title.setZTButtonStatus(qv::bsVisible);
    EXPECT_TRUE(undo->getEnabled());
}

TEST_F(TZTTitleModelTest, ArrangedByLeftPositionBeforeTheWindowButtons) {
    // Registered in the order of their layout positions, before the window buttons.
    ASSERT_EQ(title.buttons().size(), 5u);
    EXPECT_EQ(title.buttons()[0].button, save);
    EXPECT_EQ(title.buttons()[1].button, undo);
    EXPECT_EQ(title.buttons()[2].button, reduce);
    // A later child goes before the first owner's button further right, else after the owners.
    TZTButtonModel* link = button(16, 0);
    TZTButtonModel* last = button(16, 1000);
    link->Left = 10;  // between save and undo as they are laid out now (0 and 18)
    title.arrangeButtons({save, last, link, undo});
    std::vector<TZTButtonModel*> order;
    for (const qv::TZTButtonStruct& e : title.buttons()) order.push_back(e.button);
    EXPECT_EQ(order, (std::vector<TZTButtonModel*>{save, link, undo, last, reduce, full, close}));
}

TEST_F(TZTTitleModelTest, CaptionAndButtonPressesRaiseOnClickOnce) {
    int clicks = 0;
    title.OnClick = [&] { ++clicks; };
    title.pressCaption();
    EXPECT_EQ(clicks, 1);
    save->mouseDown({5, 5});
    save->mouseUp({5, 5});
    EXPECT_EQ(clicks, 2);
    close->press();
    EXPECT_EQ(clicks, 3);
    // A button that outlives its strip raises nothing.
    auto strip = std::make_unique<TZTTitleModel>();
    TZTButtonModel* alone = button(16, 0);
    strip->registerButton(alone, 0);
    strip->OnClick = [&] { ++clicks; };
    strip.reset();
    alone->press();
    EXPECT_EQ(clicks, 3);
}

TEST(TZTTitleModelSetup, SettersWaitForTheLayout) {
    qv::FakeTimerService timers;
    TZTButtonModel save(timers);
    TZTTitleModel title;
    title.registerButton(&save, 0);
    title.setZTVisibleWithoutFocus(false);
    title.setZTTitleStatus(qv::tlsNone);
    title.setZTMode(qv::mForm);
    EXPECT_TRUE(title.buttonRowVisible());
    EXPECT_EQ(title.Height, 0);
    // Once constructed, the values kept apply.
    title.construct(nullptr, nullptr, nullptr);
    EXPECT_EQ(title.Height, 18);
    EXPECT_FALSE(save.Visible);
    EXPECT_EQ(title.getZTButtonStatus(), qv::bsUnvisible);
}

}  // namespace
