// The main window's small models that the history and preferences stand beside: the menu
// state the toolbar greys from, the splash window's close rule on fake timers, and the
// preferences dialog's values, choices and Apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_timers.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/main/dlg_prefs_model.h"
#include "ui/main/menu_state_model.h"
#include "ui/main/splash_model.h"

namespace {

using qv::MenuStateInput;

TEST(MenuState, FlagsFromTheActivePair) {
    MenuStateInput open;
    open.hasFile = true;
    open.access = qv::kAccessF | qv::kAccessS;
    open.hasSet = open.hasRecord = true;
    struct Case {
        const char* what;
        MenuStateInput in;
        bool broken, usable, hasSet, hasRecord, writable, canS, canF, trash;
    };
    auto with = [&](auto change) {
        MenuStateInput in = open;
        change(in);
        return in;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, false, false, false, false, false, false},
        {"a record", open, false, true, true, true, true, true, true, false},
        {"option bit 4", with([](MenuStateInput& i) { i.options = 4; }), true, false, false, false,
         false, false, false, false},
        {"an index missing", with([](MenuStateInput& i) { i.openMode = 16; }), true, false, false,
         false, false, false, false, false},
        {"locked", with([](MenuStateInput& i) { i.treeLocked = true; }), false, false, false, false,
         false, false, false, false},
        {"read-only", with([](MenuStateInput& i) { i.treeReadOnly = true; }), false, true, true,
         true, false, false, false, false},
        {"no S", with([](MenuStateInput& i) { i.access = qv::kAccessF; }), false, true, true, true,
         true, false, true, false},
        {"a trash set", with([](MenuStateInput& i) { i.trashSet = true; }), false, true, true, true,
         true, true, true, true},
        {"a record without a set", with([](MenuStateInput& i) { i.hasSet = false; }), false, true,
         false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        const qv::MenuState s = qv::computeMenuState(c.in);
        EXPECT_EQ(s.broken, c.broken) << c.what;
        EXPECT_EQ(s.usable, c.usable) << c.what;
        EXPECT_EQ(s.hasSet, c.hasSet) << c.what;
        EXPECT_EQ(s.hasRecord, c.hasRecord) << c.what;
        EXPECT_EQ(s.writable, c.writable) << c.what;
        EXPECT_EQ(s.canS, c.canS) << c.what;
        EXPECT_EQ(s.canF, c.canF) << c.what;
        EXPECT_EQ(s.trash, c.trash) << c.what;
        // The toolbar's flags are the same state, f1 to f8.
        const qv::ZTGreyStatus g = s.grey();
        EXPECT_EQ(std::vector<bool>({g.hasFile, g.usable, g.hasSet, g.canF, g.writable, g.canS,
                                     g.hasRecord, g.trash}),
                  std::vector<bool>({s.hasFile, s.usable, s.hasSet, s.canF, s.writable, s.canS,
                                     s.hasRecord, s.trash}))
            << c.what;
    }
}

TEST(Splash, ClosesAtTheFirstTickWhileTheMainWindowShows) {
    struct Case {
        int shownAt;  // ms after the start; -1: never known
        int closedAt;
    };
    for (const Case c : {Case{1000, 3000}, Case{4000, 6000}, Case{3000, 6000}}) {
        qv::FakeTimerService timers;
        int closed = 0, focused = 0;
        int64_t closedAt = -1;
        qv::TSplashModel splash(timers, [&] {
            ++closed;
            closedAt = timers.nowMs();
        });
        splash.show();
        bool visible = false;
        splash.setMainWindow([&] { return visible; }, [&] { ++focused; });
        splash.closeRequest();  // the main window's constructor: too early
        EXPECT_EQ(closed, 0);
        timers.advance(c.shownAt);
        visible = true;
        timers.advance(10000 - c.shownAt);
        EXPECT_EQ(closed, 1) << c.shownAt;
        EXPECT_EQ(closedAt, c.closedAt) << c.shownAt;
        EXPECT_EQ(focused, 1) << c.shownAt;
        EXPECT_FALSE(splash.timerActive());
    }
    // No main window known: a request after the first tick closes it.
    qv::FakeTimerService timers;
    int closed = 0;
    qv::TSplashModel splash(timers, [&] { ++closed; });
    splash.show();
    timers.advance(3000);
    EXPECT_EQ(closed, 1);
    splash.closeRequest();
    EXPECT_EQ(closed, 1);
}

TEST(PreferencesDialog, ChoicesReachThePreferencesOnlyAtApply) {
    qv::ScriptedDialogs dialogs([](const std::string& what) { ADD_FAILURE() << what; });
    qv::ZTPrefs prefs;
    qv::TfrmDlgPrefsModel model;
    model.reset(prefs);
    EXPECT_EQ(model.font(), prefs.getFont());

    const qv::StoredFont chosen{"DejaVu Serif With A Name Longer Than Thirty-One", 12,
                                qv::kFontBold | 0x100};
    dialogs.expectFont(chosen);
    dialogs.expectColor(0x12345678);
    dialogs.expectColor(std::nullopt);  // edit colour: cancelled
    dialogs.expectFont(std::nullopt);
    EXPECT_TRUE(model.chooseFont(dialogs));
    EXPECT_TRUE(model.chooseLinkColor(dialogs));
    EXPECT_FALSE(model.chooseEditColor(dialogs));
    EXPECT_FALSE(model.chooseFont(dialogs));
    EXPECT_EQ(dialogs.shown()[1].color, prefs.getLinkColor());  // the dialog starts at it
    model.synchro = true;
    // Nothing reached the preferences yet: Cancel leaves them as they were.
    qv::ZTPrefs defaults;
    EXPECT_EQ(prefs.getFont(), defaults.getFont());
    EXPECT_EQ(prefs.getLinkColor(), defaults.getLinkColor());

    ZTRefreshInfo info;
    EXPECT_TRUE(model.doApply(&prefs, &info));
    EXPECT_EQ(prefs.getFontName(), chosen.name);  // whole
    EXPECT_EQ(prefs.getFontSize(), 12);
    EXPECT_EQ(prefs.getFontStyle(), qv::kFontBold);
    EXPECT_EQ(prefs.getLinkColor(), 0x345678u);
    EXPECT_EQ(prefs.getEditColor(), defaults.getEditColor());
    EXPECT_TRUE(prefs.getSynchro());
    ASSERT_EQ(info.count(), 1u);
    EXPECT_EQ(qv::ZTPrefs::find(info.getSubID(0)), &prefs);
    EXPECT_TRUE(dialogs.done());
}

}  // namespace
