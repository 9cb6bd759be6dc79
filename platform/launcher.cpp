#include "platform/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace qv {

namespace {

constexpr const char* kOpener = "xdg-open";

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
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// posix_spawnp of argv in a session of its own, in folder when given, with its standard output
// on outFd when it is not -1. The child, or -1 with error set.
pid_t spawn(const std::vector<std::string>& argv, const std::string& folder, int outFd,
            std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        *error = "nothing to start";
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int result = 0;
    if (outFd >= 0) result = posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (result == 0 && !folder.empty())
        result = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string pathArgument(std::string_view path) {
    std::string argument(path);
    if (!argument.empty() && argument.front() == '-') argument.insert(0, "./");
    return argument;
}

std::vector<std::string> openDocumentArgs(std::string_view path) {
    return {kOpener, pathArgument(path)};
}

std::vector<std::string> openWebArgs(std::string_view address) {
    std::string target(address);
    if (target.find("://") == std::string::npos) target.insert(0, "http://");
    return {kOpener, target};
}

std::vector<std::string> openEmailArgs(std::string_view address) {
    std::string target(address);
    if (!startsWithNoCase(target, "mailto:")) target.insert(0, "mailto:");
    return {kOpener, target};
}

bool openDocument(ProcessStarter& starter, std::string_view path, std::string_view folder,
                  std::string* error) {
    error->clear();
    if (path.empty()) {
        *error = "nothing to open";
        return false;
    }
    std::string target(path);
    if (!folder.empty() && target.front() != '/') {
        // Started elsewhere, the opener would look for a relative path there.
        char* here = ::getcwd(nullptr, 0);
        if (here) target = std::string(here) + "/" + target;
        std::free(here);
    }
    return starter.start(openDocumentArgs(target), std::string(folder), error);
}

Launcher::Launcher(ProcessStarter& starter, std::string programFolder)
    : starter_(starter), helpFolder_(std::move(programFolder) + "help/") {}

bool Launcher::run(std::vector<std::string> argv) {
    error_.clear();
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
    return run(address.empty() ? std::vector<std::string>{} : openWebArgs(address));
}

bool Launcher::openEmailAddress(std::string_view address) {
    return run(address.empty() ? std::vector<std::string>{} : openEmailArgs(address));
}

bool Launcher::hasHelp() const {
    struct stat st {};
    return ::stat(helpFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Launcher::showHelp(int context) {
    error_.clear();
    std::string page = helpFolder_ + std::to_string(context) + ".html";
    if (!isFile(page)) page = helpFolder_ + "0.html";
    if (!isFile(page)) {
        error_ = "no help";
        return false;
    }
    return starter_.start(openDocumentArgs(page), {}, &error_);
}

}  // namespace qv
