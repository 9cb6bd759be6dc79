/*
 * Reads and replaces whole files on POSIX descriptors. Reads go through readAllBounded, which asks
 * for one byte past the bound. Replacement writes a temporary beside the target, syncs it, renames
 * it over the target and syncs the folder; every failure before the rename removes the temporary.
 * A fault armed by injectReplaceFault is taken by the nth replacement after arming, so tests can
 * stop a write halfway or just before the rename. makeFolders and moveWithoutReplacing work on
 * paths directly.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/test_hooks.h"

namespace qv {

namespace {

// Loops because write may take only part of the bytes. An interrupted call is retried; any other
// error ends with false, with an unknown amount already written.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// The armed fault (injectReplaceFault): replacements still to pass before it, and what it is.
std::atomic<int> faultCountdown{0};
std::atomic<ReplaceFault> faultKind{ReplaceFault::none};

// With injectReplaceFault(2, kind), the first call drops the count from 2 to 1 and returns none.
// The second sees fetch_sub return 1 and returns kind, and the count rests at 0, so the fault
// fires once.
ReplaceFault takeFault() {
    if (faultCountdown.load(std::memory_order_relaxed) == 0) return ReplaceFault::none;
    return faultCountdown.fetch_sub(1) == 1 ? faultKind.load() : ReplaceFault::none;
}

bool syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Reads errno when called, so it must come before any other call that could change errno.
std::string systemError(std::string_view what) {
    std::string text(what);
    text += ": ";
    text += std::strerror(errno);
    return text;
}

int moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only a missing flag or system call falls back. Any other error, EEXIST included, is returned
    // as it is.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second link and the old name removed, which also
    // refuses a name that is taken.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    // If the old name cannot be removed, the new link is dropped again, so the file keeps its
    // single name.
    if (unlink(from.c_str()) != 0) {
        const int e = errno;
        unlink(to.c_str());
        return e;
    }
    return 0;
}

// Example: "a/b.txt" gives "a/", and "/x" gives "/".
std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

ReadFileResult readAllBounded(int fd, std::size_t maxBytes, std::string* out) {
    out->clear();
    char buffer[65536];
    for (;;) {
        // room never underflows: out holds at most maxBytes, because the final append is cut to
        // room.
        std::size_t room = maxBytes - out->size();
        // One byte past the bound tells a file of exactly maxBytes from a longer one.
        std::size_t want = room + 1 < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadFileResult::failed;
        }
        if (got == 0) return ReadFileResult::ok;
        std::size_t n = static_cast<std::size_t>(got);
        // With maxBytes 10, a 10-byte file fills room on the first read; the next read asks for 1
        // byte, gets 0, and the result is ok. An 11-byte file returns 11 at once, 10 are kept, and
        // the result is tooLarge.
        if (n > room) {
            out->append(buffer, room);
            return ReadFileResult::tooLarge;
        }
        out->append(buffer, n);
    }
}

ReadFileResult readFileBounded(const std::string& path, std::size_t maxBytes, std::string* out) {
    out->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadFileResult::missing : ReadFileResult::failed;
    ReadFileResult result = readAllBounded(fd, maxBytes, out);
    ::close(fd);
    return result;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                           const std::function<bool()>& beforeRename, int* keepFd) {
    // mkostemp replaces the six X's in place, so temp then holds the real name that fail and
    // rename use.
    std::string temp = path + kTemporarySuffix + "XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("cannot create a temporary file beside " + path);
        return false;
    }
    auto fail = [&](const std::string& text) {
        *error = text;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    const ReplaceFault fault = takeFault();
    // A halfway fault leaves half the bytes in the temporary. It then either exits the process at
    // once or fails as a full disk would.
    if (fault == ReplaceFault::failHalfway || fault == ReplaceFault::exitHalfway) {
        (void)writeAll(fd, bytes.substr(0, bytes.size() / 2));
        if (fault == ReplaceFault::exitHalfway) ::_exit(kFaultExitCode);
        errno = ENOSPC;
        return fail(systemError("cannot write " + temp));
    }
    // The mode is set before any byte is written. The data is synced before the rename, so the
    // target name never points at unsynced bytes.
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail(systemError("cannot write " + temp));
    if (fault == ReplaceFault::exitBeforeRename) ::_exit(kFaultExitCode);
    // The callback is expected to have put its reason in error; fail assigns that back and removes
    // the temporary.
    if (beforeRename && !beforeRename()) return fail(*error);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(systemError("cannot rename " + temp + " to " + path));
    if (!syncFolder(folderOf(path))) {
        // The rename is done; only its durability is in doubt, so the new file stands.
        *error = systemError("cannot sync the folder of " + path);
    }
    // The descriptor still refers to the temporary's inode, which after the rename is the target.
    if (keepFd) {
        *keepFd = fd;
    } else {
        ::close(fd);
    }
    return true;
}

bool makeFolders(const std::string& path, mode_t mode, std::string* error) {
    if (path.empty()) return true;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Builds every prefix up to each '/': "/x/y" tries "/x" and then "/x/y". Starting the
        // search at at+1 skips a leading '/'.
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (part.empty() || part == "/") continue;
        // EEXIST is accepted for any prefix, including one that is a plain file, so the stat below
        // checks that the final path is a folder.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            *error = systemError("cannot create the folder " + part);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "not a folder: " + path;
        return false;
    }
    return true;
}

void injectReplaceFault(int nth, ReplaceFault fault) {
    faultKind.store(fault);
    // An nth of 0 or below, or the none kind, disarms the fault.
    faultCountdown.store(fault == ReplaceFault::none || nth < 0 ? 0 : nth);
}

}  // namespace qv
