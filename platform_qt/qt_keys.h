#pragma once
// Qt key events as the views expect them. A key press reaches a view's handlers in two steps,
// key first and character after: keyDown sees the key code (virtual key plus modifier bits, as
// platform/key_codes.h numbers them) and keyPress then sees the character the key types, as a
// Windows-1252 byte, when it types one. Each step happens whatever the other answered, so a
// handler that wants a character swallowed after it handled the key notes that itself.

#include <QKeyEvent>
#include <functional>

#include "platform/key_codes.h"

namespace qv {

KeyStroke keyStrokeOf(const QKeyEvent& event);

// The virtual key of a Qt key (0 when it has none). Keys of the number pad have their own
// numbers when keypad is set, as the digits and operators there do.
int virtualKeyOf(int qtKey, bool keypad);

// Runs keyDown and then keyPress (when the key types a character). True when either handled
// its step: the widget's own handling of the event should then be skipped.
bool deliverKey(const QKeyEvent& event, const std::function<bool(int)>& keyDown,
                const std::function<bool(unsigned char)>& keyPress);

}  // namespace qv
