/*
 * Builds the setup dialog's controls and keeps them in step with a PrinterSetupModel in both
 * directions. User input on the combo boxes, the copies box and the radio buttons goes straight to
 * the model's setters. The model reports each change through OnChanged, which runs showModel to
 * copy the whole model back into the controls. The showing_ flag, set while showModel runs, keeps
 * the controls' own change signals from being fed back to the model as input. The form clears
 * OnChanged when destroyed, so the model may outlive the window.
 */
#include "platform_qt/printer_setup_form.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv {

PrinterSetupForm::PrinterSetupForm(PrinterSetupModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("frmPrinterSetup");
    setWindowTitle(PrinterSetupModel::caption());
    auto* column = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    column->addLayout(fields);

    cbDestination_ = new QComboBox(this);
    cbDestination_->setObjectName("cbDestination");
    fields->addRow(QStringLiteral("&Destination:"), cbDestination_);
    cbPaper_ = new QComboBox(this);
    cbPaper_->setObjectName("cbPaper");
    fields->addRow(QStringLiteral("P&aper:"), cbPaper_);
    seCopies_ = new QSpinBox(this);
    seCopies_->setObjectName("seCopies");
    // The box shares the model's upper bound, so a value it offers is one setCopies keeps
    // unchanged.
    seCopies_->setRange(1, PrinterSetupModel::kMaxCopies);
    fields->addRow(QStringLiteral("&Copies:"), seCopies_);

    auto* orientation = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* ways = new QHBoxLayout(orientation);
    rbPortrait_ = new QRadioButton(QStringLiteral("P&ortrait"), orientation);
    rbPortrait_->setObjectName("rbPortrait");
    rbLandscape_ = new QRadioButton(QStringLiteral("&Landscape"), orientation);
    rbLandscape_->setObjectName("rbLandscape");
    ways->addWidget(rbPortrait_);
    ways->addWidget(rbLandscape_);
    column->addWidget(orientation);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons_);

    connect(cbDestination_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.setDestination(index);
    });
    connect(cbPaper_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.setPaper(index);
    });
    connect(seCopies_, &QSpinBox::valueChanged, this, [this](int copies) {
        if (!showing_) model_.setCopies(copies);
    });
    // clicked is emitted only on the user's action, not by setChecked, so these two need no
    // showing_ guard.
    connect(rbPortrait_, &QRadioButton::clicked, this,
            [this] { model_.setOrientation(PageOrientation::portrait); });
    connect(rbLandscape_, &QRadioButton::clicked, this,
            [this] { model_.setOrientation(PageOrientation::landscape); });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (const std::string& name : model_.destinations())
        cbDestination_->addItem(QString::fromStdString(name));
    model_.OnChanged = [this] { showModel(); };
    showModel();
}

PrinterSetupForm::~PrinterSetupForm() {
    // The lambda set in the constructor holds this; clearing it stops a model that lives on from
    // calling into a destroyed form.
    model_.OnChanged = nullptr;
}

void PrinterSetupForm::showModel() {
    showing_ = true;
    cbDestination_->setCurrentIndex(model_.destination());
    QStringList papers;
    for (const PaperChoice& paper : model_.papers()) papers << QString::fromStdString(paper.name);
    QStringList shown;
    for (int i = 0; i < cbPaper_->count(); ++i) shown << cbPaper_->itemText(i);
    // The list is rebuilt only when the names differ; clear() and addItems move the current index
    // and emit signals, which showing_ keeps from reaching the model.
    if (shown != papers) {
        cbPaper_->clear();
        cbPaper_->addItems(papers);
    }
    cbPaper_->setCurrentIndex(model_.paper());
    (model_.orientation() == PageOrientation::landscape ? rbLandscape_ : rbPortrait_)
        ->setChecked(true);
    // For the PDF file the box is disabled and shows 1, while the model keeps the printer's count.
    seCopies_->setEnabled(model_.copiesEnabled());
    seCopies_->setValue(model_.copies());
    showing_ = false;
}

}  // namespace qv
