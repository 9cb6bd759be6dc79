#pragma once
// The title strip as a widget over TZTTitleModel (zt_title_model.h): a panel holding the caption
// area (titlePanel), coloured by the title status, and the row of image buttons (buttonPanel)
// on the side ZTAlignBtn names. Its three window buttons (reduceButton, fullButton,
// closeButton) and their pictures come from the layout "title.ztr"; they show in mForm mode.
//
// The owner's buttons are TZTButtons made as children of the strip (addButton makes one);
// arrangeButtons() takes them into the row in the order of their left positions.

#include <array>
#include <string>
#include <vector>

#include "ui/controls/rz_panel.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_title_model.h"

class QVBoxLayout;

namespace qv {

class TZTTitle : public TRzPanel {
  public:
    // folder: where "title.ztr", "button.ztr" and the pictures are read (the program folder).
    explicit TZTTitle(TimerService& timers, QWidget* parent = nullptr,
                      const std::string& folder = {});
    ~TZTTitle() override;

    TZTTitleModel& model() { return model_; }
    const TZTTitleModel& model() const { return model_; }

    void setZTTitle(const QString& title) { model_.setZTTitle(title.toStdString()); }
    QString ZTTitle() const { return QString::fromStdString(model_.getZTTitle()); }
    void setZTTitleStatus(eTitleStatus status) { model_.setZTTitleStatus(status); }
    eTitleStatus ZTTitleStatus() const { return model_.getZTTitleStatus(); }
    void setZTButtonStatus(eButtonStatus status) { model_.setZTButtonStatus(status); }
    void setZTMode(eTitleMode mode) { model_.setZTMode(mode); }
    void setZTAlignBtn(TAlign align) { model_.setZTAlignBtn(align); }
    void setZTSyncWithFocus(bool sync) { model_.setZTSyncWithFocus(sync); }
    void setZTVisibleWithoutFocus(bool visible) { model_.setZTVisibleWithoutFocus(visible); }
    // The strip's border width; the height in mPanel mode follows it.
    void setBorderWidth(int pixels);

    // One of the owner's buttons, left of those added after it: named, its hint its tooltip
    // and accessible name, showing pictures (kept by the owner). Not in the row until
    // arrangeButtons().
    TZTButton* addButton(const char* name, const char* hint, const TZTImageList* pictures);
    // Takes every TZTButton child not yet in the row into it. A button taller than the row (the
    // strip's client height when it is taken) is scaled down to fit it.
    void arrangeButtons();

    TRzPanel* titlePanel() const { return titlePanel_; }
    QWidget* buttonPanel() const { return buttonPanel_; }
    TZTButton* reduceButton() const { return window_[0]; }
    TZTButton* fullButton() const { return window_[1]; }
    TZTButton* closeButton() const { return window_[2]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The mode's heights hold a line of kDesignLineHeight pixels; a taller font's line makes the
    // strip taller by the difference, so that its caption is never cut.
    static constexpr int kDesignLineHeight = 13;
    int fontGrowth() const;
    void showModel();
    void placeChildren();
    void fitToRow(TZTButtonModel& button) const;

    TZTTitleModel model_;
    TimerService& timers_;
    TRzPanel* titlePanel_ = nullptr;
    QWidget* buttonPanel_ = nullptr;
    std::array<TZTImageList, 3> windowPictures_;
    std::array<TZTButton*, 3> window_{};
    std::vector<TZTButton*> listed_;  // every button of the row, window buttons too
    int added_ = 0;                   // the owner's buttons addButton made
};

// A view's strip heading a column: the strip named name, in panel mode with a border of 2, a
// click on it calling onClick; the column (no margins, no spacing) laid on parent takes what
// stands below the strip.
struct TitledColumn {
    TZTTitle* title;
    QVBoxLayout* column;
};
TitledColumn titledColumn(QWidget* parent, TimerService& timers, const QString& name,
                          TZTTitleModel::Event onClick);

}  // namespace qv
