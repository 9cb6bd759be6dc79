#pragma once
// TZTLabelImage: the label preview, a scaled picture of the top-left corner of a label sheet
// (zt_label_image_model.h places it): the page corner, the first four labels and the six
// dimension lines, each with its value ("1.27 cm") when values are displayed, else its caption
// from the layout "labelImage.ztr". It draws again on every change and resize; it does not own
// its format.

#include <QStringList>
#include <QWidget>

#include "ui/controls/zt_label_format_model.h"
#include "ui/controls/zt_spin_edit_model.h"

namespace qv {

class TZTLabelImage : public QWidget {
  public:
    explicit TZTLabelImage(QWidget* parent = nullptr);

    void setLabelFormat(TZTLabelFormat* format);
    TZTLabelFormat* labelFormat() const { return format_; }
    bool displayValues() const { return displayValues_; }
    void setDisplayValues(bool on);
    // The format's unit; inches without a format.
    eUnit getUnit() const;
    // Sets the format's unit (nothing without a format).
    void setUnit(eUnit unit);
    // The text of measure i: its value or its caption.
    QString measureText(int i) const;
    void draw() { update(); }

    QSize sizeHint() const override { return {300, 200}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TZTLabelFormat* format_ = nullptr;
    bool displayValues_ = false;
    QStringList memo_;
};

}  // namespace qv
