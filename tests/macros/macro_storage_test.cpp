// Macros as records: what a new macro stores, which records read as macros, the rules that
// tidy stored properties, and a sequence saved again.
#include <gtest/gtest.h>

#include <cstring>

#include "macro_db.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/rows/ztrec.h"

using namespace qv;

namespace {

// A chunk of a few keys ending with the end entry, recorded into a buffer and saved.
void recordKeys(MCMacro& macro, CGMem& block, const std::string& keys) {
    CBufferMacro buffer(block);
    buffer.init();
    for (char c : keys) {
        ASSERT_TRUE(buffer.set(MCSsmg{kMsgKeyDown, uint8_t(c), 30, 1}));
        ASSERT_TRUE(buffer.set(MCSsmg{kMsgKeyUp, uint8_t(c), 30, 1}));
    }
    macro.saveBloc(buffer);
}

// The number of rows of each item in a record.
int rowsOf(ZTFile& file, uint32_t record, uint32_t item) {
    ZTAtom a(&file, 0);
    int n = 0;
    for (int r = a.find(record, item, 0, nullptr, nullptr, false);
         r == 0 && a.recordID == record && a.typeID == item; r = a.findNext(&a, 1, nullptr, false))
        ++n;
    return n;
}

void writeRaw(ZTFile& file, uint32_t record, uint32_t item, const std::string& text) {
    ZTAtom a(&file, 0);
    ASSERT_NE(a.write(record, item, 1, text.c_str(), 0, true), ZTAtom::kWriteFailed);
}

void writeRawBinary(ZTFile& file, uint32_t record, uint32_t item, std::vector<uint8_t> bytes) {
    ZTBinaryAtom a(&file, 0);
    ASSERT_NE(a.writeData(record, item, 1, bytes.data(), uint32_t(bytes.size()), true),
              ZTAtom::kWriteFailed);
}

std::vector<uint8_t> newProperties() {
    MCMacro fresh(nullptr);
    return {fresh.properties().begin(), fresh.properties().end()};
}

}  // namespace

TEST(MacroStorage, NewMacroWritesOneRecordWithTheDefaultProperties) {
    MacroDb db;
    MCMacro m(&db.file);
    m.setName("Greet");
    ASSERT_TRUE(m.write(false));
    ASSERT_NE(m.getRecordID(), 0u);

    ZTBinaryAtom a(&db.file, 0);
    ASSERT_EQ(a.find(m.getRecordID(), mcitem::kProperties, 0, nullptr, nullptr, false), 0);
    ASSERT_TRUE(a.readData());
    const uint8_t head[16] = {0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0x27, 0};
    std::vector<uint8_t> expected(head, head + 16);
    expected.resize(57, 0);
    EXPECT_EQ(std::vector<uint8_t>(a.buffer.get(), a.buffer.get() + a.length), expected);

    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->getName(), "Greet");
    EXPECT_EQ(list.getItem(0)->getRecordID(), m.getRecordID());
    // Written again: the same record, no second row of any item.
    m.setComment("hello");
    ASSERT_TRUE(m.write(false));
    ASSERT_TRUE(m.write(true));
    EXPECT_EQ(rowsOf(db.file, m.getRecordID(), mcitem::kName), 1);
    EXPECT_EQ(rowsOf(db.file, m.getRecordID(), mcitem::kProperties), 1);
    EXPECT_EQ(rowsOf(db.file, m.getRecordID(), mcitem::kComment), 1);
    EXPECT_EQ(MCMacroList(&db.file).getCount(), 1);
}

TEST(MacroStorage, RecordsThatAreNoMacros) {
    MacroDb db;
    const std::vector<uint8_t> props = newProperties();
    writeRaw(db.file, 1001, mcitem::kName, std::string(26, 'n'));  // name too long
    writeRawBinary(db.file, 1001, mcitem::kProperties, props);
    writeRaw(db.file, 1002, mcitem::kName, "NoProperties");        // no item 7
    writeRaw(db.file, 1003, mcitem::kName, std::string(25, 'y'));  // the longest name
    writeRawBinary(db.file, 1003, mcitem::kProperties, props);
    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->getName(), std::string(25, 'y'));
}

TEST(MacroStorage, StoredPropertiesAreTidiedOnReading) {
    struct Case {
        const char* what;
        std::vector<uint8_t> props;
        int ratio;
        bool launch, fieldRepeat, switchTo;
    };
    auto with = [](std::vector<uint8_t> p, size_t at, int16_t v) {
        p[at] = uint8_t(v & 0xFF);
        p[at + 1] = uint8_t(uint16_t(v) >> 8);
        return p;
    };
    const std::vector<uint8_t> base = newProperties();
    std::vector<uint8_t> shortBlock(base.begin(), base.begin() + 4);
    shortBlock[2] = 0;  // switch-to off, the rest past the end takes the defaults
    std::vector<uint8_t> longBlock = with(base, 12, 1);
    longBlock.resize(60, 0xEE);
    const Case cases[] = {
        {"ratio -1", with(base, 14, -1), 39, false, false, true},
        {"ratio 101", with(base, 14, 101), 39, false, false, true},
        {"ratio 100", with(base, 14, 100), 100, false, false, true},
        {"launch 2", with(base, 12, 2), 39, false, false, true},
        {"launch 1", with(base, 12, 1), 39, true, false, true},
        {"field repeat 2", with(base, 16, 2), 39, false, false, true},
        {"short block", shortBlock, 39, false, false, false},
        {"long block", longBlock, 39, true, false, true},
    };
    for (const Case& c : cases) {
        MacroDb db;
        writeRaw(db.file, 1001, mcitem::kName, "M");
        writeRawBinary(db.file, 1001, mcitem::kProperties, c.props);
        MCMacroList list(&db.file);
        ASSERT_EQ(list.getCount(), 1) << c.what;
        const MCMacro& m = *list.getItem(0);
        EXPECT_EQ(m.getFieldRatio(), c.ratio) << c.what;
        EXPECT_EQ(m.getLaunchProg(), c.launch) << c.what;
        EXPECT_EQ(m.getFieldRepeat(), c.fieldRepeat) << c.what;
        EXPECT_EQ(m.getIsSwitchTo(), c.switchTo) << c.what;
        EXPECT_TRUE(m.getMenu()) << c.what;
    }
}

TEST(MacroStorage, ListsTakeWholeElements) {
    MacroDb db;
    writeRaw(db.file, 1001, mcitem::kName, "Caller");
    writeRawBinary(db.file, 1001, mcitem::kProperties, newProperties());
    SMACRO a = SMACRO::make("First", 7, 8, MCErec{}, kTrigCall);
    SMACRO b = SMACRO::make("Second", 0, 0, MCErec{}, kTrigCompiled);
    std::vector<uint8_t> calls(a.bytes.begin(), a.bytes.end());
    calls.insert(calls.end(), b.bytes.begin(), b.bytes.end());
    calls.push_back(0x55);  // 93 bytes
    writeRawBinary(db.file, 1001, mcitem::kMacros, calls);
    writeRawBinary(db.file, 1001, mcitem::kFields, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    const MCMacro& m = *list.getItem(0);
    ASSERT_EQ(m.macros.size(), 2u);
    EXPECT_EQ(m.macros[0].name(), "First");
    EXPECT_EQ(m.macros[0].window(), 7u);
    EXPECT_EQ(m.macros[1].name(), "Second");
    EXPECT_EQ(m.fields, (std::vector<uint32_t>{1, 2}));
}

TEST(MacroStorage, ACallEntryKeepsItsFortySixBytesInPlace) {
    MCErec hot;
    hot.key = MCSsmg{kMsgKeyDown, 'G', 34, 1};
    hot.ctrl = 1;
    // A name past 25 characters is cut, leaving the zero at 27.
    const SMACRO s = SMACRO::make(std::string(30, 'N'), 0x11223344, 0x53E4D3B4, hot, kTrigHotKey);
    std::vector<uint8_t> expected = {0x26, 0x07};  // 1830
    expected.insert(expected.end(), 25, 'N');
    expected.push_back(0);
    const uint8_t rest[] = {0x44, 0x33, 0x22, 0x11, 0xB4, 0xD3, 0xE4, 0x53,  // window, signature
                            0x00, 0x01, 'G',  34,   1,    0,    0,    1,    0};  // the hot key
    expected.insert(expected.end(), std::begin(rest), std::end(rest));
    expected.push_back(kTrigHotKey);
    ASSERT_EQ(expected.size(), SMACRO::kSize);
    EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.end()), expected);
    const SMACRO back = SMACRO::fromBytes(expected.data());
    EXPECT_EQ(back.name(), std::string(25, 'N'));
    EXPECT_EQ(back.window(), 0x11223344u);
    EXPECT_EQ(back.signature(), 0x53E4D3B4u);
    EXPECT_EQ(back.hotKey(), hot);
    EXPECT_EQ(back.trigger(), kTrigHotKey);
}

TEST(MacroStorage, RecordingRoundTripsAndASavedAgainSequenceKeepsOneRowPerList) {
    MacroDb db;
    CGMem block;
    ASSERT_TRUE(block.alloc(3000));
    MCMacro m(&db.file);
    m.setName("Seq");
    m.setComment("says hello");
    m.setLaunchProgName("Key sink");
    m.setCondition("Town=\"Paris\"");
    m.setParam("-a \"b c\"");
    m.setWorkDir("/tmp");
    m.setLaunchFile("/usr/bin/keysink", "/opt/quorvane/");
    MCErec hot;
    hot.key = MCSsmg{kMsgKeyDown, 'G', 34, 1};
    hot.ctrl = 1;
    m.setHotKeyCode(hot);
    m.fields = {1001, 1002};
    m.links = {1003};
    m.windows = {77};
    m.intervalFirst = {1};
    m.intervalLast = {2};
    m.cycleKinds = {1};
    m.macros = {SMACRO::make("Other", 0, 0, MCErec{}, kTrigCall)};
    recordKeys(m, block, "HELLO");
    recordKeys(m, block, "WORLD");
    ASSERT_TRUE(m.commitRecording());
    const uint32_t record = m.getRecordID();
    ASSERT_NE(record, 0u);

    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    MCMacro& read = *list.getItem(0);
    EXPECT_EQ(read.properties(), m.properties());
    EXPECT_EQ(read.getComment(), "says hello");
    EXPECT_EQ(read.getLaunchProgName(), "Key sink");
    EXPECT_EQ(read.getCondition(), "Town=\"Paris\"");
    EXPECT_EQ(read.getParam(), "-a \"b c\"");
    EXPECT_EQ(read.getWorkDir(), "/tmp");
    EXPECT_EQ(read.getLaunchFileStored(), "/usr/bin/keysink");
    EXPECT_EQ(read.getHotKeyString(), "Ctrl-'G'");
    EXPECT_EQ(read.fields, m.fields);
    EXPECT_EQ(read.links, m.links);
    EXPECT_EQ(read.linkSeen.size(), 1u);
    EXPECT_EQ(read.windows, m.windows);
    EXPECT_EQ(read.intervalFirst, m.intervalFirst);
    EXPECT_EQ(read.cycleKinds, m.cycleKinds);
    ASSERT_EQ(read.macros.size(), 1u);
    const auto chunks = read.readChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 5u * 12 + 2);

    // Replay reads the chunks in order and stops after the last.
    CBufferMacro buffer(block);
    read.setSubIndex(1);
    ASSERT_TRUE(read.readNetBloc(buffer, true));
    EXPECT_EQ(block.address()[2], 'H');
    ASSERT_TRUE(read.readNetBloc(buffer, true));
    EXPECT_EQ(block.address()[2], 'W');
    EXPECT_FALSE(read.readNetBloc(buffer, true));

    for (int round = 0; round < 2; ++round) {
        read.fields = {1001};
        ASSERT_TRUE(read.rewriteSequence(chunks));
    }
    for (uint32_t item :
         {mcitem::kFields, mcitem::kMacros, mcitem::kWindows, mcitem::kIntervalFirst,
          mcitem::kIntervalLast, mcitem::kLinks, mcitem::kCycleKinds})
        EXPECT_EQ(rowsOf(db.file, record, item), 1) << "item " << item;
    EXPECT_EQ(rowsOf(db.file, record, mcitem::kChunk), 2);
    EXPECT_EQ(MCMacroList(&db.file).getItem(0)->fields, (std::vector<uint32_t>{1001}));
}

TEST(MacroStorage, AnEmptyFirstChunkWritesNothing) {
    MacroDb db;
    CGMem block;
    ASSERT_TRUE(block.alloc(3000));
    MCMacro m(&db.file);
    m.setName("Nothing");
    recordKeys(m, block, "");
    ASSERT_TRUE(m.commitRecording());
    EXPECT_EQ(m.getRecordID(), 0u);
    EXPECT_EQ(MCMacroList(&db.file).getCount(), 0);
}

TEST(MacroStorage, BrokenChunksAreNotReplayed) {
    MacroDb db;
    CGMem block;
    ASSERT_TRUE(block.alloc(3000));
    writeRaw(db.file, 1001, mcitem::kName, "Broken");
    writeRawBinary(db.file, 1001, mcitem::kProperties, newProperties());
    // No end entry; a text entry running past the chunk; random rows.
    const std::vector<std::vector<uint8_t>> chunks = {
        {0, 1, 65, 30, 1, 0},
        {0x2A, 0x07, 'a', 'b'},
        {0x21, 0x07},
    };
    MCMacroList list(&db.file);
    ASSERT_EQ(list.getCount(), 1);
    MCMacro& m = *list.getItem(0);
    CBufferMacro buffer(block);
    for (const auto& chunk : chunks) {
        ASSERT_TRUE(m.rewriteSequence({chunk}));
        m.setSubIndex(1);
        EXPECT_FALSE(m.readNetBloc(buffer, true));
    }
}

TEST(MacroStorage, ProgramsInTheProgramFolderAreStoredWithoutIt) {
    EXPECT_EQ(MCMacro::storedPath("/opt/q/sink", "/opt/q/"), "sink");
    EXPECT_EQ(MCMacro::storedPath("/opt/q/bin/sink", "/opt/q/"), "/opt/q/bin/sink");
    EXPECT_EQ(MCMacro::storedPath("/opt/Q/sink", "/opt/q/"), "/opt/Q/sink");
    EXPECT_EQ(MCMacro::usedPath("sink", "/opt/q/"), "/opt/q/sink");
    EXPECT_EQ(MCMacro::usedPath("/usr/bin/sink", "/opt/q/"), "/usr/bin/sink");
}
