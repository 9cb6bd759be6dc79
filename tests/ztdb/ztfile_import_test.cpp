// Text import: the header (fields, sub-columns, matched names, the set and its name), data
// lines (several values, links into other sets, bad input) and publishing every 100th line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xbase/file/file4.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztids.h"
#include "ztvalue_helpers.h"

namespace {

std::string fieldName(ZTFile& file, uint32_t field) {
    ZTStr name;
    file.findFieldName(field, &name);
    return name.text;
}

std::vector<std::string> fieldNames(ZTFile& file, const ZTSet& fields) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < fields.size; ++i) names.push_back(fieldName(file, fields[i]));
    return names;
}

TEST(ZTFileImport, HeaderMakesFieldsAndSet) {
    NewDatabase db;
    const uint32_t existing = db.file.addField("Name");
    ZTSet fields(&db.file, 0);
    ZTRefreshInfo info;
    const uint32_t set =
        db.file.prepareImport("Club", "NAME|alias\tTown\tName\t", &fields, true, true, &info);
    ASSERT_NE(set, 0u);
    ZTStr setName;
    ASSERT_TRUE(db.file.getSetName(set, &setName));
    EXPECT_STREQ(setName.text, "Club");
    // Sub-columns make no field; a name folding like a field's takes it; a repeated name and an
    // empty one take the set's name and the column number.
    EXPECT_EQ(fieldNames(db.file, fields),
              (std::vector<std::string>{"Name", "Town", "Club_03", "Club_04"}));
    EXPECT_EQ(fields[0], existing);
    EXPECT_EQ(fields.getID(), set);
    EXPECT_NE(info.find(&db.file, set), ZTRefreshInfo::kNone);
    ZTSet stored(&db.file, set);
    ASSERT_TRUE(stored.load());
    EXPECT_EQ(std::vector<uint32_t>(stored.data, stored.data + stored.size),
              std::vector<uint32_t>(fields.data, fields.data + fields.size));

    // Without matching, every column takes the set's name and its number; without a set, only
    // the number.
    ZTSet plain(&db.file, 0);
    const uint32_t second =
        db.file.prepareImport("Club", "Name\tTown", &plain, false, true, nullptr);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(db.file.getSetName(second, &setName));
    EXPECT_STREQ(setName.text, "Club02");
    EXPECT_EQ(fieldNames(db.file, plain), (std::vector<std::string>{"Club02_01", "Club02_02"}));
    ZTSet bare(&db.file, 0);
    EXPECT_EQ(db.file.prepareImport("Club", "a\tb", &bare, false, false, nullptr), 0u);
    EXPECT_EQ(fieldNames(db.file, bare), (std::vector<std::string>{"_01", "_02"}));
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

// A fallback name that is itself already a column of this list gives the column a new field.
TEST(ZTFileImport, FallbackNameAlreadyInTheList) {
    NewDatabase db;
    ZTSet fields(&db.file, 0);
    ASSERT_NE(db.file.prepareImport("S", "S_02\tS_02", &fields, true, true, nullptr), 0u);
    EXPECT_EQ(fieldNames(db.file, fields), (std::vector<std::string>{"S_02", "S_02 2"}));
}

TEST(ZTFileImport, SetNamesGoOnPastNinetyNine) {
    NewDatabase db;
    uint32_t id = 0;
    ASSERT_EQ(db.file.storeSetName(&id, "Imp"), 2);
    for (int n = 2; n <= 98; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Imp%02d", n);
        id = 0;
        ASSERT_EQ(db.file.storeSetName(&id, name), 2) << name;
    }
    ZTStr name;
    ZTSet first(&db.file, 0);
    const uint32_t ninetyNine = db.file.prepareImport("Imp", "A\tB", &first, true, true, nullptr);
    ASSERT_TRUE(db.file.getSetName(ninetyNine, &name));
    EXPECT_STREQ(name.text, "Imp99");
    // Every name up to Imp99 taken: the next import makes Imp100 and leaves Imp99's list alone.
    ZTSet second(&db.file, 0);
    const uint32_t hundred = db.file.prepareImport("Imp", "C", &second, true, true, nullptr);
    ASSERT_NE(hundred, 0u);
    EXPECT_NE(hundred, ninetyNine);
    ASSERT_TRUE(db.file.getSetName(hundred, &name));
    EXPECT_STREQ(name.text, "Imp100");
    ZTSet still(&db.file, ninetyNine);
    ASSERT_TRUE(still.load());
    EXPECT_EQ(fieldNames(db.file, still), (std::vector<std::string>{"A", "B"}));
}

TEST(ZTFileImport, ColumnsPastTheLimitAreCounted) {
    NewDatabase db;
    std::string header;
    for (int c = 1; c <= 105; ++c) header += (c > 1 ? "\t" : "") + ("C" + std::to_string(c));
    ZTSet fields(&db.file, 0);
    uint32_t dropped = 0;
    ASSERT_NE(db.file.prepareImport("Wide", header.c_str(), &fields, true, true, nullptr, &dropped),
              0u);
    EXPECT_EQ(fields.size, 100u);
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(fieldName(db.file, fields[99]), "C100");
    // A line of 105 values writes the first 100.
    std::string line;
    for (int c = 1; c <= 105; ++c) line += (c > 1 ? "\t" : "") + ("v" + std::to_string(c));
    const uint32_t record = db.file.importRecord(line.c_str(), &fields, fields.getID(), 0, nullptr);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(typesOf(db.file, record).size(), 101u);  // 100 values and the membership row
    EXPECT_EQ(textsOf(db.file, record, fields[99]), (std::vector<std::string>{"v100"}));
}

class ZTFileImportLines : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(set = db.file.prepareImport("People", "Name|x\tTown\tNote", &fields, true, true,
                                              nullptr),
                  0u);
    }
    NewDatabase db;
    ZTSet fields{&db.file, 0};
    uint32_t set = 0;
};

TEST_F(ZTFileImportLines, ValuesPositionsAndMembership) {
    ZTRefreshInfo info;
    const uint32_t r = db.file.importRecord("Ann|Anna\tOslo\tline\none", &fields, set, 0, &info);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(textsOf(db.file, r, fields[0]), (std::vector<std::string>{"Ann", "Anna"}));
    EXPECT_EQ(rowsOf(db.file, r, fields[0])[1].position, 2u);
    EXPECT_EQ(rowsOf(db.file, r, fields[1])[0].position, 1u);
    EXPECT_EQ(textsOf(db.file, r, fields[2]), (std::vector<std::string>{"lineone"}));
    EXPECT_EQ(textsOf(db.file, r, set), (std::vector<std::string>{"Ann", "Anna"}));
    EXPECT_NE(info.find(&db.file, r), ZTRefreshInfo::kNone);

    const struct {
        const char* line;
        std::vector<std::vector<std::string>> values;  // per field
    } cases[] = {
        {"\tBergen", {{}, {"Bergen"}, {}}},            // empty columns write nothing
        {"A||C\t\t", {{"A", "C"}, {}, {}}},            // an empty value too
        {">Oslo\t>Oslo", {{">Oslo"}, {">Oslo"}, {}}},  // no set named like the field: text
        {"C\t>5\t>=10 units", {{"C"}, {">5"}, {">=10 units"}}},
        {"B\xe9\xa0\xff\tx\ty\tz\tw", {{"B\xe9\xa0\xff"}, {"x"}, {"y"}}},  // extra columns
    };
    for (const auto& c : cases) {
        const uint32_t rec = db.file.importRecord(c.line, &fields, set, 0, nullptr);
        ASSERT_NE(rec, 0u) << c.line;
        for (uint32_t f = 0; f < 3; ++f)
            EXPECT_EQ(textsOf(db.file, rec, fields[f]), c.values[f]) << c.line << " " << f;
        EXPECT_EQ(rowsOf(db.file, rec, set).size(), c.values[0].empty() ? 1u : c.values[0].size());
    }
    for (const char* nothing : {"", "\t\t", "|"})
        EXPECT_EQ(db.file.importRecord(nothing, &fields, set, 0, nullptr), 0u);
    // A long value.
    const std::string longValue(100000, 'q');
    const uint32_t big =
        db.file.importRecord(("Big\t" + longValue).c_str(), &fields, set, 0, nullptr);
    EXPECT_EQ(textsOf(db.file, big, fields[1]), std::vector<std::string>{longValue});
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

// The set's ties follow its first field's values in whatever column they come.
TEST_F(ZTFileImportLines, TiesFollowTheFirstFieldInAnyColumn) {
    ZTSet columns(&db.file, 0);
    for (uint32_t field : {fields[1], fields[2], fields[0]}) columns.insert(field, columns.size);
    const uint32_t r = db.file.importRecord("Oslo\tnote\tBo||Al", &columns, set, 0, nullptr);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(textsOf(db.file, r, set), (std::vector<std::string>{"Al", "Bo"}));
    const uint32_t none = db.file.importRecord("Rome", &columns, set, 0, nullptr);
    EXPECT_EQ(textsOf(db.file, none, set), (std::vector<std::string>{"?"}));
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

// '>' in the Town column links to the record of that town in the set "Town".
TEST_F(ZTFileImportLines, LinksIntoTheSetNamedLikeTheField) {
    uint32_t towns = 0;
    ASSERT_EQ(db.file.storeSetName(&towns, "Town"), 2);
    const uint32_t city = db.file.addField("City");
    ZTSet townFields(&db.file, towns);
    townFields.insert(city, 0);
    ASSERT_TRUE(townFields.save(nullptr));
    ZTSet cityOnly(&db.file, 0);
    cityOnly.insert(city, 0);
    const uint32_t oslo = db.file.importRecord("Oslo", &cityOnly, towns, 0, nullptr);
    ASSERT_NE(oslo, 0u);
    const uint32_t osloValue = rowsOf(db.file, oslo, city)[0].value;

    const uint32_t ann = db.file.importRecord("Ann\t>Oslo", &fields, set, 0, nullptr);
    const std::vector<StoredValue> link = rowsOf(db.file, ann, fields[1]);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].value, osloValue);
    EXPECT_TRUE(link[0].flags & ZTRec::kFlagLink);
    EXPECT_EQ(link[0].text, "Oslo");

    // A town not there yet is made in the set; a second line links to the same record.
    const uint32_t bob = db.file.importRecord("Bob\t>Rome|>Oslo", &fields, set, 0, nullptr);
    const uint32_t eve = db.file.importRecord("Eve\t>Rome", &fields, set, 0, nullptr);
    const std::vector<StoredValue> bobs = rowsOf(db.file, bob, fields[1]);
    ASSERT_EQ(bobs.size(), 2u);
    EXPECT_EQ(bobs[1].value, osloValue);
    EXPECT_EQ(rowsOf(db.file, eve, fields[1])[0].value, bobs[0].value);
    ZTRec owner(&db.file);
    ASSERT_EQ(owner.findOwner(bobs[0].value), 0);
    EXPECT_EQ(owner.typeID, city);
    EXPECT_EQ(textsOf(db.file, owner.recordID, towns), (std::vector<std::string>{"Rome"}));
    // In the first column '>' is text.
    const uint32_t odd = db.file.importRecord(">Oslo", &fields, set, 0, nullptr);
    EXPECT_EQ(textsOf(db.file, odd, fields[0]), (std::vector<std::string>{">Oslo"}));
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
}

// The live rows of a type that the database's files hold.
size_t rowsOnDisk(NewDatabase& db, uint32_t type) {
    size_t rows = 0;
    for (const dbcheck::StoredRow& row : dbcheck::checkDatabase(db.base).rows)
        if (!row.deleted && row.b == type) ++rows;
    return rows;
}

// Exclusive: nothing but the import publishes. After the 100th line the files on disk hold
// the first 99 records, as a reader of its own finds them.
TEST(ZTFileImportFlush, EveryHundredthLinePublishes) {
    NewDatabase db(7);
    ZTSet fields(&db.file, 0);
    ASSERT_NE(db.file.prepareImport("Flush", "Name\tNumber", &fields, true, true, nullptr), 0u);
    for (int i = 0; i < 100; ++i) {
        const std::string line = "N" + std::to_string(i) + "\t" + std::to_string(i);
        ASSERT_NE(db.file.importRecord(line.c_str(), &fields, fields.getID(), 0, nullptr), 0u);
    }
    EXPECT_GE(rowsOnDisk(db, fields[1]), 99u);
}

// A long import set to publish after many lines also publishes once its time is up (before the
// line that finds it up); without a time it waits for its lines (an exclusive database flushes
// nowhere else).
TEST(ZTFileImportFlush, ALongImportPublishesWhenItsTimeIsUp) {
    for (const auto& [milliseconds, published] : {std::pair{1, 63u}, std::pair{0, 0u}}) {
        SCOPED_TRACE(milliseconds);
        NewDatabase db(7);
        ZTSet fields(&db.file, 0);
        ASSERT_NE(db.file.prepareImport("Flush", "Name\tNumber", &fields, true, true, nullptr), 0u);
        db.file.setImportPublishEvery(1000000, milliseconds);
        for (int i = 0; i < 64; ++i) {
            if (i == 63) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string line = "N" + std::to_string(i) + "\t" + std::to_string(i);
            ASSERT_NE(db.file.importRecord(line.c_str(), &fields, fields.getID(), 0, nullptr), 0u);
        }
        EXPECT_EQ(rowsOnDisk(db, fields[1]), published);
    }
}

// A disk that refuses the publish of the 100th line fails that line, and the lines before it are
// still held: the next flush publishes them.
TEST(ZTFileImportFlush, AFailedPublishFailsTheLineAndKeepsTheLinesBefore) {
    NewDatabase db(7);
    ZTSet fields(&db.file, 0);
    ASSERT_NE(db.file.prepareImport("Flush", "Name\tNumber", &fields, true, true, nullptr), 0u);
    auto line = [](int i) { return "N" + std::to_string(i) + "\t" + std::to_string(i); };
    for (int i = 0; i < 99; ++i)
        ASSERT_NE(db.file.importRecord(line(i).c_str(), &fields, fields.getID(), 0, nullptr), 0u);
    file4failWrite(0, 1);
    const uint32_t refused =
        db.file.importRecord(line(99).c_str(), &fields, fields.getID(), 0, nullptr);
    file4failWrite(0, 0);
    EXPECT_EQ(refused, 0u);
    ASSERT_TRUE(db.file.flush());
    dbcheck::Report report = dbcheck::checkDatabase(db.base);
    EXPECT_TRUE(report.sound()) << report.text();
    size_t numbers = 0;
    for (const dbcheck::StoredRow& row : report.rows)
        if (!row.deleted && row.b == fields[1]) ++numbers;
    EXPECT_EQ(numbers, 99u);
}

// Shared: the lines imported under one lock are one span, published every 100th line. A publish
// that cannot reach the journal fails its line and the rest of the span, and the release says
// so: nothing of the span is stored, the records stored before stay, and the database is sound
// for this handle writing on and for the next open.
TEST(ZTFileImportFlush, AFailedPublishUnderTheLockFailsTheWholeSpan) {
    NewDatabase db;
    ZTSet fields(&db.file, 0);
    ASSERT_NE(db.file.prepareImport("Flush", "Name\tNumber", &fields, true, true, nullptr), 0u);
    auto line = [](int i) { return "N" + std::to_string(i) + "\t" + std::to_string(i); };
    auto import = [&](int i) {
        return db.file.importRecord(line(i).c_str(), &fields, fields.getID(), 0, nullptr);
    };
    ASSERT_TRUE(db.file.lock(false));
    for (int i = 0; i < 150; ++i) ASSERT_NE(import(i), 0u);  // published at the 100th
    ASSERT_TRUE(db.file.unlock());
    ASSERT_TRUE(db.file.lock(false));
    for (int i = 150; i < 199; ++i) ASSERT_NE(import(i), 0u);
    file4failWrite(file4kindOther, 1);  // the journal's next write: the 200th line's publish
    EXPECT_EQ(import(199), 0u);
    file4failWrite(0, 0);
    for (int i = 200; i < 205; ++i) (void)import(i);  // the span goes on, failed
    EXPECT_FALSE(db.file.unlock());
    ASSERT_NE(import(1000), 0u);
    dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
    std::set<std::string> numbers;
    for (const WalkedRow& row : typeWalk(db.file, fields[1]))
        numbers.insert(chainText(db.file, row.value));
    EXPECT_EQ(numbers.size(), 151u);
    for (const char* kept : {"0", "149", "1000"}) EXPECT_EQ(numbers.count(kept), 1u) << kept;
    for (const char* lost : {"150", "198", "204"}) EXPECT_EQ(numbers.count(lost), 0u) << lost;
}

// The record-ID counter as a handle of its own reads it from the files.
uint32_t storedCounter(const std::string& base) {
    ZTFile reader(base.c_str());
    if (reader.open(3, false) != 3) return 0;
    ZTRec rec(&reader);
    return rec.getCounter();
}

// The records of a type as stored, highest last.
std::vector<uint32_t> recordsOf(ZTFile& file, uint32_t type) {
    std::vector<uint32_t> records;
    for (const WalkedRow& row : typeWalk(file, type)) records.push_back(row.record);
    std::sort(records.begin(), records.end());
    return records;
}

// Under one lock the record-ID counter is counted in memory: the handle reads it ahead of its
// row, each publish writes the row with the records that took the IDs, and so does the release.
TEST(ZTFileImportFlush, TheIDCounterCountedUnderTheLockIsPublishedWithTheRecords) {
    NewDatabase db;
    ZTSet fields(&db.file, 0);
    ASSERT_NE(db.file.prepareImport("Flush", "Name\tNumber", &fields, true, true, nullptr), 0u);
    auto line = [](int i) { return "N" + std::to_string(i) + "\t" + std::to_string(i); };
    ASSERT_TRUE(db.file.lock(false));
    uint32_t last = 0, atPublish = 0;
    for (int i = 0; i < 150; ++i) {
        const uint32_t record =
            db.file.importRecord(line(i).c_str(), &fields, fields.getID(), 0, nullptr);
        ASSERT_GT(record, last);
        last = record;
        if (i == 98) atPublish = record;
    }
    EXPECT_EQ(db.file.getChangeCount(), last + 1);
    // Published at the 100th line: the 99 records before it and the counter past them.
    EXPECT_EQ(storedCounter(db.base), atPublish + 1);
    ASSERT_TRUE(db.file.unlock());
    EXPECT_EQ(storedCounter(db.base), last + 1);
    const uint32_t next = db.file.newRecordID();
    EXPECT_EQ(next, last + 1);
    EXPECT_EQ(storedCounter(db.base), next + 1);
    EXPECT_EQ(recordsOf(db.file, fields[1]).size(), 150u);
}

// A writer killed anywhere amid an import under one lock: what the next open finds is the lines
// of its publishes, and the counter stands past every record stored, so that no ID a committed
// record holds is given again.
TEST(ZTFileImportFlush, AKillAmidAnImportNeverLeavesTheCounterAtAStoredRecord) {
    std::mt19937 random(20261213);
    for (int run = 0; run < 12; ++run) {
        const int nth = 1 + int(random() % 90);
        const bool half = random() % 2 == 0;
        SCOPED_TRACE("run " + std::to_string(run) + " write " + std::to_string(nth));
        TempDir dir;
        const std::string base = createDatabase(dir);
        uint32_t numbers = 0, set = 0;
        {
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ZTSet fields(&file, 0);
            set = file.prepareImport("Kill", "Name\tNumber", &fields, true, true, nullptr);
            ASSERT_NE(set, 0u);
            numbers = fields[1];
        }
        const pid_t pid = fork();
        if (pid == 0) {
            ZTFile file(base.c_str());
            if (file.open(3, false) != 3) _exit(2);
            ZTSet fields(&file, 0);
            (void)file.prepareImport("Kill", "Name\tNumber", &fields, true, false, nullptr);
            if (fields.size != 2 || fields[1] != numbers || !file.lock(false)) _exit(3);
            file4exitAtWrite(0, nth, half);
            for (int i = 0; i < 450; ++i) {
                const std::string line = "N" + std::to_string(i) + "\t" + std::to_string(i);
                if (file.importRecord(line.c_str(), &fields, set, 0, nullptr) == 0) _exit(4);
            }
            _exit(file.unlock() ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == file4exitCode)
            << WEXITSTATUS(status);
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        const std::vector<uint32_t> stored = recordsOf(file, numbers);
        // Whole publishes only: the lines before the 100th, the 200th, ... or all of them.
        const size_t n = stored.size();
        EXPECT_TRUE(n == 450 || n % 100 == 99 || n == 0) << n;
        const uint32_t highest = stored.empty() ? 0 : stored.back();
        ZTRec rec(&file);
        EXPECT_GT(rec.getCounter(), highest);
        const uint32_t next = file.newRecordID();
        EXPECT_GT(next, highest);
        file.close();
        dbcheck::Report report = dbcheck::checkDatabase(base);
        EXPECT_TRUE(report.sound()) << report.text();
    }
}

}  // namespace
