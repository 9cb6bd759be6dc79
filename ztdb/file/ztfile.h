#pragma once
// ZTFile: one database, four tables of the table library sharing one base path (the canonical
// path of the database without extension):
//
//   | file      | content                                      | fields or tags                  |
//   |-----------|----------------------------------------------|---------------------------------|
//   | base.ZT   | row table (alias RQMENCZ1; RQMENCZ2 at create)| A lenID, B lenID, C 2, D lenKey,
//   | |           |                                              | E 4, F 1; all character | |
//   base.IX   | its index                                    | ZTW1 B+D+E+F, ZTW2 A+B+C+D,     | |
//   |                                              | ZTW3 E+F                        | | base.ZT2
//   | dictionary table                             | A 4, B 2, C<version> chunk width| | base.IX2
//   | its index                                    | ZTWC1 A+B                       |
//
// Create writes the extensions in upper case; open finds each in any letter case. The widths
// come back from the files at open. Each ZTFile has an environment of its own and is used by one
// thread; a worker thread works on a duplicate (its own descriptors, so their locks exclude
// each other).
//
// Locking between processes: writers take the counted lock (the row table and its index, whole;
// a writer that must wait is woken when the holder lets go, and takes turns with it, while a wait
// hook, when set, paces the wait every 100 ms and may cancel); the first level drops every buffered
// block of the database and re-reads the headers, the last one moves the row index's change
// counter when anything was written (and the dictionary index's when the dictionary was locked
// or written) and flushes what changed, the dictionary first. Readers take
// no lock: they run in read brackets and start a walk again when recoverRead says so, a bounded
// number of times; a read that met a moved change counter is done again from the disk, and one
// during which the change sequence moved (another process wrote in place) is made again whole
// (ztrec.h). Exclusive opens take no lock at all.
//
// Each index file is bound to its table (ztfilebind.cpp): the tables' stamp, their record count
// and the index's change counter, written in the same commit as the change they describe. An
// open finds an index bound to other tables, or to these at another time, as no index file
// (kOpenNoIndexFile): it is never read, and the maintenance makes it again.
//
// Beside the four tables lie the commit journal, the change sequence and, while a pack works,
// its copy (ztfilelist.h). The tables keep a stamp in their headers that binds the journal's
// records to them (journal4.h): a journal found under tables of another stamp (tables put back
// from a backup) is set aside, never replayed, and the open says so (kOpenJournalSetAside).
//
// Open with verify also checks the next-ID counter of record 51 (under the no-wait lock; skipped
// when another process holds it or a read fails): one not above every record ID is set again.
//
// Each member is defined in the layer of what it uses, so that file/ needs nothing above it:
// file/ the tables, locks, packs and documents; rows/ztfilevalues.cpp single values, names and
// counters, rows/ztfileopen.cpp open, verifyTables and rebuildIndexes (the counter check reads
// the rows); cursors/ztfileset.cpp set membership; records/ztfilerecords.cpp, ztfilenames.cpp and
// ztfileimport.cpp whole records, name writes and import; records/ztcache.cpp getFieldCache.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/file/journal4.h"
#include "xbase/xbase.h"
#include "ztdb/file/ztchainguess.h"
#include "ztdb/file/ztfilelist.h"
#include "ztdb/file/ztids.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/values/ztkey.h"

// The answers about documents for the last 20 names asked, oldest forgotten first.
class CCacheFindExecutable {
  public:
    static constexpr int kSize = 20;

    // Index of the name (exact comparison), -1 when absent.
    int find(const char* name) const;
    // Replaces the answer of a known name, else takes the next entry of the ring.
    void put(const char* name, int answer);
    // The answer, -1 when absent.
    int get(const char* name) const;

  private:
    ZTStr names_[kSize];
    int answers_[kSize] = {};
    int next_ = 0;
};

class ZTSet;
class ZTFieldCache;

// Bits of the open-mode word.
constexpr uint32_t kOpenTables = 1;     // both tables open
constexpr uint32_t kOpenUsable = 2;     // both indexes open and their tags found
constexpr uint32_t kOpenExclusive = 4;  // no locking at all
constexpr uint32_t kOpenReadOnly = 8;
// An index file could not be opened (result 70), or is bound to other tables or to these at
// another time: it is not read, and the maintenance makes it again.
constexpr uint32_t kOpenNoIndexFile = 16;
constexpr uint32_t kOpenIndexFailed = 32;       // an index file failed for another reason
constexpr uint32_t kOpenRepaired = 64;          // a record count was repaired
constexpr uint32_t kOpenInUse = 0x100;          // the row table is held by another opener
constexpr uint32_t kOpenReadOnlyAsked = 0x200;  // read-only on request; read-write would do
// A commit journal that belonged to other tables was copied aside (base.ZTJ.aside-n) and not
// replayed: the tables were put back from a copy. Also set by a lock that found one.
constexpr uint32_t kOpenJournalSetAside = 0x400;
// The database is damaged: a header that its descriptors or its length contradict, a journal
// that could not be read to its end, or an index a read found broken. The maintenance's check
// puts it right. Set by the open, and by a read that met the damage (isDamaged). Alone, the
// open was refused: the tables cannot be read as they stand, and an exclusive open with verify
// (the maintenance's) puts their headers right first.
constexpr uint32_t kOpenDamaged = 0x800;

// Waits while a lock is tried again: gets the wait in milliseconds, returns false to give up.
using ZTLockWaitHook = bool (*)(void* context, int milliseconds);

class ZTFile : public ZTRefreshedBaseClass {
  public:
    static constexpr int kMaxReadRestarts = 20;

    // flags: the opener's word, kept for it and readable (getFlags); the engine reads nothing
    // from it.
    explicit ZTFile(const char* name = nullptr, uint32_t flags = 0);
    ~ZTFile() override;
    ZTFile(const ZTFile&) = delete;
    ZTFile& operator=(const ZTFile&) = delete;

    // Closes, then names the database after `name`: the canonical folder and the last component
    // cut at its first '.' (a leading '.' belongs to the name). Null or empty: no name.
    void setName(const char* name);
    // The base path that setName takes from `name`; empty when it names no database.
    static std::string canonicalBase(const char* name);

    uint32_t getFlags() const { return flags_; }

    bool isValid() const { return !path_.empty(); }
    bool isOpen() const { return (openMode_ & kOpenTables) != 0; }
    bool isUsable() const { return (openMode_ & kOpenUsable) != 0; }
    bool isReadOnly() const { return (openMode_ & kOpenReadOnly) != 0; }
    bool isExclusive() const { return (openMode_ & kOpenExclusive) != 0; }
    uint32_t getOpenMode() const { return openMode_; }
    bool isDamaged() const { return (openMode_ & kOpenDamaged) != 0; }
    // A read found the database damaged (not torn by a writer): the mode word says so from now
    // on, and reads stop starting again.
    void markDamaged() {
        if (!(openMode_ & kOpenDamaged) && isOpen()) damagedDuringWork_ = true;
        openMode_ |= kOpenDamaged;
    }
    // True once after work on this handle (a read, a write), not its open, found the database
    // damaged: the window then shows it broken as an open that found the damage does, and
    // offers the maintenance once.
    bool takeDamagedDuringWork() { return std::exchange(damagedDuringWork_, false); }

    // Closes, then opens with mode bits 1 tables, 2 indexes, 4 exclusive, 8 read-only (0 only
    // closes); verify checks the record counts. Returns the open-mode word.
    [[nodiscard]] uint32_t open(uint32_t mode, bool verify);
    void close() { openFiles(0, false); }
    // Makes the four files; false (and no new file left) on failure. The database stays closed.
    [[nodiscard]] bool create(int32_t lenID, int32_t lenKey, int32_t lenDictionaryChunk);
    bool exists();
    // Whether either table can be opened (or exists and fails for another reason).
    bool probeTables();
    // Open here, or the row table is open elsewhere.
    bool isInUse();
    // 0 the count agrees with the file length, 1 repaired (a partial last record cut, the count
    // set to the whole records), 2 bad, kCountBelowRecords whole records lie beyond the count
    // (the header is damaged; nothing is written).
    [[nodiscard]] int checkRecordCount(table4* table, bool noRepair);
    static constexpr int kCountBelowRecords = 3;
    [[nodiscard]] bool rebuildIndexes();
    // A new object on the same database (with this one's flags) opened with mode & 15 (this one's
    // mode when 0), no verify; null when it does not get that mode.
    [[nodiscard]] ZTFile* duplicate(uint32_t mode);

    int32_t getRowCount();
    int32_t getDictionaryRowCount();
    // The row table's count as a reader's walk bound: read from the disk once per read bracket
    // of a shared, unlocked database (again after a write or a restarted read); negative with
    // the error left pending when it cannot be read.
    [[nodiscard]] int32_t readRowCount();

    const char* getFullPath() const { return path_.c_str(); }
    const char* getTitle() const;
    ZTStr* getFolder(ZTStr* out) const;
    const char* getFileName() const { return path_.c_str(); }
    uint32_t getFileID();
    // The path of one of the four files ("ZT", "IX", "ZT2", "IX2"): the existing one in
    // whichever letter case, else the upper-case name.
    std::string tablePath(const char* ext) const { return findTablePath(path_, ext); }
    static std::string findTablePath(const std::string& base, const char* ext);

    uint32_t setAccess(uint32_t flags);
    uint32_t getAccess() const { return access_; }
    void setOptions(uint32_t word) {
        options_ = word;
        optionsSet_ = true;
    }
    uint32_t getOptions() const { return options_; }
    bool hasOptions() const { return optionsSet_; }
    void clearOptions() {
        options_ = 0;
        optionsSet_ = false;
    }

    void addJob();
    void removeJob();
    bool isBusy() const { return openLockCount_ > 0; }

    // The field definitions of this database shared by its users, made on first use.
    ZTFieldCache* getFieldCache();
    static constexpr uint32_t kFieldCacheSize = 100;
    // Re-reads the headers (unless exclusive), then hands the notice to the field cache; its
    // answer (0 without one).
    int refresh(ZTRefreshInfo* info, void* arg) override;
    // Under the lock: every committed write (this process's and others') is in the four
    // tables and synced, and the journal is empty, so that a copy of the four files is the
    // whole database. Read-only (no lock): whether the journal holds nothing.
    [[nodiscard]] bool checkpoint();
    // Removes the deleted rows of both tables under the locks; false when not done. A kill in
    // the middle loses nothing: the next opener or locker puts the files back as they were.
    // With indexesAgree the caller vouches that the tags hold exactly the keys of the records
    // as this handle last left them (it made them again and wrote only through the tags since):
    // when nobody wrote since this handle's last unlock, the index files are written from their
    // own entries renumbered instead of being made again from the records.
    [[nodiscard]] bool pack(bool indexesAgree = false);
    // Under the lock: nobody else wrote since this handle last let it go (or the database is
    // this handle's alone).
    bool untouchedSinceUnlock() const { return isExclusive() || (fileLocked_ > 0 && spanSound_); }
    // Checks both tables' lengths against their headers and the next-ID counter against the
    // records (repairing them as open with verify does), and makes every tag again from the
    // records, under the lock.
    [[nodiscard]] bool verifyTables();
    // What verifyTables' `then` asks for once its work is done.
    enum class ThenPack { no, renumbering, rebuilding, failed };
    // verifyTables, and then, under the same lock and the same copy of the files, `then`: its
    // writes go in place, the copy standing in for them (a kill puts back the files as they
    // were before the tags were made), so it must neither let the lock go nor commit. What it
    // answers: leave the tables as they are, pack them (the tags renumbered, which it vouches
    // for as pack's indexesAgree, or made again from the records), or put the copy back and
    // fail. One copy and one set of syncs in place of two.
    [[nodiscard]] bool verifyTables(const std::function<ThenPack()>& then);
    // The copy a pack keeps while it works; whether one is there.
    std::string packCopyPath() const;
    bool hasPackCopy() const;
    // The dictionary's version (500 when its third field is plain "C"); this program writes
    // kDictionaryVersion.
    static constexpr int32_t kDictionaryVersion = 600;
    int32_t getDictionaryVersion();
    [[nodiscard]] bool setDictionaryVersion(int32_t version);

    // Buffer memory for the next open: negative the default (2 MiB), 0 none, else KiB.
    void setBuffering(int32_t setting) { bufferSetting_ = setting; }
    // The memory the setting gives, in KiB: a usable open's block buffer, and the sort memory
    // of an index rebuild (which a tables-only open makes without a block buffer).
    int32_t getBufferingKiB() const;
    // Readies an open handle for a long run of writes (a job's own handle): at least kib KiB of
    // buffer memory from now on, so that its random index inserts read mostly from memory, and
    // a journal that checkpoints after journalBytes of commits (64 MiB unless given), not 4.
    // The buffer only outside any lock; nothing of it changes under one.
    void growBuffering(int32_t kib, int64_t journalBytes = journal4longLimit);
    // Lets each tag of the row table hold up to kib KiB of index nodes (0: the usual few), for
    // a long writer on its own handle whose keys scatter over the value index: a leaf stays in
    // memory from one key to the next instead of being read, checked and written back each
    // time, and reaches the file at the next flush. Lowering it writes the nodes back, so a
    // writer lowers it under its lock.
    void holdIndexNodes(int32_t kib);
    // A long writer on a handle it shares (maintenance): the journal checkpoints after 64 MiB of
    // commits, not 4, until the writer ends (longWriterEnded puts the limit it had back).
    void longWriterBegins();
    void longWriterEnded();

    // Keys of this database's lengths (see ztkey.h).
    int guessValueType(const char* text) const { return ::guessValueType(keyLengths_, text); }
    void makeKey(const char* value, char* key, bool terminate, bool noTail, bool high, bool asText,
                 int length = 0) const {
        ::makeKey(keyLengths_, value, key, terminate, noTail, high, asText, length);
    }
    const ZTKeyLengths& getKeyLengths() const { return keyLengths_; }
    int32_t getLenID() const { return lenID_; }
    // The largest record or type ID that the ID digits hold.
    uint32_t getMaxID() const {
        uint64_t v = 1;
        for (int32_t i = 0; i < lenID_; ++i) v *= 255;
        return v - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v - 1);
    }
    int32_t getLenKey() const { return lenKey_; }
    int32_t getLenDictionaryChunk() const { return lenDictionaryChunk_; }

    // Locks. With noWait, *busy (when given) tells a lock held by someone else from a failure.
    [[nodiscard]] bool lockRetry(table4* table, bool noWait, bool* busy = nullptr);
    [[nodiscard]] bool lock(bool noWait);
    // False when what was written under the lock could not all be flushed (the lock is given
    // up all the same).
    [[nodiscard]] bool unlock();
    [[nodiscard]] bool flush();
    void refreshTables(bool force);
    // The dictionary table's lock for the rest of the counted lock (waiting).
    [[nodiscard]] bool lockDictionary();
    // Whether another handle (of this process or another) waits for either table's lock: a
    // waiter holds the table's gate byte until it has the lock (see lockRetry). A locker in the
    // moment between finding the lock busy and taking the gate is not seen.
    bool othersWaitForLock();
    void setLockWaitHook(ZTLockWaitHook hook, void* context);
    int32_t getLockDepth() const { return fileLocked_; }
    void markRowsChanged() {
        rowsChanged_ = true;
        ++localChanges_;
    }
    // Moves with every counted lock this process takes and every row it writes or reopens:
    // a row read since it last moved may have gone only through another process's write.
    uint64_t localChanges() const { return localChanges_; }
    // True when no other process changed the row index since this process last read its change
    // counter (one read of the counter; always true when nobody else can write).
    bool rowIndexUnchanged();
    void markDictionaryChanged() {
        dictionaryChanged_ = true;
        ++chunkWrites_;
    }
    // Moves with localChanges() and with every chunk this process writes: a row and its text
    // read since it last moved, under a lock held since, are still the stored ones.
    uint64_t localWrites() const { return localChanges_ + chunkWrites_; }

    // The row cursor's state (ztrec.h): the result of the last row operation (-1 failed), and
    // whether new rows should first look for a free row.
    int32_t getLastStatus() const { return seekWord_; }
    void setLastStatus(int32_t status) { seekWord_ = status; }
    bool mayHoldFreeRows() const { return reuseRows_; }
    void setMayHoldFreeRows(bool may) { reuseRows_ = may; }
    // The same for chunk rows of the dictionary: false once a look found none free, until this
    // process frees one (a row freed elsewhere is found again after the next open).
    bool mayHoldFreeChunks() const { return reuseChunks_; }
    void setMayHoldFreeChunks(bool may) { reuseChunks_ = may; }
    // Within one counted lock of a shared database nobody else writes: the next free chain
    // number, once the dictionary's highest was read, is counted here. 0 when unknown (outside
    // a lock, or after a pack or a restore renumbered or replaced the dictionary).
    uint32_t nextChainHint() const { return fileLocked_ > 0 && !isExclusive() ? nextChain_ : 0; }
    // A chain number now in use: the next one given is above it. Only a count already started
    // by a look at the dictionary moves (a rewrite of an old chain says nothing of the highest).
    void noteChainUsed(uint32_t vid) {
        if (nextChain_ != 0 && vid >= nextChain_) nextChain_ = vid + 1;
    }
    // A look at the dictionary's highest number gave this chain number: the numbers given after
    // it under this lock are counted from there.
    void startChainCount(uint32_t given) {
        if (fileLocked_ > 0 && !isExclusive()) nextChain_ = given + 1;
    }
    // Where this handle found chains' first chunks: chain reads look there before they ask the
    // dictionary index (under the counted lock too, unless the database was found damaged).
    ZTChainGuess& chainGuess() { return chainGuess_; }

    // Single values, names and database references (readers; each in a read bracket).
    // The record's first value of the type (lowest position); any: a link row counts too.
    bool getValue(uint32_t typeID, uint32_t recordID, ZTStr* val, bool any);
    // The record has a row of the type.
    bool hasValue(uint32_t recordID, uint32_t typeID);
    // The record whose value of type nameID is the name, compared folded (case, accents and
    // punctuation ignored); 0 when none, or when the name folds to nothing.
    uint32_t findName(uint32_t nameID, const char* name);
    // A row of the type, or the chain of one, is written: when the type is a name (1 or 9),
    // what findName found under this lock may be found otherwise now (see foundNames_).
    void noteNameWrite(uint32_t typeID) {
        if (typeID == ztid::kFieldName || typeID == ztid::kSetName) foundNames_.clear();
    }
    // The same for a write whose rows' type is not known.
    void forgetFoundNames() { foundNames_.clear(); }
    bool getName(uint32_t nameID, uint32_t recordID, ZTStr* name);
    // The name itself, or with " 2", " 3" ... appended, whichever no record of the type has yet.
    const char* makeUniqueName(uint32_t nameID, ZTStr* name);
    // The name of a field (type 1) or set (type 9): false and empty for ID 0, no name, or a
    // first row that is a link.
    bool findFieldName(uint32_t fieldID, ZTStr* name);
    bool findSetName(uint32_t setID, ZTStr* name);
    // The record that the record's first type-1 row links to; 0 when it is no link.
    uint32_t getNameLink(uint32_t recordID);
    // The set has a non-empty value of type 101.
    bool isTrashSet(uint32_t setID);
    // The record standing for another database: its path (case kept, any database extension
    // removed) with the extension as tagged part 'e'. 0 when none.
    uint32_t findDatabaseRecord(const char* fileName, const char* extension);
    bool getDatabaseRecordName(uint32_t recordID, ZTStr* name, ZTStr* extension);

    // Set membership. Record R is a member of set S when it has rows of type S with flag 64,
    // one per value of S's first field, tied to that value (flag 128, its value number) so that
    // S's members sort by it; a record without such a value has one untied row "?". A set
    // without a first field has no members. Writers take the counted lock; false when the lock
    // or a write failed.
    //
    // The set's first field: the first entry of its field list (type-1 link rows in position
    // order) whose link resolves; 0 when none.
    uint32_t getSetFirstField(uint32_t setID);
    // add: R becomes a member of S tied to S's first field (nothing happens when S has none;
    // rows that are the ties already are left as they stand); otherwise R leaves S. *changed,
    // when given: R was not a member before an add, or was one before a leave.
    [[nodiscard]] bool addToSet(uint32_t recordID, uint32_t setID, bool add,
                                bool* changed = nullptr);
    // addToSet (add) for a walk that joins many records to S under one counted lock: `first`
    // is S's first field as the caller read it under that lock (nothing happens when 0), and a
    // record without rows (deleted since it was chosen) gets none. 1 joined or a member
    // already (*changed as addToSet's), 0 no such record, -1 a write failed. noRowsOfSet: the
    // caller vouches that R has no row of S (S had no rows when the lock was taken, nobody
    // else wrote since, and the walk joins each record once): none is looked for.
    [[nodiscard]] int joinExisting(uint32_t recordID, uint32_t setID, uint32_t first,
                                   bool* changed = nullptr, bool noRowsOfSet = false);
    // Whether R has a row of any type (a record deleted since it was chosen has none).
    [[nodiscard]] bool hasRows(uint32_t recordID);
    // Whether any row has the type (a set: any membership): 1 yes, 0 none, -1 unreadable.
    [[nodiscard]] int hasRowsOfType(uint32_t typeID);
    [[nodiscard]] bool removeFromSet(uint32_t recordID, uint32_t setID, ZTRefreshInfo* info);
    [[nodiscard]] bool removeFromAllSets(uint32_t recordID, ZTRefreshInfo* info);
    // addToSet (add) of a record made under the caller's counted lock, which has no rows of S
    // yet: none is looked for or deleted first. `made`, when given, holds every value row the
    // caller made for R, as (field, value number) in position order per field: the ties are
    // taken from it instead of read back.
    [[nodiscard]] bool joinNewRecord(
        uint32_t recordID, uint32_t setID,
        const std::vector<std::pair<uint32_t, uint32_t>>* made = nullptr);
    // Writes R's membership rows of S tied to each value of field tieFieldID, or "?".
    [[nodiscard]] bool writeMembership(uint32_t recordID, uint32_t setID, uint32_t tieFieldID);
    // Deletes R's rows of type setID.
    [[nodiscard]] bool deleteMembership(uint32_t recordID, uint32_t setID);
    // For each set of the list: with deleteFirst deleteMembership, then writeMembership tied to
    // fieldID.
    [[nodiscard]] bool retieSets(uint32_t recordID, uint32_t fieldID, const ZTArray<uint32_t>* sets,
                                 bool deleteFirst);
    // Adds (once each) the sets whose membership rows of R are tied to R's first value of
    // fieldID.
    void collectTiedSets(uint32_t recordID, uint32_t fieldID, ZTArray<uint32_t>* sets);
    // Re-ties every member of S to its first field; without hasFirstField every member leaves.
    [[nodiscard]] bool rebuildSetTies(uint32_t setID, bool hasFirstField);
    // R's membership rows of S written again when they are not exactly one tie per value of S's
    // first field (or one "?" without such a value): 1 rewritten, 0 right already or S has no
    // first field, -1 when the lock or a write failed.
    [[nodiscard]] int repairMemberTies(uint32_t recordID, uint32_t setID);
    // {field ID, flag byte of its first row} for each field of R, in field order.
    struct RowType {
        uint32_t fieldID;
        uint32_t flags;
    };
    void getRowTypes(uint32_t recordID, ZTArray<RowType>* list);
    // The sets R belongs to; returns their count.
    uint32_t getRecordSets(uint32_t recordID, ZTArray<uint32_t>* out);
    // filter 0: none; 31: all; else with value 2 set only the sets marked with type 43, without
    // it only the unmarked ones.
    uint32_t getRecordSetsFiltered(uint32_t recordID, ZTArray<uint32_t>* out, uint32_t filter);

    // Counters of system record 51.
    // The next record ID. 0 when none can be had: the IDs the rows can hold are used up (last
    // error kErrorNoRecordID) or a write failed. Within a counted lock of a shared database
    // nobody else gives IDs: the counter is counted in memory and its row written by the next
    // flush, in the same commit as the records that took them (an exclusive database writes it
    // at once).
    [[nodiscard]] uint32_t newRecordID();
    // The counter counted in memory and not yet written (see newRecordID), else 0.
    uint32_t heldNextRecordID() const { return heldNextID_; }
    // The counter's row now holds n: a count held in memory at or below it is written.
    void noteCounterStored(uint32_t n) {
        if (heldNextID_ != 0 && n >= heldNextID_) heldNextID_ = 0;
    }
    uint32_t getChangeCount();
    uint32_t getBackupChangeCount();
    // True (after storing the change count as the count at the last backup) when the change
    // count is more than threshold above it.
    [[nodiscard]] bool checkAutoBackup(uint32_t threshold);
    static constexpr int32_t kErrorNoRecordID = -20;

    // What readers without the lock check: the change counters of the indexes as last seen
    // (0 when locked or exclusive), and dropping what this process holds of the data files.
    uint64_t seenChanges() const {
        if (!isUsable() || isExclusive() || fileLocked_ != 0) return 0;
        return uint64_t(rowIndex_->indexFile->versionOld) << 32 | dictIndex_->indexFile->versionOld;
    }
    void dropDataBuffers();

    // Name writes (under the counted lock). addName: the record named so (compared folded), or
    // a new record of that name (with makeUnique, the name with the lowest free " n" suffix).
    // Last error: 0 a new record, -1 the name existed, -15 the name folds to nothing (result 0,
    // no lock taken), kErrorWriteFailed (result 0).
    [[nodiscard]] uint32_t addName(uint32_t nameID, const char* name, bool makeUnique);
    // Writes the name as the record's first value of the type, at position 1.
    [[nodiscard]] bool storeName(uint32_t nameID, uint32_t recordID, const char* name);
    // An empty name deletes the record *setID: 0 (last error kErrorWriteFailed when the delete
    // failed, else 0). A set of exactly this name: *setID := it, 1.
    // Else names *setID (0: a new record) when it is 0 or a set: 2 new, 4 renamed; else 0.
    [[nodiscard]] int storeSetName(uint32_t* setID, const char* name);
    // Renames each name of the type that folds like the one before it in value order (all
    // names); the number renamed, -1 when the lock, a rename or the flush failed.
    [[nodiscard]] int32_t renameDuplicateNames(uint32_t nameID);
    uint32_t findField(const char* name) { return findName(ztid::kFieldName, name); }
    [[nodiscard]] uint32_t addField(const char* name) {
        return addName(ztid::kFieldName, name, false);
    }
    uint32_t findSet(const char* name) { return findName(ztid::kSetName, name); }
    [[nodiscard]] uint32_t addSet(const char* name) { return addName(ztid::kSetName, name, false); }
    bool getSetName(uint32_t setID, ZTStr* name) { return getName(ztid::kSetName, setID, name); }
    static constexpr int32_t kErrorWriteFailed = -4;

    // Records (writers under the counted lock; IDs of 0 do nothing).
    // Every row of the record; members that were tied to its values through their links are
    // tied again. Notice (record, 0, removed).
    [[nodiscard]] bool deleteRecord(uint32_t recordID, ZTRefreshInfo* info);
    // The record's rows of the field; the record's ties to them are made again.
    [[nodiscard]] bool deleteValues(uint32_t recordID, uint32_t fieldID, ZTRefreshInfo* info);
    // Moves each value of oldField to newField, keeping position, text and link.
    [[nodiscard]] bool changeValueType(uint32_t recordID, uint32_t oldField, uint32_t newField);
    // A new record with a copy of every value row (no membership); joins setID when given, and
    // notes (copy, 0, added) and its membership. The new ID, 0 when the record has no rows or a
    // write failed; a failed copy is removed before the lock goes, so none of it is published.
    [[nodiscard]] uint32_t duplicateRecord(uint32_t recordID, uint32_t setID, ZTRefreshInfo* info);
    // The set of the record whose field list matches the record's fields best (most fields met
    // walking from its first field, then the shorter walk); with fieldFilter only sets whose
    // first field it is. 0 when none has a hit.
    uint32_t findBestSet(uint32_t recordID, uint32_t fieldFilter);
    // The record's values of each field of the list: fields joined by TAB, values by '|'.
    void getRecordText(uint32_t recordID, ZTStr* out, const ZTSet* fields);

    // Text import: TAB separates columns, '|' values of one field. The header makes the fields
    // (at most kMaxImportColumns; *dropped, when given, gets the number of further columns)
    // and, with makeSet, a new set named baseName, baseName02 ... (the first free name), whose
    // field list they become. Returns that set, 0 without makeSet or when it failed.
    [[nodiscard]] uint32_t prepareImport(const char* baseName, const char* header, ZTSet* fields,
                                         bool matchNames, bool makeSet, ZTRefreshInfo* info,
                                         uint32_t* dropped = nullptr);
    // One line as a new record: the field list's fields in column order; '>' text in a column
    // after the first links to the record of that text in the set named like the field (made
    // when missing). Every 100th call publishes the work so far. The record, 0 when nothing
    // was written.
    [[nodiscard]] uint32_t importRecord(const char* line, ZTSet* fields, uint32_t setID,
                                        uint32_t unused, ZTRefreshInfo* info);
    static constexpr uint32_t kMaxImportColumns = 100;
    static constexpr uint32_t kImportPublishEvery = 100;
    // A long import on a handle of its own publishes every `lines` calls instead (at least 1),
    // and sooner once `milliseconds` have passed since its last publish (0: by lines alone):
    // each publish is a synced commit that rewrites every index block the lines touched.
    void setImportPublishEvery(uint32_t lines, int32_t milliseconds = 0) {
        importPublishEvery_ = lines ? lines : 1;
        importPublishMilliseconds_ = milliseconds;
        importPublishedAt_ = std::chrono::steady_clock::now();
    }

    // Read brackets.
    void beginRead();
    [[nodiscard]] bool recoverRead();
    void endRead();
    // A span of reads without the lock that must see one version of the database (see
    // readOneVersion, ztrec.h). The start gives the change sequence to end it with (odd when
    // nothing can tell); the end is true when no process wrote in place since the start (or
    // nothing can tell, or the reads were made under the counted lock), false when the span's
    // reads must be made again. At `attempt` kMaxSteadyReads the span is made once more under
    // the counted lock, taken here and let go by the next end (a read-only handle takes the
    // reads as they came).
    uint64_t beginSteadyRead();
    bool endSteadyRead(uint64_t at, int attempt);
    // The reads since beginSteadyRead gave `at` met no write of any process, and took nothing
    // this handle held from before: what failed in them is the files' own (damage).
    bool readProven(uint64_t at) const;
    // The library found an index node failing its checks as the disk holds it.
    bool indexDamaged() const;
    // The entries the moves of both tables passed over (their rows missing or holding another
    // key): a read that passed one may have missed rows, and in a proven span the index is
    // damaged.
    int64_t entriesPassed() const;
    // Restarts of reads (recoverRead) since the process started: a test hook, since a damaged
    // database must not be read again and again.
    static int64_t readRestartCount();
    static constexpr int kMaxSteadyReads = 200;
    int32_t getReadDepth() const { return fastNet_; }

    // Documents.
    bool hasProgramFor(const char* document, const char* folder, bool noCache);
    // Opens the document (a relative name taken in folder) in its program, started in folder,
    // with the parameters for it (null or empty: none); false when it could not be started.
    [[nodiscard]] static bool shellExecute(const char* document, const char* parameters,
                                           const char* folder);

    // Renames the database's files (kDatabaseFiles) within the folder; the database stays
    // closed. The last error says why not: -1 a target exists, -14 access refused or in use,
    // -4 anything else.
    [[nodiscard]] bool rename(const char* newName);
    // Deletes every file of the database named (kDatabaseFiles), or none: kErrorNoDatabase
    // when it has no table, kErrorInUse when it is open here or elsewhere (or access is
    // refused), kErrorWriteFailed when a file could not be moved; 0 when done.
    [[nodiscard]] static int32_t remove(const char* name);
    // Puts the database `from` in the place of `to` (which need not exist, and may be damaged):
    // afterwards `to` is what `from` was, journal and all, and `from` is gone; on failure both
    // are as they were. `from` is opened exclusively first, so that its journal is in its
    // tables. Both lie on one file system. Results as remove's, and kErrorNoDatabase when
    // `from` is no database. A crash in the middle leaves an intent file (`to`.ZTSWAP) that the
    // next open or replace of `to` settles: `to` is then wholly the old database or the new.
    [[nodiscard]] static int32_t replace(const char* from, const char* to);
    static constexpr int32_t kErrorTargetExists = -1;
    static constexpr int32_t kErrorNoDatabase = -2;
    static constexpr int32_t kErrorInUse = -14;
    int32_t getLastError() const { return lastError_; }

    // The tables for the row cursors.
    env4* getEnv() { return &env_; }
    // Both tables were found holding no lock of the library's and none was taken since: there is
    // nothing to release, which most reads without the counted lock find.
    bool tablesHoldNothing() const { return quietTakes_ == env_.lockTakes; }
    void noteTablesHoldNothing() { quietTakes_ = env_.lockTakes; }
    table4* getRowTable() const { return rowTable_; }
    table4* getDictionaryTable() const { return dictTable_; }
    tag4* getRowTag(int n) const { return n >= 1 && n <= 3 ? rowTags_[n - 1] : nullptr; }
    tag4* getDictionaryTag() const { return dictTag_; }

  private:
    // writeMembership; fresh: the record has no rows of the set yet. `values`, when given, are
    // the record's value numbers of tieFieldID in position order (else read).
    bool writeMembershipRows(uint32_t recordID, uint32_t setID, uint32_t tieFieldID, bool fresh,
                             const std::vector<uint32_t>* values = nullptr);
    // The join of addToSet and joinExisting under the caller's counted lock, tied to `first`
    // (not 0): 1 done, 0 (only with mustExist) the record has no rows, -1 a write failed.
    // noRowsOfSet as joinExisting's.
    int joinTied(uint32_t recordID, uint32_t setID, uint32_t first, bool mustExist, bool* changed,
                 bool noRowsOfSet = false);
    // open without the check of the next-ID counter, which needs the row cursor: closes, then
    // opens the tables (and indexes) with the mode. Returns the open-mode word.
    uint32_t openFiles(uint32_t mode, bool verify);
    void initEnvironment();
    // Settles a replace of the database at base that was killed (see replace).
    static void settleReplace(const std::string& base);
    void dropFieldCache();
    void takePath(const std::string& base);
    // dropHeld: the lock's span failed, and nothing that closing writes back may reach the files.
    void closeTables(bool dropHeld = false);
    uint32_t openTables(uint32_t mode, bool verify);
    bool layoutFits();
    // The header and record lengths are the ones the descriptors make.
    bool geometryFits() const;
    // A table header is damaged (countOnly: only its count is below the records): an exclusive
    // open with verify puts both headers right and opens again; any other writes nothing and
    // opens read-only with kOpenDamaged where the records can be read, else gives kOpenDamaged
    // alone. Closed on entry.
    uint32_t openDamaged(uint32_t mode, bool verify, bool countOnly);
    // Whether a table that the library refused has a header that its descriptors or length
    // contradict.
    bool headerDamaged();
    bool openIndexes();
    void startBuffering();
    // Index rebuilds sort in runs of about the memory the buffer setting gives.
    void sortInBufferMemory();
    // Holds (or lets go of) this process's view of both indexes for a read bracket.
    void holdViews(bool hold);
    // Lets the data blocks go and has both indexes checked against their change counters:
    // false when that failed (an error is pending).
    bool renewView();
    // Another open file description (a writer alive) holds the rows' counted lock.
    bool writerHoldsLock() const;
    bool rebuildIndexOf(table4* table);
    bool createIndexes(table4* rows, table4* dictionary);
    // The index's binding to its table (ztfilebind.cpp), written through the table library (so
    // that a span's commit carries it): the table's stamp (stamp null: the one it has; else
    // this one, written to the table too), its record count and the index's change counter as
    // its next write-back stores it.
    bool bindIndex(table4* table, index4* index, const uint64_t* stamp);
    // Both pairs; newStamp (or a table without one) gives both tables a new stamp first.
    bool bindIndexes(bool newStamp);
    // An exclusive handle's writes went in place, outside any commit: at their end (a close, a
    // checkpoint) both pairs are bound again under a new stamp, so that no copy of the files
    // taken before fits them.
    void bindAfterExclusiveWrites();
    // Where an index file's binding keeps its table's stamp.
    static constexpr int32_t kIndexStampAt = 20;
    // Both open indexes are bound to their tables as these stand, or carry no binding (earlier
    // builds): false for an index of another database or of another time.
    bool bindingsFit();
    // Bindings that do not fit because a renewal of the journal's stamp ended between the
    // files (a writer killed at its first commit after a checkpoint) are put right: the renewal
    // is finished (under the row lock when shared). True when it was, and the bindings are
    // worth reading again. Called by the open, before the mode word is set.
    bool settleStamps(bool exclusive, bool wait);
    // Writes the copy of the four files (complete or not at all).
    bool writePackCopy();
    bool underCopy(const std::function<bool()>& rewrite);
    // Removes the copy, whose files reached the disk (the folder synced after).
    bool dropPackCopy();
    // Both tables' lengths hold exactly the records their headers count.
    bool countsAgree();
    // The count the table's header holds on the disk (the library's reads bound it by the
    // records there); negative with the error pending when it cannot be read.
    int32_t storedCount(table4* table);
    // Writes a pack's copy back over the four files and removes it: 1 done, 0 no copy, -1 a
    // copy that cannot be used or written back. The caller holds both tables' locks.
    int restorePackCopy();
    // Under the row table's lock: restores a copy found, with the dictionary's lock.
    bool restoreAfterKilledPack();
    // The first level of the lock found a pack's copy (restored first) or replayed the journal:
    // opens the tables again and locks.
    bool reopenAfterRestore(bool noWait, bool packCopy);
    // Closes the tables (see closeTables) and opens them again in the mode they had, keeping the
    // read depth, the access word and what an open found: true when they opened so.
    bool reopenTables(bool dropHeld);
    // At the release of a lock whose span failed: lets go of everything this handle holds of
    // the files, writing nothing, and opens them again (the lock goes with the files). False.
    bool dropFailedSpan();
    // Writes the record-ID counter held in memory (newRecordID) to its row: true when done or
    // nothing was held.
    [[nodiscard]] bool storeHeldCounter();
    // After the dictionary was rewritten or put back: its free rows and numbers are unknown.
    void forgetDictionaryHints() {
        nextChain_ = 0;
        reuseChunks_ = true;
        chainGuess_.forget();
        foundNames_.clear();
    }
    // Opens the commit journal of a writable database and, when it may hold anything, brings
    // the files up to it and checkpoints it, since writes outside the journal follow (a repair
    // at open, an exclusive open): 0, 1 when files were replayed (their view is stale), -1.
    // A shared open without verify writes nothing outside the journal: it does not wait for a
    // lock held elsewhere, and opens as a reader would (see the definition).
    int openJournal(bool exclusive, bool verify);
    // Opens the journal file (when not open): false when one is there that cannot be used.
    bool openJournalFile();
    // Under the row table's lock, before in-place writes made outside the journal's commits:
    // readers elsewhere stop trusting single reads until journal4endChange. False (error
    // taken) when the change sequence cannot be had: nothing may be written then.
    bool beginChange();
    // Holds the writes of a shared writable database's four files for the lock's commit, and
    // lets reads of a shared database (writable or not) trust its change sequence.
    void attachJournal();
    // A handle that committed through the journal empties it when the database closes.
    void checkpointAtClose();
    // Commits what the journal holds and writes in place, unheld, until journalResume (a pack's
    // rewrite). covered: the journal is emptied without a sync of the files, which the caller
    // has made a synced copy of (journalCovered); otherwise a checkpoint empties it now.
    bool journalPause(bool covered = false);
    // After journalPause(true) and the copy: empties the journal (see journal4checkpointCovered).
    bool journalCovered();
    void journalResume();
    // At open: a next-ID counter that is missing or not above every record ID is set again.
    void checkIDCounter();
    uint32_t highestRecordID();
    // Clears the pending code of the environment and returns it.
    int32_t takeError();

    env4 env_{};
    uint64_t quietTakes_ = ~uint64_t(0);  // env_.lockTakes when the tables last held nothing
    journal4 journal_{};
    table4* rowTable_ = nullptr;
    index4* rowIndex_ = nullptr;
    tag4* rowTags_[3] = {};
    table4* dictTable_ = nullptr;
    index4* dictIndex_ = nullptr;
    tag4* dictTag_ = nullptr;
    char* rowBuffer_ = nullptr;
    char* dictBuffer_ = nullptr;
    int32_t bufferSetting_ = -1;
    int32_t lastError_ = 0;
    std::string path_;  // canonical base path, no extension
    uint32_t openMode_ = 0;
    bool journalSetAside_ = false;    // the open under way set a journal aside
    bool journalDamaged_ = false;     // and it was damaged before its end
    bool headerRepairTried_ = false;  // the open under way tried to put a header right
    uint32_t flags_ = 0;
    CCacheFindExecutable executables_;
    uint32_t importCounter_ = 0;  // the import call that reaches importPublishEvery_ flushes
    uint32_t importPublishEvery_ = kImportPublishEvery;
    int32_t importPublishMilliseconds_ = 0;
    std::chrono::steady_clock::time_point importPublishedAt_;
    uint32_t fileID_ = 0;
    uint32_t access_ = 15;       // the caller's access word (setAccess), kept for it
    uint32_t options_ = 0;       // the caller's option word (setOptions), kept for it
    bool optionsSet_ = false;    // setOptions was called since the last clearOptions
    int32_t openLockCount_ = 0;  // jobs working on the file (addJob): open refuses meanwhile
    int32_t seekWord_ = 0;       // the row cursors' last result (getLastStatus), -1 failed
    bool reuseRows_ = true;
    bool reuseChunks_ = true;
    uint32_t nextChain_ = 0;
    uint32_t heldNextID_ = 0;  // the record-ID counter counted under the lock, unwritten; 0 none
    // Writes it to its row: the row layer's, which counts it (newRecordID).
    bool (*heldCounterWriter_)(ZTFile*, uint32_t) = nullptr;
    ZTChainGuess chainGuess_;
    // What findName found under the counted lock held since: nobody else writes meanwhile, and
    // this handle's writes of names drop it (noteNameWrite), as do the lock's release and the
    // tables' close. A formula looks up the same field names for every record it is applied to.
    struct FoundName {
        uint32_t nameID;
        std::string name;
        uint32_t recordID;
    };
    static constexpr size_t kFoundNames = 32;
    std::vector<FoundName> foundNames_;
    bool rowsChanged_ = false;
    bool dictionaryChanged_ = false;
    int32_t fileLocked_ = 0;  // depth of the counted lock (lock .. unlock)
    uint64_t localChanges_ = 0;
    uint64_t chunkWrites_ = 0;   // dictionary chunks this process wrote
    bool spanSound_ = false;     // the outermost lock began with a view nobody wrote past
    bool viewDoubtful_ = false;  // and wrote in place outside its commits since
    bool complLocked_ = false;   // the dictionary's lock is held too (lockDictionary)
    int32_t fastNet_ = 0;        // depth of nested read brackets (beginRead .. endRead)
    int32_t readRestarts_ = 0;   // restarts of the outermost read bracket (recoverRead)
    // journalPause(true) left the journal for journalCovered to empty.
    bool journalToCover_ = false;
    // An exclusive handle's writes go in place, outside any commit: the copy its first rewrite
    // made stays until they end, bound and on the device (bindAfterExclusiveWrites), so that
    // a kill in between puts back the database as it was before them.
    bool exclusiveCopyHeld_ = false;
    bool damagedDuringWork_ = false;  // see takeDamagedDuringWork
    // longWriterBegins: the journal limit to put back; 0 none.
    int64_t journalLimitBefore_ = 0;
    // The change sequence at which every block, node and header this handle holds of the files
    // was the disk's, for readers without the lock; it stays proven while the sequence stays
    // there. Odd: nothing proven (a value the sequence stayed at for longer than a reader waits).
    uint64_t viewSeq_ = file4seqNone;
    // endSteadyRead took the counted lock for one more read, and lets it go at the next end.
    bool steadyLocked_ = false;
    // readRowCount's count of the current read bracket, valid while localChanges_ is countAt_.
    int32_t bracketCount_ = -1;
    uint64_t countAt_ = 0;  // localChanges_ when bracketCount_ was read
    int32_t lenKey_ = 0;
    int32_t lenDictionaryChunk_ = 0;
    int32_t lenID_ = 0;
    ZTKeyLengths keyLengths_{};
    ZTLockWaitHook waitHook_ = nullptr;
    void* waitContext_ = nullptr;
    // Owned: the ZTFieldCache that getFieldCache made, held by its base so that this layer can
    // delete it and hand it notices without knowing the cache.
    ZTRefreshedBaseClass* fieldCache_ = nullptr;
};

// Test hook for the failure paths of rename: from now on the nth move of a database file (1:
// the next one) fails with errno `error`, as a failing disk would; 0 disarms.
void ztFailMove(int nth, int error);
// Test hook for a kill in the middle of a replace: the process ends with `code` at its nth step
// (1: once the intent is written; then after each move, and each old file deleted); 0 disarms.
void ztExitAtReplaceStep(int nth, int code);
