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

#include "dialogs/backup/backup_feature.h"
#include "dialogs/import/import_feature.h"
#include "platform/ansi_text.h"
#include "platform/log.h"
#include "platform/message_format.h"
#include "platform/recent_documents.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform_qt/qt_keys.h"
#include "platform_qt/qt_look.h"
#include "settings/zt_reg_file.h"
#include "ui/controls/control_handle.h"
#include "ui/main/features.h"
#include "ui/main/main_macros.h"
#include "ui/record/zt_prop.h"

namespace qv {

namespace {

constexpr const char* kViewNames[kViewCount] = {"ZTTreeView", "ZTListView1", "ZTRecView1",
                                                "ZTListView2", "ZTRecView2"};
constexpr int kTreeWidth = 200;  // the tree's share of a new window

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
        if (std::optional<ViewId> id = viewHolding(QApplication::focusWidget()))
            controller_.enterView(*id);
    });
    context_.app.setOnDeactivate([this] { showTitleStatuses(inactiveTitleStatuses()); });
    // 6. The hidden list of lines.
    layout_ = loadLayout(getProgPath(), "MainForm.ztr");
    // 7. The placement kept from the last run.
    restorePlacement();
    // 9. One pair of views to begin with.
    showSecondWindow(false);
    // 11. The macro manager follows the "Macros" preference from the first batch on.
    macros_ = std::make_unique<MainMacros>(model_, controller_, context_.pump);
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
    buildIdleWork();
    features_ = makeFeatures(*this);
    for (const auto& feature : features_) feature->setForms(context_.forms);
    buildLinkTargets();
    // 12. Nothing to show in a second pair yet; the splash may close once this window shows.
    updateMenus();
    if (splash) {
        splash->setMainWindow(this);
        splash->closeRequest();
    }
    // 14. The view layout starts afresh.
    model_.resetLayout(splitters_[1]->model());
    // The form's creation follows its construction.
    FormCreate();
}

TMainForm::~TMainForm() {
    // The features told the macro manager goes would update the menus over databases that may
    // be gone already.
    tearingDown_ = true;
    // Nothing may replay into, or record from, what goes below.
    macros_.reset();
    qApp->removeEventFilter(this);
    context_.app.setOnActivate({});
    context_.app.setOnDeactivate({});
    context_.activity.setOnActivity(nullptr);
    idleWork_.reset();
    closeWait_.reset();
    controller_.setFileChecker(nullptr);
    checker_.reset();  // its timers clear their databases' marks
    QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (!destroyed_) FormDestroy();
    // The views go before the open-file registry they borrow from, which is the model's.
    for (ViewId id : {ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::list2, ViewId::rec2})
        model_.plugView(id, nullptr);
    controller_.unplugAll();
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
    toolbar_->model().OnButtonClickUp = [this](const std::string& button) {
        ZTToolbarButtonClickUp(button);
    };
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
    controller_.setSplitters(
        MainSplitterModels{splitters_[1]->model(), splitters_[2]->model(), splitters_[3]->model()});

    statusBar_ = new ZTStatusBar(context_.timers, this);
    statusBar_->model().setJobs(&jobs_);
    setStatusBar(statusBar_);
    buildMenus();

    QObject::connect(qApp, &QApplication::focusChanged, this,
                     [this](QWidget*, QWidget* now) { focusChanged(now); });
    qApp->installEventFilter(this);
}

void TMainForm::buildMenus() {
    // The menu bar from the table, in its order. A command's row shows once it has a handler.
    for (const MenuRow& row : menuTable()) {
        const QString caption =
            QString::fromUtf8(row.caption.data(), qsizetype(row.caption.size()));
        const QString name = QString::fromUtf8(row.name.data(), qsizetype(row.name.size()));
        QMenu* in = row.kind == MenuRow::Kind::menu ? nullptr : menu(row.menu);
        if (in && row.separatorBefore) in->addSeparator();
        QAction* a = nullptr;
        if (row.kind == MenuRow::Kind::command) {
            a = new QAction(caption, this);
            if (!row.shortcut.empty())
                a->setShortcut(QKeySequence(
                    QString::fromLatin1(row.shortcut.data(), qsizetype(row.shortcut.size())),
                    QKeySequence::PortableText));
            a->setCheckable(row.checked != nullptr);
            a->setVisible(false);
            const MenuItem item = row.item;
            QObject::connect(a, &QAction::triggered, this, [this, item] { (void)execute(item); });
            in->addAction(a);
        } else {
            auto* m = new QMenu(caption, in ? static_cast<QWidget*>(in) : menuBar());
            m->setObjectName(name);
            a = m->menuAction();
            if (in)
                in->addMenu(m);
            else
                menuBar()->addMenu(m);
            // The state is computed once as a menu of the bar drops down.
            if (!in) QObject::connect(m, &QMenu::aboutToShow, this, [this] { updateMenus(); });
        }
        a->setObjectName(name);
        actions_[size_t(row.item)] = a;
    }
    // The submenus the record view fills hold a placeholder until it does.
    for (MenuItem item : {MenuItem::MNRecentDocuments, MenuItem::MNInsertLink})
        menu(item)->addAction("<none>")->setEnabled(false);
    setHandler(MenuItem::MNOpen, [this] { MNOpenClick(); });
    setHandler(MenuItem::MNCloseDatabase, [this] { MNCloseDatabaseClick(); });
    setHandler(MenuItem::exit, [this] { exitClick(); });
    setHandler(MenuItem::MNSelectAll, [this] { MNSelectAllClick(); });
    setHandler(MenuItem::MNSecondWindow, [this] { MNSecondWindowClick(); });
    setHandler(MenuItem::MNAboutQuorvane, [this] { MNAboutQuorvaneClick(); });
    buildHelpMenu();
    buildRecordMenus();
}

void TMainForm::setHandler(MenuItem item, std::function<void()> handler) {
    handlers_[size_t(item)] = std::move(handler);
    if (QAction* a = action(item)) a->setVisible(handlers_[size_t(item)] != nullptr);
}

bool TMainForm::execute(MenuItem item) {
    const auto& handler = handlers_[size_t(item)];
    if (!handler) return false;
    // From a shortcut the state its override gathered for this keystroke serves, once.
    std::optional<MenuState> given;
    given.swap(keyState_);
    if (!menuEnabled(item, given ? *given : menuState())) return false;
    // The handler may run a modal dialog and return after the window changed: a copy runs.
    const std::function<void()> run = handler;
    run();
    updateMenus();
    return true;
}

void TMainForm::addIdlePause(std::function<bool()> showing) {
    controller_.pauseIdleWhile(std::move(showing));
}

void TMainForm::updateMenus() {
    if (tearingDown_) return;
    const MenuState state = menuState();
    for (const MenuRow& row : menuTable()) {
        QAction* a = action(row.item);
        if (!a || row.kind == MenuRow::Kind::menu) continue;
        a->setEnabled(menuEnabled(row.item, state));
        if (row.checked) a->setChecked(menuChecked(row.item, state));
    }
    // "Insert another" names the value it inserts.
    TZTRecView* rec = recView(model_.viewState().activePair());
    QAction* another = action(MenuItem::MNInsertAnother);
    if (rec && another->isEnabled())
        another->setText(
            QString::fromStdString(ansiToUtf8(rec->model().menuState().insertAnotherCaption))
                .replace("Insert &another", "I&nsert another"));
    else
        another->setText("I&nsert another");
    toolbar_->model().setButtonEnabled(7, menuEnabled(MenuItem::MNPrint, state));
    toolbar_->model().setButtonEnabled(8, menuEnabled(MenuItem::MNSecondWindow, state));
    for (const auto& updated : menusUpdated_) updated(state);
}

void TMainForm::ZTToolbarButtonClickUp(const std::string& button) {
    if (button == "ZTButton6") {
        // The button deletes in the active set, with or without a current record, under the
        // toolbar's own rule over the same state: the row's command, past the row's own rule.
        const MenuState s = menuState();
        if (const auto& deletion = handlers_[size_t(MenuItem::MNDelete)];
            deletion && s.hasSet && s.writable && !s.trash)
            deletion();
    } else if (button == "ZTButton4") {
        (void)execute(MenuItem::MNCreateSet);
    } else if (button == "ZTButton5") {
        (void)execute(MenuItem::MNNew);
    } else if (button == "ZTButton8") {
        (void)execute(MenuItem::MNSecondWindow);
    } else if (button == "ZTButton7") {
        // The button is released first; the print runs from the message, as the menu's does.
        context_.pump.post(handle(), Message{kMsgPrint, 0, 0, {}});
    } else if (toolbarCommand) {
        // Print goes where that command is.
        toolbarCommand(button);
    }
}

void TMainForm::buildRecordMenus() {
    auto onRecord = [this](void (TZTRecViewModel::*run)()) {
        return [this, run] {
            if (TZTRecView* rec = recView(model_.viewState().activePair())) (rec->model().*run)();
        };
    };
    setHandler(MenuItem::MNUndo, onRecord(&TZTRecViewModel::undo));
    setHandler(MenuItem::MNFileInsert, onRecord(&TZTRecViewModel::menuDoFile));
    setHandler(MenuItem::MNDate, onRecord(&TZTRecViewModel::menuDoDate));
    setHandler(MenuItem::MNTime, onRecord(&TZTRecViewModel::menuDoTime));
    setHandler(MenuItem::MNUniqueNumber, onRecord(&TZTRecViewModel::menuDoUnique));
    setHandler(MenuItem::MNInsertAnother, onRecord(&TZTRecViewModel::menuDoInsertAnother));
    setHandler(MenuItem::MNNew, [this] { MNNewClick(); });
    setHandler(MenuItem::MNSaveNow, [this] { MNSaveNowClick(); });
    // The record view fills its submenus as they open.
    QObject::connect(menu(MenuItem::MNInsert), &QMenu::aboutToShow, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair()))
            rec->fillRecentMenu(menu(MenuItem::MNRecentDocuments));
    });
    QObject::connect(menu(MenuItem::MNInsertLink), &QMenu::aboutToShow, this, [this] {
        if (TZTRecView* rec = recView(model_.viewState().activePair()))
            rec->fillLinkMenu(menu(MenuItem::MNInsertLink));
    });
}

void TMainForm::MNSelectAllClick() {
    postToFocus(kMsgSelectAll);
}

void TMainForm::postToFocus(uint32_t message) {
    if (ReceiverHandle to = controlHandle(QApplication::focusWidget()))
        context_.pump.post(to, Message{message, 0, 0, {}});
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
    controller_.plugTree(&tree);
    tree.OnMenuState = [this] { return menuState(); };
    plugView(ViewId::tree, tree_, &tree);
    // The tree's strip names what it lists, and its button opens another database.
    const Layout texts = loadLayout(getProgPath(), "TreeView.ztr");
    TZTTitle* strip = titles_[size_t(ViewId::tree)];
    strip->setZTTitle(QString::fromStdString(texts.caption("ZTTitle.Caption")));
    stylePictures(QStyle::SP_DirOpenIcon, &treeOpenPictures_);
    TZTButton* open =
        strip->addButton("btnOpen", texts.caption("btnOpen.Hint").c_str(), &treeOpenPictures_);
    open->model().OnButtonClick = [this] { (void)execute(MenuItem::MNOpen); };
    strip->arrangeButtons();
}

// A list view in each pair, in place of its empty pane, with its own title strip in place of
// the pane's.
void TMainForm::buildLists() {
    for (int pair : {0, 1}) {
        const ViewId id = pair == 0 ? ViewId::list1 : ViewId::list2;
        auto* list = new TZTListView(context_);
        list->setObjectName(kViewNames[size_t(id)]);
        list->model().PhotoUser = pair == 0 ? 3 : 5;
        controller_.plugList(pair, &list->model());
        list->model().OnMenuState = [this] { return menuState(); };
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
    if (tree_)
        tree_->model().OnNewRecord = [this](TZTTreeViewModel*) { (void)execute(MenuItem::MNNew); };
    for (int pair : {0, 1}) {
        const ViewId id = pair == 0 ? ViewId::rec1 : ViewId::rec2;
        auto* rec = new TZTRecView(context_);
        rec->setObjectName(kViewNames[size_t(id)]);
        TZTRecViewModel& m = rec->model();
        m.PhotoUser = pair == 0 ? 4 : 6;
        m.OnMenuState = [this] { return menuState(); };
        recs_[size_t(pair)] = rec;
        controller_.plugRecord(pair, &m);
        m.OnClickFile = [this](const std::string& document) {
            std::string folder;
            if (ZTFile* file = model_.viewState().active().database) {
                ZTStr f;
                folder = file->getFolder(&f)->text;
            }
            if (!ZTFile::shellExecute(document.c_str(), nullptr, folder.c_str()))
                logWarning("\"" + document + "\" could not be opened");
        };
        m.OnClickURL = [this](const std::string& url) { ZTRecViewClickURL(url); };
        m.OnClickEmail = [this](const std::string& address) { ZTRecViewClickEmail(address); };
        m.OnRecordInsert = [this](uint32_t) { (void)execute(MenuItem::MNNew); };
        // Insert in a list row makes a new record.
        if (TZTListView* list = listView(pair))
            list->model().OnRecordInsert = [this](uint32_t) { (void)execute(MenuItem::MNNew); };
        adoptTitle(id, rec->title());
        plugView(id, rec, rec);
        rec->title()->show();
    }
}

void TMainForm::MNNewClick() {
    const int pair = model_.viewState().activePair();
    const ZTViewSlot& slot = model_.viewState().slot(pair);
    TZTRecView* rec = recView(pair);
    if (!rec || !slot.hasSet()) return;
    if (TZTListView* list = listView(pair)) list->model().flushSelection();
    model_.viewState().setRecord(pair, 0);
    resetRecord(pair, 0);
    rec->setViewFocus();
    updateMenus();
}

void TMainForm::MNSaveNowClick() {
    controller_.saveRecordOf(model_.viewState().activePair());
}

void TMainForm::makeFileChecker() {
    checker_ = std::make_unique<ZTFileChecker>(fileCache(), context_.store, context_.dialogs,
                                               context_.timers,
                                               [this](size_t index) { return line(index); });
    controller_.setFileChecker(checker_.get());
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
        // The controller lets go of a view that goes.
        if (old && old == tree_) controller_.plugTree(nullptr);
        for (int pair : {0, 1}) {
            if (old && old == lists_[size_t(pair)]) controller_.plugList(pair, nullptr);
            if (old && old == recs_[size_t(pair)]) controller_.plugRecord(pair, nullptr);
        }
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
    bool restored = false;
    for (const auto& restore : restore_) restored = restore() || restored;
    if (!restored) {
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

MCManager* TMainForm::macroManager() const {
    return macros_ ? macros_->manager() : nullptr;
}

void TMainForm::applyPreferences() {
    setFont(fontFromStored(prefs().getFont()));
    if (macros_) macros_->apply(prefs().getMacros());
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
    controller_.enterView(*id);
    updateMenus();
}

void TMainForm::giveFocus(ViewId view) {
    // A list or record view hands the focus on to the part of it that should hold it.
    const int pair = pairOf(view);
    if (view == ViewId::tree) {
        focusView(ViewId::tree);
    } else if (isRecordView(view)) {
        if (TZTRecView* rec = recView(pair)) rec->setViewFocus();
    } else if (TZTListView* list = listView(pair)) {
        list->setViewFocus();
    }
}

ZTFile* TMainForm::activeDatabase() {
    return model_.viewState().active().database;
}

uint32_t TMainForm::activeSetID() {
    const ZTViewSlot& slot = model_.viewState().active();
    return slot.database ? slot.setID : 0;
}

TZTTreeViewModel* TMainForm::treeModel() {
    return tree_ ? &tree_->model() : nullptr;
}

std::vector<std::string> TMainForm::openDatabasePaths() {
    std::vector<std::string> paths;
    if (tree_)
        for (const auto& root : tree_->model().roots())
            if (ZTFile* file = tree_->model().getFileFromNode(root.get()))
                paths.emplace_back(file->getFullPath());
    return paths;
}

std::string TMainForm::rawLine(size_t index) const {
    return layout_.line("memoFrame", index);
}

TZTListViewModel* TMainForm::listViewModel(int pair) {
    TZTListView* list = listView(pair);
    return list ? &list->model() : nullptr;
}

TZTRecViewModel* TMainForm::recordViewModel(int pair) {
    TZTRecView* rec = recView(pair);
    return rec ? &rec->model() : nullptr;
}

void TMainForm::onMaintenanceRequest(std::function<void(const std::string&, bool)> request) {
    checker_->startMaintenance = std::move(request);
}

void TMainForm::showCount(int32_t count) {
    statusBar_->model().setCount(ZTStatusBarModel::countText(count));
}

void TMainForm::postFocus(const SnapshotFocus& focus) {
    context_.pump.post(handle(), Message{kMsgFocusView, focus.view, focus.firstPair ? 1u : 0u, {}});
}

void TMainForm::showTitleStatuses(const TitleStatuses& statuses) {
    for (size_t i = 0; i < titles_.size(); ++i) titles_[i]->setZTTitleStatus(statuses[i]);
}

void TMainForm::lockViews(bool locked) {
    // The views do not repaint while a bar moves over them; the bar and its ghost do.
    for (QWidget* view : views_) view->setUpdatesEnabled(!locked);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The state a shortcut's override gathers serves the command its shortcut runs in the same
    // dispatch of the key; any other event may change it.
    filteringOverride_ = event->type() == QEvent::ShortcutOverride;
    if (!filteringOverride_ && event->type() != QEvent::Shortcut) keyState_.reset();
    const bool input = event->type() == QEvent::KeyPress ||
                       event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel;
    if (input && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this)
        startSplitters_ = {};
    // A shortcut of the menu table comes before an editor's own use of the key (Ctrl+D deletes
    // in a line edit) while its command is enabled.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const int code = keyStrokeOf(*key).code;
        // The state takes a while to gather (every feature adds to it): the steps of one
        // keystroke up the parents share the first step's answer.
        const bool climbing = event == overrideEvent_ && overrideAt_ &&
                              overrideAt_->parentWidget() == widget &&
                              key->timestamp() == overrideTime_ && code == overrideCode_;
        if (!climbing) {
            const std::optional<MenuItem> item = menuItemOfShortcut(code);
            overrideTaken_ = item && handlers_[size_t(*item)] && menuEnabled(*item, menuState());
            overrideEvent_ = event;
            overrideTime_ = key->timestamp();
            overrideCode_ = code;
        }
        overrideAt_ = widget;
        if (overrideTaken_) {
            event->ignore();
            return true;
        }
    }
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

void TMainForm::openByExtension(const std::string& name) {
    switch (openKindOf(name)) {
        case OpenKind::database:
            if (tree_) tree_->model().openFile(name.c_str(), nullptr, false);
            updateMenus();
            return;
        case OpenKind::import:
            if (auto* import = feature<ImportFeature>()) import->importFile(name);
            return;
        case OpenKind::restore:
            if (auto* backup = feature<BackupFeature>())
                (void)backup->dialog().execute(false, name);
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
            otherInstance(message);
            return 0;
        case kMsgHideSecondPair:
            controller_.hideSecondPair(int(message.wParam));
            return 0;
        case kMsgPrint:
            (void)execute(MenuItem::MNPrint);
            return 0;
        default:
            return 0;
    }
}

void TMainForm::otherInstance(const Message& message) {
    Application::bringToFront(*this);
    const std::string* handed = message.payload.get<std::string>();
    const std::string path = handed ? *handed : readStartFile(context_.store);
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

void TMainForm::endSession() {
    ending_ = true;
    close();
}

bool TMainForm::FormCloseQuery() {
    // What was typed is written first; a write that failed keeps the window open (the user
    // was told why, and Undo drops the edits) unless the program must end regardless.
    if (!saveCurrentRecord()) {
        if (!ending_) return false;
        logWarning("the program ends with an edit that could not be written");
    }
    if (statusBar_->getProgressBarCount() == 0) {
        for (const auto& closing : closing_) closing();
        return true;
    }
    if (closeWait_) return false;  // already waiting for the jobs to stop
    const int answer = ending_ ? kBoxResultOk
                               : context_.dialogs.messageBox(line(main_line::kBackgroundTask),
                                                             line(main_line::kWaiting),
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
