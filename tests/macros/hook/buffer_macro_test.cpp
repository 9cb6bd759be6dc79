#include "macros/hook/buffer_macro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv {
namespace {

struct SizeCase {
    std::vector<uint8_t> bytes;
    size_t size;
};

TEST(BufferMacroTest, EntrySizesComeFromTheirCodesAndTextsFromTheirZero) {
    const SizeCase cases[] = {
        {{0x00, 0x01, 'A', 30, 1, 0}, 6},        // key down
        {{0x21, 0x07}, 2},                       // end of chunk
        {{0x24, 0x07, 0, 0, 0, 0, 0, 0, 0}, 9},  // keyboard break
        {{0x2A, 0x07, 'h', 'i', 0, 0xFF}, 5},    // text: code, "hi", zero
        {{0x2A, 0x07, 'h', 'i'}, 0},             // text without its zero
        {{0x26, 0x07, 0, 0}, 0},                 // a 46-byte macro call cut short
        {{0x99, 0x09, 0, 0, 0, 0}, 6},           // unknown code
        {{0x25}, 0},                             // half a code
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(CBufferMacro::entrySize(c.bytes.data(), c.bytes.size()), c.size)
            << "code " << (c.bytes.size() > 1 ? readWord(c.bytes.data()) : 0);
}

TEST(BufferMacroTest, SetAndGetWalkTheEntriesAndNeverPassTheBlock) {
    CGMem block;
    ASSERT_TRUE(block.alloc(16));
    CBufferMacro buffer(block);
    const MCSsmg key{kMsgKeyDown, 'A', 30, 1};
    EXPECT_TRUE(buffer.set(key));
    const uint8_t text[] = {0x2A, 0x07, 'o', 'k', 0};
    EXPECT_TRUE(buffer.set(text));
    EXPECT_EQ(buffer.len(), 11u);
    EXPECT_FALSE(buffer.set(key));  // 6 more bytes do not fit in 16
    EXPECT_EQ(buffer.len(), 11u);
    const uint8_t end[] = {0x21, 0x07};
    EXPECT_TRUE(buffer.set(end));

    buffer.init();
    uint8_t out[64];
    ASSERT_TRUE(buffer.get(out));
    EXPECT_EQ(MCSsmg::fromBytes(out), key);
    EXPECT_EQ(buffer.message(), kEntryText);
    EXPECT_TRUE(buffer.command());
    ASSERT_TRUE(buffer.get(out));
    EXPECT_STREQ(reinterpret_cast<char*>(out + 2), "ok");
    EXPECT_EQ(buffer.message(), kEntryEnd);
    EXPECT_TRUE(buffer.avance());
    // Three bytes left, all zero: a code 0 entry of 6 bytes does not fit.
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_FALSE(buffer.avance());
    EXPECT_FALSE(buffer.get(out));
}

TEST(BufferMacroTest, KeyRecordsKeepTheirByteLayout) {
    const MCErec record{{kMsgSysKeyDown, 0x47, 34, 1}, 1, 0, 1};
    uint8_t bytes[MCErec::kSize];
    record.toBytes(bytes);
    const uint8_t expected[] = {0x04, 0x01, 0x47, 34, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    EXPECT_EQ(MCErec::fromBytes(bytes), record);
}

TEST(CGMemTest, AHandleNamesItsBlockUntilTheBlockIsFreed) {
    CGMem owner;
    ASSERT_TRUE(owner.alloc(3000));
    CGMem view;
    ASSERT_TRUE(view.setHandle(owner.handle()));
    EXPECT_EQ(view.size(), 3000u);
    EXPECT_EQ(view.address(), owner.address());
    const uintptr_t handle = owner.handle();
    owner.free();
    EXPECT_EQ(CGMem::sizeOf(handle), 0u);
    CGMem stale;
    EXPECT_FALSE(stale.setHandle(handle));
    EXPECT_FALSE(stale.setHandle(0x1234));
    EXPECT_EQ(stale.address(), nullptr);
}

}  // namespace
}  // namespace qv
