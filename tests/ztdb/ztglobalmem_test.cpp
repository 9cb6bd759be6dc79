/*
 * Exercises ZTGlobalMem, a growable byte block with separate write and read positions that holds
 * little-endian integers, counted arrays and zero-ended strings, and whose every read is bounded
 * by the bytes filled so far. It also tests ZTClipboard over an in-process clipboard that the
 * fixture installs, and the error-box and user-name and time-stamp helpers of the system layer.
 * Clipboard blocks are filled through the same put calls and read back with the same get calls, so
 * the byte layout checked in the round-trip test is the one that crosses the clipboard.
 */
#include "ztdb/util/ztglobalmem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assert_capture.h"
#include "platform/error_box.h"
#include "ztdb/util/ztclipboard.h"
#include "ztdb/util/ztsystem.h"

namespace {

TEST(ZTGlobalMemTest, WritesGrowByTheStep) {
    ZTGlobalMem mem(100);
    EXPECT_EQ(mem.size(), 100u);
    std::vector<unsigned char> bytes(250, 7);
    EXPECT_TRUE(mem.write(bytes.data(), 100));
    EXPECT_EQ(mem.size(), 100u);
    EXPECT_TRUE(mem.write(bytes.data(), 250));
    // Growth gives what is needed plus one step: 100 filled plus 250 written needs 350, so the
    // block becomes 350 + 100 = 450, and the fresh block below needs 250 and becomes 250 + 100 =
    // 350.
    EXPECT_EQ(mem.size(), 100u + 250 + 100);

    ZTGlobalMem fresh(100);
    EXPECT_TRUE(fresh.write(bytes.data(), 250));
    EXPECT_EQ(fresh.size(), 350u);
}

TEST(ZTGlobalMemTest, ValuesRoundTrip) {
    ZTGlobalMem mem(8);
    ZTArray<uint32_t> ids;
    ids.append(1).append(0xFFFFFFFFu).append(1001);
    ZTStr name;
    name.assign("Caf\xE9");
    EXPECT_TRUE(mem.putULong(0xA1B2C3D4u));
    EXPECT_TRUE(mem.putInt(-5));
    EXPECT_TRUE(mem.putArray(ids));
    EXPECT_TRUE(mem.putString("plain"));
    EXPECT_TRUE(mem.putString(nullptr));
    EXPECT_TRUE(mem.putStr(name));
    EXPECT_TRUE(mem.writeEnd());

    std::vector<unsigned char> held = mem.release();
    // 4 for the ulong, 4 for the int, 16 for the array (a 4-byte count and three 4-byte items), 6
    // for "plain" with its zero, 1 for the null string, 5 for the four-byte name with its zero,
    // and 1 from writeEnd: 37 in all.
    ASSERT_EQ(held.size(), 4u + 4 + 16 + 6 + 1 + 5 + 1);
    EXPECT_EQ(held[0], 0xD4);  // little-endian
    EXPECT_EQ(held[3], 0xA1);

    ZTGlobalMem in(16);
    in.attach(held.data(), uint32_t(held.size()));
    EXPECT_EQ(in.getULong(), 0xA1B2C3D4u);
    EXPECT_EQ(in.getInt(), -5);
    ZTArray<uint32_t> back;
    // back already holds 42; getArray replaces its contents, so it compares equal to ids
    // afterwards.
    back.append(42);
    EXPECT_TRUE(in.getArray(&back));
    EXPECT_TRUE(back.equals(ids));
    EXPECT_STREQ(in.getString(), "plain");
    // A null string is stored as a lone zero byte and reads back as an empty string, not as
    // nullptr.
    EXPECT_STREQ(in.getString(), "");
    ZTStr nameBack;
    EXPECT_TRUE(in.getStr(&nameBack));
    EXPECT_TRUE(nameBack.equals(name.text));
    // The byte left after the name is the zero that writeEnd added.
    const unsigned char* end = in.skip(1);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, 0);
    EXPECT_FALSE(in.readFailed());
}

TEST(ZTGlobalMemTest, ReadsNeverPassTheBytesHeld) {
    // Data from another program's clipboard: short, with counts and texts that lie.
    const unsigned char shortInt[] = {1, 2, 3};
    ZTGlobalMem mem(16);
    // Three bytes cannot hold a 4-byte value: the read yields 0, sets readFailed, and does not
    // move the read position.
    mem.attach(shortInt, 3);
    EXPECT_EQ(mem.getULong(), 0u);
    EXPECT_TRUE(mem.readFailed());
    EXPECT_EQ(mem.readPosition(), 0u);

    // The count claims 0x7FFFFFFF items while only one item follows; getArray refuses before it
    // allocates anything, so the array keeps zero size and capacity.
    const unsigned char hugeCount[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
    mem.attach(hugeCount, sizeof hugeCount);
    ZTArray<uint32_t> items;
    EXPECT_FALSE(mem.getArray(&items));
    EXPECT_EQ(items.size, 0u);
    EXPECT_EQ(items.capacity, 0u);

    const char unterminated[] = {'a', 'b', 'c'};
    // No zero byte lies within the held bytes, so no string can be read, and getStr empties its
    // target instead of leaving "old" in it.
    mem.attach(unterminated, 3);
    EXPECT_EQ(mem.getString(), nullptr);
    ZTStr text;
    text.assign("old");
    EXPECT_FALSE(mem.getStr(&text));
    EXPECT_EQ(text.length, 0u);
    // Both the skip and the read of 4 go past the 3 bytes held; the failed read leaves out
    // untouched, while a read of exactly 3 succeeds.
    EXPECT_EQ(mem.skip(4), nullptr);
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(mem.read(out, 4));
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(mem.read(out, 3));
    EXPECT_EQ(out[2], 'c');

    // What the block holds beyond the bytes written is not readable either.
    ZTGlobalMem written(64);
    // The 64-byte block has room past the 4 bytes written, but reads stop at the write position.
    ASSERT_TRUE(written.putULong(7));
    EXPECT_EQ(written.getULong(), 7u);
    EXPECT_EQ(written.getULong(), 0u);
    EXPECT_TRUE(written.readFailed());
}

TEST(ZTGlobalMemTest, ABlockMadeFromReceivedBytesHoldsACopy) {
    unsigned char received[] = {5, 0, 0, 0, 'h', 'i', 0};
    // The block copies the received bytes, so changing the sender's buffer afterwards does not
    // reach it.
    ZTGlobalMem mem(32, received, sizeof received);
    received[0] = 9;  // the sender's buffer may change or go
    EXPECT_EQ(mem.filled(), sizeof received);
    EXPECT_EQ(mem.getULong(), 5u);
    EXPECT_STREQ(mem.getString(), "hi");
    EXPECT_EQ(mem.getULong(), 0u);
    EXPECT_TRUE(mem.readFailed());
}

TEST(ZTGlobalMemTest, AFailedGrowKeepsTheOldBlock) {
    ZTGlobalMem mem(16);
    ASSERT_TRUE(mem.putString("kept"));
    unsigned char byte = 1;
    // The grow to roughly 4 GiB fails, the write position stays at 5 ("kept" and its zero), and
    // the old contents remain readable and writable.
    EXPECT_FALSE(mem.write(&byte, 0xFFFFFFF0u));  // cannot be had: nothing is read from byte
    EXPECT_EQ(mem.writePosition(), 5u);
    EXPECT_TRUE(mem.putString("more"));
    EXPECT_STREQ(mem.getString(), "kept");
    EXPECT_STREQ(mem.getString(), "more");
}

TEST(ZTGlobalMemTest, AccessAfterUnlockIsAProgrammingError) {
    // After unlock, each access fails and raises one assertion report, so the two calls give two
    // reports.
    ZTGlobalMem mem(16);
    mem.unlock();
    AssertCapture capture;
    EXPECT_FALSE(mem.putULong(1));
    EXPECT_EQ(mem.getString(), nullptr);
    ASSERT_EQ(capture.reports().size(), 2u);
    EXPECT_EQ(capture.reports()[0], "memPtr");
}

class ZTClipboardTest : public ::testing::Test {
  protected:
    // Every test runs against a fresh in-process clipboard, which is uninstalled again at
    // teardown; the addresses of the two ints serve as two distinct window owners.
    void SetUp() override { qv::setClipboard(&board_); }
    void TearDown() override { qv::setClipboard(nullptr); }
    qv::InProcessClipboard board_;
    int window_ = 0, otherWindow_ = 0;
};

TEST_F(ZTClipboardTest, WriteThenReadAPrivateFormat) {
    {
        ZTClipboard clip;
        ASSERT_TRUE(clip.openForWrite(&window_));
        ZTGlobalMem* mem = clip.createMem(4);
        // The block made by createMem is handed over by the first setData, which is why a second
        // setData has nothing to give.
        ASSERT_TRUE(mem->putULong(3) && mem->putString("record"));
        EXPECT_TRUE(clip.setData("Quorvane Records"));
        EXPECT_FALSE(clip.setData(qv::kClipboardText));  // the block went with the first
        clip.close();
    }
    ZTClipboard clip;
    EXPECT_TRUE(clip.isAvailable("Quorvane Records"));
    EXPECT_FALSE(clip.isAvailable(qv::kClipboardText));
    // Only the private format was set; text and format 0 are not available.
    EXPECT_FALSE(clip.isAvailable(qv::ClipboardFormat(0)));
    ASSERT_TRUE(clip.openForRead(&window_));
    ZTGlobalMem mem(16);
    ASSERT_TRUE(clip.getData(&mem, "Quorvane Records"));
    EXPECT_FALSE(clip.getData(&mem, qv::kClipboardText));
    clip.close();
    EXPECT_EQ(mem.getULong(), 3u);
    EXPECT_STREQ(mem.getString(), "record");
}

TEST_F(ZTClipboardTest, OneOwnerAtATime) {
    ZTClipboard mine, theirs;
    // While mine holds the clipboard, it is busy for any other window but not for its own, and a
    // second ZTClipboard cannot open it.
    ASSERT_TRUE(mine.openForRead(&window_));
    EXPECT_FALSE(mine.isBusy(&window_));
    EXPECT_TRUE(theirs.isBusy(&otherWindow_));
    EXPECT_FALSE(theirs.openForWrite(&otherWindow_));
    theirs.close();  // closes nothing it did not open
    EXPECT_TRUE(ZTClipboard().isBusy(&otherWindow_));
    mine.close();
    EXPECT_FALSE(theirs.isBusy(&otherWindow_));
    {
        // This clipboard is destroyed while still open; the check afterwards shows that the
        // destructor released it.
        ZTClipboard leftOpen;
        ASSERT_TRUE(leftOpen.openForRead(&otherWindow_));
    }
    EXPECT_FALSE(mine.isBusy(&window_));
}

std::string gShown;
// The sink stores the last text shown so that the test can compare it.
void recordError(const char* text) {
    gShown = text;
}

TEST(ZTSystemTest, ErrorBoxFormatsBounded) {
    qv::ErrorBoxSink previous = qv::setErrorBoxSink(&recordError);
    showErrorBox("Cannot open %s (%d)", "base.zt2", 5);
    EXPECT_EQ(gShown, "Cannot open base.zt2 (5)");
    std::string longText(2000, 'x');
    // A 2000-character text comes out cut to 499 characters; the previous sink is restored
    // afterwards.
    showErrorBox("%s", longText.c_str());
    EXPECT_EQ(gShown, std::string(499, 'x'));
    qv::setErrorBoxSink(previous);
}

TEST(ZTSystemTest, UserNameAndStamp) {
    ZTStr out;
    EXPECT_GT(std::string(getCurrentUserName(&out)).size(), 0u);
    // The stamp is 19 characters long, with '/' at 4 and 7, a space at 10, and ':' at 13 and 16.
    const char* stamp = getNowStamp(&out);
    ASSERT_EQ(out.length, 19u) << stamp;
    for (int i : {4, 7}) EXPECT_EQ(stamp[i], '/');
    for (int i : {13, 16}) EXPECT_EQ(stamp[i], ':');
    EXPECT_EQ(stamp[10], ' ');
}

}  // namespace
