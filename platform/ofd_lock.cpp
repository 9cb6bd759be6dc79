/*
 * Wraps the Linux fcntl commands for open-file-description locks into calls that try, wait for,
 * release or test a lock on a byte range. Every call retries on EINTR except the test.
 * ofdAwaitFree opens its own read-only description for each range, then takes and drops a shared
 * lock to sit out any exclusive holder. ofdAwaitFreePaced runs that wait on a detached thread.
 * Meanwhile the caller's thread reads a mutex-guarded flag shared with that thread and calls the
 * caller's pace function between looks.
 */
#include "platform/ofd_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv {

namespace {

struct flock makeRange(short type, int64_t start, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // The offsets are counted from the file start; by fcntl's rules a length of 0 covers
    // everything from start to the end of the file and beyond.
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required to be 0 for OFD locks
    return fl;
}

}  // namespace

OfdResult ofdTryLock(int fd, int64_t start, int64_t length, bool exclusive) {
    struct flock fl = makeRange(exclusive ? F_WRLCK : F_RDLCK, start, length);
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return OfdResult::ok;
        if (errno == EINTR) continue;
        // fcntl may report a conflicting lock as either EAGAIN or EACCES, so both count as busy.
        if (errno == EAGAIN || errno == EACCES) return OfdResult::busy;
        return OfdResult::failed;
    }
}

bool ofdLockWait(int fd, int64_t start, int64_t length, bool exclusive) {
    struct flock fl = makeRange(exclusive ? F_WRLCK : F_RDLCK, start, length);
    for (;;) {
        if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) return true;
        // A signal interrupts a blocking SETLKW with EINTR; retrying keeps the wait going instead
        // of ending it early.
        if (errno != EINTR) return false;
    }
}

bool ofdUnlock(int fd, int64_t start, int64_t length) {
    struct flock fl = makeRange(F_UNLCK, start, length);
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool ofdAwaitFree(const std::vector<OfdRange>& ranges) {
    for (const OfdRange& r : ranges) {
        // A shared lock waits for exclusive holders only, and keeps no other waiter out.
        const int fd = ::open(r.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = ofdLockWait(fd, r.start, r.length, false);
        ::close(fd);  // gives the lock back
        if (!free) return false;
    }
    return true;
}

bool ofdAwaitFreePaced(const std::vector<OfdRange>& ranges, int milliseconds, OfdPace pace,
                       void* context) {
    // Shared with the thread, which may outlive this call.
    struct Wait {
        std::mutex lock;
        bool done = false;
        bool free = false;
    };
    // The detached thread owns a second reference, so the Wait stays alive after this call
    // returns.
    auto wait = std::make_shared<Wait>();
    try {
        // Capturing ranges by value gives the thread its own copy, independent of the caller's
        // vector.
        std::thread([wait, ranges] {
            const bool free = ofdAwaitFree(ranges);
            std::lock_guard<std::mutex> hold(wait->lock);
            wait->done = true;
            wait->free = free;
        }).detach();
    } catch (const std::system_error&) {
        return pace(context, milliseconds);  // no thread to be had: one step of a poll
    }
    for (;;) {
        bool done, free;
        {
            std::lock_guard<std::mutex> hold(wait->lock);
            done = wait->done;
            free = wait->free;
        }
        if (done && free) return true;
        if (!pace(context, milliseconds)) return false;
        // Done but not free means ofdAwaitFree failed; after one pace call this still returns
        // true, as the header describes.
        if (done) return true;
    }
}

bool ofdHeldByOther(int fd, int64_t start, int64_t length) {
    struct flock fl = makeRange(F_WRLCK, start, length);
    // The probe asks for a write lock, which conflicts with any lock. When nothing conflicts, the
    // kernel sets l_type to F_UNLCK.
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace qv
