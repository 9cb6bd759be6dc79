// The lists as the user meets them on a real X server, driven by real keys: the status bar's
// searching state ends with the lists' searches, and a record made with New and saved stays in
// view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <string>

#include "app/program.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "ui/controls/zt_status_bar.h"
#include "x11_steps.h"

namespace {

using x11steps::press;
using x11steps::type;
using x11steps::waitFor;

TEST(ListsX11Test, SearchingEndsWithTheListsAndANewRecordSavedStaysInView) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(databases / "Data");
        people = db.set("People", {"Name"});
        // Enough rows that a list walks on after its first window of them.
        for (int i = 0; i < 600; ++i)
            db.record({{"Name", "Person " + std::to_string(1000 + i)}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    qv::RegistryStore store(qv::RegistryStore::defaultPath());
    qv::Program program(store, nullptr, databases / "Data.ZT");
    qv::TMainForm& form = program.mainForm();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(waitFor([&] { return tree->model().selected() != nullptr; }));
    tree->setFocus();
    ASSERT_TRUE(waitFor([&] { return tree->focused(); }));
    qv::ZTStatusBarModel& bar = form.ztStatusBar()->model();
    qv::TZTListViewModel& list = form.listView(0)->model();
    qv::TZTRecViewModel& rec = form.recView(0)->model();

    // Once every list has ended its search, the bar says so within a second.
    auto searchingEnds = [&] {
        EXPECT_TRUE(waitFor([&] {
            return !form.listView(0)->model().isSearching() &&
                   !form.listView(1)->model().isSearching();
        }));
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar.isSearching(); }, 1000))
            << "still searching after " << clock.elapsed() << " ms: " << bar.searchPanelText();
    };

    ASSERT_TRUE(press("Return"));  // the set, in the tree
    ASSERT_TRUE(waitFor([&] {
        return list.isValid() && list.getSetID() == people && !list.isWaiting() &&
               form.listView(0)->focused() && list.getCurrentRecordID() != 0;
    }));
    searchingEnds();
    // Searches typed over each other, a jump to the end and back: each ends.
    ASSERT_TRUE(type("Person 13"));
    ASSERT_TRUE(press("BackSpace"));
    ASSERT_TRUE(press("ctrl+End"));
    ASSERT_TRUE(press("ctrl+Home"));
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    searchingEnds();
    ASSERT_TRUE(press("Escape"));  // the search cleared: the whole set again
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting() && list.getCurrentRecordID() != 0; }));
    searchingEnds();

    // New, a name, save: the record stays in the record view and becomes the list's current
    // row, in its place by name.
    // The record view has caught up with the list first, as it has for a user reading it.
    ASSERT_TRUE(waitFor([&] { return rec.getCurrentRecordID() == list.getCurrentRecordID(); }));
    QTest::qWait(300);
    const uint32_t before = list.getCurrentRecordID();
    ASSERT_TRUE(press("ctrl+n"));
    ASSERT_TRUE(waitFor([&] {
        return rec.isValid() && rec.getCurrentRecordID() == 0 &&
               form.recView(0)->reLiner()->hasFocus();
    }));
    ASSERT_TRUE(type("Person 1234x"));
    ASSERT_TRUE(waitFor([&] { return rec.isModified() && rec.getVal(0) == "Person 1234x"; }))
        << rec.getCurrentRecordID() << " " << rec.getVal(0);
    ASSERT_TRUE(press("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return !rec.isModified() && rec.getCurrentRecordID() != 0; }));
    const uint32_t made = rec.getCurrentRecordID();
    EXPECT_NE(made, before);
    const bool kept = waitFor([&] {
        return !list.isWaiting() && list.getCurrentRecordID() == made &&
               list.getCellText(0, list.grid().getRow()) == "Person 1234x";
    });
    EXPECT_TRUE(kept) << "list on " << list.getCurrentRecordID() << " ("
                      << list.getCellText(0, list.grid().getRow()) << "), made " << made;
    // It stays: no late selection takes either view back.
    QTest::qWait(500);
    EXPECT_EQ(list.getCurrentRecordID(), made);
    EXPECT_EQ(rec.getCurrentRecordID(), made);
    EXPECT_EQ(rec.getVal(0), "Person 1234x");
    searchingEnds();
    form.close();
}

}  // namespace
