// A database's files together: rename, delete and replace carry every file of the list (a
// killed pack's copy and the journal too), refuse a database in use and change nothing when a
// move fails; tables put back from a backup under a journal that went on open with exactly the
// backed-up records; after a checkpoint another reader reads the tables as the engine does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "independent_rows.h"
#include "maintenance_helpers.h"
#include "platform/temp_folder.h"
#include "xbase/child_process.h"
#include "xbase/independent_readers.h"
#include "ztrec_helpers.h"

namespace {

std::set<std::string> namesIn(const TempDir& dir) {
    const std::vector<std::string> entries = dir.entries();
    return {entries.begin(), entries.end()};
}

// The names of the list's files of a database called `name`, the transient ones when asked.
std::set<std::string> listNames(const std::string& name, bool transient) {
    std::set<std::string> out;
    for (const ZTDatabaseFile& f : kDatabaseFiles)
        if (!f.transient || transient) out.insert(name + "." + f.extension);
    return out;
}

// The names of a database called `name` once a writer has used it shared: its tables, journal
// and change sequence.
std::set<std::string> usedNames(const std::string& name) {
    std::set<std::string> out = listNames(name, false);
    out.insert({name + ".ZTJ", name + ".ZTS"});
    return out;
}

// The copy of the four tables that a packer keeps while it works (ztfilepack.cpp): magic, the
// four lengths, the four files' bytes, in the list's order.
void writePackCopy(const std::string& base, const FilesState& tables) {
    std::string copy = "QVPACK1\n";
    for (const std::string& bytes : tables.bytes)
        for (int b = 0; b < 8; ++b) copy += char(uint64_t(bytes.size()) >> (8 * b));
    for (const std::string& bytes : tables.bytes) copy += bytes;
    writeBytes(base + ".ZTPACK", copy);
}

// A database of the fixture's records with every file of the list: the journal and change
// sequence of a shared writer, and the copy of a packer killed at work, taken after `kept`
// (a value of its own record, when not 0) and before the value of record 2000.
std::string databaseWithEveryFile(const TempDir& dir, const std::string& name, uint32_t kept) {
    const std::string base = writeDatabase(dir, name);
    ZTFile file(base.c_str());
    EXPECT_EQ(file.open(3, false), 3u);
    if (kept != 0) {
        EXPECT_NE(addValue(file, kept, kType, 1, "kept"), 0u);
    }
    const FilesState copied = filesState(base);
    EXPECT_NE(addValue(file, 2000, kType, 1, "after the copy"), 0u);
    file.close();
    writePackCopy(base, copied);
    EXPECT_EQ(namesIn(dir).count(name + ".ZTPACK"), 1u);
    return base;
}

bool hasRecord(const dbcheck::Report& report, uint32_t record) {
    return std::any_of(report.rows.begin(), report.rows.end(),
                       [&](const dbcheck::StoredRow& r) { return !r.deleted && r.a == record; });
}

// The live rows and their texts, as the checker reads them.
std::multiset<std::pair<RowImage, std::string>> contentOf(const dbcheck::Report& report) {
    std::multiset<std::pair<RowImage, std::string>> out;
    for (const dbcheck::StoredRow& r : report.rows)
        if (!r.deleted && r.a != 0) out.insert({imageOf(r), textOf(report, r.e)});
    return out;
}

// Opens the database as its next user would: the checker finds it sound.
dbcheck::Report openAndCheck(const std::string& base) {
    {
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(3, true) & 3, 3u);
        EXPECT_FALSE(file.hasPackCopy());
    }
    dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    return report;
}

TEST(ZTFileList, RenameDeleteAndReplaceCarryEveryFile) {
    {
        SCOPED_TRACE("rename");
        TempDir dir;
        databaseWithEveryFile(dir, "db", 0);
        ZTFile file(dir.file("db").c_str());
        ASSERT_TRUE(file.rename("moved"));
        EXPECT_EQ(namesIn(dir), listNames("moved", true));
        // The packer's copy went along: the first open puts the tables back as it has them.
        const dbcheck::Report report = openAndCheck(dir.file("moved"));
        EXPECT_FALSE(hasRecord(report, 2000));
        EXPECT_TRUE(hasRecord(report, 1003));
    }
    {
        SCOPED_TRACE("delete");
        TempDir dir;
        databaseWithEveryFile(dir, "db", 0);
        const std::string other = createDatabase(dir, "other");
        ASSERT_EQ(ZTFile::remove(dir.file("db.ZT").c_str()), 0);
        EXPECT_EQ(namesIn(dir), listNames("other", false));
        EXPECT_EQ(ZTFile::remove(dir.file("db").c_str()), ZTFile::kErrorNoDatabase);
    }
    {
        SCOPED_TRACE("replace");
        TempDir dir;
        databaseWithEveryFile(dir, "new", 0);
        databaseWithEveryFile(dir, "old", 3000);
        ASSERT_EQ(ZTFile::replace(dir.file("new").c_str(), dir.file("old").c_str()), 0);
        // Nothing of the old database is left, and the new one came whole: its packer's copy
        // was put back and its journal emptied before it moved.
        EXPECT_EQ(namesIn(dir), usedNames("old"));
        const dbcheck::Report report = openAndCheck(dir.file("old"));
        EXPECT_FALSE(hasRecord(report, 3000));
        EXPECT_FALSE(hasRecord(report, 2000));
        EXPECT_TRUE(hasRecord(report, 1003));
        EXPECT_EQ(ZTFile::replace(dir.file("new").c_str(), dir.file("old").c_str()),
                  ZTFile::kErrorNoDatabase);
    }
}

TEST(ZTFileList, ANewDatabaseTakesNothingThatAnEarlierOneOfItsNameLeft) {
    TempDir dir;
    const std::string base = databaseWithEveryFile(dir, "db", 0);
    // The tables deleted by hand: their journal and a packer's copy stay behind.
    for (const char* ext : kDatabaseExtensions) ASSERT_EQ(unlink((base + "." + ext).c_str()), 0);
    ZTFile file(base.c_str());
    ASSERT_TRUE(file.create(3, 30, 30));
    std::set<std::string> names = listNames("db", false);
    names.insert("db.ZTS");  // a change sequence says nothing of what the files hold
    EXPECT_EQ(namesIn(dir), names);
    const dbcheck::Report report = openAndCheck(base);
    EXPECT_FALSE(hasRecord(report, 1003));
}

TEST(ZTFileList, DeleteAndReplaceRefuseADatabaseInUse) {
    struct Case {
        const char* name;
        std::function<int32_t(const std::string& used, const std::string& other)> run;
    };
    const Case operations[] = {
        {"delete",
         [](const std::string& used, const std::string&) { return ZTFile::remove(used.c_str()); }},
        {"replace it",
         [](const std::string& used, const std::string& other) {
             return ZTFile::replace(other.c_str(), used.c_str());
         }},
        {"put it in another's place",
         [](const std::string& used, const std::string& other) {
             return ZTFile::replace(used.c_str(), other.c_str());
         }},
    };
    for (const Case& c : operations)
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (elsewhere ? ", open elsewhere" : ", open here"));
            TempDir dir;
            const std::string used = writeDatabase(dir, "used");
            const std::string other = writeDatabase(dir, "other");
            const FilesState usedBefore = filesState(used), otherBefore = filesState(other);
            {
                ZTFile here(used.c_str());
                std::unique_ptr<Child> child;
                if (elsewhere) {
                    child = std::make_unique<Child>([used](int in, int out) {
                        ZTFile file(used.c_str());
                        answer(out, file.open(9, false) & 1 ? 'o' : 'x');  // a reader, even
                        await(in);
                    });
                    ASSERT_EQ(child->receive(), 'o');
                } else {
                    ASSERT_EQ(here.open(3, false), 3u);
                }
                EXPECT_EQ(c.run(used, other), ZTFile::kErrorInUse);
                EXPECT_TRUE(filesState(used) == usedBefore);
                EXPECT_TRUE(filesState(other) == otherBefore);
                if (child) child->send('q');
            }
            EXPECT_EQ(c.run(used, other), 0);
        }
}

TEST(ZTFileList, AFailedMoveLeavesBothDatabasesAsTheyWere) {
    struct Case {
        const char* name;
        std::function<int32_t(const std::string& a, const std::string& b)> run;
    };
    const Case operations[] = {
        {"delete",
         [](const std::string& a, const std::string&) { return ZTFile::remove(a.c_str()); }},
        {"replace", [](const std::string& a,
                       const std::string& b) { return ZTFile::replace(a.c_str(), b.c_str()); }},
    };
    for (const Case& c : operations) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string bases[2];
        for (int i = 0; i < 2; ++i) {
            // Each with a journal and a change sequence of a writer that closed.
            bases[i] = writeDatabase(dir, i == 0 ? "a" : "b");
            ZTFile file(bases[i].c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ASSERT_NE(addValue(file, 2000 + i, kType, 1, "of " + bases[i]), 0u);
        }
        const std::set<std::string> names = namesIn(dir);
        const FilesState before[2] = {filesState(bases[0]), filesState(bases[1])};
        int failures = 0;
        for (int nth = 1; nth < 40; ++nth) {
            SCOPED_TRACE("move " + std::to_string(nth) + " fails");
            ztFailMove(nth, EIO);
            const int32_t rc = c.run(bases[0], bases[1]);
            ztFailMove(0, 0);
            if (rc == 0) break;
            ++failures;
            EXPECT_EQ(rc, ZTFile::kErrorWriteFailed);
            EXPECT_EQ(namesIn(dir), names);
            EXPECT_TRUE(filesState(bases[0]) == before[0]);
            EXPECT_TRUE(filesState(bases[1]) == before[1]);
        }
        EXPECT_GE(failures, 6);  // every file of a database moves
        EXPECT_EQ(namesIn(dir), usedNames("b"));
        const dbcheck::Report report = openAndCheck(bases[1]);
        // Replaced, b holds a's records.
        EXPECT_EQ(hasRecord(report, 2000), std::string(c.name) == "replace");
        EXPECT_EQ(hasRecord(report, 2001), std::string(c.name) == "delete");
    }
}

// A replace killed at each of its steps (the intent written, each move, each old file deleted):
// the next open finds the target wholly the old database or wholly the new one, the new one
// still whole under its own name when the swap went back, and no intent or set-aside file left.
TEST(ZTFileList, AReplaceKilledAtAnyStepLeavesTheOldOrTheNewDatabase) {
    int kills = 0, rolledBack = 0, finished = 0;
    for (int step = 1; step < 40; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        TempDir dir;
        std::string bases[2];
        std::multiset<std::pair<RowImage, std::string>> content[2];
        for (int i = 0; i < 2; ++i) {
            bases[i] = writeDatabase(dir, i == 0 ? "new" : "old");
            {
                ZTFile file(bases[i].c_str());
                ASSERT_EQ(file.open(3, false), 3u);
                ASSERT_NE(addValue(file, 2000 + i, kType, 1, "of " + bases[i]), 0u);
            }
            content[i] = contentOf(openAndCheck(bases[i]));
        }
        ASSERT_NE(content[0], content[1]);
        const std::set<std::string> names = namesIn(dir);
        const int code = runChildEndingAtWrite(0, false, [&] {
            ztExitAtReplaceStep(step, file4exitCode);
            return ZTFile::replace(bases[0].c_str(), bases[1].c_str()) == 0 ? 0 : 3;
        });
        if (code == 0) break;
        ASSERT_EQ(code, file4exitCode);
        ++kills;
        const auto now = contentOf(openAndCheck(bases[1]));
        ASSERT_TRUE(now == content[0] || now == content[1]);
        if (now == content[1]) {
            ++rolledBack;
            EXPECT_EQ(namesIn(dir), names);
            EXPECT_TRUE(contentOf(openAndCheck(bases[0])) == content[0]);
        } else {
            ++finished;
            EXPECT_EQ(namesIn(dir), usedNames("old"));
        }
    }
    // The intent, then every file of both databases moved, then the old ones deleted.
    EXPECT_GE(kills, 12);
    EXPECT_GT(rolledBack, 0);
    EXPECT_GT(finished, 0);
}

// A replace killed midway is settled by the next replace of its target as by an open.
TEST(ZTFileList, TheNextReplaceSettlesAKilledOne) {
    TempDir dir;
    const std::string fresh = writeDatabase(dir, "fresh");
    const std::string newer = writeDatabase(dir, "newer");
    const std::string old = writeDatabase(dir, "old");
    {
        ZTFile file(newer.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_NE(addValue(file, 2000, kType, 1, "newer"), 0u);
    }
    const int code = runChildEndingAtWrite(0, false, [&] {
        ztExitAtReplaceStep(3, file4exitCode);  // the row table aside, another old file too
        return ZTFile::replace(fresh.c_str(), old.c_str()) == 0 ? 0 : 3;
    });
    ASSERT_EQ(code, file4exitCode);
    ASSERT_EQ(ZTFile::replace(newer.c_str(), old.c_str()), 0);
    EXPECT_TRUE(hasRecord(openAndCheck(old), 2000));
    EXPECT_TRUE(hasRecord(openAndCheck(fresh), 1003));  // the killed replace's source, back
    std::set<std::string> expected = usedNames("old");
    for (const std::string& n : usedNames("fresh")) expected.insert(n);
    EXPECT_EQ(namesIn(dir), expected);  // no intent, nothing set aside
}

// A writer that commits values to records from 2100 and ends without closing, so that the
// journal keeps its records.
void commitAndVanish(const std::string& base, int count) {
    const int code = runChildEndingAtWrite(0, false, [&] {
        ZTFile file(base.c_str());
        if (file.open(3, false) != 3) return 2;
        for (int i = 0; i < count; ++i)
            if (addValue(file, 2100 + i, kType, 1, "after the backup " + std::to_string(i)) == 0)
                return 3;
        _exit(0);  // no close: no checkpoint
    });
    ASSERT_EQ(code, 0);
}

class ZTJournalBinding : public ::testing::Test {
  protected:
    void TearDown() override { journal4setBootIdForTest(nullptr); }
};

TEST_F(ZTJournalBinding, TablesPutBackFromABackupOpenWithExactlyTheBackedUpRecords) {
    for (const char* boot : {static_cast<const char*>(nullptr), "another boot"}) {
        SCOPED_TRACE(boot != nullptr ? boot : "the same boot");
        TempDir dir, saved;
        const std::string base = writeDatabase(dir);
        const std::string backup = saved.file("db");
        {
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ASSERT_NE(addValue(file, 2000, kType, 1, "backed up"), 0u);
            ASSERT_TRUE(file.checkpoint());
            for (const ZTDatabaseFile& f : kDatabaseFiles)
                if (!f.transient)
                    writeBytes(backup + "." + f.extension,
                               dbcheck::fileBytes(file.tablePath(f.extension)));
        }
        commitAndVanish(base, 5);
        const std::string journal = base + ".ZTJ", stale = dbcheck::fileBytes(journal);
        for (const ZTDatabaseFile& f : kDatabaseFiles)
            if (!f.transient)
                writeBytes(base + "." + f.extension,
                           dbcheck::fileBytes(backup + "." + f.extension));
        journal4setBootIdForTest(boot);
        {
            ZTFile file(base.c_str());
            EXPECT_EQ(file.open(3, true), 3u | kOpenJournalSetAside);
        }
        const dbcheck::Report report = openAndCheck(base);
        // The backup as its own next user finds it (the open repairs the next-ID counter).
        EXPECT_TRUE(contentOf(report) == contentOf(openAndCheck(backup)));
        EXPECT_TRUE(hasRecord(report, 2000));
        EXPECT_FALSE(hasRecord(report, 2100));
        // Set aside whole and never replayed: a later restart finds nothing to bring in.
        EXPECT_EQ(dbcheck::fileBytes(journal + ".aside-1"), stale);
        journal4setBootIdForTest("yet another boot");
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(3, true), 3u);
        EXPECT_NE(addValue(file, 2200, kType, 1, "after the restore"), 0u);
        file.close();
        EXPECT_TRUE(hasRecord(openAndCheck(base), 2200));
        journal4setBootIdForTest(nullptr);
    }
}

uint64_t le64(const std::string& bytes, size_t at) {
    uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = v << 8 | uint8_t(bytes[at + size_t(b)]);
    return v;
}

TEST(ZTFileCheckpoint, LeavesTablesThatAnotherReaderReadsAsTheEngineDoes) {
    if (runLines("/usr/bin/python3 -c 'import dbf, dbfread' 2>&1") != std::vector<std::string>{})
        GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
    for (const uint32_t mode : {3u, 7u}) {
        SCOPED_TRACE(mode == 3 ? "shared" : "exclusive");
        TempDir dir;
        const std::string base = writeDatabase(dir);
        // Another writer's commits, in the journal and not yet checkpointed.
        commitAndVanish(base, 3);
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(mode, false), mode);
        ASSERT_NE(addValue(file, 2000, kType, 1, "short"), 0u);
        ASSERT_NE(addValue(file, 2001, kType, 1, std::string(300, 'L')), 0u);
        ASSERT_TRUE(file.deleteRecord(1004, nullptr));
        ASSERT_TRUE(file.checkpoint());
        // The journal is empty: no record of the checkpoint's next sequence follows its header.
        const std::string journal = dbcheck::fileBytes(base + ".ZTJ");
        ASSERT_GE(journal.size(), 1024u);
        EXPECT_FALSE(journal.size() >= 1048 && journal.compare(1024, 4, "QVJR") == 0 &&
                     le64(journal, 1032) == le64(journal, 8) + 1)
            << "a record after the checkpoint";
        TempDir readers;
        for (table4* t : {file.getRowTable(), file.getDictionaryTable()}) {
            const std::vector<std::string> rows = engineRows(t);
            EXPECT_GT(rows.size(), 1u);
            const std::string path = file.tablePath(t == file.getRowTable() ? "ZT" : "ZT2");
            EXPECT_EQ(readerRows(readers, path), rows);
        }
    }
}

TEST(ZTFileCheckpoint, AReaderAsksWhetherTheJournalHoldsAnything) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_NE(addValue(file, 2000, kType, 1, "written"), 0u);
        ZTFile reader(base.c_str());
        ASSERT_EQ(reader.open(11, false), 11u | kOpenReadOnlyAsked);
        EXPECT_FALSE(reader.checkpoint());
        ASSERT_TRUE(file.checkpoint());
        EXPECT_TRUE(reader.checkpoint());
    }
}

}  // namespace
