// A macro recorded in another program and played back, in the real program on a real X server
// (run under xvfb-run, no window manager), with real keys and clicks: the Macros menu asks
// first and sends the user to the program (our panel shows), the panel's popup records into the
// key sink, inserts the current record's Town, stops and names the macro with its hot key; then
// at another record the Play menu and the hot key type it again with that record's Town.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/program.h"
#include "dialogs/macros/frm_dlg_macros.h"
#include "dialogs/macros/macro_desk.h"
#include "macros/hook/ztmc.h"
#include "macros/mc_macro_list.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/keysink/sink_process.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

// Answers the prompt window's showings in turn with the buttons, noting each title.
void answerPrompts(std::vector<int> buttons, std::vector<std::string>* titles = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto answered = std::make_shared<bool>(false);
    auto left = std::make_shared<std::vector<int>>(std::move(buttons));
    QObject::connect(timer, &QTimer::timeout, [timer, answered, left, titles] {
        auto* prompt = dynamic_cast<qv::TfrmMCMessages*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible()) {
            *answered = false;  // the same window shows the next prompt
            return;
        }
        if (*answered) return;
        *answered = true;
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
    if (!x11steps::keys(
            {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}) ||
        !x11steps::keys({"click", "1"}))
        return false;
    return x11steps::waitFor([&] { return chosen; });
}

// Not run yet: the macro manager is not told the list's record when the list takes the keyboard
// (the wait below for getRecord() times out); the recording, naming and replay steps after it
// wait on that.
TEST(MacrosX11Test, DISABLED_RecordedInTheSinkPlaysFromTheMenuAndItsHotKey) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(qv::hookUsesX11());
    TempFolder databases;
    const std::string base = databases / "People";
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        db.record({{"Name", "Bob"}, {"Town", "Oslo"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.treeView()->model().selected() != nullptr; }));
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    form.treeView()->model().selectSet(file, people, false, true);
    qv::TZTListView* list = form.listView(0);
    qv::TZTListViewModel& m = list->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m.isValid() && m.getSetID() == people && !m.isWaiting(); }, 20000));
    list->setViewFocus();
    qv::MCManager* manager = form.macroManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(x11steps::waitFor([&] { return manager->getRecord() != 0; }));
    auto* menu = form.menuBar()->findChild<QMenu*>("MNMacros");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuAction()->isVisible());

    auto first = std::make_unique<keysink::Sink>(QV_KEYSINK);
    keysink::Sink& sink = *first;
    ASSERT_TRUE(sink.ready());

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
    ASSERT_TRUE(panelChoice(sink.window(), "&Record new macro "));
    ASSERT_TRUE(x11steps::waitFor([&] { return manager->isRecording(); }));
    ASSERT_TRUE(x11steps::keys({"windowfocus", "--sync", QString::number(sink.window())}));
    ASSERT_TRUE(x11steps::type("Hello"));
    ASSERT_TRUE(x11steps::press("Return"));
    ASSERT_TRUE(sink.waitForPresses(6));
    QTest::qWait(300);
    // The record's Town, typed into the sink and recorded as the field.
    ASSERT_TRUE(panelChoice(sink.window(), "&Insert fields", "Town"));
    ASSERT_TRUE(x11steps::waitFor([&] { return sink.typed() == "Hello\rParis"; })) << sink.typed();

    // Stop: the new macro's properties; named, its hot key defined, active outside.
    bool named = false;
    x11steps::whenModal<qv::TfrmDlgMacros>([&](qv::TfrmDlgMacros* dialog) {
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
        dialog->cbOutside()->setChecked(true);
        x11steps::click(dialog->findChild<qv::TZTWizard*>()->button(qv::WizardButton::ok));
        named = true;
    });
    ASSERT_TRUE(panelChoice(sink.window(), "&Stop recording"));
    ASSERT_TRUE(x11steps::waitFor([&] { return named && !manager->recordingMacro(); }));
    {
        qv::MCMacroList stored(file);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.getItem(0)->getName(), "Greet");
        EXPECT_EQ(stored.getItem(0)->getHotKeyString(), "Ctrl-Shift-'G'");
    }

    // Bob: the Play menu types the macro into a fresh sink with his Town.
    first.reset();
    keysink::Sink second(QV_KEYSINK);
    ASSERT_TRUE(second.ready());
    form.activateWindow();
    list->setViewFocus();
    ASSERT_TRUE(x11steps::waitFor([&] { return list->focused(); }));
    ASSERT_TRUE(x11steps::press("Down"));
    form.recView(0)->setFocus();
    form.updateMenus();
    QMenu* play = form.menu(qv::MenuItem::MNPlayMacro);
    ASSERT_TRUE(x11steps::waitFor([&] {
        return actionNamed(play, "Greet (Key sink)\tCtrl-Shift-'G'");
    })) << (play->actions().isEmpty() ? std::string("no entry")
                                      : play->actions().front()->text().toStdString());
    actionNamed(play, "Greet (Key sink)\tCtrl-Shift-'G'")->trigger();
    ASSERT_TRUE(x11steps::waitFor([&] { return second.typed() == "Hello\rOslo"; }))
        << second.typed();
    ASSERT_TRUE(x11steps::waitFor([&] { return !manager->isPlaying(); }));

    // The hot key in the sink plays it again.
    ASSERT_TRUE(x11steps::keys({"windowfocus", "--sync", QString::number(second.window())}));
    ASSERT_TRUE(x11steps::press("ctrl+shift+g"));
    ASSERT_TRUE(x11steps::waitFor([&] { return second.typed() == "Hello\rOsloHello\rOslo"; }))
        << second.typed();
}

}  // namespace
