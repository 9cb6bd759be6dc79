// The dialogs' forms found by their model's type: each model is shown by the form registered for
// its own type, never by one written for another; a model without a form stops the program; and
// the program's list has a form for every dialog that shows one.
#include <gtest/gtest.h>

#include <QDialog>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dialogs/backup/dlg_backup.h"
#include "dialogs/delrec/dlg_delrec.h"
#include "dialogs/export/dlg_export.h"
#include "dialogs/filepro/dlg_filepro.h"
#include "dialogs/functions/dlg_functions.h"
#include "dialogs/import/dlg_import.h"
#include "dialogs/maint/dlg_maint.h"
#include "dialogs/prefs/dlg_prefs.h"
#include "dialogs/program_forms.h"
#include "dialogs/setpro/dlg_setpro.h"
#include "support/qt/scripted_dialogs.h"
#include "support/recording_starter.h"

namespace qv {
namespace {

struct PlainModel : TDlgFormModel {
    explicit PlainModel(DialogService& dialogs, std::string name = "TfrmPlain")
        : TDlgFormModel(std::move(name), "frmPlain.ztr", dialogs, "/nonexistent/") {}
};
struct DerivedModel : PlainModel {
    explicit DerivedModel(DialogService& dialogs) : PlainModel(dialogs, "TfrmDerived") {}
};
struct OtherModel : TDlgFormModel {
    explicit OtherModel(DialogService& dialogs)
        : TDlgFormModel("TfrmOther", "frmOther.ztr", dialogs, "/nonexistent/") {}
};

// A form that closes with its result as soon as it runs, saying which maker made it.
class ClosingDialog : public QDialog {
  public:
    ClosingDialog(QWidget* parent, int result) : QDialog(parent), result_(result) {}
    int exec() override { return result_; }

  private:
    int result_;
};

struct FormsTest : testing::Test {
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    RecordingStarter starter;
    Launcher help{starter, "/nonexistent/"};
    QWidget window;
    QtDialogForms forms{&help, &window};
    std::vector<std::string> made;  // "<form>:<model's form name>"

    template <class Model>
    void addRecording(const char* name, int result) {
        forms.add<Model>([this, name, result](Model& model, QWidget* parent, Launcher* launcher) {
            EXPECT_EQ(parent, &window);
            EXPECT_EQ(launcher, &help);
            EXPECT_EQ(forms.current(), nullptr);
            made.push_back(std::string(name) + ":" + model.formName());
            return std::make_unique<ClosingDialog>(parent, result);
        });
    }
};

TEST_F(FormsTest, EachModelIsShownByTheFormOfItsOwnType) {
    addRecording<PlainModel>("plain", QDialog::Accepted);
    addRecording<OtherModel>("other", QDialog::Rejected);
    PlainModel plain(dialogs);
    OtherModel other(dialogs);
    EXPECT_EQ(plain.showModal(&forms), kModalOk);
    EXPECT_EQ(other.showModal(&forms), kModalCancel);
    // A derived model is shown by its own form once one is registered for it, and the base
    // type's form stays with the base type.
    DerivedModel derived(dialogs);
    addRecording<DerivedModel>("derived", QDialog::Accepted);
    EXPECT_EQ(derived.showModal(&forms), kModalOk);
    EXPECT_EQ(plain.showModal(&forms), kModalOk);
    EXPECT_EQ(made, (std::vector<std::string>{"plain:TfrmPlain", "other:TfrmOther",
                                              "derived:TfrmDerived", "plain:TfrmPlain"}));
    EXPECT_EQ(forms.current(), nullptr);
}

// Cancelling an unknown form would hide the fault as the user's choice: the program stops.
TEST_F(FormsTest, AModelWithoutItsOwnFormStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    addRecording<PlainModel>("plain", QDialog::Accepted);
    OtherModel other(dialogs);
    EXPECT_DEATH(forms.showModal(other), "no form is registered for the dialog model TfrmOther");
    // The base type's form is not taken for a derived model.
    DerivedModel derived(dialogs);
    EXPECT_DEATH(forms.showModal(derived), "TfrmDerived");
    EXPECT_TRUE(made.empty());
}

// The form model type a dialog component shows.
template <class Component>
using FormOf =
    std::remove_cvref_t<std::remove_pointer_t<decltype(std::declval<Component&>().form())>>;

template <class... Components>
std::vector<std::string> componentsWithoutForm(const QtDialogForms& forms) {
    std::vector<std::string> missing;
    ((forms.has<FormOf<Components>>() ? void() : missing.push_back(typeid(Components).name())),
     ...);
    return missing;
}

// Every dialog component that shows a form (the count and the ODBC source chooser show none).
TEST(ProgramFormsTest, EveryDialogComponentHasItsForm) {
    QtDialogForms forms(nullptr);
    EXPECT_FALSE(forms.has<TfrmDlgMaintModel>());
    addProgramForms(forms);
    EXPECT_EQ((componentsWithoutForm<TdlgMaint, TdlgDelRec, TdlgBackup, TdlgFilePro, TdlgSetPro,
                                     TdlgPrefs, TdlgImport, TdlgExport, TdlgFunctions>(forms)),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace qv
