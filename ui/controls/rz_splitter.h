#pragma once
// A two-pane splitter with a bar the mouse drags. The position rules are RzSplitterModel's;
// this widget gives it the size, lays the panes out around the bar and turns mouse presses on
// the bar into a drag. Without RealTimeDrag a ghost bar (a rubber band inside the splitter)
// follows the mouse and the release moves the real one.
//
// orHorizontal puts the panes side by side (the size is the width), orVertical one above the
// other (the height).

#include <QWidget>
#include <functional>

#include "ui/controls/rz_panel.h"
#include "ui/controls/rz_splitter_model.h"
#include "ui/controls/rz_toolbar_model.h"

class QRubberBand;

namespace qv {

class TRzSplitterPane : public TRzCustomPanel {
  public:
    explicit TRzSplitterPane(QWidget* parent = nullptr);
};

class TRzSplitter : public TRzCustomPanel {
  public:
    explicit TRzSplitter(TOrientation orientation, QWidget* parent = nullptr);
    ~TRzSplitter() override;

    RzSplitterModel& model() { return model_; }
    const RzSplitterModel& model() const { return model_; }
    TOrientation orientation() const { return orientation_; }

    TRzSplitterPane* UpperLeft() const { return panes_[0]; }
    TRzSplitterPane* LowerRight() const { return panes_[1]; }
    // Puts the widget into the pane, filling it.
    void setPaneWidget(TSplitterPane pane, QWidget* widget);

    int Position() const { return model_.position(); }
    void setPosition(int p) { model_.setPosition(p); }
    int Percent() const { return model_.percent(); }
    void setPercent(int percent) { model_.setPercent(percent); }

    // The bar's rectangle (empty while a pane is hidden).
    QRect barRect() const;

    // The window's handlers: the bar moved; a drag begins and ends.
    std::function<void()> OnChange;
    std::function<void()> OnDragStart;
    std::function<void()> OnDragEnd;
    // After the splitter took a new size and laid its panes out for it.
    std::function<void()> OnResize;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int along(const QPoint& p) const;
    int clientSize() const;
    void realign();
    void showGhost();
    void finishDrag(bool apply);

    TOrientation orientation_;
    RzSplitterModel model_;
    TRzSplitterPane* panes_[2];
    QRubberBand* ghost_ = nullptr;
};

}  // namespace qv
