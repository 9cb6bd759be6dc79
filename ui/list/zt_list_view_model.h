#pragma once
// The list view without a window: the records of one set (or of a search result) as grid rows,
// fetched and sorted by an engine list on its worker thread, of which only a window of rows is
// kept. The grid shows that window; a separate scroll bar follows the sort position of the
// current row, so that a list of any length scrolls without being counted.
//
// Threads: the list's worker never touches the model. Its callback only posts the rows-arrived
// (11) and walk-finished (15) codes through `post`; the owner delivers them back on the
// user-interface thread to handleMessage. Every post carries the query generation: a reset
// stops the worker, but what it posted stays queued, and the generation lets the handler drop
// it (an old walk's end must not end the new query's initial selection). While a code 11 of the
// current generation is still queued no other is posted; a code 15 always is.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/timer.h"
#include "ui/commands/menu_table.h"
#include "ui/controls/list_grid_model.h"
#include "ui/list/zt_list_cache.h"
#include "ui/list/zt_search_row_model.h"
#include "ztdb/cursors/ztset.h"

class ZTFieldCache;
class ZTFile;
class ZTList;
class ZTRefreshInfo;
class ZTResult;

namespace qv {

class ZTPhoto;

// The record the view announces; compared as a whole before a change is raised.
struct TListRecord {
    uint32_t fileID = 0;
    uint32_t setID = 0;
    uint32_t recordID = 0;
    uint32_t fieldID = 0;
    int valueIndex = -1;
    bool operator==(const TListRecord&) const = default;
};

// The items of the list's popup menu as the rules leave them.
struct TListMenuState {
    bool insert = false, del = false, cut = false, copy = false, paste = false;
    bool print = false, replaceValues = false, properties = false;
    const char* deleteCaption = "";
};

// How a reset shows its set. keepSearch: the search row keeps its texts; recordID: the record
// to select (0: the first); initialSelection: the current record is announced once the rows
// come; option: the search's option.
struct ListResetOptions {
    bool keepSearch = false;
    uint32_t recordID = 0;
    bool initialSelection = false;
    bool option = false;
};

class TZTListViewModel {
  public:
    using Event = std::function<void()>;

    // Window messages the view posts to itself.
    static constexpr uint32_t WMDesynCallback = 32969;  // wParam the list's code, lParam its number
    static constexpr uint32_t WMUpdateHeight = 32972;   // recompute the row heights
    // The scroll bar's range: a layout number, not a row count.
    static constexpr int kScrollMax = 10000;
    static constexpr int kScrollLargeChange = 10;
    // The list's window.
    static constexpr int32_t kListMargin = 100;
    static constexpr int32_t kListCapacity = 400;
    static constexpr uint32_t kListOptionWord = 500;
    // The snapshot's writer: one number per list view of the window.
    uint32_t PhotoUser = 3;

    explicit TZTListViewModel(TimerService& timers);
    ~TZTListViewModel();
    TZTListViewModel(const TZTListViewModel&) = delete;
    TZTListViewModel& operator=(const TZTListViewModel&) = delete;

    TListGridModel& grid() { return grid_; }
    TZTSearchRowModel& search() { return search_; }
    ZTListCache& listCache() { return cache_; }

    // ---- resets ----
    // The set's fields as columns; all zero empties the view.
    void reset(ZTFile* file, uint32_t setID, ZTFieldCache* fieldCache, ZTPhoto* photo,
               const ListResetOptions& options);
    void reset(ZTFile* file, uint32_t setID, ZTFieldCache* fieldCache, ZTPhoto* photo,
               bool keepSearch, uint32_t recordID, bool initialSelection, bool option) {
        reset(file, setID, fieldCache, photo,
              ListResetOptions{keepSearch, recordID, initialSelection, option});
    }
    void reset(ZTFile* file, const ZTSet* fields, ZTFieldCache* fieldCache, ZTPhoto* photo,
               bool keepSearch, uint32_t recordID, ZTResult* result, bool initialSelection,
               bool option);
    void refresh(ZTRefreshInfo* info, void* arg);
    void snapShot(ZTPhoto* photo);
    // Empties the view and the list cache.
    void emptyCache();
    // Stops the list's worker.
    void interrupt();
    // A database is closing: a view showing it is emptied (what its worker posted is dropped)
    // and the cached lists of it go.
    void dropFile(ZTFile* file);

    // ---- the worker's messages, on the user-interface thread ----
    // Any thread: (message, wParam, lParam, generation). Set by the owner.
    std::function<void(uint32_t, uint32_t, int32_t, uint32_t)> post;
    void handleMessage(uint32_t message, uint32_t wParam, int32_t lParam, uint32_t generation);
    uint32_t getGeneration() const { return generation_.load(); }

    // ---- state ----
    bool isValid() const { return list_ != nullptr; }
    ZTFile* getFile() const { return file_; }
    uint32_t getSetID() const { return fields_.getID(); }
    const ZTSet& getZTSet() const;
    ZTFieldCache* getFieldCache() const { return fieldCache_; }
    ZTList* getList() const { return list_; }
    const TListRecord& getCurrentRecord() const { return current_; }
    uint32_t getCurrentRecordID() const { return current_.recordID; }
    uint32_t getCurrentFieldID() const { return current_.fieldID; }
    std::string getCurrentVal() const;
    std::string getCurrentVal(int col) const;
    // The text of a data cell; empty while waiting for rows.
    std::string getCellText(int col, int gridRow) const;
    // A title cell's field name; empty for a field no longer in the database.
    std::string getTitleText(int col) const;
    int32_t getRecordCount() const;
    bool getResult(ZTResult* out) const;
    bool isReadOnly() const;
    bool isTrashSet();
    bool isWaiting() const { return waiting_; }
    bool isRunning() const { return running_; }
    // Between OnQueryStart and OnQueryEnd: rows were asked for and the walk has not ended.
    bool isSearching() const { return searching_; }
    bool getInitialSelection() const { return initialSelection_; }
    bool getShouldSnapshot() const { return shouldSnapshot_; }
    int32_t getFirstRow() const { return firstRow_; }
    // The list row of a grid data row.
    int32_t listRow(int gridRow) const { return gridRow - grid_.getFixedRows() + firstRow_; }
    int getScrollPos() const { return scrollPos_; }
    const std::string& getTitle() const { return title_; }
    bool isUpdateScrollActive() const { return tiUpdateScroll_.isActive(); }

    // ---- grid rows ----
    bool HideHeader() const { return hideHeader_; }
    bool HideSearch() const { return hideSearch_; }
    void setHideHeader(bool on);
    void setHideSearch(bool on);
    int searchRow() const { return hideSearch_ ? -1 : 0; }
    int titleRow() const { return hideHeader_ ? -1 : (hideSearch_ ? 0 : 1); }
    // The font's pixel size; the row heights follow it.
    void setFontPixelSize(int pixels);
    void updateRowHeights();

    // ---- commands ----
    bool SelectAll() const { return selectAll_; }
    void setSelectAll(bool on);
    void setColWidth(int col, int width);
    int getColWidth(int col) const;
    void setSearch(int col, const char* text) { search_.setSearch(col, text); }
    bool appendSearch(const char* text) { return search_.appendSearch(text); }
    bool selectField(uint32_t fieldID);
    void selectNextRecord() { grid_.moveDown(1); }
    void selectPreviousRecord() { grid_.moveUp(1); }
    void gotoTop() { scrollTo(0); }
    void gotoBottom() { scrollTo(kScrollMax); }
    // Stops the list's worker; a later message of its walk is dropped.
    void stopList();
    // A record selection still waiting out its delay is announced now, and not again: a command
    // that changes the record view is not undone by it a moment later.
    void flushSelection();
    void doInsertRecord();
    void doDeleteRecord();
    void doCopy() { raise(OnCopy); }
    void doCut() { raise(OnCut); }
    void doPaste() { raise(OnPaste); }
    // In the main window the items follow the window's rules for the same commands
    // (OnMenuState); a list standing elsewhere keeps its own guards.
    TListMenuState menuState();
    std::function<MenuState()> OnMenuState;
    // The menu's items; false when the item is not enabled.
    bool menuInsert() { return menuState().insert && (doInsertRecord(), true); }
    bool menuDelete() { return menuState().del && (doDeleteRecord(), true); }
    bool menuProperties();

    // ---- input ----
    // A press on a cell (not with the right button); a right press selects an unselected cell.
    void mouseDown(int col, int row, bool rightButton);
    void doubleClick(int row);
    // Keys in the grid (a key code with its modifier bits); true when consumed.
    bool gridKey(int keyCode);
    // The scroll bar: line and page moves go to the grid; a thumb position to scrollTo.
    void scrollLine(int delta) { delta > 0 ? grid_.moveDown(delta) : grid_.moveUp(-delta); }
    void scrollPage(int delta);
    void scrollTo(int position);

    // ---- focus ----
    enum class eFocus { none, view, grid, edit };
    std::function<void(eFocus, int col)> OnFocus;  // give the focus (edit: which column)
    bool Focused = false;                          // the view, its grid or an edit holds the focus
    void setFocus();
    void gridEnter();

    // ---- events ----
    std::function<void(uint32_t recordID, uint32_t fieldID, int valueIndex, bool initial)>
        OnRecordSelect;
    Event OnRecordOpen;
    Event OnQueryStart;
    Event OnQueryEnd;
    std::function<void(int32_t)> OnRecordCountChange;
    std::function<void(uint32_t setID)> OnRecordInsert;
    Event OnRecordDelete;
    Event OnRecordRestore;
    Event OnFieldProperties;
    Event OnSnapshotRequest;
    Event OnSnapshotChanged;
    Event OnCopy, OnCut, OnPaste, OnPrint, OnReplaceValues;
    Event OnSelectAllChanged;   // btnAll follows
    Event OnTitleChanged;       // the strip's text
    Event OnRowHeightsChanged;  // the edits are placed again
    Event OnHideChildren;       // a view with no columns hides its children
    Event OnShowChildren;       // a reset gave it columns
    Event OnScrollChanged;      // the scroll bar's position
    // The grid's rows were renumbered under what is in sight (rows came before the first): the
    // grid's scroll bars follow; nothing in sight moved, so nothing is painted.
    Event OnRowsRenumbered;

    // ---- the parts the widget calls ----
    void synchronizeGrid();
    void makeAvailable();
    void updateScrollPosition(int gridRow);
    void setActiveRecord(int col, int gridRow);
    void updateTitle();

  private:
    static uint32_t callback(uint32_t code, uintptr_t a, uintptr_t b, void* context);
    void query(uint32_t startPosition, ZTResult* result);
    void newQueryStarted();
    void emptyView();
    void emptyGrid();
    void setCurrentRecord(const TListRecord& r, bool delayed);
    void eventSelect(bool delayed, bool initial);
    void recordCountChanged();
    // Whether a list row in sight comes or goes when the grid, whose first data row is the list
    // row firstRow_ (newFirstRow after), goes from the rows it shows to first .. last, the rows
    // in sight keeping their places.
    bool sightChanged(int32_t first, int32_t last, int32_t newFirstRow) const;
    // The list's rows the grid now shows.
    void noteShown(int32_t first, int32_t last);
    // The data rows wholly in sight from the top row, also those the grid does not have yet.
    int rowsInSight() const;
    bool locateScrollInCache(double fraction, int32_t* row);
    void updateFixedRows();
    void setShouldSnapshot(bool on);
    void readPhoto(ZTPhoto* photo, bool keepSearch, uint32_t* start, int pos[4]);
    void raise(const Event& e) {
        if (e) e();
    }
    // OnQueryStart and OnQueryEnd come in pairs: a start while searching and an end while not
    // raise nothing, and a walk that is stopped or superseded ends its search.
    void startSearching();
    void endSearching();

    TimerService& timers_;
    TListGridModel grid_;
    TZTSearchRowModel search_;
    ZTListCache cache_;
    ZTSet fields_;
    ZTFile* file_ = nullptr;
    ZTFieldCache* fieldCache_ = nullptr;
    ZTList* list_ = nullptr;  // the cache's
    TListRecord current_;
    int32_t firstRow_ = 0;
    // The list's first and last rows when the grid last took them (none while empty).
    int32_t shownFirst_ = 0;
    int32_t shownLast_ = -1;
    bool waiting_ = false;
    bool running_ = false;
    bool searching_ = false;
    bool initialSelection_ = false;
    bool option_ = false;
    bool shouldSnapshot_ = false;
    bool selectAll_ = false;
    bool hideHeader_ = false;
    bool hideSearch_ = false;
    int fontPixels_ = 13;
    int scrollPos_ = 0;
    int trash_ = -1;  // -1 not loaded
    std::string setName_;
    bool setNameLoaded_ = false;
    std::string title_;
    bool inSetFocus_ = false;
    std::unique_ptr<Timer> selectTimer_;
    bool pendingInitial_ = false;     // the initial-selection flag of the waiting selection
    std::unique_ptr<Timer> retired_;  // the selection timer whose tick is running
    Timer tiUpdateScroll_;
    std::atomic<uint32_t> generation_{1};
    std::atomic<uint32_t> queued11_{0};  // the generation of a code 11 still queued
};

}  // namespace qv
