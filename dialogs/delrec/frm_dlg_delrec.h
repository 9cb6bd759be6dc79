#pragma once
// The "Delete records" form over TfrmDlgDelRecModel (dialogs/delrec/dlg_delrec.h): a plain form
// asking whether all records of the set or the selected ones go, with OK and Cancel.

#include "dialogs/common/dlg_form_window.h"
#include "dialogs/delrec/dlg_delrec.h"

class QPushButton;
class QRadioButton;

namespace qv {

class TfrmDlgDelRec : public TDlgFormWindow {
  public:
    explicit TfrmDlgDelRec(TfrmDlgDelRecModel& model, QWidget* parent = nullptr);
    ~TfrmDlgDelRec() override;

    QRadioButton* rbAllRec() const { return rbAllRec_; }
    QRadioButton* rbSelectedRec() const { return rbSelectedRec_; }
    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }

  protected:
    void showModel() override;

  private:
    TfrmDlgDelRecModel& model_;
    QRadioButton* rbAllRec_ = nullptr;
    QRadioButton* rbSelectedRec_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

}  // namespace qv
