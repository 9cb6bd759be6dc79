#pragma once
// The set-properties form over TfrmDlgSetProModel (dialogs/setpro/dlg_setpro.h): the wizard
// frame over pcPages with its one page tsName, holding the name edName, the structure memo
// mmFields (one field a line), and the sets to copy a structure from, ztcbSets with btnCopy.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/setpro/dlg_setpro.h"
#include "platform/launcher.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class TZTWizard;
class ZTComboBox;

class TfrmDlgSetPro : public TDlgFormWindow {
  public:
    TfrmDlgSetPro(TfrmDlgSetProModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgSetPro() override;

    TZTWizard* wizard() const { return wizard_; }
    QLineEdit* edName() const { return edName_; }
    QPlainTextEdit* mmFields() const { return mmFields_; }
    ZTComboBox* ztcbSets() const { return ztcbSets_; }
    QPushButton* btnCopy() const { return btnCopy_; }

  protected:
    void showModel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TfrmDlgSetProModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QLineEdit* edName_ = nullptr;
    QPlainTextEdit* mmFields_ = nullptr;
    ZTComboBox* ztcbSets_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
