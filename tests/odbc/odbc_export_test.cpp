// The ODBC export writer against the real drivers: a new table of a SQLite database read back by
// SQLite's own shell, the same export to the PostgreSQL server read back by psql, and the
// destinations it must refuse or cannot reach.
#include "exchange/ztodbcexport.h"
#include "odbc_test_util.h"
#include "support/pg_server.h"
#include "support/run_command.h"
#include "tests/exchange/export_fixture.h"

namespace {

class OdbcExport : public ExportTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(odbctest::folder().ready());
        ExportTest::SetUp();
    }

    std::vector<uint32_t> people() {
        return makeSet("People", "Name\tTown",
                       {"Ann\tParis", "O'Hara\tLyon|Nice", "Zo\xEB\tGen\xE8ve", "\";\t"});
    }

    ZTExportResult exportTo(const std::string& connection, const char* table,
                            const std::vector<uint32_t>& ids) {
        TZTODBCExport writer(connection.c_str(), table);
        return runExport(&writer, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
    }
};

TEST_F(OdbcExport, ANewSQLiteTableHoldsTheRecordsAsUtf8) {
    const std::string db = odbctest::folder().scratch() + "/export.db";
    const std::string connection = "Driver=SQLite3;Database=" + db;
    const std::vector<uint32_t> ids = people();
    TZTODBCExport writer(connection.c_str(), "My Table");
    EXPECT_EQ(writer.tableName(), "My_Table");
    EXPECT_FALSE(writer.destinationExist());
    const ZTExportResult result =
        runExport(&writer, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.records, 4);
    EXPECT_EQ(result.droppedFields, 0);  // SQLite states no largest row: no budget
    auto [schema, code] = runCommand("sqlite3 '" + db + "' .schema");
    EXPECT_EQ(code, 0);
    if (size_t at = schema.find(" IF NOT EXISTS"); at != std::string::npos) schema.erase(at, 14);
    EXPECT_EQ(
        schema,
        "CREATE TABLE \"My_Table\" (\"NAME\" CHAR(6),\"TOWN\" CHAR(6),\"TOWN_2\" CHAR(6));\n");
    EXPECT_EQ(odbctest::querySqlite(db, "SELECT * FROM My_Table"),
              "Ann|Paris|\nO'Hara|Lyon|Nice\nZo\xC3\xAB|Gen\xC3\xA8ve|\n\";||");

    // Now it exists: the dialog refuses it, and a writer that goes on fails at CREATE, leaving
    // the table as it was.
    TZTODBCExport again(connection.c_str(), "My Table");
    EXPECT_TRUE(again.destinationExist());
    const ZTExportResult clash =
        runExport(&again, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
    EXPECT_FALSE(clash.completed);
    EXPECT_NE(clash.error.find("My_Table"), std::string::npos) << clash.error;
    EXPECT_EQ(odbctest::querySqlite(db, "SELECT count(*) FROM My_Table"), "4");
}

TEST_F(OdbcExport, ManyFieldsAndLongNamesWithoutLimits) {
    // 99 fields and one of 30 values (129 columns), long names, a value of 300 characters:
    // SQLite takes them all.
    std::string header, line;
    for (int i = 0; i < 99; ++i) {
        header += std::string("A field with a rather long name ") + std::to_string(i) + "\t";
        line += std::to_string(i) + "\t";
    }
    header += "M";
    for (int i = 0; i < 30; ++i) line += (i ? "|" : "") + std::to_string(i);
    line.insert(0, std::string(300, 'x'));
    const std::vector<uint32_t> ids = makeSet("Wide", header.c_str(), {line});
    const std::string db = odbctest::folder().scratch() + "/wide.db";
    const ZTExportResult result = exportTo("Driver=SQLite3;Database=" + db, "Wide", ids);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.droppedFields, 0);
    EXPECT_EQ(result.cutValues, 0);
    EXPECT_EQ(odbctest::querySqlite(db, "SELECT count(*) FROM pragma_table_info('Wide')"), "129");
    EXPECT_EQ(odbctest::querySqlite(
                  db, "SELECT length(A_FIELD_WITH_A_RATHER_LONG_NAME_0), M_30 FROM Wide"),
              "301|29");
}

TEST_F(OdbcExport, UnreachableSourcesFailWithTheDriversMessage) {
    const std::vector<uint32_t> ids = people();
    const std::string lost = "Driver=SQLite3;Database=" + odbctest::folder().folder() + "/no/x.db";
    for (const std::string& connection : {std::string("DSN=Lost"), lost, std::string()}) {
        TZTODBCExport writer(connection.c_str(), "People");
        EXPECT_FALSE(writer.destinationExist()) << connection;
        const ZTExportResult result =
            runExport(&writer, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
        EXPECT_FALSE(result.completed) << connection;
        EXPECT_FALSE(result.error.empty()) << connection;
    }
    // An existing table of the probe source is found, and stays untouched.
    TZTODBCExport existing("DSN=Probe", "People");
    EXPECT_TRUE(existing.destinationExist());
    EXPECT_EQ(odbctest::querySqlite(odbctest::folder().probeDb(), "SELECT count(*) FROM People"),
              "2");
}

TEST_F(OdbcExport, TheSameExportToTheServerReadsBackInPsql) {
    odbctest::PgServer* server = odbctest::PgServer::get();
    ASSERT_NE(server, nullptr) << odbctest::PgServer::error();
    std::string out;
    ASSERT_TRUE(server->psql("postgres", "CREATE DATABASE exported", &out)) << out;
    const std::vector<uint32_t> ids = people();
    const ZTExportResult result = exportTo(server->connection("exported"), "My Table", ids);
    ASSERT_TRUE(result.completed) << result.error;
    ASSERT_TRUE(server->psql("exported",
                             "SELECT rtrim(\"NAME\"), rtrim(\"TOWN\"), rtrim(\"TOWN_2\") FROM "
                             "\"My_Table\"",
                             &out))
        << out;
    EXPECT_EQ(out, "Ann|Paris|\nO'Hara|Lyon|Nice\nZo\xC3\xAB|Gen\xC3\xA8ve|\n\";||");

    // A table that exists already on the server.
    TZTODBCExport again(server->connection("exported").c_str(), "My_Table");
    EXPECT_TRUE(again.destinationExist());
}

}  // namespace
