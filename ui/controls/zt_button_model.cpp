/*
 * Implements the button's state machine. Mouse and timer callbacks set the frame, the picture and
 * its position through setFrame and updatePicture, then call changed() so the widget repaints. The
 * held-menu timer fires once, while the tracking timer repeats until the mouse is seen outside.
 * Each call out to a handler or a menu is preceded by a weak copy of alive_, and the code returns
 * if that copy expired.
 */
#include "ui/controls/zt_button_model.h"

namespace qv {

void TZTImageList::setPicture(int i, const Picture* picture) {
    if (i < 1 || i > 3) return;
    pictures_[std::size_t(i - 1)] = picture ? *picture : Picture();
}

const TZTImageList::Picture* TZTImageList::getPicture(int i) const {
    if (i < 1 || i > 3) return nullptr;
    return &pictures_[std::size_t(i - 1)];
}

bool TZTImageList::isEmpty(int i) const {
    const Picture* p = getPicture(i);
    return !p || p->empty();
}

TZTButtonModel::TZTButtonModel(TimerService& timers)
    : menuTimer_(timers, timer_ms::kImageButtonHeldMenu, [this] { onMenuTimer(); }),
      trackTimer_(timers, timer_ms::kImageButtonTracking, [this] { onTrackingTick(); }) {
    menuTimer_.setSingleShot(true);
}

TZTButtonModel::~TZTButtonModel() = default;

void TZTButtonModel::changed() {
    if (lookChanged) lookChanged();
}

void TZTButtonModel::setFrame(eFrame frame) {
    frame_ = frame;
}

void TZTButtonModel::updatePicture(int index, int dx, int dy) {
    if (!imageList_) return;
    imagePos_ = {ZTImageLeft + dx, ZTImageTop + dy};
    // Asking for 3 when 3 is empty tries 2, and an empty 2 then gives 1; picture 1 is used even
    // when it is empty.
    if (index == 3 && imageList_->isEmpty(3)) index = 2;
    if (index == 2 && imageList_->isEmpty(2)) index = 1;
    picture_ = index;
}

void TZTButtonModel::showIdle() {
    setFrame(eFrame::none);
    updatePicture(1, 0, 0);
}

void TZTButtonModel::showPressed() {
    setFrame(eFrame::sunken);
    updatePicture(2, ZTDepth, ZTDepth);
}

void TZTButtonModel::showDownToggle() {
    setFrame(eFrame::status);
    updatePicture(2, 1, 1);
}

void TZTButtonModel::setImageList(const TZTImageList* list) {
    imageList_ = list;
    if (!list) {
        picture_ = 0;
    } else if (!enabled_) {
        updatePicture(3, 0, 0);
    } else if (ZTKeepDown && down_) {
        updatePicture(2, 1, 1);
    } else {
        updatePicture(frame_ == eFrame::none ? 1 : 2, 0, 0);
    }
    changed();
}

void TZTButtonModel::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // A disabled button opens no menu later and ends the press it was in.
        menuTimer_.stop();
        pressed_ = false;
        setFrame(ZTKeepDown && down_ ? eFrame::status : eFrame::none);
        updatePicture(3, 0, 0);
    } else if (ZTKeepDown && down_) {
        showDownToggle();
    } else if (isInside()) {
        setFrame(eFrame::raised);
        updatePicture(2, 0, 0);
    } else {
        showIdle();
    }
    changed();
}

void TZTButtonModel::setDown(bool down) {
    // Stored inverted because, with ZTKeepDown, a release inside flips down_: setDown(true) leaves
    // down_ false, and the next press() makes it true.
    down_ = !down;
    if (!enabled_) return;
    if (ZTKeepDown && down_) {
        showDownToggle();
    } else {
        showIdle();
    }
    changed();
}

bool TZTButtonModel::insideAt(ZTPoint p) const {
    // The bounds are strict, so row and column 0 and the {-1, -1} that stands for no mouse all
    // count as outside.
    return p.x > 0 && p.y > 0 && p.x < Width && p.y < Height;
}

bool TZTButtonModel::isInside() const {
    return insideAt(cursorProbe_ ? cursorProbe_() : lastMouse_);
}

void TZTButtonModel::mouseDown(ZTPoint at) {
    lastMouse_ = at;
    if (!enabled_) return;
    std::weak_ptr<int> alive = alive_;
    if (OnZTInternalMouseDown) {
        OnZTInternalMouseDown();
        // The handler may have disabled or destroyed the button.
        if (alive.expired() || !enabled_) return;
    }
    // A plain button shows pressed; a menu button without the timer opens its menu at once; with
    // the timer it shows pressed and the menu opens after ZTDelay unless released first.
    if (!ZTPopupActivated) {
        pressed_ = true;
        showPressed();
        changed();
    } else if (!ZTTimerActivated) {
        // The release belongs to the menu: the press ends with it.
        popup();
        if (alive.expired()) return;
    } else {
        pressed_ = true;
        menuTimer_.start(ZTDelay);
        showPressed();
        changed();
    }
    if (OnZTMouseDown) OnZTMouseDown();
}

void TZTButtonModel::mouseMove(ZTPoint at, bool leftHeld) {
    lastMouse_ = at;
    if (!enabled_ || (ZTKeepDown && down_) || menuOpen()) return;
    if (!trackTimer_.isActive()) trackTimer_.start();
    if (!insideAt(at)) {
        // The button is already idle, so moves outside cause no repaint.
        if (frame_ == eFrame::none && picture_ <= 1) return;
        showIdle();
    } else if (!leftHeld) {
        setFrame(eFrame::raised);
        updatePicture(2, 0, 0);
    } else {
        showPressed();
    }
    changed();
}

void TZTButtonModel::onTrackingTick() {
    // The repeating timer stops only once the mouse is outside, the button is not held down and no
    // menu is shown.
    if (isInside() || (ZTKeepDown && down_) || menuOpen()) return;
    trackTimer_.stop();
    if (!enabled_) return;
    showIdle();
    changed();
}

void TZTButtonModel::mouseLeave() {
    lastMouse_ = {-1, -1};
    if (trackTimer_.isActive()) onTrackingTick();
}

void TZTButtonModel::mouseUp(ZTPoint at) {
    lastMouse_ = at;
    if (!pressed_) return;
    release(insideAt(at));
}

void TZTButtonModel::release(bool inside) {
    // Stopping here means a click released before ZTDelay never opens the menu.
    menuTimer_.stop();
    pressed_ = false;
    if (!enabled_) return;
    if (!inside) {
        showIdle();
        changed();
        return;
    }
    if (!ZTKeepDown) {
        setFrame(eFrame::raised);
        updatePicture(2, 0, 0);
    } else if (down_) {
        down_ = false;
        setFrame(eFrame::raised);
        updatePicture(2, 0, 0);
    } else {
        down_ = true;
        showDownToggle();
    }
    changed();
    std::weak_ptr<int> alive = alive_;
    if (OnZTMouseUp) {
        OnZTMouseUp();
        if (alive.expired()) return;
    }
    if (OnButtonClick) OnButtonClick();
}

void TZTButtonModel::press() {
    std::weak_ptr<int> alive = alive_;
    mouseDown(lastMouse_);
    // pressed_ is still false if mouseDown opened the menu or a handler disabled the button, and
    // then there is no release.
    if (alive.expired() || !pressed_) return;
    release(true);
}

void TZTButtonModel::onMenuTimer() {
    menuTimer_.stop();
    if (!enabled_) return;
    std::weak_ptr<int> alive = alive_;
    // The press ends here: its release goes to the menu and clicks nothing.
    pressed_ = false;
    popup();
    if (alive.expired()) return;
    if (OnTimer) OnTimer();
}

void TZTButtonModel::popup() {
    ZTPopupMenu* menu = popupMenu_;
    if (!menu) return;
    setFrame(eFrame::status);
    updatePicture(2, 1, 1);
    changed();
    trackTimer_.stop();
    ZTPoint origin = screenOrigin_ ? screenOrigin_() : ZTPoint{};
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<void> menuAlive = menu->liveness();
    // A Tag of 1 makes menuOpen() true, which blocks hover tracking while exec runs.
    menu->Tag = 1;
    menu->exec({origin.x, origin.y + Height});
    // The chosen command may have destroyed the menu, so Tag is reset only while the menu still
    // exists.
    if (!menuAlive.expired()) menu->Tag = 0;
    if (alive.expired()) return;
    showIdle();
    changed();
}

}  // namespace qv
