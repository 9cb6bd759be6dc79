// Reads without the lock of a database whose rows or chunks are damaged: a row that its index
// entry or its flag byte contradicts, a row keyed otherwise than its value's text, a chunk that
// its entry contradicts, a chain with a gap: the read fails and the database says it is
// damaged, rather than giving another value. Sound databases (both date orders, dates, numbers,
// links, packed and long values, leftovers of shortened values) read whole without the flag.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "support/dbcheck.h"
#include "support/dbdamage.h"
#include "xbase/temp_dir.h"
#include "ztdb/rows/ztrec.h"

namespace {

// Every row in record order with the text of its value: "record.type.position=text;", and
// whether a read failed.
struct Walk {
    std::string rows;
    bool failed = false;
};

Walk readEverything(ZTFile& file) {
    Walk out;
    ZTRec rec(&file);
    ZTStr text;
    int r = rec.goFirst();
    for (int left = 1000; r >= 0 && left > 0; --left, r = rec.skip(1)) {
        if (rec.recordID == 0) continue;  // free rows
        text.clear();
        if (rec.valueID != 0 && !rec.readChain(rec.valueID, &text)) out.failed = true;
        out.rows += std::to_string(rec.recordID) + "." + std::to_string(rec.typeID) + "." +
                    std::to_string(rec.position) + "=" + text.text + ";";
    }
    if (rec.readFailed()) out.failed = true;
    return out;
}

// The rows of records 1 to 20,000 (more than any fixture holds) from one walk of the record tag.
bool readFirstRecordsRows(ZTRec& rec, std::vector<ZTRecordRow>* rows, std::string* keys) {
    std::vector<uint32_t> ids(20000);
    std::iota(ids.begin(), ids.end(), 1u);
    return rec.readRecordRows(ids.data(), ids.size(), 1u << 20, rows, keys);
}

// The same from one walk of the record tag (readRecordRows, readRowChain), for every record
// from 1 on; failed when the walk or a value would not read that way.
Walk readByRun(ZTFile& file) {
    Walk out;
    ZTRec rec(&file);
    std::vector<ZTRecordRow> rows;
    std::string keys;
    if (!readFirstRecordsRows(rec, &rows, &keys)) {
        out.failed = true;
        return out;
    }
    const size_t lenKey = size_t(file.getLenKey());
    EXPECT_EQ(keys.size(), rows.size() * lenKey);
    ZTStr text;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ZTRecordRow& row = rows[i];
        text.clear();
        if (row.valueID != 0 && !rec.readRowChain(row.valueID, keys.data() + i * lenKey, &text))
            out.failed = true;
        out.rows += std::to_string(row.recordID) + "." + std::to_string(row.typeID) + "." +
                    std::to_string(row.position) + "=" + text.text + ";";
    }
    return out;
}

// The same rows with each value read into a kept string, in one read bracket as an export
// reads a chunk of records (readRowValue): failed when any would not read so. cold: the data
// blocks held are dropped before each value, so that each is read in afresh.
Walk readByValues(ZTFile& file, bool cold = false) {
    Walk out;
    ZTRec rec(&file);
    std::vector<ZTRecordRow> rows;
    std::string keys;
    if (!readFirstRecordsRows(rec, &rows, &keys)) {
        out.failed = true;
        return out;
    }
    const size_t lenKey = size_t(file.getLenKey());
    readOneVersion(&file, [&] {
        out = Walk{};
        std::string text = "left from before";
        for (size_t i = 0; i < rows.size(); ++i) {
            const ZTRecordRow& row = rows[i];
            text.clear();
            if (cold) file.dropDataBuffers();
            if (row.valueID != 0 && !rec.readRowValue(row.valueID, keys.data() + i * lenKey, &text))
                out.failed = true;
            out.rows += std::to_string(row.recordID) + "." + std::to_string(row.typeID) + "." +
                        std::to_string(row.position) + "=" + text + ";";
        }
        return 0;
    });
    return out;
}

// Opens shared, as the windows do, and reads every row and value.
Walk openAndRead(const std::string& base, bool* damaged) {
    ZTFile file(base.c_str());
    EXPECT_EQ(file.open(3, true) & kOpenUsable, kOpenUsable);
    Walk w = readEverything(file);
    *damaged = file.isDamaged();
    return w;
}

TEST(DamagedRowReads, ASoundDatabaseReadsWholeWithoutTheFlag) {
    for (bool dayFirst : {false, true}) {
        SCOPED_TRACE(dayFirst ? "day first" : "month first");
        TempDir dir;
        dbcheck::Sound sound(dayFirst);
        const std::string base = dir.file("db");
        ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
        bool damaged = true;
        const Walk w = openAndRead(base, &damaged);
        EXPECT_FALSE(w.failed);
        EXPECT_FALSE(damaged);
        EXPECT_NE(w.rows.find("=Paris;"), std::string::npos) << w.rows;
        EXPECT_NE(w.rows.find("=packed text, packed well;"), std::string::npos) << w.rows;
        EXPECT_NE(w.rows.find(std::string(75, 'w') + " and more;"), std::string::npos) << w.rows;
        // One walk of the record tag reads the same rows and values.
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, true) & kOpenUsable, kOpenUsable);
        const Walk run = readByRun(file);
        EXPECT_FALSE(run.failed);
        EXPECT_EQ(run.rows, w.rows);
        EXPECT_FALSE(file.isDamaged());
        // And into kept strings, on a handle that has learned where the chains lie and on a
        // fresh one, with the blocks held or each read in afresh.
        for (const bool fresh : {false, true}) {
            for (const bool cold : {false, true}) {
                ZTFile other(base.c_str());
                ASSERT_EQ(other.open(3, true) & kOpenUsable, kOpenUsable);
                const Walk values = readByValues(fresh ? other : file, cold);
                EXPECT_FALSE(values.failed) << fresh << cold;
                EXPECT_EQ(values.rows, w.rows) << fresh << cold;
                EXPECT_FALSE((fresh ? other : file).isDamaged()) << fresh << cold;
            }
        }
    }
}

// The seeded faults that a read meets in the row or chunk it reads: each read that meets one
// fails and flags the database. The others (what only the whole database tells, such as two
// owners of a value or a stray chunk) read as before, flagged or not.
TEST(DamagedRowReads, DamageInARowOrChunkFailsTheReadAndFlagsTheDatabase) {
    const std::map<std::string, bool> mustFlag = {
        {"flag byte without bit 0", true},    {"a zero byte in column D", true},
        {"D not the key of the value", true}, {"a chain missing a chunk", true},
        {"a tag behind its rows", true},
    };
    TempDir dir;
    int n = 0;
    for (const dbcheck::Seeded& c : dbcheck::seededFaults()) {
        SCOPED_TRACE(c.name);
        dbcheck::Sound s;
        if (c.before) c.before(s);
        const std::string base = dir.file("seeded" + std::to_string(n++));
        ASSERT_TRUE(s.fx.write(base)) << s.fx.error;
        if (c.after) c.after(s, base);
        ZTFile file(base.c_str());
        const uint32_t word = file.open(3, true);
        if ((word & kOpenUsable) == 0) continue;  // refused or without indexes
        const Walk w = readEverything(file);
        if (mustFlag.count(c.name)) {
            EXPECT_TRUE(w.failed) << w.rows;
            EXPECT_TRUE(file.isDamaged()) << w.rows;
            // One walk of the record tag gives up where the cursor's read fails: its caller
            // reads by the cursor then, which tells damage.
            ZTFile again(base.c_str());
            ASSERT_EQ(again.open(3, true) & kOpenUsable, kOpenUsable);
            EXPECT_TRUE(readByRun(again).failed);
            ZTFile third(base.c_str());
            ASSERT_EQ(third.open(3, true) & kOpenUsable, kOpenUsable);
            EXPECT_TRUE(readByValues(third).failed);
        }
        if (w.failed) {
            EXPECT_TRUE(file.isDamaged());
        }
        // A database the open found sound and a read found damaged says so once, for the
        // window to show; one the open found damaged already says nothing more.
        const bool atOpen = (word & kOpenDamaged) != 0;
        EXPECT_EQ(file.takeDamagedDuringWork(), !atOpen && file.isDamaged());
        EXPECT_FALSE(file.takeDamagedDuringWork());
    }
}

// Bytes changed in place after the writes: the row's value number now names another record's
// value, a chunk's text changed inside what the key holds, a later chunk's chain number changed
// (a gap), a zero put into the text before the chain's next chunk. The read of that value fails
// and flags.
TEST(DamagedRowReads, AValueReadThroughADamagedRowOrChunkFails) {
    TempDir dir;
    dbcheck::Sound s;
    const std::string base = dir.file("db");
    ASSERT_TRUE(s.fx.write(base)) << s.fx.error;
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    ASSERT_TRUE(report.sound()) << report.text();
    const dbcheck::Layout& l = report.layout;
    // Rome's row (record 1005, type 1002) and Paris's chain.
    const dbcheck::StoredRow* rome = nullptr;
    for (const dbcheck::StoredRow& r : report.rows)
        if (r.a == 1005 && r.b == 1002 && !r.deleted) rome = &r;
    ASSERT_NE(rome, nullptr);
    // Rome's only chunk, and the second of the long value (record 1006, type 1001).
    const dbcheck::StoredChunk *romeChunk = nullptr, *longChunk = nullptr;
    for (const dbcheck::StoredChunk& c : report.chunks) {
        if (c.chain == rome->e && c.seq == 0) romeChunk = &c;
        if (c.chain == s.longValue && c.seq == 1 && !c.deleted) longChunk = &c;
    }
    ASSERT_NE(romeChunk, nullptr);
    ASSERT_NE(longChunk, nullptr);
    const size_t rowAt =
        size_t(l.rows.headerLength) + size_t(rome->number - 1) * size_t(l.rows.recordWidth);
    auto chunkAt = [&](const dbcheck::StoredChunk* c) {
        return size_t(l.dictionary.headerLength) +
               size_t(c->number - 1) * size_t(l.dictionary.recordWidth);
    };
    const size_t columnE = size_t(3 + 2 * l.lenID + l.lenKey);  // after the deletion byte

    struct Case {
        const char* name;
        const char* file;
        size_t at;
        std::string bytes;
        uint32_t record, type;  // the row read
    };
    unsigned char paris[4];
    writeBase255(s.paris, paris, 4);
    const Case cases[] = {
        {"the row names another value", ".ZT", rowAt + columnE,
         std::string(reinterpret_cast<char*>(paris), 4), 1005, 1002},
        {"a letter of the text changed", ".ZT2", chunkAt(romeChunk) + 7, "L", 1005, 1002},
        {"a later chunk's chain number changed", ".ZT2", chunkAt(longChunk) + 4, "\x7f", 1006,
         1001},
        {"a zero cuts the text short", ".ZT2", chunkAt(longChunk) - 3, std::string(1, '\0'), 1006,
         1001},
        // Where a writer would have left the text's zero and its fill: the next chunk tells.
        {"a zero in a chunk's last byte", ".ZT2", chunkAt(longChunk) - 1, std::string(1, '\0'),
         1006, 1001},
    };
    const std::string original[2] = {dbcheck::fileBytes(base + ".ZT"),
                                     dbcheck::fileBytes(base + ".ZT2")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool rows = std::string(c.file) == ".ZT";
        std::string bytes = original[rows ? 0 : 1];
        ASSERT_LE(c.at + c.bytes.size(), bytes.size());
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        ASSERT_TRUE(dbcheck::writeFileBytes(base + c.file, bytes));
        ASSERT_TRUE(
            dbcheck::writeFileBytes(base + (rows ? ".ZT2" : ".ZT"), original[rows ? 1 : 0]));
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, true), 3u);
        ZTRec rec(&file);
        ASSERT_EQ(rec.seek(c.record, c.type, 0, ""), 0);
        ASSERT_EQ(rec.typeID, c.type);
        ZTStr text;
        EXPECT_FALSE(rec.readChain(rec.valueID, &text)) << text.text;
        EXPECT_TRUE(file.isDamaged());
        // Read with the other values into kept strings, each where the handle guesses its
        // chain from those read before: the damaged one fails too (its caller then reads the
        // row through the cursor, which flags).
        for (const bool cold : {false, true}) {
            ZTFile again(base.c_str());
            ASSERT_EQ(again.open(3, true), 3u);
            EXPECT_TRUE(readByValues(again, cold).failed) << cold;
        }
    }
}

}  // namespace
