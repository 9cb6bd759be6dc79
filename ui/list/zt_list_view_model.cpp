/*
 * Model behind the list view: it holds the grid model, the search edits' model (search_), a cache
 * of lists and the current list, and turns them into grid rows, titles, menus and events. reset
 * picks the set's columns, restores the state stored in a photo, and then either starts a query or
 * reuses a list already in the cache. The list's walk reports through callback, which posts only
 * row-added and finished notices, each tagged with a generation. handleMessage drops any post from
 * an older generation and grows or renumbers the grid from the list's window of rows. A change of
 * current record goes through setCurrentRecord and a short timer before OnRecordSelect fires, and
 * snapShot and readPhoto write and read the same sequence of photo fields.
 */
#include "ui/list/zt_list_view_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/key_codes.h"
#include "ui/list/zt_list_texts.h"
#include "ui/snapshot/zt_photo.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/search/ztsearchformula.h"
#include "ztdb/util/ztassert.h"

namespace qv {

namespace {

// The formula part of a query text: after the first '=' outside quotes; null when none.
const char* formulaOf(const std::string& text) {
    // Quotes toggle the flag, so an '=' inside quotes is skipped: for a"=b"=c the '=' at index 2
    // is quoted, the quote at 4 closes, and the pointer returned starts at c. The pointer is into
    // text's buffer, so text must outlive it unchanged.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == '=' && !quoted) return text.c_str() + i + 1;
    }
    return nullptr;
}

// Stores the value as four little-endian bytes in one field; readPhoto treats any field of length
// 4 as such a word and reads it back with loadLE32.
void writeWord(ZTPhoto* photo, uint32_t type, uint32_t value) {
    unsigned char b[4];
    storeLE32(b, value);
    photo->writeCurrentField(type, 4, b);
}

// Holds back the grid's events while its rows are renumbered under what is in sight: nothing
// there moves, so nothing is painted or announced.
class HeldGridEvents {
  public:
    // Each handler is taken out and left null, so grid changes made while this object lives fire
    // nothing; the destructor puts all four back, replacing anything set in between, and copying
    // is deleted so they are restored once only.
    explicit HeldGridEvents(TListGridModel& grid)
        : grid_(grid),
          topLeft_(std::exchange(grid.OnTopLeftChanged, nullptr)),
          current_(std::exchange(grid.OnCurrentChanged, nullptr)),
          selectCell_(std::exchange(grid.OnSelectCell, nullptr)),
          invalidate_(std::exchange(grid.OnInvalidate, nullptr)) {}
    ~HeldGridEvents() {
        grid_.OnTopLeftChanged = std::move(topLeft_);
        grid_.OnCurrentChanged = std::move(current_);
        grid_.OnSelectCell = std::move(selectCell_);
        grid_.OnInvalidate = std::move(invalidate_);
    }
    HeldGridEvents(const HeldGridEvents&) = delete;
    HeldGridEvents& operator=(const HeldGridEvents&) = delete;

  private:
    TListGridModel& grid_;
    TListGridModel::Event topLeft_, current_;
    std::function<bool(int, int)> selectCell_;
    std::function<void(const TGridRect&)> invalidate_;
};

}  // namespace

// The retry timer stops itself and asks again for the scroll position of the current row;
// updateScrollPosition starts it when the list cannot yet tell that row's position.
TZTListViewModel::TZTListViewModel(TimerService& timers)
    : timers_(timers), tiUpdateScroll_(timers, timer_ms::kListScrollRetry) {
    tiUpdateScroll_.setOnTick([this] {
        tiUpdateScroll_.stop();
        updateScrollPosition(grid_.getRow());
    });
    grid_.setDefaultColWidth(120);
    grid_.setDefaultRowHeight(20);
    grid_.setFixedCols(0);
    // Sets the fixed rows from the hide flags and the row heights; the grid needs both before any
    // row is counted.
    updateFixedRows();
    // Selecting a cell makes its record the active one; returning true lets the grid accept the
    // move.
    grid_.OnSelectCell = [this](int col, int row) {
        setActiveRecord(col, row);
        return true;
    };
    // While waiting_ the grid shows only the emptied row, and the query that emptied it already
    // asked for rows, so scrolling then asks for nothing.
    grid_.OnTopLeftChanged = [this] {
        if (!waiting_) makeAvailable();
    };
    grid_.OnCopy = [this] { raise(OnCopy); };
    grid_.OnCut = [this] { raise(OnCut); };
    grid_.OnPaste = [this] { raise(OnPaste); };
    grid_.OnSelectAll = [this] { setSelectAll(!selectAll_); };

    // A query from the edits also marks the state as worth a snapshot, and starts from the first
    // row with no result.
    search_.OnQuery = [this] {
        if (!isValid()) return;
        setShouldSnapshot(true);
        query(0, nullptr);
    };
    search_.OnShouldSnapshot = [this] { setShouldSnapshot(true); };
    search_.OnSnapshotRequest = [this] {
        setShouldSnapshot(true);
        raise(OnSnapshotRequest);
    };
    search_.OnClearChanged = [this] { updateTitle(); };
    // Opening is raised only when a record is current, so an empty list or one still waiting opens
    // nothing.
    search_.OnRecordOpen = [this] {
        if (current_.recordID != 0) raise(OnRecordOpen);
    };
    search_.OnInsertRecord = [this] { doInsertRecord(); };
    search_.OnDeleteRecord = [this] { doDeleteRecord(); };
    search_.OnSelectAll = [this] { setSelectAll(!selectAll_); };
    // Line and page moves go to the grid; top and bottom go through gotoTop and gotoBottom, which
    // can reach rows the grid does not hold.
    search_.OnMove = [this](eListMove m) {
        switch (m) {
            case eListMove::lineUp:
                grid_.moveUp(1);
                break;
            case eListMove::lineDown:
                grid_.moveDown(1);
                break;
            case eListMove::pageUp:
                grid_.pageUp();
                break;
            case eListMove::pageDown:
                grid_.pageDown();
                break;
            case eListMove::top:
                gotoTop();
                break;
            case eListMove::bottom:
                gotoBottom();
                break;
        }
    };
    search_.OnCurrentColChange = [this](int col) { grid_.setCol(col); };
    search_.OnFocusEdit = [this](int col) {
        if (OnFocus) OnFocus(eFocus::edit, col);
    };
}

// stopList raises OnQueryEnd through endSearching, so the listener is cleared first; the selection
// timer goes before the cache, since its tick calls back into this object.
TZTListViewModel::~TZTListViewModel() {
    // Whoever listened may be gone before the view.
    OnQueryEnd = nullptr;
    stopList();
    selectTimer_.reset();
    cache_.reset();
}

const ZTSet& TZTListViewModel::getZTSet() const {
    ZT_ASSERT(isValid());
    return fields_;
}

// ---- resets ----

void TZTListViewModel::reset(ZTFile* file, uint32_t setID, ZTFieldCache* fieldCache, ZTPhoto* photo,
                             const ListResetOptions& options) {
    // A load that fails leaves the set without fields, and the reset below then shows nothing (its
    // n is zero).
    ZTSet fields(file, setID);
    if (file != nullptr && setID != 0) (void)fields.load();
    reset(file, &fields, fieldCache, photo, options.keepSearch, options.recordID, nullptr,
          options.initialSelection, options.option);
}

// Raising the generation makes handleMessage drop any post of the stopped walk still in the queue,
// its finished notice included.
void TZTListViewModel::stopList() {
    if (list_ != nullptr) list_->interrupt();
    running_ = false;
    // Whatever the stopped walk posted is now stale, its end too.
    generation_.fetch_add(1);
    endSearching();
}

// startSearching and endSearching raise their event only when the state changes, so repeated calls
// give one OnQueryStart and one OnQueryEnd.
void TZTListViewModel::startSearching() {
    if (searching_) return;
    searching_ = true;
    raise(OnQueryStart);
}

void TZTListViewModel::endSearching() {
    if (!searching_) return;
    searching_ = false;
    raise(OnQueryEnd);
}

void TZTListViewModel::reset(ZTFile* file, const ZTSet* fields, ZTFieldCache* fieldCache,
                             ZTPhoto* photo, bool keepSearch, uint32_t recordID, ZTResult* result,
                             bool initialSelection, bool option) {
    // The old walk is stopped first so none of its posts land on the state set up below.
    stopList();
    ZT_ASSERT(result == nullptr || result->getFile() == file);
    setShouldSnapshot(false);
    fieldCache_ = fieldCache;
    search_.Valid = false;
    if (selectAll_) setSelectAll(false);
    initialSelection_ = initialSelection;
    option_ = option;
    search_.resetGrayHint(photo != nullptr);
    updateRowHeights();

    file_ = file;
    const uint32_t fileID = file ? file->getFileID() : 0;
    // The title names the set shown from now on, or none.
    setNameLoaded_ = false;
    trash_ = -1;
    if (file != nullptr && fields != nullptr) {
        fields_ = *fields;
    } else {
        fields_.clear();
        fields_.clearID();
    }
    const uint32_t setID = fields ? fields->getID() : 0;
    // n is zero with no file, with no set, or with a set that has no fields; all three show an
    // empty, hidden view.
    const int n = file != nullptr && fields != nullptr ? int(fields_.size) : 0;
    if (n == 0) {
        raise(OnHideChildren);
        fields_.clear();
        list_ = nullptr;
        waiting_ = false;
        search_.setColumns({});
        // The current record names the file and set with no record; value index -1 marks that
        // nothing can be shown.
        setCurrentRecord({fileID, setID, 0, 0, -1}, false);
        (void)search_.buildSearchString();
        updateTitle();
        recordCountChanged();
        return;
    }

    // emptyGrid sets waiting_, so the grid shows nothing from the former set until rows arrive.
    raise(OnShowChildren);
    emptyGrid();
    grid_.setColCount(n);
    std::vector<uint32_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(fields_.data[i]);
    search_.setColumns(ids, keepSearch);

    uint32_t start = recordID;
    // A given record forces keepSearch, so readPhoto keeps the search texts, order, start record
    // and positions and restores column widths only.
    if (recordID != 0) keepSearch = true;
    int pos[4] = {-1, -1, -1, -1};  // top row, left column, row, column
    if (photo != nullptr) readPhoto(photo, keepSearch, &start, pos);

    // A cached list is found by the photo's ID; found and not kept for a new search, its rows are
    // reused without a query.
    list_ = photo != nullptr ? cache_.getList(photo->getPhotoID(), file) : nullptr;
    search_.Valid = true;
    // Without a cached list a new one is added with the list margin and capacity, and a query
    // starts from the start record or runs over the given result.
    if (list_ == nullptr || keepSearch) {
        if (list_ == nullptr) {
            list_ = cache_.addList(0, file);
            list_->init(file, &fields_, true, kListMargin, kListCapacity);
        }
        running_ = true;
        query(start, result);
    } else {
        // The new generation keeps any post of an earlier walk on this list out of the reused
        // rows.
        generation_.fetch_add(1);
        // Until the cached rows are in the grid, the view shows no record of its former set.
        setCurrentRecord({fileID, setID, 0, 0, 0}, true);
        synchronizeGrid();
        // Stored positions are applied only where they are valid in the grid just sized from the
        // cached rows; invalid ones leave the grid where synchronizeGrid put it.
        if (pos[0] >= 0 && grid_.isValidRow(pos[0], false)) grid_.setTopRow(pos[0]);
        if (pos[1] >= 0 && grid_.isValidCol(pos[1], false)) grid_.setLeftCol(pos[1]);
        if (pos[2] >= 0 && grid_.isValidRow(pos[2], false) && pos[3] >= 0 &&
            grid_.isValidCol(pos[3], false))
            grid_.setCurrent(pos[3], pos[2]);
        running_ = true;
        makeAvailable();
        // If the cached rows ended the wait, the record under the current cell is selected at
        // once; otherwise that happens when the first rows arrive.
        if (!waiting_) setActiveRecord(grid_.getCol(), grid_.getRow());
    }
    updateTitle();
    // The title row is repainted so it shows the new columns' names.
    if (titleRow() >= 0) grid_.invalidateRow(titleRow());
}

// Reads the fields of user PhotoUser in the order snapShot wrote them, until the photo ends,
// another user's fields start or a field is truncated. Field 1 (column count) must equal the
// grid's column count before any search text (2) or width (10) is taken; each width also advances
// the column, so every column's text comes before its width. Order (3, 4), start record (5) and
// positions are skipped when keepSearch is set.
void TZTListViewModel::readPhoto(ZTPhoto* photo, bool keepSearch, uint32_t* start, int pos[4]) {
    photo->setMode(phRead);
    photo->restart(rsStart);
    photo->setUserID(PhotoUser);
    const int n = grid_.getColCount();
    int columns = -1;  // columns restored from here on; -1 none
    int col = 0;
    int orderCol = search_.getOrderCol();
    bool descending = search_.getDescending();
    bool haveOrder = false;
    while (!photo->isEnd() && photo->getUserID() == PhotoUser) {
        const uint32_t type = photo->getCurrentTypeID(), length = photo->getLength();
        const unsigned char* data = photo->getData();
        const bool word = length == 4;
        const uint32_t value = word ? loadLE32(data) : 0;
        switch (type) {
            case 1:
                // A photo of another column count restores no texts and no widths: 5 stored
                // columns over a set of 4 leave columns at -1.
                if (word && int(value) == n) columns = 0;
                col = 0;
                break;
            case 2:
                // The text is taken only when its last byte is zero, so it is read as a terminated
                // string.
                if (columns >= 0 && col < n && !keepSearch && length > 0 && data[length - 1] == 0)
                    search_.restoreText(col, reinterpret_cast<const char*>(data));
                break;
            case 10:
                if (columns >= 0 && col < n && word) grid_.setColWidth(col, int(value));
                ++col;
                break;
            case 3:
                if (word && !keepSearch) orderCol = int(value), haveOrder = true;
                break;
            case 4:
                if (length == 1 && !keepSearch) descending = data[0] != 0, haveOrder = true;
                break;
            case 5:
                if (word && !keepSearch) *start = value;
                break;
            case 8:
            case 9:
            case 6:
            case 7:
                if (word && !keepSearch)
                    pos[type == 8 ? 0 : type == 9 ? 1 : type == 6 ? 2 : 3] = int(value);
                break;
            default:
                break;
        }
        if (photo->readNextField() == kFieldTruncated) break;
    }
    // Order column and direction are applied together, once, and only if either was read; the
    // title flag is kept as it is.
    if (haveOrder) search_.setOrder(orderCol, descending, search_.getOrderByTitle());
}

// Writes the column count, then each column's search text and width, then order column, direction,
// current record, top row, left column, current row and column, and the set and file IDs (both
// type 11, which readPhoto skips).
void TZTListViewModel::snapShot(ZTPhoto* photo) {
    if (photo == nullptr) return;
    photo->setUserID(PhotoUser);
    const int n = isValid() ? grid_.getColCount() : 0;
    writeWord(photo, 1, uint32_t(n));
    for (int col = 0; col < n; ++col) {
        // While the edits show their gray hint an empty text is stored, so the hint is never
        // restored as a search.
        const std::string& text = search_.isGrayHint() ? std::string() : search_.edit(col).Text;
        // The length counts the terminating zero, which readPhoto checks before taking the text.
        photo->writeCurrentField(2, uint32_t(text.size() + 1),
                                 reinterpret_cast<const unsigned char*>(text.c_str()));
        writeWord(photo, 10, uint32_t(grid_.getColWidth(col)));
    }
    writeWord(photo, 3, uint32_t(search_.getOrderCol()));
    const unsigned char desc = search_.getDescending() ? 1 : 0;
    photo->writeCurrentField(4, 1, &desc);
    writeWord(photo, 5, current_.recordID);
    writeWord(photo, 8, uint32_t(grid_.getTopRow()));
    writeWord(photo, 9, uint32_t(grid_.getLeftCol()));
    writeWord(photo, 6, uint32_t(grid_.getRow()));
    writeWord(photo, 7, uint32_t(grid_.getCol()));
    writeWord(photo, 11, fields_.getID());
    writeWord(photo, 11, file_ ? file_->getFileID() : 0);
    // The cached list is tied to this photo's ID, so a later reset with the same photo finds it
    // and reuses its rows.
    if (list_ != nullptr) cache_.setUniqueID(list_, photo->evalPhotoID(rsStart));
}

// Shows nothing first so list_ points into no cached list before the cache is emptied.
void TZTListViewModel::emptyCache() {
    reset(nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, false, false);
    cache_.reset();
}

void TZTListViewModel::dropFile(ZTFile* file) {
    if (file == nullptr) return;
    // The shown file is dropped from the view before its lists leave the cache, for the same
    // reason.
    if (file_ == file) reset(nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, false, false);
    cache_.removeFile(file);
}

void TZTListViewModel::interrupt() {
    if (list_ != nullptr) list_->interrupt();
}

// ---- queries ----

uint32_t TZTListViewModel::callback(uint32_t code, uintptr_t a, uintptr_t, void* context) {
    auto* self = static_cast<TZTListViewModel*>(context);
    const uint32_t gen = self->generation_.load();
    if (code == ZTSearch::kCodeRowAdded) {
        // One rows-arrived message at a time is enough: its handler reads the whole window.
        if (self->queued11_.exchange(gen) == gen) return 0;
    } else if (code != ZTSearch::kCodeFinished) {
        return 0;
    }
    // The generation travels with the post so handleMessage can tell a stale walk's notice from
    // the current one.
    if (self->post) self->post(WMDesynCallback, code, int32_t(a), gen);
    return 0;
}

// Interrupts the list's walk, begins a new generation and ends the searching state before starting
// either a walk over the given result or one for the edits' search text sorted on the order
// column's field.
void TZTListViewModel::query(uint32_t startPosition, ZTResult* result) {
    if (list_ == nullptr) return;
    list_->interrupt();
    generation_.fetch_add(1);
    endSearching();
    running_ = true;
    list_->setDescending(search_.getDescending());
    list_->setOption(option_);
    bool started = false;
    if (result != nullptr) {
        started = list_->queryResult(result, &callback, this, 0, true, startPosition);
    } else {
        const std::string text = search_.buildSearchString();
        // A formula that does not compile would set no condition and list every row; what the
        // user asked for matches nothing.
        const char* formula = formulaOf(text);
        ZTSearchFormula check;
        // No formula at all is valid; a formula that fails to compile leaves started false, and
        // the list is cleared instead.
        const bool formulaOk = formula == nullptr || check.compile(file_, formula);
        const uint32_t col = uint32_t(search_.getOrderCol());
        if (formulaOk)
            started = list_->query(text.c_str(), fields_.data[col], &callback, this, 0, 0, nullptr,
                                   true, startPosition);
    }
    // An unstarted query leaves an empty list, and running_ false keeps makeAvailable from asking
    // it for rows.
    if (!started) list_->clearQuery();
    running_ = started;
    newQueryStarted();
}

// The list no longer matches any photo, so its unique ID is cleared; the emptied grid and a
// current record with no record wait for the new rows.
void TZTListViewModel::newQueryStarted() {
    cache_.setUniqueID(list_, 0);
    emptyGrid();
    setCurrentRecord({file_ ? file_->getFileID() : 0, fields_.getID(), 0, 0, 0}, true);
    makeAvailable();
}

// The grid keeps one data row below the fixed rows, and waiting_ makes getCellText return empty
// and setActiveRecord do nothing until rows arrive; noteShown(0, -1) records that nothing is
// shown.
void TZTListViewModel::emptyGrid() {
    waiting_ = true;
    firstRow_ = 0;
    noteShown(0, -1);
    grid_.setRowCount(grid_.getFixedRows() + 1);
    grid_.setTopRow(grid_.getFixedRows());
    grid_.setRow(grid_.getFixedRows());
    grid_.invalidateGrid();
    recordCountChanged();
}

// Asks the list for the rows from the top one to one past the rows in sight, in list numbering:
// with 2 fixed rows, top row 2, firstRow_ 100 and 20 rows in sight it asks for 100 to 121. A zero
// result ends the initial selection; any other starts the searching state.
void TZTListViewModel::makeAvailable() {
    if (!running_ || list_ == nullptr) return;
    const int32_t top = grid_.getTopRow() - grid_.getFixedRows();
    const int r = list_->makeAvailable(top + firstRow_, top + rowsInSight() + firstRow_ + 1);
    if (r == 0)
        initialSelection_ = false;
    else
        startSearching();
}

void TZTListViewModel::handleMessage(uint32_t message, uint32_t wParam, int32_t,
                                     uint32_t generation) {
    // Row heights are recomputed whatever the generation, since this post comes from a change
    // notice, not from a walk.
    if (message == WMUpdateHeight) {
        updateRowHeights();
        return;
    }
    if (message != WMDesynCallback) return;
    if (wParam == ZTSearch::kCodeRowAdded) {
        uint32_t expected = generation;
        // The pending flag is cleared only if it still holds this post's generation, so a newer
        // walk's pending post stays marked.
        queued11_.compare_exchange_strong(expected, 0);
    }
    if (generation != generation_.load()) return;  // a stopped walk's
    if (wParam == ZTSearch::kCodeRowAdded) {
        if (!isValid()) return;
        // The list's window is read under its lock, as the worker changes it.
        list_->lock();
        const int32_t first = list_->getFirstRow(), last = list_->getLastRow();
        list_->unlock();
        if (last < first) return;
        const bool wasWaiting = waiting_;
        // The first rows end the wait: the whole grid is repainted and the record under the
        // current cell is selected.
        if (waiting_) {
            grid_.invalidateGrid();
            waiting_ = false;
            setActiveRecord(grid_.getCol(), grid_.getRow());
        }
        const int fixed = grid_.getFixedRows();
        // With 2 fixed rows, firstRow_ 0 and last row 49 the grid needs 52 rows.
        const int rows = fixed + last - firstRow_ + 1;
        if (rows != grid_.getRowCount() || first != shownFirst_ || last != shownLast_) {
            // The current row is kept by its list row and clamped into the new range, so the same
            // record stays current when it still exists.
            const int32_t keep = listRow(grid_.getRow());
            const TGridRect before = grid_.getSelection();
            const int top = grid_.getTopRow();
            // Rows seen before the grid takes the new ones: what is in sight is repainted only
            // when a row there came or went (most rows, a walk's margins, land out of sight).
            const bool seenChange = sightChanged(first, last, firstRow_);
            grid_.setRowCount(rows);
            const int row = grid_.clampRow(keep - firstRow_ + fixed);
            // The current row stays where it is (and the top row with it) when it still stands.
            if (wasWaiting || row != grid_.getRow()) grid_.setCurrent(grid_.getCol(), row);
            if (wasWaiting || seenChange || grid_.getTopRow() != top) grid_.invalidateGrid();
            // If the resize moved the selection, select-all no longer matches it and is turned
            // off.
            if (grid_.getSelection() != before && selectAll_) setSelectAll(false);
        }
        noteShown(first, last);
        recordCountChanged();
    } else if (wParam == ZTSearch::kCodeFinished) {
        // The walk is over: the searching state ends and the grid takes the final window, which
        // may begin at another first row.
        endSearching();
        if (isValid()) {
            const bool wasWaiting = waiting_;
            synchronizeGrid();
            if (wasWaiting && !waiting_) setActiveRecord(grid_.getCol(), grid_.getRow());
            initialSelection_ = false;
        }
    }
}

// Aligns the grid with the list's window so that grid row fixed + r shows list row firstRow_ + r,
// firstRow_ following the list's first row.
void TZTListViewModel::synchronizeGrid() {
    if (list_ != nullptr) {
        list_->lock();
        const int32_t first = list_->getFirstRow(), last = list_->getLastRow();
        list_->unlock();
        const int fixed = grid_.getFixedRows();
        // Rows in the list end the wait even when the grid already has their shape: an emptied
        // grid has one data row, as a cached list of one row has.
        if (last >= first && waiting_) {
            waiting_ = false;
            grid_.invalidateGrid();
        }
        if (last >= first &&
            (first != firstRow_ || grid_.getRowCount() != fixed + last - first + 1 ||
             first != shownFirst_ || last != shownLast_)) {
            // With 2 fixed rows, firstRow_ 100 and a new first row of 80 the shift is 20: top row
            // 5 shows list row 103 before, and top row 25 shows 25 - 2 + 80 = 103 after.
            const int shift = firstRow_ - first;
            const int32_t oldFirst = firstRow_;
            const bool seenChange = sightChanged(first, last, first);
            const int top = grid_.getTopRow() + shift;
            const int current = grid_.getRow() + shift;
            firstRow_ = first;
            // The first row did not move, so only the count changes; a repaint is needed only if
            // rows in sight came or went or the top row moved.
            if (first == oldFirst) {
                const int before = grid_.getTopRow();
                grid_.setRowCount(fixed + last - first + 1);
                if (seenChange || grid_.getTopRow() != before) grid_.invalidateGrid();
            } else {
                // Rows came before the first (or left it): the same records stay in sight at
                // the same places and only their grid indexes move, which needs no paint. The
                // grid's events are held meanwhile; the scroll bars follow.
                {
                    // The block closes before OnRowsRenumbered, so the grid's events are back
                    // before anyone reacts.
                    const HeldGridEvents held(grid_);
                    grid_.setRowCount(fixed + last - first + 1);
                    grid_.setCurrent(grid_.getCol(), grid_.clampRow(current));
                    grid_.setTopRow(top);
                }
                raise(OnRowsRenumbered);
                if (seenChange || grid_.getTopRow() != top || grid_.getRow() != current)
                    grid_.invalidateGrid();
                // The window moved, so the rows now in sight are asked for again.
                makeAvailable();
            }
        }
        if (last >= first) noteShown(first, last);
    }
    recordCountChanged();
}

// For each list row from the one at the top to one past the rows in sight, compares whether it was
// shown before (inside the old shown range and the grid's rows) with whether it is shown after
// (from the larger of first and newFirstRow to last). Any row that differs means the sight
// changed.
bool TZTListViewModel::sightChanged(int32_t first, int32_t last, int32_t newFirstRow) const {
    // The list rows in sight keep their places: the top grid row shows the same list row.
    const int fixed = grid_.getFixedRows();
    const int32_t seen = grid_.getTopRow() - fixed + firstRow_;
    const int32_t shownLast = firstRow_ + (grid_.getRowCount() - fixed) - 1;
    // The partly shown row at the bottom too.
    for (int32_t row = seen; row <= seen + rowsInSight(); ++row) {
        const bool before =
            row >= std::max(shownFirst_, firstRow_) && row <= std::min(shownLast_, shownLast);
        const bool after = row >= std::max(first, newFirstRow) && row <= last;
        if (before != after) return true;
    }
    return false;
}

// Room below the fixed rows divided by a default row and its line: height 400 with fixed rows of
// 20 and 30 and lines of 1 leaves 348, and 348 / 21 gives 16. The larger of that and the grid's
// own count is used, and the grid's count alone when the step is zero.
int TZTListViewModel::rowsInSight() const {
    // The grid counts only the rows it has: an emptied one has a single row.
    int room = grid_.getClientHeight();
    for (int row = 0; row < grid_.getFixedRows(); ++row)
        room -= grid_.getRowHeight(row) + grid_.getGridLineWidth();
    const int step = grid_.getDefaultRowHeight() + grid_.getGridLineWidth();
    return std::max(step > 0 ? room / step : 0, grid_.visibleRowCount());
}

void TZTListViewModel::noteShown(int32_t first, int32_t last) {
    shownFirst_ = first;
    shownLast_ = last;
}

void TZTListViewModel::recordCountChanged() {
    if (OnRecordCountChange) OnRecordCountChange(getRecordCount());
}

// A negative count means the walk is not complete: 120 rows found so far give -120; a negative
// count from the list gives 0.
int32_t TZTListViewModel::getRecordCount() const {
    if (list_ == nullptr) return 0;
    const int32_t n = list_->getRecordCount();
    if (n < 0) return 0;
    return list_->isComplete() ? n : -n;
}

// ---- scrolling ----

bool TZTListViewModel::locateScrollInCache(double f, int32_t* row) {
    list_->lock();
    int32_t lo = list_->getFirstRow(), hi = list_->getLastRow();
    list_->unlock();
    if (hi < lo) return false;
    const double fLo = list_->getScrollPos(lo), fHi = list_->getScrollPos(hi);
    if (fLo < 0 || fHi < 0) return false;
    const bool desc = search_.getDescending();
    auto before = [&](double a, double b) { return desc ? a > b : a < b; };
    // Beyond the cached rows, unless the list has reached that end of the result.
    if (before(f, fLo)) {
        if (list_->getRowState(lo - 1) != ZTSearch::kRowBeyondEnd) return false;
        *row = lo;
        return true;
    }
    if (before(fHi, f)) {
        if (list_->getRowState(hi + 1) != ZTSearch::kRowBeyondEnd) return false;
        *row = hi;
        return true;
    }
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (before(list_->getScrollPos(mid), f))
            lo = mid;
        else
            hi = mid;
    }
    const double dLo = std::abs(list_->getScrollPos(lo) - f);
    const double dHi = std::abs(list_->getScrollPos(hi) - f);
    *row = dHi < dLo ? hi : lo;
    return true;
}

void TZTListViewModel::scrollTo(int position) {
    if (!isValid()) return;
    // A position half of kScrollMax becomes the fraction 0.5; positions outside the range are
    // clamped first.
    const double f = double(std::clamp(position, 0, kScrollMax)) / kScrollMax;
    int32_t row = 0;
    if (locateScrollInCache(f, &row)) {
        const int gridRow = row - firstRow_ + grid_.getFixedRows();
        // A row found in the cache but outside the grid's data rows falls through to a new walk.
        if (grid_.isValidRow(gridRow, true) && gridRow >= grid_.getFixedRows()) {
            grid_.setRow(gridRow);
            return;
        }
    }
    list_->interrupt();
    // The list's fraction runs in ascending order, so a descending view asks for 1 - f: 0.25
    // becomes 0.75.
    list_->scrollTo(search_.getDescending() ? 1.0 - f : f);
    generation_.fetch_add(1);
    endSearching();
    running_ = true;
    newQueryStarted();
}

void TZTListViewModel::scrollPage(int delta) {
    // Moves by whole pages of the rows in sight, at least one row a page: delta -2 with 10 rows in
    // sight moves up 20.
    const int n = std::max(grid_.visibleRowCount(), 1);
    delta > 0 ? grid_.moveDown(n * delta) : grid_.moveUp(-n * delta);
}

void TZTListViewModel::updateScrollPosition(int gridRow) {
    if (!isValid()) return;
    // A negative fraction means the list cannot place that row yet; the retry timer asks again
    // later.
    const double f = list_->getScrollPos(listRow(gridRow));
    if (f < 0) {
        tiUpdateScroll_.start();
        return;
    }
    // Rounds to the scroll bar's range, and OnScrollChanged is raised only when the position
    // changes.
    const int pos = int(f * kScrollMax + 0.499);
    if (pos != scrollPos_) {
        scrollPos_ = pos;
        raise(OnScrollChanged);
    }
}

// ---- the current record ----

void TZTListViewModel::setActiveRecord(int col, int gridRow) {
    // Nothing is selected while waiting, with no list, or for a column outside the set's fields.
    if (waiting_ || !isValid() || col < 0 || col >= int(fields_.size)) return;
    updateScrollPosition(gridRow);
    const int32_t row = listRow(gridRow);
    // The list makes the row active and returns the value index shown, which goes into the current
    // record with the column's field ID.
    const int value = list_->setActiveRecord(row, uint32_t(col));
    setCurrentRecord(
        {file_->getFileID(), fields_.getID(), list_->getRecordID(row), fields_.data[col], value},
        true);
    search_.updateEditTabStop(col);
    search_.CurrentCol = col;
}

void TZTListViewModel::setCurrentRecord(const TListRecord& r, bool delayed) {
    // An equal record returns here, so moving within the same cell does not restart the selection
    // timer.
    if (r == current_) return;
    current_ = r;
    eventSelect(delayed, initialSelection_);
}

// A delayed call replaces any running timer with a new single-shot one, so quick moves give one
// OnRecordSelect after the last; pendingInitial_ keeps the flag for flushSelection.
void TZTListViewModel::eventSelect(bool delayed, bool initial) {
    if (delayed) {
        pendingInitial_ = initial;
        selectTimer_ = std::make_unique<Timer>(timers_, timer_ms::kListSelection);
        selectTimer_->setSingleShot(true);
        selectTimer_->setOnTick([this, initial] { eventSelect(false, initial); });
        selectTimer_->start();
        return;
    }
    if (selectTimer_) {
        // The timer may be running this very tick: free it once the tick is done.
        Timer* t = selectTimer_.release();
        t->stop();
        t->setOnTick({});
        retired_.reset(t);
    }
    if (OnRecordSelect)
        OnRecordSelect(current_.recordID, current_.fieldID, current_.valueIndex, initial);
}

void TZTListViewModel::flushSelection() {
    // Fires a pending selection now instead of at the timer's tick.
    if (selectTimer_ && selectTimer_->isActive()) eventSelect(false, pendingInitial_);
}

void TZTListViewModel::setSelectAll(bool on) {
    if (on == selectAll_) return;
    selectAll_ = on;
    grid_.invalidateGrid();
    raise(OnSelectAllChanged);
    // Turning select-all on also gives the focus to the grid.
    if (on && OnFocus) OnFocus(eFocus::grid, -1);
}

bool TZTListViewModel::getResult(ZTResult* out) const {
    if (!isValid() || out == nullptr) return false;
    list_->getResult(out);
    // Select-all marks the whole result through clearMarks(true); otherwise the grid's selection
    // is marked from its top row's record, one mark per row.
    if (selectAll_) {
        out->clearMarks(true);
    } else if (current_.recordID != 0) {
        const TGridRect s = grid_.getSelection();
        out->markRange(list_->getRecordID(listRow(s.Top)), uint32_t(s.Bottom - s.Top + 1));
    }
    return true;
}

// ---- texts ----

std::string TZTListViewModel::getCellText(int col, int gridRow) const {
    if (waiting_ || !isValid() || col < 0 || col >= int(fields_.size)) return {};
    ZTStr cell;
    // The list fills cell for the row and column; a null text gives an empty string.
    const char* text = list_->getCellText(listRow(gridRow), uint32_t(col), &cell, true)->text;
    return text ? text : "";
}

std::string TZTListViewModel::getCurrentVal() const {
    return getCurrentVal(grid_.getCol());
}

std::string TZTListViewModel::getCurrentVal(int col) const {
    return getCellText(col, grid_.getRow());
}

std::string TZTListViewModel::getTitleText(int col) const {
    // Names come from the field cache; no cache, a column outside the set or an unnamed field
    // gives an empty string.
    if (fieldCache_ == nullptr || col < 0 || col >= int(fields_.size)) return {};
    ZTField* field = fieldCache_->getField(fields_.data[col]);
    const char* name = field ? field->getName() : nullptr;
    return name ? name : "";
}

bool TZTListViewModel::isReadOnly() const {
    // No file counts as read-only, as does a file without record access.
    return file_ == nullptr || (file_->getAccess() & access_bit::kRecords) == 0;
}

bool TZTListViewModel::isTrashSet() {
    // trash_ caches the answer, -1 meaning not yet asked; reset sets it back to -1.
    if (trash_ < 0) trash_ = file_ && fields_.getID() && file_->isTrashSet(fields_.getID()) ? 1 : 0;
    return trash_ == 1;
}

void TZTListViewModel::updateTitle() {
    // The title is the set line, then " - " and the set name, then five spaces and the
    // search-active line while the search can be cleared. The name is read once per reset, and
    // OnTitleChanged fires only on a change.
    std::string t = kListViewLines[kLineSet];
    if (!setNameLoaded_) {
        setName_.clear();
        ZTStr name;
        if (file_ && fields_.getID() && file_->getSetName(fields_.getID(), &name) && name.text)
            setName_ = name.text;
        setNameLoaded_ = true;
    }
    if (!setName_.empty()) t += " - " + setName_;
    if (search_.isClearEnabled()) t += std::string(5, ' ') + kListViewLines[kLineSearchActive];
    if (t != title_) {
        title_ = t;
        raise(OnTitleChanged);
    }
}

// ---- menus and commands ----

TListMenuState TZTListViewModel::menuState() {
    // The delete caption becomes the restore caption for a trash set.
    TListMenuState m;
    const bool trash = isValid() && isTrashSet();
    m.deleteCaption = kListViewLines[trash ? kLineRestoreRecords : kLineDeleteRecords];
    // With a handler, the shared menu rules decide with the focus set to the list; an invalid view
    // returns with only the caption set.
    if (OnMenuState) {
        if (!isValid()) return m;
        MenuState s = OnMenuState();
        s.focus = FocusedView::list;  // the popup is the list's, wherever the focus was
        auto on = [&s](MenuItem item) { return menuEnabled(item, s); };
        m.insert = on(MenuItem::MNNew);
        m.del = on(trash ? MenuItem::MNRestore : MenuItem::MNDelete);
        m.cut = on(MenuItem::MNCut);
        m.copy = on(MenuItem::MNCopy);
        m.paste = on(MenuItem::MNPaste);
        m.print = on(MenuItem::MNPrint);
        m.replaceValues = on(MenuItem::MNReplaceValues);
        m.properties = on(MenuItem::MNFieldProperties);
        return m;
    }
    // Without a handler: a trash set disables insert, paste, copy and replacing values, while cut
    // and delete need only write access.
    const bool writable = isValid() && !isReadOnly();
    const bool editable = writable && !trash;
    m.cut = writable;
    m.paste = editable;
    m.copy = isValid() && !trash;
    m.insert = editable;
    m.del = writable;
    m.print = isValid();
    m.replaceValues = editable;
    m.properties = isValid();
    return m;
}

bool TZTListViewModel::menuProperties() {
    if (!isValid()) return false;
    raise(OnFieldProperties);
    return true;
}

void TZTListViewModel::doInsertRecord() {
    // No record is inserted into a trash set or a read-only file.
    if (!isValid() || isReadOnly() || isTrashSet()) return;
    if (OnRecordInsert) OnRecordInsert(fields_.getID());
}

void TZTListViewModel::doDeleteRecord() {
    if (!isValid() || isReadOnly()) return;
    // In a trash set deleting becomes restoring.
    raise(isTrashSet() ? OnRecordRestore : OnRecordDelete);
}

bool TZTListViewModel::selectField(uint32_t fieldID) {
    // locate gives a negative index for a field outside the set.
    const int at = fields_.locate(fieldID);
    if (!isValid() || at < 0) return false;
    search_.setSearchCol(at);
    return true;
}

void TZTListViewModel::setColWidth(int col, int width) {
    if (!ZT_ASSERT(col >= 0 && col < grid_.getColCount())) return;
    grid_.setColWidth(col, width);
}

int TZTListViewModel::getColWidth(int col) const {
    if (!ZT_ASSERT(col >= 0 && col < grid_.getColCount())) return 0;
    return grid_.getColWidth(col);
}

// ---- input ----

void TZTListViewModel::mouseDown(int col, int row, bool rightButton) {
    // Clicks outside the grid's cells or on an invalid view are ignored.
    if (!isValid() || !grid_.isValidCol(col, true) || !grid_.isValidRow(row, true)) return;
    if (rightButton) {
        // A right click on an unselected data cell makes it current so the popup acts on it; one
        // inside the selection keeps the selection.
        if (row >= grid_.getFixedRows() && !grid_.isSelected(col, row)) grid_.setCurrent(col, row);
        return;
    }
    if (selectAll_) setSelectAll(false);
    if (row != titleRow()) return;
    const bool same = col == search_.getOrderCol();
    // Clicking the sort column again reverses its order; another column starts ascending, becomes
    // the search column, and the query restarts from the top.
    search_.setOrder(col, same ? !search_.getDescending() : false, true);
    grid_.invalidateRow(row);
    search_.setSearchCol(col);
    setShouldSnapshot(true);
    query(0, nullptr);
}

void TZTListViewModel::doubleClick(int row) {
    // A double click on a fixed row opens nothing.
    if (row >= grid_.getFixedRows() && current_.recordID != 0) raise(OnRecordOpen);
}

// Returns true when the key is handled here: Return opens, Escape clears the search, Ctrl with
// Page Up or Home goes to the top, Ctrl with Page Down or End to the bottom, and plain Insert and
// Delete insert and delete.
bool TZTListViewModel::gridKey(int keyCode) {
    const bool ctrl = keyCode & key::kCtrlBit;
    switch (key::virtualKeyOf(keyCode)) {
        case key::kReturn:
            if (current_.recordID != 0) raise(OnRecordOpen);
            return true;
        case key::kEscape:
            search_.cleanSearch();
            return true;
        case key::kPageUp:
        case key::kHome:
            if (!ctrl) return false;
            gotoTop();
            return true;
        case key::kPageDown:
        case key::kEnd:
            if (!ctrl) return false;
            gotoBottom();
            return true;
        case key::kInsert:
            if (ctrl) return false;
            doInsertRecord();
            return true;
        case key::kDelete:
            if (ctrl) return false;
            doDeleteRecord();
            return true;
        default:
            return false;
    }
}

// ---- focus ----

void TZTListViewModel::setFocus() {
    // inSetFocus_ stops a re-entry while OnFocus moves the focus; a view that already has it asks
    // for nothing.
    if (inSetFocus_ || Focused || !OnFocus) return;
    inSetFocus_ = true;
    // The order is the view itself when invalid, then the last focused edit, then the first edit
    // if the search row is shown, then the grid.
    if (!isValid())
        OnFocus(eFocus::view, -1);
    else if (search_.getLastFocused() >= 0)
        OnFocus(eFocus::edit, search_.getLastFocused());
    else if (search_.getColumnCount() > 0 && searchRow() >= 0)
        OnFocus(eFocus::edit, 0);
    else
        OnFocus(eFocus::grid, -1);
    inSetFocus_ = false;
}

void TZTListViewModel::gridEnter() {
    // Entering the grid repaints it while select-all is on, so the whole selection is drawn.
    if (selectAll_) grid_.invalidateGrid();
}

// ---- rows and heights ----

void TZTListViewModel::updateFixedRows() {
    // Zero to two fixed rows: with the header shown and the search hidden there is one.
    const int fixed = (hideSearch_ ? 0 : 1) + (hideHeader_ ? 0 : 1);
    grid_.setFixedRows(fixed);
    updateRowHeights();
}

void TZTListViewModel::setHideHeader(bool on) {
    hideHeader_ = on;
    updateFixedRows();
}

void TZTListViewModel::setHideSearch(bool on) {
    hideSearch_ = on;
    updateFixedRows();
}

void TZTListViewModel::setFontPixelSize(int pixels) {
    fontPixels_ = pixels;
    updateRowHeights();
}

void TZTListViewModel::updateRowHeights() {
    // Data rows are six pixels taller than the font and the search row ten: a 14-pixel font gives
    // 20 and 24.
    grid_.setDefaultRowHeight(fontPixels_ + 6);
    if (searchRow() >= 0) grid_.setRowHeight(searchRow(), fontPixels_ + 10);
    raise(OnRowHeightsChanged);
}

void TZTListViewModel::setShouldSnapshot(bool on) {
    // OnSnapshotChanged fires only when the flag changes.
    if (on == shouldSnapshot_) return;
    shouldSnapshot_ = on;
    raise(OnSnapshotChanged);
}

// ---- notices ----

void TZTListViewModel::refresh(ZTRefreshInfo* info, void*) {
    if (info == nullptr) return;
    // The preferences notice (its sub ID names the preferences object): the font may have
    // changed.
    for (uint32_t i = 0; i < info->count(); ++i)
        if (info->getFileID(i) == 0xFFFFFFFFu && info->getRecordID(i) == 0xFFFFFFFDu) {
            // The heights are recomputed through a post to the message pump rather than here.
            if (post) post(WMUpdateHeight, 0, 0, generation_.load());
            break;
        }
    ZTSearchRefreshInfo out;
    // The cache takes the notice even when no set is shown, so its other lists follow the change
    // too.
    const bool touched = cache_.refresh(info, list_, &out);
    if (!isValid()) return;
    // The set's field list changed (a field renamed for the set, a merge): the columns follow
    // it, those that stay keep their widths.
    if (const uint32_t setID = fields_.getID();
        setID != 0 && info->findByID(file_->getFileID(), setID) != ZTRefreshInfo::kNone) {
        ZTSet stored(file_, setID);
        // The set is the same only if it loads with the same size, fixed count and fields in the
        // same order.
        bool same = stored.load() && stored.size == fields_.size &&
                    stored.getFixedCount() == fields_.getFixedCount();
        for (uint32_t i = 0; same && i < stored.size; ++i) same = stored[i] == fields_[i];
        if (!same && stored.size > 0) {
            // Fields present in both lists keep their values in the new set.
            for (uint32_t i = 0; i < stored.size; ++i)
                for (uint32_t j = 0; j < fields_.size; ++j)
                    if (fields_[j] == stored[i]) stored.setValue(i, fields_.getValue(j));
            ZTPhoto photo(phWrite);
            photo.reset(phWrite, PhotoUser);
            snapShot(&photo);
            // The snapshot tied the old list to this photo, so the ID is cleared and reset starts
            // a new query instead of reusing rows of the old columns.
            cache_.setUniqueID(list_, 0);
            reset(file_, &stored, fieldCache_, &photo, false, 0, nullptr, true, false);
            return;
        }
    }
    if (touched && out.status == ZTSearchRefreshInfo::kRequery) {
        ZTPhoto photo(phWrite);
        photo.reset(phWrite, PhotoUser);
        snapShot(&photo);
        cache_.setUniqueID(list_, 0);
        // A copy is passed because reset assigns fields_ from the set it is given.
        const ZTSet fields = fields_;
        reset(file_, &fields, fieldCache_, &photo, false, 0, nullptr, true, false);
        return;
    }
    if (touched && out.status == ZTSearchRefreshInfo::kRepaint) {
        // Only changed rows in sight are repainted, the partly shown one at the bottom included.
        for (int32_t row = out.low; row <= out.high; ++row) {
            const int gridRow = int(row - firstRow_) + grid_.getFixedRows();
            if (gridRow >= grid_.getTopRow() &&
                gridRow < grid_.getTopRow() + grid_.visibleRowCount() + 1)
                grid_.invalidateRow(gridRow);
        }
    }
    // The title row is repainted when any column's field appears in the notice, since its name may
    // have changed.
    if (titleRow() >= 0) {
        const uint32_t fileID = file_->getFileID();
        for (uint32_t i = 0; i < fields_.size; ++i)
            if (info->findByID(fileID, fields_.data[i]) != ZTRefreshInfo::kNone) {
                grid_.invalidateRow(titleRow());
                break;
            }
    }
}

}  // namespace qv
