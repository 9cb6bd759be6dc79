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
#include <optional>

#include "platform/timer.h"
#include "platform_qt/app_context.h"
#include "platform_qt/message_pump.h"
#include "ui/tree/zt_tree_model.h"

class QLabel;

namespace qv {

class ZTTreeItemModel;

// The tree control: the focus and the clipboard messages (kMsgCut, kMsgCopy, kMsgPaste posted
// to handle()) become events. Taking the focus posts kMsgTreeScrolling with the scroll position,
// which puts it back, so that entering the tree does not scroll it.
// A screen reader takes a tree's current item for the focused one, whether or not the tree holds
// the focus: the control has a current item only while it holds the focus (the selection stays
// and shows), and takes OnWantCurrent's back when it gets the focus again.
class TZTCustomTreeView : public QTreeView {
  public:
    explicit TZTCustomTreeView(MessagePump& pump, QWidget* parent = nullptr);
    std::function<void()> OnSetFocus, OnCopy, OnCut, OnPaste;
    std::function<QModelIndex()> OnWantCurrent;
    // Drops the current item unless the control or its editor holds the focus.
    void parkCurrent();
    ReceiverHandle handle() const { return receiver_.handle(); }
    bool isEditing() const { return state() == EditingState; }
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    intptr_t WndProc(Message& message);
    MessageReceiver receiver_;
};

// The hint window: a frameless tool tip that never takes the focus.
class TZTHintWindow : public QWidget {
  public:
    explicit TZTHintWindow(QWidget* parent);
    void ActivateHint(const QRect& screenRect, const QString& text, bool checkBox);
    void hide();
    // Hides the hint when the screen point lies outside its sensitive rectangle.
    void hideOutside(const QPoint& global);
    bool checkBox() const { return checkBox_; }
    uint32_t nodeID = 0;
    ZTRect sensitive;  // screen coordinates
    // A click on the hint: the node, and the screen point for a check-box hint (the tree view
    // posts it to itself as kMsgTreeHintClick).
    std::function<void(uint32_t nodeID, std::optional<QPoint> at)> OnClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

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
    // The label runs past the visible part of the tree: its tool tip is the whole name.
    bool isCut(ZTTreeNode* node) const;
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
    // A left press at a viewport point over the check column; false elsewhere.
    bool pressCheckColumn(const QPoint& at);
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
    bool removing_ = false;
    bool collapsed_ = false;  // a collapse since the last press
    QModelIndex editIndex_;
};

}  // namespace qv
