/*
 * Builds the command wizard's window. Its one page holds the label, a row with the list, "Define
 * key", the edit and the unit label, then the condition row, then the read-only preview. Every
 * control exists from the start. showModel only shows or hides them by the model's panel and fills
 * them from the model, with showing_ set so the signal handlers ignore its writes. User changes go
 * to the model's setters. OK's enabled state is set from okEnabled at each refresh and when the
 * window shows.
 */
#include "dialogs/mceditor/frm_dlg_mcprop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

TfrmDlgMCProp::TfrmDlgMCProp(TfrmDlgMCPropModel& model, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgMCProp");
    setWindowTitle(caption("Caption"));

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsCommand = new QWidget;
    tsCommand->setObjectName("tsCommand");
    pcPages_->addTab(tsCommand, caption("tsCommand.Caption"));
    auto* page = new QVBoxLayout(tsCommand);

    lblCommand_ = named(new QLabel(tsCommand), "lblCommand");
    page->addWidget(lblCommand_);
    auto* row = new QHBoxLayout;
    cbList_ = named(new QComboBox(tsCommand), "cbList");
    cbList_->setMinimumWidth(200);
    // The buddy lets the label's mnemonic move focus to the list.
    lblCommand_->setBuddy(cbList_);
    btnDefine_ = named(new QPushButton(caption("btnDefine.Caption"), tsCommand), "btnDefine");
    edText_ = named(new QLineEdit(tsCommand), "edText");
    lblUnit_ = named(new QLabel(caption("lblUnit.Caption"), tsCommand), "lblUnit");
    row->addWidget(cbList_, 1);
    row->addWidget(btnDefine_);
    row->addWidget(edText_, 1);
    row->addWidget(lblUnit_);
    page->addLayout(row);

    pnlIf_ = named(new QWidget(tsCommand), "pnlIf");
    auto* ifRow = new QHBoxLayout(pnlIf_);
    ifRow->setContentsMargins(0, 0, 0, 0);
    cbOperator_ = named(new QComboBox(pnlIf_), "cbOperator");
    // Filled once from the static list, so the combo's index is the model's operator index.
    for (const std::string& op : TfrmDlgMCPropModel::operators()) cbOperator_->addItem(qs(op));
    edValue_ = named(new QLineEdit(pnlIf_), "edValue");
    cbElse_ = named(new QCheckBox(caption("cbElse.Caption"), pnlIf_), "cbElse");
    ifRow->addWidget(cbOperator_);
    ifRow->addWidget(edValue_, 1);
    ifRow->addWidget(cbElse_);
    page->addWidget(pnlIf_);

    page->addWidget(named(new QLabel(caption("lblPreview.Caption"), tsCommand), "lblPreview"));
    rePreview_ = named(new QPlainTextEdit(tsCommand), "rePreview");
    rePreview_->setReadOnly(true);
    rePreview_->setAccessibleName(caption("lblPreview.Caption"));
    page->addWidget(rePreview_, 1);

    wizard_ = new TZTWizard(nullptr, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_, {0});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(480, 300);

    QObject::connect(cbList_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!showing_) model_.setChoice(text.toStdString());
    });
    // textEdited fires only for the user's edits, not for setText, so this handler and the one for
    // edValue_ need no showing_ guard.
    QObject::connect(edText_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A refused text (letters in a delay) leaves the edit as it was.
        if (!model_.setEditText(text.toStdString())) {
            const int caret = edText_->cursorPosition();
            edText_->setText(qs(model_.editText()));
            // For one refused typed character the caret steps back by one: typing "x" into "12" at
            // the end leaves the caret at 3; the text goes back to "12" and the caret to 2.
            edText_->setCursorPosition(std::max(0, caret - 1));
        }
    });
    QObject::connect(cbOperator_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.setOperator(index);
    });
    QObject::connect(edValue_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setValue(text.toStdString()); });
    QObject::connect(cbElse_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_) model_.setWithElse(on);
    });
    // This only starts capture; the key's text arrives later through transfertKey.
    QObject::connect(btnDefine_, &QPushButton::clicked, this, [this] { model_.defineKey(); });
    bindModel();
}

TfrmDlgMCProp::~TfrmDlgMCProp() = default;

void TfrmDlgMCProp::showModel() {
    showing_ = true;
    using Panel = TfrmDlgMCPropModel::Panel;
    const Panel panel = model_.panel();
    lblCommand_->setText(qs(model_.label()));
    // The list serves the key, list and condition panels. It is editable only for a key, so a
    // key's text can also be typed.
    const bool listed = panel == Panel::kKey || panel == Panel::kList || panel == Panel::kIf;
    cbList_->setVisible(listed);
    cbList_->setEditable(panel == Panel::kKey);
    QStringList items;
    for (const std::string& item : model_.list()) items << qs(item);
    QStringList shown;
    for (int i = 0; i < cbList_->count(); ++i) shown << cbList_->itemText(i);
    // The items are replaced only when they differ, so a refresh with the same list keeps the
    // current entry.
    if (shown != items) {
        cbList_->clear();
        cbList_->addItems(items);
    }
    const int index = cbList_->findText(qs(model_.choice()));
    // A choice found in the list is selected. Otherwise an editable list shows it as typed text,
    // and a fixed list keeps its current entry.
    if (index >= 0)
        cbList_->setCurrentIndex(index);
    else if (cbList_->isEditable())
        cbList_->setEditText(qs(model_.choice()));
    btnDefine_->setVisible(panel == Panel::kKey);
    // Define stays off without a capture function and while a capture runs, so a second capture
    // cannot start.
    btnDefine_->setEnabled(model_.canDefineKey() && !model_.capturing());
    edText_->setVisible(panel == Panel::kEdit || panel == Panel::kDelay);
    setText(edText_, model_.editText());
    lblUnit_->setVisible(panel == Panel::kDelay);
    pnlIf_->setVisible(panel == Panel::kIf);
    cbOperator_->setCurrentIndex(model_.op());
    setText(edValue_, model_.value());
    cbElse_->setChecked(model_.withElse());
    rePreview_->setPlainText(qs(model_.preview()));
    enableOk();
    showing_ = false;
}

void TfrmDlgMCProp::enableOk() {
    // The frame may have no OK button, and then nothing changes.
    if (QPushButton* ok = wizard_->button(WizardButton::ok)) ok->setEnabled(model_.okEnabled());
}

void TfrmDlgMCProp::showEvent(QShowEvent* event) {
    TDlgFormWindow::showEvent(event);
    // Runs after the base class's show, so the state set here from the model is the one the button
    // keeps.
    enableOk();
}

}  // namespace qv
