#include "macros/hook/key_layout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The US layout's intl variant, as the X server gives it: the keys this test needs.
KeyLayout usIntl() {
    const KeyLayout us = KeyLayout::us();
    KeyLayout intl;
    for (const LayoutKey& key : us.keys()) {
        std::array<uint32_t, 4> syms = key.keysyms;
        if (key.evdev == 40) syms = {0xfe51, 0xfe57, '\'', '"'};  // dead_acute, dead_diaeresis
        if (key.evdev == 18) syms = {'e', 'E', 0xe9, 0xc9};       // AltGr+e: eacute
        if (key.evdev == 6) syms = {'5', '%', 0x20ac, 0xfe5b};    // AltGr+5: EuroSign
        intl.addKey(key.evdev, syms);
    }
    return intl;
}

struct ScanCase {
    unsigned char c;
    int16_t expected;
};

TEST(KeyLayoutTest, VkKeyScanGivesTheKeyAndShiftStateOfACharacter) {
    const KeyLayout us = KeyLayout::us();
    const ScanCase cases[] = {
        {'a', 'A'},   {'A', 0x100 | 'A'}, {'1', '1'},   {'!', 0x100 | '1'},
        {' ', 0x20},  {';', 0xBA},        {':', 0x1BA}, {'"', 0x1DE},
        {'\r', 0x0D}, {'\n', 0x20D},      {'\t', 0x09}, {0x01, 0x200 | 'A'},
        {'/', 0xBF},  {'`', 0xC0},        {0xE9, -1},   {0x80, -1},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(us.vkKeyScan(c.c), c.expected) << "character " << int(c.c);

    const KeyLayout intl = usIntl();
    EXPECT_EQ(intl.vkKeyScan(0xE9), 0x600 | 'E');  // AltGr answers as Ctrl+Alt
    EXPECT_EQ(intl.vkKeyScan(0x80), 0x600 | '5');
    EXPECT_EQ(intl.vkKeyScan('\''), 0x600 | 0xDE);
    EXPECT_EQ(intl.vkKeyScan(0xB4), 0xDE);  // the acute accent only as a dead key
    EXPECT_EQ(intl.deadKeyScan(0xB4), 0xDE);
    EXPECT_EQ(intl.deadKeyScan(0xA8), 0x1DE);
    EXPECT_EQ(us.deadKeyScan(0xB4), -1);
}

TEST(KeyLayoutTest, VirtualKeysFollowTheKeyPositionAndLettersTheirSymbol) {
    KeyLayout azerty;
    azerty.addKey(16, {'a', 'A', 0, 0});  // the Q position types a: it is the A key
    azerty.addKey(30, {'q', 'Q', 0, 0});
    azerty.addKey(39, {'m', 'M', 0, 0});   // letters by their symbol, even off the letter block
    azerty.addKey(12, {')', 0xb0, 0, 0});  // punctuation by position
    azerty.addKey(200, {'x', 'X', 0, 0});  // a code with no position: not a key
    ASSERT_EQ(azerty.keys().size(), 4u);
    EXPECT_EQ(azerty.mapVirtualKey('A', 0), 16u);
    EXPECT_EQ(azerty.mapVirtualKey(30, 1), uint32_t('Q'));
    EXPECT_EQ(azerty.mapVirtualKey(39, 1), uint32_t('M'));
    EXPECT_EQ(azerty.mapVirtualKey(12, 1), 0xBDu);
    EXPECT_EQ(azerty.mapVirtualKey(0xBD, 2), uint32_t(')'));
}

TEST(KeyLayoutTest, MapVirtualKeyTranslatesBetweenKeysScanCodesAndCharacters) {
    const KeyLayout us = KeyLayout::us();
    EXPECT_EQ(us.mapVirtualKey(0x10, 0), 42u);  // Shift: the left one
    EXPECT_EQ(us.mapVirtualKey(0x12, 0), 56u);
    EXPECT_EQ(us.mapVirtualKey(0x0D, 0), 28u);
    EXPECT_EQ(us.mapVirtualKey(54, 1), 0x10u);
    EXPECT_EQ(us.mapVirtualKey(54, 3), 0xA1u);  // right Shift told apart
    EXPECT_EQ(us.mapVirtualKey(100, 3), 0xA5u);
    EXPECT_EQ(us.mapVirtualKey('Q', 2), uint32_t('Q'));
    EXPECT_EQ(us.mapVirtualKey(0xDE, 2), uint32_t('\''));
    EXPECT_EQ(us.mapVirtualKey(0xFF, 0), 0u);
    EXPECT_EQ(usIntl().mapVirtualKey(0xDE, 2), 0x800000B4u);  // a dead key
}

TEST(KeyLayoutTest, ToAsciiTypesWithTheKeyStatesGiven) {
    const KeyLayout us = KeyLayout::us();
    uint8_t state[256] = {};
    uint16_t out = 0;
    EXPECT_EQ(us.toAscii('A', 30, state, &out), 1);
    EXPECT_EQ(out, 'a');
    state[0x14] = 1;  // Caps Lock on
    EXPECT_EQ(us.toAscii('A', 30, state, &out), 1);
    EXPECT_EQ(out, 'A');
    EXPECT_EQ(us.toAscii('1', 2, state, &out), 1);
    EXPECT_EQ(out, '1');  // Caps Lock leaves digits alone
    state[0x10] = 0x80;
    EXPECT_EQ(us.toAscii('A', 30, state, &out), 1);
    EXPECT_EQ(out, 'a');
    EXPECT_EQ(us.toAscii('1', 2, state, &out), 1);
    EXPECT_EQ(out, '!');
    uint8_t ctrl[256] = {};
    ctrl[0x11] = 0x80;
    EXPECT_EQ(us.toAscii('C', 46, ctrl, &out), 1);
    EXPECT_EQ(out, 3);
    uint8_t altGr[256] = {};
    altGr[0x11] = altGr[0x12] = 0x80;
    const KeyLayout intl = usIntl();
    EXPECT_EQ(intl.toAscii('E', 18, altGr, &out), 1);
    EXPECT_EQ(out, 0xE9);
    EXPECT_EQ(intl.toAscii('5', 6, altGr, &out), 1);
    EXPECT_EQ(out, 0x80);
    uint8_t none[256] = {};
    EXPECT_EQ(intl.toAscii(0xDE, 40, none, &out), -1);
    EXPECT_EQ(out, 0xB4);
    EXPECT_EQ(us.toAscii(0x25, 105, none, &out), 0);  // the left arrow types nothing
}

TEST(KeyLayoutTest, CharactersAndKeysymsMeetOverWindows1252) {
    EXPECT_EQ(keysymOfAnsi('a'), 0x61u);
    EXPECT_EQ(keysymOfAnsi(0xE9), 0xE9u);
    EXPECT_EQ(keysymOfAnsi(0x80), 0x20ACu);     // EuroSign
    EXPECT_EQ(keysymOfAnsi(0x9C), 0x13BDu);     // oe
    EXPECT_EQ(keysymOfAnsi(0x8B), 0x1002039u);  // a single angle quote: its Unicode keysym
    EXPECT_EQ(ansiOfKeysym(0x1002039), 0x8B);
    EXPECT_EQ(ansiOfKeysym(0x20AC), 0x80);
    EXPECT_EQ(ansiOfKeysym(0xffb7), '7');
    EXPECT_EQ(ansiOfKeysym(0x1000416), -1);  // Cyrillic: not in the code page
    unsigned char accent = 0, base = 0;
    ASSERT_TRUE(accentParts(0xE9, &accent, &base));
    EXPECT_EQ(accent, 0xB4);
    EXPECT_EQ(base, 'e');
    ASSERT_TRUE(accentParts(0xC5, &accent, &base));
    EXPECT_EQ(accent, 0xBA);
    EXPECT_FALSE(accentParts('e', &accent, &base));
    EXPECT_EQ(composeAccent(0xA8, 'u'), 0xFC);
    EXPECT_EQ(composeAccent(0xA8, 'x'), 0);
}

}  // namespace
}  // namespace qv
