// The tree widget offscreen and, for the tests named *X11*, with the real pointer under
// xvfb-run: images and check boxes as painted, the label and check-box hints, a click on the
// hint, label editing, focus without scrolling, dragging a database and the popup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "ui/tree/zt_tree_view.h"
#include "x11_pointer.h"
#include "ztdb/records/ztcache.h"

namespace {

using qv::ZTTreeNode;

// Each test gets a window with a line edit above a tree view, opened on "Db", a database built in
// a temp folder. "Db" has the sets People and Places, a set named by 300 'w' characters, and the
// record Ann in People only. A second database, "Other", is built with no sets and exists only for
// the drag test to open.
class TreeViewTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            // The braces end both builders before the tree opens "Db" further down.
            dbbuild::DbBuilder db(folder / "Db");
            people = db.set("People", {"Name"});
            places = db.set("Places", {"Name"});
            longName = std::string(300, 'w');
            db.bareSet(longName);
            // Ann belongs to People alone, so People's row gets the checked image and Places the
            // unchecked one once Ann is the current record.
            ann = db.record({{"Name", "Ann"}}, {people});
            ASSERT_TRUE(db.ok()) << db.error();
            dbbuild::DbBuilder other(folder / "Other");
            ASSERT_TRUE(other.ok()) << other.error();
        }
        window.resize(220, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // This gives a second widget to hold the focus, so the focus test can move the focus off
        // the tree and bring it back.
        elsewhere = new QLineEdit(&window);
        view = new qv::TZTTreeView(services.context, &window);
        layout->addWidget(elsewhere);
        // The stretch of 1 gives the tree all the height the line edit leaves.
        layout->addWidget(view, 1);
        qv::TZTTreeViewModel& m = view->model();
        // A file is opened through the fixture's cache only when the model passes in none, so an
        // already open file is left as it is. A failed open leaves *file null.
        m.OnGetFile = [this](qv::TZTTreeViewModel*, const std::string& key, ZTFile** file, int,
                             uint32_t*, bool, bool) {
            if (*file == nullptr && (*file = cache.open(key.c_str(), 3)) != nullptr)
                (*file)->setAccess(15);
        };
        // Closing the current database first clears current, so OnGetCurrentRecord never hands
        // back a file the cache has released. The result of release is ignored.
        m.OnCloseFile = [this](ZTFile* f) {
            if (f == current) current = nullptr;
            (void)cache.release(f);
        };
        // The current record is Ann in the current database, or record 0 with no file once that
        // database has closed. This is what checks People's box.
        m.OnGetCurrentRecord = [this](qv::TZTTreeViewModel*, ZTFile** f, uint32_t* r) {
            *f = current;
            *r = current ? ann : 0;
        };
        // The window is exposed before the database opens, so every test grabs and measures a view
        // that has been laid out.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The open gives the root node for "Db". current takes the file behind that node, so the
        // check boxes refer to this database's records.
        db = m.openFile((folder / "Db").c_str(), nullptr, false);
        ASSERT_NE(db, nullptr);
        current = m.getFileFromNode(db);
        // Expanding and selecting the database makes its sets and trash group visible rows, which
        // the painting and hint tests need.
        ASSERT_TRUE(m.expand(db));
        m.select(db);
        m.updateVView();
    }
    void TearDown() override {
        delete view;  // before the cache its databases come from
    }
    qv::TZTTreeViewModel& model() { return view->model(); }
    QWidget* viewport() { return view->treeView()->viewport(); }
    // set finds the node of set id under "Db". row turns a node into the row position that
    // checkRect, rowImage and the other row-based calls take.
    ZTTreeNode* set(uint32_t id) { return model().scanSet(db, id); }
    int row(ZTTreeNode* node) { return model().getPosFromNode(node); }
    // The real cursor is moved and a move event is also sent straight to the viewport. The view's
    // hover handling therefore runs at once, whatever the platform delivers.
    void moveTo(QPoint at) {
        QCursor::setPos(viewport()->mapToGlobal(at));
        QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    // Pixels of the painted view inside a rectangle of the viewport that pass a test.
    int count(const QRect& r, const std::function<bool(QColor)>& pass) {
        // The grab is the viewport as painted at this moment. Points outside the image are
        // skipped, so r may run past its edges; a 26 by 18 area tests at most 468 pixels.
        const QImage image = viewport()->grab().toImage();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.rect().contains(x, y) && pass(image.pixelColor(x, y))) ++n;
        return n;
    }
    // A pixel matches when each channel is within 11 of c. For Qt::darkYellow (128,128,0), the
    // pixel (139,120,5) matches and (140,128,0) does not.
    static std::function<bool(QColor)> near(QColor c) {
        return [c](QColor p) {
            return std::abs(p.red() - c.red()) < 12 && std::abs(p.green() - c.green()) < 12 &&
                   std::abs(p.blue() - c.blue()) < 12;
        };
    }
    // This is the first 26 pixels of the node's visual rectangle, where its image is looked for.
    QRect iconArea(ZTTreeNode* node) {
        const QRect r = view->treeView()->visualRect(view->indexOf(node));
        return QRect(r.left(), r.top(), 26, r.height());
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    // Declared before window, so it outlives whatever the window still owns. The view itself is
    // deleted in TearDown.
    ZTFileCache cache;
    QWidget window;
    QLineEdit* elsewhere = nullptr;
    qv::TZTTreeView* view = nullptr;
    ZTTreeNode* db = nullptr;
    // This is the database whose record is current; OnCloseFile clears it when that database
    // closes.
    ZTFile* current = nullptr;
    // These are the set and record ids the builder handed out, which the model's calls and events
    // are compared against.
    uint32_t people = 0, places = 0, ann = 0;
    std::string longName;
};

// The check column is drawn separately from the labels. These checks tie its boxes and images to
// the rows the model reports.
TEST_F(TreeViewTest, TheGrabShowsImagesAndCheckBoxesRowForRow) {
    ZTTreeNode* group = model().trashGroupOf(db);
    ASSERT_NE(group, nullptr);
    // Row for row: the check column's image is the model's for the same row.
    for (ZTTreeNode* n : model().visibleNodes()) {
        const QRect label = view->treeView()->visualRect(view->indexOf(n));
        // Only the vertical centre is compared: it must fall within the label's row, so a box
        // never sits beside a neighbouring row.
        const int y = view->checkRect(row(n)).center().y();
        EXPECT_TRUE(y >= label.top() && y <= label.bottom()) << n->text;
    }
    // kCheck + 1 is the checked image, because the current record Ann is in People. A database row
    // has no image, shown as -1.
    EXPECT_EQ(model().rowImage(row(set(people))), qv::tree_image::kCheck + 1);
    EXPECT_EQ(model().rowImage(row(set(places))), qv::tree_image::kCheck);
    EXPECT_EQ(model().rowImage(row(db)), -1);
    // A long label widens the tree, but selecting a row keeps the check column in sight.
    model().select(set(places));
    // The 300-character set widens the content, yet after selecting Places the horizontal scroll
    // stays at 0.
    EXPECT_EQ(view->treeView()->horizontalScrollBar()->value(), 0);
    model().select(db);
    // The member's box carries the mark inside its border, the other box none.
    auto inner = [&](uint32_t id) { return view->checkRect(row(set(id))).adjusted(4, 4, -4, -4); };
    auto dark = [](QColor p) { return p.red() < 80 && p.green() < 80 && p.blue() < 80; };
    // More than 4 dark pixels is taken as a mark; Places' box and the database row must have none.
    EXPECT_GT(count(inner(people), dark), 4);
    EXPECT_EQ(count(inner(places), dark), 0);
    EXPECT_EQ(count(view->checkRect(row(db)), dark), 0);  // a database row has no box
    // A set node shows the set image, the collapsed trash group the full trash; expanded and
    // empty, the empty one.
    EXPECT_GT(count(iconArea(set(places)), near(QColor(Qt::darkYellow))), 20);
    EXPECT_GT(count(iconArea(group), near(QColor(Qt::darkGreen))), 20);
    ASSERT_TRUE(model().expand(group));
    EXPECT_EQ(count(iconArea(group), near(QColor(Qt::darkGreen))), 0);
    EXPECT_GT(count(iconArea(group), near(QColor(Qt::white))), 20);
}

// This test covers the label hint: it shows only for a label cut off by the viewport, exactly over
// that label.
TEST_F(TreeViewTest, AClippedLabelGetsItsHintExactlyOverItAndAFittingOneNone) {
    ZTTreeNode* wide = model().scanSet(db, longName);
    ASSERT_NE(wide, nullptr);
    qv::TZTHintWindow* hint = view->hintWindow();
    // The Places label fits, so hovering it must not show a hint.
    const QRect fits = view->labelRect(set(places));
    moveTo(fits.center());
    EXPECT_FALSE(hint->isVisible());

    const QRect label = view->labelRect(wide);
    // The label runs past the viewport's right edge, which is the clipped case.
    ASSERT_GT(label.right(), viewport()->width());
    moveTo(QPoint(label.left() + 10, label.center().y()));
    ASSERT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->checkBox());
    // The hint covers the whole label in screen coordinates, so it is wider than the viewport it
    // came from.
    EXPECT_EQ(hint->geometry(), QRect(viewport()->mapToGlobal(label.topLeft()), label.size()));
    auto* text = hint->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), longName);  // whole
    // Leaving the sensitive rectangle hides it; its edge keeps it.
    const QPoint edge = viewport()->mapToGlobal(label.topLeft()) - QPoint(1, 1);
    QMouseEvent onEdge(QEvent::MouseMove, hint->mapFromGlobal(edge), edge, Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hint, &onEdge);
    EXPECT_TRUE(hint->isVisible());
    const QPoint out = edge - QPoint(1, 0);
    QMouseEvent beyond(QEvent::MouseMove, hint->mapFromGlobal(out), out, Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
    QApplication::sendEvent(hint, &beyond);
    EXPECT_FALSE(hint->isVisible());
    // Shown again over the label, it stays while the pointer leaves the tree for the hint and
    // goes when the pointer leaves it beyond the sensitive rectangle.
    moveTo(fits.center());
    moveTo(QPoint(label.left() + 10, label.center().y()));
    ASSERT_TRUE(hint->isVisible());
    // Leaving the tree while the pointer goes onto the hint must not hide the hint.
    QEvent leaveTree(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leaveTree);
    EXPECT_TRUE(hint->isVisible());
    // The cursor is put at out before the hint's Leave, so the hint checks where the pointer
    // really is and hides itself.
    QCursor::setPos(out);
    QEvent leaveHint(QEvent::Leave);
    QApplication::sendEvent(hint, &leaveHint);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(TreeViewTest, ACutNameShowsWholeInAToolTipAndAFittingOneHasNone) {
    ZTTreeNode* wide = model().scanSet(db, longName);
    ASSERT_NE(wide, nullptr);
    const QRect label = view->labelRect(wide);
    const QPoint at(label.left() + 10, label.center().y());
    // A ToolTip help event on the cut label must give the whole name as the tip.
    QHelpEvent help(QEvent::ToolTip, at, viewport()->mapToGlobal(at));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), longName);
    QToolTip::hideText();
    // tip reads the view model's ToolTipRole for a node. A label that fits, such as Places, gives
    // no value.
    auto tip = [&](ZTTreeNode* node) {
        return view->treeView()->model()->data(view->indexOf(node), Qt::ToolTipRole);
    };
    EXPECT_FALSE(tip(set(places)).isValid());
    // A tree wide enough for the whole name has no tip for it.
    window.resize(label.right() + 80, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isCut(wide); }));
    EXPECT_FALSE(tip(wide).isValid());
}

TEST_F(TreeViewTest, TheCheckBoxHintWaitsRestartsPerRowAndItsClickTogglesTheBoxUnderIt) {
    std::vector<std::pair<uint32_t, bool>> toggled;
    // Each membership change the hint's click asks for is recorded as (set id, flag).
    model().OnChangeMbrStatCurRec = [&](uint32_t id, bool member) {
        toggled.emplace_back(id, member);
    };
    qv::TZTHintWindow* hint = view->hintWindow();
    moveTo(view->checkRect(row(set(people))).center());
    // The timeline shows the delay is 500 fake-timer ticks and restarts only on a new row. 300 +
    // 199 on People leaves the hint hidden, and leaving for the database row and coming back
    // starts over, so it appears only at 499 + 1.
    services.timers.advance(300);
    moveTo(view->checkRect(row(set(people))).center() + QPoint(1, 0));  // the same row: no restart
    services.timers.advance(199);
    EXPECT_FALSE(hint->isVisible());
    moveTo(view->checkRect(row(db)).center());  // the next row restarts the delay
    moveTo(view->checkRect(row(set(people))).center());
    services.timers.advance(499);
    EXPECT_FALSE(hint->isVisible());
    services.timers.advance(1);
    ASSERT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->checkBox());
    EXPECT_EQ(hint->findChild<QLabel*>()->text().toStdString(),
              model().line(qv::tree_line::kCheckBoxHint));
    const QRect cell = view->treeView()->visualRect(view->indexOf(set(people)).siblingAtColumn(0));
    // The hint sits 5 pixels right of the row's column-0 cell and 4 below its bottom. A cell at
    // (0,40), 20 high, puts the hint at (5,64) in viewport coordinates.
    EXPECT_EQ(hint->geometry().topLeft(),
              viewport()->mapToGlobal(cell.topLeft()) + QPoint(5, cell.height() + 4));

    // The hint lies over the next row's box: a click on it is a click there.
    const QPoint at = viewport()->mapToGlobal(view->checkRect(row(set(places))).center());
    ASSERT_TRUE(hint->geometry().contains(at));
    // The press goes to the hint, at the point over Places' box. The hint hides itself and
    // forwards the press to the box beneath.
    QMouseEvent press(QEvent::MouseButtonPress, hint->mapFromGlobal(at), at, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hint, &press);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(toggled.empty());  // posted, not yet delivered
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggled.size() == size_t(1); }));
    // The toggle is for Places, the box under the point, not for People, whose row the hint was
    // shown for.
    EXPECT_EQ(toggled[0], std::make_pair(places, false));
    EXPECT_EQ(model().selected(), set(people));  // the hint's own row
}

TEST_F(TreeViewTest, F2EditsALabelAndTheAnswerDecides) {
    std::vector<std::string> asked;
    // The handler records "id name" and accepts the change. Returning true is what lets the new
    // text stay on the node.
    model().OnRenameSet = [&](ZTFile*, uint32_t id, const std::string& name) {
        asked.push_back(std::to_string(id) + " " + name);
        return true;
    };
    model().select(set(places));
    window.activateWindow();
    view->setFocus();
    // The focus arrives through the window's activation events, so the test waits for it before
    // pressing F2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focused(); }));
    QTest::keyClick(view->treeView(), Qt::Key_F2);
    ASSERT_TRUE(view->treeView()->isEditing());
    auto* editor = view->treeView()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Places");
    // Selecting all makes the typed text replace "Places" instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Towns");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == size_t(1); }));
    EXPECT_EQ(asked[0], std::to_string(places) + " Towns");
    EXPECT_EQ(set(places)->text, "Towns");
    EXPECT_FALSE(view->treeView()->isEditing());
}

TEST_F(TreeViewTest, TakingTheFocusDoesNotScroll) {
    {
        dbbuild::DbBuilder many(folder / "Many");
        // 60 sets named "Set 100" to "Set 159" are more rows than the 300-pixel window holds, so a
        // vertical scroll bar appears.
        for (int i = 0; i < 60; ++i) many.bareSet("Set " + std::to_string(100 + i));
        ASSERT_TRUE(many.ok()) << many.error();
    }
    ZTTreeNode* node = model().openFile((folder / "Many").c_str(), nullptr, false);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(model().expand(node));
    model().select(model().scanSet(node, "Set 159"));  // the last row: scrolled to it
    QScrollBar* bar = view->treeView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    window.activateWindow();
    elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
    // The view is scrolled back to the top while the focus is elsewhere. Taking the focus must not
    // scroll the selected last row back into view.
    bar->setValue(0);
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focused(); }));
    QCoreApplication::processEvents();  // the scrolling message
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(TreeViewTest, APressOnTheSelectedTrashGroupOpensItUnlessItFollowsACollapse) {
    ZTTreeNode* group = model().trashGroupOf(db);
    ASSERT_NE(group, nullptr);
    model().select(group);
    ASSERT_FALSE(group->expanded);
    // Single presses, as far apart as a user's: no double click.
    auto click = [&] {
        // The press and release at the label's centre go straight to the viewport. The release
        // carries no buttons, since the left one has just been let go.
        const QPoint at = view->labelRect(group).center();
        const QPoint global = viewport()->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(viewport(), &e);
        }
    };
    click();
    ASSERT_TRUE(group->expanded);
    EXPECT_EQ(model().selected(), group);  // an empty trash: nothing under it to select
    EXPECT_TRUE(view->treeView()->isExpanded(view->indexOf(group).siblingAtColumn(0)));
    // Collapsing through the Qt tree view also clears the model's expanded flag.
    view->treeView()->collapse(view->indexOf(group).siblingAtColumn(0));
    ASSERT_FALSE(group->expanded);
    // The first press after a collapse leaves the group closed; only the next press opens it
    // again.
    click();
    EXPECT_FALSE(group->expanded);
    click();
    EXPECT_TRUE(group->expanded);
}

TEST_F(TreeViewTest, ClipboardMessagesRaiseTheirEvents) {
    std::vector<std::string> raised;
    model().OnCopy = [&](qv::TZTTreeViewModel*) { raised.push_back("copy"); };
    model().OnPaste = [&](qv::TZTTreeViewModel*) { raised.push_back("paste"); };
    // The three messages are posted to the tree's handle and delivered later, so the test waits
    // for the events instead of checking at once.
    for (qv::MessageId id : {qv::kMsgCut, qv::kMsgCopy, qv::kMsgPaste})
        services.pump.post(view->treeView()->handle(), qv::Message{id, 0, 0, {}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return raised.size() == size_t(2); }));  // no cut handler: nothing
    EXPECT_EQ(raised, (std::vector<std::string>{"copy", "paste"}));
    // The keys themselves are the menu's: the view's own copy of a node's name does not run.
    QGuiApplication::clipboard()->setText("kept");
    QTest::keyClick(view->treeView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

// The same fixture with the real pointer.
class TreeViewX11Test : public TreeViewTest {};

TEST_F(TreeViewX11Test, ADatabaseDraggedWithThePointerMovesWithItsExpandedState) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    ZTTreeNode* other = model().openFile((folder / "Other").c_str(), nullptr, false);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(model().roots().front().get(), other);  // a new database goes on top
    model().select(db);                               // expanded, with its sets under it
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    // drag presses on the source label and moves a quarter of the way per step. From (10,50) to
    // (10,10) it stops at (10,40), (10,30), (10,20) and (10,10). It waits for the model to report
    // the drag, then releases and waits for the drag to end.
    auto drag = [&](ZTTreeNode* source, ZTTreeNode* target) {
        const QPoint from = view->labelRect(source).center();
        const QPoint to = view->labelRect(target).center();
        ASSERT_TRUE(pointerTo(viewport(), from));
        ASSERT_TRUE(xdotool({"mousedown", "1"}));
        for (int step = 1; step <= 4; ++step)
            ASSERT_TRUE(pointerTo(viewport(), from + (to - from) * step / 4));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().dragSource() == source; }));
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().dragSource() == nullptr; }));
    };
    drag(db, other);  // the source goes before the target
    ASSERT_EQ(model().roots().front().get(), db);
    EXPECT_TRUE(db->expanded);
    EXPECT_TRUE(view->treeView()->isExpanded(view->indexOf(db).siblingAtColumn(0)));
    EXPECT_EQ(model().selected(), db);
    EXPECT_EQ(view->treeView()->currentIndex(), view->indexOf(db));
    model().select(db);
    drag(db, other);  // on the node right after it: nothing
    EXPECT_EQ(model().roots().front().get(), db);
    // Closing the moved database leaves "Other" as the single root.
    model().closeFile(db);  // the moved node closes cleanly
    EXPECT_EQ(model().roots().size(), 1u);
}

TEST_F(TreeViewX11Test, ARightClickOpensThePopupAtTheMouse) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    const QPoint at = view->labelRect(set(places)).center();
    ASSERT_TRUE(pointerTo(viewport(), at));
    ASSERT_TRUE(xdotool({"click", "3"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->popupMenu()->isVisible(); }));
    EXPECT_EQ(model().selected(), set(places));
    // The popup's top-left is at the click's global point.
    EXPECT_EQ(view->popupMenu()->pos(), viewport()->mapToGlobal(at));
    view->popupMenu()->hide();
}

}  // namespace
