// The list view and the controls under it offscreen: the memo and the edit, the grid's
// messages, what a grab of a set shows, the search edits over their cells, the keys, btnAll and
// the row heights. The tests named *X11* type and drag with the real keyboard and pointer
// under xvfb-run.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_look.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/controls/control_handle.h"
#include "ui/controls/zt_edits.h"
#include "ui/list/zt_list_texts.h"
#include "ui/list/zt_list_view.h"
#include "x11_pointer.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/search/ztlist.h"

namespace {

using qv::TZTListView;
using qv::TZTListViewModel;

// ---- the memo and the edit ----

TEST(ZTMemoTest, StoredBreaksBecomeLinesAndTheCaretHelpersCountShownCharacters) {
    FakeServices services;
    // The memo is built on the fake services' message pump.
    qv::TZTMemo memo(services.pump);
    memo.setText(
        "a\xB6"
        "b");
    // The byte between "a" and "b" shows as a line break, and getText gives the same bytes back.
    EXPECT_EQ(memo.lineCount(), 2);
    EXPECT_EQ(memo.getText(),
              "a\xB6"
              "b");
    memo.setText("");
    EXPECT_EQ(memo.getText(), "");
    // A null text reads back as empty, just like "".
    memo.setText(nullptr);
    EXPECT_EQ(memo.getText(), "");

    memo.setText("one\xB6two\xB6three");
    memo.gotoLine(7);  // past the last line: the last
    EXPECT_EQ(memo.caretLine(), 2);
    EXPECT_EQ(memo.caret(), 8);  // "one", break, "two", break
    memo.gotoLine(1);
    EXPECT_EQ(memo.caret(), 4);

    memo.setText("abcd");
    QTextCursor c = memo.textCursor();
    c.setPosition(1);
    // Selects "bc" (positions 1 to 3). Inserting replaces the selection and leaves the caret after
    // "XY", at 3.
    c.setPosition(3, QTextCursor::KeepAnchor);
    memo.setTextCursor(c);
    memo.insertAtCaret("XY");
    EXPECT_EQ(memo.getText(), "aXYd");
    EXPECT_EQ(memo.caret(), 3);
    // A stored character beyond ASCII comes back as the same byte.
    memo.setText("caf\xE9");
    EXPECT_EQ(memo.getText(), "caf\xE9");
}

TEST(ZTEditTest, SelectAllRaisesItsEventOrIsDroppedAndTheClipboardGoesToTheEdit) {
    FakeServices services;
    qv::TZTEdit edit(services.pump);
    edit.setText("hello");
    // Without a handler the command is dropped.
    services.pump.post(edit.handle(), qv::Message{qv::kMsgSelectAll, 0, 0, {}});
    // A zero wait lets the posted message be handled, so the unchanged text shows the command was
    // dropped.
    QTest::qWait(0);
    EXPECT_EQ(edit.text(), "hello");
    int selectAll = 0;
    edit.OnSelectAll = [&] { ++selectAll; };
    services.pump.post(edit.handle(), qv::Message{qv::kMsgSelectAll, 0, 0, {}});
    QV_TRY_COMPARE(selectAll, 1);
    // controlHandle gives the edit's own handle, which is how messages reach a focused control
    // later in these tests.
    EXPECT_EQ(qv::controlHandle(&edit), edit.handle());
}

TEST(ListGridTest, ClipboardAndSelectAllMessagesBecomeEvents) {
    FakeServices services;
    qv::TListGridModel model;
    qv::TListGrid grid(model, services.pump);
    int copies = 0, cuts = 0, pastes = 0, selects = 0;
    model.OnCopy = [&] { ++copies; };
    model.OnCut = [&] { ++cuts; };
    model.OnPaste = [&] { ++pastes; };
    model.OnSelectAll = [&] { ++selects; };
    for (qv::MessageId id : {qv::kMsgCopy, qv::kMsgCut, qv::kMsgPaste, qv::kMsgSelectAll})
        services.pump.post(grid.handle(), qv::Message{id, 0, 0, {}});
    // Select all is posted last, so once it has arrived, the three before it have too.
    QV_TRY_COMPARE(selects, 1);
    EXPECT_EQ(copies + cuts + pastes, 3);
    // A resize shares the width under AutoColWidth.
    model.setColCount(3);
    model.setAutoColWidth(true);
    grid.resize(300, 200);
    grid.show();
    // Waits until the model's client width has followed the resized viewport.
    QV_TRY_COMPARE(model.getClientWidth(), grid.viewport()->width());
    const std::vector<int>& w = model.colWidths();
    // Three columns have two grid lines between them, so the widths plus those two lines fill the
    // viewport exactly.
    EXPECT_EQ(w[0] + w[1] + w[2] + 2 * model.getGridLineWidth(), grid.viewport()->width());
}

// ---- the view over a set ----

class ListViewTest : public testing::Test {
  protected:
    void SetUp() override {
        // Six people in a new database under the temporary folder. The rows are added out of
        // order, so the tests can check the list's sort.
        db = std::make_unique<dbbuild::DbBuilder>(folder / "Db");
        people = db->set("People", {"Name", "Town", "Born"});
        const char* rows[][3] = {{"Smith", "Oslo", "1990"},  {"Smirnov", "Riga", "1985"},
                                 {"Berg", "Bergen", "1970"}, {"Aas", "Oslo", "2001"},
                                 {"Dahl", "Molde", "1966"},  {"Moe", "Oslo", "1994"}};
        for (const auto& r : rows)
            records.push_back(
                db->record({{"Name", r[0]}, {"Town", r[1]}, {"Born", r[2]}}, {people}));
        ASSERT_TRUE(db->ok()) << db->error();
        db->file().setAccess(15);
        window.resize(600, 400);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TZTListView(services.context, &window);
        layout->addWidget(view);
        // Counts ends of queries, so a wait can tell a new end from an old one.
        model().OnQueryEnd = [this] { ++queryEnds; };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // The keyboard tests need the window active before any key is sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    }
    void TearDown() override {
        delete view;  // before the database
        view = nullptr;
    }
    TZTListViewModel& model() { return view->model(); }
    // Resets on People and waits for the walk's end.
    void resetPeople() {
        const int ends = queryEnds;
        model().reset(&db->file(), people, db->file().getFieldCache(), nullptr, false, 0, true,
                      false);
        // Waits for an end counted after this reset, and for the model to stop waiting, so the
        // rows are in place.
        QV_TRY_VERIFY(queryEnds > ends && !model().isWaiting());
    }
    // Takes the count read before the action, so an end from an earlier query cannot satisfy the
    // wait.
    void settleQuery(int ends) { QV_TRY_VERIFY(queryEnds > ends && !model().isWaiting()); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Data rows start after the fixed rows. Column 0 holds the name.
        for (int r = model().grid().getFixedRows(); r < model().grid().getRowCount(); ++r)
            out.push_back(model().getCellText(0, r));
        return out;
    }
    // Whether some pixel of the rectangle matches.
    static bool any(const QImage& image, const QRect& rect, const std::function<bool(QColor)>& f) {
        // Both bounds are inclusive, matching QRect's right() and bottom().
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (f(image.pixelColor(x, y))) return true;
        return false;
    }
    static bool dark(QColor c) { return c.lightness() < 100; }

    TempFolder folder;
    std::unique_ptr<dbbuild::DbBuilder> db;
    uint32_t people = 0;
    std::vector<uint32_t> records;
    FakeServices services;
    QWidget window;
    TZTListView* view = nullptr;
    int queryEnds = 0;
};

TEST_F(ListViewTest, AGrabShowsTitlesOrderImagesTheGrayHintAndRows) {
    resetPeople();
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Aas", "Berg", "Dahl", "Moe", "Smirnov", "Smith"}));
    EXPECT_EQ(view->title()->ZTTitle(), "Set - People");
    qv::TListGrid* grid = view->grid();
    const QImage image = grid->viewport()->grab().toImage();
    // A grab is in device pixels. scaled maps a logical rectangle into the image and clips it to
    // the image.
    const qreal ratio = image.devicePixelRatio();
    auto scaled = [&](QRect r) {
        return QRect((r.topLeft() * ratio), r.size() * ratio).intersected(image.rect());
    };
    const int title = model().titleRow(), first = model().grid().getFixedRows();
    for (int col = 0; col < 3; ++col) {
        const QRect cell = grid->cellRect(col, title);
        ASSERT_FALSE(cell.isEmpty());
        // The light gray fill, the order image at the left and the name after it.
        EXPECT_EQ(image.pixelColor(scaled(cell).right() - 2 * ratio, scaled(cell).center().y()),
                  QColor(0xC0, 0xC0, 0xC0));
        const QRect imageArea = scaled(QRect(cell.left() + 2, cell.top(), 9, cell.height()));
        // Gray: darker than the title's fill, not as dark as the order column's image.
        auto gray = [](QColor c) {
            return c.lightness() < 0xB0 && c.lightness() > 0x40 &&
                   std::abs(c.red() - c.blue()) < 0x20;
        };
        // Column 0 is the column the list is ordered by, so its image is dark. The other columns'
        // images are gray.
        if (col == 0)
            EXPECT_TRUE(any(image, imageArea, dark)) << "the order column's image";
        else
            EXPECT_TRUE(any(image, imageArea, gray)) << "a gray order image";
        // Past the first 16 pixels, after the image, the field name's dark text must show.
        EXPECT_TRUE(any(image, scaled(cell.adjusted(16, 0, 0, 0)), dark)) << "the field name";
    }
    // The gray hint in the first search edit.
    qv::TZTEdit* edit = view->searchEdit(0);
    ASSERT_NE(edit, nullptr);
    // The hint is the shared search text, drawn in the system's gray text color.
    EXPECT_EQ(edit->text(), qv::kListViewLines[qv::kLineSearchHere]);
    EXPECT_EQ(edit->palette().color(QPalette::Text), qv::systemColor(qv::SystemColor::GrayText));
    EXPECT_TRUE(edit->isVisible());
    // Rows: text in the data cells, the current cell highlighted.
    EXPECT_TRUE(any(image, scaled(grid->cellRect(0, first + 1)), dark));
    const QColor highlight = grid->palette().color(QPalette::Highlight);
    // The current cell is the first data row. A pixel just inside its top-right corner shows the
    // highlight, which the next row's does not.
    EXPECT_EQ(image.pixelColor(scaled(grid->cellRect(0, first)).topRight() + QPoint(-2, 2)),
              highlight);
    EXPECT_NE(image.pixelColor(scaled(grid->cellRect(0, first + 1)).topRight() + QPoint(-2, 2)),
              highlight);
}

TEST_F(ListViewTest, AScreenReaderSeesTheCellsInSightWithTheirTexts) {
    resetPeople();
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view->grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    // Search row, title row and six data rows of three columns.
    ASSERT_EQ(grid->childCount(), 8 * 3);
    EXPECT_EQ(grid->child(3)->text(QAccessible::Name), "Name");
    EXPECT_EQ(grid->child(3)->role(), QAccessible::ColumnHeader);
    // Index 6 is the first data row's first cell, which is Aas after the sort. Index 7 is its
    // town.
    QAccessibleInterface* aas = grid->child(6);
    EXPECT_EQ(aas->text(QAccessible::Name), "Aas");
    EXPECT_EQ(aas->role(), QAccessible::Cell);
    EXPECT_TRUE(aas->state().selected);
    EXPECT_EQ(grid->indexOfChild(aas), 6);
    EXPECT_EQ(grid->child(7)->text(QAccessible::Name), "Oslo");
    // Smith is the sixth data row. childAt takes global coordinates, so the cell's centre is
    // mapped from the viewport.
    const QRect smith = view->grid()->cellRect(0, model().grid().getFixedRows() + 5);
    QAccessibleInterface* at =
        grid->childAt(view->grid()->viewport()->mapToGlobal(smith.center()).x(),
                      view->grid()->viewport()->mapToGlobal(smith.center()).y());
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), "Smith");
}

TEST_F(ListViewTest, EachSearchEditLiesOverItsCellAfterAResizeAndAScroll) {
    resetPeople();
    qv::TListGridModel& g = model().grid();
    // A 400-pixel column 0, scrolled past, leaves column 0 out of sight, so its edit must be
    // hidden.
    g.sizeColumnByHand(0, 400);
    g.setLeftCol(1);
    ASSERT_EQ(g.getLeftCol(), 1);
    const int row = model().searchRow();
    EXPECT_FALSE(view->searchEdit(0)->isVisible());
    for (int col = 1; col < 3; ++col) {
        const QRect cell = view->grid()->cellRect(col, row);
        // A column with no cell in sight has no geometry to compare.
        if (cell.isEmpty()) continue;
        EXPECT_TRUE(view->searchEdit(col)->isVisible()) << col;
        EXPECT_EQ(view->searchEdit(col)->geometry(), cell) << col;
    }
    g.setLeftCol(0);
    EXPECT_TRUE(view->searchEdit(0)->isVisible());
    EXPECT_EQ(view->searchEdit(0)->geometry(), view->grid()->cellRect(0, row));
}

TEST_F(ListViewTest, KeysInTheSearchEditsAndTheGrid) {
    resetPeople();
    qv::TListGrid* grid = view->grid();
    qv::TZTEdit* edit = view->searchEdit(0);
    const int first = model().grid().getFixedRows();
    int opens = 0, deletes = 0, inserts = 0;
    model().OnRecordOpen = [&] { ++opens; };
    model().OnRecordDelete = [&] { ++deletes; };
    model().OnRecordInsert = [&](uint32_t) { ++inserts; };
    view->setViewFocus();
    // The view's focus goes to the first search edit.
    QV_TRY_VERIFY(edit->hasFocus());

    // Typing starts a query; the rows narrow to the text.
    int ends = queryEnds;
    QTest::keyClicks(edit, "smi");
    EXPECT_EQ(edit->text(), "smi");
    settleQuery(ends);
    // The search is matched against the start of the name and ignores case: "smi" keeps Smirnov
    // and Smith.
    EXPECT_EQ(names(), (std::vector<std::string>{"Smirnov", "Smith"}));
    struct Case {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::function<bool()> expected;
        const char* what;
    };
    // The cases run in order and build on each other: the counters add up over the cases, so the
    // grid's Return expects opens == 2. After typing, the caret is at the text's end, where Delete
    // raises the record event. Once Home has moved the caret to 0, Delete removes a character and
    // raises nothing.
    const std::vector<Case> cases = {
        {edit, Qt::Key_Down, {}, [&] { return model().grid().getRow() == first + 1; }, "down"},
        {edit, Qt::Key_Up, {}, [&] { return model().grid().getRow() == first; }, "up"},
        {edit, Qt::Key_Return, {}, [&] { return opens == 1; }, "enter opens"},
        {edit, Qt::Key_Delete, {}, [&] { return deletes == 1; }, "delete at the end"},
        {edit, Qt::Key_Insert, {}, [&] { return inserts == 1; }, "insert"},
        {grid, Qt::Key_Down, {}, [&] { return model().grid().getRow() == first + 1; }, "grid"},
        {grid, Qt::Key_Return, {}, [&] { return opens == 2; }, "grid enter"},
        {grid, Qt::Key_Delete, {}, [&] { return deletes == 2; }, "grid delete"},
        {grid, Qt::Key_Insert, {}, [&] { return inserts == 2; }, "grid insert"},
        {edit, Qt::Key_Home, {}, [&] { return edit->cursorPosition() == 0; }, "home: the caret"},
        {edit,
         Qt::Key_Delete,
         {},
         [&] { return edit->text() == "mi" && deletes == 2; },
         "delete inside: a character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Focus is set for each case, so the key goes to that case's widget.
        c.target->setFocus();
        QTest::keyClick(c.target, c.key, c.mods);
        QV_TRY_VERIFY(c.expected());
    }
    // Escape clears the search: every row again, one query.
    ends = queryEnds;
    QTest::keyClick(grid, Qt::Key_Escape);
    settleQuery(ends);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(names().size(), 6u);
    // With the search empty, the clear button is off.
    EXPECT_FALSE(view->btnClear()->model().getEnabled());
}

TEST_F(ListViewTest, BtnAllStaysDownWhileSelectAllIsOn) {
    resetPeople();
    EXPECT_FALSE(view->btnAll()->model().getDown());
    view->btnAll()->press();
    // Pressing the button turns select all on, keeps the button down and moves the focus to the
    // grid.
    EXPECT_TRUE(model().SelectAll());
    EXPECT_TRUE(view->btnAll()->model().getDown());
    QV_TRY_VERIFY(view->grid()->hasFocus());
    // The main window's select all reaches the focused grid: off again.
    services.pump.post(qv::controlHandle(QApplication::focusWidget()),
                       qv::Message{qv::kMsgSelectAll, 0, 0, {}});
    QV_TRY_VERIFY(!model().SelectAll());
    EXPECT_FALSE(view->btnAll()->model().getDown());
    // A click on a row switches it off too.
    model().setSelectAll(true);
    EXPECT_TRUE(view->btnAll()->model().getDown());
    const QRect cell = view->grid()->cellRect(0, model().grid().getFixedRows() + 2);
    // A click on a data cell ends select all and lifts the button.
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(model().SelectAll());
    EXPECT_FALSE(view->btnAll()->model().getDown());
}

TEST_F(ListViewTest, ANewFontChangesTheRowHeightsOnceItsEventIsOver) {
    resetPeople();
    const int before = model().grid().getDefaultRowHeight();
    QFont big = view->font();
    big.setPixelSize(QFontInfo(view->font()).pixelSize() + 10);
    view->setFont(big);
    // The font change is handled through a posted notice, so right after setFont nothing has moved
    // yet.
    EXPECT_EQ(model().grid().getDefaultRowHeight(), before);  // posted, as a notice's
    const int pixels = QFontInfo(big).pixelSize();
    // Rows are the font's pixel size plus 6, and the search row plus 10: at 22 pixels, 28 and 32.
    // The search edit follows its cell and takes the font.
    QV_TRY_COMPARE(model().grid().getDefaultRowHeight(), pixels + 6);
    EXPECT_EQ(model().grid().getRowHeight(model().searchRow()), pixels + 10);
    EXPECT_EQ(view->searchEdit(1)->geometry(), view->grid()->cellRect(1, model().searchRow()));
    EXPECT_EQ(view->searchEdit(1)->font().pixelSize(), pixels);
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets every paint through; the filter only counts.
        return false;
    }
};

TEST_F(ListViewTest, MarginRowsThatLandOutOfSightAreNotPaintedAgain) {
    // A search or a jump shows its page at once; the worker's margins land after it, most of
    // them below what is in sight and, after a jump, some before the first row. The grid takes
    // them without a paint, its top row and current record staying where they were. The
    // worker's notices are held here, and the worker itself waits for the list's lock until
    // the page is painted.
    const uint32_t many = db->set("Many", {"Name"});
    for (int i = 0; i < 500; ++i) {
        char name[16];
        // N000 to N499: five hundred names that sort in the order they are made.
        std::snprintf(name, sizeof name, "N%03d", i);
        db->record({{"Name", name}}, {many});
    }
    ASSERT_TRUE(db->ok()) << db->error();
    const int ends = queryEnds;
    model().reset(&db->file(), many, db->file().getFieldCache(), nullptr, false, 0, true, false);
    settleQuery(ends);
    // The set's first walk must be fully over, so later notices belong to the cases.
    QV_TRY_VERIFY(!model().isSearching());

    struct Notice {
        uint32_t message, code;
        int32_t lParam;
        uint32_t generation;
    };
    std::mutex mutex;
    std::vector<Notice> held;
    // Armed before each case. The first notice posted on the UI thread then takes the list's lock,
    // and the worker blocks on it until the test unlocks.
    bool holdWorker = false;
    const std::thread::id ui = std::this_thread::get_id();
    ZTList* list = model().getList();
    ASSERT_NE(list, nullptr);
    // Every notice, from either thread, is stored under the mutex instead of being handled, so the
    // test decides when the grid sees each one.
    model().post = [&](uint32_t message, uint32_t code, int32_t lParam, uint32_t generation) {
        std::lock_guard<std::mutex> guard(mutex);
        if (holdWorker && std::this_thread::get_id() == ui) {
            list->lock();  // the page's first notice, amid its walk on this thread
            holdWorker = false;
        }
        held.push_back({message, code, lParam, generation});
    };
    // Copies the notices from index from onward under the lock, then handles them after releasing
    // it, so a post made while handling can take the mutex. Returns the index to start from next
    // time.
    auto deliver = [&](size_t from) {
        std::vector<Notice> notices;
        {
            std::lock_guard<std::mutex> guard(mutex);
            notices.assign(held.begin() + std::ptrdiff_t(from), held.end());
        }
        for (const Notice& n : notices)
            model().handleMessage(n.message, n.code, n.lParam, n.generation);
        return from + notices.size();
    };
    auto finished = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return std::any_of(held.begin(), held.end(), [&](const Notice& n) {
            // Only a finish of the current generation counts, so a notice left from an earlier
            // query cannot end the wait.
            return n.code == ZTSearch::kCodeFinished && n.generation == model().getGeneration();
        });
    };

    PaintCounter counter;
    view->grid()->viewport()->installEventFilter(&counter);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a search", [&] { model().setSearch(0, "N"); }},
        {"a jump", [&] { model().scrollTo(TZTListViewModel::kScrollMax / 2); }},
    };
    for (const auto& [name, act] : cases) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            held.clear();
            holdWorker = true;
        }
        counter.paints = 0;
        act();
        // The notices held so far are the page's own, posted before the worker was stopped. page
        // marks where the margins' notices will start.
        const size_t page = deliver(0);
        ASSERT_GT(page, 0u) << name;
        QV_TRY_VERIFY(counter.paints > 0);
        // A short wait lets any further paint of the page arrive before the count is taken.
        QTest::qWait(20);
        const int painted = counter.paints;
        const qv::TListGridModel& g = model().grid();
        const int32_t topListRow = model().listRow(g.getTopRow());
        const uint32_t record = list->getRecordID(model().listRow(g.getRow()));
        const int rowsBefore = g.getRowCount();
        // A current record must exist, or comparing it afterwards would prove nothing.
        EXPECT_NE(record, 0u) << name;

        list->unlock();  // the worker walks the margins
        QV_TRY_VERIFY(finished());
        (void)deliver(page);
        QTest::qWait(50);
        EXPECT_FALSE(model().isSearching()) << name;
        // More than 50 rows came in from the margins, yet the paint count, the top row and the
        // current record all stay unchanged.
        EXPECT_GT(g.getRowCount(), rowsBefore + 50) << name;
        EXPECT_EQ(counter.paints, painted) << name;
        EXPECT_EQ(model().listRow(g.getTopRow()), topListRow) << name;
        EXPECT_EQ(list->getRecordID(model().listRow(g.getRow())), record) << name;
    }
    // Removed before the counter on the stack goes out of scope.
    view->grid()->viewport()->removeEventFilter(&counter);
}

TEST_F(ListViewTest, TheMenuShowsItemsWithHandlersAsTheRulesLeaveThem) {
    resetPeople();
    model().OnRecordDelete = [] {};
    model().OnCopy = [] {};
    // Only delete and copy have handlers here, so insert and print stay hidden.
    view->updateMenuList();
    using qv::ListMenuItem;
    EXPECT_TRUE(view->menuAction(ListMenuItem::miDeleteRecord)->isVisible());
    EXPECT_TRUE(view->menuAction(ListMenuItem::miDeleteRecord)->isEnabled());
    EXPECT_EQ(view->menuAction(ListMenuItem::miDeleteRecord)->text(), "&Delete record(s)");
    EXPECT_TRUE(view->menuAction(ListMenuItem::miCopy)->isVisible());
    EXPECT_FALSE(view->menuAction(ListMenuItem::miInsertRecord)->isVisible());
    EXPECT_FALSE(view->menuAction(ListMenuItem::miPrint)->isVisible());
    // The operators menu inserts at the caret of the current column.
    model().search().removeGrayHint();
    view->menuOper()->actions()[1]->trigger();  // "Less -"
    EXPECT_EQ(view->searchEdit(0)->text(), "-");
}

// ---- real input ----

class ListViewX11Test : public ListViewTest {};

TEST_F(ListViewX11Test, TypedTextNarrowsTheList) {
    // Skips when there is no X server, since xdotool moves the real pointer and keyboard.
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    resetPeople();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    qv::TZTEdit* edit = view->searchEdit(0);
    ASSERT_TRUE(pointerTo(edit, edit->rect().center()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_VERIFY(edit->hasFocus());
    const int ends = queryEnds;
    // Each key is typed 20 ms apart, and the edit must get the same text the offscreen test types.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "smi"}));
    QV_TRY_COMPARE(edit->text(), QString("smi"));
    settleQuery(ends);
    QV_TRY_COMPARE(names(), (std::vector<std::string>{"Smirnov", "Smith"}));
}

TEST_F(ListViewX11Test, TheThumbDraggedWithThePointerMovesTheRows) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    // Three hundred more names (Zz1000 to Zz1299) in a 200-pixel window, so the list scrolls and
    // the bar has room to move.
    for (int i = 0; i < 300; ++i) db->record({{"Name", "Zz" + std::to_string(1000 + i)}}, {people});
    window.resize(600, 200);
    resetPeople();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    const std::string top = model().getCellText(0, model().grid().getTopRow());
    QScrollBar* bar = view->sbScroll();
    // The thumb's rectangle comes from the bar's own style and state, so the pointer lands on the
    // thumb as it is drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, bar);
    ASSERT_TRUE(pointerTo(bar, thumb.center()));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(pointerTo(bar, thumb.center() + QPoint(0, step * bar->height() / 6)));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // Names compare as strings, so the current row's name sorting after the old top row's shows
    // the rows moved down the list.
    QV_TRY_VERIFY(!model().isWaiting() && model().getCellText(0, model().grid().getRow()) > top);
    EXPECT_GT(bar->value(), 0);
}

}  // namespace
