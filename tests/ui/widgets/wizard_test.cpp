// The wizard frame as a widget, offscreen: what its model decides is what shows, and clicks on
// its buttons, its step list and its tabs reach the model.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/temp_folder.h"
#include "support/recording_starter.h"
#include "ui/controls/zt_wizard.h"

namespace {

using qv::TZTWizard;
using qv::WizardButton;

// A frame over n pages in a window of its own, shown.
struct Frame {
    // Members are built in declaration order, so the starter and the folder exist before the
    // launcher is made from them; they are destroyed in reverse, so the window, and the wizard it
    // parents, goes before the launcher.
    qv::RecordingStarter starter;
    TempFolder folder;
    qv::Launcher launcher;
    QWidget window;
    // The wizard is made with the window as its Qt parent and is deleted with it.
    TZTWizard* wizard;
    QTabWidget* pages;

    // withEdits: each page holds an edit after its label.
    Frame(int n, bool wizardMode, bool withHelp = false, bool withEdits = false)
        : launcher(starter, folder.path()) {
        // The help page is named after context 21, the one the list below gives page 1, so only
        // that page has a help file to open.
        if (withHelp) {
            std::filesystem::create_directory(folder / "help");
            std::ofstream(folder / "help/21.html") << "<html></html>";
        }
        window.resize(600, 400);
        wizard = new TZTWizard(&launcher, &window, folder.path());
        wizard->resize(600, 400);
        pages = new QTabWidget;
        for (int i = 0; i < n; ++i) {
            auto* page = new QWidget;
            new QLabel("text", page);
            if (withEdits) new QLineEdit(page);
            pages->addTab(page, QString("Step %1").arg(i));
        }
        // The list gives one help context per page index; the help test shows a 0 entry leaves
        // Help disabled, as for pages 0 and 2 here.
        wizard->setWizardPageControl(pages, {0, 21, 0});
        wizard->initialize(wizardMode);
        window.show();
    }
    QPushButton* b(WizardButton which) const { return wizard->button(which); }
    // isVisibleTo asks whether the wizard itself shows the button, whatever the window's own state
    // on screen.
    bool shown(WizardButton which) const { return b(which)->isVisibleTo(wizard); }
};

// A single page needs no moves or tabs; Finish stays disabled until the page reports itself
// complete, then becomes the default button, and one click reaches the model once.
TEST(WizardWidgetTest, OnePageWizardHidesMovesAndTabAndFinishesOnceCompleted) {
    Frame f(1, true);
    EXPECT_FALSE(f.shown(WizardButton::prev));
    EXPECT_FALSE(f.shown(WizardButton::next));
    EXPECT_FALSE(f.pages->tabBar()->isVisibleTo(f.wizard));
    EXPECT_TRUE(f.shown(WizardButton::finished));
    EXPECT_FALSE(f.shown(WizardButton::ok));
    EXPECT_TRUE(f.wizard->pnlContext()->isVisibleTo(f.wizard));
    EXPECT_FALSE(f.b(WizardButton::finished)->isEnabled());
    // With no page given, the status set is the active page's, here the only one.
    f.wizard->model().setPageStatus(true);
    EXPECT_TRUE(f.b(WizardButton::finished)->isEnabled());
    EXPECT_TRUE(f.b(WizardButton::finished)->isDefault());

    int finished = 0;
    f.wizard->model().OnWizardFinished = [&](qv::TZTWizardModel*) { ++finished; };
    QTest::mouseClick(f.b(WizardButton::finished), Qt::LeftButton);
    EXPECT_EQ(finished, 1);
}

// The keyboard starts on a page's first control, not on its label nor in the step list, when
// the frame shows and after a move; with the tabs hidden their bar is no stop for Tab (the page
// control hands its focus on to it, and Tab would stay where it is).
TEST(WizardWidgetTest, TheFocusGoesToThePagesFirstControlAndAHiddenTabBarIsNoStop) {
    Frame f(2, true, false, true);
    // Each page's QLineEdit is the edit the frame added after its label.
    auto edit = [&](int page) { return f.pages->widget(page)->findChild<QLineEdit*>(); };
    EXPECT_EQ(f.window.focusWidget(), edit(0));
    EXPECT_EQ(f.pages->tabBar()->focusPolicy(), Qt::NoFocus);
    f.wizard->model().setPageStatus(true);
    // ASSERT, since a click on a disabled Next would leave page 0 and make the checks below
    // misleading.
    ASSERT_TRUE(f.b(WizardButton::next)->isEnabled());
    QTest::mouseClick(f.b(WizardButton::next), Qt::LeftButton);
    EXPECT_EQ(f.pages->currentIndex(), 1);
    EXPECT_EQ(f.window.focusWidget(), edit(1));

    Frame tabbed(2, false, false, true);
    EXPECT_NE(tabbed.pages->tabBar()->focusPolicy(), Qt::NoFocus);
}

TEST(WizardWidgetTest, TabbedModeShowsOkCancelApplyLeftOfHelpAndHidesTheSidePanel) {
    Frame f(3, false);
    f.wizard->model().setApplyVisible(true);
    // Only page 1 is marked complete while page 0 is active; the test still expects OK and Apply
    // enabled.
    f.wizard->model().setPageStatus(true, 1);
    EXPECT_TRUE(f.shown(WizardButton::ok));
    EXPECT_TRUE(f.b(WizardButton::ok)->isEnabled());
    EXPECT_TRUE(f.shown(WizardButton::apply));
    EXPECT_TRUE(f.b(WizardButton::apply)->isEnabled());
    EXPECT_FALSE(f.shown(WizardButton::finished));
    EXPECT_FALSE(f.wizard->pnlContext()->isVisibleTo(f.wizard));
    EXPECT_TRUE(f.pages->tabBar()->isVisibleTo(f.wizard));
    // Right to left from Help, 6 pixels apart.
    const int help = f.b(WizardButton::help)->x();
    // geometry().right() is x + width - 1, so right() + 1 is the first pixel past a button; with
    // Apply at x 400 and width 75, right() is 474 and 474 + 1 + 6 = 481 must be Help's x.
    EXPECT_EQ(f.b(WizardButton::apply)->geometry().right() + 1 + 6, help);
    EXPECT_EQ(f.b(WizardButton::cancel)->geometry().right() + 1 + 6, f.b(WizardButton::apply)->x());
    EXPECT_EQ(f.b(WizardButton::ok)->geometry().right() + 1 + 6, f.b(WizardButton::cancel)->x());
    // Help's right edge lies within 20 pixels of the wizard's, so the row is laid from the right.
    EXPECT_GT(help + f.b(WizardButton::help)->width(), f.wizard->width() - 20);

    // A tab the user picks is the frame's active page.
    f.pages->setCurrentIndex(2);
    // setCurrentIndex emits currentChanged as a click on the tab would, which is what the model
    // follows.
    EXPECT_EQ(f.wizard->model().activePage(), 2);
}

TEST(WizardWidgetTest, ADisabledPageIsSkippedAndTheStepListRowsOpenTheirPages) {
    Frame f(3, true);
    f.wizard->model().setAllPagesStatus(true);
    f.wizard->model().disablePage(1, true);
    // The disabled page has no row: two rows remain, and row 1 stands for page index 2, as its
    // "Step 2" title shows.
    ASSERT_EQ(f.wizard->lbList()->count(), 2);
    EXPECT_EQ(f.wizard->lbList()->item(1)->text(), "Step 2");
    // Next from page 0 skips the disabled page 1, and Prev from page 2 skips it back.
    QTest::mouseClick(f.b(WizardButton::next), Qt::LeftButton);
    EXPECT_EQ(f.pages->currentIndex(), 2);
    QTest::mouseClick(f.b(WizardButton::prev), Qt::LeftButton);
    EXPECT_EQ(f.pages->currentIndex(), 0);

    QListWidget* list = f.wizard->lbList();
    // A list widget takes mouse input on its viewport, so the click goes there at the centre of
    // row 1; the model then reports the row (1), not the page (2).
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(f.pages->currentIndex(), 2);
    EXPECT_EQ(f.wizard->model().selectedRow(), 1);

    f.wizard->model().goToFirstErrorTab();
    EXPECT_EQ(f.pages->currentIndex(), 0);
}

TEST(WizardWidgetTest, TheHelpMemoShowsTheActivePagesSection) {
    Frame f(3, true);
    // Each "#" opens the next page's section: page 0 gets "A one\\nA two" and " B", joined into "A
    // one" newline "A two B"; page 1 gets "C"; page 2 has no section and shows nothing. The
    // literal backslash-n becomes a line break, shown as "\n" in the memo and as "\r\n" in
    // helpText.
    f.wizard->model().setHelpLines({"#", "A one\\nA two", " B", "#", "C"});
    EXPECT_EQ(f.wizard->mmHelp()->toPlainText(), "A one\nA two B");
    EXPECT_EQ(f.wizard->model().helpText(), "A one\r\nA two B");
    f.wizard->model().setActivePage(1);
    EXPECT_EQ(f.wizard->mmHelp()->toPlainText(), "C");
    f.wizard->model().setActivePage(2);
    EXPECT_EQ(f.wizard->mmHelp()->toPlainText(), "");
}

TEST(WizardWidgetTest, HelpNeedsTheHelpFolderAndOpensThePageOfTheContext) {
    {
        // Without a help folder, Help stays disabled on every page, also on page 1 with its
        // context 21.
        Frame f(3, true);
        for (int page : {0, 1, 2}) {
            f.wizard->model().setActivePage(page);
            EXPECT_FALSE(f.b(WizardButton::help)->isEnabled()) << page;
        }
    }
    Frame f(3, true, true);
    EXPECT_FALSE(f.b(WizardButton::help)->isEnabled());  // page 0 has no context
    f.wizard->model().setActivePage(1);
    ASSERT_TRUE(f.b(WizardButton::help)->isEnabled());
    QTest::mouseClick(f.b(WizardButton::help), Qt::LeftButton);
    // The recording starter keeps each launch it is asked for; the last argument of the only one
    // must name the context's help page.
    ASSERT_EQ(f.starter.calls.size(), 1u);
    EXPECT_NE(f.starter.calls[0].back().find("help/21.html"), std::string::npos);
}

TEST(WizardWidgetTest, PerformArtShowsAPictureOfTheArtFolderOnly) {
    Frame f(1, true);
    QLabel image;
    image.hide();
    // A name with no picture in the art folder: false, and the label stays hidden.
    EXPECT_FALSE(f.wizard->performArt(&image, "missing"));
    EXPECT_FALSE(image.isVisibleTo(&image));
    std::filesystem::create_directory(f.folder / "art");
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    ASSERT_TRUE(pixmap.save(QString::fromStdString(f.folder / "art/side.png")));
    // The label gets a parent that is never shown, so isVisibleTo(&holder) tests only the label's
    // own show.
    QWidget holder;
    auto* shown = new QLabel(&holder);
    shown->hide();
    // The name is given without extension; the PNG saved above is found and shown at its own 8 by
    // 8 size.
    EXPECT_TRUE(f.wizard->performArt(shown, "side"));
    EXPECT_TRUE(shown->isVisibleTo(&holder));
    EXPECT_EQ(shown->pixmap().size(), QSize(8, 8));
}

}  // namespace
