#pragma once
// TZTListView: the records of one set (or of a search result) as a drawn grid, over
// TZTListViewModel (zt_list_view_model.h), which holds every rule. The widget lays out the
// title strip with its buttons (btnOper drops down the operators menu, btnClear clears the
// search, btnAll toggles SelectAll and stays down while it is on), the grid lgList with one
// search edit per column lying over its cell of the search row, and the scroll bar sbScroll
// that follows the sort position of the current row. It paints the cells, turns the mouse and
// keys into model calls, and carries the list worker's posts (32969) and the row heights'
// recomputation (32972) through the message pump to the model on the user-interface thread.
//
// It takes part in the window's refresh broadcast itself; its events are the model's.

#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "platform_qt/app_context.h"
#include "platform_qt/message_pump.h"
#include "ui/controls/list_grid.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_edits.h"
#include "ui/controls/zt_title.h"
#include "ui/list/zt_list_view_model.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

// The items of menuList, in menu order.
enum class ListMenuItem {
    miInsertRecord,
    miDeleteRecord,
    miCut,
    miCopy,
    miPaste,
    miPrint,
    miReplaceValues,
    miProperties
};
inline constexpr int kListMenuItemCount = 8;

class TZTListView : public QWidget, public ZTRefreshedBaseClass {
  public:
    explicit TZTListView(AppContext& context, QWidget* parent = nullptr);
    ~TZTListView() override;

    TZTListViewModel& model() { return *model_; }
    // Where the view's own messages are posted.
    ReceiverHandle handle() const { return receiver_.handle(); }

    // The refresh broadcast.
    int refresh(ZTRefreshInfo* info, void* arg) override;

    TZTTitle* title() const { return title_; }
    TZTButton* btnOper() const { return btnOper_; }
    TZTButton* btnClear() const { return btnClear_; }
    TZTButton* btnAll() const { return btnAll_; }
    TListGrid* grid() const { return lgList_; }
    QScrollBar* sbScroll() const { return sbScroll_; }
    // The search edit of a column (null outside the columns).
    TZTEdit* searchEdit(int col) const;
    int searchEditCount() const { return int(edits_.size()); }
    QMenu* menuList() const { return menuList_; }
    QMenu* menuOper() const { return menuOper_; }
    QAction* menuAction(ListMenuItem item) const { return listActions_[size_t(item)]; }
    // The menu as it shows now (enabled items, captions, items without a handler hidden).
    void updateMenuList();

    // Published properties.
    void setHideTitle(bool on);
    void setHideScroll(bool on);
    void setHideHeader(bool on);
    void setHideSearch(bool on);
    void setAutoColWidth(bool on);

    // The strip's look (the main window's focus ring sets it).
    void updateTitleStatus(eTitleStatus status) { title_->setZTTitleStatus(status); }

    bool focused() const;
    // Gives the focus to the view's part that should have it.
    void setViewFocus();

    // Paints the grid at once (the caller waits for the data first).
    void repaintNow();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    intptr_t WndProc(Message& message);
    // The title strip and its buttons; the column it heads, for what stands below it.
    QVBoxLayout* buildTitle();
    void buildMenus();
    void hookModel();
    void drawCell(QPainter& p, int col, int row, QRect rect, const TGridDrawState& state);
    bool mouseDown(Qt::MouseButton button, int col, int row);
    bool gridKey(QKeyEvent* event);
    bool editKey(int col, QKeyEvent* event);
    void scrollAction(int action);
    // The search edits follow the model: count, texts, looks, tab stops and places.
    void syncEdits();
    void placeEdits();
    void editChanged(int col, const QString& text);
    void updateFocused();
    void giveFocus(TZTListViewModel::eFocus target, int col);
    void applyFont();
    void showTitle();
    void showSelectAll();
    void showScroll();
    void hideChildren();
    void showChildren();

    AppContext& context_;
    std::unique_ptr<TZTListViewModel> model_;
    MessageReceiver receiver_;
    TZTTitle* title_ = nullptr;
    TZTButton* btnOper_ = nullptr;
    TZTButton* btnClear_ = nullptr;
    TZTButton* btnAll_ = nullptr;
    std::array<TZTImageList, 3> buttonPictures_;
    QWidget* panel_ = nullptr;
    TListGrid* lgList_ = nullptr;
    QScrollBar* sbScroll_ = nullptr;
    std::vector<TZTEdit*> edits_;
    QMenu* menuList_ = nullptr;
    QMenu* menuOper_ = nullptr;
    std::array<QAction*, kListMenuItemCount> listActions_{};
    std::unique_ptr<TZTMenuRunner> operRunner_;
    QPixmap iOrderDown_, iOrderUp_, iOrderDownGray_;
    bool hideTitle_ = false;
    bool hideScroll_ = false;
    bool syncing_ = false;
    // The model's grid handlers before the view added its own.
    TListGridModel::Event prevTopLeft_, prevColWidths_, prevResize_;
};

}  // namespace qv
