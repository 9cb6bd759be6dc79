// A macro recorded in another program and played back, in the real program on a real X server
// (run under xvfb-run, no window manager), with real keys and clicks. The program that records
// runs in a child process of this test, started as the entry starts its first instance: the
// Macros menu asks first and sends the user to the program (our panel shows), the panel's popup
// records into the key sink, inserts the current record's Town, stops and names the macro with
// its hot key. The child is killed (SIGKILL) once the macro is named; this process starts the
// program again over the same settings and database: the macro reads as it was stored, plays
// from the Play menu at another record, is corrected in the editor (a compilation error first,
// nothing stored) and plays from its hot key in the sink.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program.h"
#include "dialogs/macros/frm_dlg_macros.h"
#include "dialogs/macros/macro_desk.h"
#include "dialogs/mceditor/frm_dlg_mceditor.h"
#include "macros/hook/ztmc.h"
#include "macros/macro_db.h"
#include "macros/mc_macro_list.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/keysink/sink_process.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

// What the recording child is told by its parent.
constexpr const char* kRecordInto = "QV_MACROS_RECORD_INTO";  // the database, without extension
constexpr const char* kRecordSet = "QV_MACROS_RECORD_SET";    // the People set
constexpr const char* kStatesFile = "QV_MACROS_STATES";       // where the stored macro goes
constexpr const char* kHome = "QV_MACROS_HOME";               // the settings both programs share
constexpr const char* kRuntime = "QV_MACROS_RUNTIME";

const QString kGreet = "Greet (Key sink)\tCtrl-Shift-'G'";

// Answers the prompt window's showings in turn with the buttons, noting each title. The same
// window shows the next prompt: a showing is answered once, and the next one after it finished.
void answerPrompts(std::vector<int> buttons, std::vector<std::string>* titles = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto answered = std::make_shared<bool>(false);
    auto left = std::make_shared<std::vector<int>>(std::move(buttons));
    QObject::connect(timer, &QTimer::timeout, [timer, answered, left, titles] {
        auto* prompt = dynamic_cast<qv::TfrmMCMessages*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible() || *answered) return;
        *answered = true;
        QObject::connect(
            prompt, &QDialog::finished, timer, [answered] { *answered = false; },
            Qt::SingleShotConnection);
        if (titles) titles->push_back(prompt->windowTitle().toStdString());
        const int button = left->front();
        left->erase(left->begin());
        if (left->empty()) {
            timer->stop();
            timer->deleteLater();
        }
        if (auto* b = prompt->findChild<QPushButton*>(QString("btn%1").arg(button))) b->click();
    });
    timer->start();
}

// Runs the steps on the modal dialog of type D once it shows; a failing step closes it, so that
// the test ends instead of waiting on it.
template <class D>
void onDialog(std::function<void(D*)> steps) {
    x11steps::whenModal<D>([steps](D* dialog) {
        steps(dialog);
        if (testing::Test::HasFailure() && dialog->isVisible()) dialog->reject();
    });
}

QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// A top-level widget of ours by its name, shown.
QWidget* shownNamed(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// The popup, opened by a click on our panel while the sink has the keyboard; then the entry (in
// its submenu when sub is given) chosen.
bool panelChoice(unsigned long sink, const QString& entry, const QString& sub = {}) {
    QWidget* panel = shownNamed("MacroPanel");
    if (!panel || !x11steps::keys({"windowfocus", "--sync", QString::number(sink)})) return false;
    const QPoint at = panel->frameGeometry().center();
    bool chosen = false;
    auto* timer = new QTimer;
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, [&chosen, entry, sub, timer] {
        auto* popup = qobject_cast<QMenu*>(shownNamed("MacroPopup"));
        if (!popup) return;
        timer->stop();
        timer->deleteLater();
        QAction* a = actionNamed(popup, entry);
        if (a && !sub.isEmpty()) a = a->menu() ? actionNamed(a->menu(), sub) : nullptr;
        popup->close();
        if (a && a->isEnabled()) {
            a->trigger();
            chosen = true;
        }
    });
    timer->start();
    // Away first: a move with --sync to where the pointer already is waits for ever.
    if (!x11steps::keys({"mousemove", "0", "0"}) ||
        !x11steps::keys(
            {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}) ||
        !x11steps::keys({"click", "1"}))
        return false;
    return x11steps::waitFor([&] { return chosen; });
}

// A submenu's entry picked as the user does: the menu bar's title, the submenu, the entry.
void pickFrom(qv::TMainForm& form, const char* menuName, QMenu* submenu, const QString& entry) {
    auto* menu = form.menuBar()->findChild<QMenu*>(menuName);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(form.menuBar(), Qt::LeftButton, {},
                      form.menuBar()->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_TRUE(submenu->menuAction()->isEnabled());
    // The pointer rests on the submenu's row, then clicks it when it has not opened by itself
    // (a click on a row whose submenu just opened closes it again).
    const QPoint row = menu->actionGeometry(submenu->menuAction()).center();
    QTest::mouseMove(menu, row);
    for (int tries = 0; tries < 3 && !QTest::qWaitFor([&] { return submenu->isVisible(); }, 1000);
         ++tries)
        QTest::mouseClick(menu, Qt::LeftButton, {}, row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return submenu->isVisible(); }));
    QAction* item = actionNamed(submenu, entry);
    ASSERT_NE(item, nullptr) << entry.toStdString();
    QTest::mouseClick(submenu, Qt::LeftButton, {}, submenu->actionGeometry(item).center());
}

// The program started on the database shows People in its list, the list has the keyboard and
// the macro manager knows the list's record.
void startOnPeople(x11steps::FirstInstance& instance, const std::string& base, uint32_t people,
                   ZTFile** file, qv::MCManager** manager) {
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.treeView()->model().selected() != nullptr; }));
    *file = form.fileCache().find(base.c_str());
    ASSERT_NE(*file, nullptr);
    form.treeView()->model().selectSet(*file, people, false, true);
    qv::TZTListView* list = form.listView(0);
    qv::TZTListViewModel& m = list->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m.isValid() && m.getSetID() == people && !m.isWaiting(); }, 20000));
    list->setViewFocus();
    ASSERT_TRUE(x11steps::waitFor([&] { return list->focused(); }));
    *manager = form.macroManager();
    ASSERT_NE(*manager, nullptr);
    ASSERT_TRUE(x11steps::waitFor([&] { return (*manager)->getRecord() != 0; }));
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + '\n';
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The child's part: records "Greet" from the Macros menu and the panel into a sink of its own,
// names it, writes what was stored where the parent reads it, and waits to be killed.
void recordGreet(const std::string& base, uint32_t people, const std::string& statesFile) {
    // The parent's settings and runtime folder: the restarted program meets what this one left.
    setenv("QUORVANE_HOME", getenv(kHome), 1);
    setenv("XDG_RUNTIME_DIR", getenv(kRuntime), 1);
    x11steps::FirstInstance instance;
    ZTFile* file = nullptr;
    qv::MCManager* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnPeople(instance, base, people, &file, &manager));
    qv::TMainForm& form = instance.form();
    auto* menu = form.menuBar()->findChild<QMenu*>("MNMacros");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuAction()->isVisible());

    auto sink = std::make_unique<keysink::Sink>(QV_KEYSINK);
    ASSERT_TRUE(sink->ready());

    // From our own menu: OK, then Cancel on recording inside the program; the panel shows.
    std::vector<std::string> titles;
    answerPrompts({2, 1}, &titles);
    form.activateWindow();
    ASSERT_NO_FATAL_FAILURE(
        x11steps::pick(form, "MNMacros", form.action(qv::MenuItem::MNRecordMacro)));
    ASSERT_TRUE(x11steps::waitFor([&] { return titles.size() == 2; }));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Record new macro", "Recording macro in Quorvane"}));
    EXPECT_EQ(manager->recordingMacro(), nullptr);
    ASSERT_TRUE(x11steps::waitFor([] { return shownNamed("MacroPanel") != nullptr; }));

    // From the panel with the sink in front: OK, and recording goes into the sink.
    answerPrompts({2});
    ASSERT_TRUE(panelChoice(sink->window(), "&Record new macro "));
    ASSERT_TRUE(x11steps::waitFor([&] { return manager->isRecording(); }));
    ASSERT_TRUE(x11steps::keys({"windowfocus", "--sync", QString::number(sink->window())}));
    ASSERT_TRUE(x11steps::type("Hello"));
    ASSERT_TRUE(x11steps::press("Return"));
    ASSERT_TRUE(sink->waitForPresses(6));
    QTest::qWait(300);
    // Ann's Town, typed into the sink and recorded as the field.
    ASSERT_TRUE(panelChoice(sink->window(), "&Insert fields", "Town"));
    ASSERT_TRUE(x11steps::waitFor([&] { return sink->typed() == "Hello\rParis"; }))
        << sink->typed();

    // Stop: the new macro's properties; named, its hot key defined, active outside.
    bool named = false;
    onDialog<qv::TfrmDlgMacros>([&](qv::TfrmDlgMacros* dialog) {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
        x11steps::click(dialog->edName());
        ASSERT_TRUE(x11steps::type("Greet"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->edName()->text() == "Greet"; }));
        dialog->pcPages()->setCurrentIndex(1);
        x11steps::click(dialog->btnDefine());
        ASSERT_TRUE(x11steps::press("ctrl+shift+g"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->edHotKey()->text() == "Ctrl-Shift-'G'"; }))
            << dialog->edHotKey()->text().toStdString();
        ASSERT_TRUE(x11steps::press("alt+o"));  // "Active &outside Quorvane"
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cbOutside()->isChecked(); }));
        x11steps::click(dialog->findChild<qv::TZTWizard*>()->button(qv::WizardButton::ok));
        named = true;
    });
    ASSERT_TRUE(panelChoice(sink->window(), "&Stop recording"));
    ASSERT_TRUE(x11steps::waitFor([&] { return named && !manager->recordingMacro(); }));
    {
        qv::MCMacroList stored(file);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.getItem(0)->getName(), "Greet");
        EXPECT_EQ(stored.getItem(0)->getHotKeyString(), "Ctrl-Shift-'G'");
    }
    sink.reset();
    // Written whole under another name, then renamed: the parent never reads half of it.
    {
        std::ofstream out(statesFile + ".part", std::ios::binary);
        out << joined(macroStates(*file));
    }
    std::filesystem::rename(statesFile + ".part", statesFile);
    // Killed here; a parent that does not kill fails on the child's end.
    QTest::qWait(240000);
    ADD_FAILURE() << "not killed";
}

// The program started again over the recording child's settings and database (no window
// manager, as a fresh session).
TEST(MacrosX11Test, RecordedInTheSinkSurvivesAKillAndPlaysFromTheMenuTheEditorAndItsHotKey) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(qv::hookUsesX11());
    if (const char* into = getenv(kRecordInto)) {
        recordGreet(into, uint32_t(std::stoul(getenv(kRecordSet))), getenv(kStatesFile));
        return;
    }
    TempFolder databases;
    const std::string base = databases / "People";
    uint32_t people = 0, bob = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        bob = db.record({{"Name", "Bob"}, {"Town", "Oslo"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }

    // The child records and is killed.
    const std::string statesFile = databases / "stored";
    const std::string childLog = databases / "child.log";
    std::filesystem::create_directory(databases / "tmp");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRecordInto, QString::fromStdString(base));
    env.insert(kRecordSet, QString::number(people));
    env.insert(kStatesFile, QString::fromStdString(statesFile));
    env.insert(kHome, qEnvironmentVariable("QUORVANE_HOME"));
    env.insert(kRuntime, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    env.insert("TMPDIR", QString::fromStdString(databases / "tmp"));  // its leftovers go with ours
    const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardOutputFile(QString::fromStdString(childLog));
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::filesystem::exists(statesFile) || child.state() == QProcess::NotRunning;
        },
        180000));
    ASSERT_TRUE(std::filesystem::exists(statesFile)) << fileText(childLog);
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const std::string stored = fileText(statesFile);
    ASSERT_NE(stored.find("Greet|"), std::string::npos) << stored;

    // Restarted: asked about maintenance for the database left open, the user declines; the
    // macro reads as it was stored.
    std::string asked;
    onDialog<QMessageBox>([&](QMessageBox* box) {
        asked = box->text().toStdString();
        x11steps::click(box->button(QMessageBox::Cancel));
    });
    x11steps::FirstInstance instance;
    ZTFile* file = nullptr;
    qv::MCManager* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnPeople(instance, base, people, &file, &manager));
    qv::TMainForm& form = instance.form();
    EXPECT_NE(asked.find("\"People.ZT\" has not been closed correctly."), std::string::npos)
        << asked;
    EXPECT_EQ(joined(macroStates(*file)), stored);

    // Bob: the Play menu types the macro into the sink with his Town.
    keysink::Sink sink(QV_KEYSINK);
    ASSERT_TRUE(sink.ready());
    // The sink took the keyboard when it showed: the user clicks our window back.
    ASSERT_TRUE(x11steps::keys({"windowfocus", "--sync", QString::number(form.winId())}));
    form.listView(0)->setViewFocus();
    ASSERT_TRUE(x11steps::waitFor([&] { return form.listView(0)->focused(); }));
    ASSERT_TRUE(x11steps::press("Down"));
    ASSERT_TRUE(x11steps::waitFor([&] { return manager->getRecord() == bob; }));
    QMenu* play = form.menu(qv::MenuItem::MNPlayMacro);
    ASSERT_TRUE(x11steps::waitFor([&] { return actionNamed(play, kGreet) != nullptr; }))
        << (play->actions().isEmpty() ? std::string("no entry")
                                      : play->actions().front()->text().toStdString());
    ASSERT_NO_FATAL_FAILURE(pickFrom(form, "MNMacros", play, kGreet));
    ASSERT_TRUE(x11steps::waitFor([&] { return sink.typed() == "Hello\rOslo"; })) << sink.typed();
    ASSERT_TRUE(x11steps::waitFor([&] { return !manager->isPlaying(); }));

    // The editor, from the macro's properties: Town misspelt is refused where it stands and
    // stores nothing; then corrected, with "!" typed after it.
    const std::vector<std::string> beforeEdit = macroStates(*file);
    std::string text, refusal, refusalTitle;
    bool edited = false;
    onDialog<qv::TfrmDlgMacros>([&](qv::TfrmDlgMacros* dialog) {
        onDialog<qv::TfrmDlgMCEditor>([&](qv::TfrmDlgMCEditor* editor) {
            QPlainTextEdit* box = editor->reMacroTxt();
            text = box->toPlainText().toStdString();
            auto replace = [&](const QString& from, const QString& to) {
                ASSERT_TRUE(
                    x11steps::keys({"windowfocus", "--sync", QString::number(editor->winId())}));
                box->setFocus();
                const QTextCursor found = box->document()->find(from);
                ASSERT_FALSE(found.isNull()) << from.toStdString();
                box->setTextCursor(found);
                ASSERT_TRUE(x11steps::type(to));
            };
            QPushButton* ok = editor->wizard()->button(qv::WizardButton::ok);
            ASSERT_NO_FATAL_FAILURE(replace("Town", "Nope"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->toPlainText().contains("Nope"); }));
            onDialog<QMessageBox>([&](QMessageBox* shown) {
                refusal = shown->text().toStdString();
                refusalTitle = shown->windowTitle().toStdString();
                x11steps::click(shown->button(QMessageBox::Ok));
            });
            x11steps::click(ok);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !refusal.empty(); }));
            EXPECT_EQ(macroStates(*file), beforeEdit);
            ASSERT_NO_FATAL_FAILURE(replace("Nope", "Town"));
            ASSERT_TRUE(x11steps::press("ctrl+End"));
            ASSERT_TRUE(x11steps::type("\"!\""));
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->toPlainText().endsWith("\"!\""); }))
                << box->toPlainText().toStdString();
            x11steps::click(ok);
        });
        x11steps::click(dialog->btnEdit());
        x11steps::click(dialog->findChild<qv::TZTWizard*>()->button(qv::WizardButton::ok));
        edited = true;
    });
    form.activateWindow();
    QMenu* edit = form.menu(qv::MenuItem::MNEditMacro);
    ASSERT_NO_FATAL_FAILURE(pickFrom(form, "MNMacros", edit, "Greet"));
    ASSERT_TRUE(x11steps::waitFor([&] { return edited; }));
    EXPECT_EQ(text, "\"Hello\"<Return>\n<Field:Town>\n");
    EXPECT_EQ(refusalTitle, "Error");
    EXPECT_NE(refusal.find("Compilation error"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(" at line 2, column 2: "), std::string::npos) << refusal;
    {
        qv::MCMacroList now(file);
        ASSERT_EQ(now.size(), 1);
        std::string stored;
        now.getItem(0)->readText(&stored);
        EXPECT_NE(stored.find("<Field:Town>\r\n\"!\""), std::string::npos) << stored;
    }

    // The hot key in the sink plays the corrected macro.
    ASSERT_TRUE(x11steps::keys({"windowfocus", "--sync", QString::number(sink.window())}));
    ASSERT_TRUE(x11steps::press("ctrl+shift+g"));
    ASSERT_TRUE(x11steps::waitFor([&] { return sink.typed() == "Hello\rOsloHello\rOslo!"; }))
        << sink.typed();
}

}  // namespace
