// The window's open routine, offscreen: databases by extension into the tree, refusals,
// File > Open, "LastFiles", and the maintenance request.

#include <QTest>
#include <filesystem>

#include "main_form_fixture.h"
#include "platform/message_format.h"
#include "platform/single_instance.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "tests/support/qt/qt_wait.h"
#include "xbase/child_process.h"

namespace {

// Each database is built in its own subfolder of a temporary folder, with sets People and Places
// and one record, Ann, in People.
class MainOpenTest : public testing::Test {
  protected:
    std::string makeDatabase(const std::string& sub, const std::string& name) {
        std::filesystem::create_directories(databases / sub);
        const std::string base = databases / (sub + "/" + name);
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name"});
        (void)db.set("Places", {"Town"});
        db.record({{"Name", "Ann"}}, {people});
        // EXPECT rather than ASSERT is used because gtest's ASSERT macros only compile in
        // functions that return void.
        EXPECT_TRUE(db.ok()) << db.error();
        // The builder takes the base name without an extension, and the opener is given that base
        // with ".ZT" added.
        return base + ".ZT";
    }
    std::vector<std::string> treeTitles(qv::TMainForm& form) {
        std::vector<std::string> titles;
        // These are the root titles from top to bottom, and the tests read their order as the
        // order in which databases were placed.
        for (const auto& node : form.treeView()->model().roots()) titles.push_back(node->text);
        return titles;
    }

    KeepCurrentFolder folder;
    TempFolder databases;
    FakeServices services;
};

TEST_F(MainOpenTest, DatabaseExtensionsReachTheTreeOthersAreRefused) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    // Upper and lower case, with and without the trailing 2, of both ZT and IX all open the same
    // Data database. Each is closed again, so the tree holds one root every time.
    for (const char* name : {"Data.ZT", "Data.zt2", "Data.IX", "Data.ix2"}) {
        form.openByExtension(databases / ("a/" + std::string(name)));
        EXPECT_EQ(treeTitles(form), std::vector<std::string>{"Data"}) << name;
        form.MNCloseDatabaseClick();
    }
    // A dot in a folder's name is not an extension.
    (void)makeDatabase("u.v", "db");
    // The dot in "u.v" belongs to the folder, so the database is found from "db.zt" and titled
    // "db".
    form.openByExtension(databases / "u.v/db.zt");
    EXPECT_EQ(treeTitles(form), std::vector<std::string>{"db"});
    form.MNCloseDatabaseClick();
    const std::string hidden = makeDatabase("u.v", ".hidden");
    form.openByExtension(hidden);
    // A name that starts with a dot keeps that dot in both the tree title and the window title.
    EXPECT_EQ(treeTitles(form), std::vector<std::string>{".hidden"});
    EXPECT_EQ(form.windowTitle(), "Quorvane - .hidden.ZT");

    // Text and dBASE files go to the import, archives to the restore (their own tests).
    for (const char* name : {"x.old.zt", "noext", "", "/"}) {
        services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x10, form.line(0), form.line(1));
        form.openByExtension(databases / name);
    }
    // Only the .hidden database is left from before; nothing refused was added.
    EXPECT_EQ(treeTitles(form).size(), 1u);
}

TEST_F(MainOpenTest, OpeningRecordsTheDatabaseAndClosingEndsItsMark) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    form.openByExtension(data);
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");
    // keyOf gives the settings key under which this database's FileFlags are kept.
    const std::string key = qv::TZTRegFile::keyOf(data);
    EXPECT_EQ(readSetting(services.store, key, "FileFlags"), 3);
    // Opening starts one checker timer for the database, and closing it must stop that timer, drop
    // the mark and empty the cache.
    EXPECT_EQ(form.fileChecker().timerCount(), 1u);
    form.MNCloseDatabaseClick();
    EXPECT_EQ(form.fileChecker().timerCount(), 0u);
    EXPECT_EQ(readSetting(services.store, key, "FileFlags"), -3);  // no value: flags 1
    EXPECT_EQ(form.fileCache().getCount(), 0u);
}

TEST_F(MainOpenTest, FileOpenOpensTheChosenFilesInOrderFromTheirFolder) {
    const std::string xdg = databases / "xdg";
    // XDG_DATA_HOME is set before the form exists, so the recently-used file is written into the
    // temporary folder and can be checked below; it is unset once the open has run.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    qv::TMainForm form(services.context);
    const std::string one = makeDatabase("a", "One"), two = makeDatabase("b", "Two");
    // The fake chooser answers with both files, One before Two.
    services.dialogs.expectOpenFiles({one, two});
    form.action(qv::MenuItem::MNOpen)->trigger();
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(services.dialogs.shown().size(), 1u);
    const qv::FileChooser& chooser = services.dialogs.shown()[0].chooser;
    // Exactly one chooser is shown, and it must use the filter text line(24), start on filter 1,
    // and allow several files.
    EXPECT_EQ(chooser.filter, form.line(24));
    EXPECT_EQ(chooser.filterIndex, 1);
    EXPECT_TRUE(chooser.multiple);
    // Each opens at the top of the tree.
    EXPECT_EQ(treeTitles(form), (std::vector<std::string>{"Two", "One"}));
    // The current folder becomes the folder of the first chosen file. Both sides are compared in
    // resolved form, since the temporary path may contain symbolic links.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(databases / "a"));
    EXPECT_TRUE(std::filesystem::exists(xdg + "/recently-used.xbel"));
    EXPECT_EQ(form.action(qv::MenuItem::MNOpen)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

TEST_F(MainOpenTest, ACommandLineDatabaseIsSelectedListsItsSetsAndHasItsRecord) {
    const std::string data = makeDatabase("a", "Data");
    qv::TMainForm form(services.context);
    // The command-line database is opened when the window is shown, not when it is set.
    form.setCommandLine(data);
    form.show();
    qv::TZTTreeViewModel& tree = form.treeView()->model();
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    qv::ZTTreeNode* node = tree.roots()[0].get();
    EXPECT_EQ(tree.selected(), node);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");
    ASSERT_TRUE(tree.expand(node));
    std::vector<std::string> sets;
    for (const auto& child : node->children) sets.push_back(child->text);
    // After the two sets comes one more child, whose text is the tree's line(5).
    EXPECT_EQ(sets, (std::vector<std::string>{"People", "Places", tree.line(5)}));
    // Its record is kept under its canonical path.
    const std::string key = std::string(qv::kFilesKey) + "\\" +
                            std::filesystem::canonical(databases / "a").string() + "/Data";
    EXPECT_EQ(readSetting(services.store, key, "FileFlags"), 3);
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");
}

TEST_F(MainOpenTest, LastFilesOpenFromTheLastAndTheCommandLineComesLast) {
    const std::string a = makeDatabase("a", "A"), b = makeDatabase("b", "B"),
                      c = makeDatabase("c", "C"), x = makeDatabase("x", "X");
    {
        // The registry object is in its own block, so the writes are finished before the form
        // reads the store.
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", a), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File1", b), qv::RegResult::ok);
        // The reading stops at the first missing FileN, so X after the gap at File2 is never
        // opened.
        ASSERT_EQ(reg.writeString("File3", x), qv::RegResult::ok);  // after a gap: not read
    }
    qv::TMainForm form(services.context);
    // File1 opened first, then File0 above it, which is selected.
    EXPECT_EQ(treeTitles(form), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(form.treeView()->model().getSelectedFile(), form.fileCache().find(a.c_str()));
    EXPECT_EQ(form.windowTitle(), "Quorvane - A.ZT");
    // The command-line file opens on show above the last files and becomes the selected one and
    // the window title.
    form.setCommandLine(c);
    form.show();
    EXPECT_EQ(treeTitles(form), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(form.treeView()->model().getSelectedFile(), form.fileCache().find(c.c_str()));
    EXPECT_EQ(form.windowTitle(), "Quorvane - C.ZT");
}

TEST_F(MainOpenTest, ALastFileThatIsGoneIsReportedAndTheNextStillOpens) {
    const std::string a = makeDatabase("a", "A");
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", a), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File1", databases / "gone/G.ZT"), qv::RegResult::ok);
    }
    services.dialogs.expectMessageBox(
        qv::kBoxResultOk, 0x30,
        qv::formatMessage(
            qv::expandLineEscapes(qv::defaultLayout("MainForm.ztr").line("memoFrame", 3)),
            {databases / "gone/G"}),  // the tree names it by its key
        "Warning");
    qv::TMainForm form(services.context);
    EXPECT_TRUE(services.dialogs.done());
    // Only File0 opens, and it still ends up selected.
    EXPECT_EQ(form.treeView()->model().getSelectedFile(), form.fileCache().find(a.c_str()));
    EXPECT_NE(form.treeView()->model().getSelectedFile(), nullptr);
}

TEST_F(MainOpenTest, ReadOnlyAndHeldDatabasesShowTheirMarks) {
    qv::TMainForm form(services.context);
    qv::TZTTreeViewModel& tree = form.treeView()->model();
    const std::string data = makeDatabase("a", "Data");
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::TZTRegFile::keyOf(data), true), qv::RegResult::ok);
        // An Accesses value of "FS" in the database's key makes the open read-only with access 0,
        // which the tree shows as closed plus read-only.
        ASSERT_EQ(reg.writeString("Accesses", "FS"), qv::RegResult::ok);
    }
    form.openByExtension(data);
    ZTFile* file = form.treeView()->model().getSelectedFile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->getOpenMode() & kOpenReadOnly);
    EXPECT_EQ(file->getAccess(), 0u);
    EXPECT_EQ(tree.roots()[0]->image, qv::tree_image::kClosed + qv::tree_image::kReadOnly);
    form.MNCloseDatabaseClick();
    {
        qv::Registry reg(services.store);
        // The key is deleted, so the later opens in this test start with no Accesses setting.
        ASSERT_EQ(reg.deleteKey(qv::TZTRegFile::keyOf(data)), qv::RegResult::ok);
    }

    // Another process holds it.
    auto holder = std::make_unique<Child>([data](int in, int out) {
        ZTFile held(data.c_str());
        answer(out, held.open(3, false) == 3 ? 'o' : 'x');
        (void)await(in);
        held.close();
    });
    // Waiting for 'o' makes sure the file is held before the form tries to open it.
    ASSERT_EQ(holder->receive(), 'o');
    // A file held elsewhere gives the line(4) box, and its root shows kDenied while the file stays
    // closed in the cache.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x30, form.line(4), form.line(1));
    form.openByExtension(data);
    EXPECT_TRUE(services.dialogs.done());
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    EXPECT_EQ(tree.roots()[0]->image, qv::tree_image::kDenied);
    EXPECT_FALSE(form.fileCache().find(data.c_str())->isOpen());
    holder->send('c');
    holder.reset();  // waits for it to end

    // Opened again once the other process is gone: no mark.
    form.MNCloseDatabaseClick();
    form.openByExtension(data);
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    EXPECT_EQ(tree.roots()[0]->image, qv::tree_image::kClosed);
    EXPECT_TRUE(form.fileCache().find(data.c_str())->isOpen());
}

TEST_F(MainOpenTest, DamagedDatabasesAskForMaintenanceOrShowBroken) {
    qv::TMainForm form(services.context);
    qv::TZTTreeViewModel& tree = form.treeView()->model();
    const std::string data = makeDatabase("a", "Data");
    const std::string caption = form.line(1);
    // A FileFlags of 3 already present when the file is opened leads to the line(20) question
    // about Data.ZT. Answering Ok asks for maintenance, and the file stays closed until that job
    // ends.
    writeSetting(services.store, qv::TZTRegFile::keyOf(data), "FileFlags", 3);
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x21,
                                      qv::formatMessage(form.line(20), {"Data.ZT"}), caption);
    form.openByExtension(data);
    ZTFile* file = form.fileCache().find(data.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isOpen());
    // The request runs the maintenance as a job, which gives the database back open.
    QV_TRY_VERIFY(form.jobs().size() == 0 && form.fileCache().find(data.c_str()) &&
                  form.fileCache().find(data.c_str())->isUsable());
    // After the maintenance has run, the 4 bit of FileFlags must be clear.
    EXPECT_EQ(readSetting(services.store, qv::TZTRegFile::keyOf(data), "FileFlags") & 4, 0);
    form.MNCloseDatabaseClick();

    // An older dictionary: closed, broken, and once the question is cancelled it does not open.
    {
        // The dictionary version is changed in its own block, so `old` is gone before the form
        // opens the file.
        ZTFile old(data.c_str());
        ASSERT_TRUE(old.open(3, false) & 1);
        ASSERT_TRUE(old.setDictionaryVersion(500));
    }
    // Two boxes come in order: the line(16) question is cancelled, then line(3) names the
    // canonical base. The root is marked broken, and no job starts.
    services.dialogs.expectMessageBox(qv::kBoxResultCancel, 0x21,
                                      qv::formatMessage(form.line(16), {"Data.ZT"}), caption);
    services.dialogs.expectMessageBox(
        qv::kBoxResultOk, 0x30,
        qv::formatMessage(form.line(3), {ZTFile::canonicalBase(data.c_str())}), caption);
    form.openByExtension(data);
    EXPECT_TRUE(services.dialogs.done());
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    EXPECT_EQ(tree.roots()[0]->image, qv::tree_image::kBroken);
    EXPECT_FALSE(form.fileCache().find(data.c_str())->isOpen());
    EXPECT_EQ(form.jobs().size(), 0u);
}

TEST_F(MainOpenTest, AMaintenanceRequestForADatabaseClosedMeanwhileDoesNothing) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::TZTRegFile::keyOf(data), true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("FileFlags", 3), qv::RegResult::ok);
    }
    // Ok is answered, so a maintenance request is posted, but it is not handled yet.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x21);
    form.openByExtension(data);
    // The request is posted; the database leaves the tree, and is freed, before it is handled.
    form.MNCloseDatabaseClick();
    EXPECT_EQ(form.fileCache().find(data.c_str()), nullptr);
    // A mark posted after the request comes after it: once the mark is handled, the request
    // was too, and "no job" says it did nothing.
    bool handled = false;
    // The handler only records that it ran; its return value is not checked.
    qv::MessageReceiver mark(services.pump, [&](qv::Message&) {
        handled = true;
        return intptr_t(0);
    });
    services.pump.post(mark.handle(), qv::Message{});
    QV_TRY_VERIFY(handled);
    EXPECT_EQ(form.jobs().size(), 0u);
    // A request that did nothing also leaves no progress bar in the status bar.
    EXPECT_EQ(form.ztStatusBar()->model().getProgressBarCount(), 0);
}

}  // namespace
