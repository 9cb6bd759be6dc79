#include "support/pg_server.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/server_process.h"

namespace odbctest {
namespace {

std::string startError;

std::string newestBin() {
    glob_t found{};
    std::string best;
    int bestVersion = -1;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            std::string path = found.gl_pathv[i];
            int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
            if (version > bestVersion) {
                bestVersion = version;
                best = path.substr(0, path.size() - std::string("/initdb").size());
            }
        }
    }
    globfree(&found);
    return best;
}

using serverprocess::finished;
using serverprocess::readAll;

// Starts argv (as the postgres user when asPostgres and we are root), its output appended to
// logPath. With dieWithUs the child is ended when this process ends, however it ends (a quick
// shutdown, as nothing is kept). -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath, bool asPostgres,
            bool dieWithUs) {
    passwd* pw = asPostgres && geteuid() == 0 ? getpwnam("postgres") : nullptr;
    if (asPostgres && geteuid() == 0 && !pw) return -1;
    return serverprocess::spawn(argv, logPath, pw, dieWithUs ? SIGQUIT : 0);
}

// Runs argv to its end; true when it exits with 0.
bool run(const std::vector<std::string>& argv, const std::string& logPath, bool asPostgres) {
    pid_t pid = spawn(argv, logPath, asPostgres, false);
    return pid > 0 && finished(pid);
}

std::string userName() {
    passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "postgres";
}

}  // namespace

PgServer* PgServer::get() {
    static PgServer* server = [] {
        auto* s = new PgServer;
        if (!s->start(&startError)) {
            s->stop();
            delete s;
            return static_cast<PgServer*>(nullptr);
        }
        std::atexit([] {
            if (PgServer* p = PgServer::get()) p->stop();
        });
        return s;
    }();
    return server;
}

const std::string& PgServer::error() {
    return startError;
}

bool PgServer::start(std::string* why) {
    bin_ = newestBin();
    if (bin_.empty()) {
        *why = "no PostgreSQL server installed (scripts/install-deps installs it)";
        return false;
    }
    std::string folder = std::filesystem::temp_directory_path().string() + "/qv-pg-XXXXXX";
    if (!mkdtemp(folder.data())) {
        *why = "cannot make a temporary folder";
        return false;
    }
    folder_ = folder;
    data_ = folder_ + "/data";
    if (geteuid() == 0) {
        passwd* pw = getpwnam("postgres");
        if (!pw || chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = "no postgres user to run the server as";
            return false;
        }
    }
    std::string log = folder_ + "/setup.log";
    if (!run({bin_ + "/initdb", "-D", data_, "-A", "trust", "-U", userName(), "-E", "UTF8",
              "--locale=C", "--no-sync"},
             log, true)) {
        *why = "initdb failed:\n" + readAll(log);
        return false;
    }
    // No TCP port: the socket in our own folder is the only way in. No fsync: it is thrown away.
    // Started directly rather than through pg_ctl, so that it ends with this process.
    server_ =
        spawn({bin_ + "/postgres", "-D", data_, "-k", folder_, "-c", "listen_addresses=", "-F"},
              folder_ + "/server.log", true, true);
    if (server_ < 0) {
        *why = "the server did not start";
        return false;
    }
    // Ready when it accepts connections; pg_isready waits for that itself, up to its timeout.
    bool ready = false;
    for (int i = 0; i < 30 && !ready; ++i) {
        ready = run({bin_ + "/pg_isready", "-q", "-h", folder_, "-t", "1"}, log, false);
        int status = 0;
        if (!ready && waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            break;
        }
    }
    if (!ready) {
        *why = "the server did not start:\n" + readAll(folder_ + "/server.log");
        return false;
    }
    return true;
}

void PgServer::stop() {
    if (server_ > 0) {
        kill(server_, SIGINT);  // fast shutdown
        finished(server_);
        server_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

std::string PgServer::connection(const std::string& database) const {
    return "Driver={PostgreSQL Unicode};Servername=" + folder_ + ";Database=" + database;
}

bool PgServer::psql(const std::string& database, const std::string& sql, std::string* out) const {
    std::string log = folder_ + "/psql.out";
    std::filesystem::remove(log);
    bool ok = run({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", folder_,
                   "-d", database, "-c", sql},
                  log, false);
    if (out) {
        *out = readAll(log);
        while (!out->empty() && out->back() == '\n') out->pop_back();
    }
    return ok;
}

}  // namespace odbctest
