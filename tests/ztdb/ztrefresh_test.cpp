/*
 * Tests refresh notices: how ZTRefreshItem orders and covers items, how ZTRefreshInfo keeps its
 * items sorted and merged, how it collapses a crowded file into one item, and how it looks items
 * up and hands out serial numbers. The helpers turn rows of four words into items and back, so
 * each case states its input and the expected list as plain arrays. Adding to a notice returns the
 * index where the item ended up. ZTRefreshedBaseClass receivers decide from a notice's serial and
 * file IDs whether to run their refresh.
 */
#include "ztdb/file/ztrefresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Row = std::array<uint32_t, 4>;  // file, record, sub, flags
constexpr uint32_t kNone = ZTRefreshInfo::kNone;
constexpr uint32_t kAny = ZTRefreshInfo::kAnyRecord;

// Reads the notice back in index order as rows, so the whole list, flags included, can be checked
// with one EXPECT_EQ.
std::vector<Row> rows(const ZTRefreshInfo& info) {
    std::vector<Row> out;
    for (uint32_t i = 0; i < info.count(); ++i) {
        const ZTRefreshItem* it = info.getItem(i);
        out.push_back({it->fileID, it->recordID, it->subID, it->flags});
    }
    return out;
}

ZTRefreshItem item(const Row& r) {
    return ZTRefreshItem{r[0], r[1], r[2], r[3]};
}

TEST(ZTRefreshItemTest, CompareIsUnsignedAndAZeroInTheArgumentMatchesTheRest) {
    struct Case {
        Row a, b;
        int expected;
    };
    // compare orders by file, then record, then sub, all as unsigned 32-bit values, and ignores
    // flags. At the first level where they differ, a zero record or sub in the argument matches
    // any value in the receiver. A zero on the receiver's side sorts before the argument's
    // non-zero value.
    const Case cases[] = {
        {{1, 5, 7, 0}, {1, 5, 7, 3}, 0},           // flags never count
        {{1, 5, 7, 0}, {2, 0, 0, 0}, -1},          // the file decides first
        {{0x80000000, 1, 1, 0}, {1, 9, 9, 0}, 1},  // unsigned, not signed
        {{0xFFFFFFFF, 1, 1, 0}, {0xFFFFFFFE, 1, 1, 0}, 1},
        {{1, 5, 7, 0}, {1, 0, 0, 0}, 0},   // a whole-file item covers the record
        {{1, 0, 0, 0}, {1, 5, 7, 0}, -1},  // ... but not the other way round
        {{1, 5, 7, 0}, {1, 5, 0, 0}, 0},   // a whole-record item covers the value
        {{1, 5, 0, 0}, {1, 5, 7, 0}, -1},
        {{1, 6, 0, 0}, {1, 5, 7, 0}, 1},
        {{1, 5, 0x80000000, 0}, {1, 5, 7, 0}, 1},
        {{1, 0xFFFFFFFD, 1, 0}, {1, 0xFFFFFFFC, 9, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        ZTRefreshItem a = item(c.a), b = item(c.b);
        // Each case checks all four predicates against one expected sign, so isGreater, isLess and
        // isEqual must agree with compare.
        EXPECT_EQ(a.compare(b), c.expected);
        EXPECT_EQ(a.isGreater(b), c.expected == 1);
        EXPECT_EQ(a.isLess(b), c.expected == -1);
        EXPECT_EQ(a.isEqual(b), c.expected == 0);
    }
}

TEST(ZTRefreshInfoTest, MergesAndSortsItems) {
    struct Case {
        const char* name;
        std::vector<Row> adds;
        std::vector<uint32_t> returned;
        std::vector<Row> expected;
    };
    // Each case lists the adds, the index each add returned and the final list. In "a whole file
    // replaces only its own file's items", the third add lands at 1 after the first file-10 item
    // and the fourth lands at 3 after file 20. The whole-file add returns 0 and folds flags 1 and
    // 2 into 3, while files 20 and 30 stay.
    const Case cases[] = {
        {"a whole record absorbs its values",
         {{10, 5, 7, 1}, {10, 5, 0, 2}},
         {0, 0},
         {{10, 5, 0, 3}}},
        {"a value ORs its flags into the whole record",
         {{10, 5, 0, 1}, {10, 5, 7, 2}},
         {0, 0},
         {{10, 5, 0, 3}}},
        {"a second whole record leaves the first as it is",
         {{10, 5, 0, 1}, {10, 5, 0, 2}},
         {0, 0},
         {{10, 5, 0, 1}}},
        {"a second whole file leaves the first as it is",
         {{10, 0, 0, 1}, {10, 0, 0, 2}},
         {0, 0},
         {{10, 0, 0, 1}}},
        {"a first whole file keeps its flags", {{10, 0, 0, 0}}, {0}, {{10, 0, 0, 0}}},
        {"the same item twice ORs the flags",
         {{10, 5, 7, 1}, {10, 5, 7, 2}},
         {0, 0},
         {{10, 5, 7, 3}}},
        {"finer items fold into a whole file",
         {{10, 0, 0, 1}, {10, 5, 7, 2}, {10, 5, 0, 2}},
         {0, 0, 0},
         {{10, 0, 0, 3}}},
        {"a whole file replaces only its own file's items",
         {{20, 1, 1, 1}, {10, 5, 7, 1}, {10, 6, 0, 2}, {30, 1, 0, 1}, {10, 0, 0, 0}},
         {0, 0, 1, 3, 0},
         {{10, 0, 0, 3}, {20, 1, 1, 1}, {30, 1, 0, 1}}},
        {"a whole record replaces only its own record's values",
         {{10, 4, 1, 1}, {10, 5, 7, 1}, {10, 5, 9, 1}, {10, 6, 1, 1}, {10, 5, 0, 0}},
         {0, 1, 2, 3, 1},
         {{10, 4, 1, 1}, {10, 5, 0, 3}, {10, 6, 1, 1}}},
        {"unsigned order, reserved IDs last",
         {{0xFFFFFFFF, 0xFFFFFFFD, 0, 1},
          {0x80000000, 1, 1, 1},
          {1, 0xFFFFFFFC, 0, 1},
          {1, 2, 0x80000000, 1},
          {1, 2, 3, 1}},
         {0, 0, 0, 0, 0},
         {{1, 2, 3, 1},
          {1, 2, 0x80000000, 1},
          {1, 0xFFFFFFFC, 0, 1},
          {0x80000000, 1, 1, 1},
          {0xFFFFFFFF, 0xFFFFFFFD, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTRefreshInfo info;
        std::vector<uint32_t> returned;
        // A fresh notice per case, so the returned indices count from an empty list.
        for (const Row& r : c.adds) returned.push_back(info.add(item(r)));
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(rows(info), c.expected);
    }
}

TEST(ZTRefreshInfoTest, ShortFormsAddTheSameItems) {
    ZTRefreshInfo info;
    EXPECT_EQ(info.addByID(3, 4, 5, 1), 0u);
    // The file-only form adds a whole-file item with flags 3; it sorts before file 3 and so
    // returns index 0.
    EXPECT_EQ(info.addByID(2), 0u);
    EXPECT_EQ(rows(info), (std::vector<Row>{{2, 0, 0, 3}, {3, 4, 5, 1}}));
}

// A notice with files 5 (150 items), 9 (100 items) and 7 in between (n items).
ZTRefreshInfo noticeWithFile7Items(uint32_t n) {
    // Files 5 and 9 go in first, so file 7's items are inserted between them: with n items, file 7
    // takes indices 150 to 149+n and file 9 follows.
    ZTRefreshInfo info;
    for (uint32_t r = 1; r <= 150; ++r) info.addByID(5, r, 1, 1);
    for (uint32_t r = 1; r <= 100; ++r) info.addByID(9, r, 1, 1);
    for (uint32_t r = 1; r <= n; ++r) info.addByID(7, r, 2, 1);
    return info;
}

TEST(ZTRefreshInfoTest, AFileOfMoreThan200ItemsCollapsesOnTheNextItem) {
    ZTRefreshInfo info = noticeWithFile7Items(200);
    // With 200 file-7 items at 150..349, last minus first is 199, below the threshold. The new
    // item is therefore inserted at 150+200 = 350, and the count becomes 150+201+100 = 451.
    EXPECT_EQ(info.addByID(7, 1000, 1, 1), 350u);  // the 201st stays an item of its own
    EXPECT_EQ(info.count(), 451u);

    struct Case {
        const char* name;
        Row next;
    };
    const Case cases[] = {
        {"a new record", {7, 2000, 3, 2}},
        {"an item already held", {7, 5, 2, 1}},
        {"a whole record", {7, 3000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 201 items, last minus first is 200. The next file-7 add, whether new, already held
        // or a whole record, collapses all of them into one whole-file item at 150 with flags 3,
        // leaving 150 + 1 + 100 = 251 items.
        ZTRefreshInfo collapsing = noticeWithFile7Items(201);
        ASSERT_EQ(collapsing.count(), 451u);
        EXPECT_EQ(collapsing.add(item(c.next)), 150u);
        ASSERT_EQ(collapsing.count(), 251u);
        EXPECT_EQ(rows(collapsing)[150], (Row{7, 0, 0, 3}));
        // The other files' items are untouched.
        EXPECT_EQ(collapsing.findByID(5), 0u);
        // findLastByID is given the file's first index as its start; file 5 still spans 0..149 and
        // file 9 moves to 151..250.
        EXPECT_EQ(collapsing.findLastByID(5, kAny, 0), 149u);
        EXPECT_EQ(collapsing.findByID(9), 151u);
        EXPECT_EQ(collapsing.findLastByID(9, kAny, 151), 250u);
        // Later items of the file merge into the whole-file item.
        EXPECT_EQ(collapsing.addByID(7, 4000, 1, 1), 150u);
        EXPECT_EQ(collapsing.count(), 251u);
    }
}

// Whatever is added, the notice stays sorted and merged and never loses a change: every item
// ever added is covered by one in the list.
TEST(ZTRefreshInfoTest, RandomAddsKeepTheInvariantsAndLoseNothing) {
    // The file and sub pools include 0, the top unsigned value and the sign bit. Sub 0 appears
    // twice, which makes whole-record items likelier.
    const uint32_t files[] = {1, 0xFFFFFFFF, 0, 2, 0x80000000};
    const uint32_t subs[] = {0, 0, 1, 2, 0x80000000, 0xFFFFFFFF};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Every third seed spreads one file over enough records to pass the collapse threshold
        // (a whole-file item of its own would take every later item in before that).
        bool wide = seed % 3 == 0;
        uint32_t fileRange = wide ? 1 : 5, recordRange = wide ? 400 : 6;
        ZTRefreshInfo info;
        std::vector<ZTRefreshItem> added;
        int collapses = 0;
        for (int step = 0; step < 1000; ++step) {
            // The top of the record range maps to 0xFFFFFFFD, so records also reach the high end
            // of unsigned order. In narrow seeds about one item in eight gets record 0, a
            // whole-file item.
            uint32_t record = 1 + rng() % recordRange;
            if (record == recordRange) record = 0xFFFFFFFD;
            ZTRefreshItem it{files[rng() % fileRange], !wide && rng() % 8 == 0 ? 0 : record,
                             subs[rng() % 6], uint32_t(rng() % 4)};
            uint32_t first = info.findByID(it.fileID);
            // The same check the notice applies: last minus first of at least 200 means the file
            // holds 201 or more items, so this add must collapse it.
            bool full = first != kNone && info.findLastByID(it.fileID, kAny, first) - first >= 200;
            uint32_t at = info.add(it);
            ASSERT_LT(at, info.count());
            // isEqual uses compare's covering rule, so the stored item may be a whole record or
            // whole file that covers the added one.
            ASSERT_TRUE(it.isEqual(*info.getItem(at)));
            added.push_back(it);
            if (full) {
                ++collapses;
                // After a collapse the file is a single item at the returned index, with record 0
                // and flags 3.
                ASSERT_EQ(info.findLastByID(it.fileID, kAny, at), at);
                ASSERT_EQ(info.getRecordID(at), 0u);
                ASSERT_EQ(info.getFlags(at), 3u);
            }

            for (uint32_t i = 1; i < info.count(); ++i) {
                const ZTRefreshItem& a = *info.getItem(i - 1);
                const ZTRefreshItem& b = *info.getItem(i);
                // Strictly increasing (file, record, sub) tuples prove the list is sorted and
                // holds no duplicates.
                ASSERT_LT(std::tie(a.fileID, a.recordID, a.subID),
                          std::tie(b.fileID, b.recordID, b.subID));
                // A whole item never shares its file or record with another item.
                if (a.fileID == b.fileID) {
                    ASSERT_TRUE(a.recordID != 0 && b.recordID != 0);
                    if (a.recordID == b.recordID) {
                        ASSERT_TRUE(a.subID != 0 && b.subID != 0);
                    }
                }
            }
        }
        if (wide) {
            // Wide seeds use only file 1 with 400 records, so 1000 adds must cross the threshold
            // at least once.
            EXPECT_GT(collapses, 0);
        }
        for (const ZTRefreshItem& it : added) {
            bool covered = false;
            // Coverage uses isEqual, the same rule as merging, so an item absorbed by a whole
            // record or whole file still counts as kept.
            for (uint32_t i = 0; i < info.count() && !covered; ++i)
                covered = it.isEqual(*info.getItem(i));
            ASSERT_TRUE(covered) << it.fileID << " " << it.recordID << " " << it.subID;
        }
    }
}

TEST(ZTRefreshInfoTest, FindAndFindLast) {
    ZTRefreshInfo info;
    for (const Row& r :
         std::vector<Row>{{1, 3, 1, 1}, {1, 3, 2, 1}, {1, 4, 0, 1}, {2, 0, 0, 3}, {4, 7, 1, 1}})
        info.add(item(r));
    ASSERT_EQ(info.count(), 5u);

    struct Case {
        uint32_t file, record, start, find, findLast;
    };
    // findByID searches forward from start for the file and, unless the record is kAny, for that
    // exact record; the whole-file item of file 2 does not match record 7. findLastByID answers
    // only when the item at start itself matches, then returns the last match. For example, file 1
    // record 4 from 0 gives kNone because index 0 holds record 3, while file 1 from 0 gives 2.
    const Case cases[] = {
        {1, kAny, 0, 0, 2},
        {1, 3, 0, 0, 1},
        {1, 3, 1, 1, 1},
        {1, 4, 0, 2, kNone},
        {1, 5, 0, kNone, kNone},
        {1, kAny, 3, kNone, kNone},
        {2, kAny, 0, 3, kNone},
        {2, 0, 3, 3, 3},
        {2, 7, 0, kNone, kNone},
        {3, kAny, 0, kNone, kNone},
        {4, 7, 0, 4, kNone},
        {4, kAny, 4, 4, 4},
        {4, kAny, 5, kNone, kNone},
        {4, kAny, kNone, kNone, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << "/" << c.record << " from " << c.start);
        EXPECT_EQ(info.findByID(c.file, c.record, c.start), c.find);
        EXPECT_EQ(info.findLastByID(c.file, c.record, c.start), c.findLast);
    }

    for (uint32_t past : {5u, 6u, kNone}) {
        // Any index from count() upward, kNone included, gives a null item and kNone from every
        // getter.
        EXPECT_EQ(info.getItem(past), nullptr);
        EXPECT_EQ(info.getFileID(past), kNone);
        EXPECT_EQ(info.getRecordID(past), kNone);
        EXPECT_EQ(info.getSubID(past), kNone);
        EXPECT_EQ(info.getFlags(past), kNone);
    }
    EXPECT_EQ(info.getFileID(4), 4u);
    EXPECT_EQ(info.getRecordID(4), 7u);
    EXPECT_EQ(info.getSubID(4), 1u);
    EXPECT_EQ(info.getFlags(3), 3u);
}

TEST(ZTRefreshInfoTest, SerialsResetAndAssign) {
    ZTRefreshInfo a, b;
    // A default-constructed notice gets a non-zero serial, and b, made after a, gets a larger one;
    // the constructor argument sets the serial directly.
    EXPECT_NE(a.getSerial(), 0u);
    EXPECT_GT(b.getSerial(), a.getSerial());
    EXPECT_EQ(ZTRefreshInfo(42).getSerial(), 42u);

    a.addByID(1, 2, 3, 1);
    a.addByID(1, 2, 4, 2);
    uint32_t old = a.getSerial();
    a.reset();
    EXPECT_EQ(a.count(), 0u);
    // reset empties the list and draws a new, larger serial, so receivers treat the reused notice
    // as new; reset(77) sets the serial instead.
    EXPECT_GT(a.getSerial(), old);
    a.reset(77);
    EXPECT_EQ(a.getSerial(), 77u);

    b.addByID(5, 6, 0, 1);
    b.addByID(3);
    a.addByID(9, 9, 9, 1);
    // Assignment copies both the items and the serial, so a receiver that has seen b also counts a
    // as seen.
    a = b;
    EXPECT_EQ(a.getSerial(), b.getSerial());
    EXPECT_EQ(rows(a), rows(b));
    const ZTRefreshInfo& self = a;
    a = self;  // must not empty itself
    EXPECT_EQ(rows(a), rows(b));
    EXPECT_EQ(ZTRefreshInfo(b).getSerial(), b.getSerial());
}

TEST(ZTRefreshInfoTest, SerialsFromSeveralThreadsAreDistinct) {
    constexpr int kThreads = 4, kEach = 20000;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            // Each thread builds 20000 notices; sorting all 80000 serials and finding no equal
            // neighbours shows no two were alike.
            for (int i = 0; i < kEach; ++i) got[t].push_back(ZTRefreshInfo().getSerial());
        });
    for (std::thread& th : threads) th.join();
    std::vector<uint32_t> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_NE(all.front(), 0u);
}

class CountingReceiver : public ZTRefreshedBaseClass {
  public:
    // The file goes through setFileByID, and 0 makes the receiver take notices of any file.
    explicit CountingReceiver(uint32_t fileID = 0) { setFileByID(fileID); }
    int calls = 0;
    ZTRefreshInfo* lastInfo = nullptr;
    void* lastArg = nullptr;

    int refresh(ZTRefreshInfo* info, void* arg) override {
        ++calls;
        lastInfo = info;
        lastArg = arg;
        // Returning 7 tells the tests that refresh ran, since dispatchRefresh answers 0 whenever
        // it skips a notice.
        return 7;
    }
};

TEST(ZTRefreshedBaseClassTest, ActsOnANoticeOnce) {
    CountingReceiver r;
    ZTRefreshInfo notice;
    int tag = 0;
    EXPECT_EQ(r.dispatchRefresh(&notice, &tag), 7);
    EXPECT_EQ(r.lastInfo, &notice);
    EXPECT_EQ(r.lastArg, &tag);
    // The second dispatch of the same notice is skipped because its serial is remembered; a null
    // notice is skipped as well.
    EXPECT_EQ(r.dispatchRefresh(&notice, &tag), 0);
    EXPECT_EQ(r.calls, 1);

    EXPECT_EQ(r.dispatchRefresh(nullptr, nullptr), 0);
    EXPECT_EQ(r.calls, 1);

    ZTRefreshedBaseClass plain;
    ZTRefreshInfo other;
    // acceptRefresh alone records the serial: it answers true the first time and false after that.
    EXPECT_TRUE(plain.acceptRefresh(&other));
    EXPECT_FALSE(plain.acceptRefresh(&other));
    other.reset();  // a reused notice is new again
    // After reset the notice carries a new serial, so it is accepted and remembered. The base
    // refresh answers 0 here, and acceptRefresh then refuses the notice.
    EXPECT_EQ(plain.dispatchRefresh(&other, nullptr), 0);
    EXPECT_FALSE(plain.acceptRefresh(&other));
}

TEST(ZTRefreshedBaseClassTest, RemembersTheLastFiveSerials) {
    CountingReceiver r;
    std::vector<ZTRefreshInfo> notices(7);
    for (int i = 0; i < 5; ++i) r.dispatchRefresh(&notices[i], nullptr);
    EXPECT_EQ(r.calls, 5);
    // All five serials are still remembered.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.dispatchRefresh(&notices[i], nullptr), 0);
    EXPECT_EQ(r.calls, 5);

    r.dispatchRefresh(&notices[5], nullptr);  // the sixth pushes the first out
    EXPECT_EQ(r.calls, 6);
    // notices[0] dropped out of the ring when notices[5] came in, so it runs again and in turn
    // pushes out notices[1].
    EXPECT_EQ(r.dispatchRefresh(&notices[0], nullptr), 7);
    EXPECT_EQ(r.calls, 7);
    EXPECT_EQ(r.dispatchRefresh(&notices[5], nullptr), 0);
    EXPECT_EQ(r.calls, 7);
}

TEST(ZTRefreshedBaseClassTest, AReceiverWithAFileIgnoresOtherFilesWithoutRememberingThem) {
    CountingReceiver withFile(7), withoutFile;
    ZTRefreshInfo empty, other, mine;
    other.addByID(8, 1, 0, 1);
    // other holds items of file 8 and file 0xFFFFFFFF only. A receiver of file 7 refuses it, and
    // refuses an empty notice too, while the receiver without a file takes both.
    other.addByID(0xFFFFFFFF, 0xFFFFFFFD, 0, 0);
    mine.addByID(8, 1, 0, 1);
    mine.addByID(7, 3, 4, 1);

    EXPECT_EQ(withoutFile.dispatchRefresh(&empty, nullptr), 7);
    EXPECT_EQ(withoutFile.dispatchRefresh(&other, nullptr), 7);
    EXPECT_EQ(withFile.dispatchRefresh(&empty, nullptr), 0);
    EXPECT_EQ(withFile.dispatchRefresh(&other, nullptr), 0);
    EXPECT_EQ(withFile.calls, 0);

    // Refused notices take no place in the ring: the one accepted before them is still seen...
    EXPECT_EQ(withFile.dispatchRefresh(&mine, nullptr), 7);
    std::vector<ZTRefreshInfo> others(6);
    for (ZTRefreshInfo& o : others) {
        o.addByID(8);
        // If refusals were remembered, these six file-8 notices would push mine out of the
        // five-slot ring.
        withFile.dispatchRefresh(&o, nullptr);
    }
    EXPECT_EQ(withFile.dispatchRefresh(&mine, nullptr), 0);
    // ...and a refused one is taken once it concerns the file.
    other.addByID(7);
    EXPECT_EQ(withFile.dispatchRefresh(&other, nullptr), 7);
    EXPECT_EQ(withFile.calls, 2);
}

TEST(ZTRefreshedBaseClassTest, SetFileForgetsSerialsSetFileIDAndCopiesKeepThem) {
    CountingReceiver r(7);
    ZTRefreshInfo notice;
    notice.addByID(7);
    notice.addByID(9);
    ASSERT_EQ(r.dispatchRefresh(&notice, nullptr), 7);

    CountingReceiver copy(1);
    // Assignment copies the file ID and the remembered serials, so the copy skips the notice that
    // r already handled.
    copy = r;
    EXPECT_EQ(copy.getFileID(), 7u);
    EXPECT_EQ(copy.dispatchRefresh(&notice, nullptr), 0);

    // setFileID changes the file but keeps the serials, so the notice, which also holds file 9, is
    // still skipped. setFileByID clears them, and the notice runs again.
    r.setFileID(9);
    EXPECT_EQ(r.getFileID(), 9u);
    EXPECT_EQ(r.dispatchRefresh(&notice, nullptr), 0);
    r.setFileByID(9);
    EXPECT_EQ(r.dispatchRefresh(&notice, nullptr), 7);
    // setFileByID(0) clears the serials again and makes the receiver take any notice.
    r.setFileByID(0);
    EXPECT_EQ(r.getFileID(), 0u);
    EXPECT_EQ(r.dispatchRefresh(&notice, nullptr), 7);
}

}  // namespace
