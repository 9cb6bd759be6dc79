#pragma once
// The "Importation" form over TfrmDlgImportModel (dialogs/import/dlg_import.h): the wizard frame
// over the page control pcPages with its pages tsFormat (delimiters, character set, the first
// line, a preview), tsSource (the ODBC tables, a preview), tsDestination (the database, a new or
// an existing set) and tsFields (the columns to import, their names, the character set, a
// preview). The previews are read-only grids.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/import/dlg_import.h"
#include "platform/launcher.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace qv {

class TZTWizard;

class TfrmDlgImport : public TDlgFormWindow {
  public:
    TfrmDlgImport(TfrmDlgImportModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgImport() override;

    TZTWizard* wizard() const { return wizard_; }
    QTabWidget* pages() const { return pcPages_; }
    QRadioButton* rbTab() const { return rbTab_; }
    QRadioButton* rbComma() const { return rbComma_; }
    QCheckBox* cbFirstLine() const { return cbFirstLine_; }
    QListWidget* lbTables() const { return lbTables_; }
    QComboBox* cbDestFile() const { return cbDestFile_; }
    QRadioButton* rbNewSet() const { return rbNewSet_; }
    QRadioButton* rbExistingSet() const { return rbExistingSet_; }
    QLineEdit* edSetName() const { return edSetName_; }
    QListWidget* lbSets() const { return lbSets_; }
    QListWidget* clColumns() const { return clColumns_; }
    QLineEdit* edFieldName() const { return edFieldName_; }
    QTableWidget* formatGrid() const { return grids_[0]; }
    QTableWidget* fieldsGrid() const { return grids_[2]; }

  protected:
    void showModel() override;

  private:
    QWidget* formatPage();
    QWidget* sourcePage();
    QWidget* destinationPage();
    QWidget* fieldsPage();
    QWidget* charsetBox(int which);
    QTableWidget* grid(const char* name);
    void showGrid(QTableWidget* grid, const std::vector<std::string>& header,
                  const ImportRows& rows);
    // Control changes while showModel fills them are not the user's.
    template <typename F>
    auto user(F f) {
        return [this, f](auto&&... args) {
            if (filling_ == 0) f(args...);
        };
    }

    TfrmDlgImportModel& model_;
    int filling_ = 0;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QRadioButton* rbTab_ = nullptr;
    QRadioButton* rbComma_ = nullptr;
    QRadioButton* rbAnsi_[2] = {};
    QRadioButton* rbDos_[2] = {};
    QCheckBox* cbFirstLine_ = nullptr;
    QListWidget* lbTables_ = nullptr;
    QLabel* lblNoTable_ = nullptr;
    QLabel* lblDestination_ = nullptr;
    QComboBox* cbDestFile_ = nullptr;
    QRadioButton* rbNewSet_ = nullptr;
    QRadioButton* rbExistingSet_ = nullptr;
    QLineEdit* edSetName_ = nullptr;
    QListWidget* lbSets_ = nullptr;
    QListWidget* clColumns_ = nullptr;
    QLineEdit* edFieldName_ = nullptr;
    QLabel* lblNoFields_ = nullptr;
    QTableWidget* grids_[3] = {};  // Format, Source, Fields
};

}  // namespace qv
