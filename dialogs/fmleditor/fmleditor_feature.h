#pragma once
// Replace values: Edit > "&Replace values..." and the list's popup item open the formula editor
// over the focused list's result, its current field and the active record, once the record
// being edited is saved. The idle work pauses while the editor shows.
//
// The editor's f(x) button asks OnInsertFunction of the dialog (the functions dialog); without
// one it inserts nothing.

#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "ui/commands/feature.h"

namespace qv {

class FmlEditorFeature : public DialogFeature<TdlgFmlEditor> {
  public:
    explicit FmlEditorFeature(FeatureHost& host);

  private:
    void replaceValues();
};

}  // namespace qv
