// The menu table's shortcuts and the menu bar's access keys, end to end: the program as the entry
// makes it on a real X server, real keys through xdotool. Each shortcut runs its command while
// its item is enabled and does nothing while it is not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTest>

#include "app/program.h"
#include "platform/temp_folder.h"
#include "platform/user_folders.h"
#include "support/db_builder.h"
#include "x11_steps.h"
#include "ztdb/file/access_bits.h"

namespace {

using qv::MenuItem;
using x11steps::press;
using x11steps::type;
using x11steps::waitFor;

class ShortcutsX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        {
            dbbuild::DbBuilder db(databases / "Data");
            clients = db.set("Clients", {"Name"});
            ann = db.record({{"Name", "Ann"}}, {clients});
            bob = db.record({{"Name", "Bob"}}, {clients});
            ASSERT_TRUE(db.ok()) << db.error();
        }
        ASSERT_NO_FATAL_FAILURE(program.start(databases / "Data.ZT"));
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form()));
        ASSERT_TRUE(waitFor([&] { return form().isActiveWindow(); }));
    }
    qv::TMainForm& form() { return program.form(); }
    qv::TZTListViewModel& list() { return form().listView(0)->model(); }
    qv::TZTRecView* rec() { return form().recView(0); }
    ZTFile* database() { return list().getFile(); }

    // The tree's set chosen with Enter: the list holds the keyboard on its first record, which
    // the record view shows.
    void enterSet() {
        qv::TZTTreeView* tree = form().treeView();
        ASSERT_TRUE(waitFor([&] { return tree->model().selected() != nullptr; }));
        tree->setFocus();
        ASSERT_TRUE(waitFor([&] { return tree->focused(); }));
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] {
            return list().isValid() && !list().isWaiting() && list().getRecordCount() == 2 &&
                   form().listView(0)->focused() &&
                   rec()->model().getCurrentRecordID() == list().getCurrentRecordID() &&
                   list().getCurrentRecordID() != 0;
        }));
    }
    // Enter on the list's record: the record view holds the keyboard on its first value.
    void enterRecord() {
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] { return rec()->reLiner()->hasFocus(); }));
    }
    // Counts the file choosers that show, and cancels each.
    void cancelChoosers() {
        x11steps::whenModal<QFileDialog>([this](QFileDialog* d) {
            ++choosers;
            d->reject();
        });
    }
    // A disabled command's key, and time for it to have done anything.
    void pressDisabled(MenuItem item, const char* key) {
        form().updateMenus();
        ASSERT_FALSE(form().action(item)->isEnabled()) << key;
        ASSERT_TRUE(press(key));
        QTest::qWait(300);
    }

    TempFolder databases;
    x11steps::FirstInstance program;
    uint32_t clients = 0, ann = 0, bob = 0;
    int choosers = 0;
};

TEST_F(ShortcutsX11Test, TheMenuBarRunsInItsOrderAndItsAltKeysOpenEachMenu) {
    QStringList titles;
    for (QAction* a : form().menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Set", "&Record", "&Bookmarks", "&Macros",
                                   "&Window", "&Help"}));
    const struct {
        const char* key;
        MenuItem menu;
    } keys[] = {{"alt+f", MenuItem::MNFile},      {"alt+e", MenuItem::MNEdit},
                {"alt+s", MenuItem::MNSet},       {"alt+r", MenuItem::MNRecord},
                {"alt+b", MenuItem::MNBookmarks}, {"alt+m", MenuItem::MNMacros},
                {"alt+w", MenuItem::MNWindow},    {"alt+h", MenuItem::MNHelp}};
    for (const auto& k : keys) {
        QMenu* menu = form().menu(k.menu);
        ASSERT_TRUE(press(k.key));
        EXPECT_TRUE(waitFor([&] { return menu->isVisible(); })) << k.key;
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == nullptr; }));
    }
}

// Without a window manager nobody hands the keyboard back when a dialog closes: the main window
// takes it again itself, so the next access key opens its menu instead of going nowhere.
TEST_F(ShortcutsX11Test, TheKeyboardComesBackToTheMainWindowWhenADialogCloses) {
    ASSERT_NO_FATAL_FAILURE(enterSet());
    ASSERT_TRUE(press("alt+s"));
    ASSERT_TRUE(waitFor([&] { return form().menu(MenuItem::MNSet)->isVisible(); }));
    bool shown = false;
    x11steps::whenModal<QDialog>([&](QDialog* dialog) {
        shown = waitFor([&] { return dialog->isActiveWindow(); });
        (void)press("Escape");
    });
    ASSERT_TRUE(press("p"));
    ASSERT_TRUE(waitFor([&] { return shown && QApplication::activeModalWidget() == nullptr; }));
    ASSERT_TRUE(press("alt+e"));
    EXPECT_TRUE(waitFor([&] { return form().menu(MenuItem::MNEdit)->isVisible(); }));
    ASSERT_TRUE(press("Escape"));
}

TEST_F(ShortcutsX11Test, EachShortcutRunsItsCommandOnlyWhileEnabled) {
    // Open: always.
    cancelChoosers();
    ASSERT_TRUE(press("ctrl+o"));
    ASSERT_TRUE(waitFor([&] { return choosers == 1; }));

    // Without a set: no second pair, nothing to select.
    ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNSecondWindow, "F4"));
    EXPECT_FALSE(form().model().secondPairShown());

    ASSERT_NO_FATAL_FAILURE(enterSet());
    // F4 shows and hides the second pair.
    ASSERT_TRUE(press("F4"));
    ASSERT_TRUE(waitFor([&] { return form().model().secondPairShown(); }));
    ASSERT_TRUE(press("F4"));
    ASSERT_TRUE(waitFor([&] { return !form().model().secondPairShown(); }));
    ASSERT_TRUE(waitFor([&] { return form().listView(0)->focused(); }));

    // The Insert submenu's keys need the record view's focus: from the list they do nothing.
    for (const char* key : {"ctrl+d", "ctrl+t", "ctrl+u", "ctrl+f"})
        ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNDate, key));
    EXPECT_EQ(choosers, 1);
    EXPECT_FALSE(rec()->model().isModified());
    // Nothing typed: nothing to undo or save.
    ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNUndo, "ctrl+z"));
    ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNSaveNow, "ctrl+s"));

    // Select all in the list.
    ASSERT_TRUE(press("ctrl+a"));
    ASSERT_TRUE(waitFor([&] { return list().SelectAll(); }));

    // In the record view the Insert keys write into the value; Undo drops what they wrote.
    ASSERT_NO_FATAL_FAILURE(enterRecord());
    qv::TZTRecViewModel& m = rec()->model();
    const std::string before = m.getVal(m.currentRow());
    // (A unique number goes only into a value that takes one: Ctrl+U is seen disabled above.)
    for (const char* key : {"ctrl+d", "ctrl+t"}) {
        ASSERT_TRUE(press(key));
        ASSERT_TRUE(waitFor([&] { return m.isModified(); })) << key;
        EXPECT_NE(m.getVal(m.currentRow()), before) << key;
        ASSERT_TRUE(press("ctrl+z"));
        ASSERT_TRUE(waitFor([&] { return !m.isModified(); })) << key;
        EXPECT_EQ(m.getVal(m.currentRow()), before) << key;
    }
    cancelChoosers();
    ASSERT_TRUE(press("ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return choosers == 2; }));

    // Save now writes what was typed.
    ASSERT_TRUE(waitFor([&] { return rec()->reLiner()->hasFocus(); }));
    ASSERT_TRUE(type("x"));
    ASSERT_TRUE(waitFor([&] { return m.isModified(); }));
    ASSERT_TRUE(press("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return !m.isModified(); }));

    // New: a new record in the record view.
    ASSERT_TRUE(press("ctrl+n"));
    ASSERT_TRUE(waitFor([&] { return m.getCurrentRecordID() == 0 && rec()->focused(); }));

    // Without the right to write records, New and Select all do nothing.
    ASSERT_TRUE(press("Escape"));
    form().listView(0)->setViewFocus();
    ASSERT_TRUE(waitFor([&] { return form().listView(0)->focused(); }));
    ASSERT_TRUE(press("Down"));
    ASSERT_TRUE(waitFor([&] {
        return m.getCurrentRecordID() != 0 && m.getCurrentRecordID() == list().getCurrentRecordID();
    }));
    const uint32_t shown = m.getCurrentRecordID();
    list().setSelectAll(false);
    (void)database()->setAccess(access_bit::kAll & ~access_bit::kRecords);
    ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNNew, "ctrl+n"));
    EXPECT_EQ(m.getCurrentRecordID(), shown);
    ASSERT_NO_FATAL_FAILURE(pressDisabled(MenuItem::MNSelectAll, "ctrl+a"));
    EXPECT_FALSE(list().SelectAll());
    (void)database()->setAccess(access_bit::kAll);
}

}  // namespace
