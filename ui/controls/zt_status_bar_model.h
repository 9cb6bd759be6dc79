#pragma once
// The status bar's state, without Qt: the record count, the search animation, and one progress
// entry per running job, keyed by the job's id, in the order the jobs started. The main window
// adds an entry when a job reports its start (0x8065), feeds it the job's reports and removes
// it at the job's end (0x8068). A cancel asks the job, through the directory of live jobs, to
// stop at its next report. Every operation that names a job without an entry does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "platform_qt/job_directory.h"
#include "ui/controls/zt_rect_model.h"

namespace qv {

// The colours of a bar: the system's selection colours, or blue.
enum class ZTBarColour : uint8_t { highlight, highlightText, blue };

struct ZTPrgBarItem {
    JobId job = 0;
    int messageID = 0;  // set by the main window: the job's next message
    std::string message;
    std::string fileName;  // the database of a job that closed it
    int percent = 0;
    int previousPercent = 0;
    int passCount = 0;
    int pass = 0;
    bool panelKnown = false;
    ZTRect panel;
    // Text and background of the unfilled part, then of the filled part.
    ZTBarColour unfilledText = ZTBarColour::highlight;
    ZTBarColour filledText = ZTBarColour::highlightText;
    ZTBarColour unfilledBack = ZTBarColour::highlightText;
    ZTBarColour filledBack = ZTBarColour::highlight;
};

// Where a job panel's parts go (see ZTStatusBarModel::layoutJobPanel).
struct ZTJobPanelLayout {
    int side = 0;  // the cancel button's side
    int fill = 0;  // the filled width
    int textX = 0;
    ZTRect button, filled, unfilled;
};

class ZTStatusBarModel {
  public:
    static constexpr int kCountWidth = 80;  // the least; wider when its text needs it
    static constexpr int kSearchWidth = 100;
    static constexpr int kJobWidth = 150;
    static constexpr int kCountClickLimit = 150;

    explicit ZTStatusBarModel(TimerService* timers = nullptr) : timers_(timers) {}
    // The jobs the cancel buttons stop; none: a cancel does nothing.
    void setJobs(JobDirectory* jobs) { jobs_ = jobs; }

    // A new entry at pass 1; false (nothing added) when the job has one or is 0.
    bool add(JobId job, int messageID, int passCount);
    // Removes the entry, then raises OnRemove with the end code; false without an entry.
    bool remove(JobId job, int endCode);
    void setPercent(JobId job, int percent);
    void setMessageID(JobId job, int id);
    int getMessageID(JobId job) const;  // -1 without an entry
    void setMessage(JobId job, const std::string& text);
    void setFileName(JobId job, const std::string& path);
    void setPass(JobId job, int pass);
    int getPass(JobId job) const;  // -1 without an entry
    int getProgressBarCount() const { return int(entries_.size()); }
    ZTPrgBarItem* getProgressBar(int index);  // null past the end
    ZTPrgBarItem* find(JobId job);
    int scanStatusPanel(JobId job) const;  // the entry's index, -1 none
    // The cancel button of an entry: its job stops at its next report.
    void cancel(JobId job);

    void setCount(const std::string& text);
    // A record count as the count panel shows it: an estimate (negative) as "±" and its size.
    static std::string countText(int32_t count);
    const std::string& countPanelText() const { return countPanel_; }
    // Nested: the animation runs from the first on to the last off.
    void setSearching(bool on);
    bool isSearching() const { return searching_; }
    const std::string& searchPanelText() const { return searchPanel_; }

    // Whether a double click at x (from the bar's left edge) asks for a count.
    static bool isCountClick(int x) { return x < kCountClickLimit; }
    // The parts of an entry drawn in r; notes r as the entry's panel.
    ZTJobPanelLayout layoutJobPanel(int index, const ZTRect& r, int textWidth);
    // The panels from the left: count, search, one per entry.
    std::vector<int> panelWidths() const;
    // The count panel's width, as wide as its text needs at the font in use (never below
    // kCountWidth). True when it changed: the panels after it moved, and each entry's button
    // is placed anew at its next draw.
    bool setCountWidth(int pixels);
    int countWidth() const { return countWidth_; }

    // (job, end code), after its entry went.
    std::function<void(JobId, int)> OnRemove;
    // A known panel needs painting: the whole of it, or the strip between two fills.
    std::function<void(const ZTRect&)> OnInvalidate;
    // The panels changed: an entry came or went, the count or the animation's text changed.
    std::function<void()> OnChanged;
    // The texts before the count and before the animation.
    std::string countLabel;
    std::string searchLabel = "Search ";

  private:
    void invalidate(const ZTPrgBarItem& entry);
    void changed() {
        if (OnChanged) OnChanged();
    }
    void animate();

    std::vector<std::unique_ptr<ZTPrgBarItem>> entries_;
    TimerService* timers_ = nullptr;
    JobDirectory* jobs_ = nullptr;
    std::string countText_, countPanel_, searchPanel_, animation_;
    int countWidth_ = kCountWidth;
    bool searching_ = false;
    int searchNesting_ = 0;
    std::unique_ptr<Timer> animationTimer_;
};

}  // namespace qv
