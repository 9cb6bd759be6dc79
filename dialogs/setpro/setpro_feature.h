#pragma once
// A new set and the properties of one: Set > "&Create..." in the tree's selected database (the
// set made is selected once every view knows it), Set > "&Properties..." on the active set, the
// tree's new-set and properties items and the set renames typed in the tree. Every apply runs
// inside a refresh batch.

#include "dialogs/setpro/dlg_setpro.h"
#include "ui/commands/feature.h"

namespace qv {

class SetProFeature : public DialogFeature<TdlgSetPro> {
  public:
    explicit SetProFeature(FeatureHost& host);

  private:
    bool apply();
};

}  // namespace qv
