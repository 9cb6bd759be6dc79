#include "support/pg_server.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv (as the postgres user when asPostgres and we are root), its output to logPath;
// true when it exits with 0.
bool run(const std::vector<std::string>& argv, const std::string& logPath, bool asPostgres) {
    // Everything the child needs is found before the fork: only plain calls after it.
    passwd* pw = asPostgres && geteuid() == 0 ? getpwnam("postgres") : nullptr;
    if (asPostgres && geteuid() == 0 && !pw) return false;
    uid_t uid = pw ? pw->pw_uid : 0;
    gid_t gid = pw ? pw->pw_gid : 0;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (pw && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (!run({bin_ + "/pg_ctl", "-D", data_, "-l", folder_ + "/server.log", "-w", "-s", "-o",
              "-k " + folder_ + " -c listen_addresses= -F", "start"},
             log, true)) {
        *why = "the server did not start:\n" + readAll(log) + readAll(folder_ + "/server.log");
        return false;
    }
    running_ = true;
    return true;
}

void PgServer::stop() {
    if (running_) {
        run({bin_ + "/pg_ctl", "-D", data_, "-w", "-s", "-m", "immediate", "stop"},
            folder_ + "/setup.log", true);
        running_ = false;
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
