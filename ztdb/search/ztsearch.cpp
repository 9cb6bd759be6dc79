#include "ztdb/search/ztsearch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztids.h"
#include "ztdb/rows/ztrec.h"
#include "ztdb/search/ztsearchformula.h"
#include "ztdb/util/ztassert.h"

namespace {

// Tries of a taken search lock before sleeping on it: a few microseconds.
constexpr int kLockSpins = 200;
// How long a wait for a list message looks before it sleeps.
constexpr std::chrono::microseconds kWaitLook{20};

void pauseSpin() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Takes a mutex that its holders keep for moments: tried again for a while before sleeping.
void lockBriefly(std::mutex& mutex) {
    for (int spin = 0; spin < kLockSpins; ++spin) {
        if (mutex.try_lock()) return;
        pauseSpin();
    }
    mutex.lock();
}

// The search's lock for a scope, taken only when the search is threaded.
class Guard {
  public:
    explicit Guard(ZTSearch* search) : search_(search) { search_->lock(); }
    ~Guard() { search_->unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    ZTSearch* search_;
};

// The position of the first c outside '"' quotes, or -1.
int64_t findUnquoted(const char* text, char c) {
    bool quoted = false;
    for (int64_t i = 0; text[i]; ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && text[i] == c)
            return i;
    }
    return -1;
}

// A field group "(" digits ")" at text[i]: the field ID (non-zero, within 32 bits) and the
// length of the group; 0 when it is none.
uint32_t fieldGroup(const char* text, size_t i, size_t* length) {
    if (text[i] != '(') return 0;
    size_t j = i + 1;
    uint64_t id = 0;
    while (text[j] >= '0' && text[j] <= '9') {
        id = id * 10 + uint64_t(text[j] - '0');
        if (id > 0xFFFFFFFFu) return 0;
        ++j;
    }
    if (j == i + 1 || text[j] != ')' || id == 0) return 0;
    *length = j + 1 - i;
    return uint32_t(id);
}

}  // namespace

// Where a walk stands between its positionings.
struct ZTSearch::Walk {
    int step = 1;           // the direction the atom walks in
    int phase = 0;          // while learning the range: -1 seeking the maximum, +1 the minimum
    bool learning = false;  // the positioning was a learning seek
    // Rows accepted but not yet in the window, in the order found: a threaded walk slides them
    // in together, so that a reader waiting for rows wakes once for each batch, not each row.
    std::vector<ZTAtom*> pending;
    std::vector<ZTAtom*> spare;  // atoms to take the next rows
    // The rows the next batch may hold; doubles up to the most. Each batch wakes a waiting
    // reader (a system call on either side), while a row takes a microsecond or two to find:
    // the first rows wait for a few more rather than come one by one.
    size_t batch = kFirstBatch;
    // Rows read ahead (setRowRuns): the run, the next row to take, the row last taken (the
    // atom goes on in the run while it stands there), that row's key, and whether the walk
    // went row by row for good (it reads no runs, or a run could not be read, or a write made
    // one stale).
    ZTRowRun run;
    size_t runNext = 0;
    int32_t runRow = 0;
    const char* runKey = nullptr;
    bool runsOff = false;
    // The leading rows of the run whose keys its bound found inside the sort condition's range
    // (RunLimit), and whether runKey is one of them: judge need not place it again.
    size_t runInRange = 0;
    bool runKeyInRange = false;
    // The accepted row whose place in the run the next atom carries (position), until
    // stepValue has stood it on the run's next row or copied the row whole.
    const ZTAtom* carried = nullptr;
    // Sized runs: the rows the request still wanted when the walk last looked, and the size
    // of the last run (0 none yet).
    size_t wanted = 0;
    size_t runSize = 0;
    // Scroll places along a run (setRunPlaces): of the row it was read from, and of its last.
    double runFrom = 0.0, runTo = 0.0;

    ~Walk() {
        for (ZTAtom* a : pending) delete a;
        for (ZTAtom* a : spare) delete a;
    }
};

ZTSearch::ZTSearch(ZTFile* file, bool threaded, int32_t margin, int32_t capacity,
                   uint32_t optionWord)
    : optionWord_(optionWord), formula_(std::make_unique<ZTSearchFormula>()) {
    resultMake();
    ZTSearch::init(file, threaded, margin, capacity);
}

ZTSearch::~ZTSearch() {
    interrupt();
    stopWorker();
    freeAtoms();
    for (ZTAtom* atom : atomPool_) delete atom;
    atomPool_.clear();
    if (ownsFile_) delete file_;
    file_ = nullptr;
    resultFree();
}

// ---- lock and waits ----

void ZTSearch::CriticalSection::wait() {
    int seen = 0;
    bool taken = false;
    for (int spin = 0; !taken && spin < kLockSpins; ++spin) {
        pauseSpin();
        seen = 0;
        taken = word_.compare_exchange_weak(seen, 1, std::memory_order_acquire);
    }
    if (taken) return;
    // Marked as having a sleeper, and slept on until it is free.
    seen = word_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        word_.wait(2, std::memory_order_relaxed);
        seen = word_.exchange(2, std::memory_order_acquire);
    }
}

void ZTSearch::CriticalSection::wake() {
    word_.notify_one();
}

void ZTSearch::setWaitHook(ZTLockWaitHook hook, void* context) {
    std::lock_guard<std::mutex> guard(stateLock_);
    waitHook_ = hook;
    waitContext_ = context;
}

void ZTSearch::waitStep(std::unique_lock<std::mutex>& lock) {
    if (waitHook_ == nullptr) {
        changed_.wait(lock);
        return;
    }
    lock.unlock();
    (void)waitHook_(waitContext_, ZTThread::kWaitStepMilliseconds);  // the wait goes on
    lock.lock();
}

bool ZTSearch::onWorkerThread() {
    std::lock_guard<std::mutex> guard(stateLock_);
    const std::thread::id self = std::this_thread::get_id();
    return thread_.get_id() == self || inlineWalker_ == self;
}

bool ZTSearch::isActive() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return active_ || inlineWalker_ != std::thread::id();
}

void ZTSearch::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(stateLock_);
    // A callback that stops its own search cannot wait for its own thread.
    const std::thread::id self = std::this_thread::get_id();
    if (thread_.get_id() == self || inlineWalker_ == self) return;
    // A stopped walk ends within a row or two (a new query stops the last one's margins):
    // looked for a moment before the wait sleeps, which costs a system call on either side.
    for (int spin = 0; spin < kLockSpins && (active_ || inlineWalker_ != std::thread::id());
         ++spin) {
        lock.unlock();
        for (int i = 0; i < 8; ++i) pauseSpin();
        lock.lock();
    }
    while (active_ || inlineWalker_ != std::thread::id()) waitStep(lock);
}

void ZTSearch::stopWorker() {
    std::unique_lock<std::mutex> lock(stateLock_);
    quit_ = true;
    wake_.notify_all();
    std::thread ended = std::move(thread_);
    lock.unlock();
    if (!ended.joinable()) return;
    // A search destroyed by its own callback cannot wait for its own thread.
    if (ended.get_id() == std::this_thread::get_id())
        ended.detach();
    else
        ended.join();
}

void ZTSearch::interrupt() {
    running_.store(false);
    (void)dropPendingMargins();
    waitUntilIdle();
}

bool ZTSearch::dropPendingMargins() {
    // The rows asked for are there: margins the worker has not taken up yet are dropped rather
    // than waited for (a new query, each keystroke of a search). No end notice follows them.
    std::lock_guard<std::mutex> state(stateLock_);
    if (!active_ || picked_ || !marginsOnly_) return false;
    active_ = false;
    changed_.notify_all();
    return true;
}

// ---- binding ----

void ZTSearch::init(ZTFile* file, bool threaded, int32_t margin, int32_t capacity) {
    setFile(file);
    clearQuery();
    waitUntilIdle();
    // Texts are kept by value number: another database's numbers name other texts.
    if (file != callerFile_) callerTexts_.clear();
    callerFile_ = file;
    const bool sameDatabase = file_ != nullptr && file != nullptr &&
                              (file_ == file || file_->getFileID() == file->getFileID());
    const bool rightKind = threaded ? ownsFile_ : file_ == file;
    if (!sameDatabase || !rightKind) {
        texts_.clear();
        if (ownsFile_) delete file_;
        file_ = nullptr;
        ownsFile_ = false;
        if (file != nullptr && threaded) {
            file_ = file->duplicate(11);
            ownsFile_ = file_ != nullptr;
        }
        // A database that cannot be opened twice (held exclusive) is searched inline.
        if (file_ == nullptr) file_ = file;
    }
    threaded_ = threaded && ownsFile_;
    margin_ = std::max<int32_t>(margin, 0);
    capacity_ = std::max<int32_t>(capacity, 2);
    const ZTKeyLengths lengths = file ? file->getKeyLengths() : ZTKeyLengths{};
    filter_.reset(file_ ? file_->getKeyLengths() : lengths);
    callerFilter_.reset(lengths);
    resultReset();
    reseek_ = false;
    direction_ = 1;
    noteConditions();
}

uint8_t ZTSearch::atomMode() const {
    uint8_t mode = 0;
    if (useScroll_) mode |= ZTAtom::kModeRelative;
    if (setOrderSet_) mode |= ZTAtom::kModeMembers;
    // A reseek finds a row again by its text; a record-order walk skips links without an owner.
    // Other walks read the texts of the rows they judge or accept themselves (loadRowText).
    if (!reseek_) mode |= ZTAtom::kModeKeysOnly;
    // A row's link target is read by nothing that uses the window (its record, value and place
    // are), and each costs a probe of the owners' tag and a read of the owner's row: value-order
    // walks leave it 0. A record-order walk skips links without an owner, so it still looks.
    if (!recordOrder_) mode |= ZTAtom::kModeNoLinks;
    return mode;
}

namespace {

// An atom made fresh again for the file and mode: its columns and cursor state as a new one's,
// without the allocation or a constructor's run over most of a kilobyte. Its value keeps its
// buffer, emptied, for the text of the next row it takes (an empty text is one not read yet).
void renew(ZTAtom* atom, ZTFile* file, uint8_t mode) {
    atom->value.truncate(0);
    atom->ZTRec::init(file);
    atom->setMode(mode);
    atom->relativePosition = 0.0;
}

}  // namespace

void ZTSearch::freeAtoms() {
    // Kept for the next walk, as many as a window and a batch take: a query made a few hundred
    // atoms of most of a kilobyte each, and the worker's allocations raced the reader's frees.
    const size_t keep = size_t(capacity_) + size_t(kMaxBatch);
    // They are made fresh as the walk takes them (nextAtom), when it touches their memory anyway.
    for (ZTAtom* atom : rows_) {
        if (atomPool_.size() < keep) {
            atomPool_.push_back(atom);
        } else {
            delete atom;
        }
    }
    rows_.clear();
}

inline ZTAtom* ZTSearch::takeAtom() {
    if (atomPool_.empty()) return new ZTAtom(file_, atomMode());
    ZTAtom* atom = atomPool_.back();
    atomPool_.pop_back();
    return atom;
}

void ZTSearch::poolAtoms(std::vector<ZTAtom*>* atoms) {
    Guard guard(this);
    for (ZTAtom* atom : *atoms) atomPool_.push_back(atom);
    atoms->clear();
}

void ZTSearch::clearWindow() {
    Guard guard(this);
    freeAtoms();
    // No row is left to hold a text getRowValue lent.
    callerTexts_.dropRetired();
    startReached_ = false;
    endReached_ = false;
    first_ = 0;
    noteShape();
    firstSeen_ = 0;
    reqFirst_.store(0);
    reqLast_.store(-1);
    resultDropList();
}

void ZTSearch::clearRows() {
    interrupt();
    clearWindow();
}

void ZTSearch::clearQuery() {
    clearRows();
    Guard guard(this);
    filter_.reset(filter_.lengths);
    callerFilter_.reset(callerFilter_.lengths);
    querySets_.clear();
    minimum_ = -1.0;
    maximum_ = -1.0;
    sortingField_ = 0;
    formula_->clear();
    noteConditions();
}

void ZTSearch::setDescending(bool descending) {
    clearQuery();
    direction_ = descending ? -1 : 1;
}

void ZTSearch::setReseek(bool reseek) {
    clearQuery();
    reseek_ = reseek;
}

// ---- queries ----

bool ZTSearch::query(const char* text, uint32_t sortingField, uint32_t setMember,
                     uint32_t setFirstField, ZTCallback callback, void* context, int32_t rowsWanted,
                     uint32_t option, const ZTArray<uint32_t>* setIDs, bool useScroll,
                     uint32_t startPosition) {
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(sortingField != 0 || setMember != 0)) return false;
    clearQuery();
    if (setMember != 0 && setFirstField == 0) setFirstField = callerFile_->getNameLink(setMember);
    if (!ZT_ASSERT((setMember == 0) == (setFirstField == 0))) return false;
    if (text == nullptr) text = "";

    resultSetQuery(text, sortingField, setMember, setFirstField, option != 0, setIDs);
    {
        Guard guard(this);
        queryText_.assign(text);
        setMember_ = setMember;
        setFirstField_ = setFirstField;
        sortingField_ = sortingField != 0 ? sortingField : setFirstField;
        setOrderSet_ = setMember != 0 && sortingField_ == setFirstField ? setMember : 0;
        callback_ = callback;
        context_ = context;
        option_ = option;
        if (setIDs) querySets_.addAll(*setIDs, true);
        useScroll_ = useScroll;
        recordOrder_ = sortingField_ == ztid::kRecordOrder;
        sortCondition_ = true;
        rowsExamined_.store(0);
        if (startPosition > 0 && startPosition < kStartCodes) {
            startCode_ = kStartRecord;
            startRecord_ = startPosition;
        } else {
            startCode_ = int32_t(startPosition);
            startRecord_ = 0;
        }
        startValue_ = -1.0;
    }

    // The formula: after the first '=' outside quotes.
    const int64_t equals = findUnquoted(text, '=');
    ZTStr conditions;
    if (equals >= 0) {
        // An empty formula, or one that does not compile, sets no condition.
        (void)formula_->compile(file_, text + equals + 1);
        conditions.assign(std::string(text, size_t(equals)).c_str());
    } else {
        conditions.assign(text);
    }
    parseConditions(conditions.text);
    noteConditions();

    if (rowsWanted > 0) makeAvailable(0, rowsWanted - 1);
    return true;
}

bool ZTSearch::query(const char* text, uint32_t sortingField, const ZTSet* set, ZTCallback callback,
                     void* context, int32_t rowsWanted, uint32_t option,
                     const ZTArray<uint32_t>* setIDs, bool useScroll, uint32_t startPosition) {
    const uint32_t setMember = set ? set->getID() : 0;
    const uint32_t firstField = set && set->size ? set->data[0] : 0;
    return query(text, sortingField, setMember, setMember ? firstField : 0, callback, context,
                 rowsWanted, option, setIDs, useScroll, startPosition);
}

int32_t ZTSearch::queryField(ZTFile* file, uint32_t fieldID, const char* text, uint32_t option,
                             int32_t rowsWanted, int32_t capacity) {
    init(file, false, 0, capacity);
    ZTStr condition;
    if (text && *text && std::strchr(text, '(') == nullptr)
        condition.format(uint32_t(std::strlen(text)) + 16, "%c%lu%c%s", '(',
                         static_cast<unsigned long>(fieldID), ')', text);
    else
        condition.assign(text ? text : "");
    if (!query(condition.text, fieldID, 0, 0, nullptr, nullptr, rowsWanted, option, nullptr, false,
               0))
        return 0;
    Guard guard(this);
    return windowCount();
}

void ZTSearch::parseConditions(const char* text) {
    const size_t n = std::strlen(text);
    bool quoted = false;
    uint32_t field = 0;
    size_t start = 0;
    auto close = [&](size_t end) {
        if (field == 0) return;
        const std::string condition(text + start, end - start);
        filter_.setCondition(field, condition.c_str());
        callerFilter_.setCondition(field, condition.c_str());
    };
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
            continue;
        }
        size_t length = 0;
        const uint32_t id = quoted ? 0 : fieldGroup(text, i, &length);
        if (id == 0) continue;
        close(i);
        field = id;
        start = i + length;
        i += length - 1;
    }
    close(n);
}

void ZTSearch::noteConditions() {
    sortConditioned_ = !recordOrder_ && isFilterField(sortingField_);
    sortKeyDecides_ = filter_.keyDecides(sortingField_);
    sortRangeDecides_ = sortConditioned_ && filter_.rangeDecides(sortingField_);
    bool beyond =
        (setMember_ != 0 && setOrderSet_ == 0) || querySets_.size != 0 || !formula_->isEmpty();
    for (uint32_t i = 0; i < filter_.size && !beyond; ++i)
        beyond = readsRecord(filter_.data[i], true);
    testsBeyondSortKey_ = beyond;
}

bool ZTSearch::countsFromIndex() const {
    if (!isValid() || sortingField_ == 0 || recordOrder_ || option_ != 0 || reseek_ ||
        querySets_.size != 0 || !formula_->isEmpty())
        return false;
    // A set's members sorted otherwise are tested record by record.
    if (setMember_ != 0 && setOrderSet_ == 0) return false;
    for (uint32_t i = 0; i < filter_.size; ++i) {
        const CFilterElem* elem = filter_.data[i];
        if (elem == nullptr) continue;
        if (elem->fieldID != sortingField_ || elem->notCount != 0 || elem->hashCount != 0 ||
            elem->all || !filter_.keyDecides(sortingField_))
            return false;
    }
    return true;
}

int64_t ZTSearch::countFromIndex(const std::function<bool(double)>& progress, bool* stopped) {
    *stopped = false;
    if (!countsFromIndex()) return -1;
    const bool conditioned = isFilterField(sortingField_);
    char start[256];
    ZTKeyCount count;
    count.typeID = setOrderSet_ != 0 ? setOrderSet_ : sortingField_;
    count.members = setOrderSet_ != 0;
    char end[256];
    if (conditioned && filter_.rangeStart(sortingField_, 1, start)) count.startKey = start;
    if (conditioned && filter_.rangeStart(sortingField_, -1, end)) count.endKey = end;
    ZTRec rec(file_);
    if (conditioned) {
        // As judge: the range's runs first, then the key, or the text where the key does not
        // hold the whole of it.
        count.judge = [&](const char* key, uint32_t valueID, char* next) {
            switch (filter_.placeInRange(sortingField_, key, 1, next)) {
                case ZTFilter::kBeforeRange:
                    return ZTKeyCount::kJump;
                case ZTFilter::kPastRange:
                    return ZTKeyCount::kStop;
                default:
                    break;
            }
            bool passes;
            if (!rec.isTruncatedTextKey(key)) {
                passes = filter_.matchKey(sortingField_, key);
            } else {
                ZTStr text;
                if (!rec.readChain(valueID, &text)) text.clear();
                passes = filter_.match(sortingField_, text.text ? text.text : "");
            }
            return passes ? ZTKeyCount::kCount : ZTKeyCount::kSkip;
        };
    }
    count.progress = progress;
    return rec.countTypeKeys(count, stopped);
}

bool ZTSearch::isFilterField(uint32_t fieldID) const {
    return filter_.findElem(fieldID) >= 0;
}

// ---- the window ----

int32_t ZTSearch::windowIndex(int64_t row) const {
    const int64_t i = row - int64_t(first_);
    if (i < 0 || i >= int64_t(rows_.size())) return -1;
    return int32_t(i);
}

int ZTSearch::rowState(int64_t row) const {
    return rowStateIn(first_, int64_t(rows_.size()), startReached_, endReached_, row);
}

int ZTSearch::rowStateIn(int64_t first, int64_t count, bool startReached, bool endReached,
                         int64_t row) {
    if (row >= first && row < first + count) return kRowInWindow;
    if (startReached && row < first) return kRowBeyondEnd;
    if (endReached && row >= first + count) return kRowBeyondEnd;
    return kRowNotLoaded;
}

inline ZTAtom* ZTSearch::slideIn(ZTAtom* atom, int direction) {
    if (direction > 0) {
        rows_.push_back(atom);
    } else {
        rows_.push_front(atom);
        --first_;
    }
    if (int32_t(rows_.size()) <= capacity_) return takeAtom();
    ZTAtom* dropped;
    if (direction > 0) {
        dropped = rows_.front();
        rows_.pop_front();
        ++first_;
        startReached_ = false;
    } else {
        dropped = rows_.back();
        rows_.pop_back();
        endReached_ = false;
    }
    return dropped;
}

ZTAtom* ZTSearch::addRow(ZTAtom* atom, int direction) {
    ZTAtom* next = slideIn(atom, direction);
    noteShape();
    return next;
}

void ZTSearch::addRows(ZTAtom* const* atoms, size_t n, int direction, std::vector<ZTAtom*>* next) {
    next->reserve(next->size() + n);
    for (size_t k = 0; k < n; ++k) next->push_back(slideIn(atoms[k], direction));
    noteShape();
}

void ZTSearch::noteShape() {
    shape_.store(uint64_t(uint32_t(first_)) | (uint64_t(rows_.size()) << 32) |
                     (uint64_t(startReached_) << 62) | (uint64_t(endReached_) << 63),
                 std::memory_order_release);
}

int32_t ZTSearch::findRow(int32_t row) {
    return windowIndex(row);
}

bool ZTSearch::rowChanged(int32_t, ZTRefreshInfo*) {
    return false;
}

uint32_t ZTSearch::getFirstRecordSeen() {
    Guard guard(this);
    return firstSeen_;
}

// ---- the request ----

void ZTSearch::requestedRange(int64_t first, int64_t last, int32_t margin, int32_t capacity,
                              int64_t* reqFirst, int64_t* reqLast) {
    const int64_t s = std::max<int64_t>(10, margin);
    *reqFirst = ((first - margin - s + 1) / s) * s;
    *reqLast = ((margin + last + s - 1) / s) * s;
    // A range wider than the window is fetched forward only, so rows asked for behind the
    // window would never come: of the margins, keep what the window holds around the rows.
    if (*reqLast - *reqFirst >= int64_t(capacity) - 1 && last - first < int64_t(capacity) - 1) {
        const int64_t room = int64_t(capacity) - 2 - (last - first);
        *reqFirst = std::max(*reqFirst, first - room / 2);
        *reqLast = std::min(*reqLast, *reqFirst + int64_t(capacity) - 2);
    }
}

bool ZTSearch::requestSatisfied(int d) const {
    const int64_t row = d > 0 ? reqLast_.load() : reqFirst_.load();
    // Rows asked for before the window are reached backward, not forward.
    if (d > 0 && !rows_.empty() && row < int64_t(first_)) return true;
    return rowState(row) != kRowNotLoaded;
}

int ZTSearch::makeAvailable(int32_t first, int32_t last) {
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(isQueryStarted())) return 0;
    if (last < first) return 0;
    int64_t reqFirst, reqLast;
    requestedRange(first, last, margin_, capacity_, &reqFirst, &reqLast);
    bool restart = false;
    {
        Guard guard(this);
        if (rowState(reqFirst) != kRowNotLoaded && rowState(reqLast) != kRowNotLoaded) {
            // A worker still walking toward an earlier request would slide these rows out of
            // the window again: it serves this request, which it finds already met.
            if (threaded_ && isActive()) {
                reqFirst_.store(reqFirst);
                reqLast_.store(reqLast);
            }
            return 0;
        }
        // Rows beyond the window are walked on demand, on this thread when the worker has not
        // taken up the margins yet.
        if (threaded_ && inlineStart_) (void)dropPendingMargins();
        if (threaded_ && isActive()) {
            // The worker rechecks the request under this lock before it ends, so a request
            // made while it runs is never lost; only one it has already passed restarts it.
            const bool previousDone = requestSatisfied(1);
            reqFirst_.store(reqFirst);
            reqLast_.store(reqLast);
            // A callback asking on the worker's own thread cannot wait for that thread.
            if (!previousDone || rowState(reqLast) != kRowNotLoaded || onWorkerThread()) return 0;
            restart = true;
        } else {
            reqFirst_.store(reqFirst);
            reqLast_.store(reqLast);
        }
    }
    if (restart) {
        interrupt();
        reqFirst_.store(reqFirst);
        reqLast_.store(reqLast);
    }
    if (!threaded_) {
        running_.store(true);
        run();
        const uint32_t answer = notify(kCodeFinished, reinterpret_cast<uintptr_t>(this), 0);
        if (answer == kZTAnswerDelete) {
            delete this;
            return 1;
        }
        running_.store(false);
        return 1;
    }
    if (inlineStart_) {
        const int served = walkInline(first, last);
        if (served >= 0) return served;
        return startWorker(served == kMarginsLeft) ? 1 : 0;
    }
    return startWorker() ? 1 : 0;
}

int ZTSearch::walkInline(int64_t first, int64_t last) {
    // The worker's own flag stays down: it wakes to any walk it sees asked for.
    auto idle = [this] {
        std::lock_guard<std::mutex> state(stateLock_);
        inlineWalker_ = std::thread::id();
        changed_.notify_all();
    };
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (active_ || inlineWalker_ != std::thread::id()) return -1;  // a walk is under way
        inlineWalker_ = std::this_thread::get_id();
    }
    // A stop at the budget leaves the worker to start again from the window's ends, or from
    // the start of a walk that has no rows yet: a scroll place is given back to it when the
    // walk found no row; where the start was a record, a stop would lose it, and the worker
    // walks (see walking for a locate).
    bool restartable;
    double scrollPlace;
    {
        Guard guard(this);
        inlineHasRows_ = !rows_.empty();
        scrollPlace = inlineHasRows_ ? -1.0 : startValue_;
        restartable = inlineHasRows_ ||
                      (startValue_ == -1.0 && sortCondition_ &&
                       (startCode_ == 0 || startCode_ == kStartLocate)) ||
                      (startValue_ != -1.0 && startCode_ == 0);
    }
    if (!restartable) {
        idle();
        return -1;
    }
    // This thread walks the rows asked for; the margins around them are the worker's, walked
    // after the answer. Only what the rows asked for need is judged before it.
    const int64_t reqFirst = reqFirst_.load(), reqLast = reqLast_.load();
    reqFirst_.store(std::max(reqFirst, first));
    reqLast_.store(std::min(reqLast, last));
    running_.store(true);
    walkEnd_.store(rowsExamined_.load() + kInlineRows);
    run();
    bool asked, ended, more;
    {
        Guard guard(this);
        asked = running_.load() && requestSatisfied(1) && requestSatisfied(-1);
        ended = endReached_;
        reqFirst_.store(reqFirst);
        reqLast_.store(reqLast);
    }
    // A walk that met the end of its rows has few left: the margins are walked here too, so
    // that a small result is complete (and its count known) when the answer is.
    if (asked && ended && walking()) run();
    walkEnd_.store(0);
    {
        Guard guard(this);
        more = running_.load() && (!requestSatisfied(1) ||
                                   (reqLast_.load() - reqFirst_.load() < int64_t(capacity_) - 1 &&
                                    !requestSatisfied(-1)));
        if (more && rows_.empty() && scrollPlace != -1.0) startValue_ = scrollPlace;
    }
    idle();
    // The worker goes on from the window's ends.
    if (more) return asked ? kMarginsLeft : -1;
    if (notify(kCodeFinished, reinterpret_cast<uintptr_t>(this), 0) == kZTAnswerDelete) delete this;
    return 1;
}

bool ZTSearch::walking() const {
    if (!running_.load()) return false;
    const uint64_t end = walkEnd_.load();
    if (end == 0 || rowsExamined_.load() < end) return true;
    // Past the budget, the walk stops where the worker can take it up: once it has rows, or
    // while it may start again (a locate that passed its bound before its first row may not).
    return !inlineHasRows_ && !sortCondition_;
}

// The worker thread stays for the life of the search and sleeps between walks: a query costs a
// wake-up, not a thread.
bool ZTSearch::startWorker(bool marginsOnly) {
    waitUntilIdle();
    running_.store(true);
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!thread_.joinable()) {
        quit_ = false;
        try {
            thread_ = std::thread([this] { workerLoop(); });
        } catch (const std::system_error&) {
            running_.store(false);
            return false;
        }
    }
    active_ = true;
    picked_ = false;
    marginsOnly_ = marginsOnly;
    if (marginsOnly) marginsAsked_ = std::chrono::steady_clock::now();
    // A worker waiting out the moment of earlier margins looks at these when it is over.
    if (!marginsOnly || !delaying_) wake_.notify_one();
    return true;
}

void ZTSearch::workerLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(stateLock_);
            wake_.wait(lock, [this] { return active_ || quit_; });
            if (!active_) return;
            if (!awaitMarginDelay(lock)) {
                if (quit_) return;
                continue;
            }
            picked_ = true;
        }
        if (!workerBody()) return;  // the search deleted itself
    }
}

bool ZTSearch::awaitMarginDelay(std::unique_lock<std::mutex>& lock) {
    // Margins wait a moment: a caller that moves on by then (a new query, the next keystroke of
    // a search) drops them without waiting for this thread. Margins asked for meanwhile wait
    // their own moment without waking it (a query each few microseconds would wake it each
    // time); a walk that is more than margins starts at once.
    // The moment counts from when this thread looks, too: a worker that was not given a
    // processor for a while would otherwise take up margins the caller is about to drop, and
    // the caller would wait for it to stop.
    // Margins dropped before their moment leave this thread looking a while longer
    // (kMarginLinger), a moment at a time, for margins asked again: queries in quick
    // succession (a key held down) then ask for margins without a wake each, which costs the
    // caller a system call.
    delaying_ = true;
    auto looked = std::chrono::steady_clock::now();
    auto lingerEnd = looked + kMarginLinger;
    while (!quit_ && !(active_ && !marginsOnly_)) {
        const auto now = std::chrono::steady_clock::now();
        if (active_) {
            const auto due = std::max(marginsAsked_, looked) + kMarginDelay;
            if (now >= due) break;
            lingerEnd = due + kMarginLinger;
            wake_.wait_until(lock, due, [this] { return !active_ || quit_ || !marginsOnly_; });
            continue;
        }
        if (now >= lingerEnd) break;
        wake_.wait_until(lock, std::min(lingerEnd, now + kMarginDelay),
                         [this] { return active_ || quit_; });
        // Margins asked while this thread looked away count their moment from now.
        if (active_) looked = std::chrono::steady_clock::now();
    }
    delaying_ = false;
    return active_;
}

bool ZTSearch::workerBody() {
    uint32_t answer;
    for (;;) {
        run();
        answer = notify(kCodeFinished, reinterpret_cast<uintptr_t>(this), 0);
        // A request made after the walk passed its last check is served before the walk
        // ends: makeAvailable looks at the active flag under this same lock.
        Guard guard(this);
        const bool more =
            answer != kZTAnswerDelete && running_.load() &&
            (!requestSatisfied(1) || (reqLast_.load() - reqFirst_.load() < int64_t(capacity_) - 1 &&
                                      !requestSatisfied(-1)));
        if (more) continue;
        std::lock_guard<std::mutex> state(stateLock_);
        active_ = false;
        if (answer == kZTAnswerDelete)
            thread_.detach();  // nobody joins a search that deletes itself
        else
            changed_.notify_all();
        break;
    }
    if (answer != kZTAnswerDelete) return true;
    delete this;
    return false;
}

uint32_t ZTSearch::notify(uint32_t code, uintptr_t a, uintptr_t b) {
    if (callback_ == nullptr) return 0;
    const uint32_t answer = callback_(code, a, b, context_);
    if (answer == kZTAnswerStop) running_.store(false);
    return answer;
}

// ---- the walk ----

void ZTSearch::run() {
    fetch(1);
    if (walking() && reqLast_.load() - reqFirst_.load() < int64_t(capacity_) - 1) fetch(-1);
}

int ZTSearch::seek(ZTAtom* atom, int x) {
    if (recordOrder_) return atom->stepRecord(0, x);
    return atom->seekCondition(sortCondition_ ? &filter_ : nullptr, sortingField_, option_ != 0,
                               setOrderSet_, x);
}

int ZTSearch::position(ZTAtom* atom, int d, int w, Walk* walk) {
    walk->step = w;
    walk->learning = false;
    walk->runKey = nullptr;
    walk->runKeyInRange = false;
    const bool hasRows = [&] {
        if (!walk->pending.empty()) {
            const ZTAtom* last = walk->pending.back();
            // A walk in a run it read ahead stands on the run's next row (stepValue), which
            // sets what a copy would: the copy waits until the walk leaves the run.
            if (walk->runRow != 0 && last->rowNumber() == walk->runRow && !recordOrder_ &&
                !(reseek_ && w > 0)) {
                atom->carryRunRow(*last);
                walk->carried = last;
            } else {
                copyRow(atom, *last);
            }
            return true;
        }
        // A walk placed only the keys it met since its own last accepted row.
        sortRun_ = ZTFilter::RunEnd{};
        Guard guard(this);
        if (rows_.empty()) return false;
        *atom = *(d > 0 ? rows_.back() : rows_.front());
        return true;
    }();
    if (hasRows) {
        if (recordOrder_) return atom->stepRecord(atom->recordID, w);
        if (reseek_ && w > 0) return reseekAfter(atom);
        return stepValue(atom, w, walk);
    }
    if (startValue_ != -1.0) {
        const double at = startValue_;
        startValue_ = -1.0;
        if (recordOrder_) return atom->gotoRelative(at);
        atom->relativePosition = at;
        atom->mode |= ZTAtom::kModeSeekFraction;
        const int r = seek(atom, 1);
        atom->mode &= uint8_t(~ZTAtom::kModeSeekFraction);
        return r;
    }
    const bool rangeKnown = minimum_ != -1.0 && maximum_ != -1.0;
    if (startCode_ != 0 && (!useScroll_ || rangeKnown)) {
        switch (startCode_) {
            case kStartLocate:
                return seek(atom, w);
            case kStartOtherEnd:
                startCode_ = 0;
                return seek(atom, -w);
            case kStartRecord:
            case kStartAfter:
            case kStartRecordLocate: {
                int r;
                if (recordOrder_) {
                    r = atom->stepRecord(startRecord_, 0);
                } else {
                    const uint32_t field = setOrderSet_ ? setOrderSet_ : sortingField_;
                    // Found in record order, which passes over links that lost their owner.
                    const uint8_t mode = atom->mode;
                    atom->mode &= uint8_t(~ZTAtom::kModeNoLinks);
                    r = atom->find(startRecord_, field, 0, "", nullptr, false);
                    atom->mode = mode;
                    if (r == 0 && atom->recordID != startRecord_) r = -1;
                    // Found through the records' order: its place in the values' order is what
                    // a scroll position reads.
                    if (r == 0 && useScroll_) r = atom->findNextValue(atom, 0, option_ != 0);
                }
                if (r != 0) r = seek(atom, w);
                if (startCode_ == kStartRecord) startCode_ = 0;
                if (startCode_ == kStartRecordLocate) startCode_ = kStartLocate;
                return r;
            }
            default:
                startCode_ = 0;  // an unknown code starts at the start
                break;
        }
    }
    int phase = w;
    if (useScroll_ && maximum_ == -1.0)
        phase = -1;
    else if (useScroll_ && minimum_ == -1.0)
        phase = 1;
    walk->learning = useScroll_ && !rangeKnown;
    walk->phase = phase;
    walk->step = phase;
    // Locate mode learns the range of everything it may list.
    if (walk->learning && startCode_ == kStartLocate) {
        const bool saved = sortCondition_;
        sortCondition_ = false;
        const int r = seek(atom, phase);
        sortCondition_ = saved;
        return r;
    }
    return seek(atom, phase);
}

bool ZTSearch::RunLimit::passed(const char* key, void* context) {
    auto* limit = static_cast<RunLimit*>(context);
    const ZTFilter& filter = limit->search->filter_;
    const size_t lenKey = size_t(filter.lengths.lenKey);
    ++limit->asked;
    bool in = limit->run.holds(key, limit->step, lenKey);
    if (!in) {
        char next[256];
        if (lenKey >= sizeof next) return false;  // not known: the walk judges it
        in = filter.placeInRange(limit->search->sortingField_, key, limit->step, next,
                                 &limit->run) == ZTFilter::kInRange;
    }
    if (in && limit->inRange + 1 == limit->asked) ++limit->inRange;
    return !in;
}

void ZTSearch::copyRow(ZTAtom* atom, const ZTAtom& last) const {
    // A walk that reads each accepted row's text itself (loadRowText) carries none from row
    // to row.
    if (!leanRows_ && (last.mode & ZTAtom::kModeKeysOnly))
        atom->copyWithoutText(last);
    else
        *atom = last;
}

int ZTSearch::stepValue(ZTAtom* atom, int w, Walk* walk) {
    walk->runKey = nullptr;
    walk->runKeyInRange = false;
    // The run still stands as read, checked once a row: a carried atom's check serves the step.
    bool checked = false;
    if (walk->carried != nullptr) {
        // Carried only its row (position): whole again unless the run's next row follows.
        checked = walk->runRow != 0 && walk->runNext < walk->run.rows.size() &&
                  atom->runCurrent(walk->run);
        if (!checked) copyRow(atom, *walk->carried);
        walk->carried = nullptr;
    }
    if (walk->runsOff) return atom->findNextValue(atom, w, option_ != 0);
    // A seek learning the range takes the place of each row it judges: those rows go one by
    // one (few: the first row accepted ends the seek).
    const bool places = (atom->mode & ZTAtom::kModeRelative) != 0;
    if (places && walk->learning && walk->runRow == 0)
        return atom->findNextValue(atom, w, option_ != 0);
    ZTRowRun& run = walk->run;
    const size_t lenKey = size_t(file_->getLenKey());
    for (;;) {
        const bool onRun = walk->runRow != 0 && atom->rowNumber() == walk->runRow;
        if (onRun && !checked && !atom->runCurrent(run)) break;  // a write came between
        checked = false;
        if (onRun && walk->runNext < run.rows.size()) {
            const size_t i = walk->runNext++;
            atom->standOn(run, i);
            walk->runRow = atom->rowNumber();
            if (places)
                atom->relativePosition = walk->runFrom + (walk->runTo - walk->runFrom) *
                                                             double(i + 1) /
                                                             double(run.rows.size());
            // The acceptance of a walk without links followed or hooks: the membership rows
            // of a set, or the field's own.
            if (atom->isMemberRow() != ((atom->mode & ZTAtom::kModeMembers) != 0)) continue;
            atom->state = 0;
            atom->linkRecord = 0;
            atom->linkField = 0;
            if (!run.keys.empty()) {
                walk->runKey = run.keys.data() + i * lenKey;
                walk->runKeyInRange = i < walk->runInRange;
            }
            return 0;
        }
        if (onRun && run.toEnd) return -1;
        size_t limit = rowRuns_;
        if (sizedRuns_) {
            // The rows wanted: a walk whose request is met reads no row past it.
            walk->runSize =
                walk->runSize == 0 ? std::max<size_t>(walk->wanted, 16) : walk->runSize * 2;
            limit = std::min(walk->runSize, rowRuns_);
        }
        // The keys only for the sort field's own condition while it holds (a locate drops it
        // at its first row), whose bound also ends a short run.
        const bool bounded = sortCondition_ && sortConditioned_;
        RunLimit runLimit{this, w, {}};
        ZTRunBound bound;
        if (bounded) bound = {&RunLimit::passed, &runLimit, nullptr, &runLimit.run, w};
        bound.going = &running_;
        // The place of the row the run is read from: a run's last row carries its own.
        const double from = onRun ? walk->runTo : atom->relativePosition;
        if (!atom->readRun(w, limit, bounded, &run, sizedRuns_, bound)) break;
        // The bound was asked of each row in the run's order, or of none.
        walk->runInRange = bounded && runLimit.asked == run.rows.size() ? runLimit.inRange : 0;
        walk->runNext = 0;
        walk->runRow = atom->rowNumber();
        if (places && !run.rows.empty()) {
            // The last row's place, read once for the run on a cursor of its own (the atom
            // stays where the run goes on from); one not told keeps the places where they are.
            ZTRec last(file_);
            last.standOn(run, run.rows.size() - 1);
            const double to = last.typeFraction();
            walk->runFrom = from;
            walk->runTo = to < 0.0 ? from : to;
        }
    }
    walk->runsOff = true;
    walk->runRow = 0;
    return atom->findNextValue(atom, w, option_ != 0);
}

// Finds the row after the atom's row by its value: the row itself again (then one step on), or,
// when it is gone, the first row that sorts after it. Stepping from a found value could never
// tell the row itself from the others of the same value.
int ZTSearch::reseekAfter(ZTAtom* atom) {
    const int32_t lenKey = file_->getLenKey();
    char left[512], here[512];
    file_->makeKey(atom->value.text, left, true, false, false, false);
    const uint32_t record = atom->recordID, type = atom->typeID, position = atom->position;
    const uint32_t valueID = atom->valueID;
    const uint8_t flags = atom->flags;
    const ZTStr text(atom->value);
    const uint32_t field = setOrderSet_ ? setOrderSet_ : sortingField_;
    int r = atom->findValue(field, text.text, false, option_ != 0, false, 0);
    while (r == 0) {
        file_->makeKey(atom->value.text, here, true, false, false, false);
        const int order = std::memcmp(here, left, size_t(lenKey));
        if (order > 0) return 0;
        if (order == 0) {
            if (atom->recordID == record && atom->typeID == type && atom->position == position &&
                atom->valueID == valueID && atom->flags == flags)
                return atom->findNextValue(atom, 1, option_ != 0);
            if (atom->valueID > valueID || (atom->valueID == valueID && atom->flags > flags))
                return 0;
        }
        r = atom->findNextValue(atom, 1, option_ != 0);
    }
    return r;
}

bool ZTSearch::passesTests(ZTAtom* atom, bool withSortCondition) {
    if (!testsBeyondSortKey_) return true;
    const uint32_t record = atom->recordID;
    if (setMember_ != 0 && setOrderSet_ == 0 && !atom->recordPasses(setMember_, nullptr, nullptr))
        return false;
    // The cursor is made for the first condition that must read the record: a walk whose only
    // condition is the sort field's (a prefix, a locate) makes none, nor pays for its room.
    for (uint32_t i = 0; i < filter_.size; ++i)
        if (readsRecord(filter_.data[i], withSortCondition)) {
            if (!recordPassesFrom(i, record, withSortCondition)) return false;
            break;
        }
    if (querySets_.size != 0) {
        bool member = false;
        for (uint32_t i = 0; i < querySets_.size && !member; ++i)
            member = atom->recordPasses(querySets_.data[i], nullptr, nullptr);
        if (!member) return false;
    }
    return formulaAccepts(record);
}

bool ZTSearch::readsRecord(const CFilterElem* elem, bool withSortCondition) const {
    if (!elem) return false;
    if (!recordOrder_ && elem->fieldID == sortingField_) {
        if (!withSortCondition) return false;
        // The row's own value matched the condition: without words that other values could
        // break ('-', '#'), the record passes it too, and its values need no walk.
        if (elem->notCount == 0 && elem->hashCount == 0 && !elem->all) return false;
    }
    return true;
}

bool ZTSearch::recordPassesFrom(uint32_t first, uint32_t record, bool withSortCondition) {
    ZTReadBracket bracket(file_);
    ZTRec probe(file_);
    for (uint32_t i = first; i < filter_.size; ++i) {
        CFilterElem* elem = filter_.data[i];
        if (!readsRecord(elem, withSortCondition)) continue;
        if (!probe.testRecord(record, elem, false)) {
            probe.unlockTables();
            return false;
        }
    }
    probe.unlockTables();
    return true;
}

bool ZTSearch::formulaAccepts(uint32_t recordID) {
    return formula_->isEmpty() || formula_->accepts(recordID);
}

namespace {

// The value text of a lean row, for the tests that read it; unreadable reads as empty.
void loadText(ZTAtom* atom) {
    if (!atom->readValue()) atom->value.clear();
}

}  // namespace

void ZTSearch::loadRowText(ZTAtom* atom) {
    if (leanRows_) {
        loadText(atom);  // a scan meets each value once: nothing to keep
        return;
    }
    readThroughCache(&texts_, file_, atom, [atom] { return atom->readValue(); });
}

void ZTSearch::TextCache::clear() {
    slots_.clear();
    count_ = 0;
    bytes_ = 0;
    if (lent_) {
        for (Chunk& chunk : chunks_) {
            retiredBytes_ += chunk.size;
            retired_.push_back(std::move(chunk));
        }
    }
    chunks_.clear();
    used_ = 0;
    lent_ = false;
}

void ZTSearch::TextCache::dropRetired() {
    retired_.clear();
    retiredBytes_ = 0;
}

size_t ZTSearch::TextCache::slotOf(uint32_t valueID) const {
    // Value numbers are dense: a multiplicative hash (its top bits) spreads neighbours over the
    // table.
    const size_t mask = slots_.size() - 1;
    size_t i = size_t((uint64_t(valueID) * 0x9E3779B97F4A7C15u) >> shift_);
    while (slots_[i].valueID != valueID && slots_[i].valueID != 0) i = (i + 1) & mask;
    return i;
}

const char* ZTSearch::TextCache::find(uint32_t valueID, uint32_t* length) const {
    if (valueID == 0 || slots_.empty()) return nullptr;
    const Slot& slot = slots_[slotOf(valueID)];
    if (slot.valueID == 0) return nullptr;
    *length = slot.length;
    return slot.text;
}

bool ZTSearch::TextCache::fill(uint32_t valueID, ZTStr* out) const {
    uint32_t length;
    const char* text = find(valueID, &length);
    if (text == nullptr) return false;
    // Into the buffer the atom kept (renew, copyWithoutText) when the text fits it.
    out->refill(text, length);
    return true;
}

void ZTSearch::TextCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(old.size() * 2, 64), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old)
        if (slot.valueID != 0) slots_[slotOf(slot.valueID)] = slot;
}

void ZTSearch::TextCache::keep(uint32_t valueID, const char* text, uint32_t length) {
    if (valueID == 0) return;
    if (bytes_ + 32 + length > kMostBytes) clear();
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[slotOf(valueID)];
    if (slot.valueID != 0) return;
    const size_t need = size_t(length) + 1;
    if (chunks_.empty() || chunks_.back().size - used_ < need) {
        // Chunks double from 4 KiB up to 256 KiB; a longer text has one of its own size.
        const size_t last = chunks_.empty() ? 0 : chunks_.back().size;
        const size_t size = std::max(std::clamp<size_t>(last * 2, 4096, 256 * 1024), need);
        chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(size), size});
        used_ = 0;
    }
    char* at = chunks_.back().bytes.get() + used_;
    std::memcpy(at, text, length);
    at[length] = 0;
    used_ += need;
    slot = Slot{valueID, length, at};
    bytes_ += size_t(length) + 32;
    ++count_;
}

template <typename Read>
void ZTSearch::readThroughCache(TextCache* cache, ZTFile* file, ZTAtom* atom, Read read) {
    const file4* f = &file->getRowTable()->dataFile->file;
    const uint64_t seq = file4seqLoad(f), local = file->localChanges();
    // Odd: a writer is amid its write, or the handle has no sequence to trust.
    const bool steady = (seq & 1) == 0;
    if (!steady || seq != cache->seq || local != cache->local) {
        cache->clear();
        cache->seq = seq;
        cache->local = local;
    }
    if (steady && cache->fill(atom->valueID, &atom->value)) return;
    readAndKeep(cache, file, atom, seq, local, read);
}

template <typename Read>
[[gnu::noinline]] void ZTSearch::readAndKeep(TextCache* cache, ZTFile* file, ZTAtom* atom,
                                             uint64_t seq, uint64_t local, Read read) {
    if (!read()) {
        atom->value.clear();
        return;
    }
    // Kept only when the text was read whole within the version it is kept for.
    const file4* f = &file->getRowTable()->dataFile->file;
    if ((seq & 1) != 0 || atom->valueID == 0 || file4seqLoad(f) != seq ||
        file->localChanges() != local)
        return;
    cache->keep(atom->valueID, atom->value.text, atom->value.length);
}

// The key of the atom's row: the stored one while the table holds the row, else made from its
// text (read first when the walk reads keys only).
const char* ZTSearch::keyOfRow(ZTAtom* atom, char* made) {
    const char* key = atom->rowKey();
    if (key != nullptr) return key;
    if (atom->mode & ZTAtom::kModeKeysOnly) loadRowText(atom);
    file_->makeKey(atom->value.text, made, true, false, false, false);
    return made;
}

int ZTSearch::jumpTo(ZTAtom* atom, const char* key, int w) {
    const ZTAtom before(*atom);
    const uint32_t field = setOrderSet_ ? setOrderSet_ : sortingField_;
    int r = atom->seekValueKey(field, key, option_ != 0, w) == 0 ? 0 : 2;
    if (r == 0) {
        // A seek that fell short (a link without its owner ends it early) would send the walk
        // back.
        char made[256];
        const int order = std::strncmp(keyOfRow(atom, made), key, size_t(file_->getLenKey()));
        if (w > 0 ? order >= 0 : order <= 0) return 0;
        r = 1;
    }
    *atom = before;
    return r;
}

int ZTSearch::judge(ZTAtom* atom, int w, const char* runKey, bool keyInRange) {
    // Only the walking thread counts (the caller's or the worker's, never both at once): a
    // plain store spares a locked instruction a row.
    rowsExamined_.store(rowsExamined_.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    // Only a condition on the sort field has a bound to pass: the rest is judged apart, so
    // that a walk without one does not make room for keys at every row.
    if (sortCondition_ && sortConditioned_)
        return judgeBySortCondition(atom, w, runKey, keyInRange);
    // The walk meets the owner of a followed link of its own field as that owner's own row.
    if (ownRowsOnly_ && atom->followedLink() && atom->typeID == sortingField_) return 1;
    if (!testsBeyondSortKey_) return 0;
    return passesTests(atom, sortCondition_) ? 0 : 1;
}

int ZTSearch::judgeBySortCondition(ZTAtom* atom, int w, const char* runKey, bool keyInRange) {
    bool sortOn = true;
    const bool textless = (atom->mode & ZTAtom::kModeKeysOnly) != 0;
    char made[256], next[256];
    // Between the runs of keys the condition can match (numbers and texts lie apart): on
    // to the next run, each jump to a run further on.
    ZTFilter::RangePlace place = ZTFilter::kInRange;
    if (!keyInRange || runKey == nullptr) {
        const char* key = runKey ? runKey : keyOfRow(atom, made);
        const size_t lenKey = size_t(file_->getLenKey());
        if (!sortRun_.holds(key, w, lenKey))
            place = filter_.placeInRange(sortingField_, key, w, next, &sortRun_);
    }
    while (place == ZTFilter::kBeforeRange) {
        const int jumped = jumpTo(atom, next, w);
        if (jumped == 1) return 1;  // step on row by row
        if (jumped == 2) {
            place = ZTFilter::kPastRange;
            break;
        }
        runKey = nullptr;
        place = filter_.placeInRange(sortingField_, keyOfRow(atom, made), w, next, &sortRun_);
    }
    if (place == ZTFilter::kPastRange) {
        if (!(filter_.isTrivial() && startCode_ == kStartLocate)) return 2;
        if (notify(kCodeBoundPassed, 0, 0) == kZTAnswerStop) return 2;
        // Locate mode goes on past the bound: only the sort field's own condition drops.
        sortCondition_ = false;
        sortOn = false;
    }
    const bool inRange = place == ZTFilter::kInRange;
    // The walk meets the owner of a followed link of its own field as that owner's own row.
    if (ownRowsOnly_ && atom->followedLink() && atom->typeID == sortingField_) return 1;
    if (sortOn) {
        // The row's stored key decides as its text would, as a record's test reads it, where
        // it codes the whole text: no key made from the text again. Inside a range that
        // decides, the place of the key was the test.
        const char* stored = runKey ? runKey : atom->rowKey();
        if (stored != nullptr && sortKeyDecides_ && !atom->isTruncatedTextKey(stored)) {
            if (!(inRange && sortRangeDecides_) && !filter_.matchKey(sortingField_, stored))
                return 1;
        } else {
            if (textless) loadRowText(atom);
            if (!filter_.match(sortingField_, atom->value.text)) return 1;
        }
    }
    return passesTests(atom, sortOn) ? 0 : 1;
}

// The rows the request still needs in direction d beyond the window; 0 when it is met.
int64_t ZTSearch::rowsStillWanted(int d) const {
    if (requestSatisfied(d)) return 0;
    const int64_t size = int64_t(rows_.size());
    const int64_t wanted =
        d > 0 ? reqLast_.load() - (int64_t(first_) + size - 1) : int64_t(first_) - reqFirst_.load();
    return std::max<int64_t>(wanted, 1);
}

// Slides the pending rows into the window under one lock, then tells of them in one notice.
// False when the request in direction d is met.
bool ZTSearch::publish(int d, Walk* walk) {
    if (walk->pending.empty()) return true;
    int32_t low, high;
    bool more;
    {
        Guard guard(this);
        if (firstSeen_ == 0) firstSeen_ = walk->pending.front()->recordID;
        addRows(walk->pending.data(), walk->pending.size(), d, &walk->spare);
        // The batch's rows are the window's last (forward) or first (backward) ones.
        const int32_t n = int32_t(walk->pending.size());
        low = d > 0 ? first_ + int32_t(rows_.size()) - n : first_;
        high = low + n - 1;
        walk->pending.clear();
        more = !requestSatisfied(d);
    }
    notify(kCodeRowAdded, uintptr_t(intptr_t(low)), uintptr_t(intptr_t(high)));
    return more;
}

void ZTSearch::fetch(int d) {
    ZTReadBracket bracket(file_);
    const int w = d * direction_;
    // Rows the window can hold beside those a reader is looking at: a batch never pushes out
    // a row before its notice is read. An inline walk has no reader to wake.
    const size_t maxBatch =
        threaded_ ? size_t(std::clamp<int32_t>(capacity_ / 4, 1, kMaxBatch)) : size_t(1);
    Walk walk;
    walk.run = std::move(spareRun_);
    // Walks that read no runs ahead (setRowRuns) go row by row from the start.
    walk.runsOff =
        rowRuns_ == 0 || option_ != 0 || (useScroll_ && !runPlaces_) || recordOrder_ || reseek_;
    // Room for a batch and the atoms it hands back, made once rather than grown each walk.
    walk.pending.reserve(maxBatch);
    walk.spare.reserve(maxBatch + kFirstBatch);
    // Atoms come from the pool under the lock, a batch at a time (the lock costs two locked
    // instructions each time); each is made fresh here, outside the lock.
    const uint8_t mode = atomMode();
    auto nextAtom = [&] {
        if (walk.spare.empty()) {
            Guard guard(this);
            do {
                walk.spare.push_back(takeAtom());
            } while (walk.spare.size() < kFirstBatch && !atomPool_.empty());
        }
        ZTAtom* atom = walk.spare.back();
        walk.spare.pop_back();
        renew(atom, file_, mode);
        return atom;
    };
    ZTAtom* atom = nextAtom();
    size_t target = 1;  // the rows this batch takes before it is slid in
    bool satisfied = false;
    while (walking()) {
        if (walk.pending.empty()) {
            Guard guard(this);
            const int64_t wanted = rowsStillWanted(d);
            if (wanted == 0) {
                satisfied = true;
                break;
            }
            target = size_t(std::min<int64_t>(wanted, int64_t(std::min(walk.batch, maxBatch))));
            walk.wanted = size_t(wanted);
        }
        int r = position(atom, d, w, &walk);
        bool finished = false, again = false;
        while (r == 0 && walking()) {
            int verdict;
            if (walk.learning && startCode_ == kStartLocate) {
                const bool saved = sortCondition_;
                sortCondition_ = false;
                verdict = judge(atom, walk.step, walk.runKey, walk.runKeyInRange);
                sortCondition_ = saved;
            } else {
                verdict = judge(atom, walk.step, walk.runKey, walk.runKeyInRange);
            }
            if (verdict == 2) {
                finished = true;
                break;
            }
            if (verdict == 0 && walk.learning) {
                {
                    std::lock_guard<std::mutex> state(stateLock_);
                    if (walk.phase < 0)
                        maximum_.store(atom->relativePosition);
                    else
                        minimum_.store(atom->relativePosition);
                }
                changed_.notify_all();
                int next = w;
                if (maximum_ == -1.0)
                    next = -1;
                else if (minimum_ == -1.0)
                    next = 1;
                if (next != walk.phase || startCode_ != 0) {
                    again = true;
                    break;
                }
            }
            if (verdict == 0 && startCode_ == kStartAfter) {
                startCode_ = kStartLocate;
                verdict = 1;  // the start record itself is not listed
            }
            if (verdict == 0) {
                if (startCode_ == kStartLocate) {
                    startCode_ = 0;
                    sortCondition_ = false;
                }
                if (!leanRows_ && !textsOnDemand_ && (atom->mode & ZTAtom::kModeKeysOnly))
                    loadRowText(atom);
                inlineHasRows_ = true;
                walk.pending.push_back(atom);
                atom = nextAtom();
                if (walk.pending.size() >= target) {
                    walk.batch = std::min(walk.batch * 2, maxBatch);
                    if (!publish(d, &walk)) satisfied = true;
                }
                again = true;
                break;
            }
            r = recordOrder_ ? atom->stepRecord(atom->recordID, walk.step)
                             : stepValue(atom, walk.step, &walk);
        }
        if (satisfied) break;
        if (again) continue;
        if (!walk.pending.empty()) (void)publish(d, &walk);
        if (r == 0 && !finished) break;  // stopped
        bool empty;
        {
            Guard guard(this);
            if (d > 0)
                endReached_ = true;
            else
                startReached_ = true;
            noteShape();
            empty = startReached_ && endReached_ && rows_.empty();
        }
        notify(d > 0 ? kCodeEndReached : kCodeStartReached, 0, 0);
        if (empty) notify(kCodeEmpty, 0, 0);
        break;
    }
    if (!walk.pending.empty()) (void)publish(d, &walk);
    walk.spare.push_back(atom);
    poolAtoms(&walk.spare);
    // The next walk reads its runs into the same memory, unless a long walk made it large.
    if (walk.run.rows.capacity() <= kKeptRunRows) spareRun_ = std::move(walk.run);
}

// ---- reading rows ----

int ZTSearch::getRowState(int32_t row) {
    if (!ZT_ASSERT(isValid())) return kRowNotLoaded;
    // The shape as the last change of the window left it, without the lock: a reader asks
    // before every row it reads, and the lock costs two locked instructions.
    const uint64_t shape = shape_.load(std::memory_order_acquire);
    return rowStateIn(int32_t(uint32_t(shape)), int64_t((shape >> 32) & 0x3FFFFFFFu),
                      (shape >> 62) & 1, (shape >> 63) & 1, row);
}

uint32_t ZTSearch::getRecordID(int32_t row) {
    if (!ZT_ASSERT(isValid())) return 0;
    Guard guard(this);
    const int32_t i = findRow(row);
    return i < 0 ? 0 : rows_[size_t(i)]->recordID;
}

int32_t ZTSearch::getFirstRow() {
    if (!ZT_ASSERT(isValid())) return 0;
    Guard guard(this);
    return first_;
}

int32_t ZTSearch::getLastRow() {
    if (!ZT_ASSERT(isValid())) return -1;
    Guard guard(this);
    return first_ + int32_t(rows_.size()) - 1;
}

bool ZTSearch::isComplete() {
    if (!ZT_ASSERT(isValid())) return false;
    Guard guard(this);
    return startReached_ && endReached_;
}

int32_t ZTSearch::estimateCount(int64_t rows, double span) {
    if (!(span > 0.0)) return -1;
    const double estimate = double(rows) / span;
    // Beyond the integer range the estimate says only "very many".
    const int64_t e = estimate >= double(INT32_MAX) ? INT32_MAX : int64_t(estimate);
    int64_t p = 1;
    while (p * 10 <= e) p *= 10;
    const int64_t rounded = ((p / 2) + e) / p * p;
    return int32_t(std::min<int64_t>(rounded, INT32_MAX));
}

int32_t ZTSearch::getRecordCount() {
    if (!ZT_ASSERT(isValid())) return -1;
    Guard guard(this);
    const int64_t first = first_;
    const int64_t last = first_ + int64_t(rows_.size()) - 1;
    if (startReached_ && endReached_) return int32_t(last - first + 1);
    if (!useScroll_ || minimum_ == -1.0 || maximum_ == -1.0 || last - first < 10) return -1;
    const double low = getScrollPos(int32_t(first));
    const double high = getScrollPos(int32_t(last));
    // Positions fall along a descending window: its span counts all the same.
    return estimateCount(last - first, std::fabs(high - low));
}

double ZTSearch::getScrollPos(int32_t row) {
    if (!ZT_ASSERT(useScroll_)) return -1.0;
    Guard guard(this);
    if (minimum_ == -1.0 || maximum_ == -1.0) return -1.0;
    const int32_t i = findRow(row);
    if (i < 0) return -1.0;
    if (minimum_ == maximum_) return 0.0;
    const double low = minimum_.load(), high = maximum_.load();
    const double at = (rows_[size_t(i)]->relativePosition - low) / (high - low);
    return at > 1.0 ? 1.0 : at < 0.0 ? 0.0 : at;
}

void ZTSearch::scrollTo(double fraction, int32_t rowsWanted) {
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(isQueryStarted()) || !ZT_ASSERT(useScroll_) ||
        !ZT_ASSERT(fraction >= 0.0 && fraction <= 1.0))
        return;
    {
        // The range comes from the walk that runs now; wait for it (or for its end).
        std::unique_lock<std::mutex> state(stateLock_);
        while ((minimum_.load() == -1.0 || maximum_.load() == -1.0) && active_) waitStep(state);
    }
    clearRows();
    {
        Guard guard(this);
        // Locate mode lists everything around the place scrolled to.
        if (startCode_ == kStartLocate || startCode_ == kStartAfter) sortCondition_ = false;
        const double low = minimum_.load(), high = maximum_.load();
        startValue_ = low + fraction * (high - low);
        startCode_ = 0;
        startRecord_ = 0;
    }
    if (rowsWanted > 0) makeAvailable(0, rowsWanted - 1);
}

bool ZTSearch::getRowIDs(int32_t row, int32_t to, ZTArray<uint32_t>* ids) {
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(ids != nullptr)) return false;
    Guard guard(this);
    const int32_t i = findRow(row);
    if (i < 0) return false;
    const int32_t end = std::min<int32_t>(to, int32_t(rows_.size()));
    for (int32_t k = i; k < end; ++k) ids->add(rows_[size_t(k)]->recordID, true);
    return true;
}

const char* ZTSearch::getRowValue(int32_t row) {
    if (!ZT_ASSERT(isValid())) return nullptr;
    Guard guard(this);
    // The row's own atom holds its value: a derived search's record for the row (findRow's
    // override binds one) is not needed for it.
    const int32_t i = ZTSearch::findRow(row);
    if (i < 0) return nullptr;
    ZTAtom* atom = rows_[size_t(i)];
    if (textsOnDemand_ && atom->valueID != 0) {
        // The text where the cache keeps it, when it keeps it for the database as it stands:
        // no copy into the atom, whose own text is not looked at either.
        const char* lent = lendCallerText(atom->valueID);
        if (lent != nullptr) return lent;
        if (atom->value.length == 0) readCallerText(atom);
    }
    return atom->value.text;
}

const char* ZTSearch::lendCallerText(uint32_t valueID) {
    TextCache* cache = &callerTexts_;
    const table4* rows = callerFile_->getRowTable();
    if (rows == nullptr || cache->retiredBytes() > kMostLent) return nullptr;
    const file4* f = &rows->dataFile->file;
    const uint64_t seq = file4seqLoad(f), local = callerFile_->localChanges();
    // As readThroughCache: what was kept holds only while the versions stand where they stood.
    if ((seq & 1) != 0 || seq != cache->seq || local != cache->local) return nullptr;
    uint32_t length;
    const char* text = cache->find(valueID, &length);
    if (text != nullptr) cache->lend();
    return text;
}

const ZTAtom* ZTSearch::windowAtomWithText(int32_t index) {
    ZTAtom* atom = rows_[size_t(index)];
    // A value has text: an empty one was not read yet (or did not read, and is tried again).
    if (textsOnDemand_ && atom->valueID != 0 && (atom->value.text == nullptr || !*atom->value.text))
        readCallerText(atom);
    return atom;
}

void ZTSearch::readCallerText(ZTAtom* atom) {
    // The caller's database, never the worker's: the worker may be walking on its own.
    readThroughCache(&callerTexts_, callerFile_, atom, [&] {
        ZTRec reader(callerFile_);
        return reader.readChain(atom->valueID, &atom->value);
    });
}

// ---- refresh ----

int ZTSearch::refresh(ZTRefreshInfo* info, void* arg) {
    auto* out = static_cast<ZTSearchRefreshInfo*>(arg);
    int32_t status = ZTSearchRefreshInfo::kNothing;
    if (!isValid() || info == nullptr) return 0;
    if (isActive()) {
        status = ZTSearchRefreshInfo::kRequery;
        interrupt();
    }
    file_->dispatchRefresh(info, nullptr);
    const uint32_t fileID = getFileID();
    uint32_t at =
        status == ZTSearchRefreshInfo::kRequery ? ZTRefreshInfo::kNone : info->findByID(fileID);
    if (at != ZTRefreshInfo::kNone) {
        const uint32_t last = info->findLastByID(fileID, ZTRefreshInfo::kAnyRecord, at);
        ZTArray<uint32_t> watched;
        bool anyItem = false;
        {
            Guard guard(this);
            for (ZTAtom* row : rows_) watched.add(row->typeID, false);
            if (!recordOrder_) watched.add(sortingField_, false);
            watched.add(setOrderSet_, false);
            watched.add(setMember_, false);
            // A record that starts or stops matching is found by watching what the query tests.
            for (uint32_t i = 0; i < filter_.size; ++i) {
                if (filter_.data[i]->all) anyItem = true;
                watched.add(filter_.data[i]->fieldID, false);
            }
            watched.addAll(querySets_, false);
            if (!formula_->isEmpty()) anyItem = true;
        }
        uint32_t previous = 0;
        for (uint32_t i = at; i <= last && status != ZTSearchRefreshInfo::kRequery; ++i) {
            const ZTRefreshItem* item = info->getItem(i);
            if (item == nullptr) break;
            const bool added = (item->flags & ZTRefreshItem::kAdded) != 0;
            if (anyItem || item->recordID == 0 || item->subID == 0 ||
                (item->subID != 0 && watched.find(item->subID) >= 0) || (recordOrder_ && added)) {
                status = ZTSearchRefreshInfo::kRequery;
                break;
            }
            if (item->recordID == previous) continue;
            previous = item->recordID;
            Guard guard(this);
            for (size_t k = 0; k < rows_.size(); ++k) {
                if (rows_[k]->recordID != item->recordID) continue;
                const int32_t row = first_ + int32_t(k);
                if (out) out->add(row);
                if (rowChanged(row, info)) status = ZTSearchRefreshInfo::kRepaint;
            }
        }
    }
    if (out) out->status = status;
    return status != ZTSearchRefreshInfo::kNothing;
}

// ---- the list view's callback, for now ----

void ZTListMessageQueue::post(uint32_t code, uintptr_t a, uintptr_t b) {
    bool first;
    {
        // The reader takes the queue while rows are posted: neither sleeps on this lock.
        lockBriefly(lock_);
        std::lock_guard<std::mutex> guard(lock_, std::adopt_lock);
        first = messages_.empty();
        messages_.push_back({code, a, b});
        holding_.store(true, std::memory_order_release);
    }
    // A reader waits only while the queue is empty: the rows of a batch wake it once.
    if (first) posted_.notify_all();
}

std::vector<ZTListMessage> ZTListMessageQueue::take() {
    lockBriefly(lock_);
    std::lock_guard<std::mutex> guard(lock_, std::adopt_lock);
    std::vector<ZTListMessage> out;
    out.swap(messages_);
    holding_.store(false, std::memory_order_relaxed);
    return out;
}

bool ZTListMessageQueue::waitForMessage(int milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto look = std::min<std::chrono::steady_clock::duration>(
        kWaitLook, std::chrono::milliseconds(std::max(milliseconds, 0)));
    while (!holding_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() - start >= look) break;
        pauseSpin();
    }
    if (holding_.load(std::memory_order_acquire)) return true;
    std::unique_lock<std::mutex> guard(lock_);
    return posted_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                            [this] { return !messages_.empty(); });
}

uint32_t ztListCallbackEntry(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
    if (context != nullptr) static_cast<ZTListMessageQueue*>(context)->post(code, a, b);
    return 0;
}
