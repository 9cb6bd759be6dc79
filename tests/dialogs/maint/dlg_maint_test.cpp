// Maintenance as a job: real databases, real workers on their own threads, the window's side
// played by the headless job window, the form driven by a script.
#include "dialogs/maint/dlg_maint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/message_format.h"
#include "support/db_builder.h"
#include "support/dbdamage.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/date_order_pin.h"
#include "ztdb/maintenance_helpers.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace std::chrono_literals;
using namespace qv;

// The four files' bytes.
std::map<std::string, std::string> filesOf(const std::string& base) {
    std::map<std::string, std::string> out;
    // An extension whose file does not exist is left out of the map, so comparing two snapshots
    // also catches a file that appeared or vanished, not only changed bytes.
    for (const char* ext : {"ZT", "IX", "ZT2", "IX2"}) {
        const std::string path = dbcheck::findExtension(base, ext);
        if (std::filesystem::exists(path)) out[ext] = dbcheck::fileBytes(path);
    }
    return out;
}

// People p1..p<n>, first field Name.
struct People {
    uint32_t people = 0, trash = 0;
    std::vector<uint32_t> ids;
    People(const std::string& base, int n) {
        dbbuild::DbBuilder db(base);
        // people keeps the set id the builder returns, which the tests later use to read the set
        // back through the opened file.
        people = db.set("People", {"Name"});
        // Records are numbered from 1, so n = 5 gives p1 to p5, each in the People set only, with
        // ids pushed in creation order.
        for (int i = 1; i <= n; ++i)
            ids.push_back(db.record({{"Name", "p" + std::to_string(i)}}, {people}));
        // A failed build is recorded with the builder's message without leaving the constructor.
        EXPECT_TRUE(db.ok()) << db.error();
    }
};

// The maintenance component on the job window, its requests answered from the window's files.
struct Maint {
    JobWindow window;
    ScriptedForms forms;
    // The dialog is built on the job window's owner and scripted dialogs, so any message box it
    // raises must match what a test queued with expectMessageBox.
    TdlgMaint dlg{window.owner(), window.dialogs};
    std::vector<std::string> order;  // the paths of every open database, in tree order

    Maint() {
        dlg.setForms(&forms);
        dlg.OnApply = [this] { return dlg.doApply(); };
        // With all set the request gets every open database in opening order; otherwise it gets
        // only the first one opened, which plays the current file, and with nothing open the list
        // is left untouched.
        dlg.OnRequestFile = [this](std::vector<std::string>* names, bool all) {
            if (all)
                *names = order;
            else if (!order.empty())
                names->push_back(order.front());
        };
        // The dialog resolves a path to the window's open ZTFile through this hook, so only
        // databases opened via open() can be found.
        dlg.OnRequestFilePtr = [this](const std::string& path) { return window.find(path); };
    }
    ZTFile* open(const std::string& base) {
        // The full path is recorded here, in opening order, because the all-files request answers
        // from order.
        ZTFile* file = window.open(base);
        order.push_back(file->getFullPath());
        return file;
    }
    // The dialog with its options, applied with OK.
    void runDialog(bool all, bool compress, bool verify) {
        forms.script = [&](TDlgFormModel& form) {
            // The form handed to the script is the maintenance form model, so the downcast reaches
            // its option setters.
            auto& maint = static_cast<TfrmDlgMaintModel&>(form);
            maint.setAllFiles(all);
            maint.compress = compress;
            maint.verify = verify;
            // Pressing OK inside the script is what ends the modal run with kModalOk.
            maint.wizard().btnOKClick();
        };
        EXPECT_EQ(dlg.execute(false), kModalOk);
    }
};

TEST(MaintenanceJobTest, NoOptionRebuildsTheIndexesAndTheDatabaseComesBackUsable) {
    TempDir dir;
    const std::string base = dir.file("People");
    People people(base, 5);
    // Deleting only the index file leaves a database that opens but is not usable, which the run
    // with no option must repair.
    std::remove(dbcheck::findExtension(base, "IX").c_str());
    Maint m;
    ZTFile* file = m.open(base);
    EXPECT_FALSE(file->isUsable());
    const std::string path = file->getFullPath();

    // Both flags are false here, the run the test name calls no option.
    ASSERT_TRUE(m.dlg.maintenance(path, false, false));
    // Every later check reads results, so a false return from waitIdle stops the test.
    ASSERT_TRUE(m.window.waitIdle());
    EXPECT_EQ(m.window.texts(), std::vector<std::string>{"Indexing (1/1)"});
    EXPECT_EQ(m.window.closed, std::vector<std::string>{path});
    EXPECT_EQ(m.window.released, std::vector<std::string>{path});
    EXPECT_TRUE(file->isUsable());
    // The reopened file is back in mode 3, the value the held-database test labels shared.
    EXPECT_EQ(file->getOpenMode() & 15, 3u);
    ASSERT_EQ(m.window.notices.size(), 1u);
    const ZTRefreshItem* item = m.window.notices[0].getItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fileID, file->getFileID());
    EXPECT_EQ(item->recordID, 0u);
    // Exactly one refresh notice is posted, naming this file's id with record id 0 and flags 3.
    EXPECT_EQ(item->flags, 3u);
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
    // A non-zero first field for the People set shows the set is readable again through the same
    // ZTFile pointer.
    EXPECT_NE(file->getSetFirstField(people.people), 0u);
}

// Every seeded damage the engine repairs: the repair request and the dialog with "Check
// integrity" leave the database sound and another record's rows and chunks as they were; a
// second run changes no row. The foreign layout is refused with the main window's line 3.
TEST(MaintenanceJobTest, SeededDamageIsRepairedByTheRequestAndByTheDialog) {
    // The pin is held across both loops, so every case runs under the same date-order setting.
    DateOrderPin pin(false);
    // Each seeded fault runs twice, once through the direct maintenance request and once through
    // the form with only verify checked.
    for (bool byDialog : {false, true}) {
        for (const dbcheck::Seeded& fault : dbcheck::seededFaults()) {
            SCOPED_TRACE(std::string(fault.name) + (byDialog ? " (dialog)" : " (request)"));
            TempDir dir;
            dbcheck::Sound sound;
            // A record no fault touches, its chunk away from the table's end.
            dbcheck::FixtureRow freeRow = sound.fx.rows.back();
            sound.fx.rows.pop_back();
            sound.fx.value(1007, 1001, 1, "Zed");
            sound.fx.member(1007, 1003);
            sound.fx.rows.push_back(freeRow);
            // The chunk at the back, taken to be Zed's, is moved to position 1, away from the end
            // where a fault might act.
            dbcheck::FixtureChunk zed = sound.fx.chunks.back();
            sound.fx.chunks.pop_back();
            sound.fx.chunks.insert(sound.fx.chunks.begin() + 1, zed);
            // A fault can change the fixture before it is written, damage the written files
            // afterwards, or both.
            if (fault.before) fault.before(sound);
            const std::string base = dir.file("db");
            ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
            if (fault.after) fault.after(sound, base);
            const dbcheck::Report before = dbcheck::checkDatabase(base);
            // The report and byte snapshot are taken before any window opens the files.
            const auto bytesBefore = filesOf(base);

            Maint m;
            const std::string path = m.open(base)->getFullPath();
            // The foreign layout is picked out by its name; for it the unable-to-open line,
            // formatted with the .ZT path, must appear as an error box.
            const bool foreign = std::string(fault.name) == "foreign field widths";
            if (foreign)
                m.window.dialogs.expectMessageBox(
                    kBoxResultOk, kBoxIconError,
                    formatMessage(m.dlg.unableToOpenLine(), {base + ".ZT"}), "Error");
            if (byDialog)
                m.runDialog(false, false, true);
            else
                (void)m.dlg.maintenance(path, false, true);
            ASSERT_TRUE(m.window.waitIdle());
            EXPECT_EQ(m.window.released, std::vector<std::string>{path});
            // For the foreign layout no job is added and all four files keep their bytes, so the
            // soundness checks are skipped.
            if (foreign) {
                EXPECT_EQ(m.window.count(kMsgJobAdd), 0);
                EXPECT_EQ(filesOf(base), bytesBefore);
                continue;
            }
            EXPECT_EQ(m.window.texts(), std::vector<std::string>{"Maintaining (1/1)"});
            const dbcheck::Report after = dbcheck::checkDatabase(base);
            EXPECT_TRUE(after.sound()) << after.text();
            // touched gets every record id stored before except 1007, excusing those records and
            // leaving 1007 as the one whose rows and chunks must match.
            std::set<uint32_t> touched;
            for (const dbcheck::StoredRow& r : before.rows)
                if (r.a != 1007) touched.insert(r.a);
            expectUntouched(before, after, touched);

            // Nothing is left to repair.
            (void)m.dlg.maintenance(path, false, true);
            ASSERT_TRUE(m.window.waitIdle());
            const dbcheck::Report again = dbcheck::checkDatabase(base);
            EXPECT_TRUE(again.sound()) << again.text();
            // An empty set excuses nothing: a second repair run must leave every row as the first
            // run left it.
            expectUntouched(after, again, {});
        }
    }
}

TEST(MaintenanceJobTest, EmptyTrashDeletesWhatOnlyTrashSetsHoldAndShrinksTheTable) {
    TempDir dir;
    const std::string base = dir.file("People");
    std::vector<uint32_t> trashed, kept;
    {
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name", "Notes"});
        const uint32_t trash = db.trash(people, "People trash");
        for (int i = 1; i <= 10; ++i) {
            // Every third record goes only to the trash set: with 10 records, 3, 6 and 9 are
            // trashed and the other 7 kept.
            const std::vector<uint32_t> sets{i % 3 == 0 ? trash : people};
            const uint32_t id = db.record(
                {{"Name", "p" + std::to_string(i)}, {"Notes", std::string(60, char('a' + i))}},
                sets);
            (i % 3 == 0 ? trashed : kept).push_back(id);
        }
        ASSERT_TRUE(db.ok()) << db.error();
    }
    const auto sizeBefore = std::filesystem::file_size(dbcheck::findExtension(base, "ZT"));
    Maint m;
    ZTFile* file = m.open(base);
    // Only the second option, which runDialog passes as compress, is set.
    m.runDialog(false, true, false);
    ASSERT_TRUE(m.window.waitIdle());
    EXPECT_EQ(m.window.texts(), std::vector<std::string>{"Maintaining (1/1)"});
    EXPECT_LT(std::filesystem::file_size(dbcheck::findExtension(base, "ZT")), sizeBefore);
    ASSERT_TRUE(file->isUsable());
    for (uint32_t id : trashed) {
        ZTArray<ZTFile::RowType> rows;
        // No row types left for a record means it was deleted; kept records must still have some.
        file->getRowTypes(id, &rows);
        EXPECT_EQ(rows.size, 0u) << id;
    }
    for (uint32_t id : kept) {
        ZTArray<ZTFile::RowType> rows;
        file->getRowTypes(id, &rows);
        EXPECT_GT(rows.size, 0u) << id;
    }
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
}

// A process holding the database (opened in the mode) until its pipe closes.
class Holder {
  public:
    // A forked child opens the database in the given mode and holds it until the parent closes its
    // end of the hold pipe; the ready pipe reports whether the open got that mode.
    Holder(const std::string& base, uint32_t mode) {
        int ready[2], hold[2];
        // If either pipe cannot be made the constructor returns with pid_ at -1 and opened_ false,
        // so the test's assertion fails.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child's own copy of the write end would keep its read below from ever
            // seeing the parent's close.
            ::close(hold[1]);
            ::close(ready[0]);
            ZTFile file(base.c_str());
            // 'y' is sent only when the mode's low four bits equal the requested mode.
            const char opened = (file.open(mode, false) & 15) == mode ? 'y' : 'n';
            (void)!::write(ready[1], &opened, 1);
            // This read blocks until the parent closes hold[1], then _exit ends the child without
            // running exit handlers or flushing stdio copied from the parent.
            char c;
            (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        // The parent keeps the write end; having closed ready[1] itself, its read below sees
        // end-of-file if the child dies without writing.
        hold_ = hold[1];
        char c = 0;
        // A child that exits before writing makes read return 0, so opened_ stays false.
        opened_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~Holder() {
        // Closing the hold end releases the child, and waitpid waits until it has exited and let
        // go of the database.
        if (hold_ >= 0) ::close(hold_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool opened() const { return opened_; }

  private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool opened_ = false;
};

TEST(MaintenanceJobTest, ADatabaseHeldElsewhereIsNamedAndLeftAsItWas) {
    // Mode 3 is labelled shared and 7 exclusive; in the exclusive case the window's own copy is
    // closed first.
    for (uint32_t mode : {3u, 7u}) {
        SCOPED_TRACE(mode == 7 ? "exclusive" : "shared");
        TempDir dir;
        const std::string base = dir.file("People");
        People people(base, 4);
        Maint m;
        const std::string path = m.open(base)->getFullPath();
        if (mode == 7) m.window.find(path)->close();  // the window could not have it open
        const auto bytes = filesOf(base);
        {
            Holder holder(base, mode);
            ASSERT_TRUE(holder.opened());
            m.window.dialogs.expectMessageBox(
                kBoxResultOk, kBoxIconError,
                "Unable to start maintenance on \"" + base + ".ZT\".This file is already in use.",
                "Error");
            // Both options are set, yet the expected box must be the only outcome: no job and
            // unchanged files.
            m.runDialog(false, true, true);
            ASSERT_TRUE(m.window.waitIdle());
        }
        // done() confirms the queued box was actually shown.
        EXPECT_TRUE(m.window.dialogs.done());
        EXPECT_EQ(m.window.count(kMsgJobAdd), 0);
        // The window is still asked to close and then release the file even though no job starts.
        EXPECT_EQ(m.window.closed, std::vector<std::string>{path});
        EXPECT_EQ(m.window.released, std::vector<std::string>{path});
        EXPECT_EQ(filesOf(base), bytes);
        // Only in the shared case does the window keep the file, and it must be usable again.
        if (mode == 3) {
            EXPECT_TRUE(m.window.find(path)->isUsable());
        }
    }
}

TEST(MaintenanceJobTest, ADatabaseDeletedBeforeTheJobGetsTheOpenErrorAndNoJob) {
    TempDir dir;
    const std::string base = dir.file("People");
    People people(base, 3);
    Maint m;
    const std::string path = m.open(base)->getFullPath();
    // All four files go after the window has opened the database, so the job's own open fails.
    for (const char* ext : {"ZT", "IX", "ZT2", "IX2"})
        std::remove(dbcheck::findExtension(base, ext).c_str());
    m.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError,
                                      formatMessage(m.dlg.unableToOpenLine(), {base + ".ZT"}),
                                      "Error");
    (void)m.dlg.maintenance(path, false, false);
    ASSERT_TRUE(m.window.waitIdle());
    EXPECT_EQ(m.window.count(kMsgJobAdd), 0);
    EXPECT_EQ(m.window.released, std::vector<std::string>{path});
    // The failed run does not recreate the table file.
    EXPECT_FALSE(std::filesystem::exists(base + ".ZT"));
}

TEST(MaintenanceJobTest, AllFilesTreatsEachDatabaseInOrderAndNothingWithoutOne) {
    TempDir dir;
    // The middle name holds a '|', so a path with that character also goes through the all-files
    // run.
    std::vector<std::string> bases{dir.file("One"), dir.file("Two|Pipe"), dir.file("Three")};
    std::vector<std::unique_ptr<People>> dbs;
    Maint m;
    std::vector<std::string> paths;
    for (const std::string& base : bases) {
        dbs.push_back(std::make_unique<People>(base, 3));
        paths.push_back(m.open(base)->getFullPath());
    }
    m.runDialog(true, false, false);
    ASSERT_TRUE(m.window.waitIdle());
    // One job per database; closes come in opening order, but releases are compared sorted since
    // each worker finishes on its own thread.
    EXPECT_EQ(m.window.count(kMsgJobAdd), 3);
    EXPECT_EQ(m.window.closed, paths);
    std::vector<std::string> released = m.window.released;
    std::sort(released.begin(), released.end());
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(released, sorted);
    for (const std::string& path : paths) EXPECT_TRUE(m.window.find(path)->isUsable()) << path;

    // Without any open database the scope is all files, and applying does nothing.
    Maint none;
    none.forms.script = [](TDlgFormModel& form) {
        auto& maint = static_cast<TfrmDlgMaintModel&>(form);
        EXPECT_FALSE(maint.currentFileEnabled());
        EXPECT_TRUE(maint.allFiles());
        maint.wizard().btnOKClick();
    };
    EXPECT_EQ(none.dlg.execute(false), kModalOk);
    none.window.pump.processMessages();
    // After pumping, no message reached the window, so applying with no database started nothing.
    EXPECT_TRUE(none.window.seen.empty());
}

TEST(MaintenanceJobTest, TheFormOpensOnTheCurrentDatabaseAndCancelDoesNothing) {
    TempDir dir;
    const std::string base = dir.file("People");
    People people(base, 2);
    Maint m;
    m.open(base);
    m.forms.script = [&](TDlgFormModel& form) {
        auto& maint = static_cast<TfrmDlgMaintModel&>(form);
        EXPECT_TRUE(maint.currentFileEnabled());
        EXPECT_FALSE(maint.allFiles());
        // The caption names only the file name of the current database, not its folder.
        EXPECT_EQ(maint.currentFileCaption(), "Apply to &file \"People.ZT\"");
        EXPECT_TRUE(maint.wizard().getAllCompleted());
        EXPECT_FALSE(maint.wizard().isWizard());
        EXPECT_TRUE(m.dlg.isVisible());
        maint.wizard().btnCancelClick();
    };
    EXPECT_EQ(m.dlg.execute(false), kModalCancel);
    EXPECT_FALSE(m.dlg.isVisible());
    m.window.pump.processMessages();
    EXPECT_TRUE(m.window.seen.empty());

    // Finished in wizard mode performs it directly.
    m.forms.script = [](TDlgFormModel& form) { form.wizard().btnFinishedClick(); };
    EXPECT_EQ(m.dlg.execute(true), kModalOk);
    ASSERT_TRUE(m.window.waitIdle());
    EXPECT_EQ(m.window.count(kMsgJobAdd), 1);
}

TEST(MaintenanceJobTest, AStopFromTheStatusBarStillReopensTheDatabase) {
    TempDir dir;
    const std::string base = dir.file("People");
    // A larger table than the other tests use.
    People people(base, 400);
    Maint m;
    ZTFile* file = m.open(base);
    // The status bar's cancel button, pressed before the worker's first report.
    m.window.onClose = [&](JobId job) { EXPECT_TRUE(m.window.jobs.setAbortCounter(job, 1)); };
    (void)m.dlg.maintenance(file->getFullPath(), true, true);
    ASSERT_TRUE(m.window.waitIdle());
    EXPECT_EQ(m.window.released.size(), 1u);
    EXPECT_EQ(m.window.notices.size(), 1u);
    EXPECT_TRUE(file->isUsable());
    // The last percentage reported before the stop stays below 100, while the file is still
    // released once, noticed once and usable.
    int last = 0;
    for (const JobWindow::Seen& s : m.window.seen)
        if (s.id == kMsgJobPercent) last = int(s.wParam);
    EXPECT_LT(last, 100);
}

}  // namespace
