#pragma once
// The toolbar strip: a panel that lays its controls out one after the other in the order of its
// ToolbarControls list (rz_toolbar_model.h), and the spacer that makes a gap between them.
// A child added to the strip joins the end of the list under its object name.

#include <QWidget>

#include "ui/controls/rz_panel.h"
#include "ui/controls/rz_toolbar_model.h"

namespace qv {

class TRzSpacer : public QWidget {
  public:
    explicit TRzSpacer(QWidget* parent = nullptr);
    void setGrooved(bool grooved);
    bool grooved() const { return grooved_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(class QPaintEvent* event) override;

  private:
    bool grooved_ = false;
};

class TRzToolbar : public TRzCustomPanel {
  public:
    explicit TRzToolbar(QWidget* parent = nullptr);

    TRzToolbarControlList& ToolbarControls() { return controls_; }
    const RzToolbarSettings& settings() const { return settings_; }
    void setMargin(int pixels);
    void setRowHeight(int pixels);
    void setWrapControls(bool on);
    void setOrientation(TOrientation orientation);
    // With AutoSize the strip is as high (or wide) as its rows need.
    void setAutoSize(bool on);
    void setShowDivider(bool on);

    // Places the controls again (after the list changed).
    void arrange();
    QSize sizeHint() const override;

  protected:
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QWidget*> controlWidgets() const;
    RzToolbarLayout computeLayout(std::vector<QWidget*>* widgets) const;

    TRzToolbarControlList controls_;
    RzToolbarSettings settings_;
    bool autoSize_ = true;
    bool showDivider_ = false;
    bool arranging_ = false;
};

}  // namespace qv
