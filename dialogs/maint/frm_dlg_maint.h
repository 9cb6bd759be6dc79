#pragma once
// The "Maintenance" form over TfrmDlgMaintModel (dialogs/maint/dlg_maint.h): the wizard frame
// over the page control pcPages with its one page tsOptions, holding the scope group
// (rbCurrentFile, rbAllFiles) and the options group (cbCompress, cbVerify).

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/maint/dlg_maint.h"
#include "platform/launcher.h"

class QCheckBox;
class QRadioButton;
class QTabWidget;

namespace qv {

class TZTWizard;

class TfrmDlgMaint : public TDlgFormWindow {
  public:
    TfrmDlgMaint(TfrmDlgMaintModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgMaint() override;

    TZTWizard* wizard() const { return wizard_; }
    QRadioButton* rbCurrentFile() const { return rbCurrentFile_; }
    QRadioButton* rbAllFiles() const { return rbAllFiles_; }
    QCheckBox* cbCompress() const { return cbCompress_; }
    QCheckBox* cbVerify() const { return cbVerify_; }

  protected:
    void showModel() override;

  private:
    TfrmDlgMaintModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QRadioButton* rbCurrentFile_ = nullptr;
    QRadioButton* rbAllFiles_ = nullptr;
    QCheckBox* cbCompress_ = nullptr;
    QCheckBox* cbVerify_ = nullptr;
};

}  // namespace qv
