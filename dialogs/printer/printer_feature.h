#pragma once
// File > "&Print..." (Ctrl+P) on the active view's result, the tree's and the list's Print
// items, the toolbar's Print button and the message 0x8085 they post: the print dialog.

#include "dialogs/printer/dlg_printer.h"
#include "ui/commands/feature.h"

namespace qv {

class PrinterFeature : public DialogFeature<TdlgPrinter> {
  public:
    explicit PrinterFeature(FeatureHost& host);

  private:
    // The item is done first; the print runs from the message (0x8085).
    void postPrint();
};

}  // namespace qv
