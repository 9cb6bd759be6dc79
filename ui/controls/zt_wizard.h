#pragma once
// The wizard frame as a widget over TZTWizardModel (zt_wizard_model.h). Its children carry the
// frame's names: the side panel pnlContext with the step list lbList and the help memo mmHelp,
// the spacer pnlSpace, pnlTabSheet holding the dialog's page control (a QTabWidget), and the
// button row pnlButtons with btnPrev, btnNext, btnFinished, btnOK, btnCancel, btnApply and
// btnHelp. Captions and sizes come from the layout "ztWizard.ztr" of the program folder.
//
// In wizard mode the tabs are hidden and the side panel shows; in tabbed mode the side panel is
// hidden (the frame is narrower by its width and the spacer's). Help opens the help page of the
// context through the launcher; a program without a help folder keeps Help disabled.

#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "platform/launcher.h"
#include "ui/controls/zt_wizard_model.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class TZTWizard : public QWidget {
  public:
    // launcher: where Help goes, and whether there is help (null: none). folder: where
    // "ztWizard.ztr" and the pictures are read (the program folder when empty). model: a dialog's
    // frame model, which must outlive the widget (null: the widget's own).
    explicit TZTWizard(Launcher* launcher, QWidget* parent = nullptr,
                       const std::string& folder = {}, TZTWizardModel* model = nullptr);
    ~TZTWizard() override;

    TZTWizardModel& model() { return model_; }
    const TZTWizardModel& model() const { return model_; }

    // WizardPageControl: the dialog's pages; the frame takes the widget into pnlTabSheet. A model
    // without pages takes them from the tabs: each tab's text is its step caption;
    // helpContexts by page (missing ones are 0).
    void setWizardPageControl(QTabWidget* pages, std::vector<int> helpContexts = {},
                              int pageControlHelpContext = 0);
    QTabWidget* wizardPageControl() const { return pages_; }
    // The frame set up in the mode, the owner window sized to the mode's width.
    void initialize(bool wizard);

    // Loads "art/<name>.png" of the program folder into the image and shows it; false (the
    // image unchanged) when there is no such picture.
    bool performArt(QLabel* image, const std::string& name) const;

    QWidget* pnlContext() const { return pnlContext_; }
    QWidget* pnlSpace() const { return pnlSpace_; }
    QWidget* pnlTabSheet() const { return pnlTabSheet_; }
    QWidget* pnlButtons() const { return pnlButtons_; }
    QListWidget* lbList() const { return lbList_; }
    QPlainTextEdit* mmHelp() const { return mmHelp_; }
    QPushButton* button(WizardButton b) const { return buttons_[size_t(b)]; }

  protected:
    void resizeEvent(class QResizeEvent* event) override;
    void showEvent(class QShowEvent* event) override;

  private:
    void showModel();
    void placeButtons();
    void focusActivePage();

    std::unique_ptr<TZTWizardModel> own_;
    TZTWizardModel& model_;
    Launcher* launcher_;
    std::string folder_;
    QWidget* pnlContext_ = nullptr;
    QWidget* pnlSpace_ = nullptr;
    QWidget* pnlTabSheet_ = nullptr;
    QWidget* pnlButtons_ = nullptr;
    QListWidget* lbList_ = nullptr;
    QPlainTextEdit* mmHelp_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::array<QPushButton*, kWizardButtonCount> buttons_{};
    int buttonHeight_ = 25;
    int margin_ = 8;
    bool showing_ = false;  // the model is being shown: list and tab signals are ours
};

}  // namespace qv
