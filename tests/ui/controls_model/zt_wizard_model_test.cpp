// The wizard frame's model: which buttons show, are enabled and are the default in each mode,
// completion, disabled pages and the moves around them, the step list, the help sections and
// the help context, and the row of laid-out buttons.
#include "ui/controls/zt_wizard_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::TZTWizardModel;
using qv::WizardButton;

// Pages named "Page 0", "Page 1", ... with help context 0.
std::vector<qv::WizardPage> pages(int n) {
    std::vector<qv::WizardPage> out;
    for (int i = 0; i < n; ++i) out.push_back({"Page " + std::to_string(i), 0});
    return out;
}

struct Wizard {
    TZTWizardModel m;
    int focusMoves = 0;
    // The 500 passed to initialize is the width that clientWidth returns in wizard mode.
    // focusMoves counts each OnWizardSetFocus call.
    Wizard(int n, bool wizard) {
        m.setPages(pages(n));
        m.OnWizardSetFocus = [this](TZTWizardModel*) { ++focusMoves; };
        m.initialize(wizard, 500);
    }
    const qv::WizardButtonState& b(WizardButton which) const { return m.button(which); }
};

TEST(TZTWizardModelTest, OnePageInWizardModeHidesTheMovesAndFinishesOnceCompleted) {
    Wizard w(1, true);
    EXPECT_FALSE(w.b(WizardButton::prev).visible);
    EXPECT_FALSE(w.b(WizardButton::next).visible);
    EXPECT_FALSE(w.m.isTabShown(0));
    EXPECT_TRUE(w.b(WizardButton::finished).visible);
    EXPECT_FALSE(w.b(WizardButton::ok).visible);
    EXPECT_FALSE(w.b(WizardButton::finished).enabled);
    // While Finish is disabled, the hidden Next button stays the default.
    EXPECT_TRUE(w.b(WizardButton::next).isDefault);

    // With no page index, the status applies to the active page.
    w.m.setPageStatus(true);
    EXPECT_TRUE(w.m.getAllCompleted());
    EXPECT_TRUE(w.b(WizardButton::finished).enabled);
    EXPECT_TRUE(w.b(WizardButton::finished).isDefault);
    EXPECT_FALSE(w.b(WizardButton::next).isDefault);
    EXPECT_TRUE(w.m.sidePanelVisible());

    // Default buttons can be switched off.
    w.m.disableDefault(true);
    // Finish stays enabled, but no button is the default any more.
    EXPECT_FALSE(w.b(WizardButton::finished).isDefault);
}

TEST(TZTWizardModelTest, TabbedModeNeedsOneCompletedPageWizardModeEveryPage) {
    Wizard tabbed(3, false);
    tabbed.m.setApplyVisible(true);
    EXPECT_TRUE(tabbed.b(WizardButton::ok).visible);
    // In tabbed mode OK is enabled and the default from the start. Apply shows only after
    // setApplyVisible and is enabled only once pages are completed.
    EXPECT_TRUE(tabbed.b(WizardButton::ok).enabled);
    EXPECT_TRUE(tabbed.b(WizardButton::ok).isDefault);
    EXPECT_TRUE(tabbed.b(WizardButton::apply).visible);
    EXPECT_FALSE(tabbed.b(WizardButton::apply).enabled);
    EXPECT_FALSE(tabbed.b(WizardButton::finished).visible);
    EXPECT_TRUE(tabbed.m.isTabShown(0));
    EXPECT_FALSE(tabbed.m.sidePanelVisible());
    // In tabbed mode one completed page, here page 1, is enough for all-completed.
    tabbed.m.setPageStatus(true, 1);
    EXPECT_TRUE(tabbed.m.getAllCompleted());
    EXPECT_TRUE(tabbed.b(WizardButton::apply).enabled);
    EXPECT_TRUE(tabbed.b(WizardButton::ok).enabled);
    tabbed.m.setApplyVisible(false);
    EXPECT_FALSE(tabbed.b(WizardButton::apply).visible);
    // Hiding Apply also disables it.
    EXPECT_FALSE(tabbed.b(WizardButton::apply).enabled);

    Wizard wizard(3, true);
    wizard.m.setPageStatus(true, 1);
    // In wizard mode every enabled page must be completed; page 0 and page 2 are still open.
    EXPECT_FALSE(wizard.m.getAllCompleted());
    EXPECT_FALSE(wizard.b(WizardButton::finished).enabled);
    wizard.m.setPageStatus(true, 0);
    wizard.m.disablePage(2, true);
    // Page 2 is still incomplete, but disabling it takes it out of the check.
    EXPECT_TRUE(wizard.m.getAllCompleted());
    EXPECT_TRUE(wizard.b(WizardButton::finished).enabled);
    wizard.m.disablePage(2, false);
    EXPECT_FALSE(wizard.m.getAllCompleted());
    wizard.m.setAllPagesStatus(true);
    EXPECT_TRUE(wizard.b(WizardButton::finished).enabled);
}

TEST(TZTWizardModelTest, ADisabledPageIsSkippedAndLeavesTheStepList) {
    Wizard w(3, true);
    w.m.setAllPagesStatus(true);
    w.m.disablePage(1, true);
    EXPECT_EQ(w.m.order(), (std::vector<int>{0, 2}));
    EXPECT_EQ(w.m.stepRows(), (std::vector<std::string>{"Page 0", "Page 2"}));
    // Next skips disabled page 1 and goes to page 2. Prev is disabled on the first page in order.
    EXPECT_EQ(w.m.nextPage(), 2);
    EXPECT_TRUE(w.b(WizardButton::next).enabled);
    EXPECT_FALSE(w.b(WizardButton::prev).enabled);

    w.m.btnNextClick();
    EXPECT_EQ(w.m.activePage(), 2);
    // The selected row indexes the step list, so page 2 is row 1.
    EXPECT_EQ(w.m.selectedRow(), 1);
    EXPECT_EQ(w.focusMoves, 1);
    EXPECT_EQ(w.m.prevPage(), 0);
    EXPECT_FALSE(w.b(WizardButton::next).enabled);
    w.m.btnPrevClick();
    EXPECT_EQ(w.m.activePage(), 0);

    w.m.listClick(1);
    EXPECT_EQ(w.m.activePage(), 2);
    EXPECT_EQ(w.m.selectedRow(), 1);
    // Each move raises one focus call: Next, Prev and the list click give 3.
    EXPECT_EQ(w.focusMoves, 3);

    // Enabled again, the page takes its place back in page order.
    w.m.disablePage(1, false);
    EXPECT_EQ(w.m.order(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(w.m.stepRows().size(), 3u);

    // A locked list keeps its rows until unlocked.
    w.m.lockList();
    w.m.disablePage(0, true);
    EXPECT_EQ(w.m.stepRows().size(), 3u);
    w.m.unlockList();
    EXPECT_EQ(w.m.stepRows(), (std::vector<std::string>{"Page 1", "Page 2"}));

    // In tabbed mode a disabled page's tab is hidden.
    Wizard tabbed(3, false);
    tabbed.m.disablePage(1, true);
    EXPECT_FALSE(tabbed.m.isTabShown(1));
    EXPECT_TRUE(tabbed.m.isTabShown(2));
}

// The active page is left alone when it is the first incomplete enabled page. When every page is
// complete, page 0 opens.
TEST(TZTWizardModelTest, GoToFirstErrorTabOpensTheFirstIncompletePageOrPageZero) {
    Wizard w(3, true);
    w.m.setActivePage(2);
    w.m.setPageStatus(true, 0);
    w.m.goToFirstErrorTab();
    // Page 1 is the first page that is neither completed nor disabled.
    EXPECT_EQ(w.m.activePage(), 1);
    w.m.disablePage(1, true);
    w.m.setActivePage(2);
    w.m.goToFirstErrorTab();
    // With page 1 disabled, page 2 is the first incomplete page.
    EXPECT_EQ(w.m.activePage(), 2);
    w.m.setAllPagesStatus(true);
    w.m.goToFirstErrorTab();
    EXPECT_EQ(w.m.activePage(), 0);
}

TEST(TZTWizardModelTest, HelpSectionsFollowTheActivePage) {
    Wizard w(3, true);
    // Lines before the first "#" are dropped, and each "#" opens the section for the next page. A
    // literal \n becomes CRLF, and following lines are joined without a separator.
    w.m.setHelpLines({"not shown", "#", "Line A\\nnext", " and B", "#", "C"});
    EXPECT_EQ(w.m.helpText(), "Line A\r\nnext and B");
    EXPECT_EQ(w.m.helpTextOf(1), "C");
    // Page 2 has no section, so its help is empty.
    EXPECT_EQ(w.m.helpTextOf(2), "");
    w.m.setActivePage(1);
    EXPECT_EQ(w.m.helpText(), "C");
    w.m.setActivePage(2);
    EXPECT_EQ(w.m.helpText(), "");
}

TEST(TZTWizardModelTest, HelpIsEnabledOnlyWithHelpAndAContext) {
    TZTWizardModel m;
    // 30 is the page control's context, used when a page's own context is 0.
    m.setPages({{"A", 12}, {"B", 0}}, 30);
    m.initialize(true, 500);
    EXPECT_EQ(m.getHelpContext(), 0);
    EXPECT_FALSE(m.button(WizardButton::help).enabled);
    // Without help, both the context and a Help click give 0, even though page 0 has context 12.
    EXPECT_EQ(m.btnHelpClick(), 0);
    m.setActivePage(1);
    EXPECT_FALSE(m.button(WizardButton::help).enabled);

    m.setActivePage(0);
    // Learned after the frame was initialized (the window is made after the model's reset):
    // the button follows at once, without a page change.
    m.setHasHelp(true);
    EXPECT_EQ(m.getHelpContext(), 12);
    EXPECT_TRUE(m.button(WizardButton::help).enabled);
    m.setActivePage(1);
    // Page 1's own context is 0, so the click falls back to 30.
    EXPECT_EQ(m.btnHelpClick(), 30);  // the page control's
}

TEST(TZTWizardModelTest, ButtonsAreLaidOutLeftwardsFromHelpSixPixelsApart) {
    Wizard tabbed(2, false);
    tabbed.m.setApplyVisible(true);
    // Help is placed at 400 and each visible button to its left steps by 76 (width 70 plus 6).
    tabbed.m.setButtonPlacement(400, 70);
    EXPECT_EQ(tabbed.b(WizardButton::help).left, 400);
    EXPECT_EQ(tabbed.b(WizardButton::apply).left, 400 - 76);
    EXPECT_EQ(tabbed.b(WizardButton::cancel).left, 400 - 2 * 76);
    EXPECT_EQ(tabbed.b(WizardButton::ok).left, 400 - 3 * 76);
    tabbed.m.setApplyVisible(false);
    // A hidden Apply leaves no gap; Cancel moves into its place.
    EXPECT_EQ(tabbed.b(WizardButton::cancel).left, 400 - 76);
    EXPECT_EQ(tabbed.b(WizardButton::ok).left, 400 - 2 * 76);

    Wizard wizard(2, true);
    wizard.m.setButtonPlacement(400, 70);
    EXPECT_EQ(wizard.b(WizardButton::cancel).left, 400 - 76);
    EXPECT_EQ(wizard.b(WizardButton::finished).left, 400 - 2 * 76);
    // Next sits further left, with room to spare before Finish.
    EXPECT_LT(wizard.b(WizardButton::next).left + 70, wizard.b(WizardButton::finished).left);

    // Tabbed mode leaves out the side panel and the spacer.
    EXPECT_EQ(tabbed.m.clientWidth(), 500 - 160 - 8);
    // The tabbed width is 500 - 160 - 8 = 332.
    EXPECT_EQ(wizard.m.clientWidth(), 500);
}

}  // namespace
