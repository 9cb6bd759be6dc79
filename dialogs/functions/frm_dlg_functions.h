#pragma once
// The "Insert function" form over TfrmDlgFunctionsModel (dialogs/functions/dlg_functions.h): the
// wizard frame over pcPages with its one page tsFunctions, holding the function list lbFcts, the
// description reFctDescription, the group gbParams (per parameter a label, a history combo and
// its current value; the current result) and the field list ztlbFields.
//
// The description is text runs in character formats, never markup: what a line holds shows as
// written. It is drawn in the tool tips' colours, as information.

#include <QString>
#include <array>
#include <vector>

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/functions/dlg_functions.h"
#include "platform/launcher.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QTextEdit;

namespace qv {

class TZTCombo;
class TZTWizard;
class ZTListBox;

class TfrmDlgFunctions : public TDlgFormWindow {
  public:
    TfrmDlgFunctions(TfrmDlgFunctionsModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgFunctions() override;

    TZTWizard* wizard() const { return wizard_; }
    QListWidget* lbFcts() const { return lbFcts_; }
    QTextEdit* reFctDescription() const { return reFctDescription_; }
    // i: 1 to 3.
    QLabel* lblParam(int i) const { return lblParam_[size_t(i - 1)]; }
    TZTCombo* cbParam(int i) const { return cbParam_[size_t(i - 1)]; }
    QLabel* lblParamVal(int i) const { return lblParamVal_[size_t(i - 1)]; }
    QLabel* lblResult() const { return lblResult_; }
    ZTListBox* ztlbFields() const { return ztlbFields_; }

  protected:
    void showModel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showDescription();
    void lbFieldsDblClick(int row);

    TfrmDlgFunctionsModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QListWidget* lbFcts_ = nullptr;
    QTextEdit* reFctDescription_ = nullptr;
    QGroupBox* gbParams_ = nullptr;
    std::array<QLabel*, 3> lblParam_{};
    std::array<TZTCombo*, 3> cbParam_{};
    std::array<QLabel*, 3> lblParamVal_{};
    QLabel* lblResult_ = nullptr;
    ZTListBox* ztlbFields_ = nullptr;
    // Each box's selection as it was left (characters).
    std::array<std::pair<int, int>, 3> leftSelection_{};
    std::vector<TextRun> shownDescription_;
    bool showing_ = false;
};

}  // namespace qv
