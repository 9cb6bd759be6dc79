// The tree's model on databases made through the engine: lazy filling, database states and the
// rights they give, events, membership with trash sets, deleting, renaming, refresh notices,
// snapshots and dragging.
#include "ui/tree/zt_tree_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "settings/zt_prefs.h"
#include "support/db_builder.h"
#include "support/fake_keys.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/snapshot/zt_photo.h"
#include "xbase/index/index4check.h"
#include "xbase/temp_dir.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"

namespace qv {
namespace {

using dbbuild::DbBuilder;

// The main window's part: databases come from a registry, closing releases them.
struct Host {
    TempDir dir;
    FakeKeyState keys;
    // ScriptedDialogs hands each problem it reports to this callback, which turns it into a test
    // failure. Tests announce every box they expect beforehand with expectMessageBox, giving the
    // button it answers with, its style and, where it matters, its text and title.
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    // Shared by every model that make() builds. OnGetFile opens through it and OnCloseFile
    // releases into it, so getCount() tells how many databases any tree still holds; a test
    // expects 0 once the last node is closed.
    ZTFileCache cache;
    // The model under test. make() builds more models with the same handlers, and the snapshot
    // tests restore photos into those.
    std::unique_ptr<TZTTreeViewModel> tree;
    // Selections and closes in the order they happen, as whole strings such as "select db 5 000"
    // or "close db", so a test can compare the full sequence at once.
    std::vector<std::string> events;
    // What OnGetCurrentRecord reports as the main window's current record. MemberDb points it at
    // Ann, so the check boxes reflect Ann's membership.
    ZTFile* currentFile = nullptr;
    uint32_t currentRecord = 0;

    Host() { tree = make(); }
    std::unique_ptr<TZTTreeViewModel> make() {
        // Each model gets the same dialogs, key state and a layout named TreeView.ztr.
        auto t = std::make_unique<TZTTreeViewModel>(dialogs, keys, defaultLayout("TreeView.ztr"));
        // A database is opened only when the caller passes no file. It opens in mode 3, which
        // MemberDb later checks through getOpenMode(). A failed open leaves *file null and sets no
        // access.
        t->OnGetFile = [this](TZTTreeViewModel*, const std::string& key, ZTFile** file, int,
                              uint32_t*, bool, bool) {
            // Opening leaves no access; the per-database record gives all of it here.
            if (*file == nullptr && (*file = cache.open(key.c_str(), 3)) != nullptr)
                (*file)->setAccess(15);
        };
        // Logs the close first, then clears the current record if it belonged to this file, and
        // only then releases the file into the cache.
        t->OnCloseFile = [this](ZTFile* f) {
            events.push_back(std::string("close ") + f->getTitle());
            // The comma operator clears both members under the one if.
            if (f == currentFile) currentFile = nullptr, currentRecord = 0;
            (void)cache.release(f);
        };
        // Formats the event as title (or "null"), set ID, and then the three flags as 0/1 digits
        // run together. For example, Ctrl held while selecting the trash group gives "select db 0
        // 101": trash 1, ctrlShift 0, ctrl 1.
        t->OnSelectSet = [this](TZTTreeViewModel*, ZTFile* f, uint32_t set, bool trash,
                                bool ctrlShift, bool ctrl) {
            events.push_back("select " + std::string(f ? f->getTitle() : "null") + " " +
                             std::to_string(set) + " " + std::to_string(trash) +
                             std::to_string(ctrlShift) + std::to_string(ctrl));
        };
        t->OnGetCurrentRecord = [this](TZTTreeViewModel*, ZTFile** f, uint32_t* r) {
            *f = currentFile;
            *r = currentRecord;
        };
        // Posted messages go straight back into the same model's message(), so their effects are
        // visible before the posting call returns. The raw pointer stays valid for as long as the
        // unique_ptr owns the model.
        t->post = [t = t.get()](uint32_t msg, uint32_t node, std::string text) {
            t->message(msg, node, text);
        };
        return t;
    }
    // Every database a test builds lives under the temporary directory; a bare name such as "db"
    // becomes a file inside it.
    std::string path(const std::string& name) { return dir.file(name); }
    // Captions of the direct children only, in display order; grandchildren are not included.
    std::vector<std::string> texts(ZTTreeNode* node) {
        std::vector<std::string> out;
        for (auto& c : node->children) out.push_back(c->text);
        return out;
    }
};

TEST(TreeFill, ListsSetsLazilyWithTheTrashGroupLast) {
    Host h;
    {
        DbBuilder none(h.path("none"));
        DbBuilder sys(h.path("sys"));
        DbBuilder some(h.path("some"));
        ASSERT_TRUE(none.ok()) << none.error();
        some.set("Zebra", {"Name"});
        uint32_t people = some.set("People", {"Name"});
        some.trash(people, "People trash");
    }
    // The nullptr second argument puts the new root in front, so opening c, b, a in that order
    // leaves the roots as "abc". Passing a node places the new root after that node instead.
    ZTTreeNode* none = h.tree->openFile(h.path("none").c_str(), nullptr, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text, "none");
    // The query count shows that the "(Empty)" placeholder is shown without reading the database.
    // The sets are read only on the first expansion.
    const int before = h.tree->queries();
    EXPECT_EQ(h.texts(none), (std::vector<std::string>{"(Empty)"}));
    EXPECT_EQ(h.tree->queries(), before);  // nothing read before the first expansion
    ASSERT_TRUE(h.tree->expand(none));
    EXPECT_EQ(h.texts(none), (std::vector<std::string>{"Trash"}));
    ZTTreeNode* group = none->children.back().get();
    // The trash group starts with the full-trash image and switches to the empty one only when
    // expanding it finds no trash sets.
    EXPECT_EQ(group->image, tree_image::kTrashFull);
    EXPECT_TRUE(h.tree->expand(group));
    EXPECT_EQ(group->image, tree_image::kTrashEmpty);

    ZTTreeNode* some = h.tree->openFile(h.path("some").c_str(), nullptr, false);
    h.tree->expand(some);
    // Sets are listed by name, so People comes before Zebra even though Zebra was made first. The
    // trash group always comes last.
    EXPECT_EQ(h.texts(some), (std::vector<std::string>{"People", "Zebra", "Trash"}));
    // Expanding a database selects its first set.
    EXPECT_EQ(h.tree->selected(), some->children.front().get());
    h.tree->expand(some->children.back().get());
    EXPECT_EQ(h.texts(some->children.back().get()), (std::vector<std::string>{"People trash"}));

    // A database already in the tree: the message, no second node.
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, "This database is already open.");
    // The same database named with its ".ZT" extension counts as already open. It is refused with
    // the warning, and no third root appears.
    EXPECT_EQ(h.tree->openFile((h.path("some") + ".ZT").c_str(), nullptr, false), nullptr);
    EXPECT_EQ(h.tree->roots().size(), 2u);
}

// Sets with IDs up to 1000 are not listed. "own" holds only set 900, so its placeholder stays
// beside Trash. In "mixed", set 1000 is hidden and only "Mine" shows.
TEST(TreeFill, SetsUpToTheSystemRangeLeaveThePlaceholder) {
    Host h;
    {
        DbBuilder own(h.path("own"));
        own.systemSet(900, "Own");
        DbBuilder mixed(h.path("mixed"));
        mixed.systemSet(1000, "Own");  // the last of the range
        mixed.bareSet("Mine");
        ASSERT_TRUE(own.ok() && mixed.ok()) << own.error() << mixed.error();
        // Confirms that the builder really gave the requested ID; without it, the test would prove
        // nothing about the range.
        ASSERT_EQ(own.file().findSet("Own"), 900u);
    }
    ZTTreeNode* own = h.tree->openFile(h.path("own").c_str(), nullptr, false);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(h.tree->expand(own));
    EXPECT_EQ(h.texts(own), (std::vector<std::string>{"(Empty)", "Trash"}));
    ZTTreeNode* mixed = h.tree->openFile(h.path("mixed").c_str(), nullptr, false);
    ASSERT_NE(mixed, nullptr);
    ASSERT_TRUE(h.tree->expand(mixed));
    EXPECT_EQ(h.texts(mixed), (std::vector<std::string>{"Mine", "Trash"}));
}

TEST(TreeFill, FifteenHundredSetsAllShowByName) {
    Host h;
    std::vector<std::string> names;
    {
        // The sets are created from "Set 1499" down to "Set 0000", and each name is inserted at
        // the front, so names ends up in ascending order. The tree must sort them itself, since
        // creation order is the reverse.
        DbBuilder db(h.path("many"));
        for (int i = 0; i < 1500; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Set %04d", 1499 - i);
            db.bareSet(name);
            names.insert(names.begin(), name);
        }
        ASSERT_TRUE(db.ok()) << db.error();
    }
    ZTTreeNode* node = h.tree->openFile(h.path("many").c_str(), nullptr, false);
    h.tree->expand(node);
    auto shown = h.texts(node);
    ASSERT_EQ(shown.size(), 1501u);
    // Drops the trash group, which always follows the sets.
    shown.pop_back();
    EXPECT_EQ(shown, names);
}

// Overwrites the root node of one of the database's index tags, as a bad sector would.
void damageTag(const std::string& base, const char* tagName) {
    // index4checkFile lists the tags of the .IX file with their headers. Because this helper
    // returns void, a failing ASSERT returns from it alone, and the calling test carries on.
    index4checkReport index;
    ASSERT_EQ(index4checkFile((base + ".IX").c_str(), &index), 0);
    uint32_t root = 0;
    // If no tag has this name, root stays 0, and the next assertion stops the helper before it
    // writes anything.
    for (const index4checkTag& tag : index.tags)
        if (tag.name == tagName) root = tag.header.root;
    ASSERT_NE(root, 0u);
    std::FILE* f = std::fopen((base + ".IX").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Writes 400 bytes of 0xA5 starting 12 bytes past the tag's root offset, in place, because the
    // file is opened "r+b".
    std::fseek(f, long(root) + 12, SEEK_SET);
    for (int i = 0; i < 400; ++i) std::fputc(0xA5, f);
    std::fclose(f);
}

TEST(TreeFill, ASetListThatCannotBeReadShowsTheDatabaseBroken) {
    Host h;
    {
        DbBuilder db(h.path("db"));
        for (int i = 0; i < 40; ++i) db.bareSet("Set " + std::to_string(100 + i));
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // Damages tag "ZTW1". Opening the database still works, but expanding it fails.
    damageTag(h.path("db"), "ZTW1");
    ZTTreeNode* node = h.tree->openFile(h.path("db").c_str(), nullptr, false);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(h.tree->expand(node));
    EXPECT_FALSE(node->expanded);
    EXPECT_EQ(node->image, tree_image::kBroken);
    EXPECT_TRUE(h.tree->isBroken(node));
    // None of the children carries setInfo: a set list that could not be read leaves no set nodes
    // behind.
    for (const auto& c : node->children) EXPECT_FALSE(c->setInfo) << c->text;
    h.tree->select(node);
    EXPECT_FALSE(h.tree->accessOf(node).usable);
    EXPECT_FALSE(h.tree->mayEdit(node));
    EXPECT_FALSE(h.tree->popupState().isEnabled(TreePopupItem::tvNewSet));
}

TEST(TreeStates, ImagesShowTheStateAndSuchDatabasesShowNoSetsAndRefuseChanges) {
    Host h;
    uint32_t roAnn = 0;
    // Builds three identical databases, each with People and Ann in it. Only the ID of Ann in "ro"
    // is kept, for the check-box row.
    for (const char* name : {"ro", "held", "broken"}) {
        DbBuilder db(h.path(name));
        const uint32_t people = db.set("People", {"Name"});
        const uint32_t ann = db.record({{"Name", "Ann"}}, {people});
        if (name == std::string("ro")) roAnn = ann;
        ASSERT_TRUE(db.ok()) << db.error();
    }
    std::vector<std::string> asked;
    // Each handler only records that it was asked. The test expects the list to be empty at the
    // end, so every refused change must stop before reaching its handler.
    h.tree->OnRenameSet = [&](ZTFile*, uint32_t, const std::string&) {
        asked.push_back("rename");
        return true;
    };
    h.tree->OnChangeMbrStatCurRec = [&](uint32_t, bool) { asked.push_back("membership"); };
    h.tree->OnDelSet = [&](ZTResult*, bool, bool, bool) { asked.push_back("delete"); };

    // Without R: read-only images, the sets show, but nothing changes.
    ZTTreeNode* ro = h.tree->openFile(h.path("ro").c_str(), nullptr, false);
    ZTFile* roFile = h.tree->getFileFromNode(ro);
    // Access 2|4 = 6. updateAccessFlags finds the node by the database's path and recomputes its
    // image from that access.
    roFile->setAccess(2 | 4);
    h.tree->updateAccessFlags(h.path("ro").c_str());
    EXPECT_EQ(ro->image, tree_image::kClosed + tree_image::kReadOnly);
    ASSERT_TRUE(h.tree->expand(ro));
    EXPECT_EQ(ro->image, tree_image::kOpen + tree_image::kReadOnly);
    ZTTreeNode* set = ro->children.front().get();
    ASSERT_EQ(set->text, "People");
    h.currentFile = roFile;
    h.currentRecord = roAnn;
    // Makes the tree read Ann's membership through OnGetCurrentRecord, so the People row gets its
    // check box.
    h.tree->updateVView();
    EXPECT_FALSE(h.tree->mayEdit(set));
    h.tree->select(set);
    // Rename, a check-box click, delete and the Delete key are each tried. keyDown still reports
    // the key as handled, but the caption stays "People" and no handler runs.
    h.tree->labelEdited(set, "Folk");
    h.tree->rowPressed(h.tree->getPosFromNode(set), true);
    h.tree->rowReleased(h.tree->getPosFromNode(set));
    h.tree->deleteCurrentSet();
    EXPECT_TRUE(h.tree->keyDown(key::kDelete));
    EXPECT_EQ(set->text, "People");
    // Greyed: 8 + member + 2.
    EXPECT_EQ(h.tree->rowImage(h.tree->getPosFromNode(set)), tree_image::kCheck + 2 + 1);

    // Held elsewhere (open mode 0x100) and broken (option bit 2): their images, no sets.
    ZTFile holder(h.path("held").c_str());
    // The exclusive open by the holder makes the tree's later open of the same file report
    // kOpenInUse.
    ASSERT_EQ(holder.open(kOpenTables | kOpenUsable | kOpenExclusive, false) & kOpenExclusive,
              kOpenExclusive);
    ZTTreeNode* held = h.tree->openFile(h.path("held").c_str(), nullptr, false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(h.tree->getFileFromNode(held)->getOpenMode() & kOpenInUse, kOpenInUse);
    EXPECT_EQ(held->image, tree_image::kDenied);
    ZTTreeNode* broken = h.tree->openFile(h.path("broken").c_str(), nullptr, false);
    // Option value 2 marks the database broken; updateAccessFlags then gives it the broken image.
    h.tree->getFileFromNode(broken)->setOptions(2);
    h.tree->updateAccessFlags(h.path("broken").c_str());
    EXPECT_EQ(broken->image, tree_image::kBroken);
    for (ZTTreeNode* node : {held, broken}) {
        SCOPED_TRACE(node->text);
        EXPECT_FALSE(h.tree->expand(node));
        EXPECT_FALSE(node->expanded);
        EXPECT_EQ(h.tree->scanSet(node, "People"), nullptr);
        for (const auto& c : node->children) EXPECT_FALSE(c->setInfo) << c->text;
        h.tree->select(node);
        EXPECT_TRUE(h.tree->keyDown(key::kReturn));  // refused: stays collapsed
        EXPECT_FALSE(node->expanded);
        EXPECT_FALSE(h.tree->mayEdit(node));
    }
    EXPECT_EQ(asked, std::vector<std::string>{});
    // Broken and access-denied marks drop the sets a database showed.
    h.tree->setBroken(ro, true);
    EXPECT_FALSE(ro->expanded);
    EXPECT_EQ(h.tree->scanSet(ro, "People"), nullptr);
    EXPECT_EQ(ro->image, tree_image::kBroken);
    // Ends the exclusive hold that "held" was opened under.
    holder.close();
}

// Rights, the popup's items and what the keys do, for each kind of node in each state.
TEST(TreeStates, OneTableGivesRightsPopupItemsAndKeys) {
    Host h;
    uint32_t people = 0, peopleTrash = 0;
    {
        DbBuilder db(h.path("db"));
        people = db.set("People", {"Name"});
        peopleTrash = db.trash(people, "People trash");
        ASSERT_TRUE(db.ok()) << db.error();
    }
    ZTTreeNode* node = h.tree->openFile(h.path("db").c_str(), nullptr, false);
    ZTFile* file = h.tree->getFileFromNode(node);
    ASSERT_TRUE(h.tree->expand(node));
    ZTTreeNode* set = h.tree->scanSet(node, people);
    ZTTreeNode* group = h.tree->trashGroupOf(node);
    ASSERT_TRUE(h.tree->expand(group));
    ZTTreeNode* trashSet = h.tree->scanSet(group, peopleTrash);
    ASSERT_TRUE(set && group && trashSet);

    enum State { sound, noS, noR, broken, denied };
    // hasNode broken usable onSet writable mayEditSets mayImport inTrash, as 0 or 1.
    auto R = [](const char* bits) {
        auto b = [&](int i) { return bits[i] == '1'; };
        return ZTTreeAccess{b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7)};
    };
    using I = TreePopupItem;
    // The popup items that show for a database node, a set node and a trash set. A trash group
    // shows none.
    const std::vector<I> dbItems = {I::tvNewSet, I::tvClose, I::tvBackup,    I::tvMaintenance,
                                    I::tvImport, I::tvPaste, I::tvProperties};
    const std::vector<I> setItems = {I::tvDelete, I::tvExport, I::tvPrint,
                                     I::tvImport, I::tvPaste,  I::tvProperties};
    const std::vector<I> trashItems = {I::tvRestoreAllRecords, I::tvEmptyTrash};
    struct Case {
        const char* name;
        State state;
        ZTTreeNode* at;
        int image;  // of the database node, expanded
        ZTTreeAccess rights;
        std::vector<I> shown, enabled;
        // "-" means the key is not pressed for that case. An empty string means it is pressed but
        // raises no handler.
        std::string enter, del, insert;  // what the keys did ("-": not pressed)
    } cases[] = {
        {"sound db", sound, node, tree_image::kOpen, R("10101110"), dbItems, dbItems, "expand", "-",
         "new set"},
        {"sound set", sound, set, tree_image::kOpen, R("10111110"), setItems, setItems, "focus",
         "delete", "new record"},
        {"sound trash group",
         sound,
         group,
         tree_image::kOpen,
         R("10111110"),
         {},
         {},
         "expand",
         "",
         "new record"},
        {"sound trash set", sound, trashSet, tree_image::kOpen, R("10111111"), trashItems,
         trashItems, "focus", "", ""},
        {"no S set",
         noS,
         set,
         tree_image::kOpen,
         R("10111010"),
         setItems,
         {I::tvExport, I::tvPrint, I::tvProperties},
         "focus",
         "",
         "new record"},
        {"no R db",
         noR,
         node,
         tree_image::kOpen + tree_image::kReadOnly,
         R("10100000"),
         dbItems,
         {I::tvClose, I::tvBackup, I::tvProperties},
         "expand",
         "-",
         ""},
        {"no R trash set",
         noR,
         trashSet,
         tree_image::kOpen + tree_image::kReadOnly,
         R("10110001"),
         trashItems,
         {},
         "focus",
         "",
         ""},
        {"broken db",
         broken,
         node,
         tree_image::kBroken,
         R("11000000"),
         dbItems,
         {I::tvClose, I::tvMaintenance, I::tvProperties},
         "",
         "-",
         ""},
        {"broken set",
         broken,
         set,
         tree_image::kBroken,
         R("11000000"),
         setItems,
         {I::tvProperties},
         "focus",
         "",
         ""},
        {"denied db",
         denied,
         node,
         tree_image::kDenied,
         R("10000000"),
         dbItems,
         {I::tvClose, I::tvProperties},
         "",
         "-",
         ""},
        {"denied set",
         denied,
         set,
         tree_image::kDenied,
         R("10000000"),
         setItems,
         {I::tvProperties},
         "focus",
         "",
         ""},
    };
    std::string did;
    // Builds a handler that records its label in did. It captures did by reference and the label
    // pointer by value, so each handler keeps its own label.
    auto note = [&](const char* what) { return [&did, what](TZTTreeViewModel*) { did = what; }; };
    h.tree->OnNewSet = note("new set");
    h.tree->OnNewRecord = note("new record");
    h.tree->OnGiveFocus = note("focus");
    h.tree->OnDelSet = [&](ZTResult*, bool, bool, bool) { did = "delete"; };
    // Empty handlers make these items count as handled. The end of the test shows that an item
    // without a handler is hidden.
    for (auto* e : {&h.tree->OnBackup, &h.tree->OnMaintenance, &h.tree->OnExport, &h.tree->OnPrint,
                    &h.tree->OnImport, &h.tree->OnPaste})
        *e = [](TZTTreeViewModel*) {};
    h.tree->OnFileProperties = [](ZTFile*) {};
    h.tree->OnSetProperties = [](ZTFile*, uint32_t) {};
    auto setState = [&](State s) {
        // Three states set the access: noS gives 1|2 = 3, noR gives 2|4 = 6, and every other state
        // gives 15. Options are cleared first so that broken does not carry over into the next
        // case. Denied is set on fileInfo directly rather than through the file.
        file->setAccess(s == noS ? 1 | 2 : s == noR ? 2 | 4 : 15);
        file->clearOptions();
        if (s == broken) file->setOptions(2);
        node->fileInfo->accessDenied = s == denied;
        h.tree->updateAccessFlags(h.path("db").c_str());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from sound, with the database and trash group expanded, so one case's
        // state does not shape the next.
        setState(sound);
        h.tree->expand(node);
        h.tree->expand(group);
        setState(c.state);
        h.tree->select(c.at);
        EXPECT_EQ(node->image, c.image);
        EXPECT_EQ(h.tree->accessOf(c.at), c.rights);
        ZTTreePopupState p = h.tree->popupState();
        // An item's enabled flag is checked only where the item shows; the enabled state of a
        // hidden item is not part of the contract.
        for (int i = 0; i < kTreePopupItemCount; ++i) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), I(i)) != c.shown.end();
            const bool on = std::find(c.enabled.begin(), c.enabled.end(), I(i)) != c.enabled.end();
            EXPECT_EQ(p.visible[i], shown) << "item " << i;
            if (shown) {
                EXPECT_EQ(p.enabled[i], on) << "item " << i;
            }
        }
        // Only writable nodes may be renamed, and never the trash group or a trash set, even when
        // the database is writable.
        EXPECT_EQ(h.tree->mayEdit(c.at), c.rights.writable && c.at != group && c.at != trashSet);
        // Enter on a collapsed database or trash group opens it; on a set it gives the focus.
        if (c.at == node || c.at == group) h.tree->collapse(c.at);
        did.clear();
        h.tree->keyDown(key::kReturn);
        if (c.at->expanded) did = "expand";
        EXPECT_EQ(did, c.enter) << "Enter";
        h.tree->select(c.at);
        did.clear();
        // Deleting a set asks first; the box is answered Ok so OnDelSet runs.
        if (c.del == "delete")
            h.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning);
        if (c.del != "-") {
            h.tree->keyDown(key::kDelete);
            EXPECT_EQ(did, c.del) << "Delete";
        }
        did.clear();
        h.tree->keyDown(key::kInsert);
        EXPECT_EQ(did, c.insert) << "Insert";
    }
    // A popup item without a handler does not show.
    setState(sound);
    // With OnBackup removed, its item is hidden while Close still shows.
    h.tree->OnBackup = nullptr;
    h.tree->select(node);
    EXPECT_FALSE(h.tree->popupState().isVisible(TreePopupItem::tvBackup));
    EXPECT_TRUE(h.tree->popupState().isVisible(TreePopupItem::tvClose));
}

TEST(TreeEvents, SelectionTrashGroupModifiersAndClosing) {
    Host h;
    {
        DbBuilder db(h.path("db"));
        db.set("People", {"Name"});
    }
    ZTTreeNode* node = h.tree->openFile(h.path("db").c_str(), nullptr, false);
    ZTFile* file = h.tree->getFileFromNode(node);
    h.events.clear();
    h.tree->expand(node);
    const std::string people = std::to_string(file->findSet("People"));
    // Expanding selects the first set and raises one select event with all three flags clear.
    EXPECT_EQ(h.events, (std::vector<std::string>{"select db " + people + " 000"}));
    h.events.clear();
    h.keys.press(key::kControl);
    // The trash group reports set 0 with its trash flag. With Ctrl alone, the flags read 101; with
    // Shift added on the database node, they read 010, so the ctrl flag goes off once ctrlShift is
    // on.
    h.tree->select(node->children.back().get());  // the trash group
    h.keys.press(key::kShift);
    h.tree->select(node);
    EXPECT_EQ(h.events, (std::vector<std::string>{"select db 0 101", "select db 0 010"}));
    h.keys.releaseAll();
    // Shift pressed while Alt is held gives the focus away.
    int focus = 0;
    h.tree->OnGiveFocus = [&](TZTTreeViewModel*) { ++focus; };
    // Shift arriving while the Alt bit is set gives the focus away, once, instead of acting on the
    // tree.
    EXPECT_TRUE(h.tree->keyDown(key::kShift | key::kAltBit));
    EXPECT_EQ(focus, 1);
    h.events.clear();
    // Delete on a database node first clears the selection ("select null 0 000") and then closes
    // it. No roots and no cached files remain afterwards.
    EXPECT_TRUE(h.tree->keyDown(key::kDelete));
    EXPECT_EQ(h.events, (std::vector<std::string>{"select null 0 000", "close db"}));
    EXPECT_TRUE(h.tree->roots().empty());
    EXPECT_EQ(h.cache.getCount(), 0u);
}

struct MemberDb : Host {
    uint32_t people = 0, ann = 0;
    ZTTreeNode* node = nullptr;
    ZTFile* file = nullptr;
    // Builds one set with Name and Town and a record Ann with two Town values. It makes Ann the
    // current record and expands the database. The checks then confirm that OnGetFile left open
    // mode 3, access 15 and no options.
    explicit MemberDb(const std::string& setName = "People") {
        {
            DbBuilder db(path("db"));
            people = db.set(setName, {"Name", "Town"});
            ann = db.record({{"Name", "Ann"}, {"Town", "Oslo"}, {"Town", "Rome"}}, {people});
            EXPECT_TRUE(db.ok()) << db.error();
        }
        node = tree->openFile(path("db").c_str(), nullptr, false);
        file = tree->getFileFromNode(node);
        currentFile = file;
        currentRecord = ann;
        tree->expand(node);
        EXPECT_EQ(file->getOpenMode(), 3u);
        EXPECT_EQ(file->getAccess(), 15u);
        EXPECT_EQ(file->getOptions(), 0u);
    }
};

TEST(TreeMembership, AClickDetachesIntoTheTrashAndBack) {
    MemberDb h;
    ZTTreeNode* set = h.tree->scanSet(h.node, h.people);
    ASSERT_NE(set, nullptr);
    const int row = h.tree->getPosFromNode(set);
    EXPECT_EQ(h.tree->getNodeFromPos(row), set);
    // A member row shows kCheck + 1. A database row has no box and reports -1.
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck + 1);
    EXPECT_EQ(h.tree->rowImage(h.tree->getPosFromNode(h.node)), -1);
    // The host toggles, in one batch, as the main window does.
    ZTRefreshInfo batch(ZTRefreshInfo::nextSerial());
    h.tree->OnChangeMbrStatCurRec = [&](uint32_t setID, bool) {
        h.tree->changeMbrStatCurRec(h.file, setID, h.ann, mscToggle, &batch);
    };
    h.tree->rowPressed(row, true);
    // Holding the press adds 2 to the image. Releasing on the same row performs the toggle, which
    // leaves Ann outside People at kCheck.
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck + 1 + 2);  // pressed
    h.tree->rowReleased(row);
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck);
    // Detaching creates "People trash" on demand and moves Ann there. Ann is then in that set
    // alone.
    uint32_t trash = h.file->findSet("People trash");
    ASSERT_NE(trash, 0u);
    ZTArray<uint32_t> sets;
    h.file->getRecordSets(h.ann, &sets);
    EXPECT_EQ(std::vector<uint32_t>(sets.data, sets.data + sets.size),
              (std::vector<uint32_t>{trash}));
    // The batch names both the changed record and the newly created trash set, so a refresh can
    // rebuild both.
    EXPECT_NE(batch.find(h.file, h.ann), ZTRefreshInfo::kAnyRecord);
    EXPECT_NE(batch.find(h.file, trash), ZTRefreshInfo::kAnyRecord);  // the new trash set

    h.tree->rowPressed(row, true);
    h.tree->rowReleased(row);
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck + 1);
    h.file->getRecordSets(h.ann, &sets);
    EXPECT_EQ(std::vector<uint32_t>(sets.data, sets.data + sets.size),
              (std::vector<uint32_t>{h.people}));
    // A press outside the box, or released on another row, changes nothing.
    h.tree->rowPressed(row, false);
    h.tree->rowReleased(row);
    h.tree->rowPressed(row, true);
    h.tree->rowReleased(row + 1);
    h.file->getRecordSets(h.ann, &sets);
    EXPECT_EQ(sets.size, 1u);
}

TEST(TreeMembership, ALongSetNameGivesATrashNameCutAtAHundred) {
    // The set name is 98 characters long. Adding " trash" would give 104, so the trash name is cut
    // to 100 characters: the 98 n's followed by " t".
    MemberDb h(std::string(98, 'n'));
    ZTRefreshInfo batch;
    EXPECT_TRUE(h.tree->changeMbrStatCurRec(h.file, h.people, h.ann, mscDetach, &batch));
    // Looks up the trash set that the detach created; the final false argument is passed as the
    // test gives it.
    uint32_t trash = h.tree->getTrashID(h.file, h.people, nullptr, false);
    ASSERT_NE(trash, 0u);
    ZTStr name;
    ASSERT_TRUE(h.file->getSetName(trash, &name));
    EXPECT_EQ(std::string(name.text), std::string(98, 'n') + " t");
}

TEST(TreeDelete, AskedFirstAndRaisedWithTheFlags) {
    MemberDb h;
    std::vector<std::string> raised;
    h.tree->OnDelSet = [&](ZTResult* r, bool a, bool b, bool c) {
        raised.push_back(std::to_string(r->getSetMember()) + " " + std::to_string(a) +
                         std::to_string(b) + std::to_string(c));
    };
    h.tree->select(h.tree->scanSet(h.node, h.people));
    // Cancel in the confirmation box stops the delete before OnDelSet is raised.
    h.dialogs.expectMessageBox(kBoxResultCancel, kBoxOkCancel | kBoxIconWarning);
    h.tree->deleteCurrentSet();
    EXPECT_TRUE(raised.empty());
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning,
                               "Do you really want to delete this set?", "Warning");
    h.tree->deleteCurrentSet();
    // Ok raises OnDelSet with the set's ID and the flags 1, 1, 0.
    EXPECT_EQ(raised, (std::vector<std::string>{std::to_string(h.people) + " 110"}));
    // Emptying and restoring a trash set.
    ZTRefreshInfo batch;
    ASSERT_TRUE(h.tree->changeMbrStatCurRec(h.file, h.people, h.ann, mscDetach, &batch));
    // After Ann is detached, the refresh brings "People trash" into the group so it can be
    // selected.
    h.tree->refresh(&batch, nullptr);
    ZTTreeNode* group = h.tree->trashGroupOf(h.node);
    h.tree->expand(group);
    ASSERT_FALSE(group->children.empty());
    h.tree->select(group->children.front().get());
    raised.clear();
    h.tree->emptyTrash();
    h.tree->restoreAll();
    const std::string trash = std::to_string(group->children.front()->setID());
    // On the selected trash set, emptyTrash raises flags 1, 0, 1 and restoreAll raises 1, 1, 1,
    // both for the same set ID.
    EXPECT_EQ(raised, (std::vector<std::string>{trash + " 101", trash + " 111"}));
}

TEST(TreeRename, TheAnswerDecidesAndAStaleMessageDoesNothing) {
    MemberDb h;
    ZTTreeNode* set = h.tree->scanSet(h.node, h.people);
    bool answer = false;
    std::string asked;
    h.tree->OnRenameSet = [&](ZTFile*, uint32_t, const std::string& name) {
        asked = name;
        return answer;
    };
    EXPECT_TRUE(h.tree->mayEdit(set));
    EXPECT_FALSE(h.tree->mayEdit(h.tree->trashGroupOf(h.node)));
    // With the answer false, the rename is refused and the caption stays "People".
    h.tree->labelEdited(set, "Folk");
    EXPECT_EQ(set->text, "People");
    answer = true;
    h.tree->labelEdited(set, "Caf\xc3\xa9");
    EXPECT_EQ(set->text, "Caf\xc3\xa9");
    // The label arrives as UTF-8, but the handler receives the name in its stored single-byte
    // form.
    EXPECT_EQ(asked, "Caf\xe9");  // stored bytes
    asked.clear();
    // An empty name is still passed to the handler, which decides for itself.
    h.tree->labelEdited(set, "");
    EXPECT_EQ(asked, "");
    // The message is the program's own: a box with an empty text would say nothing.
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                               "This name holds characters that cannot be stored.", "Warning");
    h.tree->labelEdited(set, "\xe2\x82\xac\xe2\x98\x83");  // a snowman has no stored byte
    EXPECT_EQ(set->text, "Caf\xc3\xa9");
    const uint32_t id = set->id;
    h.tree->closeFile(h.node);
    // The message carries a node ID that no longer exists. It is dropped without asking the
    // handler, so asked stays empty.
    h.tree->message(kWMRenameSet, id, "Late");  // the node is gone
    EXPECT_EQ(asked, "");
}

TEST(TreeRefresh, NoticesRebuildOnlyWhatIsShown) {
    Host h;
    uint32_t people = 0, places = 0;
    {
        DbBuilder db(h.path("a"));
        people = db.set("People", {"Name"});
        places = db.set("Places", {"Name"});
        db.trash(people, "People trash");
        DbBuilder other(h.path("b"));
        other.set("Other", {"Name"});
    }
    ZTTreeNode* b = h.tree->openFile(h.path("b").c_str(), nullptr, false);
    ZTTreeNode* a = h.tree->openFile(h.path("a").c_str(), nullptr, false);
    ZTFile* fa = h.tree->getFileFromNode(a);
    ZTFile* fb = h.tree->getFileFromNode(b);
    // A set-name notice for a never-expanded database: nothing read, nothing changed.
    {
        // Renames "Other" in b through the set definition, which records the change in ri. b has
        // never been expanded, so the refresh must read nothing and keep the placeholder.
        ZTSetDef def(fb, fb->getFieldCache());
        def.read(fb->findSet("Other"));
        ASSERT_NE(def.setName("Renamed"), 0);
        ZTRefreshInfo ri(ZTRefreshInfo::nextSerial());
        ASSERT_NE(def.write(&ri), 0);
        const int q = h.tree->queries();
        h.tree->refresh(&ri, nullptr);
        EXPECT_EQ(h.tree->queries(), q);
        EXPECT_EQ(h.texts(b), (std::vector<std::string>{"(Empty)"}));
    }
    h.tree->expand(a);
    ZTTreeNode* group = h.tree->trashGroupOf(a);
    h.tree->expand(group);
    h.tree->select(h.tree->scanSet(a, places));
    {
        ZTSetDef def(fa, fa->getFieldCache());
        def.read(places);
        ASSERT_NE(def.setName("Abodes"), 0);
        ZTRefreshInfo ri(ZTRefreshInfo::nextSerial());
        ASSERT_NE(def.write(&ri), 0);
        // The rename resorts the list so that Abodes comes first. The selection follows the set
        // ID, not the row, and both expansions stay as they were.
        h.tree->refresh(&ri, nullptr);
    }
    EXPECT_EQ(h.texts(a), (std::vector<std::string>{"Abodes", "People", "Trash"}));
    ASSERT_NE(h.tree->selected(), nullptr);
    EXPECT_EQ(h.tree->selected()->setID(), places);
    EXPECT_TRUE(a->expanded);
    EXPECT_TRUE(h.tree->trashGroupOf(a)->expanded);
    EXPECT_EQ(h.texts(h.tree->trashGroupOf(a)), (std::vector<std::string>{"People trash"}));
    // Notices of an unknown database, of a record and of a set that no node shows: nothing.
    {
        const int q = h.tree->queries();
        const uint32_t selected = h.tree->selected()->id;
        ZTRefreshInfo ri(ZTRefreshInfo::nextSerial());
        // IDs that no open database, record or node uses: the refresh runs no queries and leaves
        // the selection and the captions unchanged.
        ri.addByID(0x7777, 0, 0, 1);
        ri.addByID(0x7777, people, ztid::kSetName, 1);
        ri.add(fa, 0x99999, 0, 0);
        ri.add(fa, 0x99998, ztid::kSetName, 0);
        h.tree->refresh(&ri, nullptr);
        EXPECT_EQ(h.tree->queries(), q);
        EXPECT_EQ(h.tree->selected()->id, selected);
        EXPECT_EQ(h.texts(a), (std::vector<std::string>{"Abodes", "People", "Trash"}));
    }
    // A new name (-4): the key and the text follow the database.
    const std::string moved = h.path("moved");
    // The cache renames the file, and the -4 notice makes the node take the new name as its text
    // and the new path as its key; scanFile then finds the node under the new path.
    ASSERT_TRUE(h.cache.rename(fa, "moved"));
    {
        ZTRefreshInfo ri(ZTRefreshInfo::nextSerial());
        ri.add(fa, 0xFFFFFFFC, 0, 0);
        h.tree->refresh(&ri, nullptr);
    }
    EXPECT_EQ(a->text, "moved");
    EXPECT_EQ(a->fileInfo->key, moved);
    EXPECT_EQ(h.tree->scanFile(moved), a);
    // Access flags (-2) update the images; the preferences (-3) the font with no database.
    fa->setAccess(2 | 4);
    ZTRefreshInfo access(ZTRefreshInfo::nextSerial());
    // A -2 notice rereads the access, 6, and gives the node the read-only image.
    access.add(fa, 0xFFFFFFFE, 6, 0);
    h.tree->refresh(&access, nullptr);
    EXPECT_EQ(a->image, tree_image::kOpen + tree_image::kReadOnly);
    h.tree->closeFile(a);
    h.tree->closeFile(b);
    ZTPrefs prefs;
    prefs.setFontName(std::string(40, 'f'));
    prefs.setFontSize(13);
    h.tree->setPrefs(&prefs);
    ZTRefreshInfo pr(ZTRefreshInfo::nextSerial());
    // The -3 notice arrives with database ID 0xFFFFFFFF after every database is closed. It still
    // applies the preferences' font: all 40 characters of the name, and size 13.
    pr.addByID(0xFFFFFFFF, 0xFFFFFFFD, 0, 0);
    h.tree->refresh(&pr, nullptr);
    EXPECT_EQ(h.tree->fontName(), std::string(40, 'f'));  // names are kept whole
    EXPECT_EQ(h.tree->fontSize(), 13);
}

TEST(TreeSnapshot, RoundTripAndBadPhotos) {
    Host h;
    uint32_t people = 0, trash = 0;
    {
        DbBuilder a(h.path("a"));
        people = a.set("People", {"Name"});
        trash = a.trash(people, "People trash");
        DbBuilder b(h.path("b"));
        b.set("Other", {"Name"});
    }
    ZTTreeNode* a = h.tree->openFile(h.path("a").c_str(), nullptr, false);
    // b is opened after a, so the roots read a, b.
    h.tree->openFile(h.path("b").c_str(), a, false);
    h.tree->expand(a);
    ZTTreeNode* group = h.tree->trashGroupOf(a);
    h.tree->expand(group);
    h.tree->select(h.tree->scanSet(group, trash));
    ZTPhoto photo(phWrite);
    // Records the roots, their expansions and the selected trash set into the photo.
    h.tree->snapshot(&photo);

    auto other = h.make();
    ZTTreeNode* b2 = other->openFile(h.path("b").c_str(), nullptr, false);
    const uint32_t b2id = b2->id;
    // The new tree has already opened b. reset drops that older node, so the roots are a and b
    // once each, and the selection is restored at level 2 (database, trash group, trash set).
    EXPECT_TRUE(other->reset(&photo));
    ASSERT_EQ(other->roots().size(), 2u);
    EXPECT_EQ(other->roots()[0]->text, "a");
    EXPECT_EQ(other->roots()[1]->text, "b");
    EXPECT_EQ(other->nodeByID(b2id), nullptr);  // the older duplicate went
    EXPECT_TRUE(other->roots()[0]->expanded);
    EXPECT_TRUE(other->trashGroupOf(other->roots()[0].get())->expanded);
    ASSERT_NE(other->selected(), nullptr);
    EXPECT_EQ(other->selected()->setID(), trash);
    EXPECT_EQ(other->selected()->level(), 2);

    // A missing set fails and skips to the next database; a short type 5; a truncated field;
    // a database that cannot be opened.
    auto field = [](ZTPhoto& p, uint32_t type, std::string data) {
        p.writeCurrentField(type, uint32_t(data.size()),
                            reinterpret_cast<const unsigned char*>(data.data()));
    };
    // The database keys are written with a trailing NUL byte.
    const std::string ka = h.path("a") + std::string(1, '\0');
    const std::string kb = h.path("b") + std::string(1, '\0');
    // A four-byte set ID that the database does not have.
    std::string id(4, '\0');
    id[0] = char(0x99);
    id[1] = char(0x99);
    {
        ZTPhoto bad(phWrite);
        bad.setUserID(kTreePhotoUser);
        field(bad, 1, ka);
        field(bad, 4, ka);
        field(bad, 5, id);                    // no such set: failed
        field(bad, 2, std::string(1, '\1'));  // skipped
        field(bad, 1, kb);
        field(bad, 2, std::string(1, '\1'));
        auto t = h.make();
        // The first database fails at the missing set and its type-2 field is skipped. The second
        // database is applied with its type-2 field, so reset reports success, and only b ends up
        // expanded.
        EXPECT_TRUE(t->reset(&bad));  // the last database applied whole
        ASSERT_EQ(t->roots().size(), 2u);
        EXPECT_FALSE(t->roots()[0]->expanded);
        EXPECT_TRUE(t->roots()[1]->expanded);
    }
    // Each ends failed: a missing set last, a 2-byte type 5, a database that cannot be opened,
    // a stream cut inside its last field.
    struct Raw : ZTPhoto {
        // A photo in read mode over exactly the given bytes, set through the protected stream_.
        // This lets a stream be cut inside a field.
        explicit Raw(std::vector<unsigned char> s) : ZTPhoto(phRead) { stream_ = std::move(s); }
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        ZTPhoto bad(phWrite);
        bad.setUserID(kTreePhotoUser);
        // Case 2 names a file that does not exist, so no root is made at all. The other cases keep
        // a, collapsed.
        field(bad, 1, kind == 2 ? h.path("nowhere") + std::string(1, '\0') : ka);
        field(bad, 4, ka);
        if (kind == 0) field(bad, 5, id);
        if (kind == 1) field(bad, 5, "ab");
        if (kind == 3) field(bad, 2, std::string(1, '\1'));
        std::vector<unsigned char> bytes = bad.bytes();
        // Drops the last byte, so the final field is shorter than its stated length.
        if (kind == 3) bytes.resize(bytes.size() - 1);
        Raw read(bytes);
        auto t = h.make();
        EXPECT_FALSE(t->reset(&read));
        if (kind != 2) {
            ASSERT_EQ(t->roots().size(), 1u);
            EXPECT_FALSE(t->roots()[0]->expanded);
        } else {
            EXPECT_TRUE(t->roots().empty());
        }
    }
}

TEST(TreeSnapshot, ADatabaseHeldElsewhereFailsTheResetButKeepsItsNode) {
    Host h;
    {
        DbBuilder db(h.path("c"));
        db.set("People", {"Name"});
    }
    ZTTreeNode* c = h.tree->openFile(h.path("c").c_str(), nullptr, false);
    h.tree->expand(c);
    ZTPhoto photo(phWrite);
    h.tree->snapshot(&photo);
    // The node is closed before the hold is taken, so reset must reopen the file and finds it
    // held.
    h.tree->closeFile(c);
    ZTFile holder(h.path("c").c_str());
    ASSERT_EQ(holder.open(kOpenTables | kOpenUsable | kOpenExclusive, false) & kOpenExclusive,
              kOpenExclusive);
    // reset fails, but the database's node stays with the denied image and is not expanded.
    EXPECT_FALSE(h.tree->reset(&photo));
    ASSERT_EQ(h.tree->roots().size(), 1u);
    EXPECT_EQ(h.tree->roots()[0]->image, tree_image::kDenied);
    EXPECT_FALSE(h.tree->roots()[0]->expanded);
    h.tree->closeFile(h.tree->roots()[0].get());
    holder.close();
}

TEST(TreeDrag, DropsMoveWholeNodes) {
    Host h;
    for (const char* n : {"a", "b", "c"}) {
        DbBuilder db(h.path(n));
        db.set("S", {"Name"});
    }
    ZTTreeNode* c = h.tree->openFile(h.path("c").c_str(), nullptr, false);
    ZTTreeNode* b = h.tree->openFile(h.path("b").c_str(), nullptr, false);
    ZTTreeNode* a = h.tree->openFile(h.path("a").c_str(), nullptr, false);
    auto order = [&] {
        std::string s;
        for (auto& r : h.tree->roots()) s += r->text;
        return s;
    };
    ASSERT_EQ(order(), "abc");
    h.tree->expand(a);
    h.tree->expand(h.tree->trashGroupOf(a));
    EXPECT_TRUE(h.tree->beginDrag(a));
    // A database cannot be dropped onto its own trash group.
    EXPECT_FALSE(h.tree->canDrop(h.tree->trashGroupOf(a)));
    EXPECT_TRUE(h.tree->canDrop(b));
    // Dropping on b would put a in front of b, where a already is, so nothing moves and drop
    // returns false.
    EXPECT_FALSE(h.tree->drop(b));  // right after the source
    EXPECT_EQ(order(), "abc");
    h.tree->beginDrag(a);
    // Dropping on c places a in front of c, giving "bac". The dragged node keeps its expansion and
    // its trash group's.
    EXPECT_TRUE(h.tree->drop(c));
    EXPECT_EQ(order(), "bac");
    EXPECT_TRUE(a->expanded);
    EXPECT_TRUE(h.tree->trashGroupOf(a)->expanded);
    EXPECT_FALSE(h.tree->beginDrag(a->children.front().get()));  // only databases move
    // Closing releases one file; the two other databases stay in the cache.
    EXPECT_TRUE(h.tree->closeFile(a));
    EXPECT_EQ(order(), "bc");
    EXPECT_EQ(h.cache.getCount(), 2u);
}

TEST(TreeInside, EdgesCountAsInside) {
    // The rectangle's edges are inclusive: x runs from 10 to 30 and y from 20 to 40, so (30,40) is
    // inside while (31,30) and (20,41) are not.
    const ZTRect r{10, 20, 30, 40};
    const struct {
        int x, y;
        bool in;
    } cases[] = {{10, 20, true},  {30, 40, true},  {20, 30, true}, {9, 30, false},
                 {31, 30, false}, {20, 19, false}, {20, 41, false}};
    for (const auto& c : cases) EXPECT_EQ(isInside(r, c.x, c.y), c.in) << c.x << "," << c.y;
}

}  // namespace
}  // namespace qv
