// The macro user interface over a real manager and database: the menus it offers, the
// properties dialog driven by a script, the prompts and the answers it gives the engine.
#include "dialogs/macros/dlg_macros.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dialogs/macros/macro_desk.h"
#include "support/db_builder.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/commands/menu_table.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/search/ztresult.h"

namespace {

using namespace qv;

// The windows beside the dialog, noting what they were asked and answering from a script.
struct FakeWindows : MacroWindows {
    // Every prompt shown, in the order shown.
    std::vector<MCPrompt> prompts;
    std::vector<int> answers;  // in order; Cancel when none is left
    std::vector<std::string> hints;
    bool hintShown = false;
    bool trayShown = false;
    bool trayWanted = false;
    // The image of the last showTray call.
    TrayImage image = TrayImage::macro;
    std::string tip;
    std::function<void(ZTMenuModel&)> popup;
    // Returned as the foreground window, so tests can control which target the dialog notes.
    uintptr_t foreground = 0;

    // Records the prompt and pops the front answer. An empty queue answers kCancel, so a test that
    // queues too few answers sees Cancel.
    int showMessage(const MCPrompt& p) override {
        prompts.push_back(p);
        if (answers.empty()) return mc_button::kCancel;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void hideMessage() override {}
    void showHint(const std::string& text) override {
        hints.push_back(text);
        hintShown = true;
    }
    void hideHint() override { hintShown = false; }
    void showTray(TrayImage i, const std::string& t, bool wanted) override {
        trayShown = true;
        image = i;
        tip = t;
        trayWanted = wanted;
    }
    void hideTray() override { trayShown = false; }
    bool showBalloon(const std::string&, const std::string&) override { return false; }
    // Stands in for a shown popup by running the test's hook on the menu model.
    void showPopup(ZTMenuModel& menu) override {
        if (popup) popup(menu);
    }
    uintptr_t foregroundWindow() override { return foreground; }
    // Only handle 0 counts as the program's own, so any nonzero foreground value is an outside
    // window.
    bool isOwnWindow(uintptr_t window) override { return window == 0; }
};

// Runs each shown form through the test's script.
struct Forms : DialogForms {
    std::function<void(TfrmDlgMacrosModel&)> script;
    int shown = 0;
    // Counts the forms shown and casts each one to the macro properties model, the only form this
    // fixture serves.
    int showModal(TDlgFormModel& form) override {
        ++shown;
        if (script) script(static_cast<TfrmDlgMacrosModel&>(form));
        // A script that leaves no modal result reads as Cancel.
        return form.modalResult() == kModalNone ? kModalCancel : form.modalResult();
    }
};

std::vector<std::string> captions(const ZTMenuModel& menu) {
    std::vector<std::string> out;
    for (const ZTMenuEntry& e : menu.entries()) out.push_back(e.caption);
    return out;
}

// Returns the first entry with the caption, or nullptr.
const ZTMenuEntry* entryNamed(const ZTMenuModel& menu, const std::string& caption) {
    for (const ZTMenuEntry& e : menu.entries())
        if (e.caption == caption) return &e;
    return nullptr;
}

// People: Ann (Town Paris, two phones, a link to Acme in Firm), Bob (Town Oslo).
struct MacrosUiTest : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/People"};
    // Record and set IDs, filled in SetUp.
    uint32_t people = 0, ann = 0, bob = 0, acme = 0;
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    Forms forms;
    FakeWindows* windows = nullptr;
    std::unique_ptr<MCManager> manager;
    std::unique_ptr<TdlgMacros> dlg;
    // Returned by OnGetCurrentFieldID: activeField as the field, and activeValue written through
    // the index pointer.
    uint32_t activeField = 0, activeValue = 0;

    void SetUp() override {
        people = db.set("People", {"Name", "Town", "Phone", "Firm"});
        acme = db.record({{"Name", "Acme"}}, {people});
        ann = db.record({{"Name", "Ann"}, {"Town", "Paris"}, {"Phone", "111"}, {"Phone", "222"}},
                        {people});
        // Ann's Firm holds a link to Acme, which the Insert menu offers to follow.
        ASSERT_TRUE(db.link(ann, "Firm", acme));
        bob = db.record({{"Name", "Bob"}, {"Town", "Oslo"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
        // The same folder is later passed to getLaunchFile.
        manager = std::make_unique<MCManager>("/opt/quorvane/");
        dlg = std::make_unique<TdlgMacros>(dialogs);
        auto w = std::make_unique<FakeWindows>();
        // The raw pointer stays valid only while dlg owns the windows object.
        windows = w.get();
        dlg->setWindows(std::move(w));
        dlg->setForms(&forms);
        dlg->OnGetCurrentFieldID = [this](uint32_t* index) {
            *index = activeValue;
            return activeField;
        };
        // Connects the dialog to the manager. reset(nullptr) later turns macros off and hides the
        // tray.
        dlg->reset(manager.get());
        select(ann);
    }
    void TearDown() override {
        // The dialog goes before the manager it was reset with.
        dlg.reset();
        manager.reset();
    }

    void select(uint32_t record) { manager->setCurrentRecordID(&db.file(), people, record); }
    // A stored macro; the manager reads its list again.
    uint32_t addMacro(const std::string& name, const std::function<void(MCMacro&)>& set = {}) {
        MCMacro m(&db.file());
        m.setName(name);
        m.setMenu(true);
        m.setIsSwitchTo(false);
        if (set) set(m);
        EXPECT_TRUE(m.write(false));
        reread();
        return m.getRecordID();
    }
    void reread() {
        // Setting no file, then selecting Ann again, is what makes the manager load its macro list
        // anew.
        manager->setCurrentRecordID(nullptr, 0, 0);
        select(ann);
    }
    MCMacro* macroNamed(const std::string& name) {
        MCMacroList* list = manager->getMCMacrosList();
        for (int i = 0; i < list->size(); ++i)
            if (list->getItem(i)->getName() == name) return list->getItem(i);
        return nullptr;
    }
    void fill() { dlg->fillMenus({.hasFile = true, .access = true}); }
};

// 25 numbered macros, Hidden and "Oslo only" make 27. Play offers the 25 numbered ones as 19
// direct entries plus 6 under "More...". Edit lists all 27 as 19 plus 8, with "Hidden" first.
TEST_F(MacrosUiTest, PlayAndEditMenusHoldTwentyEntriesThenMore) {
    for (int i = 0; i < 25; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "M%02d", i);
        addMacro(name);
    }
    // One more that the menu does not offer, and one for a town we are not in.
    addMacro("Hidden", [](MCMacro& m) { m.setMenu(false); });
    addMacro("Oslo only", [](MCMacro& m) { m.setCondition("Town=\"Oslo\""); });
    fill();
    // Play offers M00 to M24: 19 and "More..." with 6; Edit lists all 27.
    struct Case {
        ZTMenuModel* menu;
        const char* first;
        int more;
    };
    // Play captions end in " \t" after the name, while Edit's do not.
    for (const Case& c :
         {Case{&dlg->playMenu(), "M00 \t", 6}, Case{&dlg->editMenu(), "Hidden", 8}}) {
        ASSERT_EQ(c.menu->count(), 20);
        EXPECT_EQ((*c.menu)[0].caption, c.first);
        const ZTMenuEntry& more = (*c.menu)[19];
        EXPECT_EQ(more.kind, ZTMenuEntry::submenu);
        EXPECT_EQ(more.caption, "More...");
        EXPECT_EQ(more.entries->count(), c.more);
    }
}

TEST_F(MacrosUiTest, MenusFollowTheRecordAndTheState) {
    const uint32_t phone = db.field("Phone");
    addMacro("Greet", [](MCMacro& m) {
        m.setComment("Says hello");
        m.setButton(true);
    });
    // At Ann's second phone the field names the value it types; Ann's Firm is a link.
    activeField = phone;
    activeValue = 1;
    fill();
    EXPECT_TRUE(dlg->playEnabled());
    EXPECT_EQ(dlg->playMenu()[0].hint, "Says hello");
    ASSERT_EQ(dlg->buttons().size(), 1u);
    EXPECT_EQ(dlg->buttons()[0].caption, "Greet \t");
    EXPECT_EQ(dlg->buttons()[0].hint, "Says hello");
    std::vector<std::string> insert = captions(dlg->insertMenu());
    EXPECT_NE(std::find(insert.begin(), insert.end(), "Phone (2)"), insert.end());
    EXPECT_NE(entryNamed(dlg->insertMenu(), "&Follow link..."), nullptr);
    const ZTMenuEntry* back = entryNamed(dlg->insertMenu(), "&Return link...");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->enabled) << "nothing followed yet";
    // The last Insert entry is a submenu listing the set's fields in set order.
    const ZTMenuEntry& names = dlg->insertMenu()[dlg->insertMenu().count() - 1];
    EXPECT_EQ(names.caption, "&Insert field name");
    EXPECT_EQ(captions(*names.entries),
              (std::vector<std::string>{"Name", "Town", "Phone", "Firm"}));

    // Bob has no link and one value each.
    activeField = 0;
    select(bob);
    fill();
    insert = captions(dlg->insertMenu());
    EXPECT_EQ(entryNamed(dlg->insertMenu(), "&Follow link..."), nullptr);
    EXPECT_EQ(std::find(insert.begin(), insert.end(), "Phone (2)"), insert.end());

    // Captions by state; Play is off while recording and without access.
    EXPECT_EQ(dlg->recordCaption(), "&Record new macro ");
    EXPECT_EQ(dlg->pauseCaption(), "&Suspend recording");
    // A non-null result means recording started.
    ASSERT_NE(manager->startRecording(0), nullptr);
    EXPECT_EQ(dlg->recordCaption(), "&Stop recording");
    manager->pauseRecording();
    EXPECT_EQ(dlg->pauseCaption(), "Res&ume recording");
    fill();
    EXPECT_FALSE(dlg->playEnabled());
    // Recording is ended so the manager is idle again before access is turned off.
    manager->reRecording();
    (void)manager->stopRecording();
    (void)manager->endDialogRecording(false);
    dlg->fillMenus({.hasFile = true, .access = false});
    EXPECT_FALSE(dlg->playEnabled());
}

// Reading down the table: a read-only file keeps Play and Edit but loses Record. Recording turns
// off Play and Edit and turns on Suspend, and the break key is on only while recording runs
// unpaused. No access turns off Play and Record. Having no macros turns off Play and Edit. An open
// dialog, or macros off, turns off all five.
TEST(MacroMenuRules, RowsFollowTheMacroState) {
    struct Case {
        const char* what;
        MenuMacros macros;
        bool writable, play, suspend, breakKey, record, edit;
    };
    const MenuMacros idle{
        .on = true, .hasMacros = true, .offered = true, .hasFields = true, .access = true};
    MenuMacros recording = idle;
    recording.recording = true;
    MenuMacros paused = recording;
    paused.paused = true;
    MenuMacros noAccess = idle;
    noAccess.access = false;
    MenuMacros none = idle;
    none.hasMacros = none.offered = false;
    MenuMacros open = idle;
    open.dialogOpen = true;
    const Case cases[] = {
        {"idle", idle, true, true, false, false, true, true},
        {"recording", recording, true, false, true, true, true, false},
        {"paused", paused, true, false, true, false, true, false},
        {"no access", noAccess, true, false, false, false, false, true},
        {"no macros", none, true, false, false, false, true, false},
        {"read-only", idle, false, true, false, false, false, true},
        {"dialog open", open, true, false, false, false, false, false},
        {"macros off", MenuMacros{}, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuStateInput in;
        in.hasFile = true;
        in.fileReadOnly = !c.writable;
        // File, set and record are present in every case, so only the macro state and writability
        // vary.
        in.hasSet = in.hasRecord = true;
        in.macros = c.macros;
        const MenuState s = computeMenuState(in);
        EXPECT_EQ(menuEnabled(MenuItem::MNPlayMacro, s), c.play);
        EXPECT_EQ(menuEnabled(MenuItem::MNSuspendMacro, s), c.suspend);
        EXPECT_EQ(menuEnabled(MenuItem::MNKeyboardBreak, s), c.breakKey);
        EXPECT_EQ(menuEnabled(MenuItem::MNRecordMacro, s), c.record);
        EXPECT_EQ(menuEnabled(MenuItem::MNEditMacro, s), c.edit);
    }
    // The menu stands between Bookmarks and Window.
    EXPECT_EQ(size_t(MenuItem::MNMacros), size_t(MenuItem::MNBookmarks) + 1);
    EXPECT_EQ(size_t(MenuItem::MNWindow), size_t(MenuItem::MNMacros) + 1);
}

// Every control set in the form reaches the stored macro, and a second open puts each value back
// into the controls.
TEST_F(MacrosUiTest, EveryControlReachesItsPropertyAndComesBack) {
    addMacro("Greet");
    MCErec key;
    key.key = MCSsmg{kMsgKeyDown, 'G', 0, 1};
    key.shift = key.ctrl = 1;
    forms.script = [&](TfrmDlgMacrosModel& f) {
        EXPECT_EQ(f.name, "Greet");
        f.name = "Hello";
        f.comment = "Says hello";
        f.menu = false;
        f.button = true;
        f.bitmap = "hello.png";
        f.loop = true;
        f.nextRecord = true;
        // capturedKey takes the key record together with its text, and the text is what is stored
        // and shown again.
        f.capturedKey({key, "Ctrl-Shift-'G'"});
        f.outside = true;
        f.goTo = true;
        f.file = "/usr/bin/keysink";
        f.params = "-a \"b c\"";
        f.workDir = "/tmp";
        f.launch = true;
        f.condition = "Town=\"Paris\"";
        EXPECT_TRUE(f.setRatioText("55"));
        f.setLoopOnField(true);
        f.wizardOK();
    };
    EXPECT_EQ(dlg->execute(macroNamed("Greet")), kModalOk);
    // Read back from the database.
    MCMacroList stored(&db.file());
    ASSERT_EQ(stored.size(), 1);
    const MCMacro& m = *stored.getItem(0);
    EXPECT_EQ(m.getName(), "Hello");
    EXPECT_EQ(m.getComment(), "Says hello");
    EXPECT_FALSE(m.getMenu());
    EXPECT_TRUE(m.getButton());
    EXPECT_EQ(m.getBitmapFile(), "hello.png");
    EXPECT_TRUE(m.getRepeat());
    EXPECT_TRUE(m.getNext());
    EXPECT_EQ(m.getHotKeyString(), "Ctrl-Shift-'G'");
    EXPECT_TRUE(m.getIsOtherProgHotKey());
    EXPECT_TRUE(m.getIsSwitchTo());
    EXPECT_EQ(m.getLaunchFile("/opt/quorvane/"), "/usr/bin/keysink");
    EXPECT_EQ(m.getParam(), "-a \"b c\"");
    EXPECT_EQ(m.getWorkDir(), "/tmp");
    EXPECT_TRUE(m.getLaunchProg());
    EXPECT_EQ(m.getCondition(), "Town=\"Paris\"");
    EXPECT_EQ(m.getFieldRatio(), 55);
    EXPECT_TRUE(m.getFieldRepeat());
    // And into the controls again.
    reread();
    forms.script = [&](TfrmDlgMacrosModel& f) {
        EXPECT_EQ(f.name, "Hello");
        EXPECT_EQ(f.comment, "Says hello");
        EXPECT_TRUE(f.button && f.loop && f.nextRecord && f.outside && f.goTo && f.launch);
        EXPECT_FALSE(f.menu);
        EXPECT_EQ(f.hotKeyText(), "Ctrl-Shift-'G'");
        EXPECT_EQ(f.file, "/usr/bin/keysink");
        EXPECT_EQ(f.ratioText(), "55");
        EXPECT_TRUE(f.loopOnField());
        // The ratio control is off because looping on the field is on.
        EXPECT_FALSE(f.ratioEnabled());
        f.wizardCancel();
    };
    EXPECT_EQ(dlg->execute(macroNamed("Hello")), kModalCancel);
}

TEST_F(MacrosUiTest, DialogChecksRefusesAndDeletes) {
    addMacro("Greet");
    // An empty name says line 9 and keeps the dialog; the ratio takes digits only, up to 100.
    dialogs.expectMessageBox(kBoxResultOk, kBoxOk | kBoxIconError,
                             "The name of the macro cannot be empty.", "Error");
    forms.script = [&](TfrmDlgMacrosModel& f) {
        f.name.clear();
        f.wizardOK();
        EXPECT_EQ(f.modalResult(), kModalNone);
        // "1a" is refused for its letter and "1000" is refused outright. "150" is accepted but
        // capped at 100, and stepping up from 100 stays at 100.
        EXPECT_FALSE(f.setRatioText("1a"));
        EXPECT_FALSE(f.setRatioText("1000"));
        EXPECT_TRUE(f.setRatioText("150"));
        EXPECT_EQ(f.ratioText(), "100");
        f.stepRatio(1);
        EXPECT_EQ(f.ratioText(), "100");
        EXPECT_TRUE(f.ratioEnabled());
        f.setLoopOnField(true);
        EXPECT_FALSE(f.ratioEnabled());
        EXPECT_FALSE(f.editEnabled()) << "no editor connected";
        f.wizardCancel();
    };
    // The form was cancelled, so the macro is still there.
    dlg->execute(macroNamed("Greet"));
    EXPECT_TRUE(dialogs.done());
    EXPECT_NE(macroNamed("Greet"), nullptr);

    // Define shows kind 2, the captured key shows its text.
    forms.script = [&](TfrmDlgMacrosModel& f) {
        // Define shows the shortcut hint. The dialog's capturedKey hides it and puts the key text
        // in the form, and btnDeleteClick clears only the hot key.
        f.btnDefineClick();
        ASSERT_FALSE(windows->hints.empty());
        EXPECT_EQ(windows->hints.back(), "Hit the keyboard shortcut...");
        MCErec key;
        key.key = MCSsmg{kMsgKeyDown, 'G', 0, 1};
        key.shift = key.ctrl = 1;
        dlg->capturedKey({key, "Ctrl-Shift-'G'"});
        EXPECT_FALSE(windows->hintShown);
        EXPECT_EQ(f.hotKeyText(), "Ctrl-Shift-'G'");
        f.btnDeleteClick();
        EXPECT_EQ(f.hotKeyText(), "");
        f.wizardCancel();
    };
    dlg->execute(macroNamed("Greet"));

    // Delete asks with the name; No keeps it, Yes removes it from the database.
    dialogs.expectMessageBox(kBoxResultNo, kBoxYesNo | kBoxIconWarning | kBoxDefaultSecond,
                             "Do you really want to delete the macro \"Greet\"?", "Warning");
    // The second box is queued without text or title. It is answered Yes, which removes the macro
    // and ends the form with Cancel.
    dialogs.expectMessageBox(kBoxResultYes, kBoxYesNo | kBoxIconWarning | kBoxDefaultSecond);
    forms.script = [&](TfrmDlgMacrosModel& f) {
        f.btnDelClick();
        EXPECT_EQ(f.modalResult(), kModalNone);
        f.btnDelClick();
    };
    EXPECT_EQ(dlg->execute(macroNamed("Greet")), kModalCancel);
    EXPECT_EQ(MCMacroList(&db.file()).size(), 0);
}

TEST_F(MacrosUiTest, AFailedWriteSaysSoAndKeepsTheDialog) {
    addMacro("Greet");
    // With writing refused, OK shows the error, the form stays open, and the stored name stays
    // "Greet".
    dlg->OnCanWrite = [] { return false; };
    dialogs.expectMessageBox(kBoxResultOk, kBoxOk | kBoxIconError,
                             "Macros cannot be changed in this database.", "Error");
    forms.script = [&](TfrmDlgMacrosModel& f) {
        f.name = "Other";
        f.wizardOK();
        EXPECT_EQ(f.modalResult(), kModalNone);
        f.wizardCancel();
    };
    dlg->execute(macroNamed("Greet"));
    EXPECT_TRUE(dialogs.done());
    EXPECT_EQ(MCMacroList(&db.file()).getItem(0)->getName(), "Greet");
}

TEST(MacroPrompt, KindsButtonsAndEscape) {
    // The prompts come from a layout loaded from a folder that does not exist, yet they still
    // carry their captions and texts.
    Layout messages = loadLayout("/nonexistent/", "frmMCMessages.ztr");
    struct Case {
        int kind, buttons;
        std::vector<std::string> captions;
        bool escape;
    };
    // Escape cancels the record and cannot-open prompts, but not the interrupt or stop-macro
    // prompts.
    const Case cases[] = {
        {kPromptRecord, mc_button::kOk | mc_button::kCancel, {"OK", "Cancel"}, true},
        {kPromptInterrupt,
         mc_button::kCancel | mc_button::kLoop | mc_button::kMacro,
         {"Cancel", "&Loop", "&Macro"},
         false},
        {kPromptStopMacro, mc_button::kOk | mc_button::kCancel, {"OK", "Cancel"}, false},
        {kPromptCannotOpen, mc_button::kOk, {"OK"}, true},
    };
    for (const Case& c : cases) {
        const MCPrompt p = makePrompt(messages, c.kind, c.buttons, "Notes");
        std::vector<std::string> shown;
        for (const auto& b : p.buttons) shown.push_back(b.second);
        EXPECT_EQ(shown, c.captions) << c.kind;
        EXPECT_EQ(p.escapeCancels, c.escape) << c.kind;
    }
    EXPECT_EQ(makePrompt(messages, kPromptCannotOpen, 2, "Notes").text,
              "Quorvane can not open application Notes.");
    EXPECT_EQ(makePrompt(messages, kPromptStopMacro, 3, "Greet").title, "Interrupt macro");
    // Without a fourth argument the record prompt still has its full title and text.
    const MCPrompt first = makePrompt(messages, kPromptRecord, 3);
    EXPECT_EQ(first.title, "Record new macro");
    EXPECT_NE(first.text.find("recorded.\n\nMouse"), std::string::npos);
}

TEST(MacroPrompt, WindowAnswersByButtonCloseAndEscape) {
    Layout messages = loadLayout("/nonexistent/", "frmMCMessages.ztr");
    TfrmMCMessages window;
    auto run = [&](int kind, int buttons, const std::function<void()>& act) {
        // The zero-delay timer runs the action once showMessage has entered its modal loop, so it
        // acts on the shown window.
        QTimer::singleShot(0, &window, act);
        return window.showMessage(makePrompt(messages, kind, buttons, "Greet"));
    };
    // The button pressed.
    EXPECT_EQ(run(kPromptInterrupt, 49, [&] { window.findChild<QPushButton*>("btn16")->click(); }),
              mc_button::kLoop);
    // Closing answers 1.
    EXPECT_EQ(run(kPromptRecord, 3, [&] { window.close(); }), mc_button::kCancel);
    // Escape answers Cancel, except when asked whether to stop a macro.
    EXPECT_EQ(run(kPromptRecord, 3, [&] { QTest::keyClick(&window, Qt::Key_Escape); }),
              mc_button::kCancel);
    // For the stop-macro prompt Escape leaves the window open, and only the click on btn2 ends it,
    // with kOk.
    EXPECT_EQ(run(kPromptStopMacro, 3,
                  [&] {
                      QTest::keyClick(&window, Qt::Key_Escape);
                      EXPECT_TRUE(window.isVisible());
                      window.findChild<QPushButton*>("btn2")->click();
                  }),
              mc_button::kOk);
}

TEST_F(MacrosUiTest, CallbackAnswersTheEngine) {
    addMacro("Greet");
    MCMacro* greet = macroNamed("Greet");
    const auto name = reinterpret_cast<uintptr_t>(greet);
    // 5: asked whether to stop the macro, the button is the answer.
    windows->answers = {mc_button::kCancel, mc_button::kOk};
    // Request 5 asks whether to stop the macro passed as a pointer in the third argument. Each
    // call takes the next queued answer and returns it.
    EXPECT_EQ(dlg->ztCallback(5, 3, name), uint32_t(mc_button::kCancel));
    EXPECT_EQ(dlg->ztCallback(5, 3, name), uint32_t(mc_button::kOk));
    EXPECT_EQ(windows->prompts.back().text, "Do you really want to stop the macro \"Greet\"?");
    // 6: Cancel, Loop, Macro.
    windows->answers = {mc_button::kMacro};
    // Request 6 shows a three-button prompt and returns the answer.
    EXPECT_EQ(dlg->ztCallback(6, 0, 0), uint32_t(mc_button::kMacro));
    EXPECT_EQ(windows->prompts.back().buttons.size(), 3u);
    // 3: the program that did not start.
    EXPECT_EQ(dlg->ztCallback(3, 0, reinterpret_cast<uintptr_t>("Notes")), 2u);
    EXPECT_EQ(windows->prompts.back().text, "Quorvane can not open application Notes.");
    // 7, 8: the hint while a macro plays.
    EXPECT_EQ(dlg->ztCallback(7, 1, name), 2u);
    EXPECT_TRUE(windows->hintShown);
    EXPECT_NE(windows->hints.back().find("The macro \"Greet\" is working for you..."),
              std::string::npos);
    EXPECT_EQ(dlg->ztCallback(8, 0, 0), 2u);
    EXPECT_FALSE(windows->hintShown);
    // 1: the active field of the record view.
    activeField = 77;
    activeValue = 3;
    uint32_t index = 0;
    // Request 1 returns the active field ID and writes the value index through the pointer given
    // as the second argument.
    EXPECT_EQ(dlg->ztCallback(1, reinterpret_cast<uintptr_t>(&index), 0), 77u);
    EXPECT_EQ(index, 3u);
}

// A macro run over the list: a partial selection and a finished list as they are; a search the
// list has not finished (its rows so far stored, not explicit) and an all-marked set walked whole.
TEST_F(MacrosUiTest, TheRunOverTheListTakesASearchStillRunningWhole) {
    auto ids = [](std::initializer_list<uint32_t> list) {
        ZTArray<uint32_t> out;
        for (uint32_t id : list) out.add(id, true);
        return out;
    };
    const std::vector<uint32_t> byName{acme, ann, bob};
    const struct {
        const char* what;
        std::function<void(ZTResult&)> make;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"partial selection",
         [&](ZTResult& r) {
             const auto list = ids({bob, ann, acme});
             r.setIDList(&list);
             // In the list bob, ann, acme, marking two rows from ann selects ann and acme in that
             // order.
             r.markRange(ann, 2);
         },
         {ann, acme}},
        {"finished list",
         [&](ZTResult& r) {
             const auto list = ids({bob, ann});
             // A finished list with no marks is walked in its own order.
             r.setIDList(&list);
         },
         {bob, ann}},
        {"running search",
         [&](ZTResult& r) {
             const auto seen = ids({acme});
             // Only acme has been seen so far, yet the run takes the whole set: acme, ann, bob.
             r.storeIDList(&seen);
         },
         byName},
        {"all marked", [](ZTResult& r) { r.clearMarks(true); }, byName},
    };
    for (const auto& c : cases) {
        ZTResult result(&db.file(), false);
        result.setWholeSet(people);
        c.make(result);
        EXPECT_EQ(macroRunRecords(result), c.expected) << c.what;
    }
    ZTResult none;
    // A default-built result gives no records.
    EXPECT_TRUE(macroRunRecords(none).empty());
}

TEST_F(MacrosUiTest, RecordingFromTheMenuAsksFirstAndKeepsWhatOkKeeps) {
    // After reset the tray is shown but not wanted.
    EXPECT_TRUE(windows->trayShown);
    EXPECT_FALSE(windows->trayWanted);
    // Cancel on the first question: nothing starts.
    windows->answers = {mc_button::kCancel};
    dlg->miRecordClick();
    EXPECT_EQ(manager->recordingMacro(), nullptr);
    // OK, then Cancel on recording inside the program: the tray waits for the user there.
    windows->answers = {mc_button::kOk, mc_button::kCancel};
    dlg->miRecordClick();
    EXPECT_EQ(windows->prompts.back().title, "Recording macro in Quorvane");
    EXPECT_EQ(manager->recordingMacro(), nullptr);
    EXPECT_TRUE(windows->trayWanted);
    // OK twice: recording, the tray says so.
    windows->answers = {mc_button::kOk, mc_button::kOk};
    // Two OKs start recording, and the tray image then follows recording, paused and back.
    dlg->miRecordClick();
    ASSERT_NE(manager->recordingMacro(), nullptr);
    EXPECT_EQ(windows->image, MacroWindows::TrayImage::recording);
    dlg->miPauseRecordingClick();
    EXPECT_EQ(windows->image, MacroWindows::TrayImage::paused);
    dlg->miResumeRecordingClick();
    // A field inserted while recording is kept in the macro.
    manager->recordField(db.field("Town"), false);
    // Stop opens the new macro's properties; OK keeps it under its name.
    forms.script = [&](TfrmDlgMacrosModel& f) {
        EXPECT_TRUE(f.recorded());
        f.name = "Greet";
        f.wizardOK();
    };
    // Stop opens the properties form once. With OK the recorded macro is stored under the given
    // name, and the tray returns to the macro image.
    dlg->miStopClick();
    EXPECT_EQ(forms.shown, 1);
    EXPECT_EQ(manager->recordingMacro(), nullptr);
    MCMacroList stored(&db.file());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.getItem(0)->getName(), "Greet");
    EXPECT_EQ(windows->image, MacroWindows::TrayImage::macro);

    // Cancel drops a second recording.
    windows->answers = {mc_button::kOk, mc_button::kOk};
    dlg->miRecordClick();
    manager->recordField(db.field("Town"), false);
    // Cancelling the form drops the second recording, so the database still holds one macro.
    forms.script = [](TfrmDlgMacrosModel& f) { f.wizardCancel(); };
    dlg->miStopClick();
    EXPECT_EQ(MCMacroList(&db.file()).size(), 1);
}

TEST_F(MacrosUiTest, TrayNotesTheTargetUntilThePopupOpens) {
    addMacro("Greet");
    // The window in front when the icon message comes is noted as the target.
    windows->foreground = 4242;
    std::vector<std::string> shown;
    windows->popup = [&](ZTMenuModel& menu) {
        shown = captions(menu);
        // Moves over the icon while the popup is open keep the target.
        windows->foreground = 99;
        dlg->trayMessage(1, 512);
    };
    // The first message notes 4242 and the second opens the popup. Messages arriving while the
    // popup is open leave the target alone.
    dlg->trayMessage(1, 512);
    dlg->trayMessage(1, 513);
    EXPECT_EQ(dlg->target(), 4242u);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"&Edit macro", "&Insert fields", "&Insert field name",
                                        "&Suspend recording", "&Keyboard break",
                                        "&Record new macro ", "&Play macro"}));
    // Messages for icon 2 do not touch the target.
    dlg->trayMessage(2, 512);  // another icon
    EXPECT_EQ(dlg->target(), 4242u);
    // Once the popup has closed, the next message notes the new foreground, 99.
    dlg->trayMessage(1, 512);
    EXPECT_EQ(dlg->target(), 99u);
    // Macros off: the tray goes.
    dlg->reset(nullptr);
    EXPECT_FALSE(windows->trayShown);
}

}  // namespace
