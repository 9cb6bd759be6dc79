// Sources that cannot be reached and names or values the source cannot take: 0 with the
// driver's message, nothing else changed, nothing left open.
#include <cstdlib>
#include <filesystem>

#include "odbc/oerror.h"
#include "odbc/osources.h"
#include "odbc_test_util.h"

using namespace odbctest;

namespace {

// Every test stops in SetUp unless the shared test folder reports ready, so a broken setup fails
// there and not as a puzzling driver message.
class OdbcBadInput : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder().ready()); }
};

TEST_F(OdbcBadInput, UnreachableSourcesFailWithTheDriversMessage) {
    // Each case pairs a connection text with a fragment that must appear in the driver's message;
    // only a fragment is matched because the driver manager adds its own wording around it.
    const struct {
        std::string text;
        const char* message;  // part of the driver's message
    } cases[] = {
        {"DSN=Nope", "Data source name not found"},
        {"Driver={No Such Driver};Database=/tmp/x.db", "not found"},
        {"Driver=Absent;Database=/tmp/x.db", "Can't open lib"},
        {"DSN=Lost", "connect failed"},
        {"Driver=SQLite3;Database=" + folder().folder() + "/no-such-folder/x.db", "connect failed"},
    };
    // A fresh OFile per case keeps one failed open from leaving state for the next case.
    for (const auto& c : cases) {
        OFile file;
        // Clearing the layer's text first lets the empty check below show that a driver failure
        // writes only the driver message and leaves getError alone.
        setError("");
        EXPECT_EQ(file.open(c.text.c_str(), 1, 4), 0) << c.text;
        EXPECT_NE(file.getDriverMessage().find(c.message), std::string::npos)
            << c.text << ": " << file.getDriverMessage();
        EXPECT_STREQ(getError(), "") << c.text;
        EXPECT_FALSE(file.isOpen());
        // getLastTableIndex is the index of the last listed table (2 for three tables in a later
        // test), so -1 means the failed open listed none.
        EXPECT_EQ(file.getLastTableIndex(), -1);
    }
    // The last case named a folder that does not exist; failing to connect must not have created
    // it.
    EXPECT_FALSE(std::filesystem::exists(folder().folder() + "/no-such-folder"));
}

// Points ODBCINI elsewhere for one test; the driver manager reads it at each call.
class UserIni {
  public:
    // The third argument 1 makes setenv replace any value already set.
    explicit UserIni(const std::string& path) { setenv("ODBCINI", path.c_str(), 1); }
    // Restores the folder's standard user ini rather than the value seen at construction, so the
    // tests that follow run on the usual setup.
    ~UserIni() { setenv("ODBCINI", folder().userIni().c_str(), 1); }
};

TEST_F(OdbcBadInput, AGarbageUserIniNamesNothing) {
    std::string garbage = folder().scratch() + "/garbage.ini";
    // The two literals and the three NUL characters are joined as std::string objects because a
    // NUL inside a literal would end the text when it is turned into a string.
    ASSERT_TRUE(writeFile(garbage, std::string("[[[Garbled\n=\x01\x02 no section\nDriver\n"
                                               "[Garbled\nDatabase=\xff\xfe") +
                                       std::string(3, '\0') + "\n"));
    UserIni ini(garbage);
    OFile file;
    // Broken headers that look like the section are not taken as a data source, so the open fails
    // exactly as an unknown name does.
    EXPECT_EQ(file.open("DSN=Garbled", 0, 4), 0);
    EXPECT_NE(file.getDriverMessage().find("Data source name not found"), std::string::npos)
        << file.getDriverMessage();
    EXPECT_FALSE(file.isOpen());
    (void)listDataSources();  // listing it is no worse
}

// The created source goes into made.ini, since UserIni points ODBCINI at that empty file for this
// test.
TEST_F(OdbcBadInput, CreateAddsAUserDataSource) {
    std::string ini = folder().scratch() + "/made.ini";
    ASSERT_TRUE(writeFile(ini, ""));
    UserIni user(ini);
    std::string db = folder().scratch() + "/made.db";
    std::string attributes = "DSN=Made";
    // Attributes are NUL-separated key=value pairs ended by a second NUL, the layout ODBC
    // installer calls take; each NUL is appended as a char because a literal would stop before it.
    attributes += '\0';
    attributes += "Database=" + db;
    attributes += '\0';
    attributes += '\0';
    OFile file;
    ASSERT_EQ(file.create("SQLite3", attributes.c_str()), 1) << file.getDriverMessage();
    bool listed = false;
    // Only an entry named Made, marked as a user source and tied to SQLite3, counts; any other
    // listed source is ignored.
    for (const ODataSource& s : listDataSources())
        listed = listed || (s.name == "Made" && !s.system && s.driver == "SQLite3");
    EXPECT_TRUE(listed);
    // Opening the new DSN shows that its Database attribute was stored.
    ASSERT_EQ(file.open("DSN=Made", 1, 4), 1) << file.getDriverMessage();
    file.close();
    // An unknown driver is refused with some driver message; its wording is not pinned.
    EXPECT_EQ(file.create("No Such Driver", attributes.c_str()), 0);
    EXPECT_FALSE(file.getDriverMessage().empty());
}

TEST_F(OdbcBadInput, OddNamesAndRefusedStatementsChangeNothing) {
    std::string db = folder().scratch() + "/odd.db";
    OFile file;
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 1, 4), 1);
    ZTArray<ZTFieldInfo> infos;
    infos.append({3, 1, 1, 0, false});
    // Names a bare SQL identifier cannot hold: a semicolon, a double quote, and 300 characters.
    const std::string names[] = {"semi;colon", "quo\"te", std::string(300, 'n')};
    for (const std::string& name : names) {
        OTable table(&file);
        table.setName(name.c_str());
        ORecord columns(&file);
        columns.insertField(0, name.c_str());
        ASSERT_EQ(table.setStruct(&columns, &infos), 1);
        ASSERT_EQ(file.insertTable(&table), 1) << name << ": " << file.getDriverMessage();
        ORecord values(&file);
        values.insertField(0, "v");
        ASSERT_EQ(table.insertRecord(&values), 1) << name;
    }
    // Closing and reopening makes the checks below read the names back from the database and not
    // from the list built while inserting.
    file.close();
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 1, 4), 1);
    for (const std::string& name : names) {
        EXPECT_GE(tableIndex(file, name), 0) << name;
        OTable table(&file);
        ASSERT_EQ(file.readTable(&table, tableIndex(file, name)), 1) << name;
        EXPECT_EQ(table.getColumnNames(), std::vector<std::string>{name});
        EXPECT_EQ(readRows(file, name), (Rows{{"v"}})) << name;
    }

    // A table made twice is refused by the source; the list keeps one.
    OTable again(&file);
    again.setName(names[0].c_str());
    ORecord columns(&file);
    columns.insertField(0, "c");
    ASSERT_EQ(again.setStruct(&columns, &infos), 1);
    // The second CREATE of an existing name is refused by SQLite, and its "already exists" text
    // reaches the driver message.
    EXPECT_EQ(file.insertTable(&again), 0);
    EXPECT_NE(file.getDriverMessage().find("already exists"), std::string::npos)
        << file.getDriverMessage();
    // The three tables sit at indexes 0 to 2; the refused insert added no fourth entry.
    EXPECT_EQ(file.getLastTableIndex(), 2);
}

TEST_F(OdbcBadInput, ATableDroppedAfterTheListingFailsWithTheDriversMessage) {
    std::string db = folder().scratch() + "/dropped.db";
    // runSqlite returns an empty string when the shell succeeds, which is what each ASSERT_EQ
    // against "" checks.
    ASSERT_EQ(
        runSqlite(db, "CREATE TABLE gone(a); INSERT INTO gone VALUES(1); CREATE TABLE kept(b)"),
        "");
    OFile file;
    ASSERT_EQ(file.open(("Driver=SQLite3;Database=" + db).c_str(), 1, 4), 1);
    OTable table(&file);
    ASSERT_EQ(file.readTable(&table, tableIndex(file, "gone")), 1);
    // The table is dropped through a separate shell, so the open file's table list and the table
    // already read are stale from here on.
    ASSERT_EQ(runSqlite(db, "DROP TABLE gone"), "");

    ORecord row(&file);
    // Each call on the stale table now returns 0, and getStruct and query leave SQLite's "no such
    // table" text in the driver message.
    EXPECT_EQ(table.getStruct(&row), 0);
    EXPECT_NE(file.getDriverMessage().find("no such table"), std::string::npos)
        << file.getDriverMessage();
    EXPECT_EQ(table.readRecordCount(), 0);
    EXPECT_EQ(table.query(), 0);
    EXPECT_NE(file.getDriverMessage().find("no such table"), std::string::npos);
    EXPECT_EQ(table.readRecord(&row, 1), 0);
    EXPECT_EQ(file.readTable(&table, tableIndex(file, "gone")), 0);  // no columns now
    // removeTable counts from 1 (index 0 is refused in the messages tests), hence the +1; the
    // remove fails because the table is gone.
    EXPECT_EQ(file.removeTable(tableIndex(file, "gone") + 1), 0);
    // The file's list still holds the dropped table, while sqlite_master shows only kept.
    EXPECT_EQ(tableNames(file), (std::vector<std::string>{"gone", "kept"}));
    EXPECT_EQ(querySqlite(db, "SELECT name FROM sqlite_master"), "kept");
}

}  // namespace
