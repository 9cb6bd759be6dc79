/*
 * Keeps one entry per running job, in the order added, with its pass, percent, message and
 * colours, along with the count and search panels' texts and the panels' widths. Adding or
 * removing entries and changing the panels' texts go through changed(). A job's percent, message
 * or pass reports only its own panel through OnInvalidate, once layoutJobPanel has recorded where
 * that panel is. cancel hands a job's abort request to jobs_.
 */
#include "ui/controls/zt_status_bar_model.h"

#include <algorithm>
#include <string>

namespace qv {

bool ZTStatusBarModel::add(JobId job, int messageID, int passCount) {
    if (job == 0 || find(job) != nullptr) return false;
    auto entry = std::make_unique<ZTPrgBarItem>();
    entry->job = job;
    entry->messageID = messageID;
    entry->passCount = passCount;
    entries_.push_back(std::move(entry));
    // Gives the new entry its first pass's colours.
    setPass(job, 1);
    changed();
    return true;
}

bool ZTStatusBarModel::remove(JobId job, int endCode) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->job != job) continue;
        entries_.erase(it);
        // The panels are made again: each entry's button is placed anew at its next draw.
        for (auto& entry : entries_) entry->panelKnown = false;
        countPanel_ = countLabel + countText_;
        changed();
        if (OnRemove) OnRemove(job, endCode);
        return true;
    }
    return false;
}

ZTPrgBarItem* ZTStatusBarModel::getProgressBar(int index) {
    if (index < 0 || index >= getProgressBarCount()) return nullptr;
    return entries_[size_t(index)].get();
}

ZTPrgBarItem* ZTStatusBarModel::find(JobId job) {
    for (auto& entry : entries_)
        if (entry->job == job) return entry.get();
    return nullptr;
}

int ZTStatusBarModel::scanStatusPanel(JobId job) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]->job == job) return int(i);
    return -1;
}

void ZTStatusBarModel::invalidate(const ZTPrgBarItem& entry) {
    // A panel not yet laid out has no rect to report.
    if (entry.panelKnown && OnInvalidate) OnInvalidate(entry.panel);
}

void ZTStatusBarModel::setPercent(JobId job, int percent) {
    ZTPrgBarItem* entry = find(job);
    if (!entry) return;
    entry->previousPercent = entry->percent;
    entry->percent = std::clamp(percent, 0, 100);
    if (!entry->panelKnown || !OnInvalidate) return;
    // Only the strip between the old and the new fill boundary changes.
    const ZTRect& r = entry->panel;
    // Same geometry as layoutJobPanel: for a 150 x 22 panel at x 300, side is 20, span 121 and the
    // bar starts at 323; going from 40 % to 50 % repaints x 371 to 384, the +1 taking in the
    // boundary's column.
    const int side = r.bottom - r.top - 2;
    const int span = r.right - r.left - side - 9;
    const int left = r.left + side + 3;
    const int a = left + entry->previousPercent * span / 100;
    const int b = left + entry->percent * span / 100;
    OnInvalidate(ZTRect{std::min(a, b), r.top, std::max(a, b) + 1, r.bottom});
}

void ZTStatusBarModel::setMessageID(JobId job, int id) {
    if (ZTPrgBarItem* entry = find(job)) {
        entry->messageID = id;
        invalidate(*entry);
    }
}

int ZTStatusBarModel::getMessageID(JobId job) const {
    const int i = scanStatusPanel(job);
    return i < 0 ? -1 : entries_[size_t(i)]->messageID;
}

void ZTStatusBarModel::setMessage(JobId job, const std::string& text) {
    if (ZTPrgBarItem* entry = find(job)) {
        entry->message = text;
        invalidate(*entry);
    }
}

void ZTStatusBarModel::setFileName(JobId job, const std::string& path) {
    if (ZTPrgBarItem* entry = find(job)) entry->fileName = path;
}

void ZTStatusBarModel::setPass(JobId job, int pass) {
    ZTPrgBarItem* entry = find(job);
    if (!entry) return;
    // Passes alternate which of blue and the highlight text colour fills the bar; the last pass
    // fills with the highlight colour.
    const bool last = pass == entry->passCount;
    const bool odd = pass % 2 == 1;
    using C = ZTBarColour;
    if (last && odd) {
        entry->filledBack = C::highlight, entry->filledText = C::highlightText;
        entry->unfilledBack = C::highlightText, entry->unfilledText = C::highlight;
    } else if (last) {
        entry->filledBack = C::highlight, entry->filledText = C::highlightText;
        entry->unfilledBack = C::blue, entry->unfilledText = C::highlightText;
    } else if (!odd) {
        entry->filledBack = C::highlightText, entry->filledText = C::blue;
        entry->unfilledBack = C::blue, entry->unfilledText = C::highlightText;
    } else {
        entry->filledBack = C::blue, entry->filledText = C::highlightText;
        entry->unfilledBack = C::highlightText, entry->unfilledText = C::blue;
    }
    // The colours above are set even for an unchanged pass; a new pass starts its bar empty and
    // repaints the panel.
    if (pass == entry->pass) return;
    entry->pass = pass;
    entry->percent = entry->previousPercent = 0;
    invalidate(*entry);
}

int ZTStatusBarModel::getPass(JobId job) const {
    const int i = scanStatusPanel(job);
    return i < 0 ? -1 : entries_[size_t(i)]->pass;
}

void ZTStatusBarModel::cancel(JobId job) {
    if (jobs_ && find(job)) jobs_->setAbortCounter(job, 1);
}

void ZTStatusBarModel::setCount(const std::string& text) {
    countText_ = text;
    countPanel_ = countLabel + text;
    changed();
}

std::string ZTStatusBarModel::countText(int32_t count) {
    if (count >= 0) return std::to_string(count);
    // Negating in 64 bits also covers INT32_MIN; -5 is shown as "±5".
    return "\u00B1" + std::to_string(-int64_t(count));
}

void ZTStatusBarModel::setSearching(bool on) {
    // Searches nest: only the first on starts the animation, and only the off that takes the count
    // from 1 to 0 stops it; an off with none running changes nothing.
    if (on) ++searchNesting_;
    if (searchNesting_ == 1) {
        if (on) {
            searching_ = true;
            animation_ = "...";
            searchPanel_ = searchLabel + animation_;
            if (timers_) {
                animationTimer_ = std::make_unique<Timer>(*timers_, timer_ms::kSearchAnimation,
                                                          [this] { animate(); });
                animationTimer_->start();
            }
        } else {
            searching_ = false;
            animationTimer_.reset();
            searchPanel_.clear();
        }
        changed();
    }
    if (!on && searchNesting_ > 0) --searchNesting_;
}

void ZTStatusBarModel::animate() {
    static const char* const cycle[] = {".", "..", "...", " ...", "  ...", "   ..", "    ."};
    // Shows the current frame, then moves to the next, wrapping after the last.
    searchPanel_ = searchLabel + animation_;
    size_t i = 0;
    while (i < std::size(cycle) && animation_ != cycle[i]) ++i;
    animation_ = cycle[(i + 1) % std::size(cycle)];
    changed();
}

ZTJobPanelLayout ZTStatusBarModel::layoutJobPanel(int index, const ZTRect& r, int textWidth) {
    ZTJobPanelLayout out;
    ZTPrgBarItem* entry = getProgressBar(index);
    const int width = r.right - r.left;
    out.side = r.bottom - r.top - 2;
    // With a 150 x 22 panel at x 300 and 40 %: side 20, fill 40 × 121 / 100 = 48, button
    // {301,0,321,20}, filled {323,1,371,21}, unfilled {371,1,448,21}.
    out.fill = (entry ? entry->percent : 0) * (width - out.side - 9) / 100;
    // The text is centred in 144 pixels less the button's side: a 60-pixel message starts at 323 +
    // (124 − 60) / 2 = 355.
    out.textX = r.left + out.side + 3 + (144 - out.side - textWidth) / 2;
    out.button = ZTRect{r.left + 1, r.top, r.left + 1 + out.side, r.top + out.side};
    const int barLeft = r.left + out.side + 3;
    out.filled = ZTRect{barLeft, r.top + 1, barLeft + out.fill, r.bottom - 1};
    out.unfilled = ZTRect{barLeft + out.fill, r.top + 1, r.right - 2, r.bottom - 1};
    // Only the first layout is recorded; setCountWidth and remove clear panelKnown when the panels
    // move.
    if (entry && !entry->panelKnown) {
        entry->panel = r;
        entry->panelKnown = true;
    }
    return out;
}

bool ZTStatusBarModel::setCountWidth(int pixels) {
    // Never narrower than kCountWidth; a change moves every job panel, so their recorded rects are
    // dropped.
    pixels = std::max(pixels, int(kCountWidth));
    if (pixels == countWidth_) return false;
    countWidth_ = pixels;
    for (auto& entry : entries_) entry->panelKnown = false;
    return true;
}

std::vector<int> ZTStatusBarModel::panelWidths() const {
    std::vector<int> out{countWidth_, kSearchWidth};
    out.insert(out.end(), entries_.size(), kJobWidth);
    return out;
}

}  // namespace qv
