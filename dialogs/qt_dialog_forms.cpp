#include "dialogs/qt_dialog_forms.h"

#include <QDialog>

#include "dialogs/backup/frm_dlg_backup.h"
#include "dialogs/delrec/frm_dlg_delrec.h"
#include "dialogs/export/frm_dlg_export.h"
#include "dialogs/filepro/frm_dlg_filepro.h"
#include "dialogs/import/frm_dlg_import.h"
#include "dialogs/maint/frm_dlg_maint.h"
#include "dialogs/prefs/frm_dlg_prefs.h"
#include "dialogs/setpro/frm_dlg_setpro.h"

namespace qv {

QtDialogForms::QtDialogForms(QWidget* parent, Launcher* launcher)
    : parent_(parent), launcher_(launcher) {
    add("TfrmDlgMaint", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgMaint(static_cast<TfrmDlgMaintModel&>(model), launcher, parent));
    });
    add("TfrmDlgBackup", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgBackup(static_cast<TfrmDlgBackupModel&>(model), launcher, parent));
    });
    add("TfrmDlgSetPro", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgSetPro(static_cast<TfrmDlgSetProModel&>(model), launcher, parent));
    });
    add("TfrmDlgFilePro", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgFilePro(static_cast<TfrmDlgFileProModel&>(model), launcher, parent));
    });
    add("TfrmDlgPrefs", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgPrefs(static_cast<TfrmDlgPrefsModel&>(model), launcher, parent));
    });
    add("TfrmDlgDelRec", [](TDlgFormModel& model, QWidget* parent, Launcher*) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgDelRec(static_cast<TfrmDlgDelRecModel&>(model), parent));
    });
    add("TfrmDlgExport", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgExport(static_cast<TfrmDlgExportModel&>(model), launcher, parent));
    });
    add("TfrmDlgImport", [](TDlgFormModel& model, QWidget* parent, Launcher* launcher) {
        return std::unique_ptr<QDialog>(
            new TfrmDlgImport(static_cast<TfrmDlgImportModel&>(model), launcher, parent));
    });
}

int QtDialogForms::showModal(TDlgFormModel& form) {
    auto maker = makers_.find(form.formName());
    if (maker == makers_.end()) return kModalCancel;
    std::unique_ptr<QDialog> dialog = maker->second(form, parent_, launcher_);
    QDialog* outer = current_;
    current_ = dialog.get();
    const int result = dialog->exec();
    current_ = outer;
    return result == QDialog::Accepted ? kModalOk : kModalCancel;
}

}  // namespace qv
