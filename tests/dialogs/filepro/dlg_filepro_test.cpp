// File properties and new database in a temporary working folder, the form driven by a script:
// the files a new database makes and its record, the names refused before anything is made,
// the access boxes, and an existing database renamed (through the window's handler) and given
// new flags.
#include "dialogs/filepro/dlg_filepro.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"

namespace {

using jobwindow::ScriptedForms;
using namespace qv;

// Lists the names of the folder's entries, so a test can compare what a step made or left against
// a set taken before that step.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// Each test runs with its temporary folder as the working directory. The dialog writes database
// records into the fixture's store and calls the rename handler, which this fixture records before
// it renames.
struct FileProTest : testing::Test {
    TempDir dir;
    std::string folder = dir.path() + "/";
    std::string oldCwd = std::filesystem::current_path().string();
    RegistryStore store{""};
    // A message that the scripted dialogs pass to this callback becomes a test failure.
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    ScriptedForms forms;
    TdlgFilePro dlg{dialogs, store};
    ZTRefreshInfo notice;
    // The names the rename handler was given, in order; an empty list after a run shows the
    // handler was never reached.
    std::vector<std::string> renames;

    FileProTest() {
        dlg.setForms(&forms);
        dlg.OnApply = [this] { return dlg.doApply(&notice); };
        // Stands in for the window's handler: it records the name, then renames the open file
        // itself, so a test sees both the call and its effect.
        dlg.OnRenameFile = [this](ZTFile* file, const std::string& name, ZTRefreshInfo*) {
            renames.push_back(name);
            return file->rename(name.c_str());
        };
    }
    // The working directory is process-wide, so TearDown goes back to the folder saved at
    // construction; otherwise the next test would start inside a folder that is gone.
    void SetUp() override { ASSERT_EQ(::chdir(dir.path().c_str()), 0); }
    void TearDown() override { (void)::chdir(oldCwd.c_str()); }
    TfrmDlgFileProModel& form(TDlgFormModel& f) { return static_cast<TfrmDlgFileProModel&>(f); }
    // Reads back the settings record that the dialog keeps in the fixture's store for a database
    // path.
    TZTRegFile record(const std::string& path) {
        TZTRegFile reg(store);
        reg.getFromRegistry(path);
        return reg;
    }
};

// The script runs inside execute: it checks the new-database wizard's defaults, then finishes with
// a typed name.
TEST_F(FileProTest, ANewDatabaseMakesFourFilesAndItsRecord) {
    std::string path;
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        EXPECT_EQ(m.formCaption(), "Create new file");
        EXPECT_TRUE(m.wizard().isWizard());
        EXPECT_EQ(m.edName(), "New file");
        EXPECT_EQ(m.fileLabels(),
                  (std::array<std::string, 4>{folder + "New file.ZT", folder + "New file.ZT2",
                                              folder + "New file.IX", folder + "New file.IX2"}));
        EXPECT_TRUE(m.wizard().button(WizardButton::finished).enabled);
        EXPECT_TRUE(m.changeDirEnabled());
        EXPECT_FALSE(m.readOnlyShown());
        EXPECT_TRUE(m.autoBackup());
        for (int b = 0; b < kFileProBoxes; ++b) EXPECT_TRUE(m.box(FileProBox(b)));
        // A typed ".zt", in any case, is no part of the name.
        m.setEdName("Contacts.Zt");
        // Index 1 is the second file label: "Contacts.Zt" leaves "Contacts", so that label reads
        // Contacts.ZT2.
        EXPECT_EQ(m.fileLabels()[1], folder + "Contacts.ZT2");
        m.wizardFinished();
    };
    // Once the wizard finishes, execute returns the path without extension, in the working folder.
    path = dlg.execute(nullptr);
    EXPECT_EQ(path, folder + "Contacts");
    EXPECT_EQ(entries(folder), (std::set<std::string>{"Contacts.ZT", "Contacts.ZT2", "Contacts.IX",
                                                      "Contacts.IX2"}));
    ZTFile made(path.c_str());
    // The four files just made open as a database, and the open mask returned equals the one asked
    // for.
    EXPECT_EQ(made.open(3, false), 3u);
    const TZTRegFile reg = record(path);
    EXPECT_EQ(reg.getFlags(), 15u);
    EXPECT_EQ(reg.getFileFlags() & 1, 1u);
}

// Contacts exists first, so the bare name and a differently cased one with an extension both hit
// the exists line.
TEST_F(FileProTest, NamesTakenOrNotFitForADatabaseAreRefusedBeforeAnythingIsMade) {
    { dbbuild::DbBuilder db(folder + "Contacts"); }
    const std::set<std::string> before = entries(folder);
    struct Case {
        const char* name;
        size_t line;
        unsigned flags;
    };
    // Each case pairs a name with the form line the message must show and that message's icon
    // flags. A taken name warns; a path, or a name with a dot, is an error.
    const Case cases[] = {
        {"Contacts", filepro_line::kExists, kBoxIconWarning},
        {"CONTACTS.zt", filepro_line::kExists, kBoxIconWarning},
        {"sub/People", filepro_line::kOnlyName, kBoxIconError},
        {"a\\b", filepro_line::kOnlyName, kBoxIconError},
        {"My.People", filepro_line::kBadName, kBoxIconError},
        {".", filepro_line::kBadName, kBoxIconError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the script runs, so the box raised during wizardFinished is answered OK;
        // its flags must match the case.
        dialogs.expectMessageBox(kBoxResultOk, c.flags);
        forms.script = [&](TDlgFormModel& f) {
            TfrmDlgFileProModel& m = form(f);
            m.setEdName(c.name);
            m.wizardFinished();
            // A refusal leaves the form open, with no modal result and on its first page. The
            // script therefore cancels it, and execute returns an empty path.
            EXPECT_EQ(dialogs.shown().back().text, m.line(c.line));
            EXPECT_EQ(m.modalResult(), kModalNone);
            EXPECT_EQ(m.wizard().activePage(), 0);
            m.wizardCancel();
        };
        EXPECT_EQ(dlg.execute(nullptr), "");
        EXPECT_EQ(entries(folder), before);
    }
    // A blank name cannot even be finished.
    forms.script = [&](TDlgFormModel& f) {
        form(f).setEdName("  ");
        EXPECT_FALSE(form(f).wizard().button(WizardButton::finished).enabled);
    };
    EXPECT_EQ(dlg.execute(nullptr), "");
}

// The settings cannot be written (their folder is a file): the database made a moment before
// goes again, so that a later try does not find it taken.
TEST_F(FileProTest, ANewDatabaseWhoseRecordCannotBeWrittenLeavesNoFiles) {
    {
        // A plain file named settings stands where the store below needs a folder, so writing the
        // record fails.
        std::FILE* f = std::fopen((folder + "settings").c_str(), "w");
        std::fclose(f);
    }
    RegistryStore broken(folder + "settings/store");
    TdlgFilePro failing(dialogs, broken);
    failing.setForms(&forms);
    failing.OnApply = [&] { return failing.doApply(&notice); };
    const std::set<std::string> before = entries(folder);
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconError);
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        m.setEdName("Contacts");
        m.wizardFinished();
        EXPECT_EQ(dialogs.shown().back().text, m.line(filepro_line::kCreateError));
        // Checked while the form is still open: the files made for the database are already gone
        // when the error shows.
        EXPECT_EQ(entries(folder), before);
        m.wizardCancel();
    };
    EXPECT_EQ(failing.execute(nullptr), "");
    // True only once every queued answer has been used.
    EXPECT_TRUE(dialogs.done());
}

// Clearing records clears and disables fields, sets and macros. Checking records again brings back
// fields and macros but not sets: sets was cleared by hand before, so it stays cleared, though
// enabled.
TEST_F(FileProTest, ClearingRecordsClearsAndDisablesTheOthersAndCheckingRestoresThem) {
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        m.clickBox(cbSets, false);
        m.clickBox(cbRecords, false);
        for (FileProBox b : {cbFields, cbSets, cbMacros}) {
            EXPECT_FALSE(m.box(b));
            EXPECT_FALSE(m.boxEnabled(b));
        }
        m.clickBox(cbFields, true);  // disabled: no effect
        EXPECT_FALSE(m.box(cbFields));
        m.clickBox(cbRecords, true);
        EXPECT_TRUE(m.box(cbFields));
        EXPECT_FALSE(m.box(cbSets));
        EXPECT_TRUE(m.box(cbMacros));
        EXPECT_TRUE(m.boxEnabled(cbSets));
        m.setEdName("Flags");
        m.wizardFinished();
    };
    const std::string path = dlg.execute(nullptr);
    // The record reads back the flags that the boxes left at finish give.
    EXPECT_EQ(record(path).getFlags(), 1u | 2u | 8u);
}

// Builds People in the folder and writes its record with flags 1|2 before the file gets them, so
// the form starts from those settings.
struct ExistingTest : FileProTest {
    std::unique_ptr<dbbuild::DbBuilder> db;
    void SetUp() override {
        FileProTest::SetUp();
        db = std::make_unique<dbbuild::DbBuilder>(folder + "People");
        ASSERT_TRUE(db->ok()) << db->error();
        TZTRegFile reg(store);
        ASSERT_TRUE(reg.flagsToRegistry(db->file().getFullPath(), 1 | 2));
        reg.registryToFile(&db->file());
    }
    ZTFile& file() { return db->file(); }
};

// An existing database opens as a plain dialog with a fixed folder. Apply is shown but disabled
// until something changes. A typed path is refused, nothing reaches the handler, and the record
// keeps 3.
TEST_F(ExistingTest, ItShowsTheRecordAndATypedPathIsRefused) {
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconError);
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        EXPECT_EQ(m.formCaption(), "File properties");
        EXPECT_FALSE(m.wizard().isWizard());
        EXPECT_TRUE(m.wizard().button(WizardButton::apply).visible);
        EXPECT_FALSE(m.wizard().button(WizardButton::apply).enabled);
        EXPECT_EQ(m.edName(), "People");
        EXPECT_EQ(m.folder(), folder);
        EXPECT_FALSE(m.changeDirEnabled());
        EXPECT_TRUE(m.box(cbRecords) && m.box(cbFields));
        EXPECT_FALSE(m.box(cbSets) || m.box(cbMacros));
        // A full path in the name box is refused on OK, as it is for a new database.
        m.setEdName("/tmp/People");
        m.wizardOK();
        EXPECT_EQ(dialogs.shown().back().text, m.line(filepro_line::kOnlyName));
        m.wizardCancel();
    };
    EXPECT_EQ(dlg.execute(&file()), "");
    EXPECT_TRUE(renames.empty());
    EXPECT_EQ(record(file().getFullPath()).getFlags(), 3u);
}

// The handler renames first. Only then are the flags written under the new path, set on the file,
// and added to the notice as an access-changed entry whose sub ID carries them.
TEST_F(ExistingTest, ARenameComesFirstThenTheFlagsReachTheRecordTheFileAndTheNotice) {
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        m.setEdName("Persons");
        m.clickBox(cbSets, true);
        m.setAutoBackup(false);
        EXPECT_TRUE(m.wizard().button(WizardButton::apply).enabled);
        m.wizardOK();
    };
    EXPECT_EQ(dlg.execute(&file()), folder + "Persons");
    EXPECT_EQ(renames, std::vector<std::string>{"Persons"});
    // The file's access, the record under the new name and the notice entry all hold the same
    // value.
    EXPECT_EQ(file().getAccess(), 7u);
    const TZTRegFile reg = record(folder + "Persons");
    EXPECT_EQ(reg.getFlags(), 7u);
    EXPECT_EQ(reg.getFileFlags() & 1, 0u);
    const uint32_t at = notice.find(&file(), kAccessChangedRecord);
    ASSERT_NE(at, ZTRefreshInfo::kNone);
    EXPECT_EQ(notice.getSubID(at), 7u);
}

// The handler refuses the first rename, so OK leaves the form open. A second name that differs
// from Others only in case hits the exists check. After cancel, the record, the file's access and
// the notice are as before.
TEST_F(ExistingTest, ARefusedRenameChangesNothing) {
    { dbbuild::DbBuilder other(folder + "Others"); }
    // The window's handler refuses (it says why); the name another database has, here.
    dlg.OnRenameFile = [](ZTFile*, const std::string&, ZTRefreshInfo*) { return false; };
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        m.setEdName("Renamed");
        m.clickBox(cbMacros, true);
        m.wizardOK();
        EXPECT_EQ(m.modalResult(), kModalNone);
        // Queued only after the first OK, because that refusal shows no box from the dialog
        // itself; an earlier box would be an unexpected call.
        dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning);
        m.setEdName("others");
        m.wizardOK();
        EXPECT_EQ(dialogs.shown().back().text, m.line(filepro_line::kExists));
        m.wizardCancel();
    };
    EXPECT_EQ(dlg.execute(&file()), "");
    EXPECT_EQ(record(file().getFullPath()).getFlags(), 3u);
    EXPECT_EQ(file().getAccess(), 3u);
    EXPECT_EQ(notice.count(), 0u);
}

// Two save-file answers are queued in order. The first points into a folder that does not exist
// and changes nothing. The second picks sub/Archive.zt and sets the folder and the name, without
// the extension.
TEST_F(FileProTest, BrowseTakesTheChosenFolderAndName) {
    std::filesystem::create_directory(folder + "sub");
    dialogs.expectSaveFile(folder + "gone/Lost.zt");
    dialogs.expectSaveFile(folder + "sub/Archive.zt");
    forms.script = [&](TDlgFormModel& f) {
        TfrmDlgFileProModel& m = form(f);
        m.btnChangeDirClick();
        EXPECT_EQ(m.folder(), folder);
        m.btnChangeDirClick();
        // The chooser opens at the current folder and name, still the defaults after the first
        // choice was refused.
        EXPECT_EQ(dialogs.shown().back().chooser.path, folder + "New file");
        EXPECT_EQ(m.folder(), folder + "sub/");
        EXPECT_EQ(m.edName(), "Archive");
        m.wizardFinished();
    };
    EXPECT_EQ(dlg.execute(nullptr), folder + "sub/Archive");
    // The database is made in the chosen subfolder, with the uppercase extension added to the
    // typed name.
    EXPECT_TRUE(std::filesystem::exists(folder + "sub/Archive.ZT"));
    std::filesystem::remove_all(folder + "sub");
}

}  // namespace
