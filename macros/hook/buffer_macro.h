#pragma once
// The event buffer of a macro: a run of entries, each beginning with a 16-bit code, that the
// recorder writes and the player walks. Keyboard entries carry a key message; command entries
// tell the player to call the engine back (type a field, follow a link, open a loop...). An
// entry's size comes from its code; a text entry runs to its zero byte.
//
// Layout of the entries (little-endian; sizes include the code):
//
//   code        size      after the code
//   256-263     6         virtual key (8), scan code (8), repeat count (16)
//   1825        2         end of chunk
//   1826        6         captured key
//   1827        2         inverse focus
//   1828        9         keyboard break: as an MCErec (virtual key at 2, Shift Ctrl Alt at 6-8)
//   1829, 1832, 1846  6   32-bit field identifier
//   1830        46        macro call (its name at 2, 25 bytes)
//   1831        35        application title, zero-padded
//   1834, 1836, 1839, 1845  2 + text + 1   zero-terminated text
//   1835        27        window name, 25 bytes
//   1844        6         32-bit milliseconds
//   others      6
//
// CBufferMacro never reads or writes past its block: an entry that does not fit in what is left
// of the block (a text without its zero byte, a 46-byte entry in the last 10 bytes) has size 0,
// and get, set and avance refuse it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "macros/hook/cgmem.h"

namespace qv {

// The Windows keyboard messages a buffer holds.
constexpr uint16_t kMsgKeyDown = 256;
constexpr uint16_t kMsgKeyUp = 257;
constexpr uint16_t kMsgChar = 258;
constexpr uint16_t kMsgDeadChar = 259;
constexpr uint16_t kMsgSysKeyDown = 260;
constexpr uint16_t kMsgSysKeyUp = 261;
constexpr uint16_t kMsgSysChar = 262;
constexpr uint16_t kMsgSysDeadChar = 263;

// Command entries.
constexpr uint16_t kEntryEnd = 1825;
constexpr uint16_t kEntryCapturedKey = 1826;
constexpr uint16_t kEntryInverseFocus = 1827;
constexpr uint16_t kEntryKeyboardBreak = 1828;
constexpr uint16_t kEntryField = 1829;
constexpr uint16_t kEntryMacro = 1830;
constexpr uint16_t kEntryApplication = 1831;
constexpr uint16_t kEntryLink = 1832;
constexpr uint16_t kEntryReturnLink = 1833;
constexpr uint16_t kEntryText = 1834;
constexpr uint16_t kEntryFocus = 1835;
constexpr uint16_t kEntryPlainText = 1836;
constexpr uint16_t kEntryLoop = 1837;
constexpr uint16_t kEntryEndLoop = 1838;
constexpr uint16_t kEntryIf = 1839;
constexpr uint16_t kEntryEndIf = 1840;
constexpr uint16_t kEntryBreakLoop = 1841;
constexpr uint16_t kEntryQuit = 1842;
constexpr uint16_t kEntryElse = 1843;
constexpr uint16_t kEntryDelay = 1844;
constexpr uint16_t kEntryBalloons = 1845;
constexpr uint16_t kEntryFieldName = 1846;

// A key message: 6 bytes.
struct MCSsmg {
    uint16_t message = 0;
    uint8_t virtualKey = 0;
    uint8_t scanCode = 0;
    uint16_t count = 1;

    static constexpr size_t kSize = 6;
    void toBytes(uint8_t* out) const;
    static MCSsmg fromBytes(const uint8_t* in);
    bool operator==(const MCSsmg&) const = default;
};

// A recorded key with the modifiers held: 9 bytes, the key message then Shift, Ctrl and Alt
// (non-zero when held).
struct MCErec {
    MCSsmg key;
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;

    static constexpr size_t kSize = 9;
    void toBytes(uint8_t* out) const;
    static MCErec fromBytes(const uint8_t* in);
    bool operator==(const MCErec&) const = default;
};

uint16_t readWord(const uint8_t* p);
uint32_t readLong(const uint8_t* p);
void writeWord(uint8_t* p, uint16_t v);
void writeLong(uint8_t* p, uint32_t v);

// Whether a code is a text entry, and whether it is a command.
bool isTextEntry(uint16_t code);
bool isCommandEntry(uint16_t code);

class CBufferMacro {
  public:
    explicit CBufferMacro(CGMem& block) : block_(block) {}
    virtual ~CBufferMacro() = default;

    void init() { cursor_ = 0; }
    size_t len() const { return cursor_; }
    void setLen(size_t offset) { cursor_ = offset <= capacity() ? offset : capacity(); }
    size_t capacity() const { return block_.size(); }
    uint8_t* start() const { return block_.address(); }

    // The code at the cursor, 0 when fewer than two bytes are left.
    uint16_t message() const;
    // The size of the entry at the cursor, 0 when it does not fit in the block.
    size_t size() const;
    bool command() const { return isCommandEntry(message()); }
    // Copies the entry at the cursor into out (room for size() bytes) and moves past it.
    bool get(uint8_t* out);
    // Copies an entry, its size taken from its code, and moves past it; false when it does not
    // fit (nothing is written then).
    bool set(const uint8_t* entry);
    bool set(const MCSsmg& key);
    bool setChar(uint8_t c);
    // Moves past the entry at the cursor.
    bool avance();

    // The size of an entry beginning at p with at most room bytes, 0 when it does not fit.
    static size_t entrySize(const uint8_t* p, size_t room);

  protected:
    CGMem& block_;
    size_t cursor_ = 0;
};

}  // namespace qv
