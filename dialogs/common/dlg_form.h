#pragma once
// The pattern every dialog follows. A dialog is three parts:
//   - its form's model (TfrmDlg<Name>Model, on TDlgFormModel): the state of the form's controls,
//     the checks, the apply, and the wizard frame's model it stands on; Qt-free, so that a test
//     drives it without a window;
//   - the thin form (TfrmDlg<Name>, beside its model in dialogs/<name>/), a window over that
//     model, shown modally through DialogForms;
//   - the component (Tdlg<Name>), which the main window owns: execute makes the form's model and
//     runs it, doApply performs it, and its events (OnApply and the dialog's own requests) are
//     the main window's handlers.
//
// The form's texts are the hidden list "mmStrings" of its layout ("frmDlg<Name>.ztr"), looked
// up by line; its captions are the layout's too. Shown lines have their backslash-n pairs
// expanded and go through the safe formatter (platform/message_format.h).
//
// The wizard's events: OK and Finished apply (callApply, or applyFinished for dialogs whose
// Finished applies directly); true closes the form with OK, false opens the first page in error
// and keeps it open. Apply applies; false opens the first page in error, true lets the dialog
// read itself again (applied). Cancel closes with Cancel.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/layout.h"
#include "platform/message_format.h"
#include "platform_qt/dialogs.h"
#include "ui/controls/zt_wizard_model.h"

class ZTRefreshInfo;

namespace qv {

// Modal results.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

class TDlgFormModel;

// Shows a dialog's form over its model, modally, until the model closes it; the modal result.
// The program's forms are registered by model type (dialogs/program_forms.cpp) and reach the
// windows through AppContext; a test gives a script.
class DialogForms {
  public:
    virtual ~DialogForms() = default;
    virtual int showModal(TDlgFormModel& form) = 0;

    // Windows a family shows beside its modal forms (a tray icon, hints), made by a maker the
    // program registers under the maker's type; null when it registered none (tests, a host
    // without windows).
    template <class Maker>
    void provide(Maker maker) {
        makers_[typeid(Maker)] = std::make_shared<Maker>(std::move(maker));
    }
    template <class Maker>
    const Maker* maker() const {
        auto it = makers_.find(typeid(Maker));
        return it == makers_.end() ? nullptr : static_cast<const Maker*>(it->second.get());
    }

  private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> makers_;
};

class TDlgFormModel {
  public:
    // formName: the form class ("TfrmDlgMaint"); layoutName: its layout ("frmDlgMaint.ztr"),
    // read from folder (the program folder when empty).
    TDlgFormModel(std::string formName, std::string layoutName, DialogService& dialogs,
                  const std::string& folder = {});
    virtual ~TDlgFormModel();
    TDlgFormModel(const TDlgFormModel&) = delete;
    TDlgFormModel& operator=(const TDlgFormModel&) = delete;

    const std::string& formName() const { return formName_; }
    const Layout& layout() const { return layout_; }
    // The line of "mmStrings" as stored (empty past its end).
    const std::string& line(size_t index) const { return layout_.line("mmStrings", index); }
    // A caption of the layout ("rbAllFiles.Caption"), escapes expanded.
    std::string caption(std::string_view name) const;
    TZTWizardModel& wizard() { return wizard_; }
    DialogService& dialogs() { return dialogs_; }

    // The owner component's OnApply; true when none is assigned.
    std::function<bool()> OnApply;
    bool callApply();
    // A message box of the text of messageLine and the caption of titleLine, both with their
    // escapes expanded, the text formatted with args; the button pressed.
    int showWarning(size_t titleLine, size_t messageLine, unsigned flags,
                    std::initializer_list<MessageArg> args = {});

    // The wizard's events (the frame raises them; a scripted test may call them).
    void wizardOK();
    void wizardFinished();
    void wizardApply();
    void wizardCancel();

    // Runs the form modally through forms (null: no window, the form is cancelled); the modal
    // result.
    int showModal(DialogForms* forms);
    bool isShown() const { return shown_; }
    int modalResult() const { return modalResult_; }
    // Ends a modal run with the result.
    void close(int result);
    // The form's window closes when the model asks (set by the window while it shows).
    std::function<void(int result)> onClose;
    // The form's controls are to show the model again.
    std::function<void()> changed;

  protected:
    // What Finished applies with: callApply unless the dialog applies directly.
    virtual bool applyFinished() { return callApply(); }
    // After a successful Apply.
    virtual void applied() {}
    void notify() {
        if (changed) changed();
    }

  private:
    std::string formName_;
    Layout layout_;
    DialogService& dialogs_;
    TZTWizardModel wizard_;
    bool shown_ = false;
    int modalResult_ = kModalNone;
};

// The part of a component that the dialogs whose apply writes under a refresh notice share:
// where its forms show, the form's model while it runs (execute makes it), and the main
// window's OnApply.
template <class Form>
class TDlgComponent {
  public:
    // folder: where the layouts are read (the program folder when empty).
    explicit TDlgComponent(DialogService& dialogs, const std::string& folder = {})
        : dialogs_(dialogs), folder_(folder) {}
    TDlgComponent(const TDlgComponent&) = delete;
    TDlgComponent& operator=(const TDlgComponent&) = delete;

    // The window that shows forms (null: none, the form is cancelled).
    void setForms(DialogForms* forms) { forms_ = forms; }
    // The form's apply (while it shows); false without one.
    bool doApply(ZTRefreshInfo* notice) { return form_ ? form_->doApply(notice) : false; }
    // The form while it exists.
    Form* form() const { return form_.get(); }

    // The main window's apply, which runs doApply (inside a refresh batch); the form takes
    // none set as applied.
    std::function<bool()> OnApply;

  protected:
    ~TDlgComponent() = default;

    DialogService& dialogs_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<Form> form_;
};

}  // namespace qv
