// The list controls' rules: typing search, three-state check items, radio group index and
// columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/controls/rz_list_model.h"

namespace {

using qv::RzSearchStep;

// The four captions the searches run against; the search picks the first match in this order, so
// "John Smith" at index 1 wins over the later "Johnny Walker" whenever both match.
std::vector<std::u32string> people() {
    return {U"Anna Bell", U"John Smith", U"Johnny Walker", U"Émile Zola"};
}

TEST(RzListSearchTest, TypingSelectsTheFirstCaptionThatMatchesWithoutBlanksOrCase) {
    qv::RzListSearch search;
    RzSearchStep step;
    // Each keystroke extends the search text; "johns" matches "John Smith" once the blank and case
    // are dropped ("johnsmith" starts with "johns"), while "Johnny Walker" stops matching at the
    // 's', so index 1 is chosen.
    for (char32_t c : std::u32string(U"johns")) step = search.typed(c, people());
    EXPECT_EQ(step.select, RzSearchStep::Select::item);
    EXPECT_EQ(step.index, 1);
    EXPECT_EQ(search.text(), U"johns");

    // A miss beeps and keeps the search as it was.
    step = search.typed(U'x', people());
    EXPECT_TRUE(step.beep);
    EXPECT_EQ(step.select, RzSearchStep::Select::keep);
    EXPECT_EQ(search.text(), U"johns");

    // Latin-1 letters fold too.
    qv::RzListSearch accented;
    // On a fresh search 'é' finds "Émile Zola" at index 3, the capital É folding to the typed
    // letter; a tab afterwards changes nothing.
    EXPECT_EQ(accented.typed(U'é', people()).index, 3);
    EXPECT_EQ(accented.typed(U'\t', people()).select, RzSearchStep::Select::keep);
}

TEST(RzListSearchTest, BackspaceShortensTheSearchAndSelectsTheFirstItemOnceItIsEmpty) {
    qv::RzListSearch search;
    search.typed(U'j', people());
    search.typed(U'o', people());
    // Going from "jo" back to "j" searches again: "John Smith" at index 1 is the first caption
    // starting with 'j'.
    RzSearchStep step = search.backspace(people());
    EXPECT_EQ(search.text(), U"j");
    EXPECT_EQ(step.index, 1);
    step = search.backspace(people());
    EXPECT_EQ(search.text(), U"");
    EXPECT_EQ(step.select, RzSearchStep::Select::item);
    EXPECT_EQ(step.index, 0);
    // On an empty search it only beeps, and only while beeping is on.
    step = search.backspace(people());
    EXPECT_TRUE(step.beep);
    EXPECT_EQ(step.select, RzSearchStep::Select::keep);
    search.setBeep(false);
    EXPECT_FALSE(search.backspace(people()).beep);

    search.typed(U'a', people());
    // Escape clears the text and asks for no selection at all, unlike the backspace that empties
    // the search, which selects item 0.
    EXPECT_EQ(search.escape().select, RzSearchStep::Select::none);
    EXPECT_EQ(search.text(), U"");
}

// Each toggle starts from the unchecked state of a new item: without grayed the state alternates
// checked and unchecked; with grayed it cycles grayed, checked, unchecked.
TEST(RzCheckListModelTest, TogglingWalksTheStatesWithOrWithoutGrayed) {
    struct Case {
        bool allowGrayed;
        std::vector<qv::TCheckBoxState> states;
    } cases[] = {
        {false, {qv::cbChecked, qv::cbUnchecked, qv::cbChecked}},
        {true, {qv::cbGrayed, qv::cbChecked, qv::cbUnchecked, qv::cbGrayed}},
    };
    for (const Case& c : cases) {
        qv::RzCheckListModel list;
        list.setAllowGrayed(c.allowGrayed);
        list.add("one");
        for (qv::TCheckBoxState expected : c.states) {
            EXPECT_TRUE(list.toggle(0));
            qv::TCheckBoxState state{};
            ASSERT_TRUE(list.getItemState(0, &state));
            EXPECT_EQ(state, expected) << "grayed " << c.allowGrayed;
        }
    }
}

TEST(RzCheckListModelTest, ADisabledItemOrARefusedChangeKeepsItsState) {
    qv::RzCheckListModel list;
    list.add("one");
    // The third argument false adds the item disabled, as itemEnabled(1) on the copy later shows.
    list.add("two", qv::cbChecked, false);
    int asked = 0;
    bool allow = false;
    // The handler receives the index and the state the item would move to, and refuses by leaving
    // allowChange false.
    list.onStateChanging = [&](int index, qv::TCheckBoxState next, bool& allowChange) {
        ++asked;
        EXPECT_EQ(index, 0);
        EXPECT_EQ(next, qv::cbChecked);
        allowChange = allow;
    };
    EXPECT_FALSE(list.toggle(1));  // disabled: not even asked
    EXPECT_FALSE(list.toggle(0));  // refused
    EXPECT_EQ(list.item(0).state, qv::cbUnchecked);
    EXPECT_EQ(list.item(1).state, qv::cbChecked);
    EXPECT_EQ(asked, 1);
    allow = true;
    EXPECT_TRUE(list.toggle(0));
    // An index past the two items gives false and changes nothing.
    EXPECT_FALSE(list.toggle(7));

    qv::RzCheckListModel copy;
    // The copy keeps both the states and the enabled flags.
    copy.assign(list);
    EXPECT_EQ(copy.item(0).state, qv::cbChecked);
    EXPECT_FALSE(copy.itemEnabled(1));
}

TEST(RzRadioGroupModelTest, TheIndexIsClampedAndTheButtonsFillTheColumns) {
    qv::RzRadioGroupModel group;
    group.setCount(7);
    EXPECT_EQ(group.itemIndex(), -1);
    // 10 is clamped to the last index, 6; a negative value goes to -1, no selection.
    group.setItemIndex(7 + 3);
    EXPECT_EQ(group.itemIndex(), 6);
    group.setItemIndex(-7);
    EXPECT_EQ(group.itemIndex(), -1);

    group.setColumns(3);
    // Seven buttons in three columns fill three rows column by column, so button 6 sits in column
    // 2 (6 / 3) at row 0 (6 % 3).
    EXPECT_EQ(group.rows(), 3);
    EXPECT_EQ(group.columnOf(6), 2);
    EXPECT_EQ(group.rowOf(6), 0);
    // With integer division the test expects (200 - 16 - 2 - 10) / 3 = 172 / 3 = 57.
    EXPECT_EQ(group.columnWidth(200, 16, 1), (200 - 16 - 2 - 10) / 3);
    group.setColumns(0);  // counts as one
    EXPECT_EQ(group.rows(), 7);

    group.setItemIndex(5);
    // Shrinking the count to 3 leaves index 5 out of range, so it is moved down to 2.
    group.setCount(3);  // the index past the new count moves to the last item
    EXPECT_EQ(group.itemIndex(), 2);
}

}  // namespace
