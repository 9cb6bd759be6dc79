// The layer against a database server: PostgreSQL, private to this test program, through its
// own ODBC driver. Read back with psql.
#include <algorithm>

#include "odbc_test_util.h"
#include "support/pg_server.h"

using namespace odbctest;

namespace {

// The suite makes the probe database once; each test then opens its own connection to it in SetUp,
// with write access and flag 4.
class OdbcServer : public ::testing::Test {
  protected:
    // Runs once, before the suite's tests; without a server it returns with made_ false, and SetUp
    // then fails each test with PgServer::error().
    static void SetUpTestSuite() {
        PgServer* server = PgServer::get();
        if (!server) return;
        // The tables are made only when CREATE DATABASE succeeded; both calls append their output
        // to made_output_, which SetUp shows on failure.
        made_ = server->psql("postgres", "CREATE DATABASE probe", &made_output_) &&
                server->psql("probe", probeTables("VARCHAR(6)", "BIGINT"), &made_output_);
    }

    void SetUp() override {
        ASSERT_TRUE(folder().ready());
        server = PgServer::get();
        ASSERT_NE(server, nullptr) << PgServer::error();
        ASSERT_TRUE(made_) << made_output_;
        ASSERT_EQ(file.open(server->connection("probe").c_str(), 1, 4), 1)
            << file.getDriverMessage();
    }

    // Runs SQL in the probe database, failing the test with psql's output when it fails, and
    // returns that output for comparison.
    std::string psql(const std::string& sql) {
        std::string out;
        EXPECT_TRUE(server->psql("probe", sql, &out)) << out;
        return out;
    }

    PgServer* server = nullptr;
    OFile file;
    static inline bool made_ = false;
    static inline std::string made_output_;
};

TEST_F(OdbcServer, ListsTablesAndReadsValuesWhole) {
    std::vector<std::string> names = tableNames(file);
    std::vector<std::string> sorted = names;
    // The server does not list tables in a fixed order, so the names are sorted before the
    // comparison.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"My Table", "Order", "People", "a_b", "axb"}));
    OTable table(&file);
    // The index is looked up by name, since the order varies.
    ASSERT_EQ(file.readTable(&table, tableIndex(file, "a_b")), 1);
    EXPECT_EQ(table.getColumnNames(), std::vector<std::string>{"x"});

    Rows people = readRows(file, "People");
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0], (std::vector<std::string>{"Ann", "abcdef", "12345678901", "1999-12-31"}));
    EXPECT_EQ(people[1], (std::vector<std::string>{"Zo\xC3\xAB", "", "3", ""}));
    EXPECT_EQ(readRows(file, "My Table"), (Rows{{"in my table"}}));
    EXPECT_EQ(readRows(file, "Order"), (Rows{{"chosen"}}));
    ASSERT_EQ(file.readTable(&table, tableIndex(file, "People")), 1);
    EXPECT_EQ(table.readRecordCount(), 2);

    std::string big(100000, 'b');
    psql("CREATE TABLE big(t TEXT); INSERT INTO big VALUES('" + big + "')");
    file.close();
    // Reopening reads the table list again, so "big" is listed for readRows.
    ASSERT_EQ(file.open(server->connection("probe").c_str(), 1, 4), 1);
    EXPECT_EQ(readRows(file, "big"), (Rows{{big}}));
    // Dropping it leaves the database with only the tables the suite made.
    psql("DROP TABLE big");
}

TEST_F(OdbcServer, LimitsAreWhatTheDriverReports) {
    // 63 is the value the driver reports for column names.
    EXPECT_EQ(file.getMaxColumnNameLen(), 63u);
    EXPECT_EQ(file.getMaxRowSize(), 0u);
    EXPECT_EQ(file.getMaxFieldLen(), 0u);
    EXPECT_FALSE(file.isReadOnly());
}

// A source that says it is read-only is read-only even when writing was asked for.
TEST_F(OdbcServer, ASourceThatSaysItIsReadOnlyIsReadOnly) {
    OFile reading;
    // ReadOnly=1 in the connection text makes the file read-only although open was given 1 for
    // write access.
    ASSERT_EQ(reading.open((server->connection("probe") + ";ReadOnly=1").c_str(), 1, 4), 1)
        << reading.getDriverMessage();
    EXPECT_TRUE(reading.isReadOnly());
}

TEST_F(OdbcServer, WritesThroughQuotedNamesAndDropsTheTable) {
    OTable table(&file);
    table.setName("T");
    ORecord names(&file);
    names.insertField(0, "NAME");
    names.insertField(1, "X");
    ZTArray<ZTFieldInfo> infos;
    // Length 0 gives CHAR(1), as the information_schema check shows with character(1).
    infos.append({20, 1, 1, 0, false}).append({0, 1, 1, 0, false});
    ASSERT_EQ(table.setStruct(&names, &infos), 1);
    ASSERT_EQ(file.insertTable(&table), 1) << file.getDriverMessage();
    EXPECT_EQ(
        psql("SELECT column_name || ' ' || data_type || '(' || character_maximum_length || ')'"
             " FROM information_schema.columns WHERE table_name = 'T'"
             " ORDER BY ordinal_position"),
        "NAME character(20)\nX character(1)");

    ORecord values(&file);
    values.insertField(0, "O''Hara");
    values.insertField(1, "b");
    ASSERT_EQ(table.insertRecord(&values), 1) << file.getDriverMessage();
    EXPECT_EQ(table.getSqlText(), "INSERT INTO \"T\"(\"NAME\",\"X\") VALUES ('O''Hara','b')");
    // trim removes the padding CHAR(20) adds to O'Hara.
    EXPECT_EQ(psql("SELECT trim(\"NAME\") || '|' || \"X\" FROM \"T\""), "O'Hara|b");

    // A value the column refuses: the server's message, nothing written.
    ORecord tooLong(&file);
    tooLong.insertField(0, "a");
    tooLong.insertField(1, "bc");
    // "bc" is two characters for a CHAR(1) column: insertRecord returns 0, the driver message
    // carries the server's error, and the row count stays 1.
    EXPECT_EQ(table.insertRecord(&tooLong), 0);
    EXPECT_NE(file.getDriverMessage().find("too long"), std::string::npos)
        << file.getDriverMessage();
    EXPECT_EQ(psql("SELECT count(*) FROM \"T\""), "1");

    // removeTable counts from 1, so the 0-based index from tableIndex is raised by one.
    ASSERT_EQ(file.removeTable(tableIndex(file, "T") + 1), 1) << file.getDriverMessage();
    EXPECT_EQ(tableIndex(file, "T"), -1);
    EXPECT_EQ(psql("SELECT count(*) FROM information_schema.tables WHERE table_name = 'T'"), "0");
}

}  // namespace
