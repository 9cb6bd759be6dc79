#pragma once
// TZTSpinEdit: a length with its unit in an edit with up and down arrows (the rules are
// zt_spin_edit_model.h's). Its children are named as in its layout file "spinEdit.ztr"
// (plSpinEdit, edit, upDown), which gives the width kept for the arrows. Enter in the edit,
// leaving it and each arrow click read the typed text and raise OnChange.

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "ui/controls/zt_spin_edit_model.h"

namespace qv {

class TZTSpinEdit : public QWidget {
  public:
    explicit TZTSpinEdit(QWidget* parent = nullptr);

    TZTSpinEditModel& model() { return model_; }
    float value() const { return model_.value(); }
    void setValue(float v) { model_.setValue(v); }
    eUnit unit() const { return model_.unit(); }
    void setUnit(eUnit unit);
    bool integer() const { return model_.integer(); }
    void setInteger(bool on) { model_.setInteger(on); }
    float increment() const { return model_.increment(); }
    void setIncrement(float increment) { model_.setIncrement(increment); }
    int spinWidth() const { return model_.spinWidth(); }
    void setSpinWidth(int width);
    // Reads the typed text into the value.
    void textFilter();

    std::function<void(TZTSpinEdit*)> OnChange;

    QLineEdit* edit() const { return edit_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void plSpinEditResize();
    void upDownClick(bool up);

    TZTSpinEditModel model_;
    QWidget* panel_;
    QLineEdit* edit_;
    QWidget* upDown_;
    QToolButton* up_;
    QToolButton* down_;
    int defaultHeight_;
};

}  // namespace qv
