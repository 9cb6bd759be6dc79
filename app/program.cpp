#include "app/program.h"

#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/clipboard.h"
#include "platform/log.h"
#include "platform/user_folders.h"

namespace qv {

namespace {
constexpr int kStopTickMs = 20;
}  // namespace

bool SessionEndFilter::eventFilter(QObject* watched, QEvent* event) {
    // The desktop's request comes as a spontaneous event; the program's own quits do not.
    if (watched != qApp || event->type() != QEvent::Quit || !event->spontaneous()) return false;
    onEnd_();
    return true;
}

std::string commandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

std::string absoluteCommandLine(const std::string& commandLine, const std::string& folder) {
    if (commandLine.empty() || commandLine.front() == '/' || folder.empty()) return commandLine;
    return folder.back() == '/' ? folder + commandLine : folder + "/" + commandLine;
}

Program::Program(RegistryStore& store, std::unique_ptr<InstanceServer> server,
                 const std::string& commandLine)
    : launcher_(starter_, programFolder()),
      clipboard_(pump_),
      instance_(server ? std::make_unique<InstanceListener>(std::move(server)) : nullptr),
      forms_(&launcher_),
      context_{store, pump_,     timers_, clock_,    dialogs_,        launcher_, clipboard_,
               keys_, activity_, app_,    printers_, instance_.get(), &forms_},
      odbcSource_(dialogs_) {
    addProgramForms(forms_, &context_);
    odbcSource_.install();  // this is the user-interface thread: only it asks
    app_.setTitle(mainFormTitle({}));
    setClipboard(&clipboard_);  // the engine's copies and pastes reach the desktop's
    // The splash paints before the main window is made.
    splash_ = std::make_unique<TSplashForm>(timers_);
    splash_->showSplash();
    QCoreApplication::processEvents();
    mainForm_ = std::make_unique<TMainForm>(context_, splash_.get());
    mainForm_->setCommandLine(commandLine);
    forms_.setParent(mainForm_.get());
    if (instance_) {
        // The later start's value is read while it waits (it removes the value once answered);
        // the window opens it after the answer, so that a box the open shows keeps neither this
        // later start nor the next ones waiting.
        instance_->setOnHandoff([this] {
            pump_.post(mainForm_->handle(),
                       Message{kMsgOtherInstance, 0, 0,
                               Payload::make<std::string>(readStartFile(context_.store))});
        });
    }
    stopSignals_ = std::make_unique<StopSignals>([this] { stop(); });
    sessionEnd_ = std::make_unique<SessionEndFilter>([this] { stop(); });
    qApp->installEventFilter(sessionEnd_.get());
}

void Program::stop() {
    if (!stopTicks_) {
        stopTicks_ = std::make_unique<QTimer>();
        stopTicks_->setInterval(kStopTickMs);
        QObject::connect(stopTicks_.get(), &QTimer::timeout, [this] { stopTick(); });
    }
    stopTicks_->start();
    stopTick();
}

void Program::stopTick() {
    // One box a tick: its loop returns before the next, and the code that waited on it goes on
    // as after the user's cancel (and may well ask something else).
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // A close refused while running jobs stop is tried again on a later tick.
    if (mainForm_->isVisible()) mainForm_->endSession();
    if (mainForm_->isVisible()) return;
    stopTicks_->stop();
    if (onEnded_) onEnded_();
}

Program::~Program() {
    sessionEnd_.reset();
    stopTicks_.reset();
    stopSignals_.reset();
    instance_.reset();  // no handoff reaches a window that is going
    mainForm_.reset();
    splash_.reset();
    setClipboard(nullptr);
}

int runProgram(int argc, char** argv) {
    std::error_code noFolder;
    const std::string commandLine = absoluteCommandLine(
        commandLineOf(argc, argv), std::filesystem::current_path(noFolder).string());
    RegistryStore store(RegistryStore::defaultPath());
    std::unique_ptr<InstanceServer> server;
    std::string error;
    const std::string runtime = runtimeFolder(&error);
    if (runtime.empty()) {
        logWarning("starting without the single-instance check: " + error);
    } else {
        InstanceStart start = startInstance(runtime, store, commandLine);
        switch (start.role) {
            case InstanceRole::handedOver:
                return 0;
            case InstanceRole::failed:
                std::fprintf(stderr, "quorvane: %s\n", start.error.c_str());
                return 1;
            case InstanceRole::first:
                server = std::move(start.server);
                break;
        }
    }

    if (auto platform = Application::platformFor(
            std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")))
        ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    // Every argument belongs to the file name: Qt takes its own settings from the environment.
    int qtArgc = 1;
    QApplication qtApp(qtArgc, argv);
    QApplication::setApplicationName("Quorvane");
    Program program(store, std::move(server), commandLine);
    // The window closed by a stop ends the program although other windows may still show.
    program.setOnEnded([] { QCoreApplication::exit(0); });
    program.mainForm().show();
    return QApplication::exec();
}

}  // namespace qv
