// The label design form's model driven by a script, the sheet walk of a label print, and a
// label's content built from its layout and a record.
#include "dialogs/labels/dlg_labels.h"

#include <gtest/gtest.h>

#include <map>

#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "support/qt/scripted_dialogs.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/records/ztrecord.h"

namespace {

using namespace qv;
using labelsheets::a4Sheet;
using labelsheets::layout;
using F = TZTLabelFormat;
using jobwindow::ScriptedForms;

// Format strings for the page size text in inches and in centimetres. The backslash sequences are
// escaped, so the model itself turns them into a real tab and carriage return, as pageSizeText
// shows below.
const std::string kInch = "Width :\\t%2.2f\"\\rHeight :\\t%2.2f\"";
const std::string kCm = "Width :\\t%2.2f cm\\rHeight :\\t%2.2f cm";

// Fixture: the model shows its message boxes through a scripted dialog set that fails the test on
// any box not expected. ScriptedForms runs each test's script while the form is shown modally.
class LabelForm : public ::testing::Test {
  protected:
    ScriptedDialogs dialogs_{[](const std::string& what) { ADD_FAILURE() << what; }};
    // The model is built with dialogs_, so dialogs_ must stay declared above it to be constructed
    // first.
    TZTLabelFormModel model_{dialogs_};
    ScriptedForms forms_;

    // A format named A on A4 that fits: 3 x 5 at the default measures.
    static TZTLabelFormat fitting() {
        // Only the name and the counts change; margins, pitches and sizes keep the TZTLabelFormat
        // defaults.
        TZTLabelFormat f;
        f.Name = "A";
        f.NbrAcross = 3;
        f.NbrDown = 5;
        return f;
    }
};

// execute edits a copy. Cancel leaves the caller's format equal to its earlier value, while OK
// writes the copy back. Both runs use the same edit lambda, so the only difference is how the form
// closes.
TEST_F(LabelForm, CancelLeavesTheFormatAsItWasAndOkHandsTheCopyBack) {
    TZTLabelFormat format = fitting();
    const TZTLabelFormat before = format;
    auto edit = [](TZTLabelFormModel& m) {
        m.setName("Changed");
        m.setUnit(1);
        m.setMeasure(F::TopMargin, 2);
        m.setNbrAcross(2);
    };
    forms_.script = [&](TDlgFormModel&) {
        edit(model_);
        model_.cancel();
    };
    // The modal result comes from what the script leaves on the model, here the cancel.
    EXPECT_EQ(model_.execute(&format, kInch, kCm, {}, &forms_), kModalCancel);
    EXPECT_EQ(format, before);

    forms_.script = [&](TDlgFormModel&) {
        edit(model_);
        EXPECT_TRUE(model_.ok());
    };
    // The first run left format unchanged, so this run starts from the same values and only OK
    // differs.
    EXPECT_EQ(model_.execute(&format, kInch, kCm, {}, &forms_), kModalOk);
    EXPECT_EQ(format.Name, "Changed");
    EXPECT_EQ(format.Unit, 1);
    EXPECT_FLOAT_EQ(format.getFloat(F::TopMargin), 2);
    EXPECT_EQ(format.NbrAcross, 2);
}

TEST_F(LabelForm, ANameIsNeededAndTheDefaultNameIsNoName) {
    // A literal "(default)", an empty name and an all-blank name are each refused. Every pass
    // queues exactly one warning and checks that it was shown.
    for (const char* name : {"(default)", "", "   "}) {
        SCOPED_TRACE(name);
        TZTLabelFormat format = fitting();
        // The box is queued before execute and answered with OK. done() afterwards checks that no
        // queued box was left unshown.
        dialogs_.expectMessageBox(kBoxResultOk, 0x11, "You must enter a name", "Warning");
        forms_.script = [&](TDlgFormModel&) {
            model_.setName(name);
            // A refused name leaves the form open, so cancel() is needed to end the modal run.
            EXPECT_FALSE(model_.ok());
            EXPECT_EQ(model_.modalResult(), kModalNone);  // the form stays
            model_.cancel();
        };
        EXPECT_EQ(model_.execute(&format, kInch, kCm, {}, &forms_), kModalCancel);
        EXPECT_TRUE(dialogs_.done());
    }
}

TEST_F(LabelForm, ASheetPastThePageIsAskedAbout) {
    const std::string tooMany =
        "There are too many labels for the size of page.\nPress OK to accept this format "
        "anyway or press Cancel to correct.";
    TZTLabelFormat format;  // the default sheet: seven across passes an A4 page
    format.Name = "Wide";
    forms_.script = [&](TDlgFormModel&) {
        // The first box gets an answer other than kBoxResultOk, and ok() treats that as a refusal.
        // The second box, answered OK, accepts the oversize sheet and closes the form with
        // kModalOk.
        dialogs_.expectMessageBox(2, 0x31, tooMany, "Warning");
        EXPECT_FALSE(model_.ok());
        EXPECT_EQ(model_.modalResult(), kModalNone);
        dialogs_.expectMessageBox(kBoxResultOk, 0x31, tooMany, "Warning");
        EXPECT_TRUE(model_.ok());
    };
    EXPECT_EQ(model_.execute(&format, kInch, kCm, {}, &forms_), kModalOk);
    EXPECT_TRUE(dialogs_.done());
}

// The page text starts in centimetres, so A4 reads 21.00 x 29.70 cm. After setUnit(1) it reads
// 8.27" x 11.69", and a pitch stored as 2.54 cm shows as 2.54 / 2.54 = 1.00".
TEST_F(LabelForm, PageSizeAndMeasuresFollowTheUnit) {
    TZTLabelFormat format = fitting();
    format.setFloat(F::HorzPitch, 2.54f);
    forms_.script = [&](TDlgFormModel&) {
        EXPECT_EQ(model_.pageSizeText(), "Width :\t21.00 cm\rHeight :\t29.70 cm");
        model_.setUnit(1);
        EXPECT_EQ(model_.pageSizeText(), "Width :\t8.27\"\rHeight :\t11.69\"");
        EXPECT_EQ(model_.format().getVal(F::HorzPitch), "1.00\"");
        // Spin edits give no negative or endless measures, no count under 1.
        model_.setMeasure(F::TopMargin, -3);
        // A negative margin is clamped to 0.
        EXPECT_EQ(model_.format().getFloat(F::TopMargin), 0);
        model_.setMeasure(F::TopMargin, std::numeric_limits<float>::infinity());
        // Infinity also becomes 0 rather than a large measure.
        EXPECT_EQ(model_.format().getFloat(F::TopMargin), 0);
        model_.setNbrDown(0);
        // A count of 0 is raised to the minimum of 1.
        EXPECT_EQ(model_.format().NbrDown, 1);
        model_.cancel();
    };
    (void)model_.execute(&format, kInch, kCm, {}, &forms_);
}

// The choices 1 and 2 swap codes, while 0 stays 0.
TEST(LabelPrint, VerticalChoiceBecomesTheJobsCode) {
    EXPECT_EQ(labelVerticalCode(0), 0);
    EXPECT_EQ(labelVerticalCode(1), 2);
    EXPECT_EQ(labelVerticalCode(2), 1);
}

// The A4 sheet places 3 across and 7 down, so 21 labels fill page 0. In points (inches * 72),
// columns sit at 20.41, 207.50 and 394.58, and rows start at 43.09 and step by 108. For example,
// label n = 7 is at column 1, row 2, left 207.50, top 43.09 + 216 = 259.09.
TEST(LabelSheetWalk, RowsLeftToRightAndAPageOnlyWhenALabelGoesOnIt) {
    LabelSheetWalk walk(a4Sheet());
    const double xs[] = {20.41, 207.50, 394.58};
    for (int n = 0; n < 21; ++n) {
        const LabelPlace place = walk.next();
        EXPECT_FALSE(place.newPage) << n;
        EXPECT_EQ(place.page, 0);
        EXPECT_EQ(place.column, n % 3);
        EXPECT_EQ(place.row, n / 3);
        EXPECT_NEAR(place.leftInches * 72, xs[n % 3], 0.05) << n;
        EXPECT_NEAR(place.topInches * 72, 43.09 + 108 * (n / 3), 0.05) << n;
    }
    const LabelPlace next = walk.next();
    // Only the 22nd label, the first on page 1, sets newPage. The label after it continues on that
    // page without a new one.
    EXPECT_TRUE(next.newPage);
    EXPECT_EQ(next.page, 1);
    EXPECT_EQ(next.row, 0);
    EXPECT_EQ(next.column, 0);
    EXPECT_FALSE(walk.next().newPage);
}

// Values of a record: (field ID, field name, text) in record order.
class FakeValues : public LabelRecordValues {
  public:
    // One stored value of a record. Several entries with the same field ID stand for a field's
    // repeated values.
    struct Value {
        uint32_t field;
        std::string name, text;
    };
    explicit FakeValues(std::vector<Value> values) : values_(std::move(values)) {}
    // Returns the first index carrying the name, where that field's occurrences begin.
    int indexOfFieldName(const std::string& name) override {
        for (size_t i = 0; i < values_.size(); ++i)
            if (values_[i].name == name) return int(i);
        return -1;
    }
    uint32_t fieldIDAt(int i) override {
        // An index outside the list yields field ID 0, which matches no real field.
        return i >= 0 && size_t(i) < values_.size() ? values_[i].field : 0;
    }
    // at() throws for an index outside the list.
    std::string textAt(int i) override { return values_.at(size_t(i)).text; }

  private:
    std::vector<Value> values_;
};

// The label's paragraphs as text with their alignments.
std::vector<std::pair<std::u16string, TAlignment>> paragraphs(const LabelText& label) {
    // Joins each paragraph's runs, so comparisons ignore where one run ends and the next begins.
    std::vector<std::pair<std::u16string, TAlignment>> out;
    for (const LabelParagraph& p : label.paragraphs) {
        std::u16string text;
        for (const LabelRun& run : p.runs) text += run.text;
        out.emplace_back(text, p.alignment);
    }
    return out;
}

// Expects compileLabel to return false for every layout used here, then fills the compiled units
// from the given values.
LabelText fill(const std::u16string& source, FakeValues& values,
               std::vector<TAlignment> alignments = {}) {
    TZTLabelUnits units;
    EXPECT_FALSE(compileLabel(layout(source, std::move(alignments)), &units));
    return templateToLabel(units, values);
}

using Paragraphs = std::vector<std::pair<std::u16string, TAlignment>>;

// [<Phone(2),(,)>] takes the second Phone value between the prefix "(" and the suffix ")". With
// only one Phone value the whole unit is empty, prefix and suffix included. "Tel" stays when Phone
// is missing, but its prefix and suffix are dropped.
TEST(TemplateToLabel, AnOccurrenceBetweenItsPrefixAndSuffixOrNothing) {
    FakeValues two({{1, "Name", "Ann"}, {2, "Phone", "555 0101"}, {2, "Phone", "555 0102"}});
    FakeValues one({{1, "Name", "Ann"}, {2, "Phone", "555 0101"}});
    FakeValues none({{1, "Name", "Ann"}});
    EXPECT_EQ(paragraphs(fill(u"[<Phone(2),(,)>]", two)),
              (Paragraphs{{u"(555 0102)", taLeftJustify}}));
    EXPECT_EQ(paragraphs(fill(u"[<Phone(2),(,)>]", one)), (Paragraphs{{u"", taLeftJustify}}));
    EXPECT_EQ(paragraphs(fill(u"Tel[<Phone, ,!>]", none)), (Paragraphs{{u"Tel", taLeftJustify}}));
    EXPECT_EQ(paragraphs(fill(u"Dear [<Name>],", none)),
              (Paragraphs{{u"Dear Ann,", taLeftJustify}}));
    // The occurrence does not run on into the next field's values.
    EXPECT_EQ(paragraphs(fill(u"[<Name(2)>]", two)), (Paragraphs{{u"", taLeftJustify}}));
}

// Occurrence 500 of 500 values of field 7 gives "t500", while 501 is past the last value and gives
// nothing.
TEST(TemplateToLabel, AValueWithFiveHundredValuesOfItsField) {
    std::vector<FakeValues::Value> many;
    for (int i = 1; i <= 500; ++i) many.push_back({7, "Tag", "t" + std::to_string(i)});
    FakeValues values(many);
    EXPECT_EQ(paragraphs(fill(u"[<Tag(500)>]", values)), (Paragraphs{{u"t500", taLeftJustify}}));
    EXPECT_EQ(paragraphs(fill(u"[<Tag(501)>]", values)), (Paragraphs{{u"", taLeftJustify}}));
}

// A stored break mark in a value becomes U+2028 within the same paragraph, not a new one. Each "|"
// of the layout starts a paragraph, and the paragraphs take the alignments in order.
TEST(TemplateToLabel, StoredLineBreaksStayInTheirParagraph) {
    FakeValues values({{1, "Address",
                        "1 Main St\xC2\xB6"
                        "Flat 2\xC2\xB6"
                        "Paris"},
                       {2, "Name", "Ann"}});
    EXPECT_EQ(paragraphs(fill(u"[<Name>]|[<Address>]", values, {taLeftJustify, taRightJustify})),
              (Paragraphs{{u"Ann", taLeftJustify},
                          {u"1 Main St\u2028Flat 2\u2028Paris", taRightJustify}}));
}

TEST(TemplateToLabel, ALineEndLeftOutShiftsNoAlignment) {
    // The second paragraph's line end is in the suffix of a field the record may lack: what
    // follows keeps its own alignment either way.
    const std::u16string source = u"[<Name>]|[<Zip,,\"|\">][<Town>]|end";
    const std::vector<TAlignment> alignments = {taCenter, taLeftJustify, taRightJustify, taCenter};
    FakeValues values({{1, "Name", "Ann"}, {2, "Town", "Lyon"}});
    // Without Zip the "|" in its suffix is dropped. Lyon still takes the third alignment and "end"
    // the fourth, so taLeftJustify goes unused. With Zip, all four paragraphs take the four
    // alignments in order.
    EXPECT_EQ(paragraphs(fill(source, values, alignments)),
              (Paragraphs{{u"Ann", taCenter}, {u"Lyon", taRightJustify}, {u"end", taCenter}}));
    FakeValues withZip({{1, "Name", "Ann"}, {3, "Zip", "69001"}, {2, "Town", "Lyon"}});
    EXPECT_EQ(paragraphs(fill(source, withZip, alignments)), (Paragraphs{{u"Ann", taCenter},
                                                                         {u"69001", taLeftJustify},
                                                                         {u"Lyon", taRightJustify},
                                                                         {u"end", taCenter}}));
}

}  // namespace

namespace {

using namespace qv;

// A record of the engine: names matched as the engine folds them, stored text shown as UTF-8
// with its stored line breaks kept for the label to break.
TEST(ZTRecordLabelValues, NamesAndValuesThroughTheEngine) {
    TempDir dir;
    dbbuild::DbBuilder db(dir.path() + "/People");
    const uint32_t id = db.record({{"Name", "Ren\xE9"},
                                   {"Phone", "555 0101"},
                                   {"Phone", "555 0102"},
                                   {"Caf\xE9", "Main St\xB6Lyon"}});
    ASSERT_TRUE(db.ok()) << db.error();
    ZTRecord record(&db.file(), static_cast<const ZTSet*>(nullptr), db.file().getFieldCache(),
                    nullptr);
    record.read(id);
    record.loadAllValues();
    ZTRecordLabelValues values(record);
    // Nonexistent names return -1.
    EXPECT_EQ(values.indexOfFieldName("\xE2\x98\x83"), -1);  // no stored text can hold it
    EXPECT_EQ(values.indexOfFieldName("Nobody"), -1);
    TZTLabelUnits units;
    ASSERT_FALSE(compileLabel(labelsheets::layout(u"[<name>] [<Phone(2)>]|[<Caf\u00E9>]"), &units));
    const LabelText label = templateToLabel(units, values);
    ASSERT_EQ(label.paragraphs.size(), 2u);
    std::u16string first, second;
    for (const LabelRun& run : label.paragraphs[0].runs) first += run.text;
    for (const LabelRun& run : label.paragraphs[1].runs) second += run.text;
    // The stored single byte E9 of "Ren\xE9" comes out as U+00E9.
    EXPECT_EQ(first, u"Ren\u00E9 555 0102");
    EXPECT_EQ(second, u"Main St\u2028Lyon");
    // The unit for [<name>] carries a nonzero field ID, so the name resolved to a field of the
    // file.
    EXPECT_NE(units.units[0].fieldID, 0u);
}

}  // namespace
