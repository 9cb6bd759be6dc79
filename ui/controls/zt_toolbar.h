#pragma once
// The main window's toolbar as widgets over TZTToolbarModel (zt_toolbar_model.h): a TRzToolbar
// strip of eight image buttons, the Back and Forward lists held under buttons 1 and 3, the
// bookmark menu of button 2, and the two bookmark forms. Its texts and pictures come from the
// layout "toolbar.ztr" of the program folder (compiled-in defaults otherwise).
//
// mirrorMenu shows a ZTMenuModel in a QMenu; the main window uses it for its own bookmark menus.

#include <QDialog>
#include <QMenu>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "platform/timer.h"
#include "ui/controls/rz_toolbar.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_toolbar_model.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace qv {

// Shows the model's entries in the menu, again at every change of the model. Fixed entries
// take the given actions in their order (they stay the caller's); bookmark and photo entries
// become actions of their own whose trigger calls onClick with the entry's index. A separator
// entry is a separator. While the entries' kinds and captions (nested menus' too) stay the same,
// a change only refreshes the shown actions' states: the menus are not made again.
void mirrorMenu(QMenu* menu, ZTMenuModel& model, std::vector<QAction*> fixed,
                std::function<void(int index)> onClick);

// "Bookmark name": the edit bkmEdit, OK (default) and Cancel.
class TbkmNameForm : public QDialog {
  public:
    TbkmNameForm(const Layout& layout, QWidget* parent);
    // Shows the form modally with the name in the edit, selected and focused; the text when OK
    // closed it.
    std::optional<std::string> show(const std::string& name);
    QLineEdit* bkmEdit() const { return edit_; }

  private:
    QLineEdit* edit_;
};

// "Remove bookmarks": the bookmark names in a list whose selected lines "&Remove" strikes; OK
// removes the struck bookmarks through the toolbar.
class TremoveBkmForm : public QDialog {
  public:
    TremoveBkmForm(const Layout& layout, QWidget* parent);
    // Does nothing without a toolbar or bookmarks; else shows the form modally.
    void show(TZTToolbarModel* toolbar);
    QListWidget* listBox() const { return list_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* okButton() const { return ok_; }

  private:
    void reset();

    TremoveBkmFormModel model_;
    QListWidget* list_;
    QPushButton* remove_;
    QPushButton* ok_;
};

class TZTToolbar : public QWidget {
  public:
    // folder: where "toolbar.ztr", "button.ztr" and the pictures are read.
    explicit TZTToolbar(TimerService& timers, QWidget* parent = nullptr,
                        const std::string& folder = {});
    ~TZTToolbar() override;

    TZTToolbarModel& model() { return model_; }
    TRzToolbar* rzToolbar() const { return strip_; }
    // Buttons 1 .. 8.
    TZTButton* button(int n) const { return buttons_.at(size_t(n - 1)); }
    QMenu* bookmarkMenu() const { return bookmarkMenu_; }
    QMenu* renameMenu() const { return renameMenu_; }
    QMenu* historyMenu(TZTToolbarModel::History which) const {
        return which == TZTToolbarModel::History::back ? backMenu_ : forwardMenu_;
    }
    QAction* addBookmarkAction() const { return addAction_; }
    TbkmNameForm* nameForm() const { return nameForm_; }
    TremoveBkmForm* removeForm() const { return removeForm_; }
    const Layout& layout() const { return layout_; }

    // The buttons after the eight, as the model lists them.
    const std::vector<QToolButton*>& extraButtons() const { return extra_; }

  private:
    void showStatus();
    void showExtraButtons();

    TZTToolbarModel model_;
    Layout layout_;
    TRzToolbar* strip_ = nullptr;
    std::array<TZTButton*, kToolbarButtons> buttons_{};
    std::array<TZTImageList, kToolbarButtons> pictures_{};
    QMenu* backMenu_ = nullptr;
    QMenu* forwardMenu_ = nullptr;
    QMenu* bookmarkMenu_ = nullptr;
    QMenu* renameMenu_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* renameAction_ = nullptr;
    TbkmNameForm* nameForm_ = nullptr;
    TremoveBkmForm* removeForm_ = nullptr;
    std::vector<QToolButton*> extra_;
};

}  // namespace qv
