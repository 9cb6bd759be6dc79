#pragma once
// The main window's status bar. For now the strip and its job entries (zt_status_bar_model.h):
// the jobs draw their entries themselves.

#include <QStatusBar>

#include "ui/controls/zt_status_bar_model.h"

namespace qv {

class ZTStatusBar : public QStatusBar {
  public:
    explicit ZTStatusBar(QWidget* parent = nullptr);

    bool add(ZTStatusJob* job, int messageID, int passCount) {
        return entries_.add(job, messageID, passCount);
    }
    bool remove(ZTStatusJob* job, int endCode) { return entries_.remove(job, endCode); }
    int getProgressBarCount() const { return entries_.getProgressBarCount(); }
    ZTProgressBar* getProgressBar(int index) { return entries_.getProgressBar(index); }
    ZTStatusBarEntries& entries() { return entries_; }
    std::function<void(ZTStatusJob*, int)>& OnRemove() { return entries_.OnRemove; }

  private:
    ZTStatusBarEntries entries_;
};

}  // namespace qv
