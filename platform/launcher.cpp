/*
 * Builds the argument vectors for xdg-open and starts programs with posix_spawnp, never through a
 * shell. Every child is made in spawn, which takes argv, a folder and an optional descriptor for
 * standard output; spawnProcess, SpawnStarter::start and runProgram differ only in who reaps the
 * child. Web and e-mail addresses go through webAddressTarget or emailAddressTarget, and Launcher
 * checks them before building a vector, so a refused address never reaches the opener. Launcher
 * keeps in error_ the error of its latest open or help call, empty after a success.
 */
#include "platform/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace qv {

namespace {

// Looked up on PATH by posix_spawnp, like every argv[0] here.
constexpr const char* kOpener = "xdg-open";

// Only text is lowered, so prefix must be given in lowercase: ("HTTP", "http") is true, ("http",
// "HTTP") is false.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool isFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a folder of that name does
    // not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// posix_spawnp of argv in a session of its own, in folder when given, with its standard output
// on outFd when it is not -1. The child, or -1 with error set.
pid_t spawn(const std::vector<std::string>& argv, const std::string& folder, int outFd,
            std::string* error) {
    // An empty argv[0] could not be looked up on PATH, so it is refused before anything is
    // allocated.
    if (argv.empty() || argv[0].empty()) {
        *error = "nothing to start";
        return -1;
    }
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers; the strings of argv stay alive until the call
    // returns.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int result = 0;
    // The pipe's O_CLOEXEC is not carried by the copy on descriptor 1, so the child keeps its
    // output while the other pipe ends close at exec.
    if (outFd >= 0) result = posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    // Each step runs only if the one before it succeeded; the first error number is the one
    // reported.
    if (result == 0 && !folder.empty())
        result = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signal dispositions this process ignores are inherited across exec: SIGPIPE and SIGCHLD are
    // reset to default and the mask is emptied, so the child starts with ordinary signal handling.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (result == 0)
        result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn functions return the error number instead of setting errno, so it is passed to
    // strerror directly.
    if (result != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

}  // namespace

pid_t spawnProcess(const std::vector<std::string>& argv, std::string* error,
                   const std::string& folder) {
    return spawn(argv, folder, -1, error);
}

bool SpawnStarter::start(const std::vector<std::string>& argv, const std::string& folder,
                         std::string* error) {
    pid_t pid = spawn(argv, folder, -1, error);
    if (pid < 0) return false;
    // Without a wait the exited child would stay a zombie; the detached thread reaps it while the
    // caller goes on.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    output->clear();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::string error;
    pid_t pid = spawn(argv, {}, pipeFds[1], &error);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // A read cut by a signal is retried; 0 (the child closed its output) or any other error
        // ends the collection.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by a signal gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string pathArgument(std::string_view path) {
    std::string argument(path);
    // "-x" becomes "./-x"; absolute paths begin with '/' and are never changed.
    if (!argument.empty() && argument.front() == '-') argument.insert(0, "./");
    return argument;
}

std::vector<std::string> openDocumentArgs(std::string_view path) {
    return {kOpener, pathArgument(path)};
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The scheme an address begins with ("" when none): letters, digits, '+', '-' and '.' after a
// first letter, then ':' not followed by a digit (a host's port, "www.a.org:8080", is no scheme).
std::string_view schemeOf(std::string_view address) {
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return {};
    for (std::size_t i = 1; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c == ':') {
            const bool port =
                i + 1 < address.size() && std::isdigit(static_cast<unsigned char>(address[i + 1]));
            return port ? std::string_view() : address.substr(0, i);
        }
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

}  // namespace

std::string webAddressTarget(std::string_view address) {
    address = trimmed(address);
    if (address.empty()) return {};
    const std::string_view scheme = schemeOf(address);
    if (scheme.empty()) return "http://" + std::string(address);
    for (std::string_view web : {"http", "https", "ftp"})
        if (scheme.size() == web.size() && startsWithNoCase(scheme, web))
            return std::string(address);
    // Any other scheme, such as "file" or "javascript", is refused.
    return {};
}

std::string emailAddressTarget(std::string_view address) {
    address = trimmed(address);
    if (startsWithNoCase(address, "mailto:")) address.remove_prefix(7);
    address = trimmed(address.substr(0, address.find('?')));
    if (address.empty()) return {};
    return "mailto:" + std::string(address);
}

std::vector<std::string> openWebArgs(std::string_view address) {
    std::string target = webAddressTarget(address);
    if (target.empty()) return {kOpener};
    return {kOpener, std::move(target)};
}

std::vector<std::string> openEmailArgs(std::string_view address) {
    std::string target = emailAddressTarget(address);
    if (target.empty()) return {kOpener};
    return {kOpener, std::move(target)};
}

bool openDocument(ProcessStarter& starter, std::string_view path, std::string_view folder,
                  std::string* error) {
    error->clear();
    if (path.empty()) {
        *error = "nothing to open";
        return false;
    }
    std::string target(path);
    // path is known not to be empty here, so front() is valid.
    if (!folder.empty() && target.front() != '/') {
        // Started elsewhere, the opener would look for a relative path there.
        char* here = ::getcwd(nullptr, 0);
        // If getcwd fails the path stays relative and is looked up in folder.
        if (here) target = std::string(here) + "/" + target;
        std::free(here);
    }
    return starter.start(openDocumentArgs(target), std::string(folder), error);
}

Launcher::Launcher(ProcessStarter& starter, std::string programFolder)
    : starter_(starter), helpFolder_(std::move(programFolder) + "help/") {}

bool Launcher::run(std::vector<std::string> argv) {
    error_.clear();
    // Refused addresses leave only the opener in argv; this check keeps xdg-open from being
    // started without a target.
    if (argv.size() < 2 || argv[1].empty()) {
        error_ = "nothing to open";
        return false;
    }
    return starter_.start(argv, {}, &error_);
}

bool Launcher::openDocument(std::string_view path) {
    return qv::openDocument(starter_, path, {}, &error_);
}

bool Launcher::openWebAddress(std::string_view address) {
    if (webAddressTarget(address).empty()) {
        error_ = "not a web address (http, https, ftp)";
        return false;
    }
    return run(openWebArgs(address));
}

bool Launcher::openEmailAddress(std::string_view address) {
    if (emailAddressTarget(address).empty()) {
        error_ = "not an e-mail address";
        return false;
    }
    return run(openEmailArgs(address));
}

bool Launcher::hasHelp() const {
    struct stat st {};
    return ::stat(helpFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Launcher::showHelp(int context) {
    error_.clear();
    // Context 12 opens "help/12.html"; if that is not a regular file, "help/0.html"; if neither
    // is, nothing starts.
    std::string page = helpFolder_ + std::to_string(context) + ".html";
    if (!isFile(page)) page = helpFolder_ + "0.html";
    if (!isFile(page)) {
        error_ = "no help";
        return false;
    }
    return starter_.start(openDocumentArgs(page), {}, &error_);
}

}  // namespace qv
