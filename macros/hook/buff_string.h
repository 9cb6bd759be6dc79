#pragma once
// A text turned into key entries for the player, a bufferful at a time: each character becomes
// the presses and releases of its key with the modifiers it needs, an accented letter without a
// key of its own its dead accent key and its base letter, and a character that no key types a
// character entry (258) that the player types as itself. A refill never splits a character and
// always ends with the modifiers released and the end entry, within 2950 bytes.

#include <string>

#include "macros/hook/buffer_macro.h"

namespace qv {

class CBuffString : public CBufferMacro {
  public:
    explicit CBuffString(CGMem& block);

    // Empties the buffer and fills it from the start of text, or (text null) from where the
    // previous text stopped. False, with only the end entry written, when no text is left.
    bool stringToBuff(const char* text);
    bool done() const { return position_ >= text_.size(); }

    static constexpr size_t kFillLimit = 2950;

  private:
    struct Stroke {
        MCSsmg entries[10];
        int count = 0;
        bool shift = false, ctrl = false, alt = false;  // held after it
    };
    // The entries of one key press with a shift state (1 Shift, 2 Ctrl, 4 Alt), changing the
    // modifiers from those held.
    void addKey(Stroke& s, int virtualKey, int shiftState) const;
    void addModifiers(Stroke& s, bool shift, bool ctrl, bool alt) const;
    static bool isAltGr(int shiftState) { return (shiftState & 6) == 6; }

    std::string text_;
    size_t position_ = 0;
    bool shift_ = false, ctrl_ = false, alt_ = false;
    MCSsmg shiftUp_, shiftDown_, altUp_, altDown_, ctrlUp_, ctrlDown_;
};

}  // namespace qv
