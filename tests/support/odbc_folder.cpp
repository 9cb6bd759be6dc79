/*
 * Sets up the tests' ODBC environment once per process. OdbcFolder's constructor checks ODBCSYSINI
 * and ODBCINI, makes a scratch folder that is removed at exit, writes odbcinst.ini, odbc.ini and
 * the user's ini through writeFile, then rebuilds probe.db with probeTables through runSqlite. The
 * first step that fails stores its message in error_ and stops the rest, so ready() turns false.
 * querySqlite reads a database back read-only.
 */
#include "support/odbc_folder.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace odbctest {

// The two types are spliced in unquoted, so "VARCHAR(3)", "INTEGER" yields "Town" VARCHAR(3),
// "Age" INTEGER.
std::string probeTables(const std::string& townType, const std::string& ageType) {
    // Quoted, so that the server keeps the names' case.
    return "CREATE TABLE \"People\"(\"Name\" TEXT, \"Town\" " + townType + ", \"Age\" " + ageType +
           ", \"Born\" DATE);"
           "INSERT INTO \"People\" VALUES('Ann', 'abcdef', 12345678901, '1999-12-31');"
           "INSERT INTO \"People\" VALUES('Zo\xC3\xAB', NULL, 3, NULL);"
           "CREATE TABLE \"My Table\"(a TEXT);"
           "INSERT INTO \"My Table\" VALUES('in my table');"
           "CREATE TABLE a_b(x TEXT);"
           "CREATE TABLE axb(y TEXT, z TEXT);"
           "CREATE TABLE \"Order\"(\"Select\" TEXT);"
           "INSERT INTO \"Order\" VALUES('chosen');";
}

bool writeFile(const std::string& path, const std::string& text) {
    // The temporary's name carries the process id, so two processes writing the same path never
    // share one. The rename then swaps the whole file in at once.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed write returns before the rename, so path keeps its old content.
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string runSqlite(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, and that handle carries the
        // reason. sqlite3_close on null does nothing, so the single close below serves both paths.
        error = db ? sqlite3_errmsg(db) : "cannot open";
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? message : "failed";
            sqlite3_free(message);
        }
    }
    sqlite3_close(db);
    return error;
}

std::string querySqlite(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    // Read-only, so a missing file yields "" instead of being created. Rows ('a','b') and
    // ('c',NULL) come out as "a|b\nc|".
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, sql.c_str(),
            [](void* user, int n, char** values, char**) {
                auto& text = *static_cast<std::string*>(user);
                // The newline goes only between rows, so the result has no trailing newline.
                if (!text.empty()) text += '\n';
                for (int i = 0; i < n; ++i) {
                    if (i) text += '|';
                    text += values[i] ? values[i] : "";
                }
                return 0;
            },
            &out, nullptr);
    }
    sqlite3_close(db);
    return out;
}

OdbcFolder& OdbcFolder::get() {
    // A function-local static is built on the first call only, and that call is thread-safe.
    static OdbcFolder folder;
    return folder;
}

OdbcFolder::OdbcFolder() {
    const char* sys = std::getenv("ODBCSYSINI");
    const char* user = std::getenv("ODBCINI");
    // An empty value counts as unset.
    if (!sys || !*sys || !user || !*user) {
        error_ = "ODBCSYSINI and ODBCINI must name the tests' own folder (run through ctest)";
        return;
    }
    folder_ = sys;
    userIni_ = user;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    std::filesystem::create_directories(std::filesystem::path(userIni_).parent_path(), ec);
    std::string scratch = std::filesystem::temp_directory_path().string() + "/qv-odbc-XXXXXX";
    if (!mkdtemp(scratch.data())) {
        error_ = "cannot make a scratch folder";
        return;
    }
    scratch_ = scratch;
    // atexit takes only a captureless function, so the path is copied into a static buffer that
    // the lambda can reach.
    static char removeAtExit[4096];
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", scratch_.c_str());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });

    bool written =
        writeFile(folder_ + "/odbcinst.ini",
                  "[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=libsqlite3odbc.so\n\n"
                  "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver\n"
                  "Driver=psqlodbcw.so\n\n"
                  "[Absent]\nDescription=A driver whose library is missing\n"
                  "Driver=" +
                      folder_ + "/no-such-folder/libabsentodbc.so\n") &&
        writeFile(folder_ + "/odbc.ini", "[Probe]\nDriver=SQLite3\nDatabase=" + probeDb() + "\n\n" +
                                             "[Lost]\nDriver=SQLite3\nDatabase=" + folder_ +
                                             "/no-such-folder/lost.db\n") &&
        writeFile(userIni_, "[Mine]\nDriver=SQLite3\nDatabase=" + folder_ + "/mine.db\n");
    if (!written) {
        error_ = "cannot write the ini files in " + folder_;
        return;
    }
    // The old file is removed first, because the CREATE TABLEs would fail on tables left from an
    // earlier run.
    std::filesystem::remove(probeDb(), ec);
    std::string made = runSqlite(probeDb(), probeTables("VARCHAR(3)", "INTEGER"));
    if (!made.empty()) error_ = "probe.db: " + made;
}

}  // namespace odbctest
