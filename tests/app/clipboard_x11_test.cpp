// Cut, copy and paste end to end: the first instance in this process on a real X server (run
// under xvfb-run), the keys sent through the server, the clipboard read and filled by another X
// client (xclip). A copy gives the desktop UTF-8 text beside the program's own type; text put
// there by another program is imported; a search edit copies its own text; a record cut in one
// set and pasted in another moves; what the program stored reads back after it exits, and the
// checker finds it sound.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/import/frm_dlg_import.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_clipboard.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/dbfixture.h"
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

// The program on a database of the folder, its tree's sets chosen as the user does.
class ClipboardX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        // Settings of this test's own: the last session of another names a database gone with
        // its folder, which the program would say it cannot open.
        const char* home = std::getenv("QUORVANE_HOME");
        oldHome = home ? home : "";
        ::setenv("QUORVANE_HOME", settings.path().c_str(), 1);
    }
    void TearDown() override {
        instance.reset();
        if (!oldHome.empty()) ::setenv("QUORVANE_HOME", oldHome.c_str(), 1);
    }
    void start() {
        instance.emplace();
        ASSERT_NO_FATAL_FAILURE(instance->start(base + ".ZT"));
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form()));
        ASSERT_TRUE(waitFor([&] { return form().treeView()->model().selected() != nullptr; }));
        ASSERT_NE(db(), nullptr);
    }
    void stop() {
        form().close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form().isVisible(); }, 10000));
        instance.reset();
    }
    qv::TMainForm& form() { return instance->form(); }
    // Jobs close and open the database again: it is looked up each time.
    ZTFile* db() { return form().fileCache().find(base.c_str()); }
    // A set chosen in the tree, the tree keeping the focus.
    bool inTree(uint32_t setID, bool trash = false) {
        qv::TZTTreeView* tree = form().treeView();
        tree->model().selectSet(db(), setID, trash, true);
        form().activateWindow();
        tree->setFocus();
        return waitFor([&] {
            if (!tree->focused()) tree->setFocus();
            return form().model().viewState().active().setID == setID && tree->focused();
        });
    }
    // The first list's current row clicked with the real pointer, once the list shows the set
    // on that record: the grid takes the keyboard.
    void clickCurrentRow(uint32_t setID, uint32_t recordID) {
        qv::TZTListView* list = form().listView(0);
        qv::TZTListViewModel& rows = list->model();
        ASSERT_TRUE(waitFor([&] {
            return rows.isValid() && rows.getSetID() == setID && !rows.isWaiting() &&
                   rows.getCurrentRecordID() == recordID;
        }));
        // Without --sync, which waits for ever when the pointer is there already; the server
        // takes the move before the click all the same.
        qv::TListGrid* grid = list->grid();
        const QPoint at = grid->mapToGlobal(grid->cellRect(0, rows.grid().getRow()).center());
        ASSERT_TRUE(x11steps::keys(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
        ASSERT_TRUE(waitFor([&] { return grid->hasFocus(); }));
    }
    // The members of a set in the stored database, by name.
    std::vector<std::string> membersOf(ZTFile& file, uint32_t setID, uint32_t lastID = 20000) {
        std::vector<std::string> names;
        ZTSet name(&file, 0);
        name.insert(file.findName(ztid::kFieldName, "Name"), 0);
        for (uint32_t id = 1; id < lastID; ++id) {
            ZTArray<uint32_t> sets;
            file.getRecordSets(id, &sets);
            if (std::find(sets.data, sets.data + sets.size, setID) == sets.data + sets.size)
                continue;
            ZTStr text;
            file.getRecordText(id, &text, &name);
            names.emplace_back(text.text, text.length);
        }
        return names;
    }

    // Answers every modal window that shows while it lives: a box with OK, noting its text,
    // caption and icon; any other window is cancelled.
    struct ModalWatch {
        struct Seen {
            std::string text, caption;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
        };
        std::vector<Seen> seen;
        QTimer timer;
        ModalWatch() {
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible()) return;
                auto* box = qobject_cast<QMessageBox*>(dialog);
                seen.push_back({box ? box->text().toStdString() : "a window",
                                dialog->windowTitle().toStdString(),
                                box ? box->icon() : QMessageBox::NoIcon});
                if (box && box->button(QMessageBox::Ok))
                    box->button(QMessageBox::Ok)->click();
                else
                    dialog->reject();
            });
            timer.start();
        }
    };

    TempFolder settings;
    std::string oldHome;
    TempFolder databases;
    const std::string base = databases / "Data";
    std::optional<x11steps::FirstInstance> instance;
};

TEST_F(ClipboardX11Test, CopyAndPasteThroughTheDesktopClipboard) {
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
    ASSERT_NO_FATAL_FAILURE(start());
    qv::TMainForm& form = this->form();
    {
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
        ASSERT_TRUE(waitFor([&] { return list->model().getSetID() == friends; }));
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
        ASSERT_NO_FATAL_FAILURE(clickCurrentRow(friends, bob));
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
    }
    ASSERT_NO_FATAL_FAILURE(stop());

    // What was stored, read afresh.
    dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    ZTFile file(nullptr);
    file.setName(base.c_str());
    ASSERT_NE(file.open(3, false), 0u);
    EXPECT_EQ(membersOf(file, family), std::vector<std::string>{"Bob"});
    EXPECT_TRUE(membersOf(file, friends).empty());
    EXPECT_EQ(membersOf(file, file.findName(ztid::kSetName, "Friends trash")),
              std::vector<std::string>{"Bob"});
    const std::vector<std::string> inPeople = membersOf(file, people);
    EXPECT_NE(std::find(inPeople.begin(), inPeople.end(), "Eve"), inPeople.end());
    file.close();
}

// In a trash set Ctrl+X, C, V and Ctrl+Shift+D do nothing: the desktop's clipboard keeps another
// program's text, no window opens, no record is written.
TEST_F(ClipboardX11Test, ATrashSetTakesNoClipboardKeys) {
    uint32_t people = 0, trash = 0, zed = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name"});
        trash = db.trash(people, "People trash");
        db.record({{"Name", "Ann"}}, {people});
        zed = db.record({{"Name", "Zed"}}, {trash});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    ASSERT_NO_FATAL_FAILURE(start());
    (void)xclip({"-i"}, "Name\r\nEve\r\n");
    ASSERT_TRUE(inTree(trash, true));
    ASSERT_NO_FATAL_FAILURE(clickCurrentRow(trash, zed));
    const int32_t rows = db()->getRowCount();
    ModalWatch modal;
    for (const char* key : {"ctrl+x", "ctrl+c", "ctrl+v", "ctrl+shift+d"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(press(key));
        QTest::qWait(300);
        EXPECT_TRUE(idle(form()));
        EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().text;
        EXPECT_EQ(xclip({"-o"}), "Name\r\nEve\r\n");
        EXPECT_EQ(form().listView(0)->model().getRecordCount(), 1);
    }
    EXPECT_EQ(db()->getRowCount(), rows);
    ASSERT_NO_FATAL_FAILURE(stop());
    ZTFile file(nullptr);
    file.setName(base.c_str());
    ASSERT_NE(file.open(3, false), 0u);
    EXPECT_EQ(membersOf(file, trash), std::vector<std::string>{"Zed"});
    EXPECT_EQ(membersOf(file, people), std::vector<std::string>{"Ann"});
    file.close();
}

// While Ctrl+C copies 100,000 records, Ctrl+V in another set and Ctrl+C again are refused with
// the window's box; the copy ends whole on the desktop's clipboard and nothing is written.
TEST_F(ClipboardX11Test, ThePasteAndCopyDuringALargeCopyAreRefused) {
    constexpr uint32_t kRecords = 100000, kFirst = 2000, kName = 1001, kPeople = 1002,
                       kFriends = 1003, kQ = 1900;
    {
        dbcheck::Fixture fx;
        fx.counter(kFirst + kRecords);
        const uint32_t name = fx.field(kName, "Name");
        fx.set(kPeople, "People", {name});
        fx.set(kFriends, "Friends", {name});
        fx.value(kQ, kName, 1, "q");
        fx.member(kQ, kFriends);
        char text[16];
        for (uint32_t i = 0; i < kRecords; ++i) {
            std::snprintf(text, sizeof text, "p%06u", i);
            fx.value(kFirst + i, kName, 1, text);
            fx.member(kFirst + i, kPeople);
        }
        ASSERT_TRUE(fx.write(base)) << fx.error;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    const int32_t rows = db()->getRowCount();
    ModalWatch modal;
    ASSERT_TRUE(inTree(kPeople));
    // The second Ctrl+C comes 40 ms after the first, while that copy surely runs (a copy of
    // 100,000 records takes a few seconds here, so a key given after a box's round trip may
    // come too late).
    ASSERT_TRUE(x11steps::keys({"key", "--delay", "40", "ctrl+c", "ctrl+c"}));
    ASSERT_TRUE(waitFor([&] { return modal.seen.size() == 1; }));
    ASSERT_FALSE(idle(form()));
    ASSERT_TRUE(inTree(kFriends));
    ASSERT_FALSE(idle(form()));
    ASSERT_TRUE(press("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return modal.seen.size() == 2; }));
    for (const auto& box : modal.seen) {
        EXPECT_EQ(box.text, "The clipboard is locked by a copy in progress.");
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form()); }, 240000));

    // The first copy, whole.
    std::string copied;
    ASSERT_TRUE(waitFor([&] {
        copied = xclip({"-o"});
        return copied.size() == 6 + size_t(kRecords) * 9;
    })) << copied.size();
    EXPECT_EQ(copied.substr(0, 15), "Name\r\np000000\r\n");
    EXPECT_EQ(copied.substr(copied.size() - 9), "p099999\r\n");
    EXPECT_EQ(db()->getRowCount(), rows);
    ASSERT_NO_FATAL_FAILURE(stop());
    ZTFile file(nullptr);
    file.setName(base.c_str());
    ASSERT_NE(file.open(3, false), 0u);
    EXPECT_EQ(membersOf(file, kFriends, kFirst), std::vector<std::string>{"q"});
    EXPECT_EQ(file.findName(ztid::kSetName, "Copy of People"), 0u);
    file.close();
}

}  // namespace
