/*
 * Connects printing to the host. The Print command saves the current record, takes the active
 * view's result and opens the print dialog with the matching source. The tree's and lists' Print
 * callbacks only post a print message to the window, so the print runs after the item's own
 * handling. Idle work pauses while the dialog is visible.
 */
#include "dialogs/printer/printer_feature.h"

#include "platform_qt/message.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/tree/zt_tree_model.h"

namespace qv {

PrinterFeature::PrinterFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs(), host.store(), host.printers()) {
    // dlgPrinterApply: the job needs no refresh batch.
    dialog_.OnApply = [this] { return dialog_.doApply(); };
    host_.setHandler(MenuItem::MNPrint, [this] {
        // What was typed is printed too; a write that failed stops here.
        if (!host_.saveCurrentRecord()) return;
        ZTResult result;
        const ResultSource from = host_.activeResult(&result);
        // A tree result prints as psTree, a record result as psRecord, and any other as psList.
        const ePrinterSource source = from == ResultSource::tree     ? psTree
                                      : from == ResultSource::record ? psRecord
                                                                     : psList;
        (void)dialog_.execute(&result, source);
    });
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnPrint = [this](TZTTreeViewModel*) { postPrint(); };
    // Each of the two list view models that exists gets the same callback.
    for (int pair = 0; pair < 2; ++pair)
        if (TZTListViewModel* list = host_.listViewModel(pair))
            list->OnPrint = [this] { postPrint(); };
    host_.addIdlePause([this] { return dialog_.isVisible(); });
}

void PrinterFeature::postPrint() {
    const TZTBatchOwner owner = host_.batchOwner();
    // Posted rather than called, so the print is handled later from the window's message queue.
    owner.pump.post(owner.window, Message{kMsgPrint, 0, 0, {}});
}

}  // namespace qv
