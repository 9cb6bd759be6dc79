// Read brackets: a walk that fails under another's change is started again after the buffers
// are dropped; a walk that meets a damaged index gives up at once.
#include <gtest/gtest.h>

#include <cstdio>

#include "xbase/index/tag4.h"
#include "ztdb/rows/ztrec.h"
#include "ztfile_helpers.h"

namespace {

TEST(ZTFileReads, ABracketRecoversAnError) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, true), 3u);
    EXPECT_FALSE(file.recoverRead());  // outside a bracket nothing is recovered
    file.beginRead();
    file.beginRead();
    EXPECT_EQ(file.getReadDepth(), 2);
    EXPECT_FALSE(file.recoverRead());            // no error: a real end
    (void)error4setCode(file.getEnv(), e4read);  // a walk failed under a change
    EXPECT_TRUE(file.recoverRead());
    EXPECT_EQ(error4code(file.getEnv()), 0);
    table4* t = file.getRowTable();
    ASSERT_NE(table4selectTag(t, file.getRowTag(2)), nullptr);
    EXPECT_EQ(table4goTop(t), 0);                // the walk starts again and succeeds
    (void)error4setCode(file.getEnv(), e4read);  // a walk failed under a change
    file.endRead();
    EXPECT_NE(error4code(file.getEnv()), 0);  // kept until the outermost bracket ends
    file.endRead();
    EXPECT_EQ(error4code(file.getEnv()), 0);
    EXPECT_EQ(file.getReadDepth(), 0);

    ZTFile exclusive(base.c_str());
    file.close();
    ASSERT_EQ(exclusive.open(7, true), 7u);
    exclusive.beginRead();
    EXPECT_EQ(exclusive.getReadDepth(), 0);
    (void)error4setCode(exclusive.getEnv(), e4read);
    EXPECT_FALSE(exclusive.recoverRead());
    exclusive.endRead();
}

// A damaged node fails the read at once, whether the reader holds the lock (it reads as the
// disk holds it) or not (no write moved the change sequence while it read the node again):
// the database says it is damaged, and no read is started again.
TEST(ZTFileReads, AReaderOfADamagedIndexGivesUpAtOnce) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    index4checkReport index;
    ASSERT_EQ(index4checkFile((base + ".IX").c_str(), &index), 0);
    uint32_t root = 0;
    for (const index4checkTag& tag : index.tags)
        if (tag.name == "ZTW2") root = tag.header.root;
    ASSERT_NE(root, 0u);
    std::FILE* f = std::fopen((base + ".IX").c_str(), "r+b");
    std::fseek(f, long(root) + 12, SEEK_SET);
    for (int i = 0; i < 400; ++i) std::fputc(0xA5, f);
    std::fclose(f);

    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "without the lock");
        ZTFile file(base.c_str());
        // The open's own check of the next-ID counter may meet the damage first.
        ASSERT_EQ(file.open(3, true) & ~kOpenDamaged, 3u);
        if (locked) {
            ASSERT_TRUE(file.lock(false));
        }
        const int64_t retries = tag4retryCount(), restarts = ZTFile::readRestartCount();
        ZTRec rec(&file);
        EXPECT_EQ(rec.goFirst(), -1);
        EXPECT_LE(tag4retryCount() - retries, 1);
        EXPECT_EQ(ZTFile::readRestartCount() - restarts, 0);
        EXPECT_TRUE(file.isDamaged());
        EXPECT_EQ(file.getOpenMode() & kOpenDamaged, kOpenDamaged);
        EXPECT_EQ(error4code(file.getEnv()), 0);
        if (locked) {
            EXPECT_TRUE(file.unlock());
        }
    }
}

}  // namespace
