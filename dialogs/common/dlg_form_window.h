#pragma once
// The window every dialog form is: a QDialog bound to its form model (dialogs/common/
// dlg_form.h). The model's changes show again, its close ends the modal run with its result,
// and Escape or the title bar's close is the model's cancel.

#include <QDialog>
#include <QString>
#include <string>

#include "dialogs/common/dlg_form.h"

class QLineEdit;

namespace qv {

class TDlgFormWindow : public QDialog {
  public:
    TDlgFormWindow(TDlgFormModel& model, QWidget* parent);
    ~TDlgFormWindow() override;

    void reject() override;

  protected:
    // Shows the model in the controls; called on every change of the model.
    virtual void showModel() = 0;
    // Binds the model once the controls stand, and shows it.
    void bindModel();
    // A caption of the form's layout.
    QString caption(std::string_view name) const {
        return QString::fromStdString(form_.caption(name));
    }
    // The edit that has the keys when the form shows, its text selected: typing replaces the
    // text the form proposes.
    void setTypedFirst(QLineEdit* edit) { typedFirst_ = edit; }
    void showEvent(QShowEvent* event) override;

  private:
    TDlgFormModel& form_;
    QLineEdit* typedFirst_ = nullptr;
    bool closing_ = false;
};

}  // namespace qv
