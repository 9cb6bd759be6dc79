#pragma once
// The main window's status bar. For now the strip over its model (zt_status_bar_model.h): the
// count, the search animation and the jobs' entries are kept there; painting them comes later.

#include <QStatusBar>

#include "ui/controls/zt_status_bar_model.h"

namespace qv {

class ZTStatusBar : public QStatusBar {
  public:
    explicit ZTStatusBar(TimerService* timers = nullptr, QWidget* parent = nullptr);

    bool add(JobId job, int messageID, int passCount) {
        return model_.add(job, messageID, passCount);
    }
    bool remove(JobId job, int endCode) { return model_.remove(job, endCode); }
    int getProgressBarCount() const { return model_.getProgressBarCount(); }
    ZTPrgBarItem* getProgressBar(int index) { return model_.getProgressBar(index); }
    ZTStatusBarModel& model() { return model_; }
    std::function<void(JobId, int)>& OnRemove() { return model_.OnRemove; }

  private:
    ZTStatusBarModel model_;
};

}  // namespace qv
