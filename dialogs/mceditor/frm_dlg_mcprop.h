#pragma once
// The command wizard's form over TfrmDlgMCPropModel (dialogs/mceditor/dlg_mceditor.h): on its
// one page the label of the command, then the panel the command shows (a list or a key choice
// with "Define key", an edit, a delay in milliseconds, or the parts of a condition), and the
// preview of the text OK inserts.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/mceditor/dlg_mceditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qv {

class TZTWizard;

class TfrmDlgMCProp : public TDlgFormWindow {
  public:
    explicit TfrmDlgMCProp(TfrmDlgMCPropModel& model, QWidget* parent = nullptr);
    ~TfrmDlgMCProp() override;

    QLabel* lblCommand() const { return lblCommand_; }
    QComboBox* cbList() const { return cbList_; }
    QPushButton* btnDefine() const { return btnDefine_; }
    QLineEdit* edText() const { return edText_; }
    QComboBox* cbOperator() const { return cbOperator_; }
    QLineEdit* edValue() const { return edValue_; }
    QCheckBox* cbElse() const { return cbElse_; }
    QPlainTextEdit* rePreview() const { return rePreview_; }
    TZTWizard* wizard() const { return wizard_; }

  protected:
    void showModel() override;
    void showEvent(QShowEvent* event) override;

  private:
    // OK follows the model, after the frame has shown its own buttons.
    void enableOk();

    TfrmDlgMCPropModel& model_;
    QTabWidget* pcPages_ = nullptr;
    QLabel* lblCommand_ = nullptr;
    QComboBox* cbList_ = nullptr;
    QPushButton* btnDefine_ = nullptr;
    QLineEdit* edText_ = nullptr;
    QLabel* lblUnit_ = nullptr;
    QWidget* pnlIf_ = nullptr;
    QComboBox* cbOperator_ = nullptr;
    QLineEdit* edValue_ = nullptr;
    QCheckBox* cbElse_ = nullptr;
    QPlainTextEdit* rePreview_ = nullptr;
    TZTWizard* wizard_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
