#pragma once
// The "&Macros" menu (between "&Bookmarks" and "&Window"): "&Play macro", "&Insert fields",
// suspend or resume, "&Keyboard break", record or stop, "&Edit macro"; the macro buttons after
// the toolbar's eight; the tray and the prompts (TdlgMacros over the manager the main window
// keeps while the "Macros" preference is on). The idle work pauses while the properties show,
// a recording runs or a macro plays.

#include "dialogs/macros/dlg_macros.h"
#include "ui/commands/feature.h"

namespace qv {

class MacrosFeature : public DialogFeature<TdlgMacros> {
  public:
    explicit MacrosFeature(FeatureHost& host);
    ~MacrosFeature() override;
    // The forms, and the windows beside them when the program makes some.
    void setForms(DialogForms* forms) override;

  private:
    void managerChanged(MCManager* manager);
    void addState(MenuStateInput& in);
    void menusUpdated();
    bool canWrite();

    std::string buttonsShown_;      // what the toolbar's macro buttons were made from
    DialogForms* forms_ = nullptr;  // the editor's and the command wizard's forms
};

}  // namespace qv
