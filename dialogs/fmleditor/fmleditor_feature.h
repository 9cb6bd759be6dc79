#pragma once
// Replace values: Edit > "&Replace values..." and the list's popup item open the formula editor
// over the focused list's result, its current field and the active record, once the record
// being edited is saved. The idle work pauses while the editor shows.
//
// The editor's f(x) button opens Insert function (dialogs/functions/) over the editor's database,
// set and record, and inserts the call chosen.

#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "dialogs/functions/dlg_functions.h"
#include "ui/commands/feature.h"

namespace qv {

class FmlEditorFeature : public DialogFeature<TdlgFmlEditor> {
  public:
    explicit FmlEditorFeature(FeatureHost& host);
    void setForms(DialogForms* forms) override;

  private:
    void replaceValues();

    TdlgFunctions functions_;
};

}  // namespace qv
