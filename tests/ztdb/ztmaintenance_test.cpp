// The maintenance job: its plan and progress, stops in each pass, the purge, and the files it
// refuses.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "assert_capture.h"
#include "date_order_pin.h"
#include "maintenance_helpers.h"
#include "support/dbdamage.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/ztids.h"
#include "ztrec_helpers.h"

namespace {

// Records every report; answers -1 to the report numbered stopAt (from 1).
struct Progress {
    // Guards the recorded values, since a threaded job calls back from its worker thread while the
    // test may read them.
    std::mutex mutex;
    std::vector<uint32_t> values;
    // Left at 0 it never matches, because the size is at least 1 once a value is pushed, so the
    // job is never stopped.
    int stopAt = 0;
    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t b, void* context) {
        auto* self = static_cast<Progress*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        // Reports with other codes are neither recorded nor counted toward stopAt.
        if (code != kZTCodeProgress) return 0;
        self->values.push_back(uint32_t(b));
        // With stopAt 2, the first progress report answers 0 and the second answers stop.
        return int(self->values.size()) == self->stopAt ? kZTAnswerStop : 0;
    }
};

// Deletes every row of the record through the row cursor; the stand-in for the engine's
// record delete.
bool deleteRowsOf(ZTFile* file, uint32_t record) {
    // The lock is taken before the cursor exists; if it fails, nothing is deleted.
    if (!file->lock(false)) return false;
    ZTRec rec(file);
    bool ok = true;
    // Each pass seeks the record's first row again, because a delete takes that row away and the
    // next seek lands on the following one; the count of 1000 bounds the loop if a row keeps being
    // found.
    for (int left = 1000; ok && left > 0 && rec.seek(record, 0, 0, nullptr) == 0; --left)
        ok = rec.deleteRow();
    // Unlock is tried even after a failed delete, and either failure makes the result false.
    return file->unlock() && ok;
}

// 100 rows and 40 chunks, every record alive: a counter, two fields, a set of the first, 36
// members with a value each and 23 links between them.
std::string writeHundredRows(const TempDir& dir) {
    dbcheck::Fixture fx;
    // Nothing in this function uses the returned ids except field 1001's, which the set takes.
    fx.counter(2000);
    const uint32_t name = fx.field(1001, "Name");
    fx.field(1002, "Ref");
    fx.set(1003, "People", {name});
    std::vector<uint32_t> values;
    // 36 records, 1004 to 1039, each with a name value and a membership in set 1003.
    for (uint32_t r = 1004; r < 1040; ++r) {
        values.push_back(fx.value(r, 1001, 1, "Person " + std::to_string(r)));
        fx.member(r, 1003);
    }
    // Record 1004+i links through field 1002 to the value of the next record, e.g. 1004 to 1005's
    // value and 1026 to 1027's.
    for (size_t i = 0; i < 23; ++i) fx.link(uint32_t(1004 + i), 1002, 1, values[i + 1]);
    // These counts are what the 100 pack rows and the 140 check units in the progress test rest
    // on.
    EXPECT_EQ(fx.rows.size(), 100u);
    EXPECT_EQ(fx.chunks.size(), 40u);
    const std::string base = dir.file("db");
    EXPECT_TRUE(fx.write(base)) << fx.error;
    return base;
}

// The live rows of the records not excluded, by content (a pack moves them).
std::multiset<RowImage> liveRows(const dbcheck::Report& report, const std::set<uint32_t>& except) {
    std::multiset<RowImage> out;
    // Deleted rows and rows whose a is 0 are skipped; a multiset keeps equal contents apart, since
    // rows are compared by content and not by place.
    for (const dbcheck::StoredRow& r : report.rows)
        if (!r.deleted && r.a != 0 && !except.count(r.a)) out.insert(imageOf(r));
    return out;
}

// The sound database with two trash sets (records holding field 101) and a member of each.
std::string writeWithTrash(const TempDir& dir, dbcheck::Sound& s) {
    // Both trash sets hold field 101 with the same text, so the purge has two records to delete.
    s.fx.set(1007, "Bin", {s.townField});
    s.fx.value(1007, 101, 1, "1003");
    s.fx.set(1008, "Old", {s.townField});
    s.fx.value(1008, 101, 1, "1003");
    // 1009 gets a value and belongs only to the Bin set, so it dies with the trash.
    s.fx.value(1009, 1002, 1, "Berlin");
    s.fx.member(1009, 1007);
    const std::string base = dir.file("db");
    EXPECT_TRUE(s.fx.write(base)) << s.fx.error;
    return base;
}

}  // namespace

TEST(ZTMaintenanceTest, AnEmptyDatabaseReportsNothing) {
    NewDatabase db;
    for (bool threaded : {false, true}) {
        Progress progress;
        // Covers both the inline and the threaded run.
        ZTMaintenance job(&db.file, threaded, true, true, true, 1);
        ASSERT_TRUE(job.start(&Progress::callback, &progress));
        // Waits for the threaded run to end before its values are read.
        job.waitForEnd();
        EXPECT_TRUE(progress.values.empty());
        EXPECT_EQ(job.getTotal(), 0u);
    }
}

TEST(ZTMaintenanceTest, PackAndCheckPlanOneUnitPerRowAndChunkAndReportPercentages) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string base = writeHundredRows(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    Progress progress;
    ZTMaintenance job(&file, false, true, true, false, 1);
    ASSERT_TRUE(job.start(&Progress::callback, &progress));
    // 365 = 100 pack rows + 100 for the pack + 140 check rows and chunks + 5 + 20.
    EXPECT_EQ(job.getTotal(), 365u);
    EXPECT_FALSE(job.hasFailed());
    EXPECT_EQ(job.getRepairs(), 0);
    // Rows of the pack pass one by one, the pack as 100, the check's rows and chunks one by
    // one, then the two name fixes as 5 and 20.
    std::vector<uint32_t> want;
    uint64_t done = 0;
    // Integer percent of the running total, e.g. after the 200 pack units 20000 / 365 gives 54,
    // and the last unit gives exactly 100.
    auto add = [&](uint64_t n) { want.push_back(uint32_t((done += n) * 100 / 365)); };
    for (int i = 0; i < 100; ++i) add(1);
    add(100);
    for (int i = 0; i < 140; ++i) add(1);
    add(5);
    add(20);
    EXPECT_EQ(progress.values, want);
    EXPECT_EQ(progress.values.back(), 100u);
    file.close();
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
}

TEST(ZTMaintenanceTest, CountsModeReportsTheUnitsDone) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string base = writeHundredRows(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    Progress progress;
    // The last argument here is 0, while the percentage test passes 1.
    ZTMaintenance job(&file, false, false, true, false, 0);
    ASSERT_TRUE(job.start(&Progress::callback, &progress));
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), 100u);  // the index rebuild: one unit per row
    EXPECT_EQ(progress.values.back(), uint32_t(job.getDone()));
    // The last report equals the units done, and the units done reach the planned total.
    EXPECT_EQ(job.getDone(), job.getTotal());
}

TEST(ZTMaintenanceTest, AStopInThePackRowsStillPurgesThenSkipsPackAndCheck) {
    DateOrderPin pin(false);
    TempDir dir;
    dbcheck::Sound sound;
    sound.fx.rows[2].d = sound.fx.keyOf("other");  // damage that only the check repairs
    const std::string base = writeWithTrash(dir, sound);
    // Measured before the job, to show later that the pack never shrank the tables.
    const int64_t length = dbcheck::fileLength(base + ".ZT");
    std::vector<uint32_t> deleted;
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        Progress progress;
        // The first report falls in the pack's rows.
        progress.stopAt = 1;
        ZTMaintenance job(&file, false, true, true, true, 1);
        // Records which records the purge asks for, then deletes their rows directly.
        job.setRecordDeleter([&](ZTFile* f, uint32_t record) {
            deleted.push_back(record);
            return deleteRowsOf(f, record);
        });
        ASSERT_TRUE(job.start(&Progress::callback, &progress));
        EXPECT_EQ(progress.values.size(), 1u) << "no report after the stop";
        EXPECT_FALSE(job.hasFailed());
    }
    // Both trash sets were purged although the stop came during the pack.
    EXPECT_EQ(std::set<uint32_t>(deleted.begin(), deleted.end()), (std::set<uint32_t>{1007, 1008}));
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_EQ(dbcheck::fileLength(base + ".ZT"), length) << "the tables were packed";
    // The damaged row must still be reported, which the message treats as proof that the check did
    // not repair it.
    EXPECT_TRUE(after.has(4)) << "the check ran: " << after.text();
    EXPECT_TRUE(rowsOf(after, 1007, 101).empty());
    EXPECT_TRUE(rowsOf(after, 1008, 101).empty());
}

TEST(ZTMaintenanceTest, AStopInTheCheckStillFixesNamesAndVersionAndASecondCheckRepairsNothing) {
    DateOrderPin pin(false);
    TempDir dir;
    dbcheck::Sound sound;
    sound.fx.chunkField = "C";  // an older dictionary
    const std::string base = dir.file("db");
    ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
    std::vector<uint32_t> nameTypes;
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        // The older dictionary opens as version 500; the job must raise it to 600 even though it
        // is stopped.
        ASSERT_EQ(file.getDictionaryVersion(), 500);
        Progress progress;
        progress.stopAt = 2;  // the index rebuild, then the first row of the check
        ZTMaintenance job(&file, false, false, true, false, 1);
        job.setNameFixer([&](ZTFile*, uint32_t type) {
            nameTypes.push_back(type);
            return 0;
        });
        ASSERT_TRUE(job.start(&Progress::callback, &progress));
        EXPECT_EQ(progress.values.size(), 2u);
        // The name fixer still runs for types 9 then 1 after the stop.
        EXPECT_EQ(nameTypes, (std::vector<uint32_t>{9, 1}));
        EXPECT_EQ(file.getDictionaryVersion(), 600);
    }
    // A full second check finds nothing to repair, so the stopped run left no half-done fixes.
    const MaintenanceResult second = maintain(base, false, true, false);
    EXPECT_TRUE(second.started);
    EXPECT_EQ(second.repairs, 0);
}

TEST(ZTMaintenanceTest, ThePackRemovesTrashAndDeadRecordsAndKeepsTheRest) {
    DateOrderPin pin(false);
    TempDir dir;
    dbcheck::Sound sound;
    const std::string base = writeWithTrash(dir, sound);
    const dbcheck::Report before = dbcheck::checkDatabase(base);
    ASSERT_TRUE(before.sound()) << before.text();
    // 1006 belongs to no set, 1009 only to a trash set: neither is alive once the trash goes.
    const std::set<uint32_t> gone = {1006, 1007, 1008, 1009};
    const MaintenanceResult done = maintain(base, true, true, true);  // the engine's delete
    EXPECT_TRUE(done.started);
    EXPECT_FALSE(done.failed);
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_TRUE(after.sound()) << after.text();
    // What survives equals the old live rows minus the gone records, compared by content because
    // the pack moves rows.
    EXPECT_EQ(liveRows(after, {}), liveRows(before, gone));
    // The pack leaves no deleted rows behind.
    for (const dbcheck::StoredRow& r : after.rows) EXPECT_FALSE(r.deleted) << "packed away";
}

TEST(ZTMaintenanceTest, TheCheckGivesDuplicateSetAndFieldNamesSuffixes) {
    DateOrderPin pin(false);
    TempDir dir;
    dbcheck::Sound sound;
    // The new names differ from the existing ones only in letter case.
    sound.fx.set(1007, "people", {sound.townField});
    sound.fx.field(1008, "TOWN");
    const std::string base = dir.file("db");
    ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
    const MaintenanceResult done = maintain(base, false, true, false);
    EXPECT_TRUE(done.started);
    EXPECT_FALSE(done.failed);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    for (const auto& [type, first, second] :
         {std::tuple{ztid::kSetName, 1003u, 1007u}, std::tuple{ztid::kFieldName, 1002u, 1008u}}) {
        ZTStr a, b;
        ASSERT_TRUE(file.getName(type, first, &a));
        ASSERT_TRUE(file.getName(type, second, &b));
        // Both names are folded before the comparison, so the suffix must keep them apart even
        // after folding.
        a.fold(nullptr);
        b.fold(nullptr);
        EXPECT_FALSE(a.equals(b.text)) << a.text << " and " << b.text;
    }
    file.close();
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_TRUE(after.sound()) << after.text();
}

TEST(ZTMaintenanceTest, APurgeWhoseDeleteFailsEndsWithAnError) {
    DateOrderPin pin(false);
    using Deleter = ZTMaintenance::RecordDeleter;
    // One deleter reports failure; the other reports success but deletes nothing, which the job
    // must still catch.
    const std::pair<const char*, Deleter> deleters[] = {
        {"refused", [](ZTFile*, uint32_t) { return false; }},
        {"done nothing", [](ZTFile*, uint32_t) { return true; }},
    };
    for (const auto& [name, deleter] : deleters) {
        SCOPED_TRACE(name);
        TempDir dir;
        dbcheck::Sound sound;
        const std::string base = writeWithTrash(dir, sound);
        int calls = 0;
        const MaintenanceResult done =
            maintain(base, true, false, true, [&](ZTFile* f, uint32_t r) {
                ++calls;
                return deleter(f, r);
            });
        EXPECT_TRUE(done.failed);
        // At most one call per trash set: the purge retries nothing.
        EXPECT_LE(calls, 2);
        const dbcheck::Report after = dbcheck::checkDatabase(base);
        // A failed purge leaves the database sound and the trash in place.
        EXPECT_TRUE(after.sound()) << after.text();
        EXPECT_FALSE(rowsOf(after, 1007, 101).empty());
    }
}

TEST(ZTMaintenanceTest, ACheckWithoutIndexesBuildsThemAndOpensThem) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string base = writeDatabase(dir);
    // Without the index file, open reports 1 in its low two bits instead of 3.
    ASSERT_EQ(std::remove((base + ".IX").c_str()), 0);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false) & 3, 1u);
    ZTMaintenance job(&file, false, false, true, false, 1);
    ASSERT_TRUE(job.start(nullptr, nullptr));
    EXPECT_FALSE(job.hasFailed());
    // The job reopened the file, so the caller's handle now has its indexes.
    EXPECT_TRUE(file.isUsable()) << "opened again with its indexes for the check";
    file.close();
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_TRUE(after.sound()) << after.text();
}

TEST(ZTMaintenanceTest, FilesItCannotWorkOn) {
    TempDir dir;
    const std::string base = writeDatabase(dir);
    {
        // Held exclusive: a threaded job gets no copy and says so; nothing crashes.
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(7, false), 7u);
        ZTMaintenance job(&file, true, true, true, false, 1);
        // start itself answers false here, without a callback.
        EXPECT_FALSE(job.start(nullptr, nullptr));
    }
    // Each pair is a mode and pack setting that start must refuse with exactly one assertion
    // report.
    const std::pair<uint32_t, bool> programmingErrors[] = {{11, false}, {1, true}};
    for (const auto& [mode, pack] : programmingErrors) {
        SCOPED_TRACE(mode);
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(mode, false) & 15, mode);
        AssertCapture capture;
        ZTMaintenance job(&file, false, pack, true, false, 1);
        EXPECT_FALSE(job.start(nullptr, nullptr));
        EXPECT_EQ(capture.reports().size(), 1u);
    }
}

// As its dialog runs it on a database the window held exclusive: the window lets its handle go,
// the job opens the database exclusive on its worker (nobody else opens it meanwhile), repairs
// it (here an index of another time, made again), closes it and says it ended.
TEST(ZTMaintenanceTest, AJobBoundToADatabaseByNameHasItToItselfOnItsWorker) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string base = writeHundredRows(dir);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        // This write binds the index file to the tables as they stand now.
        ASSERT_NE(addValue(file, 1501, 1002, 1, "binds the indexes"), 0u);
    }
    // A snapshot of that index, to be put back once the tables have moved on.
    const std::string staleIndex = dbcheck::fileBytes(base + ".IX");
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(7, false), 7u);
        // Written after the snapshot, so the restored index no longer matches the tables.
        ASSERT_NE(addValue(file, 1500, 1002, 1, "written since"), 0u);
    }
    {
        FILE* f = std::fopen((base + ".IX").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(staleIndex.data(), 1, staleIndex.size(), f);
        std::fclose(f);
    }
    ZTFile window(base.c_str());
    // The stale index is turned away: the open reports 5 with kOpenNoIndexFile.
    ASSERT_EQ(window.open(7, true), 5u | kOpenNoIndexFile);
    // The window lets its handle go so that the job can open the database itself.
    window.close();

    struct Watch {
        std::string base;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false, othersKeptOut = true, onWorker = true;
        std::thread::id caller = std::this_thread::get_id();
        static uint32_t callback(uint32_t code, uintptr_t, uintptr_t, void* context) {
            auto* self = static_cast<Watch*>(context);
            std::lock_guard<std::mutex> hold(self->mutex);
            // Stays true only if every callback ran off the caller's thread.
            self->onWorker = self->onWorker && std::this_thread::get_id() != self->caller;
            if (code == kZTCodeProgress) {
                // A second open during the job must not reach the tables while the job holds them
                // exclusive.
                ZTFile other(self->base.c_str());
                if (other.open(3, false) & kOpenTables) self->othersKeptOut = false;
            }
            if (code == kZTCodeJobFinished) {
                self->done = true;
                self->ended.notify_all();
            }
            return 0;
        }
    } watch;
    watch.base = base;
    // No file handle is passed: the job is bound to the database by name and opens it on its
    // worker.
    ZTMaintenance job(nullptr, true, false, true, false, 1);
    job.setDatabase(base.c_str(), true);
    ASSERT_TRUE(job.start(&Watch::callback, &watch));
    {
        std::unique_lock<std::mutex> hold(watch.mutex);
        // The end comes through the callback from the worker; waiting on it keeps the checks below
        // from running before the job finishes.
        watch.ended.wait(hold, [&] { return watch.done; });
    }
    EXPECT_FALSE(job.hasFailed());
    EXPECT_TRUE(watch.othersKeptOut);
    EXPECT_TRUE(watch.onWorker);
    // After the repair, the window opens with its indexes again.
    ASSERT_EQ(window.open(3, true), 3u);
    window.close();
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_TRUE(after.sound()) << after.text();
    // The row written after the snapshot survived the index rebuild.
    EXPECT_EQ(textOf(after, rowsOf(after, 1500, 1002).at(0).e), "written since");
}
