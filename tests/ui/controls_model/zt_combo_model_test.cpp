// The history combo's items and the caller's history array in step: duplicates, the list
// bound (the oldest stays), no history, and bounds of 1 and below.
#include "ui/controls/zt_combo_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::ZTComboModel;

// Copies each history entry's text, in array order, into plain strings so the caller's history can
// be compared with the same Items list as the combo.
std::vector<std::string> texts(const ZTArrayP<ZTStr*>& history) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < history.size; ++i) out.emplace_back(history[i]->text);
    return out;
}

// Appends one newly allocated ZTStr per value, in the order given, so the first value sits at
// index 0.
void fill(ZTArrayP<ZTStr*>* history, const std::vector<std::string>& values) {
    for (const std::string& v : values) {
        auto* s = new ZTStr;
        s->assign(v.c_str());
        history->append(s);
    }
}

using Items = std::vector<std::string>;

TEST(ComboHistoryTest, HistoryLoadsInArrayOrderAndClearEmptiesFirst) {
    ZTArrayP<ZTStr*> history;
    fill(&history, {"C", "B", "A"});
    ZTComboModel combo;
    // With the flag false the items are appended without clearing, so loading the same three
    // entries twice gives six.
    combo.insertHistory(&history, false);
    combo.insertHistory(&history, false);
    EXPECT_EQ(combo.items(), (Items{"C", "B", "A", "C", "B", "A"}));
    combo.insertHistory(&history, true);
    EXPECT_EQ(combo.items(), (Items{"C", "B", "A"}));
    // A null history with the flag true still clears, which leaves the combo empty.
    combo.insertHistory(nullptr, true);
    EXPECT_TRUE(combo.items().empty());
}

TEST(ComboHistoryTest, ANewTextComesFirstAndTheOneBeforeTheLastGoes) {
    ZTArrayP<ZTStr*> history;
    fill(&history, {"C", "B", "A"});
    ZTComboModel combo;
    combo.insertHistory(&history, true);

    // Bound 3 with three entries: "D" goes to the front and "B", the entry just before the last,
    // is dropped, while the oldest, "A", stays; the history array changes the same way.
    EXPECT_TRUE(combo.addToList("D", &history, 3));
    EXPECT_EQ(combo.items(), (Items{"D", "C", "A"}));
    EXPECT_EQ(texts(history), (Items{"D", "C", "A"}));

    // Exact and case-sensitive: "c" is new, "D" is not.
    EXPECT_FALSE(combo.addToList("D", &history, 3));
    EXPECT_EQ(combo.items(), (Items{"D", "C", "A"}));
    EXPECT_EQ(texts(history), (Items{"D", "C", "A"}));
    // Bound 10 leaves room, so nothing is dropped and both lists grow to four.
    EXPECT_TRUE(combo.addToList("c", &history, 10));
    EXPECT_EQ(combo.items(), (Items{"c", "D", "C", "A"}));
    EXPECT_EQ(texts(history), (Items{"c", "D", "C", "A"}));
}

TEST(ComboHistoryTest, WithoutAHistoryOnlyTheItemsChange) {
    ZTComboModel combo;
    // A null history still counts as an addition, and the newest text comes first.
    EXPECT_TRUE(combo.addToList("x = 1", nullptr, 10));
    EXPECT_TRUE(combo.addToList("x = 2", nullptr, 10));
    EXPECT_EQ(combo.items(), (Items{"x = 2", "x = 1"}));
}

TEST(ComboHistoryTest, ABoundOfOneKeepsTheNewTextAloneAndNoBoundChangesNothing) {
    struct Case {
        int max;
        bool added;
        Items items;
    };
    // Bound 1 leaves "D" alone, bounds 0 and -1 refuse the text and change nothing, and bound 2
    // over {"C", "B"} drops "C", the entry before the last.
    for (const Case& c : {Case{1, true, {"D"}}, Case{0, false, {"C", "B"}},
                          Case{-1, false, {"C", "B"}}, Case{2, true, {"D", "B"}}}) {
        // Tags any failure with the bound of the case.
        SCOPED_TRACE(c.max);
        ZTArrayP<ZTStr*> history;
        fill(&history, {"C", "B"});
        ZTComboModel combo;
        combo.insertHistory(&history, true);
        EXPECT_EQ(combo.addToList("D", &history, c.max), c.added);
        EXPECT_EQ(combo.items(), c.items);
        EXPECT_EQ(texts(history), c.items);
    }
}

}  // namespace
