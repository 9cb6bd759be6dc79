#pragma once
// Where a two-pane splitter's bar stands, without Qt: in pixels from the upper or left edge, and
// as a percent of the splitter's size (its width when the panes stand side by side, its height
// when one is above the other). TRzSplitter (rz_splitter.h) draws it and feeds it the mouse.
//
// A position is bounded below by PositionMin (else 0) and above by PositionMax and by the size
// less the bar and twice the border (4 pixels more for the groove and bump bars); bounds that
// cross give 0. Before the splitter has a size, a position is kept as set and the percent as it
// was; the first size bounds the position then (or, with UsePercent and no position set
// meanwhile, places it from the percent). Later sizes place the bar from the percent with
// UsePercent, and bound the position again without.
//
// A limit of -1 is not set. Percent conversions round, as a multiply-divide does.

#include <functional>

namespace qv {

enum class TSplitterStyle { ssStandard, ssGroove, ssBump };
enum class TSplitterPane { spUpperLeft, spLowerRight };

class RzSplitterModel {
  public:
    static constexpr int kNotSet = -1;

    // The splitter's size; the first call gives it one.
    void setSize(int size);
    int size() const { return size_; }
    bool hasSize() const { return hasSize_; }

    int position() const { return position_; }
    // Bounds p, asks canChange, and moves the bar (percent follows, OnChange runs). The same
    // position again does nothing.
    void setPosition(int p);
    int percent() const { return percent_; }
    // Turns UsePercent on and places the bar at that share of the size.
    void setPercent(int percent);

    int positionMin() const { return positionMin_; }
    int positionMax() const { return positionMax_; }
    void setPositionMin(int p);
    void setPositionMax(int p);
    int percentMin() const { return percentMin_; }
    int percentMax() const { return percentMax_; }
    void setPercentMin(int percent);
    void setPercentMax(int percent);

    bool usePercent() const { return usePercent_; }
    void setUsePercent(bool on);
    bool realTimeDrag() const { return realTimeDrag_; }
    void setRealTimeDrag(bool on) { realTimeDrag_ = on; }
    bool lockBar() const { return lockBar_; }
    void setLockBar(bool on) { lockBar_ = on; }

    int splitterWidth() const { return barWidth_; }
    void setSplitterWidth(int pixels);
    TSplitterStyle splitterStyle() const { return style_; }
    void setSplitterStyle(TSplitterStyle style);
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int pixels);

    // A hidden pane gives the other one the whole splitter, bar included.
    bool paneVisible(TSplitterPane pane) const { return paneVisible_[index(pane)]; }
    void setPaneVisible(TSplitterPane pane, bool visible);
    TSplitterPane selectedPane() const { return selectedPane_; }
    void setSelectedPane(TSplitterPane pane) { selectedPane_ = pane; }

    // The highest position the size allows (may be below 0 in a splitter too small).
    int sizeLimit() const;
    // p within the bounds above.
    int bound(int p) const;

    // Dragging the bar with the mouse; coordinates along the splitter's size. beginDrag is
    // refused with LockBar. While it moves the bar follows at once with RealTimeDrag; else only
    // the ghost moves, and the release places the bar there.
    bool beginDrag(int mouse);
    void dragTo(int mouse);
    void endDrag();
    void cancelDrag() { dragging_ = false; }
    bool dragging() const { return dragging_; }
    int ghostPosition() const { return ghost_; }

    // May refuse a new position (the window's OnChanging); called before the bar moves.
    std::function<bool(int newPosition)> canChange;
    // After the bar moved.
    std::function<void()> onChange;
    // After anything that moves the panes without a new position: size, panes shown, bar width.
    std::function<void()> onRealign;

  private:
    static int index(TSplitterPane pane) { return pane == TSplitterPane::spUpperLeft ? 0 : 1; }
    void moveTo(int p, bool keepPercent);
    void applyPercentLimits();
    void realign() const {
        if (onRealign) onRealign();
    }

    int size_ = 0;
    bool hasSize_ = false;
    bool positionPending_ = false;  // set before there was a size
    int position_ = 100;
    int percent_ = 50;
    int positionMin_ = kNotSet;
    int positionMax_ = kNotSet;
    int percentMin_ = 0;
    int percentMax_ = 100;
    bool usePercent_ = false;
    bool realTimeDrag_ = false;
    bool lockBar_ = false;
    int barWidth_ = 4;
    TSplitterStyle style_ = TSplitterStyle::ssStandard;
    int borderWidth_ = 0;
    bool paneVisible_[2] = {true, true};
    TSplitterPane selectedPane_ = TSplitterPane::spUpperLeft;
    bool dragging_ = false;
    int dragStart_ = 0;
    int mouseStart_ = 0;
    int ghost_ = 0;
};

}  // namespace qv
