#pragma once
// The key-hook library: records the keys the user types into a macro and replays a macro's event
// buffer (buffer_macro.h) as keys, calling the macro engine back for each recorded key and each
// command entry it meets.
//
// Keys reach the window that has the keyboard: when it is one of ours, as Qt key events sent to
// its focus widget one at a time (so a key that opens a modal dialog is followed by the next
// keys in the dialog); otherwise, on X, as XTest events. Recording reads the raw key events of
// the X server (every program's, ours included), or without X the key events of our own windows
// through the event filter of key_filter.h. Keys the library plays are never recorded.
//
// Replay walks the buffer in slices of at most a few milliseconds, a zero timer between them,
// so the window thread is never held. Escape typed by the user during a replay pauses it and
// posts kMsgStopReplay (0x812E: wParam 0, lParam the window to bring back) to the window given
// to setCallBack; the engine then calls finArret to end it or resumePlay to go on. When the
// other program's window a replay was started for closes under it, the replay ends and
// kMsgStopReplay comes with wParam 1: the engine stops every macro.
//
// The callback takes (code, first, second, key) and answers a 32-bit value:
//   1725  a key was recorded: key holds it (first and second are 0)
//   1726  the buffer ended (first 0): the engine refills it and calls rePlay, or ends the replay
//   1732 / 1750 / 1738   field identifier: type a field's value / name, follow its link
//   1733 / 1736 / 1741 / 1743 / 1744 / 1746   address of the entry in the buffer
//   1739, 1742   none; 1740  address of the text to type
//   1742, 1743, 1744, 1746  answer the offset in the buffer (as the callback leaves it) to go on
//                           from; 0 goes on after the entry
//   1827, 1831, 1842, 1845  the entry's own code, with the address of the entry (of the text
//                           for 1831 and 1845): the engine fronts windows, quits, shows balloons
// The library handles 1828 (waits for that key; Escape still interrupts) and 1844 (a delay)
// itself and skips 1826, 1836, 1840 and codes it does not know. Calling SetPlay, rePlay or
// EndPlay from a callback replaces the replay in course.
//
// User-interface thread only; needs a QGuiApplication.

#include <cstdint>
#include <functional>

#include "macros/hook/buffer_macro.h"
#include "platform_qt/message_pump.h"

namespace qv {

using ZtmcCallback =
    std::function<uint32_t(int code, uintptr_t first, uintptr_t second, const MCErec& key)>;

constexpr int kCbKeyRecorded = 1725;
constexpr int kCbBufferEnd = 1726;
constexpr int kCbField = 1732;
constexpr int kCbMacro = 1733;
constexpr int kCbFocus = 1736;
constexpr int kCbLink = 1738;
constexpr int kCbReturnLink = 1739;
constexpr int kCbText = 1740;
constexpr int kCbLoop = 1741;
constexpr int kCbEndLoop = 1742;
constexpr int kCbIf = 1743;
constexpr int kCbElse = 1744;
constexpr int kCbBreakLoop = 1746;
constexpr int kCbFieldName = 1750;

// A window of the desktop: an X window, 0 for the one that has the keyboard.
using HookWindow = uintptr_t;

void setCallBack(ZtmcCallback callback, MessagePump* pump, ReceiverHandle window);
// Records until EndRec; the buffer's handle (a CGMem block) must be a live block.
bool SetRec(uintptr_t buffer);
void EndRec();
// Replays from the buffer's start into target after delayMs; false for a handle of no block.
bool SetPlay(uintptr_t buffer, HookWindow target, uint32_t delayMs);
// Goes on with the replay in course from the buffer's start (its window is not fronted again);
// SetPlay without a window during a replay does the same.
bool rePlay(uintptr_t buffer, int);
// The window the replay in course types into from now on (a macro gave another the keyboard).
void setPlayTarget(HookWindow target);
void EndPlay();
bool isPlay();
bool isRec();
// The lock byte: bit 0 Num Lock, 1 Caps Lock, 2 Scroll Lock.
uint8_t getKeyState();
void setKeyState(uint8_t state);
// Ends a replay the user interrupted (or any replay); resumePlay goes on with it.
void finArret();
void resumePlay();

// Whether keys go through the X server (false offscreen and without X).
bool hookUsesX11();

}  // namespace qv
