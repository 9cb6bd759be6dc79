// The record view offscreen: what a grab of a record shows, the editor over its cell, and text
// the stored form cannot hold. The tests named *X11* type and drag with the real keyboard and
// pointer under xvfb-run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_look.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/record/zt_rec_texts.h"
#include "ui/record/zt_rec_view.h"
#include "x11_pointer.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztcache.h"

namespace {

using qv::TZTRecView;
using qv::TZTRecViewModel;

// Each test starts from a database with a People set of Name and Phone and a Firms set holding one
// record, Acme Tools. It also holds one person, Ann, whose Note and Total lie outside the People
// set's fields. The record view sits alone in a shown, active window, and a test calls show before
// it touches the model.
class RecViewTest : public testing::Test {
  protected:
    // The window must be exposed and active before a test grabs pixels or gives focus, so SetUp
    // waits for both rather than racing the window system.
    void SetUp() override {
        db = std::make_unique<dbbuild::DbBuilder>(folder / "Db");
        people = db->set("People", {"Name", "Phone"});
        firms = db->set("Firms", {"Name"});
        acme = db->record({{"Name", "Acme Tools"}}, {firms});
        ann = db->record({{"Name", "Ann"}, {"Phone", "555"}, {"Note", "a note"}, {"Total", "0"}},
                         {people});
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // a broken database.
        ASSERT_TRUE(db->ok()) << db->error();
        db->file().setAccess(15);
        // Total is computed.
        ZTAtom formula(&db->file(), 0);
        // The formula attribute on Total is what the grab test expects to see as the computed
        // icon.
        ASSERT_GE(formula.write(db->field("Total"), ztid::kAttrFormula, 1, "1+2"), 2);
        window.resize(500, 400);
        auto* layout = new QVBoxLayout(&window);
        // With no margins the view fills the window, so window.resize reaches the view's geometry
        // directly.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TZTRecView(services.context, &window);
        layout->addWidget(view);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    }
    void TearDown() override {
        // Deleting here runs while every member still exists; a deleted child leaves its QObject
        // parent, so the window does not delete it again.
        delete view;  // before the database
        view = nullptr;
    }
    TZTRecViewModel& model() { return view->model(); }
    void show(uint32_t id, uint32_t set) {
        // Every test calls this first: the model reads record id of the given set through the
        // fixture's file cache and the database's field cache.
        model().reset(&db->file(), id, set, &files, db->file().getFieldCache(), nullptr);
    }
    // Whether some pixel of the rectangle matches.
    static bool any(const QImage& image, const QRect& rect, const std::function<bool(QColor)>& f) {
        // QRect's right and bottom are inclusive, hence <=; an empty rectangle, with top below
        // bottom, gives false.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (f(image.pixelColor(x, y))) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the temporary folder goes last, after the builder
    // and its files.
    TempFolder folder;
    std::unique_ptr<dbbuild::DbBuilder> db;
    uint32_t people = 0, firms = 0, acme = 0, ann = 0;
    ZTFileCache files;
    FakeServices services;
    QWidget window;
    TZTRecView* view = nullptr;
};

// Grid cells are addressed as (column, row): column 0 holds field names, column 1 the icons and
// column 2 the values.
TEST_F(RecViewTest, AGrabShowsFixedNamesLinksAndTheComputedIcon) {
    show(ann, people);
    const int firm = model().insertField(db->field("Firms"), 9);
    ASSERT_TRUE(model().createLink(firm, acme, firms, true));
    model().grid().setCurrent(2, 0);
    // The view is painted at once, so the grab shows the link and the current cell without waiting
    // for the event loop.
    view->repaintNow();
    const QImage image = view->dgMain()->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Cell rectangles are logical; the grab is in device pixels. With a ratio of 2, the cell (10,
    // 20, 30x15) becomes (20, 40, 60x30), clipped to the image so no scan reads outside it.
    auto scaled = [&](QRect r) {
        return QRect(r.topLeft() * ratio, r.size() * ratio).intersected(image.rect());
    };
    const QColor face = qv::systemColor(qv::SystemColor::ButtonFace);
    const QRect phone = view->dgMain()->cellRect(0, 1);
    const QRect note = view->dgMain()->cellRect(0, model().record()->indexOfFieldName("Note"));
    // A fixed field's name lies on the button face; another's on the dither, two colours taking
    // turns from one pixel to the next.
    const QPoint p = scaled(phone).bottomRight() - QPoint(4, 4) * ratio;
    EXPECT_EQ(image.pixelColor(p), face);
    const QPoint n = scaled(note).bottomRight() - QPoint(4, 4) * ratio;
    EXPECT_NE(image.pixelColor(n), image.pixelColor(n + QPoint(1, 0)));
    // The link: underlined text in the link colour.
    const QRect link = scaled(view->dgMain()->cellRect(2, firm));
    const QColor linkColor = view->linkColor();
    auto isLink = [&](QColor c) {
        // A tolerance of 40 per channel lets antialiased edges of the letters count as link
        // colour.
        return std::abs(c.red() - linkColor.red()) < 40 &&
               std::abs(c.green() - linkColor.green()) < 40 &&
               std::abs(c.blue() - linkColor.blue()) < 40;
    };
    EXPECT_TRUE(any(image, link, isLink));
    // An underline: a run of link-coloured pixels across a row below the letters.
    int longest = 0;
    // Each row's longest run of link-coloured pixels is kept; letters give short runs, and only an
    // underline gives one of 20 logical pixels, 40 at a ratio of 2.
    for (int y = link.top(); y <= link.bottom(); ++y) {
        int run = 0;
        for (int x = link.left(); x <= link.right(); ++x) {
            run = isLink(image.pixelColor(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GE(longest, int(20 * ratio));
    // Icon 8, green, for the computed value; none of it elsewhere.
    const int total = model().record()->indexOfFieldName("Total");
    EXPECT_EQ(model().getIcon(total), TZTRecViewModel::kComputedIcon);
    auto green = [](QColor c) { return c.green() > 0x60 && c.red() < 0x30 && c.blue() < 0x30; };
    EXPECT_TRUE(any(image, scaled(view->dgMain()->cellRect(1, total)), green));
    // Row 1 is Phone, which is not computed, so its icon cell must hold no green.
    EXPECT_FALSE(any(image, scaled(view->dgMain()->cellRect(1, 1)), green));
}

// The editor is expected at its cell inset by 2 pixels at the top and left, and at the cell's
// right and bottom edges.
TEST_F(RecViewTest, TheEditorLiesOverItsCellAfterAResize) {
    show(ann, people);
    model().grid().setCurrent(2, 1);
    auto expected = [&] {
        const QRect cell = view->dgMain()->cellRect(2, 1);
        return cell.adjusted(2, 2, 0, 0);
    };
    QV_TRY_VERIFY(view->reLiner()->isVisible());
    EXPECT_EQ(view->reLiner()->geometry(), expected());
    EXPECT_EQ(view->reLiner()->toPlainText(), "555");
    window.resize(760, 300);
    // The layout follows the resize only after events are handled, so the geometry is polled
    // rather than compared once.
    QV_TRY_COMPARE(view->reLiner()->geometry(), expected());
    // At the new width of 760 the value column widens and the editor with it, past 500 pixels.
    EXPECT_GT(view->reLiner()->width(), 500);
    // The new-field edit lies in the name column of the row after the values.
    const QRect last = view->dgMain()->cellRect(0, model().newFieldRow());
    EXPECT_TRUE(view->edNewField()->isVisible());
    EXPECT_EQ(view->edNewField()->geometry().top(), last.top() + 2);
}

TEST_F(RecViewTest, CharactersTheStoredTextCannotHoldAreRefusedTheRestStays) {
    show(ann, people);
    model().grid().setCurrent(2, 1);
    view->reLiner()->setFocus();
    QV_TRY_VERIFY(view->reLiner()->hasFocus());
    // The warning is expected before the insert, since it is raised during insertPlainText; its
    // text ends with the refused character.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconWarning,
                                      std::string(qv::kRefusedText) + "\u4E2D");
    view->reLiner()->insertPlainText(QString::fromUtf8("x\u4E2Dy\u00E9"));
    EXPECT_EQ(view->reLiner()->toPlainText(), QString::fromUtf8("555xy\u00E9"));
    // Only U+4E2D is dropped; x, y and é stay in place, and the model holds é as the single byte
    // 0xE9, Latin-1's code for it.
    EXPECT_EQ(model().getVal(1), "555xy\xE9");
    EXPECT_TRUE(services.dialogs.done());
}

TEST_F(RecViewTest, ThePopupNeverTakesTheFocus) {
    show(ann, people);
    const int firm = model().insertField(db->field("Firms"), 9);
    model().grid().setCurrent(2, firm);
    view->reLiner()->setFocus();
    QV_TRY_VERIFY(view->reLiner()->hasFocus());
    QTest::keyClicks(view->reLiner(), "ac");
    // The popup for the link field is started from a timer; advancing the fake timers by 100 ms
    // fires it without real waiting.
    services.timers.advance(100);
    ASSERT_NE(view->frmProp(), nullptr);
    QV_TRY_VERIFY(view->frmProp()->isVisible());
    // The popup is shown without activating and refuses focus, so the keys typed next still reach
    // the editor.
    EXPECT_TRUE(view->frmProp()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(view->frmProp()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(view->reLiner()->hasFocus());
}

// ---- real input ----

class RecViewX11Test : public RecViewTest {};

// Real X events make a real click give the focus. Typing with a delay lets each key be handled in
// turn, and the last key proves the keyboard stayed with the editor while the popup showed.
TEST_F(RecViewX11Test, WhileThePopupShowsTheEditorKeepsTheKeyboard) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    show(ann, people);
    const int firm = model().insertField(db->field("Firms"), 9);
    model().grid().setCurrent(2, firm);
    ASSERT_TRUE(pointerTo(view->reLiner(), view->reLiner()->rect().center()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_VERIFY(view->reLiner()->hasFocus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "ac"}));
    QV_TRY_COMPARE(view->reLiner()->toPlainText(), QString("ac"));
    services.timers.advance(100);
    ASSERT_NE(view->frmProp(), nullptr);
    QV_TRY_VERIFY(view->frmProp()->isVisible());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "m"}));
    QV_TRY_COMPARE(view->reLiner()->toPlainText(), QString("acm"));
    EXPECT_TRUE(view->reLiner()->hasFocus());
    EXPECT_TRUE(window.isActiveWindow());
}

TEST_F(RecViewX11Test, AValueDraggedWithThePointerMoves) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    show(ann, people);
    // Rows: Name, Phone (the set's), then Note and Total.
    const int note = model().record()->indexOfFieldName("Note");
    const int total = model().record()->indexOfFieldName("Total");
    // Note must lie above Total for a downward drag to move it past Total.
    ASSERT_LT(note, total);
    view->repaintNow();
    QWidget* grid = view->dgMain()->viewport();
    const QRect from = view->dgMain()->cellRect(0, note);
    const QRect below = view->dgMain()->cellRect(0, model().newFieldRow());
    ASSERT_TRUE(pointerTo(grid, from.center()));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // The pointer moves in four steps with a 6-pixel downward offset, so the drag starts and ends
    // just below the new-field row's centre, where the drag-down cursor shows.
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(pointerTo(
            grid, from.center() + (below.center() - from.center()) * step / 4 + QPoint(0, 6)));
    QV_TRY_COMPARE(grid->cursor().shape(), qv::cursorFor(qv::kCursorDragDown).shape());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    QV_TRY_VERIFY(model().record()->indexOfFieldName("Note") >
                  model().record()->indexOfFieldName("Total"));
    EXPECT_TRUE(model().isModified());
}

}  // namespace
