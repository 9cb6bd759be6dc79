#pragma once
// The program's forms: every dialog family's model with the Qt form that shows it. A new dialog
// adds its line here.

#include "dialogs/qt_dialog_forms.h"

namespace qv {

void addProgramForms(QtDialogForms& forms);

}  // namespace qv
