#pragma once
// The main window's state and rules, without Qt: which pair of views is active and what each
// shows (ZTViewState), the title that follows it, the focus ring of the views, the second pair
// shown or hidden over the pair splitter, and the refresh batch that every change made from the
// window goes through. TMainForm (main_form.h) lays the widgets out and turns input into these
// calls; the views plug into the broadcast as they are built.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/zt_prefs.h"
#include "ui/controls/rz_splitter_model.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/records/ztcache.h"

namespace qv {

// The five views, by their place: the tree, then list and record view of each pair.
enum class ViewId { tree = 0, list1 = 1, rec1 = 2, list2 = 3, rec2 = 4 };
constexpr int kViewCount = 5;

// The pair (0 or 1) of a list or record view; -1 for the tree.
int pairOf(ViewId view);
bool isRecordView(ViewId view);

// Ctrl+Tab and Ctrl+Shift+Tab: the next and previous view of the focus ring. The second pair
// joins the ring while it shows.
ViewId nextFocus(ViewId from, bool secondPairShown);
ViewId previousFocus(ViewId from, bool secondPairShown);

// The window's title: "Quorvane", and " - " with the active database's file name.
std::string mainFormTitle(std::string_view databaseFileName);
// A database's file name as on disk: its row table ("Data.ZT"). Empty for none.
std::string databaseFileName(const ZTFile* database);

// What one pair of views shows.
struct ZTViewSlot {
    ZTFile* database = nullptr;  // borrowed from the open-file registry
    uint32_t setID = 0;
    uint32_t recordID = 0;
    uint32_t typeID = 0;
    uint8_t flags[2] = {0, 0};
    bool hasSet() const { return database != nullptr && setID != 0; }
};

class ZTViewState {
  public:
    int activePair() const { return active_; }
    // Makes the pair active; the title follows its database.
    void select(int pair);
    const ZTViewSlot& slot(int pair) const { return slots_[pair == 1 ? 1 : 0]; }
    const ZTViewSlot& active() const { return slots_[active_]; }

    // The active pair's database change re-titles the window.
    void setDatabase(int pair, ZTFile* database);
    void setSet(int pair, uint32_t setID) { at(pair).setID = setID; }
    void setRecord(int pair, uint32_t recordID) { at(pair).recordID = recordID; }
    void setType(int pair, uint32_t typeID) { at(pair).typeID = typeID; }
    // The lower pair's database, set, record and type move into the upper pair; the lower
    // pair is left empty.
    void moveLowerUp();

    std::string title() const { return mainFormTitle(databaseFileName(active().database)); }
    // Called with the new title whenever the active pair or its database changes.
    std::function<void(const std::string&)> onTitle;

  private:
    ZTViewSlot& at(int pair) { return slots_[pair == 1 ? 1 : 0]; }
    void retitle() const {
        if (onTitle) onTitle(title());
    }

    ZTViewSlot slots_[2];
    int active_ = 0;
};

class MainWindowModel {
  public:
    MainWindowModel();
    ~MainWindowModel();
    MainWindowModel(const MainWindowModel&) = delete;
    MainWindowModel& operator=(const MainWindowModel&) = delete;

    ZTViewState& viewState() { return viewState_; }
    ZTFileCache& fileCache() { return fileCache_; }
    ZTPrefs& prefs() { return prefs_; }
    bool synchro() const { return synchro_; }

    // The refresh batch. beginRefresh opens one (a fresh notice at the outermost level) and
    // returns the notice to add to; the outermost endRefresh broadcasts it when it holds an
    // item: to the open-file registry, record view 2, list view 2, record view 1, list view 1
    // and the tree (those plugged in), the macro manager, and then the after-refresh work.
    ZTRefreshInfo* beginRefresh();
    void endRefresh();
    ZTRefreshInfo* currentRefresh() const { return refresh_.get(); }
    int refreshNesting() const { return nesting_; }
    void broadcast(ZTRefreshInfo& info);

    // The views (and the macro manager) as they come: null takes one out.
    void plugView(ViewId view, ZTRefreshedBaseClass* receiver);
    void plugMacroManager(ZTRefreshedBaseClass* receiver) { macroManager_ = receiver; }

    // After-refresh work: an item saying a database's access state changed (all databases for
    // file ID 0xFFFFFFFF), and the preferences item (after the window copied the switches).
    std::function<void(uint32_t fileID)> onAccessChanged;
    std::function<void()> onPreferencesChanged;

    // The second pair over the pair splitter. Showing needs a database in the active pair and
    // puts the bar back at the share it had when hidden, or at 50 % when that was 25 % or less
    // or left under 27 pixels for the lower pair. Hiding remembers the bar. True when it changed.
    bool secondPairShown() const { return secondShown_; }
    bool showSecondWindow(bool show, RzSplitterModel& pairSplitter);
    // The Window menu's "Second window": with a set in the active pair, or to hide the pair.
    bool secondWindowEnabled() const { return viewState_.active().hasSet() || secondShown_; }
    // A drag of the pair splitter to within 25 pixels of its top, or 27 of its bottom, while
    // both pairs show: the window then hides the pair (message 0x8088 with the position).
    bool dragHidesSecondPair(int newPosition, const RzSplitterModel& pairSplitter) const;
    // Message 0x8088: at position 0 the lower pair's contents move up first.
    void hideSecondPair(int position, RzSplitterModel& pairSplitter);
    int savedPairPixels() const { return savedPixels_; }
    int savedPairPercent() const { return savedPercent_; }

    // The view layout back to one pair: the pair splitter remembered at 50 %, only the upper
    // pair shown, no record view remembered.
    void resetLayout(RzSplitterModel& pairSplitter);
    // A snapshot's second pair: shown whatever the active pair holds, the bar at the share.
    void restoreSecondPair(std::optional<int> percent, RzSplitterModel& pairSplitter);

    // A view took the focus: a list or record view makes its pair active.
    void enterView(ViewId view);
    // Message 0x8086: the pair it names becomes active, and the view to focus (0 tree, 1 list,
    // 2 record of that pair); nothing for another number.
    std::optional<ViewId> focusTarget(uintptr_t view, bool firstPair);
    std::optional<ViewId> lastRecordView() const { return lastRecordView_; }

  private:
    ZTViewState viewState_;
    ZTFileCache fileCache_;
    ZTPrefs prefs_;
    bool synchro_ = false;

    std::unique_ptr<ZTRefreshInfo> refresh_;
    int nesting_ = 0;
    std::array<ZTRefreshedBaseClass*, kViewCount> views_{};
    ZTRefreshedBaseClass* macroManager_ = nullptr;

    bool secondShown_ = true;  // built shown, hidden as the window is made
    int savedPixels_ = 0;
    int savedPercent_ = 50;
    std::optional<ViewId> lastRecordView_;
};

}  // namespace qv
