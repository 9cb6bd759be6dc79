#include "ui/main/main_controller.h"

#include <filesystem>

#include "platform/log.h"
#include "settings/zt_reg_file.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/record/zt_rec_view_model.h"
#include "ui/snapshot/zt_photo.h"
#include "ui/tree/zt_tree_model.h"
#include "ztdb/search/ztresult.h"

namespace qv {

namespace {

// The writer of a set's kept list layout.
constexpr uint32_t kSmallPhotoUser = 7;

// Where the list layout of a set of a database is kept: under the database's record.
std::string smallPhotoKey(const std::string& path, uint32_t setID) {
    return TZTRegFile::keyOf(path) + "\\small_photo\\" + std::to_string(setID);
}

ViewId listOf(int pair) {
    return pair == 1 ? ViewId::list2 : ViewId::list1;
}

ViewId recordOf(int pair) {
    return pair == 1 ? ViewId::rec2 : ViewId::rec1;
}

}  // namespace

MainController::MainController(MainWindowModel& model, RegistryStore& store,
                               MainControllerHost& host)
    : model_(model), store_(store), host_(host) {}

MainController::~MainController() {
    unplugAll();
}

void MainController::setSplitters(const MainSplitterModels& splitters) {
    splitters_.emplace(splitters);
}

ZTFile* MainController::checkFile(const std::string& name, uint32_t mode,
                                  const CheckFileOptions& options) {
    return checker_ ? checker_->checkFile(name, mode, options)
                    : model_.fileCache().find(name.c_str());
}

// ---- the views ----

void MainController::plugTree(TZTTreeViewModel* tree) {
    if (tree_ && tree_ != tree) clearTreeEvents();
    tree_ = tree;
    if (!tree) return;
    tree->OnGetFile = [this](TZTTreeViewModel*, const std::string& key, ZTFile** file, int mode,
                             uint32_t*, bool resetting, bool resetting2) {
        *file = checkFile(key, mode == -1 ? kKeepMode : uint32_t(mode),
                          {.noBusyMessage = resetting, .quiet = resetting2});
    };
    tree->OnSelectSet = [this](TZTTreeViewModel*, ZTFile* file, uint32_t setID, bool, bool, bool) {
        treeSelectSet(file, setID);
    };
    // Enter on a set or a double click: the active pair's list.
    tree->OnGiveFocus = [this](TZTTreeViewModel*) {
        const int pair = viewState().activePair();
        if (TZTListViewModel* l = list(pair); l && l->isValid()) host_.giveFocus(listOf(pair));
    };
    tree->OnCloseFile = [this](ZTFile* file) { treeClosedFile(file); };
    tree->OnGetCurrentRecord = [this](TZTTreeViewModel*, ZTFile** file, uint32_t* recordID) {
        const ZTViewSlot& slot = viewState().active();
        *file = slot.database;
        *recordID = slot.recordID;
    };
    tree->OnChangeMbrStatCurRec = [this](uint32_t setID, bool) {
        const ZTViewSlot& slot = viewState().active();
        if (slot.database == nullptr || slot.recordID == 0 || !tree_) return;
        ZTRefreshInfo* batch = beginRefresh();
        tree_->changeMbrStatCurRec(slot.database, setID, slot.recordID, mscToggle, batch);
        endRefresh();
    };
}

void MainController::clearTreeEvents() {
    tree_->OnGetFile = nullptr;
    tree_->OnSelectSet = nullptr;
    tree_->OnGiveFocus = nullptr;
    tree_->OnCloseFile = nullptr;
    tree_->OnGetCurrentRecord = nullptr;
    tree_->OnChangeMbrStatCurRec = nullptr;
}

void MainController::plugList(int pair, TZTListViewModel* list) {
    TZTListViewModel*& slot = lists_[pair == 1 ? 1 : 0];
    if (slot && slot != list) clearListEvents(pair);
    slot = list;
    if (!list) return;
    list->OnRecordSelect = [this, pair](uint32_t recordID, uint32_t fieldID, int, bool) {
        listRecordSelect(pair, recordID, fieldID);
    };
    // Opening a row takes the focus to the record.
    list->OnRecordOpen = [this, pair] { host_.giveFocus(recordOf(pair)); };
}

void MainController::clearListEvents(int pair) {
    TZTListViewModel* l = list(pair);
    l->OnRecordSelect = nullptr;
    l->OnRecordOpen = nullptr;
}

void MainController::plugRecord(int pair, TZTRecViewModel* record) {
    TZTRecViewModel*& slot = records_[pair == 1 ? 1 : 0];
    if (slot && slot != record) clearRecordEvents(pair);
    slot = record;
    if (!record) return;
    TZTRecViewModel& m = *record;
    m.OnAllocRefresh = [this] { return beginRefresh(); };
    m.OnFreeRefresh = [this](ZTRefreshInfo*) { endRefresh(); };
    m.OnRecordChange = [this] { host_.menusChanged(); };
    m.OnRecordSave = [this, pair] { saveRecordOf(pair); };
    m.OnNextRec = [this, pair] {
        if (TZTListViewModel* l = list(pair)) l->selectNextRecord();
    };
    m.OnPrevRec = [this, pair] {
        if (TZTListViewModel* l = list(pair)) l->selectPreviousRecord();
    };
    m.OnCloseFocus = [this, pair] {
        if (TZTListViewModel* l = list(pair); l && l->isValid())
            host_.giveFocus(listOf(pair));
        else if (tree_)
            host_.giveFocus(ViewId::tree);
    };
    m.OnClickLink = [this, pair](uint32_t recordID, uint32_t setID) {
        clickLink(pair, recordID, setID);
    };
    m.OnRequestRecentRecords = [this, pair](ZTArray<uint32_t>* records, ZTArray<uint32_t>* sets) {
        recentRecords(pair, records, sets);
    };
}

void MainController::clearRecordEvents(int pair) {
    TZTRecViewModel& m = *record(pair);
    m.OnAllocRefresh = nullptr;
    m.OnFreeRefresh = nullptr;
    m.OnRecordChange = nullptr;
    m.OnRecordSave = nullptr;
    m.OnNextRec = nullptr;
    m.OnPrevRec = nullptr;
    m.OnCloseFocus = nullptr;
    m.OnClickLink = nullptr;
    m.OnRequestRecentRecords = nullptr;
}

void MainController::unplugAll() {
    plugTree(nullptr);
    for (int pair : {0, 1}) {
        plugList(pair, nullptr);
        plugRecord(pair, nullptr);
    }
}

// ---- the active view ----

void MainController::enterView(ViewId view) {
    entered_ = view;
    model_.enterView(view);
    host_.showTitleStatuses(titleStatuses(view, viewState().activePair()));
    const ZTViewSlot& slot = viewState().active();
    // The tree follows the active set without telling anyone: its event would reset the list.
    if (tree_ && slot.database && tree_->getFileNode(slot.database, false) &&
        (tree_->getSelectedFile() != slot.database || tree_->getCurrentSetID() != slot.setID))
        tree_->selectSet(slot.database, slot.setID, false, false);
    if (listener_) listener_->setCurrentRecordID(slot.database, slot.setID, slot.recordID);
    const Current now{slot.database, slot.setID, slot.recordID};
    if (lastEntered_ == now) return;
    lastEntered_ = now;
    if (TZTListViewModel* l = list(viewState().activePair()); l && l->isValid())
        host_.showCount(l->getRecordCount());
}

void MainController::wholeSet(ZTResult* result) {
    const ZTViewSlot& slot = viewState().active();
    result->reset(slot.database, false);
    result->setWholeSet(slot.database ? slot.setID : 0);
}

void MainController::listResult(ZTResult* result) {
    const ZTViewSlot& slot = viewState().active();
    result->reset(slot.database, false);
    TZTListViewModel* l = list(viewState().activePair());
    // The list's result as it shows it, with its marks; without a list of the set, the set.
    if (!l || !l->isValid() || l->getFile() != slot.database || !l->getResult(result))
        wholeSet(result);
}

ResultSource MainController::activeResult(ZTResult* result) {
    if (entered_ == ViewId::tree) {
        wholeSet(result);
        return ResultSource::tree;
    }
    if (entered_ && isRecordView(*entered_)) {
        wholeSet(result);
        // The record alone, marked: what the view shows is what the command takes.
        const uint32_t recordID = viewState().active().recordID;
        ZTArray<uint32_t> ids;
        if (recordID != 0) ids.add(recordID, true);
        result->setIDList(&ids);
        if (recordID != 0) result->clearMarks(true);
        return ResultSource::record;
    }
    listResult(result);
    return ResultSource::list;
}

// ---- routing ----

void MainController::listRecordSelect(int pair, uint32_t recordID, uint32_t fieldID) {
    viewState().setRecord(pair, recordID);
    resetRecord(pair, recordID);
    // The macros type the active record's fields: they follow the list's current row.
    if (listener_ && pair == viewState().activePair()) {
        const ZTViewSlot& slot = viewState().slot(pair);
        listener_->setCurrentRecordID(slot.database, slot.setID, slot.recordID);
    }
    // Synchronised, the record view follows the list's column to its field.
    TZTRecViewModel* rec = record(pair);
    if (model_.prefs().getSynchro() && rec && fieldID != 0) (void)rec->select(fieldID, 0);
    host_.menusChanged();
}

void MainController::clickLink(int pair, uint32_t recordID, uint32_t setID) {
    TZTRecViewModel* from = record(pair);
    ZTFile* database = from ? from->getFile() : nullptr;
    if (database == nullptr || recordID == 0) return;
    const int target = model_.prefs().getFollow() ? 1 - pair : pair;
    if (target == 1 && !model_.secondPairShown()) showSecondWindow(true);
    if (target == 1 && !model_.secondPairShown()) return;
    ZTViewState& state = viewState();
    state.select(target);
    state.setDatabase(target, database);
    state.setSet(target, setID);
    state.setRecord(target, recordID);
    if (setID != 0) {
        resetListOnSet(target, database, setID, recordID);
    } else {
        if (tree_) tree_->setSelectedFile(database->getFullPath());
        // The tree's choice emptied the pair's list, and the slot's record with it.
        state.setRecord(target, recordID);
        resetRecord(target, recordID);
    }
    if (record(target)) host_.giveFocus(recordOf(target));
    host_.menusChanged();
}

void MainController::showRecord(uint32_t recordID) {
    ZTViewState& state = viewState();
    const int pair = state.activePair();
    const ZTViewSlot& slot = state.slot(pair);
    if (slot.database == nullptr || slot.setID == 0 || recordID == 0) return;
    state.setRecord(pair, recordID);
    resetListOnSet(pair, slot.database, slot.setID, recordID);
    resetRecord(pair, recordID);
    if (record(pair)) host_.giveFocus(recordOf(pair));
    host_.menusChanged();
}

void MainController::treeSelectSet(ZTFile* file, uint32_t setID) {
    // A snapshot being applied sets the pairs and resets the lists from the photo itself.
    if (applyingSnapshot_) return;
    ZTViewState& state = viewState();
    const int pair = state.activePair();
    state.setDatabase(pair, file);
    state.setSet(pair, setID);
    resetListOnSet(pair, file, setID);
    // The list of the set takes the focus.
    if (TZTListViewModel* l = list(pair); l && setID != 0 && l->isValid() && host_.windowShown())
        host_.giveFocus(listOf(pair));
    host_.menusChanged();
}

void MainController::resetListOnSet(int pair, ZTFile* file, uint32_t setID, uint32_t recordID) {
    TZTListViewModel* l = list(pair);
    if (!l) return;
    TZTListViewModel& m = *l;
    if (m.isValid() && m.getFile() == file && m.getSetID() == setID) {
        // The set shown already: only the record is sought.
        if (recordID != 0)
            m.reset(file, setID, file->getFieldCache(), nullptr,
                    {.keepSearch = true, .recordID = recordID, .initialSelection = true});
        return;
    }
    const uint32_t user = m.PhotoUser;
    m.PhotoUser = kSmallPhotoUser;
    // The set shown so far keeps its layout.
    if (ZTFile* shown = m.getFile(); m.isValid() && shown && m.getSetID() != 0) {
        ZTPhoto photo(phWrite);
        photo.reset(phWrite, kSmallPhotoUser);
        m.snapShot(&photo);
        Registry reg(store_);
        const std::string key = smallPhotoKey(shown->getFullPath(), m.getSetID());
        RegResult r = reg.openKey(key, true);
        if (r == RegResult::ok) r = photo.writeToRegistry(&reg);
        if (r != RegResult::ok)
            logWarning(std::string("the list layout of a set is not kept: ") + describe(r));
    }
    std::unique_ptr<ZTPhoto> kept;
    if (file && setID != 0) {
        Registry reg(store_);
        kept = std::make_unique<ZTPhoto>(phRead);
        if (reg.openKeyReadOnly(smallPhotoKey(file->getFullPath(), setID)) != RegResult::ok ||
            !kept->readFromRegistry(&reg))
            kept.reset();
    }
    if (file && setID != 0)
        m.reset(file, setID, file->getFieldCache(), recordID != 0 ? nullptr : kept.get(),
                {.recordID = recordID, .initialSelection = true});
    else
        m.reset(nullptr, 0, nullptr, nullptr, {});
    m.PhotoUser = user;
}

void MainController::resetRecord(int pair, uint32_t recordID) {
    TZTRecViewModel* rec = record(pair);
    if (!rec) return;
    const ZTViewSlot& slot = viewState().slot(pair);
    // What was typed into another record is written before the view leaves it.
    if (rec->isModified() &&
        (rec->getFile() != slot.database || rec->getCurrentRecordID() != recordID || recordID == 0))
        (void)saveCurrentRecord(rec);
    if (slot.database == nullptr)
        rec->reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    else
        rec->reset(slot.database, recordID, slot.setID, &model_.fileCache(),
                   slot.database->getFieldCache(), nullptr);
}

bool MainController::saveCurrentRecord(TZTRecViewModel* view) {
    if (view == nullptr) {
        const int active = viewState().activePair();
        const bool other = saveCurrentRecord(record(1 - active));
        return saveCurrentRecord(record(active)) && other;
    }
    if (!view->isModified()) return true;
    ZTRefreshInfo* batch = beginRefresh();
    const bool written = view->write(batch);
    endRefresh();
    return written;
}

void MainController::saveRecordOf(int pair) {
    TZTRecViewModel* rec = record(pair);
    if (!rec) return;
    const bool wasNew = rec->isModified() && rec->getCurrentRecordID() == 0;
    if (saveCurrentRecord(rec)) {
        const uint32_t recordID = rec->getCurrentRecordID();
        viewState().setRecord(pair, recordID);
        // The save's notice made the list query again from the record it showed before; the
        // new record stays current instead, in its sorted place.
        const ZTViewSlot& slot = viewState().slot(pair);
        if (wasNew && recordID != 0 && slot.database == rec->getFile() && slot.setID != 0)
            resetListOnSet(pair, slot.database, slot.setID, recordID);
    }
    host_.menusChanged();
}

void MainController::treeClosedFile(ZTFile* file) {
    // Another node of the same database keeps it for the views.
    if (tree_ && tree_->getFileNode(file, false) != nullptr) {
        host_.menusChanged();
        return;
    }
    // The lists let go of the database first: their workers stop, and what they posted is
    // dropped.
    for (int pair : {0, 1})
        if (TZTListViewModel* l = list(pair)) l->dropFile(file);
    ZTViewState& state = viewState();
    for (int pair : {0, 1})
        if (state.slot(pair).database == file) {
            state.setDatabase(pair, nullptr);
            state.setSet(pair, 0);
            state.setRecord(pair, 0);
            resetRecord(pair, 0);
        }
    // The registry counts one use for all the nodes of a database: the last one releases it.
    if (checker_) checker_->deleteTimers(file->getFullPath());
    (void)model_.fileCache().release(file);
    host_.menusChanged();
}

void MainController::recentRecords(int pair, ZTArray<uint32_t>* records, ZTArray<uint32_t>* sets) {
    const ZTViewState& state = viewState();
    TZTRecViewModel* from = record(pair);
    ZTFile* database = from ? from->getFile() : nullptr;
    if (!database) return;
    std::vector<LinkTarget> targets;
    for (uint32_t k = 0; k < records->size && k < sets->size; ++k)
        (void)addLinkTarget(&targets, {(*records)[k], (*sets)[k]});
    const size_t given = targets.size();
    for (int p : {1 - pair, pair}) {
        const ZTViewSlot& slot = state.slot(p);
        if (slot.database == database) (void)addLinkTarget(&targets, {slot.recordID, slot.setID});
    }
    if (clipboardTarget)
        if (std::optional<LinkTarget> clipped = clipboardTarget(database))
            (void)addLinkTarget(&targets, *clipped);
    if (historyPlaces) {
        std::vector<HistoryPlace> places;
        const int current = historyPlaces(&places);
        addHistoryTargets(places, current, database->getFullPath(), &targets);
    }
    for (size_t k = given; k < targets.size(); ++k) {
        records->add(targets[k].recordID, true);
        sets->add(targets[k].setID, true);
    }
}

// ---- the second pair ----

bool MainController::showSecondWindow(bool show) {
    if (!splitters_) return false;
    // The active pair's database is checked again before the second pair shows it.
    if (show && checker_)
        if (ZTFile* database = viewState().active().database;
            database && model_.fileCache().find(database->getFullPath()) == database)
            (void)checkFile(database->getFullPath(), kOpenTables | kOpenUsable,
                            {.quiet = applyingSnapshot_});
    const bool changed = model_.showSecondWindow(show, splitters_->pair);
    if (changed && !applyingSnapshot_) {
        if (show)
            showLowerPair();
        else
            releaseLowerPair();
    }
    host_.menusChanged();
    return changed;
}

void MainController::hideSecondPair(int position) {
    if (!splitters_ || !model_.secondPairShown()) return;
    model_.hideSecondPair(position, splitters_->pair);
    releaseLowerPair();
    host_.menusChanged();
}

void MainController::releaseLowerPair() {
    // A hidden pair holds nothing of its database: its list's searches (each with handles of
    // its own on the files) stop, and its record view lets go once what was typed is written.
    // The slot keeps what the pair showed, for the next show.
    const uint32_t recordID = viewState().slot(1).recordID;
    if (TZTListViewModel* l = list(1)) {
        resetListOnSet(1, nullptr, 0);
        l->emptyCache();
    }
    if (TZTRecViewModel* rec = record(1); rec && saveCurrentRecord(rec))
        rec->reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    // The emptied list told no record; the slot's stays.
    viewState().setRecord(1, recordID);
}

void MainController::showLowerPair() {
    const ZTViewSlot& slot = viewState().slot(1);
    if (slot.database == nullptr) return;
    const uint32_t recordID = slot.recordID;
    // The set's kept layout brings its place back; the record view follows the slot.
    if (slot.setID != 0) resetListOnSet(1, slot.database, slot.setID);
    viewState().setRecord(1, recordID);
    resetRecord(1, recordID);
}

// ---- jobs ----

void MainController::closeFileForJob(const std::string& path) {
    ZTViewState& state = viewState();
    if (++jobCloseNesting_ == 1) {
        jobClosePhoto_ = std::make_unique<ZTPhoto>(phWrite);
        snapShot(jobClosePhoto_.get());
        const ZTFile* active = state.active().database;
        jobClosePath_ = active ? active->getFullPath() : "";
        activeLostToJob_ = false;
    }
    ZTFile* file = model_.fileCache().find(path.c_str());
    for (int pair : {0, 1}) {
        state.setSet(pair, 0);
        state.setRecord(pair, 0);
    }
    if (file) {
        const bool wasActive = state.active().database == file;
        const std::string fullPath = file->getFullPath();
        closeDatabase(file);
        if (wasActive && state.active().database == nullptr) activeLostToJob_ = true;
        if (tree_ && tree_->forgetFile(fullPath.c_str()))
            tree_->setAccessDenied(fullPath.c_str(), true);
    }
    host_.menusChanged();
}

void MainController::closeDatabase(ZTFile* file) {
    // A database a job of the window works on stays open.
    if (file->isOpen() && file->isBusy()) return;
    if (listener_) listener_->fileClosed(file);
    for (int pair : {0, 1})
        if (TZTListViewModel* l = list(pair)) l->emptyCache();
    if (checker_) checker_->deleteTimers(file->getFullPath());
    ZTViewState& state = viewState();
    for (int pair : {0, 1})
        if (state.slot(pair).database == file) state.setDatabase(pair, nullptr);
    // The record views let go of it too, their pending edits written while it is open.
    for (int pair : {0, 1})
        if (TZTRecViewModel* rec = record(pair); rec && rec->getFile() == file)
            resetRecord(pair, 0);
    (void)model_.fileCache().release(file);
}

void MainController::releaseFileForJob(const std::string& path) {
    if (jobCloseNesting_ == 0) return;  // no close for a job went before
    (void)checkFile(path, kOpenTables | kOpenUsable,
                    {.noLockCheck = true, .noQuestion = true, .quiet = true});
    ZTViewState& state = viewState();
    // The tree's node asks the registry again for the database it shows.
    const bool inTree = tree_ && tree_->forgetFile(path.c_str());
    if (jobCloseNesting_ == 1) {
        const ZTFile* active = state.active().database;
        const std::string now =
            active ? active->getFullPath() : (activeLostToJob_ ? jobClosePath_ : "");
        if (jobClosePhoto_ && now == jobClosePath_) {
            // The views come back as the first close found them.
            jobClosePhoto_->setMode(phRead);
            applySnapshot(jobClosePhoto_.get(), true);
            jobClosePath_.clear();
        }
        jobClosePhoto_.reset();
        activeLostToJob_ = false;
    }
    --jobCloseNesting_;
    if (tree_) {
        if (inTree) tree_->setAccessDenied(path.c_str(), false);
        ZTFile* selected = tree_->selected() ? tree_->getFile(tree_->selected(), -1) : nullptr;
        state.setDatabase(state.activePair(), selected);
    }
    host_.menusChanged();
}

// ---- snapshots ----

void MainController::snapShot(ZTPhoto* photo) {
    if (!photo || !splitters_) return;
    writeMainSnapshot(*photo, model_, *splitters_, entered_);
    if (tree_) tree_->snapshot(photo);
    // The lists under users 3 and 5, the lower one only while its pair shows.
    if (TZTListViewModel* l = list(0)) l->snapShot(photo);
    if (TZTRecViewModel* rec = record(0)) rec->snapshot(photo);
    if (TZTListViewModel* l = list(1); l && model_.secondPairShown()) l->snapShot(photo);
    if (TZTRecViewModel* rec = record(1); rec && model_.secondPairShown()) rec->snapshot(photo);
}

void MainController::applySnapshot(ZTPhoto* photo, bool restoreLayout) {
    if (!photo || !splitters_) return;
    applyingSnapshot_ = true;
    if (tree_) tree_->select(nullptr);  // part of the layout reset
    std::optional<SnapshotFocus> focus =
        applyMainSnapshot(*photo, model_, *splitters_, restoreLayout,
                          [this](const std::string& name) { return getFile(name); });
    // The list and record views take theirs only when the tree's came back whole.
    const bool whole = tree_ && tree_->reset(photo);
    for (int pair : {0, 1}) {
        TZTListViewModel* l = list(pair);
        if (!l) continue;
        const ZTViewSlot& slot = viewState().slot(pair);
        if (whole && slot.hasSet() && (pair == 0 || model_.secondPairShown()))
            l->reset(slot.database, slot.setID, slot.database->getFieldCache(), photo,
                     {.initialSelection = true});
        else if (pair == 1 && !model_.secondPairShown())
            l->emptyCache();  // a hidden pair holds no search (see releaseLowerPair)
        else
            l->reset(nullptr, 0, nullptr, nullptr, {});
    }
    for (int pair : {0, 1}) {
        TZTRecViewModel* rec = record(pair);
        if (!rec) continue;
        const ZTViewSlot& slot = viewState().slot(pair);
        if (whole && slot.database && (pair == 0 || model_.secondPairShown()))
            rec->reset(slot.database, slot.recordID, slot.setID, &model_.fileCache(),
                       slot.database->getFieldCache(), photo);
        else
            rec->reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    }
    applyingSnapshot_ = false;
    host_.menusChanged();
    if (focus) host_.postFocus(*focus);
}

ZTFile* MainController::getFile(const std::string& name) {
    return fileIn(name, kKeepMode);
}

ZTFile* MainController::openDatabase(const std::string& name) {
    return fileIn(name, kOpenTables | kOpenUsable);
}

ZTFile* MainController::fileIn(const std::string& name, uint32_t mode) {
    ZTFileCache& files = model_.fileCache();
    const bool registered = files.find(name.c_str()) != nullptr;
    // A snapshot naming a database that is gone finds nothing, without a box.
    if (!registered) {
        std::error_code error;
        const std::string base = ZTFile::canonicalBase(name.c_str());
        if (base.empty() || !std::filesystem::exists(ZTFile::findTablePath(base, "ZT"), error))
            return nullptr;
    }
    ZTFile* file = checkFile(name, mode, {});
    if (file && !file->isOpen() && !registered) {
        (void)files.release(file);
        return nullptr;
    }
    return file && file->isOpen() ? file : nullptr;
}

// ---- idle work ----

void MainController::pauseIdleWhile(std::function<bool()> dialogShowing) {
    idlePauses_.push_back(std::move(dialogShowing));
}

bool MainController::idlePaused() const {
    for (const auto& showing : idlePauses_)
        if (showing()) return true;
    return false;
}

}  // namespace qv
