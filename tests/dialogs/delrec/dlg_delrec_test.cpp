// Record deletion, the trash and restore: the job on real threads over a generated database,
// the form driven by a script, the window's side played by the headless job window.
#include "dialogs/delrec/dlg_delrec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/file/file4.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace std::chrono_literals;
using namespace qv;

// "People" p1..p<n> and "Friends" {p2, p4, p6, p8} (first field Name), open in the window.
struct Database {
    TempDir dir;
    std::string base = dir.file("Data");
    uint32_t people = 0, friends = 0, pasted = 0;  // pasted: empty, first field Name
    std::vector<uint32_t> p;  // p[0] is p1
    JobWindow window;
    ZTFile* file = nullptr;
    ScriptedForms forms;
    TdlgDelRec dlg{window.owner(), window.dialogs};

    explicit Database(int n = 10, bool withFields = true) {
        {
            dbbuild::DbBuilder db(base);
            people = withFields ? db.set("People", {"Name"}) : db.bareSet("People");
            friends = db.set("Friends", {"Name"});
            pasted = db.set("Pasted", {"Name"});
            for (int i = 1; i <= n; ++i) {
                std::vector<uint32_t> sets;
                if (withFields) sets.push_back(people);  // a set without fields has no members
                if (i % 2 == 0 && i <= 8) sets.push_back(friends);
                p.push_back(db.record({{"Name", "p" + std::to_string(i)}}, sets));
            }
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        dlg.setForms(&forms);
    }

    uint32_t setNamed(const std::string& name) {
        return file->findName(ztid::kSetName, name.c_str());
    }
    std::set<uint32_t> setsOf(uint32_t record) {
        ZTArray<uint32_t> sets;
        file->getRecordSets(record, &sets);
        return std::set<uint32_t>(sets.data, sets.data + sets.size);
    }
    // The records of p that are members of the set, by their numbers (1 for p1).
    std::vector<int> members(uint32_t set) {
        std::vector<int> out;
        for (size_t i = 0; i < p.size(); ++i)
            if (set != 0 && setsOf(p[i]).count(set)) out.push_back(int(i + 1));
        return out;
    }
    // The whole set as a result (its records found by a scan).
    void setResult(ZTResult* result, uint32_t set) {
        result->reset(file, false);
        result->setQuery("", 0, set, file->getSetFirstField(set), false, nullptr);
    }
    // The listed records of the set with the marked ones first (marks are one run of the
    // list), as the list view hands them over.
    void markedResult(ZTResult* result, uint32_t set, const std::vector<int>& listed,
                      const std::vector<int>& marked) {
        setResult(result, set);
        ZTArray<uint32_t> ids;
        for (int i : marked) ids.add(p[size_t(i - 1)], true);
        for (int i : listed) ids.add(p[size_t(i - 1)], false);
        result->setIDList(&ids);
        if (!marked.empty())
            result->markRange(p[size_t(marked.front() - 1)], uint32_t(marked.size()));
    }
    // The form shown, "Selected records" chosen (when selected), OK.
    int deleteWithForm(ZTResult* result, eDelRecMode mode, bool isTrash, bool selected) {
        forms.script = [selected](TDlgFormModel& form) {
            auto& del = static_cast<TfrmDlgDelRecModel&>(form);
            EXPECT_EQ(del.selectedEnabled(), selected);
            EXPECT_EQ(del.selectedOnly(), selected);
            del.setSelectedOnly(selected);
            del.btnOKClick();
        };
        return dlg.execute(result, false, mode, false, 0, 0, false, isTrash);
    }
    bool waitIdle() { return window.waitIdle(); }
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

TEST(DeletionJobTest, MarkedRecordsGoToANewTrashSetAndOthersStay) {
    Database db;
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {3, 4, 5});
    EXPECT_EQ(db.deleteWithForm(&result, drTrash, false, true), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.window.texts(), std::vector<std::string>{"Removing (1/1)"});
    const uint32_t trash = db.setNamed("People trash");
    ASSERT_NE(trash, 0u);
    EXPECT_TRUE(db.file->isTrashSet(trash));
    EXPECT_EQ(db.members(db.people), (std::vector<int>{1, 2, 6, 7, 8, 9, 10}));
    EXPECT_EQ(db.members(trash), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{2, 4, 6, 8}));
    EXPECT_FALSE(db.dlg.form().hasResult());
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());

    // Restoring two of them puts each back exactly as it was; the trash keeps the third.
    ZTResult inTrash;
    db.markedResult(&inTrash, trash, {3, 4, 5}, {3, 4});
    EXPECT_EQ(db.deleteWithForm(&inTrash, drTrash, true, true), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.window.texts().back(), "Restoring  (1/1)");
    EXPECT_EQ(db.members(db.people), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(db.members(trash), (std::vector<int>{5}));
    EXPECT_EQ(db.setsOf(db.p[3]), (std::set<uint32_t>{db.people, db.friends}));
    EXPECT_EQ(db.setNamed("People trash 2"), 0u);  // the trash set is found, not made again
}

TEST(DeletionJobTest, AllRecordsAreScannedFirstAndTheFormOffersNoSelectionWithoutMarks) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    EXPECT_EQ(db.deleteWithForm(&result, drTrash, false, false), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.window.texts(), (std::vector<std::string>{"Removing (1/2)", "Removing (2/2)"}));
    EXPECT_TRUE(db.members(db.people).empty());
    EXPECT_EQ(db.members(db.setNamed("People trash")), range(1, 10));

    // Cancel leaves everything as it is.
    ZTResult again;
    db.setResult(&again, db.friends);
    db.forms.script = [](TDlgFormModel& form) {
        static_cast<TfrmDlgDelRecModel&>(form).btnCancelClick();
    };
    EXPECT_EQ(db.dlg.execute(&again, false, drTrash, false, 0, 0, false, false), kModalCancel);
    db.window.pump.processMessages();
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{2, 4, 6, 8}));
}

TEST(DeletionJobTest, RestoringIntoADeletedOwnerMakesARestoredSet) {
    Database db;
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {1, 2});
    (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
    ASSERT_TRUE(db.waitIdle());
    const uint32_t trash = db.setNamed("People trash");
    ASSERT_NE(trash, 0u);
    // The set goes with its remaining members (the tree's Set > Delete).
    ZTResult whole;
    db.setResult(&whole, db.people);
    (void)db.dlg.execute(&whole, true, drTrash, true, 0, 0, false, false);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.setNamed("People"), 0u);
    EXPECT_EQ(db.members(trash), range(1, 10));

    // Restore all (the tree's): the owner is made again under the restored name.
    ZTResult fromTrash;
    db.setResult(&fromTrash, trash);
    (void)db.dlg.execute(&fromTrash, true, drTrash, true, 0, 0, false, true);
    ASSERT_TRUE(db.waitIdle());
    const uint32_t restored = db.setNamed("People trash restored");
    ASSERT_NE(restored, 0u);
    EXPECT_EQ(db.members(restored), range(1, 10));
    EXPECT_EQ(db.setNamed("People trash"), 0u);  // restore all deletes the emptied trash set
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{2, 4, 6, 8}));
}

TEST(DeletionJobTest, DetachAndPasteModes) {
    Database db;
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {9, 10});
    (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
    ASSERT_TRUE(db.waitIdle());
    const uint32_t trash = db.setNamed("People trash");

    // Emptying the trash (drDetach on a trash set): in no set at all.
    ZTResult inTrash;
    db.setResult(&inTrash, trash);
    (void)db.dlg.execute(&inTrash, true, drDetach, false, 0, 0, false, true);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.window.texts().back(), "Removing (2/2)");
    EXPECT_TRUE(db.setsOf(db.p[8]).empty());
    EXPECT_TRUE(db.setsOf(db.p[9]).empty());

    // Paste copying: joins the target, stays in the source.
    ZTResult copy;
    db.markedResult(&copy, db.people, range(1, 8), {1, 3});
    (void)db.dlg.execute(&copy, true, drNone, false, 0, db.friends, true, false);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.window.texts().back(), "Pasting (1/1)");
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{1, 2, 3, 4, 6, 8}));
    EXPECT_EQ(db.members(db.people), range(1, 8));

    // Paste moving: the target, and out of the source into its trash.
    ZTResult move;
    db.markedResult(&move, db.people, range(1, 8), {5, 7});
    (void)db.dlg.execute(&move, true, drTrash, false, 0, db.friends, true, false);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(db.members(db.people), (std::vector<int>{1, 2, 3, 4, 6, 8}));
    EXPECT_EQ(db.members(trash), (std::vector<int>{5, 7}));
}

// A paste gives each record exactly its tie to the target, whether the target held none of the
// records, some of them, and however often the walk names a record.
TEST(DeletionJobTest, APasteTiesEachRecordOnceWhateverTheTargetHeld) {
    struct Case {
        const char* what;
        bool intoFriends;  // else the empty set
        std::vector<int> walk;
        std::vector<int> members;
    };
    const Case cases[] = {
        {"an empty set", false, {5, 1, 3}, {1, 3, 5}},
        {"an empty set, records named twice", false, {1, 3, 1, 5, 3}, {1, 3, 5}},
        {"a set holding some", true, {3, 2, 4, 9}, {2, 3, 4, 6, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database db;
        const uint32_t target = c.intoFriends ? db.friends : db.pasted;
        ZTResult result;
        db.setResult(&result, db.people);
        ZTArray<uint32_t> ids;
        for (int i : c.walk) ids.add(db.p[size_t(i - 1)], true);
        result.setIDList(&ids);
        (void)db.dlg.execute(
            &result,
            {.noDialog = true, .mode = drNone, .sourceSet = db.people, .targetSet = target});
        ASSERT_TRUE(db.waitIdle());
        EXPECT_EQ(db.members(target), c.members);
        for (int i : c.members)
            EXPECT_EQ(db.file->repairMemberTies(db.p[size_t(i - 1)], target), 0) << i;
        EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
    }
}

// The tree's check box on a list of People marking p3..p5 takes them out of Friends: only p4
// is a friend, and only p4 goes to the trash of Friends.
TEST(DeletionJobTest, OnlyMembersOfTheSetTheyLeaveGoToItsTrash) {
    Database db;
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {3, 4, 5});
    (void)db.dlg.execute(
        &result,
        {.noDialog = true, .mode = drTrash, .sourceSet = db.friends, .selectionOnly = true});
    ASSERT_TRUE(db.waitIdle());
    const uint32_t trash = db.setNamed("Friends trash");
    ASSERT_NE(trash, 0u);
    EXPECT_EQ(db.members(trash), (std::vector<int>{4}));
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{2, 6, 8}));
    EXPECT_EQ(db.members(db.people), range(1, 10));
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

TEST(DeletionJobTest, SmallPassesNoteEachChangeLargeOnesTheWholeDatabase) {
    for (int n : {10, 250}) {
        SCOPED_TRACE(n);
        Database db(n);
        ZTResult result;
        db.setResult(&result, db.people);
        (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, false, false);
        ASSERT_TRUE(db.waitIdle());
        ASSERT_EQ(db.window.notices.size(), 1u);
        const ZTRefreshInfo& notice = db.window.notices[0];
        const uint32_t trash = db.setNamed("People trash");
        if (n == 250) {
            ASSERT_EQ(notice.count(), 1u);
            EXPECT_EQ(notice.getRecordID(0), 0u);
            EXPECT_EQ(notice.getFileID(0), db.file->getFileID());
        } else {
            for (uint32_t id : db.p) {
                const uint32_t i = notice.findByID(db.file->getFileID(), id);
                ASSERT_NE(i, ZTRefreshInfo::kNone) << id;
                std::set<std::pair<uint32_t, uint32_t>> items;
                for (uint32_t k = i; k < notice.count() && notice.getRecordID(k) == id; ++k)
                    items.emplace(notice.getSubID(k), notice.getFlags(k));
                EXPECT_TRUE(items.count({db.people, ZTRefreshItem::kRemoved})) << id;
                EXPECT_TRUE(items.count({trash, ZTRefreshItem::kAdded})) << id;
            }
        }
        EXPECT_EQ(db.members(trash).size(), size_t(n));
    }
}

// Stops itself at the n-th record, as the status bar's cancel would.
class StoppingJob : public TZTDelRecBatch {
  public:
    using TZTDelRecBatch::TZTDelRecBatch;
    int stopAt = 0;
    Step failAt = Step::trashSet;
    int failAtCount = 0;  // the failAt step's n-th coming fails its first disk write

  protected:
    void browsingTreatment(uint32_t id) override {
        TZTDelRecBatch::browsingTreatment(id);
        if (++seen_ == stopAt) setAbortCounter(0);
    }
    // The trash set's write fails on the disk; an attach or a detach fails as its write would.
    bool stepping(Step step) override {
        if (step != failAt || ++steps_ != failAtCount) return true;
        if (step != Step::trashSet) return false;
        file4failWrite(0, 1);
        return true;
    }

  private:
    int seen_ = 0;
    int steps_ = 0;
};

struct JobSetup {
    int stopAt = 0;
    TZTDelRecBatch::Step failAt = TZTDelRecBatch::Step::trashSet;
    int failAtCount = 0;
};

void useStoppingJobs(Database& db, const JobSetup& setup) {
    db.dlg.makeJob = [setup](const TZTBatchOwner& owner, std::string message, std::string trashName,
                             std::string restoredName, eDelRecMode mode, bool deleteSet,
                             uint32_t source, uint32_t target) {
        auto* job = new StoppingJob(owner, message, trashName, restoredName, mode, deleteSet,
                                    source, target, true, true);
        job->stopAt = setup.stopAt;
        job->failAt = setup.failAt;
        job->failAtCount = setup.failAtCount;
        return job;
    };
}

TEST(DeletionJobTest, AStoppedPassKeepsWhatItMovedAndTheSetAndSendsItsNotice) {
    Database db;
    useStoppingJobs(db, {4});
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {});
    (void)db.dlg.execute(&result, true, drTrash, true, 0, 0, false, false);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_NE(db.setNamed("People"), 0u);  // not deleted: the job was stopped
    EXPECT_EQ(db.members(db.people), range(5, 10));
    EXPECT_EQ(db.members(db.setNamed("People trash")), range(1, 4));
    EXPECT_EQ(db.window.notices.size(), 1u);
    file4failWrite(0, 0);
}

TEST(DeletionJobTest, WriteFailuresNeverLeaveARecordInNoSet) {
    {
        SCOPED_TRACE("the trash set cannot be made");
        Database db;
        useStoppingJobs(db, {0, TZTDelRecBatch::Step::trashSet, 1});
        ZTResult result;
        db.markedResult(&result, db.people, range(1, 10), {2, 3});
        (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
        ASSERT_TRUE(db.waitIdle());
        file4failWrite(0, 0);
        (void)db.file->open(3, false);
        EXPECT_EQ(db.setNamed("People trash"), 0u);
        EXPECT_EQ(db.members(db.people), range(1, 10));
        EXPECT_EQ(db.window.notices.size(), 1u);
    }
    {
        SCOPED_TRACE("the second record's detach fails");
        Database db;
        useStoppingJobs(db, {0, TZTDelRecBatch::Step::detach, 2});
        ZTResult result;
        db.markedResult(&result, db.people, range(1, 10), {2, 3, 4});
        (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
        ASSERT_TRUE(db.waitIdle());
        file4failWrite(0, 0);
        // A reader sees the database as the next locker puts it back.
        const uint32_t trash = db.setNamed("People trash");
        ASSERT_NE(trash, 0u);
        EXPECT_EQ(db.setsOf(db.p[1]), (std::set<uint32_t>{db.friends, trash}));
        EXPECT_EQ(db.setsOf(db.p[2]), (std::set<uint32_t>{db.people, trash}));
        EXPECT_EQ(db.setsOf(db.p[3]), (std::set<uint32_t>{db.friends, trash}));
        for (uint32_t id : db.p) EXPECT_FALSE(db.setsOf(id).empty()) << id;
    }
    {
        SCOPED_TRACE("the second record's attach fails");
        Database db;
        useStoppingJobs(db, {0, TZTDelRecBatch::Step::attach, 2});
        ZTResult result;
        db.markedResult(&result, db.people, range(1, 10), {2, 3, 4});
        (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
        ASSERT_TRUE(db.waitIdle());
        const uint32_t trash = db.setNamed("People trash");
        EXPECT_EQ(db.setsOf(db.p[2]), (std::set<uint32_t>{db.people}));
        EXPECT_EQ(db.members(trash), (std::vector<int>{2, 4}));
    }
}

// A clock the job's hooks move on, so that the job gives its lock up where the test says.
struct SteppedClock : Clock {
    std::atomic<int64_t> now{0};
    int64_t nowMs() const override { return now.load(); }
};

// After its third record the job's time slice is over, and the next commit fails on the disk.
// Nobody waits for the lock: the job keeps it, and that commit is the pass's last.
class CommitFailingJob : public TZTDelRecBatch {
  public:
    CommitFailingJob(const TZTBatchOwner& owner, SteppedClock& clock, bool* failedAtEnd,
                     std::string trashName)
        : TZTDelRecBatch(TZTBatchOwner{owner.pump, owner.window, owner.jobs, owner.timers, clock},
                         "", std::move(trashName), "", drTrash, true, 0, 0, true, true),
          clock_(clock),
          failedAtEnd_(failedAtEnd) {}

  protected:
    void browsingTreatment(uint32_t id) override {
        TZTDelRecBatch::browsingTreatment(id);
        if (++seen_ != 3) return;
        file4failWrite(0, 1);
        clock_.now += 1000;
    }
    void endTreatment() override {
        *failedAtEnd_ = commitFailed();
        TZTDelRecBatch::endTreatment();
    }

  private:
    SteppedClock& clock_;
    bool* failedAtEnd_;
    int seen_ = 0;
};

TEST(DeletionJobTest, AFailedCommitStopsTheJobAndItsEndSaysSo) {
    SteppedClock clock;
    bool failedAtEnd = false;
    Database db;
    db.dlg.makeJob = [&](const TZTBatchOwner& owner, std::string, std::string trashName,
                         std::string, eDelRecMode, bool, uint32_t, uint32_t) -> TZTDelRecBatch* {
        return new CommitFailingJob(owner, clock, &failedAtEnd, std::move(trashName));
    };
    ZTResult result;
    db.setResult(&result, db.people);
    (void)db.dlg.execute(&result, true, drTrash, true, 0, 0, false, false);
    ASSERT_TRUE(db.waitIdle());
    file4failWrite(0, 0);
    EXPECT_TRUE(failedAtEnd);
    const auto end = std::find_if(db.window.seen.begin(), db.window.seen.end(),
                                  [](const auto& s) { return s.id == kMsgJobFinished; });
    ASSERT_NE(end, db.window.seen.end());
    EXPECT_EQ(end->wParam, TZTBatch::kEndCommitFailed);
    // Every move and the set's deletion went with the commit (made before the walk, the trash
    // set stays, empty).
    (void)db.file->open(3, false);
    EXPECT_EQ(db.setNamed("People"), db.people);
    EXPECT_EQ(db.members(db.people), range(1, 10));
    EXPECT_EQ(db.members(db.friends), (std::vector<int>{2, 4, 6, 8}));
    EXPECT_TRUE(db.members(db.setNamed("People trash")).empty());
    // The views read the database again as a whole.
    ASSERT_FALSE(db.window.notices.empty());
    EXPECT_NE(db.window.notices.back().findByID(db.file->getFileID(), 0), ZTRefreshInfo::kNone);
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

TEST(DeletionJobTest, ASetWithoutFieldsRunsOnlyTheEndWorkAndTheJobIsFreed) {
    Database db(4, false);
    ZTResult result;
    db.setResult(&result, db.people);
    (void)db.dlg.execute(&result, true, drTrash, true, 0, 0, false, false);
    db.window.pump.processMessages();
    EXPECT_EQ(db.window.jobs.size(), 0u);
    EXPECT_EQ(db.window.count(kMsgJobAdd), 0);
    EXPECT_EQ(db.setNamed("People"), 0u);  // the end work deleted the set
    // The whole database changed (no pass made a notice of its items).
    ASSERT_EQ(db.window.notices.size(), 1u);
    EXPECT_NE(db.window.notices[0].findByID(db.file->getFileID(), 0), ZTRefreshInfo::kNone);
}

TEST(DeletionJobTest, ARecordDeletedSinceTheResultGetsNoMembership) {
    Database db;
    ZTResult result;
    db.markedResult(&result, db.people, range(1, 10), {4, 5, 6});
    ASSERT_TRUE(db.file->deleteRecord(db.p[4], nullptr));
    (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, true, false);
    ASSERT_TRUE(db.waitIdle());
    ZTArray<ZTFile::RowType> rows;
    db.file->getRowTypes(db.p[4], &rows);
    EXPECT_EQ(rows.size, 0u);
    EXPECT_EQ(db.members(db.setNamed("People trash")), (std::vector<int>{4, 6}));
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

// A deletion on its worker while this thread reads the same database as the views do (a
// thread sanitizer build watches the two).
TEST(DeletionJobTest, ReadersGoOnWhileAPassRuns) {
    Database db(300);
    ZTResult result;
    db.setResult(&result, db.people);
    (void)db.dlg.execute(&result, true, drTrash, false, 0, 0, false, false);
    int reads = 0;
    ASSERT_TRUE(db.window.pump.runUntil(
        [&] {
            ZTArray<uint32_t> sets;
            db.file->getRecordSets(db.p[size_t(reads) % db.p.size()], &sets);
            ZTStr name;
            (void)db.file->findSetName(db.people, &name);
            ++reads;
            return db.window.idle();
        },
        60s));
    EXPECT_GT(reads, 0);
    EXPECT_EQ(db.members(db.setNamed("People trash")).size(), 300u);
}

}  // namespace

namespace {

// A paste killed on its way (SIGKILL, at several moments) leaves its target before or after
// each of its commits: the members are the first records of its walk, none half-written, the
// source set whole and the database sound.
TEST(DeletionJobTest, APasteKilledOnItsWayLeavesTheTargetAtACommit) {
    TempDir seedDir;
    const std::string seed = seedDir.file("Seed");
    uint32_t people = 0, family = 0;
    std::vector<uint32_t> p;
    {
        dbbuild::DbBuilder db(seed);
        people = db.set("People", {"Name"});
        family = db.set("Family", {"Name"});
        for (int i = 1; i <= 600; ++i)
            p.push_back(db.record({{"Name", "p" + std::to_string(i)}}, {people}));
        ASSERT_TRUE(db.ok()) << db.error();
    }
    for (const int killAfterMs : {5, 100, 400}) {
        SCOPED_TRACE(killAfterMs);
        TempDir dir;
        const std::string base = dir.file("Data");
        // Each run on a fresh copy of the database's files.
        for (const auto& entry : std::filesystem::directory_iterator(seedDir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Seed.", 0) == 0)
                std::filesystem::copy_file(entry.path(), base + name.substr(4));
        }
        // Walked in the list's order, not the records' numbers.
        std::vector<uint32_t> order(p.rbegin(), p.rend());
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        if (child == 0) {
            JobWindow window;
            ZTFile* file = window.open(base);
            TdlgDelRec dlg{window.owner(), window.dialogs};
            ZTResult result(file);
            result.setQuery("", 0, people, file->getSetFirstField(people), false, nullptr);
            ZTArray<uint32_t> ids;
            for (uint32_t id : order) ids.add(id, true);
            result.setIDList(&ids);
            result.markRange(order.front(), uint32_t(order.size()));
            (void)dlg.execute(&result, {.noDialog = true,
                                        .mode = drNone,
                                        .sourceSet = people,
                                        .targetSet = family,
                                        .selectionOnly = true});
            const char go = 1;
            (void)!write(started[1], &go, 1);
            _exit(window.waitIdle() ? 0 : 3);
        }
        close(started[1]);
        char go = 0;
        ASSERT_EQ(read(started[0], &go, 1), 1);
        close(started[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        ASSERT_TRUE(dbcheck::checkDatabase(base).sound());
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        size_t members = 0;
        bool prefix = true;
        for (size_t k = 0; k < order.size(); ++k) {
            ZTArray<uint32_t> sets;
            file.getRecordSets(order[k], &sets);
            ASSERT_GE(sets.find(people), 0) << k;
            if (sets.find(family) < 0) continue;
            prefix = prefix && k == members;
            ++members;
        }
        EXPECT_TRUE(prefix) << members << " members, not the first of the walk";
        file.close();
    }
}

}  // namespace
