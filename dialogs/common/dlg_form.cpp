/*
 * Implements the form model that every dialog builds on. The constructor reads the layout and
 * routes the wizard frame's four events to the apply-then-close steps. showModal runs a window
 * over the model and turns how it ended into a modal result. close stores that result and then
 * tells the bound window to end.
 */
#include "dialogs/common/dlg_form.h"

#include "settings/zt_prefs.h"

namespace qv {

TDlgFormModel::TDlgFormModel(std::string formName, std::string layoutName, DialogService& dialogs,
                             const std::string& folder)
    : formName_(std::move(formName)),
      layout_(loadLayout(folder.empty() ? getProgPath() : folder, layoutName)),
      dialogs_(dialogs) {
    // Each handler captures this, which stays valid because the model cannot be copied.
    wizard_.OnWizardOK = [this](TZTWizardModel*) { wizardOK(); };
    wizard_.OnWizardFinished = [this](TZTWizardModel*) { wizardFinished(); };
    wizard_.OnWizardApply = [this](TZTWizardModel*) { wizardApply(); };
    wizard_.OnWizardCancel = [this](TZTWizardModel*) { wizardCancel(); };
}

TDlgFormModel::~TDlgFormModel() = default;

std::string TDlgFormModel::caption(std::string_view name) const {
    return expandLineEscapes(layout_.caption(name));
}

bool TDlgFormModel::callApply() {
    // Without an owner handler the apply counts as passed, so OK and Finished close the form.
    return OnApply ? OnApply() : true;
}

int TDlgFormModel::showWarning(size_t titleLine, size_t messageLine, unsigned flags,
                               std::initializer_list<MessageArg> args) {
    return dialogs_.messageBox(messageText(line(messageLine), args),
                               expandLineEscapes(line(titleLine)), flags);
}

void TDlgFormModel::wizardOK() {
    if (callApply())
        close(kModalOk);
    else
        wizard_.goToFirstErrorTab();
}

void TDlgFormModel::wizardFinished() {
    if (applyFinished())
        close(kModalOk);
    else
        wizard_.goToFirstErrorTab();
}

void TDlgFormModel::wizardApply() {
    if (callApply())
        applied();
    else
        wizard_.goToFirstErrorTab();
}

void TDlgFormModel::wizardCancel() {
    close(kModalCancel);
}

int TDlgFormModel::showModal(DialogForms* forms) {
    // Cleared first, so a close() during this run can be told from none and a previous run's
    // result is not reused.
    modalResult_ = kModalNone;
    // Without a window nothing is shown, and shown_ stays false.
    if (forms == nullptr) return modalResult_ = kModalCancel;
    shown_ = true;
    const int result = forms->showModal(*this);
    shown_ = false;
    // A window closed by its own frame (the title bar's close) is a cancel.
    if (modalResult_ == kModalNone) modalResult_ = result == kModalOk ? kModalOk : kModalCancel;
    return modalResult_;
}

void TDlgFormModel::close(int result) {
    // The result is stored before onClose ends the window, so showModal finds it set and keeps it
    // over the window's own return value.
    modalResult_ = result;
    if (onClose) onClose(result);
}

}  // namespace qv
