#include "xbase/file/journal4.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "xbase/core/bytes4.h"
#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/core/mem4.h"
#include "xbase/file/buffer4.h"

// The journal file:
//
//   | offset | bytes | content                                                           |
//   |--------|-------|-------------------------------------------------------------------|
//   | 0      | 8     | "QVJRNL01"                                                        |
//   | 8      | 8     | checkpoint sequence: records up to it are in the files, synced    |
//   | 16     | 40    | boot id of the machine that wrote the records since, NUL-padded   |
//   | 56     | 8     | stamp of the files the records since belong to (0: any files)     |
//   | 64     | 4     | "QVRN": the next field is there (earlier builds wrote zeros)        |
//   | 68     | 8     | the stamp a renewal under way replaces, until the checkpoint (0 none)|
//   | 504    | 8     | checksum of bytes 0..503                                          |
//   | 512    | 8     | "QVJAPPL1" (the applied mark, written without a sync)             |
//   | 520    | 8     | applied sequence: records up to it were written in place          |
//   | 528    | 8     | applied end: the journal offset after that record                 |
//   | 536    | 8     | checksum of bytes 512..535                                        |
//   | 1024   |       | records, each following the one before                            |
//
// The change sequence lives in a file of its own (its first 8 bytes, native order, only ever
// mapped): a mapped page of a file that every commit syncs would be written and faulted in
// again at every commit.
//
// A record:
//
//   | offset | bytes | content                                                           |
//   |--------|-------|-------------------------------------------------------------------|
//   | 0      | 4     | "QVJR" (ends a commit), "QVJC" (continued by the next record)     |
//   | 4      | 4     | entry count                                                       |
//   | 8      | 8     | sequence number (the one before plus one)                         |
//   | 16     | 4     | entry bytes                                                       |
//   | 20     | 4     | checksum kind: 0 serial (written by earlier builds), 1 four lanes |
//   | 24     |       | entries: slot (1), kind (1: write, 2: length), 0 (2), position   |
//   |        |       | (4), byte count or length (4), then a write's bytes               |
//   | end    | 8     | checksum of everything before it                                  |
//
// Integers are little-endian. A commit is a group: any continuing records, then the one that
// ends it; the sequence numbers run on through the group. A spill writes over continuing
// records of its own group (before the group's end exists) and makes their checksums again.

namespace {

constexpr char kHeaderMagic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kMarkMagic[8] = {'Q', 'V', 'J', 'A', 'P', 'P', 'L', '1'};
constexpr char kRecordMagic[4] = {'Q', 'V', 'J', 'R'};
constexpr char kContinuingMagic[4] = {'Q', 'V', 'J', 'C'};
constexpr int32_t kMarkAt = 512;
constexpr int32_t kBootBytes = 40;
constexpr int32_t kStampAt = 56;
constexpr char kRenewalMagic[4] = {'Q', 'V', 'R', 'N'};
constexpr int32_t kRenewalAt = 64;
constexpr int32_t kStampBytes = 8;
constexpr int32_t kRecordHead = 24;
constexpr int32_t kEntryHead = 12;
constexpr int8_t kWrite = 1;
constexpr int8_t kLength = 2;
constexpr int64_t kDefaultLimit = int64_t{4} << 20;
// A checkpoint asked for (not one of a commit) cuts a journal longer than this: a handle with
// a higher limit (a long writer's) leaves none at its close.
constexpr int64_t kKeepLength = kDefaultLimit;
// A commit that moves the journal's length makes its sync write the file's metadata as well:
// the journal grows ahead of its records, by its length again up to this much at a time.
constexpr int64_t kGrowStep = int64_t{512} << 10;
// An in-place write gathers adjacent writes up to this many bytes.
constexpr int64_t kMaxGather = int64_t{1} << 24;
// A record claiming more than this is damage, not a commit.
constexpr uint32_t kMaxRecordBytes = uint32_t{1} << 30;
// A journal offset past this is damage (offsets are 64-bit: one group may pass 2 GiB).
constexpr int64_t kMaxJournalBytes = int64_t{1} << 46;
// The entries of a continuing record, about: a byte spilled again is written over its copy in
// the record that holds it, whose checksum is then made again over this much.
constexpr int32_t kPieceBytes = 16 << 10;

// The journal's bytes are chars; the library's one set of little-endian codecs takes bytes.
uint8_t* u8(char* p) {
    return reinterpret_cast<uint8_t*>(p);
}
const uint8_t* u8(const char* p) {
    return reinterpret_cast<const uint8_t*>(p);
}
void put32(char* p, uint32_t v) {
    bytes4put32le(u8(p), v);
}
void put64(char* p, uint64_t v) {
    bytes4put64le(u8(p), v);
}
uint32_t get32(const char* p) {
    return bytes4get32le(u8(p));
}
uint64_t get64(const char* p) {
    return bytes4get64le(u8(p));
}

// Tells a torn or damaged header, mark or record from a whole one; not a defence against a
// forger. One serial multiply chain: records use it only as journals of earlier builds hold it.
uint64_t checksum(const char* p, size_t n) {
    uint64_t h = 0x6a09e667f3bcc909ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ uint8_t(p[i])) * 0x100000001b3ull;
    return h ^ (h >> 32);
}

// A record's checksum: the same mixing in four independent lanes over 32-byte strides, so
// that the multiplies of a long record overlap instead of each waiting for the last.
uint64_t checksumLanes(const char* p, size_t n) {
    constexpr uint64_t k = 0x9e3779b97f4a7c15ull;
    uint64_t h[4] = {0x6a09e667f3bcc909ull ^ n, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                     0xa54ff53a5f1d36f1ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * lane, 8);
            h[lane] = (h[lane] ^ w) * k;
            h[lane] ^= h[lane] >> 29;
        }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h[0] = (h[0] ^ w) * k;
        h[0] ^= h[0] >> 29;
    }
    for (; i < n; ++i) h[0] = (h[0] ^ uint8_t(p[i])) * 0x100000001b3ull;
    uint64_t r = h[0];
    for (int lane = 1; lane < 4; ++lane) {
        r = (r ^ h[lane]) * k;
        r ^= r >> 29;
    }
    return r ^ (r >> 32);
}

constexpr uint32_t kSerialChecksum = 0;
constexpr uint32_t kLaneChecksum = 1;

// The checksum a record's head names (false: a kind no build writes, so no record).
bool recordChecksum(const char* p, size_t n, uint64_t* sum) {
    const uint32_t kind = get32(p + 20);
    if (kind == kLaneChecksum)
        *sum = checksumLanes(p, n);
    else if (kind == kSerialChecksum)
        *sum = checksum(p, n);
    else
        return false;
    return true;
}

std::mutex bootLock;
std::string bootOverride;
std::atomic<int64_t> holdLimit{journal4holdLimit};
std::string bootCached;

struct Header {
    uint64_t checkpointSeq = 0;
    char boot[kBootBytes] = {};
    uint64_t stamp = 0;
    uint64_t renewedFrom = 0;
    bool valid = false;
    bool markValid = false;
    uint64_t appliedSeq = 0;
    int64_t appliedEnd = 0;
    bool empty = false;  // a journal file with nothing in it yet
};

// Reads both header sectors: 0 or an error.
bool localFileSystem(int fd);

// The journal is read through a shared map where it can be, so that the look every lock takes
// (the header, and whether a record follows the last one applied) makes no system call. Local
// file systems only, as for the sequence page. A map reads zeros past the file's end within its
// last page, where a read stops short: every reader below asks for magic bytes there, which
// zeros never are. A page wholly past the end (a journal cut short, or empty) faults and is read
// with the system call. A handle that opens, locks a few times and closes reads without a map:
// making one and letting it go costs more than those reads.
constexpr int64_t kMapLength = int64_t{128} << 20;
constexpr int32_t kReadsBeforeMap = 32;

int32_t readJournal(journal4* j, int64_t at, char* to, int32_t n) {
    if (error4pending(j->env)) return -1;
    if (j->map == nullptr && !j->mapOff && ++j->readsBeforeMap > kReadsBeforeMap) {
        void* m = localFileSystem(j->file.fd)
                      ? mmap(nullptr, size_t(kMapLength), PROT_READ, MAP_SHARED, j->file.fd, 0)
                      : MAP_FAILED;
        j->mapOff = m == MAP_FAILED;
        if (m != MAP_FAILED) j->map = static_cast<char*>(m);
    }
    if (j->map != nullptr && at >= 0 && at + n <= kMapLength &&
        file4guardedCopy(to, j->map + at, size_t(n)))
        return n;
    return file4readLowAt(&j->file, at, to, n);
}

// Writes n bytes of the journal at `at`, unsynced: 0 or an error.
int32_t writeJournal(journal4* j, int64_t at, const char* p, int32_t n) {
    if (error4pending(j->env)) return e4codeBase;
    const int32_t put = file4writeLowAt(&j->file, at, p, n);
    if (put < 0) return put;
    if (put != n) return error4raiseText(j->env, e4write, E4LOC(90975), j->file.name);
    return 0;
}

// The journal file's length, or an error.
int64_t journalLength(journal4* j) {
    if (error4pending(j->env)) return e4codeBase;
    struct stat st {};
    if (fstat(j->file.fd, &st) != 0)
        return error4raiseText(j->env, e4len, E4LOC(90976), j->file.name);
    return int64_t{st.st_size};
}

// Cuts (or extends) the journal file to `length`: 0 or an error.
int32_t setJournalLength(journal4* j, int64_t length) {
    if (error4pending(j->env)) return e4codeBase;
    if (ftruncate(j->file.fd, off_t(length)) != 0)
        return error4raiseText(j->env, e4lenSet, E4LOC(90977), j->file.name);
    return 0;
}

int32_t readHeader(journal4* j, Header* h) {
    char bytes[journal4headerSize] = {};
    const int32_t got = readJournal(j, 0, bytes, journal4headerSize);
    if (got < 0) return got;
    if (error4code(j->env) < 0) return error4code(j->env);
    h->empty = got == 0;
    h->valid = got >= kMarkAt && std::memcmp(bytes, kHeaderMagic, 8) == 0 &&
               get64(bytes + 504) == checksum(bytes, 504);
    if (h->valid) {
        h->checkpointSeq = get64(bytes + 8);
        std::memcpy(h->boot, bytes + 16, kBootBytes);
        h->boot[kBootBytes - 1] = '\0';
        h->stamp = get64(bytes + kStampAt);
        if (std::memcmp(bytes + kRenewalAt, kRenewalMagic, 4) == 0)
            h->renewedFrom = get64(bytes + kRenewalAt + 4);
    }
    const char* m = bytes + kMarkAt;
    h->markValid = h->valid && got >= kMarkAt + 32 && std::memcmp(m, kMarkMagic, 8) == 0 &&
                   get64(m + 24) == checksum(m, 24);
    if (h->markValid) {
        h->appliedSeq = get64(m + 8);
        h->appliedEnd = int64_t(get64(m + 16));
        // A mark older than the checkpoint, or pointing anywhere odd, says nothing.
        if (h->appliedSeq < h->checkpointSeq || h->appliedEnd < journal4headerSize ||
            h->appliedEnd > kMaxJournalBytes)
            h->markValid = false;
    }
    return 0;
}

void encodeMark(char* m, uint64_t seq, int64_t end) {
    std::memcpy(m, kMarkMagic, 8);
    put64(m + 8, seq);
    put64(m + 16, uint64_t(end));
    put64(m + 24, checksum(m, 24));
}

int32_t writeMark(journal4* j) {
    char m[32];
    encodeMark(m, j->seq, j->end);
    return file4write(&j->file, kMarkAt, m, sizeof m);
}

int32_t syncJournal(journal4* j) {
    if (file4syncDescriptor(j->file.fd, true) != 0)
        return error4raiseText(j->env, e4bufFlush, E4LOC(90950), j->file.name);
    return 0;
}

// A record read back from the journal.
struct Record {
    uint64_t seq = 0;
    int64_t next = 0;         // journal offset after it
    bool continuing = false;  // the next record belongs to the same commit
    std::vector<char> bytes;
};

// True when a record (ending a commit or continued) of sequence `expect` seems to start at
// `at` (its checksum unchecked).
bool recordStarts(journal4* j, int64_t at, uint64_t expect, char* head) {
    if (at > kMaxJournalBytes) return false;
    if (readJournal(j, at, head, kRecordHead) != kRecordHead) return false;
    return (std::memcmp(head, kRecordMagic, 4) == 0 ||
            std::memcmp(head, kContinuingMagic, 4) == 0) &&
           get64(head + 8) == expect;
}

// Reads the record at `at`: true when whole, with the expected sequence and a sound checksum.
// Records of an earlier round of the journal lie past the last one: their sequence is lower.
bool readRecord(journal4* j, int64_t at, int64_t length, uint64_t expect, Record* r) {
    char head[kRecordHead];
    if (at + kRecordHead + 8 > length || !recordStarts(j, at, expect, head)) return false;
    const uint32_t payload = get32(head + 16);
    if (payload > kMaxRecordBytes || at + kRecordHead + payload + 8 > length) return false;
    r->bytes.resize(size_t(kRecordHead) + payload + 8);
    const int32_t n = int32_t(r->bytes.size());
    if (file4readLowAt(&j->file, at, r->bytes.data(), n) != n) return false;
    uint64_t sum = 0;
    if (!recordChecksum(r->bytes.data(), size_t(kRecordHead) + payload, &sum) ||
        get64(r->bytes.data() + kRecordHead + payload) != sum)
        return false;
    r->seq = expect;
    r->next = at + n;
    r->continuing = std::memcmp(head, kContinuingMagic, 4) == 0;
    return true;
}

bool writeAllAt(int fd, const char* p, int64_t n, int64_t pos) {
    while (n > 0) {
        const ssize_t put = pwrite(fd, p, size_t(n), off_t(pos));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= put;
        pos += put;
    }
    return true;
}

// Writes a record's entries into the files through descriptors of the replay's own. With
// noCut a length entry only ever makes a file longer: the files may hold later commits.
bool replayRecord(const Record& r, const int* fds, bool noCut) {
    const char* p = r.bytes.data() + kRecordHead;
    const char* end = r.bytes.data() + r.bytes.size() - 8;
    for (uint32_t left = get32(r.bytes.data() + 4); left > 0; --left) {
        if (end - p < kEntryHead) return false;
        const int slot = uint8_t(p[0]);
        const int kind = uint8_t(p[1]);
        const uint32_t pos = get32(p + 4), n = get32(p + 8);
        p += kEntryHead;
        if (slot >= journal4slots || fds[slot] < 0) return false;
        if (kind == kWrite) {
            if (uint64_t(end - p) < n || !writeAllAt(fds[slot], p, n, pos)) return false;
            p += n;
        } else if (kind != kLength) {
            return false;
        } else {
            struct stat st {};
            if (noCut && (fstat(fds[slot], &st) != 0 || st.st_size >= off_t(n))) continue;
            if (ftruncate(fds[slot], off_t(n)) != 0) return false;
        }
    }
    return true;
}

// Whether a whole record ending a commit after `seq` + 1 lies in the journal past `at` (where
// the commit of `seq` + 1 did not read whole). Records of earlier rounds lying there have lower
// sequence numbers; zeros and torn bytes read as none, and so do continuing records: a group's
// end is written after a sync of the records before it, so that a whole end beyond a record of
// its group that does not read is damage too.
bool laterRecordBeyond(journal4* j, int64_t at, int64_t length, uint64_t seq) {
    // Read a window at a time (the rest of an unfinished group may be long); each window reaches
    // a record head past its end, so that no head is missed at an edge.
    constexpr int64_t kWindow = int64_t{4} << 20;
    std::vector<char> window;
    for (int64_t from = at + 1; from + kRecordHead <= length; from += kWindow) {
        const int32_t n = int32_t(std::min<int64_t>(kWindow + kRecordHead - 1, length - from));
        window.resize(size_t(n));
        if (file4readLowAt(&j->file, from, window.data(), n) != n) return false;
        for (size_t i = 0; i + kRecordHead <= size_t(n) && i < size_t(kWindow); ++i) {
            const char* p = static_cast<const char*>(
                memmem(window.data() + i, size_t(n) - i, kRecordMagic, sizeof kRecordMagic));
            if (p == nullptr) break;
            i = size_t(p - window.data());
            if (i + kRecordHead > size_t(n) || i >= size_t(kWindow)) break;
            const uint64_t later = get64(p + 8);
            Record r;
            if (later > seq + 1 && readRecord(j, from + int64_t(i), length, later, &r)) return true;
        }
    }
    return false;
}

// Syncs every file of the journal by name (a sync through any descriptor of a file covers
// what every process wrote to it).
bool syncFiles(journal4* j) {
    bool ok = true;
    for (const char* name : j->names) {
        if (name == nullptr) continue;
        const int fd = ::open(name, O_RDWR | O_CLOEXEC);
        // Data only: a length that moved is synced with it, a time stamp need not be.
        ok = fd >= 0 && file4syncDescriptor(fd, true) == 0 && ok;
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

// The header sector: this boot's, the checkpoint's sequence and the files' stamp.
void encodeHeader(const journal4* j, char* bytes, uint64_t checkpointSeq) {
    std::memcpy(bytes, kHeaderMagic, 8);
    put64(bytes + 8, checkpointSeq);
    std::strncpy(bytes + 16, journal4bootId(), kBootBytes - 1);
    put64(bytes + kStampAt, j->stamp);
    std::memcpy(bytes + kRenewalAt, kRenewalMagic, 4);
    put64(bytes + kRenewalAt + 4, j->renewedFrom);
    put64(bytes + 504, checksum(bytes, 504));
}

// A checkpoint of the database made: no handle of this process owes one any more.
void clearOwed(const journal4* j);

// Writes a fresh header (the checkpoint) and the mark and syncs the journal. The records stay
// (their sequence numbers are now stale): the next round overwrites them, so that appending
// rarely moves the file's length, which would make each sync a sync of metadata as well. A
// journal far past `limit` (a large commit), or one whose sequence starts again, is cut.
int32_t resetJournal(journal4* j, bool cut, int64_t limit) {
    j->renewedFrom = 0;  // the files are synced as they stand: no renewal is under way
    char bytes[journal4headerSize] = {};
    encodeHeader(j, bytes, j->seq);
    encodeMark(bytes + kMarkAt, j->seq, journal4headerSize);
    int32_t rc = file4write(&j->file, 0, bytes, journal4headerSize);
    if (rc == 0 && (cut || j->end > 2 * limit)) {
        j->length = -1;
        rc = file4setLength(&j->file, journal4headerSize);
        if (rc == 0) j->length = journal4headerSize;
    }
    if (rc == 0) rc = syncJournal(j);
    if (rc < 0) return rc;
    j->checkpointSeq = j->seq;
    j->end = journal4headerSize;
    j->commits = 0;
    clearOwed(j);
    return 0;
}

// ---- the files' stamp ----

bool stamped(const journal4* j) {
    for (int i = 0; i < journal4slots; ++i)
        if (j->stampAt[i] >= 0 && j->names[i] != nullptr) return true;
    return false;
}

}  // namespace

// A stamp that no files carried before: random, never 0 (a header's "any files").
uint64_t journal4newStamp() {
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != ssize_t(sizeof v)) {
        static std::atomic<uint64_t> counter{0};
        v = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            uint64_t(getpid()) << 40 ^ (counter.fetch_add(1) + 1) * 0x9e3779b97f4a7c15ull;
    }
    return v != 0 ? v : 1;
}

namespace {

// Whether the records since the checkpoint may be replayed into the files: 1 when there are
// none, the header binds them to any files, or every stamped file carries their stamp; 0 when
// one carries another; or an error when a stamp cannot be read.
int32_t belongsToFiles(journal4* j, const Header& h) {
    char head[kRecordHead];
    if (h.stamp == 0 || !stamped(j) ||
        !recordStarts(j, journal4headerSize, h.checkpointSeq + 1, head))
        return error4code(j->env) < 0 ? error4code(j->env) : 1;
    for (int i = 0; i < journal4slots; ++i) {
        if (j->stampAt[i] < 0 || j->names[i] == nullptr || !j->stampBinds[i]) continue;
        char b[kStampBytes];
        const int fd = ::open(j->names[i], O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? pread(fd, b, sizeof b, j->stampAt[i]) : -1;
        if (fd >= 0) ::close(fd);
        if (got != ssize_t(sizeof b))
            return error4raiseText(j->env, e4read, E4LOC(90962), j->names[i]);
        if (get64(b) != h.stamp) return 0;
    }
    return 1;
}

// Copies the journal, synced, to a name beside it that nobody has (name.aside-1, -2 ...), then
// empties it: its records are kept for whoever looks, and never replayed. The journal file
// itself stays, so that other handles of it keep using the one journal.
int32_t setAside(journal4* j, const Header& h) {
    const std::string name = j->file.name;
    const int64_t length = journalLength(j);
    if (length < 0) return int32_t(length);
    std::string temporary = name + qv::kTemporarySuffix + "XXXXXX";
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) return error4raiseText(j->env, e4create, E4LOC(90964), temporary.c_str());
    std::vector<char> buffer(size_t{1} << 20);
    bool ok = true;
    for (int64_t at = 0; ok && at < length;) {
        const int32_t n = int32_t(std::min<int64_t>(int64_t(buffer.size()), length - at));
        ok = file4readLowAt(&j->file, at, buffer.data(), n) == n &&
             writeAllAt(out, buffer.data(), n, at);
        at += n;
    }
    ok = file4syncDescriptor(out, false) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    for (int n = 1; ok; ++n) {
        const int error = qv::moveWithoutReplacing(temporary, name + ".aside-" + std::to_string(n));
        if (error == 0) break;
        ok = error == EEXIST;
    }
    if (!ok) {
        (void)unlink(temporary.c_str());
        if (error4code(j->env) < 0) return error4code(j->env);
        return error4raiseText(j->env, e4write, E4LOC(90965), name.c_str());
    }
    // The copy is whole under its name; a folder that cannot sync is no reason to keep
    // replaying it.
    (void)file4syncFolderOf(name.c_str());
    j->seq = h.checkpointSeq;
    j->stamp = 0;
    j->setAside = 1;
    return resetJournal(j, true, j->limit);
}

// Local file systems only: a page mapped shared over a network file system does not see the
// stores of another machine, whose readers would then trust what they hold forever.
bool localFileSystem(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0x794C7630:  // overlayfs
            return true;
        default:
            return false;
    }
}

// The sequence pages this process maps, by file: the handles of one database share one map,
// and a page nobody uses stays mapped for the next open of its database (a few of them), since
// making a map, its first touch and letting it go (a flush of every processor's view of the
// process's memory) cost more than the rest of an open. A mapped file keeps its inode, so its
// number names no other file meanwhile.
struct SharedPage {
    dev_t device;
    ino_t inode;
    bool writable;
    void* page;
    int users;
    uint64_t lastUse;
    int staying;  // users that have not passed their checkpoint at close to the others
    bool owed;    // one did: whoever of them closes last checkpoints
};
constexpr size_t kIdlePagesKept = 8;
std::mutex pagesLock;
std::vector<SharedPage> pages;
uint64_t pageUses = 0;

// Under pagesLock: lets go of the idle pages past the few kept, the longest idle first.
void trimIdlePages() {
    for (;;) {
        size_t idle = 0, oldest = pages.size();
        for (size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].users > 0) continue;
            ++idle;
            if (oldest == pages.size() || pages[i].lastUse < pages[oldest].lastUse) oldest = i;
        }
        if (idle <= kIdlePagesKept) return;
        munmap(pages[oldest].page, journal4seqSize);
        pages.erase(pages.begin() + std::ptrdiff_t(oldest));
    }
}

void* acquirePage(int fd, const struct stat& st, bool writable) {
    std::lock_guard<std::mutex> hold(pagesLock);
    for (SharedPage& p : pages)
        if (p.device == st.st_dev && p.inode == st.st_ino && p.writable == writable) {
            ++p.users;
            ++p.staying;
            p.lastUse = ++pageUses;
            return p.page;
        }
    if (!localFileSystem(fd)) return nullptr;
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* page = mmap(nullptr, journal4seqSize, prot, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (page == MAP_FAILED) return nullptr;
    try {
        pages.push_back({st.st_dev, st.st_ino, writable, page, 1, ++pageUses, 1, false});
    } catch (const std::bad_alloc&) {
        munmap(page, journal4seqSize);
        return nullptr;
    }
    trimIdlePages();
    return page;
}

void releasePage(void* page, bool passed) {
    std::lock_guard<std::mutex> hold(pagesLock);
    for (SharedPage& p : pages)
        if (p.page == page) {
            --p.users;
            if (!passed) --p.staying;
            p.lastUse = ++pageUses;
            break;
        }
    trimIdlePages();
}

void clearOwed(const journal4* j) {
    if (j->page == nullptr) return;
    std::lock_guard<std::mutex> hold(pagesLock);
    for (SharedPage& p : pages)
        if (p.page == j->page) p.owed = false;
}

// Maps the sequence file's first page when it is that long: true when mapped (or already).
bool mapPage(journal4* j) {
    if (j->page != nullptr) return true;
    struct stat st {};
    if (j->seqFd < 0 || fstat(j->seqFd, &st) != 0 || st.st_size < journal4seqSize) return false;
    void* page = acquirePage(j->seqFd, st, j->seqWritable != 0);
    if (page == nullptr) return false;
    j->page = page;
    j->changes.word = static_cast<uint64_t*>(page);
    j->changes.writing = 0;
    j->changes.sound = file4seqNone;
    return true;
}

// Under the lock: maps the sequence, making its file long enough first (it only ever grows,
// and only under the lock). 0 or an error: a writer without it may not write in place.
int32_t mapUnderLock(journal4* j) {
    if (j->page != nullptr && j->seqWritable) return 0;
    if (j->seqName == nullptr) return error4raise(j->env, e4memory, E4LOC(90963));
    if (j->seqFd < 0) {
        j->seqFd = ::open(j->seqName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        j->seqWritable = j->seqFd >= 0;
        // None can be made here (a folder that takes no new file): nobody has one to trust.
        struct stat st {};
        if (j->seqFd < 0 && lstat(j->seqName, &st) != 0 && errno == ENOENT) return 0;
    }
    // On a network file system nobody maps it (a page there does not see other machines).
    if (j->seqFd >= 0 && !localFileSystem(j->seqFd)) return 0;
    struct stat st {};
    if (!j->seqWritable || fstat(j->seqFd, &st) != 0 ||
        (st.st_size < journal4seqSize && ftruncate(j->seqFd, journal4seqSize) != 0) || !mapPage(j))
        return error4raiseText(j->env, e4open, E4LOC(90961), j->seqName);
    return 0;
}

// Under the lock, once the files are sound: a sequence left odd belongs to a writer that died
// in its in-place writes (writers hold the lock while it is odd) and is made even.
void settleSequence(journal4* j) {
    if (j->changes.word == nullptr || j->changes.writing) return;
    const uint64_t v = std::atomic_ref<uint64_t>(*j->changes.word).load(std::memory_order_acquire);
    if ((v & 1) == 0) return;
    j->changes.writing = 1;
    j->changes.follow = 0;
    file4seqEnd(&j->changes);
}

// Under the lock, the files sound and the header read: the sequence mapped and settled, the
// journal ready for spans. 0 or the mapping's error.
int32_t becomeReady(journal4* j) {
    if (int32_t rc = mapUnderLock(j)) return rc;
    settleSequence(j);
    j->ready = 1;
    return 0;
}

// Opens the sequence file beside the journal: made by a writer, only opened by a reader.
void openSequence(journal4* j, const char* name, bool reader) {
    j->seqFd = -1;
    j->seqWritable = 0;
    const int32_t len = int32_t(std::strlen(name)) + 1;
    j->seqName = static_cast<char*>(mem4alloc(len));
    if (j->seqName == nullptr) return;
    std::memcpy(j->seqName, name, size_t(len));
    if (!reader) j->seqFd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    j->seqWritable = j->seqFd >= 0;
    if (j->seqFd < 0) j->seqFd = ::open(name, O_RDONLY | O_CLOEXEC);
    (void)mapPage(j);
}

// Bytes that growth leaves as they are: every byte of a held record and of a spill's records is
// written before anything reads it, and zeroing megabytes of them first writes each twice.
template <typename T>
struct Unzeroed : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unzeroed<U>;
    };
    Unzeroed() = default;
    template <typename U>
    Unzeroed(const Unzeroed<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using HeldBytes = std::vector<char, Unzeroed<char>>;

}  // namespace

// The held writes of a span, kept as the journal record they will be committed as: the
// record's head (filled in at the commit), then each entry's head and a write's bytes. The
// commit adds the checksum and writes the buffer as it stands; the in-place writes and the
// reads of the span take the bytes from it. Beside them, what the span spilled to the journal.
struct journal4held {
    struct Entry {
        int8_t slot;
        int8_t kind;
        int32_t pos;
        int32_t n;
        size_t at;  // of the entry's bytes in record
    };
    std::vector<Entry> entries;
    HeldBytes record = HeldBytes(kRecordHead, 0);
    int64_t ends[journal4slots] = {};
    // For each slot, the writes over each page of its file, in the order they were made: a read
    // of a span holding thousands of writes looks only at those over its own pages. A page may
    // name a write that does not reach it (a failed fold), never miss one that does.
    static constexpr int kPageShift = 12;
    std::unordered_map<int64_t, std::vector<uint32_t>> pages[journal4slots];

    // Notes entry `index` over the pages of [from, to); may throw std::bad_alloc.
    void notePages(uint32_t index, int64_t from, int64_t to) {
        std::unordered_map<int64_t, std::vector<uint32_t>>& slot = pages[entries[index].slot];
        for (int64_t page = from >> kPageShift; page <= (to - 1) >> kPageShift; ++page) {
            std::vector<uint32_t>& writes = slot[page];
            if (writes.empty() || writes.back() != index) writes.push_back(index);
        }
    }
    // For each slot, the held write that wrote each byte last: by start, the end and the
    // entry. A later write over those bytes is laid into that entry instead of held again.
    struct Last {
        int64_t end;
        uint32_t entry;
    };
    std::map<int64_t, Last> last[journal4slots];
    std::vector<std::pair<int64_t, int64_t>> uncovered;  // a write's bytes no entry holds

    // Entry `entry` wrote [from, to) of a slot last; may throw std::bad_alloc.
    void noteLast(int slot, int64_t from, int64_t to, uint32_t entry) {
        std::map<int64_t, Last>& m = last[slot];
        auto it = m.lower_bound(from);
        if (it != m.begin()) {
            auto before = std::prev(it);
            if (before->second.end > from) {
                if (before->second.end > to) m.emplace(to, before->second);
                before->second.end = from;
            }
        }
        while (it != m.end() && it->first < to) {
            if (it->second.end > to) m.emplace(to, it->second);
            it = m.erase(it);
        }
        // A write that continues the same entry (a fold) extends its range.
        if (it != m.begin()) {
            auto before = std::prev(it);
            if (before->second.end == from && before->second.entry == entry) {
                before->second.end = to;
                return;
            }
        }
        m.emplace_hint(it, from, Last{to, entry});
    }
    // Keeps the buffers' memory: the next span reuses it.
    void clear() {
        entries.clear();
        record.resize(kRecordHead);
        std::fill(std::begin(ends), std::end(ends), 0);
        for (auto& slot : pages) slot.clear();
        for (auto& slot : last) slot.clear();
    }
    // The bytes held so far, entry heads included.
    int64_t size() const { return int64_t(record.size()) - kRecordHead; }

    // The span's spilled records (its group so far), where they lie in the journal.
    struct Spill {
        int64_t at;
        int32_t size;
    };
    std::vector<Spill> group;
    int64_t next = 0;      // where the group's next record goes
    uint64_t nextSeq = 0;  // and its sequence number
    // For each slot, the file as the spilled records leave it over the disk: the ranges they
    // wrote last (by start: end, and the journal offset of the start's byte), and, once one
    // of them set a length, the shortest length set (the disk's bytes past it are gone) and
    // the file's length since.
    struct Extent {
        int64_t end;
        int64_t at;
    };
    struct Spilled {
        std::map<int64_t, Extent> extents;
        int64_t end = 0;  // the end of the spilled writes, or the length set and written past
        int64_t cut = -1;
        bool sized = false;
    };
    Spilled spilled[journal4slots];

    // The bytes [from, to) of a slot now lie at journal offset `at`; may throw std::bad_alloc.
    void spillWrite(int slot, int64_t from, int64_t to, int64_t at) {
        Spilled& s = spilled[slot];
        std::map<int64_t, Extent>& m = s.extents;
        auto it = m.lower_bound(from);
        if (it != m.begin()) {
            auto before = std::prev(it);
            if (before->second.end > from) {
                // The range overlaps the one before: what of it lies past this write stays.
                if (before->second.end > to)
                    m.emplace(to,
                              Extent{before->second.end, before->second.at + (to - before->first)});
                before->second.end = from;
            }
        }
        while (it != m.end() && it->first < to) {
            if (it->second.end > to)
                m.emplace(to, Extent{it->second.end, it->second.at + (to - it->first)});
            it = m.erase(it);
        }
        m[from] = Extent{to, at};
        s.end = std::max(s.end, to);
    }
    // A slot's file took the length `length`.
    void spillLength(int slot, int64_t length) {
        Spilled& s = spilled[slot];
        std::map<int64_t, Extent>& m = s.extents;
        m.erase(m.lower_bound(length), m.end());
        if (!m.empty() && m.rbegin()->second.end > length) m.rbegin()->second.end = length;
        s.cut = s.cut < 0 ? length : std::min(s.cut, length);
        s.end = length;
        s.sized = true;
    }
    // Forgets the held writes and the group.
    void reset() {
        clear();
        group.clear();
        for (Spilled& s : spilled) s = Spilled{};
    }

    // A spill's working memory, kept for the next: its new records, the bytes it writes over
    // copies in earlier records (journal offset, the bytes, and the record that holds them, an
    // index into group), and the parts of a write that no copy covers.
    struct Patch {
        int64_t at;
        const char* from;
        int32_t n;
        size_t record;
    };
    HeldBytes fresh;
    std::vector<Patch> patches;
    std::vector<std::pair<int64_t, int64_t>> gaps;

    // The in-place writes' working memory, kept for the next commit: a record's writes between
    // two that keep their place (the entry's slot, position, bytes, and where it came in the
    // record), and the pieces of one gathered write.
    struct Placed {
        int slot;
        int32_t pos;
        int32_t n;
        uint32_t order;
        const char* bytes;
    };
    std::vector<Placed> placed;
    std::vector<iovec> pieces;
};

namespace {

// A held record past this size is a long span's (a job's walk): its buffers are worth keeping.
constexpr size_t kLongSpan = size_t{256} << 10;
// Room a long span's held record gets at once past the hold limit, for the write that passes it.
constexpr size_t kHoldHeadroom = size_t{1} << 20;

// The buffers of a long span's held record and spill, kept when their journal closes: the next
// long span (a job's walk, on a handle of its own) fills them again, where fresh memory faults
// at every page. One pair, the largest seen: two long spans at once are rare. Never waited for
// (a child forked while another thread held the lock would wait for ever): a busy spare is
// simply not used.
struct SpareBuffers {
    std::mutex lock;
    HeldBytes record, fresh;
};
SpareBuffers& spare() {
    static auto* buffers = new SpareBuffers;  // never destroyed: a journal may close at exit
    return *buffers;
}

// Room in the held record for `size` bytes. A span that outgrows a short one's buffer takes the
// spare buffers, or room up to past the hold limit at once: megabytes are not copied again at
// every doubling. May throw std::bad_alloc.
void roomFor(journal4held& held, size_t size) {
    HeldBytes& record = held.record;
    if (size <= record.capacity()) return;
    if (size > kLongSpan) {
        SpareBuffers& s = spare();
        std::unique_lock<std::mutex> guard(s.lock, std::try_to_lock);
        if (guard.owns_lock() && s.record.capacity() >= size) {
            s.record.assign(record.begin(), record.end());
            record.swap(s.record);
            HeldBytes().swap(s.record);
            // Only a spill uses it, and no spill is under way.
            if (s.fresh.capacity() > held.fresh.capacity()) held.fresh.swap(s.fresh);
            HeldBytes().swap(s.fresh);
            return;
        }
        const size_t limit =
            size_t(std::max<int64_t>(holdLimit.load(std::memory_order_relaxed), 0));
        record.reserve(std::max(size, limit + kHoldHeadroom));
        return;
    }
    record.reserve(std::max(size, 2 * record.capacity()));
}

// A closing journal's long-span buffers become the spare, where larger than the spare's.
void keepSpare(journal4held& held) {
    if (held.record.capacity() <= kLongSpan) return;
    SpareBuffers& s = spare();
    std::unique_lock<std::mutex> guard(s.lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    if (held.record.capacity() > s.record.capacity()) held.record.swap(s.record);
    if (held.fresh.capacity() > s.fresh.capacity()) held.fresh.swap(s.fresh);
}

// A handle that stays open after a long span (the window's, after it emptied a set) hands its
// buffers to the spare at the span's end: kept until its close, they would leave the next job's
// handle to fault in megabytes afresh. What it gets back (the spare's, or nothing) holds an
// empty record again.
void lendSpare(journal4held& held) {
    keepSpare(held);
    held.record.resize(kRecordHead);
}

// Inside a group the journal holds records that are not yet a commit: no checkpoint or
// recovery may empty it.
int32_t refuseInsideGroup(journal4* j) {
    if (j->held == nullptr || j->held->group.empty()) return 0;
    return error4raiseText(j->env, e4info, E4LOC(90973), j->file.name);
}

}  // namespace

const char* journal4bootId() {
    std::lock_guard<std::mutex> hold(bootLock);
    if (!bootOverride.empty()) return bootOverride.c_str();
    if (bootCached.empty()) {
        char id[kBootBytes] = {};
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        ssize_t got = fd >= 0 ? read(fd, id, sizeof id - 1) : -1;
        if (fd >= 0) ::close(fd);
        while (got > 0 && (id[got - 1] == '\n' || id[got - 1] == ' ')) --got;
        // Without a boot id every open counts as a new boot: always safe, only slower.
        bootCached = got > 0 ? std::string(id, size_t(got)) : "unknown";
    }
    return bootCached.c_str();
}

void journal4setHoldLimitForTest(int64_t bytes) {
    holdLimit.store(bytes > 0 ? bytes : journal4holdLimit, std::memory_order_relaxed);
}

void journal4setBootIdForTest(const char* id) {
    std::lock_guard<std::mutex> hold(bootLock);
    bootOverride = id != nullptr ? std::string(id).substr(0, kBootBytes - 1) : "";
}

int32_t journal4open(journal4* j, env4* env, const char* name, const char* seqName,
                     const char* const names[journal4slots]) {
    std::memset(j, 0, sizeof *j);
    j->changes.sound = file4seqNone;
    j->env = env;
    j->limit = kDefaultLimit;
    j->length = -1;
    std::fill(std::begin(j->stampAt), std::end(j->stampAt), -1);
    j->file.kind = file4kindOther;
    const int8_t errOpen = int8_t(env->errOpen), errCreate = int8_t(env->errCreate),
                 safety = env->safety;
    env->errOpen = 0;
    env->errCreate = 0;
    env->safety = 1;
    int32_t rc = file4open(&j->file, env, name, 1);
    // Made by the first writer (never by a reader); another one may make it at the same moment.
    if (rc == r4noOpen && env->readOnly != 1) rc = file4create(&j->file, env, name, 1);
    if (rc == r4noCreate) rc = file4open(&j->file, env, name, 1);
    env->errOpen = errOpen;
    env->errCreate = errCreate;
    env->safety = safety;
    if (rc == 0 && (file4setReadAhead(&j->file, 0) != 0 || file4setWriteBehind(&j->file, 0) != 0))
        rc = error4code(env);
    if (rc != 0) {
        if (file4isOpen(&j->file)) (void)file4close(&j->file);
        if (rc > 0) rc = error4raiseText(env, e4open, E4LOC(90951), name);
        return rc;
    }
    j->held = new journal4held;
    j->open = 1;
    openSequence(j, seqName, env->readOnly == 1);
    for (int i = 0; i < journal4slots; ++i) {
        if (names[i] == nullptr) continue;
        const int32_t len = int32_t(std::strlen(names[i])) + 1;
        j->names[i] = static_cast<char*>(mem4alloc(len));
        if (j->names[i] == nullptr) {
            journal4close(j);
            return error4raise(env, e4memory, E4LOC(90952));
        }
        std::memcpy(j->names[i], names[i], size_t(len));
    }
    return 0;
}

void journal4stampFiles(journal4* j, const int32_t at[journal4slots],
                        const bool binds[journal4slots]) {
    std::copy(at, at + journal4slots, j->stampAt);
    for (int i = 0; i < journal4slots; ++i) j->stampBinds[i] = binds == nullptr || binds[i];
}

void journal4close(journal4* j) {
    if (!j->open && j->held == nullptr) return;
    for (int i = 0; i < journal4slots; ++i) {
        journal4attach(j, i, nullptr);
        if (j->names[i] != nullptr) mem4free(j->names[i]);
        j->names[i] = nullptr;
    }
    if (j->held != nullptr) keepSpare(*j->held);
    delete j->held;
    j->held = nullptr;
    file4seqEnd(&j->changes);  // only ever open under the lock, which this handle still holds
    if (j->page != nullptr) releasePage(j->page, j->passed != 0);
    j->page = nullptr;
    j->changes.word = nullptr;
    if (j->seqFd >= 0) ::close(j->seqFd);
    j->seqFd = -1;
    if (j->seqName != nullptr) mem4free(j->seqName);
    j->seqName = nullptr;
    if (j->map != nullptr) munmap(j->map, size_t(kMapLength));
    j->map = nullptr;
    if (j->open && file4isOpen(&j->file)) (void)file4close(&j->file);
    j->open = j->holding = j->ready = j->failed = j->stampTaken = j->passed = 0;
}

void journal4attach(journal4* j, int slot, file4* f) {
    if (slot < 0 || slot >= journal4slots) return;
    if (j->files[slot] != nullptr) j->files[slot]->journal = nullptr;
    j->files[slot] = f;
    if (f != nullptr) {
        f->journal = j;
        f->journalSlot = int8_t(slot);
    }
}

bool journal4mayNeedRecovery(journal4* j) {
    if (!j->open) return false;
    Header h;
    if (readHeader(j, &h) != 0) {
        (void)error4setCode(j->env, 0);
        return true;
    }
    if (h.empty) return false;  // made a moment ago, nothing in it yet
    char head[kRecordHead];
    return !h.valid || !h.markValid || std::strcmp(h.boot, journal4bootId()) != 0 ||
           h.appliedSeq > h.checkpointSeq || recordStarts(j, h.appliedEnd, h.appliedSeq + 1, head);
}

int32_t journal4recover(journal4* j) {
    if (!j->open) return 0;
    if (int32_t rc = refuseInsideGroup(j)) return rc;
    j->ready = 0;
    Header h;
    if (int32_t rc = readHeader(j, &h)) return rc;
    if (!h.valid) {
        // A journal never written, or one whose header is damaged: with no checkpoint to go
        // by no record in it can be told from a stale one, so none is used. The files are
        // synced first, which is all a checkpoint promises.
        if (!h.empty && !syncFiles(j))
            return error4raiseText(j->env, e4bufFlush, E4LOC(90953), j->file.name);
        j->seq = 0;
        if (int32_t rc = resetJournal(j, true, j->limit)) return rc;
        if (int32_t rc = becomeReady(j)) return rc;
        return h.empty ? 0 : 2;
    }
    const bool sameBoot = std::strcmp(h.boot, journal4bootId()) == 0;
    // Another process's checkpoint may have cut the journal: its length is asked again.
    if (h.checkpointSeq != j->checkpointSeq) j->length = -1;
    j->checkpointSeq = h.checkpointSeq;
    j->stamp = h.stamp;
    j->renewedFrom = h.renewedFrom;
    char head[kRecordHead];
    const bool inPlace =
        sameBoot && h.markValid && !recordStarts(j, h.appliedEnd, h.appliedSeq + 1, head);
    // Whether the records belong to these files is asked once by each handle, and before any
    // replay: files put back from a copy under a journal that went on must not take its records.
    if (!j->bound || !inPlace) {
        const int32_t belongs = belongsToFiles(j, h);
        if (belongs < 0) return belongs;
        if (belongs == 0) {
            if (int32_t rc = setAside(j, h)) return rc;
            j->bound = 1;
            return becomeReady(j);
        }
        j->bound = 1;
    }
    if (inPlace) {
        j->seq = h.appliedSeq;
        j->end = h.appliedEnd;
        return becomeReady(j);
    }
    const int64_t length = journalLength(j);
    if (length < 0) return int32_t(length);
    // After another boot the files may lack anything written since the checkpoint; otherwise
    // only what follows the last applied record may be missing.
    int64_t at = journal4headerSize;
    uint64_t seq = h.checkpointSeq;
    if (sameBoot && h.markValid) {
        at = h.appliedEnd;
        seq = h.appliedSeq;
    }
    // The records of whole commits, in order, up to the first record that does not read whole:
    // a group whose end does not follow is no commit. Only where they lie is kept; they are
    // read again as they are replayed.
    struct Found {
        int64_t at;
        uint64_t seq;
    };
    std::vector<Found> records;
    {
        size_t whole = 0;
        int64_t groupAt = at;
        uint64_t groupSeq = seq;
        Record r;
        while (readRecord(j, at, length, seq + 1, &r)) {
            records.push_back({at, r.seq});
            at = r.next;
            seq = r.seq;
            if (r.continuing) continue;
            whole = records.size();
            groupAt = at;
            groupSeq = seq;
        }
        records.resize(whole);
        at = groupAt;
        seq = groupSeq;
    }
    if (error4code(j->env) < 0) return error4code(j->env);
    // A whole record of a later commit beyond the one that does not read: the journal is
    // damaged there, not torn at its end. What the files hold of the commits after the damage
    // must stay: no length of an earlier commit cuts them.
    const bool damaged = laterRecordBeyond(j, at, length, seq);
    if (error4code(j->env) < 0) return error4code(j->env);
    int fds[journal4slots];
    std::fill(std::begin(fds), std::end(fds), -1);
    bool ok = true;
    const bool replayed = !records.empty();
    if (replayed) {
        // Readers elsewhere must not trust a read while the files are written, nor this
        // handle what it holds of them: the records are another writer's.
        ok = mapUnderLock(j) == 0;
        if (ok) {
            j->changes.sound = file4seqNone;
            file4seqBegin(&j->changes);
        }
        for (int i = 0; i < journal4slots && ok; ++i)
            if (j->names[i] != nullptr) {
                fds[i] = ::open(j->names[i], O_RDWR | O_CLOEXEC);
                ok = fds[i] >= 0;
            }
        Record r;
        for (size_t i = 0; i < records.size() && ok; ++i)
            ok = readRecord(j, records[i].at, length, records[i].seq, &r) &&
                 replayRecord(r, fds, damaged);
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    if (error4code(j->env) < 0) return error4code(j->env);
    if (!ok) {
        // Left odd: whoever next recovers replays it whole and makes it even.
        j->changes.writing = 0;
        return error4raiseText(j->env, e4write, E4LOC(90954), j->file.name);
    }
    file4seqEnd(&j->changes);
    j->seq = seq;
    j->end = at;
    if (damaged) {
        // The journal cannot be read to its end: kept aside for whoever looks, never replayed
        // again; the files are synced with what they hold and left for the check.
        if (!syncFiles(j)) return error4raiseText(j->env, e4bufFlush, E4LOC(90967), j->file.name);
        if (int32_t rc = setAside(j, h)) return rc;
        j->damaged = 1;
        if (int32_t rc = becomeReady(j)) return rc;
        return 1;
    }
    if (replayed || !sameBoot) {
        if (int32_t rc = journal4checkpoint(j)) return rc;
        if (int32_t rc = becomeReady(j)) return rc;
        return replayed ? 1 : 0;
    }
    // Only a torn record: it never became a commit; the next record goes in its place, and
    // until then it must not look like one that may be.
    const char zeros[kRecordHead] = {};
    int32_t rc = writeJournal(j, at, zeros, kRecordHead);
    if (rc == 0) rc = writeMark(j);
    if (rc < 0) return rc;
    return becomeReady(j);
}

int32_t journal4beginChange(journal4* j) {
    if (!j->open) return 0;
    // A rewrite or a restore in place leaves nothing this handle held to be trusted.
    j->changes.sound = file4seqNone;
    if (int32_t rc = mapUnderLock(j)) return rc;
    file4seqBegin(&j->changes);
    return 0;
}

void journal4endChange(journal4* j) {
    file4seqEnd(&j->changes);
}

bool journal4mapSequence(journal4* j) {
    return j->open && mapPage(j);
}

namespace {

// True when another writing handle of this process on the database stays open, which then
// owes a checkpoint; `leaving`: this handle no longer counts as one that stays. Counted under
// the lock of the pages, so that of two handles closing at once one stays to checkpoint.
bool oweToOthers(journal4* j, bool leaving) {
    if (!j->open || j->page == nullptr || !j->seqWritable || j->passed) return false;
    std::lock_guard<std::mutex> hold(pagesLock);
    for (SharedPage& p : pages)
        if (p.page == j->page) {
            if (p.staying <= 1) return false;
            p.owed = true;
            if (leaving) {
                --p.staying;
                j->passed = 1;
            }
            return true;
        }
    return false;
}

}  // namespace

bool journal4passCheckpoint(journal4* j) {
    return !j->holding && oweToOthers(j, true);
}

bool journal4checkpointOwed(const journal4* j) {
    if (!j->open || j->page == nullptr) return false;
    std::lock_guard<std::mutex> hold(pagesLock);
    for (const SharedPage& p : pages)
        if (p.page == j->page) return p.owed;
    return false;
}

void journal4begin(journal4* j) {
    if (!j->open || !j->ready) return;
    j->held->reset();
    j->holding = 1;
    j->failed = 0;
}

namespace {

// Makes room for a record ending at `end`: the journal is extended with zeros, past the end,
// when `end` passes its length. Nothing committed lies past the last record, and zeros never
// read as a record. The record's sync then writes the extension and the new length; the
// commits that follow overwrite what is there and sync their data alone.
int32_t growFor(journal4* j, int64_t end) {
    if (end <= j->length) return 0;
    // Another process may have grown it since: asked only when the known length falls short.
    const int64_t now = journalLength(j);
    if (now < 0) return int32_t(now);
    j->length = now;
    if (end <= now) return 0;
    if (end > kMaxJournalBytes) return error4raiseText(j->env, e4write, E4LOC(90957), j->file.name);
    const int64_t target = end + std::min(kGrowStep, std::max<int64_t>(now, 4096));
    static const char zeros[64 << 10] = {};
    for (int64_t at = std::max<int64_t>(now, end); at < target;) {
        const int32_t n = int32_t(std::min<int64_t>(sizeof zeros, target - at));
        if (int32_t rc = writeJournal(j, at, zeros, n)) {
            j->length = -1;
            return rc;
        }
        at += n;
    }
    j->length = target;
    return 0;
}

// Stamps of the stamped files (8 bytes each), and which slots they are known for.
struct Stamps {
    char bytes[journal4slots][kStampBytes] = {};
    bool known[journal4slots] = {};
};

// Writes each stamp known in `to` in place, synced, and into this handle's buffered copies,
// keeping in `from` (when given) what each file held before: the first file that failed, null
// when none did.
const char* putStamps(journal4* j, const Stamps& to, Stamps* from) {
    for (int i = 0; i < journal4slots; ++i) {
        const int32_t at = j->stampAt[i];
        if (at < 0 || j->names[i] == nullptr || !to.known[i]) continue;
        const int fd = ::open(j->names[i], O_RDWR | O_CLOEXEC);
        if (fd >= 0 && from != nullptr)
            from->known[i] = pread(fd, from->bytes[i], kStampBytes, at) == kStampBytes;
        const bool ok = fd >= 0 && (from == nullptr || from->known[i]) &&
                        writeAllAt(fd, to.bytes[i], kStampBytes, at) &&
                        file4syncDescriptor(fd, true) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) return j->names[i];
        file4* f = j->files[i];
        if (f != nullptr && buffer4uses(f)) buffer4refreshRange(f, at, to.bytes[i], kStampBytes);
    }
    return nullptr;
}

// The header sector naming `stamp`, unsynced: 0 or an error.
int32_t writeStampHeader(journal4* j, uint64_t stamp) {
    char bytes[kMarkAt] = {};
    j->stamp = stamp;
    encodeHeader(j, bytes, j->checkpointSeq);
    return file4write(&j->file, 0, bytes, kMarkAt);
}

// After a failed change of stamp: the header as it was, in place of one the failed write may
// have torn, as far as the disk lets it (the error raised before stays the one reported).
void restoreStampHeader(journal4* j, uint64_t old) {
    (void)error4aside(j->env, [&] {
        (void)writeStampHeader(j, old);
        return error4setCode(j->env, 0);
    });
}

// Under the lock, before the first record since the checkpoint: the stamped files get a new
// stamp in place, synced, before the record's sync makes the header naming it last, so that a
// copy of the files taken at the checkpoint never carries it. The header goes first, unsynced:
// a journal that cannot be written leaves the files as they were. Held writes that cover a
// stamp (a buffered block holding a header) carry the new one, and so does this handle's
// buffer; other handles see the sequence move and read the files afresh. On failure the files
// and the header get their old stamps back, as far as the disk lets them.
int32_t renewStamp(journal4* j) {
    const uint64_t old = j->stamp, stamp = journal4newStamp();
    Stamps fresh, before;
    for (int i = 0; i < journal4slots; ++i) {
        put64(fresh.bytes[i], stamp);
        fresh.known[i] = true;
    }
    const char* b = fresh.bytes[0];
    journal4held& held = *j->held;
    for (const journal4held::Entry& e : held.entries) {
        const int32_t at = j->stampAt[e.slot];
        if (e.kind != kWrite || at < 0) continue;
        const int64_t from = std::max<int64_t>(e.pos, at);
        const int64_t to = std::min<int64_t>(int64_t{e.pos} + e.n, int64_t{at} + kStampBytes);
        if (from < to)
            std::memcpy(held.record.data() + e.at + (from - e.pos), b + (from - at),
                        size_t(to - from));
    }
    // A record that outlived a header still naming the old stamp was never committed, and
    // setting it aside loses nothing committed. The header says what the renewal replaces, so
    // that an opener finding it ended between the files can finish it (journal4settleStamps).
    j->renewedFrom = old;
    int32_t rc = writeStampHeader(j, stamp);
    if (rc == 0) {
        file4seqBegin(&j->changes);
        const char* failed = putStamps(j, fresh, &before);
        if (failed != nullptr) (void)putStamps(j, before, nullptr);
        file4seqEnd(&j->changes);
        if (failed != nullptr) rc = error4raiseText(j->env, e4write, E4LOC(90966), failed);
    }
    if (rc != 0) {
        j->renewedFrom = 0;
        restoreStampHeader(j, old);
    }
    return rc;
}

// Syncs every file, then empties the journal; `trim`: a journal grown long is cut back to its
// header; else one far past `limit` (the journal's own when 0) is.
int32_t checkpoint(journal4* j, bool trim, int64_t limit = 0);

// Writes a run of a record's writes in place: writes that no other write of the run overlaps
// go by file and position, adjacent ones gathered into one transfer (an index's leaves changed
// all over the file, written back in the order the buffer let them go, would each be a system
// call of their own). Overlapping writes, which no span of this build holds, keep their order.
int32_t placeRun(journal4* j, std::vector<journal4held::Placed>& run) {
    using Placed = journal4held::Placed;
    if (run.empty()) return 0;
    const auto byPlace = [](const Placed& a, const Placed& b) {
        return a.slot != b.slot ? a.slot < b.slot : a.pos < b.pos;
    };
    std::sort(run.begin(), run.end(), byPlace);
    bool apart = true;
    for (size_t i = 1; apart && i < run.size(); ++i)
        apart = run[i].slot != run[i - 1].slot ||
                int64_t{run[i - 1].pos} + run[i - 1].n <= int64_t{run[i].pos};
    if (!apart)
        std::sort(run.begin(), run.end(),
                  [](const Placed& a, const Placed& b) { return a.order < b.order; });
    std::vector<iovec>& pieces = j->held->pieces;
    for (size_t i = 0; i < run.size();) {
        file4* f = j->files[run[i].slot];
        const int64_t start = run[i].pos;
        int64_t end = start;
        pieces.clear();
        size_t k = i;
        for (; k < run.size() &&
               (k == i || (apart && run[k].slot == run[i].slot && run[k].pos == end &&
                           pieces.size() < IOV_MAX && end + run[k].n - start <= kMaxGather));
             ++k) {
            pieces.push_back({const_cast<char*>(run[k].bytes), size_t(run[k].n)});
            end += run[k].n;
        }
        if (file4writeLowGather(f, start, pieces.data(), int(pieces.size())) != end - start)
            return error4raiseText(j->env, e4write, E4LOC(90983), f->name);
        i = k;
    }
    run.clear();
    return 0;
}

// Writes the entries of a record (`record` at its head) in place. A length, and a write over a
// file's first bytes that go last (an index's change counter), keep their place among the
// others: the writes between two of them go as a run (placeRun).
int32_t applyRecord(journal4* j, const char* record) {
    std::vector<journal4held::Placed>& run = j->held->placed;
    run.clear();
    const char* p = record + kRecordHead;
    const uint32_t count = get32(record + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const int slot = uint8_t(p[0]);
        const int kind = uint8_t(p[1]);
        const int32_t pos = int32_t(get32(p + 4)), n = int32_t(get32(p + 8));
        p += kEntryHead;
        file4* f = slot < journal4slots ? j->files[slot] : nullptr;
        const char* bytes = p;
        if (kind == kWrite) p += n;
        if (f == nullptr) continue;
        if (kind == kWrite && !(f->lastBytes > 0 && pos < f->lastBytes)) {
            run.push_back({slot, pos, n, i, bytes});
            continue;
        }
        if (int32_t rc = placeRun(j, run)) return rc;
        if (kind == kWrite) {
            if (file4writeLow(f, pos, bytes, n) != n)
                return error4raiseText(j->env, e4write, E4LOC(90955), f->name);
        } else {
            if (ftruncate(f->fd, pos) != 0)
                return error4raiseText(j->env, e4lenSet, E4LOC(90956), f->name);
            file4noteLength(f);
            if (f->diskEnd >= 0) f->diskEnd = pos;
        }
    }
    return placeRun(j, run);
}

// Reads a record the span spilled back from the journal into `bytes`: 0 or an error.
int32_t readSpilled(journal4* j, const journal4held::Spill& s, std::vector<char>* bytes) {
    try {
        bytes->resize(size_t(s.size));
    } catch (const std::bad_alloc&) {
        return error4raise(j->env, e4memory, E4LOC(90970));
    }
    if (file4readLowAt(&j->file, s.at, bytes->data(), s.size) != s.size)
        return error4raiseText(j->env, e4read, E4LOC(90971), j->file.name);
    return 0;
}

// Writes the group in place: its spilled records, read back from the journal, then the held
// ones, in the order they were made.
int32_t applyGroup(journal4* j) {
    journal4held& held = *j->held;
    std::vector<char> bytes;
    for (const journal4held::Spill& s : held.group) {
        if (int32_t rc = readSpilled(j, s, &bytes)) return rc;
        if (int32_t rc = applyRecord(j, bytes.data())) return rc;
    }
    return applyRecord(j, held.record.data());
}

// The first record since the checkpoint (at `at`) binds the journal to the files anew, before
// the held bytes are laid out: they may carry the stamp. 0 or an error.
int32_t bindFirst(journal4* j, int64_t at) {
    int32_t rc = 0;
    if (at == journal4headerSize && stamped(j) && !j->stampTaken) rc = renewStamp(j);
    j->stampTaken = 0;
    return rc;
}

// Appends the held writes as the group's next record, marked `magic`, at `at` as sequence
// `seq`, unsynced: 0 or an error.
int32_t appendHeld(journal4* j, const char* magic, int64_t at, uint64_t seq) {
    journal4held& held = *j->held;
    const size_t payload = held.record.size() - kRecordHead;
    try {
        held.record.resize(held.record.size() + 8);
    } catch (const std::bad_alloc&) {
        return error4raise(j->env, e4memory, E4LOC(90960));
    }
    int32_t rc = bindFirst(j, at);
    if (rc != 0) return rc;
    char* p = held.record.data();
    std::memcpy(p, magic, 4);
    put32(p + 4, uint32_t(held.entries.size()));
    put64(p + 8, seq);
    put32(p + 16, uint32_t(payload));
    put32(p + 20, kLaneChecksum);
    put64(p + kRecordHead + payload, checksumLanes(p, kRecordHead + payload));
    if ((rc = growFor(j, at + int64_t(held.record.size()))) != 0) return rc;
    return writeJournal(j, at, held.record.data(), int32_t(held.record.size()));
}

// The span's group failed (a record that did not reach the journal): nothing of it may ever
// count, nor anything the span writes after it, which may stand on what it held. The journal
// goes back to its last commit, as far as the disk lets it; the error raised stays the one
// reported.
void failGroup(journal4* j) {
    j->held->reset();
    j->failed = 1;
    const int32_t code = error4setCode(j->env, 0);
    j->length = -1;
    if (setJournalLength(j, j->end) == 0) (void)syncJournal(j);
    (void)error4setCode(j->env, code);
}

// A failed span drops what it holds: an error.
int32_t dropFailed(journal4* j) {
    j->held->reset();
    return error4raiseText(j->env, e4write, E4LOC(90968), j->file.name);
}

// The group's next continuing records, laid out back to back in memory by a spill, each with
// about kPieceBytes of entries; their checksums are made once everything is in them.
struct Fresh {
    HeldBytes& bytes;
    int64_t at;              // where bytes[0] goes in the journal
    uint64_t seq;            // the sequence number of the next record
    size_t open = SIZE_MAX;  // where the record being filled starts in bytes
    uint32_t count = 0;      // its entries
    std::vector<journal4held::Spill> records{};

    // Makes room for an entry of `need` bytes: a record full enough is closed, and one opened.
    // May throw std::bad_alloc.
    void room(size_t need) {
        if (open != SIZE_MAX && count > 0 &&
            bytes.size() - open - kRecordHead + need > size_t(kPieceBytes))
            close();
        if (open != SIZE_MAX) return;
        open = bytes.size();
        bytes.resize(open + kRecordHead);
        count = 0;
    }
    // Adds an entry's head (and room for a write's `n` bytes): where its bytes go in `bytes`.
    size_t entry(int slot, int8_t kind, int64_t pos, int32_t n, const char* src) {
        const size_t start = bytes.size();
        char head[kEntryHead] = {char(slot), char(kind), 0, 0};
        put32(head + 4, uint32_t(pos));
        put32(head + 8, uint32_t(n));
        // Appended as they are: bytes resized first would be cleared for nothing.
        bytes.insert(bytes.end(), head, head + kEntryHead);
        if (kind == kWrite) bytes.insert(bytes.end(), src, src + n);
        ++count;
        return start + kEntryHead;
    }
    void close() {
        if (open == SIZE_MAX) return;
        const size_t payload = bytes.size() - open - kRecordHead;
        bytes.resize(bytes.size() + 8);
        char* p = bytes.data() + open;
        std::memcpy(p, kContinuingMagic, 4);
        put32(p + 4, count);
        put64(p + 8, seq++);
        put32(p + 16, uint32_t(payload));
        put32(p + 20, kLaneChecksum);
        records.push_back({at + int64_t(open), int32_t(bytes.size() - open)});
        open = SIZE_MAX;
    }
    void seal() {
        close();
        for (const journal4held::Spill& r : records) {
            char* p = bytes.data() + (r.at - at);
            put64(p + r.size - 8, checksumLanes(p, size_t(r.size) - 8));
        }
    }
};

// Spills the bytes at `src` for [from, to) of a slot as new entries (split between records as
// they fill), where reads and later spills find them. May throw std::bad_alloc.
void spillAfresh(journal4held& held, Fresh& fresh, int slot, int64_t from, int64_t to,
                 const char* src) {
    while (from < to) {
        fresh.room(kEntryHead + 512);
        const int64_t used = int64_t(fresh.bytes.size() - fresh.open) - kRecordHead;
        const int32_t take = int32_t(
            std::min<int64_t>(to - from, std::max<int64_t>(kPieceBytes - used - kEntryHead, 512)));
        const size_t at = fresh.entry(slot, kWrite, from, take, src);
        held.spillWrite(slot, from, from + take, fresh.at + int64_t(at));
        from += take;
        src += take;
    }
}

// Walks the ranges of a map by start (each value with its `end`) over [from, to): covered(start,
// end, the range's start, its value) for each part a range covers, and the parts none covers in
// `gaps`, in order. May throw std::bad_alloc.
template <class Map, class Covered>
void walkRanges(const Map& m, int64_t from, int64_t to,
                std::vector<std::pair<int64_t, int64_t>>& gaps, Covered covered) {
    gaps.clear();
    auto it = m.upper_bound(from);
    if (it != m.begin() && std::prev(it)->second.end > from) --it;
    int64_t cursor = from;
    for (; it != m.end() && it->first < to; ++it) {
        const int64_t start = std::max(cursor, it->first), end = std::min(to, it->second.end);
        if (start >= end) continue;
        if (start > cursor) gaps.push_back({cursor, start});
        covered(start, end, it->first, it->second);
        cursor = end;
    }
    if (cursor < to) gaps.push_back({cursor, to});
}

// Lays a held write out for the journal: bytes of it the group spilled before are written over
// their copy (in this spill's records at once, in earlier ones by `patches`), the rest goes
// into new entries. The group then holds one copy of each byte, wherever it was spilled first,
// so that it grows with the bytes the span touches, not with how often it spills them. A
// replay, in order, still leaves each byte as the last write left it: the copy is the group's
// last write of the byte, and no length entry after it cuts the byte (the extents say so).
// Writes over a file's first bytes that go last (an index's change counter) are always new
// entries: they stay after what they stand for. May throw std::bad_alloc.
void layOut(journal4* j, const journal4held::Entry& e, Fresh& fresh) {
    journal4held& held = *j->held;
    const char* src = held.record.data() + e.at;
    const int64_t from = e.pos, to = int64_t{e.pos} + e.n;
    const file4* f = j->files[e.slot];
    if (f != nullptr && f->lastBytes > 0 && from < f->lastBytes) {
        spillAfresh(held, fresh, e.slot, from, to, src);
        return;
    }
    std::vector<std::pair<int64_t, int64_t>>& gaps = held.gaps;
    walkRanges(
        held.spilled[e.slot].extents, from, to, gaps,
        [&](int64_t start, int64_t end, int64_t first, const journal4held::Extent& x) {
            const int64_t copy = x.at + (start - first);
            if (copy >= fresh.at)
                std::memcpy(fresh.bytes.data() + (copy - fresh.at), src + (start - from),
                            size_t(end - start));
            else
                held.patches.push_back({copy, src + (start - from), int32_t(end - start), 0});
        });
    for (const auto& [start, end] : gaps)
        spillAfresh(held, fresh, e.slot, start, end, src + (start - from));
}

// Writes the patches over the group's earlier records, each record read back, patched in the
// order the patches were made and given its checksum again: 0 or an error. A writer ended
// amid them leaves a group without its end, which is no commit whatever its records hold.
int32_t patchRecords(journal4* j) {
    journal4held& held = *j->held;
    std::vector<journal4held::Patch>& patches = held.patches;
    if (patches.empty()) return 0;
    const std::vector<journal4held::Spill>& group = held.group;
    for (journal4held::Patch& p : patches) {
        auto r =
            std::upper_bound(group.begin(), group.end(), p.at,
                             [](int64_t at, const journal4held::Spill& s) { return at < s.at; });
        p.record = size_t(r - group.begin()) - 1;
    }
    std::stable_sort(patches.begin(), patches.end(),
                     [](const journal4held::Patch& a, const journal4held::Patch& b) {
                         return a.record < b.record;
                     });
    std::vector<char> bytes;
    for (size_t i = 0; i < patches.size();) {
        const journal4held::Spill& r = group[patches[i].record];
        if (int32_t rc = readSpilled(j, r, &bytes)) return rc;
        int64_t low = r.size;
        for (; i < patches.size() && group[patches[i].record].at == r.at; ++i) {
            const journal4held::Patch& p = patches[i];
            std::memcpy(bytes.data() + (p.at - r.at), p.from, size_t(p.n));
            low = std::min(low, p.at - r.at);
        }
        put64(bytes.data() + r.size - 8, checksumLanes(bytes.data(), size_t(r.size) - 8));
        if (int32_t rc = writeJournal(j, r.at + low, bytes.data() + low, int32_t(r.size - low)))
            return rc;
    }
    return 0;
}

// Moves the held writes to the journal as the group's next records, without a sync and without
// a write in place: they leave memory, and reads of the span find them in the journal. 0 or an
// error (the span failed then).
int32_t spill(journal4* j) {
    journal4held& held = *j->held;
    if (j->failed) return dropFailed(j);
    if (held.entries.empty()) return 0;
    if (error4pending(j->env)) return e4codeBase;
    const bool first = held.group.empty();
    const int64_t at = first ? j->end : held.next;
    const uint64_t seq = first ? j->seq + 1 : held.nextSeq;
    int32_t rc = bindFirst(j, at);
    Fresh fresh{held.fresh, at, seq};
    if (rc == 0) {
        try {
            held.fresh.clear();
            // What is held, with the heads of the records and entries it is cut into.
            held.fresh.reserve(held.record.size() + held.record.size() / 128 + kPieceBytes);
            held.patches.clear();
            for (const journal4held::Entry& e : held.entries)
                if (e.kind == kWrite) {
                    layOut(j, e, fresh);
                } else {
                    fresh.room(kEntryHead);
                    (void)fresh.entry(e.slot, kLength, e.pos, e.pos, nullptr);
                    held.spillLength(e.slot, e.pos);
                }
            fresh.seal();
            held.group.reserve(held.group.size() + fresh.records.size());
        } catch (const std::bad_alloc&) {
            rc = error4raise(j->env, e4memory, E4LOC(90972));
        }
    }
    if (rc == 0) rc = patchRecords(j);
    const int64_t end = at + int64_t(held.fresh.size());
    if (rc == 0 && !held.fresh.empty()) {
        rc = growFor(j, end);
        // Past 2 GiB a write is made in pieces.
        for (int64_t done = 0; rc == 0 && done < int64_t(held.fresh.size());) {
            const int32_t n =
                int32_t(std::min<int64_t>(int64_t(held.fresh.size()) - done, 1 << 30));
            rc = writeJournal(j, at + done, held.fresh.data() + done, n);
            done += n;
        }
    }
    if (rc != 0) {
        failGroup(j);
        return rc;
    }
    held.group.insert(held.group.end(), fresh.records.begin(), fresh.records.end());
    held.next = end;
    held.nextSeq = fresh.seq;
    held.clear();
    return 0;
}

}  // namespace

int32_t journal4commit(journal4* j) {
    if (!j->open || !j->holding) return 0;
    journal4held& held = *j->held;
    if (j->failed) return dropFailed(j);
    if (held.entries.empty() && held.group.empty()) return 0;
    if (error4pending(j->env)) return e4codeBase;
    const bool grouped = !held.group.empty();
    // A group's last writes go where its others went: its end record is empty.
    if (grouped)
        if (int32_t rc = spill(j)) return rc;
    const int64_t at = grouped ? held.next : j->end;
    const uint64_t seq = grouped ? held.nextSeq : j->seq + 1;
    // The group's earlier records reach the disk before its end can.
    int32_t rc = grouped ? syncJournal(j) : 0;
    if (rc == 0) rc = appendHeld(j, kRecordMagic, at, seq);
    if (rc == 0) rc = syncJournal(j);
    if (rc != 0) {
        failGroup(j);
        return rc;
    }
    j->seq = seq;
    j->end = at + int64_t(held.record.size());
    ++j->commits;
    // Committed: the in-place writes follow, then the mark saying they were made. Readers
    // elsewhere see the sequence odd while they are made.
    j->holding = 0;
    file4seqBegin(&j->changes);
    rc = applyGroup(j);
    held.reset();
    j->holding = 1;
    if (rc < 0) {
        // Left odd, as by a writer that died here: replayed by whoever next takes the lock,
        // which then makes it even.
        j->changes.writing = 0;
        return rc;
    }
    file4seqEnd(&j->changes);
    if ((rc = writeMark(j)) < 0) return rc;
    // The commits that follow reuse the journal's length: no sync of its metadata.
    if (j->end <= j->limit) return 0;
    // Beside a handle of this process that stays open (a job's copy beside the window's), the
    // journal may grow to a long writer's length: the one that stays checkpoints at its close,
    // or once its own commits pass its limit.
    if (j->end <= journal4longLimit && oweToOthers(j, false)) return 0;
    return checkpoint(j, false);
}

void journal4discard(journal4* j) {
    if (j->held == nullptr) return;
    // Spilled records left in the journal are a group without its end: never a commit, and
    // the next record goes where the group began.
    j->held->reset();
    if (j->holding) j->failed = 1;
}

void journal4abandon(journal4* j) {
    if (!j->open) return;
    j->held->reset();
    j->holding = 1;
    j->failed = 1;
}

int32_t journal4end(journal4* j) {
    j->stampTaken = 0;  // the lock goes: a copy of the files may be taken before the next commit
    if (!j->open || !j->holding) return 0;
    const int32_t rc = journal4commit(j);
    j->held->reset();
    lendSpare(*j->held);
    j->holding = 0;
    return rc;
}

int32_t journal4takeStamp(journal4* j, uint64_t stamp) {
    if (!j->open || !stamped(j)) return 0;
    if (j->holding || j->end != journal4headerSize)
        return error4raiseText(j->env, e4info, E4LOC(90969), j->file.name);
    const uint64_t old = j->stamp;
    j->renewedFrom = 0;  // the rewrite's copy stands in for the files until they carry it
    // Unsynced: the next commit's sync takes it along, after the files' own syncs.
    if (int32_t rc = writeStampHeader(j, stamp)) {
        restoreStampHeader(j, old);
        return rc;
    }
    j->stampTaken = 1;
    return 0;
}

int32_t journal4settleStamps(journal4* j) {
    if (!j->open || !stamped(j) || j->holding) return 0;
    Header h;
    if (int32_t rc = readHeader(j, &h)) return rc;
    char head[kRecordHead];
    // A record made under the header's stamp means the renewal ended whole: whatever the
    // files carry now came from elsewhere.
    if (!h.valid || h.stamp == 0 || h.renewedFrom == 0 || h.renewedFrom == h.stamp ||
        recordStarts(j, journal4headerSize, h.checkpointSeq + 1, head))
        return error4code(j->env) < 0 ? error4code(j->env) : 0;
    Stamps carried, fresh;
    bool renewed = false, behind = false;
    for (int i = 0; i < journal4slots; ++i) {
        if (j->stampAt[i] < 0 || j->names[i] == nullptr) continue;
        const int fd = ::open(j->names[i], O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? pread(fd, carried.bytes[i], kStampBytes, j->stampAt[i]) : -1;
        if (fd >= 0) ::close(fd);
        if (got != ssize_t(kStampBytes))
            return error4raiseText(j->env, e4read, E4LOC(90978), j->names[i]);
        const uint64_t stamp = get64(carried.bytes[i]);
        if (stamp == h.stamp) {
            renewed = true;
            continue;
        }
        if (stamp != h.renewedFrom) return 0;  // a file of another origin
        behind = true;
        put64(fresh.bytes[i], h.stamp);
        fresh.known[i] = true;
    }
    if (!renewed || !behind) return 0;
    file4seqBegin(&j->changes);
    const char* failed = putStamps(j, fresh, nullptr);
    file4seqEnd(&j->changes);
    if (failed != nullptr) return error4raiseText(j->env, e4write, E4LOC(90979), failed);
    return 1;
}

namespace {

int32_t checkpoint(journal4* j, bool trim, int64_t limit) {
    if (!j->open) return 0;
    if (int32_t rc = refuseInsideGroup(j)) return rc;
    if (!syncFiles(j)) return error4raiseText(j->env, e4bufFlush, E4LOC(90958), j->file.name);
    // A length not known (-1) is left as it stands.
    return resetJournal(j, trim && j->length > kKeepLength, limit > 0 ? limit : j->limit);
}

}  // namespace

// Asked for (a close, a recovery, a backup): a database at rest keeps no long journal.
int32_t journal4checkpoint(journal4* j) {
    return checkpoint(j, true);
}

int32_t journal4checkpointCovered(journal4* j) {
    if (!j->open) return 0;
    if (int32_t rc = refuseInsideGroup(j)) return rc;
    return resetJournal(j, j->length > kKeepLength, j->limit);
}

namespace {

// Appends an entry's head and its `n` bytes to the held record: 0, or an error when memory
// runs out (then nothing of it is held).
int32_t appendEntry(file4* f, int8_t kind, int32_t pos, int32_t n, const void* data) {
    journal4held& held = *f->journal->held;
    const size_t start = held.record.size();
    const int32_t bytes = kind == kWrite ? n : 0;
    const size_t count = held.entries.size();
    char head[kEntryHead] = {char(f->journalSlot), char(kind), 0, 0};
    put32(head + 4, uint32_t(pos));
    put32(head + 8, uint32_t(n));
    try {
        // The bytes first: an entry is never left pointing past them. Appended as they are:
        // a record resized first would be cleared for nothing.
        roomFor(held, start + kEntryHead + size_t(bytes));
        held.record.insert(held.record.end(), head, head + kEntryHead);
        const char* from = static_cast<const char*>(data);
        if (bytes > 0) held.record.insert(held.record.end(), from, from + bytes);
        held.entries.push_back({f->journalSlot, kind, pos, n, start + kEntryHead});
        if (bytes > 0) held.notePages(uint32_t(count), pos, int64_t{pos} + n);
    } catch (const std::bad_alloc&) {
        // Pages that name it already name an entry to come, which a read checks anyway.
        held.entries.resize(count);
        held.record.resize(start);
        return error4raise(f->env, e4memory, E4LOC(90959));
    }
    return 0;
}

// A write that starts within or right at the end of the span's last write, of the same file,
// and reaches at least as far, is folded into it: one entry and one in-place write instead of
// two. Written in place from its start, the folded image gives every byte its last value, and
// no byte of the earlier write comes after a byte of the later one, so the order that readers
// without the lock rely on (a file's change counter after what it covers) still holds.
// True when folded; false when it must be an entry of its own (or memory ran out: nothing
// changed then, and the entry of its own reports it).
bool foldIntoLast(file4* f, int32_t pos, const void* data, int32_t n) {
    journal4held& held = *f->journal->held;
    if (held.entries.empty()) return false;
    journal4held::Entry& e = held.entries.back();
    const int64_t end = int64_t{e.pos} + e.n;
    if (e.slot != f->journalSlot || e.kind != kWrite || pos < e.pos || pos > end ||
        int64_t{pos} + n < end)
        return false;
    const int32_t grown = int32_t(int64_t{pos} + n - e.pos);
    try {
        // The pages first: one noted for a fold that fails only costs a read a look.
        if (int64_t{pos} + n > end)
            held.notePages(uint32_t(held.entries.size() - 1), end, int64_t{pos} + n);
        // The last entry's bytes end the record: what passes its end is appended.
        roomFor(held, e.at + size_t(grown));
        const char* past = static_cast<const char*>(data) + (end - pos);
        held.record.insert(held.record.end(), past, static_cast<const char*>(data) + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(held.record.data() + e.at + (pos - e.pos), data, size_t(end - pos));
    e.n = grown;
    put32(held.record.data() + e.at - kEntryHead + 8, uint32_t(grown));
    return true;
}

// The parts of a write over [from, to) of a slot that no held write holds yet, in
// held.uncovered; with `lays`, also lays the write's bytes into the held writes that wrote each
// other part last. Nothing written after those reaches those bytes, so that in order they end
// as this write leaves them. May throw std::bad_alloc (before laying anything).
void overHeld(journal4held& held, int slot, int64_t from, int64_t to, const char* src, bool lays) {
    walkRanges(held.last[slot], from, to, held.uncovered,
               [&](int64_t start, int64_t end, int64_t, const journal4held::Last& x) {
                   if (!lays) return;
                   const journal4held::Entry& e = held.entries[x.entry];
                   std::memcpy(held.record.data() + e.at + (start - e.pos), src + (start - from),
                               size_t(end - start));
               });
}

}  // namespace

int32_t journal4hold(file4* f, int32_t pos, const void* data, int32_t n) {
    journal4* j = f->journal;
    journal4held& held = *j->held;
    const int slot = f->journalSlot;
    const int64_t from = pos, to = int64_t{pos} + n;
    const char* src = static_cast<const char*>(data);
    // A block written back again, an index node changed twice: its bytes are held once, and
    // committed and written in place once. Writes over a file's first bytes that go last (an
    // index's change counter) are always entries of their own, after what they stand for.
    const bool lays = n > 0 && !(f->lastBytes > 0 && from < f->lastBytes);
    try {
        if (lays) {
            overHeld(held, slot, from, to, src, false);
        } else {
            held.uncovered.clear();
            held.uncovered.push_back({from, to});
        }
    } catch (const std::bad_alloc&) {
        return error4raise(f->env, e4memory, E4LOC(90980));
    }
    const size_t parts = held.uncovered.size();
    const bool whole = parts == 1 && held.uncovered[0] == std::pair<int64_t, int64_t>{from, to};
    for (size_t i = 0; i < parts; ++i) {
        const auto [start, end] = held.uncovered[i];
        const int32_t bytes = int32_t(end - start);
        if (!foldIntoLast(f, int32_t(start), src + (start - from), bytes))
            if (int32_t rc = appendEntry(f, kWrite, int32_t(start), bytes, src + (start - from))) {
                // Part of the write may be held already: the span cannot commit it whole.
                if (i > 0) j->failed = 1;
                return rc;
            }
        try {
            held.noteLast(slot, start, end, uint32_t(held.entries.size() - 1));
        } catch (const std::bad_alloc&) {
            j->failed = 1;
            return error4raise(f->env, e4memory, E4LOC(90981));
        }
    }
    // The parts held before take this write's bytes (every part is held now: nothing is
    // allocated); the new entries hold theirs already.
    if (lays && !whole) {
        try {
            overHeld(held, slot, from, to, src, true);
        } catch (const std::bad_alloc&) {
            j->failed = 1;
            return error4raise(f->env, e4memory, E4LOC(90982));
        }
    }
    int64_t& heldEnd = j->held->ends[f->journalSlot];
    heldEnd = std::max(heldEnd, int64_t{pos} + n);
    if (j->held->size() <= holdLimit.load(std::memory_order_relaxed)) return 0;
    return spill(j);
}

int32_t journal4holdLength(file4* f, int32_t length) {
    journal4* j = f->journal;
    if (int32_t rc = appendEntry(f, kLength, length, length, nullptr)) return rc;
    // Reads lay the held writes over what was spilled: a held length would have to cut those
    // made before it. It goes to the journal with them, and the writes after it are held
    // afresh.
    return spill(j);
}

namespace {

// Lays what the span spilled of a file over a read of `n` bytes at `pos` that got `got` bytes
// from the disk: the bytes the read covers now, or -1 with the error raised.
int32_t laySpilled(journal4* j, const journal4held::Spilled& s, int32_t pos, char* out, int32_t n,
                   int32_t got) {
    // The disk's bytes past a length set are gone; up to the file's length since, what no
    // spilled write covers reads as zeros.
    if (s.cut >= 0 && int64_t{pos} + got > s.cut) got = int32_t(std::max<int64_t>(0, s.cut - pos));
    if (s.sized && s.end - pos > got) {
        const int32_t to = int32_t(std::min<int64_t>(n, s.end - pos));
        std::memset(out + got, 0, size_t(to - got));
        got = to;
    }
    const int64_t end = int64_t{pos} + n;
    auto it = s.extents.upper_bound(pos);
    if (it != s.extents.begin()) --it;
    for (; it != s.extents.end() && it->first < end; ++it) {
        const int64_t from = std::max<int64_t>(pos, it->first);
        const int64_t to = std::min<int64_t>(end, it->second.end);
        if (from >= to) continue;
        if (from - pos > got) std::memset(out + got, 0, size_t(from - pos - got));
        const int32_t bytes = int32_t(to - from);
        if (readJournal(j, it->second.at + (from - it->first), out + (from - pos), bytes) !=
            bytes) {
            if (!error4pending(j->env)) error4raiseText(j->env, e4read, E4LOC(90974), j->file.name);
            return -1;
        }
        got = std::max<int32_t>(got, int32_t(to - pos));
    }
    return got;
}

// A read whose bytes end short of the span's writes further on (the disk ended there, or a
// length set cut it) reads zeros up to them, as a file they extended gives.
int32_t zerosToTheEnd(const journal4held& held, int slot, int32_t pos, char* out, int32_t n,
                      int32_t got) {
    const int64_t end = std::max(held.spilled[slot].end, held.ends[slot]);
    if (end - pos <= got || got >= n) return got;
    const int32_t to = int32_t(std::min<int64_t>(n, end - pos));
    std::memset(out + got, 0, size_t(to - got));
    return to;
}

}  // namespace

int32_t journal4overlay(const file4* f, int32_t pos, void* data, int32_t n, int32_t got) {
    const journal4held& held = *f->journal->held;
    const int64_t end = int64_t{pos} + n;
    if (n <= 0) return got;
    auto* out = static_cast<char*>(data);
    const journal4held::Spilled& spilled = held.spilled[f->journalSlot];
    if (spilled.sized || !spilled.extents.empty()) {
        got = laySpilled(f->journal, spilled, pos, out, n, got);
        if (got < 0) return 0;
    }
    auto lay = [&](const journal4held::Entry& e) {
        if (e.slot != f->journalSlot || e.kind != kWrite) return;
        const int64_t from = std::max<int64_t>(pos, e.pos);
        const int64_t to = std::min<int64_t>(end, int64_t{e.pos} + e.n);
        if (from >= to) return;
        // Bytes between the disk's end and a held write past it read as zeros, as a file
        // extended by that write would give them.
        if (from - pos > got) std::memset(out + got, 0, size_t(from - pos - got));
        std::memcpy(out + (from - pos), held.record.data() + e.at + (from - e.pos),
                    size_t(to - from));
        got = std::max<int32_t>(got, int32_t(to - pos));
    };
    // A few writes are looked at all; many, only those over the read's pages, in the order
    // they were made.
    constexpr size_t kFew = 16;
    if (held.entries.size() <= kFew) {
        for (const journal4held::Entry& e : held.entries) lay(e);
        return zerosToTheEnd(held, f->journalSlot, pos, out, n, got);
    }
    const auto& pages = held.pages[f->journalSlot];
    const int64_t first = pos >> journal4held::kPageShift;
    const int64_t last = (end - 1) >> journal4held::kPageShift;
    std::vector<uint32_t> writes;
    for (int64_t page = first; page <= last; ++page) {
        auto it = pages.find(page);
        if (it != pages.end()) writes.insert(writes.end(), it->second.begin(), it->second.end());
    }
    if (first != last) {
        std::sort(writes.begin(), writes.end());
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
    }
    for (uint32_t index : writes)
        if (index < held.entries.size()) lay(held.entries[index]);
    return zerosToTheEnd(held, f->journalSlot, pos, out, n, got);
}

int64_t journal4heldLength(const file4* f, int64_t disk) {
    const journal4held& held = *f->journal->held;
    const journal4held::Spilled& s = held.spilled[f->journalSlot];
    return std::max(s.sized ? s.end : std::max(disk, s.end), held.ends[f->journalSlot]);
}

int32_t journal4forget(file4* f) {
    journal4* j = f->journal;
    int32_t rc = 0;
    if (j->holding) rc = journal4commit(j);
    journal4attach(j, f->journalSlot, nullptr);
    return rc;
}
