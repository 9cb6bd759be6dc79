#include "ui/main/main_form.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/ansi_text.h"
#include "platform/log.h"
#include "platform/message_format.h"
#include "platform/recent_documents.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform_qt/qt_look.h"
#include "settings/zt_reg_file.h"
#include "ui/controls/control_handle.h"

namespace qv {

namespace {

constexpr const char* kViewNames[kViewCount] = {"ZTTreeView", "ZTListView1", "ZTRecView1",
                                                "ZTListView2", "ZTRecView2"};
constexpr int kTreeWidth = 200;  // the tree's share of a new window
// The writer of a set's kept list layout.
constexpr uint32_t kSmallPhotoUser = 7;

// Where the list layout of a set of a database is kept: under the database's record.
std::string smallPhotoKey(const std::string& path, uint32_t setID) {
    return TZTRegFile::keyOf(path) + "\\small_photo\\" + std::to_string(setID);
}

QRect toQRect(const RzRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

RzRect toRzRect(const QRect& r) {
    return RzRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::vector<RzRect> screenRects() {
    std::vector<RzRect> rects;
    for (const QScreen* screen : QGuiApplication::screens())
        rects.push_back(toRzRect(screen->geometry()));
    return rects;
}

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// The pane a view stands in until the view itself is built.
QWidget* makePane(const char* name) {
    auto* pane = new TRzPanel;
    pane->setObjectName(name);
    pane->setAccessibleName(name);
    pane->setBorderOuter(fsLowered);
    pane->setFocusPolicy(Qt::StrongFocus);
    return pane;
}

}  // namespace

TMainForm::TMainForm(AppContext& context, TSplashForm* splash)
    : context_(context), receiver_(context.pump, [this](Message& m) { return WndProc(m); }) {
    // 1. The components, as the form describes them.
    buildComponents();
    // 2. The view state titles the window.
    model_.viewState().onTitle = [this](const std::string& title) { showTitle(title); };
    showTitle(model_.viewState().title());
    // 3. Ctrl or Alt held at start clears stored settings.
    resetHeldKeySettings(context_.keys, context_.store);
    // 5. The application's activation re-enters the view that holds the focus; while another
    // program is active no strip shows the focus.
    context_.app.setOnActivate([this] {
        if (std::optional<ViewId> id = viewHolding(QApplication::focusWidget())) enterView(*id);
    });
    context_.app.setOnDeactivate([this] { showTitleStatuses(inactiveTitleStatuses()); });
    // 6. The hidden list of lines.
    layout_ = loadLayout(getProgPath(), "MainForm.ztr");
    // 7. The placement kept from the last run.
    restorePlacement();
    // 9. One pair of views to begin with.
    showSecondWindow(false);
    // 10. The preferences reach every view through one batch.
    model_.onPreferencesChanged = [this] { applyPreferences(); };
    beginRefresh();
    prefs().read(context_.store);
    prefs().fillRefreshInfo(model_.currentRefresh());
    endRefresh();
    makeFileChecker();
    buildTree();
    buildLists();
    buildRecords();
    buildJobs();
    buildDialogs();
    buildBackup();
    setDialogForms(context_.forms);
    // 12. Nothing to show in a second pair yet; the splash may close once this window shows.
    updateMenus();
    if (splash) {
        splash->setMainWindow(this);
        splash->closeRequest();
    }
    // 13. The session history and the bookmarks, and the toolbar over them.
    buildHistory();
    // 14. The view layout starts afresh.
    model_.resetLayout(splitters_[1]->model());
    // The form's creation follows its construction.
    FormCreate();
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    context_.app.setOnActivate({});
    context_.app.setOnDeactivate({});
    context_.activity.setOnActivity(nullptr);
    idleWork_.reset();
    closeWait_.reset();
    checker_.reset();  // its timers clear their databases' marks
    QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (!destroyed_) FormDestroy();
    // The views go before the open-file registry they borrow from, which is the model's.
    for (ViewId id : {ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::list2, ViewId::rec2})
        model_.plugView(id, nullptr);
    if (tree_) {
        tree_->model().OnCloseFile = nullptr;
        tree_->model().OnSelectSet = nullptr;
    }
    delete takeCentralWidget();
}

void TMainForm::buildComponents() {
    auto* central = new QWidget(this);
    central->setObjectName("MainPanel");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new TZTToolbar(context_.timers, central);
    toolbar_->setAccessibleName("Toolbar");
    column->addWidget(toolbar_);

    splitters_[0] = new TRzSplitter(TOrientation::orHorizontal, central);
    for (int i = 1; i < 4; ++i) splitters_[size_t(i)] = new TRzSplitter(TOrientation::orVertical);
    for (int i = 0; i < 4; ++i)
        splitters_[size_t(i)]->setObjectName(QString("RzSplitter%1").arg(i + 1));
    column->addWidget(splitters_[0], 1);

    // Each view stands under its title strip; a press on the strip enters the view.
    std::array<QWidget*, kViewCount> places{};
    for (int i = 0; i < kViewCount; ++i) {
        views_[size_t(i)] = makePane(kViewNames[i]);
        auto* place = new QWidget;
        place->setObjectName(QString(kViewNames[i]) + "Place");
        const TitledColumn laid =
            titledColumn(place, context_.timers, QString(kViewNames[i]) + "Title",
                         [this, i] { focusView(ViewId(i)); });
        titles_[size_t(i)] = laid.title;
        laid.column->addWidget(views_[size_t(i)], 1);
        places[size_t(i)] = place;
    }
    splitters_[0]->setPaneWidget(TSplitterPane::spUpperLeft, places[size_t(ViewId::tree)]);
    splitters_[0]->setPaneWidget(TSplitterPane::spLowerRight, splitters_[1]);
    splitters_[1]->setPaneWidget(TSplitterPane::spUpperLeft, splitters_[2]);
    splitters_[1]->setPaneWidget(TSplitterPane::spLowerRight, splitters_[3]);
    splitters_[2]->setPaneWidget(TSplitterPane::spUpperLeft, places[size_t(ViewId::list1)]);
    splitters_[2]->setPaneWidget(TSplitterPane::spLowerRight, places[size_t(ViewId::rec1)]);
    splitters_[3]->setPaneWidget(TSplitterPane::spUpperLeft, places[size_t(ViewId::list2)]);
    splitters_[3]->setPaneWidget(TSplitterPane::spLowerRight, places[size_t(ViewId::rec2)]);
    splitters_[0]->setPosition(kTreeWidth);
    splitters_[1]->setPercent(100);
    splitters_[2]->setPercent(50);
    splitters_[3]->setPercent(50);
    for (size_t i = 0; i < splitters_.size(); ++i) {
        TRzSplitter* s = splitters_[i];
        s->OnDragStart = [this] {
            startSplitters_ = {};
            lockViews(true);
        };
        s->OnDragEnd = [this] { lockViews(false); };
        // A size given before the user acted is one of the start's: the bar goes back to the
        // stored place, and its share is taken from the size it has now.
        s->OnResize = [this, i] {
            if (startSplitters_[i]) splitters_[i]->setPosition(*startSplitters_[i]);
        };
    }
    // A drag of the pair splitter near either end hides the second pair, once the drag is over.
    splitters_[1]->model().canChange = [this](int position) {
        if (model_.dragHidesSecondPair(position, splitters_[1]->model()))
            context_.pump.post(handle(), Message{kMsgHideSecondPair, uintptr_t(position), 0, {}});
        return true;
    };
    setCentralWidget(central);

    statusBar_ = new ZTStatusBar(context_.timers, this);
    statusBar_->model().setJobs(&jobs_);
    setStatusBar(statusBar_);
    buildMenus();

    QObject::connect(qApp, &QApplication::focusChanged, this,
                     [this](QWidget*, QWidget* now) { focusChanged(now); });
    qApp->installEventFilter(this);
}

void TMainForm::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("MNFile");
    open_ = file->addAction("&Open...");
    open_->setObjectName("MNOpen");
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QObject::connect(open_, &QAction::triggered, this, [this] { MNOpenClick(); });
    closeDatabase_ = file->addAction("&Close database");
    closeDatabase_->setObjectName("MNCloseDatabase");
    QObject::connect(closeDatabase_, &QAction::triggered, this, [this] { MNCloseDatabaseClick(); });
    QObject::connect(file, &QMenu::aboutToShow, this, [this] { updateMenus(); });
    preferences_ = file->addAction("Pr&eferences...");
    preferences_->setObjectName("preferencies");
    QObject::connect(preferences_, &QAction::triggered, this, [this] { preferenciesClick(); });
    exit_ = file->addAction("&Exit");
    exit_->setObjectName("MNExit");
    QObject::connect(exit_, &QAction::triggered, this, [this] { exitClick(); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("MNEdit");
    selectAll_ = edit->addAction("Select &all");
    selectAll_->setObjectName("MNSelectAll");
    selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(selectAll_, &QAction::triggered, this, [this] { MNSelectAllClick(); });
    QObject::connect(edit, &QMenu::aboutToShow, this, [this] { updateMenus(); });
    buildRecordMenus(edit);

    QMenu* window = menuBar()->addMenu("&Window");
    window->setObjectName("MNWindow");
    secondWindow_ = window->addAction("&Second window");
    secondWindow_->setObjectName("MNSecondWindow");
    secondWindow_->setShortcut(QKeySequence(Qt::Key_F4));
    secondWindow_->setCheckable(true);
    QObject::connect(secondWindow_, &QAction::triggered, this, [this] { MNSecondWindowClick(); });
    QObject::connect(window, &QMenu::aboutToShow, this, [this] { updateMenus(); });

    buildHelpMenu();
}

void TMainForm::updateMenus() {
    secondWindow_->setEnabled(model_.secondWindowEnabled());
    secondWindow_->setChecked(model_.secondPairShown());
    closeDatabase_->setEnabled(tree_ && tree_->model().getSelectedFile() != nullptr);
    // Select all: a set that is not a trash set, in a database that may be written.
    const ZTViewSlot& slot = model_.viewState().active();
    const bool writableSet = slot.hasSet() && (slot.database->getAccess() & 1) != 0 &&
                             !slot.database->isTrashSet(slot.setID);
    selectAll_->setEnabled(writableSet);
    // The record commands follow the active pair's record view.
    TZTRecView* rec = recView(model_.viewState().activePair());
    const bool modified = rec && rec->model().isModified();
    undo_->setEnabled(modified);
    saveNow_->setEnabled(modified);
    new_->setEnabled(writableSet);
    const bool inserting = writableSet && rec && rec->focused() && rec->model().menuAllowInsert();
    insert_->menuAction()->setEnabled(inserting);
    insertLink_->menuAction()->setEnabled(inserting);
    insertAnother_->setEnabled(inserting);
    for (QAction* a : insertItems_) a->setEnabled(inserting);
    if (inserting) {
        insertAnother_->setText(
            QString::fromStdString(ansiToUtf8(rec->model().menuState().insertAnotherCaption))
                .replace("Insert &another", "I&nsert another"));
    } else {
        insertAnother_->setText("I&nsert another");
    }
    updateDialogMenus();
    updateHistoryMenus();
}

void TMainForm::buildRecordMenus(QMenu* edit) {
    edit->addSeparator();
    undo_ = edit->addAction("Undo");
    undo_->setObjectName("MNUndo");
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(undo_, &QAction::triggered, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair())) rec->model().undo();
        updateMenus();
    });
    insert_ = edit->addMenu("&Insert");
    insert_->menuAction()->setObjectName("MNInsert");
    insertRecent_ = insert_->addMenu("&Recent documents");
    insertRecent_->menuAction()->setObjectName("MNRecentDocuments");
    insertRecent_->addAction("<none>")->setEnabled(false);
    struct Item {
        const char* name;
        const char* caption;
        QKeySequence keys;
        void (TZTRecViewModel::*run)();
    };
    const Item items[4] = {
        {"MNFileInsert", "D&ocument...", QKeySequence(Qt::CTRL | Qt::Key_F),
         &TZTRecViewModel::menuDoFile},
        {"MNDate", "&Date", QKeySequence(Qt::CTRL | Qt::Key_D), &TZTRecViewModel::menuDoDate},
        {"MNTime", "&Time", QKeySequence(Qt::CTRL | Qt::Key_T), &TZTRecViewModel::menuDoTime},
        {"MNUniqueNumber", "&Unique number", QKeySequence(Qt::CTRL | Qt::Key_U),
         &TZTRecViewModel::menuDoUnique},
    };
    for (size_t i = 0; i < 4; ++i) {
        QAction* a = insert_->addAction(items[i].caption);
        a->setObjectName(items[i].name);
        a->setShortcut(items[i].keys);
        const auto run = items[i].run;
        QObject::connect(a, &QAction::triggered, this, [this, run] {
            TZTRecView* rec = recView(model_.viewState().activePair());
            if (rec && rec->model().menuAllowInsert()) (rec->model().*run)();
            updateMenus();
        });
        insertItems_[i] = a;
    }
    insertLink_ = edit->addMenu("Insert &link to record");
    insertLink_->menuAction()->setObjectName("MNInsertLink");
    insertLink_->addAction("<none>")->setEnabled(false);
    insertAnother_ = edit->addAction("I&nsert another");
    insertAnother_->setObjectName("MNInsertAnother");
    QObject::connect(insertAnother_, &QAction::triggered, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair()))
            rec->model().menuDoInsertAnother();
    });
    // The record view fills its submenus as they open.
    QObject::connect(insert_, &QMenu::aboutToShow, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair()))
            rec->fillRecentMenu(insertRecent_);
    });
    QObject::connect(insertLink_, &QMenu::aboutToShow, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair()))
            rec->fillLinkMenu(insertLink_);
    });

    QMenu* record = new QMenu("&Record", menuBar());
    record->setObjectName("MNRecord");
    menuBar()->addMenu(record);
    new_ = record->addAction("&New");
    new_->setObjectName("MNNew");
    new_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(new_, &QAction::triggered, this, [this] { MNNewClick(); });
    saveNow_ = record->addAction("&Save now");
    saveNow_->setObjectName("MNSaveNow");
    saveNow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(saveNow_, &QAction::triggered, this, [this] { MNSaveNowClick(); });
    QObject::connect(record, &QMenu::aboutToShow, this, [this] { updateMenus(); });
}

void TMainForm::MNSelectAllClick() {
    if (ReceiverHandle to = controlHandle(QApplication::focusWidget()))
        context_.pump.post(to, Message{kMsgSelectAll, 0, 0, {}});
}

void TMainForm::MNCloseDatabaseClick() {
    if (tree_) tree_->model().closeFile();
    updateMenus();
}

// The tree in the left pane: it asks the open-file registry for its databases and tells the
// active pair what is selected.
void TMainForm::buildTree() {
    tree_ = new TZTTreeView(context_);
    TZTTreeViewModel& tree = tree_->model();
    tree.setPrefs(&prefs());
    tree.OnGetFile = [this](TZTTreeViewModel*, const std::string& key, ZTFile** file, int mode,
                            uint32_t*, bool resetting, bool resetting2) {
        *file = checkFile(key, mode == -1 ? kKeepMode : uint32_t(mode), false, false, resetting,
                          resetting2);
    };
    tree.OnSelectSet = [this](TZTTreeViewModel*, ZTFile* file, uint32_t setID, bool, bool, bool) {
        ZTViewState& state = model_.viewState();
        const int pair = state.activePair();
        // A snapshot being applied sets the pairs and resets the lists from the photo itself.
        if (applyingSnapshot_) return;
        state.setDatabase(pair, file);
        state.setSet(pair, setID);
        resetListOnSet(pair, file, setID);
        // The list of the set takes the focus.
        TZTListView* list = listView(pair);
        if (list && setID != 0 && list->model().isValid() && isVisible()) list->setViewFocus();
        updateMenus();
    };
    // Enter on a set or a double click: the active pair's list.
    tree.OnGiveFocus = [this](TZTTreeViewModel*) {
        TZTListView* list = listView(model_.viewState().activePair());
        if (list && list->model().isValid()) list->setViewFocus();
    };
    tree.OnAddPhoto = [this](bool) { addSessionPhoto(); };
    tree.OnCloseFile = [this](ZTFile* file) {
        // Another node of the same database keeps it for the views.
        const bool stillShown = tree_ && tree_->model().getFileNode(file, false) != nullptr;
        if (!stillShown) {
            // The lists let go of the database first: their workers stop, and what they
            // posted is dropped.
            for (int pair : {0, 1})
                if (TZTListView* list = listView(pair)) list->model().dropFile(file);
            ZTViewState& state = model_.viewState();
            for (int pair : {0, 1})
                if (state.slot(pair).database == file) {
                    state.setDatabase(pair, nullptr);
                    state.setSet(pair, 0);
                    state.setRecord(pair, 0);
                    resetRecord(pair, 0);
                }
        }
        // The registry counts one use for all the nodes of a database: the last one releases it.
        if (!stillShown) {
            checker_->deleteTimers(file->getFullPath());
            (void)fileCache().release(file);
        }
        updateMenus();
    };
    tree.OnGetCurrentRecord = [this](TZTTreeViewModel*, ZTFile** file, uint32_t* recordID) {
        const ZTViewSlot& slot = model_.viewState().active();
        *file = slot.database;
        *recordID = slot.recordID;
    };
    tree.OnChangeMbrStatCurRec = [this](uint32_t setID, bool) {
        const ZTViewSlot& slot = model_.viewState().active();
        if (slot.database == nullptr || slot.recordID == 0) return;
        if (!tree_) return;
        ZTRefreshInfo* batch = beginRefresh();
        tree_->model().changeMbrStatCurRec(slot.database, setID, slot.recordID, mscToggle, batch);
        endRefresh();
    };
    plugView(ViewId::tree, tree_, &tree);
}

// A list view in each pair, in place of its empty pane, with its own title strip in place of
// the pane's.
void TMainForm::buildLists() {
    for (int pair : {0, 1}) {
        const ViewId id = pair == 0 ? ViewId::list1 : ViewId::list2;
        auto* list = new TZTListView(context_);
        list->setObjectName(kViewNames[size_t(id)]);
        list->model().PhotoUser = pair == 0 ? 3 : 5;
        // The list's snapshot events: the views as they are join the history.
        list->model().OnSnapshotRequest = [this] { addSessionPhoto(); };
        // Only a change worth a photo: a reset clears the mark before the list shows the new set.
        list->model().OnSnapshotChanged = [this, list] {
            if (list->model().getShouldSnapshot()) addSessionPhoto();
        };
        list->model().OnRecordSelect = [this, pair](uint32_t recordID, uint32_t fieldID, int,
                                                    bool) {
            ZTListViewRecordSelect(pair, recordID, fieldID);
        };
        adoptTitle(id, list->title());
        lists_[size_t(pair)] = list;
        plugView(id, list, list);
        // The strip moved out of the view: hiding the view's children leaves it.
        list->title()->show();
    }
}

void TMainForm::adoptTitle(ViewId id, TZTTitle* title) {
    if (TZTTitle* old = titles_[size_t(id)]) {
        if (old->parentWidget() && old->parentWidget()->layout())
            delete old->parentWidget()->layout()->replaceWidget(old, title);
        delete old;
    }
    titles_[size_t(id)] = title;
}

// A record view in each pair, under its list, in place of its empty pane.
void TMainForm::buildRecords() {
    // Insert on a set in the tree: a new record of it.
    if (tree_) tree_->model().OnNewRecord = [this](TZTTreeViewModel*) { MNNewClick(); };
    for (int pair : {0, 1}) {
        const ViewId id = pair == 0 ? ViewId::rec1 : ViewId::rec2;
        auto* rec = new TZTRecView(context_);
        rec->setObjectName(kViewNames[size_t(id)]);
        TZTRecViewModel& m = rec->model();
        m.PhotoUser = pair == 0 ? 4 : 6;
        m.OnAllocRefresh = [this] { return beginRefresh(); };
        m.OnFreeRefresh = [this](ZTRefreshInfo*) { endRefresh(); };
        m.OnRecordChange = [this] { updateMenus(); };
        m.OnRecordSave = [this, rec, pair] {
            if (saveCurrentRecord(rec))
                model_.viewState().setRecord(pair, rec->model().getCurrentRecordID());
            updateMenus();
        };
        m.OnNextRec = [this, pair] {
            if (TZTListView* list = listView(pair)) list->model().selectNextRecord();
        };
        m.OnPrevRec = [this, pair] {
            if (TZTListView* list = listView(pair)) list->model().selectPreviousRecord();
        };
        m.OnCloseFocus = [this, pair] {
            TZTListView* list = listView(pair);
            if (list && list->model().isValid())
                list->setViewFocus();
            else if (tree_)
                focusView(ViewId::tree);
        };
        m.OnClickLink = [this, pair](uint32_t recordID, uint32_t setID) {
            ZTRecViewClickLink(pair, recordID, setID);
        };
        m.OnClickFile = [this](const std::string& document) {
            std::string folder;
            if (ZTFile* file = model_.viewState().active().database) {
                ZTStr f;
                folder = file->getFolder(&f)->text;
            }
            if (!ZTFile::shellExecute(document.c_str(), nullptr, folder.c_str()))
                logWarning("\"" + document + "\" could not be opened");
        };
        m.OnRecordInsert = [this](uint32_t) { MNNewClick(); };
        m.OnRequestRecentRecords = [this, pair](ZTArray<uint32_t>* records,
                                                ZTArray<uint32_t>* sets) {
            ZTRecViewRequestRecentRecords(pair, records, sets);
        };
        // Opening a list row takes the focus to the record; Insert there makes a new one.
        if (TZTListView* list = listView(pair)) {
            list->model().OnRecordOpen = [rec] { rec->setViewFocus(); };
            list->model().OnRecordInsert = [this](uint32_t) { MNNewClick(); };
        }
        adoptTitle(id, rec->title());
        recs_[size_t(pair)] = rec;
        plugView(id, rec, rec);
        rec->title()->show();
    }
}

void TMainForm::resetRecord(int pair, uint32_t recordID) {
    TZTRecView* rec = recView(pair);
    if (!rec) return;
    TZTRecViewModel& m = rec->model();
    const ZTViewSlot& slot = model_.viewState().slot(pair);
    // What was typed into another record is written before the view leaves it.
    if (m.isModified() &&
        (m.getFile() != slot.database || m.getCurrentRecordID() != recordID || recordID == 0))
        (void)saveCurrentRecord(rec);
    if (slot.database == nullptr)
        m.reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    else
        m.reset(slot.database, recordID, slot.setID, &fileCache(), slot.database->getFieldCache(),
                nullptr);
}

bool TMainForm::saveCurrentRecord(TZTRecView* view) {
    if (view == nullptr) {
        const int active = model_.viewState().activePair();
        const bool other = saveCurrentRecord(recView(1 - active));
        return saveCurrentRecord(recView(active)) && other;
    }
    if (!view->model().isModified()) return true;
    ZTRefreshInfo* batch = beginRefresh();
    const bool written = view->model().write(batch);
    endRefresh();
    return written;
}

void TMainForm::MNNewClick() {
    const int pair = model_.viewState().activePair();
    const ZTViewSlot& slot = model_.viewState().slot(pair);
    TZTRecView* rec = recView(pair);
    if (!rec || !slot.hasSet()) return;
    model_.viewState().setRecord(pair, 0);
    resetRecord(pair, 0);
    rec->setViewFocus();
    updateMenus();
}

void TMainForm::MNSaveNowClick() {
    const int pair = model_.viewState().activePair();
    TZTRecView* rec = recView(pair);
    if (!rec) return;
    if (saveCurrentRecord(rec))
        model_.viewState().setRecord(pair, rec->model().getCurrentRecordID());
    updateMenus();
}

void TMainForm::ZTRecViewClickLink(int pair, uint32_t recordID, uint32_t setID) {
    TZTRecView* from = recView(pair);
    ZTFile* database = from ? from->model().getFile() : nullptr;
    if (database == nullptr || recordID == 0) return;
    const int target = prefs().getFollow() ? 1 - pair : pair;
    if (target == 1 && !model_.secondPairShown()) showSecondWindow(true);
    if (target == 1 && !model_.secondPairShown()) return;
    ZTViewState& state = model_.viewState();
    state.select(target);
    state.setDatabase(target, database);
    state.setSet(target, setID);
    state.setRecord(target, recordID);
    if (setID != 0) {
        resetListOnSet(target, database, setID, recordID);
    } else {
        if (tree_) tree_->model().setSelectedFile(database->getFullPath());
        resetRecord(target, recordID);
    }
    if (TZTRecView* rec = recView(target)) rec->setViewFocus();
    updateMenus();
}

void TMainForm::ZTRecViewRequestRecentRecords(int pair, ZTArray<uint32_t>* records,
                                              ZTArray<uint32_t>* sets) {
    // The record shown in the other pair (or in this one), in the requesting view's database.
    const ZTViewState& state = model_.viewState();
    TZTRecView* from = recView(pair);
    ZTFile* database = from ? from->model().getFile() : nullptr;
    for (int p : {1 - pair, pair}) {
        const ZTViewSlot& slot = state.slot(p);
        if (slot.database != database || slot.recordID == 0) continue;
        bool seen = false;
        for (uint32_t k = 0; k < records->size; ++k)
            seen = seen || ((*records)[k] == slot.recordID && (*sets)[k] == slot.setID);
        if (seen) continue;
        records->add(slot.recordID, true);
        sets->add(slot.setID, true);
    }
}

void TMainForm::resetListOnSet(int pair, ZTFile* file, uint32_t setID, uint32_t recordID) {
    TZTListView* list = listView(pair);
    if (!list) return;
    TZTListViewModel& m = list->model();
    if (m.isValid() && m.getFile() == file && m.getSetID() == setID) {
        // The set shown already: only the record is sought.
        if (recordID != 0)
            m.reset(file, setID, file->getFieldCache(), nullptr, true, recordID, true, false);
        return;
    }
    const uint32_t user = m.PhotoUser;
    m.PhotoUser = kSmallPhotoUser;
    // The set shown so far keeps its layout.
    if (ZTFile* shown = m.getFile(); m.isValid() && shown && m.getSetID() != 0) {
        ZTPhoto photo(phWrite);
        photo.reset(phWrite, kSmallPhotoUser);
        m.snapShot(&photo);
        Registry reg(context_.store);
        const std::string key = smallPhotoKey(shown->getFullPath(), m.getSetID());
        RegResult r = reg.openKey(key, true);
        if (r == RegResult::ok) r = photo.writeToRegistry(&reg);
        if (r != RegResult::ok)
            logWarning(std::string("the list layout of a set is not kept: ") + describe(r));
    }
    std::unique_ptr<ZTPhoto> kept;
    if (file && setID != 0) {
        Registry reg(context_.store);
        kept = std::make_unique<ZTPhoto>(phRead);
        if (reg.openKeyReadOnly(smallPhotoKey(file->getFullPath(), setID)) != RegResult::ok ||
            !kept->readFromRegistry(&reg))
            kept.reset();
    }
    if (file && setID != 0)
        m.reset(file, setID, file->getFieldCache(), recordID != 0 ? nullptr : kept.get(), false,
                recordID, true, false);
    else
        m.reset(nullptr, 0, nullptr, nullptr, false, 0, false, false);
    m.PhotoUser = user;
}

void TMainForm::ZTListViewRecordSelect(int pair, uint32_t recordID, uint32_t fieldID) {
    model_.viewState().setRecord(pair, recordID);
    resetRecord(pair, recordID);
    // Synchronised, the record view follows the list's column to its field.
    TZTRecView* rec = recView(pair);
    if (prefs().getSynchro() && rec && fieldID != 0) (void)rec->model().select(fieldID, 0);
    updateMenus();
}

void TMainForm::makeFileChecker() {
    checker_ = std::make_unique<ZTFileChecker>(fileCache(), context_.store, context_.dialogs,
                                               context_.timers,
                                               [this](size_t index) { return line(index); });
    checker_->setAccessDenied = [this](const std::string& name, bool denied) {
        if (tree_) tree_->model().setAccessDenied(name.c_str(), denied);
    };
    checker_->setBroken = [this](const std::string& name, bool broken) {
        if (tree_) tree_->model().setBroken(name.c_str(), broken);
    };
    checker_->updateGrey = [this] { updateMenus(); };
    // By path, not by pointer: the database may be closed before the message comes.
    checker_->postMaintenance = [this](const std::string& path, bool repair) {
        context_.pump.post(handle(), Message{kMsgMaintenance, 0, repair ? 1 : 0,
                                             Payload::make<std::string>(path)});
    };
}

std::string TMainForm::line(size_t index) const {
    return expandLineEscapes(layout_.line("memoFrame", index));
}

void TMainForm::showTitle(const std::string& title) {
    context_.app.setTitle(title);  // first: the desktop compares the caption with it
    setWindowTitle(QString::fromStdString(title));
}

void TMainForm::plugView(ViewId id, QWidget* view, ZTRefreshedBaseClass* refreshed) {
    QWidget*& place = views_[size_t(id)];
    if (view && view != place) {
        QWidget* old = place;
        place = view;
        if (old && old->parentWidget() && old->parentWidget()->layout())
            delete old->parentWidget()->layout()->replaceWidget(old, view);
        delete old;
    }
    model_.plugView(id, refreshed);
}

void TMainForm::restorePlacement() {
    const QSize screen = context_.app.screenSize();
    setGeometry(toQRect(defaultPlacement(screen.width(), screen.height())));
    std::optional<StoredPlacement> stored =
        qv::restorePlacement(context_.store, [this](const StoredPlacement& p) {
            if (p.state == WinState::maximized)
                setWindowState(windowState() | Qt::WindowMaximized);
            else if (p.rect)
                setGeometry(toQRect(boundedPlacement(*p.rect, screenRects())));
            for (size_t i = 0; i < 4; ++i)
                if (p.splitters[i]) splitters_[i]->setPosition(*p.splitters[i]);
            startSplitters_ = p.splitters;
        });
    // A folder that is gone (or a name too long for one) leaves the current folder; the
    // command line was made absolute before this.
    if (stored && stored->currentDir && !stored->currentDir->empty())
        (void)::chdir(stored->currentDir->c_str());
}

void TMainForm::FormCreate() {
    // The bookmarks, then the session, which shows the last view; without a session, the
    // databases of "LastFiles" open in the tree.
    readHistory();
    if (!historyRead_) {
        lastFiles_ = readLastFiles(context_.store);
        if (!lastFiles_) {
            model_.resetLayout(splitters_[1]->model());
        } else {
            for (const std::string& name : lastFiles_->names)
                tree_->model().openFile(name.c_str(), nullptr, false);
            if (!lastFiles_->selected.empty())
                tree_->model().setSelectedFile(lastFiles_->selected.c_str());
        }
    }
    fillBookmarkMenus();
    updateMenus();
}

void TMainForm::FormDestroy() {
    destroyed_ = true;
    PlacementToStore placement;
    const Qt::WindowStates state = windowState();
    placement.state = state & (Qt::WindowMaximized | Qt::WindowFullScreen) ? WinState::maximized
                      : state & Qt::WindowMinimized                        ? WinState::minimized
                                                                           : WinState::normal;
    // A maximised window keeps the rectangle it returns to.
    placement.rect =
        toRzRect(placement.state == WinState::maximized ? normalGeometry() : geometry());
    for (size_t i = 0; i < 4; ++i) placement.splitters[i] = splitters_[i]->Position();
    placement.currentDir = currentFolder();
    const RegResult r = storePlacement(context_.store, placement);
    if (r != RegResult::ok)
        logWarning(std::string("the window placement is not kept: ") + describe(r));
}

void TMainForm::applyPreferences() {
    setFont(fontFromStored(prefs().getFont()));
}

bool TMainForm::showSecondWindow(bool show) {
    // The active pair's database is checked again before the second pair shows it.
    if (show && checker_)
        if (ZTFile* database = model_.viewState().active().database;
            database && fileCache().find(database->getFullPath()) == database)
            (void)checkFile(database->getFullPath(), kOpenTables | kOpenUsable, false, false, false,
                            applyingSnapshot_);
    const bool changed = model_.showSecondWindow(show, splitters_[1]->model());
    updateMenus();
    return changed;
}

void TMainForm::MNSecondWindowClick() {
    showSecondWindow(!model_.secondPairShown());
    focusView(ViewId::list1);
}

void TMainForm::focusView(ViewId id) {
    QWidget* target = views_[size_t(id)];
    if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
}

std::optional<ViewId> TMainForm::viewHolding(const QWidget* widget) const {
    for (; widget; widget = widget->parentWidget())
        for (int i = 0; i < kViewCount; ++i)
            if (views_[size_t(i)] == widget) return ViewId(i);
    return std::nullopt;
}

void TMainForm::focusChanged(QWidget* now) {
    std::optional<ViewId> id = viewHolding(now);
    if (!id) return;
    enterView(*id);
    updateMenus();
}

void TMainForm::enterView(ViewId id) {
    entered_ = id;
    model_.enterView(id);
    showTitleStatuses(titleStatuses(id, model_.viewState().activePair()));
}

void TMainForm::showTitleStatuses(const TitleStatuses& statuses) {
    for (size_t i = 0; i < titles_.size(); ++i) titles_[i]->setZTTitleStatus(statuses[i]);
}

void TMainForm::lockViews(bool locked) {
    // The views do not repaint while a bar moves over them; the bar and its ghost do.
    for (QWidget* view : views_) view->setUpdatesEnabled(!locked);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const bool input = event->type() == QEvent::KeyPress ||
                       event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel;
    if (input && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this)
        startSplitters_ = {};
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!tab) return false;
    const bool forward = mods == Qt::ControlModifier && key->key() == Qt::Key_Tab;
    const bool backward = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!forward && !backward) return false;
    // Only the view that has the focus moves it.
    const std::optional<ViewId> from = viewHolding(QApplication::focusWidget());
    if (!from) return false;
    const bool second = model_.secondPairShown();
    focusView(forward ? nextFocus(*from, second) : previousFocus(*from, second));
    return true;
}

MainSplitterModels TMainForm::snapshotSplitters() {
    return {splitters_[1]->model(), splitters_[2]->model(), splitters_[3]->model()};
}

void TMainForm::snapShot(ZTPhoto* photo) {
    if (!photo) return;
    writeMainSnapshot(*photo, model_, snapshotSplitters(), entered_);
    if (tree_) tree_->model().snapshot(photo);
    // The lists under users 3 and 5, the lower one only while its pair shows.
    if (TZTListView* list = listView(0)) list->model().snapShot(photo);
    if (TZTRecView* rec = recView(0)) rec->model().snapshot(photo);
    if (TZTListView* list = listView(1); list && model_.secondPairShown())
        list->model().snapShot(photo);
    if (TZTRecView* rec = recView(1); rec && model_.secondPairShown()) rec->model().snapshot(photo);
}

void TMainForm::applySnapshot(ZTPhoto* photo, bool restoreLayout) {
    if (!photo) return;
    applyingSnapshot_ = true;
    if (tree_) tree_->model().select(nullptr);  // part of the layout reset
    std::optional<SnapshotFocus> focus =
        applyMainSnapshot(*photo, model_, snapshotSplitters(), restoreLayout,
                          [this](const std::string& name) { return getFile(name); });
    // The list and record views take theirs only when the tree's came back whole.
    const bool whole = tree_ && tree_->model().reset(photo);
    for (int pair : {0, 1}) {
        TZTListView* list = listView(pair);
        if (!list) continue;
        const ZTViewSlot& slot = model_.viewState().slot(pair);
        if (whole && slot.hasSet() && (pair == 0 || model_.secondPairShown()))
            list->model().reset(slot.database, slot.setID, slot.database->getFieldCache(), photo,
                                false, 0, true, false);
        else
            list->model().reset(nullptr, 0, nullptr, nullptr, false, 0, false, false);
    }
    for (int pair : {0, 1}) {
        TZTRecView* rec = recView(pair);
        if (!rec) continue;
        const ZTViewSlot& slot = model_.viewState().slot(pair);
        if (whole && slot.database && (pair == 0 || model_.secondPairShown()))
            rec->model().reset(slot.database, slot.recordID, slot.setID, &fileCache(),
                               slot.database->getFieldCache(), photo);
        else
            rec->model().reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
    }
    applyingSnapshot_ = false;
    updateMenus();
    if (focus)
        context_.pump.post(handle(),
                           Message{kMsgFocusView, focus->view, focus->firstPair ? 1u : 0u, {}});
}

ZTFile* TMainForm::getFile(const std::string& name) {
    const bool registered = fileCache().find(name.c_str()) != nullptr;
    // A snapshot naming a database that is gone finds nothing, without a box.
    if (!registered) {
        std::error_code error;
        const std::string base = ZTFile::canonicalBase(name.c_str());
        if (base.empty() || !std::filesystem::exists(ZTFile::findTablePath(base, "ZT"), error))
            return nullptr;
    }
    ZTFile* file = checkFile(name, kKeepMode);
    if (file && !file->isOpen() && !registered) {
        (void)fileCache().release(file);
        return nullptr;
    }
    return file && file->isOpen() ? file : nullptr;
}

void TMainForm::openByExtension(const std::string& name) {
    switch (openKindOf(name)) {
        case OpenKind::database:
            if (tree_) tree_->model().openFile(name.c_str(), nullptr, false);
            updateMenus();
            return;
        case OpenKind::import:
            importFile(name);
            return;
        case OpenKind::restore:
            (void)dlgBackup_->execute(false, name);
            return;
        case OpenKind::unknown:
            (void)context_.dialogs.messageBox(line(main_line::kUnknownFormat),
                                              line(main_line::kWarning), kBoxOk | kBoxIconError);
            return;
    }
}

void TMainForm::MNOpenClick() {
    FileChooser chooser;
    chooser.filter = layout_.line("memoFrame", main_line::kOpenFilter);
    chooser.filterIndex = 1;
    chooser.multiple = true;
    const std::vector<std::string> names = context_.dialogs.openFiles(chooser);
    if (names.empty()) return;
    // The chooser's folder stays the current one, which the settings keep between runs.
    const std::string folder = std::filesystem::path(names.front()).parent_path().string();
    if (!folder.empty()) (void)::chdir(folder.c_str());
    for (const std::string& name : names) {
        std::string error;
        if (addRecentDocument(recentListPath(), RecentEntry{name, {}, "Quorvane", "'quorvane' %u"},
                              &error) != RecentResult::ok)
            logWarning("\"" + name + "\" is not added to the recent documents: " + error);
    }
    for (const std::string& name : names) openByExtension(name);
}

intptr_t TMainForm::WndProc(Message& message) {
    if (jobMessage(message)) return 0;
    switch (message.id) {
        case kMsgFocusView:
            if (isVisible())
                if (std::optional<ViewId> id = model_.focusTarget(message.wParam, message.lParam))
                    focusView(*id);
            return 0;
        case kMsgMaintenance:
            if (auto* path = message.payload.get<std::string>())
                checker_->maintenanceRequest(*path, message.lParam != 0);
            return 0;
        case kMsgOtherInstance:
            otherInstance();
            return 0;
        case kMsgHideSecondPair:
            model_.hideSecondPair(int(message.wParam), splitters_[1]->model());
            updateMenus();
            return 0;
        default:
            return 0;
    }
}

void TMainForm::otherInstance() {
    Application::bringToFront(*this);
    // The later start waits for this handler before it removes the value again.
    const std::string path = readStartFile(context_.store);
    if (!path.empty()) openByExtension(path);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The desktop's own showings (a restore from minimised) are not the program showing it.
    if (!event->spontaneous()) FormShow();
}

void TMainForm::FormShow() {
    if (commandLine_.empty()) return;
    // The session may have opened the database the command line names already: it is shown,
    // not opened a second time (which would only warn that it is open). When the tree's
    // selection is in it already, the session's place in it stays: selecting the database
    // itself would empty the views.
    if (tree_ && openKindOf(commandLine_) == OpenKind::database) {
        TZTTreeViewModel& tree = tree_->model();
        if (ZTTreeNode* node = tree.findOpenFile(commandLine_)) {
            ZTTreeNode* selected = TZTTreeViewModel::fileNodeOf(tree.selected());
            if (!selected || tree.getFileFromNode(selected) != tree.getFileFromNode(node))
                tree.select(node);
            updateMenus();
            return;
        }
    }
    openByExtension(commandLine_);
}

bool TMainForm::FormCloseQuery() {
    // What was typed is written first; a write that failed keeps the window open (the user
    // was told why, and Undo drops the edits).
    if (!saveCurrentRecord()) return false;
    if (statusBar_->getProgressBarCount() == 0) {
        writeHistory();
        return true;
    }
    if (closeWait_) return false;  // already waiting for the jobs to stop
    const int answer =
        context_.dialogs.messageBox(line(main_line::kBackgroundTask), line(main_line::kWaiting),
                                    kBoxOkCancel | kBoxIconWarning);
    if (answer != kBoxResultOk) return false;
    for (int i = 0; i < statusBar_->getProgressBarCount(); ++i)
        statusBar_->model().cancel(statusBar_->getProgressBar(i)->job);
    closeWait_ = std::make_unique<Timer>(context_.timers, timer_ms::kJobCloseWait,
                                         [this] { closeWaitTick(); });
    closeWait_->start();
    return false;
}

void TMainForm::closeWaitTick() {
    if (statusBar_->getProgressBarCount() != 0) return;
    closeWait_.reset();
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // The main window closing ends the program: what it keeps is written now.
    if (!destroyed_) FormDestroy();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormResize() {
    statusBar_->setSizeGripEnabled(!isMaximized());
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) FormResize();
}

}  // namespace qv
