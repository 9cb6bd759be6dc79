#pragma once
// The splash window the program shows while it starts (TSplashForm, its rule in
// splash_model.h) and the about window (TfrInfo). Their pictures are the program's own, drawn
// when the window is made.
//
// The splash is a frameless window that stays on top, centred on the screen (on xcb; a native
// Wayland compositor places it where it likes).

#include <QDialog>
#include <QWidget>
#include <string>

#include "platform/timer.h"
#include "ui/main/splash_model.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace qv {

class TSplashForm : public QWidget {
  public:
    explicit TSplashForm(TimerService& timers);
    ~TSplashForm() override;

    // Shows the window and starts its close timer.
    void showSplash();
    // The main window is known: the splash closes at a tick while it shows, and focuses it.
    void setMainWindow(QWidget* mainWindow);
    // The main window's request at the end of its construction.
    void closeRequest() { model_.closeRequest(); }

    TSplashModel& model() { return model_; }
    QLabel* image() const { return image_; }

  private:
    TSplashModel model_;
    QLabel* image_ = nullptr;
};

class TfrInfo : public QDialog {
  public:
    explicit TfrInfo(QWidget* parent = nullptr);
    // The text below the pictures (the main window writes it).
    void setInfo(const std::string& text);
    QTextEdit* reInfo() const { return info_; }
    QPushButton* btnOK() const { return ok_; }

  private:
    QTextEdit* info_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace qv
