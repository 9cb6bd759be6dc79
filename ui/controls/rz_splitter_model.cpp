/*
 * Keeps a splitter bar's position, percent and limits consistent. Every placement passes through
 * bound, which applies the minimum, the maximum and sizeLimit. It then goes through moveTo, which
 * stores the position, updates the percent unless the caller keeps it, and runs onChange and then
 * onRealign. Pixel and percent limits are converted into one another with mulDiv against the
 * current size, so they agree only once setSize has run.
 */
#include "ui/controls/rz_splitter_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

// a * b / c rounded to the nearest; c must not be 0.
int mulDiv(int a, int b, int c) {
    // Computed in double so a * b cannot overflow, then clamped to int's range; std::round takes
    // halves away from zero. For example, mulDiv(333, 100, 1000) is 33 and mulDiv(50, 1001, 100)
    // is 501.
    const double q = std::round(double(a) * b / c);
    return int(std::clamp(q, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

int RzSplitterModel::sizeLimit() const {
    int limit = size_ - barWidth_ - 2 * borderWidth_;
    // For example, size 500, bar 4 and border 2 give a limit of 492, or 488 for a groove or bump
    // bar.
    if (style_ == TSplitterStyle::ssGroove || style_ == TSplitterStyle::ssBump) limit -= 4;
    return limit;
}

int RzSplitterModel::bound(int p) const {
    const int lo = positionMin_ != kNotSet ? positionMin_ : 0;
    int hi = INT32_MAX;
    if (positionMax_ != kNotSet) hi = positionMax_;
    if (hasSize_) hi = std::min(hi, sizeLimit());
    // This also catches a sizeLimit below 0 in a very small splitter, which gives 0.
    if (hi < lo) return 0;
    return std::clamp(p, lo, hi);
}

void RzSplitterModel::moveTo(int p, bool keepPercent) {
    position_ = p;
    // The percent follows the pixels only once a size is known; position 150 in a size of 600
    // gives 25.
    if (hasSize_ && size_ > 0 && !keepPercent) percent_ = mulDiv(p, 100, size_);
    if (onChange) onChange();
    realign();
}

void RzSplitterModel::setPosition(int p) {
    p = bound(p);
    // Marked before the early return, so setting the current position before any size still makes
    // the first setSize bound the position instead of placing the bar from the percent.
    if (!hasSize_) positionPending_ = true;
    if (p == position_) return;
    // A refusal leaves position and percent untouched and runs neither callback.
    if (canChange && !canChange(p)) return;
    moveTo(p, false);
}

void RzSplitterModel::setPercent(int percent) {
    if (percent == percent_ && usePercent_) return;
    percent_ = percent;
    usePercent_ = true;
    // A percent set later overrides a position set earlier while there was no size.
    positionPending_ = false;
    applyPercentLimits();
    if (!hasSize_) return;
    const int p = bound(mulDiv(percent, size_, 100));
    // The percent is kept as given, not recomputed from the rounded pixels: 33 % of 7 is 2, which
    // would convert back to 29.
    if (p != position_ && (!canChange || canChange(p))) moveTo(p, true);
}

void RzSplitterModel::setSize(int size) {
    const bool first = !hasSize_;
    if (!first && size == size_) return;
    size_ = std::max(size, 0);
    hasSize_ = true;
    int p = position_;
    if (usePercent_) applyPercentLimits();
    // For example, percent 40 in a size of 500 places the bar at 200, before bounding.
    if (usePercent_ && !(first && positionPending_))
        p = bound(mulDiv(percent_, size_, 100));
    else
        p = bound(position_);
    const bool keepPercent = usePercent_ && !(first && positionPending_);
    positionPending_ = false;
    if (p != position_)
        moveTo(p, keepPercent);
    else {
        // Even with the bar unmoved, an unkept percent is recomputed for the new size and the
        // panes realign.
        if (!keepPercent && size_ > 0) percent_ = mulDiv(p, 100, size_);
        realign();
    }
}

void RzSplitterModel::setPositionMax(int p) {
    if (p != kNotSet) {
        // With a size, a set maximum ends between 0 and sizeLimit; a value below -1 becomes 0, not
        // unset.
        p = std::max(p, kNotSet);
        if (hasSize_) p = std::min(p, sizeLimit());
        p = std::max(p, 0);
    }
    positionMax_ = p;
    // A minimum above the new maximum is pulled down to it, and both percent limits are converted
    // again.
    if (p != kNotSet && positionMin_ > p) positionMin_ = p;
    percentMax_ = p == kNotSet || !hasSize_ || size_ == 0 ? 100 : mulDiv(p, 100, size_);
    if (positionMin_ != kNotSet && hasSize_ && size_ > 0)
        percentMin_ = mulDiv(positionMin_, 100, size_);
}

void RzSplitterModel::setPositionMin(int p) {
    // Values below -1 count as unset; a minimum above a set maximum raises that maximum to match.
    p = std::max(p, kNotSet);
    positionMin_ = p;
    if (p != kNotSet && positionMax_ != kNotSet && p > positionMax_) {
        positionMax_ = p;
        if (hasSize_ && size_ > 0) percentMax_ = mulDiv(p, 100, size_);
    }
    percentMin_ = p == kNotSet || !hasSize_ || size_ == 0 ? 0 : mulDiv(p, 100, size_);
}

void RzSplitterModel::setPercentMin(int percent) {
    percentMin_ = std::clamp(percent, 0, 100);
    // The pixel minimum follows only with UsePercent and a size; otherwise applyPercentLimits
    // converts it once both hold.
    if (usePercent_ && hasSize_) positionMin_ = mulDiv(percentMin_, size_, 100);
}

void RzSplitterModel::setPercentMax(int percent) {
    percentMax_ = std::clamp(percent, 0, 100);
    if (usePercent_ && hasSize_)
        positionMax_ = percentMax_ == 100 ? kNotSet : mulDiv(percentMax_, size_, 100);
}

void RzSplitterModel::applyPercentLimits() {
    if (!hasSize_) return;
    // 0 % and 100 % are no limits: they leave the bounds to the size.
    positionMin_ = percentMin_ == 0 ? kNotSet : mulDiv(percentMin_, size_, 100);
    positionMax_ = percentMax_ == 100 ? kNotSet : mulDiv(percentMax_, size_, 100);
}

void RzSplitterModel::setUsePercent(bool on) {
    if (on == usePercent_) return;
    usePercent_ = on;
    // Turning UsePercent on converts the percent limits to pixels; turning it off leaves the pixel
    // limits as they are.
    if (on) applyPercentLimits();
}

void RzSplitterModel::setSplitterWidth(int pixels) {
    barWidth_ = std::max(pixels, 0);
    if (hasSize_) {
        // A wider bar lowers sizeLimit and may push the bar back, keeping the percent with
        // UsePercent.
        const int p = bound(position_);
        if (p != position_) moveTo(p, usePercent_);
    }
    realign();
}

void RzSplitterModel::setSplitterStyle(TSplitterStyle style) {
    style_ = style;
    realign();
}

void RzSplitterModel::setBorderWidth(int pixels) {
    borderWidth_ = std::max(pixels, 0);
    realign();
}

void RzSplitterModel::setPaneVisible(TSplitterPane pane, bool visible) {
    if (paneVisible_[index(pane)] == visible) return;
    paneVisible_[index(pane)] = visible;
    realign();
}

bool RzSplitterModel::beginDrag(int mouse) {
    if (lockBar_) return false;
    dragging_ = true;
    // The drag remembers where the bar and the mouse started; the ghost begins on the bar.
    dragStart_ = position_;
    mouseStart_ = mouse;
    ghost_ = position_;
    return true;
}

void RzSplitterModel::dragTo(int mouse) {
    if (!dragging_) return;
    ghost_ = bound(
        int(std::clamp<int64_t>(int64_t{dragStart_} + mouse - mouseStart_, INT32_MIN, INT32_MAX)));
    if (realTimeDrag_) setPosition(ghost_);
}

void RzSplitterModel::endDrag() {
    if (!dragging_) return;
    // Still dragging while the last position is asked for, so that OnChanging sees a drag.
    if (!realTimeDrag_) setPosition(ghost_);
    dragging_ = false;
}

}  // namespace qv
