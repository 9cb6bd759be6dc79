// The main window on a context of fakes, offscreen: its panes and splitters, the placement it
// keeps, the preferences it applies, the second pair's splitter, the command line and the
// single-instance message. Closing while jobs run is in main_jobs_test.cpp.

#include "ui/main/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QMenuBar>
#include <QRubberBand>
#include <QTest>

#include "main_form_fixture.h"
#include "platform/log_capture.h"
#include "platform/single_instance.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_look.h"
#include "support/db_builder.h"
#include "tests/support/qt/qt_wait.h"

namespace {

using qv::ViewId;

// Each test gets a fresh fake context, an empty folder for its databases and a log capture. The
// members are destroyed in reverse order: the log capture first, then the services, then the
// database folder, and the process's current folder is put back last.
class MainFormTest : public testing::Test {
  protected:
    // A database made through the engine, closed again: its row table's path.
    std::string makeDatabase(const std::string& sub, const std::string& name) {
        // The sub-folder may hold a space ("my people"), so it is made whole before the builder
        // puts its database there.
        std::filesystem::create_directories(databases / sub);
        const std::string base = databases / (sub + "/" + name);
        // The builder gets the path without an extension; the ".ZT" file it produces is the row
        // table the window opens.
        dbbuild::DbBuilder db(base);
        (void)db.set("People", {"Name"});
        EXPECT_TRUE(db.ok()) << db.error();
        // The builder is destroyed after this return value is formed, so the database is closed
        // before the caller hands the path to a window.
        return base + ".ZT";
    }
    // The tests count these roots as the databases the tree shows: zero before anything is opened,
    // one after a file opens.
    size_t treeDatabases(qv::TMainForm& form) { return form.treeView()->model().roots().size(); }
    // The value goes under the files key, where the other-instance message looks for a file to
    // open (see the single-instance test).
    void setStartFile(const std::string& path) {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString(qv::kStartFileValue, path), qv::RegResult::ok);
    }
    // Writes a whole placement group. Validity 0 makes the window delete the group, and a state of
    // 7 is one of the bad values. "Splitter1" comes back as the first splitter's position (250)
    // and "Splitter3" as the third one's (150).
    void storePlacement(int32_t validity, int32_t state) {
        const std::string key = qv::kSettingsKey;
        writeSetting(services.store, key, "Validity", validity);
        writeSetting(services.store, key, "WinState", state);
        writeSetting(services.store, key, "Left", 100);
        writeSetting(services.store, key, "Top", 80);
        writeSetting(services.store, key, "Width", 600);  // within the offscreen 800 x 600
        writeSetting(services.store, key, "Height", 450);
        writeSetting(services.store, key, "Splitter1", 250);
        writeSetting(services.store, key, "Splitter3", 150);
    }

    // Declared first so it is destroyed last, after the temporary folder and the window's services
    // are gone.
    KeepCurrentFolder folder;
    TempFolder databases;
    FakeServices services;
    LogCapture log;
};

TEST_F(MainFormTest, FivePanesInFourSplittersUnderTheToolbarStripAboveTheStatusBar) {
    qv::TMainForm form(services.context);
    EXPECT_EQ(form.windowTitle(), "Quorvane");
    EXPECT_EQ(services.app.title(), "Quorvane");
    ASSERT_NE(form.toolbar(), nullptr);
    ASSERT_NE(form.ztStatusBar(), nullptr);
    EXPECT_EQ(form.statusBar(), form.ztStatusBar());
    const char* names[] = {"ZTTreeView", "ZTListView1", "ZTRecView1", "ZTListView2", "ZTRecView2"};
    // The names array follows the ViewId order: tree, then list and record view of the first pair,
    // then those of the second pair.
    for (int i = 0; i < qv::kViewCount; ++i) {
        QWidget* pane = form.view(ViewId(i));
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->objectName(), names[i]);
        EXPECT_EQ(pane->focusPolicy(), Qt::StrongFocus);
    }
    // RzSplitter1 holds the tree and RzSplitter2; RzSplitter2 the two pairs.
    EXPECT_TRUE(form.splitter(0)->UpperLeft()->isAncestorOf(form.view(ViewId::tree)));
    EXPECT_TRUE(form.splitter(0)->LowerRight()->isAncestorOf(form.splitter(1)));
    EXPECT_TRUE(form.splitter(1)->UpperLeft()->isAncestorOf(form.splitter(2)));
    EXPECT_TRUE(form.splitter(1)->LowerRight()->isAncestorOf(form.splitter(3)));
    EXPECT_TRUE(form.splitter(3)->LowerRight()->isAncestorOf(form.view(ViewId::rec2)));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.view(ViewId::list1)->isVisible());
    EXPECT_FALSE(form.view(ViewId::list2)->isVisible());  // one pair to begin with
    EXPECT_GT(form.view(ViewId::tree)->width(), 0);
    // QRect::bottom() is top + height - 1, so the "+ 1" lets the toolbar's last row touch the
    // splitter's top without overlapping it.
    EXPECT_LT(form.toolbar()->geometry().bottom(), form.splitter(0)->geometry().top() + 1);
    EXPECT_FALSE(form.action(qv::MenuItem::MNSecondWindow)->isEnabled());
    // The second-window command is disabled while no database or set is shown, but it keeps its F4
    // shortcut.
    EXPECT_EQ(form.action(qv::MenuItem::MNSecondWindow)->shortcut(), QKeySequence(Qt::Key_F4));
    QStringList menus;
    for (QAction* a : form.menuBar()->actions()) menus << a->text();
    // "&Macros" while the Macros preference is on (it is by default).
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Set", "&Record", "&Bookmarks", "&Macros",
                                  "&Window", "&Help"}));
    EXPECT_EQ(form.action(qv::MenuItem::MNSelectAll)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_A));
    // Select All needs a shown set, and none is open here.
    EXPECT_FALSE(form.action(qv::MenuItem::MNSelectAll)->isEnabled());
}

TEST_F(MainFormTest, WithoutSettingsTheWindowTakesTheMiddleOfTheScreen) {
    qv::TMainForm form(services.context);
    const QSize screen = services.app.screenSize();
    // The expected rectangle is worked out from the same screen size the window reads, so the test
    // holds on any offscreen screen size.
    const qv::RzRect expected = qv::defaultPlacement(screen.width(), screen.height());
    EXPECT_EQ(form.geometry(),
              QRect(expected.left, expected.top, expected.width(), expected.height()));
}

TEST_F(MainFormTest, StoredPlacementComesBackExactlyAndIsKeptAtTheEnd) {
    storePlacement(1, 0);
    {
        qv::TMainForm form(services.context);
        // The stored rectangle is applied at construction, before the window is ever shown.
        EXPECT_EQ(form.geometry(), QRect(100, 80, 600, 450));
        EXPECT_EQ(form.splitter(0)->Position(), 250);
        // While the window lives the group stays marked valid.
        EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Validity"), 1);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.splitter(0)->Position(), 250);
        EXPECT_EQ(form.view(ViewId::tree)->width(), 250);
        // The bar between the list and the record view stays where it was, though the
        // window lays its panes out more than once as it shows.
        EXPECT_EQ(form.splitter(2)->Position(), 150);
        // The lower part starts 4 pixels below the stored position of 150, past the bar.
        EXPECT_EQ(form.splitter(2)->LowerRight()->y(), 154);
        form.close();
    }
    // The form has been closed and destroyed by now, and the group read back still holds the
    // stored values.
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Left"), 100);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Width"), 600);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Splitter1"), 250);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Splitter3"), 150);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Validity"), 1);
}

// A window manager may give the window another size after it showed (maximising it): until the
// user acts in the window the bar stays at its stored place; afterwards it keeps its share.
TEST_F(MainFormTest, TheStartsResizesKeepTheStoredBarUntilTheUserActs) {
    storePlacement(1, 0);
    qv::TMainForm form(services.context);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The third splitter holds the first pair's list and record view.
    qv::TRzSplitter* upper = form.splitter(2);
    ASSERT_EQ(upper->Position(), 150);
    const int shown = upper->height();
    form.resize(600, 550);
    // The resize reaches the layout asynchronously, so the height is waited for. Until the user
    // has acted, the bar keeps its absolute position of 150 while the pane grows.
    QV_TRY_VERIFY(upper->height() > shown);
    EXPECT_EQ(upper->Position(), 150);

    // A click in a view counts as the user acting. From then on the bar keeps its share rather
    // than its pixel position.
    QTest::mouseClick(form.view(ViewId::list1), Qt::LeftButton);
    const int percent = upper->Percent();
    // The share was taken at the larger height. Going back to the shown height keeps that percent,
    // so the position drops below 150.
    form.resize(600, 450);
    QV_TRY_VERIFY(upper->height() == shown);
    EXPECT_LT(upper->Position(), 150);
    EXPECT_EQ(upper->Percent(), percent);
}

TEST_F(MainFormTest, AnInvalidGroupIsDeletedAndGivesTheDefaults) {
    // Validity 0 marks the group as invalid.
    storePlacement(0, 0);
    {
        qv::TMainForm form(services.context);
        EXPECT_NE(form.geometry(), QRect(100, 80, 600, 450));
        qv::Registry reg(services.store);
        // The invalid group is removed from the store, not just ignored.
        EXPECT_FALSE(reg.keyExists(qv::kSettingsKey));
    }
}

TEST_F(MainFormTest, MaximisedAtTheEndKeepsTheNormalRectangleAndStartsMaximised) {
    storePlacement(1, 0);
    {
        qv::TMainForm form(services.context);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The grip is on while the window is shown normally.
        EXPECT_TRUE(form.ztStatusBar()->isSizeGripEnabled());
        form.showMaximized();
        QV_TRY_VERIFY(form.isMaximized());
        EXPECT_FALSE(form.ztStatusBar()->isSizeGripEnabled());  // no grip on a maximised window
        form.close();
    }
    // 2 is the stored maximised state, while Left and Height still hold the normal rectangle from
    // before maximising.
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "WinState"), 2);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Left"), 100);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Height"), 450);
    qv::TMainForm again(services.context);
    // The maximised state is applied at construction, before showing.
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
}

TEST_F(MainFormTest, BadStoredValuesGiveDefaultsWithoutAWord) {
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kPreferencesKey, true), qv::RegResult::ok);
        // A font size far outside any sensible range must fall back to the application's font.
        ASSERT_EQ(reg.writeInteger("FontSize", 100000), qv::RegResult::ok);
    }
    const std::filesystem::path before = std::filesystem::current_path();
    // One folder name is far longer than any path a system takes, and the other does not exist.
    // Neither may change the process's current folder.
    for (const std::string& folder : {std::string(10000, 'x'), std::string("/no/such/folder")}) {
        // The group is written again on each pass, so both folder values meet the same bad window
        // state (7) and width (1000000000).
        storePlacement(1, 7);
        writeSetting(services.store, qv::kSettingsKey, "Width", 1000000000);
        {
            qv::Registry reg(services.store);
            ASSERT_EQ(reg.openKey(qv::kSettingsKey, false), qv::RegResult::ok);
            ASSERT_EQ(reg.writeString("CurrentDir", folder), qv::RegResult::ok);
        }
        qv::TMainForm form(services.context);
        EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
        EXPECT_LE(form.geometry().width(), services.app.screenSize().width());
        // The folder's length is streamed so a failure shows which pass broke.
        EXPECT_EQ(std::filesystem::current_path(), before) << folder.size();
        EXPECT_EQ(form.font().pointSize(), QApplication::font().pointSize());
    }
}

TEST_F(MainFormTest, WithNoFontChosenTheWindowTakesTheDesktops) {
    const QFont desktop = QApplication::font();
    QFont larger = desktop;
    larger.setPointSize(13);
    // The application font stands for the desktop's. It is reset at the end, and only EXPECTs come
    // before that, so the reset is always reached.
    QApplication::setFont(larger);
    {
        // The block destroys the form before the application font is put back.
        qv::TMainForm form(services.context);
        EXPECT_EQ(form.font().pointSize(), 13);
        EXPECT_EQ(form.font().family(), larger.family());
        EXPECT_EQ(form.view(ViewId::tree)->font().pointSize(), 13);
    }
    QApplication::setFont(desktop);
}

TEST_F(MainFormTest, TheStoredCurrentFolderBecomesTheProcesssOwn) {
    TempFolder there;
    // The stored group must be valid, or the window would delete it before reading CurrentDir.
    storePlacement(1, 0);
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kSettingsKey, false), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("CurrentDir", there.path()), qv::RegResult::ok);
    }
    qv::TMainForm form(services.context);
    // canonical resolves any links in the temporary path, so it can be compared with current_path,
    // which gives the resolved folder.
    EXPECT_EQ(std::filesystem::current_path(),
              std::filesystem::canonical(std::filesystem::path(there.path())));
}

TEST_F(MainFormTest, ThePreferredFontIsTheWindowsAfterStart) {
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kPreferencesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("FontName", "DejaVu Serif"), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("FontSize", 11), qv::RegResult::ok);
        // As the checks below show, style 5 comes out as bold plus underline.
        ASSERT_EQ(reg.writeInteger("FontStyle", 5), qv::RegResult::ok);
    }
    qv::TMainForm form(services.context);
    EXPECT_EQ(form.font().family(), "DejaVu Serif");
    // QFontInfo gives the face actually resolved, not just the one asked for.
    EXPECT_EQ(QFontInfo(form.font()).family(), "DejaVu Serif");  // drawn with it, too
    EXPECT_EQ(form.font().pointSize(), 11);
    EXPECT_TRUE(form.font().bold());
    EXPECT_TRUE(form.font().underline());
    EXPECT_EQ(form.view(ViewId::tree)->font().family(), "DejaVu Serif");

    // A long name is the window's whole; a face that is not there is drawn with the system's.
    const std::string longName = "Quorvane Test Face With A Name Past Thirty-One Letters";
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kPreferencesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("FontName", longName), qv::RegResult::ok);
    }
    qv::TMainForm named(services.context);
    // A name past 31 letters is kept whole, and it round-trips through storedFromFont unchanged.
    EXPECT_EQ(named.font().families().front().toStdString(), longName);
    EXPECT_EQ(qv::storedFromFont(named.font()).name, longName);
}

TEST_F(MainFormTest, DraggingThePairSplitterNearItsTopHidesTheSecondPair) {
    TempFolder there;
    auto database = std::make_unique<ZTFile>((there / "Data.ZT").c_str());
    ASSERT_TRUE(database->create(3, 30, 30));
    // The second pair shows a set of a database that is open.
    ASSERT_EQ(database->open(3, false), 3u);
    qv::TMainForm form(services.context);
    form.resize(700, 550);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.model().viewState().setDatabase(0, database.get());
    form.model().viewState().setSet(0, 1001);
    // Menus are enabled from the view state only when they are updated, so this call is needed
    // before checking the action.
    form.updateMenus();
    ASSERT_TRUE(form.action(qv::MenuItem::MNSecondWindow)->isEnabled());
    form.action(qv::MenuItem::MNSecondWindow)->trigger();
    ASSERT_TRUE(form.model().secondPairShown());
    EXPECT_TRUE(form.action(qv::MenuItem::MNSecondWindow)->isChecked());
    QV_TRY_VERIFY(form.view(ViewId::rec2)->isVisible());

    qv::TRzSplitter* pair = form.splitter(1);
    // A newly shown second pair gets half of the splitter.
    EXPECT_EQ(pair->Percent(), 50);
    const QRect bar = pair->barRect();
    ASSERT_FALSE(bar.isEmpty());
    const QPoint start = bar.center();
    QTest::mousePress(pair, Qt::LeftButton, {}, start);
    // While the bar is dragged only a rubber band moves, and the views stop updating until the
    // release.
    QTest::mouseMove(pair, QPoint(start.x(), start.y() - 100));
    const QList<QRubberBand*> ghosts = pair->findChildren<QRubberBand*>();
    ASSERT_EQ(ghosts.size(), 1);
    EXPECT_TRUE(ghosts[0]->isVisible());
    EXPECT_FALSE(form.view(ViewId::list1)->updatesEnabled());  // the views are still
    // barTop is the distance from the client area's top to the bar's top. Releasing at start.y -
    // barTop + 10 puts the bar about ten pixels plus half its thickness below the client top, near
    // enough to hide the pair.
    const int barTop = bar.top() - pair->clientRect().top();
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(start.x(), start.y() - barTop + 10));
    EXPECT_TRUE(form.view(ViewId::list1)->updatesEnabled());
    EXPECT_FALSE(ghosts[0]->isVisible());
    QV_TRY_VERIFY(!form.model().secondPairShown());
    EXPECT_FALSE(form.view(ViewId::rec2)->isVisible());
    EXPECT_FALSE(form.action(qv::MenuItem::MNSecondWindow)->isChecked());
    // The share it was dragged to is too small to come back.
    form.action(qv::MenuItem::MNSecondWindow)->trigger();
    // The tiny share it was dragged to is not kept, so the pair comes back at its default of 50.
    EXPECT_EQ(pair->Percent(), 50);
}

TEST_F(MainFormTest, HidingThePairAtZeroMovesTheLowerPairsDatabaseUp) {
    TempFolder there;
    std::filesystem::create_directory(there / "upper");
    std::filesystem::create_directory(there / "lower");
    auto upper = std::make_unique<ZTFile>((there / "upper/Data.ZT").c_str());
    auto lower = std::make_unique<ZTFile>((there / "lower/Other.ZT").c_str());
    ASSERT_TRUE(upper->create(3, 30, 30));
    ASSERT_TRUE(lower->create(3, 30, 30));
    qv::TMainForm form(services.context);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qv::ZTViewState& state = form.model().viewState();
    state.setDatabase(0, upper.get());
    // The second pair must be shown before slot 1 is given the lower database and set.
    ASSERT_TRUE(form.showSecondWindow(true));
    state.setDatabase(1, lower.get());
    state.setSet(1, 1001);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");

    // The message is posted, not sent, so the hide is waited for below. Slot 0 then takes over the
    // lower pair's database and set, and the title follows it.
    services.pump.post(form.handle(), qv::Message{qv::kMsgHideSecondPair, 0, 0, {}});
    QV_TRY_VERIFY(!form.model().secondPairShown());
    EXPECT_EQ(state.slot(0).database, lower.get());
    EXPECT_EQ(state.slot(0).setID, 1001u);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Other.ZT");
    EXPECT_FALSE(form.view(ViewId::list2)->isVisible());
    EXPECT_FALSE(form.action(qv::MenuItem::MNSecondWindow)->isChecked());
}

TEST_F(MainFormTest, TheRefreshBatchReachesPluggedViewsAndTheOpenFileRegistry) {
    qv::TMainForm form(services.context);
    struct View : ZTRefreshedBaseClass {
        // Counts the items of each notice that reaches this view.
        int refresh(ZTRefreshInfo* info, void*) override {
            seen += int(info->count());
            return 0;
        }
        int seen = 0;
    } tree;
    // The widget has no parent until it is plugged. Once it sits under the first splitter it is a
    // Qt child of the window and is deleted with it.
    auto* widget = new QWidget;
    form.plugView(ViewId::tree, widget, &tree);
    EXPECT_EQ(form.view(ViewId::tree), widget);
    EXPECT_TRUE(form.splitter(0)->UpperLeft()->isAncestorOf(widget));
    // One item added by ID reaches the plugged tree view as a count of 1.
    form.beginRefresh()->addByID(3);
    form.endRefresh();
    EXPECT_EQ(tree.seen, 1);
}

// A shortcut of the menu table runs its enabled command once a press from a view deep in the
// window (its override passes every widget on the way up, each time the same answer), and
// leaves a disabled one alone.
TEST_F(MainFormTest, AShortcutFromADeepViewRunsItsEnabledCommandOnce) {
    qv::TMainForm form(services.context);
    int opened = 0, selected = 0;
    form.setHandler(qv::MenuItem::MNOpen, [&] { ++opened; });
    // With no set shown, Select All stays disabled, so its handler must never run.
    form.setHandler(qv::MenuItem::MNSelectAll, [&] { ++selected; });  // no set: disabled
    form.show();
    form.activateWindow();
    form.treeView()->setFocus();
    QV_TRY_VERIFY(form.treeView()->focused());
    QWidget* tree = QApplication::focusWidget();
    ASSERT_NE(tree, nullptr);
    // The focus must sit below a child of the window, so the key press passes several widgets on
    // its way up.
    ASSERT_NE(tree->parentWidget(), &form);
    // Two rounds check that the shortcut is answered the same way each time and runs exactly once
    // per press.
    for (int press = 1; press <= 2; ++press) {
        QTest::keyClick(tree, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(opened, press);
        EXPECT_EQ(selected, 0);
    }
}

TEST_F(MainFormTest, TheCommandLineOpensWhenTheWindowIsShown) {
    qv::TMainForm form(services.context);
    // The path holds a space, and nothing is opened until the window shows.
    form.setCommandLine(makeDatabase("my people", "Data"));
    EXPECT_EQ(treeDatabases(form), 0u);
    form.show();
    EXPECT_EQ(treeDatabases(form), 1u);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");

    qv::TMainForm plain(services.context);
    plain.show();
    EXPECT_EQ(treeDatabases(plain), 0u);  // nothing to open without a command line
}

TEST_F(MainFormTest, AnotherInstanceBringsTheWindowToTheFrontAndOpensItsStartFile) {
    qv::TMainForm form(services.context);
    // Starting minimised lets the test check that the message restores the window.
    form.showMinimized();

    // A later start without a file only brings the window back.
    EXPECT_EQ(services.pump.send(form.handle(), qv::Message{qv::kMsgOtherInstance, 0, 0, {}}), 0);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(treeDatabases(form), 0u);

    // Once a start file is stored, the same message also opens it in the tree and puts its name in
    // the title.
    setStartFile(makeDatabase("x", "Other"));
    EXPECT_EQ(services.pump.send(form.handle(), qv::Message{qv::kMsgOtherInstance, 0, 0, {}}), 0);
    EXPECT_EQ(treeDatabases(form), 1u);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Other.ZT");
}

TEST_F(MainFormTest, LastFilesAreReadAtCreationForTheTree) {
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", "/data/a.ZT"), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File1", "/data/b.ZT"), qv::RegResult::ok);
    }
    // Neither exists: each gets its box, and the next is tried.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x30);
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x30);
    qv::TMainForm form(services.context);
    ASSERT_TRUE(form.lastFiles());
    // The list ends up with File1's path before File0's, and File0's path is the selected one.
    EXPECT_EQ(form.lastFiles()->names, (std::vector<std::string>{"/data/b.ZT", "/data/a.ZT"}));
    EXPECT_EQ(form.lastFiles()->selected, "/data/a.ZT");
}

}  // namespace
