#pragma once
// What the macro dialog calls to edit a macro as text.
//
//   editMacro(context, macro, manager)
//     Shows the macro editor on the macro (modal, through context.forms) and answers true when
//     its OK stored a new text (the macro's chunks and lists are then the new ones, in memory
//     and in the database), false after Cancel or when nothing could be stored. The manager,
//     when given, supplies the current record's fields and the macros to the command wizard,
//     and key capture for "Keyboard break": while the editor shows, captured keys go to it, and
//     the manager's own OnCapturedKey is back afterwards. Refused while the manager records or
//     plays. context.forms shows the editor's and the wizard's forms (addProgramForms has
//     them).
//
//   editMacro(context, file, macroID, manager)
//     The same for the macro stored in that record: the manager's list's own macro when it has
//     it (so the list sees the change), else one read from the database.
#include <cstdint>

class ZTFile;

namespace qv {

struct AppContext;
class DialogForms;
class DialogService;
class MCMacro;
class MCManager;

bool editMacro(AppContext& context, MCMacro& macro, MCManager* manager);
bool editMacro(AppContext& context, ZTFile& file, uint32_t macroID, MCManager* manager);
// The same through the dialog service and the forms themselves (what a feature holds).
bool editMacro(DialogService& dialogs, DialogForms* forms, MCMacro& macro, MCManager* manager);
bool editMacro(DialogService& dialogs, DialogForms* forms, ZTFile& file, uint32_t macroID,
               MCManager* manager);

}  // namespace qv
