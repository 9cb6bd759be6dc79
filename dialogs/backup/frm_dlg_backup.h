#pragma once
// The "Backup" and "Restore" form over TfrmDlgBackupModel (dialogs/backup/dlg_backup.h): the
// wizard frame over the page control pcPages with tsFile (the label lblFile, the name edit
// edFileName and btnBrowse) and tsAdvanced (cbIndexes, backups only).

#include "dialogs/backup/dlg_backup.h"
#include "dialogs/common/dlg_form_window.h"
#include "platform/launcher.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class TZTWizard;

class TfrmDlgBackup : public TDlgFormWindow {
  public:
    TfrmDlgBackup(TfrmDlgBackupModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgBackup() override;

    TZTWizard* wizard() const { return wizard_; }
    QLabel* lblFile() const { return lblFile_; }
    QLineEdit* edFileName() const { return edFileName_; }
    QPushButton* btnBrowse() const { return btnBrowse_; }
    QCheckBox* cbIndexes() const { return cbIndexes_; }

  protected:
    void showModel() override;

  private:
    TfrmDlgBackupModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QLabel* lblFile_ = nullptr;
    QLineEdit* edFileName_ = nullptr;
    QPushButton* btnBrowse_ = nullptr;
    QCheckBox* cbIndexes_ = nullptr;
};

}  // namespace qv
