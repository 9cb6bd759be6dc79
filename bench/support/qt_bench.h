#pragma once
// What the benchmarks of windows share: the program's real services on the user-interface
// thread (no settings kept), and a window shown until the platform exposed it.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform_qt/app_context.h"
#include "platform_qt/application.h"
#include "platform_qt/qt_clipboard.h"
#include "platform_qt/qt_dialogs.h"
#include "platform_qt/qt_key_state.h"
#include "platform_qt/qt_message_pump.h"
#include "platform_qt/qt_printers.h"
#include "platform_qt/qt_timers.h"
#include "platform_qt/qt_user_activity.h"

namespace qvbench {

struct QtBenchServices {
    explicit QtBenchServices(const std::string& folder) : launcher(starter, folder) {}
    qv::RegistryStore store{""};
    qv::SteadyClock clock;
    qv::QtMessagePump pump;
    qv::QtTimerService timers;
    qv::QtDialogs dialogs;
    qv::SpawnStarter starter;
    qv::Launcher launcher;
    qv::QtClipboard clipboard{pump};
    qv::QtKeyState keys;
    qv::QtUserActivity activity;
    qv::Application application;
    qv::QtPrinterService printers;
    qv::AppContext context{store,     pump, timers,   clock,       dialogs,  launcher,
                           clipboard, keys, activity, application, printers, nullptr};
};

// Shows the window and waits until the platform exposed it: before that a repaint paints
// nothing.
inline void showExposed(QWidget& window) {
    window.show();
    for (int i = 0; i < 1000; ++i) {
        if (window.windowHandle() && window.windowHandle()->isExposed()) return;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace qvbench
