/*
 * Builds the Maintenance form's widgets over TfrmDlgMaintModel: one tab, inside the wizard frame,
 * holding the scope radio buttons and the option check boxes. The constructor connects each
 * control so that a toggle writes straight into the model, and showModel copies the model back
 * into the controls.
 */
#include "dialogs/maint/frm_dlg_maint.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/controls/zt_wizard.h"

namespace qv {

TfrmDlgMaint::TfrmDlgMaint(TfrmDlgMaintModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgMaint");

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsOptions = new QWidget;
    tsOptions->setObjectName("tsOptions");
    pcPages_->addTab(tsOptions, caption("tsOptions.Caption"));
    auto* page = new QVBoxLayout(tsOptions);

    auto* scope = new QGroupBox(caption("gbScope.Caption"), tsOptions);
    auto* scopeLayout = new QVBoxLayout(scope);
    rbCurrentFile_ = new QRadioButton(scope);
    rbCurrentFile_->setObjectName("rbCurrentFile");
    rbAllFiles_ = new QRadioButton(caption("rbAllFiles.Caption"), scope);
    rbAllFiles_->setObjectName("rbAllFiles");
    scopeLayout->addWidget(rbCurrentFile_);
    scopeLayout->addWidget(rbAllFiles_);
    page->addWidget(scope);

    auto* options = new QGroupBox(caption("gbOptions.Caption"), tsOptions);
    auto* optionsLayout = new QVBoxLayout(options);
    cbCompress_ = new QCheckBox(caption("cbCompress.Caption"), options);
    cbCompress_->setObjectName("cbCompress");
    cbVerify_ = new QCheckBox(caption("cbVerify.Caption"), options);
    cbVerify_->setObjectName("cbVerify");
    optionsLayout->addWidget(cbCompress_);
    optionsLayout->addWidget(cbVerify_);
    page->addWidget(options);
    page->addStretch(1);

    // The wizard shares the model's wizard state and drives pcPages.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    // The form is wider in wizard mode: 520 by 300, else 360 by 300.
    resize(model_.wizard().isWizard() ? 520 : 360, 300);

    // Only rbAllFiles is connected. The two buttons share the scope box and are exclusive, so
    // choosing rbCurrentFile toggles rbAllFiles off and sends false.
    QObject::connect(rbAllFiles_, &QRadioButton::toggled, this,
                     [this](bool on) { model_.setAllFiles(on); });
    QObject::connect(cbCompress_, &QCheckBox::toggled, this,
                     [this](bool on) { model_.compress = on; });
    QObject::connect(cbVerify_, &QCheckBox::toggled, this, [this](bool on) { model_.verify = on; });
    bindModel();
}

TfrmDlgMaint::~TfrmDlgMaint() = default;

void TfrmDlgMaint::showModel() {
    rbCurrentFile_->setText(QString::fromStdString(model_.currentFileCaption()));
    rbCurrentFile_->setEnabled(model_.currentFileEnabled());
    (model_.allFiles() ? rbAllFiles_ : rbCurrentFile_)->setChecked(true);
    // Setting the boxes emits toggled only when the state changes, and then writes back the same
    // values.
    cbCompress_->setChecked(model_.compress);
    cbVerify_->setChecked(model_.verify);
}

}  // namespace qv
