#pragma once
// The printer setup dialog's window over PrinterSetupModel (printer_setup.h): the destination
// and paper combo boxes, the orientation buttons and the copies box, OK and Cancel. It shows the
// model and hands the user's choices to it; the rules are the model's.

#include <QDialog>

#include "platform_qt/printer_setup.h"

class QComboBox;
class QDialogButtonBox;
class QRadioButton;
class QSpinBox;

namespace qv {

class PrinterSetupForm : public QDialog {
  public:
    PrinterSetupForm(PrinterSetupModel& model, QWidget* parent = nullptr);
    ~PrinterSetupForm() override;

    QComboBox* destination() const { return cbDestination_; }
    QComboBox* paper() const { return cbPaper_; }
    QRadioButton* portrait() const { return rbPortrait_; }
    QRadioButton* landscape() const { return rbLandscape_; }
    QSpinBox* copies() const { return seCopies_; }
    QDialogButtonBox* buttons() const { return buttons_; }

  private:
    void showModel();

    PrinterSetupModel& model_;
    QComboBox* cbDestination_ = nullptr;
    QComboBox* cbPaper_ = nullptr;
    QRadioButton* rbPortrait_ = nullptr;
    QRadioButton* rbLandscape_ = nullptr;
    QSpinBox* seCopies_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool showing_ = false;  // the controls follow the model: their signals are not input
};

}  // namespace qv
