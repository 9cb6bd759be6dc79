// The file checks without a window: real databases made through the engine, a memory store,
// fake timers and scripted boxes.

#include "ui/main/file_check_model.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/layout.h"
#include "platform/message_format.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/fake_timers.h"
#include "support/qt/scripted_dialogs.h"

namespace {

using namespace qv;

// Runs the checks as a user to whom files without write permission are read-only: this process
// when it is not root, else a child process that has become "nobody". True when all passed.
bool asUserWithoutWriteRights(const std::function<void()>& checks) {
    // Not root: the checks run here, and the result counts every failure in the test so far, not
    // only these checks.
    if (::geteuid() != 0) {
        checks();
        return !::testing::Test::HasFailure();
    }
    // As root, a child drops its supplementary groups, then its group, then its user. The user
    // goes last because after setuid the process could no longer change its group. Exit code 3
    // means the drop failed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        checks();
        // _exit skips the child's exit handlers. The parent's gtest sees none of the child's
        // failures, only the exit status.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // True only when the fork worked, the wait found this child, and it exited normally with 0.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Every test gets a new temporary folder holding the database Data, with one set People and one
// record, and a new checker over a memory store, fake timers and scripted boxes.
class FileCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // The builder lives in its own block, so it is gone before the checker is made.
            dbbuild::DbBuilder db(base);
            const uint32_t people = db.set("People", {"Name"});
            db.record({{"Name", "Ann"}}, {people});
            ASSERT_TRUE(db.ok()) << db.error();
        }
        // If the ASSERT in the block fails, SetUp returns before this line and checker stays null.
        makeChecker();
    }
    // This is also called again later to act as a new run: the new checker uses the same cache,
    // store, dialogs and timers.
    void makeChecker() {
        // The checker takes its message texts from the layout through this callback.
        checker = std::make_unique<ZTFileChecker>(cache, store, dialogs, timers,
                                                  [this](size_t i) { return line(i); });
        // Only true flags are recorded, so a cleared mark leaves no entry.
        checker->setBroken = [this](const std::string& n, bool b) {
            if (b) broken.push_back(n);
        };
        checker->setAccessDenied = [this](const std::string& n, bool d) {
            if (d) denied.push_back(n);
        };
        checker->postMaintenance = [this](const std::string& p, bool repair) {
            posted.emplace_back(p, repair);
        };
    }
    // line(i) is the i-th "memoFrame" line with its escapes expanded; format puts one argument
    // into that line.
    std::string line(size_t i) const { return expandLineEscapes(layout.line("memoFrame", i)); }
    std::string format(size_t i, const std::string& arg) const {
        return formatMessage(line(i), {arg});
    }
    // Writes the database's registry record. A null accesses value leaves Accesses unwritten, and
    // a fileFlags value of 1 leaves FileFlags unwritten.
    void setRecord(const char* accesses, int fileFlags) {
        Registry reg(store);
        ASSERT_EQ(reg.openKey(TZTRegFile::keyOf(db), true), RegResult::ok);
        if (accesses) {
            ASSERT_EQ(reg.writeString("Accesses", accesses), RegResult::ok);
        }
        if (fileFlags != 1) {
            ASSERT_EQ(reg.writeInteger("FileFlags", fileFlags), RegResult::ok);
        }
    }
    // The bytes of the database's four files, to show that nothing was written into them.
    std::string dbcheckBytes() const {
        std::string bytes;
        for (const char* ext : {"ZT", "IX", "ZT2", "IX2"})
            bytes += readBytes(ZTFile::findTablePath(base, ext)) + '|';
        return bytes;
    }
    // False when the key or the value is absent, so false also means that no record exists.
    bool hasFileFlags(int32_t* value) {
        Registry reg(store);
        if (reg.openKey(TZTRegFile::keyOf(db), false) != RegResult::ok) return false;
        return reg.readInteger("FileFlags", value) == RegResult::ok;
    }

    // Members are initialised in declaration order, so the folder exists before base and db are
    // built from it.
    TempFolder folder;
    std::string base = folder / "Data";
    // The .ZT path given to the checker; base, without an extension, is given to the builder.
    std::string db = folder / "Data.ZT";
    RegistryStore store{""};
    FakeTimerService timers;
    // The box queue starts empty: any box the test did not expect fails it.
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    Layout layout = defaultLayout("MainForm.ztr");
    ZTFileCache cache;
    std::vector<std::string> broken, denied;
    std::vector<std::pair<std::string, bool>> posted;
    std::unique_ptr<ZTFileChecker> checker;
};

// The first open asks for the kept mode and opens with mode bits 3 and access 15. It writes
// FileFlags 3, and one timer removes that value after exactly 10000 ms.
TEST_F(FileCheckTest, FirstOpenMarksTheRecordUntilTenSecondsPass) {
    ZTFile* file = checker->checkFile(db, kKeepMode);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getOpenMode() & 3, 3u);
    EXPECT_EQ(file->getAccess(), 15u);
    int32_t flags = 0;
    ASSERT_TRUE(hasFileFlags(&flags));
    EXPECT_EQ(flags, 3);
    // A second check within the 10 seconds makes no second timer.
    EXPECT_EQ(checker->checkFile(db, 3), file);
    // Even with its options cleared, the cached file gets no second timer on the next check.
    file->clearOptions();
    (void)checker->checkFile(db, 3);
    EXPECT_EQ(checker->timerCount(), 1u);
    // At 9999 ms the value is still there; the next millisecond fires the timer, which removes
    // both the value and the timer.
    timers.advance(9999);
    EXPECT_TRUE(hasFileFlags(&flags));
    timers.advance(1);
    EXPECT_FALSE(hasFileFlags(&flags));
    EXPECT_EQ(checker->timerCount(), 0u);
    EXPECT_EQ(cache.release(file), 1);
}

TEST_F(FileCheckTest, WithoutReadRightItOpensReadOnly) {
    // Accesses "FS" with no FileFlags: the file opens read-only with access 0.
    setRecord("FS", 1);
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isOpen());
    EXPECT_TRUE(file->getOpenMode() & kOpenReadOnly);
    EXPECT_EQ(file->getAccess(), 0u);
    // Asked for any mode, a registered database keeps the one it has.
    EXPECT_EQ(checker->checkFile(db, kKeepMode), file);
    EXPECT_TRUE(file->getOpenMode() & kOpenReadOnly);
}

TEST_F(FileCheckTest, FilesWithoutWritePermissionOpenReadOnlyAndRefuseMaintenance) {
    // The folder stays readable and the files become read-only, so only a user without rights over
    // them is refused the writes.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ASSERT_EQ(::chmod(entry.path().c_str(), 0444), 0);
    const std::string before = dbcheckBytes();
    EXPECT_TRUE(asUserWithoutWriteRights([&] {
        ZTFile* file = checker->checkFile(db, 3);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isOpen());
        EXPECT_TRUE(file->getOpenMode() & kOpenReadOnly);
        EXPECT_EQ(file->getAccess(), 0u);
        // Maintenance cannot write it: the box names the whole path.
        dialogs.expectMessageBox(kBoxResultOk, 0x30, format(17, file->tablePath("ZT")), line(1));
        checker->maintenanceRequest(file->getFullPath(), true);
        EXPECT_TRUE(dialogs.done());
        EXPECT_TRUE(file->isOpen());
        EXPECT_TRUE(file->getOpenMode() & kOpenReadOnly);
        (void)cache.release(file);
    }));
    // Checked in the parent, after the child has finished: not one byte of the four files changed.
    EXPECT_EQ(dbcheckBytes(), before);
}

TEST_F(FileCheckTest, ADatabaseHeldElsewhereIsRefusedAndMarked) {
    ZTFile other(db.c_str());
    // The other handle holds the database exclusively; the assert needs bit 4 of its open result.
    ASSERT_EQ(other.open(kOpenTables | kOpenUsable | kOpenExclusive, false) & 4, 4u);
    dialogs.expectMessageBox(kBoxResultOk, 0x30, line(4), line(1));
    // The checker returns an unopened file rather than null, marks the path denied, and starts no
    // first-open timer.
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(denied, std::vector<std::string>{db});
    EXPECT_EQ(checker->timerCount(), 0u);
    other.close();
    // Checked again once the other is gone, it opens, also when its marks ask a question first.
    setRecord(nullptr, 3);
    dialogs.expectMessageBox(kBoxResultCancel, 0x21, format(20, "Data.ZT"), line(1));
    EXPECT_EQ(checker->checkFile(db, 3), file);
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(file->getOpenMode() & 3, 3u);
}

TEST_F(FileCheckTest, NotClosedCorrectlyAsksForMaintenance) {
    setRecord(nullptr, 3);
    // OK posts a repair request for the full path and leaves the file closed, with no timer.
    dialogs.expectMessageBox(kBoxResultOk, 0x21, format(20, "Data.ZT"), line(1));
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isOpen());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, file->getFullPath());
    EXPECT_TRUE(posted[0].second);
    EXPECT_EQ(checker->timerCount(), 0u);
    std::vector<std::pair<std::string, bool>> started;
    // startMaintenance is set only now, so the check above could only post; the request then
    // passes the path and flag on unchanged.
    checker->startMaintenance = [&](const std::string& p, bool r) { started.emplace_back(p, r); };
    checker->maintenanceRequest(posted[0].first, posted[0].second);
    EXPECT_EQ(started, posted);
    EXPECT_FALSE(file->isOpen());  // maintenance finds it as it was left
}

TEST_F(FileCheckTest, CancelLeavesItOpenAndTheQuestionDoesNotComeAgain) {
    setRecord(nullptr, 3);
    // Cancel opens the file and removes FileFlags without posting anything.
    dialogs.expectMessageBox(kBoxResultCancel, 0x21, format(20, "Data.ZT"), line(1));
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getOpenMode() & 3, 3u);
    int32_t flags = 0;
    EXPECT_FALSE(hasFileFlags(&flags));
    EXPECT_TRUE(posted.empty());
    (void)cache.release(file);
    checker.reset();
    // The new checker sees no FileFlags, so it shows no box; any box would fail the test.
    makeChecker();  // the next run asks nothing
    file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isOpen());
}

TEST_F(FileCheckTest, WithoutMaintenanceRightTheMarksGoSilently) {
    // Accesses "RF" with FileFlags 3: the value is removed without a box, and option bits 6 stay
    // clear.
    setRecord("RF", 3);
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isOpen());
    int32_t flags = 0;
    EXPECT_FALSE(hasFileFlags(&flags));
    EXPECT_EQ(file->getOptions() & 6, 0u);
}

TEST_F(FileCheckTest, AMissingIndexAsksToMakeOne) {
    std::filesystem::remove(folder / "Data.IX");
    // OK posts a request whose second flag is false, unlike the true that the FileFlags question
    // posts.
    dialogs.expectMessageBox(kBoxResultOk, 0x21, format(12, "Data.ZT"), line(1));
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(posted[0].second);
}

TEST_F(FileCheckTest, AnOldDictionaryIsClosedAndMarkedBroken) {
    {
        // The old handle is closed at the end of the block, before the checker opens the database.
        ZTFile old(db.c_str());
        ASSERT_TRUE(old.open(3, false) & 1);
        ASSERT_TRUE(old.setDictionaryVersion(500));
    }
    // Two boxes, in this order: the question, answered Cancel, then a box naming the full path.
    // The file ends closed, marked broken, with nothing posted.
    dialogs.expectMessageBox(kBoxResultCancel, 0x21, format(16, "Data.ZT"), line(1));
    dialogs.expectMessageBox(kBoxResultOk, 0x30, format(3, db), line(1));
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isOpen());
    EXPECT_FALSE(broken.empty());
    EXPECT_TRUE(posted.empty());
}

// A read that finds the database damaged (markDamaged, as the engine's reads call it): the next
// look marks it broken and asks once; a read-only one is marked and not asked.
TEST_F(FileCheckTest, DamageFoundByWorkMarksItBrokenAndOffersMaintenanceOnce) {
    struct Case {
        const char* name;
        const char* accesses;  // the record's, null: all
        int answer;            // 0: no box
        bool posts;
    };
    const std::string text =
        "The database \"Data.ZT\" is damaged.\nDo you want to run maintenance? It may "
        "require several minutes.";
    for (const Case& c :
         {Case{"maintained", nullptr, kBoxResultOk, true},
          Case{"declined", nullptr, kBoxResultCancel, false}, Case{"read-only", "FS", 0, false}}) {
        SCOPED_TRACE(c.name);
        broken.clear();
        posted.clear();
        // Only the read-only case writes a record; the first two cases use whatever record the
        // earlier checks left.
        if (c.accesses) setRecord(c.accesses, 1);
        ZTFile* file = checker->checkFile(db, 3);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->isUsable());
        // Before markDamaged, noticeDamage returns nothing for a usable file.
        EXPECT_TRUE(checker->noticeDamage().empty());
        file->markDamaged();
        // A box is queued only for the cases that ask, so a box in the read-only case fails the
        // test.
        if (c.answer != 0) dialogs.expectMessageBox(c.answer, 0x21, text, line(1));
        EXPECT_EQ(checker->noticeDamage(), std::vector<ZTFile*>{file});
        EXPECT_TRUE(dialogs.done());
        EXPECT_EQ(broken, std::vector<std::string>{file->getFullPath()});
        EXPECT_EQ(posted.size(), c.posts ? 1u : 0u);
        if (c.posts) {
            EXPECT_EQ(posted[0], std::make_pair(std::string(file->getFullPath()), true));
        }
        // Once: further reads of the flagged database ask nothing more.
        file->markDamaged();
        EXPECT_TRUE(checker->noticeDamage().empty());
        EXPECT_EQ(broken.size(), 1u);
        EXPECT_EQ(cache.release(file), 1);
        // This clears the FileFlags value the open wrote, so the next case's check starts without
        // it.
        timers.advance(10000);  // the first-open mark goes, as it would in the window
    }
}

TEST_F(FileCheckTest, AReadOnlyDatabaseRefusesMaintenance) {
    ZTFile* file = checker->checkFile(db, 3);
    ASSERT_NE(file, nullptr);
    // The ZT file is removed while the database is open; after close, the request cannot reopen it
    // and shows the box with the table path.
    std::filesystem::remove(folder / "Data.ZT");
    // Gone files: the request cannot open it writable.
    dialogs.expectMessageBox(kBoxResultOk, 0x30, format(17, file->tablePath("ZT")), line(1));
    file->close();
    checker->maintenanceRequest(file->getFullPath(), true);
}

TEST_F(FileCheckTest, ARequestForADatabaseNoLongerRegisteredDoesNothing) {
    ZTFile* file = checker->checkFile(db, 3);
    const std::string path = file->getFullPath();
    EXPECT_EQ(cache.release(file), 1);
    // After the release the path is no longer in the cache, so any call here fails the test.
    checker->startMaintenance = [](const std::string&, bool) { ADD_FAILURE(); };
    checker->maintenanceRequest(path, true);
}

TEST_F(FileCheckTest, BadNamesGiveTheUnableBoxAndWriteNothing) {
    std::filesystem::create_directories(folder / "x.zt");
    std::filesystem::create_directories(folder / "t");
    {
        std::FILE* f = std::fopen((folder / "t/Text.ZT").c_str(), "w");
        std::fputs("not a table\n", f);
        std::fclose(f);
    }
    std::filesystem::create_directories(folder / "e");
    std::fclose(std::fopen((folder / "e/Empty.ZT").c_str(), "w"));
    // A folder named like a database, a text file, an empty file, a missing file and a
    // 5000-character name each give the box with the name as given. The checker may return null or
    // an unopened file, and starts no timer.
    for (const std::string& name : {folder / "x.zt", folder / "t/Text.ZT", folder / "e/Empty.ZT",
                                    folder / "Gone.ZT", std::string(5000, 'a') + ".ZT"}) {
        dialogs.expectMessageBox(kBoxResultOk, 0x30, format(3, name), line(1));
        ZTFile* file = checker->checkFile(name, kKeepMode);
        if (file) {
            EXPECT_FALSE(file->isOpen()) << name;
        }
        EXPECT_EQ(checker->timerCount(), 0u) << name;
    }
    // "not a table\n" is 12 bytes, so the text file was left unwritten.
    EXPECT_EQ(std::filesystem::file_size(folder / "t/Text.ZT"), 12u);
    EXPECT_EQ(std::filesystem::file_size(folder / "e/Empty.ZT"), 0u);
}

TEST_F(FileCheckTest, AHalfDatabaseIsRefusedAndLeftAsItWas) {
    // Without the ZT2 table the database is refused and marked broken, and the check does not
    // create the table again.
    std::filesystem::remove(ZTFile::findTablePath(base, "ZT2"));
    const std::string before = dbcheckBytes();
    dialogs.expectMessageBox(kBoxResultOk, 0x30, format(3, db), line(1));
    ZTFile* file = checker->checkFile(db, kKeepMode);
    if (file) {
        EXPECT_FALSE(file->isOpen());
    }
    EXPECT_EQ(broken, std::vector<std::string>{db});
    EXPECT_EQ(checker->timerCount(), 0u);
    EXPECT_EQ(dbcheckBytes(), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "Data.ZT2"));
}

TEST_F(FileCheckTest, OddRecordValuesGiveAReadOnlyOrAQuestionNeverACrash) {
    const std::string before = dbcheckBytes();
    std::string all;
    while (all.size() < 100000) all += "MSFR";
    struct Case {
        std::string accesses;
        int fileFlags;
        bool readOnly, asks;
    } cases[] = {
        {std::string(100000, 'x'), 1, true, false},
        {all, 1, false, false},
        {"RFSM", -1, false, true},
    };
    for (const Case& c : cases) {
        setRecord(c.accesses.c_str(), c.fileFlags);
        if (c.asks)
            dialogs.expectMessageBox(kBoxResultCancel, 0x21, format(20, "Data.ZT"), line(1));
        ZTFile* file = checker->checkFile(db, 3);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isOpen());
        EXPECT_EQ((file->getOpenMode() & kOpenReadOnly) != 0, c.readOnly);
        EXPECT_EQ(file->getAccess(), c.readOnly ? 0u : 15u);
        EXPECT_TRUE(dialogs.done());
        // No first-open timer or record is left behind, so the next case starts from a store
        // without this key.
        checker->deleteTimers(file->getFullPath());
        EXPECT_EQ(cache.release(file), 1);
        Registry reg(store);
        ASSERT_EQ(reg.deleteKey(TZTRegFile::keyOf(db)), RegResult::ok);
    }
    EXPECT_EQ(dbcheckBytes(), before);
}

TEST_F(FileCheckTest, NamesWithColonsAndBackslashesOpenUnderOneKeyName) {
    // Each name has a character that the key name cannot hold as it stands; the key must end with
    // the name as convertFName changes it.
    for (const std::string name : {"we:ird", "back\\slash"}) {
        {
            dbbuild::DbBuilder other(folder / name);
            ASSERT_TRUE(other.ok()) << other.error();
        }
        // The lowercase .zt extension is opened like .ZT.
        ZTFile* file = checker->checkFile(folder / (name + ".zt"), kKeepMode);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isOpen()) << name;
        std::string converted = name;
        TZTRegFile::convertFName(&converted);
        Registry reg(store);
        const std::string key = TZTRegFile::keyOf(file->getFullPath());
        EXPECT_EQ(key.substr(key.size() - converted.size()), converted);
        EXPECT_TRUE(reg.keyExists(key)) << key;
    }
}

TEST(OpenKindTest, ExtensionsDispatch) {
    struct Case {
        const char* name;
        OpenKind kind;
    };
    // The extension is matched regardless of case. Dots in the folder part and a leading dot do
    // not count, but "x.old.zt" is unknown. A backslash path ending in .zt is a database.
    for (const Case& c :
         {Case{"Data.ZT", OpenKind::database}, Case{"data.zt2", OpenKind::database},
          Case{"x.IX", OpenKind::database}, Case{"y.ix2", OpenKind::database},
          Case{"/home/u.v/db.zt", OpenKind::database}, Case{".hidden.ZT", OpenKind::database},
          Case{"x.old.zt", OpenKind::unknown}, Case{"noext", OpenKind::unknown},
          Case{"a.csv", OpenKind::import}, Case{"b.ztz", OpenKind::restore},
          Case{"", OpenKind::unknown}, Case{"/", OpenKind::unknown},
          Case{"c:\\d.zt", OpenKind::database}})
        EXPECT_EQ(openKindOf(c.name), c.kind) << c.name;
    // The dot belongs to the folder, so the name c has no extension.
    EXPECT_EQ(extensionOf("/a.b/c"), "");
}

}  // namespace
