// The opens and checks of a database that end with a look at its records: open with verify,
// verifyTables and rebuildIndexes check the next-ID counter against the rows (see ztfile.h).
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztassert.h"

uint32_t ZTFile::open(uint32_t mode, bool verify) {
    if (!ZT_ASSERT(openLockCount_ == 0)) return openMode_;
    openFiles(mode, verify);
    if (verify && isUsable() && !isReadOnly()) checkIDCounter();
    return openMode_;
}

bool ZTFile::rebuildIndexes() {
    if (!ZT_ASSERT(isValid())) return false;
    const uint32_t former = openMode_;
    const bool reopen =
        (former & (kOpenTables | kOpenExclusive | kOpenUsable)) != (kOpenTables | kOpenExclusive);
    if (reopen) (void)open(kOpenTables | kOpenExclusive, false);  // the mode is tested next
    bool ok = false;
    if ((openMode_ & (kOpenTables | kOpenExclusive)) == (kOpenTables | kOpenExclusive)) {
        // A tables-only open has no block buffer, and its sorts would run in the least pool:
        // the build sorts in the memory the handle was given, as a usable open's does. With the
        // least pool a million records sort in hundreds of runs, merged through small reads.
        // (The build reads and writes in sequence: a block buffer would only copy.)
        if (bufferSetting_ != 0) sortInBufferMemory();
        ok = createIndexes(rowTable_, dictTable_);
        // Like every commit, the rebuilt indexes and the bindings written into the tables are
        // on the device before this returns; an index file made anew is a new name in the
        // folder.
        ok = ok && table4flush(rowTable_) == 0 && table4flush(dictTable_) == 0 &&
             file4syncFolderOf((path_ + ".IX").c_str()) == 0;
        takeError();
        // The new index files stay on the table handles; the state says "no indexes".
        for (table4* t : {rowTable_, dictTable_})
            while (index4* ix = static_cast<index4*>(list4first(&t->indexes)))
                if (index4close(ix) != 0) {
                    takeError();
                    break;
                }
    }
    // The indexes were made or not whatever this gives; the caller reads the open mode.
    if (reopen) (void)open(former & 15, true);
    return ok;
}

bool ZTFile::verifyTables() {
    return verifyTables(nullptr);
}

bool ZTFile::verifyTables(const std::function<ThenPack()>& then) {
    if (!ZT_ASSERT(isUsable()) || isReadOnly()) return false;
    // Lengths first: an append cut short leaves records the count does not reach, or a count
    // that reaches past the records. The repair is the one of an open with verify, which runs
    // before the index files are open: the tables are opened again for it.
    if (!countsAgree()) {
        const uint32_t mode = openMode_ & 15;
        if (openLockCount_ > 0) return false;
        // Records beyond a count are put right only by an exclusive open: a shared one opens
        // such tables read-only. With the database to itself the check does that first.
        if ((open(mode, true) & 15) != mode && !(mode & kOpenExclusive) &&
            (open(mode | kOpenExclusive, true) & kOpenTables) != 0)
            (void)open(mode, true);
        if ((openMode_ & 15) != mode || !countsAgree()) return false;
    }
    if (!lock(false)) return false;
    // Killed writers leave tag entries of records beyond the count and keys of contents whose
    // bytes never reached the table: every tag is made again from the records.
    bool ok = (isExclusive() || lockDictionary()) && underCopy([&] {
                  if (table4reindex(rowTable_) != 0 || table4reindex(dictTable_) != 0) return false;
                  if (!then) return true;
                  // The new tags in place, the change ends: reads until the pack take the
                  // files' map again (a change under way sends every read to the system), and
                  // others' reads see whole files. The copy stays until the end.
                  if (table4flush(rowTable_) != 0 || table4flush(dictTable_) != 0) return false;
                  journal4endChange(&journal_);
                  const ThenPack after = then();
                  if (after != ThenPack::no && !beginChange()) return false;
                  switch (after) {
                      case ThenPack::no:
                          return true;
                      case ThenPack::renumbering:
                          return table4packRenumbering(rowTable_) == 0 &&
                                 table4packRenumbering(dictTable_) == 0;
                      case ThenPack::rebuilding:
                          return table4pack(rowTable_) == 0 && table4pack(dictTable_) == 0;
                      case ThenPack::failed:
                          break;
                  }
                  return false;
              });
    if (!ok) takeError();
    ok = unlock() && ok;
    // The next-ID counter is checked against the records as an open with verify does.
    if (ok) checkIDCounter();
    return ok;
}
