#pragma once
// TZTTreeView: the tree of databases and sets in the main window's left pane. A QTreeView over
// an adapter of TZTTreeViewModel (zt_tree_model.h), with the membership check boxes as a narrow
// first column of the same view, row for row by construction. Input goes to the model: keys,
// the check column's clicks, label edits (posted back through the message pump so that the
// editor is gone when the rename runs), the popup menu and dragging database nodes with the
// view's own mouse tracking.

#include <QAbstractItemModel>
#include <QMenu>
#include <QTreeView>
#include <QWidget>
#include <array>
#include <memory>

#include "platform/timer.h"
#include "platform_qt/app_context.h"
#include "platform_qt/message_pump.h"
#include "ui/tree/zt_tree_model.h"

class QLabel;

namespace qv {

class ZTTreeItemModel;

// The tree control: focus and the clipboard keys become events.
class TZTCustomTreeView : public QTreeView {
  public:
    explicit TZTCustomTreeView(QWidget* parent = nullptr);
    std::function<void()> OnSetFocus, OnCopy, OnCut, OnPaste;

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  public:
    bool holdScroll = false;  // taking the focus does not scroll
    bool isEditing() const { return state() == EditingState; }
};

// The hint window: a frameless tool tip that never takes the focus.
class TZTHintWindow : public QWidget {
  public:
    explicit TZTHintWindow(QWidget* parent);
    void ActivateHint(const QRect& screenRect, const QString& text, bool checkBox);
    void hide();
    bool checkBox() const { return checkBox_; }
    uint32_t nodeID = 0;
    ZTRect sensitive;  // screen coordinates

  private:
    QLabel* label_;
    bool checkBox_ = false;
};

class TZTTreeView : public QWidget {
  public:
    TZTTreeView(AppContext& context, QWidget* parent = nullptr);
    ~TZTTreeView() override;

    TZTTreeViewModel& model() { return *model_; }
    TZTCustomTreeView* treeView() const { return tree_; }
    QMenu* popupMenu() const { return popup_; }
    QAction* popupAction(TreePopupItem item) const { return actions_[size_t(item)]; }
    TZTHintWindow* hintWindow() const { return hint_; }
    QModelIndex indexOf(ZTTreeNode* node) const;
    ZTTreeNode* nodeAt(const QModelIndex& index) const;
    // The label rectangle of a node, in the viewport.
    QRect labelRect(ZTTreeNode* node) const;
    QRect checkRect(int row) const;
    static QPixmap image(int index);

    bool focused() const { return tree_->hasFocus(); }
    void setFocus() { tree_->setFocus(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class ZTTreeItemModel;
    void sync(ZTTreeNode* node);
    void showPopup(const QPoint& global);
    void checkBoxHint(int row);
    intptr_t WndProc(Message& message);

    AppContext& context_;
    std::unique_ptr<TZTTreeViewModel> model_;
    std::unique_ptr<ZTTreeItemModel> items_;
    TZTCustomTreeView* tree_;
    QMenu* popup_;
    std::array<QAction*, kTreePopupItemCount> actions_{};
    TZTHintWindow* hint_;
    std::unique_ptr<Timer> hintTimer_;
    int hintRow_ = -1;  // the row the check-box hint waits for
    MessageReceiver receiver_;
    QPoint pressAt_;
    bool dragging_ = false;
    bool syncing_ = false;
    QModelIndex editIndex_;
};

}  // namespace qv
