// The user's way through deletion, the trash, restore and maintenance, end to end: the first
// instance in this process on a real X server (run under xvfb-run), driven by keys and clicks.
// Records are marked in the list, deleted to the trash, partly restored, the trash emptied, the
// database maintained with "Empty trash", and the program started again on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/delrec/frm_dlg_delrec.h"
#include "dialogs/maint/frm_dlg_maint.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ui/controls/zt_status_bar.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"
#include "ztdb/file/ztids.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::pick;
using x11steps::whenModal;

// Maps record IDs back to the test's names: ids[i] is the record of p(i+1), so members() answers
// with 1-based numbers. For example, a trash set holding ids[2] gives {3}.
struct Names {
    ZTFile* file;
    std::vector<uint32_t> ids;  // p1 at 0
    // Asks the file for each record's sets on every call, so the answer follows the database as it
    // stands now, not as it stood when the Names was made.
    std::set<int> members(uint32_t set) const {
        std::set<int> out;
        for (size_t i = 0; i < ids.size(); ++i) {
            ZTArray<uint32_t> sets;
            file->getRecordSets(ids[i], &sets);
            for (uint32_t k = 0; k < sets.size; ++k)
                if (sets.data[k] == set) out.insert(int(i + 1));
        }
        return out;
    }
};

// Ten records p1 to p10 all sit in People. The even ones up to p8 are also in Friends, so the test
// can check that deleting to the trash and restoring leave a second set's membership alone.
TEST(TrashX11Test, DeleteRestoreEmptyTheTrashMaintainAndStartAgain) {
    // Keys and clicks must go through a real X server, so any other Qt platform skips the test
    // instead of failing it.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Data";
    std::vector<uint32_t> ids;
    uint32_t people = 0, friends = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name"});
        friends = db.set("Friends", {"Name"});
        for (int i = 1; i <= 10; ++i) {
            std::vector<uint32_t> sets{people};
            // The i <= 8 bound keeps p10 out of Friends although 10 is even, so Friends is {2, 4,
            // 6, 8}.
            if (i % 2 == 0 && i <= 8) sets.push_back(friends);
            ids.push_back(db.record({{"Name", "p" + std::to_string(i)}}, sets));
        }
        // The builder goes out of scope at the end of this block, before the program starts on the
        // same files.
        ASSERT_TRUE(db.ok()) << db.error();
    }

    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        qv::TZTTreeView* tree = form.treeView();
        // Waits for the tree to have a selection before giving it focus, so that Return acts on a
        // selected node.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        tree->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->focused(); }));
        QTest::keyClick(tree->treeView(), Qt::Key_Return);
        qv::TZTListView* list = form.listView(0);
        qv::TZTListViewModel& m = list->model();
        // The database's first set in the active list (whatever an earlier session showed).
        if (!QTest::qWaitFor([&] { return m.isValid() && m.getSetID() == people; }, 5000)) {
            ZTFile* opened = form.fileCache().find(base.c_str());
            ASSERT_NE(opened, nullptr);
            tree->model().selectSet(opened, people, false, true);
        }
        // Loading runs in the background. The wait ends only once People is shown, no longer
        // waiting, and holding all 10 records. On failure, the message prints what the model had
        // reached.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m.isValid() && m.getSetID() == people && !m.isWaiting() &&
                       m.getRecordCount() == 10;
            },
            20000))
            << m.isValid() << " " << m.getSetID() << " " << m.getRecordCount();
        list->setViewFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->focused(); }));

        // p1, p10, p2, p3, p4, p5, ...: p3 to p5 are rows 4 to 6.
        QWidget* keys = list->grid();
        // The list sorts by name as text, so p10 comes second. From row 1, three Downs reach row 4
        // (p3). The two Shift+Downs then extend the selection over rows 5 and 6, which are p4 and
        // p5.
        for (int i = 0; i < 3; ++i) QTest::keyClick(keys, Qt::Key_Down);
        QTest::keyClick(keys, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(keys, Qt::Key_Down, Qt::ShiftModifier);

        // The dialog runs its own event loop inside the menu click, so the answer has to be armed
        // before pick. The timer then finds the dialog from within that loop.
        whenModal<qv::TfrmDlgDelRec>([](qv::TfrmDlgDelRec* dialog) {
            EXPECT_TRUE(dialog->rbSelectedRec()->isEnabled());
            click(dialog->rbSelectedRec());
            click(dialog->btnOK());
        });
        // pick asserts that the item is enabled, so the menus are brought up to date with the new
        // selection first.
        form.updateMenus();
        pick(form, "MNRecord", form.action(qv::MenuItem::MNDelete));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 30000));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        // Deleting made a set named "People trash". A result of 0 means no such name exists.
        const uint32_t trash = file->findName(ztid::kSetName, "People trash");
        ASSERT_NE(trash, 0u);
        Names names{file, ids};
        // p3 to p5 left People for the trash. Friends is unchanged, p4 included, so deletion only
        // moved records between People and its trash.
        EXPECT_EQ(names.members(people), (std::set<int>{1, 2, 6, 7, 8, 9, 10}));
        EXPECT_EQ(names.members(trash), (std::set<int>{3, 4, 5}));
        EXPECT_EQ(names.members(friends), (std::set<int>{2, 4, 6, 8}));

        // In the trash, p3 and p4 (its first two rows) go back.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The tree shows the trash group under the first root only after the deletion has
            // reached the model, so the test waits for it before selecting the trash set.
            return tree->model().trashGroupOf(tree->model().roots().front().get()) != nullptr;
        }));
        tree->model().selectSet(file, trash, true, true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m.isValid() && m.getSetID() == trash && !m.isWaiting() &&
                       m.getRecordCount() == 3;
            },
            20000));
        // The trash holds 3 rows, so three Ups reach row 1 wherever the cursor was. Shift+Down
        // then takes rows 1 and 2, which are p3 and p4.
        for (int i = 0; i < 3; ++i) QTest::keyClick(keys, Qt::Key_Up);
        QTest::keyClick(keys, Qt::Key_Down, Qt::ShiftModifier);
        // Restoring asks through the same dialog as deleting, and is answered the same way.
        whenModal<qv::TfrmDlgDelRec>([](qv::TfrmDlgDelRec* dialog) {
            click(dialog->rbSelectedRec());
            click(dialog->btnOK());
        });
        form.updateMenus();
        pick(form, "MNRecord", form.action(qv::MenuItem::MNRestore));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 30000));
        // p3 and p4 are back in People. p5 alone stays in the trash.
        EXPECT_EQ(names.members(people), (std::set<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
        EXPECT_EQ(names.members(trash), (std::set<int>{5}));

        // Set > Empty trash: p5 leaves the trash set, which goes.
        form.updateMenus();
        pick(form, "MNSet", form.action(qv::MenuItem::MNEmptyTrash));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 30000));
        // The file is looked up again after the job instead of reusing the earlier pointer, and
        // Names gets the new one too.
        file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->findName(ztid::kSetName, "People trash"), 0u);
        names.file = file;
        EXPECT_TRUE(names.members(people).count(5) == 0);
        // The count says what the list shows now, not what the trash set held.
        auto& counted = form.ztStatusBar()->model();
        // Builds the expected panel text from what the list holds now, taking 0 when the model is
        // not valid. This matters because emptying the trash may leave the list on no set.
        auto countShown = [&] {
            return "Records: " +
                   qv::ZTStatusBarModel::countText(m.isValid() ? m.getRecordCount() : 0);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return counted.countPanelText() == countShown(); }))
            << counted.countPanelText() << " for " << countShown();

        // File > Maintenance... with "Empty trash": the job's entry shows, then goes.
        tree->model().selectSet(file, people, false, true);
        int entries = 0;
        auto& bar = form.ztStatusBar()->model();
        // Chains the status bar's earlier handler and records the largest number of progress
        // entries seen at any change. The earlier handler is put back once the job is done.
        auto changed = bar.OnChanged;
        bar.OnChanged = [&] {
            if (changed) changed();
            entries = std::max(entries, bar.getProgressBarCount());
        };
        whenModal<qv::TfrmDlgMaint>([](qv::TfrmDlgMaint* dialog) {
            EXPECT_TRUE(dialog->rbCurrentFile()->isChecked());
            // On the box itself: the middle of the row lies past its text.
            QTest::mouseClick(dialog->cbCompress(), Qt::LeftButton, {}, QPoint(6, 6));
            EXPECT_TRUE(dialog->cbCompress()->isChecked());
            // Clicks OK on the wizard, which starts the job after the dialog closes; the test then
            // waits for the form to become idle.
            click(dialog->wizard()->button(qv::WizardButton::ok));
        });
        form.updateMenus();
        pick(form, "MNFile", form.action(qv::MenuItem::MNMaintenance));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 60000));
        // Exactly one entry appeared at the peak, and none remains once the jobs are idle.
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(bar.getProgressBarCount(), 0);
        // The wrapper captures entries and bar by reference, and entries dies with this block.
        // Leaving the wrapper in place would leave a handler that refers to a dead local.
        bar.OnChanged = changed;
        file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isUsable());
        // The form is closed and the instance destroyed here, before a second FirstInstance is
        // made in the same process.
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }

    // Started again on the path.
    {
        x11steps::FirstInstance instance;
        // start asserts that this instance takes the first role again.
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        Names names{file, ids};
        // What the first session did is still there after the restart: p3 and p4 restored, p5
        // gone, and Friends untouched.
        EXPECT_EQ(names.members(people), (std::set<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
        EXPECT_EQ(names.members(friends), (std::set<int>{2, 4, 6, 8}));
        ZTArray<ZTFile::RowType> rows;
        // ids[4] is p5. Zero row types means no row of it is left in the database.
        file->getRowTypes(ids[4], &rows);
        EXPECT_EQ(rows.size, 0u);  // p5 is gone from the database
        // No trash set is listed.
        qv::ZTTreeNode* trashGroup =
            tree->model().trashGroupOf(tree->model().roots().front().get());
        // Any of the three cases counts as listing no trash set: no trash group at all, an empty
        // one, or one showing only a placeholder.
        EXPECT_TRUE(trashGroup == nullptr || trashGroup->children.empty() ||
                    trashGroup->hasPlaceholder());
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    // Runs after both instances are gone, and checks the files as they lie on disk.
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}

}  // namespace
