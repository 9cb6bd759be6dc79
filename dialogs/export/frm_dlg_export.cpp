/*
 * Builds the export wizard's Qt window over TfrmDlgExportModel. It has four tab pages whose radio
 * buttons, edits and checkbox write each user change straight into the model, and showModel sets
 * every control back from the model's state. The wizard frame takes the finished tab widget as its
 * page control, and bindModel is called only once every control exists.
 */
#include "dialogs/export/frm_dlg_export.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

// Makes a radio button captioned from the form text "<name>.Caption" and gives it name as its
// object name. It adds the button to the parent's layout, so the parent must already have one, and
// calls chosen on each click.
QRadioButton* TfrmDlgExport::radio(QWidget* parent, const char* name,
                                   const std::function<void()>& chosen) {
    auto* button = new QRadioButton(caption(std::string(name) + ".Caption"), parent);
    button->setObjectName(name);
    parent->layout()->addWidget(button);
    // clicked fires only on a user's action and not on setChecked, so showModel checking a button
    // does not write back into the model.
    QObject::connect(button, &QRadioButton::clicked, this, [chosen] { chosen(); });
    return button;
}

TfrmDlgExport::TfrmDlgExport(TfrmDlgExportModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgExport");
    setWindowTitle(QString::fromStdString(model_.windowCaption()));
    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");

    QWidget* destination = addPage(pcPages_, "tsDestination", caption("tsDestination.Caption"));
    QGroupBox* to = addGroup(destination, caption("gbDestination.Caption"));
    rbAscii_ = radio(to, "rbAscii", [this] { model_.setFormat(ZTOptions::kText); });
    rbDBF_ = radio(to, "rbDBF", [this] { model_.setFormat(ZTOptions::kDBF); });
    rbClipboard_ = radio(to, "rbClipboard", [this] { model_.setFormat(ZTOptions::kClipboard); });
    rbODBC_ = radio(to, "rbODBC", [this] { model_.setFormat(ZTOptions::kODBC); });
    auto* nameRow = new QHBoxLayout;
    edFileName_ = new QLineEdit;
    edFileName_->setObjectName("edFileName");
    nameRow->addWidget(buddyLabel(caption("lbFileName.Caption"), edFileName_, destination));
    nameRow->addWidget(edFileName_, 1);
    btBrowse_ = new QPushButton(caption("btBrowse.Caption"));
    btBrowse_->setObjectName("btBrowse");
    nameRow->addWidget(btBrowse_);
    static_cast<QVBoxLayout*>(destination->layout())->addLayout(nameRow);
    // textEdited, unlike textChanged, is not emitted by setText, so showModel refreshing the edit
    // does not loop back into setFileName. That matters because setFileName can switch the format
    // for a ".txt" or ".dbf" name.
    QObject::connect(edFileName_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setFileName(text.toStdString()); });
    QObject::connect(btBrowse_, &QPushButton::clicked, this, [this] { model_.browse(); });

    QWidget* odbc = addPage(pcPages_, "tsODBC", caption("tsODBC.Caption"));
    odbc->layout()->addWidget(new QLabel(caption("lbSource.Caption")));
    lbSourceName_ = new QLabel;
    lbSourceName_->setObjectName("lbSourceName");
    odbc->layout()->addWidget(lbSourceName_);
    auto* select = new QPushButton(caption("btSelectSource.Caption"));
    select->setObjectName("btSelectSource");
    odbc->layout()->addWidget(select);
    // The result is dropped: when no source is chosen, the model keeps the previous one.
    QObject::connect(select, &QPushButton::clicked, this,
                     [this] { (void)model_.selectODBCSource(); });
    edTable_ = new QLineEdit;
    edTable_->setObjectName("edTable");
    odbc->layout()->addWidget(buddyLabel(caption("lbTable.Caption"), edTable_, odbc));
    odbc->layout()->addWidget(edTable_);
    QObject::connect(edTable_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setTableName(text.toStdString()); });

    QWidget* selection = addPage(pcPages_, "tsSelection", caption("tsSelection.Caption"));
    QGroupBox* fields = addGroup(selection, caption("gbFields.Caption"));
    rbStructure_ =
        radio(fields, "rbStructure", [this] { model_.setFields(ZTOptions::kStructureFields); });
    rbAllFields_ =
        radio(fields, "rbAllFields", [this] { model_.setFields(ZTOptions::kAllFields); });
    QGroupBox* scope = addGroup(selection, caption("gbScope.Caption"));
    rbSelection_ = radio(scope, "rbSelection", [this] { model_.setScope(kScopeSelection); });
    rbWholeSet_ = radio(scope, "rbWholeSet", [this] { model_.setScope(kScopeWholeSet); });
    rbSearchResult_ =
        radio(scope, "rbSearchResult", [this] { model_.setScope(kScopeSearchResult); });

    QWidget* format = addPage(pcPages_, "tsFormat", caption("tsFormat.Caption"));
    QGroupBox* delimiter = addGroup(format, caption("gbDelimiter.Caption"));
    rbTab_ = radio(delimiter, "rbTab", [this] { model_.setDelimiter(ZTOptions::kTab); });
    rbComma_ = radio(delimiter, "rbComma", [this] { model_.setDelimiter(ZTOptions::kComma); });
    cbNames_ = new QCheckBox(caption("cbNames.Caption"));
    cbNames_->setObjectName("cbNames");
    format->layout()->addWidget(cbNames_);
    QObject::connect(cbNames_, &QCheckBox::clicked, this,
                     [this](bool on) { model_.setExportNames(on); });
    // The stretch goes after each page's last control, so the controls stay packed at the top of a
    // taller page.
    for (QWidget* page : {destination, odbc, selection, format})
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);

    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(model_.wizard().isWizard() ? 560 : 400, 340);
    // bindModel comes after every control pointer above has been set.
    bindModel();
}

TfrmDlgExport::~TfrmDlgExport() = default;

// Sets every control from the model. Fields and delimiter choose all fields or comma only for
// those exact values and fall back to structure fields or TAB for any other, so delimiter 3 checks
// rbTab.
void TfrmDlgExport::showModel() {
    const int f = model_.format();
    rbAscii_->setChecked(f == ZTOptions::kText);
    rbDBF_->setChecked(f == ZTOptions::kDBF);
    rbClipboard_->setChecked(f == ZTOptions::kClipboard);
    rbODBC_->setChecked(f == ZTOptions::kODBC);
    const QString name = QString::fromStdString(model_.fileName());
    // The text is set only when it differs, because setText moves the cursor to the end; typing
    // mid-name would otherwise jump the cursor each time the model echoes the same name back.
    if (edFileName_->text() != name) edFileName_->setText(name);
    // The file name and Browse are enabled only for the text and dBASE formats; the clipboard and
    // ODBC disable both.
    edFileName_->setEnabled(model_.fileNameEnabled());
    btBrowse_->setEnabled(model_.fileNameEnabled());
    lbSourceName_->setText(QString::fromStdString(model_.odbcSource()));
    const QString table = QString::fromStdString(model_.tableName());
    if (edTable_->text() != table) edTable_->setText(table);
    (model_.fields() == ZTOptions::kAllFields ? rbAllFields_ : rbStructure_)->setChecked(true);
    rbSelection_->setChecked(model_.scope() == kScopeSelection);
    rbWholeSet_->setChecked(model_.scope() == kScopeWholeSet);
    rbSearchResult_->setChecked(model_.scope() == kScopeSearchResult);
    (model_.delimiter() == ZTOptions::kComma ? rbComma_ : rbTab_)->setChecked(true);
    cbNames_->setChecked(model_.exportNames());
}

}  // namespace qv
