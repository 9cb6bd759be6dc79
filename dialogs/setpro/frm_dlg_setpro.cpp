/*
 * The Qt window over TfrmDlgSetProModel builds the single tab of controls inside the wizard frame,
 * passes the user's edits to the model and, in showModel, copies the model's state back into the
 * controls. showing_ is set while showModel writes the controls, so that the change signals this
 * sets off are not taken as the user's edits. The memo's Down key is routed to the model through
 * the event filter.
 */
#include "dialogs/setpro/frm_dlg_setpro.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_wizard.h"

namespace qv {

TfrmDlgSetPro::TfrmDlgSetPro(TfrmDlgSetProModel& model, Launcher* launcher, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("frmDlgSetPro");

    pcPages_ = new QTabWidget;
    pcPages_->setObjectName("pcPages");
    auto* tsName = new QWidget;
    tsName->setObjectName("tsName");
    pcPages_->addTab(tsName, caption("tsName.Caption"));
    auto* page = new QGridLayout(tsName);

    edName_ = new QLineEdit(tsName);
    edName_->setObjectName("edName");
    mmFields_ = new QPlainTextEdit(tsName);
    mmFields_->setObjectName("mmFields");
    mmFields_->setTabChangesFocus(true);
    ztcbSets_ = new ZTComboBox(tsName);
    ztcbSets_->setObjectName("ztcbSets");
    btnCopy_ = new QPushButton(caption("btnCopy.Caption"), tsName);
    btnCopy_->setObjectName("btnCopy");
    page->addWidget(buddyLabel(caption("lblName.Caption"), edName_, tsName), 0, 0, 1, 2);
    page->addWidget(edName_, 1, 0, 1, 2);
    page->addWidget(buddyLabel(caption("lblFields.Caption"), mmFields_, tsName), 2, 0, 1, 2);
    page->addWidget(mmFields_, 3, 0, 1, 2);
    page->addWidget(buddyLabel(caption("lblSets.Caption"), ztcbSets_, tsName), 4, 0, 1, 2);
    page->addWidget(ztcbSets_, 5, 0);
    page->addWidget(btnCopy_, 5, 1);
    page->setRowStretch(3, 1);

    wizard_ = new TZTWizard(launcher, this, {}, &model_.wizard());
    wizard_->setWizardPageControl(pcPages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard_);
    // The wizard frame for a new set is made wider than the tabbed properties form.
    resize(model_.wizard().isWizard() ? 560 : 400, 380);

    // textEdited is emitted only for the user's typing, not for setText, so it needs no showing_
    // guard; textChanged is emitted for both, hence the guard below.
    QObject::connect(edName_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setEdName(text.toStdString()); });
    QObject::connect(mmFields_, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_) model_.setMmFields(mmFields_->toPlainText().toStdString());
    });
    // Guarded because assign and setCurrentIndex in showModel also emit this signal.
    QObject::connect(ztcbSets_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_) model_.setSetsIndex(index);
    });
    QObject::connect(btnCopy_, &QPushButton::clicked, this, [this] { model_.btnCopyClick(); });
    // The filter lets the Down key be seen before the memo handles it.
    mmFields_->installEventFilter(this);
    setTypedFirst(edName_);
    bindModel();
}

TfrmDlgSetPro::~TfrmDlgSetPro() = default;

void TfrmDlgSetPro::showModel() {
    showing_ = true;
    setWindowTitle(QString::fromStdString(model_.formCaption()));
    setText(edName_, model_.edName());
    setText(mmFields_, model_.mmFields());
    // The combo is refilled only when its names or IDs differ from the model's, so it is not
    // rebuilt at every show.
    if (ztcbSets_->idModel().names() != model_.sets().names() ||
        !ztcbSets_->idModel().ids().equals(model_.sets().ids()))
        ztcbSets_->assign(model_.sets());
    ztcbSets_->setCurrentIndex(model_.setsIndex());
    for (QWidget* w : {static_cast<QWidget*>(edName_), static_cast<QWidget*>(mmFields_)})
        w->setEnabled(model_.controlsEnabled());
    // The copy controls follow copyEnabled, not the rights alone.
    ztcbSets_->setEnabled(model_.copyEnabled());
    btnCopy_->setEnabled(model_.copyEnabled());
    showing_ = false;
}

bool TfrmDlgSetPro::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mmFields_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        // The caret is taken before the model's change and put back after it; the key is not
        // consumed here and goes on to the base filter.
        const int caret = mmFields_->textCursor().position();
        if (model_.mmFieldsDown()) {
            QTextCursor cursor = mmFields_->textCursor();
            cursor.setPosition(caret);
            mmFields_->setTextCursor(cursor);
        }
    }
    return TDlgFormWindow::eventFilter(watched, event);
}

}  // namespace qv
