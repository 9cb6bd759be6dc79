#pragma once
// A list box with the typing search (TRzCustomListBox), and the check list on it whose items
// carry a three-state check box and may be disabled one by one (TRzCheckList). The rules are
// rz_list_model.h's; here keys and clicks reach them and the items are painted. Qt's own
// check handling is off: only Space and a click on the box toggle, through the model, so that
// OnStateChanging can refuse.

#include <QListWidget>
#include <functional>

#include "ui/controls/rz_list_model.h"

namespace qv {

class TRzCustomListBox : public QListWidget {
  public:
    explicit TRzCustomListBox(QWidget* parent = nullptr);

    RzListSearch& search() { return search_; }
    // What a miss does; the desktop's beep by default.
    std::function<void()> beep;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void apply(const RzSearchStep& step);
    std::vector<std::u32string> captions() const;

  private:
    RzListSearch search_;
};

class TRzCheckList : public TRzCustomListBox {
  public:
    explicit TRzCheckList(QWidget* parent = nullptr);

    int addItem(const QString& text, TCheckBoxState state = cbUnchecked, bool enabled = true);
    void clearItems();
    int count() const { return model_.count(); }

    TCheckBoxState getItemState(int i) const;
    void setItemState(int i, TCheckBoxState state);
    bool itemEnabled(int i) const { return model_.itemEnabled(i); }
    void setItemEnabled(int i, bool enabled);
    bool allowGrayed() const { return model_.allowGrayed(); }
    void setAllowGrayed(bool on) { model_.setAllowGrayed(on); }
    // Copies texts, states and enabled flags.
    void assignItems(const TRzCheckList& other);

    // Toggles the selected item (Space does).
    bool toggleSelected();

    // (index, new state, allow): may refuse a toggle.
    std::function<void(int, TCheckBoxState, bool&)>& OnStateChanging() {
        return model_.onStateChanging;
    }

    static constexpr QRgb kTransparentColor = 0x808000;  // olive, as a colour word 0x008080
    static constexpr QRgb kDisabledText = 0x808080;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void showItem(int i);

    RzCheckListModel model_;
};

}  // namespace qv
