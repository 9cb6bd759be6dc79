#pragma once
// The splash window's rules without a window: it closes at the first tick of its 3000 ms timer
// at which the main window is showing (and gives the main window the focus then), or at a close
// request made after a tick while no main window is known. Qt-free, on the timer service.

#include <functional>
#include <memory>

#include "platform/timer.h"

namespace qv {

class TSplashModel {
  public:
    // close: the window closes (called once).
    TSplashModel(TimerService& timers, std::function<void()> close);
    ~TSplashModel();
    TSplashModel(const TSplashModel&) = delete;
    TSplashModel& operator=(const TSplashModel&) = delete;

    // The splash shows: its timer starts.
    void show();
    // The main window becomes known (its constructor): whether it shows, and how it takes the
    // focus.
    void setMainWindow(std::function<bool()> visible, std::function<void()> focus);
    // Closes the splash once the timer fired and the main window, if known, shows.
    void closeRequest();

    bool timerFired() const { return fired_; }
    bool closed() const { return closed_; }
    bool timerActive() const { return timer_ && timer_->isActive(); }

  private:
    void tick();

    TimerService& timers_;
    std::function<void()> close_;
    std::unique_ptr<Timer> timer_;
    std::function<bool()> mainVisible_;
    std::function<void()> focusMain_;
    bool fired_ = false;
    bool closed_ = false;
};

}  // namespace qv
