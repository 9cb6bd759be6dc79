#pragma once
// The file-properties form over TfrmDlgFileProModel (dialogs/filepro/dlg_filepro.h): the wizard
// frame over pcPages with the pages tsName (edName, the four file labels lblFileZT to
// lblFileIX2 in "Files:", btnChangeDir), tsAccess (lblReadOnly and the boxes cbRecords,
// cbFields, cbSets, cbMacros) and tsOther (cbAutoBackup).

#include <array>

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/filepro/dlg_filepro.h"
#include "platform/launcher.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class TZTWizard;

class TfrmDlgFilePro : public TDlgFormWindow {
  public:
    TfrmDlgFilePro(TfrmDlgFileProModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgFilePro() override;

    TZTWizard* wizard() const { return wizard_; }
    QLineEdit* edName() const { return edName_; }
    QLabel* fileLabel(int i) const { return labels_[size_t(i)]; }
    QPushButton* btnChangeDir() const { return btnChangeDir_; }
    QLabel* lblReadOnly() const { return lblReadOnly_; }
    QCheckBox* box(FileProBox b) const { return boxes_[size_t(b)]; }
    QCheckBox* cbAutoBackup() const { return cbAutoBackup_; }

  protected:
    void showModel() override;

  private:
    TfrmDlgFileProModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QLineEdit* edName_ = nullptr;
    std::array<QLabel*, 4> labels_{};
    QPushButton* btnChangeDir_ = nullptr;
    QLabel* lblReadOnly_ = nullptr;
    std::array<QCheckBox*, kFileProBoxes> boxes_{};
    QCheckBox* cbAutoBackup_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
