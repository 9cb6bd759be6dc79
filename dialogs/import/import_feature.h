#pragma once
// Import: File > "&Import..." (the files chosen, one dialog each in turn), "Import &ODBC...",
// the tree's item and the open routine's text and dBASE files. The import goes to the active
// pair's database and set, else to the database selected in the tree.

#include <string>
#include <utility>

#include "dialogs/import/dlg_import.h"
#include "ui/commands/feature.h"

namespace qv {

// The import dialog's requests answered by the window (every import dialog of the window).
void connectImport(TdlgImport& dialog, FeatureHost& host);

class ImportFeature : public DialogFeature<TdlgImport> {
  public:
    explicit ImportFeature(FeatureHost& host);

    // The import dialog on one file.
    void importFile(const std::string& name);

  private:
    std::pair<ZTFile*, uint32_t> importTarget();
};

}  // namespace qv
