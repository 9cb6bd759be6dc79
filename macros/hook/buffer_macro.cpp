/*
 * Reads and writes the entries of a macro buffer: a two-byte little-endian code followed by a
 * fixed-size body or, for text codes, a zero-terminated text. entrySize derives an entry's length
 * from its code; message, size, get and avance read at the cursor, set and setChar write there,
 * and each moves the cursor by the entry's size.
 */
#include "macros/hook/buffer_macro.h"

#include <cstring>

namespace qv {

// Little-endian whatever the host's byte order.
uint16_t readWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t readLong(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void writeLong(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Six bytes: code, virtual key, scan code, count.
void MCSsmg::toBytes(uint8_t* out) const {
    writeWord(out, message);
    out[2] = virtualKey;
    out[3] = scanCode;
    writeWord(out + 4, count);
}

MCSsmg MCSsmg::fromBytes(const uint8_t* in) {
    return MCSsmg{readWord(in), in[2], in[3], readWord(in + 4)};
}

// The key's six bytes, then shift, ctrl and alt: nine bytes.
void MCErec::toBytes(uint8_t* out) const {
    key.toBytes(out);
    out[6] = shift;
    out[7] = ctrl;
    out[8] = alt;
}

MCErec MCErec::fromBytes(const uint8_t* in) {
    return MCErec{MCSsmg::fromBytes(in), in[6], in[7], in[8]};
}

// These codes carry a zero-terminated text, so their size is found by scanning.
bool isTextEntry(uint16_t code) {
    return code == kEntryText || code == kEntryPlainText || code == kEntryIf ||
           code == kEntryBalloons;
}

bool isCommandEntry(uint16_t code) {
    return code == kEntryEnd || (code >= kEntryInverseFocus && code <= kEntryFieldName);
}

// Returns 0 for a null pointer, under two bytes, a text without a zero in the room, or an entry
// longer than the room. Unlisted codes take 6 bytes. For example, a text code followed by "ab" has
// its zero at offset 4, so the size is 5.
size_t CBufferMacro::entrySize(const uint8_t* p, size_t room) {
    if (!p || room < 2) return 0;
    const uint16_t code = readWord(p);
    size_t size = 6;
    if (isTextEntry(code)) {
        const void* zero = std::memchr(p + 2, 0, room - 2);
        if (!zero) return 0;
        size = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) + 1;
    } else {
        switch (code) {
            case kEntryEnd:
            case kEntryInverseFocus:
            case kEntryReturnLink:
            case kEntryLoop:
            case kEntryEndLoop:
            case kEntryEndIf:
            case kEntryBreakLoop:
            case kEntryQuit:
            case kEntryElse:
                size = 2;
                break;
            case kEntryKeyboardBreak:
                size = 9;
                break;
            case kEntryMacro:
                size = 46;
                break;
            case kEntryApplication:
                size = 35;
                break;
            case kEntryFocus:
                size = 27;
                break;
            default:
                break;
        }
    }
    return size <= room ? size : 0;
}

uint16_t CBufferMacro::message() const {
    if (!start() || cursor_ + 2 > capacity()) return 0;
    return readWord(start() + cursor_);
}

size_t CBufferMacro::size() const {
    if (!start() || cursor_ >= capacity()) return 0;
    return entrySize(start() + cursor_, capacity() - cursor_);
}

// out must hold the whole entry; on a size of 0 nothing is copied and the cursor stays.
bool CBufferMacro::get(uint8_t* out) {
    const size_t n = size();
    if (n == 0) return false;
    std::memcpy(out, start() + cursor_, n);
    cursor_ += n;
    return true;
}

bool CBufferMacro::set(const uint8_t* entry) {
    if (!start() || cursor_ >= capacity()) return false;
    // The entry's own size, bounded by the room left: a text longer than the room is refused.
    size_t n;
    if (isTextEntry(readWord(entry))) {
        n = 2 + std::strlen(reinterpret_cast<const char*>(entry + 2)) + 1;
    } else {
        const uint8_t code[2] = {entry[0], entry[1]};
        // Only the two code bytes go to entrySize, with a room above every fixed size, so a
        // six-byte key entry is never read beyond.
        n = entrySize(code, 64);  // a fixed size, read from the code alone
    }
    // An entry that does not fit is refused whole, and the cursor does not move.
    if (n > capacity() - cursor_) return false;
    std::memcpy(start() + cursor_, entry, n);
    cursor_ += n;
    return true;
}

bool CBufferMacro::set(const MCSsmg& key) {
    uint8_t bytes[MCSsmg::kSize];
    key.toBytes(bytes);
    return set(bytes);
}

bool CBufferMacro::setChar(uint8_t c) {
    if (!start() || cursor_ >= capacity()) return false;
    start()[cursor_++] = c;
    return true;
}

// Skips the entry at the cursor; returns false, without moving, when its size cannot be found.
bool CBufferMacro::avance() {
    const size_t n = size();
    if (n == 0) return false;
    cursor_ += n;
    return true;
}

}  // namespace qv
