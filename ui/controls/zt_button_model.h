#pragma once
// The image button without a window: its states and looks, its timers and its drop-down menu.
//
// TZTImageList holds the button's three pictures: 1 the normal look, 2 the hot and pressed look,
// 3 the disabled look. A picture here is its encoded image (PNG bytes); an empty one falls back
// (3 to 2, 2 to 1) when shown.
//
// TZTButtonModel is what the widget paints: the frame of its inner panel (none when idle,
// raised when hovered, sunken when pressed, status when held down or while its menu is open),
// the picture shown and where. The widget turns mouse input into the calls below, in the
// button's own coordinates, and repaints on lookChanged. The menu opens through ZTPopupMenu and
// returns when it closes; the command chosen there may destroy the button, and nothing of the
// button is touched afterwards unless it still exists. Every event handler may destroy the
// button too.
//
// A press whose held menu opened ends there: the release belongs to the menu and raises no
// OnButtonClick.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/timer.h"

namespace qv {

struct ZTPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ZTPoint&) const = default;
};

class TZTImageList {
  public:
    using Picture = std::vector<unsigned char>;

    // Copies into picture i (1 to 3; other numbers do nothing; null empties it).
    void setPicture(int i, const Picture* picture);
    // Picture i, null for other numbers.
    const Picture* getPicture(int i) const;
    bool isEmpty(int i) const;

  private:
    std::array<Picture, 3> pictures_;
};

// A drop-down menu as the button sees it. Tag is 1 while it is shown.
class ZTPopupMenu {
  public:
    virtual ~ZTPopupMenu() = default;
    // Shows the menu with its top-left corner at the screen point; returns when it has closed
    // and the command chosen, if any, has run.
    virtual void exec(ZTPoint screen) = 0;

    int Tag = 0;

    // Expires when the menu is destroyed (a command may destroy it with its window).
    std::weak_ptr<void> liveness() const { return alive_; }

  private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

enum class eFrame { none, raised, sunken, status };

class TZTButtonModel {
  public:
    using Event = std::function<void()>;

    explicit TZTButtonModel(TimerService& timers);
    ~TZTButtonModel();
    TZTButtonModel(const TZTButtonModel&) = delete;
    TZTButtonModel& operator=(const TZTButtonModel&) = delete;

    // Published properties.
    bool ZTPopupActivated = false;
    bool ZTKeepDown = false;
    bool ZTTimerActivated = false;
    int ZTImageLeft = 4;
    int ZTImageTop = 4;
    int ZTDelay = timer_ms::kImageButtonHeldMenu;
    int ZTDepth = 2;
    // Place and size in the parent, and whether it shows.
    int Left = 0;
    int Top = 0;
    int Width = 32;
    int Height = 32;
    bool Visible = true;

    // Events: a press raises OnZTInternalMouseDown first and OnZTMouseDown last; a release
    // inside raises OnZTMouseUp then OnButtonClick; a held menu raises OnTimer once it closed.
    Event OnZTMouseDown;
    Event OnZTInternalMouseDown;
    Event OnZTMouseUp;
    Event OnButtonClick;
    Event OnTimer;
    // The look changed: the widget repaints.
    Event lookChanged;

    bool getEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Down state of a toggling button.
    bool getDown() const { return down_; }
    // Prepares the toggle so that a following press() ends in state `down`.
    void setDown(bool down);
    void setImageList(const TZTImageList* list);
    const TZTImageList* getImageList() const { return imageList_; }
    void setPopupMenu(ZTPopupMenu* menu) { popupMenu_ = menu; }
    ZTPopupMenu* getPopupMenu() const { return popupMenu_; }

    // Where the mouse is, in the button's coordinates, when no event says so (the tracking
    // timer asks). Without a probe the last event's position is taken.
    void setCursorProbe(std::function<ZTPoint()> probe) { cursorProbe_ = std::move(probe); }
    // The button's top-left corner on the screen; the menu opens below its bottom-left corner.
    void setScreenOrigin(std::function<ZTPoint()> origin) { screenOrigin_ = std::move(origin); }

    // Mouse input, in the button's coordinates.
    void mouseDown(ZTPoint at);
    void mouseMove(ZTPoint at, bool leftHeld);
    void mouseUp(ZTPoint at);
    // The mouse left the button (what the tracking tick notices, told at once).
    void mouseLeave();

    // A full press and release, as if released inside.
    void press();
    // Opens the menu below the button and returns when it has closed.
    void popup();
    // The mouse lies strictly inside the button.
    bool isInside() const;
    bool isPressed() const { return pressed_; }

    // The look.
    eFrame frame() const { return frame_; }
    // The picture shown, after the fallbacks (1 to 3); 0 without an image list.
    int picture() const { return picture_; }
    ZTPoint imagePos() const { return imagePos_; }
    bool menuTimerActive() const { return menuTimer_.isActive(); }
    bool trackingTimerActive() const { return trackTimer_.isActive(); }

    // Shows picture index (with its fallbacks) at the image position moved by (dx, dy).
    void updatePicture(int index, int dx, int dy);

  private:
    void setFrame(eFrame frame);
    void showIdle();
    void showPressed();
    void showDownToggle();
    void release(bool inside);
    void onMenuTimer();
    void onTrackingTick();
    bool menuOpen() const { return popupMenu_ && popupMenu_->Tag == 1; }
    bool insideAt(ZTPoint p) const;
    void changed();

    bool enabled_ = true;
    bool down_ = false;
    bool pressed_ = false;
    const TZTImageList* imageList_ = nullptr;
    ZTPopupMenu* popupMenu_ = nullptr;
    std::function<ZTPoint()> cursorProbe_;
    std::function<ZTPoint()> screenOrigin_;
    ZTPoint lastMouse_{-1, -1};
    eFrame frame_ = eFrame::none;
    int picture_ = 0;
    ZTPoint imagePos_{4, 4};
    Timer menuTimer_;
    Timer trackTimer_;
    // Expires with the button: whoever raised an event looks here before going on.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qv
