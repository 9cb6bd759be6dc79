/*
 * Binds a QDialog to its form model through the model's changed and onClose hooks, and sends the
 * dialog's own reject through the model's cancel.
 */
#include "dialogs/common/dlg_form_window.h"

#include <QLineEdit>

namespace qv {

TDlgFormWindow::TDlgFormWindow(TDlgFormModel& model, QWidget* parent)
    : QDialog(parent), form_(model) {
    setWindowTitle(caption("Caption"));
}

TDlgFormWindow::~TDlgFormWindow() {
    // Both hooks capture this; clearing them stops a model that outlives the window from calling
    // into it.
    form_.changed = nullptr;
    form_.onClose = nullptr;
}

void TDlgFormWindow::bindModel() {
    form_.changed = [this] { showModel(); };
    form_.onClose = [this](int result) {
        closing_ = true;
        done(result == kModalOk ? Accepted : Rejected);
    };
    showModel();
}

void TDlgFormWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (typedFirst_) {
        typedFirst_->setFocus(Qt::OtherFocusReason);
        typedFirst_->selectAll();
    }
}

void TDlgFormWindow::reject() {
    // The model's close runs onClose, which sets closing_ and ends the dialog itself, so the
    // second check skips QDialog::reject; without a bound onClose, QDialog::reject closes it.
    if (!closing_) form_.close(kModalCancel);
    if (!closing_) QDialog::reject();
}

}  // namespace qv
