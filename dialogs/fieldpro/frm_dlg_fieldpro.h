#pragma once
// The field-properties form over TfrmDlgFieldProModel (dialogs/fieldpro/dlg_fieldpro.h): the
// wizard frame in tabbed mode over pcPages with its four pages, tsName (edName and the scope,
// rbFile or rbSet), tsAttr (cbNoAttr, the forced kinds of rgAttr), tsLink (cbZtAutoLink,
// rbNoAutoLink, rbAutoLink with ztcbSets) and tsComputed (cbComputed, the formula mmFml after
// "=", btnInsertFml).

#include <array>

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/fieldpro/dlg_fieldpro.h"
#include "platform/launcher.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qv {

class TZTWizard;
class ZTComboBox;

class TfrmDlgFieldPro : public TDlgFormWindow {
  public:
    TfrmDlgFieldPro(TfrmDlgFieldProModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgFieldPro() override;

    TZTWizard* wizard() const { return wizard_; }
    QLineEdit* edName() const { return edName_; }
    QRadioButton* rbFile() const { return rbFile_; }
    QRadioButton* rbSet() const { return rbSet_; }

  protected:
    void showModel() override;

  private:
    TfrmDlgFieldProModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QLineEdit* edName_ = nullptr;
    QRadioButton* rbFile_ = nullptr;
    QRadioButton* rbSet_ = nullptr;
    QCheckBox* cbNoAttr_ = nullptr;
    QGroupBox* rgAttr_ = nullptr;
    std::array<QRadioButton*, kForcedKindCount> rgAttrItems_{};
    QCheckBox* cbZtAutoLink_ = nullptr;
    QRadioButton* rbNoAutoLink_ = nullptr;
    QRadioButton* rbAutoLink_ = nullptr;
    ZTComboBox* ztcbSets_ = nullptr;
    QCheckBox* cbComputed_ = nullptr;
    QPlainTextEdit* mmFml_ = nullptr;
    QPushButton* btnInsertFml_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
