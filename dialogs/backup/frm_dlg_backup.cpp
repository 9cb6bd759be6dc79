/*
 * Builds the Backup and Restore window over a TfrmDlgBackupModel: the constructor lays out two
 * tabs under a TZTWizard that shares the model's wizard state. Widget edits flow into the model
 * through signal connections, and showModel copies the model back into the widgets.
 */
#include "dialogs/backup/frm_dlg_backup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/controls/zt_wizard.h"

namespace qv {

TfrmDlgBackup::TfrmDlgBackup(TfrmDlgBackupModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgBackup");
    setWindowTitle(QString::fromStdString(model_.formCaption()));

    // Tabs are added in the order of the model's kFilePage and kAdvancedPage indexes, which its
    // page status calls use.
    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsFile = new QWidget;
    tsFile->setObjectName("tsFile");
    pcPages_->addTab(tsFile, caption("tsFile.Caption"));
    auto* page = new QVBoxLayout(tsFile);
    lblFile_ = new QLabel(QString::fromStdString(model_.label()), tsFile);
    lblFile_->setObjectName("lblFile");
    page->addWidget(lblFile_);
    auto* row = new QHBoxLayout;
    edFileName_ = new QLineEdit(tsFile);
    edFileName_->setObjectName("edFileName");
    lblFile_->setBuddy(edFileName_);
    btnBrowse_ = new QPushButton(caption("btnBrowse.Caption"), tsFile);
    btnBrowse_->setObjectName("btnBrowse");
    row->addWidget(edFileName_, 1);
    row->addWidget(btnBrowse_);
    page->addLayout(row);
    page->addStretch(1);

    auto* tsAdvanced = new QWidget;
    tsAdvanced->setObjectName("tsAdvanced");
    pcPages_->addTab(tsAdvanced, caption("tsAdvanced.Caption"));
    auto* advanced = new QVBoxLayout(tsAdvanced);
    cbIndexes_ = new QCheckBox(caption("cbIndexes.Caption"), tsAdvanced);
    cbIndexes_->setObjectName("cbIndexes");
    advanced->addWidget(cbIndexes_);
    advanced->addStretch(1);

    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(model_.wizard().isWizard() ? 560 : 420, 220);

    // textEdited fires only on user edits, so the setText in showModel does not feed back into
    // setFileName.
    QObject::connect(edFileName_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setFileName(text.toStdString()); });
    QObject::connect(btnBrowse_, &QPushButton::clicked, this, [this] { model_.browse(); });
    QObject::connect(cbIndexes_, &QCheckBox::toggled, this,
                     [this](bool on) { model_.includeIndexes = on; });
    bindModel();
}

TfrmDlgBackup::~TfrmDlgBackup() = default;

void TfrmDlgBackup::showModel() {
    const QString name = QString::fromStdString(model_.fileName());
    // Setting the text only when it differs keeps the cursor where the user left it while typing.
    if (edFileName_->text() != name) edFileName_->setText(name);
    cbIndexes_->setChecked(model_.includeIndexes);
    // A restore has no Advanced options, so the box is disabled.
    cbIndexes_->setEnabled(!model_.isRestore());
}

}  // namespace qv
