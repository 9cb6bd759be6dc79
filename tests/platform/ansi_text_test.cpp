#include "platform/ansi_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    auto back = qv::utf8ToAnsi(qv::ansiToUtf8(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(AnsiText, KnownCharacters) {
    struct Case {
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"abc", "abc"},
        {"\x80", "\xE2\x82\xAC"},            // euro sign
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // été
        {"\x9C", "\xC5\x93"},                // oe ligature
        {"\x81", "\xC2\x81"},                // undefined byte keeps its value
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::ansiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(qv::utf8ToAnsi(c.utf8).value_or("?"), c.ansi);
    }
}

TEST(AnsiText, RefusesWhatTheCodePageCannotHold) {
    struct Case {
        const char* utf8;
        std::size_t bad;
    } cases[] = {
        {"ok \xE2\x98\x83", 3},     // snowman: not in the code page
        {"a\xC3", 1},               // truncated sequence
        {"\xC0\xAF", 0},            // overlong slash
        {"x\xED\xA0\x80", 1},       // surrogate
        {"ab\xF0\x9F\x98\x80", 2},  // emoji
        {"\xFF", 0},                // not UTF-8 at all
    };
    for (const auto& c : cases) {
        std::size_t bad = 99;
        EXPECT_FALSE(qv::utf8ToAnsi(c.utf8, &bad).has_value()) << c.utf8;
        EXPECT_EQ(bad, c.bad) << c.utf8;
    }
}

// Code page 850: the shared characters keep their meaning, the signs Windows-1252 lacks take a
// neighbour that is never a value separator, and the way back gives '?' for what 850 lacks.
TEST(AnsiText, DosCodePage) {
    struct Case {
        unsigned char oem, ansi;
    } cases[] = {
        {'A', 'A'},   {0x82, 0xE9},  // e acute
        {0x89, 0xEB},                // e diaeresis
        {0x9F, 0x83},                // f hook: 0x83 in Windows-1252
        {0xB3, 0xA6}, {0xBA, 0xA6},  // vertical lines: broken bar
        {0xC4, '-'},  {0xCD, '='},  {0xDA, '+'}, {0xCE, '+'},  {0xB0, '#'},  {0xDB, '#'},
        {0xFE, '#'},  {0xD5, 'i'},  {0xF2, '_'}, {0xFF, 0xA0}, {0xDD, 0xA6},  // the broken bar
                                                                              // itself
    };
    for (const Case& c : cases) EXPECT_EQ(qv::oemToAnsi(c.oem), c.ansi) << int(c.oem);
    EXPECT_EQ(qv::oemToAnsi(std::string("Zo\x89")), "Zo\xEB");

    int neighbours = 0;
    for (int b = 0x80; b < 256; ++b) {
        const unsigned char a = qv::oemToAnsi(static_cast<unsigned char>(b));
        EXPECT_NE(a, '|') << b;
        if (a < 0x80) {
            ++neighbours;
        } else if (b != 0xB3 && b != 0xBA) {
            EXPECT_EQ(qv::ansiToOem(a), b) << b;  // a shared character goes back where it was
        }
    }
    EXPECT_EQ(neighbours, 29);  // the other two vertical lines are the broken bar
    EXPECT_EQ(qv::ansiToOem(std::string("Zo\xEB \x80\x99")), "Zo\x89 ??");  // euro, trade mark
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(qv::ansiToOem(static_cast<unsigned char>(b)), b);
}

TEST(AnsiText, CaseOfStoredBytes) {
    std::string s = "abc \xE9\xE8 \x9A\x9C\x9E\xFF \xDF\xF7 1";
    qv::ansiUpperInPlace(s);
    EXPECT_EQ(s, "ABC \xC9\xC8 \x8A\x8C\x8E\x9F \xDF\xF7 1");  // sharp s and division stay
    qv::ansiLowerInPlace(s);
    EXPECT_EQ(s, "abc \xE9\xE8 \x9A\x9C\x9E\xFF \xDF\xF7 1");
    EXPECT_EQ(qv::ansiUpper(0xD7), 0xD7);
}

}  // namespace
