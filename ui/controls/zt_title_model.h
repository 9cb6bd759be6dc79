#pragma once
// The title strip without a window: the caption bar at the top of a view, coloured by whether
// the view has the focus, with a row of small image buttons that follow the focus (shown, greyed
// or hidden). A press on the caption or on a registered button raises OnClick, which activates
// the view that owns the strip.
//
// The button list holds the owner's buttons first (in the order of their left positions), then
// the three window buttons registered at construction; the button statuses touch only the
// owner's buttons. Until construct() (the layout is read) the setters only keep their values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/zt_button_model.h"

namespace qv {

enum eTitleStatus { tlsFocus, tlsGrFocus, tlsNone };
enum eButtonStatus { bsVisible, bsInactivate, bsUnvisible };
enum eTitleMode { mForm, mPanel };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A colour of the caption: a system colour of the look, or one given as red, green, blue.
enum class eSysColor { none, highlight, highlightText, inactiveCaption, inactiveCaptionText };
struct ZTColor {
    eSysColor role = eSysColor::none;
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ZTColor&) const = default;
};

struct TZTButtonStruct {
    TZTButtonModel* button = nullptr;
    bool enabled = true;  // the enabled state saved while the buttons are inactivated
    bool window = false;  // one of the three window buttons
};

class TZTTitleModel {
  public:
    using Event = std::function<void()>;

    TZTTitleModel();
    ~TZTTitleModel();
    TZTTitleModel(const TZTTitleModel&) = delete;
    TZTTitleModel& operator=(const TZTTitleModel&) = delete;

    // The layout has been read: registers the window buttons (any may be null), then applies
    // the mode and the title status kept so far.
    void construct(TZTButtonModel* reduce, TZTButtonModel* full, TZTButtonModel* close);
    bool isConstructed() const { return constructed_; }

    const std::string& getZTTitle() const { return title_; }
    void setZTTitle(const std::string& title);
    eTitleStatus getZTTitleStatus() const { return titleStatus_; }
    void setZTTitleStatus(eTitleStatus status);
    eButtonStatus getZTButtonStatus() const { return buttonStatus_; }
    void setZTButtonStatus(eButtonStatus status);
    bool getZTSyncWithFocus() const { return syncWithFocus_; }
    void setZTSyncWithFocus(bool sync) { syncWithFocus_ = sync; }
    bool getZTVisibleWithoutFocus() const { return visibleWithoutFocus_; }
    void setZTVisibleWithoutFocus(bool visible) { visibleWithoutFocus_ = visible; }
    eTitleMode getZTMode() const { return mode_; }
    void setZTMode(eTitleMode mode);
    TAlign getZTAlignBtn() const { return alignBtn_; }
    // Only alLeft and alRight are taken.
    void setZTAlignBtn(TAlign align);

    // The strip's border width (the panel's); the height in mPanel mode depends on it.
    int BorderWidth = 0;
    int Height = 0;

    // Puts the button in the list at the position (clamped to the list) and makes its press
    // raise OnClick.
    void registerButton(TZTButtonModel* button, int position);
    // Adds every child not yet listed, in the order of their left positions: before the first
    // listed owner's button that lies further right, else after the owner's buttons.
    void arrangeButtons(const std::vector<TZTButtonModel*>& children);
    const std::vector<TZTButtonStruct>& buttons() const { return buttons_; }
    // Places the visible buttons in the row and sizes the row.
    void layout();

    bool buttonRowVisible() const { return rowVisible_; }
    int buttonRowWidth() const { return rowWidth_; }
    bool isInactivated() const { return inactivated_; }
    ZTColor captionColor() const;
    ZTColor captionTextColor() const;

    // A press on the caption area.
    void pressCaption();

    Event OnClick;
    // Something the widget shows changed: colours, caption, heights, the row, the buttons.
    Event changed;

  private:
    void notify();

    bool constructed_ = false;
    std::string title_;
    eTitleStatus titleStatus_ = tlsNone;
    eButtonStatus buttonStatus_ = bsVisible;
    bool syncWithFocus_ = true;
    bool visibleWithoutFocus_ = true;
    eTitleMode mode_ = mPanel;
    TAlign alignBtn_ = alLeft;
    bool inactivated_ = false;
    bool rowVisible_ = true;
    int rowWidth_ = 0;
    std::vector<TZTButtonStruct> buttons_;
    // Expires with the strip: a registered button that outlives it raises nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qv
