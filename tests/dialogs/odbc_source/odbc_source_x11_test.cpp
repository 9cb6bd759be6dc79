// The ODBC data source chooser as the connect prompt, on a real X server: keys walk it, Enter
// connects, Escape cancels, a failed try keeps it open with the driver's message, and the next
// ask reopens on the last choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "dialogs/odbc_source/dlg_odbc_source.h"
#include "odbc/ofile.h"
#include "support/odbc_folder.h"
#include "tests/support/qt/qt_wait.h"
#include "tests/support/qt/scripted_dialogs.h"

namespace {

using qv::TfrmDlgODBCSource;

std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

class OdbcSourceX11 : public testing::Test {
  protected:
    void SetUp() override {
        // Other platforms skip these tests; the focus and activation checks need a real X server.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        const odbctest::OdbcFolder& folder = odbctest::OdbcFolder::get();
        ASSERT_TRUE(folder.ready()) << folder.error();
        scratch = folder.scratch();
        // Installed before any open, so the opens below show this chooser.
        chooser.install();
        main.setWindowTitle("main");
        main.resize(300, 200);
        // An active main window is there for the chooser to open over; the first test checks that
        // it becomes the chooser's parent.
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    using Script = std::function<void(TfrmDlgODBCSource&)>;

    // Opens file with text and flags while the scripts drive the choosers that show, one each,
    // in turn; a chooser a script leaves open (a failed assertion) is cancelled.
    int open(OFile& file, const char* text, unsigned long flags, std::vector<Script> scripts) {
        // State that open shares with the queued drive calls. It is held by a shared pointer so
        // that a drive call still pending after open returns reads opening as false instead of a
        // dead frame.
        struct Run {
            std::vector<Script> scripts;
            size_t next = 0;
            bool opening = true;
        };
        auto run = std::make_shared<Run>(Run{std::move(scripts)});
        // drive holds itself only weakly, so it can queue itself again without a reference cycle;
        // once open returns, the last strong owner is gone and it stops queueing.
        auto drive = std::make_shared<std::function<void()>>();
        // Each ask shows a chooser while open runs; its script runs once it is the active window.
        *drive = [this, run, weak = std::weak_ptr(drive)] {
            TfrmDlgODBCSource* form = nullptr;
            (void)QTest::qWaitFor([&] {
                if (!run->opening) return true;
                form = dynamic_cast<TfrmDlgODBCSource*>(QApplication::activeModalWidget());
                return form && QApplication::activeWindow() == form;
            });
            // open returned while drive was waiting, so no further chooser was asked for.
            if (!run->opening) return;  // no further ask came
            if (!form) {
                ADD_FAILURE() << "no chooser became the active window";
                // Closing whatever modal window is up lets file.open return instead of hanging the
                // test.
                if (auto* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            ++shown;
            // Scripts are used in order, one for each chooser shown; shown counts every chooser,
            // scripted or not.
            if (run->next < run->scripts.size())
                run->scripts[run->next++](*form);
            else
                ADD_FAILURE() << "a chooser came unasked";
            // A chooser its script left open, for example after a failed assertion, is rejected
            // here so that open can go on.
            if (form->isVisible()) form->reject();
            // Queued again to catch a further ask within the same open, such as the chooser coming
            // back after a failed try.
            if (auto again = weak.lock()) QTimer::singleShot(0, *again);
        };
        // Queued before open so that it runs inside the event loop of the chooser that open shows.
        QTimer::singleShot(0, *drive);
        int opened = file.open(text, 1, flags);
        // Any drive call still waiting or queued sees this and returns.
        run->opening = false;
        // Every script must have met a chooser; a leftover script means fewer asks came than were
        // scripted.
        EXPECT_EQ(run->next, run->scripts.size()) << "choosers scripted and not shown";
        return opened;
    }

    // Tab from first goes through order, and Shift+Tab back to first.
    static void walk(QWidget* first, const std::vector<QWidget*>& order) {
        first->setFocus();
        // Focus is given asynchronously, so this waits for it before the first Tab.
        QV_TRY_VERIFY(first->hasFocus());
        for (size_t i = 0; i < order.size(); ++i) {
            key(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), order[i])
                << "Tab " << i + 1 << " reached a "
                << QApplication::focusWidget()->metaObject()->className();
        }
        // After the forward walk, focus is on the last entry of order. This loop steps back from
        // order[size-2] to order[0], and the final Shift+Tab must reach first. With {a, b, first},
        // for example, Shift+Tab goes to b, then a, then first. The tests end each order with the
        // starting control, so the forward walk wraps around to it.
        for (size_t i = order.size() - 1; i-- > 0;) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), order[i]) << "Shift+Tab back to " << i + 1;
        }
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), first);
    }

    static void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to whatever widget has focus, as a user's keys would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), modifiers);
    }

    // Any dialog asked for without being expected, or any mismatch, becomes a test failure.
    qv::ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    qv::TdlgODBCSource chooser{dialogs};
    QWidget main;
    std::string scratch;
    // Counts choosers over every open in one test, so a second open adds to it.
    int shown = 0;
};

TEST_F(OdbcSourceX11, ShowsItsTextsAndTabWalksTheControlsInOrder) {
    OFile file;
    // An empty text with no flags brings up the chooser; Escape at the end makes open return 0.
    EXPECT_EQ(open(file, "", 0, {[this](TfrmDlgODBCSource& form) {
                       EXPECT_EQ(form.windowTitle(), "ODBC data source");
                       EXPECT_TRUE(form.isModal());
                       EXPECT_EQ(form.parentWidget(), &main);  // over the active window
                       EXPECT_EQ(form.rbDataSource->text(), "&Data source:");
                       EXPECT_EQ(form.rbDriver->text(), "D&river:");
                       EXPECT_EQ(form.btBrowse->text(), "&Browse...");
                       EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
                       // The user's sources, then the system's, each with its kind.
                       ASSERT_GE(form.lvDataSources->topLevelItemCount(), 2);
                       EXPECT_EQ(form.lvDataSources->topLevelItem(0)->text(0), "Mine");
                       EXPECT_EQ(form.lvDataSources->topLevelItem(0)->text(1), "user");
                       EXPECT_EQ(form.lvDataSources->topLevelItem(1)->text(0), "Probe");
                       EXPECT_EQ(form.lvDataSources->topLevelItem(1)->text(1), "system");
                       EXPECT_EQ(form.cbDriver->itemText(0), "SQLite3");
                       EXPECT_TRUE(form.rbDataSource->isChecked());
                       // The first source, checked from the start, fills the connection text.
                       EXPECT_EQ(text(form.edConnection), "DSN=Mine");
                       EXPECT_EQ(form.lbMessage->text(), "");

                       // A pair of radio buttons is one stop, on the one checked; the
                       // arrows move between them.
                       walk(form.rbDataSource,
                            {form.lvDataSources, form.cbDriver, form.edFile, form.btBrowse,
                             form.edUser, form.edPassword, form.edConnection, form.btOK,
                             form.btCancel, form.rbDataSource});
                       // Moving focus over the list and radio buttons leaves the connection text
                       // as it was.
                       EXPECT_EQ(text(form.edConnection), "DSN=Mine");  // walking chose nothing
                       // A button's mnemonic clicks it as the mouse would, a moment later.
                       key(Qt::Key_R, Qt::AltModifier);
                       QV_TRY_VERIFY(form.rbDriver->isChecked());
                       EXPECT_TRUE(form.rbDriver->hasFocus());
                       // Switching to a driver rewrites the connection text from the driver
                       // choice.
                       EXPECT_EQ(text(form.edConnection), "DRIVER={SQLite3}");
                       // With Driver checked, the list comes after Cancel in the Tab order instead
                       // of right after the radio stop.
                       walk(form.rbDriver, {form.cbDriver, form.edFile, form.btBrowse, form.edUser,
                                            form.edPassword, form.edConnection, form.btOK,
                                            form.btCancel, form.lvDataSources, form.rbDriver});
                       // Up moves the check back to Data source, which restores the DSN text.
                       key(Qt::Key_Up);
                       EXPECT_TRUE(form.rbDataSource->hasFocus());
                       EXPECT_TRUE(form.rbDataSource->isChecked());
                       EXPECT_EQ(text(form.edConnection), "DSN=Mine");
                       key(Qt::Key_Escape);
                   }}),
              0);
}

TEST_F(OdbcSourceX11, EnterConnectsTheChosenSource) {
    OFile file;
    EXPECT_EQ(open(file, "", 0, {[](TfrmDlgODBCSource& form) {
                       form.lvDataSources->setFocus();
                       QV_TRY_VERIFY(form.lvDataSources->hasFocus());
                       // Down moves from Mine, the first item, to Probe, the second, and the text
                       // follows the selection.
                       key(Qt::Key_Down);
                       EXPECT_EQ(text(form.edConnection), "DSN=Probe");
                       // Return connects and closes the chooser; open then returns 1.
                       key(Qt::Key_Return);
                       EXPECT_FALSE(form.isVisible());
                   }}),
              1);
    EXPECT_EQ(shown, 1);
    // rfind at 0 is a prefix test: the full connection string begins with the chosen text, and
    // further fields may follow the ';'.
    EXPECT_EQ(std::string(file.getFullConnectionString()).rfind("DSN=Probe;", 0), 0u)
        << file.getFullConnectionString();
    EXPECT_EQ(file.getLastTableIndex(), 4);
}

TEST_F(OdbcSourceX11, EscapeCancelsAndNothingIsConnected) {
    OFile file;
    EXPECT_EQ(open(file, "", 0, {[](TfrmDlgODBCSource&) { key(Qt::Key_Escape); }}), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(file.isOpen());
    EXPECT_STREQ(file.getFullConnectionString(), "");

    // A text that failed before the chooser came: it opens on that text and the driver's answer.
    EXPECT_EQ(open(file, "DSN=Nope", 0, {[](TfrmDlgODBCSource& form) {
                       EXPECT_EQ(text(form.edConnection), "DSN=Nope");
                       EXPECT_NE(form.lbMessage->text().indexOf("Data source name not found"), -1);
                       key(Qt::Key_Escape);
                   }}),
              0);
    // The count carries over from the first open in this test.
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(OdbcSourceX11, AFailedTryShowsTheDriversMessageAndTheChooserStaysOpen) {
    OFile file;
    EXPECT_EQ(open(file, "DSN=Nope", OFile::kPrompt, {[](TfrmDlgODBCSource& form) {
                       // Opened on the text given, which names no source it lists.
                       EXPECT_EQ(text(form.edConnection), "DSN=Nope");
                       form.edConnection->setFocus();
                       QV_TRY_VERIFY(form.edConnection->hasFocus());
                       // Return in the connection edit tries the text; a failure keeps the chooser
                       // open and shows the driver's message.
                       key(Qt::Key_Return);
                       EXPECT_TRUE(form.isVisible());
                       EXPECT_EQ(form.lbMessage->text().toStdString(),
                                 "[unixODBC][Driver Manager]Data source name not found and no "
                                 "default driver specified");
                       EXPECT_EQ(text(form.edConnection), "DSN=Nope");

                       // OK needs a text: Enter on none does nothing.
                       key(Qt::Key_A, Qt::ControlModifier);
                       key(Qt::Key_Delete);
                       EXPECT_FALSE(form.btOK->isEnabled());
                       key(Qt::Key_Return);
                       EXPECT_TRUE(form.isVisible());

                       QTest::keyClicks(form.edConnection, "DSN=Probe");
                       EXPECT_TRUE(form.btOK->isEnabled());
                       // A text that works closes the chooser, so this open still shows only one
                       // chooser.
                       key(Qt::Key_Return);
                       EXPECT_FALSE(form.isVisible());
                   }}),
              1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(std::string(file.getFullConnectionString()).rfind("DSN=Probe;", 0), 0u);
}

TEST_F(OdbcSourceX11, ADriverAFileAndAUserComposeTheTextAndTheNextAskReopensOnThem) {
    const std::string db = scratch + "/chosen.db";
    const std::string composed = "DRIVER={SQLite3};DATABASE=" + db + ";UID=u";
    // The scripted file chooser answers once with db.
    dialogs.expectSaveFile(db);
    OFile file;
    EXPECT_EQ(open(file, "", 0, {[&](TfrmDlgODBCSource& form) {
                       key(Qt::Key_R, Qt::AltModifier);
                       QV_TRY_VERIFY(form.rbDriver->isChecked());
                       key(Qt::Key_B, Qt::AltModifier);  // the scripted chooser gives db
                       // The file chooser is asked for a moment after Alt+B, so this waits for it.
                       QV_TRY_COMPARE(dialogs.shown().size(), 1u);
                       EXPECT_EQ(dialogs.shown()[0].caption, "Database file");
                       // It starts from an empty path because the file edit was empty.
                       EXPECT_EQ(dialogs.shown()[0].chooser.path, "");
                       EXPECT_EQ(text(form.edFile), db);
                       key(Qt::Key_U, Qt::AltModifier);
                       EXPECT_TRUE(form.edUser->hasFocus());
                       QTest::keyClicks(form.edUser, "u");
                       key(Qt::Key_P, Qt::AltModifier);
                       QTest::keyClicks(form.edPassword, "pw");
                       // The parts are composed in the order DRIVER, DATABASE, UID, PWD, each
                       // added as ";KEY=value".
                       EXPECT_EQ(text(form.edConnection), composed + ";PWD=pw");
                       key(Qt::Key_Return);
                   }}),
              1);
    // Connecting made the chosen file.
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(std::string(file.getFullConnectionString()).rfind("DRIVER={SQLite3};", 0), 0u)
        << file.getFullConnectionString();
    // Closed so that the next open starts again on the same object.
    file.close();

    // The last choice of this run, without the password.
    EXPECT_EQ(open(file, "", 0, {[&](TfrmDlgODBCSource& form) {
                       EXPECT_TRUE(form.rbDriver->isChecked());
                       EXPECT_EQ(form.cbDriver->currentText(), "SQLite3");
                       EXPECT_EQ(text(form.edFile), db);
                       EXPECT_EQ(text(form.edUser), "u");
                       EXPECT_EQ(text(form.edPassword), "");
                       EXPECT_EQ(text(form.edConnection), composed);
                       // An edit of the text wins over the choices.
                       key(Qt::Key_C, Qt::AltModifier);
                       key(Qt::Key_A, Qt::ControlModifier);
                       QTest::keyClicks(form.edConnection, "DSN=Probe");
                       EXPECT_TRUE(form.rbDriver->isChecked());
                       key(Qt::Key_Return);
                   }}),
              1);
    EXPECT_EQ(std::string(file.getFullConnectionString()).rfind("DSN=Probe;", 0), 0u);
    // Each of the two opens showed exactly one chooser.
    EXPECT_EQ(shown, 2);
}

}  // namespace
