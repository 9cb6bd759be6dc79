// The main window's small models that the history and preferences stand beside: the splash
// window's close rule on fake timers, and the preferences dialog's values, choices and Apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/prefs/dlg_prefs.h"
#include "platform/registry.h"
#include "support/fake_timers.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/main/splash_model.h"

namespace {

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

// Runs each shown form through the next script instead of a window.
struct ScriptedForms : qv::DialogForms {
    std::vector<std::function<void(qv::TDlgFormModel&)>> scripts;
    int showModal(qv::TDlgFormModel& form) override {
        if (!scripts.empty()) {
            scripts.front()(form);
            scripts.erase(scripts.begin());
        }
        return form.modalResult();
    }
};

// The dialog as the main window runs it: Apply writes into the preferences with the notice,
// then stores them.
struct PreferencesDialogTest : testing::Test {
    qv::ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    qv::RegistryStore store{""};
    qv::ZTPrefs prefs;
    qv::TdlgPrefs dlg{dialogs};
    ScriptedForms forms;
    ZTRefreshInfo notices;
    int applies = 0;

    PreferencesDialogTest() {
        dlg.setForms(&forms);
        dlg.OnApply = [this] {
            ++applies;
            const bool ok = dlg.doApply(&notices);
            EXPECT_EQ(prefs.write(store), qv::RegResult::ok);
            return ok;
        };
    }
    qv::TfrmDlgPrefsModel& form(qv::TDlgFormModel& f) {
        return static_cast<qv::TfrmDlgPrefsModel&>(f);
    }
    bool stored(const char* name) {
        qv::Registry reg(store);
        std::string text;
        int32_t number = 0;
        return reg.openKey(qv::kPreferencesKey, false) == qv::RegResult::ok &&
               (reg.readString(name, &text) == qv::RegResult::ok ||
                reg.readInteger(name, &number) == qv::RegResult::ok);
    }
};

TEST_F(PreferencesDialogTest, ChoicesThenCancelChangeNeitherThePreferencesNorTheStore) {
    const qv::ZTPrefs before(&prefs);
    dialogs.expectFont(qv::StoredFont{"DejaVu Serif", 14, qv::kFontItalic});
    dialogs.expectColor(0x0000FF);
    forms.scripts.push_back([&](qv::TDlgFormModel& f) {
        EXPECT_EQ(f.wizard().pageCount(), 2u);
        EXPECT_FALSE(f.wizard().isWizard());
        EXPECT_TRUE(f.wizard().getAllCompleted());
        EXPECT_TRUE(form(f).chooseFont());
        EXPECT_TRUE(form(f).chooseLinkColor());
        form(f).synchro = !form(f).synchro;
        f.wizardCancel();
    });
    EXPECT_EQ(dlg.execute(&prefs), qv::kModalCancel);
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(prefs.getFont(), before.getFont());
    EXPECT_EQ(prefs.getLinkColor(), before.getLinkColor());
    EXPECT_EQ(prefs.getSynchro(), before.getSynchro());
    EXPECT_FALSE(stored("FontName"));
    EXPECT_EQ(notices.count(), 0u);
    EXPECT_TRUE(dialogs.done());
}

TEST_F(PreferencesDialogTest, ApplyThenCancelKeepsWhatWasAppliedAndStoresOnlyWhatChanged) {
    const qv::ZTPrefs defaults;
    // A long name stays whole; style bits beyond the four styles and the colour's high byte go.
    const qv::StoredFont chosen{"DejaVu Serif With A Name Longer Than Thirty-One", 12,
                                qv::kFontBold | 0x100};
    dialogs.expectFont(chosen);
    dialogs.expectColor(0x12345678);
    dialogs.expectColor(std::nullopt);  // edit colour: cancelled
    dialogs.expectColor(0x00FF00);      // link colour after Apply: dropped by Cancel
    forms.scripts.push_back([&](qv::TDlgFormModel& f) {
        EXPECT_TRUE(form(f).chooseFont());
        EXPECT_TRUE(form(f).chooseLinkColor());
        EXPECT_FALSE(form(f).chooseEditColor());
        f.wizardApply();
        EXPECT_EQ(applies, 1);
        EXPECT_TRUE(f.isShown());  // Apply keeps the form open
        EXPECT_TRUE(form(f).chooseLinkColor());
        f.wizardCancel();
    });
    EXPECT_EQ(dlg.execute(&prefs), qv::kModalCancel);
    EXPECT_EQ(dialogs.shown()[1].color, defaults.getLinkColor());  // the dialog starts at it
    EXPECT_EQ(prefs.getFontName(), chosen.name);
    EXPECT_EQ(prefs.getFontSize(), 12);
    EXPECT_EQ(prefs.getFontStyle(), qv::kFontBold);
    EXPECT_EQ(prefs.getLinkColor(), 0x345678u);
    EXPECT_EQ(prefs.getEditColor(), defaults.getEditColor());
    // Only the values that differ from the defaults are in the store.
    EXPECT_TRUE(stored("FontName"));
    EXPECT_TRUE(stored("LinkColor"));
    EXPECT_FALSE(stored("EditColor"));
    EXPECT_FALSE(stored("Synchronisation"));
    // Apply added the preferences notice.
    ASSERT_EQ(notices.count(), 1u);
    EXPECT_EQ(qv::ZTPrefs::find(notices.getSubID(0)), &prefs);
    EXPECT_TRUE(dialogs.done());

    // OK applies and closes; the next run starts from the stored values.
    forms.scripts.push_back([&](qv::TDlgFormModel& f) {
        EXPECT_EQ(form(f).linkColor(), 0x345678u);
        form(f).synchro = true;
        f.wizardOK();
    });
    EXPECT_EQ(dlg.execute(&prefs), qv::kModalOk);
    EXPECT_TRUE(prefs.getSynchro());
    EXPECT_TRUE(stored("Synchronisation"));
}

}  // namespace
