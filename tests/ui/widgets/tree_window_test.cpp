// The tree in the real main window, offscreen: the databases of "LastFiles" at start, the keys
// and the menu on them, and the tree's part of the window's snapshot.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "ui/main/main_settings_model.h"
#include "ui/tree/zt_tree_view.h"
#include "ztdb/util/ztarray.h"

namespace {

using qv::ViewId;
using qv::ZTTreeNode;

// Two databases are built in a temp folder. Alpha holds People, Places and Ann in People; Beta
// holds Books and a trash set for it named "Books trash". Each test then opens them through a
// freshly shown main form.
class TreeWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        dbbuild::DbBuilder a(folder / "Alpha");
        people = a.set("People", {"Name"});
        places = a.set("Places", {"Name"});
        ann = a.record({{"Name", "Ann"}}, {people});
        dbbuild::DbBuilder b(folder / "Beta");
        const uint32_t books = b.set("Books", {"Title"});
        booksTrash = b.trash(books, "Books trash");
        ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
    }
    // path gives the file with ".ZT" added, key the name without it. LastFiles and the open dialog
    // take paths, while the tree finds files by key. For Alpha these are folder/Alpha.ZT and
    // folder/Alpha.
    std::string path(const char* base) const { return folder / (std::string(base) + ".ZT"); }
    std::string key(const char* base) const { return folder / base; }
    std::unique_ptr<qv::TMainForm> shownForm() { return mainfixture::shownForm(services); }
    // The root names are listed top to bottom, as the tree orders them.
    static std::vector<std::string> rootTexts(qv::TZTTreeViewModel& tree) {
        std::vector<std::string> texts;
        for (const auto& r : tree.roots()) texts.push_back(r->text);
        return texts;
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    uint32_t people = 0, places = 0, booksTrash = 0, ann = 0;
};

TEST_F(TreeWindowTest, StartsWithLastFilesThenEnterAndCloseDatabase) {
    {
        // The LastFiles entries are written before the form is created, so the form opens both
        // databases at start. The registry object ends with its block.
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", path("Alpha")), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File1", path("Beta")), qv::RegResult::ok);
    }
    std::unique_ptr<qv::TMainForm> form = shownForm();
    qv::TZTTreeView* view = form->treeView();
    ASSERT_NE(view, nullptr);
    qv::TZTTreeViewModel& tree = view->model();
    ASSERT_EQ(tree.roots().size(), 2u);
    ZTTreeNode* alpha = tree.scanFile(key("Alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(tree.selected(), alpha);  // "File0" is the selected one
    EXPECT_TRUE(form->action(qv::MenuItem::MNCloseDatabase)->isEnabled());

    form->activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focused(); }));
    // Return on the selected database expands it and selects its first set by name. That set
    // becomes the active view slot and is named in the window title.
    QTest::keyClick(view->treeView(), Qt::Key_Return);
    EXPECT_TRUE(alpha->expanded);
    ASSERT_NE(tree.selected(), nullptr);
    EXPECT_EQ(tree.selected()->text, "People");  // the first set by name
    const qv::ZTViewSlot& slot = form->model().viewState().active();
    ASSERT_NE(slot.database, nullptr);
    EXPECT_EQ(slot.database, tree.getFileFromNode(alpha));
    EXPECT_EQ(slot.setID, people);
    EXPECT_EQ(form->windowTitle(), "Quorvane - Alpha.ZT");

    ASSERT_EQ(form->action(qv::MenuItem::MNCloseDatabase)->text(), "&Close database");
    // The menu action closes the selected database, Alpha, and Beta stays open in the form's
    // cache.
    form->action(qv::MenuItem::MNCloseDatabase)->trigger();
    EXPECT_EQ(tree.roots().size(), 1u);
    EXPECT_EQ(tree.scanFile(key("Alpha")), nullptr);
    EXPECT_EQ(form->fileCache().getCount(), 1u);  // the other database stays open
    const ZTFile* left = form->model().viewState().active().database;
    // After the close, the active slot holds either no database or Beta, never the closed Alpha.
    EXPECT_TRUE(left == nullptr || std::string(left->getFileName()) == key("Beta"));
}

// A check box toggles the active record's membership in one batch, whose notice reaches the
// tree: the record moves into the set's new trash set, which the refilled trash group lists.
TEST_F(TreeWindowTest, TheStripNamesTheDatabasesAndItsButtonOpensOne) {
    std::unique_ptr<qv::TMainForm> form = shownForm();
    qv::TZTTitle* strip = form->title(ViewId::tree);
    EXPECT_EQ(strip->ZTTitle(), "Databases");
    auto* open = strip->findChild<qv::TZTButton*>("btnOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->accessibleName(), "Open database");
    // The fake dialog expects one open-files request and answers with Beta's path. The click on
    // btnOpen at (4,4) makes Beta the only root.
    services.dialogs.expectOpenFiles({path("Beta")});
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(services.dialogs.done());
    EXPECT_EQ(rootTexts(form->treeView()->model()), std::vector<std::string>{"Beta"});
}

TEST_F(TreeWindowTest, ACheckBoxClickMovesTheActiveRecordAndTheNoticeRefillsTheTree) {
    std::unique_ptr<qv::TMainForm> form = shownForm();
    qv::TZTTreeViewModel& tree = form->treeView()->model();
    ZTTreeNode* alpha = tree.openFile(path("Alpha").c_str(), nullptr, false);
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(tree.expand(alpha));
    ASSERT_TRUE(tree.expand(tree.trashGroupOf(alpha)));
    ZTFile* file = tree.getFileFromNode(alpha);
    qv::ZTViewState& state = form->model().viewState();
    ASSERT_EQ(state.active().database, file);
    // Ann becomes the active record, which checks People's box once updateVView has run.
    state.setRecord(state.activePair(), ann);
    tree.updateVView();
    const int row = tree.getPosFromNode(tree.scanSet(alpha, people));
    ASSERT_EQ(tree.rowImage(row), qv::tree_image::kCheck + 1);
    // A press and release on People's row toggle Ann's membership. Afterwards Ann's only set is
    // the new "People trash", which the expanded trash group lists, and People's box is unchecked.
    tree.rowPressed(row, true);
    tree.rowReleased(row);
    const uint32_t trash = file->findSet("People trash");
    ASSERT_NE(trash, 0u);
    ZTArray<uint32_t> sets;
    file->getRecordSets(ann, &sets);
    EXPECT_EQ(std::vector<uint32_t>(sets.data, sets.data + sets.size),
              std::vector<uint32_t>{trash});
    ZTTreeNode* group = tree.trashGroupOf(alpha);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->expanded);
    ASSERT_NE(tree.scanSet(group, trash), nullptr);
    EXPECT_EQ(tree.rowImage(tree.getPosFromNode(tree.scanSet(alpha, people))),
              qv::tree_image::kCheck);
}

TEST_F(TreeWindowTest, TheTreeTravelsInTheWindowsSnapshot) {
    // The photo is written by the first form, then read back into a second.
    qv::ZTPhoto photo(qv::phWrite);
    std::vector<std::string> roots;
    {
        // The braces destroy the first form before the second is shown, so the restore starts from
        // a fresh window.
        std::unique_ptr<qv::TMainForm> form = shownForm();
        qv::TZTTreeViewModel& tree = form->treeView()->model();
        ASSERT_NE(tree.openFile(path("Alpha").c_str(), nullptr, false), nullptr);
        ZTTreeNode* beta = tree.openFile(path("Beta").c_str(), nullptr, false);
        ASSERT_NE(beta, nullptr);
        ASSERT_TRUE(tree.expand(beta));
        ZTTreeNode* group = tree.trashGroupOf(beta);
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(tree.expand(group));
        ZTTreeNode* trash = tree.scanSet(group, booksTrash);
        ASSERT_NE(trash, nullptr);
        tree.select(trash);
        roots = rootTexts(tree);
        form->snapShot(&photo);
    }
    // The window's own fields come first, the tree's after them under its user.
    photo.restart(qv::phRead, qv::rsStart);
    // The read moves to user 2's part. Not being at the end means the first form wrote data there.
    photo.setUserID(2);
    EXPECT_FALSE(photo.isEnd());

    std::unique_ptr<qv::TMainForm> form = shownForm();
    // The restore must bring back the root order, Beta's and its trash group's expansion, the
    // selected trash set and the active slot.
    form->applySnapshot(&photo, true);
    qv::TZTTreeViewModel& tree = form->treeView()->model();
    EXPECT_EQ(rootTexts(tree), roots);
    ZTTreeNode* beta = tree.scanFile(key("Beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->expanded);
    ZTTreeNode* group = tree.trashGroupOf(beta);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->expanded);
    ASSERT_NE(tree.selected(), nullptr);
    EXPECT_EQ(tree.selected()->text, "Books trash");
    const qv::ZTViewSlot& slot = form->model().viewState().active();
    ASSERT_NE(slot.database, nullptr);
    EXPECT_EQ(std::string(slot.database->getFileName()), key("Beta"));
    EXPECT_EQ(slot.setID, booksTrash);
}

}  // namespace
