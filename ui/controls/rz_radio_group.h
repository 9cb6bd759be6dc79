#pragma once
// A framed group of radio buttons in columns (TRzCustomRadioGroup, published as TRzRadioGroup).
// The index, the columns and the rows are RzRadioGroupModel's; one TRzGroupButton stands per
// line of Items. Clicking a button chooses it and raises OnClick; setItemIndex clamps.

#include <QRadioButton>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/controls/rz_list_model.h"
#include "ui/controls/rz_panel.h"

namespace qv {

class TRzGroupButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;
};

class TRzCustomRadioGroup : public TRzCustomPanel {
  public:
    explicit TRzCustomRadioGroup(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    const QStringList& items() const { return items_; }
    int itemIndex() const { return model_.itemIndex(); }
    void setItemIndex(int index);
    int columns() const { return model_.columns(); }
    void setColumns(int columns);
    int rows() const { return model_.rows(); }
    void setVerticalSpacing(int pixels);
    void setItemFont(const QFont& font);
    TRzGroupButton* button(int index) const;

    std::function<void()> OnClick;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange();
    void showIndex();

    RzRadioGroupModel model_;
    QStringList items_;
    std::vector<TRzGroupButton*> buttons_;
    int verticalSpacing_ = 3;
    QFont itemFont_;
};

class TRzRadioGroup : public TRzCustomRadioGroup {
  public:
    using TRzCustomRadioGroup::TRzCustomRadioGroup;
};

}  // namespace qv
