#include "macros/hook/hook_engine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <climits>

#include "macros/hook/key_layout.h"
#include "macros/hook/x11_hook.h"
#include "platform/ansi_text.h"
#include "platform/key_codes.h"
#include "platform_qt/qt_keys.h"

// QtGui's own entry to the shortcut map, as its test library uses it: a key sent to a widget
// directly otherwise never reaches the menus' and actions' shortcuts.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace qv {

namespace {

// A slice of replay stops after this long, so the window thread is never held near a frame.
constexpr auto kSliceBudget = std::chrono::milliseconds(8);

HookEngine* gEngine = nullptr;

void deleteEngine() {
    delete gEngine;
    gEngine = nullptr;
}

int qtKeyOf(int virtualKey, unsigned char character, bool* keypad) {
    *keypad = false;
    if (virtualKey == 0) {
        const char32_t cp = ansiToCodePoint(character);
        return cp < 0x10000 ? int(QChar(char16_t(cp)).toUpper().unicode()) : int(Qt::Key_unknown);
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return virtualKey;
    if (virtualKey >= key::function(1) && virtualKey <= key::function(24))
        return Qt::Key_F1 + (virtualKey - key::function(1));
    if (virtualKey >= key::kNumPad0 && virtualKey <= key::kNumPadDivide) {
        static const int kPad[] = {Qt::Key_0,     Qt::Key_1,     Qt::Key_2,        Qt::Key_3,
                                   Qt::Key_4,     Qt::Key_5,     Qt::Key_6,        Qt::Key_7,
                                   Qt::Key_8,     Qt::Key_9,     Qt::Key_Asterisk, Qt::Key_Plus,
                                   Qt::Key_Comma, Qt::Key_Minus, Qt::Key_Period,   Qt::Key_Slash};
        *keypad = true;
        return kPad[virtualKey - key::kNumPad0];
    }
    static const int kNamed[] = {
        Qt::Key_Cancel, Qt::Key_Backspace, Qt::Key_Tab,    Qt::Key_Clear,    Qt::Key_Return,
        Qt::Key_Shift,  Qt::Key_Control,   Qt::Key_Alt,    Qt::Key_Pause,    Qt::Key_CapsLock,
        Qt::Key_Escape, Qt::Key_Space,     Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End,
        Qt::Key_Home,   Qt::Key_Left,      Qt::Key_Up,     Qt::Key_Right,    Qt::Key_Down,
        Qt::Key_Print,  Qt::Key_Insert,    Qt::Key_Delete, Qt::Key_NumLock,  Qt::Key_ScrollLock,
    };
    for (int qtKey : kNamed)
        if (virtualKeyOf(qtKey, false) == virtualKey) return qtKey;
    // Punctuation: the key's unshifted character.
    const uint32_t c = MapVirtualKeyA(static_cast<uint32_t>(virtualKey), 2) & 0xFF;
    if (c)
        return QChar(char16_t(ansiToCodePoint(static_cast<unsigned char>(c)))).toUpper().unicode();
    return Qt::Key_unknown;
}

}  // namespace

HookEngine& HookEngine::instance() {
    if (!gEngine) {
        gEngine = new HookEngine;
        qAddPostRoutine(deleteEngine);
    }
    return *gEngine;
}

HookEngine::HookEngine() {
    sliceTimer_.setSingleShot(true);
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, [this] { runSlice(); });
    delayTimer_.setSingleShot(true);
    connect(&delayTimer_, &QTimer::timeout, this, [this] {
        delaying_ = false;
        schedule();
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        recentWindows_.removeAll(nullptr);
        if (!window) return;
        recentWindows_.removeAll(window);
        recentWindows_.append(window);
    });
    if (QGuiApplication::platformName() == QLatin1String("xcb")) x11_ = X11Hook::open();
    if (x11_) {
        x11_->readLayout();
        setLayoutRefresher([this] {
            if (x11_) x11_->readLayout();
        });
        notifier_ = new QSocketNotifier(x11_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readX11(); });
    }
}

HookEngine::~HookEngine() {
    releaseHeldKeys();
    setLayoutRefresher({});
    delete notifier_;
    x11_.reset();
    setCurrentLayout(KeyLayout::us());
}

void HookEngine::setCallback(ZtmcCallback callback, MessagePump* pump, ReceiverHandle window) {
    callback_ = std::move(callback);
    pump_ = pump;
    window_ = window;
}

uint32_t HookEngine::call(int code, uintptr_t first, uintptr_t second, const MCErec& key) {
    if (!callback_) return 0;
    ZtmcCallback callback = callback_;  // the callback may replace itself
    return callback(code, first, second, key);
}

bool HookEngine::startRecording(uintptr_t buffer) {
    if (CGMem::sizeOf(buffer) == 0) return false;
    refreshLayout();
    if (x11_) x11_->takeKeys();  // what was typed before does not count
    shiftHeld_ = ctrlHeld_ = altHeld_ = false;
    recording_ = true;
    return true;
}

bool HookEngine::startReplay(uintptr_t buffer, HookWindow target, uint32_t delayMs) {
    // A buffer given during a replay without a window (a value typed, a refill) goes on in the
    // window the replay types into: it is neither fronted again nor forgotten.
    const bool goesOn = playing_ && target == 0;
    if (!block_.setHandle(buffer)) {
        finish();
        return false;
    }
    position_ = 0;
    playing_ = true;
    paused_ = false;
    awaitedKey_.reset();
    ++generation_;
    refreshLayout();
    if (!goesOn) {
        target_ = target;
        watched_ = 0;
        targetOutside_ = false;
    }
    if (x11_ && target && !isOurs(target)) {
        targetOutside_ = x11_->focus(target);
        watched_ = target;
    }
    if (delayMs) {
        delaying_ = true;
        delayTimer_.start(static_cast<int>(std::min<uint32_t>(delayMs, INT_MAX)));
    } else {
        delaying_ = false;
        schedule();
    }
    return true;
}

bool HookEngine::isOurs(HookWindow window) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->winId() == window) return true;
    return false;
}

void HookEngine::setTarget(HookWindow target) {
    target_ = target;
    targetOutside_ = x11_ && target && !isOurs(target);
    watched_ = targetOutside_ ? target : 0;
}

bool HookEngine::replay(uintptr_t buffer) {
    return startReplay(buffer, playing_ ? 0 : target_, 0);
}

void HookEngine::endReplay() {
    finish();
}

void HookEngine::resume() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    schedule();
}

void HookEngine::finish() {
    playing_ = false;
    paused_ = false;
    delaying_ = false;
    awaitedKey_.reset();
    delayTimer_.stop();
    sliceTimer_.stop();
    // Spare keycodes stay bound: a program may read its last keys after the replay ends, with
    // the keymap of that moment. They are given back when the library closes.
    releaseHeldKeys();
    qtAccent_ = 0;
    ++generation_;
    block_.free();
}

void HookEngine::schedule() {
    if (!sliceTimer_.isActive()) sliceTimer_.start();
}

void HookEngine::runSlice() {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t generation = generation_;
    const uint64_t modalChanges = modalChanges_;
    // Keys for a window that has closed would reach whichever window comes next.
    if (watched_ && playing_ && !x11_->exists(watched_)) {
        abandon();
        return;
    }
    while (generation == generation_ && playing_ && !paused_ && !delaying_ && !awaitedKey_) {
        if (std::chrono::steady_clock::now() - start > kSliceBudget) {
            schedule();
            return;
        }
        // The block may have been freed by its owner meanwhile: never walk it then.
        if (CGMem::sizeOf(block_.handle()) != block_.size()) {
            finish();
            return;
        }
        CBufferMacro cursor(block_);
        cursor.setLen(position_);
        const size_t size = cursor.size();
        if (size == 0) {  // off the end of the block, or a text without its end
            finish();
            return;
        }
        const uint8_t* entry = block_.address() + position_;
        entryStart_ = position_;
        position_ += size;
        handleEntry(readWord(entry), entry, size);
        if (modalChanges_ != modalChanges) {  // in this frame or a nested one
            schedule();
            return;
        }
    }
}

void HookEngine::handleEntry(uint16_t code, const uint8_t* entry, size_t) {
    const auto address = reinterpret_cast<uintptr_t>(entry);
    auto jump = [this](uint32_t answer) {
        if (!playing_ || answer == 0) return;
        if (answer < block_.size())
            position_ = answer;
        else
            finish();
    };
    if (code >= kMsgKeyDown && code <= kMsgSysDeadChar) {
        playKey(MCSsmg::fromBytes(entry));
        return;
    }
    switch (code) {
        case kEntryEnd: {
            const uint64_t generation = generation_;
            call(kCbBufferEnd, 0);
            if (generation == generation_ && playing_) finish();
            break;
        }
        case kEntryField:
            call(kCbField, readLong(entry + 2));
            break;
        case kEntryFieldName:
            call(kCbFieldName, readLong(entry + 2));
            break;
        case kEntryLink:
            call(kCbLink, readLong(entry + 2));
            break;
        case kEntryReturnLink:
            call(kCbReturnLink, 0);
            break;
        case kEntryMacro:
            call(kCbMacro, address);
            break;
        case kEntryFocus:
            watched_ = 0;
            call(kCbFocus, address);
            break;
        case kEntryText:
            call(kCbText, address + 2);
            break;
        case kEntryLoop:
            call(kCbLoop, address);
            break;
        case kEntryEndLoop:
            jump(call(kCbEndLoop, 0));
            break;
        case kEntryIf:
            jump(call(kCbIf, address));
            break;
        case kEntryElse:
            jump(call(kCbElse, address));
            break;
        case kEntryBreakLoop:
            jump(call(kCbBreakLoop, address));
            break;
        case kEntryInverseFocus:
            watched_ = 0;
            call(code, address);
            break;
        case kEntryQuit:
            call(code, address);
            break;
        case kEntryApplication:
            watched_ = 0;
            call(code, address + 2);
            break;
        case kEntryBalloons:
            call(code, address + 2);
            break;
        case kEntryKeyboardBreak:
            awaitedKey_ = MCErec::fromBytes(entry);
            break;
        case kEntryDelay:
            delaying_ = true;
            delayTimer_.start(static_cast<int>(std::min<uint32_t>(readLong(entry + 2), INT_MAX)));
            break;
        default:  // captured keys, layout text, end if, and codes unknown here
            break;
    }
}

bool HookEngine::ourWindowHasKeyboard() const {
    // Given to another program's window, the keyboard is there whatever Qt still believes: our
    // window learns that it lost it only when the server's event comes in.
    if (x11_ && targetOutside_) return false;
    return !x11_ || QGuiApplication::focusWindow() != nullptr;
}

void HookEngine::playKey(const MCSsmg& key) {
    const uint16_t message = key.message;
    if (message == kMsgChar || message == kMsgSysChar) {
        playCharacter(key.virtualKey);
        return;
    }
    if (message == kMsgDeadChar || message == kMsgSysDeadChar) {
        // A dead character replays as the key of its accent.
        const int16_t dead = currentLayout().deadKeyScan(key.virtualKey);
        if (dead == -1) return;
        const int vk = dead & 0xFF;
        const auto scan = static_cast<uint8_t>(MapVirtualKeyA(static_cast<uint32_t>(vk), 0));
        playKey(MCSsmg{kMsgKeyDown, static_cast<uint8_t>(vk), scan, 1});
        playKey(MCSsmg{kMsgKeyUp, static_cast<uint8_t>(vk), scan, 1});
        return;
    }
    const bool down = message == kMsgKeyDown || message == kMsgSysKeyDown;
    if (ourWindowHasKeyboard()) {
        if (!sendQtKey(down, key.virtualKey, key.scanCode, 0)) waitForFocus();
        return;
    }
    const LayoutKey* layoutKey = currentLayout().byVirtualKey(key.virtualKey, key.scanCode);
    if (!layoutKey) return;
    const int keycode = layoutKey->evdev + 8;
    if (down) {
        // Escape typed meanwhile must stop the replay before this key goes.
        x11_->sync();
        readX11();
        if (!playing_ || paused_) return;
        heldKeycodes_.insert(keycode);
    } else {
        heldKeycodes_.erase(keycode);
    }
    x11_->fakeKey(keycode, down);
}

void HookEngine::playCharacter(unsigned char c) {
    if (ourWindowHasKeyboard()) {
        if (sendQtKey(true, 0, 0, c))
            sendQtKey(false, 0, 0, c);
        else
            waitForFocus();
        return;
    }
    bool fresh = false;
    const int keycode = x11_->bindKeysym(keysymOfAnsi(c), &fresh);
    if (keycode == 0) return;
    if (fresh) {
        // Programs read a key with the keymap they know: give them time to learn the new
        // binding (once per character and replay) before the key goes.
        position_ = entryStart_;
        delaying_ = true;
        delayTimer_.start(50);
        return;
    }
    x11_->sync();
    readX11();
    if (!playing_ || paused_) return;
    x11_->fakeKey(keycode, true);
    x11_->fakeKey(keycode, false);
}

bool HookEngine::sendQtKey(bool down, int virtualKey, int scanCode, unsigned char character) {
    if (virtualKey == key::kShift) qtShift_ = down;
    if (virtualKey == key::kControl) qtCtrl_ = down;
    if (virtualKey == key::kAlt) qtAlt_ = down;
    // A modal dialog takes the keys at once, before the window system has made it active.
    QObject* target = nullptr;
    if (QWindow* modal = QGuiApplication::modalWindow()) {
        target = modal->focusObject();
        if (!target) target = modal;
    } else {
        target = QGuiApplication::focusObject();
        if (!target) target = QGuiApplication::focusWindow();
    }
    // A dialog just closed and no window has the keyboard yet: the one that had it before.
    for (auto it = recentWindows_.rbegin(); !target && it != recentWindows_.rend(); ++it) {
        if (*it && (*it)->isVisible()) {
            target = (*it)->focusObject();
            if (!target) target = *it;
        }
    }
    if (!target) return false;

    QString text;
    if (character) {
        text = QString(QChar(char16_t(ansiToCodePoint(character))));
    } else {
        uint8_t state[256] = {};
        state[key::kShift] = qtShift_ ? 0x80 : 0;
        state[key::kControl] = qtCtrl_ ? 0x80 : 0;
        state[key::kAlt] = qtAlt_ ? 0x80 : 0;
        state[key::kCapsLock] = (lockState() & 2) ? 1 : 0;
        uint16_t out = 0;
        const int n = ToAscii(static_cast<uint32_t>(virtualKey), static_cast<uint32_t>(scanCode),
                              state, &out, 0);
        if (n == -1) {
            if (down) qtAccent_ = out;
        } else if (n == 1) {
            unsigned char c = static_cast<unsigned char>(out);
            if (qtAccent_ && down) {
                if (unsigned char composed =
                        composeAccent(static_cast<unsigned char>(qtAccent_), c))
                    c = composed;
                qtAccent_ = 0;
            }
            text = QString(QChar(char16_t(ansiToCodePoint(c))));
        }
    }
    bool keypad = false;
    const int qtKey = qtKeyOf(virtualKey, character, &keypad);
    Qt::KeyboardModifiers modifiers;
    if (qtShift_) modifiers |= Qt::ShiftModifier;
    if (qtCtrl_) modifiers |= Qt::ControlModifier;
    if (qtAlt_) modifiers |= Qt::AltModifier;
    if (keypad) modifiers |= Qt::KeypadModifier;

    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers,
                    scanCode ? quint32(scanCode + 8) : 0, 0, 0, text);
    // A key that opens a modal dialog does not return until the dialog closes: the replay goes
    // on in the dialog's own event loop from the slice scheduled here. Once the modal state
    // changes (a dialog opened or closed) the slice ends, so the next key finds the new focus.
    schedule();
    const QWindow* modal = QGuiApplication::modalWindow();
    sentEvents_.push_back(&event);
    if (!(down && qt_sendShortcutOverrideEvent(target, event.timestamp(), qtKey, modifiers, text,
                                               false, 1)))
        QCoreApplication::sendEvent(target, &event);
    sentEvents_.erase(std::find(sentEvents_.begin(), sentEvents_.end(), &event));
    if (QGuiApplication::modalWindow() != modal) ++modalChanges_;
    return true;
}

void HookEngine::waitForFocus() {
    // Between a dialog closing and the window below getting the keyboard, no widget of ours
    // has it: the key waits (a second at most) rather than being lost.
    if (++focusWaits_ > 100) {
        focusWaits_ = 0;
        return;
    }
    position_ = entryStart_;
    delaying_ = true;
    delayTimer_.start(10);
}

void HookEngine::readX11() {
    if (!x11_) return;
    for (const X11Hook::RawKey& key : x11_->takeKeys()) {
        const int scan = key.keycode - 8;
        const LayoutKey* layoutKey = currentLayout().byScanCode(scan);
        userKey(layoutKey ? layoutKey->virtualKey : 0, scan, key.down, false, -1);
    }
}

void HookEngine::ownWindowKey(QObject* receiver, QKeyEvent* event) {
    if (std::find(sentEvents_.begin(), sentEvents_.end(), event) != sentEvents_.end()) return;
    if (x11_) return;  // the server's raw events report these
    // An event travels from the window to the focus widget and up its parents: take it once,
    // at the first widget.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return;
    if (lastReceiver_ && event == lastEvent_ && widget != lastReceiver_ &&
        widget->isAncestorOf(lastReceiver_))
        return;
    lastEvent_ = event;
    lastReceiver_ = widget;
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->isAutoRepeat()) return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    shiftHeld_ = modifiers & Qt::ShiftModifier;
    ctrlHeld_ = modifiers & Qt::ControlModifier;
    altHeld_ = modifiers & Qt::AltModifier;
    int vk = virtualKeyOf(event->key(), modifiers & Qt::KeypadModifier);
    int character = -1;
    if (vk == 0) {
        // Punctuation and the like: the key that types the character on the layout.
        const QList<uint> text = event->text().toUcs4();
        if (text.size() == 1)
            character = codePointToAnsi(char32_t(text.front()));
        else if (event->key() >= 0x20 && event->key() < 0x100)
            character = codePointToAnsi(QChar(char16_t(event->key())).toLower().unicode());
        const int16_t scan = character > 0 ? VkKeyScanA(static_cast<char>(character)) : -1;
        if (scan != -1) vk = scan & 0xFF;
    }
    int scan = event->nativeScanCode() > 8 ? int(event->nativeScanCode()) - 8 : 0;
    if (scan == 0 || scan > 255)
        scan = static_cast<int>(MapVirtualKeyA(static_cast<uint32_t>(vk), 0));
    userKey(vk, scan, down, event->isAutoRepeat(), character);
}

void HookEngine::userKey(int virtualKey, int scanCode, bool down, bool, int character) {
    if (virtualKey == key::kShift) shiftHeld_ = down;
    if (virtualKey == key::kControl) ctrlHeld_ = down;
    if (virtualKey == key::kAlt) altHeld_ = down;
    if (playing_ && !paused_ && down && virtualKey == key::kEscape) interrupt();
    if (awaitedKey_ && down && virtualKey == awaitedKey_->key.virtualKey &&
        bool(awaitedKey_->shift) == shiftHeld_ && bool(awaitedKey_->ctrl) == ctrlHeld_ &&
        bool(awaitedKey_->alt) == altHeld_) {
        awaitedKey_.reset();
        schedule();
    }
    if (!recording_ || scanCode < 0 || scanCode > 255) return;
    MCErec record;
    if (virtualKey == 0) {
        if (!down || character <= 0) return;
        record.key = MCSsmg{kMsgChar, static_cast<uint8_t>(character), 0, 1};
    } else {
        const uint16_t message =
            altHeld_ ? (down ? kMsgSysKeyDown : kMsgSysKeyUp) : (down ? kMsgKeyDown : kMsgKeyUp);
        record.key =
            MCSsmg{message, static_cast<uint8_t>(virtualKey), static_cast<uint8_t>(scanCode), 1};
    }
    record.shift = shiftHeld_;
    record.ctrl = ctrlHeld_;
    record.alt = altHeld_;
    call(kCbKeyRecorded, 0, 0, record);
}

void HookEngine::interrupt() {
    paused_ = true;
    releaseHeldKeys();
    HookWindow front = target_;
    if (!front && x11_) front = x11_->focusedWindow();
    if (pump_ && window_) pump_->post(window_, Message{kMsgStopReplay, 0, intptr_t(front), {}});
}

void HookEngine::abandon() {
    finish();
    if (pump_ && window_) pump_->post(window_, Message{kMsgStopReplay, 1, 0, {}});
}

void HookEngine::releaseHeldKeys() {
    if (x11_) {
        for (int keycode : heldKeycodes_) x11_->fakeKey(keycode, false);
    }
    heldKeycodes_.clear();
    if (qtShift_) sendQtKey(false, key::kShift, 0, 0);
    if (qtCtrl_) sendQtKey(false, key::kControl, 0, 0);
    if (qtAlt_) sendQtKey(false, key::kAlt, 0, 0);
}

uint8_t HookEngine::lockState() {
    return x11_ ? x11_->lockState() : ownLockState_;
}

void HookEngine::setLockState(uint8_t state) {
    if (x11_)
        x11_->setLockState(state);
    else
        ownLockState_ = state & 7;
}

}  // namespace qv
