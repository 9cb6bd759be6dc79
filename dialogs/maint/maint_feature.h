#pragma once
// File > "&Maintenance..." and the tree's item: the maintenance dialog on the current database
// (the active pair's, else the tree's selected one) or on every open database; and the file
// checker's request to maintain a database without the dialog.

#include "dialogs/maint/dlg_maint.h"
#include "ui/commands/feature.h"

namespace qv {

class MaintFeature : public DialogFeature<TdlgMaint> {
  public:
    explicit MaintFeature(FeatureHost& host);

  private:
    void requestFiles(std::vector<std::string>* names, bool all);
};

}  // namespace qv
