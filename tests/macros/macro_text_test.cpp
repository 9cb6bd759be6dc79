// The text form of macros: what recorded keys read as, texts that come back as they were
// written, what a text compiles to, where a bad text fails (and that it stores nothing), and
// the lists the editor offers.
#include <gtest/gtest.h>

#include "macro_db.h"
#include "macros/hook/key_layout.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "macros/mc_text.h"

using namespace qv;

namespace {

struct TextDb : MacroDb {
    uint32_t town = 0, firm = 0;
    // A zero id would mean the field was not added, and the tests that use town and firm would
    // then be meaningless.
    TextDb() {
        town = file.addField("Town");
        firm = file.addField("Firm");
        EXPECT_NE(town, 0u);
        EXPECT_NE(firm, 0u);
    }
    // A stored macro named Greet holding the text.
    MCMacro& greet(const std::string& text = "\"Hello\"<Return>\r\n") {
        // Each call replaces the previous macro, so a reference from an earlier greet dangles
        // afterwards.
        macro = std::make_unique<MCMacro>(&file);
        macro->setName("Greet");
        // The macro record is written first so that writeText has a stored macro to put the text
        // into. writeText answers -1 on success.
        EXPECT_TRUE(macro->write(true));
        MCCompileError error;
        EXPECT_EQ(macro->writeText(text, &error), -1) << error.reason << " at " << error.position;
        return *macro;
    }
    // The text of the stored macro as a fresh list reads it.
    std::string storedText() {
        // A new list reads from the database, so this checks what was stored rather than the macro
        // in memory. The answer is empty unless exactly one macro is stored.
        MCMacroList list(&file);
        EXPECT_EQ(list.getCount(), 1);
        std::string text;
        if (list.getCount() == 1) list.getItem(0)->readText(&text);
        return text;
    }
    // Owns the macro that greet builds and returns by reference.
    std::unique_ptr<MCMacro> macro;
};

// Chunk layout: each key message in its MCSsmg::kSize byte form, then optionally a plain text
// entry (code low byte first, the text, a zero byte), then the end code low byte first. The
// overlapping case shows the plain text ("\r\n") coming back after the keys in the text form.
std::vector<uint8_t> keyChunk(const std::vector<MCSsmg>& keys, const std::string& layout = {}) {
    std::vector<uint8_t> chunk;
    for (const MCSsmg& k : keys) {
        uint8_t b[MCSsmg::kSize];
        k.toBytes(b);
        chunk.insert(chunk.end(), b, b + sizeof b);
    }
    if (!layout.empty()) {
        chunk.push_back(uint8_t(kEntryPlainText & 0xFF));
        chunk.push_back(uint8_t(kEntryPlainText >> 8));
        chunk.insert(chunk.end(), layout.begin(), layout.end());
        chunk.push_back(0);
    }
    chunk.push_back(uint8_t(kEntryEnd & 0xFF));
    chunk.push_back(uint8_t(kEntryEnd >> 8));
    return chunk;
}

MCSsmg dn(uint8_t vk) {
    // The scan code comes from MapVirtualKeyA with mapping type 0, which turns a virtual key into
    // its scan code.
    return {kMsgKeyDown, vk, uint8_t(MapVirtualKeyA(vk, 0)), 1};
}
MCSsmg up(uint8_t vk) {
    return {kMsgKeyUp, vk, uint8_t(MapVirtualKeyA(vk, 0)), 1};
}
MCSsmg sysDn(uint8_t vk) {
    // System key messages are what Windows sends for keys pressed together with Alt.
    return {kMsgSysKeyDown, vk, uint8_t(MapVirtualKeyA(vk, 0)), 1};
}
MCSsmg sysUp(uint8_t vk) {
    return {kMsgSysKeyUp, vk, uint8_t(MapVirtualKeyA(vk, 0)), 1};
}

// The key messages of compiled chunks, in order.
std::vector<MCSsmg> keysOf(const MCCompiled& compiled) {
    std::vector<MCSsmg> keys;
    for (const auto& chunk : compiled.chunks)
        for (size_t at = 0; at + 2 <= chunk.size();) {
            const uint16_t code = readWord(chunk.data() + at);
            // Only codes in the key message range are kept; every other entry is skipped by its
            // size.
            if (code >= kMsgKeyDown && code <= kMsgSysDeadChar)
                keys.push_back(MCSsmg::fromBytes(chunk.data() + at));
            const size_t size = CBufferMacro::entrySize(chunk.data() + at, chunk.size() - at);
            if (size == 0 || code == kEntryEnd) break;
            at += size;
        }
    return keys;
}

}  // namespace

// Each case is one chunk turned into text. Overlapping downs and ups still read as typed text.
// Ctrl released before C gives separate Dn and Up. Held Shift's repeats merge. A typed quote is
// escaped as /". A lone key up reads as <Up:...>, and Caps Lock (20) reads as <Shift-Lock>.
TEST(MacroText, RecordedKeysReadAsTypedTextAndCommands) {
    TextDb db;
    MCMacro& m = db.greet();
    struct Case {
        const char* what;
        std::vector<MCSsmg> keys;
        std::string layout;
        const char* text;
    };
    const Case cases[] = {
        // Shift+H, i, Return with the keys overlapping as fast typing makes them.
        {"overlapping",
         {dn(16), dn('H'), up(16), dn('I'), up('H'), up('I'), dn(13), up(13)},
         "\r\n",
         "\"Hi\"<Return>\r\n"},
        {"ctrl c", {dn(17), dn('C'), up('C'), up(17)}, "", "<Ctrl-'C'>"},
        {"ctrl released first", {dn(17), dn('C'), up(17), up('C')}, "", "<Dn:Ctrl-'C'><Up:'C'>"},
        {"alt f is a command", {sysDn(18), sysDn('F'), sysUp('F'), up(18)}, "", "<Alt-'F'>"},
        {"lone shift", {dn(16)}, "", "<Dn:Shift>"},
        {"shift pressed and released", {dn(16), up(16)}, "", "<Shift>"},
        {"repeated shift", {dn(16), dn(16), dn(16), dn('A'), up('A'), up(16)}, "", "\"A\""},
        {"quote typed", {dn('A'), up('A'), dn(16), dn(222), up(222), up(16)}, "", "\"a/\"\""},
        {"key up alone", {up(109)}, "", "<Up:'-' Num>"},
        {"shift lock", {dn(20), up(20), dn('A'), up('A')}, "", "<Shift-Lock>\"A\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertSequence(&m).BinToString({keyChunk(c.keys, c.layout)}), c.text) << c.what;
}

// Each text written to a fresh database and read back through a new list must equal the input
// exactly. This covers every command form, nested Loop and If, escaped quotes and line breaks.
TEST(MacroText, TextsComeBackAsTheyWereWritten) {
    const char* const texts[] = {
        "<Field:Town>",
        "<Field name:Town>",
        "<Link:Firm><Field:Town>\r\n<Return link>",
        "<Macro:Greet>",
        "<Application:Notes>",
        "<Focus:Key sink>",
        "<Loop>\r\n<If:Town=\"a>b\">\"x\"<Else><BreakLoop><EndIf>\r\n<EndLoop>",
        "<Quit>",
        "<Delay:500>",
        "<Balloons:\"Hi\">",
        "<Inverse focus>",
        "<Keyboard break:Ctrl-'Q'>",
        "<Ctrl-Break>",
        "<Shift-Lock>",
        "<Up:'-' Num>",
        "<Ctrl-Tv186>",
        "<Dn:Shift>",
        "<Alt-'F'>",
        "<Car:'A'>",
        "<Accent:Tv180>",
        "<Ctrl-Shift-Alt-Print screen>",
        "\"a/\"b\"",
        "\"a/\"\"\"<b/\"\"",                   // a typed quote just before a typed '<'
        "\"dir/\"<Return>\"x/\"\r\n\"end/\"",  // quotes ending in a slash
        "\"Hello\"<Return>\r\n<Field:Town>\"!\"",
    };
    for (const char* text : texts) {
        // A fresh database per text keeps exactly one stored macro, which storedText requires.
        TextDb db;
        db.greet(text);
        EXPECT_EQ(db.storedText(), text);
    }
}

// Text is stored in one normal form. A quoted key becomes typed text (<'A'> gives "a", <Shift-'A'>
// gives "A"). Field names match regardless of case and come back with the field's own case.
// Leading zeros go. The 30-letter macro name is cut to 25 letters. The empty quotes in """a"
// vanish.
TEST(MacroText, OtherSpellingsComeBackNormalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"<'A'>", "\"a\""},
        {"<Shift-'A'>", "\"A\""},
        {"<Field:town>", "<Field:Town>"},
        {"<Delay:0500>", "<Delay:500>"},
        {"<Macro:ABCDEFGHIJKLMNOPQRSTUVWXYZabcd>", "<Macro:ABCDEFGHIJKLMNOPQRSTUVWXY>"},
        {"\"\"\"a\"", "\"a\""},
    };
    for (const auto& [text, normal] : cases) {
        TextDb db;
        db.greet(text);
        EXPECT_EQ(db.storedText(), normal) << text;
    }
}

TEST(MacroText, RepeatedIntervalsReadAsLoops) {
    TextDb db;
    MCMacro& m = db.greet();
    // Worked example: first 2, last 3 and cycle kind 1 over chunks A, B, C, D make B and C, the
    // second and third chunks, the loop body. That body is guarded by the break on !More(field),
    // with A before the loop and D after it.
    m.intervalFirst = {2};
    m.intervalLast = {3};
    m.cycleKinds = {1};
    const auto chunk = [](uint8_t vk) { return keyChunk({dn(vk), up(vk)}); };
    EXPECT_EQ(ConvertSequence(&m).BinToString({chunk('A'), chunk('B'), chunk('C'), chunk('D')}),
              "\"a\"<Loop>\r\n<If:!More(field)> <BreakLoop> <EndIf>\r\n\"bc\"<EndLoop>\r\n\"d\"");
    // Compiled, the loop is entries: no interval is left.
    ASSERT_EQ(m.writeText("<Loop>\r\n<If:!More(field)> <BreakLoop> <EndIf>\r\n\"b\"<EndLoop>"), -1);
    // Once the loop is written as text it is compiled into entries, so the interval vectors are
    // cleared.
    EXPECT_TRUE(m.intervalFirst.empty() && m.intervalLast.empty() && m.cycleKinds.empty());
}

TEST(MacroText, CompiledEntriesAndLists) {
    TextDb db;
    MCMacro& m = db.greet();
    ConvertSequence convert(&m);
    // The true argument makes compile check only; -1 means the text compiled.
    ASSERT_EQ(convert.compile("<Ctrl-'C'><Dn:Shift><Alt-'F'>", true), -1);
    // <Ctrl-'C'> expands to Ctrl down, C down, C up, Ctrl up, and <Dn:Shift> gives the down alone.
    // <Alt-'F'> uses system messages throughout, including sysUp(18) for the Alt release, where
    // the recorded case earlier ended with a plain up(18).
    const std::vector<MCSsmg> want = {dn(17),    dn('C'),    up('C'),    up(17),   dn(16),
                                      sysDn(18), sysDn('F'), sysUp('F'), sysUp(18)};
    EXPECT_EQ(keysOf(convert.compiled()), want);

    // Fields join the list once, except after a link or inside an If; macros likewise.
    ASSERT_EQ(convert.compile("<Field:Town><Field:Town><If:Town=\"x\"><Field:Firm><Macro:A>"
                              "<EndIf><Macro:B><Link:Firm><Field:Firm><Macro:C>",
                              true),
              -1);
    const MCCompiled& c = convert.compiled();
    // Worked example: Town twice is listed once. Firm and A inside the If are not listed. B is
    // listed. Link:Firm goes to links and sets linkFollowed, so Firm and C after the link are not
    // listed.
    EXPECT_EQ(c.fields, std::vector<uint32_t>{db.town});
    EXPECT_EQ(c.links, std::vector<uint32_t>{db.firm});
    ASSERT_EQ(c.macros.size(), 1u);
    EXPECT_EQ(c.macros[0].name(), "B");
    EXPECT_TRUE(c.linkFollowed);

    // Stored, the lists are the macro's.
    ASSERT_EQ(m.writeText("<Field:Firm>\"x\""), -1);
    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->fields, std::vector<uint32_t>{db.firm});
    EXPECT_FALSE(list.getItem(0)->getLinkFollowed());
}

TEST(MacroText, LongTextsSplitIntoChunksThePlayerHolds) {
    std::string typed;
    // Here 5000 letters and 4500 spaces of layout exceed one chunk, so the text must be split, and
    // every chunk stays within kChunkMax.
    for (int i = 0; i < 5000; ++i) typed += char('a' + i % 26);
    std::string layout(4500, ' ');
    const std::string text = "\"" + typed + "\"" + layout + "<Return>";
    TextDb db;
    db.greet(text);
    EXPECT_EQ(db.storedText(), text);
    ConvertSequence convert(db.macro.get());
    ASSERT_EQ(convert.compile(text, true), -1);
    for (const auto& chunk : convert.compiled().chunks)
        EXPECT_LE(chunk.size(), ConvertSequence::kChunkMax);

    // Shorter again: the chunks past the new ones go; those that stay are the new text's.
    const std::string shorter = "\"" + typed.substr(0, 2500) + "\"<Return>";
    // After the shorter write the stored chunks equal the freshly compiled ones, so none of the
    // longer text's chunks survive.
    ASSERT_EQ(db.macro->writeText(shorter), -1);
    EXPECT_EQ(db.storedText(), shorter);
    ASSERT_EQ(convert.compile(shorter, true), -1);
    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->readChunks(), convert.compiled().chunks);
    // The last state line pins the stored rows after the shorter write.
    EXPECT_EQ(macroStates(db.file).back(), "rows 2 0 0 1 3 0 0 0 0 0 0 0 0 0");

    // 10,000 keys.
    std::string keys;
    for (int i = 0; i < 10000; ++i) keys += "<F5>";
    ASSERT_EQ(convert.compile(keys, true), -1);
    // Each <F5> gives a down and an up, so 10,000 keys make 20,000 messages, still split within
    // kChunkMax.
    EXPECT_EQ(keysOf(convert.compiled()).size(), 20000u);
    for (const auto& chunk : convert.compiled().chunks)
        EXPECT_LE(chunk.size(), ConvertSequence::kChunkMax);
}

TEST(MacroText, MalformedTextsFailWhereTheyGoWrongAndStoreNothing) {
    struct Case {
        std::string text;
        int answer;
        int caret;
        const char* reason;
    };
    // Answer and caret are 1-based positions where the text goes wrong. For example, 4 is the '<'
    // of the unknown field after "a", and 6 is the quote whose /" keeps it open. A NUL byte fails
    // at its own position, 3. An unclosed If answers 0. The 2001 and 33 characters are over what
    // Balloons and Application accept.
    const Case cases[] = {
        {"<If:Town=\"a\">\"x\"", 0, 0, mcreason::kOpenIf},
        {"\"x\"\r\n<If:Town=\"a\"><If:Town=\"b\"><EndIf>", 0, 5, mcreason::kOpenIf},
        {"<Delay:0>", 1, 1, mcreason::kDelayZero},
        {"\"a\"<Field:Nope>", 4, 4, mcreason::kUnknownField},
        {"<Delay:5s>", 1, 1, mcreason::kBadNumber},
        {"<Delay:99999999999>", 1, 1, mcreason::kBadNumber},
        {"\"abc", 1, 1, mcreason::kMissingQuote},
        {"\"ab\" \"c/\" <Return>", 6, 6, mcreason::kMissingQuote},
        {"<Return", 1, 1, mcreason::kMissingBracket},
        {"<If:Town=\"a>", 1, 1, mcreason::kMissingQuote},
        {"abc", 1, 1, mcreason::kOutsideQuotes},
        {"\"a\" x", 5, 5, mcreason::kOutsideQuotes},
        {"<EndIf>", 1, 1, mcreason::kLoneEndIf},
        {"<If:Nope=\"a\"><EndIf>", 1, 1, mcreason::kBadCondition},
        {"<If:Town>", 1, 1, mcreason::kBadCondition},
        {"<Ctrl-Nope>", 1, 1, mcreason::kUnknownKey},
        {"<Dn:Nope>", 1, 1, mcreason::kUnknownKey},
        {"<Frobnicate:1>", 1, 1, mcreason::kUnknownCommand},
        {"<Loop:1>", 1, 1, mcreason::kUnknownCommand},
        {"<>", 1, 1, mcreason::kUnknownKey},
        {std::string("\"a") + '\0' + "\"", 3, 3, mcreason::kOutsideQuotes},
        {"<Balloons:" + std::string(2001, 'x') + ">", 1, 1, mcreason::kTooLong},
        {"<Application:" + std::string(33, 'x') + ">", 1, 1, mcreason::kTooLong},
    };
    TextDb db;
    MCMacro& m = db.greet("\"Hello\"<Return>\r\n<Field:Town>");
    // A snapshot of the stored state, so the check after the loop shows that no failing write
    // changed anything.
    const auto before = macroStates(db.file);
    for (const Case& c : cases) {
        MCCompileError error;
        EXPECT_EQ(m.isErrorCompilation(c.text, &error), c.answer) << c.text;
        EXPECT_EQ(error.position, c.caret) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
        // isErrorCompilation and writeText must give the same answer for each text.
        EXPECT_EQ(m.writeText(c.text, &error), c.answer) << c.text;
    }
    EXPECT_EQ(macroStates(db.file), before);

    // A valid text on a database opened read-only says the write failed.
    ASSERT_EQ(db.file.open(3 | kOpenReadOnly, false) & kOpenReadOnly, kOpenReadOnly);
    EXPECT_EQ(m.writeText("\"Bye\""), MCMacro::kWriteTextFailed);
    EXPECT_EQ(macroStates(db.file), before);
}

TEST(MacroText, HugeAndDeeplyNestedTextsAnswerWithoutStoring) {
    TextDb db;
    MCMacro& m = db.greet();
    const auto before = macroStates(db.file);
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "<If:Town=\"a\">";
    // Each of these fails. The odd count of quotes leaves the last one open, and the 10,000 nested
    // Ifs are never closed. None of them is stored.
    const std::string texts[] = {std::string(1 << 20, '<'), std::string((1 << 20) + 1, '"'),
                                 "\"" + std::string(1 << 20, 'x'), std::string(1 << 20, '>'),
                                 nested};
    for (const std::string& text : texts) EXPECT_NE(m.writeText(text), -1);
    EXPECT_EQ(macroStates(db.file), before);
    // A megabyte of typed text is stored whole.
    const std::string big = "\"" + std::string(1 << 20, 'x') + "\"";
    // A megabyte inside quotes is valid and comes back whole, so size alone is not a reason to
    // fail.
    ASSERT_EQ(m.writeText(big), -1);
    EXPECT_EQ(db.storedText(), big);
}

TEST(MacroText, EditorListsOfferWhatCannotBeTyped) {
    MCKeyList keys;
    std::vector<std::string> offered;
    for (int code = 0; code < keys.getCount(); ++code)
        if (keys.isOkMenu(code)) offered.push_back(keys.getName(code));
    for (const char* name : {"Return", "F5", "Shift", "Ctrl", "Alt", "Tab", "Escape", "Home"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    for (const char* name : {"'A'", "'0'", "'5' Num", "'*' Num", "5 Num pad", "Left button"})
        EXPECT_EQ(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    EXPECT_TRUE(MCKeyList::isCompl(17));
    EXPECT_FALSE(MCKeyList::isCompl(13));

    std::vector<std::string> commands;
    // The command menu offers 16 commands and leaves out Focus and Balloons. indexOf maps a
    // command name back to its index.
    for (int i = 0; i < MCCommandList::kCount; ++i)
        if (MCCommandList::isOkMenu(i)) commands.push_back(MCCommandList::getName(i));
    EXPECT_EQ(commands.size(), 16u);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Focus"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Balloons"), 0);
    EXPECT_EQ(MCCommandList::indexOf("Field name"), MCCommandList::kFieldName);
    EXPECT_STREQ(MCConditionList::getName(1), "More(field)");
}
