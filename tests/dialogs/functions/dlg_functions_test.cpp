// "Insert function" driven by scripts over a database made through the engine: the calls it
// builds from what is typed, the values it shows on the current record, the field references
// it inserts, the description, the history, and the texts it refuses.
#include "dialogs/functions/dlg_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/db_builder.h"
#include "support/fake_timers.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"

namespace {

using jobwindow::ScriptedForms;
using namespace qv;
using Form = TfrmDlgFunctionsModel;

// People (Name, Price, Town): Smith, 10, a link to the place Lyon; fields E-mail and Len too.
struct FunctionsDialogTest : testing::Test {
    // Declared first because members initialise in declaration order: db is built inside this
    // directory, and the set and record members below need db to exist.
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Contacts"};
    // Any message box that the code shows without a script reports a test failure naming it, so an
    // unexpected warning cannot pass silently.
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    ScriptedForms forms;
    TdlgFunctions dlg{dialogs};
    uint32_t people = db.set("People", {"Name", "Price", "Town"});
    uint32_t places = db.set("Places", {"Name"});
    // Lyon is made before smith so that SetUp can link smith's Town to it. E-mail and Len are not
    // in the People field list, yet they are stored on the record.
    uint32_t lyon = db.record({{"Name", "Lyon"}}, {places});
    uint32_t smith = db.record(
        {{"Name", "Smith"}, {"Price", "10"}, {"E-mail", "smith@example.org"}, {"Len", "long"}},
        {people});

    // The dialog shows its form through forms, so each test sets forms.script before it calls
    // execute.
    FunctionsDialogTest() { dlg.setForms(&forms); }
    // The link and the builder's state are checked here, where ASSERT_TRUE can stop the test,
    // rather than in the member initialisers.
    void SetUp() override {
        ASSERT_TRUE(db.link(smith, "Town", lyon));
        ASSERT_TRUE(db.ok()) << db.error();
    }
    // After every test, the scripted dialogs must report done.
    void TearDown() override { EXPECT_TRUE(dialogs.done()); }

    // Runs the dialog on the record with the script; the call text it returns.
    std::string run(uint32_t recordID, const std::function<void(Form&)>& script) {
        // Casts the generic form model to the functions form, so that scripts can reach that
        // form's own members.
        forms.script = [&](TDlgFormModel& form) { script(static_cast<Form&>(form)); };
        // The third argument is the kind of function listed: kind 2 lists nothing. The dialog
        // returns the call it built, or "" when cancelled.
        return dlg.execute(&db.file(), people, 1, recordID);
    }
};

// Selects a function by the position of its name in functionNames. ASSERT_NE inside a void helper
// returns only from choose, so the script goes on after an unknown name, with the failure
// recorded.
void choose(Form& f, const std::string& name) {
    const std::vector<std::string> names = f.functionNames();
    const auto it = std::find(names.begin(), names.end(), name);
    ASSERT_NE(it, names.end()) << name;
    f.selectFunction(int(it - names.begin()));
}

// Types each box's text and leaves it, as the user does.
void fill(Form& f, const std::vector<std::string>& texts) {
    // Box numbers start at 1, so texts[i] goes to box i+1. Leaving each box is what quotes plain
    // text or wraps odd field names, as paramText shows afterwards.
    for (size_t i = 0; i < texts.size(); ++i) {
        f.setParamText(int(i) + 1, texts[i]);
        f.leaveParam(int(i) + 1);
    }
}

TEST_F(FunctionsDialogTest, CallsAndTheirValuesOnTheCurrentRecord) {
    // The boxes are compared only for non-empty typed text. The values and the result are what the
    // form shows for smith's record.
    struct Case {
        const char* function;
        std::vector<std::string> typed;
        std::vector<std::string> boxes;   // as left
        std::vector<std::string> values;  // the boxes' current values
        const char* call;
        const char* result;
    };
    // Traced: "a" in +'s first box is quoted on leaving, so "a"+2 joins as text to a2. 1+2 in *'s
    // box is wrapped in parentheses, giving (1+2)*3 = 9, but the already bracketed (1+2) in concat
    // is not wrapped again. round(Price*1.1,2) with Price 10 gives 11.
    const std::vector<Case> cases = {
        {"len", {"Smith"}, {"\"Smith\""}, {"Smith"}, "len(\"Smith\")", "5"},
        // A field's name in another case stays bare: the formula reads it as that field.
        {"len", {"name"}, {"name"}, {"Smith"}, "len(name)", "5"},
        {"+", {"3", "4"}, {"3", "4"}, {"3", "4"}, "3+4", "7"},
        {"+", {"a", "2"}, {"\"a\"", "2"}, {"a", "2"}, "\"a\"+2", "a2"},
        {"mid",
         {"Name", "2", "3"},
         {"Name", "2", "3"},
         {"Smith", "2", "3"},
         "mid(Name,2,3)",
         "mit"},
        {"/", {"7", "0"}, {"7", "0"}, {"7", "0"}, "7/0", "ERROR"},
        {"len", {"\"abc"}, {"\"abc"}, {"ERROR"}, "len(\"abc)", "ERROR"},
        // Backslashes stay the user's inside the quotes.
        {"lower",
         {"C:\\temp\\"},
         {"\"C:\\\\temp\\\\\""},
         {"C:\\temp\\"},
         "lower(\"C:\\\\temp\\\\\")",
         "c:\\temp\\"},
        // An operator's box is computed first, as its value shows.
        {"*", {"1+2", "3"}, {"1+2", "3"}, {"3", "3"}, "(1+2)*3", "9"},
        {"-",
         {"Price", "\"a\"&\"b\""},
         {"Price", "\"a\"&\"b\""},
         {"10", "ERROR"},
         "Price-(\"a\"&\"b\")",
         "ERROR"},
        {"concat", {"(1+2)", "x"}, {"(1+2)", "\"x\""}, {"3", "x"}, "concat((1+2),\"x\")", "3x"},
        // Names that compile to something else go in through field().
        {"upper",
         {"E-mail"},
         {"field(\"E-mail\")"},
         {"smith@example.org"},
         "upper(field(\"E-mail\"))",
         "SMITH@EXAMPLE.ORG"},
        {"len", {"len"}, {"field(\"Len\")"}, {"long"}, "len(field(\"Len\"))", "4"},
        // An empty box is the empty text in the call.
        {"concat", {"", "x"}, {"\"\"", "\"x\""}, {"", "x"}, "concat(\"\",\"x\")", "x"},
        {"round", {"Price*1.1", "2"}, {"Price*1.1", "2"}, {"11", "2"}, "round(Price*1.1,2)", "11"},
    };
    for (const Case& c : cases) {
        // All cases share one test, so each failure is tagged with its function and call.
        SCOPED_TRACE(std::string(c.function) + " " + c.call);
        // Each case opens the dialog afresh on smith, so no box text carries over from the
        // previous case.
        const std::string call = run(smith, [&](Form& f) {
            choose(f, c.function);
            fill(f, c.typed);
            for (size_t i = 0; i < c.typed.size(); ++i) {
                // An empty typed box skips the text check, but its value is still compared: in
                // concat it is the empty text.
                if (!c.typed[i].empty()) {
                    EXPECT_EQ(f.paramText(int(i) + 1), c.boxes[i]);
                }
                EXPECT_EQ(f.paramValue(int(i) + 1), c.values[i]);
            }
            EXPECT_EQ(f.result(), c.result);
            // OK closes the form, and the call it built is what run returns.
            f.wizard().btnOKClick();
        });
        EXPECT_EQ(call, c.call);
    }
}

TEST_F(FunctionsDialogTest, ValuesFollowTheTypingAndNeverWrite) {
    // Both counters are taken before the dialog runs, so the end of the test can show that the
    // trial evaluations, autolink's included, changed nothing in the file.
    const uint32_t changes = db.file().getChangeCount();
    const uint64_t writes = db.file().localWrites();
    const std::string call = run(smith, [&](Form& f) {
        choose(f, "len");
        // While typed, a text shows as the text it will be.
        f.setParamText(1, "Smith");
        EXPECT_EQ(f.paramText(1), "Smith");
        EXPECT_EQ(f.paramValue(1), "Smith");
        EXPECT_EQ(f.result(), "5");
        // A link the call would make shows nothing, and nothing is linked.
        choose(f, "autolink");
        fill(f, {"\"People\"", "\"Name\"", "Smith"});
        EXPECT_EQ(f.paramValue(3), "Smith");
        // The result of autolink stays empty, so nothing is linked during the trial.
        EXPECT_EQ(f.result(), "");
        // Apply builds callText without closing the form; OK then returns that same call.
        f.wizard().btnApplyClick();
        EXPECT_EQ(f.callText(), "autolink(\"People\",\"Name\",\"Smith\")");
        f.wizard().btnOKClick();
    });
    EXPECT_EQ(call, "autolink(\"People\",\"Name\",\"Smith\")");
    EXPECT_EQ(db.file().getChangeCount(), changes);
    EXPECT_EQ(db.file().localWrites(), writes);
}

TEST_F(FunctionsDialogTest, ABurstOfKeysIsEvaluatedOnceItEnds) {
    FakeTimerService timers;
    // A second dialog driven by fake timers, so the trial delay can be stepped without waiting. It
    // shares forms and dialogs with the fixture.
    TdlgFunctions slow(dialogs, &timers);
    slow.setForms(&forms);
    forms.script = [&](TDlgFormModel& form) {
        auto& f = static_cast<Form&>(form);
        choose(f, "len");
        // Three keys, each half a delay apart. After 1.5 delays nothing has been evaluated, so
        // each key restarted the wait rather than the first one firing at one delay.
        for (const char* typed : {"S", "Sm", "Smi"}) {
            f.setParamText(1, typed);
            timers.advance(Form::kTrialDelayMs / 2);
        }
        EXPECT_TRUE(f.trialPending());
        EXPECT_EQ(f.paramValue(1), "");
        // One full delay after the last key fires a single evaluation of the last text, Smi, whose
        // length is 3.
        timers.advance(Form::kTrialDelayMs);
        EXPECT_FALSE(f.trialPending());
        EXPECT_EQ(f.paramValue(1), "Smi");
        EXPECT_EQ(f.result(), "3");
        // Leaving the box does not wait.
        f.setParamText(1, "Smit");
        f.leaveParam(1);
        EXPECT_EQ(f.paramValue(1), "Smit");
        f.wizard().btnCancelClick();
    };
    EXPECT_EQ(slow.execute(&db.file(), people, 1, smith), "");
}

TEST_F(FunctionsDialogTest, FieldsDoubleClickedGoInAtTheSelectionOfTheBoxLastLeft) {
    run(smith, [&](Form& f) {
        ASSERT_TRUE(f.fieldsEnabled());
        // Returns a field's row in the fields list, or names.size() when the field is absent.
        auto row = [&](const char* name) {
            const std::vector<std::string>& names = f.fields().names();
            return int(std::find(names.begin(), names.end(), name) - names.begin());
        };
        choose(f, "concat");
        int box = 0;
        size_t caret = 0;
        // Box 1 after a function was chosen.
        ASSERT_TRUE(f.insertField(row("E-mail"), 0, 0, &box, &caret));
        EXPECT_EQ(box, 1);
        EXPECT_EQ(f.paramText(1), "field(\"E-mail\")");
        EXPECT_EQ(caret, f.paramText(1).size());
        EXPECT_EQ(f.paramValue(1), "smith@example.org");
        // In place of box 2's selection "xx".
        fill(f, {"", "1+xx"});
        // The arguments 2 and 4 select the "xx" of "1+xx". Box 2 was the last box left by fill, so
        // Town replaces that selection: "1+Town", with the caret at 2+4 = 6. Its value joins 1
        // with the linked Lyon.
        ASSERT_TRUE(f.insertField(row("Town"), 2, 4, &box, &caret));
        EXPECT_EQ(box, 2);
        EXPECT_EQ(f.paramText(2), "1+Town");
        EXPECT_EQ(caret, 6u);
        EXPECT_EQ(f.paramValue(2), "1Lyon");
        f.wizard().btnCancelClick();
    });
}

TEST_F(FunctionsDialogTest, WithoutARecordNothingIsComputed) {
    const std::string noRecord = "No record selected";
    // Both 0 and an ID with no record behind it count as no record.
    for (uint32_t recordID : {0u, 999999u}) {
        SCOPED_TRACE(recordID);
        run(recordID, [&](Form& f) {
            // As it opens, whatever the function.
            EXPECT_EQ(f.functionNames()[size_t(f.selectedFunction())], "+");
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.paramValue(i), noRecord);
            EXPECT_EQ(f.result(), noRecord);
            choose(f, "mid");
            fill(f, {"Name", "1", "2"});
            EXPECT_FALSE(f.hasRecord());
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.paramValue(i), noRecord);
            EXPECT_EQ(f.result(), noRecord);
            f.wizard().btnCancelClick();
        });
    }
    // Without a set the fields cannot be picked.
    forms.script = [&](TDlgFormModel& form) {
        EXPECT_FALSE(static_cast<Form&>(form).fieldsEnabled());
        form.wizardCancel();
    };
    // Set 0 means no set, so the fields list is disabled; wizardCancel makes execute return "".
    EXPECT_EQ(dlg.execute(&db.file(), 0, 1, smith), "");
}

TEST_F(FunctionsDialogTest, HostileBoxesShowErrorAndRunNothing) {
    std::string nested = "1";
    // Builds 201 nested len calls around 1.
    for (int i = 0; i < 201; ++i) nested = "len(" + nested + ")";
    // Four texts: 10000 characters, unbalanced opening brackets, deep nesting, and a comma with a
    // close bracket that would end len's call early if the text went in bare.
    const std::vector<std::string> boxes = {std::string(10000, 'x'), "((((", nested, "1,2)"};
    const uint32_t changes = db.file().getChangeCount();
    run(smith, [&](Form& f) {
        choose(f, "len");
        for (const std::string& text : boxes) {
            SCOPED_TRACE(text.substr(0, 20));
            fill(f, {text});
            EXPECT_EQ(f.paramValue(1), "ERROR");
            EXPECT_EQ(f.result(), "ERROR");
        }
        f.wizard().btnCancelClick();
    });
    // The change count is unchanged, so none of these texts ran anything that writes.
    EXPECT_EQ(db.file().getChangeCount(), changes);
}

TEST_F(FunctionsDialogTest, TheStoredTextIsWhatRunsAndWhatItCannotHoldIsRefused) {
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                             "These characters cannot be stored: \u2192\u2603", "Warning");
    const std::string call = run(smith, [&](Form& f) {
        choose(f, "concat");
        fill(f, {"Zo\u00eb \u20ac", "a\u2192b\u2603\u2192"});
        EXPECT_EQ(f.paramText(1), "\"Zo\u00eb \u20ac\"");
        EXPECT_EQ(f.paramValue(1), "Zo\u00eb \u20ac");
        // Box 2's value already shows the same message before any OK.
        EXPECT_EQ(f.paramValue(2), "These characters cannot be stored: \u2192\u2603");
        EXPECT_EQ(f.paramText(2), "a\u2192b\u2603\u2192");
        // Refused on apply: the form stays, nothing is built or kept.
        f.wizard().btnOKClick();
        // kModalNone means the form is still open after the refused OK.
        EXPECT_EQ(f.modalResult(), kModalNone);
        EXPECT_EQ(f.callText(), "");
        // With box 2 replaced by a character that can be stored, the second OK succeeds.
        f.setParamText(2, "\u00e9");
        f.wizard().btnOKClick();
    });
    EXPECT_EQ(call, "concat(\"Zo\u00eb \u20ac\",\"\u00e9\")");
    // The history keeps the stored bytes.
    ASSERT_EQ(dlg.history().size, 2u);
    EXPECT_STREQ(dlg.history()[0]->text, "\"\xE9\"");
    EXPECT_STREQ(dlg.history()[1]->text, "\"Zo\xEB \x80\"");
}

TEST_F(FunctionsDialogTest, TheHistoryOpensEveryListAndKeepsTenNewestFirst) {
    // Twelve runs, each adding Price and a different quoted text, so the history must drop its
    // oldest entries to stay at 10.
    for (int n = 1; n <= 12; ++n) {
        run(smith, [&](Form& f) {
            choose(f, "round");
            fill(f, {"Price", "x" + std::to_string(n)});
            f.wizard().btnOKClick();
        });
    }
    // Only the function's own non-empty boxes count.
    const std::string call = run(smith, [&](Form& f) {
        for (int i = 1; i <= 3; ++i) {
            // Each box's list opens from the same shared history: 10 items, "x12" first, and Price
            // only once however often it was used.
            const std::vector<std::string>& items = f.paramList(i).items();
            ASSERT_EQ(items.size(), 10u);
            EXPECT_EQ(items[0], "\"x12\"");
            EXPECT_EQ(items[1], "\"x11\"");
            EXPECT_EQ(std::count(items.begin(), items.end(), "Price"), 1);
        }
        choose(f, "len");
        // Box 2 is not one of len's boxes, so its text is neither part of the call nor added to
        // the history.
        f.setParamText(2, "ignored");
        fill(f, {"Smith"});
        f.wizard().btnOKClick();
    });
    EXPECT_EQ(call, "len(\"Smith\")");
    EXPECT_STREQ(dlg.history()[0]->text, "\"Smith\"");
    // Still 10: "Smith" went on top and the oldest entry was dropped.
    EXPECT_EQ(dlg.history().size, 10u);
    run(smith, [&](Form& f) {
        EXPECT_EQ(f.paramList(1).items().front(), "\"Smith\"");
        EXPECT_EQ(f.paramList(3).items().front(), "\"Smith\"");
        choose(f, "len");
        // An empty box adds nothing, so the size and the top entry both stay as they were.
        f.wizard().btnOKClick();  // an empty box adds nothing
    });
    EXPECT_EQ(dlg.history().size, 10u);
    EXPECT_STREQ(dlg.history()[0]->text, "\"Smith\"");
}

TEST_F(FunctionsDialogTest, CancelGivesNothingEvenAfterApply) {
    // Apply had built the call, yet cancel still makes execute return "".
    EXPECT_EQ(run(smith,
                  [&](Form& f) {
                      choose(f, "upper");
                      fill(f, {"Name"});
                      f.wizard().btnApplyClick();
                      EXPECT_EQ(f.callText(), "upper(Name)");
                      f.wizard().btnCancelClick();
                  }),
              "");
}

TEST_F(FunctionsDialogTest, DescriptionsNameTheFunctionsOwnParametersInBold) {
    struct Case {
        const char* function;
        std::vector<TextRun> head;  // the description's first runs
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"<",
         {{"text1", true}, {" < ", false}, {"text2", true}, {"\n\nReturns a value", false}},
         {"text1", "text2", ""}},
        {"*", {{"value1", true}, {" * ", false}, {"value2", true}}, {"value1", "value2", ""}},
        {"round",
         {{"round(", false}, {"value", true}, {", ", false}, {"digits", true}, {")\n\n", false}},
         {"value", "digits", ""}},
        {"if",
         {{"if(", false},
          {"logical_test", true},
          {", ", false},
          {"value_if_true", true},
          {", ", false},
          {"value_if_false", true}},
         {"logical_test", "value_if_true", "value_if_false"}},
    };
    run(smith, [&](Form& f) {
        // Kind 1 lists 21 functions, with + first and selected as the form opens.
        EXPECT_EQ(f.functionNames().size(), 21u);
        EXPECT_EQ(f.functionNames().front(), "+");
        EXPECT_EQ(f.selectedFunction(), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.function);
            choose(f, c.function);
            const std::vector<TextRun>& runs = f.description();
            ASSERT_GE(runs.size(), c.head.size());
            for (size_t r = 0; r < c.head.size(); ++r) {
                EXPECT_EQ(runs[r].bold, c.head[r].bold) << r;
                // Only a prefix of each run is compared, since the runs may go on with more text.
                EXPECT_EQ(runs[r].text.substr(0, c.head[r].text.size()), c.head[r].text) << r;
            }
            for (int i = 1; i <= 3; ++i) {
                EXPECT_EQ(f.paramLabel(i), c.labels[size_t(i - 1)]);
                // A box is enabled exactly when the function gives it a label: if uses three, the
                // operators and round use two.
                EXPECT_EQ(f.paramEnabled(i), !c.labels[size_t(i - 1)].empty());
            }
        }
        // The rest of the text stays as written.
        choose(f, "-");
        EXPECT_EQ(f.description().back().text, "value1");
        f.wizard().btnCancelClick();
    });
    // Any other kind lists nothing.
    forms.script = [&](TDlgFormModel& form) {
        EXPECT_TRUE(static_cast<Form&>(form).functionNames().empty());
        EXPECT_EQ(static_cast<Form&>(form).getFct(), "");
        form.wizardCancel();
    };
    // Kind 2 lists no functions and gives an empty getFct.
    EXPECT_EQ(dlg.execute(&db.file(), people, 2, smith), "");
}

}  // namespace
