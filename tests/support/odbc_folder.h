#pragma once
// The ODBC set-up the tests run against, in the folder named by ODBCSYSINI (the test program's
// CTest ENVIRONMENT sets it and ODBCINI; neither /etc nor the home folder is ever read):
//   odbcinst.ini  drivers "SQLite3" (libsqlite3odbc.so), "PostgreSQL Unicode" (psqlodbcw.so)
//                 and "Absent", whose library does not exist;
//   odbc.ini      system data sources "Probe" (probe.db) and "Lost" (a database in a folder
//                 that does not exist);
//   $ODBCINI      the user's data source "Mine" (mine.db).
// probe.db is made anew at each start with the tables of kProbeTables.
#include <string>

namespace odbctest {

// People(Name TEXT, Town, Age, Born DATE) with ('Ann', 'abcdef', 12345678901, '1999-12-31')
// and ('Zoë', NULL, 3, NULL); "My Table"(a), a_b(x), axb(y, z), "Order"("Select"). Town is
// VARCHAR(3) for SQLite, which keeps longer values all the same, and VARCHAR(6) for the server,
// which would refuse them; Age is INTEGER for SQLite and BIGINT for the server.
std::string probeTables(const std::string& townType, const std::string& ageType);

class OdbcFolder {
  public:
    // Written once per process; a test that finds ODBCSYSINI or ODBCINI unset fails here.
    static OdbcFolder& get();

    const std::string& folder() const { return folder_; }
    const std::string& userIni() const { return userIni_; }
    std::string probeDb() const { return folder_ + "/probe.db"; }
    // A folder of this process's own for databases the tests write; removed at exit.
    const std::string& scratch() const { return scratch_; }
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    OdbcFolder();
    std::string folder_, userIni_, scratch_, error_;
};

// Runs sql on the SQLite database at path (made when missing); "" or SQLite's message.
std::string runSqlite(const std::string& path, const std::string& sql);
// The rows of a query on a SQLite database, each row's columns joined by '|', rows by '\n'.
std::string querySqlite(const std::string& path, const std::string& sql);

// Writes text to path whole (through a temporary and a rename).
bool writeFile(const std::string& path, const std::string& text);

}  // namespace odbctest
