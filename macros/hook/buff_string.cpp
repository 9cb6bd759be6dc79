/*
 * Fills the macro buffer with key entries that type a text, a bufferful per call, keeping the
 * text, the read position and the held modifiers between calls so that a null text resumes where
 * the last fill stopped. Each character is first built in a Stroke and copied in only if it fits
 * with the final modifier releases and the end entry.
 */
#include "macros/hook/buff_string.h"

#include <algorithm>

#include "macros/hook/key_layout.h"
#include "platform/key_codes.h"

namespace qv {

namespace {

// The scan code comes from MapVirtualKeyA with mapping type 0 (virtual key to scan code); the
// count is 1.
MCSsmg keyMessage(uint16_t message, int virtualKey) {
    return MCSsmg{message, static_cast<uint8_t>(virtualKey),
                  static_cast<uint8_t>(MapVirtualKeyA(static_cast<uint32_t>(virtualKey), 0)), 1};
}

}  // namespace

CBuffString::CBuffString(CGMem& block) : CBufferMacro(block) {}

// Emits only the modifier changes from the held state, Shift then Alt then Ctrl. At most three
// changes plus two key entries per key means that two keys, a dead accent and its base, fill the
// ten entries at most.
void CBuffString::addModifiers(Stroke& s, bool shift, bool ctrl, bool alt) const {
    if (s.shift != shift) s.entries[s.count++] = shift ? shiftDown_ : shiftUp_;
    if (s.alt != alt) s.entries[s.count++] = alt ? altDown_ : altUp_;
    if (s.ctrl != ctrl) s.entries[s.count++] = ctrl ? ctrlDown_ : ctrlUp_;
    s.shift = shift;
    s.ctrl = ctrl;
    s.alt = alt;
}

void CBuffString::addKey(Stroke& s, int virtualKey, int shiftState) const {
    const bool ctrl = (shiftState & 2) && virtualKey != key::kReturn;
    addModifiers(s, shiftState & 1, ctrl, shiftState & 4);
    // Keys typed with Alt held go as system-key messages.
    const bool sys = s.alt;
    s.entries[s.count++] = keyMessage(sys ? kMsgSysKeyDown : kMsgKeyDown, virtualKey);
    s.entries[s.count++] = keyMessage(sys ? kMsgSysKeyUp : kMsgKeyUp, virtualKey);
}

bool CBuffString::stringToBuff(const char* text) {
    if (text) {
        text_ = text;
        position_ = 0;
        shift_ = ctrl_ = alt_ = false;
        refreshLayout();  // a layout switched since the last text counts
    }
    shiftUp_ = keyMessage(kMsgKeyUp, key::kShift);
    shiftDown_ = keyMessage(kMsgKeyDown, key::kShift);
    altUp_ = keyMessage(kMsgSysKeyUp, key::kAlt);
    altDown_ = keyMessage(kMsgSysKeyDown, key::kAlt);
    ctrlUp_ = keyMessage(kMsgKeyUp, key::kControl);
    ctrlDown_ = keyMessage(kMsgKeyDown, key::kControl);

    init();
    const uint8_t end[2] = {kEntryEnd & 0xFF, kEntryEnd >> 8};
    if (done()) {
        set(end);
        return false;
    }
    const size_t limit = std::min(kFillLimit, capacity());
    bool added = false;
    while (position_ < text_.size()) {
        size_t used = 1;
        unsigned char c = static_cast<unsigned char>(text_[position_]);
        if (c == '\r' || c == 182) {
            position_ += used;
            continue;
        }
        // A slash before a double quote types the quote alone and consumes both bytes: /"a types "
        // then a.
        if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '"') {
            c = '"';
            used = 2;
        }
        // The stroke starts from the modifiers left held by the previous character, so addKey
        // emits only changes.
        Stroke s;
        s.shift = shift_;
        s.ctrl = ctrl_;
        s.alt = alt_;
        // On X a Ctrl+Alt chord is a shortcut to the program that gets it, not AltGr: a
        // character on an AltGr level goes through its dead accent, or is typed as itself.
        const int16_t scan = VkKeyScanA(static_cast<char>(c));
        unsigned char accent = 0, base = 0;
        int16_t accentKey = -1, baseKey = -1;
        // The dead-key route is looked up only when the character has no key or its key needs
        // AltGr (shift state 6).
        if (scan == -1 || isAltGr(scan >> 8)) {
            if (accentParts(c, &accent, &base)) {
                accentKey = currentLayout().deadKeyScan(accent);
                baseKey = VkKeyScanA(static_cast<char>(base));
            }
        }
        // A plain key comes first, then accent and base when neither needs AltGr, and otherwise
        // every modifier is released and a character entry is written.
        if (scan != -1 && !isAltGr(scan >> 8)) {
            addKey(s, scan & 0xFF, scan >> 8);
        } else if (accentKey != -1 && baseKey != -1 && !isAltGr(accentKey >> 8) &&
                   !isAltGr(baseKey >> 8)) {
            addKey(s, accentKey & 0xFF, accentKey >> 8);
            addKey(s, baseKey & 0xFF, baseKey >> 8);
        } else {
            addModifiers(s, false, false, false);
            s.entries[s.count++] = MCSsmg{kMsgChar, c, 0, 1};
        }
        // The character goes in only when it fits with the releases and the end entry.
        const int releases = int(s.shift) + int(s.ctrl) + int(s.alt);
        // The releases counted are those still held after this stroke. A break leaves position_
        // and the held modifiers as they were before this character, so the next fill retries it.
        if (len() + (s.count + releases) * MCSsmg::kSize + 2 > limit) break;
        for (int i = 0; i < s.count; ++i) set(s.entries[i]);
        added = true;
        shift_ = s.shift;
        ctrl_ = s.ctrl;
        alt_ = s.alt;
        position_ += used;
    }
    // Nothing added while text is left means that even the first character did not fit an empty
    // buffer.
    if (!added && !done()) {
        // A block too small for a single character: give the text up rather than refill it
        // for ever.
        position_ = text_.size();
        set(end);
        return false;
    }
    // Modifiers are released and cleared, so the next fill starts with none held.
    if (ctrl_) set(ctrlUp_);
    if (alt_) set(altUp_);
    if (shift_) set(shiftUp_);
    shift_ = ctrl_ = alt_ = false;
    set(end);
    return true;
}

}  // namespace qv
