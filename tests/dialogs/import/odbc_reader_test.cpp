// The ODBC reader against the test sources, SQLite's driver and a private PostgreSQL server:
// its tables and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/ztodbcimport.h"
#include "support/odbc_folder.h"
#include "support/pg_server.h"
#include "tests/exchange/preview_rows.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/ztfile.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class OdbcReader : public ::testing::Test {
  protected:
    void SetUp() override {
        const odbctest::OdbcFolder& odbc = odbctest::OdbcFolder::get();
        ASSERT_TRUE(odbc.ready()) << odbc.error();
        ASSERT_TRUE(file.create(3, 30, 30));
        ASSERT_EQ(file.open(3, false), 3u);
    }

    // The preview of the named table of a source: the names row, then its rows.
    Rows preview(const std::string& connection, const std::string& table) {
        PreviewRows got;
        ZTODBCImport reader(&file, connection.c_str(), &PreviewRows::callback, &got);
        EXPECT_TRUE(reader.openSource());
        int index = -1;
        for (const char* name = reader.getNextTableName(&index); name;
             name = reader.getNextTableName(&index))
            if (table == name) break;
        EXPECT_GE(index, 0) << table;
        if (index < 0 || !reader.setCurTable(index)) return {};
        EXPECT_TRUE(reader.readSource(true, 20));
        return got.done();
    }

    TempDir dir;
    ZTFile file{dir.file("Contacts").c_str()};
};

// Both drivers list every table with columns, and read names and values alike: text and
// numbers whole, NULL empty, a name the SQL keywords need quoted; a TAB is a blank and a line
// break one break mark.
TEST_F(OdbcReader, ReaderTablesAndValues) {
    std::vector<std::string> sources{"DSN=Probe"};
    if (odbctest::PgServer* server = odbctest::PgServer::get()) {
        std::string out;
        (void)server->psql("postgres", "CREATE DATABASE probe", &out);
        if (server->psql("probe", odbctest::probeTables("VARCHAR(6)", "BIGINT"), &out))
            sources.push_back(server->connection("probe"));
        else
            ADD_FAILURE() << out;
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        {
            ZTODBCImport reader(&file, source.c_str(), nullptr, nullptr);
            ASSERT_TRUE(reader.openSource());
            std::vector<std::string> names;
            int index = -1;
            for (const char* name = reader.getNextTableName(&index); name;
                 name = reader.getNextTableName(&index))
                names.emplace_back(name);
            // Each driver lists them in an order of its own.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names,
                      (std::vector<std::string>{"My Table", "Order", "People", "a_b", "axb"}));
            EXPECT_EQ(index, -1);
        }
        const Rows people = preview(source, "People");
        ASSERT_EQ(people.size(), 3u);
        EXPECT_EQ(people[0], (std::vector<std::string>{"Name", "Town", "Age", "Born"}));
        EXPECT_EQ(people[1],
                  (std::vector<std::string>{"Ann", "abcdef", "12345678901", "1999-12-31"}));
        EXPECT_EQ(people[2], (std::vector<std::string>{"Zo\xEB", "", "3", ""}));
        EXPECT_EQ(preview(source, "Order"), (Rows{{"Select"}, {"chosen"}}));
    }

    const std::string db = dir.file("breaks.db");
    ASSERT_EQ(odbctest::runSqlite(db,
                                  "CREATE TABLE t(a TEXT, b TEXT); INSERT INTO t VALUES("
                                  "'x'||char(9)||'y', 'l1'||char(13)||char(10)||'l2 ');"),
              "");
    EXPECT_EQ(preview("DRIVER=SQLite3;Database=" + db, "t"),
              (Rows{{"a", "b"}, {"x y", "l1\xB6l2"}}));
}

}  // namespace
