// The export wizard and its job: the form driven by a script over a generated database, the
// job on real threads, the window's side played by the headless job window.
#include "dialogs/export/dlg_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dialogs/export/zt_manager_export.h"
#include "exchange/ztasciiexport.h"
#include "support/clipboard_scope.h"
#include "support/db_builder.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace qv;

// Tests the export wizard (TdlgExport) and the export job it starts. ExportDatabase builds a small
// People set in a temporary directory and opens it through a JobWindow. It hands each new dialog
// the ScriptedForms, so each run's lambda plays the user on the TfrmDlgExportModel. run() fills a
// ZTResult, calls execute, then waits for the job window to go idle, so files, progress texts and
// message boxes are final when the test reads them. Message boxes are queued with expectMessageBox
// before a run and checked against dialogs.done() afterwards. The last test drives
// TZTManagerExport directly, comparing a whole-set export with a list export and stopping one
// during its walk.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "People" (Name, Town): Ann/Paris, Bob/Lyon|Nice, Zoë/Genève, then p4..p10 without a town.
struct ExportDatabase {
    // Holds the database under "Data" and every exported file. base is declared after dir so that
    // its initializer can already call dir.file.
    TempDir dir;
    std::string base = dir.file("Data");
    // people is the set id from db.set. p keeps the ten built record ids in creation order (Ann,
    // Bob, Zoë, p4..p10) so setResult can list and mark them; the longTown records are not kept.
    uint32_t people = 0;
    std::vector<uint32_t> p;
    JobWindow window;
    ZTFile* file = nullptr;
    // forms is declared before dlg, so dlg is destroyed first and never holds a pointer to a
    // destroyed forms.
    ScriptedForms forms;
    std::unique_ptr<TdlgExport> dlg;

    // longTown: p11's town is 300 characters, p12's "€100", which code page 850 lacks.
    explicit ExportDatabase(bool longTown = false) {
        {
            // The builder lives in its own block, so it is destroyed before window.open reads the
            // same base.
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Town"});
            p.push_back(db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people}));
            p.push_back(db.record({{"Name", "Bob"}, {"Town", "Lyon"}, {"Town", "Nice"}}, {people}));
            p.push_back(db.record({{"Name", "Zo\xEB"}, {"Town", "Gen\xE8ve"}}, {people}));
            // These records have a name only, which is why their rows in the text export end in an
            // empty Town column ("p4\t\r\n").
            for (int i = 4; i <= 10; ++i)
                p.push_back(db.record({{"Name", "p" + std::to_string(i)}}, {people}));
            if (longTown) {
                db.record({{"Name", "p11"}, {"Town", std::string(300, 't')}}, {people});
                db.record({{"Name", "p12"}, {"Town", std::string("\x80") + "100"}}, {people});
            }
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        newComponent();
    }
    void newComponent() {
        // A fresh TdlgExport drops the options kept by the previous one; the DBF test relies on
        // this to see default ZTOptions.
        dlg = std::make_unique<TdlgExport>(window.owner(), window.dialogs);
        dlg->setForms(&forms);
        // The window's handler of the apply.
        dlg->OnApply = [this] { return dlg->doApply(); };
    }
    // The whole set, or the first n records listed with `marked` of them marked from the first.
    void setResult(ZTResult* result, int listed = 0, int marked = 0) {
        // The result always covers the whole People set ordered by its first field. A nonzero
        // listed then replaces its ids with the first listed entries of p. Example: setResult(&r,
        // 10, 3) lists all ten records and marks Ann, Bob and Zoë, the three rows the clipboard
        // test expects.
        result->reset(file, false);
        result->setQuery("", 0, people, file->getSetFirstField(people), false, nullptr);
        if (listed == 0) return;
        ZTArray<uint32_t> ids;
        for (int i = 0; i < listed; ++i) ids.add(p[size_t(i)], false);
        result->setIDList(&ids);
        if (marked) result->markRange(p[0], uint32_t(marked));
    }
    // Runs the wizard on the whole set with the script, then waits for the job.
    int run(const std::function<void(TfrmDlgExportModel&)>& script, int listed = 0,
            int marked = 0) {
        // result lives on run's stack. Waiting for idle before returning keeps it alive for as
        // long as the job runs.
        ZTResult result;
        setResult(&result, listed, marked);
        // The lambda captures script by reference, so forms.script is valid only while this call
        // of run is on the stack.
        forms.script = [&](TDlgFormModel& form) { script(static_cast<TfrmDlgExportModel&>(form)); };
        const int modal = dlg->execute(&result, false, false);
        EXPECT_TRUE(window.waitIdle());
        return modal;
    }
};

TEST(ExportDialogTest, ATextFileThroughTheWizard) {
    ExportDatabase db;
    const std::string report = db.dir.file("report");
    // Runs with no prior message boxes queued; only the file name is set, and the format stays
    // text.
    EXPECT_EQ(db.run([&](TfrmDlgExportModel& form) {
        EXPECT_EQ(form.windowCaption(), "Export from People");
        EXPECT_EQ(form.scope(), kScopeWholeSet);
        EXPECT_EQ(form.format(), ZTOptions::kText);
        EXPECT_FALSE(form.wizard().isDisabled(TfrmDlgExportModel::kPageFormat));
        EXPECT_TRUE(form.wizard().isDisabled(TfrmDlgExportModel::kPageODBC));
        // The name has no extension, and the file written is report + ".txt".
        form.setFileName(report);
        form.wizardFinished();
    }),
              kModalOk);
    // The set's own order: by its first field.
    EXPECT_EQ(readFile(report + ".txt"),
              "Name\tTown\r\nAnn\tParis\r\nBob\tLyon|Nice\r\np10\t\r\np4\t\r\np5\t\r\np6\t\r\n"
              "p7\t\r\np8\t\r\np9\t\r\nZo\xC3\xAB\tGen\xC3\xA8ve\r\n");
    std::vector<std::string> texts = db.window.texts();
    ASSERT_FALSE(texts.empty());
    // A text file export reports two progress steps.
    EXPECT_EQ(texts.front(), "Exporting People (1/2)");
    EXPECT_EQ(texts.back(), "Exporting People (2/2)");
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(ExportDialogTest, TheNameChoosesTheFormatAndDBaseShowsItsPages) {
    ExportDatabase db;
    const std::string out = db.dir.file("out.dbf");
    db.run([&](TfrmDlgExportModel& form) {
        // Typing a .dbf name alone switches the format to DBF and disables the format page.
        form.setFileName(out);
        EXPECT_EQ(form.format(), ZTOptions::kDBF);
        EXPECT_TRUE(form.wizard().isDisabled(TfrmDlgExportModel::kPageFormat));
        form.setFields(ZTOptions::kAllFields);
        form.wizardFinished();
    });
    const std::string bytes = readFile(out);
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], '\x03');
    EXPECT_EQ(uint8_t(bytes[4]), 10);  // the records
    // dBASE output reports three steps where text reported two.
    EXPECT_EQ(db.window.texts().back(), "Exporting People (3/3)");
    // Options are kept between openings of one component, not by a new one.
    db.run([&](TfrmDlgExportModel& form) {
        EXPECT_EQ(form.format(), ZTOptions::kDBF);
        EXPECT_EQ(form.fields(), ZTOptions::kAllFields);
        form.wizardCancel();
    });
    db.newComponent();
    db.run([&](TfrmDlgExportModel& form) {
        EXPECT_EQ(form.getOptions(), ZTOptions{});
        form.wizardCancel();
    });
}

TEST(ExportDialogTest, RefusalsKeepTheWizardOpenOnTheirPage) {
    ExportDatabase db;
    const std::string existing = db.dir.file("old.txt");
    std::ofstream(existing) << "old";
    // The boxes are queued in the order the script triggers them: no name; overwrite refused; no
    // ODBC source; no table; selection with nothing marked; finally Yes to the overwrite, with its
    // text left unchecked.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "Type the name of the file to export to.", "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultNo, kBoxYesNo | kBoxIconWarning,
                                       "Destination file already exists. Do you want to "
                                       "overwrite it ?",
                                       "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, "No ODBC source selected.",
                                       "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "Type the name of the new table.", "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, "No record to export.",
                                       "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultYes, kBoxYesNo | kBoxIconWarning);
    db.run([&](TfrmDlgExportModel& form) {
        form.wizardFinished();  // no name
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_FALSE(form.wizard().isCompleted(TfrmDlgExportModel::kPageDestination));

        form.setFileName(existing);
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_FALSE(form.wizard().isCompleted(TfrmDlgExportModel::kPageDestination));
        // Answering No to the overwrite leaves the old file untouched.
        EXPECT_EQ(readFile(existing), "old");

        form.setFormat(ZTOptions::kODBC);
        EXPECT_FALSE(form.wizard().isDisabled(TfrmDlgExportModel::kPageODBC));
        form.wizardFinished();
        EXPECT_FALSE(form.wizard().isCompleted(TfrmDlgExportModel::kPageODBC));
        form.setConnection("Driver=SQLite3;Database=/t/x.db");
        // odbcSource is the path from the connection's Database= part.
        EXPECT_EQ(form.odbcSource(), "/t/x.db");
        form.wizardFinished();  // no table
        EXPECT_FALSE(form.wizard().isCompleted(TfrmDlgExportModel::kPageODBC));

        form.setFormat(ZTOptions::kText);
        // No records are marked, so the selection scope has nothing to export.
        form.setScope(kScopeSelection);  // no mark
        form.wizardFinished();
        EXPECT_FALSE(form.wizard().isCompleted(TfrmDlgExportModel::kPageSelection));
        EXPECT_EQ(form.modalResult(), kModalNone);

        form.setScope(kScopeWholeSet);
        form.wizardFinished();  // Yes: replaced
    });
    // After Yes, the file starts with the export's header row instead of "old".
    EXPECT_EQ(readFile(existing).substr(0, 10), "Name\tTown\r");
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(ExportDialogTest, FailuresAndLossesAreShownAtTheEnd) {
    ExportDatabase db;
    // The error text is left empty here and checked by prefix after the run.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, "", "Export");
    db.run([&](TfrmDlgExportModel& form) {
        // The folder does not exist, so the job cannot create its file.
        form.setFileName(db.dir.file("no/such/folder/out.txt"));
        form.wizardFinished();
    });
    ASSERT_TRUE(db.window.dialogs.done());
    // rfind with position 0 matches only at the start, so comparing with 0 tests for a prefix.
    EXPECT_EQ(db.window.dialogs.shown().back().text.rfind("The export could not be completed: ", 0),
              0u)
        << db.window.dialogs.shown().back().text;

    // A dBASE column holds 254 characters of code page 850: the export completes and says
    // what it cut, naming the values that lost a character.
    ExportDatabase wide(true);
    // Of the two cut values, only p12's is named, since it alone lost a character.
    wide.window.dialogs.expectMessageBox(
        kBoxResultOk, kBoxIconWarning,
        "2 values were cut and 0 fields were left out.\nCharacters code page 850 lacks were "
        "written as '?' in: \"\u20AC100\" (Town)",
        "Export");
    wide.run([&](TfrmDlgExportModel& form) {
        form.setFileName(wide.dir.file("wide.dbf"));
        form.wizardFinished();
    });
    EXPECT_TRUE(wide.window.dialogs.done());
    EXPECT_FALSE(readFile(wide.dir.file("wide.dbf")).empty());
}

TEST(ExportDialogTest, TheMarkedRecordsGoToTheClipboard) {
    ExportDatabase db;
    InProcessClipboard board;
    ClipboardScope scope(board);
    // Export opens with the DBF format kept; a copy does not change it.
    db.run([&](TfrmDlgExportModel& form) {
        form.setFormat(ZTOptions::kDBF);
        form.wizardCancel();
    });
    ZTResult result;
    db.setResult(&result, 10, 3);
    // With true as the first flag, execute copies the marked records and shows no form, so
    // forms.shown still counts only the first run.
    EXPECT_EQ(db.dlg->execute(&result, true, false), kModalOk);
    ASSERT_TRUE(db.window.waitIdle());
    EXPECT_EQ(db.window.texts().back(), "Copying records (1/1)");
    EXPECT_EQ(db.forms.shown, 1);  // the copy shows no form
    ZTClipboard clip;
    ZTGlobalMem text(16);
    ASSERT_TRUE(clip.openForRead(nullptr));
    ASSERT_TRUE(clip.getData(&text, kClipboardText));
    clip.close();
    // Stored bytes: the desktop's clipboard converts them.
    EXPECT_EQ(std::string(text.getString()),
              "Name\tTown\r\nAnn\tParis\r\nBob\tLyon|Nice\r\nZo\xEB\tGen\xE8ve\r\n");
    EXPECT_EQ(db.dlg->options().format, ZTOptions::kDBF);

    // No marks: nothing.
    ZTResult unmarked;
    db.setResult(&unmarked, 10, 0);
    // With nothing marked, the copy returns kModalCancel.
    EXPECT_EQ(db.dlg->execute(&unmarked, true, true), kModalCancel);
}

// Scan callback that ignores all its arguments and returns 0 for every call.
uint32_t keepRows(uint32_t, uintptr_t, uintptr_t, void*) {
    return 0;
}

// A text file of a whole set takes the scan's records as it finds them, read beside the walk by
// helpers: its bytes are those of an export from the list of the same records. A stop during
// the walk leaves the old file and no temporary.
TEST(ExportJobTest, AFileTakesTheRecordsAsTheScanFindsThemAndAStopKeepsTheOldFile) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string base = dir.file("Data");
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Town"});
        // 7919 and 1500 share no factor, so i*7919 % 1500 visits each of 0..1499 once. The names
        // are distinct and their order differs from creation order (i=1 gives n419). Every third
        // record gets a Town with quotes in it.
        for (int i = 0; i < 1500; ++i)
            db.record({{"Name", "n" + std::to_string(i * 7919 % 1500)},
                       {"Town", i % 3 ? "Gen\xE8ve" : "say \"hi\""}},
                      {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    JobWindow window;
    ZTFile* file = window.open(base);
    ZTResult result;
    result.reset(file, false);
    result.setQuery("", 0, people, file->getSetFirstField(people), false, nullptr);
    // The scan of the whole set supplies the ids for the reference export and must find all 1500.
    ZTScan scan(file, false, true, true, ZTScan::kNoMaximum);
    ASSERT_TRUE(scan.queryResult(&result, &keepRows, nullptr, 1, 0));
    ZTArray<uint32_t> found;
    ASSERT_EQ(scan.getIDs(&found), 1500u);
    const std::string listed = dir.file("listed.csv"), path = dir.file("out.csv");
    // The list export writes the reference bytes that the scan-driven job must reproduce.
    TZTAsciiExport fromList(listed.c_str(), true, true);
    ASSERT_TRUE(runExport(&fromList, file,
                          std::vector<uint32_t>(found.data, found.data + found.size), people,
                          ZTExportFields::kStructureOnly, nullptr)
                    .completed);

    auto exportSet = [&](uint32_t stopAfter) {
        auto* job = new TZTManagerExport(window.owner(),
                                         std::make_unique<TZTAsciiExport>(path.c_str(), true, true),
                                         "Exporting People", ExportReport{});
        ZTExportResult outcome;
        bool ended = false;
        // OnEnded captures outcome and ended by reference. runUntil waits for both the callback
        // and an empty job list, giving up after 60 seconds.
        job->OnEnded = [&](const ZTExportResult& r) {
            outcome = r;
            ended = true;
        };
        const JobId id = job->id();
        EXPECT_TRUE(job->exportRecords(&result, ZTExportFields::kStructureOnly, kScopeWholeSet));
        // The abort counter is set only after exportRecords has started the job.
        if (stopAfter != 0) {
            EXPECT_TRUE(window.jobs.setAbortCounter(id, stopAfter));
        }
        EXPECT_TRUE(window.pump.runUntil([&] { return ended && window.jobs.size() == 0; }, 60s));
        return outcome;
    };
    ZTExportResult done = exportSet(0);
    EXPECT_TRUE(done.completed) << done.error;
    EXPECT_EQ(done.records, 1500);
    EXPECT_EQ(readFile(path), readFile(listed));

    // "old" is written first, so the check after the stopped run shows the earlier file survived.
    std::ofstream(path, std::ios::trunc) << "old";
    done = exportSet(30);
    EXPECT_TRUE(done.stopped);
    EXPECT_FALSE(done.completed);
    EXPECT_EQ(readFile(path), "old");
    // No entry in the directory may carry ".tmp-" after the stop.
    for (const std::string& name : dir.entries())
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

}  // namespace
