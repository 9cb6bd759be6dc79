// The layer's own failure texts, exactly, and the driver's messages kept beside them.
#include <functional>
#include <thread>

#include "odbc/oerror.h"
#include "odbc_test_util.h"

using namespace odbctest;

namespace {

// Each case names the failure, runs one call that must return 0, and gives the exact text getError
// must hold afterwards.
struct MessageCase {
    const char* what;
    std::function<int(OFile&)> call;  // on a file open on Probe for writing
    const char* message;
};

TEST(OdbcMessages, EachFailureTheLayerDetectsLeavesItsOwnText) {
    ASSERT_TRUE(folder().ready());
    const MessageCase cases[] = {
        {"open twice", [](OFile& f) { return f.open("DSN=Probe", 1, 4); },
         "connection alreadly opened"},
        {"table past the last",
         [](OFile& f) {
             OTable t(&f);
             // Index 5 is past the probe's tables; -1 below gets the same text, so both
             // out-of-range sides go through one check.
             return f.readTable(&t, 5);
         },
         "index cannot be greater than total number of tables"},
        {"table before the first",
         [](OFile& f) {
             OTable t(&f);
             return f.readTable(&t, -1);
         },
         "index cannot be greater than total number of tables"},
        {"table of a closed file",
         [](OFile&) {
             // A file that was never opened is refused with its own text, not the out-of-range
             // one.
             OFile closed;
             OTable t(&closed);
             return closed.readTable(&t, 0);
         },
         "error reading table"},
        {"remove table 0", [](OFile& f) { return f.removeTable(0); }, "No table to be removed"},
        {"remove table past the last", [](OFile& f) { return f.removeTable(6); },
         "No table to be removed"},
        {"structure of no fields",
         [](OFile& f) {
             OTable t(&f);
             ORecord empty(&f);
             // An empty record has no names to build a structure from, and the nullptr field infos
             // are never reached.
             return t.setStruct(&empty, nullptr);
         },
         "Data in record is NULL"},
        {"structure with an empty name",
         [](OFile& f) {
             OTable t(&f);
             ORecord names(&f);
             names.insertField(0, "A");
             // A good first name does not save the structure: the empty second name is refused.
             names.insertField(1, "");
             return t.setStruct(&names, nullptr);
         },
         "Field name cannot be empty"},
        {"row of no columns",
         [](OFile& f) {
             OTable t(&f);
             t.setName("People");
             ORecord row(&f);
             // The table was only named, never read, so there is no column list to fill the record
             // from.
             return t.getStruct(&row);
         },
         "Record cannot be filled as Column list is empty"},
        {"query without a name",
         [](OFile& f) {
             OTable t(&f);
             // A table with no name gives no statement to run.
             return t.query();
         },
         "Error in Sql statement"},
        {"count without a file",
         [](OFile&) {
             // A table with no file cannot build its count statement even when it has a name.
             OTable t(nullptr);
             t.setName("People");
             return t.readRecordCount();
         },
         "Error in reading Sql statement"},
        {"remove a row of an empty table",
         [](OFile& f) {
             OTable t(&f);
             // Table 2 of the probe holds no rows, so the count read leaves nothing to delete.
             f.readTable(&t, 2);
             t.readRecordCount();
             return t.removeRecord(1);
         },
         "No records to be deleted"},
        {"remove a row while adding",
         [](OFile& f) {
             OTable t(&f);
             f.readTable(&t, 0);
             t.readRecordCount();
             ORecord row(&f);
             row.insertField(0, "x'");  // refused by the source: the flag stays all the same
             t.insertRecord(&row);
             return t.removeRecord(1);
         },
         "Cannot delete record as still in AddNew mode"},
        {"remove a row not read",
         [](OFile& f) {
             OTable t(&f);
             f.readTable(&t, 0);
             t.readRecordCount();
             // Row 3 is beyond what the table has read, so the removal is refused.
             return t.removeRecord(3);
         },
         "There are no records to be deleted"},
        {"remove a row of a read-only source",
         [](OFile&) {
             // Opened with 0, the file is read-only; the row is read first so that the refusal
             // comes from the read-only check and not from a missing row.
             OFile reading;
             reading.open("DSN=Probe", 0, 4);
             OTable t(&reading);
             reading.readTable(&t, 0);
             t.readRecordCount();
             t.query();
             ORecord row(&reading);
             t.readRecord(&row, 1);
             return t.removeRecord(1);
         },
         "Cannot delete: ReadOnly Recordset"},
        {"field of a row never read",
         [](OFile& f) {
             ORecord row(&f);
             // getField returns nothing on failure, which the ternary turns into the 0 the case
             // expects.
             return row.getField(0) ? 1 : 0;
         },
         "Error in reading Data"},
        {"field past the columns",
         [](OFile& f) {
             ORecord row(&f);
             row.insertField(0, "a");
             return row.getField(1) ? 1 : 0;
         },
         "Error in reading Data"},
        {"field inserted below the filled count",
         [](OFile& f) {
             ORecord row(&f);
             row.insertField(0, "a");
             row.insertField(1, "b");
             // With two fields filled, inserting at 1 is refused: fields are only added at or
             // after the filled count.
             return row.insertField(1, "c");
         },
         "index cannot be less then total field count"},
        {"copy of an empty row",
         [](OFile& f) {
             ORecord empty(&f), row(&f);
             // Copying from a row with no fields is refused, and row stays as it was.
             return row.copy(empty);
         },
         "Data not found"},
    };
    // Each case gets its own file open on Probe and a cleared text, so a text left by an earlier
    // case cannot let a case pass.
    for (const MessageCase& c : cases) {
        OFile file;
        ASSERT_EQ(file.open("DSN=Probe", 1, 4), 1);
        setError("");
        EXPECT_EQ(c.call(file), 0) << c.what;
        EXPECT_STREQ(getError(), c.message) << c.what;
    }
}

// getError is kept per thread: each worker reads only its own failure, and a new thread starts
// with an empty text.
TEST(OdbcMessages, EachThreadReadsItsOwnLastError) {
    ASSERT_TRUE(folder().ready());
    std::string first, second;
    std::thread a([&] {
        OFile file;
        file.open("DSN=Probe", 1, 4);
        // The second open of a file already open is the failure thread a checks.
        file.open("DSN=Probe", 1, 4);
        first = getError();
    });
    std::thread b([&] {
        OFile file;
        file.open("DSN=Probe", 1, 4);
        file.removeTable(9);
        second = getError();
    });
    a.join();
    b.join();
    EXPECT_EQ(first, "connection alreadly opened");
    EXPECT_EQ(second, "No table to be removed");
    setError("mine");
    // The spawned thread sees an empty text while the main thread's "mine" stays set.
    std::thread([] { EXPECT_STREQ(getError(), ""); }).join();
    EXPECT_STREQ(getError(), "mine");
}

// A driver failure fills only the driver message; the layer's own text set before the call stays,
// and no full connection string is kept.
TEST(OdbcMessages, DriverFailuresKeepTheDriversMessageAndLeaveTheLayersText) {
    ASSERT_TRUE(folder().ready());
    OFile file;
    setError("before");
    EXPECT_EQ(file.open("DSN=Nope", 0, 4), 0);
    EXPECT_NE(file.getDriverMessage().find("Data source name not found"), std::string::npos)
        << file.getDriverMessage();
    EXPECT_STREQ(getError(), "before");
    EXPECT_STREQ(file.getFullConnectionString(), "");
    EXPECT_FALSE(file.isOpen());
}

TEST(OdbcMessages, CTypesOfSqlTypes) {
    const struct {
        int sqlType, cType;
    } cases[] = {
        {4, 4},   {5, 5},   {7, 7},   {9, 9},  {10, 10}, {11, 11}, {-7, -7}, {-6, -6},
        {6, 8},   {8, 8},   {-5, 1},  {-1, 1}, {1, 1},   {2, 1},   {3, 1},   {12, 1},
        {-4, -2}, {-3, -2}, {-2, -2}, {0, 99}, {91, 99}, {-9, 99}, {-8, 99}, {93, 99},
    };
    // GetCType is static; codes in the first row map to themselves, the others fold onto 8, 1 or
    // -2, and codes with no mapping, 0 and 93 among them, give 99.
    for (auto c : cases) EXPECT_EQ(ORecord::GetCType(c.sqlType), c.cType) << c.sqlType;
}

}  // namespace
