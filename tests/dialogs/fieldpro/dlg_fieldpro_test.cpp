// Field properties on a generated Contacts database, the form driven by a script and the job
// on its worker: renames for the whole file and for one set, merges, the refusals (each writes
// nothing), forced kinds, auto-link and formulas.
#include <gtest/gtest.h>

#include <string>

#include "tests/dialogs/fieldpro/fieldpro_fixture.h"
#include "ztdb/formulas/ztformula.h"

namespace {

using namespace fieldpro;
using namespace qv;

// Tests the field properties dialog on the Contacts database from the fieldpro fixture. Each run
// drives a TfrmDlgFieldProModel with a script, and rename is the short form for typing a name and
// choosing file or set scope. A rename for the whole file only rewrites the field definition,
// shared by every set, and posts no job. A rename for one set runs a job that copies the field and
// moves that set's values. The tests check results through fieldsOf, valuesOf, and ZTField
// attribute reads. changes() is compared before and after a run, and window.count(kMsgJobAdd) is
// checked, to prove that refused or cancelled applies wrote nothing.
TEST(FieldProTest, ARenameForTheFileWritesTheDefinitionOnlyAndNeverMerges) {
    Contacts db;
    // A free name: one definition write, no job.
    EXPECT_EQ(db.rename(db.people, db.phone, "Tel", false), kModalOk);
    EXPECT_EQ(db.fieldNamed("Tel"), db.phone);
    EXPECT_EQ(db.window.count(kMsgJobAdd), 0);
    // The rename still leaves a refresh notice for the phone field.
    EXPECT_NE(db.notice.find(db.file, db.phone), ZTRefreshInfo::kNone);
    EXPECT_EQ(fieldsOf(*db.file, db.people), (Values{"Name", "Tel", "Mobile"}));
    // Staff also shows Tel, since both sets share the one definition.
    EXPECT_EQ(fieldsOf(*db.file, db.staff), (Values{"Name", "Tel"}));
    // A change of case only is the same field renamed.
    EXPECT_EQ(db.rename(db.people, db.phone, "TEL", false), kModalOk);
    EXPECT_EQ(fieldsOf(*db.file, db.staff), (Values{"Name", "TEL"}));
    // Ann's values stay under the same field id through both renames.
    EXPECT_EQ(valuesOf(*db.file, db.rec["ann"], db.phone), (Values{"1", "2"}));
}

TEST(FieldProTest, RefusalsGiveTheirLineAndWriteNothing) {
    // Each row gives the name typed and the file-or-set scope. A non-null formula is typed with
    // the computed box ticked. title and line index f.line, flags are the expected box flags, and
    // shown overrides the expected text.
    struct Case {
        const char* trace;
        const char* name;
        bool forSet;
        const char* formula;  // typed with the computed box set; null: left as read
        size_t title, line;
        unsigned flags;
        const char* shown;  // the text shown, when not the line itself
    };
    const Case cases[] = {
        {"another field's name for the file", "mobile", false, nullptr, fieldpro_line::kWarning,
         fieldpro_line::kMergeOnFile, kBoxIconError, nullptr},
        {"its own name folded, for the set", "PHONE", true, nullptr, fieldpro_line::kError,
         fieldpro_line::kTooClose, kBoxIconWarning,
         "The new field name is too close to the original.\nThis change can only be made to all "
         "sets."},
        {"punctuation only", "!!!", false, nullptr, fieldpro_line::kError, fieldpro_line::kBadName,
         kBoxIconWarning, nullptr},
        {"blank", "   ", true, nullptr, fieldpro_line::kError, fieldpro_line::kBadName,
         kBoxIconWarning, nullptr},
        {"a character the stored text lacks", "Tel \xe6\xbc\xa2", true, nullptr,
         fieldpro_line::kError, fieldpro_line::kBadCharacter, kBoxIconWarning,
         "The character \"\xe6\xbc\xa2\" cannot be stored in a field name or a formula."},
        {"a formula that does not compile, a rename pending", "Tel", false, "=Name+",
         fieldpro_line::kError, fieldpro_line::kFormulaError, kBoxIconError, nullptr},
        {"the same, for the set", "Tel", true, "Nosuchfield", fieldpro_line::kError,
         fieldpro_line::kFormulaError, kBoxIconError, nullptr},
    };
    // Every case refuses, so Tel never appears and each case starts from the same unchanged
    // database.
    Contacts db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const uint32_t before = db.changes();
        // Only the flags are queued; the text and caption are compared inside the script.
        db.window.dialogs.expectMessageBox(kBoxResultOk, c.flags);
        (void)db.run(db.people, db.phone, [&](TfrmDlgFieldProModel& f) {
            f.setEdName(c.name);
            f.setRbSet(c.forSet);
            if (c.formula) {
                f.cbComputedClick(true);
                f.setMmFml(c.formula);
            }
            f.wizardOK();
            EXPECT_EQ(f.modalResult(), kModalNone);  // the form stays open
            const auto& shown = db.window.dialogs.shown().back();
            EXPECT_EQ(shown.text, c.shown ? std::string(c.shown) : f.line(c.line));
            EXPECT_EQ(shown.caption, f.line(c.title));
            f.wizardCancel();
        });
        EXPECT_TRUE(db.window.waitIdle());
        // Equal counts before and after show that the refusal wrote nothing and posted no job.
        EXPECT_EQ(db.changes(), before);
        EXPECT_EQ(db.window.count(kMsgJobAdd), 0);
        EXPECT_EQ(db.fieldNamed("Tel"), 0u);
    }
}

TEST(FieldProTest, ARenameForTheSetMakesACopyOfTheFieldAndMovesOnlyThatSetsValues) {
    Contacts db;
    // A set rename is a job, reported in two steps.
    EXPECT_EQ(db.rename(db.people, db.phone, "Tel", true), kModalOk);
    const uint32_t tel = db.fieldNamed("Tel");
    ASSERT_NE(tel, 0u);
    // A new field id, distinct from Phone, is the copy that People will use.
    ASSERT_NE(tel, db.phone);
    EXPECT_EQ(db.window.texts(), (Values{"Field renaming (1/2)", "Field renaming (2/2)"}));
    // The copy has the old field's attributes.
    ZTField def(db.file, db.file->getFieldCache());
    def.read(tel);
    EXPECT_TRUE(def.hasAttr(ztid::kAttrDocument));
    EXPECT_EQ(def.getAttrInt(ztid::kAttachedSet), db.staff);
    EXPECT_STREQ(def.getAttr(ztid::kAttrFormula), "Name");
    // Where Phone was; Staff keeps Phone.
    EXPECT_EQ(fieldsOf(*db.file, db.people), (Values{"Name", "Tel", "Mobile"}));
    EXPECT_EQ(fieldsOf(*db.file, db.staff), (Values{"Name", "Phone"}));
    // Values move per record (cy is in both sets); a record of Staff alone keeps them.
    EXPECT_EQ(valuesOf(*db.file, db.rec["ann"], tel), (Values{"1", "2"}));
    EXPECT_TRUE(valuesOf(*db.file, db.rec["ann"], db.phone).empty());
    EXPECT_EQ(valuesOf(*db.file, db.rec["cy"], tel), (Values{"3"}));
    EXPECT_EQ(valuesOf(*db.file, db.rec["dee"], db.phone), (Values{"4"}));
    EXPECT_EQ(valuesOf(*db.file, db.rec["ann"], db.mobile), (Values{"m1"}));
    ASSERT_FALSE(db.window.notices.empty());
    EXPECT_NE(db.window.notices.back().find(db.file, db.people), ZTRefreshInfo::kNone);
}

TEST(FieldProTest, AMergeAppendsAfterTheTargetsValuesAndWritesNoProperties) {
    Contacts db;
    ASSERT_EQ(db.rename(db.people, db.phone, "Tel", true), kModalOk);
    const uint32_t tel = db.fieldNamed("Tel");
    // No: nothing changes.
    const uint32_t before = db.changes();
    // Mobile to "tel" differs from Tel only by case, so it is a merge that asks first; No cancels.
    // The single job counted is the earlier rename.
    EXPECT_EQ(db.rename(db.people, db.mobile, "tel", true, kBoxResultNo), kModalCancel);
    EXPECT_EQ(db.changes(), before);
    EXPECT_EQ(db.window.count(kMsgJobAdd), 1);
    // Yes, with a forced kind and a formula chosen in the same apply.
    db.window.dialogs.expectMessageBox(kBoxResultYes, kBoxYesNo | kBoxIconWarning | 0x100);
    EXPECT_EQ(db.run(db.people, db.mobile,
                     [&](TfrmDlgFieldProModel& f) {
                         f.setEdName("Tel");
                         f.setRbSet(true);
                         f.setCbNoAttr(false);
                         // The forced kind and formula chosen here are not written to the merge
                         // target.
                         f.setRgAttr(1);
                         f.cbComputedClick(true);
                         f.setMmFml("Name");
                         f.wizardOK();
                     }),
              kModalOk);
    ASSERT_TRUE(db.window.waitIdle());
    // Mobile's values are appended after the target's existing ones.
    EXPECT_EQ(valuesOf(*db.file, db.rec["ann"], tel), (Values{"1", "2", "m1"}));
    // bob had no Tel: its empty value is filled first.
    EXPECT_EQ(valuesOf(*db.file, db.rec["bob"], tel), (Values{"m2", "m3"}));
    EXPECT_TRUE(valuesOf(*db.file, db.rec["bob"], db.mobile).empty());
    // Mobile leaves People after the merge.
    EXPECT_EQ(fieldsOf(*db.file, db.people), (Values{"Name", "Tel"}));
    ZTField def(db.file, db.file->getFieldCache());
    def.read(tel);
    EXPECT_FALSE(def.hasAttr(ztid::kAttrWebAddress));
    EXPECT_STREQ(def.getAttr(ztid::kAttrFormula), "Name");  // Phone's, copied before
    def.read(db.mobile);
    // Mobile's own definition does not get the formula typed in the merge apply.
    EXPECT_FALSE(def.hasAttr(ztid::kAttrFormula));
}

TEST(FieldProTest, TheScopeFollowsTheFieldAndTheSet) {
    Contacts db;
    struct Case {
        const char* trace;
        uint32_t setID, fieldID;
        bool controls, rbSet;
    };
    // controls says whether the form's controls are enabled. rbSet says whether the set choice
    // becomes available and sticks once the name changes. It does for an ordinary field only, not
    // for the set's first field, a result with no set, or a predefined field.
    const Case cases[] = {
        {"the set's first field", db.people, db.name, true, false},
        {"an ordinary field", db.people, db.phone, true, true},
        {"a result without set", 0, db.phone, true, false},
        {"a predefined field", db.people, ztid::kFieldName, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        (void)db.run(c.setID, c.fieldID, [&](TfrmDlgFieldProModel& f) {
            EXPECT_EQ(f.controlsEnabled(), c.controls);
            EXPECT_FALSE(f.rbSetEnabled());  // the name has not changed yet
            f.setEdName("Other");
            EXPECT_EQ(f.rbSetEnabled(), c.rbSet);
            f.setRbSet(true);
            EXPECT_EQ(f.rbSet(), c.rbSet);
            f.wizardCancel();
        });
    }
}

TEST(FieldProTest, AReadOnlyDatabaseShowsTheFieldAndWritesNothing) {
    Contacts db;
    // The file is reopened read-only, so the definition write must fail.
    db.file->close();
    ASSERT_TRUE(db.file->open(kOpenTables | kOpenUsable | kOpenReadOnly, false));
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError);
    (void)db.run(db.people, db.phone, [&](TfrmDlgFieldProModel& f) {
        EXPECT_FALSE(f.controlsEnabled());
        f.setEdName("Tel");
        // Controls are disabled, but OK still tries the write and shows the storage error.
        f.wizardOK();
        EXPECT_EQ(db.window.dialogs.shown().back().text,
                  "The field could not be stored: the database does not allow field changes.");
        f.wizardCancel();
    });
    EXPECT_EQ(db.fieldNamed("Tel"), 0u);
}

TEST(FieldProTest, FormulasAreStoredWithoutTheirEqualsSignAndLineBreaks) {
    Contacts db;
    EXPECT_EQ(db.run(db.people, db.mobile,
                     [&](TfrmDlgFieldProModel& f) {
                         EXPECT_FALSE(f.mmFmlEnabled());
                         f.cbComputedClick(true);
                         EXPECT_TRUE(f.mmFmlEnabled());
                         // The leading space and "=" are dropped and every \r and \n removed,
                         // leaving "Name+Phone".
                         f.setMmFml(" =Name\r\n+\rPhone\n");
                         f.wizardOK();
                     }),
              kModalOk);
    ZTField def(db.file, db.file->getFieldCache());
    def.read(db.mobile);
    EXPECT_STREQ(def.getAttr(ztid::kAttrFormula), "Name+Phone");
    // Cleared: the formula goes.
    EXPECT_EQ(db.run(db.people, db.mobile,
                     [&](TfrmDlgFieldProModel& f) {
                         EXPECT_TRUE(f.cbComputed());
                         EXPECT_EQ(f.mmFml(), "Name+Phone");
                         // Unticking the computed box removes the formula attribute on OK.
                         f.cbComputedClick(false);
                         f.wizardOK();
                     }),
              kModalOk);
    def.read(db.mobile);
    EXPECT_FALSE(def.hasAttr(ztid::kAttrFormula));
}

TEST(FieldProTest, ForcedKindsAndAutoLinkAreWrittenAsChosen) {
    Contacts db;
    ZTField def(db.file, db.file->getFieldCache());
    // Phone reads its document kind and its auto-link set.
    EXPECT_EQ(db.run(db.people, db.phone,
                     [&](TfrmDlgFieldProModel& f) {
                         EXPECT_FALSE(f.cbNoAttr());
                         // rgAttr 0 reflects Phone's document kind, and the auto-link set reads
                         // back as Staff.
                         EXPECT_EQ(f.rgAttr(), 0);
                         EXPECT_FALSE(f.cbZtAutoLink());
                         EXPECT_TRUE(f.rbAutoLink());
                         EXPECT_EQ(f.sets().getIDFromIndex(f.setsIndex()), db.staff);
                         f.setRgAttr(1);         // web addresses
                         f.rbNoAutoLinkClick();  // no auto-link
                         f.wizardOK();
                     }),
              kModalOk);
    def.read(db.phone);
    EXPECT_FALSE(def.hasAttr(ztid::kAttrDocument));
    EXPECT_TRUE(def.hasAttr(ztid::kAttrWebAddress));
    // Choosing no auto-link writes the attached set as "0" rather than removing it.
    EXPECT_STREQ(def.getAttr(ztid::kAttachedSet), "0");
    // Its values now show as web addresses.
    db.file->getFieldCache()->clear();
    ZTRecord ann(db.file, nullptr, db.file->getFieldCache(), nullptr);
    ann.read(db.rec["ann"]);
    const int first = ann.indexOf(db.phone, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(ann.getValueKind(uint32_t(first)), ZTRecord::kKindWebAddress);
    // Determine: the attributes go.
    EXPECT_EQ(db.run(db.people, db.phone,
                     [&](TfrmDlgFieldProModel& f) {
                         EXPECT_FALSE(f.rbAutoLink());
                         f.setCbNoAttr(true);
                         // Determine plus the default auto-link removes both the kind attributes
                         // and the attached set.
                         f.cbZtAutoLinkClick(true);
                         f.wizardOK();
                     }),
              kModalOk);
    def.read(db.phone);
    EXPECT_FALSE(def.hasAttr(ztid::kAttrWebAddress));
    EXPECT_FALSE(def.hasAttr(ztid::kAttachedSet));
    // A set the database does not list reads as none, and OK leaves it as it is.
    ASSERT_TRUE(def.setAttrInt(ztid::kAttachedSet, 999999));
    ASSERT_NE(def.write(nullptr), 0);
    const uint32_t before = db.changes();
    EXPECT_EQ(db.run(db.people, db.phone,
                     [&](TfrmDlgFieldProModel& f) {
                         EXPECT_FALSE(f.cbZtAutoLink());
                         EXPECT_FALSE(f.rbAutoLink());
                         f.wizardOK();
                     }),
              kModalOk);
    EXPECT_EQ(db.changes(), before);
}

TEST(FieldProTest, EveryValueOfALongRecordAndItsLinksMove) {
    Contacts db;
    // 520 values, 300 of them Phone; a Phone value linking to another record's name.
    uint32_t big = 0;
    {
        ZTRecord r(db.file, nullptr, db.file->getFieldCache(), nullptr);
        r.clear(true);
        auto add = [&](uint32_t field, const std::string& text) {
            const int at = r.insertValue(ZTRecord::kNoIndex, field, 0);
            ASSERT_GE(at, 0);
            ASSERT_TRUE(r.setText(uint32_t(at), text.c_str()));
        };
        add(db.name, "big");
        for (int i = 0; i < 300; ++i) add(db.phone, "p" + std::to_string(i) + "\x1bnnote");
        for (int i = 0; i < 219; ++i) add(db.mobile, "m" + std::to_string(i));
        ASSERT_NE(r.write(nullptr), 0);
        big = r.getRecordNumber();
        ZTRecord m(db.file, nullptr, db.file->getFieldCache(), nullptr);
        m.read(big);
        // The record is written first and then re-read to attach it to People.
        ASSERT_TRUE(m.attachToSet(db.people, nullptr));
    }
    {
        ZTRecord r(db.file, nullptr, db.file->getFieldCache(), nullptr);
        r.read(db.rec["cy"]);
        ZTRecord target(db.file, db.name, db.file->getFieldCache(), nullptr);
        target.read(db.rec["dee"]);
        const int at = r.insertValue(ZTRecord::kNoIndex, db.phone, 0);
        ASSERT_GE(at, 0);
        // cy gets a second Phone value linked to dee's record; it reads back starting with "->".
        ASSERT_EQ(r.linkToRecordValue(uint32_t(at), &target, 0, nullptr), 1);
        ASSERT_NE(r.write(nullptr), 0);
    }
    const Values bigPhones = valuesOf(*db.file, big, db.phone);
    ASSERT_EQ(bigPhones.size(), 300u);
    const Values cyPhones = valuesOf(*db.file, db.rec["cy"], db.phone);
    ASSERT_EQ(cyPhones.size(), 2u);
    ASSERT_EQ(cyPhones[1].substr(0, 2), "->");
    EXPECT_EQ(db.rename(db.people, db.phone, "Tel", true), kModalOk);
    const uint32_t tel = db.fieldNamed("Tel");
    // All 300 values move to Tel in their order, Mobile's 219 stay, and cy's linked value moves
    // with the rest.
    EXPECT_EQ(valuesOf(*db.file, big, tel), bigPhones);
    EXPECT_TRUE(valuesOf(*db.file, big, db.phone).empty());
    EXPECT_EQ(valuesOf(*db.file, big, db.mobile).size(), 219u);
    EXPECT_EQ(valuesOf(*db.file, db.rec["cy"], tel), cyPhones);
}

}  // namespace
