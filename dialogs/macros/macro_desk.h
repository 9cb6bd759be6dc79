#pragma once
// The macro windows on the desktop (MacroWindows of dialogs/macros/dlg_macros.h): the prompt
// window TfrmMCMessages, the hint, the tray icon (QSystemTrayIcon where the desktop has a
// tray, else TMacroPanel, a 32-pixel panel of ours at the bottom right) and the popup menu.
// Hints and the panel never take the keyboard.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "dialogs/macros/dlg_macros.h"

class QMenu;

namespace qv {

// The prompt window: the kind's text and its buttons; answers the button pressed, 1 when
// closed otherwise. Escape answers Cancel unless the prompt says it must not.
class TfrmMCMessages : public QDialog {
  public:
    explicit TfrmMCMessages(QWidget* parent = nullptr);
    // Shows the prompt modally; the answer.
    int showMessage(const MCPrompt& prompt);
    // Closes a shown prompt with 1.
    void hideMessage();
    QLabel* text() const { return text_; }

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* text_;
    QWidget* buttons_;
    bool escapeCancels_ = true;
};

// The tray's stand-in where there is none: hovering posts 512, a left press 513.
class TMacroPanel : public QWidget {
  public:
    explicit TMacroPanel(QWidget* parent = nullptr);
    void setImage(const QPixmap& picture, const QString& tip);
    std::function<void(uint32_t mouse)> onMouse;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};

class MacroDesk : public MacroWindows {
  public:
    MacroDesk();
    ~MacroDesk() override;

    int showMessage(const MCPrompt& prompt) override;
    void hideMessage() override;
    void showHint(const std::string& text) override;
    void hideHint() override;
    void showTray(TrayImage image, const std::string& tip, bool wanted) override;
    void hideTray() override;
    bool showBalloon(const std::string& title, const std::string& text) override;
    void showPopup(ZTMenuModel& menu) override;
    uintptr_t foregroundWindow() override;
    bool isOwnWindow(uintptr_t window) override;

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    TMacroPanel* panel() const { return panel_.get(); }
    QLabel* hint() const { return hint_.get(); }
    QMenu* popup() const { return popup_; }
    TfrmMCMessages* prompt() const { return prompt_; }

    // The tray's pictures, drawn here (compiled in).
    static QPixmap trayPicture(TrayImage image);

  private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TMacroPanel> panel_;
    std::unique_ptr<QLabel> hint_;
    QPointer<TfrmMCMessages> prompt_;
    QMenu* popup_ = nullptr;
};

// What the program registers so that the macro feature has its windows.
void addMacroWindows(class DialogForms& forms);

}  // namespace qv
