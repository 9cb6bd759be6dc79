#pragma once
// Deletion and the trash: Record > "&Delete" and "&Restore" (and the lists' delete and restore
// keys) on the active view's result; Set > "&Delete", "Restore &all" and "&Empty trash" through
// the tree, whose set deletions come back here without the dialog.

#include "dialogs/delrec/dlg_delrec.h"
#include "ui/commands/feature.h"

namespace qv {

class DelRecFeature : public DialogFeature<TdlgDelRec> {
  public:
    explicit DelRecFeature(FeatureHost& host);

  private:
    // Delete works on an ordinary set, restore on a trash set.
    void recordDeletion(bool restore);
};

}  // namespace qv
