#pragma once
// What one view of the main window does to another, without Qt: MainController holds the tree,
// the two pairs' list and record views (their models), the window's state (MainWindowModel) and
// the splitters' models, and routes the views' events. A record chosen in a list, a link
// followed, a set chosen in the tree (each set's list layout kept and brought back), the current
// record saved, a database closed by the tree or for a job and reopened, the second pair shown,
// snapshots taken and applied, and the active view with its result all happen here. The window
// (TMainForm) keeps the widgets and answers the few things only widgets can do through
// MainControllerHost.
//
// The events the controller assigns when a view is plugged in: the tree's OnGetFile,
// OnSelectSet, OnGiveFocus, OnCloseFile, OnGetCurrentRecord and OnChangeMbrStatCurRec; a list's
// OnRecordSelect and OnRecordOpen; a record view's OnAllocRefresh, OnFreeRefresh, OnRecordChange,
// OnRecordSave, OnNextRec, OnPrevRec, OnCloseFocus, OnClickLink and OnRequestRecentRecords. The
// features assign the others.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "ui/commands/feature.h"
#include "ui/main/file_check_model.h"
#include "ui/main/link_targets_model.h"
#include "ui/main/main_snapshot_model.h"
#include "ui/main/main_titles_model.h"
#include "ui/main/main_window_model.h"

class ZTResult;

namespace qv {

class TZTTreeViewModel;
class TZTListViewModel;
class TZTRecViewModel;
class ZTPhoto;

// Told the current database, set and record whenever a view is entered (the macro manager).
class CurrentRecordListener {
  public:
    virtual ~CurrentRecordListener() = default;
    virtual void setCurrentRecordID(ZTFile* database, uint32_t setID, uint32_t recordID) = 0;
    // The database is closing.
    virtual void fileClosed(ZTFile*) {}
};

// What only the window's widgets can do.
class MainControllerHost {
  public:
    virtual ~MainControllerHost() = default;
    // The view (a list or record view: its part that should hold it) takes the keyboard focus.
    virtual void giveFocus(ViewId view) = 0;
    // The active pair's contents changed: the menus and the toolbar are enabled afresh.
    virtual void menusChanged() = 0;
    virtual void showTitleStatuses(const TitleStatuses& statuses) = 0;
    // The status bar's record count.
    virtual void showCount(int32_t count) = 0;
    // Whether the window shows: a list takes the focus only then.
    virtual bool windowShown() const = 0;
    // A snapshot restored the layout: the focus goes back once the views are reset (0x8086).
    virtual void postFocus(const SnapshotFocus& focus) = 0;
};

class MainController {
  public:
    MainController(MainWindowModel& model, RegistryStore& store, MainControllerHost& host);
    ~MainController();
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    MainWindowModel& model() { return model_; }
    ZTViewState& viewState() { return model_.viewState(); }

    // ---- the parts, as the window builds them; null takes one out ----
    void setSplitters(const MainSplitterModels& splitters);
    void setFileChecker(ZTFileChecker* checker) { checker_ = checker; }
    void setListener(CurrentRecordListener* listener) { listener_ = listener; }
    void plugTree(TZTTreeViewModel* tree);
    void plugList(int pair, TZTListViewModel* list);
    void plugRecord(int pair, TZTRecViewModel* record);
    // Every view out, the events assigned to them cleared (the window is going).
    void unplugAll();
    TZTTreeViewModel* tree() const { return tree_; }
    TZTListViewModel* list(int pair) const { return lists_[pair == 1 ? 1 : 0]; }
    TZTRecViewModel* record(int pair) const { return records_[pair == 1 ? 1 : 0]; }

    // ---- the refresh batch (MainWindowModel's) ----
    ZTRefreshInfo* beginRefresh() { return model_.beginRefresh(); }
    void endRefresh() { model_.endRefresh(); }
    void broadcast(ZTRefreshInfo& notice) { model_.broadcast(notice); }

    // ---- the active view ----
    // A view took the focus: its pair becomes active, the strips show it, the tree selects the
    // active set quietly, the listener hears the current record, and the record count is shown
    // again when the set or the record changed since the last entry.
    void enterView(ViewId view);
    std::optional<ViewId> enteredView() const { return entered_; }
    // The result of the active view: the list's (as it shows it, with its marks) when a list
    // was entered last, the current record of the active set when a record view was, the whole
    // active set when the tree was. Before any view was entered, the list's.
    ResultSource activeResult(ZTResult* result);
    // The active pair's list's result, or the whole active set without a list of it.
    void listResult(ZTResult* result);

    // ---- routing ----
    // A list row became current: the pair's slot takes the record and the record view shows
    // it (synchronised, at the list's field).
    void listRecordSelect(int pair, uint32_t recordID, uint32_t fieldID = 0);
    // A link followed in a record view: the target pair (the other one with "Follow" on, shown
    // first when hidden) becomes active and shows the record, its record view focused.
    void clickLink(int pair, uint32_t recordID, uint32_t setID);
    // A record made in the active pair's set (a duplicate): the list seeks it, the record view
    // shows it and takes the focus.
    void showRecord(uint32_t recordID);
    // The tree chose a set (0: a database alone) for the active pair.
    void treeSelectSet(ZTFile* file, uint32_t setID);
    // A list shows another set: the layout of the set it showed is kept under the database's
    // record, and the new set's kept layout comes back. The set shown already only seeks the
    // record.
    void resetListOnSet(int pair, ZTFile* file, uint32_t setID, uint32_t recordID = 0);
    // The pair's record view shows the slot's record (its pending edits written first when it
    // leaves another one).
    void resetRecord(int pair, uint32_t recordID);
    // Writes a record view's pending edits inside a refresh batch; without a view, the other
    // pair's first, then the active pair's. False when a write failed (the edits stay).
    bool saveCurrentRecord(TZTRecViewModel* view = nullptr);
    // "Save now" and a record view's own save: the pair's slot takes the written record.
    void saveRecordOf(int pair);
    // The tree let a database go (its last node closed).
    void treeClosedFile(ZTFile* file);
    // The link targets in the requesting view's database: the records shown in the other pair
    // and in this one, the first of our records on the clipboard, then places of the history.
    void recentRecords(int pair, ZTArray<uint32_t>* records, ZTArray<uint32_t>* sets);
    // Where the targets beyond the pairs come from (the window's; unset: none): the clipboard's
    // record of a database, and the history's places with the index of the current one.
    std::function<std::optional<LinkTarget>(ZTFile* database)> clipboardTarget;
    std::function<int(std::vector<HistoryPlace>* places)> historyPlaces;

    // ---- the second pair ----
    // Shown, the pair shows its slot's set and record again; hidden, its views let go of the
    // database (its edits written first).
    bool showSecondWindow(bool show);
    // The pair dragged away at the splitter's position (0: the lower pair's place moves up).
    void hideSecondPair(int position);

    // ---- jobs ----
    // A job wants the database of a path closed: the views let it go (the first close of a
    // nesting keeps a snapshot of the views), and the tree shows it denied.
    void closeFileForJob(const std::string& path);
    // The job no longer needs it: it opens again, and the last release of a nesting brings the
    // views back as the first close found them when the active database is the same.
    void releaseFileForJob(const std::string& path);
    int jobCloseNesting() const { return jobCloseNesting_; }
    // A database leaves the views and the open-file registry (one a job works on stays open).
    void closeDatabase(ZTFile* file);

    // ---- snapshots ----
    void snapShot(ZTPhoto* photo);
    // Applies a snapshot with the view layout reset; restoreLayout also puts the splitters, the
    // active pair and the focus (posted) back.
    void applySnapshot(ZTPhoto* photo, bool restoreLayout);
    bool applyingSnapshot() const { return applyingSnapshot_; }
    // The database of a name, opened in the open-file registry; null when it does not open.
    ZTFile* getFile(const std::string& name);
    // The same, brought to open mode 3 (tables and indexes) as a dialog reaching another
    // database asks for it.
    ZTFile* openDatabase(const std::string& name);

    // ---- idle work ----
    // A dialog that pauses the idle work while it shows: the features add theirs.
    void pauseIdleWhile(std::function<bool()> dialogShowing);
    bool idlePaused() const;

  private:
    ZTFile* checkFile(const std::string& name, uint32_t mode, const CheckFileOptions& options);
    ZTFile* fileIn(const std::string& name, uint32_t mode);
    void releaseLowerPair();
    void showLowerPair();
    void wholeSet(ZTResult* result);
    void clearTreeEvents();
    void clearListEvents(int pair);
    void clearRecordEvents(int pair);

    MainWindowModel& model_;
    RegistryStore& store_;
    MainControllerHost& host_;
    ZTFileChecker* checker_ = nullptr;
    CurrentRecordListener* listener_ = nullptr;
    TZTTreeViewModel* tree_ = nullptr;
    std::array<TZTListViewModel*, 2> lists_{};
    std::array<TZTRecViewModel*, 2> records_{};
    std::optional<MainSplitterModels> splitters_;

    std::optional<ViewId> entered_;
    // What the last entry found current: the count is shown again when it changes.
    struct Current {
        ZTFile* database = nullptr;
        uint32_t setID = 0, recordID = 0;
        bool operator==(const Current&) const = default;
    };
    std::optional<Current> lastEntered_;
    bool applyingSnapshot_ = false;

    // The job close nesting: databases closed for jobs, the views as they were at the first
    // close, and the active pair's database then (and whether a job close emptied that pair).
    int jobCloseNesting_ = 0;
    std::unique_ptr<ZTPhoto> jobClosePhoto_;
    std::string jobClosePath_;
    bool activeLostToJob_ = false;

    std::vector<std::function<bool()>> idlePauses_;
};

}  // namespace qv
