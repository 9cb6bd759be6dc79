// Field properties end to end: the first instance in this process on a real X server (run under
// xvfb-run), driven by real keys and clicks. A Phone cell of People clicked, Record > Field
// properties, the name replaced for the current set: the rename job's entry comes and goes and
// the column reads Tel. A Mobile cell right-clicked, the list's item, Tel for the set, Yes to the
// merge: the Mobile column goes. Started again, People shows Name, Tel and Staff Name, Phone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/fieldpro/frm_dlg_fieldpro.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ui/controls/list_grid.h"
#include "ui/controls/zt_status_bar.h"
#include "ui/controls/zt_wizard.h"
#include "ui/list/zt_list_view.h"
#include "x11_steps.h"
#include "ztdb/file/ztids.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::pick;
using x11steps::whenModal;

// The list's column titled so; -1 when none.
int columnTitled(const qv::TZTListViewModel& list, const std::string& title) {
    for (int col = 0; col < 8; ++col)
        if (list.getTitleText(col) == title) return col;
    return -1;
}

std::vector<std::string> listFields(ZTFile* file, uint32_t setID) {
    ZTSetDef def(file, file->getFieldCache());
    def.read(setID);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < def.getFieldCount(); ++i) out.emplace_back(def.getFieldName(i));
    return out;
}

// In the open form: the name typed over, the current set chosen, OK; answer: the merge
// question's button, when one is to come.
void renameForSet(qv::TfrmDlgFieldPro* dialog, const QString& name,
                  std::optional<QMessageBox::StandardButton> answer) {
    dialog->edName()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->edName()->hasFocus(); }));
    ASSERT_TRUE(x11steps::press("ctrl+a"));
    ASSERT_TRUE(x11steps::type(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rbSet()->isEnabled(); }));
    click(dialog->rbSet());
    ASSERT_TRUE(dialog->rbSet()->isChecked());
    if (answer) whenModal<QMessageBox>([answer](QMessageBox* box) { click(box->button(*answer)); });
    click(dialog->wizard()->button(qv::WizardButton::ok));
}

TEST(FieldPropertiesX11Test, RenameForTheSetThenMergeAndStartAgain) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Contacts";
    uint32_t people = 0, staff = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Phone", "Mobile"});
        staff = db.set("Staff", {"Name", "Phone"});
        db.record({{"Name", "ann"}, {"Phone", "1"}, {"Mobile", "m1"}}, {people});
        db.record({{"Name", "bob"}, {"Phone", "2"}}, {people, staff});  // in both sets
        db.record({{"Name", "dee"}, {"Phone", "4"}}, {staff});
        ASSERT_TRUE(db.ok()) << db.error();
    }

    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        tree->model().selectSet(file, people, false, true);
        qv::TZTListView* list = form.listView(0);
        qv::TZTListViewModel& m = list->model();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m.isValid() && m.getSetID() == people && !m.isWaiting() &&
                       m.getRecordCount() == 2 && columnTitled(m, "Mobile") >= 0;
            },
            20000));

        // A Phone cell clicked, Record > Field properties.
        const int phoneCol = columnTitled(m, "Phone");
        ASSERT_GE(phoneCol, 0);
        qv::TListGrid* grid = list->grid();
        const int firstRow = m.grid().getFixedRows();  // below the titles and the search row
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->cellRect(phoneCol, firstRow).center());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return m.getCurrentFieldID() == file->findField("Phone") && list->focused();
        })) << m.getCurrentFieldID()
            << " " << list->focused();
        int entries = 0;
        auto& bar = form.ztStatusBar()->model();
        auto changed = bar.OnChanged;
        bar.OnChanged = [&] {
            if (changed) changed();
            entries = std::max(entries, bar.getProgressBarCount());
        };
        whenModal<qv::TfrmDlgFieldPro>([](qv::TfrmDlgFieldPro* dialog) {
            EXPECT_EQ(dialog->edName()->text(), "Phone");
            renameForSet(dialog, "Tel", std::nullopt);
        });
        form.updateMenus();
        pick(form, "MNRecord", form.action(qv::MenuItem::MNFieldProperties));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form) && entries > 0; }, 30000));
        EXPECT_EQ(bar.getProgressBarCount(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return columnTitled(m, "Tel") == phoneCol; }, 20000))
            << m.getTitleText(phoneCol);

        // A Mobile cell right-clicked, the list's "Field properties...", Tel, Yes.
        const int mobileCol = columnTitled(m, "Mobile");
        ASSERT_GE(mobileCol, 0);
        whenModal<qv::TfrmDlgFieldPro>([](qv::TfrmDlgFieldPro* dialog) {
            EXPECT_EQ(dialog->edName()->text(), "Mobile");
            renameForSet(dialog, "Tel", QMessageBox::Yes);
        });
        // The popup comes from the window system's own right click.
        const QPoint at =
            grid->viewport()->mapToGlobal(grid->cellRect(mobileCol, firstRow).center());
        ASSERT_TRUE(x11steps::keys(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QMenu* popup = list->menuList();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        QAction* item = list->menuAction(qv::ListMenuItem::miProperties);
        ASSERT_TRUE(item->isEnabled());
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(item).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return idle(form) && columnTitled(m, "Mobile") < 0 && !m.isWaiting(); }, 30000));
        bar.OnChanged = changed;
        file = form.fileCache().find(base.c_str());
        EXPECT_EQ(listFields(file, people), (std::vector<std::string>{"Name", "Tel"}));
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }

    // Started again: People shows Name, Tel; Staff Name, Phone.
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        qv::TZTListViewModel& m = form.listView(0)->model();
        for (const auto& [set, titles] :
             {std::pair<uint32_t, std::vector<std::string>>{people, {"Name", "Tel"}},
              std::pair<uint32_t, std::vector<std::string>>{staff, {"Name", "Phone"}}}) {
            tree->model().selectSet(file, set, false, true);
            EXPECT_TRUE(QTest::qWaitFor(
                [&, set = set] { return m.isValid() && m.getSetID() == set && !m.isWaiting(); },
                20000));
            std::vector<std::string> shown;
            for (int col = 0; col < 8 && !m.getTitleText(col).empty(); ++col)
                shown.push_back(m.getTitleText(col));
            EXPECT_EQ(shown, titles);
        }
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}

}  // namespace
