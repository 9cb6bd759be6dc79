#include "ztdb/file/ztfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ofd_lock.h"
#include "platform/share_mode.h"
#include "xbase/record/table4format.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfilebind.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztnames.h"

namespace {

const char kRowAlias[] = "RQMENCZ1";
const char kCreateAlias[] = "RQMENCZ2";
const char* const kRowTagNames[3] = {"ZTW1", "ZTW2", "ZTW3"};
const char kDictionaryTagName[] = "ZTWC1";
const tag4def kRowTags[] = {{"ZTW1", "B+D+E+F", nullptr, 0, 0},
                            {"ZTW2", "A+B+C+D", nullptr, 0, 0},
                            {"ZTW3", "E+F", nullptr, 0, 0},
                            {nullptr, nullptr, nullptr, 0, 0}};
const tag4def kDictionaryTags[] = {{"ZTWC1", "A+B", nullptr, 0, 0},
                                   {nullptr, nullptr, nullptr, 0, 0}};
// The block buffer a database gets unless its opener says otherwise: 2 MiB, what SQLite gives a
// connection by default. Against 300,000 bytes it halves a list page and makes name lookups
// several times faster on 100,000 records; the memory is taken as blocks are used.
constexpr int32_t kDefaultBufferBytes = 2 << 20;
// The sort's pool block, of which it takes about 14 with their pointers for keys of 38 bytes:
// the library's own size at least.
constexpr int32_t kLeastSortPool = 61440;
constexpr int32_t kSortPoolShare = 14;
constexpr int64_t kLongWriterJournalBytes = journal4longLimit;
constexpr char kEndOfFile = 0x1A;

// The absolute form of a folder with "." and ".." resolved by name, for folders that do not
// exist (realpath resolves the ones that do).
std::string lexicalFolder(const std::string& folder) {
    std::string whole = folder;
    if (whole.empty() || whole[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        whole = std::string(cwd != nullptr ? cwd : "") + "/" + whole;
        free(cwd);
    }
    std::string out;
    size_t at = 0;
    while (at <= whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        std::string piece = whole.substr(at, end - at);
        if (piece == "..") {
            size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (!piece.empty() && piece != ".") {
            out += "/" + piece;
        }
        at = end + 1;
    }
    return out;
}

// The canonical folder of a path (case kept, symbolic links resolved) and its last component.
bool splitCanonical(const std::string& name, std::string* folder, std::string* last) {
    size_t slash = name.rfind('/');
    *last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (last->empty() || *last == "." || *last == "..") return false;
    if (char* real = realpath(dir.c_str(), nullptr)) {
        *folder = real;
        free(real);
    } else {
        *folder = lexicalFolder(dir);
    }
    if (*folder == "/") folder->clear();
    return true;
}

}  // namespace

// An existing file base.ext in any letter case of the extension: upper case first, then lower
// case, then whatever the folder holds.
std::string ZTFile::findTablePath(const std::string& base, const char* ext) {
    std::string upper = base + "." + ext;
    std::string lower = upper;
    for (size_t i = base.size(); i < lower.size(); ++i)
        lower[i] = char(lower[i] >= 'A' && lower[i] <= 'Z' ? lower[i] + 32 : lower[i]);
    struct stat st {};
    if (lstat(upper.c_str(), &st) == 0) return upper;
    if (lstat(lower.c_str(), &st) == 0) return lower;
    size_t slash = base.rfind('/');
    std::string folder = slash == 0 ? "/" : base.substr(0, slash);
    std::string stem = base.substr(slash + 1) + ".";
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (std::strlen(n) == stem.size() + std::strlen(ext) &&
                std::strncmp(n, stem.c_str(), stem.size()) == 0 &&
                strcasecmp(n + stem.size(), ext) == 0) {
                found = base.substr(0, slash + 1) + n;
                break;
            }
        }
        closedir(d);
    }
    return found.empty() ? upper : found;
}

namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Whether another opener holds the file in a way that keeps an open for reading out: any
// opener for deny-read-write (exclusive probe), an exclusive one for deny-none.
bool heldElsewhere(const std::string& path, bool exclusive) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held =
        exclusive ? qv::shareInUseByOther(fd) : qv::ofdHeldByOther(fd, qv::kShareDenyRead, 1);
    ::close(fd);
    return held;
}

// A table's header against what its descriptors and its length say: the geometry (header and
// record length) follows from the descriptors, the record count from the length.
struct HeaderCheck {
    bool readable = false;  // the header and descriptors were read and the terminator found
    int32_t count = 0;      // as stored (negative: a count of 2^31 or more)
    int32_t headerLen = 0, recordLen = 0;
    int32_t wantHeaderLen = 0, wantRecordLen = 0;
    int64_t rows = 0;  // whole records the file holds at the descriptors' geometry

    bool geometryWrong() const { return headerLen != wantHeaderLen || recordLen != wantRecordLen; }
    // Whole records beyond the header's count: never an append that did not finish (the
    // journal commits an append's records and count together), so the header is what is wrong.
    bool countBelowRows() const { return count < 0 || count < rows; }
    bool damaged() const { return readable && (geometryWrong() || countBelowRows()); }
};

HeaderCheck inspectHeader(int fd) {
    HeaderCheck c;
    constexpr int kMaxFields = 16;
    unsigned char b[table4headerSize + (kMaxFields + 1) * table4descriptorSize] = {};
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size > INT32_MAX) return c;
    const ssize_t got = pread(fd, b, sizeof b, 0);
    if (got < table4headerSize) return c;
    c.count =
        int32_t(uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24);
    c.headerLen = b[8] | b[9] << 8;
    c.recordLen = b[10] | b[11] << 8;
    int32_t width = 1;
    for (int i = 0; i < kMaxFields; ++i) {
        const int32_t at = table4headerSize + i * table4descriptorSize;
        if (at >= got) return c;
        if (b[at] == table4terminator) {
            if (i == 0) return c;
            c.wantHeaderLen = at + 1 + (b[0] == table4version30 ? table4backlinkSize : 0);
            c.wantRecordLen = width;
            c.readable = width <= 0xFFFF;
            break;
        }
        if (at + table4descriptorSize > got) return c;
        const unsigned char* d = b + at;
        width += d[11] == 'C' ? d[16] | d[17] << 8 : d[16];
    }
    if (!c.readable) return c;
    // Only the engine's own two layouts are put right from their descriptors: descriptors that
    // are what is damaged (or a foreign table) must not decide the geometry.
    const unsigned char* d = b + table4headerSize;
    auto lengthOf = [&](int i) {
        const unsigned char* f = d + i * table4descriptorSize;
        return f[11] == 'C' ? f[16] | f[17] << 8 : -1;
    };
    const int fields = (c.wantHeaderLen - 1 - table4headerSize -
                        (b[0] == table4version30 ? table4backlinkSize : 0)) /
                       table4descriptorSize;
    const bool rows = fields == 6 && lengthOf(0) == lengthOf(1) && lengthOf(0) >= 3 &&
                      lengthOf(0) <= 4 && lengthOf(2) == 2 && lengthOf(3) >= 20 &&
                      lengthOf(3) <= 240 && lengthOf(4) == 4 && lengthOf(5) == 1;
    const bool dictionary = fields == 3 && lengthOf(0) == 4 && lengthOf(1) == 2 && lengthOf(2) >= 5;
    c.readable = rows || dictionary;
    if (!c.readable) return c;
    c.rows = st.st_size > c.wantHeaderLen ? (st.st_size - c.wantHeaderLen) / c.wantRecordLen : 0;
    return c;
}

// Puts a damaged header right (geometry from the descriptors, a count below the records up to
// them), holding the file exclusive meanwhile: 1 written, 0 nothing to do, -1 not possible
// (held elsewhere, or a write failed).
int repairHeader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;  // the open that follows reports it
    int result = 0;
    if (qv::shareAcquire(fd, true, qv::ShareMode::exclusive) != qv::ShareResult::ok) {
        result = -1;
    } else if (const HeaderCheck c = inspectHeader(fd); c.damaged()) {
        const uint32_t count = uint32_t(c.countBelowRows() ? c.rows : c.count);
        const unsigned char fix[8] = {uint8_t(count),           uint8_t(count >> 8),
                                      uint8_t(count >> 16),     uint8_t(count >> 24),
                                      uint8_t(c.wantHeaderLen), uint8_t(c.wantHeaderLen >> 8),
                                      uint8_t(c.wantRecordLen), uint8_t(c.wantRecordLen >> 8)};
        result = pwrite(fd, fix, sizeof fix, 4) == ssize_t(sizeof fix) &&
                         file4syncDescriptor(fd, false) == 0
                     ? 1
                     : -1;
    }
    ::close(fd);  // the share markers go with it
    return result;
}

}  // namespace

// ---- the documents' cache ----

int CCacheFindExecutable::find(const char* name) const {
    for (int i = 0; i < kSize; ++i)
        if (!names_[i].equals("") && names_[i].equals(name)) return i;
    return -1;
}

void CCacheFindExecutable::put(const char* name, int answer) {
    int i = find(name);
    if (i < 0) {
        i = next_;
        next_ = (next_ + 1) % kSize;
        names_[i].assign(name);
    }
    answers_[i] = answer;
}

int CCacheFindExecutable::get(const char* name) const {
    int i = find(name);
    return i < 0 ? -1 : answers_[i];
}

// ---- construction and naming ----

ZTFile::ZTFile(const char* name, uint32_t flags) : flags_(flags) {
    initEnvironment();
    setName(name);
}

ZTFile::~ZTFile() {
    ZT_ASSERT(!fastNet_);
    ZT_ASSERT(!fileLocked_ && !complLocked_);
    dropFieldCache();
    closeTables();
    // The environment is released whatever it still reports: the object goes.
    (void)env4release(&env_);
}

void ZTFile::initEnvironment() {
    quietTakes_ = ~uint64_t(0);
    if (env4init(&env_, env4version) != 0) return;  // a wrong library: every call refuses
    env_.autoOpen = 0;                              // the engine opens ".IX" and ".IX2" itself
    env_.errOpen = 0;  // a failed open leaves the quiet 70 that open tests
    env_.errCreate = 1;
    env_.lockAttempts = 1;  // the engine waits and tries again itself
    env_.readAhead = 1;
    env_.writeBehind = 1;
    env_.readLock = 0;
    env_.bufferMemory = 0;  // no block buffer until the database is usable
    env_.memStartTable = 4;
    env_.memStartData = 4;
    env_.memStartIndex = 8;
    env_.memStartLock = 1;
    env_.memExpandLock = 1;
    env_.memStartSort = 1;
}

std::string ZTFile::canonicalBase(const char* name) {
    std::string folder, last;
    if (name == nullptr || *name == '\0' || !splitCanonical(name, &folder, &last)) return "";
    size_t dot = last.find('.', 1);  // a leading '.' belongs to the name
    return folder + "/" + last.substr(0, dot);
}

void ZTFile::dropFieldCache() {
    delete fieldCache_;
    fieldCache_ = nullptr;
}

void ZTFile::setName(const char* name) {
    dropFieldCache();
    if (isValid()) close();
    path_.clear();
    takePath(canonicalBase(name));
    openMode_ = 0;
    fastNet_ = 0;
    fileLocked_ = 0;
    complLocked_ = false;
    reuseRows_ = true;
    access_ = 15;
    clearOptions();
}

void ZTFile::takePath(const std::string& base) {
    path_ = base;
    fileID_ = 0;
    setFileByID(isValid() ? getFileID() : 0);
}

const char* ZTFile::getTitle() const {
    ZT_ASSERT(isValid());
    size_t slash = path_.rfind('/');
    return path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

ZTStr* ZTFile::getFolder(ZTStr* out) const {
    ZT_ASSERT(isValid());
    out->assign(path_.c_str());
    out->keepFolder();
    return out;
}

uint32_t ZTFile::getFileID() {
    if (fileID_ == 0 && isValid()) fileID_ = hashString(path_.c_str());
    return fileID_;
}

uint32_t ZTFile::setAccess(uint32_t flags) {
    access_ = (flags & 1) ? flags : flags & ~uint32_t(15);
    return access_;
}

void ZTFile::addJob() {
    if (ZT_ASSERT(isOpen())) ++openLockCount_;
}

void ZTFile::removeJob() {
    if (ZT_ASSERT(isOpen()) && openLockCount_ > 0) --openLockCount_;
}

int32_t ZTFile::takeError() {
    return error4setCode(&env_, 0);
}

// ---- open and close ----

void ZTFile::closeTables(bool dropHeld) {
    // The journal goes first (checkpointed when this handle committed through it), unless a
    // failed span is dropped: then it goes last, and until then whatever closing writes back
    // (blocks, headers, the locks' write-backs) is held and dropped with the span.
    if (dropHeld) {
        journal4abandon(&journal_);
    } else {
        // A close amid a span: the counter goes with the records the close writes back.
        if (heldNextID_ != 0 && fileLocked_ > 0 && isUsable() && !storeHeldCounter()) takeError();
        bindAfterExclusiveWrites();
        checkpointAtClose();
        journal4close(&journal_);
    }
    if (env4isLive(&env_)) {
        // Closing drops locks and writes back what the library still holds; a failure there
        // leaves nothing this object could do about it.
        (void)env4closeAll(&env_);
        takeError();
    }
    if (dropHeld) journal4close(&journal_);
    rowTable_ = dictTable_ = nullptr;
    quietTakes_ = ~uint64_t(0);
    viewSeq_ = file4seqNone;
    rowIndex_ = dictIndex_ = nullptr;
    rowTags_[0] = rowTags_[1] = rowTags_[2] = nullptr;
    dictTag_ = nullptr;
    rowBuffer_ = dictBuffer_ = nullptr;
    rowsChanged_ = dictionaryChanged_ = false;
    chainGuess_.forget();  // the files opened next may hold other records
    heldNextID_ = 0;
    exclusiveCopyHeld_ = false;  // a copy left behind is put back by the next open
    damagedDuringWork_ = false;
    foundNames_.clear();
    ++localChanges_;
    fileLocked_ = 0;
    complLocked_ = false;
    fastNet_ = 0;
    readRestarts_ = 0;
    openMode_ = 0;
}

uint32_t ZTFile::openFiles(uint32_t mode, bool verify) {
    if (!ZT_ASSERT(openLockCount_ == 0)) return openMode_;
    closeTables();
    if (!(mode & kOpenTables)) return 0;
    if (!ZT_ASSERT(isValid()) || !env4isLive(&env_)) return 0;
    journalSetAside_ = journalDamaged_ = false;
    headerRepairTried_ = false;
    settleReplace(path_);
    openMode_ = openTables(mode, verify);
    return openMode_;
}

uint32_t ZTFile::openTables(uint32_t mode, bool verify) {
    const bool exclusive = (mode & kOpenExclusive) != 0;
    env_.readOnly = 0;
    env_.accessMode = exclusive ? 1 : 0;
    const std::string rowPath = tablePath("ZT");
    rowTable_ = table4open(&env_, rowPath.c_str());
    if (rowTable_ != nullptr && rowTable_->dataFile->file.isReadOnly) env_.readOnly = 1;
    const bool firstFine = rowTable_ != nullptr && env_.readOnly == 0;
    if (((mode & kOpenReadOnly) || rowTable_ == nullptr) && env_.readOnly == 0) {
        takeError();
        closeTables();
        env_.readOnly = 1;
        rowTable_ = table4open(&env_, rowPath.c_str());
        if (rowTable_ == nullptr) env_.readOnly = 0;
    }
    if (rowTable_ != nullptr) {
        if (table4setAlias(rowTable_, kRowAlias) == 0)
            dictTable_ = table4open(&env_, tablePath("ZT2").c_str());
    }
    if (rowTable_ == nullptr || dictTable_ == nullptr) {
        const int32_t code = takeError();
        closeTables();
        if (code == r4noOpen) return heldElsewhere(rowPath, exclusive) ? kOpenInUse : 0;
        return headerDamaged() ? openDamaged(mode, verify, false) : 0;
    }
    // A foreign or damaged table is refused before anything could be written to it.
    if (!layoutFits()) {
        closeTables();
        return 0;
    }
    if (!geometryFits()) {
        closeTables();
        return openDamaged(mode, verify, false);
    }
    // A pack killed on its way is undone before anything reads the tables; they are opened
    // again so that every header is read from the restored files.
    if (env_.readOnly == 0 && hasPackCopy()) {
        bool restored = false;
        if (exclusive) {
            restored = restorePackCopy() >= 0;
        } else if (openJournalFile() && lockRetry(rowTable_, false)) {
            // The journal's sequence tells readers elsewhere that the files are rewritten.
            restored = restoreAfterKilledPack();
            if (table4unlock(rowTable_) != 0) takeError();
        }
        closeTables();
        if (!restored) return 0;
        return openTables(mode, verify);
    }
    if (env_.readOnly == 0) {
        const int journal = openJournal(exclusive, verify);
        if (journal != 0) closeTables();
        if (journal < 0) return 0;
        if (journal > 0) return openTables(mode, verify);
    } else if (!exclusive && fileExists(tablePath(ztFileExtension(ZTFileRole::journal)))) {
        // A reader maps the change sequence of a journal that is there; without one it
        // guards every read (and a missing one is no error to report).
        (void)openJournalFile();
    }
    bool repaired = false, damaged = false;
    if (verify) {
        for (table4* t : {rowTable_, dictTable_}) {
            int r = checkRecordCount(t, env_.readOnly != 0);
            if (r == 2) {
                closeTables();
                return 0;
            }
            if (r == kCountBelowRecords && env_.readOnly == 0) {
                closeTables();
                return openDamaged(mode, verify, true);
            }
            // A partial last record (cut) or records beyond the count are damage: the
            // check looks at what is left.
            repaired |= r == 1;
            damaged |= r != 0;
        }
    }
    uint32_t word = kOpenTables;
    if (exclusive) word |= kOpenExclusive;
    if (env_.readOnly) word |= kOpenReadOnly;
    if (env_.readOnly && firstFine) word |= kOpenReadOnlyAsked;
    if (repaired) word |= kOpenRepaired;
    if (damaged || journalDamaged_) word |= kOpenDamaged;
    if (journalSetAside_) word |= kOpenJournalSetAside;
    setAccess(access_ & ~access_bit::kRecords);  // callers set the access they want after opening
    rowBuffer_ = table4recordBuffer(rowTable_);
    dictBuffer_ = table4recordBuffer(dictTable_);
    if (!(mode & kOpenUsable)) return word;

    // Reads of the tables trust the change sequence from here, and so do the index files'
    // first reads as they open (see attachJournal).
    if (!exclusive && journal_.open)
        for (table4* t : {rowTable_, dictTable_}) t->dataFile->file.seq = &journal_.changes;
    // An index of other tables, or of these at another time, is as good as none.
    const bool opened = openIndexes();
    bool foreign = opened && !bindingsFit();
    if (foreign && env_.readOnly == 0 && settleStamps(exclusive, verify)) foreign = !bindingsFit();
    if (!opened || foreign) {
        const int32_t code = takeError();
        word |= code == r4noOpen || foreign ? kOpenNoIndexFile : kOpenIndexFailed;
        for (index4** ix : {&rowIndex_, &dictIndex_}) {
            if (*ix != nullptr && index4close(*ix) != 0) takeError();
            *ix = nullptr;
        }
        rowTags_[0] = rowTags_[1] = rowTags_[2] = dictTag_ = nullptr;
        return word;
    }
    word |= kOpenUsable;
    seekWord_ = 0;
    if (!exclusive) attachJournal();
    startBuffering();
    return word;
}

bool ZTFile::openJournalFile() {
    if (journal_.open) return true;
    static_assert(journal4slots == kDatabaseTableCount);
    std::string paths[journal4slots];
    const char* names[journal4slots];
    // Both tables keep the journal's stamp in their headers, and bind its records to them; the
    // index files carry it in their binding, renewed with the tables'.
    int32_t stampAt[journal4slots];
    bool binds[journal4slots];
    for (int i = 0; i < journal4slots; ++i) {
        paths[i] = tablePath(kDatabaseFiles[i].extension);
        names[i] = paths[i].c_str();
        const ZTFileRole role = kDatabaseFiles[i].role;
        binds[i] = role == ZTFileRole::rowTable || role == ZTFileRole::dictionary;
        stampAt[i] = binds[i] ? table4headerStampAt : kIndexStampAt;
    }
    const std::string path = tablePath(ztFileExtension(ZTFileRole::journal));
    const std::string sequence = tablePath(ztFileExtension(ZTFileRole::changeSequence));
    if (journal4open(&journal_, &env_, path.c_str(), sequence.c_str(), names) == 0) {
        journal4stampFiles(&journal_, stampAt, binds);
        return true;
    }
    takeError();
    // No journal can be made here (a folder that takes no new file): commits sync the four
    // files themselves, as they would without one. One that is there must be used.
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int ZTFile::openJournal(bool exclusive, bool verify) {
    if (!openJournalFile()) return -1;
    if (!journal_.open) return 0;
    // A change sequence not yet made (or too short to map) is made under the lock, so that
    // readers trust single reads from the start.
    if (!journal4mayNeedRecovery(&journal_) && (exclusive || journal4mapSequence(&journal_)))
        return 0;
    if (!exclusive) {
        // A lock held elsewhere is held by a live process (the system drops a dead one's), and
        // every holder of the row lock brought the files up to the journal when it took it;
        // the next one to lock does so again, this handle's own first lock included. Until
        // then an open that writes nothing outside the journal reads as a reader does. Waiting
        // here could wait for ever: the holder may be a job of this process waiting for the
        // thread that opens (a window taking its hand-overs).
        bool busy = false;
        if (!lockRetry(rowTable_, !verify, &busy)) return busy ? 0 : -1;
    }
    int32_t rc = journal4recover(&journal_);
    if (journal_.setAside) {
        journalSetAside_ = true;
        journal_.setAside = 0;
    }
    if (journal_.damaged) {
        journalDamaged_ = true;
        journal_.damaged = 0;
    }
    if (rc >= 0 && journal_.end > journal4headerSize && journal4checkpoint(&journal_) != 0) rc = -1;
    if (rc < 0) takeError();
    if (!exclusive && table4unlock(rowTable_) != 0) takeError();
    return rc < 0 ? -1 : rc > 0 ? 1 : 0;
}

void ZTFile::attachJournal() {
    if (!journal_.open) return;
    file4* files[journal4slots] = {&rowTable_->dataFile->file, &rowIndex_->indexFile->file,
                                   &dictTable_->dataFile->file, &dictIndex_->indexFile->file};
    for (int i = 0; i < journal4slots; ++i) {
        if (env_.readOnly == 0) journal4attach(&journal_, i, files[i]);
        // Reads of the files trust the change sequence; writes outside a commit move it.
        files[i]->seq = &journal_.changes;
    }
}

bool ZTFile::beginChange() {
    viewDoubtful_ = true;
    if (isExclusive() || journal4beginChange(&journal_) == 0) return true;
    takeError();
    return false;
}

void ZTFile::checkpointAtClose() {
    if (!journal_.open || fileLocked_ != 0 || rowTable_ == nullptr || isExclusive()) return;
    if (journal_.commits == 0 && !journal4checkpointOwed(&journal_)) return;
    // A job's copy leaves its syncs to the handle it was copied beside (the window's), which
    // makes them at its own close or once its commits pass its limit.
    if (journal4passCheckpoint(&journal_)) return;
    // Another writer may hold the lock: it, or whoever closes last, checkpoints instead.
    if (!lockRetry(rowTable_, true)) return;
    if (journal4recover(&journal_) != 0 || journal4checkpoint(&journal_) != 0) takeError();
    if (table4unlock(rowTable_) != 0) takeError();
}

bool ZTFile::journalPause(bool covered) {
    journalToCover_ = false;
    if (!journal_.holding) return true;
    if (journal4end(&journal_) == 0 && (covered || journal4checkpoint(&journal_) == 0)) {
        journalToCover_ = covered;
        return true;
    }
    takeError();
    return false;
}

bool ZTFile::journalCovered() {
    if (!journalToCover_) return true;
    journalToCover_ = false;
    if (journal4checkpointCovered(&journal_) == 0) return true;
    takeError();
    return false;
}

void ZTFile::journalResume() {
    journalToCover_ = false;
    if (fileLocked_ > 0 && !isExclusive()) journal4begin(&journal_);
}

bool ZTFile::checkpoint() {
    if (!ZT_ASSERT(isUsable())) return false;
    // A reader takes no lock and writes nothing: the files are whole when nothing waits in the
    // journal (whose hint is exact when no writer is at work).
    if (isReadOnly()) return !journal4mayNeedRecovery(&journal_);
    // The first level of the lock brings in what other writers committed and left unapplied;
    // the flush commits this handle's writes, and the journal's checkpoint syncs every file. An
    // exclusive handle writes in place, past the journal emptied at its open: it syncs each
    // file itself, as commits without a journal do.
    if (!lock(false)) return false;
    if (isExclusive()) bindAfterExclusiveWrites();
    bool ok = flush();
    if (isExclusive())
        for (table4* t : {rowTable_, dictTable_})
            if (ok && table4flush(t) != 0) ok = false;
    if (ok && !isExclusive() && journal4checkpoint(&journal_) != 0) ok = false;
    if (!ok) takeError();
    return unlock() && ok;
}

// The widths the engine works with, taken from the files; false for any other layout.
bool ZTFile::layoutFits() {
    struct Want {
        table4* table;
        int n;
        const char* name;
        int min, max;
    };
    const Want wants[] = {
        {rowTable_, 1, "A", 3, 4},    {rowTable_, 2, "B", 3, 4},  {rowTable_, 3, "C", 2, 2},
        {rowTable_, 4, "D", 20, 240}, {rowTable_, 5, "E", 4, 4},  {rowTable_, 6, "F", 1, 1},
        {dictTable_, 1, "A", 4, 4},   {dictTable_, 2, "B", 2, 2}, {dictTable_, 3, "C", 5, 65535}};
    if (table4fieldCount(rowTable_) != 6 || table4fieldCount(dictTable_) != 3) return false;
    for (const Want& w : wants) {
        field4* f = table4field(w.table, w.n);
        if (f == nullptr) return false;
        const char* name = field4name(f);
        bool nameFits =
            w.n == 3 && w.table == dictTable_ ? name[0] == 'C' : std::strcmp(name, w.name) == 0;
        if (!nameFits || field4type(f) != 'C' || f->dec != 0 || field4length(f) < w.min ||
            field4length(f) > w.max)
            return false;
    }
    lenID_ = field4length(table4field(rowTable_, 1));
    lenKey_ = field4length(table4field(rowTable_, 4));
    lenDictionaryChunk_ = field4length(table4field(dictTable_, 3));
    keyLengths_ = ZTKeyLengths::forKeyLength(lenKey_);
    return field4length(table4field(rowTable_, 2)) == lenID_;
}

bool ZTFile::geometryFits() const {
    for (table4* t : {rowTable_, dictTable_}) {
        const table4file* d = t->dataFile;
        int32_t width = 1;
        for (int i = 1; i <= table4fieldCount(t); ++i) width += field4length(table4field(t, i));
        const int32_t header = table4headerSize + table4descriptorSize * d->fieldCount + 1 +
                               (d->version == table4version30 ? table4backlinkSize : 0);
        if (d->recordLen != width || d->headerLen != header) return false;
    }
    return true;
}

bool ZTFile::headerDamaged() {
    for (const char* ext : {"ZT", "ZT2"}) {
        const int fd = ::open(tablePath(ext).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool damaged = inspectHeader(fd).damaged();
        ::close(fd);
        if (damaged) return true;
    }
    return false;
}

uint32_t ZTFile::openDamaged(uint32_t mode, bool verify, bool countOnly) {
    const bool writable = (mode & kOpenReadOnly) == 0;
    if ((mode & kOpenExclusive) && verify && writable && !headerRepairTried_) {
        headerRepairTried_ = true;
        bool ok = true;
        for (const char* ext : {"ZT", "ZT2"}) ok = repairHeader(tablePath(ext)) >= 0 && ok;
        if (ok) {
            const uint32_t word = openTables(mode, verify);
            return word != 0 ? word | kOpenRepaired | kOpenDamaged : word;
        }
    }
    if (countOnly && writable) {
        const uint32_t word = openTables(mode | kOpenReadOnly, verify);
        if (word & kOpenTables) return (word | kOpenDamaged) & ~kOpenReadOnlyAsked;
    }
    return kOpenDamaged;
}

bool ZTFile::openIndexes() {
    rowIndex_ = index4open(rowTable_, tablePath("IX").c_str());
    if (rowIndex_ == nullptr) return false;
    dictIndex_ = index4open(dictTable_, tablePath("IX2").c_str());
    if (dictIndex_ == nullptr) return false;
    // The tags must be the engine's: a foreign index is no index to this database.
    const int32_t keyLengths[3] = {lenID_ + lenKey_ + 5, 2 * lenID_ + 2 + lenKey_, 5};
    for (int i = 0; i < 3; ++i) {
        rowTags_[i] = index4tag(rowIndex_, kRowTagNames[i]);
        if (rowTags_[i] == nullptr || rowTags_[i]->tagFile->keyLength != keyLengths[i] ||
            strcasecmp(rowTags_[i]->tagFile->exprText, kRowTags[i].expression) != 0)
            return false;
    }
    dictTag_ = index4tag(dictIndex_, kDictionaryTagName);
    if (dictTag_ == nullptr || dictTag_->tagFile->keyLength != 6 ||
        strcasecmp(dictTag_->tagFile->exprText, kDictionaryTags[0].expression) != 0)
        return false;
    return table4selectTag(dictTable_, dictTag_) != nullptr;
}

int32_t ZTFile::getBufferingKiB() const {
    return bufferSetting_ < 0 ? kDefaultBufferBytes / 1024 : bufferSetting_;
}

void ZTFile::sortInBufferMemory() {
    // An index rebuild sorts its keys in runs of as many as fit in about the buffer's memory
    // again (as a peer's sorter takes its cache size): fewer runs to write and merge.
    env_.memSizeSortPool = std::max(kLeastSortPool, getBufferingKiB() * 1024 / kSortPoolShare);
}

void ZTFile::startBuffering() {
    if (buffer4suspend(&env_) != 0) takeError();
    env_.bufferMemory = 0;
    if (bufferSetting_ != 0) {
        env_.bufferMemory = getBufferingKiB() * 1024;
        sortInBufferMemory();
        // Without memory for a buffer the database still works, unbuffered.
        if (buffer4start(&env_) != 0) {
            takeError();
            env_.bufferMemory = 0;
        }
    }
    for (table4* t : {rowTable_, dictTable_})
        if (table4setReadAhead(t, 1) != 0 || table4setWriteBehind(t, 1) != 0) takeError();
}

void ZTFile::growBuffering(int32_t kib, int64_t journalBytes) {
    // Each checkpoint syncs every file. Between two of them the page cache writes a page that
    // many commits rewrote (an index node of a long run of inserts) once: a long writer's
    // journal holds more commits before its checkpoint (its close cuts the journal back).
    journalBytes = std::max(journalBytes, kLongWriterJournalBytes);
    if (journal_.open && journal_.limit < journalBytes) journal_.limit = journalBytes;
    journalLimitBefore_ = 0;  // for good
    const int32_t now = getBufferingKiB();
    // A handle set to go unbuffered stays so.
    if (bufferSetting_ == 0 || kib <= now || !isOpen() || fileLocked_ != 0) return;
    bufferSetting_ = kib;
    startBuffering();
}

void ZTFile::holdIndexNodes(int32_t kib) {
    const int64_t perBlock = tag4cacheBytes() / tag4cacheBlocks;
    const int64_t blocks = std::min<int64_t>(int64_t(kib) * 1024 / perBlock, tag4cacheBlocksMost);
    for (tag4* tag : rowTags_)
        if (tag && tag4setCacheBlocks(tag->tagFile, int32_t(blocks)) < 0) takeError();
}

void ZTFile::longWriterBegins() {
    if (!journal_.open || journal_.limit >= kLongWriterJournalBytes) return;
    journalLimitBefore_ = journal_.limit;
    journal_.limit = kLongWriterJournalBytes;
}

void ZTFile::longWriterEnded() {
    if (journalLimitBefore_ == 0) return;
    if (journal_.open) journal_.limit = journalLimitBefore_;
    journalLimitBefore_ = 0;
}

// ---- the record-count check ----

int ZTFile::checkRecordCount(table4* table, bool noRepair) {
    if (!ZT_ASSERT(table != nullptr)) return 2;
    table4file* d = table->dataFile;
    // Every in-place write of a shared database is made under the row table's lock, which is
    // what lets the next holder tell a writer that died from one at work.
    const bool rowsToo = table != rowTable_ && !env_.readOnly && !noRepair;
    auto unlockAll = [&] {
        if (table4unlock(table) != 0) takeError();
        if (rowsToo && table4unlock(rowTable_) != 0) takeError();
    };
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && rowsToo && !lockRetry(rowTable_, false)) return 2;
        if (pass == 2 && !lockRetry(table, false)) {
            if (rowsToo && table4unlock(rowTable_) != 0) takeError();
            return 2;
        }
        int32_t length = -1;
        const int32_t count = storedCount(table);
        if (count >= 0) length = file4length(&d->file);
        if (count < 0 || length < 0) {
            takeError();
            if (pass == 2) unlockAll();
            return 2;
        }
        const int64_t header = d->headerLen, width = d->recordLen;
        const int64_t whole = length >= header ? (length - header) / width : -1;
        if (length > 0 && whole == count) {
            if (pass == 2) unlockAll();
            return 0;
        }
        if (pass == 1) continue;
        int result = 2;
        // Records beyond the count that hold only zero bytes (after the old end-of-file byte)
        // were never written (a file grown ahead of its records): they are cut as a partial
        // record is.
        bool neverWritten = false;
        if (whole > count && count >= 0 && (whole - count) * width <= (int64_t{1} << 20)) {
            std::string tail(size_t((whole - count) * width), '\1');
            neverWritten =
                file4readLow(&d->file, int32_t(header + count * width), tail.data(),
                             int32_t(tail.size())) == int32_t(tail.size()) &&
                tail.find_first_not_of('\0', tail[0] == kEndOfFile ? 1 : 0) == std::string::npos;
            if (!neverWritten) takeError();
        }
        if (whole > count && !neverWritten) {
            // Whole records beyond the count are never an append that did not finish (the
            // journal commits an append's records and its count together): the header is
            // damaged, and nothing is cut. The caller opens read-only, or puts it right.
            result = kCountBelowRecords;
        } else if (whole >= 0 && noRepair) {
            // Nothing is written: a short file cannot be read as its header says.
            result = 2;
        } else if (whole >= 0) {
            // A short file keeps its whole records: only a partial last record goes. The index
            // is rebuilt from the new count first, so that no entry of a record cut away is
            // left behind, and nothing is changed when it cannot.
            const int32_t kept = int32_t(std::min<int64_t>(whole, count));
            d->heldCount = kept;
            if (beginChange() && rebuildIndexOf(table)) {
                d->headerChanged = d->countChanged = 1;
                const char end = kEndOfFile;
                const int32_t at = int32_t(header + kept * width);
                if (table4writeHeader(d, 0, 1) == 0 && file4setLength(&d->file, at + 1) == 0 &&
                    file4write(&d->file, at, &end, 1) == 0 && file4flush(&d->file) == 0)
                    result = 1;
            } else {
                d->heldCount = count;
            }
            if (result != 1) takeError();
            journal4endChange(&journal_);
        }
        unlockAll();
        return result;
    }
    return 2;
}

int32_t ZTFile::storedCount(table4* table) {
    table4file* d = table->dataFile;
    bytes4slice piece = table4headerCountSlice();
    if (file4dropBuffers(&d->file) != 0) return -1;
    const int32_t got = file4readLow(&d->file, piece.offset, piece.bytes, piece.size);
    if (got < 0) return -1;
    if (got < piece.size) {
        (void)error4setCode(&env_, e4read);
        return -1;
    }
    return table4headerDecodeCount(piece);
}

// Rebuilds the index file of one table (when it has one) from the table's records as counted
// now; the caller holds the table's lock.
bool ZTFile::rebuildIndexOf(table4* table) {
    const std::string path = tablePath(table == rowTable_ ? "IX" : "IX2");
    if (!fileExists(path)) return true;  // nothing to keep in step; open reports the index
    index4* ix = index4open(table, path.c_str());
    if (ix == nullptr) {
        takeError();
        return false;
    }
    bool ok = index4reindex(ix) == 0;
    if (ok) {
        (void)ztTakeTableCounter(table, ix);  // a table naming none is bound as it stands
        ok = bindIndex(table, ix, nullptr);
    }
    if (index4close(ix) != 0) ok = false;
    if (table == dictTable_) chainGuess_.forget();
    if (!ok) takeError();
    return ok;
}

// ---- create, probe, rebuild, duplicate ----

bool ZTFile::create(int32_t lenID, int32_t lenKey, int32_t lenDictionaryChunk) {
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(!isUsable()) || !ZT_ASSERT(lenID >= 3 && lenID <= 4) ||
        !ZT_ASSERT(lenKey >= 20) || !ZT_ASSERT(lenDictionaryChunk >= 5))
        return false;
    // A table in any letter case of its extension is never replaced.
    for (const char* ext : {"ZT", "ZT2"})
        if (fileExists(tablePath(ext))) return false;
    // What an earlier database of this name left beside its tables went with them: its commit
    // journal would be replayed into the new files at their first shared open, a pack's copy
    // written over them.
    for (ZTFileRole role : {ZTFileRole::journal, ZTFileRole::packCopy})
        if (unlink(tablePath(ztFileExtension(role)).c_str()) != 0 && errno != ENOENT) return false;
    const field4def rowFields[] = {{"A", 'C', uint16_t(lenID), 0, 0},
                                   {"B", 'C', uint16_t(lenID), 0, 0},
                                   {"C", 'C', 2, 0, 0},
                                   {"D", 'C', uint16_t(lenKey), 0, 0},
                                   {"E", 'C', 4, 0, 0},
                                   {"F", 'C', 1, 0, 0},
                                   {nullptr, 0, 0, 0, 0}};
    const field4def dictFields[] = {{"A", 'C', 4, 0, 0},
                                    {"B", 'C', 2, 0, 0},
                                    {"C600", 'C', uint16_t(lenDictionaryChunk), 0, 0},
                                    {nullptr, 0, 0, 0, 0}};
    env_.safety = 1;
    env_.accessMode = 1;
    env_.readOnly = 0;
    const std::string paths[4] = {path_ + ".ZT", path_ + ".ZT2", path_ + ".IX", path_ + ".IX2"};
    bool made[4] = {};
    table4* rows = table4create(&env_, paths[0].c_str(), rowFields, nullptr);
    made[0] = rows != nullptr;
    table4* dict = nullptr;
    if (rows != nullptr && table4setAlias(rows, kCreateAlias) == 0) {
        dict = table4create(&env_, paths[1].c_str(), dictFields, nullptr);
        made[1] = dict != nullptr;
    }
    bool ok = rows != nullptr && dict != nullptr;
    if (ok) {
        made[2] = made[3] = true;  // replaced index files belong to this database now
        ok = createIndexes(rows, dict);
    }
    // A new database is on the device when this returns: its four files and their names.
    ok = ok && error4code(&env_) == 0 && table4flush(rows) == 0 && table4flush(dict) == 0 &&
         file4syncFolderOf(paths[0].c_str()) == 0;
    takeError();
    closeTables();
    if (!ok)
        for (int i = 0; i < 4; ++i)
            if (made[i]) unlink(paths[i].c_str());
    return ok;
}

bool ZTFile::createIndexes(table4* rows, table4* dictionary) {
    env_.safety = 0;  // existing index files are replaced
    index4* ix = index4create(rows, (path_ + ".IX").c_str(), kRowTags);
    index4* ix2 = ix != nullptr
                      ? index4create(dictionary, (path_ + ".IX2").c_str(), kDictionaryTags)
                      : nullptr;
    env_.safety = 1;
    if (ix == nullptr || ix2 == nullptr) return false;
    // Tables that have a binding already (a rebuild, a restore) keep their bytes: the new
    // indexes take the counters they name. New tables get their first stamp.
    if (ztTakeTableCounter(rows, ix) && ztTakeTableCounter(dictionary, ix2))
        return bindIndex(rows, ix, nullptr) && bindIndex(dictionary, ix2, nullptr);
    const uint64_t stamp = journal4newStamp();
    return bindIndex(rows, ix, &stamp) && bindIndex(dictionary, ix2, &stamp);
}

bool ZTFile::exists() {
    return isUsable() || probeTables();
}

bool ZTFile::probeTables() {
    if (!ZT_ASSERT(isValid())) return false;
    if (isOpen()) return true;
    env_.safety = 0;
    env_.readOnly = 1;
    env_.accessMode = 0;
    bool answer = true;
    if (table4open(&env_, tablePath("ZT").c_str()) == nullptr && takeError() == r4noOpen) {
        answer = table4open(&env_, tablePath("ZT2").c_str()) != nullptr || takeError() != r4noOpen;
    }
    closeTables();
    env_.safety = 1;
    return answer;
}

bool ZTFile::isInUse() {
    return isOpen() || heldElsewhere(tablePath("ZT"), true);
}

ZTFile* ZTFile::duplicate(uint32_t mode) {
    if (!ZT_ASSERT(isValid())) return nullptr;
    const uint32_t wanted = mode != 0 ? mode & 15 : openMode_ & 15;
    auto* copy = new ZTFile(path_.c_str(), flags_);
    copy->bufferSetting_ = bufferSetting_;
    if ((copy->openFiles(wanted, false) & 15) != wanted) {
        delete copy;
        return nullptr;
    }
    return copy;
}

int32_t ZTFile::getRowCount() {
    if (!ZT_ASSERT(isOpen())) return 0;
    int32_t n = readRowCount();
    if (n < 0) takeError();
    return n < 0 ? 0 : n;
}

int32_t ZTFile::getDictionaryRowCount() {
    if (!ZT_ASSERT(isOpen())) return 0;
    int32_t n = table4recordCount(dictTable_);
    if (n < 0) takeError();
    return n < 0 ? 0 : n;
}

int ZTFile::refresh(ZTRefreshInfo* info, void* arg) {
    refreshTables(false);
    return fieldCache_ ? fieldCache_->dispatchRefresh(info, arg) : 0;
}

// ---- the dictionary version ----

int32_t ZTFile::getDictionaryVersion() {
    if (!ZT_ASSERT(isOpen())) return 0;
    field4* f = table4field(dictTable_, 3);
    if (f == nullptr) return 0;
    int32_t v = 0;
    for (const char* p = field4name(f) + 1; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    return v == 0 ? 500 : v;
}

bool ZTFile::setDictionaryVersion(int32_t version) {
    if (!ZT_ASSERT(isOpen()) || isReadOnly()) return false;
    if (version > 99999 || version < 0) version = 0;
    std::string name = version == 500 ? "C" : "C" + std::to_string(version);
    // The third descriptor's name: 32-byte header and two 32-byte descriptors before it.
    constexpr int32_t kNameOffset = 96;
    char bytes[11] = {};
    std::memcpy(bytes, name.c_str(), name.size());
    // Under the row table's lock, as every write of a shared database; a lock span's commit
    // carries it, else it is written in place with the change sequence odd.
    const bool tookRows = fileLocked_ == 0 && !isExclusive();
    if (tookRows && !lockRetry(rowTable_, false)) return false;
    const bool took = !complLocked_;
    if (took && !lockRetry(dictTable_, false)) {
        if (tookRows && table4unlock(rowTable_) != 0) takeError();
        return false;
    }
    table4file* d = dictTable_->dataFile;
    const bool inPlace = !journal_.holding;
    bool ok = (!inPlace || beginChange()) && file4dropBuffers(&d->file) == 0 &&
              file4write(&d->file, kNameOffset, bytes, 11) == 0 && file4flush(&d->file) == 0;
    if (inPlace) journal4endChange(&journal_);
    if (ok) {
        // The open table keeps its descriptors in memory: they follow the file.
        std::memcpy(table4field(dictTable_, 3)->name, bytes, sizeof bytes);
        std::memcpy(d->fieldBytes + kNameOffset - 32, bytes, sizeof bytes);
    }
    if (!ok) takeError();
    if (took && table4unlock(dictTable_) != 0) {
        takeError();
        ok = false;
    }
    if (tookRows && table4unlock(rowTable_) != 0) {
        takeError();
        ok = false;
    }
    return ok;
}
