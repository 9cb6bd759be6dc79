#pragma once
// The formula editor's form over TfrmDlgFmlEditorModel (dialogs/fmleditor/dlg_fmleditor.h): the
// wizard frame (with Apply) over its one page tsTransmutateur, holding the action, the field and
// the list of fields to insert, the text to find, the text or formula to put, the scope, and the
// sentence that reads the request back.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "platform/launcher.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;

namespace qv {

class TZTCombo;
class TZTWizard;
class ZTListBox;

class TfrmDlgFmlEditor : public TDlgFormWindow {
  public:
    TfrmDlgFmlEditor(TfrmDlgFmlEditorModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgFmlEditor() override;

    TZTWizard* wizard() const { return wizard_; }
    QComboBox* cbAction() const { return cbAction_; }
    QComboBox* cbField() const { return cbField_; }
    ZTListBox* lbField() const { return lbField_; }
    TZTCombo* cbWhat() const { return cbWhat_; }
    QCheckBox* cbEntireTxt() const { return cbEntireTxt_; }
    TZTCombo* cbBy() const { return cbBy_; }
    QCheckBox* cbFormula() const { return cbFormula_; }
    QLabel* lblEqual() const { return lblEqual_; }
    QPushButton* btnInsertFml() const { return btnInsertFml_; }
    QRadioButton* scopeButton(FmlScope scope) const { return scopes_[size_t(scope)]; }
    QTextEdit* reSentence() const { return reSentence_; }

  protected:
    void showModel() override;

  private:
    void showCombo(TZTCombo* combo, const ZTComboModel& items, const std::string& text,
                   bool enabled);
    void readBySelection();

    TfrmDlgFmlEditorModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QComboBox* cbAction_ = nullptr;
    QComboBox* cbField_ = nullptr;
    ZTListBox* lbField_ = nullptr;
    TZTCombo* cbWhat_ = nullptr;
    QCheckBox* cbEntireTxt_ = nullptr;
    TZTCombo* cbBy_ = nullptr;
    QCheckBox* cbFormula_ = nullptr;
    QLabel* lblEqual_ = nullptr;
    QPushButton* btnInsertFml_ = nullptr;
    QRadioButton* scopes_[4] = {};
    QTextEdit* reSentence_ = nullptr;
    int byFocusSeen_ = 0;
    bool showing_ = false;
};

}  // namespace qv
