// Cut, copy, paste and duplicate in the real main window, offscreen, over generated databases,
// real jobs and the in-process clipboard: records pasted into a new set, into another set, moved
// by a cut, handed to the import from another database; a paste during a copy, of a damaged
// block or of too much text refused before anything is written; a duplicate that takes the
// typed edits, and one whose write fails.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>

#include "dialogs/clipboard/clipboard_feature.h"
#include "dialogs/import/dlg_import.h"
#include "exchange/ztasciiexport.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "platform_qt/message.h"
#include "settings/zt_reg_file.h"
#include "support/clipboard_scope.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "xbase/file/file4.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztclipboard.h"

namespace {

using mainfixture::ScriptForms;
using M = qv::MenuItem;

constexpr const char* kLocked = "The clipboard is locked by a copy in progress.";
constexpr const char* kUnreadable =
    "The records on the clipboard cannot be read. Nothing was pasted.";

class MainClipboardTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name", "Town"});
            friends = a.set("Friends", {"Name"});
            for (const char* name : {"p1", "p2", "p3"})
                ids.push_back(a.record({{"Name", name}, {"Town", "Oslo"}}, {people}));
            other = a.record({{"Name", "q"}}, {friends});
            ASSERT_TRUE(a.ok()) << a.error();
        }
        form = mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
        ASSERT_NE(form, nullptr);
        tree = &form->treeView()->model();
        feature = form->feature<qv::ClipboardFeature>();
        ASSERT_NE(feature, nullptr);
    }
    void TearDown() override { form.reset(); }

    ZTFile* alpha() { return form->fileCache().find((folder / "Alpha").c_str()); }
    qv::TZTListView* list() { return form->listView(0); }
    // The tree's node of a set of Alpha (0: the database) selected, the pair showing it.
    void selectInTree(uint32_t setID) {
        if (setID == 0)
            tree->select(tree->roots().front().get());
        else
            tree->selectSet(alpha(), setID, false, true);
        QV_TRY_VERIFY(form->model().viewState().active().database == alpha() &&
                      form->model().viewState().active().setID == setID);
        form->updateMenus();
    }
    void waitForJobs() { QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0); }
    // The records of Alpha (of the set) in the set.
    std::vector<uint32_t> members(uint32_t setID) {
        std::vector<uint32_t> in;
        for (uint32_t id : allRecords()) {
            ZTArray<uint32_t> sets;
            alpha()->getRecordSets(id, &sets);
            for (uint32_t i = 0; i < sets.size; ++i)
                if (sets.data[i] == setID) in.push_back(id);
        }
        return in;
    }
    std::vector<uint32_t> allRecords() {
        std::vector<uint32_t> all = ids;
        all.push_back(other);
        return all;
    }
    // People copied (or cut) from the tree.
    void takePeople(bool cut) {
        selectInTree(people);
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        cut ? feature->ZTCut() : feature->ZTCopy();
        waitForJobs();
        ASSERT_TRUE(ZTClipboard().isAvailable(TZTAsciiExport::kClipboardFormat));
    }

    // People shown, its first record's name typed over in the record view and not saved.
    void typeOverFirstOfPeople(const QString& text) {
        selectInTree(people);
        QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                      list()->model().getRecordCount() == 3);
        services.timers.advance(1000);
        mainfixture::typeFirstValue(*form, ids[0], text);
    }
    std::string storedName(uint32_t recordID) {
        ZTRecord r(alpha(), static_cast<const ZTSet*>(nullptr), alpha()->getFieldCache(), nullptr);
        r.read(recordID);
        return r.loadValues(0) ? std::string(r.getText(0)) : "(unreadable)";
    }
    std::string clipboardText() {
        ZTClipboard in;
        ZTGlobalMem text;
        const bool read = in.openForRead(this) && in.getData(&text, qv::kClipboardText);
        in.close();
        return read ? text.getString() : "(no text)";
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    ClipboardScope scope{services.clipboard};
    ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    qv::ClipboardFeature* feature = nullptr;
    uint32_t people = 0, friends = 0, other = 0;
    std::vector<uint32_t> ids;
};

// Ctrl+C, Ctrl+X and Ctrl+V reach the focused view as the clipboard messages; the tree copies its
// set, all of it, and its popup offers Paste from now on.
TEST_F(MainClipboardTest, TheEditCommandsReachTheFocusedView) {
    for (M item : {M::MNCut, M::MNCopy, M::MNPaste, M::MNDuplicate})
        EXPECT_TRUE(form->action(item)->isVisible()) << int(item);
    selectInTree(people);
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvPaste));
    form->treeView()->setFocus();
    QV_TRY_VERIFY(form->treeView()->focused());
    form->updateMenus();
    ASSERT_TRUE(form->execute(M::MNCopy));
    QV_TRY_VERIFY(ZTClipboard().isAvailable(TZTAsciiExport::kClipboardFormat));
    waitForJobs();
    EXPECT_EQ(clipboardText(), "Name\tTown\r\np1\tOslo\r\np2\tOslo\r\np3\tOslo\r\n");
}

// The table of pastes of Alpha's records into Alpha.
TEST_F(MainClipboardTest, PastedRecordsJoinANewSetOrTheActiveOne) {
    // Onto the database: a new set with People's fields and its records, selected; again: a
    // name of its own.
    takePeople(false);
    for (const char* name : {"Copy of People", "Copy of People 2"}) {
        SCOPED_TRACE(name);
        selectInTree(0);
        feature->ZTPaste();
        waitForJobs();
        const uint32_t copy = alpha()->findName(ztid::kSetName, name);
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(members(copy), ids);
        EXPECT_EQ(members(people), ids);  // a copy leaves its source
        ASSERT_NE(tree->selected(), nullptr);
        EXPECT_EQ(tree->selected()->setID(), copy);
        QV_TRY_VERIFY(list()->model().isValid() && list()->model().getSetID() == copy &&
                      !list()->model().isWaiting() && list()->model().getRecordCount() == 3);
        EXPECT_EQ(list()->model().getTitleText(0), "Name");
        EXPECT_EQ(list()->model().getTitleText(1), "Town");
    }

    // Into the same set: nothing.
    selectInTree(people);
    feature->ZTPaste();
    EXPECT_EQ(form->jobs().size(), 0u);
    EXPECT_EQ(members(people), ids);

    // Cut into Friends: they move, through People's trash.
    takePeople(true);
    selectInTree(friends);
    feature->ZTPaste();
    waitForJobs();
    std::vector<uint32_t> moved = ids;
    moved.push_back(other);
    std::vector<uint32_t> inFriends = members(friends);
    std::sort(inFriends.begin(), inFriends.end());
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(inFriends, moved);
    EXPECT_TRUE(members(people).empty());
    const uint32_t trash = alpha()->findName(ztid::kSetName, "People trash");
    ASSERT_NE(trash, 0u);
    EXPECT_EQ(members(trash), ids);
}

TEST_F(MainClipboardTest, CutAndPasteFollowTheRulesOfTheSet) {
    // A database opened read-only takes no paste, on any path.
    takePeople(false);
    const std::string path = folder / "Alpha.ZT";
    mainfixture::reopenWithRights(*form, services.store, path,
                                  access_bit::kAll & ~access_bit::kRecords);
    if (HasFatalFailure()) return;
    ASSERT_NE(alpha(), nullptr);
    ASSERT_TRUE(alpha()->isReadOnly());
    selectInTree(friends);
    EXPECT_FALSE(form->action(M::MNPaste)->isEnabled());
    EXPECT_FALSE(form->execute(M::MNPaste));
    feature->ZTPaste();
    EXPECT_EQ(form->jobs().size(), 0u);
    EXPECT_TRUE(services.dialogs.done());
    EXPECT_EQ(members(friends), std::vector<uint32_t>{other});

    // Nothing is cut, copied, pasted or duplicated in a trash set.
    mainfixture::reopenWithRights(*form, services.store, path, access_bit::kAll);
    if (HasFatalFailure()) return;
    ASSERT_NE(alpha(), nullptr);
    const uint32_t trash = tree->getTrashID(alpha(), people, nullptr, true);
    ASSERT_NE(trash, 0u);
    selectInTree(trash);
    for (M item : {M::MNCut, M::MNCopy, M::MNPaste, M::MNDuplicate})
        EXPECT_FALSE(form->action(item)->isEnabled()) << int(item);
}

// Another database's records and plain text go to the import wizard, the active set chosen.
TEST_F(MainClipboardTest, AnotherDatabasesRecordsAndTextGoToTheImport) {
    takePeople(false);
    {
        dbbuild::DbBuilder b(folder / "Beta");
        (void)b.set("Places", {"Name"});
        ASSERT_TRUE(b.ok()) << b.error();
    }
    tree->openFile((folder / "Beta.ZT").c_str(), nullptr, false);
    ZTFile* beta = form->fileCache().find((folder / "Beta").c_str());
    ASSERT_NE(beta, nullptr);
    const uint32_t places = beta->findName(ztid::kSetName, "Places");
    tree->selectSet(beta, places, false, true);
    QV_TRY_VERIFY(form->model().viewState().active().setID == places);
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        EXPECT_EQ(f.formName(), "TfrmDlgImport");
        auto& import = static_cast<qv::TfrmDlgImportModel&>(f);
        EXPECT_EQ(import.existingSetID(), places);
        f.wizardCancel();
    };
    feature->ZTPaste();
    EXPECT_EQ(shown, 1);

    // Text in Alpha, the same way.
    selectInTree(friends);
    {
        ZTClipboard out;
        ASSERT_TRUE(out.openForWrite(this));
        ZTGlobalMem* block = out.createMem(100);
        ASSERT_TRUE(block->putString("Name\r\nEve\r\n") && out.setData(qv::kClipboardText));
        out.close();
    }
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        EXPECT_EQ(static_cast<qv::TfrmDlgImportModel&>(f).existingSetID(), friends);
        f.wizardCancel();
    };
    feature->ZTPaste();
    EXPECT_EQ(shown, 2);
}

// Refused before anything is written: a copy in progress, a block that is cut short or names a
// set the database lacks (or a trash set), too much text.
TEST_F(MainClipboardTest, APasteThatCannotBeReadChangesNothing) {
    takePeople(false);
    std::vector<unsigned char> whole;
    {
        ZTClipboard in;
        ZTGlobalMem block;
        ASSERT_TRUE(in.openForRead(this) && in.getData(&block, TZTAsciiExport::kClipboardFormat));
        in.close();
        whole = block.release();
    }
    const uint32_t trash = tree->getTrashID(alpha(), people, nullptr, true);
    ASSERT_NE(trash, 0u);
    // The same block naming another set.
    auto naming = [&](uint32_t setID) {
        ZTResult result(alpha(), false);
        result.setWholeSet(setID);
        result.clearMarks(true);
        ZTGlobalMem block(ZTResult::kBlockGrowStep);
        const unsigned char cut = 0;
        EXPECT_TRUE(result.writeGlobalMem(&block, &cut, 1));
        return block.release();
    };
    auto put = [&](std::vector<unsigned char> bytes, std::string text = "Name\r\nx\r\n") {
        ASSERT_TRUE(services.clipboard.open(this) && services.clipboard.empty());
        text.push_back('\0');
        ASSERT_TRUE(services.clipboard.setData(
            qv::kClipboardText, std::vector<unsigned char>(text.begin(), text.end())));
        if (!bytes.empty()) {
            ASSERT_TRUE(services.clipboard.setData(
                services.clipboard.registerFormat(TZTAsciiExport::kClipboardFormat),
                std::move(bytes)));
        }
        services.clipboard.close();
    };
    struct Case {
        const char* what;
        std::function<void()> fill;
        std::string box;
    } cases[] = {
        {"cut short",
         [&] {
             put({whole.begin(), whole.end() - 3});
         },
         kUnreadable},
        {"the path alone",
         [&] {
             put({whole.begin(), whole.begin() + 10});
         },
         kUnreadable},
        {"an unknown set", [&] { put(naming(4242)); }, kUnreadable},
        {"a trash set", [&] { put(naming(trash)); }, kUnreadable},
        {"300 MiB of text", [&] { put({}, std::string(size_t(300) << 20, 'a')); },
         "The clipboard holds too much text to paste (300 MiB)."},
    };
    selectInTree(friends);
    const int32_t rows = alpha()->getRowCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fill();
        services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconError, c.box,
                                          "Warning");
        feature->ZTPaste();
        EXPECT_TRUE(services.dialogs.done());
        EXPECT_EQ(form->jobs().size(), 0u);
    }
    EXPECT_EQ(alpha()->getRowCount(), rows);
    EXPECT_EQ(members(friends), std::vector<uint32_t>{other});

    // A copy that holds the clipboard: Paste, Copy and Cut say so.
    put(whole);
    const int owner = 0;
    ZTResult result(alpha(), false);
    auto copying = std::make_unique<TZTAsciiExport>("", true, false, &owner, &result, false);
    for (int i = 0; i < 3; ++i)
        services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconWarning,
                                          kLocked, "Warning");
    feature->ZTPaste();
    feature->ZTCopy();
    feature->ZTCut();
    EXPECT_TRUE(services.dialogs.done());
    EXPECT_EQ(form->jobs().size(), 0u);
    EXPECT_EQ(members(friends), std::vector<uint32_t>{other});
    copying.reset();
    feature->ZTPaste();  // the copy is over: the paste goes on
    waitForJobs();
    EXPECT_EQ(members(friends).size(), 4u);
}

// Duplicate takes what was typed and shows the copy, in the set, its record view focused; a copy
// whose write fails leaves no record and says so.
TEST_F(MainClipboardTest, DuplicateCopiesTheEditedRecord) {
    qv::TZTRecViewModel& rec = form->recView(0)->model();
    typeOverFirstOfPeople("X");
    if (HasFatalFailure()) return;
    form->updateMenus();
    ASSERT_TRUE(form->execute(M::MNDuplicate));
    const uint32_t copy = form->model().viewState().active().recordID;
    ASSERT_NE(copy, ids[0]);
    ASSERT_NE(copy, 0u);
    EXPECT_FALSE(rec.isModified());
    EXPECT_EQ(storedName(copy), "X");
    ZTArray<uint32_t> sets;
    alpha()->getRecordSets(copy, &sets);
    ASSERT_EQ(sets.size, 1u);
    EXPECT_EQ(sets.data[0], people);
    QV_TRY_VERIFY(rec.getCurrentRecordID() == copy && holdsFocus(form->recView(0)));

    // A disk that fails the copy's publish: no new record, and the box.
    const int32_t rows = alpha()->getRowCount();
    services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconError, {},
                                      "Warning");
    file4failWrite(0, 1);
    feature->duplicate();
    file4failWrite(0, 0);
    ASSERT_TRUE(services.dialogs.done());
    EXPECT_EQ(services.dialogs.shown().back().text.rfind("The record could not be duplicated: ", 0),
              0u);
    EXPECT_EQ(form->model().viewState().active().recordID, copy);
    EXPECT_EQ(alpha()->getRowCount(), rows);
}

}  // namespace
