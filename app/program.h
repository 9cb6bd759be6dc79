#pragma once
// The program's entry: it becomes the first instance of the user's session or hands its
// command line to the running one and ends; the first instance makes the services, the main
// window and the instance listener, and runs until the main window closes.

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/odbc_source/dlg_odbc_source.h"
#include "dialogs/program_forms.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/timer.h"
#include "platform_qt/app_context.h"
#include "platform_qt/application.h"
#include "platform_qt/instance_listener.h"
#include "platform_qt/qt_clipboard.h"
#include "platform_qt/qt_dialogs.h"
#include "platform_qt/qt_key_state.h"
#include "platform_qt/qt_message_pump.h"
#include "platform_qt/qt_printers.h"
#include "platform_qt/qt_timers.h"
#include "platform_qt/qt_user_activity.h"
#include "platform_qt/stop_signals.h"
#include "ui/main/main_form.h"

namespace qv {

// The text the program was started with, taken as one file name: the arguments joined by
// spaces, so that a path with spaces given without quotes arrives whole. Empty without any.
std::string commandLineOf(int argc, char** argv);

// A relative command line made absolute against the folder the program started in (folder,
// no trailing '/' needed): the running instance and the restored current folder of this one
// are elsewhere. Empty and absolute ones, and any without a folder, stay as they are.
std::string absoluteCommandLine(const std::string& commandLine, const std::string& folder);

// The session's end (the desktop's session manager) as one call, in place of Qt's own quit.
class SessionEndFilter : public QObject {
  public:
    explicit SessionEndFilter(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> onEnd_;
};

// The first instance once the QApplication stands: its services, the context that hands them
// down, the splash window (shown and painted first), the main window (told the command line)
// and the listener that passes later starts to it as message 0x8087. Made in this order and
// undone in the reverse. The ODBC data source chooser is the connect prompt while it runs. Stop
// signals and the session's end close the main window as the user would, also while a box or a
// dialog waits for an answer: each is dismissed first, innermost first.
class Program {
  public:
    // server: the first instance's listener, or null to run without one.
    Program(RegistryStore& store, std::unique_ptr<InstanceServer> server,
            const std::string& commandLine);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    AppContext& context() { return context_; }
    TMainForm& mainForm() { return *mainForm_; }
    // The splash window shown while the program starts (it closes itself).
    TSplashForm& splash() { return *splash_; }
    QtDialogForms& forms() { return forms_; }

    // Ends the program through the main window's close (what a stop signal does); onEnded runs
    // once the window has closed and no box is left, to end the event loop.
    void stop();
    void setOnEnded(std::function<void()> onEnded) { onEnded_ = std::move(onEnded); }

  private:
    SteadyClock clock_;
    QtMessagePump pump_;
    QtTimerService timers_;
    QtDialogs dialogs_;
    SpawnStarter starter_;
    Launcher launcher_;
    QtClipboard clipboard_;
    QtKeyState keys_;
    QtUserActivity activity_;
    Application app_;
    QtPrinterService printers_;
    std::unique_ptr<InstanceListener> instance_;
    // The dialogs' windows, modal to the main window once it stands.
    QtDialogForms forms_;
    AppContext context_;
    std::unique_ptr<TSplashForm> splash_;
    // The connect prompt of every ODBC source opened on this thread.
    TdlgODBCSource odbcSource_;
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<StopSignals> stopSignals_;
    std::unique_ptr<SessionEndFilter> sessionEnd_;
    // While stopping: one step each tick until the window has closed.
    std::unique_ptr<QTimer> stopTicks_;
    std::function<void()> onEnded_;

    void stopTick();
};

// The entry. 0 when handed over or when the main window closed; 1 when neither this start nor
// the running instance could take the command line.
int runProgram(int argc, char** argv);

}  // namespace qv
