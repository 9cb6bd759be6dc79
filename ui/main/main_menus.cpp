// The main window's menus: the one state the menu table's rules, the toolbar's greying and the
// views' popups are asked against, computed from the active pair and the focused view; what the
// features hook into (the state, the menus' updates, a menu mirrored, the window's life); and
// Help > "&About Quorvane...".

#include <QMenu>

#include "ui/main/main_form.h"
#include "ui/main/main_macros.h"

namespace qv {

namespace main_line {
inline constexpr size_t kAbout = 19;  // "Quorvane\nVersion 6.0.212"
}  // namespace main_line

void TMainForm::MNAboutQuorvaneClick() {
    if (!info_) {
        info_ = new TfrInfo(this);
        info_->setInfo(line(main_line::kAbout));
    }
    info_->exec();
}

MenuState TMainForm::menuState() {
    MenuStateInput in = menuStateInput();
    for (const auto& add : menuStateAdds_) add(in);
    MenuState state = computeMenuState(in);
    // An event a feature sent while it added to the state cleared the flag: that state is not
    // kept.
    if (filteringOverride_) keyState_ = state;
    return state;
}

MenuState TMainForm::databaseMenuState() {
    return computeMenuState(menuStateInput());
}

MenuStateInput TMainForm::menuStateInput() {
    MenuStateInput in;
    const ZTViewSlot& slot = model_.viewState().active();
    ZTFile* file = slot.database;
    in.hasFile = file != nullptr;
    if (file) {
        in.fileUsable = file->isOpen() && file->isUsable();
        in.fileReadOnly = file->isReadOnly();
        in.options = file->hasOptions() ? file->getOptions() : 0;
        in.openMode = file->getOpenMode();
        in.access = file->getAccess();
        if (tree_) {
            TZTTreeViewModel& tree = tree_->model();
            if (ZTTreeNode* node = tree.getFileNode(file, false)) {
                in.treeBroken = tree.isBroken(node);
                in.treeLocked = tree.isAccessDenied(node);
                in.treeReadOnly = tree.isReadOnly(node);
            }
        }
        in.hasSet = slot.setID != 0;
        in.hasRecord = slot.recordID != 0;
        in.trashSet = slot.setID != 0 && file->isTrashSet(slot.setID);
    }
    const int pair = model_.viewState().activePair();
    in.pair = pair;
    TZTRecView* rec = recView(pair);
    in.modified = rec && rec->model().isModified();
    // The view that last took the focus: a menu opened with the mouse leaves it as it was.
    if (const std::optional<ViewId> entered = controller_.enteredView()) {
        const ViewId id = *entered;
        in.focus = id == ViewId::tree                           ? FocusedView::tree
                   : id == ViewId::list1 || id == ViewId::list2 ? FocusedView::list
                                                                : FocusedView::record;
    }
    if (rec && in.focus == FocusedView::record) {
        const TZTRecViewModel& m = rec->model();
        in.recordInsert = m.menuAllowInsert();
        in.recordCutPaste = m.menuAllowCutPaste();
        in.recordCopy = m.menuAllowCopy();
        in.recordFieldProperties = m.menuAllowFieldProperties();
    }
    in.secondPairShown = model_.secondPairShown();
    return in;
}

void TMainForm::onMenuState(std::function<void(MenuStateInput&)> add) {
    menuStateAdds_.push_back(std::move(add));
}

void TMainForm::onMenusUpdated(std::function<void(const MenuState&)> updated) {
    menusUpdated_.push_back(std::move(updated));
}

void TMainForm::mirrorMenu(MenuItem item, ZTMenuModel& model, std::vector<MenuItem> fixed,
                           std::function<void(int)> onClick) {
    std::vector<QAction*> actions;
    for (MenuItem f : fixed) actions.push_back(action(f));
    qv::mirrorMenu(menu(item), model, std::move(actions), std::move(onClick));
}

void TMainForm::setRowCaption(MenuItem item, const std::string& caption) {
    if (QAction* a = action(item)) a->setText(QString::fromStdString(caption));
}

void TMainForm::setRowVisible(MenuItem item, bool visible) {
    if (QAction* a = action(item)) a->setVisible(visible);
}

void TMainForm::onMacroManager(std::function<void(MCManager*)> told) {
    if (macros_) macros_->onManager(std::move(told));
}

void TMainForm::onRestore(std::function<bool()> restore) {
    restore_.push_back(std::move(restore));
}

void TMainForm::onClose(std::function<void()> closing) {
    closing_.push_back(std::move(closing));
}

void TMainForm::onRenamed(std::function<void(const std::string&, const std::string&)> renamed) {
    renamed_.push_back(std::move(renamed));
}

}  // namespace qv
