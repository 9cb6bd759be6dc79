/*
 * Puts the toolbar model on screen: a strip of TZTButtons read from "toolbar.ztr", popup menus
 * that mirror the model's menu models, the bookmark naming and removal dialogs, and extra tool
 * buttons made afresh from the model's list. mirrorMenu installs itself as a menu model's changed
 * handler. Each change then either refreshes the states of the QMenu's actions in place or, when
 * the entries' kinds or captions differ, clears the menu and rebuilds it. The model drives the
 * dialogs and the buttons' states through callbacks that are set in the constructor and cleared in
 * the destructor.
 */
#include "ui/controls/zt_toolbar.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "settings/zt_prefs.h"

namespace qv {

namespace {

constexpr int kToolbarRowHeight = 34;  // a 32-pixel button and a pixel on each side
constexpr int kToolbarMargin = 2;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

namespace {

// The submenus a mirror made (they go with the entries they were made for).
constexpr const char* kMirroredSubmenu = "qvMirroredSubmenu";

// Every action leaves the menu, but only those the menu owns are deleted, so the fixed actions
// handed to mirrorMenu survive to be added again; of the child menus, only those marked as
// mirrored go.
void clearMirrored(QMenu* target) {
    for (QAction* action : target->actions()) {
        target->removeAction(action);
        if (action->parent() == target) action->deleteLater();
    }
    for (QMenu* sub : target->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (sub->property(kMirroredSubmenu).toBool()) sub->deleteLater();
}

// The entry a submenu's action was made for, found by its place from the mirrored menu down.
const ZTMenuEntry* entryAt(const ZTMenuModel& root, const std::vector<int>& path) {
    // Walks path one index per level. An index past a level's end, a level without entries or an
    // empty path gives null.
    const ZTMenuModel* level = &root;
    const ZTMenuEntry* entry = nullptr;
    for (int i : path) {
        if (!level || i >= level->count()) return nullptr;
        entry = &(*level)[i];
        level = entry->entries.get();
    }
    return entry;
}

// Entries of a submenu, made afresh: each runs its own action. The action is looked up as it is
// chosen (the entries' states are refreshed in place while their captions stay), with the one it
// was made with as the fallback once the menu has other entries.
void fillSubmenu(QMenu* target, const ZTMenuModel& model, const ZTMenuModel& root,
                 std::vector<int> path) {
    // The last slot holds this level's index and is overwritten for each entry; path is a copy, so
    // each submenu extends its own.
    path.push_back(0);
    for (int i = 0; i < model.count(); ++i) {
        const ZTMenuEntry& entry = model[i];
        path.back() = i;
        if (entry.kind == ZTMenuEntry::separator) {
            target->addSeparator();
        } else if (entry.kind == ZTMenuEntry::submenu && entry.entries) {
            auto* sub = new QMenu(qs(entry.caption), target);
            sub->setProperty(kMirroredSubmenu, true);
            sub->setEnabled(entry.enabled);
            sub->setToolTipsVisible(true);
            fillSubmenu(sub, *entry.entries, root, path);
            target->addMenu(sub);
        } else {
            auto* action = new QAction(qs(entry.caption), target);
            action->setEnabled(entry.enabled);
            action->setStatusTip(qs(entry.hint));
            action->setToolTip(qs(entry.hint));
            QObject::connect(action, &QAction::triggered, target,
                             [&root, path, caption = entry.caption, made = entry.action] {
                                 const ZTMenuEntry* now = entryAt(root, path);
                                 // A copy runs: the action may make the menu's entries again.
                                 const std::function<void()> run =
                                     now && now->caption == caption ? now->action : made;
                                 if (run) run();
                             });
            target->addAction(action);
        }
    }
}

// What decides the actions a mirror makes: each entry's kind and caption, nested menus' too.
void appendShape(const ZTMenuModel& model, std::string* shape) {
    // Only kinds and captions count. An entry of kind 2 captioned A adds "2A" and the 0x1f
    // separator, and a nested menu's shape goes between braces; hints, enabled states and actions
    // leave the shape unchanged.
    for (int i = 0; i < model.count(); ++i) {
        const ZTMenuEntry& entry = model[i];
        shape->push_back(char('0' + entry.kind));
        shape->append(entry.caption);
        shape->push_back('\x1f');
        if (entry.kind == ZTMenuEntry::submenu && entry.entries) {
            shape->push_back('{');
            appendShape(*entry.entries, shape);
            shape->push_back('}');
        }
    }
}

// A submenu's entries take their states from the model; false when its actions are not the
// ones a mirror of these entries makes (the caller then makes them again).
bool refreshSubmenu(QMenu* target, const ZTMenuModel& model) {
    // False when the action count differs or when an entry with nested entries has an action
    // without a menu; nested menus are checked the same way.
    const QList<QAction*> shown = target->actions();
    if (shown.size() != model.count()) return false;
    for (int i = 0; i < model.count(); ++i) {
        const ZTMenuEntry& entry = model[i];
        QAction* action = shown[i];
        if (entry.kind == ZTMenuEntry::separator) continue;
        if (entry.kind == ZTMenuEntry::submenu && entry.entries) {
            QMenu* sub = action->menu();
            if (!sub) return false;
            sub->setEnabled(entry.enabled);
            if (!refreshSubmenu(sub, *entry.entries)) return false;
            continue;
        }
        action->setEnabled(entry.enabled);
        action->setStatusTip(qs(entry.hint));
        action->setToolTip(qs(entry.hint));
    }
    return true;
}

}  // namespace

void mirrorMenu(QMenu* menu, ZTMenuModel& model, std::vector<QAction*> fixed,
                std::function<void(int index)> onClick) {
    // A guarded pointer: once the menu is destroyed, show does nothing.
    QPointer<QMenu> target = menu;
    // The entries the menu's actions were made from.
    auto built = std::make_shared<std::string>();
    auto show = [target, &model, fixed, onClick, built] {
        if (!target) return;
        std::string shape;
        appendShape(model, &shape);
        const QList<QAction*> shown = target->actions();
        // Same shape and one action per entry: states are refreshed in place, and any mismatch
        // found below falls through to a full rebuild.
        if (shape == *built && shown.size() == model.count()) {
            // The same entries: only their states change. The actions stay, so that a choice
            // being made as the menu closes (which updates the window's menus) still counts,
            // and a menu asked for its state on every keystroke is not made again each time.
            bool same = true;
            for (int i = 0; i < model.count() && same; ++i) {
                const ZTMenuEntry& entry = model[i];
                if (entry.kind == ZTMenuEntry::separator) continue;
                // At the top level a submenu entry was always made as a QMenu, with or without
                // nested entries.
                if (entry.kind == ZTMenuEntry::submenu) {
                    QMenu* sub = shown[i]->menu();
                    same = sub != nullptr;
                    if (sub) sub->setEnabled(entry.enabled);
                    if (sub && entry.entries) same = refreshSubmenu(sub, *entry.entries);
                    continue;
                }
                shown[i]->setEnabled(entry.enabled);
                shown[i]->setStatusTip(qs(entry.hint));
            }
            if (same) return;
        }
        *built = std::move(shape);
        // The action being triggered may be among the old ones: they go later.
        clearMirrored(target);
        // Fixed actions are taken in order: the first addEntry or fixed entry gets fixed[0], the
        // next gets fixed[1], and such entries beyond the list add nothing.
        size_t nextFixed = 0;
        for (int i = 0; i < model.count(); ++i) {
            const ZTMenuEntry& entry = model[i];
            switch (entry.kind) {
                case ZTMenuEntry::separator:
                    target->addSeparator();
                    break;
                case ZTMenuEntry::addEntry:
                case ZTMenuEntry::fixed:
                    if (nextFixed < fixed.size()) {
                        QAction* action = fixed[nextFixed++];
                        action->setEnabled(entry.enabled);
                        target->addAction(action);
                    }
                    break;
                case ZTMenuEntry::submenu: {
                    auto* sub = new QMenu(qs(entry.caption), target);
                    sub->setProperty(kMirroredSubmenu, true);
                    sub->setEnabled(entry.enabled);
                    // Paths inside it start at {i} with this model as their root, the form entryAt
                    // walks.
                    if (entry.entries) fillSubmenu(sub, *entry.entries, model, {i});
                    target->addMenu(sub);
                    break;
                }
                case ZTMenuEntry::bookmark:
                case ZTMenuEntry::photo: {
                    auto* action = new QAction(qs(entry.caption), target);
                    action->setEnabled(entry.enabled);
                    action->setStatusTip(qs(entry.hint));
                    action->setToolTip(qs(entry.hint));
                    // The entry's action as the model holds it when chosen.
                    QObject::connect(action, &QAction::triggered, target, [&model, onClick, i] {
                        // A copy runs: the action may make the menu's entries again.
                        const std::function<void()> run =
                            i < model.count() ? model[i].action : std::function<void()>();
                        // An entry without an action of its own goes to onClick with its index.
                        if (run)
                            run();
                        else if (onClick)
                            onClick(i);
                    });
                    target->addAction(action);
                    break;
                }
            }
        }
    };
    // From now on each change of the model runs show; both show and the actions hold the model by
    // reference.
    model.changed = show;
    // Builds the menu once now.
    show();
}

// ---------------------------------------------------------------------------------------------

TbkmNameForm::TbkmNameForm(const Layout& layout, QWidget* parent) : QDialog(parent) {
    setObjectName("bkmNameForm");
    setWindowTitle(qs(layout.caption("bkmNameForm.Caption")));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("bkmEdit");
    edit_->setAccessibleName(windowTitle());
    // Typing stops at kMaxBookmarkName characters.
    edit_->setMaxLength(int(kMaxBookmarkName));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    // The default button, so Enter accepts.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(edit_);
    column->addWidget(buttons);
    setMinimumWidth(320);
}

std::optional<std::string> TbkmNameForm::show(const std::string& name) {
    // The name is preset and selected, so typing replaces it.
    edit_->setText(qs(name));
    edit_->selectAll();
    edit_->setFocus(Qt::OtherFocusReason);
    // Cancel or closing gives nullopt; OK gives the text as it stands, even when it is empty.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return edit_->text().toStdString();
}

TremoveBkmForm::TremoveBkmForm(const Layout& layout, QWidget* parent) : QDialog(parent) {
    setObjectName("removeBkmForm");
    setWindowTitle(qs(layout.caption("removeBkmForm.Caption")));
    list_ = new QListWidget(this);
    list_->setObjectName("listBox");
    list_->setAccessibleName(windowTitle());
    // Several rows can be picked for one removal.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("okButton");
    ok_->setDefault(true);
    remove_ = new QPushButton(qs(layout.caption("removeButton.Caption")), this);
    remove_->setObjectName("removeButton");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancelButton");
    // Hands the selected row numbers to the model, then rebuilds the list from its lines; the
    // dialog stays open.
    connect(remove_, &QPushButton::clicked, this, [this] {
        std::vector<int> selected;
        for (const QModelIndex& index : list_->selectionModel()->selectedRows())
            selected.push_back(index.row());
        model_.removeButtonClick(selected);
        reset();
    });
    // The model is told before the dialog closes; Cancel closes without telling it.
    connect(ok_, &QPushButton::clicked, this, [this] {
        model_.okButtonClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(remove_);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_, 1);
    row->addLayout(buttons);
}

void TremoveBkmForm::reset() {
    list_->clear();
    // The list shows the names as typed; the model compares them as the menus keep them.
    for (const std::string& line : model_.lines()) list_->addItem(qs(singleAmpersands(line)));
}

void TremoveBkmForm::show(TZTToolbarModel* toolbar) {
    // When the model's reset fails, no dialog opens.
    if (!model_.reset(toolbar)) return;
    reset();
    exec();
}

// ---------------------------------------------------------------------------------------------

TZTToolbar::TZTToolbar(TimerService& timers, QWidget* parent, const std::string& folder)
    : QWidget(parent) {
    setObjectName("ZTToolbar");
    const std::string from = folder.empty() ? getProgPath() : folder;
    // Read once: the captions of the menus, the buttons and both dialogs come from it.
    layout_ = loadLayout(from, "toolbar.ztr");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    strip_ = new TRzToolbar(this);
    strip_->setObjectName("rzToolbar");
    strip_->setAccessibleName("Toolbar");
    strip_->setRowHeight(kToolbarRowHeight);
    strip_->setMargin(kToolbarMargin);
    column->addWidget(strip_);
    // The toolbar is as high as its strip.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    backMenu_ = new QMenu(this);
    backMenu_->setObjectName("popupMenu1");
    forwardMenu_ = new QMenu(this);
    forwardMenu_->setObjectName("popupMenu3");
    bookmarkMenu_ = new QMenu(this);
    bookmarkMenu_->setObjectName("popupMenu2");
    // A child of the toolbar rather than of the bookmark menu, and unmarked, so clearing the
    // bookmark menu only takes its action out.
    renameMenu_ = new QMenu(qs(layout_.caption("MNRenameBookmark.Caption")), this);
    renameMenu_->setObjectName("MNRenameBookmark");
    addAction_ = new QAction(qs(layout_.caption("MNAddBkm.Caption")), this);
    addAction_->setObjectName("MNAddBkm");
    removeAction_ = new QAction(qs(layout_.caption("MNRemoveBookmark.Caption")), this);
    removeAction_->setObjectName("MNRemoveBookmark");
    // The rename submenu enters the bookmark menu through its own action, which becomes the third
    // fixed action.
    renameAction_ = renameMenu_->menuAction();
    connect(addAction_, &QAction::triggered, this, [this] { model_.MNAddBkmClick(); });
    connect(removeAction_, &QAction::triggered, this, [this] { model_.MNRemoveBookmarkClick(); });

    nameForm_ = new TbkmNameForm(layout_, this);
    removeForm_ = new TremoveBkmForm(layout_, this);
    // The model opens the dialogs through these callbacks.
    model_.showNameForm = [this](const std::string& name) { return nameForm_->show(name); };
    model_.showRemoveForm = [this] { removeForm_->show(&model_); };

    using History = TZTToolbarModel::History;
    // The history menus have no fixed actions; an entry without an action of its own selects the
    // photo at its index.
    mirrorMenu(backMenu_, model_.historyMenu(History::back), {},
               [this](int i) { model_.selectPhotoClick(History::back, i); });
    mirrorMenu(forwardMenu_, model_.historyMenu(History::forward), {},
               [this](int i) { model_.selectPhotoClick(History::forward, i); });
    // The bookmark menu's addEntry and fixed entries take add, remove and rename, in that order.
    mirrorMenu(bookmarkMenu_, model_.bookmarkMenu(), {addAction_, removeAction_, renameAction_},
               [this](int i) { model_.menuItemClick(model_.bookmarkMenu(), i); });
    mirrorMenu(renameMenu_, model_.renameMenu(), {},
               [this](int i) { model_.menuItemClick(model_.renameMenu(), i); });
    // The model is told before each menu opens; a change it then makes to the menu model reaches
    // the QMenu through mirrorMenu.
    connect(backMenu_, &QMenu::aboutToShow, this, [this] { model_.popupMenuPopup(History::back); });
    connect(forwardMenu_, &QMenu::aboutToShow, this,
            [this] { model_.popupMenuPopup(History::forward); });
    connect(bookmarkMenu_, &QMenu::aboutToShow, this, [this] { model_.popupMenu2Popup(); });

    for (int n = 1; n <= kToolbarButtons; ++n) {
        const std::string name = toolbarButtonName(n);
        auto* button = new TZTButton(timers, strip_, from);
        button->setObjectName(qs(name));
        const QString hint = qs(layout_.caption(name + ".Hint"));
        button->setToolTip(hint);
        button->setAccessibleName(hint);
        // Lists named ZTImageList1 onward, kept in pictures_ so they last as long as the toolbar.
        loadImageList(layout_, "ZTImageList" + std::to_string(n), from, &pictures_[size_t(n - 1)]);
        button->setImageList(&pictures_[size_t(n - 1)]);
        TZTButtonModel& m = button->model();
        m.OnZTMouseDown = [this, n] { model_.buttonDown(n); };
        m.OnZTMouseUp = [this, n] { model_.buttonUp(n); };
        if (n == 1 || n == 3) {
            // A click goes back or forward; held, the list of views opens.
            m.ZTPopupActivated = true;
            m.ZTTimerActivated = true;
            button->setPopupMenu(n == 1 ? backMenu_ : forwardMenu_);
        } else if (n == 2) {
            m.ZTPopupActivated = true;
            button->setPopupMenu(bookmarkMenu_);
        }
        // Visibility is read from the model once, here.
        button->setVisible(model_.buttonVisible(n));
        buttons_[size_t(n - 1)] = button;
        // Registered with the strip by object name; arrange() after the loop places them all.
        strip_->ToolbarControls().add(name);
    }
    strip_->arrange();
    model_.statusChanged = [this] { showStatus(); };
    // Sets the initial enabled states; later changes arrive through statusChanged.
    showStatus();
    // No extra buttons are made here; they appear at the model's first extraChanged.
    model_.extraChanged = [this] { showExtraButtons(); };
}

void TZTToolbar::showExtraButtons() {
    for (QToolButton* old : extra_) {
        // Taken out of the strip's list by its name before that name is cleared.
        strip_->ToolbarControls().remove(old->objectName().toStdString());
        // It may be the button being clicked: it goes later, nameless so none takes it for
        // its successor.
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    extra_.clear();
    int n = 0;
    for (const ZTExtraButton& b : model_.extraButtons()) {
        auto* button = new QToolButton(strip_);
        // Numbered from 1 in the model's order; the old buttons are nameless by now, so the names
        // cannot clash.
        const std::string name = "ZTExtraButton" + std::to_string(++n);
        button->setObjectName(qs(name));
        // The text before the tab; the shortcut after it goes to the tip.
        const std::string::size_type tab = b.caption.find('\t');
        QString text = qs(b.caption.substr(0, tab));
        text.replace("&&", "&");
        QString tip = qs(b.hint);
        // A tab as the last character adds nothing to the tip.
        if (tab != std::string::npos && tab + 1 < b.caption.size())
            tip += (tip.isEmpty() ? "" : "\n") + qs(b.caption.substr(tab + 1));
        button->setText(text.trimmed());
        // With neither hint nor shortcut, the tip is the text.
        button->setToolTip(tip.isEmpty() ? text.trimmed() : tip);
        button->setAccessibleName(text.trimmed());
        QPixmap picture;
        // An empty path, or a file that does not load, gives a drawn 20-pixel disc with a
        // triangle.
        if (b.image.empty() || !picture.load(qs(b.image))) {
            // A picture of our own for a macro without a readable one.
            picture = QPixmap(20, 20);
            picture.fill(Qt::transparent);
            QPainter paint(&picture);
            paint.setRenderHint(QPainter::Antialiasing);
            paint.setBrush(QColor(70, 110, 180));
            paint.setPen(Qt::NoPen);
            paint.drawEllipse(2, 2, 16, 16);
            paint.setBrush(Qt::white);
            const QPointF play[3] = {{8, 6}, {8, 14}, {14, 10}};
            paint.drawPolygon(play, 3);
        }
        // Every icon, loaded or drawn, is brought to 20 by 20 pixels, keeping its proportions.
        button->setIcon(
            QIcon(picture.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setEnabled(b.enabled);
        // The click handler is copied into the connection, so a later change of the model's list
        // does not affect it.
        connect(button, &QToolButton::clicked, this, [run = b.click] {
            if (run) run();
        });
        strip_->ToolbarControls().add(name);
        button->show();
        extra_.push_back(button);
    }
    strip_->arrange();
}

TZTToolbar::~TZTToolbar() {
    // The model's callbacks point into this toolbar; cleared so nothing reaches it during
    // teardown.
    model_.statusChanged = {};
    model_.extraChanged = {};
    // The menu models' changed handlers are mirrorMenu's show, which holds the menus and the
    // model; they are emptied as well.
    for (ZTMenuModel* menu : {&model_.bookmarkMenu(), &model_.renameMenu(),
                              &model_.historyMenu(TZTToolbarModel::History::back),
                              &model_.historyMenu(TZTToolbarModel::History::forward)})
        menu->changed = {};
}

void TZTToolbar::showStatus() {
    // Each numbered button takes its enabled state from the model through setZTEnabled.
    for (int n = 1; n <= kToolbarButtons; ++n) button(n)->setZTEnabled(model_.buttonEnabled(n));
}

}  // namespace qv
