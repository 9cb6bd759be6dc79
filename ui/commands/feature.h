#pragma once
// A command family as one unit: its dialog component, the handlers of its menu rows, the
// requests it answers and the dialogs during which the idle work pauses. A feature is made once
// with the window's FeatureHost and sets itself up there; the window lists its features in one
// place, so that a new family touches its own folder and that list, never the window.
//
// FeatureHost is what the features may ask of the main window, and nothing more. Qt-free.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/zt_batch.h"
#include "ui/commands/menu_table.h"

class ZTFile;
class ZTFileCache;
class ZTRefreshInfo;
class ZTResult;

namespace qv {

class DialogForms;
class DialogService;
class MCManager;
class PrinterService;
class RegistryStore;
class TZTListViewModel;
class TZTRecViewModel;
class TZTToolbarModel;
class TZTTreeViewModel;
class ZTMenuModel;
class ZTPhoto;
class ZTPrefs;

// Which view a result of the active view comes from.
enum class ResultSource { list, record, tree };

class FeatureHost {
  public:
    virtual ~FeatureHost() = default;

    // The row's command; the row shows from then on.
    virtual void setHandler(MenuItem item, std::function<void()> handler) = 0;
    // A row's command through its rule (what a view's event or a request runs).
    virtual bool execute(MenuItem item) = 0;
    // A dialog during which the idle work pauses.
    virtual void addIdlePause(std::function<bool()> showing) = 0;

    // The result of the focused view and where it comes from; listResult is the active list's
    // result as it shows it, the whole set without a list.
    virtual ResultSource activeResult(ZTResult* result) = 0;
    virtual void listResult(ZTResult* result) = 0;
    // The pending edits written; false when a write failed (the user was told, the edits stay).
    virtual bool saveCurrentRecord() = 0;

    // The refresh batch; the outermost end broadcasts.
    virtual ZTRefreshInfo* beginRefresh() = 0;
    virtual void endRefresh() = 0;

    // What a job made for the window reports to.
    virtual TZTBatchOwner batchOwner() = 0;
    virtual DialogService& dialogs() = 0;
    virtual RegistryStore& store() = 0;
    // The printers (null: none, as in a host without them).
    virtual PrinterService* printers() { return nullptr; }
    virtual ZTPrefs& prefs() = 0;
    virtual ZTFileCache& fileCache() = 0;
    // The line of the window's hidden list, its escapes expanded; rawLine as it stands (a
    // chooser's filter).
    virtual std::string line(size_t index) const = 0;
    virtual std::string rawLine(size_t index) const = 0;
    // The status bar's record count.
    virtual void showCount(int32_t count) = 0;

    // The active pair's database and set (null and 0 without), its record and the type of the
    // value shown.
    virtual ZTFile* activeDatabase() = 0;
    virtual uint32_t activeSetID() = 0;
    virtual uint32_t activeRecordID() = 0;
    virtual uint32_t activeTypeID() = 0;
    // The active pair (0 upper, 1 lower).
    virtual int activePair() = 0;
    // The tree's model (null before the tree is built); a pair's list model (0 upper, 1 lower;
    // null without a list view).
    virtual TZTTreeViewModel* treeModel() = 0;
    virtual TZTListViewModel* listViewModel(int pair) = 0;
    // A pair's record view model (null without a record view).
    virtual TZTRecViewModel* recordViewModel(int) { return nullptr; }
    // The paths of every open database, in tree order.
    virtual std::vector<std::string> openDatabasePaths() = 0;
    // The database of a path, opened in the open-file registry; null when it does not open.
    virtual ZTFile* getFile(const std::string& name) = 0;
    // The database of a path brought to open mode 3 (tables and indexes) through the main
    // window's checks, as a dialog that reaches another database asks for it; null when it
    // does not open.
    virtual ZTFile* openDatabase(const std::string& name) = 0;
    // The active pair's contents changed: the menus are enabled afresh.
    virtual void updateMenus() = 0;
    // Posts a message (a clipboard message, 0x300 to 0x302) to the control that has the focus.
    virtual void postToFocus(uint32_t message) = 0;
    // The active pair shows the record of its set: its list seeks it, its record view shows it
    // and takes the focus.
    virtual void showRecord(uint32_t recordID) = 0;
    // The state the rows are enabled from now; a feature adds what it knows to the state's
    // input, and hears of each update of the menus with the state they were enabled from.
    virtual MenuState menuState() = 0;
    // The same state without what the features add: the database's, the set's and the views'
    // facts alone (hasSet, writable, canS, trash...), which is all a command's own check on
    // them needs, and is gathered without asking the features (whose part may take a while).
    virtual MenuState databaseMenuState() { return menuState(); }
    virtual void onMenuState(std::function<void(MenuStateInput& in)> add) = 0;
    virtual void onMenusUpdated(std::function<void(const MenuState& state)> updated) = 0;
    // A menu of the bar (a menu row) shows the model's entries, the rows listed taking its
    // fixed entries in order; a chosen entry of the model calls onClick with its index.
    virtual void mirrorMenu(MenuItem menu, ZTMenuModel& model, std::vector<MenuItem> fixed,
                            std::function<void(int index)> onClick) = 0;
    // The toolbar's model: its history and bookmark lists, its greying.
    virtual TZTToolbarModel& toolbarModel() = 0;
    // A photo of the views as they are, and one applied to them (restoreLayout: the splitters,
    // the active pair and the focus too); while one is applied the views take no photos.
    virtual void snapShot(ZTPhoto* photo) = 0;
    virtual void applySnapshot(ZTPhoto* photo, bool restoreLayout) = 0;
    virtual bool applyingSnapshot() const = 0;
    // The window's creation brings the views back: true when this did (the databases open at
    // the last exit then stay closed).
    virtual void onRestore(std::function<bool()> restore) = 0;
    // The window closes: what the feature keeps is written.
    virtual void onClose(std::function<void()> closing) = 0;
    // An open database now goes by another path.
    virtual void onRenamed(
        std::function<void(const std::string& oldPath, const std::string& newPath)> renamed) = 0;
    // Renames an open database (name alone): its files, its record and the views follow; a
    // refusal says why and leaves it open under its old name.
    virtual bool renameDatabase(ZTFile* file, const std::string& name, ZTRefreshInfo* notice) = 0;
    // A job that waited for this window's go-ahead may start.
    virtual void confirmJobStart(JobId job) = 0;
    // Told each job whose status entry went (on this thread).
    virtual void onJobEnded(std::function<void(JobId job)> ended) = 0;
    // A job asks to start on a database (null: none): true holds it until the hook lets it go.
    // Also asked by the idle work with no job (0) for each database in turn.
    virtual void onJobStart(std::function<bool(JobId job, ZTFile* file)> hold) = 0;
    // The file checker's request to maintain a database without the dialog.
    virtual void onMaintenanceRequest(
        std::function<void(const std::string& path, bool repair)>) = 0;

    // A row's caption as the state has it (a command whose text follows the state), and a
    // row shown or hidden whatever its handler.
    virtual void setRowCaption(MenuItem, const std::string&) {}
    virtual void setRowVisible(MenuItem, bool) {}
    // The macro manager while the "Macros" preference is on: told now and at each change (null
    // when it goes; it is told before the manager is freed).
    virtual void onMacroManager(std::function<void(MCManager* manager)>) {}
};

class Feature {
  public:
    virtual ~Feature() = default;
    // Where the feature's dialogs show their forms (null: every form is cancelled).
    virtual void setForms(DialogForms* forms) = 0;
};

// A feature over one dialog component, made from the arguments after the host.
template <class Dialog>
class DialogFeature : public Feature {
  public:
    Dialog& dialog() { return dialog_; }
    void setForms(DialogForms* forms) override {
        // A component without a form (a count) has nothing to show.
        if constexpr (requires { dialog_.setForms(forms); }) dialog_.setForms(forms);
    }

  protected:
    template <class... Args>
    explicit DialogFeature(FeatureHost& host, Args&&... args)
        : host_(host), dialog_(std::forward<Args>(args)...) {}

    FeatureHost& host_;
    Dialog dialog_;
};

}  // namespace qv
