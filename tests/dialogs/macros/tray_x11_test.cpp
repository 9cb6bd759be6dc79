// The tray under a real X server (xvfb-run, no window manager): without a tray host our panel
// shows while it is wanted; with one (trayer) the icon shows. Either way a click on it notes
// the window that had the keyboard and opens the popup.
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "dialogs/macros/macro_desk.h"
#include "support/keysink/sink_process.h"
#include "support/qt/scripted_dialogs.h"

namespace {

using namespace qv;
using keysink::run;

struct TrayX11Test : testing::Test {
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    MCManager manager{"/opt/quorvane/"};
    TdlgMacros dlg{dialogs};
    MacroDesk* desk = nullptr;

    void SetUp() override {
        auto d = std::make_unique<MacroDesk>();
        desk = d.get();
        dlg.setWindows(std::move(d));
        dlg.reset(&manager);
    }
    void TearDown() override { dlg.reset(nullptr); }

    // Clicks at the point (global) with the sink holding the keyboard; the popup's entries as
    // it showed, and the target noted.
    std::vector<QString> clickAt(QPoint at, unsigned long sink) {
        EXPECT_EQ(run(QV_XDOTOOL, {"windowfocus", "--sync", QString::number(sink)}), 0);
        std::vector<QString> shown;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMenu* popup = desk->popup();
            if (!popup || !popup->isVisible() || !shown.empty()) return;
            for (QAction* a : popup->actions()) shown.push_back(a->text());
            popup->close();
        });
        watch.start();
        EXPECT_EQ(run(QV_XDOTOOL,
                      {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}),
                  0);
        QTest::qWait(100);
        EXPECT_EQ(run(QV_XDOTOOL, {"click", "1"}), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
        return shown;
    }
};

const std::vector<QString> kPopup = {"&Edit macro",        "&Insert fields",  "&Insert field name",
                                     "&Suspend recording", "&Keyboard break", "&Record new macro ",
                                     "&Play macro"};

TEST_F(TrayX11Test, WithoutATrayThePanelNotesTheTargetAndOpensThePopup) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    keysink::Sink sink(QV_KEYSINK);
    ASSERT_TRUE(sink.ready());
    // Only while wanted: recording, paused, or the user sent off to record elsewhere.
    ASSERT_NE(desk->panel(), nullptr);
    EXPECT_FALSE(desk->panel()->isVisible());
    desk->showTray(MacroWindows::TrayImage::recording, "Quorvane macros", true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(desk->panel()));
    EXPECT_EQ(desk->panel()->size(), QSize(32, 32));
    EXPECT_FALSE(desk->panel()->isActiveWindow());
    const QRect panel = desk->panel()->frameGeometry();
    EXPECT_EQ(clickAt(panel.center(), sink.window()), kPopup);
    EXPECT_EQ(dlg.target(), sink.window());
}

TEST_F(TrayX11Test, WithATrayHostTheIconNotesTheTargetAndOpensThePopup) {
    QProcess trayer;
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                            "64", "--heighttype", "pixel", "--height", "32"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    keysink::Sink sink(QV_KEYSINK);
    ASSERT_TRUE(sink.ready());
    dlg.updateTray();
    ASSERT_NE(desk->trayIcon(), nullptr);
    EXPECT_TRUE(desk->trayIcon()->isVisible());
    EXPECT_EQ(desk->trayIcon()->toolTip(), "Quorvane macros");
    // The host places its icons after embedding them: the place holds still first.
    QRect last;
    int still = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = desk->trayIcon()->geometry();
            still = now.isValid() && now == last ? still + 1 : 0;
            last = now;
            return still >= 20;
        },
        10000));
    EXPECT_EQ(clickAt(desk->trayIcon()->geometry().center(), sink.window()), kPopup);
    EXPECT_EQ(dlg.target(), sink.window());
    desk->hideTray();
    trayer.kill();
    trayer.waitForFinished(5000);
}

}  // namespace
