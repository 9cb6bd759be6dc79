#pragma once
// The program's forms: every dialog family's model with the Qt form that shows it. A new dialog
// adds its line here.

#include "dialogs/qt_dialog_forms.h"
#include "platform_qt/app_context.h"

namespace qv {

// context: the program's services, which the forms showing live records stand on (the print
// form's preview); without it those forms are not added.
void addProgramForms(QtDialogForms& forms, AppContext* context = nullptr);

}  // namespace qv
