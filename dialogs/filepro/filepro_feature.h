#pragma once
// A new database and the properties of one: File > "&New database..." (the new database opens
// in the tree), File > "P&roperties..." on the active database, the tree's properties item and
// the database renames typed in the tree. Every apply runs inside a refresh batch.

#include "dialogs/filepro/dlg_filepro.h"
#include "ui/commands/feature.h"

namespace qv {

class FileProFeature : public DialogFeature<TdlgFilePro> {
  public:
    explicit FileProFeature(FeatureHost& host);
};

}  // namespace qv
