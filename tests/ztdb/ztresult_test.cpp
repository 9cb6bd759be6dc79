// Result descriptions: queries, lists, marks and the transfer block, sound and damaged.
#include "ztdb/search/ztresult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xbase/temp_dir.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"

namespace {

// Copies the array's size entries, starting at data.
std::vector<uint32_t> toVector(const ZTArray<uint32_t>& a) {
    return std::vector<uint32_t>(a.data, a.data + a.size);
}

// Appends in order, so duplicates and order reach the call under test as written.
ZTArray<uint32_t> toArray(const std::vector<uint32_t>& v) {
    ZTArray<uint32_t> a;
    for (uint32_t x : v) a.append(x);
    return a;
}

// Every member, so that "unchanged" compares all of them.
struct Snapshot {
    ZTFile* file;
    std::string text;
    uint32_t sorting, set, first;
    bool option, explicitList, allMarked, adopt;
    std::vector<uint32_t> queryIDs, ids, marks, spare;

    // Reads every getter. The ID list goes into ids when it is explicit and into spare otherwise,
    // because getIDList returns the spare list while no explicit list is set.
    explicit Snapshot(ZTResult& r)
        : file(r.getFile()),
          text(r.getText()),
          sorting(r.getSortingField()),
          set(r.getSetMember()),
          first(r.getSetFirstField()),
          option(r.getOption()),
          explicitList(r.hasIDList()),
          allMarked(r.isAllMarked()),
          adopt(r.isAdoptingLists()),
          queryIDs(toVector(r.getQueryIDs())),
          marks(toVector(r.getMarks())) {
        bool wasExplicit = r.hasIDList();
        ids = wasExplicit ? toVector(*r.getIDList()) : std::vector<uint32_t>{};
        if (!wasExplicit) spare = toVector(*r.getIDList());
    }
    // Defaulted equality compares every member, the file pointer included.
    bool operator==(const Snapshot&) const = default;
};

class ZTResultTest : public ::testing::Test {
  protected:
    TempDir dir;
    ZTFile file{dir.file("Notes").c_str()};
    // The two names differ only in letter case, and AnotherDatabasesBlockIsRefused relies on them
    // being separate databases.
    ZTFile other{dir.file("notes").c_str()};

    // A result with every member away from its default.
    void fill(ZTResult& r) {
        ZTArray<uint32_t> sets = toArray({1002, 1004});
        // Sorting field 1001, set member 1002, first field 1003, option on and two query set IDs,
        // so every query member differs from a fresh result.
        r.setQuery("(1001)caf\xE9 (12)", 1001, 1002, 1003, true, &sets);
        ZTArray<uint32_t> ids = toArray({1010, 1011, 1012, 1013});
        r.setIDList(&ids);
        // Marks 1011 and 1012: two IDs, running from the start ID toward the list's end.
        r.markRange(1011, 2);
    }

    std::vector<unsigned char> blockOf(const ZTResult& r, const std::string& extra) {
        // Writes into growable memory; release hands the written bytes back as a vector.
        ZTGlobalMem mem(ZTResult::kBlockGrowStep);
        EXPECT_TRUE(r.writeGlobalMem(&mem, extra.data(), uint32_t(extra.size())));
        return mem.release();
    }
};

TEST_F(ZTResultTest, AFreshResultIsEmptyAndNotAWholeSet) {
    ZTResult r(&file, false);
    EXPECT_TRUE(r.isValid());
    EXPECT_STREQ(r.getText(), "");
    EXPECT_EQ(r.getSortingField() + r.getSetMember() + r.getSetFirstField(), 0u);
    EXPECT_FALSE(r.getOption() || r.hasIDList() || r.hasMarks() || r.isWholeSet());
    EXPECT_EQ(r.getIDList()->size + r.getQueryIDs().size + r.getMarkCount(), 0u);
    // A default-constructed result has no file and is not valid.
    EXPECT_FALSE(ZTResult().isValid());
}

TEST_F(ZTResultTest, WholeSetNeedsTheSetInItsOwnOrderAndNothingElse) {
    ZTArray<uint32_t> sets = toArray({7});
    struct Case {
        const char* text;
        uint32_t sorting;
        uint32_t set;
        bool option;
        const ZTArray<uint32_t>* sets;
        bool whole;
    } cases[] = {
        {"", 0, 12, false, nullptr, true},   {"", 30, 12, false, nullptr, true},
        {"", 31, 12, false, nullptr, false}, {"", 0, 12, true, nullptr, false},
        {"", 0, 12, false, &sets, false},    {"x", 0, 12, false, nullptr, false},
        {"", 0, 0, false, nullptr, false},
    };
    // A whole set needs empty text, no option, no query set list, a non-zero set member, and a
    // sorting field of 0 or the set's first field. The first case holds all of these, and each
    // other case breaks one. The first field is 30 whenever a set is given, so sorting field 30
    // passes and 31 fails.
    for (const Case& c : cases) {
        ZTResult r(&file, false);
        r.setQuery(c.text, c.sorting, c.set, c.set ? 30 : 0, c.option, c.sets);
        EXPECT_EQ(r.isWholeSet(), c.whole) << c.text << " " << c.sorting << " " << c.set;
    }

    ZTSet fields(&file, 12);
    fields.insert(30, 0);
    fields.insert(31, 1);
    ZTResult r(&file, false);
    // This overload takes set member 12 and first field 30 from the ZTSet. An empty set gives
    // first field 0, and a null set clears both.
    r.setQuery("", 30, &fields, false, nullptr);
    EXPECT_EQ(r.getSetMember(), 12u);
    EXPECT_EQ(r.getSetFirstField(), 30u);
    EXPECT_TRUE(r.isWholeSet());
    ZTSet empty(&file, 13);
    r.setQuery("", 0, &empty, false, nullptr);
    EXPECT_EQ(r.getSetFirstField(), 0u);
    r.setQuery("", 5, static_cast<const ZTSet*>(nullptr), false, nullptr);
    EXPECT_EQ(r.getSetMember() + r.getSetFirstField(), 0u);
}

TEST_F(ZTResultTest, ListsAreAdoptedOrKeptOnceAndOwned) {
    for (bool adopt : {false, true}) {
        ZTResult r(&file, adopt);
        {
            ZTArray<uint32_t> ids = toArray({5, 3, 5, 7});
            r.setIDList(&ids);
        }  // the caller's array is gone: the result keeps its own
        std::vector<uint32_t> want =
            adopt ? std::vector<uint32_t>{5, 3, 5, 7} : std::vector<uint32_t>{5, 3, 7};
        EXPECT_EQ(toVector(*r.getIDList()), want) << adopt;
        EXPECT_EQ(r.getIDCount(), want.size());
        EXPECT_EQ(r.getListID(1), 3u);
        // An index equal to the count lies past the end and reads as ID 0.
        EXPECT_EQ(r.getListID(uint32_t(want.size())), 0u);
    }
}

TEST_F(ZTResultTest, AStoredListIsNotExplicitAndTheSpareListIsLeftAlone) {
    ZTResult r(&file, false);
    r.getIDList()->append(900);  // not explicit: this is the spare list
    ZTArray<uint32_t> ids = toArray({5, 3});
    // storeIDList keeps the list for marking without setting the explicit flag. The count and
    // getListID therefore read as empty, while getIDList still returns the spare list holding 900.
    r.storeIDList(&ids);
    EXPECT_FALSE(r.hasIDList());
    EXPECT_EQ(r.getIDCount(), 0u);
    EXPECT_EQ(r.getListID(0), 0u);
    EXPECT_EQ(toVector(*r.getIDList()), std::vector<uint32_t>{900});
    r.markRange(3, 1);  // marks read the stored list as well
    EXPECT_EQ(toVector(r.getMarks()), std::vector<uint32_t>{3});

    r.setIDList(&ids);
    EXPECT_TRUE(r.hasIDList());
    r.setIDList(nullptr);
    EXPECT_FALSE(r.hasIDList());
    // Clearing the explicit list leaves the spare list with its one entry.
    EXPECT_EQ(r.getIDList()->size, 1u);

    ZTResult copy(nullptr, false);
    copy.getIDList()->append(901);
    fill(r);
    // copy takes r's members but keeps its own spare list, and reset keeps r's, so once the
    // explicit lists are cleared each shows its own spare.
    copy.copy(r);
    r.reset(&file, false);
    copy.setIDList(nullptr);
    EXPECT_EQ(toVector(*copy.getIDList()), std::vector<uint32_t>{901});
    EXPECT_EQ(toVector(*r.getIDList()), std::vector<uint32_t>{900});
}

TEST_F(ZTResultTest, MarkRangeRunsFromTheStartIDToTheListEnd) {
    struct Case {
        uint32_t start, count;
        std::vector<uint32_t> marks;
    } cases[] = {
        {3, 10, {3, 7}}, {5, 2, {5, 3}}, {4, 1, {}}, {3, 0, {}}, {0, 5, {}}, {7, 0xFFFFFFFFu, {7}},
    };
    // With the list {5,3,7}, markRange finds the start ID and marks up to count IDs from there to
    // the end: start 3 with count 10 gives {3,7}. Start 4 is absent, and start 0 or count 0 marks
    // nothing. Count 0xFFFFFFFF stops at the list end.
    ZTResult r(&file, false);
    ZTArray<uint32_t> ids = toArray({5, 3, 7});
    r.setIDList(&ids);
    for (const Case& c : cases) {
        r.clearMarks(true);
        r.markRange(c.start, c.count);
        EXPECT_EQ(toVector(r.getMarks()), c.marks) << c.start << " " << c.count;
        EXPECT_FALSE(r.isAllMarked());
        // getMarkedID past the last mark reads as 0.
        EXPECT_EQ(r.getMarkedID(uint32_t(c.marks.size())), 0u);
    }
    r.clearMarks(true);
    // clearMarks(true) leaves hasMarks true even though no ID is marked.
    EXPECT_TRUE(r.hasMarks());
}

TEST_F(ZTResultTest, CopyAndTransferCarryEveryMember) {
    ZTResult source(&file, true);
    fill(source);

    ZTResult copied(nullptr, false);
    // copied starts without a file, so equal snapshots also show that the file pointer is copied.
    copied.copy(source);
    EXPECT_EQ(Snapshot(copied), Snapshot(source));

    std::string extra("\x01\x00\x02", 3);
    std::vector<unsigned char> block = blockOf(source, extra);
    ZTStr path;
    ZTGlobalMem mem;
    mem.attach(block.data(), uint32_t(block.size()));
    // readGlobalMemPath reads only the leading path, which is the source file's full path.
    ASSERT_TRUE(ZTResult::readGlobalMemPath(&mem, &path));
    EXPECT_STREQ(path.text, file.getFullPath());

    ZTResult read(nullptr, false);
    read.getIDList()->append(77);
    char got[3] = {};
    ASSERT_TRUE(read.readGlobalMem(&mem, &file, got, 3));
    EXPECT_EQ(std::string(got, 3), extra);
    Snapshot want(source);
    EXPECT_EQ(Snapshot(read), want);
    // The extra bytes came back in got, and clearing the read list shows the spare list still
    // holds 77.
    read.setIDList(nullptr);
    EXPECT_EQ(toVector(*read.getIDList()), std::vector<uint32_t>{77});

    // The same block read again (the reader starts at its first byte), without the extra bytes.
    ZTResult again(nullptr, false);
    ASSERT_TRUE(again.readGlobalMem(&mem, &file, nullptr, 0));
    EXPECT_EQ(Snapshot(again), want);

    // Flags written as any non-zero word read as set.
    ZTResult plain(&file, false);
    std::vector<unsigned char> flagged = blockOf(plain, "");
    // A result with empty text is laid out as the path, its terminator, the empty text's
    // terminator and three 4-byte words. Option, explicit and all-marked follow, each as a
    // little-endian 4-byte word.
    size_t flagsAt = std::string(file.getFullPath()).size() + 1 + 1 + 12;
    flagged[flagsAt] = 0xFF;          // option
    flagged[flagsAt + 4 + 3] = 0x80;  // explicit, its high byte
    flagged[flagsAt + 8 + 1] = 0x01;  // all marked
    mem.attach(flagged.data(), uint32_t(flagged.size()));
    ASSERT_TRUE(again.readGlobalMem(&mem, &file, nullptr, 0));
    EXPECT_TRUE(again.getOption());
    EXPECT_TRUE(again.hasIDList());
    EXPECT_TRUE(again.isAllMarked());
    // The adopt flag is not among the bytes changed, so plain's false comes back.
    EXPECT_FALSE(again.isAdoptingLists());
}

TEST_F(ZTResultTest, AnotherDatabasesBlockIsRefused) {
    ZTResult source(&file, false);
    fill(source);
    ZTResult target(&other, false);
    fill(target);
    target.markRange(1013, 1);
    Snapshot before(target);

    ZTGlobalMem mem;
    std::vector<unsigned char> block = blockOf(source, "");
    mem.attach(block.data(), uint32_t(block.size()));
    // "Notes" and "notes" are two databases on this system.
    EXPECT_FALSE(target.readGlobalMem(&mem, &other, nullptr, 0));
    EXPECT_EQ(Snapshot(target), before);
    ZTFile unnamed;
    // A file with no name and a null file are refused too, and the target stays unchanged.
    EXPECT_FALSE(target.readGlobalMem(&mem, &unnamed, nullptr, 0));
    EXPECT_FALSE(target.readGlobalMem(&mem, nullptr, nullptr, 0));
    EXPECT_EQ(Snapshot(target), before);

    // A path written with a table's extension still names the database.
    std::string withExtension = std::string(file.getFullPath()) + ".zt2";
    std::vector<unsigned char> renamed(withExtension.begin(), withExtension.end());
    size_t pathLength = std::string(file.getFullPath()).size();
    // The path bytes are replaced by the longer path; the rest of the block, from the path's
    // terminator on, follows unchanged.
    renamed.insert(renamed.end(), block.begin() + long(pathLength), block.end());
    mem.attach(renamed.data(), uint32_t(renamed.size()));
    EXPECT_TRUE(target.readGlobalMem(&mem, &file, nullptr, 0));
    EXPECT_EQ(target.getFile(), &file);
}

TEST_F(ZTResultTest, ADamagedBlockIsRefusedWithNothingChanged) {
    ZTResult source(&file, false);
    fill(source);
    const std::string extra = "XY";
    std::vector<unsigned char> good = blockOf(source, extra);
    size_t pathEnd = std::string(file.getFullPath()).size();
    // listsAt lies past the text's terminator and seven 4-byte words. It starts with the query set
    // count and its two IDs, then the ID list's count and four IDs, then the mark count.
    size_t listsAt = pathEnd + 1 + std::string(source.getText()).size() + 1 + 7 * 4;

    auto setWord = [](std::vector<unsigned char>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::vector<std::vector<unsigned char>> damaged;
    for (size_t n = 0; n < good.size(); ++n)  // every truncation, extra bytes included
        damaged.emplace_back(good.begin(), good.begin() + long(n));
    // Each count is too large for the bytes that follow, ranging from 3 against 2 stored up to
    // 0xFFFFFFFF; 0x40000000 and 0xFFFFFFFF times 4 do not fit in 32 bits.
    for (uint32_t count : {3u, 1000u, 0x40000000u, 0xFFFFFFFFu}) {
        std::vector<unsigned char> b = good;
        setWord(b, listsAt, count);  // query set IDs: 2 stored
        damaged.push_back(b);
        b = good;
        // Skips the query set count and its 2 IDs and the ID list count and its 4 IDs, landing on
        // the mark count.
        setWord(b, listsAt + (1 + 2) * 4 + (1 + 4) * 4, count);  // marks: 2 stored
        damaged.push_back(b);
    }
    // A path with no terminator at all.
    std::vector<unsigned char> noTerminator(good.begin(), good.begin() + long(pathEnd));
    damaged.push_back(noTerminator);

    // target holds its own list and marks, so any partial read would show in the snapshot.
    ZTResult target(&file, true);
    ZTArray<uint32_t> ids = toArray({1, 2, 2});
    target.setIDList(&ids);
    target.markRange(2, 2);
    Snapshot before(target);
    for (const std::vector<unsigned char>& b : damaged) {
        ZTGlobalMem mem;
        mem.attach(b.data(), uint32_t(b.size()));
        char out[2] = {'-', '-'};
        EXPECT_FALSE(target.readGlobalMem(&mem, &file, out, 2)) << b.size();
        EXPECT_EQ(Snapshot(target), before) << b.size();
        // The extra-bytes buffer is left untouched on refusal.
        EXPECT_EQ(std::string(out, 2), "--");
    }

    // Asking for more extra bytes than were written reads past the block.
    ZTGlobalMem mem;
    mem.attach(good.data(), uint32_t(good.size()));
    char out[3] = {};
    EXPECT_FALSE(target.readGlobalMem(&mem, &file, out, 3));
    EXPECT_EQ(Snapshot(target), before);
    // Asking for exactly the two bytes written succeeds.
    EXPECT_TRUE(target.readGlobalMem(&mem, &file, out, 2));
}

TEST_F(ZTResultTest, ResultWithoutFileWritesNothing) {
    ZTResult r(nullptr, false);
    ZTGlobalMem mem(16);
    // Without a file the write fails and leaves the memory empty, so no path can be read from it
    // afterwards.
    EXPECT_FALSE(r.writeGlobalMem(&mem, "x", 1));
    EXPECT_EQ(mem.filled(), 0u);
    ZTStr path;
    EXPECT_FALSE(ZTResult::readGlobalMemPath(&mem, &path));
}

}  // namespace
