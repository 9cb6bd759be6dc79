/*
 * Builds the field-properties form: four tab pages of widgets placed in a TZTWizard, with each
 * widget's signal forwarded to a setter or click handler of TfrmDlgFieldProModel. showModel copies
 * the model's values and enabled states back into the widgets. While it runs, showing_ is set, so
 * the signals raised by those programmatic changes do not reach the model again. The model holds
 * all state; the form keeps only widget pointers and that flag.
 */
#include "dialogs/fieldpro/frm_dlg_fieldpro.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

TfrmDlgFieldPro::TfrmDlgFieldPro(TfrmDlgFieldProModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgFieldPro");
    pcPages_ = named(new QTabWidget, "pcPages");

    // tsName
    auto* tsName = named(new QWidget, "tsName");
    pcPages_->addTab(tsName, caption("tsName.Caption"));
    auto* namePage = new QVBoxLayout(tsName);
    edName_ = named(new QLineEdit(tsName), "edName");
    namePage->addWidget(buddyLabel(caption("lblName.Caption"), edName_, tsName));
    namePage->addWidget(edName_);
    auto* scope = named(new QGroupBox(caption("gbScope.Caption"), tsName), "gbScope");
    auto* scopeLayout = new QVBoxLayout(scope);
    rbFile_ = named(new QRadioButton(caption("rbFile.Caption"), scope), "rbFile");
    rbSet_ = named(new QRadioButton(caption("rbSet.Caption"), scope), "rbSet");
    scopeLayout->addWidget(rbFile_);
    scopeLayout->addWidget(rbSet_);
    namePage->addWidget(scope);
    namePage->addStretch(1);

    // tsAttr
    auto* tsAttr = named(new QWidget, "tsAttr");
    pcPages_->addTab(tsAttr, caption("tsAttr.Caption"));
    auto* attrPage = new QVBoxLayout(tsAttr);
    cbNoAttr_ = named(new QCheckBox(caption("cbNoAttr.Caption"), tsAttr), "cbNoAttr");
    rgAttr_ = named(new QGroupBox(caption("rgAttr.Caption"), tsAttr), "rgAttr");
    // The button group makes the forced-kind radios exclusive and gives idToggled the kind index k
    // as button id, which setRgAttr receives.
    auto* attrGroup = new QButtonGroup(rgAttr_);
    auto* attrLayout = new QVBoxLayout(rgAttr_);
    // One radio per forced kind, captioned from rgAttr.Item0 upwards; rgAttrItems_ keeps them by
    // kind for showModel.
    for (int k = 0; k < kForcedKindCount; ++k) {
        const std::string key = "rgAttr.Item" + std::to_string(k);
        rgAttrItems_[size_t(k)] = new QRadioButton(caption(key), rgAttr_);
        attrGroup->addButton(rgAttrItems_[size_t(k)], k);
        attrLayout->addWidget(rgAttrItems_[size_t(k)]);
    }
    attrPage->addWidget(cbNoAttr_);
    attrPage->addWidget(rgAttr_);
    attrPage->addStretch(1);

    // tsLink
    auto* tsLink = named(new QWidget, "tsLink");
    pcPages_->addTab(tsLink, caption("tsLink.Caption"));
    auto* linkPage = new QGridLayout(tsLink);
    cbZtAutoLink_ = named(new QCheckBox(caption("cbZtAutoLink.Caption"), tsLink), "cbZtAutoLink");
    // rbNoAutoLink and rbAutoLink share the page as parent, so Qt's auto-exclusion keeps exactly
    // one checked; only rbAutoLink's toggle is connected.
    rbNoAutoLink_ =
        named(new QRadioButton(caption("rbNoAutoLink.Caption"), tsLink), "rbNoAutoLink");
    rbAutoLink_ = named(new QRadioButton(caption("rbAutoLink.Caption"), tsLink), "rbAutoLink");
    ztcbSets_ = named(new ZTComboBox(tsLink), "ztcbSets");
    linkPage->addWidget(cbZtAutoLink_, 0, 0, 1, 2);
    linkPage->addWidget(rbNoAutoLink_, 1, 0, 1, 2);
    linkPage->addWidget(rbAutoLink_, 2, 0);
    linkPage->addWidget(ztcbSets_, 2, 1);
    linkPage->setRowStretch(3, 1);

    // tsComputed
    auto* tsComputed = named(new QWidget, "tsComputed");
    pcPages_->addTab(tsComputed, caption("tsComputed.Caption"));
    auto* fmlPage = new QGridLayout(tsComputed);
    cbComputed_ = named(new QCheckBox(caption("cbComputed.Caption"), tsComputed), "cbComputed");
    mmFml_ = named(new QPlainTextEdit(tsComputed), "mmFml");
    // Tab moves focus instead of entering a tab character in the formula.
    mmFml_->setTabChangesFocus(true);
    btnInsertFml_ =
        named(new QPushButton(caption("btnInsertFml.Caption"), tsComputed), "btnInsertFml");
    fmlPage->addWidget(cbComputed_, 0, 0, 1, 3);
    fmlPage->addWidget(buddyLabel(caption("lblEqual.Caption"), mmFml_, tsComputed), 1, 0,
                       Qt::AlignTop);
    fmlPage->addWidget(mmFml_, 1, 1);
    fmlPage->addWidget(btnInsertFml_, 1, 2, Qt::AlignTop);
    fmlPage->setRowStretch(1, 1);

    // The wizard takes the tab widget as its page control, so its pages are these four tabs.
    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    resize(420, 340);

    // textEdited fires only for user edits, not for setText, so this one needs no showing_ guard.
    QObject::connect(edName_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setEdName(text.toStdString()); });
    QObject::connect(rbSet_, &QRadioButton::toggled, this, [this](bool on) {
        if (!showing_) model_.setRbSet(on);
    });
    QObject::connect(cbNoAttr_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_) model_.setCbNoAttr(on);
    });
    // Switching kinds emits an off toggle for the old button and an on toggle for the new one;
    // only the on toggle is passed on.
    QObject::connect(attrGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!showing_ && on) model_.setRgAttr(id);
    });
    QObject::connect(cbZtAutoLink_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_) model_.cbZtAutoLinkClick(on);
    });
    // rbAutoLink turns off when rbNoAutoLink gets checked, so the off toggle stands for that
    // click.
    QObject::connect(rbAutoLink_, &QRadioButton::toggled, this, [this](bool on) {
        if (showing_) return;
        if (on)
            model_.rbAutoLinkClick();
        else
            model_.rbNoAutoLinkClick();
    });
    QObject::connect(ztcbSets_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.ztcbSetsChange(index);
    });
    QObject::connect(cbComputed_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_) model_.cbComputedClick(on);
    });
    // Fires on every change, including setText in showModel, hence the guard; the model gets the
    // whole text each time.
    QObject::connect(mmFml_, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_) model_.setMmFml(mmFml_->toPlainText().toStdString());
    });
    QObject::connect(btnInsertFml_, &QPushButton::clicked, this, [this] {
        const QTextCursor cursor = mmFml_->textCursor();
        // The model counts bytes of UTF-8; the memo, characters.
        const QString text = mmFml_->toPlainText();
        // Example: in "é+x" with the caret after '+', character offset 2 becomes byte offset 3,
        // since é takes two bytes in UTF-8.
        const int from = int(text.left(cursor.selectionStart()).toUtf8().size());
        const int to = int(text.left(cursor.selectionEnd()).toUtf8().size());
        // A negative answer leaves focus and caret unchanged.
        const int caret = model_.btnInsertFmlClick(from, to);
        if (caret < 0) return;
        mmFml_->setFocus(Qt::OtherFocusReason);
        QTextCursor end = mmFml_->textCursor();
        // The returned caret is a byte offset into the model's new formula; decoding that prefix
        // and taking its QString length turns it back into a memo position, so 3 bytes for "é+"
        // give position 2.
        end.setPosition(int(QString::fromUtf8(model_.mmFml().substr(0, size_t(caret))).size()));
        mmFml_->setTextCursor(end);
    });
    setTypedFirst(edName_);
    bindModel();
}

TfrmDlgFieldPro::~TfrmDlgFieldPro() = default;

void TfrmDlgFieldPro::showModel() {
    showing_ = true;
    setWindowTitle(QString::fromStdString(model_.line(fieldpro_line::kCaption)));
    setText(edName_, model_.edName());
    edName_->setEnabled(model_.controlsEnabled());
    rbFile_->setEnabled(model_.rbFileEnabled());
    // The checked radio of the pair follows model_.rbSet(); auto-exclusion unchecks the other, and
    // showing_ keeps both toggles from the model.
    rbSet_->setEnabled(model_.rbSetEnabled());
    (model_.rbSet() ? rbSet_ : rbFile_)->setChecked(true);

    cbNoAttr_->setEnabled(model_.controlsEnabled());
    cbNoAttr_->setChecked(model_.cbNoAttr());
    rgAttr_->setEnabled(model_.rgAttrEnabled());
    // Only the button whose index equals model_.rgAttr() is set checked.
    for (int k = 0; k < kForcedKindCount; ++k)
        rgAttrItems_[size_t(k)]->setChecked(model_.rgAttr() == k);

    cbZtAutoLink_->setEnabled(model_.controlsEnabled());
    cbZtAutoLink_->setChecked(model_.cbZtAutoLink());
    rbNoAutoLink_->setEnabled(model_.autoLinkChoicesEnabled());
    rbAutoLink_->setEnabled(model_.autoLinkChoicesEnabled());
    (model_.rbAutoLink() ? rbAutoLink_ : rbNoAutoLink_)->setChecked(true);
    // The combo's items are reassigned only when the set names or IDs differ from the model's, so
    // a show with unchanged sets keeps the existing items.
    if (ztcbSets_->idModel().names() != model_.sets().names() ||
        !ztcbSets_->idModel().ids().equals(model_.sets().ids()))
        ztcbSets_->assign(model_.sets());
    ztcbSets_->setCurrentIndex(model_.setsIndex());
    ztcbSets_->setEnabled(model_.ztcbSetsEnabled());

    cbComputed_->setEnabled(model_.controlsEnabled());
    cbComputed_->setChecked(model_.cbComputed());
    setText(mmFml_, model_.mmFml());
    mmFml_->setEnabled(model_.mmFmlEnabled());
    // An enabled memo has the window's colour, a disabled one the buttons' face.
    QPalette palette = mmFml_->palette();
    palette.setColor(
        QPalette::Base,
        mmFml_->palette().color(model_.mmFmlEnabled() ? QPalette::Base : QPalette::Button));
    mmFml_->setPalette(palette);
    btnInsertFml_->setEnabled(model_.btnInsertFmlEnabled());
    showing_ = false;
}

}  // namespace qv
