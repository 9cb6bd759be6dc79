// Cut, copy and paste end to end: the first instance in this process on a real X server (run
// under xvfb-run), the keys sent through the server, the clipboard read and filled by another X
// client (xclip). A copy gives the desktop UTF-8 text beside the program's own type; text put
// there by another program is imported; a search edit copies its own text; a record cut in one
// set and pasted in another moves; what the program stored reads back after it exits, and the
// checker finds it sound.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/import/frm_dlg_import.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_clipboard.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ui/controls/zt_wizard.h"
#include "ui/list/zt_list_view.h"
#include "x11_steps.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::press;
using x11steps::waitFor;
using x11steps::whenModal;

// xclip's output, run while this process serves the clipboard it asks for (input: what xclip
// takes to serve itself, in a process of its own once this one ends).
std::string xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess p;
    p.start("xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (!p.waitForStarted(10000)) return "not started";
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
        return "timed out";
    return p.readAllStandardOutput().toStdString();
}

TEST(ClipboardX11Test, CopyAndPasteThroughTheDesktopClipboard) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Data";
    uint32_t people = 0, friends = 0, family = 0, bob = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name"});
        friends = db.set("Friends", {"Name"});
        family = db.set("Family", {"Name"});
        db.record({{"Name", "Ann"}}, {people});
        bob = db.record({{"Name", "Bob"}}, {people, friends});
        db.record({{"Name", "Zo\xEB"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
        qv::TMainForm& form = instance.form();
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
        qv::TZTTreeView* tree = form.treeView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
        // Jobs close and open the database again: it is looked up each time.
        auto db = [&] { return form.fileCache().find(base.c_str()); };
        ASSERT_NE(db(), nullptr);
        // A set chosen in the tree, the tree keeping the focus.
        auto inTree = [&](uint32_t setID) {
            tree->model().selectSet(db(), setID, false, true);
            form.activateWindow();
            tree->setFocus();
            return waitFor([&] {
                if (!tree->focused()) tree->setFocus();
                return form.model().viewState().active().setID == setID && tree->focused();
            });
        };

        // People, all of it, copied with Ctrl+C: the names line and three UTF-8 lines, beside
        // our type.
        ASSERT_TRUE(inTree(people));
        ASSERT_TRUE(press("ctrl+c"));
        ASSERT_TRUE(waitFor([&] { return idle(form); }));
        ASSERT_TRUE(waitFor([&] {
            return xclip({"-o"}) == "Name\r\nAnn\r\nBob\r\nZo\xC3\xAB\r\n";
        })) << xclip({"-o"});
        const std::string targets = xclip({"-t", "TARGETS", "-o"});
        EXPECT_NE(targets.find(qv::QtClipboard::mimeTypeFor("Quorvane Clipboard Format")),
                  std::string::npos)
            << targets;
        EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

        // Another program's text pasted on People: the import, finished as it opens.
        (void)xclip({"-i"}, "Name\tTown\r\nEve\tOslo\r\n");
        bool finished = false;
        whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
            ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
            click(dialog->wizard()->button(qv::WizardButton::finished));
            finished = true;
        });
        ASSERT_TRUE(inTree(people));
        ASSERT_TRUE(press("ctrl+v"));
        ASSERT_TRUE(waitFor([&] { return finished && idle(form); }));
        ASSERT_TRUE(waitFor(
            [&] { return idle(form) && db() && db()->findName(ztid::kFieldName, "Town") != 0; }));

        // In Friends the list's search edit takes the keyboard: Ctrl+C copies the edit's text,
        // not the records.
        ASSERT_TRUE(inTree(friends));
        qv::TZTListView* list = form.listView(0);
        qv::TZTListViewModel& rows = list->model();
        ASSERT_TRUE(waitFor([&] {
            return rows.isValid() && rows.getSetID() == friends && !rows.isWaiting() &&
                   rows.getCurrentRecordID() == bob;
        }));
        list->setViewFocus();
        ASSERT_TRUE(waitFor([&] { return list->searchEdit(0)->hasFocus(); }));
        ASSERT_TRUE(x11steps::type("Bo"));
        ASSERT_TRUE(press("shift+Home"));
        ASSERT_TRUE(waitFor([&] { return list->searchEdit(0)->selectedText() == "Bo"; }));
        ASSERT_TRUE(press("ctrl+c"));
        ASSERT_TRUE(waitFor([&] { return xclip({"-o"}) == "Bo"; })) << xclip({"-o"});
        EXPECT_TRUE(idle(form));
        ASSERT_TRUE(press("BackSpace"));
        ASSERT_TRUE(waitFor([&] { return list->searchEdit(0)->text().isEmpty(); }));

        // Bob clicked in Friends' list and cut, then pasted into Family: he moves, through
        // Friends' trash.
        ASSERT_TRUE(waitFor([&] { return !rows.isWaiting() && rows.getCurrentRecordID() == bob; }));
        {
            qv::TListGrid* grid = list->grid();
            const QPoint at = grid->mapToGlobal(grid->cellRect(0, rows.grid().getRow()).center());
            ASSERT_TRUE(x11steps::keys({"mousemove", "--sync", QString::number(at.x()),
                                        QString::number(at.y()), "click", "1"}));
        }
        ASSERT_TRUE(waitFor([&] { return list->grid()->hasFocus(); }));
        ASSERT_TRUE(press("ctrl+x"));
        ASSERT_TRUE(waitFor([&] { return idle(form); }));
        ASSERT_TRUE(waitFor([&] { return xclip({"-o"}) == "Name\r\nBob\r\n"; })) << xclip({"-o"});
        ASSERT_TRUE(inTree(family));
        ASSERT_TRUE(press("ctrl+v"));
        ASSERT_TRUE(waitFor([&] {
            if (!idle(form) || !db()) return false;
            ZTArray<uint32_t> sets;
            db()->getRecordSets(bob, &sets);
            return std::find(sets.data, sets.data + sets.size, family) != sets.data + sets.size;
        }));

        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }

    // What was stored, read afresh.
    dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    ZTFile file(nullptr);
    file.setName(base.c_str());
    ASSERT_NE(file.open(3, false), 0u);
    auto membersOf = [&](uint32_t setID) {
        std::vector<std::string> names;
        for (uint32_t id = 1; id < 20000; ++id) {
            ZTArray<uint32_t> sets;
            file.getRecordSets(id, &sets);
            for (uint32_t i = 0; i < sets.size; ++i)
                if (sets.data[i] == setID) {
                    ZTStr text;
                    ZTSet name(&file, 0);
                    name.insert(file.findName(ztid::kFieldName, "Name"), 0);
                    file.getRecordText(id, &text, &name);
                    names.emplace_back(text.text, text.length);
                }
        }
        return names;
    };
    EXPECT_EQ(membersOf(family), std::vector<std::string>{"Bob"});
    EXPECT_TRUE(membersOf(friends).empty());
    EXPECT_EQ(membersOf(file.findName(ztid::kSetName, "Friends trash")),
              std::vector<std::string>{"Bob"});
    const std::vector<std::string> inPeople = membersOf(people);
    EXPECT_NE(std::find(inPeople.begin(), inPeople.end(), "Eve"), inPeople.end());
    file.close();
}

}  // namespace
