// The maintenance job of a database (see ztmaintenance.h).
#include <algorithm>
#include <vector>

#include "ztdb/file/ztids.h"
#include "ztdb/jobs/ztmaintenance.h"
#include "ztdb/util/ztassert.h"

namespace {

constexpr uint32_t kSetNameUnits = 5;
constexpr uint32_t kFieldNameUnits = 20;

}  // namespace

ZTMaintenance::ZTMaintenance(ZTFile* file, bool threaded, bool pack, bool check, bool purge,
                             int progressMode)
    : ZTThread(file, threaded),
      m_pack(pack),
      check_(check),
      purge_(purge),
      progressMode_(progressMode),
      deleteRecord_([](ZTFile* f, uint32_t id) { return f->deleteRecord(id, nullptr); }),
      renameDuplicateNames_(
          [](ZTFile* f, uint32_t type) { return f->renameDuplicateNames(type); }) {}

ZTMaintenance::~ZTMaintenance() {
    waitForEnd();  // the thread may still be in run, which uses the members below
}

bool ZTMaintenance::start(ZTCallback callback, void* context) {
    if (isThreaded()) waitForEnd();  // a previous run may still reopen the file
    ZTFile* file = getThreadFile();
    if (file == nullptr) return false;
    if (opensOnRun()) return file->isValid() && ZTThread::start(callback, context);
    if (!ZT_ASSERT(!file->isReadOnly())) return false;
    if (m_pack && !ZT_ASSERT(file->isUsable())) return false;
    return ZTThread::start(callback, context);
}

bool ZTMaintenance::step(uint32_t n) {
    if (!running_ || !hasCallback()) return running_;
    done_ += n;
    // 64 bits: done x 100 passes 32 bits at 43 million units.
    const uint64_t value =
        progressMode_ == 1 ? std::min<uint64_t>(total_ ? done_ * 100 / total_ : 100, 100) : done_;
    const uint32_t answer = notify(kZTCodeProgress, 0, uintptr_t(value));
    return answer == kZTAnswerStop ? false : running_.load();
}

bool ZTMaintenance::yieldBetweenRows(ZTRec* rec) {
    // Only a waiting user gets the lock: a yield costs a commit and everything learnt so far.
    const int yielded = yieldLock(true);
    if (yielded != 0) {
        ++yields_;
        // Others may have written while the lock was away: no verdict of before holds, and the
        // cursor finds its place again.
        kept_.clear();
        removed_.clear();
        rec->init(getThreadFile());
    }
    if (yielded < 0) failed_ = true;
    return yielded >= 0;
}

bool ZTMaintenance::verifyOnce() {
    if (verified_) return true;
    verified_ = true;
    return getThreadFile()->verifyTables();
}

void ZTMaintenance::run() {
    ZTFile* file = getThreadFile();
    done_ = 0;
    total_ = 0;
    repairs_ = 0;
    failed_ = false;
    verified_ = false;
    kept_.clear();
    removed_.clear();
    if (opensOnRun()) {
        // The database to itself: its headers are put right by this open where they are
        // damaged, and without usable indexes the tables alone are opened for the rebuild.
        constexpr uint32_t kWhole = kOpenTables | kOpenUsable | kOpenExclusive;
        if ((file->open(kWhole, true) & kOpenTables) == 0 ||
            (!file->isUsable() &&
             (file->open(kOpenTables | kOpenExclusive, true) & kOpenTables) == 0) ||
            file->isReadOnly()) {
            file->close();
            failed_ = true;
            return;
        }
        runOpen(file);
        file->close();
        return;
    }
    runOpen(file);
}

void ZTMaintenance::runOpen(ZTFile* file) {
    if (!file->isOpen()) {
        failed_ = true;
        return;
    }
    const int32_t rows = file->getRowCount();
    if (rows == 0) return;
    total_ = uint64_t(rows) + (m_pack ? uint64_t(rows) : 0) +
             (check_ ? uint64_t(file->getDictionaryRowCount()) + uint64_t(rows) + 25 : 0);
    // The passes commit at each yield of the lock: without a long journal, every commit of
    // their repairs would pass the limit and sync every file.
    struct LongWriter {
        ZTFile* file;
        ~LongWriter() { file->longWriterEnded(); }
    } longWriter{file};
    file->longWriterBegins();

    if (m_pack && file->isUsable()) {
        packPass(rows);
    } else if (running_) {
        // Index files made from the records now agree with them. Open indexes are made again in
        // place under the lock, so that a database others have open can be checked as well;
        // missing or foreign ones need the database to themselves.
        verified_ = file->isUsable() ? file->verifyTables() : file->rebuildIndexes();
        if (!verified_) failed_ = true;
        (void)step(uint32_t(rows));  // a stop shows in the running flag, tested next
    }
    if (running_ && check_ && !file->isUsable()) {
        // The check needs the indexes: a database that does not open with them is not checked.
        const uint32_t mode = (file->getOpenMode() & 15) | kOpenTables | kOpenUsable;
        if ((file->open(mode, true) & kOpenUsable) == 0) failed_ = true;
    }
    if (running_ && check_ && file->isUsable()) checkPass();
}

void ZTMaintenance::packPass(int32_t rows) {
    ZTFile* file = getThreadFile();
    int32_t recno = 1;
    const uint64_t yieldsBefore = yields_;
    if (!verified_ && !purge_) {
        // The row checks and the pack go under the copy that the making of the tags takes: a
        // kill anywhere puts back the database as it was before, which the checks only ever
        // trimmed. The copy cannot outlive the lock, so a handle waiting for it ends this at
        // the row reached and the rest goes as below, each write committed.
        bool packed = false;
        const auto checkThenPack = [&] {
            bool tagsAgree = true;
            ZTRec rec(file);
            for (; recno <= rows && running_; ++recno) {
                const int r = rec.checkRowRecord(recno, &kept_, &removed_, false);
                if (r < 0) {
                    tagsAgree = false;  // the end of what can be read: the pack makes the tags
                    break;
                }
                repairs_ += r;
                if (!step(1)) return ZTFile::ThenPack::no;  // stopped: nothing more to do
                if (recno < rows && waiterDue()) {
                    ++recno;
                    return ZTFile::ThenPack::no;
                }
            }
            if (!running_) return ZTFile::ThenPack::no;
            packed = true;
            return tagsAgree ? ZTFile::ThenPack::renumbering : ZTFile::ThenPack::rebuilding;
        };
        verified_ = file->verifyTables(checkThenPack);
        if (!verified_) {
            failed_ = true;
            return;
        }
        if (packed) {
            (void)step(uint32_t(rows));
            return;
        }
        if (!running_) return;
        // The lock went to the waiting handle: what was judged before may have changed.
        noteYield();
        ++yields_;
        kept_.clear();
        removed_.clear();
    }
    if (!verifyOnce() || !file->lock(false)) {
        failed_ = true;
        return;
    }
    // The tags were just made from the records: while nobody else writes and every write of
    // the pass goes through them, the pack need not make them again (see ZTFile::pack).
    bool tagsAgree = file->untouchedSinceUnlock();
    ZTRec rec(file);
    for (; recno <= rows && running_; ++recno) {
        const int r = rec.checkRowRecord(recno, &kept_, &removed_, purge_);
        if (r < 0) {
            tagsAgree = false;  // a write may have stopped midway
            break;              // the end of what can be read
        }
        repairs_ += r;
        if (!step(1) || !yieldBetweenRows(&rec)) break;
    }
    // The purge runs after a stop as well: the records of trash sets go whatever came before.
    if (purge_ && !failed_) purge();
    tagsAgree = tagsAgree && !failed_ && yieldsBefore == yields_;
    if (!file->unlock()) failed_ = true;
    if (running_) {
        if (!file->pack(tagsAgree && !failed_)) failed_ = true;
        (void)step(uint32_t(rows));  // the last units: nothing follows that a stop would skip
    }
}

void ZTMaintenance::purge() {
    if (!deleteRecord_) return;
    ZTFile* file = getThreadFile();
    uint32_t last = 0;
    for (;;) {
        ZTRec rec(file);
        if (rec.goLastOfType(ztid::kTrashOwner, false) != 0) {
            if (rec.readFailed()) failed_ = true;
            return;
        }
        // A record that comes back was not deleted: trying again would never end.
        if (rec.recordID == last || !deleteRecord_(file, rec.recordID)) {
            failed_ = true;
            return;
        }
        last = rec.recordID;
        ++repairs_;
        if (!yieldBetweenRows(&rec)) return;
    }
}

void ZTMaintenance::checkPass() {
    ZTFile* file = getThreadFile();
    if (!verifyOnce() || !file->lock(false)) {
        failed_ = true;
        return;
    }
    ZTRec rec(file);
    const int32_t rows = file->getRowCount();
    for (int32_t recno = 1; recno <= rows && running_; ++recno) {
        const int r = rec.repairRow(recno);
        if (r > 0) repairs_ += r;  // an unreadable row is passed over
        if (!step(1) || !yieldBetweenRows(&rec)) break;
    }
    // The chains the rows name, from one pass over the rows in blocks; the chunk checks change
    // no row, so it holds until the lock is given up (then it is taken again).
    // Where the pass fails (damage), the chunks seek their rows until the lock is given up.
    std::vector<bool> used;
    bool usedKnown = false, usedTried = false;
    const int32_t chunks = file->getDictionaryRowCount();
    for (int32_t recno = 1; recno <= chunks && running_; ++recno) {
        if (!usedTried) {
            usedKnown = rec.usedChains(&used);
            usedTried = true;
        }
        const int r = rec.checkChunk(recno, usedKnown ? &used : nullptr);
        if (r > 0) repairs_ += r;
        const uint64_t locks = file->localChanges();
        if (!step(1) || !yieldBetweenRows(&rec)) break;
        if (file->localChanges() != locks) usedKnown = usedTried = false;
    }
    // The names are fixed even after a stop: they are quick, and a database with two sets of
    // one name confuses every list of sets.
    for (auto [type, units] :
         {std::pair{ztid::kSetName, kSetNameUnits}, std::pair{ztid::kFieldName, kFieldNameUnits}}) {
        if (renameDuplicateNames_ && renameDuplicateNames_(file, type) < 0) failed_ = true;
        (void)step(units);  // both fixes run after a stop as well
    }
    if (!file->unlock()) failed_ = true;
    if (file->getDictionaryVersion() != kDictionaryVersion &&
        !file->setDictionaryVersion(kDictionaryVersion))
        failed_ = true;
}
