// The formula editor: its form driven by a script, its job on real workers over a generated
// database, the window's side played by the headless job window.
#include "dialogs/fmleditor/dlg_fmleditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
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
using namespace qv;

// Tests the formula editor dialog from form to stored values: each test builds a small database in
// Database, opens it in a JobWindow and drives TdlgFmlEditor through a ScriptedForms script that
// fills the form and then finishes, applies or cancels it. run() turns a Request into such a
// script and returns the modal result of execute; after OK the job runs on workers, and tests wait
// for idle before reading values back. The first group covers actions, input checks, page
// completeness, the sentence, scope, histories and Apply. The second swaps the job through makeJob
// for subclasses whose writing hook fails a disk write, fails a commit, stops the batch or notes
// its thread, then checks every record is either old or new and the database stays sound.
const std::string kEsc(1, ZTStr::kTagEscape);
// An own attribute of a value, as the value's 'a' section holds it.
const std::string kAttr = kEsc +
                          "a\x04"
                          "7\x04"
                          "bold";

// People: Ann Lee (Name with an own attribute, Price 10, Town linking to Leeds), Bob Lee (three
// Names, Price 20), Cy (Price n/a). Leeds is a member of Cities; Dee belongs to no set.
struct Database {
    // Declared first on purpose: members initialise in declaration order, and base is derived from
    // dir.
    TempDir dir;
    std::string base = dir.file("Data");
    // The set, field and record ids stay zero until the constructor fills them from the builder.
    uint32_t people = 0, cities = 0, others = 0;
    uint32_t name = 0, price = 0, town = 0;
    uint32_t ann = 0, bob = 0, cy = 0, leeds = 0, dee = 0;
    // window must be declared before dlg, whose initialiser takes window.owner() and
    // window.dialogs; in reverse order dlg would be built from unconstructed members.
    JobWindow window;
    // Set by window.open in the constructor; null until then.
    ZTFile* file = nullptr;
    ScriptedForms forms;
    TdlgFmlEditor dlg{window.owner(), window.dialogs};

    Database() {
        {
            // The builder lives in this inner block, so it is destroyed before window.open reads
            // the database at base.
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Price", "Town"});
            cities = db.set("Cities", {"Name"});
            others = db.set("Others", {"Name"});
            // Leeds is made first so that Ann's Town value can link to it.
            leeds = db.record({{"Name", "Leeds"}}, {cities});
            ann = db.record({{"Name", "Ann Lee" + kAttr}, {"Price", "10"}}, {people});
            (void)db.link(ann, "Town", leeds);
            bob = db.record(
                {{"Name", "Bob Lee"}, {"Name", "Bobby"}, {"Name", "Rob"}, {"Price", "20"}},
                {people});
            cy = db.record({{"Name", "Cy"}, {"Price", "n/a"}}, {people});
            // Dee gets no set list, so set scope never reaches it and only file scope does.
            dee = db.record({{"Name", "Dee"}});
            name = db.field("Name");
            price = db.field("Price");
            town = db.field("Town");
            // EXPECT rather than ASSERT: a failed build is reported while construction still goes
            // on.
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        // From here every execute of dlg runs whatever forms.script holds at that moment.
        dlg.setForms(&forms);
    }

    // The whole set, as the list hands it on.
    void setResult(ZTResult* result, uint32_t set) {
        // Reset on the open file before the query, so nothing of an earlier query carries over
        // into a reused result.
        result->reset(file, false);
        // An empty query text over the set, with the set's first field, stands for the whole set;
        // the scope test expects the editor to pick FmlScope::set for it.
        result->setQuery("", 0, set, file->getSetFirstField(set), false, nullptr);
    }
    // The set's records listed, the given ones marked.
    void markedResult(ZTResult* result, const std::vector<uint32_t>& listed,
                      const std::vector<uint32_t>& marked) {
        setResult(result, people);
        ZTArray<uint32_t> ids;
        // Marked ids are added with true before the listed ones with false; listed may repeat
        // marked ids, as in {ann, bob, cy} listed with {bob, cy} marked.
        for (uint32_t id : marked) ids.add(id, true);
        for (uint32_t id : listed) ids.add(id, false);
        result->setIDList(&ids);
        // The mark range starts at the first marked id and spans their count; with no marks it is
        // skipped and the result has none.
        if (!marked.empty()) result->markRange(marked.front(), uint32_t(marked.size()));
    }

    // The record's values of the field, as stored (tags included).
    std::vector<std::string> values(uint32_t record, uint32_t field) {
        // A fresh record object each call, so the values read are what the file holds now, not a
        // cached copy from an earlier read.
        ZTRecord r(file, nullptr, file->getFieldCache(), nullptr);
        r.read(record);
        r.loadAllValues();
        std::vector<std::string> out;
        // Values keep their stored order, so Bob's three names come back as built; a field the
        // record lacks, or a deleted record, gives an empty vector.
        for (uint32_t i = 0; i < r.getLoadedCount(); ++i)
            if (r.getTypeID(i) == field) out.push_back(r.getText(i));
        return out;
    }
    bool townLinked() {
        ZTRecord r(file, nullptr, file->getFieldCache(), nullptr);
        r.read(ann);
        // indexOf gives a negative index when the record has no Town value, which counts as not
        // linked.
        const int i = r.indexOf(town);
        return i >= 0 && r.isLink(uint32_t(i));
    }
    // False when the window never went idle; callers ASSERT on it before reading results.
    bool waitIdle() { return window.waitIdle(); }
};

// What the script sets in the form before Finished.
struct Request {
    // formula defaults to off and scope to none, so unless a case names a scope the form keeps the
    // one it derived from the result.
    Request(int action, std::string field, std::string what, bool entire, std::string by,
            bool formula = false, std::optional<FmlScope> scope = {})
        : action(action),
          field(std::move(field)),
          what(std::move(what)),
          entire(entire),
          by(std::move(by)),
          formula(formula),
          scope(scope) {}
    int action;
    std::string field;
    std::string what;
    bool entire;
    std::string by;
    bool formula;
    std::optional<FmlScope> scope;
};

// Runs the editor over the result with the request; the modal result.
int run(Database& db, ZTResult* result, const Request& r, uint32_t fieldID = 0,
        std::function<void(TfrmDlgFmlEditorModel&)> inspect = {}) {
    // The lambda captures r by reference; that is sound only because execute runs the script
    // before run returns.
    db.forms.script = [&](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        m.setAction(r.action);
        m.setCbField(r.field);
        m.setEntireTxt(r.entire);
        m.setCbWhat(r.what);
        m.setCbBy(r.by);
        m.setFormula(r.formula);
        // Only a given scope is set, so an empty optional leaves the form's own choice in place.
        if (r.scope) m.setScope(*r.scope);
        // inspect sees the fully filled form just before Finished.
        if (inspect) inspect(m);
        // On a complete, valid page this closes with OK; on bad input an error box is shown, the
        // page stays open and execute ends with kModalCancel when the script returns.
        m.wizardFinished();
    };
    // fieldID 0 means no preselected field; the script sets the field by name anyway.
    return db.dlg.execute(result, fieldID, 0);
}

using Values = std::vector<std::string>;

TEST(FmlEditorTest, EachActionChangesTheFieldAndLeavesWhatItDoesNotChange) {
    struct Case {
        const char* what;
        Request request;
        std::function<void(Database&)> check;
    } cases[] = {
        {"replace a text",
         {faReplace, "Name", "Lee", false, "Ray"},
         [](Database& db) {
             // The changed value keeps its own attribute.
             EXPECT_EQ(db.values(db.ann, db.name), Values{"Ann Ray" + kAttr});
             EXPECT_EQ(db.values(db.bob, db.name), (Values{"Bob Ray", "Bobby", "Rob"}));
             EXPECT_EQ(db.values(db.cy, db.name), Values{"Cy"});
             EXPECT_TRUE(db.townLinked());
         }},
        {"replace entire text by nothing",
         {faReplace, "Name", "", true, ""},
         [](Database& db) {
             for (const std::string& v : db.values(db.bob, db.name)) EXPECT_EQ(v, "");
             EXPECT_EQ(db.values(db.dee, db.name), Values{"Dee"});  // outside the set
         }},
        {"replace entire text by a formula",
         {faReplace, "Name", "", true, "=upper(Name)"},
         [](Database& db) {
             EXPECT_EQ(db.values(db.ann, db.name), Values{"ANN LEE" + kAttr});
             EXPECT_EQ(db.values(db.bob, db.name), (Values{"BOB LEE", "BOBBY", "ROB"}));
         }},
        {"a formula by its box",
         {faReplace, "Price", "", true, "Price+1", true},
         [](Database& db) {
             // No leading "=" here: the formula flag alone makes "Price+1" a formula, unlike
             // "=upper(Name)" above.
             EXPECT_EQ(db.values(db.ann, db.price), Values{"11"});
             EXPECT_EQ(db.values(db.bob, db.price), Values{"21"});
             // Cy's text price is not an error for this formula: the expected result joins the
             // texts, giving "n/a1".
             EXPECT_EQ(db.values(db.cy, db.price), Values{"n/a1"});
         }},
        {"remove a text",
         {faRemove, "Name", "Lee", false, "ignored"},
         [](Database& db) {
             // Only the found text goes; the space before it and the attribute after it stay.
             EXPECT_EQ(db.values(db.ann, db.name), Values{"Ann " + kAttr});
             EXPECT_EQ(db.values(db.bob, db.name), (Values{"Bob ", "Bobby", "Rob"}));
         }},
        {"remove a text from links",
         {faRemove, "Town", "Lee", false, ""},
         [](Database& db) {
             // Removing from a link field touches neither the link nor the linked record's own
             // Name.
             EXPECT_TRUE(db.townLinked());
             EXPECT_EQ(db.values(db.leeds, db.name), Values{"Leeds"});
         }},
        {"replace a text in links",
         {faReplace, "Town", "Lee", false, "X"},
         [](Database& db) { EXPECT_TRUE(db.townLinked()); }},
        {"insert a computed value",
         {faInsert, "Name", "", false, "=concat(Name, Price)"},
         [](Database& db) {
             EXPECT_EQ(db.values(db.ann, db.name), (Values{"Ann Lee" + kAttr, "Ann Lee10"}));
             // One value per value read: Bob's three names give three.
             EXPECT_EQ(db.values(db.bob, db.name),
                       (Values{"Bob Lee", "Bobby", "Rob", "Bob Lee20", "Bobby20", "Rob20"}));
         }},
    };
    // Each case gets a fresh Database, so no case sees another's changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database db;
        ZTResult result;
        db.setResult(&result, db.people);
        // OK only means the job was started; its effect is visible after waitIdle.
        EXPECT_EQ(run(db, &result, c.request), kModalOk);
        ASSERT_TRUE(db.waitIdle());
        c.check(db);
        EXPECT_TRUE(db.window.dialogs.done());
        // Every case must leave a database the checker finds sound, whatever it changed.
        EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
    }
}

TEST(FmlEditorTest, InsertOverTheWholeFileMakesTheFieldAndSkipsDefinitions) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    // A field that does not yet exist is only valid for Insert; with file scope it reaches records
    // outside People.
    EXPECT_EQ(run(db, &result, {faInsert, "Tag", "", false, "x", false, FmlScope::file}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    // findField gives 0 for an unknown field, so a non-zero id proves the job created Tag.
    const uint32_t tag = db.file->findField("Tag");
    ASSERT_NE(tag, 0u);
    for (uint32_t id : {db.ann, db.bob, db.cy, db.leeds, db.dee})
        EXPECT_EQ(db.values(id, tag), Values{"x"}) << id;
    // Field and set definitions take no value.
    for (uint32_t id : {db.name, db.price, db.town, tag, db.people, db.cities, db.others})
        EXPECT_TRUE(db.values(id, tag).empty()) << id;
    // The job reports its work as two steps in the window's texts.
    EXPECT_EQ(db.window.texts(), (Values{"Inserting values (1/2)", "Inserting values (2/2)"}));
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

TEST(FmlEditorTest, AnErrorOfTheFormulaLeavesTheValueAndIsCounted) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    // The box is expected before run because the job shows it when it finishes; one value failing
    // (Cy's "n/a") is counted, not fatal.
    db.window.dialogs.expectMessageBox(
        kBoxResultOk, kBoxIconWarning,
        "1 values were left as they were: the formula gives an error for them.", "Formula Editor");
    EXPECT_EQ(run(db, &result, {faReplace, "Price", "", true, "=Price*2"}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    // Ann's numeric price doubles from 10 to 20, while Cy's stays untouched.
    EXPECT_EQ(db.values(db.ann, db.price), Values{"20"});
    EXPECT_EQ(db.values(db.cy, db.price), Values{"n/a"});
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(FmlEditorTest, BadInputSaysWhyAndRunsNothing) {
    // 201 nested upper calls around Name: the brackets balance, so only the depth makes it fail.
    const std::string deep = [] {
        std::string f = "=";
        for (int i = 0; i < 201; ++i) f += "upper(";
        f += "Name";
        for (int i = 0; i < 201; ++i) f += ")";
        return f;
    }();
    struct Case {
        const char* what;
        Request request;
        std::string message;
    } cases[] = {
        {"an unknown field", {faReplace, "Nope", "a", false, "b"}, "The field does not exist."},
        {"an Insert field folding to nothing",
         {faInsert, "!!!", "", false, "x"},
         "The field does not exist."},
        {"an unfinished formula",
         {faReplace, "Price", "", true, "=Price*"},
         "There is an error in the computed field."},
        {"brackets never closed",
         {faReplace, "Price", "", true, "=(((("},
         "There is an error in the computed field."},
        {"201 nested calls",
         {faReplace, "Name", "", true, deep},
         "There is an error in the computed field."},
        {"a formula naming an unknown field",
         {faReplace, "Price", "", true, "=Nope*2"},
         "There is an error in the computed field."},
        {"a character the database cannot store",
         {faReplace, "Name", "Lee", false, "\xce\xa9"},  // Greek capital omega
         "The character \xce\xa9 cannot be stored in this database."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database db;
        ZTResult result;
        db.setResult(&result, db.people);
        // Every bad case expects exactly one error box, titled Error, with its own message.
        db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, c.message, "Error");
        // The page stays open in error: the form is cancelled by the script's end.
        EXPECT_EQ(run(db, &result, c.request), kModalCancel);
        // Posted messages are pumped first, so a job that had been added would show up in the
        // count.
        db.window.pump.processMessages();
        EXPECT_EQ(db.window.count(kMsgJobAdd), 0);
        EXPECT_TRUE(db.window.dialogs.done());
        // An Insert rejected for its field name must not have created that field anyway.
        EXPECT_EQ(db.file->findField("!!!"), 0u);
        EXPECT_EQ(db.values(db.ann, db.name), Values{"Ann Lee" + kAttr});
    }
    // A 10,000-character text runs, split into literals the engine takes.
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    // "Cy" is found as a part (entire is false) and replaced by the 10,000-character text, which
    // is stored whole.
    const std::string big(10000, 'z');
    EXPECT_EQ(run(db, &result, {faReplace, "Name", "Cy", false, big}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.values(db.cy, db.name), Values{big});
}

TEST(FmlEditorTest, ThePageIsCompleteOnlyWithTheTextsItNeeds) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    db.forms.script = [&](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        auto complete = [&] { return m.wizard().getAllCompleted(); };
        m.setCbField("Name");
        // The default action is Replace, which with a partial match needs the text to find.
        EXPECT_FALSE(complete());  // Replace needs a text to find
        // Entire text makes the find text unnecessary, so the page is complete and the find box is
        // disabled.
        m.setEntireTxt(true);
        EXPECT_TRUE(complete());
        EXPECT_FALSE(m.whatEnabled());
        m.setAction(faRemove);
        EXPECT_FALSE(m.byEnabled());
        EXPECT_FALSE(m.formulaEnabled());
        // Insert makes a new value, so the entire-text choice no longer applies and is disabled.
        m.setAction(faInsert);
        EXPECT_FALSE(m.entireEnabled());
        EXPECT_FALSE(complete());  // nothing to insert
        // An incomplete page keeps both Finished and Apply disabled.
        EXPECT_FALSE(m.wizard().button(WizardButton::finished).enabled);
        EXPECT_FALSE(m.wizard().button(WizardButton::apply).enabled);
        // A lone "=" counts as an empty formula, not as a text to insert.
        m.setCbBy("=");
        EXPECT_FALSE(complete());  // an empty formula inserts nothing either
        m.setCbBy("x");
        EXPECT_TRUE(complete());
        m.wizardCancel();
    };
    // The script cancels, so no job may be added afterwards.
    EXPECT_EQ(db.dlg.execute(&result, db.name, 0), kModalCancel);
    db.window.pump.processMessages();
    EXPECT_EQ(db.window.count(kMsgJobAdd), 0);
}

TEST(FmlEditorTest, TheSentenceReadsTheRequestBack) {
    struct Case {
        Request request;
        const char* sentence;
    } cases[] = {
        {{faReplace, "Name", "abc", false, "xyz"},
         "Replace in field <Name> text \"abc\" by \"xyz\""},
        {{faReplace, "Name", "", true, "=upper(Name)"},
         "Replace in field <Name> entire text by computed field: upper(Name)"},
        {{faReplace, "Name", "a<b>", false, "<b>", true},
         "Replace in field <Name> text \"a<b>\" by computed field: <b>"},
        {{faRemove, "Town", "Lee", false, "ignored"}, "Remove in field <Town> text \"Lee\""},
        {{faRemove, "Town", "", true, ""}, "Remove in field <Town> entire text"},
        {{faInsert, "Tag", "", false, "upper(Name)", true},
         "Insert new field <Tag> with computed field: upper(Name)"},
        {{faInsert, "Tag", "ignored", false, "x"}, "Insert new field <Tag> by \"x\""},
    };
    // One database serves every case since each script cancels and changes nothing.
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        // The script captures c by reference and is replaced on each pass, before that pass's
        // execute.
        db.forms.script = [&](TDlgFormModel& form) {
            auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
            m.setAction(c.request.action);
            m.setCbField(c.request.field);
            m.setEntireTxt(c.request.entire);
            m.setCbWhat(c.request.what);
            m.setCbBy(c.request.by);
            m.setFormula(c.request.formula);
            EXPECT_EQ(m.sentenceText(), c.sentence);
            // The user's texts are the emphasised runs.
            bool fieldEmphasised = false;
            // At least one emphasised run must equal the field name the user chose.
            for (const SentenceRun& run : m.sentence())
                fieldEmphasised |= run.emphasis && run.text == c.request.field;
            EXPECT_TRUE(fieldEmphasised);
            m.wizardCancel();
        };
        (void)db.dlg.execute(&result, 0, 0);
    }
}

TEST(FmlEditorTest, TheScopeFollowsTheResultAndReachesWhatItNames) {
    Database db;
    struct Case {
        const char* what;
        std::function<void(ZTResult*)> make;
        FmlScope scope;
    } cases[] = {
        {"three marks",
         [&](ZTResult* r) {
             // Every listed record is marked, so the editor should choose selection scope.
             db.markedResult(r, {db.ann, db.bob, db.cy}, {db.ann, db.bob, db.cy});
         },
         FmlScope::selection},
        {"a search",
         [&](ZTResult* r) {
             r->reset(db.file, false);
             // A query for "Lee" in Name over People, which the editor should see as search scope.
             r->setQuery("Lee", db.name, db.people, db.name, false, nullptr);
         },
         FmlScope::search},
        {"a whole set", [&](ZTResult* r) { db.setResult(r, db.people); }, FmlScope::set},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZTResult result;
        c.make(&result);
        db.forms.script = [&](TDlgFormModel& form) {
            auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
            EXPECT_EQ(m.scope(), c.scope);
            // Selection scope can be chosen only when the result has marks.
            EXPECT_EQ(m.scopeEnabled(FmlScope::selection), result.hasMarks());
            // The set's fields, or every field for the whole file.
            EXPECT_EQ(m.fieldNames(), (Values{"Name", "Price", "Town"}));
            m.setScope(FmlScope::file);
            // File scope lists every field of the file, so at least these three.
            EXPECT_GE(m.fieldNames().size(), 3u);
            m.wizardCancel();
        };
        (void)db.dlg.execute(&result, db.name, 0);
    }
    // The marked records only; then the set, which holds no Dee; then the whole file.
    ZTResult marked;
    // Three listed, only Bob and Cy marked, so Ann lies outside the selection.
    db.markedResult(&marked, {db.ann, db.bob, db.cy}, {db.bob, db.cy});
    // No scope in the request, so the marks decide it: Cy changes, Ann stays as built.
    EXPECT_EQ(run(db, &marked, {faReplace, "Name", "", true, "m"}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.values(db.ann, db.name), Values{"Ann Lee" + kAttr});
    EXPECT_EQ(db.values(db.cy, db.name), Values{"m"});
    // Set scope on the same marked result reaches Ann too, keeping her attribute, but not Dee.
    EXPECT_EQ(run(db, &marked, {faReplace, "Name", "", true, "s", false, FmlScope::set}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.values(db.ann, db.name), Values{"s" + kAttr});
    EXPECT_EQ(db.values(db.dee, db.name), Values{"Dee"});
    // File scope reaches Dee and the Cities record Leeds as well.
    EXPECT_EQ(run(db, &marked, {faReplace, "Name", "", true, "f", false, FmlScope::file}),
              kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.values(db.dee, db.name), Values{"f"});
    EXPECT_EQ(db.values(db.leeds, db.name), Values{"f"});
}

TEST(FmlEditorTest, HistoriesCurrentTextAndInsertionsCarryOver) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    // The current-text hook supplies "Lee", which the form puts in the find box.
    db.dlg.OnGetCurStr = [] { return std::string("Lee"); };
    std::string asked;
    // The insert hook gets the open file, the result's set, kind 1 and the record passed as
    // execute's third argument.
    db.dlg.OnInsertFunction = [&](ZTFile* file, uint32_t set, int kind, uint32_t record) {
        EXPECT_EQ(file, db.file);
        EXPECT_EQ(set, db.people);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(record, db.bob);
        return std::string("upper(Name)");
    };
    db.forms.script = [&](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        EXPECT_EQ(m.cbWhat(), "Lee");  // the current text goes where the action reads it
        EXPECT_EQ(m.cbField(), "Name");
        m.setCbBy("x-");
        // Selects "-" in "x-"; the inserted text replaces it, giving "x" plus the 11 characters of
        // "upper(Name)", so the new selection runs from 1 to 12.
        m.setBySelection(1, 2);  // "-" selected
        m.btnInsertFmlClick();
        EXPECT_EQ(m.cbBy(), "xupper(Name)");
        EXPECT_TRUE(m.formula());
        EXPECT_EQ(m.bySelStart(), 1u);  // the inserted text selected
        EXPECT_EQ(m.bySelEnd(), 12u);
        m.setCbBy("=concat(Name, \"!\")");
        m.setFormula(false);
        // An empty selection at 2 is a caret: the double-clicked field name Price goes in between
        // "=c" and "oncat".
        m.setBySelection(2, 2);
        m.setLbFieldIndex(1);  // Price
        m.lbFieldDblClick();
        EXPECT_EQ(m.cbBy(), "=cPriceoncat(Name, \"!\")");
        // The formula box is off, but the leading "=" still makes this a formula.
        m.setCbBy("=concat(Name, \"!\")");
        m.wizardFinished();
    };
    EXPECT_EQ(db.dlg.execute(&result, db.name, db.bob), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    // "Lee" replaced by the whole name with "!".
    EXPECT_EQ(db.values(db.ann, db.name), Values{"Ann Ann Lee!" + kAttr});
    db.forms.script = [&](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        // The second run shows the histories: only the finished texts were kept, not the ones
        // typed on the way.
        EXPECT_EQ(m.byCombo().items(), Values{"=concat(Name, \"!\")"});
        EXPECT_EQ(m.whatCombo().items(), Values{"Lee"});
        // The action chosen last time is offered again.
        EXPECT_EQ(m.action(), faReplace);
        m.wizardCancel();
    };
    (void)db.dlg.execute(&result, db.name, db.bob);
    ASSERT_EQ(db.dlg.byHistory().size, 1u);
    EXPECT_STREQ(db.dlg.whatHistory().data[0]->text, "Lee");
}

TEST(FmlEditorTest, ApplyKeepsTheFormOpenAndRunsAgain) {
    Database db;
    ZTResult result;
    db.setResult(&result, db.people);
    int applies = 0;
    // The hook counts each Apply and hands on to doApply, which starts the job.
    db.dlg.OnApply = [&] {
        ++applies;
        return db.dlg.doApply(nullptr);
    };
    db.forms.script = [&](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        m.setCbField("Price");
        m.setEntireTxt(true);
        m.setCbBy("=Price+1");
        m.wizardApply();
        // Apply runs the job but leaves the form open, so no modal result is set yet.
        EXPECT_EQ(m.modalResult(), kModalNone);
        // Waiting inside the script lets the second Apply read the first one's result, so 10
        // becomes 11 and then 12.
        ASSERT_TRUE(db.waitIdle());
        m.wizardApply();
        ASSERT_TRUE(db.waitIdle());
        m.wizardCancel();
    };
    // Cancel closes the form, yet both applied jobs keep their changes.
    EXPECT_EQ(db.dlg.execute(&result, 0, 0), kModalCancel);
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(db.values(db.ann, db.price), Values{"12"});
}

// ---- the job ----

// A job whose n-th write fails on the disk, that notes the threads its hooks ran on.
class FailingJob : public TZTFmlEditorApply {
  public:
    // The failing write number and the counter of hook calls on the UI thread come from the test.
    FailingJob(const TZTBatchOwner& owner, std::string message, TdlgFmlEditor* editor, int failAt,
               std::atomic<int>* onWindow)
        : TZTFmlEditorApply(owner, std::move(message), editor),
          failAt_(failAt),
          onWindow_(onWindow) {}

  protected:
    bool writing(uint32_t) override {
        // Counts hook calls made on the UI thread; the test expects none, so writing runs on
        // workers only.
        if (owner().pump.isUiThread()) ++*onWindow_;
        // At the failAt-th record a disk write failure is armed; the test clears it with
        // file4failWrite(0, 0) once the job is idle.
        if (++seen_ == failAt_) file4failWrite(0, 1);
        return true;
    }

  private:
    int failAt_;
    std::atomic<int>* onWindow_;
    int seen_ = 0;
};

TEST(FmlEditorJobTest, AFailedWriteStopsTheJobAndEveryRecordIsOldOrNew) {
    // One run per failure point, over People's three records.
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        Database db;
        std::atomic<int> onWindow{0};
        db.dlg.makeJob = [&](const TZTBatchOwner& owner, std::string message) {
            return new FailingJob(owner, std::move(message), &db.dlg, failAt, &onWindow);
        };
        ZTResult result;
        db.setResult(&result, db.people);
        // The text is left open here and read back afterwards from the shown boxes.
        db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, {}, "Error");
        EXPECT_EQ(run(db, &result, {faReplace, "Price", "", true, "7"}), kModalOk);
        ASSERT_TRUE(db.waitIdle());
        // The failure is cleared before the records are read and the file reopened.
        file4failWrite(0, 0);
        ASSERT_TRUE(db.window.dialogs.done());
        const std::string told = db.window.dialogs.shown().back().text;
        EXPECT_NE(told.find(" records were changed. The change stopped: "), std::string::npos)
            << told;
        EXPECT_EQ(onWindow.load(), 0);
        (void)db.file->open(3, false);
        int changed = 0;
        for (uint32_t id : {db.ann, db.bob, db.cy}) {
            const Values v = db.values(id, db.price);
            // Each record holds exactly one price, either its old one or "7", never a half-written
            // state.
            ASSERT_EQ(v.size(), 1u);
            changed += v[0] == "7";
        }
        // The leading number of the message must equal the records the database really holds as
        // changed.
        EXPECT_EQ(told.substr(0, told.find(' ')), std::to_string(changed));
        EXPECT_LT(changed, 3);
        EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
    }
}

// A clock the job's hooks move on, so that the job gives its lock up where the test says.
struct SteppedClock : Clock {
    // Atomic since the framework may read the time on another thread than the hook that moves it.
    std::atomic<int64_t> now{0};
    int64_t nowMs() const override { return now.load(); }
};

// In its record `overAt` the time slice ends, and with `waiter` another handle waits for the
// lock from then on; in its second record the next commit is made to fail.
class CommitFailingJob : public TZTFmlEditorApply {
  public:
    // The owner is rebuilt with the stepped clock in place of its own, keeping its pump, window,
    // jobs and timers.
    CommitFailingJob(const TZTBatchOwner& owner, SteppedClock& clock, std::string message,
                     TdlgFmlEditor* editor, int overAt, ZTFile* waiter)
        : TZTFmlEditorApply(
              TZTBatchOwner{owner.pump, owner.window, owner.jobs, owner.timers, clock},
              std::move(message), editor),
          clock_(clock),
          overAt_(overAt),
          waiter_(waiter) {}
    ~CommitFailingJob() override {
        // The other handle's lock and unlock must end before the job goes away.
        if (waited_.valid()) waited_.wait();
    }

  protected:
    bool writing(uint32_t) override {
        ++seen_;
        if (seen_ == overAt_) {
            // A 1000 ms jump ends the job's time slice at this record.
            clock_.now += 1000;
            if (waiter_) {
                // Another handle asks for the lock on its own thread; the loop below spins until
                // the job's file sees the waiter, or 20 seconds pass.
                waited_ = std::async(std::launch::async,
                                     [w = waiter_] { return w->lock(false) && w->unlock(); });
                ZTFile* mine = getBrowseTreatmentFile();
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (mine && !mine->othersWaitForLock() &&
                       std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
            }
        }
        // The second record always arms the write failure, so the next commit fails.
        if (seen_ == 2) file4failWrite(0, 1);
        return true;
    }

  private:
    SteppedClock& clock_;
    int overAt_;
    ZTFile* waiter_;
    std::future<bool> waited_;
    int seen_ = 0;
};

// The count told is what the database holds: records count as changed only once the framework
// committed them, whatever the job's own view of the time.
TEST(FmlEditorJobTest, AFailedCommitStopsTheJobAndSaysHowManyWereKept) {
    struct Case {
        int overAt;
        bool waiter;
        int kept;
    } cases[] = {
        {2, false, 0},  // the slice is over but nobody waits: no commit before the failed one
        {1, true, 1},   // the first record committed for the waiter, the second dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overAt);
        SteppedClock clock;
        Database db;
        // A second handle on the same database, used as the waiter for the lock.
        ZTFile other(db.base.c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        db.dlg.makeJob = [&](const TZTBatchOwner& owner, std::string message) {
            return new CommitFailingJob(owner, clock, std::move(message), &db.dlg, c.overAt,
                                        c.waiter ? &other : nullptr);
        };
        ZTResult result;
        db.setResult(&result, db.people);
        db.window.dialogs.expectMessageBox(
            kBoxResultOk, kBoxIconError,
            std::to_string(c.kept) +
                " records were changed. The change stopped: the database could not keep the "
                "last changes.",
            "Error");
        EXPECT_EQ(run(db, &result, {faReplace, "Price", "", true, "7"}), kModalOk);
        ASSERT_TRUE(db.waitIdle());
        file4failWrite(0, 0);
        EXPECT_TRUE(db.window.dialogs.done());
        (void)db.file->open(3, false);
        int changed = 0;
        for (uint32_t id : {db.ann, db.bob, db.cy})
            changed += db.values(id, db.price) == Values{"7"};
        // Only committed records count: none when nobody waited, one when the lock was handed over
        // after the first.
        EXPECT_EQ(changed, c.kept);
        // The views read the database again as a whole.
        ASSERT_FALSE(db.window.notices.empty());
        // The last notice names the whole file (record id 0), so views read it all again.
        EXPECT_NE(db.window.notices.back().findByID(db.file->getFileID(), 0), ZTRefreshInfo::kNone);
        EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
    }
}

TEST(FmlEditorJobTest, ACancelledJobLeavesEveryRecordOldOrNew) {
    Database db;
    struct Cancelling : TZTFmlEditorApply {
        using TZTFmlEditorApply::TZTFmlEditorApply;
        bool writing(uint32_t) override {
            // The batch is stopped at the second write, yet that record still completes: two of
            // three change.
            if (++seen == 2) stopBatch();
            return true;
        }
        int seen = 0;
    };
    db.dlg.makeJob = [&](const TZTBatchOwner& owner, std::string message) {
        return new Cancelling(owner, std::move(message), &db.dlg);
    };
    ZTResult result;
    db.setResult(&result, db.people);
    EXPECT_EQ(run(db, &result, {faReplace, "Price", "", true, "7"}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    int changed = 0;
    for (uint32_t id : {db.ann, db.bob, db.cy}) changed += db.values(id, db.price) == Values{"7"};
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

TEST(FmlEditorJobTest, ARecordDeletedMeanwhileIsSkipped) {
    Database db;
    // Bob is deleted after the job is confirmed to run but before it starts, so the job meets a
    // record that is gone.
    db.window.onConfirm = [&](JobId job, const std::string&) {
        EXPECT_TRUE(db.file->deleteRecord(db.bob, nullptr));
        static_cast<TZTBatch*>(db.window.jobs.find(job))->confirmStart();
        return true;
    };
    ZTResult result;
    db.markedResult(&result, {db.ann, db.bob, db.cy}, {db.ann, db.bob, db.cy});
    EXPECT_EQ(run(db, &result, {faReplace, "Price", "", true, "7"}), kModalOk);
    ASSERT_TRUE(db.waitIdle());
    EXPECT_EQ(db.values(db.ann, db.price), Values{"7"});
    EXPECT_EQ(db.values(db.cy, db.price), Values{"7"});
    // The deleted Bob reads back with no Price value at all.
    EXPECT_TRUE(db.values(db.bob, db.price).empty());
    EXPECT_TRUE(dbcheck::checkDatabase(db.base).sound());
}

}  // namespace
