#pragma once
// The state behind the key-hook library's calls (ztmc.h): the recorder, the player and the
// window system they go through. One per process, made on first use and freed with the
// QCoreApplication.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "macros/hook/buffer_macro.h"
#include "macros/hook/ztmc.h"

class QKeyEvent;
class QSocketNotifier;
class QWidget;
class QEvent;

namespace qv {

class X11Hook;

class HookEngine : public QObject {
  public:
    static HookEngine& instance();
    ~HookEngine() override;

    void setCallback(ZtmcCallback callback, MessagePump* pump, ReceiverHandle window);
    bool startRecording(uintptr_t buffer);
    void stopRecording() { recording_ = false; }
    bool recording() const { return recording_; }
    bool startReplay(uintptr_t buffer, HookWindow target, uint32_t delayMs);
    bool replay(uintptr_t buffer);
    // The replay's target from now on; an outside one has the keyboard already.
    void setTarget(HookWindow target);
    void endReplay();
    void resume();
    bool playing() const { return playing_; }
    uint8_t lockState();
    void setLockState(uint8_t state);
    bool usesX11() const { return x11_ != nullptr; }

    // A key event of one of our windows, from the event filter.
    void ownWindowKey(QObject* receiver, QKeyEvent* event);

  private:
    HookEngine();
    void schedule();
    void runSlice();
    void handleEntry(uint16_t code, const uint8_t* entry, size_t size);
    uint32_t call(int code, uintptr_t first, uintptr_t second = 0, const MCErec& key = {});
    void playKey(const MCSsmg& key);
    void playCharacter(unsigned char c);
    // False when none of our windows has the keyboard.
    bool sendQtKey(bool down, int virtualKey, int scanCode, unsigned char character);
    void waitForFocus();
    bool ourWindowHasKeyboard() const;
    static bool isOurs(HookWindow window);
    void readX11();
    // A key the user (or another program) pressed or released: vk and scan code.
    void userKey(int virtualKey, int scanCode, bool down, bool autoRepeat, int character);
    void interrupt();
    // The window typed into is gone: the replay ends and the engine is told to stop it all.
    void abandon();
    void releaseHeldKeys();
    void finish();

    ZtmcCallback callback_;
    MessagePump* pump_ = nullptr;
    ReceiverHandle window_ = 0;
    std::unique_ptr<X11Hook> x11_;
    QSocketNotifier* notifier_ = nullptr;

    bool recording_ = false;
    bool shiftHeld_ = false, ctrlHeld_ = false, altHeld_ = false;  // as the user holds them

    CGMem block_;
    size_t position_ = 0;
    size_t entryStart_ = 0;  // of the entry being played
    int focusWaits_ = 0;
    bool playing_ = false;
    bool paused_ = false;  // interrupted, waiting for the engine's answer
    bool delaying_ = false;
    uint64_t modalChanges_ = 0;         // a key opened or closed a modal dialog: the slice ends
    std::optional<MCErec> awaitedKey_;  // a keyboard break waits for it
    uint64_t generation_ = 0;
    HookWindow target_ = 0;
    // Another program's window the replay was aimed at; 0 once an entry moved the keyboard.
    HookWindow watched_ = 0;
    bool targetOutside_ = false;  // the replay's target is another program's window
    QTimer sliceTimer_;
    QTimer delayTimer_;
    std::set<int> heldKeycodes_;  // pressed through XTest, not yet released
    bool qtShift_ = false, qtCtrl_ = false, qtAlt_ = false;  // held in our windows by the replay
    int qtAccent_ = 0;                       // a dead accent typed into our windows, waiting
    std::vector<const QEvent*> sentEvents_;  // our own key events, being delivered
    const QKeyEvent* lastEvent_ = nullptr;   // the last key event recorded, and where
    QPointer<QWidget> lastReceiver_;
    QList<QPointer<QWindow>> recentWindows_;  // of ours, last to have the keyboard last
    uint8_t ownLockState_ = 0;                // without X
};

}  // namespace qv
