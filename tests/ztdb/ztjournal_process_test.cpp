// The commit journal of a shared database: a writer ended at each write of a commit (the
// record, the in-place writes, the applied mark, the checkpoint) loses nothing committed and
// leaves a sound database; a restart of the machine replays everything since the checkpoint; a
// damaged journal never damages the files; a failed journal write fails the commit and changes
// nothing; the journal stays bounded; a commit larger than the journal's limit syncs each file
// once for it, and a writer ended inside it keeps it whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "maintenance_helpers.h"
#include "xbase/child_process.h"
#include "ztrec_helpers.h"

namespace {

std::string journalPath(const std::string& base) {
    return base + ".ZTJ";
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Where the journal's last applied record ends, as its applied mark says (the file may go on
// past it: it grows ahead of its records).
int64_t recordsEnd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(528);
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), 8);
    int64_t end = 0;
    for (int i = 7; i >= 0; --i) end = end << 8 | b[i];
    return end;
}

// The texts of a record's values of kType, by position, as the checker reads them.
std::map<uint32_t, std::string> valuesOf(const dbcheck::Report& report, uint32_t record) {
    std::map<uint32_t, std::string> out;
    for (const dbcheck::StoredRow& r : report.rows)
        if (!r.deleted && r.a == record && r.b == kType) out[r.c] = textOf(report, r.e);
    return out;
}

// A child that commits `count` values to records from 2000 and ends without closing, so
// that the journal keeps its records. 0 when every commit returned success.
int commitAndVanish(const std::string& base, int count, size_t length = 40) {
    return runChildEndingAtWrite(0, false, [&] {
        ZTFile file(base.c_str());
        if (file.open(3, false) != 3) return 2;
        for (int i = 0; i < count; ++i)
            if (addValue(file, 2000 + i, kType, 1, std::string(length, char('a' + i % 26))) == 0)
                return 3;
        _exit(0);  // no close: no checkpoint
    });
}

void expectCommitted(const dbcheck::Report& report, int count, size_t length = 40) {
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(valuesOf(report, 2000 + i)[1], std::string(length, char('a' + i % 26)))
            << "record " << 2000 + i;
}

// Opens with verify, as the next user would: the checker must find the files sound.
dbcheck::Report reopenAndCheck(const std::string& base) {
    {
        ZTFile file(base.c_str());
        EXPECT_NE(file.open(3, true) & 1, 0u);
    }
    dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    return report;
}

TEST(ZTJournal, AWriterEndedAtEachWriteOfACommitKeepsItWholeOrNotAtAll) {
    // One commit of a new record (two values, so that both tables and both indexes change)
    // and the close that checkpoints, ended at every write, whole and half. Once a writer ended
    // at some write finds its commit kept, every later end does too; at that write itself, a
    // half record is torn and so not committed.
    bool finished = false, replayed = false;
    int firstKept = 0;
    for (int nth = 1; !finished && nth < 200; ++nth)
        for (bool half : {false, true}) {
            SCOPED_TRACE("write " + std::to_string(nth) + (half ? " half" : " whole"));
            TempDir dir;
            const std::string base = writeDatabase(dir);
            const int code = runChildEndingAtWrite(nth, half, [&] {
                ZTFile file(base.c_str());
                if (file.open(3, false) != 3) return 2;
                if (!file.lock(false)) return 3;
                const bool ok = addValue(file, 2000, kType, 1, "first") != 0 &&
                                addValue(file, 2000, kType, 2, std::string(300, 'L')) != 0;
                if (!file.unlock() || !ok) return 4;
                return 5;  // the commit returned; the close follows
            });
            ASSERT_TRUE(code == file4exitCode || code == 5) << code;
            if (code == 5) finished = true;
            const dbcheck::Report report = reopenAndCheck(base);
            const auto values = valuesOf(report, 2000);
            if (values.empty()) {
                // Not committed: nothing of it, and nothing lost either.
                EXPECT_NE(code, 5);
                EXPECT_TRUE(firstKept == 0 || firstKept == nth)
                    << "a commit kept when ended at write " << firstKept << " is gone";
            } else {
                EXPECT_EQ(values.size(), 2u);
                EXPECT_EQ(values.at(1), "first");
                EXPECT_EQ(values.at(2), std::string(300, 'L'));
                if (code == file4exitCode) replayed = true;
                if (firstKept == 0) firstKept = nth;
            }
            for (uint32_t r = 1003; r < 1009; ++r)
                EXPECT_EQ(valuesOf(report, r)[1], "Town " + std::to_string(r));
        }
    EXPECT_TRUE(finished);
    // Some writer died after its commit reached the journal and the files got it from there.
    EXPECT_TRUE(replayed);
}

// A handle that has locked many times reads the journal through a map: it replays a commit that
// a writer ended after its record reached the journal as a fresh handle does, and a journal cut
// short under it (emptied, or cut inside its header) neither ends it nor loses a commit.
TEST(ZTJournal, AHandleLongAtWorkReadsTheJournalAsAFreshOneDoes) {
    const auto lockOften = [](ZTFile& file) {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(file.lock(false) && file.unlock());
    };
    bool replayed = false, finished = false;
    for (int nth = 1; !finished && nth < 60; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth));
        TempDir dir;
        const std::string base = writeDatabase(dir);
        ZTFile reader(base.c_str());
        ASSERT_EQ(reader.open(3, false), 3u);
        lockOften(reader);
        const int code = runChildEndingAtWrite(nth, false, [&] {
            ZTFile file(base.c_str());
            if (file.open(3, false) != 3) return 2;
            return addValue(file, 2000, kType, 1, "kept") != 0 ? 5 : 3;
        });
        ASSERT_TRUE(code == file4exitCode || code == 5) << code;
        finished = code == 5;
        ASSERT_TRUE(reader.lock(false));
        ZTStr seen;
        const bool found = reader.getValue(kType, 2000, &seen, false);
        ASSERT_TRUE(reader.unlock());
        const auto values = valuesOf(dbcheck::checkDatabase(base), 2000);
        EXPECT_EQ(found, !values.empty());
        if (found) {
            EXPECT_STREQ(seen.text, "kept");
        }
        replayed = replayed || (found && code == file4exitCode);
        if (!finished) continue;
        for (int64_t length : {int64_t{0}, int64_t{100}}) {
            ASSERT_EQ(truncate(journalPath(base).c_str(), length), 0);
            lockOften(reader);
            EXPECT_NE(addValue(reader, 2100 + uint32_t(length), kType, 1, "after"), 0u);
        }
        reader.close();
        const dbcheck::Report report = reopenAndCheck(base);
        EXPECT_EQ(valuesOf(report, 2000)[1], "kept");
        EXPECT_EQ(valuesOf(report, 2100)[1], "after");
        EXPECT_EQ(valuesOf(report, 2200)[1], "after");
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(replayed);
}

class ZTJournalRestart : public ::testing::Test {
  protected:
    void TearDown() override { journal4setBootIdForTest(nullptr); }
};

TEST_F(ZTJournalRestart, AnotherBootReplaysEverythingSinceTheCheckpoint) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    const FilesState before = filesState(base);
    ASSERT_EQ(commitAndVanish(base, 12), 0);
    // The power went: none of the in-place writes made since the checkpoint survived, while
    // the journal (synced) and its applied marks did, and the tables' stamp (in .ZT and .ZT2),
    // synced before the first record.
    for (int i = 0; i < 4; ++i) {
        const std::string path = ZTFile::findTablePath(base, kDatabaseExtensions[i]);
        std::string bytes = before.bytes[i];
        if (i % 2 == 0) bytes.replace(16, 8, dbcheck::fileBytes(path).substr(16, 8));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    journal4setBootIdForTest("another boot");
    const dbcheck::Report report = reopenAndCheck(base);
    expectCommitted(report, 12);
}

TEST_F(ZTJournalRestart, TheSameBootTrustsTheAppliedMarks) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    ASSERT_EQ(commitAndVanish(base, 3), 0);
    const FilesState applied = filesState(base);
    // Records all applied: the open replays nothing (the files keep their times).
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
    }
    EXPECT_TRUE(filesState(base) == applied);
}

TEST_F(ZTJournalRestart, ANewDatabaseNeverTakesTheJournalOfAnEarlierOneOfItsName) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    ASSERT_EQ(commitAndVanish(base, 4), 0);
    // The earlier database's tables are deleted; its journal, with its records, stays behind.
    for (const char* ext : {"ZT", "IX", "ZT2", "IX2"})
        ASSERT_EQ(unlink(ZTFile::findTablePath(base, ext).c_str()), 0);
    ASSERT_GT(sizeOf(journalPath(base)), 1024);
    {
        ZTFile maker(base.c_str());
        ASSERT_TRUE(maker.create(3, 30, 30));
    }
    // After a restart every record since the checkpoint would be replayed into the new files.
    journal4setBootIdForTest("another boot");
    const dbcheck::Report report = reopenAndCheck(base);
    EXPECT_TRUE(valuesOf(report, 2000).empty());
    EXPECT_TRUE(valuesOf(report, 1003).empty());
}

// Damage done to a journal whose records were all applied.
struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
};

void flipByte(const std::string& path, int64_t at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    c = char(c ^ 0x5a);
    f.seekp(at);
    f.write(&c, 1);
}

TEST(ZTJournal, ADamagedJournalNeverDamagesTheDatabase) {
    const Damage damages[] = {
        {"bad checksum in the last record",
         [](const std::string& p) { flipByte(p, recordsEnd(p) - 3); }},
        {"bad checksum in the first record", [](const std::string& p) { flipByte(p, 1024 + 30); }},
        {"truncated record",
         [](const std::string& p) { (void)truncate(p.c_str(), recordsEnd(p) - 9); }},
        {"truncated header", [](const std::string& p) { (void)truncate(p.c_str(), 100); }},
        {"garbage header", [](const std::string& p) { flipByte(p, 20); }},
        {"garbage mark", [](const std::string& p) { flipByte(p, 520); }},

        {"garbage everywhere",
         [](const std::string& p) {
             std::ofstream out(p, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 5000; ++i) out.put(char(i * 7919 % 251));
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string base = writeDatabase(dir);
        ASSERT_EQ(commitAndVanish(base, 6), 0);
        d.apply(journalPath(base));
        const dbcheck::Report report = reopenAndCheck(base);
        expectCommitted(report, 6);
        // And the database goes on taking commits.
        {
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            EXPECT_NE(addValue(file, 2100, kType, 1, "after"), 0u);
        }
        EXPECT_EQ(valuesOf(reopenAndCheck(base), 2100)[1], "after");
    }
}

// As after another boot, every record since the checkpoint would be replayed: the replay stops
// at the damage, and the commits after it, in the tables already, stay. The counts the replayed
// records name fall behind the tables' records: the open says the database is damaged, and the
// maintenance's exclusive open puts the headers right.
TEST(ZTJournal, AJournalDamagedInTheMiddleWithItsMarkUnreadableLosesNoCommit) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    ASSERT_EQ(commitAndVanish(base, 6), 0);
    const std::string journal = journalPath(base);
    flipByte(journal, 520);
    flipByte(journal, (1024 + recordsEnd(journal)) / 2);
    {
        ZTFile file(base.c_str());
        const uint32_t word = file.open(3, true);
        EXPECT_EQ(word & (kOpenDamaged | kOpenJournalSetAside),
                  kOpenDamaged | kOpenJournalSetAside);
    }
    ZTMaintenance check(nullptr, false, false, true, false, 1);
    check.setDatabase(base.c_str(), false);
    ASSERT_TRUE(check.start(nullptr, nullptr));
    EXPECT_FALSE(check.hasFailed());
    expectCommitted(reopenAndCheck(base), 6);
}

TEST(ZTJournal, ACommitWhoseRecordCannotBeWrittenFailsAndChangesNothing) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    ASSERT_NE(addValue(file, 2000, kType, 1, "kept"), 0u);
    const FilesState before = filesState(base);
    // The journal is the only file of its kind: its next write is the record, cut short.
    file4failWrite(file4kindOther, 1);
    EXPECT_EQ(addValue(file, 2001, kType, 1, "lost"), 0u);
    file4failWrite(0, 0);
    EXPECT_TRUE(filesState(base) == before);
    ASSERT_NE(addValue(file, 2002, kType, 1, "next"), 0u);
    file.close();
    const dbcheck::Report report = reopenAndCheck(base);
    EXPECT_EQ(valuesOf(report, 2000)[1], "kept");
    EXPECT_TRUE(valuesOf(report, 2001).empty());
    EXPECT_EQ(valuesOf(report, 2002)[1], "next");
}

// An ordinary handle checkpoints when its journal passes 4 MiB; a long writer's (a job's own
// handle, readied by growBuffering) lets it grow to 64 MiB and cuts it back at its close.
TEST(ZTJournal, TheJournalStaysBounded) {
    for (const bool longWriter : {false, true}) {
        SCOPED_TRACE(longWriter ? "a long writer" : "an ordinary handle");
        TempDir dir;
        const std::string base = writeDatabase(dir);
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        if (longWriter) file.growBuffering(2048);
        int64_t largest = 0, last = sizeOf(journalPath(base));
        int lengthChanges = 0;
        for (int i = 0; i < 300; ++i) {
            ASSERT_NE(addValue(file, 2000 + i, kType, 1, std::string(4000, char('a' + i % 26))),
                      0u);
            const int64_t size = sizeOf(journalPath(base));
            largest = std::max(largest, size);
            if (size != last) ++lengthChanges;
            last = size;
        }
        if (longWriter) {
            EXPECT_GT(largest, int64_t{4} << 20);  // no checkpoint at 4 MiB
        } else {
            EXPECT_GT(largest, int64_t{1} << 20);  // it did grow, and was emptied on the way
            EXPECT_LT(largest, int64_t{5} << 20);
        }
        // It grows ahead of its records: few commits also sync a new length.
        EXPECT_LT(lengthChanges, 30);
        file.close();
        if (longWriter) {
            EXPECT_EQ(sizeOf(journalPath(base)), journal4headerSize);  // cut back
        }
        expectCommitted(reopenAndCheck(base), 300, 4000);
    }
}

// A job's own handle beside the window's: its commits past 4 MiB and its close leave the
// checkpoint to the window's handle, which makes it at its close. Nothing is lost meanwhile:
// every record stays in the journal, applied.
TEST(ZTJournal, AHandleClosingBesideAnotherLeavesItTheCheckpoint) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    ZTFile window(base.c_str());
    ASSERT_EQ(window.open(3, false), 3u);
    {
        SyncWatch syncs;
        ZTFile job(base.c_str());
        ASSERT_EQ(job.open(3, false), 3u);
        for (int i = 0; i < 300; ++i)
            ASSERT_NE(addValue(job, 2000 + i, kType, 1, std::string(4000, char('a' + i % 26))), 0u);
        job.close();
        for (const char* ext : kDatabaseExtensions)
            EXPECT_EQ(syncs.count(base + "." + ext), 1) << ext;  // its stamp, no checkpoint
        EXPECT_GT(sizeOf(journalPath(base)), int64_t{4} << 20);
    }
    {
        SyncWatch syncs;
        window.close();
        for (const char* ext : kDatabaseExtensions)
            EXPECT_EQ(syncs.count(base + "." + ext), 1) << ext;
    }
    expectCommitted(reopenAndCheck(base), 300, 4000);
}

// One lock over many records, each a distinct long value (as a formula applied to every
// record): its held writes pass the hold limit twice, so that it spills two records to the
// journal before the unlock commits the whole, the journal well past the 4 MiB an ordinary
// handle keeps.
constexpr int kLargeCount = 1200;
constexpr uint32_t kLargeFirst = 5000;

std::string largeText(int i) {
    return std::to_string(i) + std::string(15000, char('a' + i % 26));
}

int writeLargeCommit(const std::string& base) {
    // Held past 8 MiB, its 18 MiB spill twice.
    journal4setHoldLimitForTest(int64_t{8} << 20);
    const int rc = [&] {
        ZTFile file(base.c_str());
        if (file.open(3, false) != 3) return 2;
        if (!file.lock(false)) return 3;
        for (int i = 0; i < kLargeCount; ++i)
            if (addValue(file, kLargeFirst + uint32_t(i), kType, 1, largeText(i)) == 0) return 4;
        return file.unlock() ? 5 : 4;
    }();
    journal4setHoldLimitForTest(0);
    return rc;
}

TEST(ZTJournal, ACommitLargerThanTheJournalSyncsEachFileOnceForItsStampAndOnceAtItsEnd) {
    // Its spills sync nothing; the files are synced when the first record gives them their
    // stamp and at the checkpoint of the commit that ends it.
    TempDir dir;
    const std::string base = writeDatabase(dir);
    {
        SyncWatch syncs;
        ASSERT_EQ(writeLargeCommit(base), 5);
        for (const char* ext : kDatabaseExtensions) {
            EXPECT_EQ(syncs.count(base + "." + ext), 2) << ext;
        }
        // Its making at the open, the spilled records before the last is written, the last,
        // the checkpoint: none at a spill.
        EXPECT_EQ(syncs.count(journalPath(base)), 4);
    }
    EXPECT_EQ(sizeOf(journalPath(base)), journal4headerSize);  // cut back at its end
    const dbcheck::Report report = reopenAndCheck(base);
    for (int i = 0; i < kLargeCount; i += 97)
        EXPECT_TRUE(valuesOf(report, kLargeFirst + uint32_t(i))[1] == largeText(i)) << i;
}

// The buffer writes dirty blocks back in its own order, and a spill is no point where the files
// are sound (ended after one, they had a row table whose header counted 135 records of the 432
// it held, unreadable value chains, missing index keys): nothing spilled reaches them before the
// commit that ends the span.
TEST(ZTJournal, LONG_AWriterEndedInsideACommitLargerThanTheJournalKeepsItWholeOrNotAtAll) {
    // Ended at each write of the journal (its spilled records, marks, growth and checkpoint),
    // whole and half, and at in-place writes spread over the commit. An earlier commit, still
    // in the journal, stays; the large one is kept whole or not at all, and whole once the
    // writer returned from the unlock.
    // Past the first few, journal writes further apart: a spill writes over records of the
    // group one write each.
    std::vector<std::pair<int8_t, int>> ends;
    for (int n = 1; n <= 48; ++n) ends.push_back({file4kindOther, n});
    for (int n = 60; n < 1000000; n = n * 5 / 4) ends.push_back({file4kindOther, n});
    for (int n = 1; n < 1000000; n = n * 4 + 3) ends.push_back({int8_t(0), n});
    bool finishedOther = false, finishedAny = false;
    for (size_t k = 0; k < ends.size(); ++k) {
        const auto [kind, nth] = ends[k];
        if (kind == file4kindOther ? finishedOther : finishedAny) continue;
        const bool half = k % 2 == 1;
        SCOPED_TRACE((kind == 0 ? "write " : "journal write ") + std::to_string(nth) +
                     (half ? " half" : " whole"));
        TempDir dir;
        const std::string base = writeDatabase(dir);
        ASSERT_EQ(commitAndVanish(base, 3), 0);
        const int code = runChildEndingAtWrite(
            nth, half, [&] { return writeLargeCommit(base); }, kind);
        ASSERT_TRUE(code == file4exitCode || code == 5) << code;
        if (code == 5) (kind == 0 ? finishedAny : finishedOther) = true;
        const dbcheck::Report report = reopenAndCheck(base);
        expectCommitted(report, 3);
        for (uint32_t r = 1003; r < 1009; ++r)
            EXPECT_EQ(valuesOf(report, r)[1], "Town " + std::to_string(r));
        int kept = 0;
        for (int i = 0; i < kLargeCount; ++i) {
            const auto values = valuesOf(report, kLargeFirst + uint32_t(i));
            if (values.empty()) continue;
            ++kept;
            EXPECT_EQ(values.size(), 1u);
            EXPECT_TRUE(values.at(1) == largeText(i)) << "record " << kLargeFirst + uint32_t(i);
        }
        EXPECT_TRUE(kept == 0 || kept == kLargeCount) << kept << " records kept";
        if (code == 5) {
            EXPECT_EQ(kept, kLargeCount);
        }
    }
    EXPECT_TRUE(finishedOther);
    EXPECT_TRUE(finishedAny);
}

}  // namespace
