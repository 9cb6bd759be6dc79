/*
 * Keeps the splash's close rule in two flags: fired_, set by a tick, and closed_, set by the one
 * close. closeRequest does nothing before a tick, after closing, or while a known main window is
 * hidden.
 */
#include "ui/main/splash_model.h"

#include <utility>

namespace qv {

TSplashModel::TSplashModel(TimerService& timers, std::function<void()> close)
    : timers_(timers), close_(std::move(close)) {}

TSplashModel::~TSplashModel() = default;

void TSplashModel::show() {
    // A second show, or one after closing, starts no new timer.
    if (closed_ || timer_) return;
    timer_ = std::make_unique<Timer>(timers_, timer_ms::kSplashClose, [this] { tick(); });
    timer_->start();
}

void TSplashModel::setMainWindow(std::function<bool()> visible, std::function<void()> focus) {
    mainVisible_ = std::move(visible);
    focusMain_ = std::move(focus);
}

void TSplashModel::tick() {
    fired_ = true;
    if (mainVisible_ && mainVisible_() && focusMain_) focusMain_();
    closeRequest();
}

void TSplashModel::closeRequest() {
    if (closed_ || !fired_) return;
    if (mainVisible_ && !mainVisible_()) return;
    closed_ = true;
    timer_.reset();  // may be the timer ticking now: it allows that
    if (close_) close_();
}

}  // namespace qv
