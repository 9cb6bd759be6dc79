#pragma once
// ZTSearch: one query over one database, with a window of result rows in sort order that is
// filled on demand, on a worker thread of its own (threaded) or inline. A view asks for a range
// of rows (makeAvailable); the search widens it, and the walk goes over the sort field's values
// in the value index, forward from the window's last row and backward from its first, testing
// each record against the query and sliding accepted rows into the window. Row numbers are
// relative to where the walk started: rows found backward get numbers below the first forward
// row, so the first row number may become negative.
//
// Query text: "(" field ")" opens a condition on that field, running to the next such group;
// text before the first group gives no condition. The part after the first '=' is a formula
// that a record must make a non-zero integer. Between '"' quotes, '=' and "(n)" are plain text.
//
// Locate mode (start code kStartLocate): the walk goes to the first row that passes every test,
// and from there on lists the rows on either side of it without the sort field's own condition
// and bound; every other test (other conditions, the set, the query sets, the formula) still
// holds.
//
// Threads: a threaded search works on a private duplicate of the caller's database; a database
// that cannot be duplicated (held exclusive) is searched inline on the caller's file instead.
// Its worker thread is made at the first walk and sleeps between walks until the search goes.
// A threaded walk slides the rows it accepts into the window in batches (of 16, 32, 64 ... rows,
// never more than the request still needs nor a quarter of the window), each under one taking
// of the lock and told of in one notice (kCodeRowAdded with the batch's lowest and highest row
// numbers; an unthreaded walk tells of each row alone).
// The window, its counters and end flags are guarded by the search's lock (lock/unlock, taken
// only when threaded; re-entrant); the running flag and the requested range are atomics. The
// callback runs on the worker thread (or, for the first rows of a walk a list takes inline, on
// the caller's: setInlineStart), outside the lock. Waits never spin: they sleep on a
// condition variable, or call the wait hook (a user interface that keeps its events served).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/jobs/ztthread.h"
#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/util/ztwindow.h"
#include "ztdb/values/ztfilter.h"

class ZTResult;
class ZTSearchFormula;
class ZTSet;

// Filled by a list's refresh for its view: the changed rows and what to do.
struct ZTSearchRefreshInfo {
    static constexpr int32_t kNothing = 0;
    static constexpr int32_t kRepaint = 1;  // repaint the rows from low to high
    static constexpr int32_t kRequery = 2;  // start the query again

    int32_t low = INT32_MAX;
    int32_t high = INT32_MIN;
    int32_t status = kNothing;

    // Widens the range to include the row.
    void add(int32_t row) {
        if (row < low) low = row;
        if (row > high) high = row;
    }
};

// A derived search whose overrides the worker calls (addRow, notify) interrupts the worker first
// in its own destructor: the worker may still be inside them.
class ZTSearch : public ZTRefreshedBaseClass {
  public:
    // Callback codes.
    static constexpr uint32_t kCodeRowAdded = 11;    // first row, last row added together
    static constexpr uint32_t kCodeEndReached = 12;  // 0, 0
    static constexpr uint32_t kCodeStartReached = 13;
    static constexpr uint32_t kCodeEmpty = 14;
    static constexpr uint32_t kCodeFinished = 15;     // the search, 0; -2 deletes the search
    static constexpr uint32_t kCodeBoundPassed = 16;  // -1 ends the direction
    // Start positions: a record ID (1 .. kStartCodes - 1) or one of these codes.
    static constexpr uint32_t kStartCodes = 0xFC05FC00u;
    static constexpr int32_t kStartLocate = -1;        // at the first match, then everything around
    static constexpr int32_t kStartOtherEnd = -2;      // from the far end of the sort order
    static constexpr int32_t kStartRecord = -3;        // at the start record
    static constexpr int32_t kStartAfter = -4;         // after the start record, then locate
    static constexpr int32_t kStartRecordLocate = -5;  // at the start record, then locate
    // Row states.
    static constexpr int kRowNotLoaded = 0;
    static constexpr int kRowInWindow = 1;
    static constexpr int kRowBeyondEnd = 2;

    // The fifth argument is the caller's option word, kept and readable (no effect here).
    ZTSearch(ZTFile* file, bool threaded, int32_t margin, int32_t capacity,
             uint32_t optionWord = 0);
    ~ZTSearch() override;
    ZTSearch(const ZTSearch&) = delete;
    ZTSearch& operator=(const ZTSearch&) = delete;

    // ---- virtual operations, in slot order ----

    // Hands an accepted notice to the search (through dispatchRefresh); arg is a
    // ZTSearchRefreshInfo * or null. Non-zero when the rows are affected: status kRequery
    // (the query must be started again) or kRepaint (only the rows in the range changed).
    int refresh(ZTRefreshInfo* info, void* arg) override;
    // clearRows, then no query.
    virtual void clearQuery();
    // Stops the worker and empties the window (same query).
    virtual void clearRows();
    // Calls the callback with the context (0 without one); -1 clears the running flag.
    virtual uint32_t notify(uint32_t code, uintptr_t a, uintptr_t b);
    // Slides the accepted atom into the window (direction +1 appends, -1 inserts at the front)
    // and returns the atom for the next step: a new one while the window is below its capacity,
    // else the one dropped at the other end; the walk makes it fresh before it uses it. Called
    // under the lock.
    virtual ZTAtom* addRow(ZTAtom* atom, int direction);
    // Slides n accepted atoms into the window in their order, as addRow does each, and appends
    // the atoms it returns to next. The walk slides its batches in here, so a derived search
    // that keeps rows beside the window's overrides this as well as addRow. Under the lock.
    virtual void addRows(ZTAtom* const* atoms, size_t n, int direction, std::vector<ZTAtom*>* next);
    // The window index of the row, -1 when it is not in the window. Under the lock.
    virtual int32_t findRow(int32_t row);
    // A notice touched a shown row whose sort value and conditions did not change: whether
    // the row reacted. The base does not.
    virtual bool rowChanged(int32_t row, ZTRefreshInfo* info);
    // Rebinds the search: no query, a private duplicate when threaded (the caller's file when
    // not, or when no duplicate can be had), capacity at least 2, direction ascending.
    virtual void init(ZTFile* file, bool threaded, int32_t margin, int32_t capacity);

    // ---- queries ----

    // Starts a query: sorted by sortingField (0: the set's first field; ztid::kRecordOrder: record
    // order), restricted to the members of setMember (0: the whole database; its first field
    // read from the database when setFirstField is 0), to records of at least one of setIDs
    // (when given), and to the conditions of text. rowsWanted > 0 makes that many rows
    // available at once. False when the query cannot be started (no file, neither a sort field
    // nor a set, a set without a first field).
    [[nodiscard]] bool query(const char* text, uint32_t sortingField, uint32_t setMember,
                             uint32_t setFirstField, ZTCallback callback, void* context,
                             int32_t rowsWanted, uint32_t option, const ZTArray<uint32_t>* setIDs,
                             bool useScroll, uint32_t startPosition);
    // The same with the set's ID and first entry.
    [[nodiscard]] bool query(const char* text, uint32_t sortingField, const ZTSet* set,
                             ZTCallback callback, void* context, int32_t rowsWanted,
                             uint32_t option, const ZTArray<uint32_t>* setIDs, bool useScroll,
                             uint32_t startPosition);
    // The query of a result of the same database.
    [[nodiscard]] bool queryResult(ZTResult* result, ZTCallback callback, void* context,
                                   int32_t rowsWanted, bool useScroll, uint32_t startPosition);
    // An unthreaded search of one field's values (a text without '(' is a condition on that
    // field); the number of rows in the window.
    int32_t queryField(ZTFile* file, uint32_t fieldID, const char* text, uint32_t option,
                       int32_t rowsWanted, int32_t capacity);

    // Makes rows first .. last available (widened by the margin and rounded out): 0 when
    // nothing had to be started, 1 when the rows were fetched inline or a worker was started.
    int makeAvailable(int32_t first, int32_t last);
    // Stops the worker and waits until it has ended.
    void interrupt();
    // Each clears the query.
    void setDescending(bool descending);
    void setReseek(bool reseek);
    bool isDescending() const { return direction_ < 0; }

    // Kept and readable; no effect here.
    void setOption(bool flag) { optionFlag_ = flag; }
    bool getOption() const { return optionFlag_; }
    uint32_t getOptionWord() const { return optionWord_; }

    // ---- reading rows (each under the lock but getRowState) ----

    // kRowInWindow, kRowNotLoaded, or kRowBeyondEnd for a row past an end already reached: as
    // the window stood after its last change (a batch slid in whole, never half).
    int getRowState(int32_t row);
    // 0 when the row is not in the window.
    uint32_t getRecordID(int32_t row);
    int32_t getFirstRow();
    // first + count - 1.
    int32_t getLastRow();
    bool isComplete();
    // The rows when complete; otherwise an estimate (scroll mode, at least 10 rows seen)
    // rounded to one significant digit; -1 when none is known.
    int32_t getRecordCount();
    // The row's place in the result's range of sort values, 0.0 to 1.0; -1.0 while the range is
    // not known or the row is not in the window. Scroll mode only.
    double getScrollPos(int32_t row);
    // Starts a walk again at that place of the range of sort values. Scroll mode only.
    void scrollTo(double fraction, int32_t rowsWanted = 0);
    // Appends the record IDs of the window rows from the row up to but excluding window index
    // min(to, count); false when the row is not in the window.
    bool getRowIDs(int32_t row, int32_t to, ZTArray<uint32_t>* ids);
    // The row's value text; null when the row is not in the window. Valid while the row stays
    // (and, should the text come from the search's cache of texts, until the window is next
    // emptied).
    const char* getRowValue(int32_t row);

    // Brings the search's own result description up to date and copies it out.
    void getResult(ZTResult* out);

    ZTFile* getFile() const { return file_; }
    bool isValid() const { return file_ != nullptr; }
    bool isQueryStarted() const { return sortingField_ != 0; }
    bool isThreaded() const { return threaded_; }
    // Threaded and working on a private duplicate of the caller's database.
    bool ownsFile() const { return ownsFile_; }
    bool isRunning() const { return running_.load(); }
    // A walk is under way (or asked for) on the worker thread, or on the caller's (setInlineStart).
    bool isActive();
    uint32_t getSortingField() const { return sortingField_; }
    bool isRecordOrder() const { return recordOrder_; }
    uint32_t getSetMember() const { return setMember_; }
    uint32_t getSetOrderSet() const { return setOrderSet_; }
    bool usesScroll() const { return useScroll_; }
    // The record of the first row accepted since the window was last emptied (0 none).
    uint32_t getFirstRecordSeen();
    // The value rows the walks have judged since the query started.
    uint64_t getRowsExamined() const { return rowsExamined_.load(); }

    // Whether the query's rows can be counted from the value index alone, each judged by its
    // entry's key as the walk would judge the row: a walk in value order over the set's
    // membership rows or the sort field's values, with no condition but one on the sort field
    // that its keys decide, and no formula, query sets or query option.
    bool countsFromIndex() const;
    // The query's rows (every row the walk would accept, a record listed twice counted twice)
    // counted from the value index: -1 when countsFromIndex says no or the index could not be
    // read. progress as ZTKeyCount's; *stopped tells that it stopped the count early.
    [[nodiscard]] int64_t countFromIndex(const std::function<bool(double)>& progress,
                                         bool* stopped);

    // The search's lock (threaded searches only; re-entrant).
    void lock();
    void unlock();
    // What waits call instead of sleeping on their condition variable (null: sleep).
    void setWaitHook(ZTLockWaitHook hook, void* context);

    // The window arithmetic: the rows a request for first .. last asks for (rounded out to
    // multiples of max(10, margin) plus the margin, as much of it as a window of capacity holds).
    static void requestedRange(int64_t first, int64_t last, int32_t margin, int32_t capacity,
                               int64_t* reqFirst, int64_t* reqLast);
    // The row count estimate from a span of rows and of scroll positions; -1 when none.
    static int32_t estimateCount(int64_t rows, double span);

  protected:
    // Unlocked helpers for callers that hold the lock.
    int32_t windowCount() const { return int32_t(rows_.size()); }
    ZTAtom* windowAtom(int32_t index) const { return rows_[size_t(index)]; }
    int32_t firstRowNumber() const { return first_; }
    int rowState(int64_t row) const;
    static int rowStateIn(int64_t first, int64_t count, bool startReached, bool endReached,
                          int64_t row);
    int32_t windowIndex(int64_t row) const;
    // The filter bound to the caller's file (the worker's is bound to the search's file).
    ZTFilter* callerFilter() { return &callerFilter_; }
    ZTFile* callerFile() const { return callerFile_; }
    bool isFilterField(uint32_t fieldID) const;
    // The stop request of scans: the walk ends after the current row.
    void stopWalk() { running_.store(false); }
    // Rows that carry only what a scan reads (record, key, place): no value text unless a
    // condition on the sort field must test it. Each value text otherwise costs a read of the
    // dictionary. (No row of a value-order walk carries a link target.)
    void setLeanRows(bool lean) { leanRows_ = lean; }
    // Each value row once: a link followed to an owner of the sort field is passed over, as the
    // walk meets that owner itself (value lists follow links).
    void setOwnRowsOnly(bool own) { ownRowsOnly_ = own; }
    // Walks in value order that follow no links and keep no place for a scroll bar read their
    // rows ahead, up to `limit` at a time, while nothing is written meanwhile (ZTRec::readRun):
    // a walk over a whole result reads the row table in its order rather than at random.
    // 0: row by row. sized: a walk's first run holds the rows its request still wants (a
    // list's page and margin), each next one twice as many, read through the block buffer;
    // a list reads its few hundred rows ahead as one run, not a step each.
    void setRowRuns(size_t limit, bool sized = false) {
        rowRuns_ = limit;
        sizedRuns_ = sized;
    }
    // A walk whose scroll places only tell how far it has come (a scan's progress) reads its
    // runs all the same: each row of a run takes a place drawn between the places of the row
    // the run starts from and of its last row, where a step row by row reads each row's own.
    // The seeks that learn the range read their places as ever.
    void setRunPlaces(bool on) { runPlaces_ = on; }
    // A threaded search whose caller may take the first rows of a walk on its own thread:
    // makeAvailable walks the rows asked for itself (up to kInlineRows rows judged) and leaves
    // their margins to the worker, which walks them after the answer, or goes on from there
    // when the rows were not met by then. Rows met that way cost no hand-over between the
    // threads; their callbacks run on the caller's thread, inside makeAvailable (and query), as
    // an unthreaded search's do. The worker takes the margins up a moment after the answer
    // (kMarginDelay); until then a stop or a new query drops them, and so does a request for
    // rows beyond the window, which this thread then walks.
    // A walk that meets the end of its rows walks its margins here too (a small result is
    // complete at once).
    void setInlineStart(bool on) { inlineStart_ = on; }
    // Rows a walk accepts carry no value text; a row's text is read on the caller's database when
    // it is asked for (windowAtomWithText, getRowValue). A list shows its rows through their
    // records: a text read for every row of its margins costs a dictionary read each, most of
    // them for rows never shown.
    void setTextsOnDemand(bool on) { textsOnDemand_ = on; }
    // The window's atom at the index, its value text read when the walk left it without.
    // Under the lock, on the caller's thread.
    const ZTAtom* windowAtomWithText(int32_t index);

  private:
    struct Walk;

    void run();
    // Wakes the worker for the walk asked for; marginsOnly: the rows asked for are there, and
    // the worker waits kMarginDelay before it walks.
    bool startWorker(bool marginsOnly = false);
    static constexpr std::chrono::microseconds kMarginDelay{1000};
    static constexpr std::chrono::microseconds kMarginLinger{10000};
    // The worker's wait before it takes up margins (under stateLock_): false when they were
    // dropped meanwhile.
    bool awaitMarginDelay(std::unique_lock<std::mutex>& lock);
    // Takes back a margins-only walk the worker has not taken up yet; whether it did.
    bool dropPendingMargins();
    // The start of a walk on the caller's thread (setInlineStart) over the rows first .. last
    // asked for: 1 when that served the whole request with its margins (or the search deleted
    // itself), kMarginsLeft when only the margins are left to the worker, -1 when the worker
    // must walk the rest.
    int walkInline(int64_t first, int64_t last);
    static constexpr int kMarginsLeft = -2;
    // The walk goes on: not stopped, and within the rows an inline start may judge.
    bool walking() const;
    void workerLoop();
    // One walk and what it owes after; false when the search deleted itself.
    bool workerBody();
    void stopWorker();
    void fetch(int d);
    int position(ZTAtom* atom, int d, int w, Walk* walk);
    int seek(ZTAtom* atom, int x);
    int reseekAfter(ZTAtom* atom);
    // 0 accepted, 1 rejected, 2 the direction is finished. runKey: the row's key when the
    // walk took it from a run (the table does not stand on it); keyInRange: the run's bound
    // found that key inside the sort condition's range. A row between the runs of keys the
    // sort condition can match moves the atom on to the next run: the verdict is for the row
    // it then stands on.
    int judge(ZTAtom* atom, int w, const char* runKey, bool keyInRange);
    // judge's work where the sort field's own condition applies.
    int judgeBySortCondition(ZTAtom* atom, int w, const char* runKey, bool keyInRange);
    // Moves the atom to the first value at key or beyond it in direction w: 0 moved, 1 the seek
    // did not get there (the atom stays), 2 no value there.
    int jumpTo(ZTAtom* atom, const char* key, int w);
    const char* keyOfRow(ZTAtom* atom, char* made);
    // The next row of a value-order walk from the atom's (0, or -1 at the end).
    int stepValue(ZTAtom* atom, int w, Walk* walk);
    bool passesTests(ZTAtom* atom, bool withSortCondition);
    // What the query's conditions ask of each row, worked out once per query (query) rather
    // than looked up for every row the walk judges.
    void noteConditions();
    // Whether the condition must read the row's record (the row's own key decides the others).
    bool readsRecord(const CFilterElem* elem, bool withSortCondition) const;
    // The record passes the conditions from index first on that read it.
    bool recordPassesFrom(uint32_t first, uint32_t record, bool withSortCondition);
    // *atom becomes the accepted row `last` to walk on from.
    void copyRow(ZTAtom* atom, const ZTAtom& last) const;
    // The bound of a short run (ZTRunBound) of a walk with a condition on its sort field:
    // a key outside the condition's run of keys, in the walk's direction, is the last the run
    // takes. The walk judges that row as always (a jump, or the end).
    // It counts the keys it was asked about and how many of the first ones it found inside the
    // range, for judge.
    struct RunLimit {
        ZTSearch* search;
        int step;
        ZTFilter::RunEnd run;
        size_t asked = 0, inRange = 0;
        static bool passed(const char* key, void* context);
    };
    bool requestSatisfied(int d) const;
    int64_t rowsStillWanted(int d) const;
    bool publish(int d, Walk* walk);
    // The most rows a threaded walk slides into the window at once.
    static constexpr int32_t kMaxBatch = 128;
    static constexpr size_t kFirstBatch = 16;
    // The rows the caller's thread judges at most before it hands a walk to the worker: a few
    // hundred microseconds.
    static constexpr uint64_t kInlineRows = 1024;
    void parseConditions(const char* text);
    bool formulaAccepts(uint32_t recordID);
    // The row's value text through the search's text cache (walks that keep texts).
    void loadRowText(ZTAtom* atom);
    // The same for windowAtomWithText: through the caller's cache, on the caller's database.
    void readCallerText(ZTAtom* atom);
    // The caller's cache's text of the value number, lent (valid until the window is next
    // emptied); null when the cache does not hold it now or lends no more.
    const char* lendCallerText(uint32_t valueID);
    void clearWindow();
    // Stores the window's shape for getRowState (under the lock, after each change).
    void noteShape();
    // The window's atoms go to the pool (under the lock).
    void freeAtoms();
    // An atom from the pool, or a new one (under the lock). The walk makes it fresh for itself
    // (fetch) before it uses it.
    ZTAtom* takeAtom();
    // addRow's work, shared with addRows.
    ZTAtom* slideIn(ZTAtom* atom, int direction);
    // Gives the atoms back to the pool; takes the lock.
    void poolAtoms(std::vector<ZTAtom*>* atoms);
    void waitUntilIdle();
    bool onWorkerThread();
    void waitStep(std::unique_lock<std::mutex>& lock);
    uint8_t atomMode() const;
    // The own result description.
    void resultMake();
    void resultFree();
    void resultReset();
    void resultSetQuery(const char* text, uint32_t sortingField, uint32_t setMember,
                        uint32_t setFirstField, bool option, const ZTArray<uint32_t>* setIDs);
    void resultDropList();

    // Database.
    ZTFile* file_ = nullptr;        // the search's file: a private duplicate when owned
    ZTFile* callerFile_ = nullptr;  // the caller's file
    bool ownsFile_ = false;
    uint32_t optionWord_ = 0;
    bool optionFlag_ = false;

    // Query.
    uint32_t sortingField_ = 0;   // effective; 0 no query
    uint32_t setMember_ = 0;      // the set the records must belong to; 0 none
    uint32_t setFirstField_ = 0;  // that set's first field
    // setMember_ when the walk sorts by the set's first field: it then walks the set's
    // membership rows instead of the field's values. 0 otherwise.
    uint32_t setOrderSet_ = 0;
    uint32_t option_ = 0;  // non-zero: the walk takes a link row as its owner (follow)
    ZTArray<uint32_t> querySets_;
    ZTFilter filter_;                           // bound to file_
    ZTFilter callerFilter_;                     // bound to callerFile_
    std::unique_ptr<ZTSearchFormula> formula_;  // the formula condition
    ZTStr queryText_;
    bool recordOrder_ = false;    // sorted by ztid::kRecordOrder: the walk goes by record ID
    bool reseek_ = false;         // each forward step seeks past the value again (setReseek)
    bool leanRows_ = false;       // rows keep keys only (setLeanRows)
    bool ownRowsOnly_ = false;    // a followed link counts only where its owner is not listed
    size_t rowRuns_ = 0;          // rows read ahead at most (setRowRuns); 0 none
    bool runPlaces_ = false;      // scroll places drawn along runs (setRunPlaces)
    bool sizedRuns_ = false;      // runs sized to the request, read through the buffer
    bool inlineStart_ = false;    // setInlineStart
    bool textsOnDemand_ = false;  // setTextsOnDemand
    // Set by noteConditions: the sort field has a condition; its keys decide it; its range
    // does (ZTFilter::rangeDecides); a row needs more than its sort key to pass (a set
    // member's, another field's or a word that other values break, query sets, a formula).
    bool sortConditioned_ = false;
    bool sortKeyDecides_ = false;
    bool sortRangeDecides_ = false;
    bool testsBeyondSortKey_ = true;
    ZTResult* result_ = nullptr;  // owned

    // Value texts by value number, kept from walk to walk of the worker: a list shows the same
    // rows again and again, and each text costs a read of the dictionary. They hold while the
    // change sequence and this handle's writes stand where they stood when they were read (any
    // write of any process moves one of them); read while a writer is amid its write, nothing
    // is kept.
    // The texts lie end to end in chunks that never move, found through a table of open
    // addressing: the reader looks up every row it reads, and a hash map's look-up costs a
    // division and a node. A text may be lent (find, then lend): the chunks holding lent texts
    // outlive a clearing of the cache, retired, until dropRetired.
    class TextCache {
      public:
        // Past this (the texts and some 32 bytes each), the cache starts again.
        static constexpr size_t kMostBytes = size_t(1) << 20;
        uint64_t seq = 1, local = 0;  // an odd sequence: nothing is held

        void clear();
        // The kept text of the value number and its length; null when none is kept.
        const char* find(uint32_t valueID, uint32_t* length) const;
        // Copies the kept text of the value number into out: false when none is kept.
        bool fill(uint32_t valueID, ZTStr* out) const;
        // Keeps the text of the value number (not 0), unless one is kept already.
        void keep(uint32_t valueID, const char* text, uint32_t length);
        // A text found is held by someone until dropRetired: clear keeps the chunks.
        void lend() { lent_ = true; }
        size_t retiredBytes() const { return retiredBytes_; }
        void dropRetired();

      private:
        struct Slot {
            uint32_t valueID = 0;  // 0: empty
            uint32_t length = 0;
            const char* text = nullptr;
        };
        // The slot of the value number, or the empty one where it would go.
        size_t slotOf(uint32_t valueID) const;
        void grow();

        std::vector<Slot> slots_;  // a power of two of them, at most half in use
        int shift_ = 64;           // 64 - log2 of their number
        size_t count_ = 0;
        size_t bytes_ = 0;  // the texts' lengths and 32 bytes each, against kMostBytes
        struct Chunk {
            std::unique_ptr<char[]> bytes;
            size_t size = 0;
        };
        std::vector<Chunk> chunks_;  // the last one is filled
        size_t used_ = 0;            // of the last chunk
        std::vector<Chunk> retired_;
        size_t retiredBytes_ = 0;
        bool lent_ = false;  // a text was lent since the cache last started
    };
    TextCache texts_;
    // The same for the texts read on demand on the caller's thread (setTextsOnDemand), under
    // the lock. getRowValue lends its texts, while the chunks retired since the window was last
    // emptied stay below kMostLent (a window left open through many writes copies them instead).
    TextCache callerTexts_;
    static constexpr size_t kMostLent = size_t(4) << 20;
    // The atom's value text from the cache, or read (read()) and kept while file's versions
    // hold.
    template <typename Read>
    static void readThroughCache(TextCache* cache, ZTFile* file, ZTAtom* atom, Read read);
    // Its miss: the text read, and kept when the versions loaded before the read still hold.
    template <typename Read>
    static void readAndKeep(TextCache* cache, ZTFile* file, ZTAtom* atom, uint64_t seq,
                            uint64_t local, Read read);
    // The run of sort keys the walk's last placed key lay in (judge): keys met after it in
    // the walk's direction are in range up to its end. Only the walking thread touches it;
    // each positioning forgets it.
    ZTFilter::RunEnd sortRun_;
    // The memory of the last walk's run of rows (setRowRuns), for the next walk's; only the
    // walking thread touches it.
    ZTRowRun spareRun_;
    static constexpr size_t kKeptRunRows = size_t(1) << 14;

    // Window.
    ZTWindow<ZTAtom*> rows_;         // owned; a walk backward adds rows at the front
    std::vector<ZTAtom*> atomPool_;  // owned: atoms of earlier windows, for the next rows
    int32_t first_ = 0;              // the row number of the window's first row
    int32_t capacity_ = 2;
    int32_t margin_ = 0;
    // first_, the rows' count and the end flags packed (first_ in the low 32 bits, the count in
    // the next 30, which no window reaches as each row's atom takes most of a kilobyte, the
    // flags in the top two), stored by noteShape after each change under the lock:
    // getRowState reads them without it.
    std::atomic<uint64_t> shape_{0};
    std::atomic<int64_t> reqFirst_{0};  // the rows asked for (makeAvailable)
    std::atomic<int64_t> reqLast_{-1};
    bool startReached_ = false;
    bool endReached_ = false;

    // Position.
    int direction_ = 1;       // 1 ascending, -1 descending
    bool useScroll_ = false;  // rows carry a relative place, for a scroll bar
    // The range of sort values (-1.0 unknown); atomics so that scrollTo can wait for them.
    std::atomic<double> minimum_{-1.0};
    std::atomic<double> maximum_{-1.0};
    double startValue_ = -1.0;   // the relative place scrollTo asked to start at; -1.0 none
    int32_t startCode_ = 0;      // where the next walk starts (kStart*); 0 the first row
    uint32_t startRecord_ = 0;   // where kStartRecord, kStartAfter, kStartRecordLocate start
    bool sortCondition_ = true;  // the sort field's own condition and bound apply
    uint32_t firstSeen_ = 0;     // the first record the walk accepted (getFirstRecordSeen)
    std::atomic<uint64_t> rowsExamined_{0};
    // While the caller's thread walks (walkInline): the rows examined at which it stops; 0 none.
    std::atomic<uint64_t> walkEnd_{0};
    bool inlineHasRows_ = false;  // the inline walk accepted a row, or began beside some

    // Worker.
    bool threaded_ = false;
    std::atomic<bool> running_{false};
    ZTCallback callback_ = nullptr;
    void* context_ = nullptr;
    // Re-entrant; a thread that finds it taken tries again for a few microseconds before it
    // sleeps. Both sides hold it for moments (a row read, a batch slid in), and a sleeper costs
    // a system call on either side to wake.
    // Its word: 0 free, 1 taken, 2 taken with a sleeper to wake. Readers take it for every row
    // they read: taking a free one costs one exchange, where a mutex's calls cost several times
    // that.
    // The free case is inline: it is taken for every row a reader reads.
    class CriticalSection {
      public:
        void lock() {
            const std::thread::id me = std::this_thread::get_id();
            // Only this thread stores its own ID here, so a relaxed read that finds it is sure.
            if (owner_.load(std::memory_order_relaxed) == me) {
                ++depth_;
                return;
            }
            int seen = 0;
            if (!word_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) wait();
            owner_.store(me, std::memory_order_relaxed);
            depth_ = 1;
        }
        void unlock() {
            if (--depth_ != 0) return;
            owner_.store(std::thread::id(), std::memory_order_relaxed);
            if (word_.exchange(0, std::memory_order_release) == 2) wake();
        }

      private:
        // Found taken: tried again for a while, then slept on until this thread has it.
        void wait();
        void wake();

        std::atomic<int> word_{0};
        std::atomic<std::thread::id> owner_{};
        uint32_t depth_ = 0;
    };
    CriticalSection critical_;
    std::mutex stateLock_;  // guards the thread handle and the flags below
    std::condition_variable changed_;
    std::condition_variable wake_;  // the worker waits here between walks
    std::thread thread_;            // the worker, kept from the first walk on
    bool active_ = false;           // a walk is asked for or under way on the worker
    bool picked_ = false;           // the worker has taken up the walk active_ asks for
    bool marginsOnly_ = false;      // that walk is for margins only (startWorker)
    bool delaying_ = false;         // the worker waits before it takes up margins
    std::chrono::steady_clock::time_point marginsAsked_;  // when the last margins were
    // The caller's thread while it walks (walkInline); a walk under way as active_ is, which
    // the worker does not wait for.
    std::thread::id inlineWalker_;
    bool quit_ = false;  // the worker ends
    ZTLockWaitHook waitHook_ = nullptr;
    void* waitContext_ = nullptr;
};

// The list view's callback for now: posts (code, a, b) to a queue that the reading thread drains,
// and answers 0 at once. The context is a ZTListMessageQueue *.
struct ZTListMessage {
    uint32_t code;
    uintptr_t a, b;
};

class ZTListMessageQueue {
  public:
    // The message number the view's window receives.
    static constexpr uint32_t kMessage = 32969;

    void post(uint32_t code, uintptr_t a, uintptr_t b = 0);
    // Takes every message posted so far (in order).
    std::vector<ZTListMessage> take();
    // Waits until a message is there; false when none came within the milliseconds. A walk
    // posts its rows' notices one after the other: the wait looks for a moment before it
    // sleeps, so that a reader that caught up is not woken by a system call for each notice.
    bool waitForMessage(int milliseconds);

  private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::vector<ZTListMessage> messages_;
    std::atomic<bool> holding_{false};  // messages_ holds some (read without the lock)
};

uint32_t ztListCallbackEntry(uint32_t code, uintptr_t a, uintptr_t b, void* context);

inline void ZTSearch::lock() {
    if (threaded_) critical_.lock();
}

inline void ZTSearch::unlock() {
    if (threaded_) critical_.unlock();
}
