#pragma once
// The program's dialog windows: each form model (dialogs/<name>/) shown modally as the Qt form
// registered for the model's own type. Showing a model whose type has no form is a programming
// error: the program stops with a message rather than pass it off as the user's Cancel.

#include <QWidget>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "platform/launcher.h"

class QDialog;

namespace qv {

class QtDialogForms : public DialogForms {
  public:
    // launcher: the forms' Help; parent: the window they are modal to (may be null).
    explicit QtDialogForms(Launcher* launcher, QWidget* parent = nullptr)
        : parent_(parent), launcher_(launcher) {}

    // The window the forms are modal to from now on; the program's is made after its forms.
    void setParent(QWidget* parent) { parent_ = parent; }
    int showModal(TDlgFormModel& form) override;
    // The form being shown and its model, null between forms.
    QDialog* current() const { return current_; }
    TDlgFormModel* currentModel() const { return currentModel_; }
    // The model types that have a form (a test opens each).
    std::vector<std::type_index> registered() const;

    template <class Model>
    using Maker = std::function<std::unique_ptr<QDialog>(Model&, QWidget* parent, Launcher*)>;

    // The form of the models of exactly type Model: a model of a type derived from it needs
    // its own, so that no form is handed a model it was not written for.
    template <class Model>
    void add(Maker<Model> make) {
        static_assert(std::is_base_of_v<TDlgFormModel, Model>);
        makers_[typeid(Model)] = [make = std::move(make)](TDlgFormModel& form, QWidget* parent,
                                                          Launcher* launcher) {
            // Found by the model's exact type, so the model is a Model.
            return make(static_cast<Model&>(form), parent, launcher);
        };
    }
    template <class Model>
    bool has() const {
        return makers_.count(typeid(Model)) != 0;
    }

  private:
    using AnyMaker = std::function<std::unique_ptr<QDialog>(TDlgFormModel&, QWidget*, Launcher*)>;

    QWidget* parent_;
    Launcher* launcher_;
    std::unordered_map<std::type_index, AnyMaker> makers_;
    QDialog* current_ = nullptr;
    TDlgFormModel* currentModel_ = nullptr;
};

}  // namespace qv
