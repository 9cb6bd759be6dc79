/*
 * Overloads taking the application context pass its dialogs and forms to the overloads that take
 * them directly.
 */
#include "dialogs/mceditor/mc_edit_macro.h"

#include "platform_qt/app_context.h"

namespace qv {

bool editMacro(AppContext& context, MCMacro& macro, MCManager* manager) {
    return editMacro(context.dialogs, context.forms, macro, manager);
}

bool editMacro(AppContext& context, ZTFile& file, uint32_t macroID, MCManager* manager) {
    return editMacro(context.dialogs, context.forms, file, macroID, manager);
}

}  // namespace qv
