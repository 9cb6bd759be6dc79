#pragma once
// Deletion and the trash: Record > "&Delete" and "&Restore" (and the lists' delete and restore
// keys) on the active view's result; Set > "&Delete", "Restore &all" and "&Empty trash" through
// the tree, whose set deletions come back here without the dialog; and the tree's membership
// check boxes when several records are selected in the active list.

#include "dialogs/delrec/dlg_delrec.h"
#include "ui/commands/feature.h"

namespace qv {

class DelRecFeature : public DialogFeature<TdlgDelRec> {
  public:
    explicit DelRecFeature(FeatureHost& host);

  private:
    // Delete works on an ordinary set, restore on a trash set.
    void recordDeletion(bool restore);
    // A check box of the tree (the set, and whether the current record is in it): with more
    // than one record marked in the active list, or all, the marked records leave the set for
    // its trash (member) or join it (not a member), as a job; records already so stay as they
    // are. False when the list has no such selection: the box is the current record's alone.
    bool changeSelectedMembership(uint32_t setID, bool member);
};

}  // namespace qv
