#pragma once
// File > "&Export..." on the active view's result, and the tree's item on its selected set,
// whole: the export wizard.

#include "dialogs/export/dlg_export.h"
#include "ui/commands/feature.h"

namespace qv {

class ExportFeature : public DialogFeature<TdlgExport> {
  public:
    explicit ExportFeature(FeatureHost& host);
};

}  // namespace qv
