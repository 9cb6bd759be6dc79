// The record view's rows, keys, editing, menus, drags and writes over real databases.
#include <sys/wait.h>
#include <unistd.h>

#include "rec_view_fixture.h"
#include "ui/record/zt_rec_texts.h"
#include "ui/snapshot/zt_photo.h"
#include "ztdb/date_order_pin.h"

using namespace qv;
using namespace qv::test;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// A record object outside the view, with a null set, edits the stored record directly, so the view
// later loads a record that has no values at all.
TEST_F(RecViewFixture, ARecordWithoutValuesShowsOnlyTheNewFieldRow) {
    const uint32_t id = db->record({{"Name", "x"}});
    ZTRecord r(file(), static_cast<const ZTSet*>(nullptr), file()->getFieldCache(), nullptr);
    r.read(id);
    // Removes value 0, the record's only value; the test takes a nonzero result from write as a
    // successful store.
    ASSERT_TRUE(r.removeValue(0));
    ASSERT_NE(r.write(nullptr), 0);
    show(id, 0);
    EXPECT_EQ(view->valueCount(), 0);
    // The grid keeps one row even with no values: the new-field row, so the row count is
    // valueCount() plus one.
    EXPECT_EQ(view->grid().getRowCount(), 1);
    EXPECT_TRUE(host.newFieldShown);
    EXPECT_FALSE(host.editorShown);
    // Up on row 0 is handled (true) but the current row stays 0, as there is no row above it.
    EXPECT_TRUE(view->gridKeyDown(key::kUp));
    EXPECT_EQ(view->currentRow(), 0);
}

TEST_F(RecViewFixture, RowHeightsFollowTheLinesUpToTen) {
    std::string fourteen = "1";
    // Joins "1" to "14" with kBreak between them, giving fourteen lines.
    for (int i = 2; i <= 14; ++i) fourteen += kBreak + std::to_string(i);
    const uint32_t id = db->record(
        {{"Name", "x"}, {"Notes", fourteen}, {"Other", "a" + std::string(1, kBreak) + "b"}});
    show(id, 0);
    const int line = measure.height;
    ASSERT_EQ(view->valueCount(), 3);
    // Each value row is lines × measure.height + 4, with lines capped at ten: Name has 1 line,
    // Notes 14 capped to 10, and Other 2.
    EXPECT_EQ(view->grid().getRowHeight(0), line + 4);
    EXPECT_EQ(view->grid().getRowHeight(1), 10 * line + 4);
    EXPECT_EQ(view->grid().getRowHeight(2), 2 * line + 4);
    // Before any font update the new-field row has kDefaultRowHeight; after updateFonts below it
    // follows the line height + 4 like the value rows.
    EXPECT_EQ(view->grid().getRowHeight(3), TZTRecViewModel::kDefaultRowHeight);
    // A third line typed into the value makes its row grow at once.
    view->grid().setCurrent(2, 2);
    // Caret at the end of the text, so the typed break and "c" become a third line: 3 × line + 4.
    host.caret = host.editorLength();
    type(std::string(1, kBreak) + "c");
    EXPECT_EQ(view->grid().getRowHeight(2), 3 * line + 4);
    // Emptied, a value keeps one line.
    setEditor("");
    EXPECT_EQ(view->grid().getRowHeight(2), line + 4);
    // A taller font: every row follows it, the new field's too.
    measure.height = 24;
    view->updateFonts();
    // With a 24-pixel line: 24 + 4 = 28 for one line, and Notes stays capped at 10 × 24 + 4 = 244.
    EXPECT_EQ(view->grid().getRowHeight(0), 28);
    EXPECT_EQ(view->grid().getRowHeight(1), 10 * 24 + 4);
    EXPECT_EQ(view->grid().getRowHeight(3), 28);
}

TEST_F(RecViewFixture, AHugeValueIsTenLinesHighAndKeptWhole) {
    std::string lines = "0";
    // Three hundred lines, "0" to "299", far past the ten-line cap.
    for (int i = 1; i < 300; ++i) lines += kBreak + std::to_string(i);
    // One line of 100000 characters.
    const std::string wide(100000, 'w');
    const uint32_t id = db->record({{"Name", "x"}, {"Lines", lines}, {"Wide", wide}});
    show(id, 0);
    EXPECT_EQ(view->grid().getRowHeight(1), 10 * measure.height + 4);
    view->grid().setCurrent(2, 2);
    // The editor gets the wide value whole, every character of it.
    EXPECT_EQ(host.text.size(), wide.size());
    type("!");
    ASSERT_TRUE(view->write(&batch));
    // The write stores the untouched 300-line value byte for byte and the wide one with the typed
    // character after it.
    EXPECT_EQ(stored(id)[1].second, lines);
    EXPECT_EQ(stored(id)[2].second, wide + "!");
}

TEST_F(RecViewFixture, AFiveHundredTwentyValueRecordShowsFiveHundredAndKeepsAll) {
    Values values;
    // Fifty-two fields, F100 to F151, with ten values each; the value at index i holds the text of
    // i, since f × 10 + v counts 0 to 519.
    for (int f = 0; f < 52; ++f)
        for (int v = 0; v < 10; ++v)
            values.emplace_back("F" + std::to_string(100 + f), std::to_string(f * 10 + v));
    const uint32_t id = db->record(values);
    show(id, 0);
    EXPECT_LT(view->valueCount(), 60);  // loaded as they come into sight
    // Ctrl+End loads rows down to the end but the view stops at 500 values, and the current row
    // becomes 500, the new-field row after them.
    EXPECT_TRUE(view->gridKeyDown(key::kCtrlBit | key::kEnd));
    EXPECT_EQ(view->valueCount(), 500);
    EXPECT_EQ(view->currentRow(), 500);
    // Column 2, row 3: the fourth value of F100.
    view->grid().setCurrent(2, 3);
    setEditor("changed");
    ASSERT_TRUE(view->write(&batch));
    const auto after = stored(id);
    // All 520 values survive the write, the twenty never loaded too; index 519 still holds "519".
    ASSERT_EQ(after.size(), 520u);
    EXPECT_EQ(after[3].second, "changed");
    EXPECT_EQ(after[519].second, "519");
}

// Delete, Insert, a drag and the insert menu change nothing on a read-only view.
void expectReadOnly(RecViewFixture& t, uint32_t id) {
    ASSERT_TRUE(t.view->isReadOnly());
    // The row texts before any attempt, compared with those after all of them.
    const auto before = t.rows();
    t.view->grid().setCurrent(2, 1);
    // Each key is handled (true) yet must change no row.
    EXPECT_TRUE(t.view->gridKeyDown(key::kDelete));
    EXPECT_TRUE(t.view->gridKeyDown(key::kInsert));
    EXPECT_TRUE(t.view->gridKeyDown(key::kCtrlBit | key::kReturn));
    // A drag of row 2 onto row 1 is refused and its drop changes nothing.
    t.view->beginDrag(2);
    EXPECT_FALSE(t.view->acceptsDrop(1, false));
    t.view->dragDrop(1, false);
    EXPECT_FALSE(t.view->menuAllowInsert());
    // The menu actions are called directly even though menuAllowInsert says no; each must still
    // leave rows and record alone.
    t.view->menuDoDate();
    t.view->menuDoUnique();
    t.view->menuDoFile();  // no chooser opens: none is expected
    t.view->menuDoInsertAnother();
    EXPECT_EQ(t.rows(), before);
    EXPECT_FALSE(t.view->isModified());
    EXPECT_FALSE(t.host.linkEnabled);
    // The stored record keeps as many values as rows were shown before.
    EXPECT_EQ(t.stored(id).size(), before.size());
}

TEST_F(RecViewFixture, TrashSetsAndDatabasesWithoutWriteAccessAreReadOnly) {
    const uint32_t people = db->set("People", {"Name"});
    // A trash set of People; the record belongs only to it.
    const uint32_t bin = db->trash(people, "People trash");
    const uint32_t id = db->record({{"Name", "Ann"}, {"Phone", "1"}, {"Mail", "a@b.c"}}, {bin});
    show(id, bin);
    EXPECT_TRUE(view->isTrash());
    expectReadOnly(*this, id);

    // Clears the 1 bit of the access mask and keeps the rest; the People view, not a trash, must
    // still be read-only.
    file()->setAccess(15 & ~1u);
    show(id, people);
    EXPECT_FALSE(view->isTrash());
    expectReadOnly(*this, id);
    // Full access again for what the fixture does afterwards.
    file()->setAccess(15);
}

TEST_F(RecViewFixture, ASnapshotComesBackToTheValueOrToTheFieldsLastValue) {
    const uint32_t id = db->record(
        {{"Name", "Ann"}, {"Phone", "1"}, {"Phone", "2"}, {"Phone", "3"}, {"Mail", "m"}});
    show(id, 0);
    view->grid().setCurrent(2, 3);  // the third Phone
    ZTPhoto photo(phWrite);
    photo.reset(phWrite, 4);
    // The view writes its position into the photo; the reset empties the view before it is shown
    // again from that photo.
    view->snapshot(&photo);
    view->reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    show(id, 0, &photo);
    EXPECT_EQ(view->currentRow(), 3);
    EXPECT_TRUE(view->isSnapshotUsed());

    // The third value is gone: the field's last value.
    {
        ZTRecord r(file(), static_cast<const ZTSet*>(nullptr), file()->getFieldCache(), nullptr);
        r.read(id);
        // Index 3 is the third Phone, the value the photo points at.
        ASSERT_TRUE(r.removeValue(3));
        ASSERT_NE(r.write(nullptr), 0);
    }
    show(id, 0, &photo);
    // With that value gone the view lands on Phone's last remaining value: row 2, sequence 1, the
    // second Phone counted from 0.
    EXPECT_EQ(view->currentRow(), 2);
    EXPECT_EQ(view->getCurrentSequence(), 1);

    // The whole field is gone: the row stays where a reset puts it.
    ASSERT_TRUE(file()->deleteValues(id, db->field("Phone"), nullptr));
    view->grid().setCurrent(2, 1);
    show(id, 0, &photo);
    EXPECT_EQ(view->currentRow(), 0);
}

TEST_F(RecViewFixture, DatesAreStoredInTheStoredFormAndShownInTheUsersOrder) {
    struct Case {
        bool dayFirst;
        const char* shown;
        const char* stored;
    };
    for (const Case& c : {Case{true, "01/02/2003", "2003/02/01 00:00:00"},
                          Case{false, "01/02/2003", "2003/01/02 00:00:00"}}) {
        // Pins the date order for the scope of one case only.
        DateOrderPin pin(c.dayFirst);
        const uint32_t id = showForm({{"Name", "Ann"}, {"Born", ""}});
        view->grid().setCurrent(2, 1);
        // The same text is read as day/month when dayFirst and month/day otherwise, and stored
        // year first: "1/2/2003" becomes 2003/02/01 or 2003/01/02.
        type("1/2/2003");
        ASSERT_TRUE(view->write(&batch));
        EXPECT_EQ(stored(id)[1].second, c.stored) << c.dayFirst;
        show(id, view->getSetID());
        // Read back, the date shows in the pinned order with two-digit day and month.
        EXPECT_EQ(view->getDisplayText(1), c.shown) << c.dayFirst;
    }
}

TEST_F(RecViewFixture, AFormulaTypedThenEnterStoresItsResult) {
    const uint32_t id = showForm({{"Name", "Ann"}, {"Sum", ""}});
    view->grid().setCurrent(2, 1);
    type("=1+2");
    // Enter evaluates the text after "=" and puts the result in the editor: 1+2 gives "3".
    EXPECT_TRUE(view->reLinerKeyDown(key::kReturn));
    EXPECT_EQ(host.text, "3");
    ASSERT_TRUE(view->write(&batch));
    EXPECT_EQ(stored(id)[1].second, "3");

    // One that does not compile keeps its text and says so.
    type("x");
    setEditor("=1+");
    // One OK warning box is expected, answered OK, when the formula "=1+" fails.
    dialogs.expectMessageBox(kBoxResultOk, kBoxOk | kBoxIconWarning);
    EXPECT_TRUE(view->reLinerKeyDown(key::kReturn));
    // The formula that failed stays as the value's text.
    EXPECT_EQ(view->getVal(1), "=1+");
}

TEST_F(RecViewFixture, DeleteEmptiesThenRemovesButKeepsTheOnlyFixedValue) {
    const uint32_t people = db->set("People", {"Name"});
    const uint32_t target = db->record({{"Name", "Target"}}, {people});
    const uint32_t id = db->record({{"Name", "Ann"}, {"Phone", "1"}, {"Phone", "2"}}, {people});
    show(id, people);
    // Boss is inserted at row 3 and linked to Target in People; the write stores that link.
    ASSERT_TRUE(view->createLink(view->insertField(db->field("Boss"), 3), target, people, true));
    ASSERT_TRUE(view->write(&batch));
    show(id, people);
    ASSERT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Phone=1", "Phone=2", "Boss=Target"}));

    view->grid().setCurrent(2, 1);
    // Delete in the editor is not handled by the view (false): it is left to the editor, which
    // deletes characters.
    EXPECT_TRUE(view->reLinerKeyDown(key::kDelete) == false);  // the editor deletes characters
    // The first removal empties the value; the second, on the empty value, removes its row.
    view->removeCurrentValue();
    EXPECT_EQ(view->getVal(1), "");
    view->removeCurrentValue();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Phone=2", "Boss=Target"}));

    // The only value of a fixed field stays, empty.
    view->grid().setCurrent(2, 0);
    // Name belongs to People, so its only value stays as an empty row after both removals.
    view->removeCurrentValue();
    view->removeCurrentValue();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=", "Phone=2", "Boss=Target"}));

    // A link becomes a plain empty value.
    view->grid().setCurrent(2, 2);
    // The editor is read-only on a link value.
    EXPECT_TRUE(host.readOnly);
    view->removeCurrentValue();
    // Removal turns the link into a plain value of kind 0 with empty text.
    EXPECT_EQ(view->getValueKind(2), 0);
    EXPECT_EQ(view->getVal(2), "");
    ASSERT_TRUE(view->write(&batch));
    // Neither the empty Name nor the emptied Boss is stored; only Phone=2 remains.
    EXPECT_EQ(stored(id), (Values{{"Phone", "2"}}));
}

TEST(UniqueNumber, AddsOneInDecimalAtAnyLength) {
    // A null string counts as no number yet and gives "1".
    EXPECT_EQ(nextUniqueNumber(nullptr), "1");
    EXPECT_EQ(nextUniqueNumber("12"), "13");
    EXPECT_EQ(nextUniqueNumber("0"), "1");
    EXPECT_EQ(nextUniqueNumber("99"), "100");
    // The carry is done on decimal digits, past any fixed integer width: the result gains a digit.
    EXPECT_EQ(nextUniqueNumber("9999999999999999999999999"), "10000000000000000000000000");
    // Any non-digit, an empty string or a sign gives an empty result.
    EXPECT_EQ(nextUniqueNumber("12a"), "");
    EXPECT_EQ(nextUniqueNumber(""), "");
    EXPECT_EQ(nextUniqueNumber("-3"), "");
}

TEST_F(RecViewFixture, UniqueNumberTakesTheGreatestStoredValuePlusOne) {
    struct Case {
        std::vector<std::string> others;
        std::string expected;  // empty: nothing inserted
    };
    const Case cases[] = {
        {{"7", "12"}, "13"},
        {{"7", "12a"}, ""},
        {{}, "1"},
        {{"9999999999999999999999999"}, "10000000000000000000000000"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own field, so numbers stored in earlier cases do not count.
        const std::string field = "Serial" + std::to_string(n++);
        // Other records hold the field's values; numerically 12 beats 7, while one value that is
        // no number makes the menu insert nothing.
        for (const std::string& v : c.others) db->record({{"Name", "x"}, {field, v}});
        const uint32_t id = showForm({{"Name", "Ann"}, {field, ""}});
        view->grid().setCurrent(2, 1);
        view->menuDoUnique();
        const auto after = stored(id);
        if (c.expected.empty()) {
            EXPECT_EQ(after.size(), 1u) << field;  // the empty value was never stored
        } else {
            ASSERT_EQ(after.size(), 2u) << field;
            EXPECT_EQ(after[1].second, c.expected) << field;
            // menuDoUnique stores the value itself, so the view is left unmodified.
            EXPECT_FALSE(view->isModified());
        }
    }
    // A value there already: the number goes into a new value of the field.
    const uint32_t id = db->record({{"Name", "Bo"}, {"Serial0", "5"}});
    show(id, 0);
    view->grid().setCurrent(2, 1);
    view->menuDoUnique();
    EXPECT_EQ(stored(id), (Values{{"Name", "Bo"}, {"Serial0", "5"}, {"Serial0", "14"}}));
}

TEST_F(RecViewFixture, TwoProcessesAskingAtOnceGetTwoNumbers) {
    // 41 is the greatest stored Serial, so the two children must get 42 and 43.
    db->record({{"Name", "x"}, {"Serial", "41"}});
    const uint32_t form = db->set("Form", {"Name", "Serial"});
    const uint32_t a = db->record({{"Name", "A"}}, {form});
    const uint32_t b = db->record({{"Name", "B"}}, {form});
    const std::string base = db->base();
    // Both children wait on this pipe until the parent writes one byte for each, so their calls
    // start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (uint32_t id : {a, b}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            ZTFile own(base.c_str());
            // Each failing step exits with its own code, so the parent's status check shows which
            // one failed.
            if (own.open(3, false) != 3) ::_exit(2);
            FakeTimerService t;
            // Any dialog in a child counts as a failure and exits with 3.
            ScriptedDialogs d{[](const std::string&) { ::_exit(3); }};
            FakeHost h;
            FakeMeasure m;
            ZTFileCache fc;
            ZTRefreshInfo info;
            TZTRecViewModel v(t, d, h, m);
            v.grid().wmSize(400, 600);
            // Refresh notices go into the child's local info; freeing is a no-op.
            v.OnAllocRefresh = [&] { return &info; };
            v.OnFreeRefresh = [](ZTRefreshInfo*) {};
            own.setAccess(15);
            v.reset(&own, id, form, &fc, own.getFieldCache(), nullptr);
            v.grid().setCurrent(2, 1);
            char go = 0;
            // Blocks until the parent's byte arrives.
            if (::read(gate[0], &go, 1) != 1) ::_exit(4);
            v.menuDoUnique();
            ::_exit(v.isModified() ? 5 : 0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    // One byte per child.
    const char go[2] = {1, 1};
    ASSERT_EQ(::write(gate[1], go, 2), 2);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        // Each child must exit 0: its number written and nothing left modified.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> got = {stored(a).at(1).second, stored(b).at(1).second};
    // Sorted, since which child gets which number is not fixed.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"42", "43"}));
}

// One drag attempt: the access mask, source row, target row, which half of the target, and the
// cursor dragOver must give.
struct DragCase {
    const char* what;
    uint32_t access;
    int source, row;
    bool lower;
    int cursor;  // 0: refused
};

TEST_F(RecViewFixture, DragRules) {
    // Rows: 0 Name, 1 Name | 2 Phone, 3 Phone | 4 Mail | 5 Note
    const uint32_t people = db->set("People", {"Name", "Phone"});
    const uint32_t id = db->record({{"Name", "A"},
                                    {"Name", "B"},
                                    {"Phone", "1"},
                                    {"Phone", "2"},
                                    {"Mail", "m"},
                                    {"Note", "n"}},
                                   {people});
    // Access 11 is 15 with the 4 bit cleared, the cases marked without S: a value may move within
    // its field's run, onto the lower half of the row just above or the upper half of the row just
    // below.
    const DragCase cases[] = {
        {"the first field's run never moves", 15, 1, 4, false, 0},
        {"nothing above the first run's end", 15, 4, 0, true, 0},
        {"nor on its last row's upper half", 15, 4, 1, false, 0},
        {"its lower half takes it", 15, 4, 1, true, TZTRecViewModel::crDragDown},
        {"an upper half shows -3", 15, 5, 2, false, TZTRecViewModel::crDragUp},
        {"without S: within the run", 11, 3, 2, false, TZTRecViewModel::crDragUp},
        {"without S: not into another run", 11, 3, 4, true, 0},
        {"without S: the row above the run, lower half", 11, 2, 1, true,
         TZTRecViewModel::crDragDown},
        {"without S: the row above the run, upper half", 11, 2, 1, false, 0},
        {"without S: the row below the run, upper half", 11, 2, 4, false,
         TZTRecViewModel::crDragUp},
        {"without S: the row below the run, lower half", 11, 2, 4, true, 0},
    };
    show(id, people);
    for (const DragCase& c : cases) {
        // Each case sets its own access before the drag, and endDrag clears the drag for the next
        // case.
        file()->setAccess(c.access);
        view->beginDrag(c.source);
        EXPECT_EQ(view->dragOver(c.row, c.lower), c.cursor) << c.what;
        view->endDrag();
    }
    file()->setAccess(15);
}

TEST_F(RecViewFixture, DropsMoveValuesAndTheCurrentRowFollows) {
    const uint32_t people = db->set("People", {"Name"});
    const uint32_t id =
        db->record({{"Name", "A"}, {"Phone", "1"}, {"Mail", "m"}, {"Note", "n"}}, {people});
    show(id, people);
    const auto before = rows();
    // Its own upper half: nothing.
    view->grid().setCurrent(2, 2);
    // Dropped on its own upper half the row would stay where it is, so nothing changes and the
    // drag ends with source -1.
    view->beginDrag(2);
    view->dragDrop(2, false);
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(view->isModified());
    EXPECT_EQ(view->getDragSource(), -1);
    // Below the last row: last, outside the structure; the current row goes with it.
    view->beginDrag(1);
    view->grid().setCurrent(2, 1);
    // Phone goes after Note; row 1 was current, so the current row follows Phone to row 3.
    view->dragDrop(view->newFieldRow(), false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=A", "Mail=m", "Note=n", "Phone=1"}));
    EXPECT_EQ(view->currentRow(), 3);
    // Up onto Mail's upper half: the rows between shift down, and so does a current one there.
    view->grid().setCurrent(2, 2);
    view->beginDrag(3);
    // Phone from row 3 lands at row 1 and Mail and Note shift down; Note was current at row 2 and
    // is now at row 3.
    view->dragDrop(1, false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=A", "Phone=1", "Mail=m", "Note=n"}));
    EXPECT_EQ(view->currentRow(), 3);
    ASSERT_TRUE(view->write(&batch));
    // The written order is the order the view shows.
    EXPECT_EQ(stored(id), (Values{{"Name", "A"}, {"Phone", "1"}, {"Mail", "m"}, {"Note", "n"}}));
}

TEST_F(RecViewFixture, DocumentWithThreeFilesGivesThreeValuesInOrder) {
    showForm({{"Name", "Ann"}, {"Files", ""}, {"Mail", "m"}});
    view->grid().setCurrent(2, 1);
    // The chooser returns three paths: the first fills the empty Files value and the other two
    // follow as new Files values, before Mail.
    dialogs.expectOpenFiles({"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"});
    view->menuDoFile();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Files=/tmp/a.txt", "Files=/tmp/b.txt",
                                                "Files=/tmp/c.txt", "Mail=m"}));
    // The chooser was opened to take several files.
    EXPECT_TRUE(dialogs.shown().at(0).chooser.multiple);
}

TEST_F(RecViewFixture, TheLinkMenuWithoutUserSetsOffersNoneAndTheRecentRecords) {
    const uint32_t ann = db->record({{"Name", "Ann"}, {"Town", "Oslo"}, {"Phone", "1"}});
    const uint32_t bo = db->record({{"Name", "Bo"}, {"Town", "Bergen"}});
    const uint32_t cy = db->record({{"Name", "Cy"}});
    // Offers Bo, Ann and Cy as recent records, each with set 0.
    view->OnRequestRecentRecords = [&](ZTArray<uint32_t>* recs, ZTArray<uint32_t>* sets) {
        for (uint32_t r : {bo, ann, cy}) {
            recs->add(r, true);
            sets->add(0, true);
        }
    };
    show(ann, 0);
    const std::vector<TRecLinkItem> items = view->linkMenu();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, TRecLinkItem::eKind::none);
    EXPECT_EQ(items[0].caption, "<none>");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].kind, TRecLinkItem::eKind::separator);
    // Bo's Name and Town joined by a comma and a space.
    EXPECT_EQ(items[2].caption, "Bo, Bergen");
    EXPECT_EQ(items[3].caption, "Cy");

    // Choosing one links the current value, into a new value when it holds text.
    view->grid().setCurrent(2, 2);
    // Row 2 holds Phone=1, so the link goes into a new Phone value after it, shown with Bo's name.
    view->linkMenuChoose(items[2]);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Town=Oslo", "Phone=1", "Phone=Bo"}));
    EXPECT_EQ(view->getValueKind(3), ZTRecord::kKindLink);
    ASSERT_TRUE(view->write(&batch));
    // After the write the stored link points at Bo.
    EXPECT_EQ(view->record()->getLinkID(3), bo);
}

TEST_F(RecViewFixture, UserSetsAreOfferedByName) {
    db->set("Firms", {"Name"});
    db->set("Clients", {"Name"});
    const uint32_t id = db->record({{"Name", "Ann"}});
    show(id, 0);
    std::vector<std::string> captions;
    for (const TRecLinkItem& item : view->linkMenu()) captions.push_back(item.caption);
    // With user sets present the menu lists them, sorted by name, and nothing else.
    EXPECT_EQ(captions, (std::vector<std::string>{"Clients", "Firms"}));
}

TEST_F(RecViewFixture, ANewRecordJoinsItsSetAndItsListHearsOfIt) {
    const uint32_t people = db->set("People", {"Name"});
    db->record({{"Name", "Old"}}, {people});
    // A list view on People that loads in the background; ends counts each finished query.
    TZTListViewModel list(timers);
    wireList(list);
    int ends = 0;
    list.OnQueryEnd = [&] { ++ends; };
    list.grid().wmSize(300, 300);
    list.reset(file(), people, file()->getFieldCache(), nullptr, false, 0, true, false);
    // Waits up to 20 seconds for the first query to end, then lets the queued messages run.
    ASSERT_TRUE(pump.runUntil([&] { return ends > 0; }, std::chrono::seconds(20)));
    pump.processMessages();
    EXPECT_EQ(list.getRecordCount(), 1);

    // Record ID 0 shows a new record for People, with one empty value of the set's field.
    show(0, people);
    ASSERT_EQ(view->valueCount(), 1);  // the set's field, empty
    type("New");
    ZTRefreshInfo notice;
    // The write collects the change into notice, which is later handed to the list.
    ASSERT_TRUE(view->write(&notice));
    const uint32_t id = view->getCurrentRecordID();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(db->setsOf(id), std::vector<uint32_t>{people});
    // The notice names the new record in this file.
    EXPECT_NE(notice.find(file(), id), ZTRefreshInfo::kNone);
    const int before = ends;
    list.refresh(&notice, nullptr);
    // The refresh runs a new query; the list then counts two records.
    ASSERT_TRUE(pump.runUntil([&] { return ends > before; }, std::chrono::seconds(20)));
    pump.processMessages();
    EXPECT_EQ(list.getRecordCount(), 2);
}

TEST_F(RecViewFixture, AWriteAfterAnotherProcessDeletedTheRecordWarnsAndKeepsTheEdits) {
    const uint32_t id = db->record({{"Name", "Ann"}, {"Phone", "1"}});
    show(id, 0);
    view->grid().setCurrent(2, 1);
    setEditor("2");
    {
        // A second handle on the same base deletes the record, as another process would.
        ZTFile other(db->base().c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        ASSERT_TRUE(other.deleteRecord(id, nullptr));
    }
    // One OK warning with kWriteGone, answered OK.
    dialogs.expectMessageBox(kBoxResultOk, kBoxOk | kBoxIconWarning, kWriteGone);
    // The write fails and the edit stays: modified in the view and the host, with "2" still shown.
    EXPECT_FALSE(view->write(&batch));
    EXPECT_TRUE(view->isModified());
    EXPECT_TRUE(host.modified);
    EXPECT_EQ(view->getVal(1), "2");
}

TEST_F(RecViewFixture, AResetOnTheRecordShownKeepsItsEditsAndUndoDropsThem) {
    const uint32_t id = db->record({{"Name", "Ann"}, {"Phone", "1"}});
    const uint32_t other = db->record({{"Name", "Bo"}});
    show(id, 0);
    int changes = 0;
    view->OnRecordChange = [&] { ++changes; };
    view->grid().setCurrent(2, 1);
    setEditor("2");
    // The first edit raises one change event.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(host.modified);
    // Showing the same record again keeps the unwritten edit.
    show(id, 0);
    EXPECT_EQ(view->getVal(1), "2");
    EXPECT_TRUE(view->isModified());
    // undo goes back to the stored "1" and clears the host's modified flag.
    view->undo();
    EXPECT_EQ(view->getVal(1), "1");
    EXPECT_FALSE(host.modified);
    // Another record drops what a caller did not write first.
    setEditor("3");
    show(other, 0);
    EXPECT_FALSE(view->isModified());
}

TEST_F(RecViewFixture, TheNewFieldRowMakesFieldsByFoldedName) {
    const uint32_t id = db->record({{"Name", "Ann"}});
    show(id, 0);
    host.focus = TRecViewHost::eFocus::newField;
    // Neither "..." nor blanks gives a field: Enter is handled and the value count stays 1.
    for (const char* name : {"...", "  "}) {
        host.newField = name;
        EXPECT_TRUE(view->newFieldKeyDown(key::kReturn));
        EXPECT_EQ(view->valueCount(), 1) << name;
    }
    // The lower-case name "phone" gives a row for Phone, the field created just below.
    host.newField = "phone";
    db->field("Phone");
    EXPECT_TRUE(view->newFieldKeyDown(key::kReturn));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Phone="}));
    EXPECT_EQ(view->currentRow(), 1);
    EXPECT_EQ(host.focus, TRecViewHost::eFocus::editor);
    EXPECT_EQ(host.newField, "");
    type("555");
    // Ctrl+Enter adds another Phone value after the current one, and the next typing goes into it.
    EXPECT_TRUE(view->reLinerKeyDown(key::kCtrlBit | key::kReturn));
    type("556");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name=Ann", "Phone=555", "Phone=556"}));
    // Enter leaves the last value for the new-field row and its edit.
    EXPECT_TRUE(view->reLinerKeyDown(key::kReturn));
    // Row 3 is the new-field row after the three values.
    EXPECT_EQ(view->currentRow(), 3);
    EXPECT_EQ(host.focus, TRecViewHost::eFocus::newField);
}

TEST_F(RecViewFixture, FollowingAValueRaisesItsEventAndADeletedTargetGivesNothing) {
    const uint32_t firms = db->set("Firms", {"Name"});
    const uint32_t acme = db->record({{"Name", "Acme"}}, {firms});
    const uint32_t gone = db->record({{"Name", "Gone"}}, {firms});
    const uint32_t id = db->record({{"Name", "Ann"}, {"Site", "http://example.org"}});
    std::string url;
    view->OnClickURL = [&](const std::string& u) { url = u; };
    show(id, 0);
    // Firm goes in at row 2 and Was at row 3, each linked to a record of Firms.
    const int firm = view->insertField(db->field("Firm"), 2);
    ASSERT_TRUE(view->createLink(firm, acme, firms, true));
    const int was = view->insertField(db->field("Was"), 3);
    ASSERT_TRUE(view->createLink(was, gone, firms, true));
    ASSERT_TRUE(view->write(&batch));
    show(id, 0);
    const int site = view->record()->indexOfFieldName("Site");
    // A value holding a URL raises OnClickURL with its text.
    EXPECT_TRUE(view->followIfLink(site));
    EXPECT_EQ(url, "http://example.org");
    view->grid().setCurrent(2, firm);
    EXPECT_TRUE(host.readOnly);
    // Space on a link row follows it; the fixture records the target record and set.
    EXPECT_TRUE(view->gridKeyDown(key::kSpace));
    ASSERT_EQ(linksFollowed.size(), 1u);
    EXPECT_EQ(linksFollowed[0], std::make_pair(acme, firms));
    // Once Gone is deleted, following Was returns false and records nothing.
    ASSERT_TRUE(file()->deleteRecord(gone, nullptr));
    EXPECT_FALSE(view->followIfLink(was));
    EXPECT_EQ(linksFollowed.size(), 1u);
}

}  // namespace
