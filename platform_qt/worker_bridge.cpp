/*
 * Turns each engine report into one message: report packs the code, a and a full WorkerReport copy
 * into a message with the bridge's number and posts it through the pump, and reportOf takes that
 * payload back out on the receiving side.
 */
#include "platform_qt/worker_bridge.h"

#include <type_traits>

#include "ztdb/jobs/ztthread.h"

namespace qv {

// Compilation stops if report's type ever differs from ZTCallback, so &WorkerBridge::report can be
// handed to the engine without a cast.
static_assert(std::is_same_v<decltype(&WorkerBridge::report), ZTCallback>,
              "the bridge's report is the engine's callback");

WorkerBridge::WorkerBridge(MessagePump& pump, ReceiverHandle to, MessageId message)
    : pump_(pump), to_(to), message_(message) {}

uint32_t WorkerBridge::report(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
    const auto* bridge = static_cast<const WorkerBridge*>(context);
    Message message;
    message.id = bridge->message_;
    message.wParam = code;
    message.lParam = static_cast<intptr_t>(a);
    message.payload = Payload::make<WorkerReport>(WorkerReport{code, a, b});
    return bridge->pump_.post(bridge->to_, std::move(message)) ? 0 : kZTAnswerStop;
}

const WorkerReport* WorkerBridge::reportOf(const Message& message) {
    return message.payload.get<WorkerReport>();
}

}  // namespace qv
