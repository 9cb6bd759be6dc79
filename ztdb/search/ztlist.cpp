#include "ztdb/search/ztlist.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztassert.h"

namespace {

// The most rows a list's walk reads ahead at once: a condition that few records pass walks on
// in runs that double up to this.
constexpr size_t kListRuns = 4096;

bool sameDatabase(ZTFile* a, ZTFile* b) {
    return a != nullptr && b != nullptr && (a == b || a->getFileID() == b->getFileID());
}

}  // namespace

// ---- ZTList ----

ZTList::ZTList(ZTFile* file, const ZTSet* fields, bool threaded, int32_t margin, int32_t capacity,
               uint32_t optionWord)
    : ZTSearch(file, threaded, margin, capacity, optionWord) {
    // A page of a list is found in less time than the worker takes to wake.
    setInlineStart(true);
    setRowRuns(kListRuns, true);
    setTextsOnDemand(true);
    listFile_ = file;
    fields_.init(file, 0);
    if (fields != nullptr) {
        fields_ = *fields;
        fields_.cutAfterFixed();
    }
}

ZTList::~ZTList() {
    interrupt();  // the worker slides records_ while it adds rows
    dropRecords();
    for (ZTRecord* record : spare_) delete record;
}

void ZTList::init(ZTFile* file, const ZTSet* fields, bool threaded, int32_t margin,
                  int32_t capacity) {
    ZTSearch::init(file, threaded, margin, capacity);
    listFile_ = file;
    fields_.init(file, 0);
    if (fields != nullptr) {
        fields_ = *fields;
        fields_.cutAfterFixed();
    }
    // Records bound to the previous database must not be bound again without init.
    for (ZTRecord* record : spare_) delete record;
    spare_.clear();
    firstField_ = FirstField{};
}

void ZTList::dropRecords() {
    std::lock_guard<ZTSearch> locked(*this);
    for (ZTRecord* record : records_)
        if (record != nullptr) spare_.push_back(record);
    records_.clear();
}

void ZTList::clearRows() {
    ZTSearch::clearRows();
    dropRecords();
}

void ZTList::matchRecordsToWindow() {
    const size_t rows = size_t(windowCount());
    if (records_.size() == rows) return;
    // The window was emptied without clearRows: no record may stand beside another row.
    for (ZTRecord* record : records_)
        if (record != nullptr) spare_.push_back(record);
    records_.assign(rows, nullptr);
}

void ZTList::slideRecords(size_t n, size_t dropped, int direction) {
    // The new rows' places first, then the records of the rows pushed out at the other end
    // (which may be new rows too, when a batch is larger than the window).
    for (size_t k = 0; k < n; ++k) {
        if (direction > 0)
            records_.push_back(nullptr);
        else
            records_.push_front(nullptr);
    }
    for (size_t k = 0; k < dropped; ++k) {
        ZTRecord*& record = direction > 0 ? records_.front() : records_.back();
        if (record != nullptr) spare_.push_back(record);
        if (direction > 0)
            records_.pop_front();
        else
            records_.pop_back();
    }
}

ZTAtom* ZTList::addRow(ZTAtom* atom, int direction) {
    // Called on the worker under the lock: only pointers move here; a record leaving the window
    // waits in spare_ for findRow, on the reading thread, to bind it again.
    matchRecordsToWindow();
    const size_t before = records_.size();
    ZTAtom* next = ZTSearch::addRow(atom, direction);
    slideRecords(1, before + 1 - size_t(windowCount()), direction);
    return next;
}

void ZTList::addRows(ZTAtom* const* atoms, size_t n, int direction, std::vector<ZTAtom*>* next) {
    matchRecordsToWindow();
    const size_t before = records_.size();
    ZTSearch::addRows(atoms, n, direction, next);
    slideRecords(n, before + n - size_t(windowCount()), direction);
}

int32_t ZTList::findRow(int32_t row) {
    std::lock_guard<ZTSearch> locked(*this);
    const int32_t i = ZTSearch::findRow(row);
    if (i < 0 || size_t(i) >= records_.size()) return i;
    ZTRecord*& record = records_[size_t(i)];
    if (record == nullptr) {
        if (spare_.empty()) {
            record = new ZTRecord();
        } else {
            record = spare_.back();
            spare_.pop_back();
        }
        record->init(listFile_, &fields_, listFile_->getFieldCache(), &fileCache_);
        // A list line: the first value of each field of the structure, matched on demand.
        record->read(windowAtom(i)->recordID, true, true, false, true);
    }
    return i;
}

bool ZTList::rowChanged(int32_t row, ZTRefreshInfo* info) {
    std::lock_guard<ZTSearch> locked(*this);
    const int32_t i = ZTSearch::findRow(row);
    if (i < 0 || size_t(i) >= records_.size() || records_[size_t(i)] == nullptr) return false;
    return records_[size_t(i)]->dispatchRefresh(info, nullptr) != 0;
}

int ZTList::refresh(ZTRefreshInfo* info, void* arg) {
    auto* out = static_cast<ZTSearchRefreshInfo*>(arg);
    const int result = ZTSearch::refresh(info, arg);
    if (out != nullptr ? out->status == ZTSearchRefreshInfo::kRequery : result != 0) return result;
    // The set's own record changed (its field list, say): the columns and members may differ.
    if (info != nullptr && fields_.getID() != 0 &&
        info->findByID(getFileID(), fields_.getID()) != ZTRefreshInfo::kNone) {
        if (out != nullptr) out->status = ZTSearchRefreshInfo::kRequery;
        return 1;
    }
    return result;
}

bool ZTList::query(const char* text, uint32_t sortingField, ZTCallback callback, void* context,
                   int32_t rowsWanted, uint32_t option, const ZTArray<uint32_t>* setIDs,
                   bool useScroll, uint32_t startPosition) {
    if (!ZT_ASSERT(listFile_ != nullptr)) return false;
    const uint32_t setID = fields_.getID();
    const uint32_t firstField = setID != 0 ? firstFieldOf(setID) : 0;
    // A set deleted under the list (the trash emptied while it shows) has no members to list.
    if (setID != 0 && firstField == 0) {
        clearQuery();
        return false;
    }
    return ZTSearch::query(text, sortingField, setID, firstField, callback, context, rowsWanted,
                           option, setIDs, useScroll, startPosition);
}

uint32_t ZTList::firstFieldOf(uint32_t setID) {
    const table4* rows = listFile_->getRowTable();
    if (rows == nullptr) return listFile_->getNameLink(setID);
    const file4* f = &rows->dataFile->file;
    const uint64_t seq = file4seqLoad(f), local = listFile_->localChanges();
    FirstField& kept = firstField_;
    // Odd: a writer is amid its write, or the handle has no sequence to trust.
    if ((seq & 1) == 0 && kept.set == setID && kept.seq == seq && kept.local == local)
        return kept.field;
    const uint32_t field = listFile_->getNameLink(setID);
    const bool steady = file4seqSteady(f, seq) && listFile_->localChanges() == local;
    kept = steady ? FirstField{setID, field, seq, local} : FirstField{};
    return field;
}

bool ZTList::query(const char* text, uint32_t sortingField, const ZTSet* set, ZTCallback callback,
                   void* context, int32_t rowsWanted, uint32_t option,
                   const ZTArray<uint32_t>* setIDs, bool useScroll, uint32_t startPosition) {
    return ZTSearch::query(text, sortingField, set, callback, context, rowsWanted, option, setIDs,
                           useScroll, startPosition);
}

bool ZTList::queryResult(ZTResult* result, ZTCallback callback, void* context, int32_t rowsWanted,
                         bool useScroll, uint32_t startPosition) {
    if (!ZT_ASSERT(result != nullptr && sameDatabase(result->getFile(), listFile_))) return false;
    return ZTSearch::queryResult(result, callback, context, rowsWanted, useScroll, startPosition);
}

ZTRecord* ZTList::matchedRecord(int32_t row, uint32_t i) {
    const int32_t index = findRow(row);
    if (index < 0 || size_t(index) >= records_.size()) return nullptr;
    ZTRecord* record = records_[size_t(index)];
    record->matchValues(i, callerFilter(), windowAtomWithText(index));
    return record;
}

ZTStr* ZTList::getText(int32_t row, uint32_t i, ZTStr* out) {
    std::lock_guard<ZTSearch> locked(*this);
    ZTRecord* record = matchedRecord(row, i);
    out->assign(record != nullptr ? record->getText(i) : nullptr);
    return out;
}

ZTStr* ZTList::getValue(int32_t row, uint32_t fieldID, ZTStr* out) {
    const int column = fields_.find(fieldID);
    if (column < 0) {
        out->assign("");
        return out;
    }
    return getText(row, uint32_t(column), out);
}

ZTStr* ZTList::recordText(int32_t row, uint32_t i, ZTStr* out, bool flag, RecordText text) {
    std::lock_guard<ZTSearch> locked(*this);
    ZTRecord* record = matchedRecord(row, i);
    if (record == nullptr) {
        out->assign("");
        return out;
    }
    return (record->*text)(i, out, flag);
}

ZTStr* ZTList::getCellText(int32_t row, uint32_t i, ZTStr* out, bool formatted) {
    return recordText(row, i, out, formatted, &ZTRecord::getDisplayText);
}

ZTStr* ZTList::getChoiceText(int32_t row, uint32_t i, ZTStr* out, bool withLabels) {
    return recordText(row, i, out, withLabels, &ZTRecord::getChoiceText);
}

int ZTList::getValueKind(int32_t row, uint32_t i) {
    std::lock_guard<ZTSearch> locked(*this);
    ZTRecord* record = matchedRecord(row, i);
    return record != nullptr ? record->getValueKind(i) : 0;
}

uint32_t ZTList::getTypeID(int32_t row, uint32_t i) {
    std::lock_guard<ZTSearch> locked(*this);
    ZTRecord* record = matchedRecord(row, i);
    return record != nullptr ? record->getTypeID(i) : 0;
}

int ZTList::setActiveRecord(int32_t row, uint32_t i) {
    std::lock_guard<ZTSearch> locked(*this);
    ZTRecord* record = matchedRecord(row, i);
    return record != nullptr ? record->getSequence(i) : -1;
}

bool ZTList::getRecord(int32_t row, ZTRecord* out) {
    std::lock_guard<ZTSearch> locked(*this);
    const int32_t index = findRow(row);
    if (index < 0 || size_t(index) >= records_.size()) return false;
    ZTRecord* record = records_[size_t(index)];
    record->loadAllValues();
    const uint32_t n = record->getLoadedCount();
    if (n != 0) record->matchValues(n - 1, callerFilter(), windowAtomWithText(index));
    out->assign(*record, false);
    return true;
}

// ---- value lists ----

ZTValList::ZTValList(ZTFile* file, bool threaded, int32_t margin, int32_t capacity,
                     uint32_t optionWord)
    : ZTSearch(file, threaded, margin, capacity, optionWord) {}

uint32_t ZTValList::notify(uint32_t code, uintptr_t a, uintptr_t b) {
    const uint32_t answer = ZTSearch::notify(code, a, b);
    // The request is rounded out to tens; the list holds only the rows asked for.
    if (code == kCodeRowAdded && windowCount() >= limit_) stopWalk();
    return answer;
}

int32_t ZTValList::query(ZTFile* file, uint32_t fieldID, const char* text, int32_t n) {
    limit_ = n < 0 ? 0 : n;
    // The walk follows links to their owners: a field's name would otherwise come again for
    // every set whose field list links it.
    setOwnRowsOnly(true);
    return queryField(file, fieldID, text, 1, limit_, limit_ + 20);
}

uint32_t ZTValList::getCount() {
    if (!isValid()) return 0;
    std::lock_guard<ZTSearch> locked(*this);
    return uint32_t(windowCount());
}

uint32_t ZTValList::getID(uint32_t i) {
    if (!isValid()) return 0;
    std::lock_guard<ZTSearch> locked(*this);
    return i < uint32_t(windowCount()) ? windowAtom(int32_t(i))->recordID : 0;
}

const char* ZTValList::getVal(uint32_t i) {
    if (!isValid()) return nullptr;
    std::lock_guard<ZTSearch> locked(*this);
    return i < uint32_t(windowCount()) ? windowAtom(int32_t(i))->value.text : nullptr;
}

uint32_t ZTNameList::findID(const char* name) {
    if (name == nullptr) return 0;
    const uint32_t n = getCount();
    for (uint32_t i = 0; i < n; ++i)
        if (std::strcmp(getVal(i), name) == 0) return getID(i);
    return 0;
}

const char* ZTNameList::findName(uint32_t id) {
    const uint32_t n = getCount();
    for (uint32_t i = 0; i < n; ++i)
        if (getID(i) == id) return getVal(i);
    return nullptr;
}

void ZTSetList::maskText(uint32_t kindMask, ZTStr* out) {
    // The attributes that mark the kinds of mask bits 2, 4, 8 and 16 (46 and 106 mean nothing
    // else to the engine).
    static const uint32_t kFields[] = {ztid::kSetMarker, 46, ztid::kTrashOwner, 106};
    out->assign("");
    if ((kindMask & kAllKinds) == kAllKinds) return;
    for (int k = 0; k < 4; ++k) {
        const bool set = (kindMask & (2u << k)) != 0;
        ZTStr piece;
        // Ordinary sets lack every attribute not asked for; otherwise each one asked for is
        // required.
        if ((kindMask & kOrdinary) != 0 && !set)
            piece.format(16, "%c%lu%c%c", '(', static_cast<unsigned long>(kFields[k]), ')', '#');
        else if ((kindMask & kOrdinary) == 0 && set)
            piece.format(16, "%c%lu%c%c%c", '(', static_cast<unsigned long>(kFields[k]), ')', '-',
                         '#');
        out->insert(ZTStr::kEnd, piece.text);
    }
}

int32_t ZTSetList::query(ZTFile* file, uint32_t kindMask, int32_t n) {
    if ((kindMask & kAllKinds) == 0) {
        init(file, false, 0, 2);  // no query: an empty list
        return 0;
    }
    ZTStr text;
    maskText(kindMask, &text);
    return ZTValList::query(file, 9, text.text, n);
}

int32_t ZTFieldList::query(ZTFile* file, const char* text, int32_t n) {
    return ZTValList::query(file, 1, text, n);
}

int32_t ZTFieldList::query(ZTFile* file, const char* text, uint32_t kind, int32_t n) {
    kind_ = kind;
    return query(file, text, n);
}

// ---- ZTScan ----

bool ZTScan::SeenIDs::insert(uint32_t id) {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) {
        // Pages may take a megabyte (IDs over a range of eight million), beyond that what a
        // hash set would take for the IDs so far.
        const size_t slots = std::max(pages_.size(), page + 1);
        const size_t cost = slots * sizeof pages_[0] + (pageCount_ + 1) * kPageBytes;
        if (sparse_ || cost > kPageBudget + inserted_ * 32) {
            sparse_ = true;
            if (!others_.insert(id).second) return false;
            ++inserted_;
            return true;
        }
        if (page >= pages_.size()) pages_.resize(page + 1);
        pages_[page] = std::make_unique<uint64_t[]>(kPageBytes / 8);  // zeroed
        ++pageCount_;
    }
    const uint32_t at = id & ((1u << kPageBits) - 1);
    const uint64_t mask = uint64_t(1) << (at & 63);
    uint64_t& word = pages_[page][at >> 6];
    if (word & mask) return false;
    word |= mask;
    ++inserted_;
    return true;
}

void ZTScan::SeenIDs::clear() {
    pages_.clear();
    pageCount_ = 0;
    inserted_ = 0;
    sparse_ = false;
    others_.clear();
}

ZTScan::ZTScan(ZTFile* file, bool threaded, bool unique, bool keepIDs, uint32_t maximum)
    : ZTSearch(file, threaded, 0, windowRows(threaded)) {
    setLeanRows(true);
    unique_ = unique;
    keepIDs_ = keepIDs;
    maxRecords_ = maximum;
    setRowRuns(runLimit(maximum));
    // A scan's scroll places are its progress alone.
    setRunPlaces(true);
}

int32_t ZTScan::windowRows(bool threaded) {
    // A threaded walk slides its rows in batches of up to a quarter of the window, each under
    // one taking of the lock: a window of two rows made that a lock and a notice's allocation
    // for every row. The rows are reported as they are passed, so only the batch being
    // reported needs to stay in the window.
    return threaded ? 512 : 2;
}

size_t ZTScan::runLimit(uint32_t maximum) {
    // A scan passes its whole result: its rows are read ahead in runs as long as memory allows
    // (some 60 bytes a row), or a little beyond the maximum. Each run reads the stretch of the
    // row table its rows lie in, mostly the whole table: a result of a million rows is read in
    // one run rather than four sweeps of the table.
    constexpr size_t kMost = size_t(1) << 20;
    return maximum == kNoMaximum ? kMost : std::clamp<size_t>(size_t(maximum) * 2, 64, kMost);
}

ZTScan::~ZTScan() {
    interrupt();  // the worker reports through this object's notify
}

void ZTScan::init(ZTFile* file, bool threaded, bool unique, bool keepIDs, uint32_t maximum) {
    ZTSearch::init(file, threaded, 0, windowRows(threaded));
    std::lock_guard<ZTSearch> locked(*this);
    unique_ = unique;
    keepIDs_ = keepIDs;
    maxRecords_ = maximum;
    setRowRuns(runLimit(maximum));
}

void ZTScan::recordAction(uint32_t) {}

void ZTScan::restart() {
    interrupt();
    std::lock_guard<ZTSearch> locked(*this);
    count_ = 0;
    pending_ = 0;
    progress_ = 0;
    ended_ = false;
    ids_.clear();
    seen_.clear();
}

bool ZTScan::query(const char* text, uint32_t sortingField, uint32_t setMember,
                   uint32_t setFirstField, ZTCallback callback, void* context, uint32_t option,
                   const ZTArray<uint32_t>* setIDs, uint32_t scrollMode, uint32_t startPosition) {
    restart();
    return ZTSearch::query(text, sortingField, setMember, setFirstField, callback, context,
                           0x7FFFFFFF, option, setIDs, scrollMode == 1, startPosition);
}

bool ZTScan::query(const char* text, uint32_t sortingField, const ZTSet* set, ZTCallback callback,
                   void* context, uint32_t option, const ZTArray<uint32_t>* setIDs,
                   uint32_t scrollMode, uint32_t startPosition) {
    restart();
    return ZTSearch::query(text, sortingField, set, callback, context, 0x7FFFFFFF, option, setIDs,
                           scrollMode == 1, startPosition);
}

bool ZTScan::queryResult(ZTResult* result, ZTCallback callback, void* context, uint32_t scrollMode,
                         uint32_t startPosition) {
    if (!ZT_ASSERT(result != nullptr && sameDatabase(result->getFile(), getFile()))) return false;
    restart();
    return ZTSearch::queryResult(result, callback, context, 0x7FFFFFFF, scrollMode == 1,
                                 startPosition);
}

uint32_t ZTScan::reportPending() {
    uint32_t record, progress;
    {
        std::lock_guard<ZTSearch> locked(*this);
        record = pending_;
        progress = progress_;
        pending_ = 0;
    }
    return report(record, progress);
}

uint32_t ZTScan::report(uint32_t record, uint32_t progress) {
    recordAction(record);
    return ZTSearch::notify(kZTCodeScanned, record, progress);
}

uint32_t ZTScan::notify(uint32_t code, uintptr_t a, uintptr_t b) {
    if (code == kCodeFinished) return ZTSearch::notify(code, a, b);
    if (code == kCodeEndReached) return takeRow(code, 0);
    if (code != kCodeRowAdded) return 0;
    // Rows told of together are taken one by one, in row order.
    uint32_t answer = 0;
    for (int64_t row = int32_t(intptr_t(a)); row <= int32_t(intptr_t(b)); ++row) {
        answer = takeRow(code, int32_t(row));
        // count_ changes only on the walking thread, this one.
        if (answer == kZTAnswerStop || count_ == maxRecords_) break;
    }
    return answer;
}

uint32_t ZTScan::takeRow(uint32_t code, int32_t row) {
    uint32_t record = 0, reported = 0, progress = 0;
    {
        std::lock_guard<ZTSearch> locked(*this);
        // Rows of a batch slid in before a stop or the maximum came are not taken.
        if (ended_) return 0;
        if (code == kCodeRowAdded) {
            const int32_t i = windowIndex(row);
            record = i < 0 ? 0 : windowAtom(i)->recordID;
        }
        // Without unique every row is a report of its own, also a record's next value met at
        // once; with unique such a row is skipped below.
        if (pending_ != 0 && (pending_ != record || !unique_)) {
            reported = pending_;
            progress = progress_;
            pending_ = 0;
        }
    }
    uint32_t answer = 0;
    if (reported != 0) answer = report(reported, progress);
    if (code != kCodeRowAdded || record == 0) return answer;

    bool reachedMaximum;
    {
        std::lock_guard<ZTSearch> locked(*this);
        // A stop asked by the callback reports no more: the row that came with it is not taken.
        if (answer == kZTAnswerStop) {
            ended_ = true;
            return answer;
        }
        if (unique_ && !seen_.insert(record)) return answer;
        ++count_;
        pending_ = record;
        if (usesScroll()) {
            const double at = getScrollPos(row);
            progress_ = at > 0.0 ? uint32_t(at * 100.0) : 0;
        } else {
            progress_ = count_;
        }
        if (unique_ || keepIDs_) {
            // Doubling: the array's own step of 10 would copy a whole result over and over.
            if (ids_.size == ids_.capacity) ids_.grow(std::max<uint32_t>(ids_.capacity, 64));
            ids_.add(record, true);
        }
        reachedMaximum = count_ == maxRecords_;
        if (reachedMaximum) ended_ = true;
    }
    if (reachedMaximum) {
        // The walk ends here without reaching the end: the last record is reported now.
        stopWalk();
        answer = reportPending();
    }
    return answer;
}

uint32_t ZTScan::getIDs(ZTArray<uint32_t>* out) {
    if (!ZT_ASSERT(keepIDs_) || out == nullptr) return 0;
    std::lock_guard<ZTSearch> locked(*this);
    out->copyFrom(ids_);
    return out->size;
}

uint32_t ZTScan::getCount() {
    std::lock_guard<ZTSearch> locked(*this);
    return count_;
}

// ---- ZTBrowse ----

ZTBrowse::ZTBrowse(ZTFile* file, bool threaded) : ZTThread(file, threaded) {}

ZTBrowse::~ZTBrowse() {
    waitForEnd();  // the thread may still read the list
}

bool ZTBrowse::start(const ZTArray<uint32_t>& ids, ZTCallback callback, void* context,
                     uint32_t progressMode) {
    if (!ZT_ASSERT(getThreadFile() != nullptr)) return false;
    waitForEnd();  // a running browse still reads the list being replaced
    ids_.copyFrom(ids);
    progressMode_ = progressMode;
    return ZTThread::start(callback, context);
}

bool ZTBrowse::runHere(const ZTArray<uint32_t>& ids, ZTCallback callback, void* context,
                       uint32_t progressMode) {
    if (!ZT_ASSERT(getThreadFile() != nullptr)) return false;
    waitForEnd();
    ids_.copyFrom(ids);
    progressMode_ = progressMode;
    return ZTThread::runHere(callback, context);
}

void ZTBrowse::run() {
    const uint32_t count = ids_.size;
    for (uint32_t i = 0; i < count && isRunning(); ++i) {
        if (!hasCallback()) continue;
        const uint64_t progress = progressMode_ == kProgressPercent ? uint64_t(i) * 100 / count : i;
        notify(kZTCodeBrowsed, ids_.data[i], uintptr_t(progress));
    }
}
