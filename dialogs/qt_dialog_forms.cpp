#include "dialogs/qt_dialog_forms.h"

#include <QDialog>
#include <cstdio>
#include <cstdlib>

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
    current_ = dialog.get();
    const int result = dialog->exec();
    current_ = outer;
    return result == QDialog::Accepted ? kModalOk : kModalCancel;
}

}  // namespace qv
