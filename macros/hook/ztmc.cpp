#include "macros/hook/ztmc.h"

#include "macros/hook/hook_engine.h"

namespace qv {

void setCallBack(ZtmcCallback callback, MessagePump* pump, ReceiverHandle window) {
    HookEngine::instance().setCallback(std::move(callback), pump, window);
}

bool SetRec(uintptr_t buffer) {
    return HookEngine::instance().startRecording(buffer);
}

void EndRec() {
    HookEngine::instance().stopRecording();
}

bool SetPlay(uintptr_t buffer, HookWindow target, uint32_t delayMs) {
    return HookEngine::instance().startReplay(buffer, target, delayMs);
}

bool rePlay(uintptr_t buffer, int) {
    return HookEngine::instance().replay(buffer);
}

void setPlayTarget(HookWindow target) {
    HookEngine::instance().setTarget(target);
}

void EndPlay() {
    HookEngine::instance().endReplay();
}

bool isPlay() {
    return HookEngine::instance().playing();
}

bool isRec() {
    return HookEngine::instance().recording();
}

uint8_t getKeyState() {
    return HookEngine::instance().lockState();
}

void setKeyState(uint8_t state) {
    HookEngine::instance().setLockState(state);
}

void finArret() {
    HookEngine::instance().endReplay();
}

void resumePlay() {
    HookEngine::instance().resume();
}

bool hookUsesX11() {
    return HookEngine::instance().usesX11();
}

}  // namespace qv
