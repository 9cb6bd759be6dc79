/*
 * Checks ZTStr, a text buffer whose `text`, `length` and `slack` fields the tests read directly,
 * where slack is the spare room after the text. The tests cover how buffers are shared, grown and
 * reused, and how editing, trimming and replacing behave. They also cover number parsing and
 * printing, formatting, ESC-separated tagged sections and the path helpers. `str` and `make` turn
 * a ZTStr into a std::string and back, so expectations compare whole byte runs.
 */
#include "ztdb/util/ztstr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assert_capture.h"

namespace {

// Builds the std::string from `length` rather than a terminator, so ESC bytes and any bytes after
// an early zero count exactly as the string holds them.
std::string str(const ZTStr& s) {
    return std::string(s.text, s.length);
}

// Goes through `assign`, so each test string starts with an exact buffer and a slack of 0.
ZTStr make(const char* text) {
    ZTStr s;
    s.assign(text);
    return s;
}

// The byte that opens each tagged section: a section is ESC, the tag letter, then the value.
const char ESC = 27;

TEST(ZTStrTest, EmptyStringsShareOneTextThatIsNeverFreed) {
    ZTStr a, b;
    EXPECT_EQ(a.text, b.text);
    ZTStr c = make("hello");
    EXPECT_NE(c.text, a.text);
    c.clear();
    EXPECT_EQ(c.text, a.text);
    EXPECT_EQ(c.length, 0u);
    EXPECT_EQ(c.slack, 0);
    c.assign("");
    EXPECT_EQ(c.text, a.text);
    // Operations that empty without clearing keep their own buffer.
    ZTStr d = make("abc");
    d.truncate(0);
    EXPECT_NE(d.text, a.text);
    EXPECT_STREQ(d.text, "");
    {
        ZTStr sized(16);
        EXPECT_NE(sized.text, a.text);
        EXPECT_EQ(sized.length, 0u);
        EXPECT_EQ(sized.slack, 0);
    }
    // The shared empty text is still a lone zero after every string above changed or died, so none
    // of them wrote into it or freed it.
    EXPECT_EQ(a.text[0], 0);
}

// The first append leaves the shared empty text and gets room for 21 characters. The 22nd
// overflows and moves to room for 42. After 25 characters, 42 - 25 leaves the 17 of slack checked
// below.
TEST(ZTStrTest, AppendingOneByOneReallocatesAtFirstAnd22nd) {
    ZTStr s;
    const char* previous = s.text;
    std::vector<int> reallocatedAt;
    for (int i = 1; i <= 25; ++i) {
        s.insert(ZTStr::kEnd, char('a' + i % 26));
        if (s.text != previous) reallocatedAt.push_back(i);
        previous = s.text;
    }
    EXPECT_EQ(reallocatedAt, (std::vector<int>{1, 22}));
    EXPECT_EQ(s.length, 25u);
    EXPECT_EQ(s.slack, 17);
    // assign makes an exact buffer.
    s.assign("xyz");
    EXPECT_EQ(s.slack, 0);
}

TEST(ZTStrTest, RefillReusesTheBufferOnlyWhileTheBytesFit) {
    ZTStr empty;
    ZTStr s;
    s.refill("abc", 3);  // the shared empty text is never written
    EXPECT_NE(s.text, empty.text);
    EXPECT_EQ(empty.text[0], 0);
    EXPECT_EQ(str(s), "abc");

    const std::string wide(300, 'w');
    s.assign(wide.c_str());
    const char* buffer = s.text;
    // Three hundred bytes of room hold two bytes, so the buffer is kept and a terminator is
    // written at index 2.
    s.refill("xy", 2);
    EXPECT_EQ(s.text, buffer);
    EXPECT_EQ(str(s), "xy");
    EXPECT_EQ(s.text[2], 0);
    // The room left is more than the slack byte can tell: it is understated, never overstated,
    // so the wide text again takes a new buffer rather than overrunning this one.
    s.refill(wide.data(), uint32_t(wide.size()));
    EXPECT_EQ(str(s), wide);
    s.refill("", 0);
    EXPECT_EQ(str(s), "");
    // Unlike `assign("")` or `clear`, refilling with no bytes keeps the string's own buffer.
    EXPECT_NE(s.text, empty.text);
}

TEST(ZTStrTest, InsertAndErase) {
    ZTStr s = make("abcdefgh");
    EXPECT_EQ(s.erase(5, 3), 5u);
    EXPECT_EQ(str(s), "abcdefgh");
    s.erase(10, 12);
    EXPECT_EQ(str(s), "abcdefgh");
    // A count past the end is clipped: 100 from position 2 removes only the six characters c to h.
    s.erase(2, 100);
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(s.slack, 6);  // removed characters become slack
    s.insert(1, "XY");      // fits the slack: moved in place
    EXPECT_EQ(str(s), "aXYb");
    EXPECT_EQ(s.slack, 4);
    // A zero character, a null pointer and an empty text are each inserted as nothing.
    s.insert(0, '\0');
    s.insert(0, static_cast<const char*>(nullptr));
    s.insert(0, "");
    EXPECT_EQ(str(s), "aXYb");
    // A position past the end appends.
    s.insert(99, "!");
    EXPECT_EQ(str(s), "aXYb!");
    // Inserting a piece of the string's own text.
    s.insert(0, s.text + 1);
    // The piece is read before the text moves: "XYb!" from index 1 lands intact at the front.
    EXPECT_EQ(str(s), "XYb!aXYb!");
}

TEST(ZTStrTest, AssignFromInsideItsOwnBuffer) {
    ZTStr s = make("prefix:value");
    // The source lies inside the buffer being replaced; the result shows the bytes are taken
    // before the old text is dropped.
    s.assign(s.text + 7);
    EXPECT_EQ(str(s), "value");
    s.assign(s.text);
    EXPECT_EQ(str(s), "value");
}

TEST(ZTStrTest, Trims) {
    ZTStr s = make("ab \t  ");
    // Only spaces are cut here: the tab stops the trim, and `trimRightSpace` then removes the tab
    // and the space before it.
    s.trimRight();
    EXPECT_EQ(str(s), "ab \t");
    s.trimRightSpace();
    EXPECT_EQ(str(s), "ab");
    s.assign("   ");
    s.trimRight();
    EXPECT_EQ(s.length, 0u);
}

TEST(ZTStrTest, RemoveCharAndReplaceAll) {
    ZTStr s = make("a-b--c");
    s.removeChar('-');
    EXPECT_EQ(str(s), "abc");
    s.removeChar('\0');
    EXPECT_EQ(str(s), "abc");

    s.assign("aaa");
    // Inserted copies are not searched again, so each of the three "a" becomes "aa" once and the
    // call ends.
    s.replaceAll("a", "aa");
    EXPECT_EQ(str(s), "aaaaaa");
    s.assign("one, two, three");
    s.replaceAll(", ", "");
    EXPECT_EQ(str(s), "onetwothree");
    // An empty or null pattern changes nothing, while a null replacement below deletes each match.
    s.replaceAll("", "x");
    s.replaceAll(nullptr, "x");
    EXPECT_EQ(str(s), "onetwothree");
    s.replaceAll("two", nullptr);
    EXPECT_EQ(str(s), "onethree");
}

TEST(ZTStrTest, EqualsAndCompare) {
    ZTStr s = make("abc");
    EXPECT_TRUE(s.equals("abc"));
    EXPECT_FALSE(s.equals("abd"));
    EXPECT_LT(s.compare("abd"), 0);
    // In these checks a null argument acts as an empty text: "abc" compares above it and an empty
    // string equals it.
    EXPECT_GT(s.compare(nullptr), 0);
    ZTStr empty;
    EXPECT_TRUE(empty.equals(nullptr));
    EXPECT_EQ(empty.compare(""), 0);
}

TEST(ZTStrTest, ToIntFollowsStrtoulFor32Bits) {
    struct Case {
        const char* text;
        uint32_t value;
        bool notWhole;
    } cases[] = {
        {"12", 12, false},
        {"12x", 12, true},
        {"  42", 42, false},
        {"+7", 7, false},
        {"", 0, false},
        {"abc", 0, true},
        {"   ", 0, true},
        {"4294967295", 4294967295u, false},
        {"4294967296", 4294967295u, false},
        {"99999999999999999999", 4294967295u, false},
        {"-1", 4294967295u, false},
        {"-5", 4294967291u, false},
        {"12 ", 12, true},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag proves `toInt` writes the flag in every
        // case.
        bool notWhole = !c.notWhole;
        EXPECT_EQ(make(c.text).toInt(&notWhole), c.value) << c.text;
        EXPECT_EQ(notWhole, c.notWhole) << c.text;
    }
}

// Unlike `toInt`, an empty text is not whole. The comma in "1,5" stops at 1, whatever the locale.
// Hex is read, overflow gives ±HUGE_VAL, and underflow gives 0 without the flag.
TEST(ZTStrTest, ToDoubleFollowsStrtodWithoutTheLocale) {
    struct Case {
        const char* text;
        double value;
        bool notWhole;
    } cases[] = {
        {"", 0.0, true},        {"3.5", 3.5, false},        {" -2.25", -2.25, false},
        {"+1e3", 1000, false},  {".5", 0.5, false},         {"1,5", 1.0, true},
        {"abc", 0.0, true},     {"--1", 0.0, true},         {"0x1A", 26.0, false},
        {"0xg", 0.0, true},     {"1e999", HUGE_VAL, false}, {"-1e999", -HUGE_VAL, false},
        {"1e-999", 0.0, false}, {"12abc", 12.0, true},
    };
    for (const Case& c : cases) {
        bool notWhole = !c.notWhole;
        EXPECT_EQ(make(c.text).toDouble(&notWhole), c.value) << c.text;
        EXPECT_EQ(notWhole, c.notWhole) << c.text;
    }
    EXPECT_TRUE(std::isnan(make("nan").toDouble()));
}

// Trailing zeros and a zero before the point are dropped. A result that rounds to zero loses its
// sign, and the exact half 2.5 with no decimals gives "2".
TEST(ZTStrTest, AssignFixedGivesShortDecimalText) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.50, 2, "2.5"},
        {3.00, 2, "3"},
        {0.5, 2, ".5"},
        {-0.5, 2, "-.5"},
        {-12.345, 2, "-12.35"},  // 12.345 is stored just above the half
        {0.0, 2, "0"},
        {0.05, 2, ".05"},
        {0.000123, 14, ".000123"},
        {-0.000123, 14, "-.000123"},
        {0.001, 2, "0"},
        {-0.001, 2, "0"},
        {1234567.0, 0, "1234567"},
        {2.5, 0, "2"},
        {1e20, 2, "100000000000000000000"},
        {1.0 / 3.0, 14, ".33333333333333"},
    };
    ZTStr s;
    for (const Case& c : cases) {
        s.assignFixed(c.value, c.decimals);
        EXPECT_EQ(str(s), c.text) << c.value << " with " << c.decimals;
    }
}

TEST(ZTStrTest, AssignIntAndFormat) {
    ZTStr s;
    // An int is written signed, an unsigned 32-bit number unsigned.
    struct Case {
        int32_t value;
        const char* text;
    } ints[] = {{-1, "-1"}, {0, "0"}, {42, "42"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : ints) {
        s.assignInt(c.value);
        EXPECT_EQ(str(s), c.text);
    }
    s.assignInt(4294967295u);
    EXPECT_EQ(str(s), "4294967295");
    s.assignInt(uint32_t(-1));
    EXPECT_EQ(str(s), "4294967295");

    s.format(10, "%s=%u", "n", 42u);
    EXPECT_EQ(str(s), "n=42");
    // The room is the format's 5 characters plus the 10 asked for, 15 in all; "n=42" uses 4,
    // leaving 11.
    EXPECT_EQ(s.slack, 5 + 10 - 4);
    // A result longer than the caller allowed for is still complete and in bounds.
    std::string longText(5000, 'q');
    s.format(0, "<%s>", longText.c_str());
    EXPECT_EQ(s.length, 5002u);
    EXPECT_EQ(str(s), "<" + longText + ">");
    // A null format and a format giving no text both leave an empty string.
    s.format(5, nullptr);
    EXPECT_EQ(s.length, 0u);
    s.format(5, "%s", "");
    EXPECT_EQ(s.length, 0u);
}

TEST(ZTStrTest, TaggedSections) {
    ZTStr s = make("Name");
    s.setTag('e', "x");
    EXPECT_EQ(str(s), std::string("Name") + ESC + "ex");
    s.setTag('e', "yz");
    EXPECT_EQ(str(s), std::string("Name") + ESC + "eyz");
    // Tag 0 names the head, the text before the first ESC.
    s.setTag(0, "New");
    EXPECT_EQ(str(s), std::string("New") + ESC + "eyz");
    ZTStr out;
    EXPECT_EQ(str(*s.getTag(0, &out)), "New");
    EXPECT_EQ(str(*s.getTag('e', &out)), "yz");
    EXPECT_EQ(str(*s.getTag('q', &out)), "");
    // Setting a tag to the integer 0 removes its section entirely.
    s.setTagInt('e', 0);
    EXPECT_EQ(str(s), "New");

    // Several sections; removing one in the middle keeps the others.
    s.setTag('a', "1");
    s.setTag('b', "2");
    s.setTag('c', "3");
    s.removeTag('b');
    EXPECT_EQ(str(s), std::string("New") + ESC + "a1" + ESC + "c3");
    s.removeTag(0);
    EXPECT_EQ(str(s), std::string() + ESC + "a1" + ESC + "c3");
    s.removeTag(0);  // no head: nothing
    EXPECT_EQ(s.length, 6u);
    EXPECT_TRUE(s.hasTag(0));  // the text is not empty, though the head is
    EXPECT_EQ(str(*s.getTag(0, &out)), "");
    EXPECT_TRUE(s.hasTag('c'));
    EXPECT_FALSE(s.hasTag('b'));
    EXPECT_FALSE(ZTStr().hasTag(0));

    // The result may go to the string itself.
    s.getTag('c', &s);
    EXPECT_EQ(str(s), "3");
}

TEST(ZTStrTest, TagValuesCannotCarryTheEscapeByte) {
    ZTStr s = make("Head");
    // ESC bytes inside a value are dropped, so "a" ESC "ib" stays one section and no 'i' tag
    // appears.
    s.setTag('e', (std::string("a") + ESC + "ib").c_str());
    EXPECT_EQ(str(s), std::string("Head") + ESC + "eaib");
    EXPECT_FALSE(s.hasTag('i'));
    s.setTag(0, (std::string("x") + ESC + "y").c_str());
    EXPECT_EQ(str(s), std::string("xy") + ESC + "eaib");

    AssertCapture capture;
    // ESC as a tag letter is refused: the string is unchanged and exactly one assertion report is
    // raised.
    s.setTag(ESC, "v");
    EXPECT_EQ(str(s), std::string("xy") + ESC + "eaib");
    EXPECT_EQ(capture.reports().size(), 1u);
}

TEST(ZTStrTest, TagIntegersAreUnsigned32BitBothWays) {
    ZTStr s = make("r");
    for (uint32_t v : {1u, 2147483647u, 2147483648u, 4294967295u}) {
        s.setTagInt('n', v);
        EXPECT_EQ(s.getTagInt('n'), v);
    }
    // A missing tag reads as 0.
    EXPECT_EQ(s.getTagInt('m'), 0u);
}

TEST(ZTStrTest, PathHelpersUseSlashAndKeepCase) {
    struct Case {
        const char* path;
        const char* stripped;
        const char* noExtension;
        const char* extension;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/home/Ann/Data/Base.ZT2", "/home/Ann/Data/Base", "/home/Ann/Data/Base", "ZT2",
         "/home/Ann/Data", "Base.ZT2"},
        {"/d/base.zt", "/d/base", "/d/base", "zt", "/d", "base.zt"},
        {"/d/x.Ix2", "/d/x", "/d/x", "Ix2", "/d", "x.Ix2"},
        {"/d/x.ix", "/d/x", "/d/x", "ix", "/d", "x.ix"},
        {"/d.zt/file", "/d.zt/file", "/d.zt/file", "", "/d.zt", "file"},
        {"/d/a.b.c", "/d/a.b.c", "/d/a", "b.c", "/d", "a.b.c"},
        {"my.zt2.txt", "my.zt2.txt", "my", "zt2.txt", "", "my.zt2.txt"},
        {"c:base", "c:base", "c:base", "", "", "c:base"},
        {"/root.zt", "/root", "/root", "zt", "/", "root.zt"},
        {"/home/ann/backup/db.2024.ztz", "/home/ann/backup/db.2024.ztz", "/home/ann/backup/db",
         "2024.ztz", "/home/ann/backup", "db.2024.ztz"},
        {"", "", "", "", "", ""},
    };
    // Each helper as a dialog calls it on a name it holds.
    for (const Case& c : cases) {
        ZTStr s;
        s.assign(c.path);
        s.stripDbExtension();
        EXPECT_EQ(str(s), c.stripped) << c.path;
        s.assign(c.path);
        s.removeExtension();
        EXPECT_EQ(str(s), c.noExtension) << c.path;
        s.assign(c.path);
        s.keepExtension();
        EXPECT_EQ(str(s), c.extension) << c.path;
        s.assign(c.path);
        s.keepFolder();
        EXPECT_EQ(str(s), c.folder) << c.path;
        s.assign(c.path);
        s.removeFolder();
        EXPECT_EQ(str(s), c.name) << c.path;
    }
}

TEST(ZTStrTest, FindAnyOfTriesCharactersInListOrder) {
    ZTStr s = make("a;b,c");
    // Characters are tried in list order, not by where they occur: ',' is searched first and found
    // at 3 though ';' sits at 1.
    EXPECT_EQ(s.findAnyOf(",;"), 3);
    EXPECT_EQ(s.findAnyOf(";,"), 1);
    EXPECT_EQ(s.findAnyOf("xyz"), -1);
    EXPECT_EQ(s.findAnyOf(""), -1);
    EXPECT_EQ(ZTStr().findAnyOf("a"), -1);
}

TEST(ZTStrTest, CopiesAreIndependent) {
    ZTStr a = make("first");
    ZTStr b(a);
    b.insert(ZTStr::kEnd, "!");
    EXPECT_EQ(str(a), "first");
    EXPECT_EQ(str(b), "first!");
    a = b;
    EXPECT_EQ(str(a), "first!");
    // Assigning a string to itself keeps its text.
    a = a;
    EXPECT_EQ(str(a), "first!");
    ZTStr c(std::move(a));
    EXPECT_EQ(str(c), "first!");
    // The moved-from string is left empty.
    EXPECT_EQ(a.length, 0u);
}

}  // namespace
