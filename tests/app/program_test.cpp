// The first instance in this process: the services, the main window and the listener that the
// entry makes once the QApplication stands.

#include "app/program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <atomic>
#include <thread>

#include "odbc/oconnect.h"
#include "platform/log_capture.h"
#include "platform/temp_folder.h"
#include "platform/user_folders.h"
#include "support/db_builder.h"
#include "ui/main/main_settings_model.h"
#include "ui/tree/zt_tree_view.h"
#include "ztdb/search/ztresult.h"

namespace {

TEST(ProgramTest, CommandLineIsTheArgumentsAsOneName) {
    char name[] = "quorvane", a[] = "/data/my", b[] = "people.zt", c[] = "";
    char* none[] = {name, nullptr};
    char* one[] = {name, a, nullptr};
    char* two[] = {name, a, b, nullptr};
    char* empty[] = {name, c, nullptr};
    EXPECT_EQ(qv::commandLineOf(1, none), "");
    EXPECT_EQ(qv::commandLineOf(2, one), "/data/my");
    EXPECT_EQ(qv::commandLineOf(3, two), "/data/my people.zt");
    EXPECT_EQ(qv::commandLineOf(2, empty), "");
}

TEST(ProgramTest, ARelativeCommandLineIsTakenFromTheStartingFolder) {
    EXPECT_EQ(qv::absoluteCommandLine("", "/home/me"), "");
    EXPECT_EQ(qv::absoluteCommandLine("/data/x.zt", "/home/me"), "/data/x.zt");
    EXPECT_EQ(qv::absoluteCommandLine("x.zt", "/home/me"), "/home/me/x.zt");
    EXPECT_EQ(qv::absoluteCommandLine("../y/x.zt", "/home/me/"), "/home/me/../y/x.zt");
    EXPECT_EQ(qv::absoluteCommandLine("x.zt", ""), "x.zt");
}

TEST(ProgramTest, FirstInstanceShowsItsWindowTakesHandoffsAndClosesOnAStopSignal) {
    LogCapture log;
    TempFolder databases;
    const std::string handed = databases / "Handed.ZT";
    {
        dbbuild::DbBuilder db(databases / "Handed");
        ASSERT_TRUE(db.ok()) << db.error();
    }
    std::string error;
    const std::string runtime = qv::runtimeFolder(&error);
    ASSERT_FALSE(runtime.empty()) << error;
    qv::RegistryStore store(qv::RegistryStore::defaultPath());
    qv::InstanceStart start = qv::startInstance(runtime, store, "");
    ASSERT_EQ(start.role, qv::InstanceRole::first) << start.error;
    {
        qv::Program program(store, std::move(start.server), "");
        qv::TMainForm& form = program.mainForm();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.windowTitle(), "Quorvane");
        const QPixmap grab = form.grab();
        EXPECT_FALSE(grab.isNull());
        EXPECT_EQ(grab.size(), form.size());

        // A later start, as another process would: its own store, and it waits for the window.
        std::atomic<int> role{-1};
        std::thread later([&] {
            qv::RegistryStore own(qv::RegistryStore::defaultPath());
            role = int(qv::startInstance(runtime, own, handed).role);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return role >= 0; }, 60000));
        later.join();
        EXPECT_EQ(role, int(qv::InstanceRole::handedOver));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.windowTitle() == "Quorvane - Handed.ZT"; }));

        ::raise(SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    // Gone cleanly: the next start is the first instance again.
    qv::InstanceStart next = qv::startInstance(runtime, store, "");
    EXPECT_EQ(next.role, qv::InstanceRole::first) << next.error;
}

// The program as it starts for a user whose "LastFiles" names a database: the tree shows it,
// Enter opens it on its first set, and "&Close database" takes it out again.
TEST(ProgramTest, StartsWithTheLastFilesInTheTreeWhereEnterAndCloseDatabaseWork) {
    TempFolder databases;
    uint32_t first = 0;
    {
        dbbuild::DbBuilder db(databases / "Kept");
        db.set("Zeta", {"Name"});
        first = db.set("Alpha", {"Name"});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    qv::RegistryStore store("");
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", databases / "Kept.ZT"), qv::RegResult::ok);
    }
    qv::Program program(store, nullptr, "");
    qv::TMainForm& form = program.mainForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qv::TZTTreeView* view = form.treeView();
    ASSERT_NE(view, nullptr);
    qv::TZTTreeViewModel& tree = view->model();
    ASSERT_EQ(tree.roots().size(), 1u);
    qv::ZTTreeNode* kept = tree.roots().front().get();
    EXPECT_EQ(kept->text, "Kept");
    EXPECT_EQ(tree.selected(), kept);

    form.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focused(); }));
    QTest::keyClick(view->treeView(), Qt::Key_Return);
    EXPECT_TRUE(kept->expanded);
    ASSERT_NE(tree.selected(), nullptr);
    EXPECT_EQ(tree.selected()->setID(), first);  // "Alpha" comes first by name
    EXPECT_EQ(form.model().viewState().active().setID, first);

    ASSERT_EQ(form.action(qv::MenuItem::MNCloseDatabase)->text(), "&Close database");
    ASSERT_TRUE(form.action(qv::MenuItem::MNCloseDatabase)->isEnabled());
    form.action(qv::MenuItem::MNCloseDatabase)->trigger();
    EXPECT_TRUE(tree.roots().empty());
    EXPECT_EQ(form.fileCache().getCount(), 0u);
    EXPECT_EQ(form.model().viewState().active().database, nullptr);
}

// The user's first steps: the program started on a database, Enter in the tree shows its first
// set in the list, sorted by the set's first field, and Ctrl+A selects every row.
TEST(ProgramTest, EnterInTheTreeShowsTheFirstSetSortedAndCtrlASelectsAll) {
    TempFolder databases;
    {
        dbbuild::DbBuilder db(databases / "Data");
        const uint32_t people = db.set("People", {"Name", "Town"});
        db.set("Places", {"Town"});
        for (const char* name : {"Olsen", "Berg", "Aas", "Dahl", "Lund"})
            db.record({{"Name", name}, {"Town", "Oslo"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    std::string error;
    const std::string runtime = qv::runtimeFolder(&error);
    ASSERT_FALSE(runtime.empty()) << error;
    // A store of its own: what earlier tests left in the user's (a session naming their
    // databases, gone since) is not this start's.
    qv::RegistryStore store("");
    qv::InstanceStart start = qv::startInstance(runtime, store, "");
    ASSERT_EQ(start.role, qv::InstanceRole::first) << start.error;
    {
        qv::Program program(store, std::move(start.server), databases / "Data.ZT");
        qv::TMainForm& form = program.mainForm();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        tree->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->focused(); }));
        QTest::keyClick(tree->treeView(), Qt::Key_Return);

        qv::TZTListView* list = form.listView(0);
        qv::TZTListViewModel& m = list->model();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m.isValid() && !m.isWaiting() && m.getRecordCount() == 5; }, 20000));
        std::vector<std::string> names;
        for (int r = m.grid().getFixedRows(); r < m.grid().getRowCount(); ++r)
            names.push_back(m.getCellText(0, r));
        EXPECT_EQ(names, (std::vector<std::string>{"Aas", "Berg", "Dahl", "Lund", "Olsen"}));
        EXPECT_EQ(m.search().getOrderCol(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->focused(); }));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.SelectAll(); }));
        ZTResult result;
        ASSERT_TRUE(m.getResult(&result));
        EXPECT_TRUE(result.isAllMarked());
    }
}

// Opening an ODBC source with no text asks the user through the data source chooser, and only
// on the user-interface thread: a worker's open never waits for a window.
TEST(ProgramTest, TheOdbcChooserIsTheConnectPromptOfTheUserInterfaceThreadOnly) {
    qv::RegistryStore store("");
    EXPECT_FALSE(connectPromptHere());
    {
        qv::Program program(store, nullptr, "");
        EXPECT_TRUE(connectPromptHere());
        bool worker = true;
        std::thread([&] { worker = bool(connectPromptHere()); }).join();
        EXPECT_FALSE(worker);
    }
    EXPECT_FALSE(connectPromptHere());
}

}  // namespace
