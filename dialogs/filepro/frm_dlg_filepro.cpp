/*
 * Builds the file-properties form's three tab pages inside a wizard frame and keeps the controls
 * in step with TfrmDlgFileProModel. User edits reach the model through signal handlers, and
 * showModel copies the model back into every control. The showing_ flag is raised while showModel
 * sets the check boxes, so the toggled signals those calls fire are not sent back to the model as
 * user clicks.
 */
#include "dialogs/filepro/frm_dlg_filepro.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

// Object names by slot: labels_[i] takes kLabelNames[i], and boxes_[b] takes kBoxNames[b] and
// stands for FileProBox(b), so this order and the enum's order go together.
constexpr const char* kLabelNames[4] = {"lblFileZT", "lblFileZT2", "lblFileIX", "lblFileIX2"};
constexpr const char* kBoxNames[kFileProBoxes] = {"cbRecords", "cbFields", "cbSets", "cbMacros"};

// Creates an empty named page and appends it as a tab, so tabs appear in call order: name, access,
// other.
QWidget* newPage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

}  // namespace

TfrmDlgFilePro::TfrmDlgFilePro(TfrmDlgFileProModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgFilePro");
    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");

    QWidget* tsName = newPage(pcPages_, "tsName", caption("tsName.Caption"));
    auto* name = new QVBoxLayout(tsName);
    edName_ = new QLineEdit(tsName);
    edName_->setObjectName("edName");
    name->addWidget(buddyLabel(caption("lblName.Caption"), edName_, tsName));
    name->addWidget(edName_);
    auto* files = new QGroupBox(caption("gbFiles.Caption"), tsName);
    files->setObjectName("gbFiles");
    auto* fileRows = new QVBoxLayout(files);
    for (size_t i = 0; i < labels_.size(); ++i) {
        labels_[i] = new QLabel(files);
        labels_[i]->setObjectName(kLabelNames[i]);
        // Plain text keeps a file name that holds markup characters from being read as rich text.
        labels_[i]->setTextFormat(Qt::PlainText);
        fileRows->addWidget(labels_[i]);
    }
    name->addWidget(files);
    btnChangeDir_ = new QPushButton(caption("btnChangeDir.Caption"), tsName);
    btnChangeDir_->setObjectName("btnChangeDir");
    name->addWidget(btnChangeDir_, 0, Qt::AlignLeft);
    name->addStretch(1);

    QWidget* tsAccess = newPage(pcPages_, "tsAccess", caption("tsAccess.Caption"));
    auto* access = new QVBoxLayout(tsAccess);
    lblReadOnly_ = new QLabel(caption("lblReadOnly.Caption"), tsAccess);
    lblReadOnly_->setObjectName("lblReadOnly");
    access->addWidget(lblReadOnly_);
    for (int b = 0; b < kFileProBoxes; ++b) {
        auto* box = new QCheckBox(caption(std::string(kBoxNames[b]) + ".Caption"), tsAccess);
        box->setObjectName(kBoxNames[b]);
        boxes_[size_t(b)] = box;
        access->addWidget(box);
        // b is captured by value, so each box reports its own FileProBox; clicks made by showModel
        // are dropped by the showing_ check.
        QObject::connect(box, &QCheckBox::toggled, this, [this, b](bool on) {
            if (!showing_) model_.clickBox(FileProBox(b), on);
        });
    }
    access->addStretch(1);

    QWidget* tsOther = newPage(pcPages_, "tsOther", caption("tsOther.Caption"));
    auto* other = new QVBoxLayout(tsOther);
    cbAutoBackup_ = new QCheckBox(caption("cbAutoBackup.Caption"), tsOther);
    cbAutoBackup_->setObjectName("cbAutoBackup");
    other->addWidget(cbAutoBackup_);
    other->addStretch(1);

    // The wizard drives pcPages_ as its page control; the window is 600 wide in wizard mode and
    // 440 otherwise, 340 high in both.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(model_.wizard().isWizard() ? 600 : 440, 340);

    // textEdited fires only for user typing, never for setText, so this handler needs no showing_
    // guard, unlike the check boxes.
    QObject::connect(edName_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setEdName(text.toStdString()); });
    QObject::connect(btnChangeDir_, &QPushButton::clicked, this,
                     [this] { model_.btnChangeDirClick(); });
    QObject::connect(cbAutoBackup_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_) model_.setAutoBackup(on);
    });
    setTypedFirst(edName_);
    bindModel();
}

TfrmDlgFilePro::~TfrmDlgFilePro() = default;

void TfrmDlgFilePro::showModel() {
    // Every control is refreshed from the model; setChecked here fires toggled, which the showing_
    // flag keeps from reaching the model.
    showing_ = true;
    setWindowTitle(QString::fromStdString(model_.formCaption()));
    setText(edName_, model_.edName());
    for (size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(QString::fromStdString(model_.fileLabels()[i]));
    btnChangeDir_->setEnabled(model_.changeDirEnabled());
    lblReadOnly_->setVisible(model_.readOnlyShown());
    for (int b = 0; b < kFileProBoxes; ++b) {
        boxes_[size_t(b)]->setChecked(model_.box(FileProBox(b)));
        boxes_[size_t(b)]->setEnabled(model_.boxEnabled(FileProBox(b)));
    }
    cbAutoBackup_->setChecked(model_.autoBackup());
    showing_ = false;
}

}  // namespace qv
