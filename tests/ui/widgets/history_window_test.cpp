// The session history, bookmarks and toolbar in the real main window, offscreen: the history
// grows as the tree and lists move, Back and Forward walk it, it is kept when the window closes
// and shows the last view at the next start; bookmarks through their forms and menus; the
// buttons from the menu state; the about and splash windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/main/main_settings_model.h"

namespace {

using qv::TMainForm;

// Runs body once the next modal window is up (a dialog's exec or a menu's).
void whenModal(std::function<void()> body) {
    QTimer::singleShot(0, qApp, [body = std::move(body)] {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        body();
    });
}

QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class HistoryWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder db(folder / "Trips");
            people = db.set("People", {"Name"});
            places = db.set("Places", {"Name"});
            ann = db.record({{"Name", "Ann"}}, {people});
            db.record({{"Name", "Bob"}}, {people});
            paris = db.record({{"Name", "Paris"}}, {places});
            trash = db.trash(people, "People trash");
            ASSERT_TRUE(db.ok()) << db.error();
        }
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", folder / "Trips.ZT"), qv::RegResult::ok);
    }
    void TearDown() override { form.reset(); }

    void open(qv::TSplashForm* splash = nullptr) {
        form = std::make_unique<TMainForm>(services.context, splash);
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    qv::TZTTreeViewModel& tree() { return form->treeView()->model(); }
    // The tree chooses the set; the list shows it and announces its first record.
    void showSet(uint32_t setID, uint32_t record) {
        qv::ZTTreeNode* db = tree().roots().front().get();
        tree().expand(db);
        tree().select(tree().scanSet(db, setID));
        QV_TRY_VERIFY(form->listView(0)->model().getSetID() == setID &&
                      !form->listView(0)->model().isWaiting());
        services.timers.advance(100);
        QV_TRY_COMPARE(place(), (Place{setID, record}));
    }
    struct Place {
        uint32_t set = 0, record = 0;
        bool operator==(const Place&) const = default;
    };
    Place place() {
        const qv::ZTViewSlot& slot = form->model().viewState().active();
        return {slot.setID, slot.recordID};
    }
    void click(int button) {
        ASSERT_TRUE(form->toolbar()->button(button)->model().getEnabled()) << button;
        QTest::mouseClick(form->toolbar()->button(button), Qt::LeftButton, {}, QPoint(10, 10));
    }
    void closeAndReopen() {
        ASSERT_TRUE(form->close());
        form.reset();
        open();
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<TMainForm> form;
    uint32_t people = 0, places = 0, ann = 0, paris = 0, trash = 0;
};

TEST_F(HistoryWindowTest, BackAndForwardWalkTheViewsAndTheLastViewComesBackAtTheNextStart) {
    open();
    EXPECT_FALSE(form->historyRead());
    EXPECT_FALSE(form->toolbar()->button(3)->model().getEnabled());
    showSet(people, ann);
    showSet(places, paris);
    EXPECT_TRUE(form->toolbar()->button(1)->model().getEnabled());
    click(1);
    QV_TRY_COMPARE(place(), (Place{people, ann}));
    QV_TRY_COMPARE(form->listView(0)->model().getCurrentRecordID(), ann);
    EXPECT_TRUE(form->toolbar()->button(3)->model().getEnabled());
    click(3);
    QV_TRY_COMPARE(place(), (Place{places, paris}));
    EXPECT_FALSE(form->toolbar()->button(3)->model().getEnabled());

    closeAndReopen();
    EXPECT_TRUE(form->historyRead());
    QV_TRY_COMPARE(place(), (Place{places, paris}));
    EXPECT_EQ(form->listView(0)->model().getSetID(), places);
    click(1);
    QV_TRY_COMPARE(place(), (Place{people, ann}));
    click(3);
    QV_TRY_COMPARE(place(), (Place{places, paris}));
}

// The view the last run left comes back filled before the tree is touched. Collapsing the
// database by its arrow moves the tree's choice up to the database, which has no list: the
// list pane is empty and no longer names People. Expanding it chooses People again, filled.
TEST_F(HistoryWindowTest, ARestoredSetEmptiesOnCollapseWithoutItsNameAndFillsOnExpand) {
    open();
    showSet(people, ann);
    closeAndReopen();
    ASSERT_TRUE(form->historyRead());
    qv::TZTListView* list = form->listView(0);
    auto shows = [&](uint32_t set, int32_t records) {
        const qv::TZTListViewModel& m = list->model();
        return m.isValid() && !m.isWaiting() && m.getSetID() == set &&
               m.getRecordCount() == records;
    };
    QV_TRY_VERIFY(shows(people, 2));
    EXPECT_EQ(list->title()->ZTTitle(), "Set - People");

    qv::ZTTreeNode* db = tree().roots().front().get();
    QTreeView* view = form->treeView()->treeView();
    // The arrow stands in the first column.
    const QModelIndex arrow = form->treeView()->indexOf(db).siblingAtColumn(0);
    ASSERT_TRUE(view->isExpanded(arrow));
    view->collapse(arrow);
    EXPECT_EQ(tree().selected(), db);
    EXPECT_FALSE(list->model().isValid());
    EXPECT_EQ(list->title()->ZTTitle(), "Set");
    EXPECT_EQ(place(), (Place{0, 0}));

    view->expand(arrow);
    QV_TRY_VERIFY(shows(people, 2));
    EXPECT_EQ(list->title()->ZTTitle(), "Set - People");
    services.timers.advance(100);
    QV_TRY_COMPARE(place(), (Place{people, ann}));
}

TEST_F(HistoryWindowTest, ButtonsFollowTheMenuState) {
    open();
    qv::TZTToolbar* bar = form->toolbar();
    // The database is selected: a set may be made, nothing else yet.
    EXPECT_TRUE(bar->button(4)->model().getEnabled());
    EXPECT_FALSE(bar->button(5)->model().getEnabled());
    EXPECT_FALSE(bar->button(6)->model().getEnabled());
    // Print shows, and waits for a set.
    EXPECT_TRUE(bar->button(7)->isVisible());
    EXPECT_FALSE(bar->button(7)->model().getEnabled());
    showSet(people, ann);
    for (int n : {4, 5, 6, 7, 8}) EXPECT_TRUE(bar->button(n)->model().getEnabled()) << n;
    // A trash set: no new record, no deletion.
    tree().selectSet(form->model().viewState().active().database, trash, true, true);
    QV_TRY_COMPARE(form->model().viewState().active().setID, trash);
    EXPECT_TRUE(form->menuState().trash);
    EXPECT_FALSE(bar->button(5)->model().getEnabled());
    EXPECT_FALSE(bar->button(6)->model().getEnabled());
    EXPECT_FALSE(bar->button(7)->model().getEnabled());
    EXPECT_TRUE(bar->button(4)->model().getEnabled());
    // Button 8 shows the second pair.
    click(8);
    EXPECT_TRUE(form->model().secondPairShown());
}

TEST_F(HistoryWindowTest, BookmarksThroughTheirFormsAndMenusSurviveARestart) {
    open();
    showSet(places, paris);
    qv::TZTToolbar* bar = form->toolbar();
    EXPECT_FALSE(form->action(qv::MenuItem::MNRemoveBookmark)->isEnabled());

    // Add: the name form proposes the view's name; "Trip" confirmed.
    std::string proposed;
    whenModal([&] {
        proposed = bar->nameForm()->bkmEdit()->text().toStdString();
        bar->nameForm()->bkmEdit()->setText("Trip");
        bar->nameForm()->accept();
    });
    form->action(qv::MenuItem::MNAddBookmark)->trigger();
    EXPECT_NE(proposed.find("Trips - Places"), std::string::npos) << proposed;
    ASSERT_EQ(form->bookmarks().getSize(), 1);
    ASSERT_NE(actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Trip"), nullptr);
    ASSERT_NE(actionNamed(bar->bookmarkMenu(), "Trip"), nullptr);
    EXPECT_TRUE(form->menu(qv::MenuItem::MNBookmarks)->actions()[1]->isSeparator());
    EXPECT_TRUE(form->action(qv::MenuItem::MNRemoveBookmark)->isEnabled());

    // An empty name raises nothing.
    whenModal([&] {
        bar->nameForm()->bkmEdit()->clear();
        bar->nameForm()->accept();
    });
    bar->addBookmarkAction()->trigger();
    EXPECT_EQ(form->bookmarks().getSize(), 1);

    // "Trip" from the menu shows Places/Paris again.
    showSet(people, ann);
    actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Trip")->trigger();
    QV_TRY_COMPARE(place(), (Place{places, paris}));

    // A second bookmark, then a rename onto the first name, cancelled at the question.
    showSet(people, ann);
    whenModal([&] {
        bar->nameForm()->bkmEdit()->setText("Home");
        bar->nameForm()->accept();
    });
    form->action(qv::MenuItem::MNAddBookmark)->trigger();
    ASSERT_EQ(form->bookmarks().getSize(), 2);
    services.dialogs.expectMessageBox(qv::kBoxResultCancel, qv::kBoxOkCancel | qv::kBoxIconQuestion,
                                      form->line(21), form->line(22));
    whenModal([&] {
        EXPECT_EQ(bar->nameForm()->bkmEdit()->text(), "Home");
        bar->nameForm()->bkmEdit()->setText("Trip");
        bar->nameForm()->accept();
    });
    actionNamed(form->menu(qv::MenuItem::MNRenameBookmark), "Home")->trigger();
    EXPECT_TRUE(services.dialogs.done());
    ASSERT_EQ(form->bookmarks().getSize(), 2);
    EXPECT_EQ(form->bookmarks()[0]->getLName(), "Home");
    EXPECT_EQ(form->bookmarks()[1]->getLName(), "Trip");
    // Renamed for good: the order follows the new name.
    whenModal([&] {
        bar->nameForm()->bkmEdit()->setText("Work");
        bar->nameForm()->accept();
    });
    actionNamed(bar->renameMenu(), "Home")->trigger();
    EXPECT_EQ(form->bookmarks()[1]->getLName(), "Work");
    ASSERT_NE(actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Work"), nullptr);
    EXPECT_EQ(actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Home"), nullptr);
    EXPECT_EQ(form->menu(qv::MenuItem::MNBookmarks)->actions()[1]->text(), "Work");

    closeAndReopen();
    ASSERT_EQ(form->bookmarks().getSize(), 2);
    ASSERT_NE(actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Trip"), nullptr);
    ASSERT_NE(actionNamed(form->toolbar()->bookmarkMenu(), "Work"), nullptr);

    // The remove form: "Trip" struck, OK.
    bar = form->toolbar();
    whenModal([&] {
        QListWidget* list = bar->removeForm()->listBox();
        ASSERT_EQ(list->count(), 2);
        list->item(0)->setSelected(true);
        bar->removeForm()->removeButton()->click();
        EXPECT_EQ(list->count(), 1);
        bar->removeForm()->okButton()->click();
    });
    form->action(qv::MenuItem::MNRemoveBookmark)->trigger();
    ASSERT_EQ(form->bookmarks().getSize(), 1);
    EXPECT_EQ(form->bookmarks()[0]->getLName(), "Work");
    EXPECT_EQ(actionNamed(form->menu(qv::MenuItem::MNBookmarks), "Trip"), nullptr);
    EXPECT_EQ(actionNamed(bar->bookmarkMenu(), "Trip"), nullptr);
}

TEST_F(HistoryWindowTest, ADatabaseThatIsGoneIsToldOnceAndTheStartGoesOn) {
    open();
    showSet(places, paris);
    ASSERT_TRUE(form->close());
    form.reset();
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        std::filesystem::remove(entry.path());
    services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconWarning);
    open();
    EXPECT_TRUE(services.dialogs.done());
    EXPECT_EQ(form->model().viewState().active().database, nullptr);
    EXPECT_FALSE(form->listView(0)->model().isValid());
    EXPECT_TRUE(form->isVisible());
}

// Under a real X server: Back held for 500 ms (fake timers) opens the list of earlier views;
// the entry chosen there is shown, and the release that follows goes nowhere.
TEST_F(HistoryWindowTest, X11_HoldingBackOpensItsListAndTheChosenEntryIsTheOnlyMove) {
    open();
    form->activateWindow();
    showSet(people, ann);
    showSet(places, paris);
    showSet(people, ann);
    qv::ZTSession& session = form->session();
    ASSERT_GE(session.getSize(), 3);
    const int index = session.getIndex();
    // The views moved since the last photo: the list starts at the current position itself,
    // so its third entry is two before it.
    const int target = index - 2;
    const Place expected{session[size_t(target)]->getSetID(), session[size_t(target)]->getRecID()};
    ASSERT_NE(expected, place());

    qv::TZTButton* back = form->toolbar()->button(1);
    QStringList shown;
    QTimer::singleShot(0, qApp, [&] {
        QV_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) shown << a->text();
        for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mousePress(back, Qt::LeftButton, {}, QPoint(10, 10));
    services.timers.advance(499);
    EXPECT_TRUE(shown.isEmpty());
    services.timers.advance(1);  // the list opens and the test's keys choose its third entry
    EXPECT_EQ(shown.size(), index + 1);
    QV_TRY_COMPARE(place(), expected);
    EXPECT_EQ(session.getIndex(), target);
    QTest::mouseRelease(back, Qt::LeftButton, {}, QPoint(10, 10));
    // Whatever the release posted runs now: it must not move the views again.
    QCoreApplication::processEvents();
    EXPECT_EQ(session.getIndex(), target);
    EXPECT_EQ(place(), expected);
}

TEST_F(HistoryWindowTest, AboutShowsTheVersionAndOKClosesIt) {
    open();
    std::string text;
    whenModal([&] {
        ASSERT_NE(form->aboutWindow(), nullptr);
        text = form->aboutWindow()->reInfo()->toPlainText().toStdString();
        EXPECT_EQ(form->aboutWindow()->windowTitle(), "Info");
        QTest::mouseClick(form->aboutWindow()->btnOK(), Qt::LeftButton);
    });
    form->action(qv::MenuItem::MNAboutQuorvane)->trigger();
    EXPECT_NE(text.find("Version 6.0.212"), std::string::npos) << text;
    EXPECT_FALSE(form->aboutWindow()->isVisible());
    EXPECT_EQ(form->aboutWindow()->result(), 1);
}

TEST_F(HistoryWindowTest, TheSplashClosesAtTheFirstTickWhileTheWindowShows) {
    for (const int shownAt : {1000, 4000}) {
        qv::TSplashForm splash(services.timers);
        const int64_t start = services.timers.nowMs();
        splash.showSplash();
        EXPECT_TRUE(splash.isVisible());
        form = std::make_unique<TMainForm>(services.context, &splash);
        services.timers.advance(shownAt);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const int64_t due = shownAt < 3000 ? 3000 : 6000;
        services.timers.advance(start + due - 1 - services.timers.nowMs());
        EXPECT_TRUE(splash.isVisible()) << shownAt;
        services.timers.advance(1);
        EXPECT_FALSE(splash.isVisible()) << shownAt;
        EXPECT_TRUE(splash.model().closed());
        form.reset();
    }
}

}  // namespace
