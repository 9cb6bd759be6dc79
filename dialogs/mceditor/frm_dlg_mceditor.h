#pragma once
// The macro editor's form over TfrmDlgMCEditorModel (dialogs/mceditor/dlg_mceditor.h): the menu
// bar with "&Commands" and "&Keys", the wizard frame over its page "Edit" holding the text box
// reMacroTxt. Escape in the box is Cancel.

#include <QString>

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/mceditor/dlg_mceditor.h"

class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTabWidget;

namespace qv {

class TZTWizard;

class TfrmDlgMCEditor : public TDlgFormWindow {
  public:
    explicit TfrmDlgMCEditor(TfrmDlgMCEditorModel& model, QWidget* parent = nullptr);
    ~TfrmDlgMCEditor() override;

    QPlainTextEdit* reMacroTxt() const { return reMacroTxt_; }
    QMenu* miCommands() const { return miCommands_; }
    QMenu* miKeys() const { return miKeys_; }
    TZTWizard* wizard() const { return wizard_; }

    // What the menus do (the tests choose entries through them too).
    void miInsertCommand(int index);
    void miInsertKey(int code);

  protected:
    void showModel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void insertText(const std::string& utf8);

    TfrmDlgMCEditorModel& model_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* miCommands_ = nullptr;
    QMenu* miKeys_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QPlainTextEdit* reMacroTxt_ = nullptr;
    TZTWizard* wizard_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
