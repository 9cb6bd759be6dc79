/*
 * Builds the Qt window of the record-deletion form: a group of two radio buttons (all records of
 * the set, or only the marked ones) above OK and Cancel, each caption read by its key. The window
 * keeps no state of its own. Toggling the selected-records button and pressing either button go
 * straight to the model, and showModel copies the model's enabled and chosen state back onto the
 * buttons.
 */
#include "dialogs/delrec/frm_dlg_delrec.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

TfrmDlgDelRec::TfrmDlgDelRec(TfrmDlgDelRecModel& model, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgDelRec");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(caption("rgDelete.Caption"), this);
    auto* choices = new QVBoxLayout(group);
    rbAllRec_ = new QRadioButton(caption("rbAllRec.Caption"), group);
    rbAllRec_->setObjectName("rbAllRec");
    rbSelectedRec_ = new QRadioButton(caption("rbSelectedRec.Caption"), group);
    rbSelectedRec_->setObjectName("rbSelectedRec");
    choices->addWidget(rbAllRec_);
    choices->addWidget(rbSelectedRec_);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK_ = new QPushButton(caption("btnOK.Caption"), this);
    btnOK_->setObjectName("btnOK");
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(caption("btnCancel.Caption"), this);
    btnCancel_->setObjectName("btnCancel");
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    layout->addLayout(buttons);

    QObject::connect(rbSelectedRec_, &QRadioButton::toggled, this,
                     [this](bool on) { model_.setSelectedOnly(on); });
    QObject::connect(btnOK_, &QPushButton::clicked, this, [this] { model_.btnOKClick(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, this, [this] { model_.btnCancelClick(); });
    bindModel();
}

TfrmDlgDelRec::~TfrmDlgDelRec() = default;

void TfrmDlgDelRec::showModel() {
    // Selected records can be chosen only when the result has marks. Exactly one button ends up
    // checked, since radio buttons in one group exclude each other: checking rbAllRec clears
    // rbSelectedRec.
    rbSelectedRec_->setEnabled(model_.selectedEnabled());
    (model_.selectedOnly() ? rbSelectedRec_ : rbAllRec_)->setChecked(true);
}

}  // namespace qv
