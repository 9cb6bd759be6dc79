// The binding of each index file to its table (see ztfile.h): an index of another database, or
// of this one at another time, is not read.
//
// In the index file's directory header (offset 0), in bytes that compound-index readers pass
// over (they read the root, free list, counter, key length and options before byte 16, and the
// collation and texts from byte 494):
//
//   | offset | size | content                                                        |
//   |--------|------|----------------------------------------------------------------|
//   | 16     | 4    | mark "QVB1"; without it the index is of an earlier build: unbound |
//   | 20     | 8    | the table's stamp (its header bytes 16 to 23) the index was built |
//   |        |      | for; the journal renews it in both files together              |
//   | 28     | 4    | the table's record count at the index's last commit, LE        |
//
// In the table's header, in bytes that table readers pass over:
//
//   | offset | size | content                                                        |
//   |--------|------|----------------------------------------------------------------|
//   | 24     | 4    | the index's change counter at the table's last commit, LE      |
//
// Both sides are written in one commit with the change counter they name (ZTFile::unlock), at
// the end of an exclusive handle's writes with a new stamp, and whenever an index is made.
#include "ztdb/file/ztfilebind.h"

#include <cstring>

#include "xbase/file/journal4.h"
#include "xbase/index/index4file.h"
#include "xbase/record/table4format.h"
#include "ztdb/file/ztfile.h"

namespace {

constexpr char kMark[4] = {'Q', 'V', 'B', '1'};
constexpr int32_t kBindingAt = 16;
constexpr int32_t kBindingSize = 16;
constexpr int32_t kMarkAt = 0, kStampAt = 4, kCountAt = 12;                 // within the binding
constexpr int32_t kMirrorAt = table4headerStampAt + table4headerStampSize;  // in the table header
constexpr int32_t kCounterAt = 8;                                           // big-endian
static_assert(kMirrorAt + 4 <= 28, "the mirror ends before the table's flags");

uint32_t get32le(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32le(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The first 32 bytes of a table and of its index, as the disk holds them.
struct BindingBytes {
    unsigned char table[table4headerSize];
    unsigned char index[kBindingAt + kBindingSize];

    bool read(table4* t, index4* ix) {
        return file4readLow(&t->dataFile->file, 0, table, sizeof table) == int32_t(sizeof table) &&
               file4readLow(&ix->indexFile->file, 0, index, sizeof index) == int32_t(sizeof index);
    }
    bool operator==(const BindingBytes& o) const {
        return std::memcmp(table, o.table, sizeof table) == 0 &&
               std::memcmp(index, o.index, sizeof index) == 0;
    }
    // Unbound (an index of an earlier build), or bound to this table as it stands.
    bool fits() const {
        const unsigned char* b = index + kBindingAt;
        if (std::memcmp(b + kMarkAt, kMark, sizeof kMark) != 0) return true;
        const uint32_t counter = uint32_t(index[kCounterAt]) << 24 |
                                 uint32_t(index[kCounterAt + 1]) << 16 |
                                 uint32_t(index[kCounterAt + 2]) << 8 | index[kCounterAt + 3];
        return std::memcmp(b + kStampAt, table + table4headerStampAt, table4headerStampSize) == 0 &&
               get32le(b + kCountAt) == get32le(table + 4) && get32le(table + kMirrorAt) == counter;
    }
};

}  // namespace

bool ZTFile::bindIndex(table4* t, index4* ix, const uint64_t* stamp) {
    static_assert(kBindingAt + kStampAt == kIndexStampAt, "the journal renews the stamp there");
    table4file* d = t->dataFile;
    unsigned char stampBytes[table4headerStampSize];
    if (stamp != nullptr) {
        for (int i = 0; i < table4headerStampSize; ++i) stampBytes[i] = uint8_t(*stamp >> (8 * i));
        if (file4write(&d->file, table4headerStampAt, stampBytes, sizeof stampBytes) != 0)
            return false;
    } else if (file4read(&d->file, table4headerStampAt, stampBytes, sizeof stampBytes) !=
               int32_t(sizeof stampBytes)) {
        return false;
    }
    const int32_t count = table4recordCount(t);
    if (count < 0) return false;
    unsigned char binding[kBindingSize];
    std::memcpy(binding + kMarkAt, kMark, sizeof kMark);
    std::memcpy(binding + kStampAt, stampBytes, sizeof stampBytes);
    put32le(binding + kCountAt, uint32_t(count));
    // The counter that the index's next write-back stores.
    unsigned char mirror[4];
    put32le(mirror, ix->indexFile->version);
    return file4write(&ix->indexFile->file, kBindingAt, binding, sizeof binding) == 0 &&
           file4write(&d->file, kMirrorAt, mirror, sizeof mirror) == 0;
}

bool ztTakeTableCounter(table4* t, index4* ix) {
    unsigned char head[table4headerSize];
    if (file4readLow(&t->dataFile->file, 0, head, sizeof head) != int32_t(sizeof head)) {
        (void)error4setCode(t->dataFile->file.env, 0);
        return false;
    }
    static const unsigned char kNone[table4headerStampSize] = {};
    const uint32_t mirror = get32le(head + kMirrorAt);
    if (std::memcmp(head + table4headerStampAt, kNone, sizeof kNone) == 0 || mirror == 0)
        return false;
    // The index's next write-back stores the counter the table names.
    ix->indexFile->version = mirror;
    return true;
}

bool ZTFile::bindIndexes(bool newStamp) {
    if (rowIndex_ == nullptr || dictIndex_ == nullptr) return false;
    uint64_t stamp = 0;
    if (!newStamp) {
        unsigned char b[table4headerStampSize] = {};
        if (file4read(&rowTable_->dataFile->file, table4headerStampAt, b, sizeof b) != sizeof b)
            return false;
        for (int i = table4headerStampSize - 1; i >= 0; --i) stamp = stamp << 8 | b[i];
    }
    // A table without a stamp (never committed through a journal) gets one: an index must not
    // fit every other such table.
    const bool renew = newStamp || stamp == 0;
    if (renew) stamp = journal4newStamp();
    return bindIndex(rowTable_, rowIndex_, renew ? &stamp : nullptr) &&
           bindIndex(dictTable_, dictIndex_, renew ? &stamp : nullptr);
}

bool ZTFile::bindingsFit() {
    // Read where no commit is under way (the sequence even and unmoved around the reads), or,
    // without a sequence, read twice alike: an index is refused only on a settled mismatch.
    const file4seq& seq = journal_.changes;
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint64_t before =
            seq.word != nullptr
                ? std::atomic_ref<uint64_t>(*seq.word).load(std::memory_order_acquire)
                : file4seqNone;
        BindingBytes rows{}, dict{};
        if (!rows.read(rowTable_, rowIndex_) || !dict.read(dictTable_, dictIndex_)) {
            takeError();
            return false;
        }
        bool settled;
        if (seq.word != nullptr) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
            settled = (before & 1) == 0 && std::atomic_ref<uint64_t>(*seq.word).load(
                                               std::memory_order_acquire) == before;
        } else {
            BindingBytes again{}, again2{};
            settled = again.read(rowTable_, rowIndex_) && again2.read(dictTable_, dictIndex_) &&
                      again == rows && again2 == dict;
            takeError();
        }
        if (rows.fits() && dict.fits()) return true;
        if (settled) return false;
    }
    return true;  // writers never let it settle: no proof of a foreign index
}

bool ZTFile::settleStamps(bool exclusive, bool wait) {
    if (!journal_.open || env_.readOnly != 0) return false;
    const bool shared = !exclusive;
    if (shared && !lockRetry(rowTable_, !wait)) {
        takeError();
        return false;  // held by a live writer: its commit renews the stamp whole
    }
    const int32_t settled = journal4settleStamps(&journal_);
    if (settled < 0) takeError();
    if (shared && table4unlock(rowTable_) != 0) takeError();
    return settled > 0;
}

void ZTFile::bindAfterExclusiveWrites() {
    const bool held = exclusiveCopyHeld_;
    exclusiveCopyHeld_ = false;
    if (!isExclusive() || !isUsable() || isReadOnly()) return;
    bool ok = true;
    if (rowsChanged_ || dictionaryChanged_) {
        for (index4* ix : {rowIndex_, dictIndex_}) index4versionAdvance(ix->indexFile);
        // A binding left unwritten leaves the index refused at the next open, and rebuilt.
        ok = bindIndexes(true);
    }
    // The copy of before the writes goes once they are bound and on the device; until then a
    // kill puts it back.
    if (held && hasPackCopy())
        ok = ok && table4flush(rowTable_) == 0 && table4flush(dictTable_) == 0 && dropPackCopy();
    if (!ok) takeError();
}
