#pragma once
// The program's dialog windows: each form model (dialogs/<name>/) shown modally as its Qt form,
// found by the model's form name. A form this program has no window for is cancelled.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "platform/launcher.h"

class QDialog;

namespace qv {

class QtDialogForms : public DialogForms {
  public:
    // parent: the window the forms are modal to (may be null); launcher: their Help.
    QtDialogForms(QWidget* parent, Launcher* launcher);

    int showModal(TDlgFormModel& form) override;
    // The form being shown, null between forms.
    QDialog* current() const { return current_; }

    using Maker = std::function<std::unique_ptr<QDialog>(TDlgFormModel&, QWidget*, Launcher*)>;
    void add(const std::string& formName, Maker maker) { makers_[formName] = std::move(maker); }

  private:
    QWidget* parent_;
    Launcher* launcher_;
    std::map<std::string, Maker> makers_;
    QDialog* current_ = nullptr;
};

}  // namespace qv
