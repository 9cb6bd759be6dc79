// The list view's search row without a window: the query text it builds, what typing and
// clearing do to the order, the gray hint, its keys and the operators menu; and what the engine
// makes of the texts a user can type.

#include "ui/list/zt_search_row_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "list_database.h"
#include "platform/key_codes.h"
#include "ui/list/zt_list_texts.h"

namespace {

namespace key = qv::key;
using qv::eListMove;
using qv::TZTSearchRowModel;
using Names = std::vector<std::string>;

// A row over three columns (fields 12, 30, 44) that records what it raised, in order.
struct Row {
    // The model under test; each Row builds its own, so no case sees state left by another.
    TZTSearchRowModel row;
    // Tags of the callbacks in the order they fired; take() empties it, so each check compares
    // only the events raised since the previous take().
    std::vector<std::string> raised;
    // Messages passed to OnRefused, kept apart from raised so that a refusal is checked on its own
    // and never shows up as an event.
    std::vector<std::string> refused;

    // Columns are set before Valid and CurrentCol. With the default fields {12, 30, 44}, column
    // texts get the prefixes "(12)", "(30)" and "(44)" in the query. The engine case passes two
    // fields instead.
    explicit Row(std::vector<uint32_t> fields = {12, 30, 44}) {
        row.setColumns(fields);
        row.Valid = true;
        row.CurrentCol = 0;
        // note makes a callback for a given tag. The tags are string literals, so the captured
        // const char* stays valid for as long as the Row lives.
        auto note = [this](const char* what) { return [this, what] { raised.push_back(what); }; };
        row.OnQuery = note("query");
        row.OnShouldSnapshot = note("should-snapshot");
        row.OnSnapshotRequest = note("snapshot-request");
        row.OnClearChanged = note("clear-changed");
        row.OnRecordOpen = note("open");
        row.OnInsertRecord = note("insert");
        row.OnDeleteRecord = note("delete");
        row.OnSelectAll = note("select-all");
        // A move is recorded by the enum's integer value, so cases compare tags such as "move 2"
        // and not names.
        row.OnMove = [this](eListMove m) { raised.push_back("move " + std::to_string(int(m))); };
        row.OnFocusEdit = [this](int c) { raised.push_back("focus " + std::to_string(c)); };
        row.OnCurrentColChange = [this](int c) { raised.push_back("col " + std::to_string(c)); };
        row.OnRefused = [this](const std::string& m) { refused.push_back(m); };
    }
    // The caret goes to the end of the text. The ASSERT stops the test if the model refuses the
    // text, so only texts meant to be accepted go through here.
    void type(int col, const std::string& text) {
        ASSERT_TRUE(row.eSearchChange(col, text, int(text.size())));
    }
    // std::exchange hands back what was recorded and leaves raised empty for the next check.
    std::vector<std::string> take() { return std::exchange(raised, {}); }
};

// restoreText sets texts without raising anything. Each non-empty plain text is prefixed with its
// column's field, in column order. A text that starts with "=" is a formula, and only the last
// formula is kept, after the prefixed parts. For example, {"=a", "x", "=b"} drops "=a" and gives
// "(30)x" followed by "=b".
TEST(SearchRowText, RestrictsEachColumnToItsFieldAndPutsTheLastFormulaLast) {
    struct Case {
        std::vector<std::string> texts;
        std::string want;
    } cases[] = {
        {{"smith", ">1990", ""}, "(12)smith(30)>1990"},
        {{"=a", "x", "=b"}, "(30)x=b"},
        {{"", "", ""}, ""},
        {{"", "", "=len(Name)>3"}, "=len(Name)>3"},
        {{"a=b", "", ""}, "(12)a=b"},  // only a leading "=" makes a formula
    };
    // A new Row for each case, so clear-enabled starts disabled every time.
    for (const Case& c : cases) {
        Row r;
        for (int col = 0; col < 3; ++col) r.row.restoreText(col, c.texts[size_t(col)]);
        EXPECT_EQ(r.row.buildSearchString(), c.want);
        // For each case, clear is enabled exactly when the built query is non-empty.
        EXPECT_EQ(r.row.isClearEnabled(), !c.want.empty()) << c.want;
    }

    // btnClear follows the texts, and the title with it, only when that changes.
    Row r;
    (void)r.row.buildSearchString();
    // Typing raises should-snapshot then query. The build that follows raises clear-changed
    // because clear turns on. The first build on empty texts raised nothing, and the repeated
    // build raises nothing either.
    r.type(1, "x");
    (void)r.row.buildSearchString();
    (void)r.row.buildSearchString();
    // Emptying the text turns clear off again, so the next build raises clear-changed a second
    // time.
    r.type(1, "");
    (void)r.row.buildSearchString();
    EXPECT_EQ(r.take(), (std::vector<std::string>{"should-snapshot", "query", "clear-changed",
                                                  "should-snapshot", "query", "clear-changed"}));
}

// Order starts on column 0, descending, and the typing goes into column 1. Only a plain word moves
// the order, and only when column 0 holds no text and the order was not chosen by a title click.
// The texts "#", "*mit" and "-smith" leave it where it was. In every case descending stays set.
TEST(SearchRowTyping, APlainSearchMovesTheOrderToItsColumnUnlessTheTitleChoseIt) {
    struct Case {
        const char* what;
        std::string text;
        std::string orderText;  // already in the order column (0)
        bool byTitle;
        int orderCol;
    } cases[] = {
        {"a word", "smith", "", false, 1},
        {"empty values", "#", "", false, 0},
        {"a scan", "*mit", "", false, 0},
        {"an exclusion", "-smith", "", false, 0},
        {"the order column searched already", "smith", "a", false, 0},
        {"chosen by a title click", "smith", "", true, 0},
    };
    for (const Case& c : cases) {
        Row r;
        // Column 0's text is restored before the order is set, so the model sees the order column
        // as already searched.
        r.row.restoreText(0, c.orderText);
        r.row.setOrder(0, true, c.byTitle);
        r.type(1, c.text);
        EXPECT_EQ(r.row.getOrderCol(), c.orderCol) << c.what;
        EXPECT_TRUE(r.row.getDescending()) << c.what;
        // Moving the order raises no event of its own: typing gives the same two events whether
        // the order moved or not.
        EXPECT_EQ(r.take(), (std::vector<std::string>{"should-snapshot", "query"})) << c.what;
    }
}

// Typed text arrives as UTF-8 and is stored in the code page. A refused text leaves the stored
// text as it was, raises no event, and sends one message to OnRefused. The message names the code
// point in U+ form.
TEST(SearchRowTyping, ACharacterTheCodePageCannotHoldIsRefusedAndNothingRuns) {
    Row r;
    r.type(0, "caf\xc3\xa9 \xe2\x82\xac");  // e acute and the euro sign are stored bytes
    EXPECT_EQ(r.row.edit(0).Text, "caf\xe9 \x80");
    (void)r.take();
    // The return value is false for a character the code page lacks, as it is for bytes that are
    // not UTF-8.
    EXPECT_FALSE(r.row.eSearchChange(0, "caf\xe2\x98\x83", 4));  // a snowman
    EXPECT_FALSE(r.row.eSearchChange(0, "bad \xff", 5));         // not UTF-8
    EXPECT_EQ(r.row.edit(0).Text, "caf\xe9 \x80");
    EXPECT_TRUE(r.take().empty());
    // There is one message for each refusal; only the first message's wording is checked.
    ASSERT_EQ(r.refused.size(), 2u);
    EXPECT_EQ(r.refused[0], "The search text holds a character that cannot be stored (U+2603).");
}

// Escape in column 1 clears every column and resets the order to column 0, ascending, not by
// title. Focus always goes to column 0 first. snapshot-request and query follow only when texts or
// order differed from that reset state.
TEST(SearchRowClearing, ClearsOnceWithASnapshotFirstAndOnlyWhenSomethingChanges) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        int orderCol;
        bool descending;
        bool changes;
    } cases[] = {
        {"descending with empty edits", {"", "", ""}, 0, true, true},
        {"another order column", {"", "", ""}, 2, false, true},
        {"texts", {"a", "", "#"}, 0, false, true},
        {"nothing to clear", {"", "", ""}, 0, false, false},
    };
    for (const Case& c : cases) {
        Row r;
        // With the view focused, the clear raises focus 0; compare the later Right key, which
        // moves columns without raising focus.
        r.row.ViewFocused = true;
        for (int col = 0; col < 3; ++col) r.row.restoreText(col, c.texts[size_t(col)]);
        r.row.setOrder(c.orderCol, c.descending, true);
        // Escape is clearing.
        EXPECT_TRUE(r.row.keyDown(1, key::kEscape));
        std::vector<std::string> want{"focus 0"};
        // Clearing raises snapshot-request, not the should-snapshot that typing raises, and raises
        // it before the query.
        if (c.changes) want.insert(want.end(), {"snapshot-request", "query"});
        EXPECT_EQ(r.take(), want) << c.what;
        EXPECT_EQ(r.row.getOrderCol(), 0) << c.what;
        EXPECT_FALSE(r.row.getDescending()) << c.what;
        EXPECT_FALSE(r.row.getOrderByTitle()) << c.what;
        EXPECT_EQ(r.row.buildSearchString(), "") << c.what;
        // A second clean finds nothing to change and returns false.
        EXPECT_FALSE(r.row.cleanSearch()) << c.what;
    }
}

TEST(SearchRowKeys, KeysMoveTheGridOrRaiseTheViewsCommands) {
    struct Case {
        int key;  // a virtual key, without modifier bits
        bool ctrl, shift;
        int col;
        int caret;  // in "abc"
        bool consumed;
        std::vector<std::string> raised;
    } cases[] = {
        {key::kReturn, false, false, 1, 0, true, {"open"}},
        {key::kPageUp, false, false, 1, 0, true, {"move 2"}},
        {key::kPageUp, true, false, 1, 0, true, {"move 4"}},
        {key::kPageDown, false, false, 1, 0, true, {"move 3"}},
        {key::kPageDown, true, false, 1, 0, true, {"move 5"}},
        {key::kHome, false, false, 1, 3, false, {}},
        {key::kHome, true, false, 1, 3, true, {"move 4"}},
        {key::kEnd, false, false, 1, 0, false, {}},
        {key::kEnd, true, false, 1, 0, true, {"move 5"}},
        {key::kUp, false, false, 1, 1, true, {"move 0"}},
        {key::kDown, false, false, 1, 1, true, {"move 1"}},
        {key::kLeft, false, false, 1, 0, true, {"col 0"}},
        {key::kLeft, false, false, 1, 1, false, {}},
        {key::kLeft, false, false, 0, 0, false, {}},
        {key::kRight, false, false, 1, 3, true, {"col 2"}},
        {key::kRight, false, false, 1, 2, false, {}},
        {key::kRight, false, false, 2, 3, false, {}},
        {key::kInsert, false, false, 1, 0, true, {"insert"}},
        {key::kInsert, true, false, 1, 0, false, {}},
        {key::kDelete, false, false, 1, 3, true, {"delete"}},
        {key::kDelete, false, false, 1, 1, false, {}},  // the edit deletes a character
        {key::kDelete, false, true, 1, 3, false, {}},
        {key::letter('A'), false, false, 1, 3, false, {}},
    };
    // Every case starts with "abc" in all three columns and its own caret, so consumed and raised
    // depend only on the key, the modifiers, the column and the caret.
    for (const Case& c : cases) {
        Row r;
        for (int col = 0; col < 3; ++col) r.row.restoreText(col, "abc");
        // The arguments are column, start and selection length, as the later "bc" selection shows
        // with start 1 and length 2.
        r.row.setCaret(c.col, c.caret, 0);
        // The index comes from pointer arithmetic on the array, so a failure names the row of the
        // table.
        const int index = int(&c - cases);
        // A false return leaves the key to the edit. From the table: Home and End move the grid
        // only with Ctrl. Left changes column only at caret 0 and not from column 0. Right changes
        // column only at caret 3, the end, and not from the last column. Delete raises delete only
        // at the end and without Shift.
        EXPECT_EQ(r.row.keyDown(c.col, key::code(c.key, c.shift, false, c.ctrl)), c.consumed)
            << "case " << index;
        EXPECT_EQ(r.take(), c.raised) << "case " << index;
    }

    // With a selection the caret is neither at the start nor at the end.
    Row r;
    r.row.restoreText(1, "abc");
    // Start 0 with length 3: the caret is at the start, but the selection keeps Left in the edit.
    r.row.setCaret(1, 0, 3);
    EXPECT_FALSE(r.row.keyDown(1, key::kLeft));
    // Start 3 with length 5 reaches past the 3-character text, so the length becomes 0 and Right
    // below sees the caret at the end.
    r.row.setCaret(1, 3, 5);  // clamped: nothing past the text is selected
    EXPECT_EQ(r.row.edit(1).SelLength, 0);
    // Moving to another column while the view has no focus: the grid's column, the tab stop.
    EXPECT_TRUE(r.row.keyDown(1, key::kRight));
    EXPECT_EQ(r.row.CurrentCol, 2);
    EXPECT_EQ(r.row.getLastFocused(), 2);
    EXPECT_TRUE(r.row.edit(2).TabStop);
    EXPECT_FALSE(r.row.edit(1).TabStop);
    // wmSelectAll only raises select-all; it adds nothing to the order of the events before it.
    r.row.wmSelectAll(2);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"col 2", "select-all"}));
}

TEST(SearchRowHint, ShowsForTheFirstElevenResetsWithoutASnapshotAndAddsNothing) {
    Row r;
    // Twelve resets in a row on one Row: the hint shows after the first eleven, and the twelfth
    // makes plain empty edits.
    for (int reset = 1; reset <= 12; ++reset) {
        r.row.resetGrayHint(false);
        r.row.setColumns({12, 30, 44});  // the reset then makes the edits
        EXPECT_EQ(r.row.isGrayHint(), reset <= 11) << reset;
        EXPECT_EQ(r.row.edit(0).Text, reset <= 11 ? "> Search here <" : "") << reset;
        EXPECT_EQ(r.row.edit(0).Gray, reset <= 11) << reset;
        // The hint text never goes into the query.
        EXPECT_EQ(r.row.buildSearchString(), "") << reset;
    }
    // None of the twelve resets raised an event, because each was made without a snapshot.
    EXPECT_TRUE(r.take().empty());

    // Each action below removes the hint. A query is raised only if the action also leaves text.
    struct Case {
        const char* what;
        std::function<void(TZTSearchRowModel&)> act;
        std::string query;
    } cases[] = {
        {"a reset with a snapshot", [](TZTSearchRowModel& m) { m.resetGrayHint(true); }, ""},
        {"a key", [](TZTSearchRowModel& m) { m.keyDown(0, key::letter('A')); }, ""},
        {"a text set", [](TZTSearchRowModel& m) { m.setSearch(1, "x"); }, "(30)x"},
        {"an operator", [](TZTSearchRowModel& m) { m.operInsert(7); }, "(12)#"},
    };
    for (const Case& c : cases) {
        Row h;
        // A single reset, so the hint shows before the action.
        h.row.resetGrayHint(false);
        h.row.setColumns({12, 30, 44});
        // Clearing is no change while only the hint shows.
        EXPECT_FALSE(h.row.cleanSearch()) << c.what;
        c.act(h.row);
        EXPECT_FALSE(h.row.isGrayHint()) << c.what;
        EXPECT_FALSE(h.row.edit(0).Gray) << c.what;
        EXPECT_EQ(h.row.buildSearchString(), c.query) << c.what;
        // Removing the hint alone starts no query.
        const int queries = int(std::count(h.raised.begin(), h.raised.end(), "query"));
        // The key 'A' removes the hint but types nothing into the model. operInsert(7) puts "#"
        // into column 0, the current column, which gives "(12)#".
        EXPECT_EQ(queries, c.query.empty() ? 0 : 1) << c.what;
    }
}

TEST(SearchRowOperators, TheMenuInsertsItsTextAtTheCaretOfTheCurrentColumn) {
    std::vector<std::string> captions;
    // The captions in menu order; operInsert takes an index into this list. Index 4 inserts "**",
    // index 0 inserts "+" and index 7 inserts "#".
    for (const qv::TOperItem& item : qv::kMenuOper) captions.push_back(item.caption);
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Or +", "Less -", "And &&", "Scan *", "Full scan **",
                                        "Greater or equal  >", "Less or equal <", "Empty #"}));
    Row r;
    r.row.CurrentCol = 1;
    r.row.restoreText(1, "abcd");
    r.row.setCaret(1, 1, 2);  // "bc" selected
    // The insert replaces the "bc" selection with "**", and the caret ends up after it, at 3.
    ASSERT_TRUE(r.row.operInsert(4));
    EXPECT_EQ(r.row.edit(1).Text, "a**d");
    EXPECT_EQ(r.row.edit(1).SelStart, 3);
    // The second insert goes in at caret 3, after "**" and before "d".
    ASSERT_TRUE(r.row.operInsert(0));
    EXPECT_EQ(r.row.edit(1).Text, "a**+d");
    // Each insert raises should-snapshot then query, as typing does.
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{"should-snapshot", "query", "should-snapshot", "query"}));
    // Without a list or a current column nothing is inserted.
    r.row.CurrentCol = -1;
    EXPECT_FALSE(r.row.operInsert(0));
    r.row.CurrentCol = 0;
    // With Valid false, appendSearch and operInsert both return false and raise nothing.
    r.row.Valid = false;
    EXPECT_FALSE(r.row.appendSearch("x"));
    EXPECT_FALSE(r.row.operInsert(8));
    EXPECT_TRUE(r.take().empty());
}

TEST(SearchRowPlacement, EachEditLiesOverItsCellOfTheSearchRowOrIsHidden) {
    qv::TListGridModel grid;
    grid.setDefaultRowHeight(20);
    grid.setColCount(3);
    grid.setRowCount(40);
    grid.setFixedRows(2);
    grid.wmSize(250, 300);
    // Row 0 is the search row, and its edits take its height of 24.
    grid.setRowHeight(0, 24);  // the search row is taller
    grid.setColWidth(0, 80);
    grid.setColWidth(1, 150);
    grid.setColWidth(2, 90);
    Row r;
    r.row.updateSearchPos(grid, 0);
    // Left is 81: column 0 is 80 wide, plus one pixel. Width 150 and height 24 come from column 1
    // and row 0.
    EXPECT_EQ(r.row.edit(1).Bounds, (qv::TGridPixels{81, 0, 150, 24}));
    // Column 2 starts at 81 + 150 + 1 = 232 in a grid 250 wide, so only 18 pixels show, yet the
    // edit is visible.
    EXPECT_TRUE(r.row.edit(2).Visible);  // partly in sight
    // Column 0 is resized and then scrolled out of view by making column 1 the left column, so its
    // edit must be hidden.
    grid.sizeColumnByHand(0, 40);
    grid.setLeftCol(1);
    r.row.updateSearchPos(grid, 0);
    EXPECT_FALSE(r.row.edit(0).Visible);
    for (int col = 1; col < 3; ++col) {
        EXPECT_TRUE(r.row.edit(col).Visible) << col;
        EXPECT_EQ(r.row.edit(col).Bounds, grid.cellRect(col, 0)) << col;
    }
    // Column 1 now starts at 0 and is 150 wide, so column 2 starts at 151.
    EXPECT_EQ(r.row.edit(2).Bounds.left, 151);
}

// What users can type, given to a real list: an answer, never a crash.
TEST(SearchRowEngine, TypedTextsNarrowARealListAndBadOnesGiveAnEmptyOne) {
    // Five names. The last is written like a field group with a number too large to be a field.
    ListDatabase db({"smith", "smithers", "jones", "olav", "(99999999999)"});
    ZTList list(nullptr, nullptr, false, 20, 200, 500);
    // Two columns: column 0 searches the name field, column 1 the town field.
    Row r({db.name, db.town});
    // A 10000-character name matches nothing and still gives an answer.
    const std::string tenThousand(10000, 'x');
    struct Case {
        std::string name, town;
        Names want;
    } cases[] = {
        {"smi", "", {"smith", "smithers"}},
        {"", "osl", {"(99999999999)", "jones", "olav", "smith", "smithers"}},
        {"", "=1", {"(99999999999)", "jones", "olav", "smith", "smithers"}},
        {tenThousand, "", {}},
        {"\"smi", "", {}},  // an open quote runs to the end of the text
        // A bracket that opens no field group is text, which folding passes over.
        {"(smi", "", {"smith", "smithers"}},
        {"smi(", "", {"smith", "smithers"}},
        // A field number too large to be one is text too: it finds the name written so.
        {"(99999999999)", "", {"(99999999999)"}},
        {"", "(99999999999)", {}},
    };
    // One Row serves all cases; both columns are restored each time, so no text carries over.
    for (const Case& c : cases) {
        r.row.restoreText(0, c.name);
        r.row.restoreText(1, c.town);
        const std::string text = r.row.buildSearchString();
        // The failure message keeps only the first 40 characters, so the 10000-character query
        // stays out of the output.
        EXPECT_EQ(db.query(&list, text), c.want) << text.substr(0, 40);
    }
}

}  // namespace
