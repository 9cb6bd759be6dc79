#pragma once
// The services of the running program, made once by the entry and handed down by reference to
// every window and dialog that needs one. Nothing below the entry reaches a service through a
// global, so a test builds a context of fakes (a memory store, and from tests/support the fake
// timers, scripted dialogs, a recording starter, fake keys, fake user activity and fake
// printers; the in-process clipboard) around a real window.

#include "platform/clipboard.h"
#include "platform/key_codes.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/timer.h"
#include "platform/user_activity.h"
#include "platform_qt/application.h"
#include "platform_qt/dialogs.h"
#include "platform_qt/message_pump.h"
#include "platform_qt/printers.h"

namespace qv {

class DialogForms;
class InstanceListener;

struct AppContext {
    RegistryStore& store;  // the per-user settings
    MessagePump& pump;     // messages between the workers and the windows
    TimerService& timers;
    Clock& clock;
    DialogService& dialogs;
    Launcher& launcher;  // documents, addresses and help outside the program
    Clipboard& clipboard;
    KeyState& keys;
    UserActivity& activity;  // key and mouse events, for the idle count
    Application& app;        // title, activation, screen, front
    PrinterService& printers;
    InstanceListener* instance;    // later starts hand over here; null without one
    DialogForms* forms = nullptr;  // the dialogs' windows; null: every form is cancelled
};

}  // namespace qv
