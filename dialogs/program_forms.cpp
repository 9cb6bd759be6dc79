/*
 * Registers, for each dialog model, a factory that builds its Qt window on demand. Most pairs go
 * through addWindow. The printer window also needs the application context, so it gets its own
 * factory, registered only when a context is given. The macro windows are added by
 * addMacroWindows.
 */
#include "dialogs/program_forms.h"

#include <QDialog>

#include "dialogs/backup/frm_dlg_backup.h"
#include "dialogs/delrec/frm_dlg_delrec.h"
#include "dialogs/export/frm_dlg_export.h"
#include "dialogs/fieldpro/frm_dlg_fieldpro.h"
#include "dialogs/filepro/frm_dlg_filepro.h"
#include "dialogs/fmleditor/frm_dlg_fmleditor.h"
#include "dialogs/functions/frm_dlg_functions.h"
#include "dialogs/import/frm_dlg_import.h"
#include "dialogs/labels/frm_label_form.h"
#include "dialogs/macros/frm_dlg_macros.h"
#include "dialogs/macros/macro_desk.h"
#include "dialogs/maint/frm_dlg_maint.h"
#include "dialogs/mceditor/frm_dlg_mceditor.h"
#include "dialogs/mceditor/frm_dlg_mcprop.h"
#include "dialogs/prefs/frm_dlg_prefs.h"
#include "dialogs/printer/frm_dlg_printer.h"
#include "dialogs/setpro/frm_dlg_setpro.h"

namespace qv {

namespace {

// Window over Model, with the Help launcher where its form has a Help button.
template <class Model, class Window>
void addWindow(QtDialogForms& forms) {
    forms.add<Model>([](Model& model, QWidget* parent, Launcher* launcher) {
        std::unique_ptr<QDialog> window;
        // Chosen at compile time: a window whose constructor takes a launcher gets it; any other
        // is built from model and parent, and the launcher goes unused.
        if constexpr (std::is_constructible_v<Window, Model&, Launcher*, QWidget*>)
            window = std::make_unique<Window>(model, launcher, parent);
        else
            window = std::make_unique<Window>(model, parent);
        // Returned as a QDialog pointer, so each Window type must derive from QDialog.
        return window;
    });
}

}  // namespace

void addProgramForms(QtDialogForms& forms, AppContext* context) {
    addWindow<TfrmDlgMaintModel, TfrmDlgMaint>(forms);
    addWindow<TfrmDlgBackupModel, TfrmDlgBackup>(forms);
    addWindow<TfrmDlgSetProModel, TfrmDlgSetPro>(forms);
    addWindow<TfrmDlgFieldProModel, TfrmDlgFieldPro>(forms);
    addWindow<TfrmDlgFileProModel, TfrmDlgFilePro>(forms);
    addWindow<TfrmDlgPrefsModel, TfrmDlgPrefs>(forms);
    addWindow<TfrmDlgDelRecModel, TfrmDlgDelRec>(forms);
    addWindow<TfrmDlgExportModel, TfrmDlgExport>(forms);
    addWindow<TfrmDlgImportModel, TfrmDlgImport>(forms);
    addWindow<TZTLabelFormModel, TZTLabelForm>(forms);
    addWindow<TfrmDlgFunctionsModel, TfrmDlgFunctions>(forms);
    addWindow<TfrmDlgFmlEditorModel, TfrmDlgFmlEditor>(forms);
    // Without a context, no printer window factory is registered.
    if (context != nullptr)
        forms.add<TfrmDlgPrinterModel>(
            [context](TfrmDlgPrinterModel& model, QWidget* parent, Launcher* launcher) {
                // The context is captured as a pointer and dereferenced whenever a window is
                // built, so it must outlive the registry's use of this factory.
                return std::make_unique<TfrmDlgPrinter>(model, *context, launcher, parent);
            });
    addWindow<TfrmDlgMCEditorModel, TfrmDlgMCEditor>(forms);
    addWindow<TfrmDlgMCPropModel, TfrmDlgMCProp>(forms);
    addWindow<TfrmDlgMacrosModel, TfrmDlgMacros>(forms);
    addMacroWindows(forms);
}

}  // namespace qv
