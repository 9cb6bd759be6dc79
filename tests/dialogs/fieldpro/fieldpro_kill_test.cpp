// What a set rename never loses: a merge ended at its nth write (killed), a disk that fails
// midway, a stop from the status bar and a commit that fails. After each, the database read
// again holds, for every member, either its values as before or all of them moved (never half a
// record), non-members keep theirs, the set still lists both fields, the checker finds the
// files sound, and a second rename for the set finishes the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/dbcheck.h"
#include "tests/dialogs/fieldpro/fieldpro_fixture.h"
#include "xbase/child_process.h"
#include "xbase/file/file4.h"

namespace {

using namespace fieldpro;
using namespace qv;

// A clock that moves on at each look, so that the job's time slice is over every few
// records, as in a long walk.
struct WalkingClock : Clock {
    mutable std::atomic<int64_t> now{0};
    int64_t nowMs() const override { return now.fetch_add(200); }
};

// Another handle that asks for the lock again and again, so that a job gives it up (and
// commits) at the end of each of its slices, as it does while a window writes.
struct BusyWriter {
    explicit BusyWriter(const std::string& base) : file(base.c_str()) {
        (void)file.open(kOpenTables | kOpenUsable, false);
        thread = std::thread([this] {
            while (!done.load()) {
                if (file.lock(false)) (void)file.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~BusyWriter() {
        done = true;
        thread.join();
    }
    ZTFile file;
    std::atomic<bool> done{false};
    std::thread thread;
};

// People (Name, Phone, Mobile) of n members: every member has a Phone, every third a second
// one, every other a Mobile, every fiftieth a Phone linking to the first member's name; and
// three records outside the set with Phone values.
struct Members {
    TempDir dir;
    std::string base = dir.file("Members");
    uint32_t people = 0, phone = 0, mobile = 0;
    std::vector<uint32_t> members, others;

    explicit Members(int n) {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Phone", "Mobile"});
        phone = db.field("Phone");
        mobile = db.field("Mobile");
        EXPECT_TRUE(db.file().lock(false));
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            std::vector<std::pair<std::string, std::string>> values = {{"Name", "r" + k},
                                                                       {"Phone", "p" + k}};
            if (i % 3 == 0) values.push_back({"Phone", "q" + k});
            if (i % 2 == 0) values.push_back({"Mobile", "m" + k});
            members.push_back(db.record(values, {people}));
            if (i % 50 == 49) db.link(members.back(), "Phone", members.front());
        }
        for (int i = 0; i < 3; ++i)
            others.push_back(db.record({{"Name", "o" + std::to_string(i)}, {"Phone", "x"}}));
        EXPECT_TRUE(db.file().unlock());
        EXPECT_TRUE(db.ok()) << db.error();
    }
};

// Each record's (Phone, Mobile) values.
using Snapshot = std::map<uint32_t, std::pair<Values, Values>>;

Snapshot snapshot(ZTFile& file, const Members& m) {
    Snapshot out;
    for (const auto* ids : {&m.members, &m.others})
        for (uint32_t id : *ids)
            out[id] = {valuesOf(file, id, m.phone), valuesOf(file, id, m.mobile)};
    return out;
}

// Checks every record against the snapshot taken before; the number of members moved.
size_t checkNothingLost(ZTFile& file, const Members& m, const Snapshot& before) {
    size_t moved = 0;
    for (uint32_t id : m.members) {
        const auto& [phones, mobiles] = before.at(id);
        const Values phonesNow = valuesOf(file, id, m.phone);
        const Values mobilesNow = valuesOf(file, id, m.mobile);
        if (phonesNow.empty() && mobilesNow == merged(mobiles, phones)) {
            ++moved;
        } else if (phonesNow != phones || mobilesNow != mobiles) {
            ADD_FAILURE() << "record " << id << " was half moved";
            break;
        }
    }
    for (uint32_t id : m.others)
        EXPECT_EQ(valuesOf(file, id, m.phone), before.at(id).first) << "non-member " << id;
    return moved;
}

// The window a job runs in, its clock walking.
struct Runner {
    jobwindow::JobWindow window;
    WalkingClock clock;
    TdlgFieldPro dlg{
        TZTBatchOwner{window.pump, window.receiver.handle(), window.jobs, window.timers, clock},
        window.dialogs};
    jobwindow::ScriptedForms forms;
    ZTFile* file = nullptr;

    explicit Runner(const std::string& base) {
        file = window.open(base);
        (void)file->setAccess(access_bit::kAll);
        dlg.setForms(&forms);
        dlg.OnApply = [this] { return dlg.doApply(nullptr); };
    }
    // Phone merged into Mobile for People through the dialog (Yes); true when the job ended.
    // stopReport: the job is to say that it stopped.
    bool merge(const Members& m, bool stopReport = false) {
        window.dialogs.expectMessageBox(kBoxResultYes, kBoxYesNo | kBoxIconWarning | 0x100);
        if (stopReport) window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError);
        forms.script = [](TDlgFormModel& form) {
            auto& f = static_cast<TfrmDlgFieldProModel&>(form);
            f.setEdName("Mobile");
            f.setRbSet(true);
            f.wizardOK();
        };
        ZTResult result;
        result.reset(file, false);
        result.setQuery("", 0, m.people, file->getNameLink(m.people), false, nullptr);
        (void)dlg.execute(&result, m.phone, 0);
        return window.waitIdle(std::chrono::minutes(5));
    }
};

// Reopened after the failure: nothing lost, not all moved, both fields listed, sound files;
// then a second merge finishes and Phone leaves the list.
void checkAndFinish(const Members& m, const Snapshot& before) {
    {
        ZTFile file(m.base.c_str());
        ASSERT_NE(file.open(kOpenTables | kOpenUsable, false) & kOpenTables, 0u);
        EXPECT_LT(checkNothingLost(file, m, before), m.members.size());
        EXPECT_EQ(fieldsOf(file, m.people), (Values{"Name", "Phone", "Mobile"}));
        file.close();
    }
    EXPECT_TRUE(dbcheck::checkDatabase(m.base).sound());
    Runner again(m.base);
    ASSERT_TRUE(again.merge(m));
    EXPECT_EQ(checkNothingLost(*again.file, m, before), m.members.size());
    EXPECT_EQ(fieldsOf(*again.file, m.people), (Values{"Name", "Mobile"}));
}

void killedMergesLoseNothing(int n, const std::vector<std::pair<int, bool>>& kills) {
    Members m(n);
    Snapshot before;
    {
        ZTFile file(m.base.c_str());
        ASSERT_NE(file.open(kOpenTables | kOpenUsable, false) & kOpenTables, 0u);
        before = snapshot(file, m);
    }
    const std::string pristine = m.dir.file("pristine");
    std::filesystem::create_directory(pristine);
    for (const auto& entry : std::filesystem::directory_iterator(m.dir.path()))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(),
                                       pristine + "/" + entry.path().filename().string());
    for (const auto& [nth, half] : kills) {
        SCOPED_TRACE("ended at write " + std::to_string(nth) + (half ? ", half written" : ""));
        for (const auto& entry : std::filesystem::directory_iterator(pristine))
            std::filesystem::copy_file(entry.path(),
                                       m.dir.path() + "/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
        const int code = runChildEndingAtWrite(nth, half, [&] {
            Runner runner(m.base);
            BusyWriter writer(m.base);
            return runner.merge(m) ? 0 : 1;
        });
        EXPECT_EQ(code, file4exitCode);
        checkAndFinish(m, before);
    }
}

TEST(FieldRenameKillTest, AMergeEndedAtItsNthWriteLosesNothing) {
    killedMergesLoseNothing(300, {{1, false}, {40, true}, {400, false}, {1500, true}});
}

TEST(FieldRenameKillTest, LONG_AMergeOfTenThousandMembersEndedAtItsNthWriteLosesNothing) {
    killedMergesLoseNothing(10000, {{1, true}, {2000, false}, {30000, true}, {60000, false}});
}

// A job stopped after its nth record: by the status bar, or by a disk that fails its write.
class StoppingRename : public TZTFieldRename {
  public:
    StoppingRename(const TZTBatchOwner& owner, uint32_t from, uint32_t to, std::string message,
                   int stopAt, bool failDisk)
        : TZTFieldRename(owner, from, to, std::move(message)),
          stopAt_(stopAt),
          failDisk_(failDisk) {}

  protected:
    bool moveRecord(uint32_t id) override {
        if (++seen_ == stopAt_) {
            if (!failDisk_) {
                stopBatch();
                return true;
            }
            file4failWrite(0, 1);
        }
        return TZTFieldRename::moveRecord(id);
    }

  private:
    int seen_ = 0;
    int stopAt_;
    bool failDisk_;
};

TEST(FieldRenameKillTest, AStoppedOrFailedJobSaysWhatItMovedAndLosesNothing) {
    for (const bool failDisk : {false, true}) {
        SCOPED_TRACE(failDisk ? "the disk fails" : "stopped from the status bar");
        Members m(120);
        Snapshot before;
        {
            Runner runner(m.base);
            before = snapshot(*runner.file, m);
            runner.dlg.makeJob = [failDisk](const TZTBatchOwner& owner, uint32_t from, uint32_t to,
                                            std::string message) {
                return new StoppingRename(owner, from, to, std::move(message), 60, failDisk);
            };
            const std::string why =
                failDisk ? "the database could not be written." : "the task was stopped.";
            ASSERT_TRUE(runner.merge(m, true));
            file4failWrite(0, 0);
            const auto& shown = runner.window.dialogs.shown().back();
            EXPECT_EQ(shown.caption, "Error");
            EXPECT_NE(shown.text.find(" of 120 records were moved to \"Mobile\". The change "
                                      "stopped: " +
                                      why + "\nRename the field again for this set to finish."),
                      std::string::npos)
                << shown.text;
        }
        checkAndFinish(m, before);
    }
}

// The commit of a time slice fails: what the slice wrote is dropped, the job stops and says so.
TEST(FieldRenameKillTest, ACommitThatFailsStopsTheJob) {
    Members m(120);
    Snapshot before;
    {
        Runner runner(m.base);
        before = snapshot(*runner.file, m);
        struct FailingCommit : TZTFieldRename {
            using TZTFieldRename::TZTFieldRename;
            int seen = 0;
            bool moveRecord(uint32_t id) override {
                const bool ok = TZTFieldRename::moveRecord(id);
                // The next write, the flush of this slice's commit, fails.
                if (++seen == 30 && isLocked()) {
                    file4failWrite(0, 1);
                }
                return ok;
            }
        };
        runner.dlg.makeJob = [](const TZTBatchOwner& owner, uint32_t from, uint32_t to,
                                std::string message) {
            return new FailingCommit(owner, from, to, std::move(message));
        };
        ASSERT_TRUE(runner.merge(m, true));
        file4failWrite(0, 0);
        const auto end = std::find_if(runner.window.seen.begin(), runner.window.seen.end(),
                                      [](const auto& s) { return s.id == kMsgJobFinished; });
        ASSERT_NE(end, runner.window.seen.end());
        EXPECT_EQ(end->wParam, TZTBatch::kEndCommitFailed);
    }
    checkAndFinish(m, before);
}

}  // namespace
