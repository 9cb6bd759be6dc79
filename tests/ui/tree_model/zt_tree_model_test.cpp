// The tree's model on databases made through the engine: lazy filling, database states and the
// rights they give, events, membership with trash sets, deleting, renaming, refresh notices,
// snapshots and dragging.
#include "ui/tree/zt_tree_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/db_builder.h"
#include "support/fake_keys.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/controls/zt_prefs.h"
#include "ui/snapshot/zt_photo.h"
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
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    ZTFileCache cache;
    std::unique_ptr<TZTTreeViewModel> tree;
    std::vector<std::string> events;
    ZTFile* currentFile = nullptr;
    uint32_t currentRecord = 0;

    Host() { tree = make(); }
    std::unique_ptr<TZTTreeViewModel> make() {
        auto t = std::make_unique<TZTTreeViewModel>(dialogs, keys, defaultLayout("TreeView.ztr"));
        t->OnGetFile = [this](TZTTreeViewModel*, const std::string& key, ZTFile** file, int,
                              uint32_t*, bool, bool) {
            // Opening leaves no access; the per-database record gives all of it here.
            if (*file == nullptr && (*file = cache.open(key.c_str(), 3)) != nullptr)
                (*file)->setAccess(15);
        };
        t->OnCloseFile = [this](ZTFile* f) {
            events.push_back(std::string("close ") + f->getTitle());
            if (f == currentFile) currentFile = nullptr, currentRecord = 0;
            (void)cache.release(f);
        };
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
        t->post = [t = t.get()](uint32_t msg, uint32_t node, std::string text) {
            t->message(msg, node, text);
        };
        return t;
    }
    std::string path(const std::string& name) { return dir.file(name); }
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
    ZTTreeNode* none = h.tree->openFile(h.path("none").c_str(), nullptr, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text, "none");
    const int before = h.tree->queries();
    EXPECT_EQ(h.texts(none), (std::vector<std::string>{"(Empty)"}));
    EXPECT_EQ(h.tree->queries(), before);  // nothing read before the first expansion
    ASSERT_TRUE(h.tree->expand(none));
    EXPECT_EQ(h.texts(none), (std::vector<std::string>{"Trash"}));
    ZTTreeNode* group = none->children.back().get();
    EXPECT_EQ(group->image, tree_image::kTrashFull);
    EXPECT_TRUE(h.tree->expand(group));
    EXPECT_EQ(group->image, tree_image::kTrashEmpty);

    ZTTreeNode* some = h.tree->openFile(h.path("some").c_str(), nullptr, false);
    h.tree->expand(some);
    EXPECT_EQ(h.texts(some), (std::vector<std::string>{"People", "Zebra", "Trash"}));
    // Expanding a database selects its first set.
    EXPECT_EQ(h.tree->selected(), some->children.front().get());
    h.tree->expand(some->children.back().get());
    EXPECT_EQ(h.texts(some->children.back().get()), (std::vector<std::string>{"People trash"}));

    // A database already in the tree: the message, no second node.
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, "This database is already open.");
    EXPECT_EQ(h.tree->openFile((h.path("some") + ".ZT").c_str(), nullptr, false), nullptr);
    EXPECT_EQ(h.tree->roots().size(), 2u);
}

TEST(TreeFill, SetsUpToTheSystemRangeLeaveThePlaceholder) {
    Host h;
    {
        DbBuilder own(h.path("own"));
        own.systemSet(900, "Own");
        DbBuilder mixed(h.path("mixed"));
        mixed.systemSet(1000, "Own");  // the last of the range
        mixed.bareSet("Mine");
        ASSERT_TRUE(own.ok() && mixed.ok()) << own.error() << mixed.error();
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
    shown.pop_back();
    EXPECT_EQ(shown, names);
}

TEST(TreeStates, ImagesAndRightsFollowTheDatabaseState) {
    Host h;
    {
        DbBuilder db(h.path("db"));
        db.set("People", {"Name"});
    }
    ZTTreeNode* node = h.tree->openFile(h.path("db").c_str(), nullptr, false);
    ZTFile* file = h.tree->getFileFromNode(node);
    h.tree->expand(node);
    ZTTreeNode* set = node->children.front().get();
    ZTTreeNode* group = node->children.back().get();
    h.tree->expand(group);

    using I = TreePopupItem;
    struct Case {
        const char* name;
        uint32_t access, options;
        bool denied;
        ZTTreeNode* at;
        int image;
        ZTTreeAccess rights;
        std::vector<I> shown, enabled;
    } cases[] = {
        {"sound db",
         15,
         0,
         false,
         node,
         tree_image::kOpen,
         {true, false, true, false, true, true, true, false},
         {I::tvNewSet, I::tvClose, I::tvBackup, I::tvMaintenance, I::tvImport, I::tvPaste,
          I::tvProperties},
         {I::tvNewSet, I::tvClose, I::tvBackup, I::tvMaintenance, I::tvImport, I::tvPaste,
          I::tvProperties}},
        {"sound set",
         15,
         0,
         false,
         set,
         tree_image::kOpen,
         {true, false, true, true, true, true, true, false},
         {I::tvDelete, I::tvExport, I::tvPrint, I::tvImport, I::tvPaste, I::tvProperties},
         {I::tvDelete, I::tvExport, I::tvPrint, I::tvImport, I::tvPaste, I::tvProperties}},
        {"no S on set",
         1 | 2,
         0,
         false,
         set,
         tree_image::kOpen,
         {true, false, true, true, true, false, true, false},
         {I::tvDelete, I::tvExport, I::tvPrint, I::tvImport, I::tvPaste, I::tvProperties},
         {I::tvExport, I::tvPrint, I::tvProperties}},
        {"no R",
         2 | 4,
         0,
         false,
         node,
         tree_image::kOpen + tree_image::kReadOnly,
         {true, false, true, false, false, false, false, false},
         {I::tvNewSet, I::tvClose, I::tvBackup, I::tvMaintenance, I::tvImport, I::tvPaste,
          I::tvProperties},
         {I::tvClose, I::tvBackup, I::tvProperties}},
        {"broken",
         15,
         2,
         false,
         node,
         tree_image::kBroken,
         {true, true, false, false, false, false, false, false},
         {I::tvNewSet, I::tvClose, I::tvBackup, I::tvMaintenance, I::tvImport, I::tvPaste,
          I::tvProperties},
         {I::tvClose, I::tvMaintenance, I::tvProperties}},
        {"denied",
         15,
         0,
         true,
         node,
         tree_image::kDenied,
         {true, false, false, false, false, false, false, false},
         {I::tvNewSet, I::tvClose, I::tvBackup, I::tvMaintenance, I::tvImport, I::tvPaste,
          I::tvProperties},
         {I::tvClose, I::tvProperties}},
    };
    auto handler = [](TZTTreeViewModel*) {};
    for (auto* e : {&h.tree->OnNewSet, &h.tree->OnBackup, &h.tree->OnMaintenance, &h.tree->OnExport,
                    &h.tree->OnPrint, &h.tree->OnImport, &h.tree->OnPaste})
        *e = handler;
    h.tree->OnDelSet = [](ZTResult*, bool, bool, bool) {};
    h.tree->OnFileProperties = [](ZTFile*) {};
    h.tree->OnSetProperties = [](ZTFile*, uint32_t) {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file->setAccess(c.access);
        file->clearOptions();
        if (c.options) file->setOptions(c.options);
        node->fileInfo->accessDenied = c.denied;
        h.tree->select(c.at);
        h.tree->updateAccessFlags(h.path("db").c_str());
        EXPECT_EQ(node->image, c.image);
        EXPECT_EQ(h.tree->accessOf(c.at), c.rights);
        ZTTreePopupState p = h.tree->popupState();
        for (int i = 0; i < kTreePopupItemCount; ++i) {
            bool shown = std::find(c.shown.begin(), c.shown.end(), I(i)) != c.shown.end();
            bool enabled = std::find(c.enabled.begin(), c.enabled.end(), I(i)) != c.enabled.end();
            EXPECT_EQ(p.visible[i], shown) << "item " << i;
            if (shown) {
                EXPECT_EQ(p.enabled[i], enabled) << "item " << i;
            }
        }
        EXPECT_EQ(h.tree->mayEdit(c.at), c.rights.writable);
    }
    // A popup item without a handler does not show.
    h.tree->OnBackup = nullptr;
    file->setAccess(15);
    file->clearOptions();
    node->fileInfo->accessDenied = false;
    h.tree->select(node);
    EXPECT_FALSE(h.tree->popupState().isVisible(TreePopupItem::tvBackup));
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
    EXPECT_EQ(h.events, (std::vector<std::string>{"select db " + people + " 000"}));
    h.events.clear();
    h.keys.press(key::kControl);
    h.tree->select(node->children.back().get());  // the trash group
    h.keys.press(key::kShift);
    h.tree->select(node);
    EXPECT_EQ(h.events, (std::vector<std::string>{"select db 0 101", "select db 0 010"}));
    h.keys.releaseAll();
    h.events.clear();
    EXPECT_TRUE(h.tree->keyDown(key::kDelete));
    EXPECT_EQ(h.events, (std::vector<std::string>{"select null 0 000", "close db"}));
    EXPECT_TRUE(h.tree->roots().empty());
    EXPECT_EQ(h.cache.getCount(), 0u);
}

struct MemberDb : Host {
    uint32_t people = 0, ann = 0;
    ZTTreeNode* node = nullptr;
    ZTFile* file = nullptr;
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
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck + 1);
    EXPECT_EQ(h.tree->rowImage(h.tree->getPosFromNode(h.node)), -1);
    // The host toggles, in one batch, as the main window does.
    ZTRefreshInfo batch(ZTRefreshInfo::nextSerial());
    h.tree->OnChangeMbrStatCurRec = [&](uint32_t setID, bool) {
        h.tree->changeMbrStatCurRec(h.file, setID, h.ann, mscToggle, &batch);
    };
    h.tree->rowPressed(row, true);
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck + 1 + 2);  // pressed
    h.tree->rowReleased(row);
    EXPECT_EQ(h.tree->rowImage(row), tree_image::kCheck);
    uint32_t trash = h.file->findSet("People trash");
    ASSERT_NE(trash, 0u);
    ZTArray<uint32_t> sets;
    h.file->getRecordSets(h.ann, &sets);
    EXPECT_EQ(std::vector<uint32_t>(sets.data, sets.data + sets.size),
              (std::vector<uint32_t>{trash}));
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
    MemberDb h(std::string(98, 'n'));
    ZTRefreshInfo batch;
    EXPECT_TRUE(h.tree->changeMbrStatCurRec(h.file, h.people, h.ann, mscDetach, &batch));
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
    h.dialogs.expectMessageBox(kBoxResultCancel, kBoxOkCancel | kBoxIconWarning);
    h.tree->deleteCurrentSet();
    EXPECT_TRUE(raised.empty());
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning,
                               "Do you really want to delete this set?", "Warning");
    h.tree->deleteCurrentSet();
    EXPECT_EQ(raised, (std::vector<std::string>{std::to_string(h.people) + " 110"}));
    // Emptying and restoring a trash set.
    ZTRefreshInfo batch;
    ASSERT_TRUE(h.tree->changeMbrStatCurRec(h.file, h.people, h.ann, mscDetach, &batch));
    h.tree->refresh(&batch, nullptr);
    ZTTreeNode* group = h.tree->trashGroupOf(h.node);
    h.tree->expand(group);
    ASSERT_FALSE(group->children.empty());
    h.tree->select(group->children.front().get());
    raised.clear();
    h.tree->emptyTrash();
    h.tree->restoreAll();
    const std::string trash = std::to_string(group->children.front()->setID());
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
    h.tree->labelEdited(set, "Folk");
    EXPECT_EQ(set->text, "People");
    answer = true;
    h.tree->labelEdited(set, "Caf\xc3\xa9");
    EXPECT_EQ(set->text, "Caf\xc3\xa9");
    EXPECT_EQ(asked, "Caf\xe9");  // stored bytes
    asked.clear();
    h.tree->labelEdited(set, "");
    EXPECT_EQ(asked, "");
    // The message is the program's own: a box with an empty text would say nothing.
    h.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                               "This name holds characters that cannot be stored.", "Warning");
    h.tree->labelEdited(set, "\xe2\x82\xac\xe2\x98\x83");  // a snowman has no stored byte
    EXPECT_EQ(set->text, "Caf\xc3\xa9");
    const uint32_t id = set->id;
    h.tree->closeFile(h.node);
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
        h.tree->refresh(&ri, nullptr);
    }
    EXPECT_EQ(h.texts(a), (std::vector<std::string>{"Abodes", "People", "Trash"}));
    ASSERT_NE(h.tree->selected(), nullptr);
    EXPECT_EQ(h.tree->selected()->setID(), places);
    EXPECT_TRUE(a->expanded);
    EXPECT_TRUE(h.tree->trashGroupOf(a)->expanded);
    EXPECT_EQ(h.texts(h.tree->trashGroupOf(a)), (std::vector<std::string>{"People trash"}));
    // Access flags (-2) update the images; the preferences (-3) the font with no database.
    fa->setAccess(2 | 4);
    ZTRefreshInfo access(ZTRefreshInfo::nextSerial());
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
    pr.addByID(0xFFFFFFFF, 0xFFFFFFFD, 0, 0);
    h.tree->refresh(&pr, nullptr);
    EXPECT_EQ(h.tree->fontName(), std::string(31, 'f'));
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
    h.tree->openFile(h.path("b").c_str(), a, false);
    h.tree->expand(a);
    ZTTreeNode* group = h.tree->trashGroupOf(a);
    h.tree->expand(group);
    h.tree->select(h.tree->scanSet(group, trash));
    ZTPhoto photo(phWrite);
    h.tree->snapshot(&photo);

    auto other = h.make();
    ZTTreeNode* b2 = other->openFile(h.path("b").c_str(), nullptr, false);
    const uint32_t b2id = b2->id;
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
    const std::string ka = h.path("a") + std::string(1, '\0');
    const std::string kb = h.path("b") + std::string(1, '\0');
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
        EXPECT_TRUE(t->reset(&bad));  // the last database applied whole
        ASSERT_EQ(t->roots().size(), 2u);
        EXPECT_FALSE(t->roots()[0]->expanded);
        EXPECT_TRUE(t->roots()[1]->expanded);
    }
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ZTPhoto bad(phWrite);
        bad.setUserID(kTreePhotoUser);
        if (kind == 2)
            field(bad, 1, h.path("nowhere") + std::string(1, '\0'));
        else
            field(bad, 1, ka);
        field(bad, 4, ka);
        if (kind == 0) field(bad, 5, "ab");
        std::vector<unsigned char> bytes = bad.bytes();
        if (kind == 1) bytes.resize(bytes.size() - 3);
        ZTPhoto read(phRead);
        if (kind == 1) {
            // A stream cut inside its last field.
            ZTPhoto cut(phWrite);
            cut.setUserID(kTreePhotoUser);
            field(cut, 1, ka);
            field(cut, 2, std::string(1, '\1'));
            std::vector<unsigned char> b = cut.bytes();
            b.resize(b.size() - 1);
            Registry* none = nullptr;
            (void)none;
            struct Raw : ZTPhoto {
                explicit Raw(std::vector<unsigned char> s) : ZTPhoto(phRead) { stream_ = s; }
            } raw(b);
            auto t = h.make();
            EXPECT_FALSE(t->reset(&raw));
            continue;
        }
        auto t = h.make();
        EXPECT_FALSE(t->reset(&bad));
    }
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
    EXPECT_FALSE(h.tree->canDrop(h.tree->trashGroupOf(a)));
    EXPECT_TRUE(h.tree->canDrop(b));
    EXPECT_FALSE(h.tree->drop(b));  // right after the source
    EXPECT_EQ(order(), "abc");
    h.tree->beginDrag(a);
    EXPECT_TRUE(h.tree->drop(c));
    EXPECT_EQ(order(), "bac");
    EXPECT_TRUE(a->expanded);
    EXPECT_TRUE(h.tree->trashGroupOf(a)->expanded);
    EXPECT_FALSE(h.tree->beginDrag(a->children.front().get()));  // only databases move
    EXPECT_TRUE(h.tree->closeFile(a));
    EXPECT_EQ(order(), "bc");
    EXPECT_EQ(h.cache.getCount(), 2u);
}

TEST(TreeInside, EdgesCountAsInside) {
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
