// The menu state's flags from what the window knows of the active pair, and the toolbar's
// flags as the same state.
#include <gtest/gtest.h>

#include <vector>

#include "ui/commands/menu_table.h"
#include "ztdb/file/access_bits.h"

namespace {

using qv::MenuStateInput;

TEST(MenuState, FlagsFromTheActivePair) {
    MenuStateInput open;
    open.hasFile = true;
    open.access = access_bit::kFields | access_bit::kSets;
    open.hasSet = open.hasRecord = true;
    struct Case {
        const char* what;
        MenuStateInput in;
        bool broken, usable, hasSet, hasRecord, writable, canS, canF, trash;
    };
    // Copies the fully open input and applies one change, so each case differs from a record in an
    // open set by a single field.
    auto with = [&](auto change) {
        MenuStateInput in = open;
        change(in);
        return in;
    };
    // Expected flags are listed in the order of Case: broken, usable, hasSet, hasRecord, writable,
    // canS, canF, trash.
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, false, false, false, false, false, false},
        {"a record", open, false, true, true, true, true, true, true, false},
        {"option bit 4", with([](MenuStateInput& i) { i.options = 4; }), true, false, false, false,
         false, false, false, false},
        {"an index missing", with([](MenuStateInput& i) { i.openMode = 16; }), true, false, false,
         false, false, false, false, false},
        {"locked", with([](MenuStateInput& i) { i.treeLocked = true; }), false, false, false, false,
         false, false, false, false},
        {"read-only", with([](MenuStateInput& i) { i.treeReadOnly = true; }), false, true, true,
         true, false, false, false, false},
        {"no S", with([](MenuStateInput& i) { i.access = access_bit::kFields; }), false, true,
         true, true, true, false, true, false},
        {"a trash set", with([](MenuStateInput& i) { i.trashSet = true; }), false, true, true, true,
         true, true, true, true},
        {"a record without a set", with([](MenuStateInput& i) { i.hasSet = false; }), false, true,
         false, false, true, true, true, false},
    };
    // Streaming c.what names the failing case on each expectation.
    for (const Case& c : cases) {
        const qv::MenuState s = qv::computeMenuState(c.in);
        EXPECT_EQ(s.broken, c.broken) << c.what;
        EXPECT_EQ(s.usable, c.usable) << c.what;
        // In the "a record without a set" case, hasRecord is false even though the input still has
        // hasRecord true, so a record counts only inside a set.
        EXPECT_EQ(s.hasSet, c.hasSet) << c.what;
        EXPECT_EQ(s.hasRecord, c.hasRecord) << c.what;
        // In the read-only case, writable drops to false while usable, hasSet and hasRecord stay
        // true; with only the fields bit held, canS is false and canF is true.
        EXPECT_EQ(s.writable, c.writable) << c.what;
        EXPECT_EQ(s.canS, c.canS) << c.what;
        EXPECT_EQ(s.canF, c.canF) << c.what;
        EXPECT_EQ(s.trash, c.trash) << c.what;
        // The toolbar's flags are the same state, f1 to f8.
        const qv::ZTGreyStatus g = s.grey();
        // Comparing the flags as two vectors gives a single message naming the case when any of
        // the eight differs.
        EXPECT_EQ(std::vector<bool>({g.hasFile, g.usable, g.hasSet, g.canF, g.writable, g.canS,
                                     g.hasRecord, g.trash}),
                  std::vector<bool>({s.hasFile, s.usable, s.hasSet, s.canF, s.writable, s.canS,
                                     s.hasRecord, s.trash}))
            << c.what;
    }
}

}  // namespace
