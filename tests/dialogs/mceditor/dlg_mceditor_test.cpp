// The macro editor and its command wizard driven by scripts: what the editor shows and stores,
// where a text that does not compile puts the caret and what it says, the characters and
// databases it refuses, its menus, and the text the wizard builds for each command.
#include "dialogs/mceditor/dlg_mceditor.h"

#include <gtest/gtest.h>

#include "macros/mc_text.h"
#include "mceditor_fixture.h"
#include "platform_qt/dialogs.h"

namespace {

using namespace qv;
using mceditor::Fixture;

struct MCEditorTest : Fixture {
    // The editor uses the fixture's scripted dialogs and forms, so each forms.editor script plays
    // the user.
    TdlgMCEditor dlg{dialogs};
    MCEditorTest() { dlg.setForms(&forms); }
};

TEST_F(MCEditorTest, ShowsTheTextAndOkStoresTheChangedOne) {
    std::string shown;
    forms.editor = [&](TfrmDlgMCEditorModel& f) {
        shown = f.text();
        f.setText("\"Hello\"<Return>\n<Field:Town>\"!\"");
        f.wizardOK();
    };
    // execute returns true only when OK stored the text.
    EXPECT_TRUE(dlg.execute(macro.get(), source));
    EXPECT_EQ(shown, "\"Hello\"<Return>\n<Field:Town>");
    // The stored form has \r\n where the editor showed and took \n.
    EXPECT_EQ(storedText(), "\"Hello\"<Return>\r\n<Field:Town>\"!\"");

    // Cancel stores nothing.
    forms.editor = [](TfrmDlgMCEditorModel& f) {
        f.setText("\"Bye\"");
        f.wizardCancel();
    };
    EXPECT_FALSE(dlg.execute(macro.get(), source));
    EXPECT_EQ(storedText(), "\"Hello\"<Return>\r\n<Field:Town>\"!\"");
}

TEST_F(MCEditorTest, AFailedCompileSaysWhereAndWhyPlacesTheCaretAndStoresNothing) {
    // line and column are what the message reports; caret is where the editor puts the cursor,
    // which in every case is the start of that line plus column minus 1.
    struct Case {
        std::string text;
        int line, column, caret;
        const char* reason;
    };
    const Case cases[] = {
        {"\"Hello\"<Return>\n<Field:Nope>", 2, 2, 17, mcreason::kUnknownField},
        {"\"Hello\"\n\n  <If:Town=\"a\">", 3, 3, 11, mcreason::kOpenIf},
        {"<Delay:0>", 1, 2, 1, mcreason::kDelayZero},
        {"\"é\" x", 1, 6, 5, mcreason::kOutsideQuotes},
    };
    for (const Case& c : cases) {
        const std::string message = "Compilation error at line " + std::to_string(c.line) +
                                    ", column " + std::to_string(c.column) + ": " + c.reason;
        // Each case queues its own error box before the editor runs.
        dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, message, "Error");
        int caret = -1, modal = -1;
        forms.editor = [&](TfrmDlgMCEditorModel& f) {
            f.setText(c.text);
            f.wizardOK();
            caret = f.caret();
            modal = f.modalResult();
        };
        EXPECT_FALSE(dlg.execute(macro.get(), source)) << c.text;
        EXPECT_EQ(caret, c.caret) << c.text;
        EXPECT_EQ(modal, kModalNone) << c.text;  // the editor stays
    }
    // None of the failed runs changed the fixture's starting text.
    EXPECT_EQ(storedText(), "\"Hello\"<Return>\r\n<Field:Town>");
}

TEST_F(MCEditorTest, RefusesCharactersTheStoredTextLacksAndReadOnlyDatabases) {
    // Unstorable characters are listed once each in order of first appearance, though the arrow
    // occurs twice in the text.
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, "These characters cannot be stored: →✓",
                             "Error");
    forms.editor = [](TfrmDlgMCEditorModel& f) {
        f.setText("\"a → b ✓ →\"");
        f.wizardOK();
    };
    EXPECT_FALSE(dlg.execute(macro.get(), source));

    // Windows-1252 characters are stored as such.
    forms.editor = [](TfrmDlgMCEditorModel& f) {
        f.setText("\"Zoë €\"");
        f.wizardOK();
    };
    EXPECT_TRUE(dlg.execute(macro.get(), source));
    // Each of those characters is stored as a single byte.
    EXPECT_EQ(storedText(), "\"Zo\xEB \x80\"");

    // Without the access that lets macros change, or on a read-only database: a message,
    // nothing stored.
    const std::string refused =
        "The macro cannot be changed: the database is read-only or does not allow changing "
        "macros.";
    forms.editor = [](TfrmDlgMCEditorModel& f) {
        f.setText("\"Bye\"");
        f.wizardOK();
    };
    // First refusal: every access bit except the one for macros.
    db.file().setAccess(access_bit::kAll & ~access_bit::kMacros);
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, refused, "Error");
    EXPECT_FALSE(dlg.execute(macro.get(), source));
    // The reopen must really be read-only, so the second refusal comes from that and not from
    // access, which is restored to all.
    ASSERT_EQ(db.file().open(3 | kOpenReadOnly, false) & kOpenReadOnly, kOpenReadOnly);
    db.file().setAccess(access_bit::kAll);
    dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, refused, "Error");
    EXPECT_FALSE(dlg.execute(macro.get(), source));
    EXPECT_EQ(storedText(), "\"Zo\xEB \x80\"");
}

TEST_F(MCEditorTest, MenusOfferCommandsAndKeysAndTheWizardAnswers) {
    TfrmDlgMCEditorModel f(dialogs);
    std::vector<std::string> commands;
    // The command menu holds ids, turned into names here; Focus and Balloons are absent from it
    // although the wizard still builds them below.
    for (int i : f.commandMenu()) commands.push_back(MCCommandList::getName(i));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Focus"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Balloons"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Keyboard break"), 1);
    const std::vector<int> keys = f.keyMenu();
    EXPECT_NE(std::find(keys.begin(), keys.end(), 116), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), 'A'), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), 100), keys.end());  // keypad 4
    // keyText gives a modifier such as 17 as a prefix and a plain key such as 116 in angle
    // brackets.
    EXPECT_EQ(f.keyText(17), "Ctrl-");
    EXPECT_EQ(f.keyText(116), "<F5>");
    EXPECT_EQ(f.macroText("Other"), "<Macro:Other>");

    // A command chosen runs the wizard for it; Cancel inserts nothing.
    forms.editor = [&](TfrmDlgMCEditorModel& e) {
        // The prop script is set inside the editor script because commandText runs the command
        // wizard while the editor is open.
        forms.prop = [](TfrmDlgMCPropModel& p) {
            EXPECT_EQ(p.label(), "Delay:");
            EXPECT_TRUE(p.setEditText("500"));
            p.wizardOK();
        };
        EXPECT_EQ(e.commandText(MCCommandList::kDelay), "<Delay:500>");
        forms.prop = [](TfrmDlgMCPropModel& p) { p.wizardCancel(); };
        // A cancelled wizard gives an empty string, so nothing is inserted.
        EXPECT_EQ(e.commandText(MCCommandList::kField), "");
        e.wizardCancel();
    };
    // The editor itself is cancelled, so execute returns false.
    EXPECT_FALSE(dlg.execute(macro.get(), source));
}

struct MCPropTest : Fixture {
    TfrmDlgMCPropModel f{dialogs};
    TdlgMCProp dlg{dialogs};
    MCPropTest() { dlg.setForms(&forms); }
};

TEST_F(MCPropTest, GetCodeByCommand) {
    // Each case fills the wizard's inputs for one command: list choice, edit text, operator, value
    // and the Else box, and gives the code expected.
    struct Case {
        int kind;
        std::string choice, edit;
        int op;
        std::string value;
        bool withElse;
        const char* code;
    };
    const Case cases[] = {
        {MCCommandList::kInverseFocus, "", "", 0, "", false, "<Inverse focus>"},
        {MCCommandList::kKeyboardBreak, "Ctrl-'Q'", "", 0, "", false, "<Keyboard break:Ctrl-'Q'>"},
        {MCCommandList::kField, "Town", "", 0, "", false, "<Field:Town>"},
        {MCCommandList::kFieldName, "Town", "", 0, "", false, "<Field name:Town>"},
        {MCCommandList::kLink, "Firm", "", 0, "", false, "<Link:Firm>"},
        {MCCommandList::kReturnLink, "", "", 0, "", false, "<Return link>"},
        {MCCommandList::kMacro, "Greet", "", 0, "", false, "<Macro:Greet>"},
        {MCCommandList::kApplication, "", "Notes", 0, "", false, "<Application:Notes>"},
        {MCCommandList::kFocus, "", "Key sink", 0, "", false, "<Focus:Key sink>"},
        {MCCommandList::kDelay, "", "500", 0, "", false, "<Delay:500>"},
        {MCCommandList::kBalloons, "", "Hi", 0, "", false, "<Balloons:\"Hi\">"},
        {MCCommandList::kIf, "Town", "", 0, "Paris", true, "<If:Town=\"Paris\">\n<Else>\n<EndIf>"},
        {MCCommandList::kIf, "Town", "", 1, "", false, "<If:Town#\"\">\n<EndIf>"},
        {MCCommandList::kLoop, "!More(field)", "", 0, "", false,
         "<Loop>\n<If:!More(field)> <BreakLoop> <EndIf>\n<EndLoop>"},
        {MCCommandList::kEndLoop, "", "", 0, "", false, "<EndLoop>"},
        {MCCommandList::kElse, "", "", 0, "", false, "<Else>"},
        {MCCommandList::kEndIf, "", "", 0, "", false, "<EndIf>"},
        {MCCommandList::kBreakLoop, "", "", 0, "", false, "<BreakLoop>"},
        {MCCommandList::kQuit, "", "", 0, "", false, "<Quit>"},
    };
    for (const Case& c : cases) {
        f.resetCommand(c.kind);
        f.setChoice(c.choice);
        // Only commands with an edit field set one, and setEditText must accept it.
        if (!c.edit.empty()) {
            EXPECT_TRUE(f.setEditText(c.edit));
        }
        f.setOperator(c.op);
        f.setValue(c.value);
        f.setWithElse(c.withElse);
        EXPECT_EQ(f.getCode(c.kind), c.code) << c.code;
        // preview shows the same code getCode returns.
        EXPECT_EQ(f.preview(), c.code);
    }
    // What the wizard builds compiles.
    std::string all;
    // Else, EndIf, BreakLoop and EndLoop appear inside the complete blocks the If and Loop cases
    // produce, so only those blocks are joined; Link is left out too.
    for (const Case& c : cases)
        if (c.kind != MCCommandList::kLink && c.kind != MCCommandList::kElse &&
            c.kind != MCCommandList::kEndIf && c.kind != MCCommandList::kBreakLoop &&
            c.kind != MCCommandList::kEndLoop)
            all += boxToMacroText(c.code);
    // -1 is the result expected for text with no error.
    EXPECT_EQ(macro->isErrorCompilation(all), -1) << all;
}

TEST_F(MCPropTest, PanelsListsAndTheirChecks) {
    // Opening on a Field command shows the list panel with the source's fields and the first one
    // chosen.
    f.execute(MCCommandList::kField, &db.file(), source, nullptr);
    EXPECT_EQ(f.panel(), TfrmDlgMCPropModel::Panel::kList);
    EXPECT_EQ(f.label(), "Field name:");
    EXPECT_EQ(f.list(), source.fields);
    EXPECT_EQ(f.choice(), "Name");  // the first is chosen

    f.resetCommand(MCCommandList::kFieldName);
    EXPECT_EQ(f.list(), (std::vector<std::string>{"Name", "Town"}));  // the database's
    f.resetCommand(MCCommandList::kMacro);
    EXPECT_EQ(f.label(), "Macro name:");
    EXPECT_EQ(f.list(), source.macros);
    f.resetCommand(MCCommandList::kLoop);
    EXPECT_EQ(f.label(), "Exit condition:");
    EXPECT_EQ(f.list(), (std::vector<std::string>{"More(field)", "!More(field)", "More(link)",
                                                  "!More(link)"}));
    f.resetCommand(MCCommandList::kIf);
    EXPECT_EQ(f.panel(), TfrmDlgMCPropModel::Panel::kIf);
    EXPECT_EQ(f.label(), "Condition:");

    // Delay: digits only; OK off for empty or 0.
    f.resetCommand(MCCommandList::kDelay);
    EXPECT_EQ(f.panel(), TfrmDlgMCPropModel::Panel::kDelay);
    EXPECT_FALSE(f.okEnabled());
    // "00" is accepted as digits but its value is zero, so OK stays off and applying fails.
    EXPECT_TRUE(f.setEditText("00"));
    EXPECT_FALSE(f.okEnabled());
    EXPECT_FALSE(f.doApply(nullptr));
    // A non-digit is refused outright and the previous text "00" is kept.
    EXPECT_FALSE(f.setEditText("12a"));
    EXPECT_EQ(f.editText(), "00");
    EXPECT_TRUE(f.setEditText("250"));
    EXPECT_TRUE(f.okEnabled());
}

TEST_F(MCPropTest, KeyboardBreakTakesTheCapturedKey) {
    int captures = 0;
    // Counting calls to getKey checks that defining a key asks the source exactly once.
    source.getKey = [&] { ++captures; };
    forms.prop = [&](TfrmDlgMCPropModel& p) {
        EXPECT_EQ(p.panel(), TfrmDlgMCPropModel::Panel::kKey);
        EXPECT_EQ(p.label(), "Keyboard break:");
        EXPECT_NE(std::find(p.list().begin(), p.list().end(), "F5"), p.list().end());
        EXPECT_FALSE(p.okEnabled());
        ASSERT_TRUE(p.canDefineKey());
        p.defineKey();
        EXPECT_TRUE(p.capturing());
        // The captured key ends capturing and goes straight into the preview.
        dlg.transfertKey("Ctrl-Shift-'G'");
        EXPECT_FALSE(p.capturing());
        EXPECT_EQ(p.preview(), "<Keyboard break:Ctrl-Shift-'G'>");
        p.wizardOK();
    };
    EXPECT_EQ(dlg.execute(MCCommandList::kKeyboardBreak, &db.file(), source),
              "<Keyboard break:Ctrl-Shift-'G'>");
    EXPECT_EQ(captures, 1);
}

}  // namespace
