/*
 * Implements the view state and the main window's rules. ZTViewState keeps the two pairs' slots
 * and the active pair, and pushes a new title through onTitle on each select and on a database
 * change in the active pair. MainWindowModel owns that state together with the file cache, the
 * preferences, the nested refresh batch and the second pair's remembered bar. Each beginRefresh
 * needs one endRefresh, and only the outermost end broadcasts.
 */
#include "ui/main/main_window_model.h"

namespace qv {

namespace {

constexpr uint32_t kAccessChangedRecordID = 0xFFFFFFFE;
// These are pixel margins from the pair splitter's ends; kNearTop also serves as the percent floor
// when the bar is put back.
constexpr int kNearTop = 25;
constexpr int kNearBottom = 27;

}  // namespace

int pairOf(ViewId view) {
    switch (view) {
        case ViewId::list1:
        case ViewId::rec1:
            return 0;
        case ViewId::list2:
        case ViewId::rec2:
            return 1;
        case ViewId::tree:
            break;
    }
    return -1;
}

bool isRecordView(ViewId view) {
    return view == ViewId::rec1 || view == ViewId::rec2;
}

ViewId nextFocus(ViewId from, bool secondPairShown) {
    switch (from) {
        case ViewId::tree:
            return ViewId::list1;
        case ViewId::list1:
            return ViewId::rec1;
        case ViewId::rec1:
            // With one pair the ring is tree, list1, rec1; the second pair inserts list2 and rec2
            // before the ring returns to the tree.
            return secondPairShown ? ViewId::list2 : ViewId::tree;
        case ViewId::list2:
            return ViewId::rec2;
        case ViewId::rec2:
            return ViewId::tree;
    }
    return ViewId::tree;
}

ViewId previousFocus(ViewId from, bool secondPairShown) {
    switch (from) {
        case ViewId::tree:
            return secondPairShown ? ViewId::rec2 : ViewId::rec1;
        case ViewId::list1:
            return ViewId::tree;
        case ViewId::rec1:
            return ViewId::list1;
        case ViewId::list2:
            return ViewId::rec1;
        case ViewId::rec2:
            return ViewId::list2;
    }
    return ViewId::tree;
}

std::string mainFormTitle(std::string_view databaseFileName) {
    std::string title = "Quorvane";
    if (!databaseFileName.empty()) {
        title += " - ";
        title += databaseFileName;
    }
    return title;
}

std::string databaseFileName(const ZTFile* database) {
    if (database == nullptr || *database->getFileName() == '\0') return {};
    const std::string path = database->tablePath("ZT");
    const size_t slash = path.rfind('/');
    // Only the part after the last slash of the table path is kept; a path without a slash is
    // returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ZTViewState::select(int pair) {
    // Any pair other than 1 selects the upper pair, and the title is pushed again even when the
    // pair did not change.
    active_ = pair == 1 ? 1 : 0;
    retitle();
}

void ZTViewState::setDatabase(int pair, ZTFile* database) {
    at(pair).database = database;
    if ((pair == 1 ? 1 : 0) == active_) retitle();
}

void ZTViewState::moveLowerUp() {
    ZTViewSlot& upper = slots_[0];
    ZTViewSlot& lower = slots_[1];
    upper.database = lower.database;
    upper.setID = lower.setID;
    upper.recordID = lower.recordID;
    upper.typeID = lower.typeID;
    lower = ZTViewSlot{};
    retitle();
}

MainWindowModel::MainWindowModel() = default;

MainWindowModel::~MainWindowModel() = default;

ZTRefreshInfo* MainWindowModel::beginRefresh() {
    // Only the outermost begin makes a fresh notice; inner begins return the same one, so all
    // nested changes are broadcast together.
    if (nesting_++ == 0) refresh_ = std::make_unique<ZTRefreshInfo>();
    return refresh_.get();
}

void MainWindowModel::endRefresh() {
    if (nesting_ == 0) return;  // an end without a begin changes nothing
    if (--nesting_ > 0) return;
    // The notice is taken out before broadcasting, so a receiver that begins a refresh gets a new
    // batch rather than adding to this one.
    std::unique_ptr<ZTRefreshInfo> info = std::move(refresh_);
    if (info) broadcast(*info);
}

void MainWindowModel::plugView(ViewId view, ZTRefreshedBaseClass* receiver) {
    views_[size_t(view)] = receiver;
}

void MainWindowModel::broadcast(ZTRefreshInfo& info) {
    if (info.count() == 0) return;
    fileCache_.dispatchRefresh(&info, nullptr);
    for (ViewId view : {ViewId::rec2, ViewId::list2, ViewId::rec1, ViewId::list1, ViewId::tree})
        if (ZTRefreshedBaseClass* receiver = views_[size_t(view)])
            receiver->dispatchRefresh(&info, nullptr);
    if (macroManager_) macroManager_->dispatchRefresh(&info, nullptr);

    bool preferences = false;
    // onAccessChanged runs once for each matching item, while the preferences work runs at most
    // once per batch, with synchro_ reloaded before the callback.
    for (uint32_t i = 0; i < info.count(); ++i) {
        const ZTRefreshItem* item = info.getItem(i);
        if (item->recordID == kAccessChangedRecordID && onAccessChanged)
            onAccessChanged(item->fileID);
        if (item->fileID == kPrefsFileID && item->recordID == kPrefsRecordID) preferences = true;
    }
    if (preferences) {
        synchro_ = prefs_.getSynchro();
        if (onPreferencesChanged) onPreferencesChanged();
    }
}

bool MainWindowModel::showSecondWindow(bool show, RzSplitterModel& pairSplitter) {
    if (show == secondShown_) return false;
    if (show) {
        if (viewState_.active().database == nullptr) return false;
        // Example with a 600-pixel splitter: a bar saved at 400 pixels and 60 % comes back at 60
        // %, while one saved at 580 pixels or at 20 % comes back at 50 %.
        const bool keep =
            savedPixels_ < pairSplitter.size() - kNearBottom && savedPercent_ > kNearTop;
        pairSplitter.setPaneVisible(TSplitterPane::spLowerRight, true);
        secondShown_ = true;
        pairSplitter.setPercent(keep ? savedPercent_ : 50);
        return true;
    }
    // The bar is saved before its pane is hidden, and the record view 2 memory and the active pair
    // are moved off the lower pair.
    savedPixels_ = pairSplitter.position();
    savedPercent_ = pairSplitter.percent();
    pairSplitter.setPaneVisible(TSplitterPane::spLowerRight, false);
    secondShown_ = false;
    if (lastRecordView_ == ViewId::rec2) lastRecordView_.reset();
    if (viewState_.activePair() == 1) viewState_.select(0);
    return true;
}

bool MainWindowModel::dragHidesSecondPair(int newPosition,
                                          const RzSplitterModel& pairSplitter) const {
    // With a 600-pixel splitter, positions 0 to 24 and 573 upward hide the pair during a drag.
    return secondShown_ && pairSplitter.dragging() &&
           (newPosition < kNearTop || newPosition >= pairSplitter.size() - kNearBottom);
}

void MainWindowModel::hideSecondPair(int position, RzSplitterModel& pairSplitter) {
    if (!secondShown_) return;
    // At position 0 the upper pair was dragged shut, so the lower pair's contents take its place
    // before hiding.
    if (position == 0) viewState_.moveLowerUp();
    showSecondWindow(false, pairSplitter);
}

void MainWindowModel::resetLayout(RzSplitterModel& pairSplitter) {
    savedPercent_ = 50;
    // Half the size and 50 % pass the keep test for any splitter over 54 pixels, so the next show
    // puts the bar in the middle.
    savedPixels_ = pairSplitter.size() / 2;
    pairSplitter.setPaneVisible(TSplitterPane::spLowerRight, false);
    secondShown_ = false;
    lastRecordView_.reset();
    if (viewState_.activePair() == 1) viewState_.select(0);
}

void MainWindowModel::restoreSecondPair(std::optional<int> percent, RzSplitterModel& pairSplitter) {
    pairSplitter.setPaneVisible(TSplitterPane::spLowerRight, true);
    secondShown_ = true;
    if (percent) pairSplitter.setPercent(*percent);
}

void MainWindowModel::enterView(ViewId view) {
    const int pair = pairOf(view);
    if (pair >= 0 && pair != viewState_.activePair()) viewState_.select(pair);
    if (isRecordView(view)) lastRecordView_ = view;
}

std::optional<ViewId> MainWindowModel::focusTarget(uintptr_t view, bool firstPair) {
    // The pair is selected before the view number is checked, so an unknown number still changes
    // the active pair.
    viewState_.select(firstPair ? 0 : 1);
    const bool first = viewState_.activePair() == 0;
    switch (view) {
        case 0:
            return ViewId::tree;
        case 1:
            return first ? ViewId::list1 : ViewId::list2;
        case 2:
            lastRecordView_ = first ? ViewId::rec1 : ViewId::rec2;
            return lastRecordView_;
        default:
            return std::nullopt;
    }
}

}  // namespace qv
