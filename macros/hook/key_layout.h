#pragma once
// The keyboard as the stored macros number it: Windows virtual keys and scan codes, whatever
// the layout. A key's virtual key comes from its position (its evdev code, the X keycode less
// 8), except that a key whose unshifted symbol is a letter takes that letter's code; its scan
// code is its evdev code (which for the main block is the PC scan code). What a key types comes
// from the layout in use: the live keymap of the X server, or a built-in US layout without one.
//
// A layout has up to four symbols per key (X keysyms): plain, Shift, AltGr, AltGr+Shift. The
// AltGr levels answer as Ctrl+Alt, as on Windows.
//
// Used on the user-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

struct LayoutKey {
    uint8_t evdev = 0;
    uint8_t virtualKey = 0;
    std::array<uint32_t, 4> keysyms{};  // 0: no symbol at that level
};

class KeyLayout {
  public:
    // The built-in US layout.
    static KeyLayout us();

    // Adds a key by its evdev code and symbols; its virtual key as described above. A key
    // without a virtual key (an unused code, a spare one bound for the moment) is not kept.
    void addKey(int evdev, const std::array<uint32_t, 4>& keysyms);
    const std::vector<LayoutKey>& keys() const { return keys_; }

    // The key of a virtual key; of several, the one with that scan code when there is one.
    const LayoutKey* byVirtualKey(int virtualKey, int scanCode = -1) const;
    const LayoutKey* byScanCode(int scanCode) const;

    // MapVirtualKey: type 0 virtual key to scan code, 1 scan code to virtual key, 2 virtual
    // key to its unshifted character (bit 31 set for a dead key), 3 scan code to virtual key
    // telling left and right Shift, Ctrl and Alt apart. 0 when there is none.
    uint32_t mapVirtualKey(uint32_t code, uint32_t type) const;
    // VkKeyScan: the key and shift state (high byte: 1 Shift, 2 Ctrl, 4 Alt; the AltGr levels
    // 6 and 7) that type a Windows-1252 character; -1 when no key does. A character that only
    // a dead key gives answers that key.
    int16_t vkKeyScan(unsigned char c) const;
    // The dead key (with its shift state) of an accent character, -1 when the layout has none.
    int16_t deadKeyScan(unsigned char accent) const;
    // ToAscii: the character that a key types with the key states given (256 bytes, bit 7
    // held, bit 0 toggled, by virtual key): 1 with it in out, -1 with the accent for a dead
    // key, 0 for none.
    int toAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t* keyState,
                uint16_t* out) const;
    // The keysym a key gives at a level (falling back to the plain level), 0 when none.
    uint32_t keysymAt(const LayoutKey& key, int level) const;

  private:
    std::vector<LayoutKey> keys_;
};

// The virtual key of a key position (evdev code), 0 for none.
int virtualKeyOfPosition(int evdev);

// Windows-1252 characters and X keysyms: the keysym that types a character (0 for none), the
// character of a keysym (-1 for none), and whether a keysym is a dead accent.
uint32_t keysymOfAnsi(unsigned char c);
int ansiOfKeysym(uint32_t keysym);
bool isDeadKeysym(uint32_t keysym);
// The dead keysym of an accent character (grave, acute, circumflex, tilde, diaeresis, ring), 0
// when the character is none of those.
uint32_t deadKeysymOfAccent(unsigned char accent);
int accentOfDeadKeysym(uint32_t keysym);

// The accented letters of Latin-1 as accent and base letter: false for other characters.
bool accentParts(unsigned char c, unsigned char* accent, unsigned char* base);
// The letter an accent and a base letter compose to, 0 when none.
unsigned char composeAccent(unsigned char accent, unsigned char base);

// The layout in use: the US layout until the X keymap is read. The refresher, when set, reads
// the live keymap again (called when a replay or a text begins, so a layout switched meanwhile
// counts).
const KeyLayout& currentLayout();
void setCurrentLayout(KeyLayout layout);
void setLayoutRefresher(std::function<void()> refresher);
void refreshLayout();

// The Windows calls over the layout in use.
uint32_t MapVirtualKeyA(uint32_t code, uint32_t type);
int16_t VkKeyScanA(char c);
int ToAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t* keyState, uint16_t* out,
            uint32_t flags);

}  // namespace qv
