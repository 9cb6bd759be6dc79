#pragma once
// The "Label design" form over TZTLabelFormModel (dialogs/labels/dlg_labels.h): the format's
// name, its unit, its six measures (spin edits in the format's unit, by 0.1) and its counts
// (whole numbers), the preview that follows each change, and the page size.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/labels/dlg_labels.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace qv {

class TZTLabelImage;
class TZTSpinEdit;

class TZTLabelForm : public TDlgFormWindow {
  public:
    TZTLabelForm(TZTLabelFormModel& model, QWidget* parent = nullptr);
    ~TZTLabelForm() override;

    QLineEdit* edName() const { return edName_; }
    QRadioButton* unitButton(int unit) const { return unit == 1 ? rbInches_ : rbCentimeters_; }
    // The measure spin edits by TZTLabelFormat::Measure.
    TZTSpinEdit* measureEdit(int i) const { return measures_[i]; }
    TZTSpinEdit* spNbrAccross() const { return spNbrAccross_; }
    TZTSpinEdit* spNbrDown() const { return spNbrDown_; }
    TZTLabelImage* labelImage() const { return labelImage_; }
    QTextEdit* rePageFormat() const { return rePageFormat_; }
    QPushButton* okButton() const { return ok_; }

  protected:
    void showModel() override;

  private:
    TZTLabelFormModel& model_;
    // What the picture draws: the model's copy, shown again on each change.
    TZTLabelFormat shown_;
    QLineEdit* edName_ = nullptr;
    QRadioButton* rbCentimeters_ = nullptr;
    QRadioButton* rbInches_ = nullptr;
    TZTSpinEdit* measures_[TZTLabelFormat::kMeasures] = {};
    TZTSpinEdit* spNbrAccross_ = nullptr;
    TZTSpinEdit* spNbrDown_ = nullptr;
    TZTLabelImage* labelImage_ = nullptr;
    QTextEdit* rePageFormat_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool showing_ = false;
};

}  // namespace qv
