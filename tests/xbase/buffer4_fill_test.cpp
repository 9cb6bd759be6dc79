// How the block buffer fills a block from disk: every byte past what the disk gave reads as
// zero, also in a block whose memory held other bytes before, whether the block was read
// before a write past the file's end or made for that write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "buffer_env.h"
#include "temp_dir.h"
#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/file/buffer4.h"
#include "xbase/file/file4.h"
#include "xbase/table/env4release.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kBlocks = 40;

char byteOf(int32_t block) {
    return static_cast<char>('A' + block);
}

// The first byte of a block, as the buffer reads it.
char seen(file4* f, int32_t block, int32_t size = kBlock) {
    char got[kBlock];
    EXPECT_EQ(file4read(f, block * size, got, size), size);
    return got[0];
}

// Opens a file as a reader without the lock, watching the given change sequence.
void openShared(file4* f, env4* env, const std::string& path, int8_t kind, file4seq* sequence) {
    f->kind = kind;
    ASSERT_EQ(file4open(f, env, path.c_str(), 1), 0);
    ASSERT_EQ(f->accessMode, 0);
    f->seq = sequence;
}

TEST(BufferFill, BytesPastTheDiskReadAsZeroInReusedBlocks) {
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "block read before the write" : "block made by the write");
        TempDir dir;
        env4 env;
        // 8 groups: 16 blocks, reused all the time
        ASSERT_EQ(startBufferedEnv(&env, kBlock, 2 * kBlock, 12 * (2 * kBlock - 2)), 0);
        file4 data{};
        data.kind = file4kindData;
        const std::string path = dir.file("d");
        ASSERT_EQ(file4create(&data, &env, path.c_str(), 1), 0);
        std::string rows;
        for (int32_t i = 0; i < kBlocks; ++i) rows.append(kBlock, byteOf(i));
        ASSERT_EQ(file4write(&data, 0, rows.data(), static_cast<int32_t>(rows.size())), 0);
        ASSERT_EQ(file4flush(&data), 0);
        // The file ends 100 bytes into block 37; every block of the buffer held full blocks.
        const int32_t end = 37 * kBlock + 100;
        ASSERT_EQ(file4setLength(&data, end), 0);
        ASSERT_EQ(file4flush(&data), 0);
        ASSERT_EQ(file4dropBuffers(&data), 0);
        for (int32_t i = 0; i < 37; ++i) ASSERT_EQ(seen(&data, i), byteOf(i));
        if (readFirst) {
            std::string head(100, '?');
            ASSERT_EQ(file4read(&data, 37 * kBlock, head.data(), kBlock), 100);
        }
        // Written past the end: the bytes between read as zeros.
        const std::string tail = "end";
        ASSERT_EQ(file4write(&data, end + 500, tail.data(), 3), 0);
        std::string got(603, '?');
        ASSERT_EQ(file4read(&data, end - 100, got.data(), 603), 603);
        EXPECT_EQ(got.substr(0, 100), std::string(100, byteOf(37)));
        EXPECT_EQ(got.substr(100, 500), std::string(500, '\0'));
        EXPECT_EQ(got.substr(600), tail);
        ASSERT_EQ(file4flush(&data), 0);
        EXPECT_EQ(readWhole(path).substr(end - 100), got);
        ASSERT_EQ(file4close(&data), 0);
        EXPECT_EQ(env4release(&env), 0);
    }
}

// A buffer of many groups holds them in one mapping. A file larger than the buffer, written
// through it and read back block by block, shows each block's own bytes, before and after the
// buffer is suspended (its mapping given back, changed blocks written first) and started
// again.
TEST(BufferFill, GroupsOfOneMappingKeepEveryBlockApart) {
    constexpr int32_t kGroup = 32 * kBlock;
    constexpr int32_t kMemory = 5 << 20;
    constexpr int32_t kFileBlocks = (kMemory / kBlock) * 3 / 2;
    TempDir dir;
    env4 env;
    ASSERT_EQ(startBufferedEnv(&env, kBlock, kGroup, kMemory), 0);
    ASSERT_NE(buffer4stateOf(&env)->groupMapping, nullptr);
    file4 data{};
    data.kind = file4kindData;
    const std::string path = dir.file("d");
    ASSERT_EQ(file4create(&data, &env, path.c_str(), 1), 0);
    auto blockBytes = [](int32_t n) {
        std::string b(kBlock, byteOf(n % 26));
        std::memcpy(b.data(), &n, sizeof n);
        return b;
    };
    for (int32_t n = 0; n < kFileBlocks; ++n)
        ASSERT_EQ(file4write(&data, n * kBlock, blockBytes(n).data(), kBlock), 0);
    auto readBack = [&]() {
        std::string got(kBlock, '?');
        for (int32_t n = 0; n < kFileBlocks; ++n) {
            ASSERT_EQ(file4read(&data, n * kBlock, got.data(), kBlock), kBlock);
            ASSERT_EQ(got, blockBytes(n)) << "block " << n;
        }
    };
    readBack();
    // The last blocks written are still held changed: the suspend writes them first.
    ASSERT_EQ(buffer4suspend(&env), 0);
    ASSERT_EQ(buffer4start(&env), 0);
    ASSERT_NE(buffer4stateOf(&env)->groupMapping, nullptr);
    readBack();
    ASSERT_EQ(file4close(&data), 0);
    std::string expected;
    for (int32_t n = 0; n < kFileBlocks; ++n) expected += blockBytes(n);
    EXPECT_EQ(readWhole(path), expected);
    EXPECT_EQ(env4release(&env), 0);
}

// A read-ahead transfer takes all its blocks before it places any. When one cannot be had (the
// write-back of the changed block it would reuse fails), the read fails with that error, the
// blocks already taken go back, and the changed bytes stay held: once the disk works again they
// reach the file, and the buffer serves with every one of its blocks.
TEST(BufferFill, AReadAheadThatCannotTakeItsBlocksLosesNothing) {
    constexpr int32_t kSmall = 512, kTotal = 16, kRows = 24;
    TempDir dir;
    env4 env;
    // 4 groups of 4 blocks
    ASSERT_EQ(startBufferedEnv(&env, kSmall, 4 * kSmall, 8 * (4 * kSmall - 2)), 0);
    const std::string rowsPath = dir.file("rows"), heldPath = dir.file("held");
    std::string rows;
    for (int32_t i = 0; i < kRows; ++i) rows.append(kSmall, byteOf(i));
    writeWhole(rowsPath, rows);
    file4 data{}, held{};
    data.kind = file4kindData;
    ASSERT_EQ(file4open(&data, &env, rowsPath.c_str(), 1), 0);
    ASSERT_EQ(file4create(&held, &env, heldPath.c_str(), 1), 0);
    // Every block but one holds changed bytes.
    const std::string changed((kTotal - 1) * kSmall, 'h');
    ASSERT_EQ(file4write(&held, 0, changed.data(), int32_t(changed.size())), 0);
    ASSERT_EQ(file4bufferedBlocks(&held), kTotal - 1);

    std::string got(3 * kSmall, '?');
    file4failWrite(0, 1);
    EXPECT_EQ(file4read(&data, 0, got.data(), 3 * kSmall), e4write);
    file4failWrite(0, 0);
    EXPECT_EQ(error4setCode(&env, 0), e4write);
    EXPECT_EQ(file4bufferedBlocks(&data), 0);
    EXPECT_EQ(file4bufferedBlocks(&held), kTotal - 1);

    ASSERT_EQ(file4read(&data, 0, got.data(), 3 * kSmall), 3 * kSmall);
    EXPECT_EQ(got, rows.substr(0, 3 * kSmall));
    for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(seen(&data, i, kSmall), byteOf(i)) << i;
    // No block was lost on the way: all of them hold data of one file or the other.
    EXPECT_EQ(file4bufferedBlocks(&data) + file4bufferedBlocks(&held), kTotal);
    ASSERT_EQ(file4flush(&held), 0);
    EXPECT_EQ(readWhole(heldPath), changed);
    ASSERT_EQ(file4close(&data), 0);
    ASSERT_EQ(file4close(&held), 0);
    EXPECT_EQ(env4release(&env), 0);
}

// A block is trusted until dropped only when it was read while the change sequence stood still.
// One read while another process wrote in place (the sequence odd, or moved) may hold part of
// that write: its next use reads it again, whether one block was read or a read-ahead run.
TEST(BufferFill, ABlockReadWhileAnotherProcessWroteIsReadAgainAtItsNextUse) {
    TempDir dir;
    env4 env;
    ASSERT_EQ(startBufferedEnv(&env, kBlock, 4 * kBlock, 8 * (4 * kBlock - 2)), 0);
    const std::string path = dir.file("d");
    auto version = [](char c) { return std::string(4 * kBlock, c); };
    writeWhole(path, version('a'));
    uint64_t word = 2;
    file4seq sequence{&word, 0, 0, file4seqNone, 0};
    file4 data{};
    openShared(&data, &env, path, file4kindData, &sequence);
    // The one letter every byte read holds ('?' for a mix).
    auto read = [&](int32_t blocks) {
        std::string got(size_t(blocks) * kBlock, '?');
        EXPECT_EQ(file4read(&data, 0, got.data(), blocks * kBlock), blocks * kBlock);
        return got.find_first_not_of(got[0]) == std::string::npos ? got[0] : '?';
    };
    for (const int32_t blocks : {1, 3}) {
        SCOPED_TRACE(blocks == 1 ? "one block" : "a read-ahead run");
        ASSERT_EQ(file4dropBuffers(&data), 0);
        word += 2;
        writeWhole(path, version('a'));
        EXPECT_EQ(read(blocks), 'a');
        writeWhole(path, version('b'));  // unannounced: what was read steady stays trusted
        EXPECT_EQ(read(blocks), 'a');

        ASSERT_EQ(file4dropBuffers(&data), 0);
        word += 1;  // a writer amid its in-place writes
        EXPECT_EQ(read(blocks), 'b');
        writeWhole(path, version('c'));
        word += 1;
        EXPECT_EQ(read(blocks), 'c');
        // Read again steady: trusted from then on.
        writeWhole(path, version('d'));
        EXPECT_EQ(read(blocks), 'c');
    }
    data.seq = nullptr;
    ASSERT_EQ(file4close(&data), 0);
    EXPECT_EQ(env4release(&env), 0);
}

// An index walked block by block, each miss a block on from the last, reads ahead of the walk in
// one transfer. What it read ahead is trusted (settled for readers without the lock) only when
// the change sequence stood still; read amid another process's write, it is read again at its
// next use.
TEST(BufferFill, AnIndexWalkReadsAheadAndTrustsOnlyASteadyTransfer) {
    TempDir dir;
    env4 env;
    ASSERT_EQ(startBufferedEnv(&env, kBlock, 16 * kBlock, 8 * (16 * kBlock - 2)), 0);
    const std::string path = dir.file("ix");
    auto version = [](char c) { return std::string(kBlocks * kBlock, c); };
    writeWhole(path, version('a'));
    uint64_t word = 2;
    file4seq sequence{&word, 0, 0, file4seqNone, 0};
    file4 index{};
    openShared(&index, &env, path, file4kindIndex, &sequence);
    constexpr int32_t kAhead = 10;  // a block the walk has not reached yet
    for (const bool steady : {true, false}) {
        SCOPED_TRACE(steady ? "read while the sequence stood still" : "read amid a write");
        ASSERT_EQ(file4dropBuffers(&index), 0);
        writeWhole(path, version('a'));
        if (!steady) word += 1;  // a writer amid its in-place writes
        for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(seen(&index, i), 'a') << i;
        if (!steady) word += 1;
        char bytes[kBlock];
        EXPECT_EQ(file4readSettled(&index, kAhead * kBlock, bytes, kBlock), steady ? kBlock : 0);
        writeWhole(path, version('b'));  // unannounced: only a trusted block keeps the old bytes
        EXPECT_EQ(seen(&index, kAhead), steady ? 'a' : 'b');
    }
    index.seq = nullptr;
    ASSERT_EQ(file4close(&index), 0);
    EXPECT_EQ(env4release(&env), 0);
}

}  // namespace

// A read in place gives the bytes a read would, from the block itself (the held write, not yet
// on disk, included), for block sizes a shift divides and one it does not; bytes that cross
// a block's end or the file's end are left to file4read.
TEST(BufferFill, AReadInPlaceGivesWhatAReadGivesWithinOneBlock) {
    for (const int32_t block : {1024, 1536}) {
        SCOPED_TRACE(block);
        TempDir dir;
        env4 env;
        ASSERT_EQ(startBufferedEnv(&env, block, 2 * block, 12 * (2 * block - 2)), 0);
        const std::string path = dir.file("d");
        std::string bytes(size_t(6 * block + 300), '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 251);
        writeWhole(path, bytes);
        file4 data{};
        data.kind = file4kindData;
        ASSERT_EQ(file4open(&data, &env, path.c_str(), 1), 0);
        char first[4];
        ASSERT_EQ(file4read(&data, 0, first, 4), 4);  // the length is known from here on
        const std::string held = "held";
        ASSERT_EQ(file4write(&data, 2 * block + 8, held.data(), 4), 0);
        bytes.replace(size_t(2 * block + 8), 4, held);
        const int32_t length = int32_t(bytes.size());
        struct Case {
            int32_t pos, n;
            bool inPlace;
        };
        for (const Case c :
             {Case{0, 10, true}, Case{block - 10, 10, true}, Case{2 * block, 40, true},
              Case{5 * block + 7, 64, true}, Case{length - 4, 4, true}, Case{block - 5, 10, false},
              Case{length - 2, 4, false}, Case{3 * block, 0, false}}) {
            const auto* got = static_cast<const char*>(file4readInPlace(&data, c.pos, c.n));
            ASSERT_EQ(got != nullptr, c.inPlace) << c.pos << "+" << c.n;
            if (got != nullptr)
                EXPECT_EQ(std::string(got, size_t(c.n)), bytes.substr(size_t(c.pos), size_t(c.n)))
                    << c.pos;
        }
        ASSERT_EQ(file4close(&data), 0);
        EXPECT_EQ(readWhole(path), bytes);
        EXPECT_EQ(env4release(&env), 0);
    }
}
