/*
 * Declares the macro form window. It is built over a model and a launcher that the caller owns,
 * and it overrides showModel to refresh its controls. Most bound controls have const accessors;
 * the widgets are owned through Qt parenting, not by these pointers.
 */
#pragma once
// The macro properties form over TfrmDlgMacrosModel (dialogs/macros/dlg_macros.h): the wizard
// frame over pcPages with the pages "Macros", "Options" and "Advanced".

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/macros/dlg_macros.h"
#include "platform/launcher.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace qv {

class TZTWizard;

class TfrmDlgMacros : public TDlgFormWindow {
  public:
    // The launcher is only passed on to the wizard; the model must outlive the form, because slots
    // and showModel use it through a reference.
    TfrmDlgMacros(TfrmDlgMacrosModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgMacros() override;

    // btnBitmap_, btnBrowse_ and the two ratio arrow buttons have no accessor.
    QTabWidget* pcPages() const { return pcPages_; }
    QLineEdit* edName() const { return edName_; }
    QLineEdit* edComment() const { return edComment_; }
    QCheckBox* cbMenu() const { return cbMenu_; }
    QCheckBox* cbButton() const { return cbButton_; }
    QCheckBox* cbLoop() const { return cbLoop_; }
    QCheckBox* cbNext() const { return cbNext_; }
    QPushButton* btnEdit() const { return btnEdit_; }
    QPushButton* btnDel() const { return btnDel_; }
    QLineEdit* edHotKey() const { return edHotKey_; }
    QPushButton* btnDefine() const { return btnDefine_; }
    QPushButton* btnDelete() const { return btnDelete_; }
    QCheckBox* cbOutside() const { return cbOutside_; }
    QCheckBox* cbGoTo() const { return cbGoTo_; }
    QLineEdit* edFile() const { return edFile_; }
    QLineEdit* edParams() const { return edParams_; }
    QLineEdit* edWorkDir() const { return edWorkDir_; }
    QCheckBox* cbLaunch() const { return cbLaunch_; }
    QLineEdit* edCondition() const { return edCondition_; }
    QLineEdit* edRatio() const { return edRatio_; }
    QCheckBox* cbLoopOnField() const { return cbLoopOnField_; }

  protected:
    void showModel() override;

  private:
    // This is a reference to the model given to the constructor, not a copy, so edits land
    // directly in the caller's object.
    TfrmDlgMacrosModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    // These pointers have no initializers. The constructor assigns every one of them before it
    // returns.
    QLineEdit *edName_, *edComment_, *edHotKey_, *edFile_, *edParams_, *edWorkDir_, *edCondition_,
        *edRatio_;
    QCheckBox *cbMenu_, *cbButton_, *cbLoop_, *cbNext_, *cbOutside_, *cbGoTo_, *cbLaunch_,
        *cbLoopOnField_;
    QPushButton *btnBitmap_, *btnEdit_, *btnDel_, *btnDefine_, *btnDelete_, *btnBrowse_;
    QToolButton *ratioUp_, *ratioDown_;
    QLabel* lblRatio_;
};

}  // namespace qv
