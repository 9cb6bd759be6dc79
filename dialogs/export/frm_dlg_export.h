#pragma once
// The "Export" form over TfrmDlgExportModel (dialogs/export/dlg_export.h): the wizard frame over
// the page control pcPages with its pages tsDestination (the format and the file's name),
// tsODBC (the source and the table), tsSelection (the fields and the records) and tsFormat (the
// delimiter and the names line).

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/export/dlg_export.h"
#include "platform/launcher.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qv {

class TZTWizard;

class TfrmDlgExport : public TDlgFormWindow {
  public:
    TfrmDlgExport(TfrmDlgExportModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgExport() override;

    TZTWizard* wizard() const { return wizard_; }
    QLineEdit* edFileName() const { return edFileName_; }
    QLineEdit* edTable() const { return edTable_; }

  protected:
    void showModel() override;

  private:
    QRadioButton* radio(QWidget* parent, const char* name, const std::function<void()>& chosen);

    TfrmDlgExportModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QRadioButton *rbAscii_ = nullptr, *rbDBF_ = nullptr, *rbClipboard_ = nullptr,
                 *rbODBC_ = nullptr;
    QRadioButton *rbStructure_ = nullptr, *rbAllFields_ = nullptr;
    QRadioButton *rbSelection_ = nullptr, *rbWholeSet_ = nullptr, *rbSearchResult_ = nullptr;
    QRadioButton *rbTab_ = nullptr, *rbComma_ = nullptr;
    QCheckBox* cbNames_ = nullptr;
    QLineEdit* edFileName_ = nullptr;
    QPushButton* btBrowse_ = nullptr;
    QLabel* lbSourceName_ = nullptr;
    QLineEdit* edTable_ = nullptr;
};

}  // namespace qv
