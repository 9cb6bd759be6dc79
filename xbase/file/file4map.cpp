// Reads through a shared read-only map of a database file, in place of a system call per
// block. The map belongs to the file, not to the handle: every handle of the process on the same
// file (device and inode) reads through the newest map made of it, counted, so that handles
// opened for one query each (a search's own copy of the database) neither map the file again
// nor fault its pages in again, and the map lasts while any handle holds it. A map is only read
// where the change sequence proves the read steady (an even value before the copy and the same
// after, as file4seqSteady), and only below the length the file had when the sequence last stood
// still: every length change moves the sequence. Another process may still cut the file short
// between the check and the copy (a pack); the copy then faults (SIGBUS) on the pages past the new
// end. The fault is caught on the copying thread and the read is made again with pread, which
// reports the short file as it always did.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "xbase/file/file4.h"
#include "xbase/file/journal4.h"

namespace {

// The copy in progress on this thread; null outside one. Volatile, and fenced around the copy:
// nothing but the handler reads it, so the compiler would otherwise drop its stores.
thread_local sigjmp_buf* volatile tCopying = nullptr;
struct sigaction gPrevious {};

void onBusError(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* at = tCopying) {
        tCopying = nullptr;
        // The jump skips the return that would put back the mask the fault came under. Our
        // own handler blocks nothing, but one installed in front of it (ThreadSanitizer's)
        // may block every signal, SIGBUS with them: the next fault would then end the
        // process. Put the mask back here, on the fault path only.
        if (context != nullptr)
            pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
        siglongjmp(*at, 1);
    }
    // Not a fault of ours: whoever handled it before us does, or the default ends the process.
    if (gPrevious.sa_flags & SA_SIGINFO) {
        if (gPrevious.sa_sigaction != nullptr) gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler == SIG_IGN) return;
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != nullptr) {
        gPrevious.sa_handler(sig);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}

bool installHandler() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        sigemptyset(&action.sa_mask);
        // Not deferred: the jump out of the handler leaves the signal unblocked, with no
        // system call to restore the mask at every copy.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        installed = sigaction(SIGBUS, &action, &gPrevious) == 0;
    });
    return installed;
}

constexpr int32_t kReadsBeforeMap = 256;

// The headroom mapped past the file's end, so that a growing file is not mapped again at every
// commit: the pages there are only ever read once the length says the file holds them. A map
// made again loses every page the old one had faulted in (and its unmap flushes them), so a
// growing file (an import's index) gets as much again as it holds: a handful of maps over its
// growth, not one every quarter. Only address space is taken, never memory.
int64_t mapLengthFor(int64_t size) {
    const int64_t step = int64_t{1} << 20;
    const int64_t wanted = size + std::max(step * 16, size);
    return std::min<int64_t>((wanted + step - 1) / step * step, int64_t{INT32_MAX} + 1);
}

}  // namespace

// One map of a file, shared by the handles that read through it.
struct file4mapping {
    char* base;
    int64_t length;
    int32_t refs;  // under gMappings' lock
    uint64_t device, inode;
    // Per window of the map (kWindowShift): the reads at random made there by system call
    // (file4readDiskRandom), up to kCallsBeforeMap; from then on they read through the map.
    std::unique_ptr<std::atomic<uint8_t>[]> windows;
};

namespace {

std::mutex gMappingsLock;
// The newest map of each file, by device and inode. An open handle keeps its inode from being
// reused, so an entry never stands for another file.
std::map<std::pair<uint64_t, uint64_t>, file4mapping*>& mappings() {
    static auto* all = [] {
        // A child forked while another thread held the lock would wait for it for ever.
        pthread_atfork([] { gMappingsLock.lock(); }, [] { gMappingsLock.unlock(); },
                       [] { gMappingsLock.unlock(); });
        return new std::map<std::pair<uint64_t, uint64_t>, file4mapping*>;
    }();
    return *all;
}

// The file's newest map when it reaches at least `size` bytes, counted for the caller; null.
file4mapping* takeMapping(const file4* f, int64_t size) {
    std::lock_guard<std::mutex> guard(gMappingsLock);
    const auto it = mappings().find({f->device, f->inode});
    if (it == mappings().end() || it->second->length < size) return nullptr;
    ++it->second->refs;
    return it->second;
}

// A page fault maps the pages around the one it faulted (64 KiB of them), so the map is warm or
// cold by windows of that size.
constexpr int kWindowShift = 16;
// A fault of a window costs about as much as this many calls (far more on a virtual machine):
// a window read at random more often than that is read through the map from then on.
constexpr uint8_t kCallsBeforeMap = 16;

size_t windowsOf(int64_t length) {
    return size_t(length >> kWindowShift) + 1;
}

// A new map of `length` bytes, counted for the caller, and the newest of its file from now on.
file4mapping* makeMapping(const file4* f, int64_t length) {
    void* m = mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, f->fd, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* made = new file4mapping{static_cast<char*>(m),
                                  length,
                                  1,
                                  f->device,
                                  f->inode,
                                  std::make_unique<std::atomic<uint8_t>[]>(windowsOf(length))};
    std::lock_guard<std::mutex> guard(gMappingsLock);
    mappings()[{f->device, f->inode}] = made;
    return made;
}

void dropMapping(file4mapping* m) {
    {
        std::lock_guard<std::mutex> guard(gMappingsLock);
        if (--m->refs > 0) return;
        const auto it = mappings().find({m->device, m->inode});
        if (it != mappings().end() && it->second == m) mappings().erase(it);
    }
    munmap(m->base, size_t(m->length));
    delete m;
}

// The handle reads through m from now on (its former map let go).
void useMapping(file4* f, file4mapping* m) {
    file4unmap(f);
    f->mapping = m;
    f->map = m->base;
    f->mapLength = m->length;
}

// The length the file has now (the map made or widened as needed); false when the file cannot
// be mapped (the handle then reads as before, for good).
bool learnLength(file4* f, uint64_t at) {
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return false;
    const int64_t size = st.st_size;
    if (size > f->mapLength) {
        // Another handle's map may reach far enough already.
        file4mapping* m = takeMapping(f, size);
        if (m == nullptr) m = makeMapping(f, mapLengthFor(size));
        if (m == nullptr) return false;
        useMapping(f, m);
    }
    f->mapUsable = std::min(size, f->mapLength);
    f->mapSeq = at;
    return true;
}

}  // namespace

bool file4guardedCopy(void* to, const void* from, size_t n) {
    if (!installHandler()) return false;
    sigjmp_buf at;
    if (sigsetjmp(at, 0) != 0) return false;  // the handler jumped here: nothing was copied
    tCopying = &at;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tCopying = nullptr;
    return true;
}

void file4unmap(file4* f) {
    if (f->mapping != nullptr) dropMapping(f->mapping);
    f->mapping = nullptr;
    f->map = nullptr;
    f->mapLength = 0;
    f->mapUsable = 0;
    f->mapSeq = file4seqNone;
}

int32_t file4readDiskRandom(file4* f, int32_t pos, void* buffer, int32_t n) {
    const file4mapping* m = f->mapping;
    if (m != nullptr && f->map == m->base && pos >= 0 &&
        size_t(pos >> kWindowShift) < windowsOf(m->length)) {
        std::atomic<uint8_t>& seen = m->windows[size_t(pos >> kWindowShift)];
        // Relaxed: a window counted twice by two threads costs a fault or a call, nothing more.
        const uint8_t was = seen.load(std::memory_order_relaxed);
        if (was < kCallsBeforeMap) {
            seen.store(uint8_t(was + 1), std::memory_order_relaxed);
            return file4readDiskCalls(f, pos, buffer, n);
        }
    }
    return file4readDisk(f, pos, buffer, n);
}

int32_t file4mapRead(file4* f, int32_t pos, void* buffer, int32_t n) {
    if (f->mapOff || f->fd < 0 || f->isTemp || f->seq == nullptr || f->seq->word == nullptr ||
        f->seq->writing)
        return -1;
    // A map costs more to make and let go (its page tables, their flush at the unmap) than a
    // few hundred reads: a handle that opens, reads a little and closes reads without one.
    // A map another handle made costs nothing to share.
    if (f->map == nullptr && f->mapReadsBefore < kReadsBeforeMap) {
        file4mapping* shared = takeMapping(f, 0);
        if (shared == nullptr) {
            ++f->mapReadsBefore;
            return -1;
        }
        useMapping(f, shared);
    }
    const uint64_t before = file4seqLoad(f);
    if ((before & 1) != 0) return -1;
    if ((before != f->mapSeq || f->map == nullptr) && !learnLength(f, before)) {
        f->mapOff = 1;
        file4unmap(f);
        return -1;
    }
    int32_t take = n;
    if (int64_t{pos} + n > f->mapUsable) {
        // While this handle's writes are held it holds the lock: only its own commits, which
        // move the sequence, change the length, so the length learnt is the disk's and
        // nothing lies past it (a node written back and dropped from the buffer before its
        // commit is read again from what is held, without a system call for no bytes).
        if (!journal4holds(f)) return -1;
        take = int32_t(std::max<int64_t>(0, f->mapUsable - pos));
    }
    if (take > 0 && !file4guardedCopy(buffer, f->map + pos, size_t(take))) return -1;
    // A copy that overlapped a write in place (or the cut that faulted it) is made again.
    if (!file4seqSteady(f, before)) return -1;
    return take;
}
