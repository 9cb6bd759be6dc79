#include "macros/hook/buff_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macros/hook/key_layout.h"

namespace qv {
namespace {

// The entries of a filled buffer, up to and including its end.
std::vector<MCSsmg> entries(CGMem& block) {
    CBufferMacro cursor(block);
    std::vector<MCSsmg> out;
    uint8_t bytes[64];
    while (cursor.message() != kEntryEnd && cursor.get(bytes))
        out.push_back(MCSsmg::fromBytes(bytes));
    return out;
}

// What the entries type, as "v" for a key down, "^v" for a key up ("S" Shift, "C" Ctrl, "A" Alt,
// other keys as their code in hexadecimal) and "=c" for a character entry.
std::string script(const std::vector<MCSsmg>& keys) {
    std::string out;
    for (const MCSsmg& k : keys) {
        if (!out.empty()) out += ' ';
        if (k.message == kMsgChar) {
            out += "=" + std::to_string(k.virtualKey);
            continue;
        }
        if (k.message == kMsgKeyUp || k.message == kMsgSysKeyUp) out += '^';
        if (k.virtualKey == 0x10)
            out += 'S';
        else if (k.virtualKey == 0x11)
            out += 'C';
        else if (k.virtualKey == 0x12)
            out += 'A';
        else {
            char hex[8];
            snprintf(hex, sizeof hex, "%X", k.virtualKey);
            out += hex;
        }
    }
    return out;
}

class BuffStringTest : public testing::Test {
  protected:
    void SetUp() override {
        setCurrentLayout(KeyLayout::us());
        ASSERT_TRUE(block_.alloc(3000));
    }
    void TearDown() override { setCurrentLayout(KeyLayout::us()); }
    CGMem block_;
};

TEST_F(BuffStringTest, CharactersBecomeKeysWithTheModifiersTheyNeed) {
    struct Case {
        const char* text;
        const char* keys;
    };
    const Case cases[] = {
        {"aB", "41 ^41 S 42 ^42 ^S"},
        {"AB", "S 41 ^41 42 ^42 ^S"},      // Shift held across
        {"a\r\nb", "41 ^41 D ^D 42 ^42"},  // no Ctrl for the line feed's Enter
        {"/\"", "S DE ^DE ^S"},            // slash-quote types a quote
        {"x\xB6y", "58 ^58 59 ^59"},       // the pilcrow is left out
        {"\x03", "C 43 ^43 ^C"},           // a control character: Ctrl and its letter
        {"\xE9", "=233"},                  // no key, no accent key: the character
        {"A\x80", "S 41 ^41 ^S =128"},     // modifiers released before a character
    };
    CBuffString buffer(block_);
    for (const Case& c : cases) {
        ASSERT_TRUE(buffer.stringToBuff(c.text)) << c.text;
        EXPECT_EQ(script(entries(block_)), c.keys) << c.text;
        EXPECT_FALSE(buffer.stringToBuff(nullptr)) << c.text;
        CBufferMacro cursor(block_);
        EXPECT_EQ(cursor.message(), kEntryEnd);  // an empty refill holds only the end
    }
}

TEST_F(BuffStringTest, AnAccentedLetterWithoutAKeyGoesThroughItsDeadAccent) {
    const KeyLayout us = KeyLayout::us();
    KeyLayout intl;
    for (const LayoutKey& key : us.keys()) {
        std::array<uint32_t, 4> syms = key.keysyms;
        if (key.evdev == 40) syms = {0xfe51, 0xfe57, '\'', '"'};
        if (key.evdev == 18) syms = {'e', 'E', 0xe9, 0xc9};
        intl.addKey(key.evdev, syms);
    }
    setCurrentLayout(intl);
    CBuffString buffer(block_);
    // e-acute sits on AltGr+e, which a program takes for Ctrl+Alt+e: the dead acute and e.
    ASSERT_TRUE(buffer.stringToBuff("\xE9\xDC"));
    EXPECT_EQ(script(entries(block_)), "DE ^DE 45 ^45 S DE ^DE 55 ^55 ^S");
    // The apostrophe, only on AltGr: typed as itself.
    ASSERT_TRUE(buffer.stringToBuff("'"));
    EXPECT_EQ(script(entries(block_)), "=39");
}

TEST_F(BuffStringTest, ALongTextComesInRefillsThatNeverPassTheLimit) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "aB1!\xE9"[i % 5];
    CBuffString buffer(block_);
    size_t typed = 0;
    int refills = 0;
    for (const char* next = text.c_str(); buffer.stringToBuff(next); next = nullptr) {
        ++refills;
        CBufferMacro cursor(block_);
        uint8_t bytes[64];
        while (cursor.message() != kEntryEnd) {
            ASSERT_TRUE(cursor.get(bytes));
            const MCSsmg k = MCSsmg::fromBytes(bytes);
            if (k.message == kMsgChar || (k.message == kMsgKeyDown && k.virtualKey != 0x10))
                ++typed;
        }
        EXPECT_LE(cursor.len() + 2, CBuffString::kFillLimit);
        // Each refill ends with every modifier released.
        const auto keys = entries(block_);
        int shift = 0;
        for (const MCSsmg& k : keys)
            if (k.virtualKey == 0x10) shift += k.message == kMsgKeyDown ? 1 : -1;
        EXPECT_EQ(shift, 0);
        ASSERT_LT(refills, 100);  // a refill that typed nothing would loop for ever
    }
    EXPECT_GT(refills, 1);
    EXPECT_EQ(typed, text.size());
}

TEST_F(BuffStringTest, ABlockTooSmallForACharacterGivesTheTextUp) {
    CGMem tiny;
    ASSERT_TRUE(tiny.alloc(10));
    CBuffString buffer(tiny);
    EXPECT_FALSE(buffer.stringToBuff("A"));
    EXPECT_TRUE(buffer.done());
}

}  // namespace
}  // namespace qv
