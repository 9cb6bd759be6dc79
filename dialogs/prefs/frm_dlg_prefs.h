#pragma once
// The "Preferences" form over TfrmDlgPrefsModel (dialogs/prefs/dlg_prefs.h): the wizard frame
// in tabbed mode over the pages tsGeneral (cbSynchro, cbMacros, cbFollow) and tsDisplay (btnFont,
// btnLink, btnEdit and a white sample panel whose labels show the chosen font, the link colour
// and the edit colour; clicking a label does what its button does).

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/prefs/dlg_prefs.h"
#include "platform/launcher.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qv {

class TZTWizard;

class TfrmDlgPrefs : public TDlgFormWindow {
  public:
    TfrmDlgPrefs(TfrmDlgPrefsModel& model, Launcher* launcher, QWidget* parent = nullptr);
    ~TfrmDlgPrefs() override;

    TZTWizard* wizard() const { return wizard_; }
    QTabWidget* pages() const { return pcPages_; }
    QCheckBox* cbSynchro() const { return cbSynchro_; }
    QCheckBox* cbMacros() const { return cbMacros_; }
    QCheckBox* cbFollow() const { return cbFollow_; }
    QPushButton* btnFont() const { return btnFont_; }
    QPushButton* btnLink() const { return btnLink_; }
    QPushButton* btnEdit() const { return btnEdit_; }
    QWidget* samples() const { return samples_; }
    QLabel* lblStandard() const { return lblStandard_; }
    QLabel* lblLink() const { return lblLink_; }
    QLabel* lblEdit() const { return lblEdit_; }

  protected:
    void showModel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The samples take the chosen font and colours.
    void applyFontAndColor();

    TfrmDlgPrefsModel& model_;
    TZTWizard* wizard_ = nullptr;
    QTabWidget* pcPages_ = nullptr;
    QCheckBox* cbSynchro_ = nullptr;
    QCheckBox* cbMacros_ = nullptr;
    QCheckBox* cbFollow_ = nullptr;
    QPushButton* btnFont_ = nullptr;
    QPushButton* btnLink_ = nullptr;
    QPushButton* btnEdit_ = nullptr;
    QWidget* samples_ = nullptr;
    QLabel* lblStandard_ = nullptr;
    QLabel* lblLink_ = nullptr;
    QLabel* lblEdit_ = nullptr;
};

}  // namespace qv
