/*
 * Runs a private CUPS scheduler for the tests. get starts one process-wide instance on first use,
 * inside a temporary folder with its own configuration and socket, or returns null and leaves the
 * reason for error. Client tools such as lpstat and lpadmin run as child processes against that
 * socket, with their output captured in a file. addQueue makes file-backed PDF queues, waitDone
 * polls a queue until no job is left, and jobPages reads page counts from the scheduler's page
 * log. stop kills the scheduler and removes the folder, and an exit handler calls it.
 */
#include "support/cups_server.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/server_process.h"

namespace cupstest {
namespace {

// Set only by the first call to get, and returned by error.
std::string startError;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfDriver = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

using serverprocess::finished;
using serverprocess::readAll;
using serverprocess::spawn;

bool write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}

}  // namespace

CupsServer* CupsServer::get() {
    // A function-local static, so the start runs once. A failed start is kept as null and later
    // calls do not retry it.
    static CupsServer* server = [] {
        auto* s = new CupsServer;
        if (!s->start(&startError)) {
            // stop removes whatever the failed start left behind: the folder and any running
            // scheduler.
            s->stop();
            delete s;
            return static_cast<CupsServer*>(nullptr);
        }
        // Registered only after a successful start. Its get call returns the same server.
        std::atexit([] {
            if (CupsServer* c = CupsServer::get()) c->stop();
        });
        return s;
    }();
    return server;
}

const std::string& CupsServer::error() {
    return startError;
}

bool CupsServer::start(std::string* why) {
    // Checked first, so a machine without CUPS gets a clear reason instead of a failed spawn.
    if (access(kCupsd, X_OK) != 0 || access(kPdfDriver, R_OK) != 0) {
        *why =
            "no CUPS scheduler or PDF driver installed (scripts/install-deps installs "
            "cups-daemon, cups-client and cups-filters)";
        return false;
    }
    std::string folder = std::filesystem::temp_directory_path().string() + "/qv-cups-XXXXXX";
    // mkdtemp replaces the X's in place, so folder holds the real name afterwards.
    if (!mkdtemp(folder.data())) {
        *why = "cannot make a temporary folder";
        return false;
    }
    folder_ = folder;
    socket_ = folder_ + "/cups.sock";
    // The filters run as another user: they must reach the spool inside.
    std::error_code ec;
    for (const char* sub : {"spool", "cache", "state", "log", "out"})
        std::filesystem::create_directory(folder_ + "/" + sub, ec);
    chmod(folder_.c_str(), 0755);
    // out must be writable by the filters, which run as another user.
    chmod((folder_ + "/out").c_str(), 0777);
    const bool configured =
        write(folder_ + "/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n") &&
        write(folder_ + "/cups-files.conf",
              "ServerRoot " + folder_ + "\nRequestRoot " + folder_ + "/spool\nCacheDir " + folder_ +
                  "/cache\nStateDir " + folder_ + "/state\nTempDir " + folder_ +
                  "/spool\nErrorLog " + folder_ + "/log/error_log\nAccessLog " + folder_ +
                  "/log/access_log\nPageLog " + folder_ + "/log/page_log\nPrintcap " + folder_ +
                  "/printcap\nFileDevice Yes\n");
    if (!configured) {
        *why = "cannot write the scheduler's configuration";
        return false;
    }
    // Points CUPS clients at this socket, in this process and in the children it spawns. The 1
    // overwrites any value already set.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    // -f keeps cupsd in the foreground, so server_ is the scheduler's own pid. Its output goes to
    // cupsd.out.
    server_ =
        spawn({kCupsd, "-f", "-c", folder_ + "/cupsd.conf", "-s", folder_ + "/cups-files.conf"},
              folder_ + "/cupsd.out", nullptr, SIGTERM);
    if (server_ < 0) {
        *why = "cupsd did not start";
        return false;
    }
    // Polls up to 100 times, 100 ms apart (about 10 seconds), until lpstat -r reports the
    // scheduler as running.
    for (int i = 0; i < 100; ++i) {
        std::string out;
        if (client({"lpstat", "-r"}, &out) && out.find("is running") != std::string::npos)
            return true;
        int status = 0;
        // If the scheduler has already exited, WNOHANG reaps it and polling stops, because it can
        // never answer.
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *why = "cupsd did not start:\n" + log();
    return false;
}

void CupsServer::stop() {
    // server_ is -1 once stopped or never started, so a second stop does nothing.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        (void)finished(server_);
        server_ = -1;
    }
    // folder_ is empty if mkdtemp was never reached or stop already ran.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

bool CupsServer::client(const std::vector<std::string>& argv, std::string* out) const {
    // argv must not be empty. "-h socket" goes right after the program name, so {"lpstat", "-r"}
    // runs lpstat -h <socket> -r.
    std::vector<std::string> args = {argv[0], "-h", socket_};
    args.insert(args.end(), argv.begin() + 1, argv.end());
    const std::string outPath = folder_ + "/client.out";
    std::error_code ignored;
    // The previous output is removed so out never shows an earlier client's text. All calls share
    // this file, so they must not overlap.
    std::filesystem::remove(outPath, ignored);
    const pid_t pid = spawn(args, outPath);
    // ok is true only when the child was spawned and finished returned true.
    const bool ok = pid > 0 && finished(pid);
    if (out != nullptr) *out = readAll(outPath);
    return ok;
}

bool CupsServer::addQueue(const std::string& name, std::string* why) const {
    std::string out;
    const bool ok = client(
        {"lpadmin", "-p", name, "-E", "-v", "file://" + output(name), "-P", kPdfDriver}, &out);
    // On failure, the client's output becomes the reason.
    if (!ok && why != nullptr) *why = out;
    return ok;
}

bool CupsServer::deleteQueue(const std::string& name) const {
    return client({"lpadmin", "-x", name}, nullptr);
}

bool CupsServer::waitDone(const std::string& queue, int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::string out;
        // Done once lpstat -o lists no job id starting with "<queue>-". A failing lpstat counts as
        // not done, until the seconds run out.
        if (client({"lpstat", "-o", queue}, &out) && out.find(queue + "-") == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<int> CupsServer::jobPages(const std::string& queue) const {
    // "<queue> <user> <job> [<time>] total <pages> ..."
    std::vector<int> pages;
    std::istringstream lines(readAll(folder_ + "/log/page_log"));
    for (std::string line; std::getline(lines, line);) {
        // Only lines that start with the queue name and a space are counted, so queue "a" does not
        // pick up lines of queue "ab".
        if (line.rfind(queue + " ", 0) != 0) continue;
        const std::size_t at = line.find("] total ");
        // 8 is the length of "] total ", so atoi reads the number after it. Each matching line
        // adds one count.
        if (at != std::string::npos) pages.push_back(std::atoi(line.c_str() + at + 8));
    }
    return pages;
}

std::string CupsServer::pageLog() const {
    return readAll(folder_ + "/log/page_log");
}

std::string CupsServer::log() const {
    return readAll(folder_ + "/cupsd.out") + readAll(folder_ + "/log/error_log");
}

}  // namespace cupstest
