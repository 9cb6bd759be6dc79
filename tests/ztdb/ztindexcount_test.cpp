// Counting a query's rows from the value index, against a scan of its rows and a brute-force
// count over every row of the row table, on a database whose set lost members to its trash,
// to deleted records and to owners of linked names that were deleted.
#include "ztdb/search/ztindexcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ztdb/ztsearch_helpers.h"
#include "ztdb/records/ztname.h"
#include "ztdb/search/ztlist.h"

namespace {

using searchtest::fieldGroup;
using searchtest::GeneratedDatabase;
using searchtest::kAmount;
using searchtest::kByAmount;
using searchtest::kFirstRecord;
using searchtest::kName;
using searchtest::kPeople;
using searchtest::kTags;

// Two names longer than a key, alike over the whole key and apart after it.
const std::string kLongStem = "bartholomewmontgomeryfitzwilliamson";
// The two names share the 35-character stem and differ only after it, so an exact match of kLongB
// must look past the key.
const std::string kLongA = kLongStem + "alpha";
const std::string kLongB = kLongStem + "beta";

// A zero sortingField or setMember leaves the query's default in place; bruteForce takes kName for
// the sorting field and looks for set rows only when setMember is given.
struct Query {
    const char* what;
    std::string text;
    uint32_t sortingField;
    uint32_t setMember;
};

class IndexCountTest : public ::testing::Test {
  protected:
    // One generated database serves all tests of the suite; among People members, each index
    // divisible by 7 moves to the trash, otherwise each divisible by 11 is deleted, so i = 77 goes
    // to the trash.
    static void SetUpTestSuite() {
        db = new GeneratedDatabase(7, 900);
        ZTFile* f = db->file.get();
        ZTSetDef people(f, f->getFieldCache());
        people.read(kPeople);
        const uint32_t trash = people.getTrashID(true, "People trash", nullptr);
        ASSERT_NE(trash, 0u);
        for (uint32_t i = 0; i < db->count; ++i) {
            const uint32_t r = kFirstRecord + i;
            if (!db->isMember(r, kPeople)) continue;
            if (i % 7 == 0) {  // to the trash
                ASSERT_TRUE(f->removeFromSet(r, kPeople, nullptr));
                ASSERT_TRUE(f->addToSet(r, trash, true));
            } else if (i % 11 == 0) {
                ASSERT_TRUE(f->deleteRecord(r, nullptr));
            }
        }
        // Members whose name is a link to another record's name; some of those owners go.
        ZTAtom atom(f);
        ZTStr name;
        // Starting at index 1 and every 13th after it, a record gets a name that links to the
        // value of the record before it and joins People; for odd i, such as i = 1, that owner is
        // then deleted, while even i, such as 14, keeps it.
        for (uint32_t i = 1; i < db->count; i += 13) {
            const uint32_t r = kFirstRecord + i, owner = kFirstRecord + i - 1;
            if (!f->getValue(kName, owner, &name, false) ||
                atom.find(owner, kName, 0, "", nullptr, false) != 0)
                continue;
            const uint32_t shared = atom.valueID;
            ASSERT_GE(atom.write(r, kName, ZTAtom::kAppend, name.text, shared, true), 0);
            ASSERT_TRUE(f->addToSet(r, kPeople, true));
            if (i % 2 == 1) {
                ASSERT_TRUE(f->deleteRecord(owner, nullptr));
            }
        }
        // Two new records carry the long names so that the key comparison can be tested on names
        // that are alike over the whole key.
        for (const std::string& longName : {kLongA, kLongB}) {
            const uint32_t r = f->newRecordID();
            ASSERT_NE(r, 0u);
            ASSERT_GE(atom.write(r, kName, 1, longName.c_str()), 0);
            ASSERT_TRUE(f->addToSet(r, kPeople, true));
        }
    }
    static void TearDownTestSuite() {
        delete db;
        db = nullptr;
    }

    // Every live row of the row table, judged as the query judges an entry of its walk.
    static uint32_t bruteForce(const Query& q) {
        ZTFile* f = db->file.get();
        const uint32_t sortBy = q.sortingField ? q.sortingField : kName;
        const uint32_t type = q.setMember ? q.setMember : sortBy;
        ZTFilter filter(f->getKeyLengths());
        if (q.text.size() > 2)
            filter.setCondition(sortBy, q.text.substr(q.text.find(')') + 1).c_str());
        table4* t = f->getRowTable();
        ZTRec rec(f);
        const int id = f->getLenID(), lenKey = f->getLenKey();
        // Offsets derive from the id width and key length: with an id width of 4 and a key of 20,
        // the type starts at 5, the value ID at 31, and the flags at 35.
        const int b = 1 + id, d = 3 + 2 * id, e = d + lenKey, flags = e + 4;
        uint32_t n = 0;
        for (int32_t row = 1; row <= table4recordCount(t); ++row) {
            EXPECT_EQ(table4go(t, row), 0);
            const char* r = table4recordBuffer(t);
            if (r[0] == '*') continue;
            if (readBase255(reinterpret_cast<const unsigned char*>(r + b), id) != type) continue;
            if (((uint8_t(r[flags]) & ZTRec::kFlagMember) != 0) != (q.setMember != 0)) continue;
            if (filter.size != 0) {
                ZTStr text;
                const uint32_t valueID =
                    readBase255(reinterpret_cast<const unsigned char*>(r + e), 4);
                // A value chain that cannot be read counts as empty text, which is then matched
                // against the condition.
                if (!rec.readChain(valueID, &text)) text.clear();
                if (!filter.match(sortBy, text.text ? text.text : "")) continue;
            }
            ++n;
        }
        rec.unlockTables();
        return n;
    }

    static GeneratedDatabase* db;
};
GeneratedDatabase* IndexCountTest::db = nullptr;

// Counts only kZTCodeScanned callbacks and returns 0 so that the scan goes on.
uint32_t countRows(uint32_t code, uintptr_t, uintptr_t, void* rows) {
    if (code == kZTCodeScanned) ++*static_cast<uint32_t*>(rows);
    return 0;
}

TEST_F(IndexCountTest, TheIndexCountIsTheScansAndTheBruteForceCount) {
    const std::string name = fieldGroup(kName), amount = fieldGroup(kAmount);
    const std::vector<Query> queries = {
        {"whole set", "", 0, kPeople},
        {"prefix", name + "sm", 0, kPeople},
        {"empty range", name + "qqq", 0, kPeople},
        {"range across leaves", name + ">b&<n", 0, kPeople},
        {"a word longer than a key", name + kLongA, 0, kPeople},
        {"every value of a field", "", kName, 0},
        {"numbers of a field", amount + ">20&<150", kAmount, 0},
        {"a set ordered by numbers", amount + "<40", 0, kByAmount},
    };
    ZTFile* f = db->file.get();
    for (const Query& q : queries) {
        SCOPED_TRACE(q.what);
        ZTResult result(f, false);
        result.setQuery(q.text.c_str(), q.sortingField, q.setMember, 0, false, nullptr);
        // Every query here qualifies for the index count, and with no callback the count is never
        // stopped, so it must equal both the scan and the brute-force count.
        ASSERT_TRUE(ZTIndexCount::applies(&result));

        ZTSearch search(f, false, 0, 2);
        ASSERT_TRUE(search.queryResult(&result, nullptr, nullptr, 0, false, 0));
        bool stopped = true;
        const int64_t counted = search.countFromIndex(nullptr, &stopped);
        EXPECT_FALSE(stopped);

        uint32_t scanned = 0;
        ZTScan scan(f, false, false, false, ZTScan::kNoMaximum);
        ASSERT_TRUE(scan.queryResult(&result, &countRows, &scanned, 1, 0));
        EXPECT_EQ(counted, int64_t(scanned));
        EXPECT_EQ(counted, int64_t(bruteForce(q)));
    }
    // The long names differ past their keys: the word picks one of them.
    ZTResult longOne(f, false);
    // The word kLongB matches just one of the two long names, so the index count must look past
    // the key.
    longOne.setQuery((fieldGroup(kName) + kLongB).c_str(), 0, kPeople, 0, false, nullptr);
    ZTIndexCount job(f, false);
    job.setResult(longOne);
    ASSERT_TRUE(job.start(nullptr, nullptr));
    EXPECT_TRUE(job.fromIndex());
    EXPECT_EQ(job.getCount(), 1u);
}

TEST_F(IndexCountTest, QueriesThatReadRecordsAreScannedWithTheSameAnswer) {
    ZTFile* f = db->file.get();
    // Each of these queries needs record contents, so applies is false and the job falls back to a
    // scan that must give the same count.
    const std::vector<Query> queries = {
        {"another field's condition", fieldGroup(kTags) + "red", 0, kPeople},
        {"a set sorted by another field", "", kAmount, kPeople},
        {"a word that must not hold", fieldGroup(kName) + "-sm", 0, kPeople},
        {"a formula", "=Amount>50", 0, kPeople},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.what);
        ZTResult result(f, false);
        result.setQuery(q.text.c_str(), q.sortingField, q.setMember, 0, false, nullptr);
        EXPECT_FALSE(ZTIndexCount::applies(&result));
        uint32_t scanned = 0;
        ZTScan scan(f, false, false, false, ZTScan::kNoMaximum);
        ASSERT_TRUE(scan.queryResult(&result, &countRows, &scanned, 1, 0));
        ZTIndexCount job(f, false);
        job.setResult(result);
        ASSERT_TRUE(job.start(nullptr, nullptr));
        EXPECT_FALSE(job.fromIndex());
        EXPECT_EQ(job.getCount(), scanned);
    }
}

struct Progress {
    std::vector<int> percents;
    // 101 is never reached by a percent, so by default the count runs to its end.
    int stopAt = 101;
};

uint32_t noteProgress(uint32_t code, uintptr_t, uintptr_t b, void* context) {
    auto* p = static_cast<Progress*>(context);
    if (code != kZTCodeProgress) return 0;
    p->percents.push_back(int(b));
    // Stops the count once the reported percent reaches stopAt.
    return int(b) >= p->stopAt ? kZTAnswerStop : 0;
}

TEST_F(IndexCountTest, TheCountReportsRisingPercentsAndAStopKeepsWhatWasCounted) {
    ZTFile* f = db->file.get();
    ZTResult result(f, false);
    result.setQuery("", kName, 0, 0, false, nullptr);
    const uint32_t all = bruteForce({"", "", kName, 0});

    Progress whole;
    ZTIndexCount job(f, false);
    job.setResult(result);
    // The full run reports at least two percents, never falling and ending at 100, and counts
    // every row.
    ASSERT_TRUE(job.start(&noteProgress, &whole));
    EXPECT_EQ(job.getCount(), all);
    ASSERT_GE(whole.percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(whole.percents.begin(), whole.percents.end()));
    EXPECT_EQ(whole.percents.back(), 100);

    Progress stopped;
    stopped.stopAt = 30;
    // Reusing the job starts the count over; stopping at 30% leaves a partial count above 0 and
    // below the full one, and no 100 is reported.
    ASSERT_TRUE(job.start(&noteProgress, &stopped));
    EXPECT_GT(job.getCount(), 0u);
    EXPECT_LT(job.getCount(), all);
    EXPECT_LT(stopped.percents.back(), 100);
}

}  // namespace
