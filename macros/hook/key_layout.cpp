#include "macros/hook/key_layout.h"

#include <utility>

#include "platform/ansi_text.h"
#include "platform/key_codes.h"

namespace qv {

namespace {

// Virtual keys by key position (evdev codes of a PC keyboard).
constexpr std::pair<uint8_t, uint8_t> kPositions[] = {
    {1, 0x1B},   {2, '1'},    {3, '2'},    {4, '3'},    {5, '4'},    {6, '5'},    {7, '6'},
    {8, '7'},    {9, '8'},    {10, '9'},   {11, '0'},   {12, 0xBD},  {13, 0xBB},  {14, 0x08},
    {15, 0x09},  {16, 'Q'},   {17, 'W'},   {18, 'E'},   {19, 'R'},   {20, 'T'},   {21, 'Y'},
    {22, 'U'},   {23, 'I'},   {24, 'O'},   {25, 'P'},   {26, 0xDB},  {27, 0xDD},  {28, 0x0D},
    {29, 0x11},  {30, 'A'},   {31, 'S'},   {32, 'D'},   {33, 'F'},   {34, 'G'},   {35, 'H'},
    {36, 'J'},   {37, 'K'},   {38, 'L'},   {39, 0xBA},  {40, 0xDE},  {41, 0xC0},  {42, 0x10},
    {43, 0xDC},  {44, 'Z'},   {45, 'X'},   {46, 'C'},   {47, 'V'},   {48, 'B'},   {49, 'N'},
    {50, 'M'},   {51, 0xBC},  {52, 0xBE},  {53, 0xBF},  {54, 0x10},  {55, 0x6A},  {56, 0x12},
    {57, 0x20},  {58, 0x14},  {59, 0x70},  {60, 0x71},  {61, 0x72},  {62, 0x73},  {63, 0x74},
    {64, 0x75},  {65, 0x76},  {66, 0x77},  {67, 0x78},  {68, 0x79},  {69, 0x90},  {70, 0x91},
    {71, 0x67},  {72, 0x68},  {73, 0x69},  {74, 0x6D},  {75, 0x64},  {76, 0x65},  {77, 0x66},
    {78, 0x6B},  {79, 0x61},  {80, 0x62},  {81, 0x63},  {82, 0x60},  {83, 0x6E},  {86, 0xE2},
    {87, 0x7A},  {88, 0x7B},  {96, 0x0D},  {97, 0x11},  {98, 0x6F},  {99, 0x2C},  {100, 0x12},
    {102, 0x24}, {103, 0x26}, {104, 0x21}, {105, 0x25}, {106, 0x27}, {107, 0x23}, {108, 0x28},
    {109, 0x22}, {110, 0x2D}, {111, 0x2E}, {119, 0x13}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
    {183, 0x7C}, {184, 0x7D}, {185, 0x7E}, {186, 0x7F}, {187, 0x80}, {188, 0x81}, {189, 0x82},
    {190, 0x83}, {191, 0x84}, {192, 0x85}, {193, 0x86}, {194, 0x87},
};

// Keysyms of Windows-1252 characters outside Latin-1 that have a keysym of their own.
constexpr std::pair<char32_t, uint32_t> kLegacyKeysyms[] = {
    {0x20AC, 0x20ac}, {0x0152, 0x13bc}, {0x0153, 0x13bd}, {0x0178, 0x13be}, {0x0160, 0x01a9},
    {0x0161, 0x01b9}, {0x017D, 0x01ae}, {0x017E, 0x01be}, {0x2013, 0x0aaa}, {0x2014, 0x0aa9},
    {0x2018, 0x0ad0}, {0x2019, 0x0ad1}, {0x201C, 0x0ad2}, {0x201D, 0x0ad3}, {0x201A, 0x0afd},
    {0x201E, 0x0afe}, {0x2020, 0x0af1}, {0x2021, 0x0af2}, {0x2026, 0x0aae}, {0x2030, 0x0ad5},
    {0x2122, 0x0ac9}, {0x2022, 0x0ae6}, {0x0192, 0x08f6},
};

constexpr uint32_t kKeysymBackSpace = 0xff08;
constexpr uint32_t kKeysymTab = 0xff09;
constexpr uint32_t kKeysymReturn = 0xff0d;
constexpr uint32_t kKeysymEscape = 0xff1b;

// Accent characters and their dead keysyms: grave, acute, circumflex, tilde, diaeresis, ring
// (the ring at 0xBA, as stored macros have it, and the degree sign).
constexpr std::pair<uint8_t, uint32_t> kDeadKeys[] = {
    {0x60, 0xfe50}, {0xB4, 0xfe51}, {0x5E, 0xfe52}, {0x7E, 0xfe53},
    {0xA8, 0xfe57}, {0xBA, 0xfe58}, {0xB0, 0xfe58},
};

// The 51 accented letters of Latin-1: letter, accent, base letter.
struct AccentEntry {
    uint8_t letter, accent, base;
};
constexpr AccentEntry kAccents[] = {
    {0xC0, 0x60, 'A'}, {0xC8, 0x60, 'E'}, {0xCC, 0x60, 'I'}, {0xD2, 0x60, 'O'}, {0xD9, 0x60, 'U'},
    {0xE0, 0x60, 'a'}, {0xE8, 0x60, 'e'}, {0xEC, 0x60, 'i'}, {0xF2, 0x60, 'o'}, {0xF9, 0x60, 'u'},
    {0xC1, 0xB4, 'A'}, {0xC9, 0xB4, 'E'}, {0xCD, 0xB4, 'I'}, {0xD3, 0xB4, 'O'}, {0xDA, 0xB4, 'U'},
    {0xDD, 0xB4, 'Y'}, {0xE1, 0xB4, 'a'}, {0xE9, 0xB4, 'e'}, {0xED, 0xB4, 'i'}, {0xF3, 0xB4, 'o'},
    {0xFA, 0xB4, 'u'}, {0xFD, 0xB4, 'y'}, {0xC2, 0x5E, 'A'}, {0xCA, 0x5E, 'E'}, {0xCE, 0x5E, 'I'},
    {0xD4, 0x5E, 'O'}, {0xDB, 0x5E, 'U'}, {0xE2, 0x5E, 'a'}, {0xEA, 0x5E, 'e'}, {0xEE, 0x5E, 'i'},
    {0xF4, 0x5E, 'o'}, {0xFB, 0x5E, 'u'}, {0xC3, 0x7E, 'A'}, {0xD1, 0x7E, 'N'}, {0xD5, 0x7E, 'O'},
    {0xE3, 0x7E, 'a'}, {0xF1, 0x7E, 'n'}, {0xF5, 0x7E, 'o'}, {0xC4, 0xA8, 'A'}, {0xCB, 0xA8, 'E'},
    {0xCF, 0xA8, 'I'}, {0xD6, 0xA8, 'O'}, {0xDC, 0xA8, 'U'}, {0xE4, 0xA8, 'a'}, {0xEB, 0xA8, 'e'},
    {0xEF, 0xA8, 'i'}, {0xF6, 0xA8, 'o'}, {0xFC, 0xA8, 'u'}, {0xFF, 0xA8, 'y'}, {0xC5, 0xBA, 'A'},
    {0xE5, 0xBA, 'a'},
};
static_assert(std::size(kAccents) == 51);

constexpr int16_t kShiftStates[4] = {0, 1, 6, 7};

bool isLetterKeysym(uint32_t k) {
    return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z');
}

struct LayoutState {
    KeyLayout layout = KeyLayout::us();
    std::function<void()> refresher;
};

LayoutState& state() {
    static LayoutState s;
    return s;
}

}  // namespace

int virtualKeyOfPosition(int evdev) {
    for (const auto& [code, vk] : kPositions)
        if (code == evdev) return vk;
    return 0;
}

uint32_t keysymOfAnsi(unsigned char c) {
    switch (c) {
        case '\b':
            return kKeysymBackSpace;
        case '\t':
            return kKeysymTab;
        case '\r':
        case '\n':
            return kKeysymReturn;
        case 0x1B:
            return kKeysymEscape;
        default:
            break;
    }
    const char32_t cp = ansiToCodePoint(c);
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    for (const auto& [code, keysym] : kLegacyKeysyms)
        if (code == cp) return keysym;
    if (cp >= 0x100) return 0x01000000 | cp;
    return 0;
}

int ansiOfKeysym(uint32_t keysym) {
    switch (keysym) {
        case kKeysymBackSpace:
            return '\b';
        case kKeysymTab:
            return '\t';
        case kKeysymReturn:
        case 0xff8d:  // KP_Enter
            return '\r';
        case kKeysymEscape:
            return 0x1B;
        default:
            break;
    }
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return codePointToAnsi(keysym);
    if (keysym >= 0xffaa && keysym <= 0xffb9) {
        // The number pad's operators and digits type their characters.
        static const char kPad[] = "*+,-./0123456789";
        return kPad[keysym - 0xffaa];
    }
    if ((keysym & 0xff000000) == 0x01000000) return codePointToAnsi(keysym & 0x00ffffff);
    for (const auto& [code, sym] : kLegacyKeysyms)
        if (sym == keysym) return codePointToAnsi(code);
    return -1;
}

bool isDeadKeysym(uint32_t keysym) {
    return keysym >= 0xfe50 && keysym <= 0xfe8f;
}

uint32_t deadKeysymOfAccent(unsigned char accent) {
    for (const auto& [c, keysym] : kDeadKeys)
        if (c == accent) return keysym;
    return 0;
}

int accentOfDeadKeysym(uint32_t keysym) {
    for (const auto& [c, sym] : kDeadKeys)
        if (sym == keysym) return c;
    return -1;
}

bool accentParts(unsigned char c, unsigned char* accent, unsigned char* base) {
    for (const AccentEntry& e : kAccents) {
        if (e.letter == c) {
            *accent = e.accent;
            *base = e.base;
            return true;
        }
    }
    return false;
}

unsigned char composeAccent(unsigned char accent, unsigned char base) {
    if (accent == 0xB0) accent = 0xBA;
    for (const AccentEntry& e : kAccents)
        if (e.accent == accent && e.base == base) return e.letter;
    return 0;
}

KeyLayout KeyLayout::us() {
    KeyLayout layout;
    auto add = [&](int evdev, uint32_t plain, uint32_t shifted) {
        layout.addKey(evdev, {plain, shifted, 0, 0});
    };
    const char* digits = "1234567890";
    const char* shiftedDigits = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) add(2 + i, uint8_t(digits[i]), uint8_t(shiftedDigits[i]));
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int firstCodes[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            add(firstCodes[r] + i, uint8_t(rows[r][i]), uint8_t(rows[r][i] - 'a' + 'A'));
    const std::pair<int, const char*> punctuation[] = {
        {12, "-_"}, {13, "=+"},  {26, "[{"}, {27, "]}"}, {39, ";:"}, {40, "'\""},
        {41, "`~"}, {43, "\\|"}, {51, ",<"}, {52, ".>"}, {53, "/?"}, {57, "  "},
    };
    for (const auto& [evdev, chars] : punctuation) add(evdev, uint8_t(chars[0]), uint8_t(chars[1]));
    const std::pair<int, uint32_t> named[] = {
        {1, 0xff1b},   {14, 0xff08},  {15, 0xff09},  {28, 0xff0d},  {29, 0xffe3},  {42, 0xffe1},
        {54, 0xffe2},  {55, 0xffaa},  {56, 0xffe9},  {58, 0xffe5},  {69, 0xff7f},  {70, 0xff14},
        {74, 0xffad},  {78, 0xffab},  {87, 0xffc8},  {88, 0xffc9},  {96, 0xff8d},  {97, 0xffe4},
        {98, 0xffaf},  {99, 0xff61},  {100, 0xffea}, {102, 0xff50}, {103, 0xff52}, {104, 0xff55},
        {105, 0xff51}, {106, 0xff53}, {107, 0xff57}, {108, 0xff54}, {109, 0xff56}, {110, 0xff63},
        {111, 0xffff}, {119, 0xff13}, {125, 0xffeb}, {126, 0xffec}, {127, 0xff67},
    };
    for (const auto& [evdev, keysym] : named) add(evdev, keysym, 0);
    for (int i = 0; i < 10; ++i) add(59 + i, 0xffbe + i, 0);  // F1 to F10
    // The number pad: its navigation keys, and its digits with Shift (or Num Lock).
    const std::pair<int, std::pair<uint32_t, uint32_t>> pad[] = {
        {71, {0xff95, 0xffb7}}, {72, {0xff97, 0xffb8}}, {73, {0xff9a, 0xffb9}},
        {75, {0xff96, 0xffb4}}, {76, {0xff9d, 0xffb5}}, {77, {0xff98, 0xffb6}},
        {79, {0xff9c, 0xffb1}}, {80, {0xff99, 0xffb2}}, {81, {0xff9b, 0xffb3}},
        {82, {0xff9e, 0xffb0}}, {83, {0xff9f, 0xffae}},
    };
    for (const auto& [evdev, syms] : pad) add(evdev, syms.first, syms.second);
    return layout;
}

void KeyLayout::addKey(int evdev, const std::array<uint32_t, 4>& keysyms) {
    int vk = virtualKeyOfPosition(evdev);
    if (isLetterKeysym(keysyms[0]) && vk != 0) vk = (keysyms[0] & ~0x20u);  // upper case
    if (vk == 0 || evdev <= 0 || evdev > 255) return;
    LayoutKey key;
    key.evdev = static_cast<uint8_t>(evdev);
    key.virtualKey = static_cast<uint8_t>(vk);
    key.keysyms = keysyms;
    keys_.push_back(key);
}

const LayoutKey* KeyLayout::byVirtualKey(int virtualKey, int scanCode) const {
    const LayoutKey* first = nullptr;
    for (const LayoutKey& key : keys_) {
        if (key.virtualKey != virtualKey) continue;
        if (key.evdev == scanCode) return &key;
        if (!first) first = &key;
    }
    return first;
}

const LayoutKey* KeyLayout::byScanCode(int scanCode) const {
    for (const LayoutKey& key : keys_)
        if (key.evdev == scanCode) return &key;
    return nullptr;
}

uint32_t KeyLayout::keysymAt(const LayoutKey& key, int level) const {
    if (level < 0 || level > 3) return 0;
    if (key.keysyms[level]) return key.keysyms[level];
    // A key with one symbol gives it at every level; an upper level falls back to its lower.
    if (level == 3 && key.keysyms[2]) return key.keysyms[2];
    if (level >= 2) return 0;
    return key.keysyms[0];
}

uint32_t KeyLayout::mapVirtualKey(uint32_t code, uint32_t type) const {
    switch (type) {
        case 0: {
            const LayoutKey* key = byVirtualKey(static_cast<int>(code));
            return key ? key->evdev : 0;
        }
        case 1:
        case 3: {
            const LayoutKey* key = byScanCode(static_cast<int>(code));
            if (!key) return 0;
            if (type == 3) {
                switch (key->evdev) {
                    case 42:
                        return 0xA0;
                    case 54:
                        return 0xA1;
                    case 29:
                        return 0xA2;
                    case 97:
                        return 0xA3;
                    case 56:
                        return 0xA4;
                    case 100:
                        return 0xA5;
                    default:
                        break;
                }
            }
            return key->virtualKey;
        }
        case 2: {
            const LayoutKey* key = byVirtualKey(static_cast<int>(code));
            if (!key) return 0;
            const uint32_t keysym = key->keysyms[0];
            if (isDeadKeysym(keysym)) {
                const int accent = accentOfDeadKeysym(keysym);
                return accent < 0 ? 0 : (0x80000000u | uint32_t(accent));
            }
            const int c = ansiOfKeysym(keysym);
            if (c < 0) return 0;
            return (c >= 'a' && c <= 'z') ? uint32_t(c - 0x20) : uint32_t(c);
        }
        default:
            return 0;
    }
}

int16_t KeyLayout::vkKeyScan(unsigned char c) const {
    switch (c) {
        case '\n':
            return 0x200 | key::kReturn;  // Ctrl+Enter, as Windows answers for a line feed
        case '\r':
            return key::kReturn;
        case '\b':
            return key::kBackspace;
        case '\t':
            return key::kTab;
        case 0x1B:
            return key::kEscape;
        default:
            break;
    }
    if (c >= 1 && c <= 26) return static_cast<int16_t>(0x200 | ('A' + c - 1));
    const uint32_t wanted = keysymOfAnsi(c);
    if (wanted == 0) return -1;
    for (int level = 0; level < 4; ++level) {
        for (const LayoutKey& key : keys_) {
            const uint32_t keysym = key.keysyms[level];
            if (keysym && (keysym == wanted || ansiOfKeysym(keysym) == c) &&
                !(keysym >= 0xff80 && keysym <= 0xffbd))  // not the number pad's
                return static_cast<int16_t>((kShiftStates[level] << 8) | key.virtualKey);
        }
    }
    return deadKeyScan(c);
}

int16_t KeyLayout::deadKeyScan(unsigned char accent) const {
    const uint32_t dead = deadKeysymOfAccent(accent);
    if (dead == 0) return -1;
    for (int level = 0; level < 4; ++level)
        for (const LayoutKey& key : keys_)
            if (key.keysyms[level] == dead)
                return static_cast<int16_t>((kShiftStates[level] << 8) | key.virtualKey);
    return -1;
}

int KeyLayout::toAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t* keyState,
                       uint16_t* out) const {
    const LayoutKey* key = byVirtualKey(static_cast<int>(virtualKey), static_cast<int>(scanCode));
    if (!key || !keyState || !out) return 0;
    const bool shift = keyState[key::kShift] & 0x80;
    const bool ctrl = keyState[key::kControl] & 0x80;
    const bool alt = keyState[key::kAlt] & 0x80;
    const bool caps = keyState[key::kCapsLock] & 1;
    const bool altGr = ctrl && alt;
    if (alt && !ctrl) return 0;
    if (ctrl && !altGr) {
        if (virtualKey >= 'A' && virtualKey <= 'Z') {
            *out = static_cast<uint16_t>(virtualKey - 'A' + 1);
            return 1;
        }
        return 0;
    }
    bool shifted = shift;
    if (caps && isLetterKeysym(key->keysyms[0])) shifted = !shifted;
    const uint32_t keysym = keysymAt(*key, (altGr ? 2 : 0) + (shifted ? 1 : 0));
    if (isDeadKeysym(keysym)) {
        const int accent = accentOfDeadKeysym(keysym);
        if (accent < 0) return 0;
        *out = static_cast<uint16_t>(accent);
        return -1;
    }
    const int c = ansiOfKeysym(keysym);
    if (c < 0) return 0;
    *out = static_cast<uint16_t>(c);
    return 1;
}

const KeyLayout& currentLayout() {
    return state().layout;
}

void setCurrentLayout(KeyLayout layout) {
    state().layout = std::move(layout);
}

void setLayoutRefresher(std::function<void()> refresher) {
    state().refresher = std::move(refresher);
}

void refreshLayout() {
    if (state().refresher) state().refresher();
}

uint32_t MapVirtualKeyA(uint32_t code, uint32_t type) {
    return currentLayout().mapVirtualKey(code, type);
}

int16_t VkKeyScanA(char c) {
    return currentLayout().vkKeyScan(static_cast<unsigned char>(c));
}

int ToAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t* keyState, uint16_t* out,
            uint32_t) {
    return currentLayout().toAscii(virtualKey, scanCode, keyState, out);
}

}  // namespace qv
