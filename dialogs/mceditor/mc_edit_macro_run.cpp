// The editor's run over a macro, without the program's services: what the macro dialog's feature
// calls with the dialog service and forms it holds.
#include <algorithm>
#include <memory>

#include "dialogs/mceditor/dlg_mceditor.h"
#include "dialogs/mceditor/mc_edit_macro.h"
#include "macros/mc_manager.h"

namespace qv {

// Runs the macro editor over macro and returns whether the dialog stored it. With a manager, the
// editor is offered every field name and every macro name, each macro name only once even when
// several macros share it. While the dialog is open, keys the manager captures are sent to it.
bool editMacro(DialogService& dialogs, DialogForms* forms, MCMacro& macro, MCManager* manager) {
    MCEditorSource source;
    if (manager) {
        // The macro being recorded or played may not change under the engine.
        if (manager->isRecording() || manager->isPlaying()) return false;
        MCFieldList* fields = manager->getMCFieldList();
        for (int i = 0; fields && i < fields->getCount(); ++i)
            if (MCField* field = fields->getItem(i)) source.fields.push_back(field->getName());
        MCMacroList* macros = manager->getMCMacrosList();
        // Duplicate names are dropped by a linear search, so the list keeps the order in which
        // each name first appears.
        for (int i = 0; macros && i < macros->getCount(); ++i) {
            const std::string& name = macros->getItem(i)->getName();
            if (std::find(source.macros.begin(), source.macros.end(), name) == source.macros.end())
                source.macros.push_back(name);
        }
        source.getKey = [manager] { manager->getKey(); };
    }
    TdlgMCEditor dlg(dialogs);
    dlg.setForms(forms);
    std::function<void(const MCCapturedKey&)> before;
    if (manager) {
        // The manager's own key handler is saved here and put back after execute, so the dialog
        // receives captured keys only while it runs.
        before = manager->OnCapturedKey;
        manager->OnCapturedKey = [&dlg](const MCCapturedKey& key) { dlg.transfertKey(key.text); };
    }
    const bool stored = dlg.execute(&macro, source);
    if (manager) {
        manager->OnCapturedKey = before;
        // Only a stored macro makes the manager grab its hot keys again; a cancelled edit leaves
        // them as they were.
        if (stored) manager->regrabHotKeys();
    }
    return stored;
}

// Looks for the macro whose record is macroID. It searches the manager's loaded list when the
// manager holds this very file, and otherwise a list read from file. Returns false when no macro
// has that ID.
bool editMacro(DialogService& dialogs, DialogForms* forms, ZTFile& file, uint32_t macroID,
               MCManager* manager) {
    if (manager && manager->getFile() == &file) {
        MCMacroList* list = manager->getMCMacrosList();
        for (int i = 0; list && i < list->getCount(); ++i)
            if (list->getItem(i)->getRecordID() == macroID)
                return editMacro(dialogs, forms, *list->getItem(i), manager);
    }
    // A fresh list over file, used when the manager holds another file or none.
    MCMacroList list(&file);
    for (int i = 0; i < list.getCount(); ++i)
        if (list.getItem(i)->getRecordID() == macroID)
            return editMacro(dialogs, forms, *list.getItem(i), manager);
    return false;
}

}  // namespace qv
