// The idle work on fake timers and fake input: when the automatic backup is offered, in which
// order, which databases get the periodic refresh, and what holds both back.
#include "ui/main/idle_work_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/db_builder.h"
#include "support/fake_timers.h"
#include "xbase/temp_dir.h"

namespace {

using namespace qv;

// Open databases in tree order, the model on them; what it offers and refreshes, by name.
struct Idle {
    TempDir dir;
    FakeTimerService timers;
    IdleWorkModel model{timers};
    std::vector<std::unique_ptr<ZTFile>> files;
    std::vector<std::string> names;
    ZTFile* active = nullptr;
    bool suspended = false;
    int jobEntries = 0;
    bool backupStarts = false;
    std::vector<std::string> offered;
    std::vector<std::vector<std::string>> refreshed;  // the notices of each pass
    ZTRefreshInfo batch;

    explicit Idle(int count, int readOnly = -1) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "db" + std::to_string(i + 1);
            { dbbuild::DbBuilder db(dir.file(name)); }
            auto file = std::make_unique<ZTFile>(dir.file(name).c_str());
            const uint32_t mode = i == readOnly ? 11u : 3u;
            EXPECT_EQ(file->open(mode, false) & mode, mode);
            files.push_back(std::move(file));
            names.push_back(name);
        }
        model.isSuspended = [this] { return suspended; };
        model.jobEntries = [this] { return jobEntries; };
        model.activeFile = [this] { return active; };
        model.nextFile = [this](ZTFile* file) -> ZTFile* {
            if (files.empty()) return nullptr;
            for (size_t i = 0; i < files.size(); ++i)
                if (files[i].get() == file) return files[(i + 1) % files.size()].get();
            return files.front().get();
        };
        model.checkFile = [](ZTFile* file) { return file; };
        model.autoBackup = [this](ZTFile* file) {
            offered.push_back(nameOf(file));
            return backupStarts;
        };
        model.openFiles = [this] {
            std::vector<ZTFile*> out;
            for (auto& f : files) out.push_back(f.get());
            return out;
        };
        model.beginRefresh = [this] {
            batch = ZTRefreshInfo();
            return &batch;
        };
        model.endRefresh = [this] {
            std::vector<std::string> pass;
            for (uint32_t i = 0; const ZTRefreshItem* item = batch.getItem(i); ++i) {
                EXPECT_EQ(item->recordID, 0u);
                EXPECT_EQ(item->subID, 0u);
                EXPECT_EQ(item->flags, 0u);
                for (auto& f : files)
                    if (f->getFileID() == item->fileID) pass.push_back(nameOf(f.get()));
            }
            std::sort(pass.begin(), pass.end());  // the notice keeps its items in its own order
            refreshed.push_back(pass);
        };
        model.start();
    }
    std::string nameOf(ZTFile* file) const {
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].get() == file) return names[i];
        return "?";
    }
    void ticks(int n) { timers.advance(int64_t(n) * timer_ms::kIdle); }
};

}  // namespace

TEST(IdleWorkTest, TheBackupIsOfferedOnceAtTheHundredAndTwentiethTickAndTheRefreshRepeats) {
    Idle idle(1);
    idle.ticks(119);
    EXPECT_TRUE(idle.offered.empty());
    idle.ticks(1);
    EXPECT_EQ(idle.model.counter(), 240);
    EXPECT_EQ(idle.offered, std::vector<std::string>{"db1"});
    idle.ticks(179);
    EXPECT_TRUE(idle.refreshed.empty());
    idle.ticks(1);  // tick 300
    EXPECT_EQ(idle.refreshed, std::vector<std::vector<std::string>>{{"db1"}});
    idle.ticks(300);  // tick 600: another notice, and still the one offer
    EXPECT_EQ(idle.refreshed.size(), 2u);
    EXPECT_EQ(idle.offered.size(), 1u);
}

TEST(IdleWorkTest, InputAndTheSuspendingDialogsPutTheOfferOff) {
    {
        Idle idle(1);
        for (int i = 0; i < 10; ++i) {
            idle.ticks(50);
            idle.model.userActivity();
        }
        EXPECT_TRUE(idle.offered.empty());
        EXPECT_TRUE(idle.refreshed.empty());
    }
    {
        // A dialog shown for ticks 10 to 59: the counter stands still, then goes on.
        Idle idle(1);
        idle.ticks(9);
        idle.suspended = true;
        idle.ticks(50);
        EXPECT_EQ(idle.model.counter(), 18);
        idle.suspended = false;
        idle.ticks(110);  // tick 169
        EXPECT_TRUE(idle.offered.empty());
        idle.ticks(1);
        EXPECT_EQ(idle.offered, std::vector<std::string>{"db1"});
    }
}

TEST(IdleWorkTest, ThePassGoesRoundFromTheDatabaseAfterTheActiveOne) {
    {
        // None starts a backup: all three are offered, the active one last.
        Idle idle(3);
        idle.active = idle.files[1].get();
        idle.ticks(120);
        EXPECT_EQ(idle.offered, (std::vector<std::string>{"db3", "db1", "db2"}));
    }
    {
        // The first that starts one ends the pass.
        Idle idle(3);
        idle.active = idle.files[1].get();
        idle.backupStarts = true;
        idle.ticks(120);
        EXPECT_EQ(idle.offered, std::vector<std::string>{"db3"});
    }
    {
        // A read-only database is not offered but is refreshed; without an active pair the
        // pass starts at the first.
        Idle idle(3, 0);
        idle.ticks(300);
        EXPECT_EQ(idle.offered, (std::vector<std::string>{"db2", "db3"}));
        EXPECT_EQ(idle.refreshed, (std::vector<std::vector<std::string>>{{"db1", "db2", "db3"}}));
    }
    {
        // A job entry holds both passes back.
        Idle idle(2);
        idle.jobEntries = 1;
        idle.ticks(300);
        EXPECT_TRUE(idle.offered.empty());
        EXPECT_TRUE(idle.refreshed.empty());
    }
}
