// The tree's and the record view's popups in the main window: an item that is also a command of
// the menu bar is enabled exactly as the bar's row is, over the same state, with the popup's view
// counted as the focused one; what only the popup decides (which items a node shows, Close on a
// database node, deleting or editing a value) stays the view's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/db_builder.h"
#include "support/fake_keys.h"
#include "support/qt/scripted_dialogs.h"
#include "tests/ui/record_models/rec_view_fixture.h"
#include "ui/commands/menu_table.h"
#include "ui/tree/zt_tree_model.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/records/ztcache.h"

namespace qv {
namespace {

struct NamedState {
    const char* name;
    MenuStateInput in;
};

// The states in which the rows shared with a popup differ from one another.
std::vector<NamedState> states() {
    MenuStateInput open;
    open.hasFile = true;
    open.access = access_bit::kAll;
    open.hasSet = open.hasRecord = true;
    auto with = [&](auto change) {
        MenuStateInput in = open;
        change(in);
        return in;
    };
    return {
        {"no database", {}},
        {"a record", open},
        {"a database node", with([](MenuStateInput& i) { i.hasSet = i.hasRecord = false; })},
        {"broken without S", with([](MenuStateInput& i) {
             i.options = option_bit::kNotClosed;
             i.access = access_bit::kRecords | access_bit::kFields;
         })},
        {"locked", with([](MenuStateInput& i) { i.treeLocked = true; })},
        {"read-only", with([](MenuStateInput& i) { i.treeReadOnly = true; })},
        {"R only", with([](MenuStateInput& i) { i.access = access_bit::kRecords; })},
        {"trash with S", with([](MenuStateInput& i) { i.trashSet = true; })},
        {"trash without S", with([](MenuStateInput& i) {
             i.trashSet = true;
             i.access = access_bit::kRecords | access_bit::kFields;
         })},
    };
}

TEST(PopupRows, TheTreesItemsAreTheBarsRowsOverTheSameState) {
    TempDir dir;
    const std::string path = dir.file("db");
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(path);
        people = db.set("People", {"Name"});
        (void)db.trash(people, "People trash");
    }
    FakeKeyState keys;
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    ZTFileCache cache;
    TZTTreeViewModel tree(dialogs, keys, defaultLayout("TreeView.ztr"));
    tree.OnGetFile = [&](TZTTreeViewModel*, const std::string& key, ZTFile** file, int, uint32_t*,
                         bool, bool) {
        if (*file == nullptr && (*file = cache.open(key.c_str(), 3)) != nullptr)
            (*file)->setAccess(access_bit::kAll);
    };
    tree.OnCloseFile = [&](ZTFile* f) { (void)cache.release(f); };
    // Every item has its handler: which show is the node's kind alone.
    for (auto* e : {&tree.OnNewSet, &tree.OnBackup, &tree.OnMaintenance, &tree.OnExport,
                    &tree.OnPrint, &tree.OnImport, &tree.OnPaste})
        *e = [](TZTTreeViewModel*) {};
    tree.OnDelSet = [](ZTResult*, bool, bool, bool) {};
    tree.OnFileProperties = [](ZTFile*) {};
    tree.OnSetProperties = [](ZTFile*, uint32_t) {};

    ZTTreeNode* db = tree.openFile(path.c_str(), nullptr, false);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(tree.expand(db));
    ZTTreeNode* set = tree.scanSet(db, people);
    ZTTreeNode* group = tree.trashGroupOf(db);
    ASSERT_TRUE(set && group && tree.expand(group));
    ZTTreeNode* trashSet = group->children.empty() ? nullptr : group->children.front().get();
    ASSERT_NE(trashSet, nullptr);

    using I = TreePopupItem;
    using M = MenuItem;
    struct Item {
        I item;
        M row;
    };
    struct Node {
        const char* kind;
        ZTTreeNode* node;
        std::vector<Item> items;
    };
    const std::vector<Node> nodes = {
        {"database",
         db,
         {{I::tvNewSet, M::MNCreateSet},
          {I::tvBackup, M::MNBackup},
          {I::tvMaintenance, M::MNMaintenance},
          {I::tvImport, M::MNImport},
          {I::tvPaste, M::MNPaste},
          {I::tvProperties, M::MNPropertiesFile}}},
        {"set",
         set,
         {{I::tvDelete, M::MNDeleteSet},
          {I::tvExport, M::MNExport},
          {I::tvPrint, M::MNPrint},
          {I::tvImport, M::MNImport},
          {I::tvPaste, M::MNPaste},
          {I::tvProperties, M::MNPropertiesSet}}},
        {"trash set",
         trashSet,
         {{I::tvRestoreAllRecords, M::MNRestoreSet}, {I::tvEmptyTrash, M::MNEmptyTrash}}},
    };
    for (const NamedState& named : states()) {
        MenuStateInput in = named.in;
        in.focus = FocusedView::list;  // the popup counts as the tree's wherever the focus was
        tree.OnMenuState = [&in] { return computeMenuState(in); };
        MenuStateInput inTree = in;
        inTree.focus = FocusedView::tree;
        const MenuState bar = computeMenuState(inTree);
        for (const Node& n : nodes) {
            SCOPED_TRACE(std::string(named.name) + ", " + n.kind);
            tree.select(n.node);
            const ZTTreePopupState popup = tree.popupState();
            for (const Item& i : n.items) {
                EXPECT_TRUE(popup.isVisible(i.item)) << menuRow(i.row).name;
                EXPECT_EQ(popup.isEnabled(i.item), menuEnabled(i.row, bar)) << menuRow(i.row).name;
            }
        }
        // Close takes the node away whatever the pair knows of its database.
        tree.select(db);
        EXPECT_TRUE(tree.popupState().isEnabled(I::tvClose)) << named.name;
    }
}

struct RecPopupRows : test::RecViewFixture {};

TEST_F(RecPopupRows, TheRecordViewsItemsAreTheBarsRowsWithWhatTheViewAllows) {
    (void)showForm({{"Name", "Ann"}, {"Town", "Paris"}});
    view->grid().setCurrent(2, 1);
    for (bool editorReadOnly : {false, true}) {
        host.readOnly = editorReadOnly;
        for (const NamedState& named : states()) {
            SCOPED_TRACE(std::string(named.name) + (editorReadOnly ? ", read-only value" : ""));
            MenuStateInput in = named.in;
            in.focus = FocusedView::tree;  // the popup counts as the view's wherever the focus was
            view->OnMenuState = [&in] { return computeMenuState(in); };
            // The bar while this view has the focus: what it allows where the focus stands.
            MenuStateInput focused = in;
            focused.focus = FocusedView::record;
            focused.recordInsert = view->menuAllowInsert();
            focused.recordCutPaste = view->menuAllowCutPaste();
            focused.recordCopy = view->menuAllowCopy();
            focused.recordFieldProperties = view->menuAllowFieldProperties();
            const MenuState bar = computeMenuState(focused);
            const TRecMenuState popup = view->menuState();
            for (MenuItem insert :
                 {MenuItem::MNInsert, MenuItem::MNFileInsert, MenuItem::MNDate, MenuItem::MNTime,
                  MenuItem::MNUniqueNumber, MenuItem::MNInsertLink, MenuItem::MNInsertAnother})
                EXPECT_EQ(popup.insert, menuEnabled(insert, bar)) << menuRow(insert).name;
            EXPECT_EQ(popup.cut, menuEnabled(MenuItem::MNCut, bar));
            EXPECT_EQ(popup.paste, menuEnabled(MenuItem::MNPaste, bar));
            EXPECT_EQ(popup.copy, menuEnabled(MenuItem::MNCopy, bar));
            EXPECT_EQ(popup.properties, menuEnabled(MenuItem::MNFieldProperties, bar));
            // Deleting and editing a value are the view's own.
            EXPECT_EQ(popup.del, view->menuAllowDelete());
            EXPECT_EQ(popup.edit, view->menuAllowEdit());
        }
    }
    // The sound state with a value to work on enables what the view allows: the table of
    // states above is not all "off".
    view->OnMenuState = [] {
        MenuStateInput in = states()[1].in;
        return computeMenuState(in);
    };
    host.readOnly = false;
    const TRecMenuState sound = view->menuState();
    EXPECT_TRUE(sound.insert && sound.cut && sound.paste && sound.copy && sound.properties);
}

}  // namespace
}  // namespace qv
