// The counted lock and the read brackets of a database (see ztfile.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/ofd_lock.h"
#include "xbase/index/index4file.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztassert.h"

namespace {

constexpr int kLockRetryMilliseconds = 100;
constexpr int kReadRestartStepMilliseconds = 10;
// A writer's in-place writes follow its journal's sync and take microseconds: a reader yields
// that many times, then pauses a millisecond at a time, before it reads without the proof
// unless the writer still holds the lock.
constexpr int kOddYields = 1000;
constexpr int kOddPauses = 50;
// Past those, pauses while a writer holds the lock, up to this many: a writer of this process
// (another handle) may be the one that holds it.
constexpr int kOddHeldPauses = 2000;
// Spans made again at once before each further one waits (a millisecond more each time, up to
// kSteadyPauseMax), so that a reader finds the gap between two writers' commits.
constexpr int kSteadyFreeAttempts = 3;
constexpr int kSteadyPauseMax = 10;

bool sleepFor(void*, int milliseconds) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(milliseconds));
    return true;
}

// What a table's lock waits for: its data file's file lock and each index file's lock byte.
std::vector<qv::OfdRange> lockRanges(table4* t) {
    std::vector<qv::OfdRange> ranges{{t->dataFile->file.name, lock4fileStart, lock4fileLength}};
    list4* indexes = &t->dataFile->indexFiles;
    for (void* f = list4first(indexes); f != nullptr; f = list4next(indexes, f))
        ranges.push_back({static_cast<index4file*>(f)->file.name, index4lockByte, 1});
    return ranges;
}

// Waits until nobody holds the ranges: without a hook on this thread, woken by the system when
// the holder lets go; with one on a thread of its own, the hook pacing the wait and free to give
// up (false). Where the system gives no such wait, one step of the hook's pacing.
bool awaitFree(const std::vector<qv::OfdRange>& ranges, ZTLockWaitHook hook, void* context) {
    if (hook == nullptr)
        return qv::ofdAwaitFree(ranges) || sleepFor(nullptr, kLockRetryMilliseconds);
    return qv::ofdAwaitFreePaced(ranges, kLockRetryMilliseconds, hook, context);
}

}  // namespace

void ZTFile::setLockWaitHook(ZTLockWaitHook hook, void* context) {
    waitHook_ = hook;
    waitContext_ = context;
}

// The table and its index, whole. Record locks are never used: with write-behind on a shared
// file a block written back carries its neighbours as this process last read them.
//
// Writers take turns: one that must wait holds the data file's gate byte from before its first
// look at the lock until it has it, and everyone passes the gate to lock. So a writer that lets
// the lock go and asks again at once queues behind the one that waited, instead of taking the
// lock again before the waiter wakes. The system drops the gate of a process that dies.
//
// Where nobody waits, a look at the gate passes it: the lock is tried at once, and only a
// locker that finds it busy takes the gate and waits as above. A waiter that takes the gate
// between the look and the try is passed as it would be had the gate been held: the locker
// came first.
bool ZTFile::lockRetry(table4* table, bool noWait, bool* busy) {
    if (busy != nullptr) *busy = false;
    if (!ZT_ASSERT(table != nullptr)) return false;
    file4* data = &table->dataFile->file;
    const bool gated = data->fd >= 0 && !data->isReadOnly && data->accessMode == 0;
    if (gated && !qv::ofdHeldByOther(data->fd, lock4gateByte, 1)) {
        const int32_t rc = table4lockAll(table);
        if (rc == 0) return true;
        takeError();
        if (rc != r4locked) return false;
        if (noWait) {
            if (busy != nullptr) *busy = true;
            return false;
        }
    }
    // A gate the system refuses (not busy) leaves the locking as it was, without turns.
    while (gated && qv::ofdTryLock(data->fd, lock4gateByte, 1, true) == qv::OfdResult::busy) {
        if (noWait && busy != nullptr) *busy = true;  // a waiter: held, or about to be
        if (noWait || !awaitFree({{data->name, lock4gateByte, 1}}, waitHook_, waitContext_))
            return false;
    }
    bool locked = false;
    for (;;) {
        const int32_t rc = table4lockAll(table);
        if (rc == 0) {
            locked = true;
            break;
        }
        takeError();
        if (rc == r4locked && noWait && busy != nullptr) *busy = true;
        if (rc != r4locked || noWait || !awaitFree(lockRanges(table), waitHook_, waitContext_))
            break;
    }
    if (gated)
        (void)qv::ofdUnlock(data->fd, lock4gateByte, 1);  // unheld or let go: either way free
    return locked;
}

bool ZTFile::othersWaitForLock() {
    if (!isOpen() || isExclusive()) return false;
    for (table4* t : {rowTable_, dictTable_}) {
        const file4* data = &t->dataFile->file;
        if (data->fd >= 0 && qv::ofdHeldByOther(data->fd, lock4gateByte, 1)) return true;
    }
    return false;
}

bool ZTFile::lock(bool noWait) {
    if (!ZT_ASSERT(isUsable())) return false;
    ++localChanges_;
    if (isExclusive()) return true;
    if (fileLocked_ == 0) {
        nextChain_ = 0;   // another process may have made chains since the last lock
        heldNextID_ = 0;  // or given record IDs
        // What this handle holds after the lock may be what a failed commit never wrote, at an
        // unmoved sequence: readers prove their view afresh.
        viewSeq_ = file4seqNone;
        if (!lockRetry(rowTable_, noWait)) return false;
        // Nobody wrote since this handle let the lock go with a sound view (the library's
        // locks above kept what they hold on the same proof): no pack copy can be there (a
        // packer makes the sequence odd before it makes one) and every block and node held
        // is what the disk has.
        file4* rows = &rowTable_->dataFile->file;
        const bool trusted = file4seqSound(rows);
        viewDoubtful_ = false;
        // A packer killed before it finished left its copy: the files are put back first, and
        // opened again, since what this process knows of the index files (their ends, their
        // free blocks) may be the pack's.
        if (!trusted && !isReadOnly() && hasPackCopy()) return reopenAfterRestore(noWait, true);
        // A writer killed after its commit reached the journal, or a restart of the machine,
        // leaves the files short of the journal: they are brought up to it first. A writer
        // killed between its journal's sync and its first in-place write left the sequence
        // as it was: the journal is asked whatever the sequence says.
        if (journal_.open && !isReadOnly()) {
            const int32_t replayed = journal4recover(&journal_);
            if (journal_.setAside) {
                openMode_ |= kOpenJournalSetAside;
                journal_.setAside = 0;
            }
            if (journal_.damaged) {
                markDamaged();
                journal_.damaged = 0;
            }
            if (replayed < 0) {
                takeError();
                if (table4unlock(rowTable_) != 0) takeError();
                return false;
            }
            if (replayed > 0) return reopenAfterRestore(noWait, false);
        }
        // Unless the sequence proves otherwise, another process may have written anything
        // since: no data block of either table
        // that this process holds may be trusted, nor any index block or node, except those
        // of an index just locked whose change counter has not moved. The headers need no
        // re-reading here: under the lock the library reads a table's count from the disk
        // when it is first needed.
        spanSound_ = trusted && file4seqSound(rows);
        // Only a replay moves it under the lock, and a replay opens everything again; were it
        // ever otherwise, the library's locks above trusted what they hold on a stale proof.
        if (trusted && !spanSound_) return reopenAfterRestore(noWait, false);
        if (!spanSound_) {
            journal_.changes.sound = file4seqNone;
            bool fresh = true;
            for (table4* t : {rowTable_, dictTable_})
                if (table4refresh(t) != 0) fresh = false;
            if (!fresh) {
                takeError();
                if (table4unlock(rowTable_) != 0) takeError();
                return false;
            }
        }
        // From here the writes of this handle move the sequence, each to a value it notes.
        journal_.changes.stored = file4seqLoad(rows);
        journal4begin(&journal_);
    }
    ++fileLocked_;
    // A view in doubt is proved again only by a span that reads both tables afresh under their
    // locks (see unlock): the dictionary's lock is taken with the rows', so that the next span
    // of a handle nobody wrote behind trusts what it holds instead of reading it all again.
    // Without it the view stays in doubt, as before.
    if (fileLocked_ == 1 && !spanSound_ && !isReadOnly()) (void)lockDictionary();
    return true;
}

bool ZTFile::reopenAfterRestore(bool noWait, bool packCopy) {
    const bool restored = !packCopy || restoreAfterKilledPack();
    if (table4unlock(rowTable_) != 0) takeError();
    if (!reopenTables(false) || !restored || !lock(noWait)) return false;
    // Readers elsewhere may hold blocks of the pack's files: the change counters move.
    rowsChanged_ = dictionaryChanged_ = true;
    return true;
}

bool ZTFile::reopenTables(bool dropHeld) {
    const uint32_t mode = openMode_ & 15;
    const int32_t reads = fastNet_, restarts = readRestarts_;
    const uint32_t access = access_;
    // What the lock found (a journal set aside, damage) still holds of the files opened again.
    const uint32_t found = openMode_ & (kOpenJournalSetAside | kOpenDamaged);
    closeTables(dropHeld);
    forgetDictionaryHints();
    openMode_ = openTables(mode, false);
    if (openMode_ != 0) openMode_ |= found;
    fastNet_ = reads;
    readRestarts_ = restarts;
    access_ = access;
    return (openMode_ & 15) == mode;
}

bool ZTFile::dropFailedSpan() {
    // Whatever was written in place outside the commits is done; nothing this handle holds
    // is to be trusted as the disk's.
    journal4endChange(&journal_);
    journal_.changes.sound = file4seqNone;
    spanSound_ = viewDoubtful_ = false;
    nextChain_ = 0;
    heldNextID_ = 0;  // its row went with the span
    // The span may have taken rows that are still free on the disk.
    reuseRows_ = true;
    if (!reopenTables(true)) {
        takeError();
        return false;
    }
    // Field definitions read during the span may be ones that never reached the files.
    if (fieldCache_ != nullptr) {
        ZTRefreshInfo everything;
        everything.add(this);
        (void)fieldCache_->dispatchRefresh(&everything, nullptr);
    }
    return false;
}

bool ZTFile::lockDictionary() {
    if (!ZT_ASSERT(fileLocked_ > 0 || isExclusive())) return false;
    if (complLocked_ || isExclusive()) return true;
    if (!lockRetry(dictTable_, false)) return false;
    complLocked_ = true;
    return true;
}

bool ZTFile::unlock() {
    if (!ZT_ASSERT(isUsable())) return false;
    if (isExclusive() || fileLocked_ == 0) return true;  // an unlock too many does nothing
    // The counter counted in memory is written while the lock still counts its write.
    const bool counted = fileLocked_ > 1 || storeHeldCounter();
    if (--fileLocked_ > 0) return true;
    foundNames_.clear();  // others may write names once the lock is gone
    const bool bothLocked = complLocked_;
    nextChain_ = 0;
    // A write that changed no key (a long value's chunks beyond its key) still moves the
    // indexes' change counters, by which readers learn that their buffered data went stale.
    // Each index that moves is written back in this commit (with its binding, see flush): the
    // dictionary's only under its lock, where its counter is the disk's (the row index is under
    // the row table's lock).
    if (rowsChanged_ || dictionaryChanged_) {
        rowsChanged_ = true;
        dictionaryChanged_ = dictionaryChanged_ || complLocked_;
        index4versionAdvance(rowIndex_->indexFile);
        if (dictionaryChanged_) index4versionAdvance(dictIndex_->indexFile);
    }
    bool ok = counted && (isReadOnly() || flush());
    if (ok && journal4end(&journal_) != 0) {
        takeError();
        ok = false;
    }
    // The span's commit failed, or what it held went: the blocks, nodes and headers this handle
    // holds carry writes that never reached the files, some still to be written back at the
    // release. They must reach nothing: neither the files nor the reads and writes to come.
    if (!ok && journal_.open && !isReadOnly()) return dropFailedSpan();
    // Whatever was written in place outside the commits is done: readers may trust again.
    journal4endChange(&journal_);
    // What this handle holds may be what a failed commit never wrote: the releases below
    // must not take it for the disk's.
    file4seq& changes = journal_.changes;
    if (!ok || viewDoubtful_) changes.sound = file4seqNone;
    if (complLocked_) {
        complLocked_ = false;
        if (table4unlock(dictTable_) != 0) {
            takeError();
            ok = false;
            // Others must not wait for a lock that nobody counts any more.
            if (lock4dropHandle(dictTable_) != 0) takeError();
        }
    }
    if (table4unlock(rowTable_) != 0) {
        takeError();
        ok = false;
        if (lock4dropHandle(rowTable_) != 0) takeError();
    }
    // Under the row table's lock every store to the sequence was this handle's: the last one
    // (or the value found at the lock) is where it stood at the release. The view is sound
    // there when it was at the lock and this handle's own writes carried it along (a rewrite
    // in place does not), or when the span read afresh every table and both indexes'
    // headers under their locks. Any failure leaves it in doubt.
    if (!ok || viewDoubtful_)
        changes.sound = file4seqNone;
    else if (!spanSound_ && bothLocked && !viewDoubtful_ && !changes.writing)
        changes.sound = changes.stored;
    spanSound_ = false;
    return ok;
}

bool ZTFile::storeHeldCounter() {
    if (heldNextID_ == 0) return true;
    const uint32_t next = heldNextID_;
    heldNextID_ = 0;  // the row's own from here
    return heldCounterWriter_ != nullptr && heldCounterWriter_(this, next);
}

// The dictionary first: a reader that sees a new row finds the value it points at.
bool ZTFile::flush() {
    if (!ZT_ASSERT(isUsable())) return false;
    // The record-ID counter counted in memory goes in the same commit as the records (under
    // the lock: the release writes it before it lets the count go).
    bool ok = fileLocked_ == 0 || storeHeldCounter();
    // Each table written back carries its index's binding to the counter written with it.
    for (auto [table, index, changed] : {std::tuple{dictTable_, dictIndex_, &dictionaryChanged_},
                                         std::tuple{rowTable_, rowIndex_, &rowsChanged_}}) {
        if (!*changed) continue;
        if (bindIndex(table, index, nullptr) && table4flush(table) == 0)
            *changed = false;
        else
            ok = false;
    }
    // Under the lock the flushed writes are held: one synced journal record commits them all.
    // Writes of a flush that failed part way never reach the files.
    if (!ok) journal4discard(&journal_);
    if (ok && journal4commit(&journal_) != 0) ok = false;
    if (!ok) takeError();
    return ok;
}

void ZTFile::refreshTables(bool force) {
    if (!isUsable() || (isExclusive() && !force)) return;
    // The count is read from the header on disk whenever no lock holds it.
    for (table4* t : {rowTable_, dictTable_})
        if (table4recordCount(t) < 0) takeError();
}

// The outermost bracket holds this process's view of both indexes: their change counters are
// read at the first seek that needs each and trusted for the rest of the bracket, as is the
// row count. A change of another process within the bracket is seen at the next bracket, or
// at once where a read breaks on it (recoverRead asks for fresh checks).
void ZTFile::beginRead() {
    if (!ZT_ASSERT(isUsable()) || isExclusive()) return;
    if (fastNet_++ > 0) return;
    readRestarts_ = 0;
    holdViews(true);
}

void ZTFile::holdViews(bool hold) {
    for (index4* ix : {rowIndex_, dictIndex_})
        if (ix) index4viewHold(ix->indexFile, hold ? 1 : 0);
    bracketCount_ = -1;
}

int32_t ZTFile::readRowCount() {
    if (!rowTable_) return -1;
    const bool held = fastNet_ > 0 && fileLocked_ == 0 && isUsable() && !isExclusive();
    if (held && bracketCount_ >= 0 && countAt_ == localChanges_) return bracketCount_;
    const int32_t n = table4recordCount(rowTable_);
    if (held && n >= 0) {
        bracketCount_ = n;
        countAt_ = localChanges_;
    }
    return n;
}

// The change counters of both indexes as this process last read them. The library reads them
// at every seek of a reader without the lock and renews its view of an index that moved, but
// not the data files' blocks this process holds.
bool ZTFile::rowIndexUnchanged() {
    if (!isUsable()) return false;
    const int32_t rc = index4versionCheck(rowIndex_->indexFile, 0);
    if (rc < 0) takeError();
    return rc == 0;
}

void ZTFile::dropDataBuffers() {
    if (!isUsable()) return;
    for (table4* t : {rowTable_, dictTable_})
        if (file4dropBuffers(&t->dataFile->file) != 0) takeError();
}

// A walk that failed under another process's change starts again after the buffers are
// dropped, a bounded number of times with growing pauses: a damaged index fails every walk the
// same way and must not keep a reader looping.
namespace {
std::atomic<int64_t> readRestartsEver{0};
}  // namespace

int64_t ZTFile::readRestartCount() {
    return readRestartsEver.load(std::memory_order_relaxed);
}

bool ZTFile::recoverRead() {
    if (!ZT_ASSERT(isUsable())) return false;
    if (fastNet_ < 1 || error4code(&env_) == 0) return false;
    // An index that the library found damaged, as the disk holds it, fails every read again.
    if (indexDamaged()) markDamaged();
    if (isDamaged() || readRestarts_ >= kMaxReadRestarts) return false;
    const int pause = readRestarts_ * kReadRestartStepMilliseconds;
    ++readRestarts_;
    readRestartsEver.fetch_add(1, std::memory_order_relaxed);
    if (pause > 0) sleepFor(nullptr, pause);
    takeError();
    for (index4* ix : {rowIndex_, dictIndex_})
        if (ix) index4viewRecheck(ix->indexFile);
    bracketCount_ = -1;
    if (buffer4suspend(&env_) != 0) {
        takeError();
        return false;
    }
    if (env_.bufferMemory != 0 && buffer4start(&env_) != 0) {
        takeError();
        env_.bufferMemory = 0;
    }
    return true;
}

// Writers make the change sequence odd around their in-place writes and leave it at a new even
// value. A span of reads that found it even and finds it there again read no byte of a write,
// provided that what it took from memory (data blocks, index nodes and headers) was the disk's
// at that value too: viewSeq_. A span that starts at another value first lets the data blocks
// go and has the indexes checked against their change counters (which every commit that
// touches an index moves), and from then on holds the view at the new value. Whatever is read
// while the sequence stays there is the disk's at that value; a read that overlaps a write
// leaves the sequence moved past it, so no later span takes it for sound.
uint64_t ZTFile::beginSteadyRead() {
    if (!isUsable() || isExclusive() || fileLocked_ > 0) return file4seqNone;
    const file4* rows = &rowTable_->dataFile->file;
    if (rows->seq == nullptr || rows->seq->word == nullptr) return file4seqNone;
    uint64_t at = file4seqLoad(rows);
    // A writer amid its in-place writes is done in a moment, unless the system leaves it
    // unscheduled: while it holds the lock it is alive, and the reader waits on (paced by the
    // hook, which may give up). One that died there (the system dropped its lock), or that
    // rewrites the files in place for long (a pack), leaves the sequence odd: reads go unproven
    // meanwhile, guarded as without a sequence, and wait no more while it stays at that value.
    for (int wait = 0; (at & 1) != 0 && at != viewSeq_; ++wait) {
        if (wait < kOddYields) {
            std::this_thread::yield();
        } else if (wait < kOddYields + kOddPauses) {
            sleepFor(nullptr, 1);
        } else {
            // Let go between the look at the sequence and the test of the lock: looked at again.
            const bool held = writerHoldsLock();
            if (!held && file4seqLoad(rows) != at) {
                at = file4seqLoad(rows);
                continue;
            }
            if (!held || wait >= kOddYields + kOddPauses + kOddHeldPauses ||
                !(waitHook_ != nullptr ? waitHook_(waitContext_, 1) : sleepFor(nullptr, 1))) {
                viewSeq_ = at;
                break;
            }
        }
        at = file4seqLoad(rows);
    }
    if ((at & 1) == 0 && at != viewSeq_ && (at == journal_.changes.sound || renewView()))
        viewSeq_ = at;
    return at;
}

// Whoever makes the sequence odd holds the counted lock while it writes; the system drops the
// locks of a process that dies. Tested without taking it.
bool ZTFile::writerHoldsLock() const {
    const file4* rows = &rowTable_->dataFile->file;
    return rows->fd >= 0 && qv::ofdHeldByOther(rows->fd, lock4fileStart, lock4fileLength);
}

bool ZTFile::renewView() {
    viewSeq_ = file4seqNone;
    bracketCount_ = -1;
    if (error4pending(&env_)) return false;
    bool ok = true;
    for (table4* t : {rowTable_, dictTable_})
        if (file4dropBuffers(&t->dataFile->file) != 0) ok = false;
    for (index4* ix : {rowIndex_, dictIndex_}) {
        index4viewRecheck(ix->indexFile);
        if (ok && index4refresh(ix) < 0) ok = false;
    }
    return ok;
}

bool ZTFile::readProven(uint64_t at) const {
    return (at & 1) == 0 && at == viewSeq_ && isUsable() &&
           file4seqSteady(&rowTable_->dataFile->file, at);
}

bool ZTFile::indexDamaged() const {
    return isUsable() && (rowIndex_->indexFile->damaged || dictIndex_->indexFile->damaged);
}

int64_t ZTFile::entriesPassed() const {
    return isUsable() ? table4entriesPassed(rowTable_) + table4entriesPassed(dictTable_) : 0;
}

bool ZTFile::endSteadyRead(uint64_t at, int attempt) {
    if (steadyLocked_) {
        steadyLocked_ = false;
        if (!unlock()) takeError();
        return true;
    }
    if ((at & 1) != 0 || !isUsable()) return true;
    if (at == viewSeq_ && file4seqSteady(&rowTable_->dataFile->file, at)) return true;
    // The reads may hold part of a write, or took what this handle held unproven: they are made
    // again, and what they raised was no failure. A database that never stands still for so
    // long is read once more under the counted lock, where this handle may take it (the next
    // end lets it go); else the reads are taken as they came.
    if (attempt >= kMaxSteadyReads) {
        if (isReadOnly()) return true;
        takeError();
        steadyLocked_ = lock(false);
        if (!steadyLocked_) takeError();
        return !steadyLocked_;
    }
    takeError();
    if (attempt > kSteadyFreeAttempts)
        sleepFor(nullptr, std::min(attempt - kSteadyFreeAttempts, kSteadyPauseMax));
    return false;
}

void ZTFile::endRead() {
    if (!ZT_ASSERT(isUsable()) || isExclusive()) return;
    if (fastNet_ > 0 && --fastNet_ == 0) {
        takeError();
        readRestarts_ = 0;
        holdViews(false);
    }
}
