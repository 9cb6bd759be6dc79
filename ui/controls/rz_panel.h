#pragma once
// The framed containers the windows are built from: a panel with outer and inner frames and a
// framed area without children. Frame widths and the client rectangle are
// rz_frame_model.h's; here they are painted, and a panel's children are laid inside its client
// rectangle (its contents margins). A panel may take the focus, as the main window's panes do
// until their views replace them.

#include <QColor>
#include <QWidget>

#include "ui/controls/rz_frame_model.h"

namespace qv {

enum class TAlignmentVertical { avTop, avCenter, avBottom };

// Paints a frame of the style on the sides of rect and returns what lies inside it. Status and
// popup frames are drawn `depth` lines deep in the given shadow and highlight colours.
QRect drawFrame(class QPainter& painter, QRect rect, TFrameStyle style, TSides sides,
                const QColor& shadow, const QColor& highlight, int depth = 1);

class TRzCustomPanel : public QWidget {
  public:
    explicit TRzCustomPanel(QWidget* parent = nullptr);

    const RzPanelFrame& frame() const { return frame_; }
    void setBorderOuter(TFrameStyle style);
    void setBorderInner(TFrameStyle style);
    void setBorderSides(TSides sides);
    void setBorderWidth(int pixels);
    void setFrameSides(TSides sides);
    void setBevelWidth(int pixels);
    int bevelWidth() const { return bevelWidth_; }
    void setBorderColor(const QColor& color);
    void setBorderHighlight(const QColor& color);
    void setBorderShadow(const QColor& color);

    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }
    void setAlignment(Qt::Alignment alignment);
    void setAlignmentVertical(TAlignmentVertical alignment);

    // The client rectangle in the panel's coordinates.
    QRect clientRect() const;

  protected:
    void paintEvent(class QPaintEvent* event) override;
    void updateMargins();

  private:
    RzPanelFrame frame_;
    int bevelWidth_ = 1;
    QColor borderColor_;
    QColor borderHighlight_;
    QColor borderShadow_;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    TAlignmentVertical alignmentVertical_ = TAlignmentVertical::avCenter;
};

class TRzPanel : public TRzCustomPanel {
  public:
    using TRzCustomPanel::TRzCustomPanel;
};

// A framed area without children.
class TRzBorder : public QWidget {
  public:
    explicit TRzBorder(QWidget* parent = nullptr);
    void setBorderOuter(TFrameStyle style);
    void setBorderInner(TFrameStyle style);
    void setBorderSides(TSides sides);
    const RzPanelFrame& frame() const { return frame_; }

  protected:
    void paintEvent(class QPaintEvent* event) override;

  private:
    RzPanelFrame frame_;
};

}  // namespace qv
