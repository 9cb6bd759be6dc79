// The session history and a bookmark across a restart, as a person uses them: the program made
// twice over one settings file under a real X server, driven by keys and clicks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/program.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"

namespace {

struct Place {
    ZTFile* database = nullptr;
    uint32_t set = 0, record = 0;
    bool operator==(const Place&) const = default;
};

Place place(qv::TMainForm& form) {
    const qv::ZTViewSlot& slot = form.model().viewState().active();
    return {slot.database, slot.setID, slot.recordID};
}

// The list shows the place too: its set, and the record as its current row.
bool listShows(qv::TMainForm& form, uint32_t set, uint32_t record) {
    const qv::TZTListViewModel& list = form.listView(0)->model();
    return list.isValid() && list.getSetID() == set && list.getCurrentRecordID() == record;
}

void click(qv::TMainForm& form, int button) {
    qv::TZTButton* b = form.toolbar()->button(button);
    QV_TRY_VERIFY(b->model().getEnabled());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
}

// Types into the first modal dialog once it is up, and presses Return.
void typeIntoModal(const QString& text) {
    QTimer::singleShot(0, qApp, [text] {
        QV_TRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        auto* edit = QApplication::activeModalWidget()->findChild<QLineEdit*>("bkmEdit");
        ASSERT_NE(edit, nullptr);
        QV_TRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Places has one row: going Forward brings its list back from the list cache, whose one row
// must show and become the current record (not Ann, the record shown before).
TEST(HistoryX11, BackForwardAndABookmarkAcrossARestart) {
    TempFolder folder;
    uint32_t people = 0, places = 0, ann = 0, paris = 0;
    {
        dbbuild::DbBuilder db(folder / "Trips");
        people = db.set("People", {"Name"});
        places = db.set("Places", {"Name"});
        ann = db.record({{"Name", "Ann"}}, {people});
        db.record({{"Name", "Bob"}}, {people});
        paris = db.record({{"Name", "Paris"}}, {places});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    const std::string settings = folder / "registry";
    {
        qv::RegistryStore store(settings);
        qv::Program program(store, nullptr, folder / "Trips.ZT");
        qv::TMainForm& form = program.mainForm();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QV_TRY_VERIFY(form.treeView()->model().getSelectedFile() != nullptr);
        ZTFile* trips = form.treeView()->model().getSelectedFile();

        // Enter on the database shows its first set, People; its first row is Ann.
        form.treeView()->setFocus();
        QV_TRY_VERIFY(form.treeView()->focused());
        QTest::keyClick(form.treeView()->treeView(), Qt::Key_Return);
        QV_TRY_COMPARE(place(form), (Place{trips, people, ann}));
        QV_TRY_VERIFY(listShows(form, people, ann));
        // Down in the tree: Places, whose one row is Paris.
        form.treeView()->setFocus();
        QV_TRY_VERIFY(form.treeView()->focused());
        QTest::keyClick(form.treeView()->treeView(), Qt::Key_Down);
        QTest::keyClick(form.treeView()->treeView(), Qt::Key_Return);
        QV_TRY_COMPARE(place(form), (Place{trips, places, paris}));
        QV_TRY_VERIFY(listShows(form, places, paris));

        typeIntoModal("Trip");
        form.action(qv::MenuItem::MNAddBookmark)->trigger();
        ASSERT_EQ(form.bookmarks().getSize(), 1);

        click(form, 1);
        QV_TRY_COMPARE(place(form), (Place{trips, people, ann}));
        QV_TRY_VERIFY(listShows(form, people, ann));
        click(form, 3);
        QV_TRY_COMPARE(place(form), (Place{trips, places, paris}));
        QV_TRY_VERIFY(listShows(form, places, paris));
        ASSERT_TRUE(form.close());
    }
    {
        qv::RegistryStore store(settings);
        qv::Program program(store, nullptr, "");
        qv::TMainForm& form = program.mainForm();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        // At once, the last view.
        ZTFile* trips = form.model().viewState().active().database;
        ASSERT_NE(trips, nullptr);
        EXPECT_EQ(std::string(trips->getTitle()), "Trips");
        QV_TRY_COMPARE(place(form), (Place{trips, places, paris}));
        QV_TRY_VERIFY(listShows(form, places, paris));

        click(form, 1);
        QV_TRY_COMPARE(place(form), (Place{trips, people, ann}));
        QV_TRY_VERIFY(listShows(form, people, ann));
        click(form, 3);
        QV_TRY_COMPARE(place(form), (Place{trips, places, paris}));
        click(form, 1);
        QV_TRY_COMPARE(place(form), (Place{trips, people, ann}));

        // "Trip" from the toolbar's bookmark menu, by keys.
        QStringList shown;
        QTimer::singleShot(0, qApp, [&] {
            QV_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions()) shown << a->text();
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mousePress(form.toolbar()->button(2), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(form.toolbar()->button(2), Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.front(), "Trip");
        QV_TRY_COMPARE(place(form), (Place{trips, places, paris}));
        QV_TRY_VERIFY(listShows(form, places, paris));

        // A click on the database's arrow collapses it: the choice moves up to the database,
        // whose list is empty and names no set. A click again expands it and chooses its first
        // set, People, filled.
        QTreeView* tree = form.treeView()->treeView();
        const QModelIndex arrow =
            form.treeView()->indexOf(form.treeView()->model().roots().front().get());
        const QRect label = tree->visualRect(arrow);
        const QPoint at(label.left() - tree->indentation() / 2, label.center().y());
        qv::TZTListView* list = form.listView(0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QV_TRY_VERIFY(!list->model().isValid());
        EXPECT_EQ(list->title()->ZTTitle(), "Set");
        EXPECT_EQ(form.model().viewState().active().setID, 0u);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QV_TRY_COMPARE(place(form), (Place{trips, people, ann}));
        QV_TRY_VERIFY(listShows(form, people, ann));
        EXPECT_EQ(list->title()->ZTTitle(), "Set - People");
        ASSERT_TRUE(form.close());
    }
}

}  // namespace
