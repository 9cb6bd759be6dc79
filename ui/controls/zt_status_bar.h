#pragma once
// The main window's status bar over its model (zt_status_bar_model.h): panel 0 the record
// count (as wide as its text at the bar's font), panel 1 the search animation, then one 150-pixel
// panel per running job, drawn by hand, and the rest of the strip. A job's panel holds its cancel
// button (a TZTButton) on the left and a bar filling with the job's percent, the job's message
// drawn across it in the colours of each part, so that the text changes colour where the fill ends.
//
// Its texts and the cancel buttons' pictures come from the layout "ztstatbr.ztr". A double
// click on the strip's first 150 pixels raises OnCount.

#include <QStatusBar>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/controls/zt_button.h"
#include "ui/controls/zt_status_bar_model.h"

namespace qv {

class ZTStatusBar : public QStatusBar {
  public:
    // folder: where "ztstatbr.ztr" and the pictures are read (the program folder).
    explicit ZTStatusBar(TimerService& timers, QWidget* parent = nullptr,
                         const std::string& folder = {});
    ~ZTStatusBar() override;

    bool add(JobId job, int messageID, int passCount);
    bool remove(JobId job, int endCode);
    int getProgressBarCount() const { return model_.getProgressBarCount(); }
    ZTPrgBarItem* getProgressBar(int index) { return model_.getProgressBar(index); }
    ZTStatusBarModel& model() { return model_; }
    std::function<void(JobId, int)>& OnRemove() { return model_.OnRemove; }

    // A double click on the count area.
    std::function<void()> OnCount;

    // Where panel i is drawn (0 the count, 1 the search, 2 on the jobs' entries).
    QRect panelRect(int index) const;
    // The cancel button of a job's entry; null when it has none.
    TZTButton* cancelButton(JobId job) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // One cancel button per entry: made for new entries, dropped with their entries.
    void syncButtons();
    // Widens the count panel to its text at the bar's font.
    void fitCount();
    void paintJobPanel(class QPainter& painter, int index, const QRect& r);
    void describe();
    // A strip that needs painting: at once after a quiet spell, else with the others at the
    // end of it.
    void paintSoon(const QRect& r);

    TimerService& timers_;
    std::string folder_;
    ZTStatusBarModel model_;
    TZTImageList pictures_;
    std::string buttonHint_;
    std::map<JobId, TZTButton*> buttons_;
    // Jobs report each percent, up to hundreds a second: the strips are painted at a rate the
    // eye follows, and the window's thread is left to the job's messages and the desktop.
    std::unique_ptr<Timer> paintSpell_;
    QRect pendingPaint_;
};

}  // namespace qv
