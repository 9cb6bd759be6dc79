#pragma once
// The one way the reports of the engine's workers reach a window. A search, a list, a scan or a
// job reports through a callback (code, a, b, context) on its worker thread; a WorkerBridge is
// the context of such a callback, and WorkerBridge::report the callback:
//
//   list.query(text, field, &WorkerBridge::report, &bridge_, ...);
//
// Each report becomes a message posted through the pump to the bridge's receiver, which handles
// it on the user-interface thread: the worker touches the bridge and the pump, never a window.
// The message has the bridge's number, the code in wParam, a in lParam, and the whole report as
// its payload (reportOf). The worker is answered 0 at once, so it never waits for the window,
// and a job's or search's end notice does not make it delete itself: its owner does. When the
// receiver is gone or the pump closed, the report is dropped and the worker is answered
// kZTAnswerStop: nobody wants the rest of its work.
//
// The worker reads the bridge: a bridge outlives the engine objects it was given to. A window
// declares its bridge before its searches and jobs, whose destruction stops their workers.

#include <cstdint>

#include "platform_qt/message.h"
#include "platform_qt/message_pump.h"

namespace qv {

struct WorkerReport {
    uint32_t code = 0;
    uintptr_t a = 0;
    uintptr_t b = 0;
};

class WorkerBridge {
  public:
    // Reports become messages numbered message to the receiver to (kMsgListWorkerEvent for a
    // list view's worker).
    WorkerBridge(MessagePump& pump, ReceiverHandle to, MessageId message);
    WorkerBridge(const WorkerBridge&) = delete;
    WorkerBridge& operator=(const WorkerBridge&) = delete;

    // The engine's callback (ZTCallback); context is a WorkerBridge. Any thread.
    static uint32_t report(uint32_t code, uintptr_t a, uintptr_t b, void* context);

    // The report a message of a bridge carries; null for any other message.
    static const WorkerReport* reportOf(const Message& message);

  private:
    MessagePump& pump_;
    const ReceiverHandle to_;
    const MessageId message_;
};

}  // namespace qv
