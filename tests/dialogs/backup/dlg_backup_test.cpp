// The backup dialog as jobs: the form's names and questions, backups and restores run through
// it on real threads, the boxes at a job's end, and a job's start that waits for the automatic
// backup. The window's side is the headless job window; the form is driven by a script.
#include "dialogs/backup/dlg_backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "support/db_builder.h"
#include "support/run_command.h"
#include "tests/backup/backup_helpers.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/ztfile_helpers.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace qv;

// The component on the job window, its current database the first the window opened, its
// boxes at the jobs' ends and the restores it reports.
struct Backup {
    JobWindow window;
    ScriptedForms forms;
    TdlgBackup dlg{window.owner(), window.dialogs};
    std::string current;
    std::vector<std::string> restored;
    std::vector<JobId> confirmed;
    std::vector<std::string> events;  // the order of ends and waiting jobs' starts

    Backup() {
        dlg.setForms(&forms);
        dlg.OnApply = [this] { return dlg.doApply(); };
        dlg.OnRequestFile = [this] { return current; };
        dlg.OnRestored = [this](const std::string& target) { restored.push_back(target); };
        dlg.OnConfirmStart = [this](JobId job) {
            confirmed.push_back(job);
            events.push_back("confirm");
            if (auto* batch = dynamic_cast<TZTBatch*>(window.jobs.find(job))) batch->confirmStart();
        };
        window.onFinished = [this](JobId job) {
            events.push_back("end " + std::to_string(job));
            dlg.jobEnded(job);
        };
    }
    ZTFile* open(const std::string& base) {
        ZTFile* file = window.open(base);
        if (current.empty()) current = file->getFullPath();
        return file;
    }
    // The form shown by execute, the script run on it.
    int run(const std::string& archive, const std::function<void(TfrmDlgBackupModel&)>& script) {
        forms.script = [&](TDlgFormModel& form) { script(static_cast<TfrmDlgBackupModel&>(form)); };
        return dlg.execute(false, archive);
    }
};

// The live rows of a database as the checker reads them.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, std::string>> rowsOf(
    const std::string& base) {
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, std::string>> out;
    for (const dbcheck::StoredRow& r : report.rows)
        if (!r.deleted) out.emplace_back(r.a, r.b, r.c, r.e, r.d);
    std::sort(out.begin(), out.end());
    return out;
}

// People p1..p5: other rows than writeDatabase's.
std::string notesDatabase(const TempDir& dir, const std::string& name = "Notes") {
    const std::string base = dir.file(name);
    dbbuild::DbBuilder db(base);
    const uint32_t people = db.set("People", {"Name"});
    for (int i = 1; i <= 5; ++i) (void)db.record({{"Name", "p" + std::to_string(i)}}, {people});
    EXPECT_TRUE(db.ok()) << db.error();
    return base;
}

}  // namespace

TEST(BackupDialogTest, TheFormNamesTheArchiveOrTheTargetAndWantsAName) {
    TempDir data;
    const std::string notes = notesDatabase(data);
    Backup b;
    b.open(notes);
    (void)b.run("", [&](TfrmDlgBackupModel& form) {
        EXPECT_FALSE(form.isRestore());
        EXPECT_EQ(form.formCaption(), "Backup");
        EXPECT_EQ(form.label(), "Backup to file:");
        EXPECT_EQ(form.fileName(), notes + ".ztz");
        EXPECT_TRUE(form.wizard().getAllCompleted());
        EXPECT_FALSE(form.wizard().isDisabled(1));
        // An empty or blank name leaves the page incomplete: OK keeps the form open.
        form.setFileName("  ");
        EXPECT_FALSE(form.wizard().getAllCompleted());
        form.wizard().btnOKClick();
        EXPECT_EQ(form.modalResult(), kModalNone);
        // Browse: the save chooser, its name back in the edit.
        b.window.dialogs.expectSaveFile(data.file("Chosen.ztz"));
        form.browse();
        EXPECT_EQ(form.fileName(), data.file("Chosen.ztz"));
        EXPECT_TRUE(form.wizard().getAllCompleted());
        form.wizard().btnCancelClick();
    });
    ASSERT_EQ(b.window.dialogs.shown().size(), 1u);
    const FileChooser& chooser = b.window.dialogs.shown()[0].chooser;
    EXPECT_EQ(chooser.filter, "Quorvane Backup|*.ztz");
    EXPECT_EQ(chooser.defaultExtension, "ztz");
    EXPECT_EQ(chooser.path, "  ");
    EXPECT_EQ(b.window.count(kMsgJobAdd), 0);

    // A restore proposes the archive's folder and its first stored name, ".ZT"; an archive
    // that cannot be read proposes its own name (the job then says why it fails).
    ASSERT_EQ(runBackup(notes, notes, true)->outcome(), BackupOutcome::done);
    writeWhole(data.file("broken.ztz"), "no archive");
    for (const auto& [archive, proposed] : std::vector<std::pair<std::string, std::string>>{
             {notes + ".ztz", notes + ".ZT"}, {data.file("broken.ztz"), data.file("broken.ZT")}}) {
        (void)b.run(archive, [&](TfrmDlgBackupModel& form) {
            EXPECT_TRUE(form.isRestore());
            EXPECT_EQ(form.formCaption(), "Restore");
            EXPECT_EQ(form.label(), "Restore to file:");
            EXPECT_EQ(form.fileName(), proposed);
            EXPECT_TRUE(form.wizard().isDisabled(1));
            form.wizard().btnCancelClick();
        });
    }
}

TEST(BackupDialogTest, OkBacksUpAfterAskingAboutTheArchiveItReplaces) {
    TempDir data;
    const std::string notes = notesDatabase(data);
    Backup b;
    const std::string path = b.open(notes)->getFullPath();

    // With Include Indexes: four entries, the job's text, the database closed and released.
    EXPECT_EQ(b.run("",
                    [&](TfrmDlgBackupModel& form) {
                        form.includeIndexes = true;
                        form.wizard().btnOKClick();
                    }),
              kModalOk);
    ASSERT_TRUE(b.window.waitIdle());
    EXPECT_EQ(archiveNames(notes + ".ztz"), "Notes.IX\nNotes.IX2\nNotes.ZT\nNotes.ZT2\n");
    EXPECT_EQ(b.window.texts(), std::vector<std::string>{"Backing up (1/1)"});
    EXPECT_EQ(b.window.closed, std::vector<std::string>{path});
    EXPECT_EQ(b.window.released, std::vector<std::string>{path});
    EXPECT_TRUE(b.window.find(path)->isUsable());

    // The archive exists: Cancel to the question keeps the form and the archive; OK replaces it.
    const std::string before = dbcheck::fileBytes(notes + ".ztz");
    b.window.dialogs.expectMessageBox(kBoxResultCancel, 0x31,
                                      "Replace the existing file " + notes + ".ztz?", "Backup");
    b.window.dialogs.expectMessageBox(kBoxResultOk, 0x31,
                                      "Replace the existing file " + notes + ".ztz?", "Backup");
    EXPECT_EQ(b.run("",
                    [&](TfrmDlgBackupModel& form) {
                        form.wizard().btnOKClick();
                        EXPECT_EQ(form.modalResult(), kModalNone);
                        form.wizard().btnOKClick();
                    }),
              kModalOk);
    ASSERT_TRUE(b.window.waitIdle());
    EXPECT_EQ(archiveNames(notes + ".ztz"), "Notes.ZT\nNotes.ZT2\n");
    EXPECT_NE(dbcheck::fileBytes(notes + ".ztz"), before);
    EXPECT_TRUE(b.window.dialogs.done());

    // The question is about the name the job writes: "Notes.zip" writes Notes.zip.ztz, and
    // nothing is asked while that does not exist.
    writeWhole(data.file("Notes.zip"), "somebody's zip");
    EXPECT_EQ(b.run("",
                    [&](TfrmDlgBackupModel& form) {
                        form.setFileName(data.file("Notes.zip"));
                        form.wizard().btnOKClick();
                    }),
              kModalOk);
    ASSERT_TRUE(b.window.waitIdle());
    EXPECT_EQ(dbcheck::fileBytes(data.file("Notes.zip")), "somebody's zip");
    EXPECT_EQ(archiveNames(data.file("Notes.zip.ztz")), "Notes.ZT\nNotes.ZT2\n");
}

TEST(BackupDialogTest, ARestoreReplacesTheTargetAfterTheQuestionAndReportsIt) {
    TempDir data, target;
    const std::string notes = notesDatabase(data);
    ASSERT_EQ(runBackup(notes, notes, false)->outcome(), BackupOutcome::done);
    const std::string other = writeDatabase(target, "Other");
    ASSERT_NE(rowsOf(other), rowsOf(notes));
    writeWhole(other + ".IX", "a stale index");
    Backup b;
    const std::string path = b.open(other)->getFullPath();

    b.window.dialogs.expectMessageBox(kBoxResultOk, 0x31,
                                      "Replace the existing file " + other + ".ZT?", "Restore");
    EXPECT_EQ(b.run(notes + ".ztz",
                    [&](TfrmDlgBackupModel& form) {
                        form.setFileName(other + ".ZT");
                        form.wizard().btnOKClick();
                    }),
              kModalOk);
    ASSERT_TRUE(b.window.waitIdle());
    EXPECT_EQ(b.window.texts(), std::vector<std::string>{"Restoring (1/1)"});
    EXPECT_EQ(b.window.closed, std::vector<std::string>{path});
    EXPECT_EQ(b.restored, std::vector<std::string>{other});
    // The window opened it again since (which writes its header): the rows are Notes'.
    EXPECT_EQ(rowsOf(other), rowsOf(notes));
    EXPECT_NE(dbcheck::fileBytes(other + ".IX"), "a stale index");
    EXPECT_TRUE(dbcheck::checkDatabase(other).sound());
    // The window has it open again.
    EXPECT_TRUE(b.window.find(path)->isUsable());
}

TEST(BackupDialogTest, AFailedJobShowsItsBoxAtItsEnd) {
    TempDir data, target;
    const std::string notes = notesDatabase(data);
    const std::string other = writeDatabase(target, "Other");
    writeWhole(data.file("bad.ztz"), "PK not an archive");
    Backup b;
    // A restore of what is no archive: line 12 with the reason, the target as it was.
    const FilesState before = filesState(other);
    b.window.dialogs.expectMessageBox(kBoxResultOk, 0x10, {}, "Restore");
    ASSERT_NE(b.dlg.restore(other + ".ZT", data.file("bad.ztz")), 0u);
    ASSERT_TRUE(b.window.waitIdle());
    ASSERT_EQ(b.window.dialogs.shown().size(), 1u);
    const std::string text = b.window.dialogs.shown()[0].text;
    EXPECT_EQ(text.rfind("The restore to \"" + other + ".ZT\" failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nThe database was left as it was."), std::string::npos) << text;
    EXPECT_TRUE(filesState(other) == before);
    EXPECT_TRUE(b.restored.empty());

    // A holder of the target elsewhere: line 13, nothing written.
    ASSERT_EQ(runBackup(notes, notes, false)->outcome(), BackupOutcome::done);
    {
        ZTFile holder(other.c_str());
        ASSERT_EQ(holder.open(3, false), 3u);
        b.window.dialogs.expectMessageBox(
            kBoxResultOk, 0x10,
            "\"" + other + ".ZT\" is in use elsewhere. Close it there, then restore again.",
            "Restore");
        ASSERT_NE(b.dlg.restore(other + ".ZT", notes + ".ztz"), 0u);
        ASSERT_TRUE(b.window.waitIdle());
    }
    EXPECT_TRUE(filesState(other) == before);

    // A backup into a folder that does not exist: line 11 with the reason.
    b.window.dialogs.expectMessageBox(kBoxResultOk, 0x10, {}, "Backup");
    ASSERT_NE(b.dlg.backup(data.file("no/such/Notes"), notes, false), 0u);
    ASSERT_TRUE(b.window.waitIdle());
    EXPECT_EQ(
        b.window.dialogs.shown().back().text.rfind("The backup of \"" + notes + "\" failed: ", 0),
        0u);
    EXPECT_TRUE(b.window.dialogs.done());
}

// A job that asks to start waits for the automatic backup its database is due for: the
// backup's entry comes and goes before the waiting job's first hook, and no other job's end
// lets it go. A database not due lets it go at once.
TEST(BackupDialogTest, AJobsStartWaitsForTheAutomaticBackupOfItsDatabase) {
    // The waiting job's worker does nothing; its start hook runs on the window's thread.
    struct Idle : ZTThread {
        explicit Idle(ZTFile* file) : ZTThread(file, true) {}
        void run() override {}
    };
    struct Waiting : TZTBatch {
        std::vector<std::string>& events;
        Waiting(const TZTBatchOwner& owner, std::vector<std::string>& e)
            : TZTBatch(owner, false, true, 500), events(e) {}
        void threadStart() override { events.push_back("waiting job's first hook"); }
    };
    for (const int changes : {21, 5}) {
        SCOPED_TRACE(changes);
        TempDir data;
        const std::string notes = notesDatabase(data);
        Backup b;
        ZTFile* file = b.open(notes);
        file->setOptions(ZTBackup::kAutoBackupOption);
        ASSERT_TRUE(file->checkAutoBackup(0));
        for (int i = 0; i < changes; ++i) ASSERT_NE(file->newRecordID(), 0u);
        JobId backupJob = 0;
        b.window.onConfirm = [&](JobId job, const std::string& path) {
            b.events.push_back("asks");
            b.dlg.setWaitingJob(job);
            ZTFile* asked = b.window.find(path);
            if (asked && b.dlg.autoBackup(asked)) {
                backupJob = b.window.jobs.ids().back();
                // Another job's end does not let it go.
                b.dlg.jobEnded(job + 1000);
                EXPECT_TRUE(b.confirmed.empty());
                return true;
            }
            b.dlg.setWaitingJob(0);
            b.events.push_back("confirm");
            return false;
        };
        auto* waiting = new Waiting(b.window.owner(), b.events);
        const JobId waitingId = waiting->id();
        ASSERT_TRUE(waiting->start(std::make_unique<Idle>(file), false, true));
        ASSERT_TRUE(b.window.waitIdle());
        if (changes == 21) {
            ASSERT_NE(backupJob, 0u);
            EXPECT_EQ(b.events,
                      (std::vector<std::string>{"asks", "end " + std::to_string(backupJob),
                                                "confirm", "waiting job's first hook",
                                                "end " + std::to_string(waitingId)}));
            EXPECT_EQ(b.confirmed, std::vector<JobId>{waitingId});
            EXPECT_EQ(archiveNames(data.file("Auto-backup of Notes.ztz")), "Notes.ZT\nNotes.ZT2\n");
        } else {
            EXPECT_EQ(b.events,
                      (std::vector<std::string>{"asks", "confirm", "waiting job's first hook",
                                                "end " + std::to_string(waitingId)}));
            EXPECT_EQ(access(data.file("Auto-backup of Notes.ztz").c_str(), F_OK), -1);
        }
    }
}
