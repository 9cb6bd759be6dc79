// The menu table over the states a user meets: for each, every item's enabled and checked state,
// and the toolbar's buttons greyed from the same state.

#include "ui/commands/menu_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/key_codes.h"
#include "ui/controls/zt_toolbar_model.h"
#include "ztdb/file/access_bits.h"

namespace qv {
namespace {

using M = MenuItem;

// What every state enables, database or not.
const std::set<M> kAlways = {
    M::MNFile,         M::MNEdit,         M::MNSet,          M::MNRecord,       M::MNBookmarks,
    M::MNMacros,       M::MNWindow,       M::MNHelp,         M::MNOpen,         M::MNCreateNewFile,
    M::preferencies,   M::exit,           M::MNQuorvaneHelp, M::MNIntroduction, M::MNContents,
    M::MNHowToUseHelp, M::MNAboutQuorvane};

// Adds the always-enabled items, so each case only has to list what its state enables beyond them.
std::set<M> plus(std::set<M> items) {
    items.insert(kAlways.begin(), kAlways.end());
    return items;
}

// A database in the active pair, open, with a set and a record, every right held.
MenuStateInput openSet() {
    // A default MenuStateInput is the no-database state; this fills in everything a usable set
    // with a record needs, and each case then changes one or two fields.
    MenuStateInput in;
    in.hasFile = true;
    in.access = access_bit::kAll;
    in.hasSet = true;
    in.hasRecord = true;
    return in;
}

// What a usable, writable set with a record and every right enables whatever the focus.
const std::set<M> kFullSet = {
    M::MNCloseDatabase, M::MNImport,    M::MNImportODBC,     M::MNExport,    M::MNBackup,
    M::MNMaintenance,   M::MNPrint,     M::MNPropertiesFile, M::MNCut,       M::MNCopy,
    M::MNPaste,         M::MNSelectAll, M::MNCreateSet,      M::MNDeleteSet, M::MNCountRecords,
    M::MNPropertiesSet, M::MNNew,       M::MNDelete,         M::MNDuplicate, M::MNAddBookmark,
    M::MNSecondWindow};

// Takes the set by value and returns the changed copy, so kFullSet itself is never modified.
std::set<M> with(std::set<M> a, std::initializer_list<M> b) {
    a.insert(b.begin(), b.end());
    return a;
}

std::set<M> without(std::set<M> a, std::initializer_list<M> b) {
    for (M m : b) a.erase(m);
    return a;
}

// A case's expected sets are exact: any row not listed must be disabled, or unchecked.
struct Case {
    const char* name;
    MenuStateInput in;
    std::set<M> enabled;
    // Defaults to empty, because only one case expects an item to be checked.
    std::set<M> checked = {};
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // With no database, only the always-enabled items are on.
    c.push_back({"no database", {}, plus({})});
    {
        // A database not closed correctly, with a set, without S: maintenance may still run.
        MenuStateInput in = openSet();
        // Broken and locked states enable the same small set, but broken still allows Maintenance.
        in.options = option_bit::kNotClosed;
        in.access = access_bit::kRecords | access_bit::kFields;
        c.push_back(
            {"broken without S", in,
             plus({M::MNCloseDatabase, M::MNMaintenance, M::MNPropertiesFile, M::MNAddBookmark})});
    }
    {
        MenuStateInput in = openSet();
        in.openMode = 16;  // an index file missing
        c.push_back(
            {"index missing", in,
             plus({M::MNCloseDatabase, M::MNMaintenance, M::MNPropertiesFile, M::MNAddBookmark})});
    }
    {
        MenuStateInput in = openSet();
        in.treeLocked = true;
        c.push_back(
            {"locked", in, plus({M::MNCloseDatabase, M::MNPropertiesFile, M::MNAddBookmark})});
    }
    {
        // In the slot but not open or not usable: the same as locked.
        MenuStateInput in = openSet();
        // With fileUsable false, the expected set equals the locked case.
        in.fileUsable = false;
        c.push_back(
            {"not usable", in, plus({M::MNCloseDatabase, M::MNPropertiesFile, M::MNAddBookmark})});
    }
    // Either read-only flag, in the tree or on the opened file, must give the same expected items;
    // the conditional picks which flag to set.
    for (bool tree : {true, false}) {
        MenuStateInput in = openSet();
        (tree ? in.treeReadOnly : in.fileReadOnly) = true;
        c.push_back({tree ? "read-only in the tree" : "opened read-only", in,
                     plus({M::MNCloseDatabase, M::MNExport, M::MNBackup, M::MNPrint,
                           M::MNPropertiesFile, M::MNCopy, M::MNCountRecords, M::MNPropertiesSet,
                           M::MNAddBookmark, M::MNSecondWindow})});
    }
    {
        MenuStateInput in = openSet();
        // With only the records bit, the items that change sets or data are removed from the full
        // set.
        in.access = access_bit::kRecords;
        c.push_back(
            {"R only", in,
             plus(without(kFullSet, {M::MNImport, M::MNImportODBC, M::MNMaintenance, M::MNCut,
                                     M::MNPaste, M::MNCreateSet, M::MNDeleteSet}))});
    }
    {
        MenuStateInput in = openSet();
        // A database node without a set still allows Paste and Create set, but not Export or
        // Print.
        in.hasSet = in.hasRecord = false;
        c.push_back(
            {"a database node", in,
             plus({M::MNCloseDatabase, M::MNImport, M::MNImportODBC, M::MNBackup, M::MNMaintenance,
                   M::MNPropertiesFile, M::MNCreateSet, M::MNPaste, M::MNAddBookmark})});
    }
    {
        MenuStateInput in = openSet();
        // Without a record, only Delete and Duplicate are lost.
        in.hasRecord = false;
        c.push_back(
            {"a set without a record", in, plus(without(kFullSet, {M::MNDelete, M::MNDuplicate}))});
    }
    {
        MenuStateInput in = openSet();
        // List focus adds Replace values and Field properties on top of the full set.
        in.focus = FocusedView::list;
        c.push_back({"list view focused", in,
                     plus(with(kFullSet, {M::MNReplaceValues, M::MNFieldProperties}))});
    }
    {
        MenuStateInput in = openSet();
        in.focus = FocusedView::record;
        in.recordInsert = in.recordCutPaste = in.recordCopy = in.recordFieldProperties = true;
        c.push_back({"record view focused, allowing all", in,
                     plus(with(kFullSet, {M::MNInsert, M::MNRecentDocuments, M::MNFileInsert,
                                          M::MNDate, M::MNTime, M::MNUniqueNumber, M::MNInsertLink,
                                          M::MNInsertAnother, M::MNFieldProperties}))});
    }
    {
        MenuStateInput in = openSet();
        in.focus = FocusedView::record;
        // When the record view allows nothing, Cut, Copy and Paste are dropped from the full set;
        // everything else in the full set stays enabled.
        c.push_back({"record view focused, allowing nothing", in,
                     plus(without(kFullSet, {M::MNCut, M::MNCopy, M::MNPaste}))});
    }
    {
        // What the record view allows counts only while it has the focus.
        MenuStateInput in = openSet();
        in.focus = FocusedView::tree;
        in.recordInsert = in.recordFieldProperties = true;
        // The record view's flags are set but ignored here, so the result is exactly the full set.
        c.push_back({"tree focused, the record view allowing all", in, plus(kFullSet)});
    }
    {
        MenuStateInput in = openSet();
        // An unsaved change adds Undo and Save now.
        in.modified = true;
        c.push_back({"modified", in, plus(with(kFullSet, {M::MNUndo, M::MNSaveNow}))});
    }
    {
        MenuStateInput in = openSet();
        // A trash set replaces the full set with its own list, including Restore set and Empty
        // trash.
        in.trashSet = true;
        c.push_back({"trash set with S", in,
                     plus({M::MNCloseDatabase, M::MNImport, M::MNImportODBC, M::MNBackup,
                           M::MNMaintenance, M::MNCreateSet, M::MNRestoreSet, M::MNEmptyTrash,
                           M::MNCountRecords, M::MNRestore, M::MNAddBookmark, M::MNSecondWindow})});
    }
    {
        MenuStateInput in = openSet();
        in.trashSet = true;
        // Without the S bit, the trash set loses Import, Maintenance, Create set, Restore and
        // Empty trash.
        in.access = access_bit::kRecords | access_bit::kFields;
        c.push_back({"trash set without S", in,
                     plus({M::MNCloseDatabase, M::MNBackup, M::MNCountRecords, M::MNAddBookmark,
                           M::MNSecondWindow})});
    }
    {
        // Starting from no database, Second window is enabled and also checked, the only case that
        // expects a checked item.
        MenuStateInput in;
        in.secondPairShown = true;
        c.push_back({"second pair shown without a set",
                     in,
                     plus({M::MNSecondWindow}),
                     {M::MNSecondWindow}});
    }
    {
        MenuStateInput in;
        // Bookmark items depend only on the bookmark count, so they are enabled with no database.
        in.bookmarks = 1;
        c.push_back({"one bookmark", in, plus({M::MNRenameBookmark, M::MNRemoveBookmark})});
    }
    return c;
}

TEST(MenuTable, EveryItemFollowsItsRuleInEachState) {
    // Every row of the table is checked in every case, so a new row must be added to the expected
    // sets of each case.
    for (const Case& c : cases()) {
        const MenuState s = computeMenuState(c.in);
        for (const MenuRow& row : menuTable()) {
            EXPECT_EQ(menuEnabled(row.item, s), c.enabled.count(row.item) == 1)
                << c.name << ": " << row.name;
            EXPECT_EQ(menuChecked(row.item, s), c.checked.count(row.item) == 1)
                << c.name << ": " << row.name;
        }
    }
}

TEST(MenuTable, ToolbarGreysFromTheSameState) {
    // Create a set, New, Print and the second pair are the menu's commands on buttons; the
    // bookmark menu's add entry is the menu's "Add bookmark".
    for (const Case& c : cases()) {
        const MenuState s = computeMenuState(c.in);
        TZTToolbarModel bar;
        // The model pulls its flags through the callback when updateGreyStatus runs, so the
        // callback must be set first.
        bar.OnUpdateGreyStatus = [&](ZTGreyStatus& flags) { flags = s.grey(); };
        bar.updateGreyStatus();
        EXPECT_EQ(bar.buttonEnabled(4), menuEnabled(M::MNCreateSet, s)) << c.name;
        EXPECT_EQ(bar.buttonEnabled(5), menuEnabled(M::MNNew, s)) << c.name;
        EXPECT_EQ(bar.buttonEnabled(7), menuEnabled(M::MNPrint, s)) << c.name;
        EXPECT_EQ(bar.bookmarkMenu()[0].enabled, menuEnabled(M::MNAddBookmark, s)) << c.name;
    }
}

TEST(MenuTable, MenusAndItemsStandInTheirOrder) {
    std::vector<std::string> bar, file, edit, set;
    // The menu-bar captions are collected in table order, and the items of File, Edit and Set are
    // gathered by their parent menu.
    for (const MenuRow& row : menuTable()) {
        if (row.kind == MenuRow::Kind::menu) bar.emplace_back(row.caption);
        if (row.menu == M::MNFile && row.kind != MenuRow::Kind::menu) file.emplace_back(row.name);
        if (row.menu == M::MNEdit && row.kind != MenuRow::Kind::menu) edit.emplace_back(row.name);
        if (row.menu == M::MNSet && row.kind != MenuRow::Kind::menu) set.emplace_back(row.name);
    }
    EXPECT_EQ(bar, (std::vector<std::string>{"&File", "&Edit", "&Set", "&Record", "&Bookmarks",
                                             "&Macros", "&Window", "&Help"}));
    // The File menu must end with Properties, then preferencies, then Exit.
    EXPECT_EQ(file.back(), "MNExit");
    EXPECT_EQ(file[file.size() - 2], "preferencies");
    EXPECT_EQ(file[file.size() - 3], "MNPropertiesFile");
    // The Set menu's items are checked in full and in order; the Edit menu is checked only at
    // positions 3 and 4.
    EXPECT_EQ(set, (std::vector<std::string>{"MNCreateSet", "MNDeleteSet", "MNRestoreSet",
                                             "MNEmptyTrash", "MNCountRecords", "MNPropertiesSet"}));
    EXPECT_EQ(edit[4], "MNSelectAll");
    EXPECT_EQ(edit[3], "MNPaste");
}

TEST(MenuTable, ShortcutsAreKeyCodesOfOneItemEach) {
    const struct {
        int code;
        M item;
    } keys[] = {
        {key::code('O', false, false, true), M::MNOpen},
        {key::code('N', false, false, true), M::MNNew},
        {key::code('D', true, false, true), M::MNDuplicate},
        {key::code('D', false, false, true), M::MNDate},
        {key::code(key::function(4), false, false, false), M::MNSecondWindow},
        {key::code(key::function(1), false, false, false), M::MNQuorvaneHelp},
    };
    for (const auto& k : keys) EXPECT_EQ(menuItemOfShortcut(k.code), k.item) << k.code;
    // A key code that no row uses yields nullopt.
    EXPECT_EQ(menuItemOfShortcut(key::code('Q', false, false, true)), std::nullopt);
    std::set<int> seen;
    for (const MenuRow& row : menuTable()) {
        const int code = shortcutKeyCode(row);
        // A row with empty shortcut text must give code 0; any other row needs a nonzero code that
        // no earlier row has.
        if (row.shortcut.empty()) {
            EXPECT_EQ(code, 0) << row.name;
            continue;
        }
        EXPECT_NE(code, 0) << row.name;
        EXPECT_TRUE(seen.insert(code).second) << row.name << " shares its shortcut";
    }
    // Lookup is by the row's name, which can differ from the enumerator's name: "MNExit" gives
    // M::exit.
    EXPECT_EQ(menuItemNamed("MNExit"), M::exit);
    EXPECT_EQ(menuItemNamed("MNNoSuchItem"), std::nullopt);
}

}  // namespace
}  // namespace qv
