#include "dialogs/qt_dialog_forms.h"

#include <QDialog>
#include <cstdio>
#include <cstdlib>

#include "platform_qt/qt_dialogs.h"

namespace qv {

int QtDialogForms::showModal(TDlgFormModel& form) {
    auto maker = makers_.find(typeid(form));
    if (maker == makers_.end()) {
        // A dialog added without its form: cancelling it would look like the user's choice and
        // hide the fault, so it stops here (the program's list is checked by a test).
        std::fprintf(stderr, "quorvane: no form is registered for the dialog model %s (%s)\n",
                     form.formName().c_str(), typeid(form).name());
        std::abort();
    }
    std::unique_ptr<QDialog> dialog = maker->second(form, parent_, launcher_);
    QDialog* outer = current_;
    TDlgFormModel* outerModel = currentModel_;
    current_ = dialog.get();
    currentModel_ = &form;
    const int result = QtDialogs::runModal(*dialog);
    current_ = outer;
    currentModel_ = outerModel;
    return result == QDialog::Accepted ? kModalOk : kModalCancel;
}

std::vector<std::type_index> QtDialogForms::registered() const {
    std::vector<std::type_index> types;
    for (const auto& [type, maker] : makers_) types.push_back(type);
    return types;
}

}  // namespace qv
