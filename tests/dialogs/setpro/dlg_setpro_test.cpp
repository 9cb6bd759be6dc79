// Set properties and new set on databases made through the engine, the form driven by a
// script: a new set makes the fields it lists, an existing set is renamed and restructured in
// one write, and every refusal writes nothing (the database's change count stays).
#include "dialogs/setpro/dlg_setpro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_builder.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"

namespace {

using jobwindow::ScriptedForms;
using namespace qv;

// Each test gets a fresh temporary database holding one set, People, with Name and Town. The
// dialog runs its form through ScriptedForms, so the test's script plays the user. Members are
// built in declaration order, so people is made only after db exists.
struct SetProTest : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Contacts"};
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    ScriptedForms forms;
    TdlgSetPro dlg{dialogs};
    ZTRefreshInfo notice;
    uint32_t madeSet = 0;  // getNewSetID as OnApply read it
    uint32_t people = db.set("People", {"Name", "Town"});

    SetProTest() {
        dlg.setForms(&forms);
        // OnApply is replaced so that getNewSetID is read right after doApply, which lets a test
        // find the set it just made; the refresh notice collects in notice for later checks.
        dlg.OnApply = [this] {
            const bool ok = dlg.doApply(&notice);
            madeSet = dlg.getNewSetID();
            return ok;
        };
    }
    // A database that failed to build stops each test before its body runs, and reports the
    // builder's error.
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error(); }
    ZTFile& file() { return db.file(); }
    // Refusal tests compare this count before and after a run: an unchanged count is the proof
    // that nothing was written.
    uint32_t changes() { return file().getChangeCount(); }
    // The set's fixed fields and its other fields, by name.
    std::pair<std::vector<std::string>, std::vector<std::string>> fieldsOf(uint32_t setID) {
        // The definition is read from the file itself, so the result shows what was stored and not
        // what the form displays.
        ZTSetDef def(&file(), file().getFieldCache());
        def.read(setID);
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        for (uint32_t i = 0; i < def.getFieldCount(); ++i)
            (i < def.getFixedCount() ? out.first : out.second).emplace_back(def.getFieldName(i));
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(SetProTest, ANewSetMakesTheFieldsItListsAndListsEachOnce) {
    // Phone must not exist beforehand, so that finding it afterwards shows the new set created it.
    ASSERT_EQ(file().findField("Phone"), 0u);
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        EXPECT_EQ(f.formCaption(), "Create new set");
        EXPECT_EQ(f.edName(), "New set");
        EXPECT_TRUE(f.wizard().isWizard());
        EXPECT_EQ(f.wizard().pages().at(0).helpContext, kSetProHelpNew);
        EXPECT_FALSE(f.wizard().button(WizardButton::finished).enabled);
        f.setEdName("Contacts");
        // The list mixes a blank line, a padded Town, and names repeated in other cases. The
        // expected {Name, Town, PHONE} shows three things: blanks and padding are dropped, a name
        // matching an earlier one in another case is left out, and the first spelling is kept.
        f.setMmFields("Name\n\n  Town \nPHONE\nname\nPhone\n");
        // Finish, off when the form opened, is on once a name and a field list are given.
        EXPECT_TRUE(f.wizard().button(WizardButton::finished).enabled);
        f.wizardFinished();
    };
    EXPECT_EQ(dlg.execute(&file(), 0), kModalOk);
    ASSERT_NE(madeSet, 0u);
    EXPECT_EQ(file().findSet("Contacts"), madeSet);
    EXPECT_NE(file().findField("Phone"), 0u);
    EXPECT_EQ(fieldsOf(madeSet), (std::pair<Names, Names>{{"Name", "Town", "PHONE"}, {}}));
    // The notice holds an entry for the new set, which is how views are told to refresh.
    EXPECT_NE(notice.find(&file(), madeSet), ZTRefreshInfo::kNone);
}

TEST_F(SetProTest, RefusalsGiveTheirLineAndWriteNothing) {
    struct Case {
        const char* name;
        const char* structure;
        size_t line;
        unsigned flags;
    };
    // The first case matches People except for case. The second is only punctuation. The last two
    // hold bytes the check counts as bad characters, once in the name and once in a field. Each
    // case expects its own icon.
    const Case cases[] = {
        {"people", "Name\nEmail", setpro_line::kSameName, kBoxIconWarning},
        {" -- ", "Name\nEmail", setpro_line::kBadName, kBoxIconError},
        {"Kanji \xe6\xbc\xa2", "Name\nEmail", setpro_line::kBadCharacters, kBoxIconWarning},
        {"Others", "Name\n\xe6\xbc\xa2", setpro_line::kBadCharacters, kBoxIconWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is read again for each case, so one case's write cannot hide behind an earlier
        // case.
        const uint32_t before = changes();
        // Each case allows exactly one message box with the case's icon, answered OK.
        dialogs.expectMessageBox(kBoxResultOk, c.flags);
        forms.script = [&](TDlgFormModel& form) {
            auto& f = static_cast<TfrmDlgSetProModel&>(form);
            f.setEdName(c.name);
            f.setMmFields(c.structure);
            f.wizardFinished();
            EXPECT_EQ(f.modalResult(), kModalNone);  // the form stays open on the page
            // The box must show the form's line for this case's reason, not merely appear.
            EXPECT_EQ(dialogs.shown().back().text, f.line(c.line));
            // Cancelling closes the wizard so that execute returns and the next case starts from a
            // fresh form.
            f.wizardCancel();
        };
        (void)dlg.execute(&file(), 0);
        // Neither the change count nor a field named Email may show that anything was written.
        EXPECT_EQ(changes(), before);
        EXPECT_EQ(file().findField("Email"), 0u);
    }
    // What the stored text holds is stored as such.
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        // A UTF-8 name is accepted here and stored as the single-byte text the check below
        // expects, not as the bytes that were typed.
        f.setEdName("Caf\xc3\xa9 \xe2\x82\xac");
        f.setMmFields("Name");
        f.wizardFinished();
    };
    EXPECT_EQ(dlg.execute(&file(), 0), kModalOk);
    ZTStr stored;
    ASSERT_TRUE(file().getSetName(madeSet, &stored));
    EXPECT_STREQ(stored.text, "Caf\xe9 \x80");
}

TEST_F(SetProTest, AnExistingSetWithoutAChangeWritesNothing) {
    const uint32_t before = changes();
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        // For an existing set the form opens as a plain dialog showing Apply, with the set's name
        // and its fixed fields one per line. Copy is off.
        EXPECT_EQ(f.formCaption(), "Set properties");
        EXPECT_FALSE(f.wizard().isWizard());
        EXPECT_TRUE(f.wizard().button(WizardButton::apply).visible);
        EXPECT_EQ(f.wizard().pages().at(0).helpContext, kSetProHelpExisting);
        EXPECT_EQ(f.edName(), "People");
        EXPECT_EQ(f.mmFields(), "Name\nTown");
        EXPECT_FALSE(f.copyEnabled());
        f.setMmFields("Name\nTown\n\n");  // trailing blanks are no change
        // Since nothing changed, the page is not marked completed, and OK then writes nothing and
        // queues no notice.
        EXPECT_FALSE(f.wizard().isCompleted(0));
        f.wizardOK();
    };
    EXPECT_EQ(dlg.execute(&file(), people), kModalOk);
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(notice.count(), 0u);
}

TEST_F(SetProTest, TheFirstFieldComesBackWithAWarningAndNothingIsWritten) {
    const uint32_t before = changes();
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning);
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        f.setEdName("Persons");
        // Name, the set's first field, is missing. OK puts it back at the top, warns, and leaves
        // the form open instead of writing.
        f.setMmFields("Town\nPhone");
        f.wizardOK();
        EXPECT_EQ(dialogs.shown().back().text, f.line(setpro_line::kFirstField));
        EXPECT_EQ(f.mmFields(), "Name\nTown\nPhone");
        EXPECT_EQ(f.modalResult(), kModalNone);
        f.wizardCancel();
    };
    // Cancelling after the warning makes execute answer kModalCancel; neither the new field nor
    // the rename is stored.
    EXPECT_EQ(dlg.execute(&file(), people), kModalCancel);
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(file().findField("Phone"), 0u);
    EXPECT_EQ(file().findSet("Persons"), 0u);
}

TEST_F(SetProTest, ARenameAndANewStructureAreOneWriteAndTheOtherFieldsStayBehind) {
    // People: Name and Town fixed, Phone outside the fixed part.
    {
        // Phone is appended and the fixed count set to 2, so Phone lies outside the fixed part. A
        // nonzero answer from write means the definition was stored.
        ZTSetDef def(&file(), file().getFieldCache());
        def.read(people);
        ASSERT_TRUE(def.appendField(db.field("Phone")));
        def.setFixedCount(2);
        ASSERT_NE(def.write(nullptr), 0);
    }
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        EXPECT_EQ(f.mmFields(), "Name\nTown");
        f.setEdName("Persons");
        // Case-folded duplicates collapse: name becomes Name, TOWN becomes Town, and the second
        // Email is dropped. The order typed is kept, as the text read back after Apply shows.
        f.setMmFields("name\nEmail\nTOWN\nEmail");
        f.wizardApply();
        // Apply reads the dialog again.
        EXPECT_EQ(f.edName(), "Persons");
        EXPECT_EQ(f.mmFields(), "Name\nEmail\nTown");
        // This second edit drops Town, and OK writes the rename and the structure together.
        f.setMmFields("Name\nEmail");
        f.wizardOK();
    };
    EXPECT_EQ(dlg.execute(&file(), people), kModalOk);
    // The set keeps its ID under the new name.
    EXPECT_EQ(file().findSet("Persons"), people);
    // Town leaves with the list; Phone, never listed, stays behind it.
    EXPECT_EQ(fieldsOf(people), (std::pair<Names, Names>{{"Name", "Email"}, {"Phone"}}));
}

TEST_F(SetProTest, CopyTakesAnotherSetsFixedFieldsForANewSetOnly) {
    const uint32_t places = db.set("Places", {"Town", "Country", "Zip"});
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        // The list offers both sets, People and Places, and Copy is enabled because this is a new
        // set.
        ASSERT_EQ(f.sets().count(), 2);
        EXPECT_TRUE(f.copyEnabled());
        f.setMmFields("Anything");
        // Places is chosen by its ID. Copy then replaces whatever was typed with that set's fixed
        // fields.
        f.setSetsIndex(f.sets().getIndexFromID(places));
        f.btnCopyClick();
        EXPECT_EQ(f.mmFields(), "Town\nCountry\nZip");
        f.setEdName("Cities");
        f.wizardFinished();
    };
    EXPECT_EQ(dlg.execute(&file(), 0), kModalOk);
    EXPECT_EQ(fieldsOf(madeSet), (std::pair<Names, Names>{{"Town", "Country", "Zip"}, {}}));
}

TEST_F(SetProTest, DownOnTheLastLineStartsANewOne) {
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<TfrmDlgSetProModel&>(form);
        // Down on the last line adds a line break and answers true; on the new empty line a second
        // Down answers false and adds nothing.
        EXPECT_TRUE(f.mmFieldsDown());
        EXPECT_EQ(f.mmFields(), "Name\nTown\n");
        EXPECT_FALSE(f.mmFieldsDown());
        f.wizardCancel();
    };
    (void)dlg.execute(&file(), people);
}

TEST_F(SetProTest, RenameSetAnswersTrueOnlyWhenTheNameIsStored) {
    (void)db.set("Places", {"Town"});
    // Another opener holding the lock, and a wait given up at once: the write fails.
    ZTFile holder(db.base().c_str());
    ASSERT_EQ(holder.open(3, false) & 3u, 3u);
    struct Case {
        const char* name;
        size_t line;
        unsigned flags;
        bool locked;
    };
    // The first case clashes with Places except for case and expects no icon. The second is a bad
    // name. The third is a valid name refused only because the lock cannot be had.
    const Case cases[] = {
        {"places", setpro_line::kSameName, 0, false},
        {"!?", setpro_line::kBadName, kBoxIconError, false},
        {"Persons", setpro_line::kWriteError, kBoxIconError, true},
    };
    TfrmDlgSetProModel lines(dlg, dialogs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Here the expected box also carries the exact line text, taken from a separate model of
        // the same dialog.
        dialogs.expectMessageBox(kBoxResultOk, c.flags, lines.line(c.line));
        if (c.locked) {
            // The holder takes the lock and the hook answers false at once, so the file's write
            // gives up instead of waiting.
            ASSERT_TRUE(holder.lock(false));
            file().setLockWaitHook([](void*, int) { return false; }, nullptr);
        }
        EXPECT_FALSE(dlg.renameSet(&file(), people, c.name, &notice));
        if (c.locked) {
            // The hook is removed and the lock released so that later cases and the final rename
            // can write.
            file().setLockWaitHook(nullptr, nullptr);
            ASSERT_TRUE(holder.unlock());
        }
        ZTStr name;
        // After every refusal the set still carries its old name.
        ASSERT_TRUE(file().getSetName(people, &name));
        EXPECT_STREQ(name.text, "People");
    }
    // With nothing in the way, the rename answers true, the set keeps its ID, and a notice is
    // queued.
    EXPECT_TRUE(dlg.renameSet(&file(), people, "Persons", &notice));
    EXPECT_EQ(file().findSet("Persons"), people);
    EXPECT_NE(notice.find(&file(), people), ZTRefreshInfo::kNone);
}

}  // namespace
