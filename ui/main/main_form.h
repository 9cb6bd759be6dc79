#pragma once
// The program's one main window. It is made once by the entry with the program's services and
// is the application's main form: closing it ends the program.
//
// Layout: the toolbar strip on top; RzSplitter1 splits the tree (left) from RzSplitter2, which
// splits the upper pair (RzSplitter3: list view 1 above record view 1) from the lower pair
// (RzSplitter4: list view 2 above record view 2); the status bar at the bottom. Until the views
// are built their places hold empty focusable panels named after them; plugView puts a view in
// its place and into the refresh broadcast.
//
// The rules live in MainWindowModel (main_window_model.h), what one view does to another in
// MainController (main_controller.h) and the stored settings in main_settings_model.h; this
// class builds the widgets, restores and stores the placement, and turns keys, focus, the menus
// and messages into model calls. The command families come in as features (features.cpp).
// Its files: main_form.cpp (building, placement, focus, messages), main_menus.cpp (the menu
// state and what the features hook into), main_jobs.cpp (jobs), main_idle_work.cpp (idle
// work), main_rename.cpp (renaming a database).
//
// Messages handled here (main_jobs.cpp has the batch jobs' part). A job is named by its id:
// in lParam for 0x8065 to 0x806C and 0x807B, in wParam for 0x806D to 0x8077. A message for a
// job that is gone does nothing; its payload is freed with it.
//   0x8065  a job started (wParam its message line): a status entry of 2 passes
//   0x8066  its percent (wParam)          0x8067  its next pass: pass and message line + 1
//   0x8068  a job ended (wParam its end code): its entry goes
//   0x8069  the entry's text (payload)    0x806A  a refresh notice (payload) for every view
//   0x806B  (sent) close a database for the job (payload: path and flag)
//   0x806C  the job no longer needs the database (payload: path and flag)
//   0x806D to 0x8077  the job's hooks, the end of a pass, (0x8074) the job's deletion
//   0x807B  a job asks to start (payload: its database's path): checked, then the go-ahead
//   0x8084  maintenance of a database (the payload its path, lParam 1 to repair): the job runs
//           without the dialog
//   0x8086  focus to a view (wParam 0 tree, 1 list, 2 record; lParam non-zero: the first pair)
//   0x8087  a later start of the program: to the front, and open its "StartFile" (the payload,
//           when the listener read it already; else read here)
//   0x8088  hide the second pair (wParam the pair splitter's position; 0 moves the lower up)

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/history/history_feature.h"
#include "platform/layout.h"
#include "platform/timer.h"
#include "platform_qt/app_context.h"
#include "platform_qt/job_directory.h"
#include "platform_qt/message.h"
#include "platform_qt/message_pump.h"
#include "ui/commands/feature.h"
#include "ui/commands/menu_table.h"
#include "ui/controls/rz_panel.h"
#include "ui/controls/rz_splitter.h"
#include "ui/controls/rz_toolbar.h"
#include "ui/controls/zt_status_bar.h"
#include "ui/controls/zt_title.h"
#include "ui/controls/zt_toolbar.h"
#include "ui/list/zt_list_view.h"
#include "ui/main/file_check_model.h"
#include "ui/main/idle_work_model.h"
#include "ui/main/main_controller.h"
#include "ui/main/main_settings_model.h"
#include "ui/main/main_snapshot_model.h"
#include "ui/main/main_titles_model.h"
#include "ui/main/main_window_model.h"
#include "ui/main/splash_form.h"
#include "ui/record/zt_rec_view.h"
#include "ui/snapshot/zt_photo_manager.h"
#include "ui/tree/zt_tree_view.h"

class QAction;

namespace qv {

class TZTListViewModel;

// The lines of the main window's hidden list that this window shows.
namespace main_line {
inline constexpr size_t kBackgroundTask = 8;  // "A background task is in progress. ..."
inline constexpr size_t kWaiting = 9;         // "Waiting"
}  // namespace main_line

class MainMacros;
class MCManager;

class TMainForm : public QMainWindow, private MainControllerHost, private FeatureHost {
  public:
    // splash: the splash window the entry shows, told of this window and asked to close.
    explicit TMainForm(AppContext& context, TSplashForm* splash = nullptr);
    ~TMainForm() override;

    // Closes the window when the program must end (a stop signal, the session's end), as the
    // user's close would but without asking: what can be written is, running jobs are stopped
    // and waited for, and an edit that cannot be written no longer keeps the window open.
    // Boxes already open are the caller's to answer first.
    void endSession();

    // The text the program was started with; the first showing of the window opens it.
    void setCommandLine(std::string commandLine) { commandLine_ = std::move(commandLine); }
    const std::string& commandLine() const { return commandLine_; }

    // Where messages for this window are posted and sent.
    ReceiverHandle handle() const { return receiver_.handle(); }

    // The open routine: opens, imports or restores one file by its extension.
    void openByExtension(const std::string& name);
    // Every database the window, a view or a dialog uses comes through here (file_check_model.h).
    ZTFile* checkFile(const std::string& name, uint32_t mode, const CheckFileOptions& options) {
        return checker_->checkFile(name, mode, options);
    }
    ZTFile* checkFile(const std::string& name, uint32_t mode, bool noLockCheck = false,
                      bool noQuestion = false, bool noBusyMessage = false, bool quiet = false) {
        return checker_->checkFile(name, mode, noLockCheck, noQuestion, noBusyMessage, quiet);
    }
    void updateAccess(ZTFile* file) { checker_->updateAccess(file); }
    ZTFileChecker& fileChecker() { return *checker_; }
    // File > "&Open...": the chooser, then the open routine for each file in its order.
    void MNOpenClick();

    MainWindowModel& model() { return model_; }
    // What one view does to another (main_controller.h).
    MainController& controller() { return controller_; }
    // The macro manager, null while macros are off.
    MCManager* macroManager() const;
    ZTFileCache& fileCache() override { return model_.fileCache(); }
    ZTPrefs& prefs() override { return model_.prefs(); }
    // The line of the hidden list, its escapes expanded.
    std::string line(size_t index) const override;

    // The refresh batch (MainWindowModel's); the outermost end broadcasts.
    ZTRefreshInfo* beginRefresh() override { return model_.beginRefresh(); }
    void endRefresh() override { model_.endRefresh(); }

    // The widget in a view's place, and a view taking it over.
    QWidget* view(ViewId id) const { return views_[size_t(id)]; }
    void plugView(ViewId id, QWidget* view, ZTRefreshedBaseClass* refreshed);
    // The title strip above a view's place; its look says which view has the focus.
    TZTTitle* title(ViewId id) const { return titles_[size_t(id)]; }

    TZTToolbar* toolbar() const { return toolbar_; }
    // The session history and the bookmarks (their feature's).
    ZTSession& session() { return feature<HistoryFeature>()->session(); }
    ZTBookmarks& bookmarks() { return feature<HistoryFeature>()->bookmarks(); }
    // Whether the creation restored a stored session.
    bool historyRead() const { return feature<HistoryFeature>()->historyRead(); }
    TfrInfo* aboutWindow() const { return info_; }
    // The state the menus, the toolbar and the views' popups are enabled from, computed from
    // the active pair and the view that last took the focus.
    MenuState menuState() override;
    MenuState databaseMenuState() override;
    // The menu bar's item of the table: its action (a menu's own action for a menu), found
    // in tests by the row's object name too.
    QAction* action(MenuItem item) const { return actions_[size_t(item)]; }
    QMenu* menu(MenuItem item) const { return actions_[size_t(item)]->menu(); }
    // A feature gives a row its command; the row shows from then on.
    void setHandler(MenuItem item, std::function<void()> handler) override;
    // Every path to a command (menu, shortcut, toolbar, popup, a view's key) comes here: the
    // command runs only when its rule allows it now. False when it did not run.
    bool execute(MenuItem item) override;
    // A dialog during which the idle work pauses: each feature adds those it shows.
    void addIdlePause(std::function<bool()> showing) override;
    // Help > "&About Quorvane...": the about window, modally.
    void MNAboutQuorvaneClick();
    // Help's pages (main_links.cpp): the page of a help context, or the main page (0).
    void showHelp(int context);
    // A web or an e-mail address (stored text) followed in a record view, opened outside the
    // program; an address refused or an opener that does not start is shown in a box.
    void ZTRecViewClickURL(const std::string& url);
    void ZTRecViewClickEmail(const std::string& address);
    // The toolbar's commands whose dialogs and views are not in the window yet (create a set,
    // new record, print), by button name.
    std::function<void(const std::string& button)> toolbarCommand;
    TRzSplitter* splitter(int index) const { return splitters_[size_t(index)]; }  // 0 to 3
    ZTStatusBar* ztStatusBar() const { return statusBar_; }
    // The running jobs that report to this window.
    JobDirectory& jobs() { return jobs_; }
    // What a job made for this window reports to.
    TZTBatchOwner batchOwner() override;
    // A registered feature by its type (features.cpp lists them); null when none is.
    template <class F>
    F* feature() const {
        for (const auto& f : features_)
            if (auto* found = dynamic_cast<F*>(f.get())) return found;
        return nullptr;
    }
    // A pair's list view: its searches and record counts reach the status bar, and the count
    // counts its result. Null takes it out.
    void connectListEvents(int pair, TZTListViewModel* list);
    // The idle work (main_idle_work.cpp).
    IdleWorkModel& idleWork() { return *idleWork_; }
    // Whether a dialog that suspends the idle work shows.
    bool idleSuspended() const;
    // Renames an open database (main_rename.cpp) (name alone, UTF-8): its files, its record in the
    // settings and the views follow; a refusal says why and leaves it open under its old name.
    bool renameDatabase(ZTFile* file, const std::string& name, ZTRefreshInfo* notice) override;
    // Databases closed for jobs and not yet released.
    int jobCloseNesting() const { return controller_.jobCloseNesting(); }
    TZTTreeView* treeView() const { return tree_; }
    // The list view of a pair (0 upper, 1 lower).
    TZTListView* listView(int pair) const { return lists_[pair == 1 ? 1 : 0]; }
    // The record view of a pair (0 upper, 1 lower).
    TZTRecView* recView(int pair) const { return recs_[pair == 1 ? 1 : 0]; }
    // The record menu's and the edit menu's record commands.
    // Writes the record view's pending edits inside a refresh batch; without a view, the other
    // pair's first, then the active pair's. False when a write failed (the edits stay).
    bool saveCurrentRecord(TZTRecView* view) {
        return controller_.saveCurrentRecord(view ? &view->model() : nullptr);
    }
    bool saveCurrentRecord() override { return controller_.saveCurrentRecord(nullptr); }
    // The result of the active view and the view it comes from (main_controller.h).
    ResultSource activeResult(ZTResult* result) override {
        return controller_.activeResult(result);
    }
    // "&New": a new record in the active pair's set; "&Save now": the active record written.
    void MNNewClick();
    void MNSaveNowClick();
    // Edit > "Select &all": the focused control is asked to select everything.
    void MNSelectAllClick();
    void postToFocus(uint32_t message) override;
    void showRecord(uint32_t recordID) override { controller_.showRecord(recordID); }
    // "&Close database": the selected database leaves the tree.
    void MNCloseDatabaseClick();

    // A snapshot of the views: the window's own fields (the views add theirs as they come).
    void snapShot(ZTPhoto* photo) override { controller_.snapShot(photo); }
    // Applies a snapshot with the view layout reset; restoreLayout also puts the splitters, the
    // active pair and the focus (posted as 0x8086) back.
    void applySnapshot(ZTPhoto* photo, bool restoreLayout) override {
        controller_.applySnapshot(photo, restoreLayout);
    }
    // The database of a name, opened in the open-file registry; null when it does not open.
    ZTFile* getFile(const std::string& name) override { return controller_.getFile(name); }
    ZTFile* openDatabase(const std::string& name) override {
        return controller_.openDatabase(name);
    }

    // The second pair; showing needs a database in the active pair.
    bool showSecondWindow(bool show) { return controller_.showSecondWindow(show); }
    // The Window menu's command: the pair toggles and list view 1 takes the focus.
    void MNSecondWindowClick();
    void exitClick() { close(); }
    // Menu states after the active pair's contents changed.
    void updateMenus() override;

    // "LastFiles" as the creation read it: what the tree opens once it is there.
    const std::optional<LastFiles>& lastFiles() const { return lastFiles_; }

  protected:
    // The window procedure: the result of a message, 0 for those it does not handle.
    intptr_t WndProc(Message& message);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildComponents();
    void buildMenus();
    void restorePlacement();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void FormResize();
    void closeWaitTick();
    void otherInstance(const Message& message);
    void focusView(ViewId id);
    std::optional<ViewId> viewHolding(const QWidget* widget) const;
    void focusChanged(QWidget* now);
    void lockViews(bool locked);
    // What the active pair, its database and the focused view give the menu state.
    MenuStateInput menuStateInput();
    void showTitle(const std::string& title);
    // MainControllerHost.
    void giveFocus(ViewId view) override;
    void menusChanged() override { updateMenus(); }
    void showTitleStatuses(const TitleStatuses& statuses) override;
    void showCount(int32_t count) override;
    bool windowShown() const override { return isVisible(); }
    void postFocus(const SnapshotFocus& focus) override;
    void applyPreferences();
    void buildTree();
    // The toolbar's command buttons (create a set, new record, delete, print, the second
    // pair); Back and Forward are the history feature's.
    void ZTToolbarButtonClickUp(const std::string& button);
    void buildLists();
    void buildRecords();
    void buildRecordMenus();
    void buildHelpMenu();
    void buildLinkTargets();
    // A view's own title strip takes the place of its pane's.
    void adoptTitle(ViewId id, TZTTitle* title);
    // The record view of the pair shows the slot's record (its pending edits written first).
    void resetRecord(int pair, uint32_t recordID) { controller_.resetRecord(pair, recordID); }
    // A list view shows another set: the layout of the set it showed is kept in the database's
    // record, and the new set's kept layout, if any, comes back.
    void resetListOnSet(int pair, ZTFile* file, uint32_t setID, uint32_t recordID = 0) {
        controller_.resetListOnSet(pair, file, setID, recordID);
    }
    void makeFileChecker();
    void buildIdleWork();
    // A job's status entry went (the status bar's OnRemove).
    void jobEntryRemoved(JobId job, int endCode);
    // main_jobs.cpp: the jobs' messages, the list events the status bar shows and what the
    // broadcast re-checks.
    void buildJobs();
    bool jobMessage(Message& message);
    void closeFileForJob(JobId job, const JobFileRequest& request);
    void releaseFileForJob(JobId job, const JobFileRequest& request);
    void jobAsksToStart(JobId job, const std::string& path);
    void accessChanged(uint32_t fileID);
    // FeatureHost: what the features ask of the window (the rest of it is public above).
    void listResult(ZTResult* result) override { controller_.listResult(result); }
    DialogService& dialogs() override { return context_.dialogs; }
    RegistryStore& store() override { return context_.store; }
    PrinterService* printers() override { return &context_.printers; }
    ZTFile* activeDatabase() override;
    uint32_t activeSetID() override;
    uint32_t activeRecordID() override { return model_.viewState().active().recordID; }
    uint32_t activeTypeID() override { return model_.viewState().active().typeID; }
    int activePair() override { return model_.viewState().activePair(); }
    TZTTreeViewModel* treeModel() override;
    TZTListViewModel* listViewModel(int pair) override;
    TZTRecViewModel* recordViewModel(int pair) override;
    std::vector<std::string> openDatabasePaths() override;
    std::string rawLine(size_t index) const override;
    void confirmJobStart(JobId job) override;
    void onJobEnded(std::function<void(JobId)> ended) override;
    void onJobStart(std::function<bool(JobId, ZTFile*)> hold) override;
    void onMaintenanceRequest(std::function<void(const std::string&, bool)> request) override;
    void setRowCaption(MenuItem item, const std::string& caption) override;
    void setRowVisible(MenuItem item, bool visible) override;
    void onMacroManager(std::function<void(MCManager*)> told) override;
    // main_menus.cpp: what the features hook into.
    void onMenuState(std::function<void(MenuStateInput&)> add) override;
    void onMenusUpdated(std::function<void(const MenuState&)> updated) override;
    void mirrorMenu(MenuItem menu, ZTMenuModel& model, std::vector<MenuItem> fixed,
                    std::function<void(int)> onClick) override;
    TZTToolbarModel& toolbarModel() override { return toolbar_->model(); }
    bool applyingSnapshot() const override { return controller_.applyingSnapshot(); }
    void onRestore(std::function<bool()> restore) override;
    void onClose(std::function<void()> closing) override;
    void onRenamed(std::function<void(const std::string&, const std::string&)> renamed) override;

    AppContext& context_;
    MainWindowModel model_;
    MainController controller_{model_, context_.store, *this};
    Layout layout_;
    std::string commandLine_;
    MessageReceiver receiver_;

    TZTToolbar* toolbar_ = nullptr;
    QPointer<TfrInfo> info_;
    std::array<TRzSplitter*, 4> splitters_{};
    // The bars' stored places, held until the user first acts in the window: the layouts the
    // window goes through as it shows (a provisional one, then a maximised one) keep them.
    std::array<std::optional<int>, 4> startSplitters_{};
    // A shortcut's override climbs from the focused widget through its parents, each step
    // through the event filter: the menu's state is asked once for the keystroke (the event, its
    // time and key, the widget it reached last, and whether a command takes the key).
    const QEvent* overrideEvent_ = nullptr;
    QPointer<QWidget> overrideAt_;
    uint64_t overrideTime_ = 0;
    int overrideCode_ = 0;
    bool overrideTaken_ = false;
    // The state a shortcut's override gathered, kept for the command of the same keystroke
    // (execute takes it) until any other event reaches the filter.
    bool filteringOverride_ = false;
    std::optional<MenuState> keyState_;
    std::array<QWidget*, kViewCount> views_{};
    std::array<TZTTitle*, kViewCount> titles_{};
    TZTImageList treeOpenPictures_;  // the tree strip's open button
    std::array<QAction*, kMenuItemCount> actions_{};
    std::array<std::function<void()>, kMenuItemCount> handlers_;
    ZTStatusBar* statusBar_ = nullptr;
    JobDirectory jobs_;
    QPointer<TZTTreeView> tree_;
    std::array<QPointer<TZTListView>, 2> lists_;  // a test may plug another view in its place
    std::array<QPointer<TZTRecView>, 2> recs_;

    std::unique_ptr<ZTFileChecker> checker_;
    std::unique_ptr<Timer> closeWait_;
    std::optional<LastFiles> lastFiles_;
    bool destroyed_ = false;    // the settings are written
    bool tearingDown_ = false;  // the destructor runs: the menus are not updated any more
    bool ending_ = false;       // endSession: the close asks nothing

    // What the features ask to know of the jobs, of the menus and of the window's life.
    std::vector<std::function<void(JobId)>> jobEnded_;
    std::vector<std::function<bool(JobId, ZTFile*)>> jobStart_;
    std::vector<std::function<void(MenuStateInput&)>> menuStateAdds_;
    std::vector<std::function<void(const MenuState&)>> menusUpdated_;
    std::vector<std::function<bool()>> restore_;
    std::vector<std::function<void()>> closing_;
    std::vector<std::function<void(const std::string&, const std::string&)>> renamed_;
    std::unique_ptr<IdleWorkModel> idleWork_;
    // The lists whose events the status bar shows, and the window's list view each belongs
    // to, if any: a model of a list view that is gone counts as none.
    std::array<TZTListViewModel*, 2> listModels_{};
    std::array<QPointer<TZTListView>, 2> listModelViews_;
    std::array<bool, 2> listModelOfView_{};
    std::array<bool, 2> listSearching_{};  // the list's search shows in the status bar
    TZTListViewModel* listModel(int pair) const;
    // The command families (features.cpp), last: they go first, as the dialogs they hold did.
    std::vector<std::unique_ptr<Feature>> features_;
    std::unique_ptr<MainMacros> macros_;
};

}  // namespace qv
