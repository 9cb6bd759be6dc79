/*
 * Tests OFile, OTable and ORecord against ODBC sources: the configured data source Probe and
 * SQLite files made in the shared folder's scratch area. Each test opens its own OFile; the second
 * argument of open picks write access (1) or read-only (0), and the flag 4 keeps the connect
 * prompt from being asked. Reading goes in a fixed order: open, list tables by index from 0 to
 * getLastTableIndex, readTable fills an OTable for one index, query starts the read, readRecord
 * fills an ORecord for rows numbered from 1, and close releases the connection. Error texts read
 * through getError are kept per thread.
 */
#include <filesystem>
#include <thread>

#include "odbc/oerror.h"
#include "odbc_test_util.h"
#include "support/run_command.h"

using namespace odbctest;

namespace {

// Every test stops before it runs when the shared test folder is not ready; the scratch paths
// below come from it.
class OFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder().ready()); }
};

TEST_F(OFileTest, ListsTablesInTheSourcesOrderAndReadsColumnsOfExactlyTheNamedTable) {
    OFile file;
    // open returns 1 on success; on failure the driver's message is added to the assertion's
    // output.
    ASSERT_EQ(file.open("DSN=Probe", 1, 4), 1) << file.getDriverMessage();
    // The names come in the order the source lists them, not sorted: "People" first, "Order" last.
    EXPECT_EQ(tableNames(file),
              (std::vector<std::string>{"People", "My Table", "a_b", "axb", "Order"}));
    // The last valid index, one less than the count: five tables give 4, and close sets it to -1.
    EXPECT_EQ(file.getLastTableIndex(), 4);

    // "a_b" is a search pattern to the driver: unescaped it would list axb's columns too.
    OTable table(&file);
    // Index 2 is "a_b"; only its own column x comes back, so the underscore was taken as a plain
    // letter.
    ASSERT_EQ(file.readTable(&table, 2), 1);
    EXPECT_STREQ(table.getName(), "a_b");
    EXPECT_EQ(table.getColumnNames(), std::vector<std::string>{"x"});
    // Reading index 0 into the same OTable replaces its name and columns, and the file records
    // that OTable as its current table.
    ASSERT_EQ(file.readTable(&table, 0), 1);
    EXPECT_EQ(table.getColumnNames(), (std::vector<std::string>{"Name", "Town", "Age", "Born"}));
    EXPECT_EQ(file.getCurrentTable(), &table);
}

TEST_F(OFileTest, ASecondOpenIsRefusedAndRepeatedRoundsLeaveNothingBehind) {
    OFile file;
    ASSERT_EQ(file.open("DSN=Probe", 1, 4), 1);
    // A second open on an open file returns 0 and sets the error text; it does not replace the
    // connection.
    EXPECT_EQ(file.open("DSN=Probe", 1, 4), 0);
    EXPECT_STREQ(getError(), "connection alreadly opened");
    EXPECT_EQ(tableNames(file).size(), 5u);  // the first connection is untouched
    EXPECT_EQ(file.close(), 1);
    EXPECT_EQ(file.getLastTableIndex(), -1);

    // Each round frees every handle (the sanitizer's leak check sees the rest).
    for (int i = 0; i < 1000; ++i) {
        // A thousand rounds of open, readTable, query and close: a handle left behind in each
        // round would add up and show in the sanitizer's leak report.
        ASSERT_EQ(file.open("DSN=Probe", 0, 4), 1) << i;
        OTable table(&file);
        ASSERT_EQ(file.readTable(&table, 0), 1);
        ASSERT_EQ(table.query(), 1);
        ASSERT_EQ(file.close(), 1);
    }
    EXPECT_FALSE(file.isOpen());
}

TEST_F(OFileTest, ReadsValuesWholeInOrderAsTheDriversBytes) {
    OFile file;
    ASSERT_EQ(file.open("DSN=Probe", 0, 4), 1);
    // readRows also fails the test when the name is not listed.
    Rows people = readRows(file, "People");
    ASSERT_EQ(people.size(), 2u);
    // VARCHAR(3) and INTEGER read through a display-size buffer would be cut.
    EXPECT_EQ(people[0], (std::vector<std::string>{"Ann", "abcdef", "12345678901", "1999-12-31"}));
    // The first value is compared byte for byte and its length is checked next, so the driver's
    // bytes come through unconverted and uncut; NULL or empty values read as empty strings.
    EXPECT_EQ(people[1], (std::vector<std::string>{"Z\x6F\xC3\xAB", "", "3", ""}));
    EXPECT_EQ(people[1][0].size(), 4u);
    // A name with a space and a name that is an SQL keyword both read, because selectQuery puts
    // the name in double quotes.
    EXPECT_EQ(readRows(file, "My Table"), (Rows{{"in my table"}}));
    EXPECT_EQ(readRows(file, "Order"), (Rows{{"chosen"}}));

    OTable table(&file);
    ASSERT_EQ(file.readTable(&table, 0), 1);
    EXPECT_EQ(table.readRecordCount(), 2);
    EXPECT_EQ(table.getRowCount(), 2);
    // Past the last row: 0, and the rows before were whole.
    ASSERT_EQ(table.query(), 1);
    ORecord row(&file);
    EXPECT_EQ(table.readRecord(&row, 1), 1);
    EXPECT_EQ(table.readRecord(&row, 2), 1);
    // Row 3 of a two-row table gives 0, the end of the read.
    EXPECT_EQ(table.readRecord(&row, 3), 0);
}

// An import's worker takes over the file its dialog opened, and reads on where it is.
TEST_F(OFileTest, AnotherThreadTakesOverAnOpenFile) {
    // Clears this thread's error text, so the check at the end sees only what this thread sets.
    setError("");
    OFile file;
    ASSERT_EQ(file.open("DSN=Probe", 1, 4), 1);
    OTable table(&file);
    ASSERT_EQ(file.readTable(&table, 0), 1);
    ASSERT_EQ(table.query(), 1);
    ORecord row(&file);
    // This thread reads row 1; the worker goes on from row 2 with the same OTable and ORecord.
    ASSERT_EQ(table.readRecord(&row, 1), 1);
    std::vector<std::string> names;
    std::string error;
    std::thread([&] {
        for (int n = 2; table.readRecord(&row, n); ++n) names.emplace_back(row.getField(0));
        OTable next(&file);
        // Index 9 is past the last index, 4, so readTable fails and sets the error text on the
        // worker's thread.
        if (!file.readTable(&next, 9)) error = getError();
    }).join();
    EXPECT_EQ(names, std::vector<std::string>{"Zo\xC3\xAB"});
    EXPECT_EQ(error, "index cannot be greater than total number of tables");
    EXPECT_STREQ(getError(), "");  // the worker's failure is its own
    EXPECT_EQ(file.close(), 1);
}

TEST_F(OFileTest, ReadsLongValuesWholeAndGrowsTheRowsSlotsInPlace) {
    std::string db = folder().scratch() + "/long.db";
    // The last byte differs from the rest, so a value cut short anywhere before the end does not
    // compare equal.
    std::string big(100000, 'x');
    big[99999] = 'z';
    // 10 MiB in the first column of the second row: the row's later slots must move as that slot
    // grows.
    std::string huge(10 * 1024 * 1024, 'h');
    // The expected empty string is the command's output.
    ASSERT_EQ(runSqlite(db,
                        "CREATE TABLE T(a TEXT, b TEXT, c TEXT);"
                        "INSERT INTO T VALUES('first', '" +
                            big +
                            "', 'last');"
                            "INSERT INTO T VALUES('" +
                            huge + "', 'short', NULL);"),
              "");
    OFile file;
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 0, 4), 1)
        << file.getDriverMessage();
    Rows rows = readRows(file, "T");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "first");
    EXPECT_EQ(rows[0][1], big);
    EXPECT_EQ(rows[0][2], "last");
    EXPECT_EQ(rows[1][0].size(), huge.size());
    EXPECT_EQ(rows[1][0], huge);
    EXPECT_EQ(rows[1][1], "short");
    // A NULL value reads as an empty string.
    EXPECT_EQ(rows[1][2], "");
}

TEST_F(OFileTest, QuotesNamesInItsSqlTexts) {
    std::string db = folder().scratch() + "/texts.db";
    OFile file;
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 1, 4), 1);
    // quoteName wraps the name in double quotes and doubles each quote inside it: a"b becomes
    // "a""b".
    EXPECT_EQ(file.quoteName("a\"b"), "\"a\"\"b\"");

    OTable table(&file);
    table.setName("My Table");
    // The two spaces between * and FROM are part of the text selectQuery builds.
    EXPECT_EQ(table.selectQuery(), "SELECT *  FROM \"My Table\"");

    // Lengths 20 and 0 (every value empty): CHAR(20) and CHAR(1), the limit 0 cutting nothing.
    ORecord names(&file);
    ASSERT_EQ(names.insertField(0, "NAME"), 1);
    ASSERT_EQ(names.insertField(1, "X"), 1);
    ZTArray<ZTFieldInfo> infos;
    infos.append({20, 1, 1, 0, false}).append({0, 1, 1, 0, false});
    table.setName("T");
    // setStruct pairs each name with the info at the same position.
    ASSERT_EQ(table.setStruct(&names, &infos), 1);
    EXPECT_EQ(table.BuildString(), "CREATE TABLE \"T\" (\"NAME\" CHAR(20),\"X\" CHAR(1))");
    ASSERT_EQ(file.insertTable(&table), 1) << file.getDriverMessage();
    // As SQLite's own shell shows it (which adds "IF NOT EXISTS" to quoted names).
    auto [schema, code] = runCommand("sqlite3 '" + db + "' .schema");
    EXPECT_EQ(code, 0);
    // 14 is the length of " IF NOT EXISTS", so only that phrase is erased.
    if (size_t at = schema.find(" IF NOT EXISTS"); at != std::string::npos) schema.erase(at, 14);
    EXPECT_EQ(schema, "CREATE TABLE \"T\" (\"NAME\" CHAR(20),\"X\" CHAR(1));\n");
    EXPECT_EQ(tableNames(file), std::vector<std::string>{"T"});

    ORecord values(&file);
    ASSERT_EQ(values.insertField(0, "a"), 1);
    ASSERT_EQ(values.insertField(1, "b"), 1);
    ASSERT_EQ(table.insertRecord(&values), 1);
    // getSqlText keeps the last statement sent: names in double quotes, values in single quotes.
    EXPECT_EQ(table.getSqlText(), "INSERT INTO \"T\"(\"NAME\",\"X\") VALUES ('a','b')");
    ORecord quoted(&file);
    // insertRecord puts a value between quotes as given, so the doubled quote reaches SQLite,
    // which stores O'Hara.
    ASSERT_EQ(quoted.insertField(0, "O''Hara"), 1);  // the caller doubles the quote
    ASSERT_EQ(quoted.insertField(1, ""), 1);
    ASSERT_EQ(table.insertRecord(&quoted), 1);
    // querySqlite joins columns with | and rows with a newline; the empty X shows as nothing after
    // the bar.
    EXPECT_EQ(querySqlite(db, "SELECT NAME, X FROM T"), "a|b\nO'Hara|");

    // Names the source would read as SQL stay names.
    OTable odd(&file);
    odd.setName("x\"; DROP TABLE T; --");
    ASSERT_EQ(odd.setStruct(&names, &infos), 1);
    ASSERT_EQ(file.insertTable(&odd), 1) << file.getDriverMessage();
    EXPECT_EQ(tableNames(file), (std::vector<std::string>{"T", "x\"; DROP TABLE T; --"}));
    // T still holds its two rows, so the CREATE text for the odd name ran as a single statement.
    EXPECT_EQ(querySqlite(db, "SELECT count(*) FROM T"), "2");

    // removeTable counts from 1, unlike readTable: 1 removes "T", the first name listed.
    ASSERT_EQ(file.removeTable(1), 1) << file.getDriverMessage();
    EXPECT_EQ(tableNames(file), std::vector<std::string>{"x\"; DROP TABLE T; --"});
    EXPECT_EQ(querySqlite(db, "SELECT name FROM sqlite_master ORDER BY name"),
              "x\"; DROP TABLE T; --");
}

TEST_F(OFileTest, ADriverConnectionMakesTheFileAndItsFullTextConnectsAgain) {
    std::string db = folder().scratch() + "/new.db";
    OFile file;
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 1, 4), 1)
        << file.getDriverMessage();
    // The text the driver completed; it starts with DRIVER={SQLite3}; and connects again on its
    // own below.
    std::string full = file.getFullConnectionString();
    EXPECT_EQ(full.rfind("DRIVER={SQLite3};", 0), 0u) << full;
    OTable table(&file);
    table.setName("made");
    ORecord names(&file);
    names.insertField(0, "c");
    ZTArray<ZTFieldInfo> infos;
    infos.append({5, 1, 1, 0, false});
    ASSERT_EQ(table.setStruct(&names, &infos), 1);
    ASSERT_EQ(file.insertTable(&table), 1);
    file.close();
    // Opening with write access made new.db, which did not exist before.
    EXPECT_TRUE(std::filesystem::exists(db));

    OFile again;
    ASSERT_EQ(again.open(full.c_str(), 0, 4), 1) << again.getDriverMessage();
    EXPECT_EQ(tableNames(again), std::vector<std::string>{"made"});
    EXPECT_EQ(std::string(again.getFullConnectionString()).rfind("DRIVER={SQLite3};", 0), 0u);
}

TEST_F(OFileTest, LimitsAreWhatTheDriverSays) {
    OFile file;
    ASSERT_EQ(file.open("DSN=Probe", 0, 4), 1);
    // 0 is the driver reporting no limit.
    EXPECT_EQ(file.getMaxRowSize(), 0u);  // SQLite knows none
    EXPECT_EQ(file.getMaxFieldLen(), 0u);
    EXPECT_EQ(file.getMaxColumnNameLen(), 255u);
    // Opened with 0, the file is read-only; reopened with 1, it is writable.
    EXPECT_TRUE(file.isReadOnly());
    file.close();
    ASSERT_EQ(file.open("DSN=Probe", 1, 4), 1);
    EXPECT_FALSE(file.isReadOnly());
}

}  // namespace
