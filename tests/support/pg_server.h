#pragma once
// A private PostgreSQL server for the tests that need a database server: a cluster made by
// initdb in a temporary folder with trust authentication, listening only on a Unix socket in
// that folder (no TCP port), its superuser named as the user running the tests. The server
// refuses to run as root, so as root its programs run as the "postgres" user. Started on the
// first get() of a process (about two seconds) and stopped, its folder removed, at exit; a
// process that dies takes its server with it.
#include <string>

namespace odbctest {

class PgServer {
  public:
    // The running server, or null when it cannot start (why: error()).
    static PgServer* get();
    static const std::string& error();

    const std::string& socketFolder() const { return folder_; }
    // The ODBC connection text for database name on this server.
    std::string connection(const std::string& database) const;
    // Runs sql through psql on database (unaligned, tuples only, '|' between columns); the
    // output in out; false with psql's message there when it fails.
    bool psql(const std::string& database, const std::string& sql, std::string* out) const;

    void stop();

  private:
    PgServer() = default;
    bool start(std::string* why);

    std::string bin_, folder_, data_;
    int server_ = -1;  // the postmaster's process id
};

}  // namespace odbctest
