/*
 * Connects record and set deletion to the TdlgDelRec dialog and the tree. Deleting or restoring a
 * set goes to the tree. Delete and Restore of records open the dialog in trash mode on the active
 * result. A membership change on a selection of two or more rows runs silently on the list's
 * result, and idle work pauses while the dialog's form shows.
 */
#include "dialogs/delrec/delrec_feature.h"

#include "ui/list/zt_list_view_model.h"
#include "ui/tree/zt_tree_model.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"

namespace qv {

DelRecFeature::DelRecFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()) {
    if (TZTTreeViewModel* tree = host_.treeModel()) {
        // deleteSet; the records to the trash (else out of every set); the set is a trash set.
        tree->OnDelSet = [this](ZTResult* result, bool deleteSet, bool toTrash, bool isTrash) {
            (void)dialog_.execute(result, {.noDialog = true,
                                           .mode = toTrash ? drTrash : drDetach,
                                           .deleteSet = deleteSet,
                                           .isTrash = isTrash});
        };
        // The window's own handler toggles the current record; a selection comes here first.
        tree->OnChangeMbrStatCurRec = [this, single = tree->OnChangeMbrStatCurRec](uint32_t setID,
                                                                                   bool member) {
            if (!changeSelectedMembership(setID, member) && single) single(setID, member);
        };
    }
    for (int pair : {0, 1})
        if (TZTListViewModel* list = host_.listViewModel(pair)) {
            // The list's keys go through the menu rows, so they reach recordDeletion like the menu
            // does.
            list->OnRecordDelete = [this] { (void)host_.execute(MenuItem::MNDelete); };
            list->OnRecordRestore = [this] { (void)host_.execute(MenuItem::MNRestore); };
        }
    host_.setHandler(MenuItem::MNDelete, [this] { recordDeletion(false); });
    host_.setHandler(MenuItem::MNRestore, [this] { recordDeletion(true); });
    host_.setHandler(MenuItem::MNDeleteSet, [this] {
        if (TZTTreeViewModel* tree = host_.treeModel()) tree->deleteCurrentSet();
    });
    host_.setHandler(MenuItem::MNRestoreSet, [this] {
        if (TZTTreeViewModel* tree = host_.treeModel()) tree->restoreAll();
    });
    host_.setHandler(MenuItem::MNEmptyTrash, [this] {
        if (TZTTreeViewModel* tree = host_.treeModel()) tree->emptyTrash();
    });
    host_.addIdlePause([this] { return dialog_.form().isShown(); });
}

void DelRecFeature::recordDeletion(bool restore) {
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID();
    if (!database || setID == 0) return;
    const bool isTrash = database->isTrashSet(setID);
    // Delete acts only outside a trash set and Restore only inside one.
    if (restore != isTrash) return;
    ZTResult result;
    host_.activeResult(&result);
    (void)dialog_.execute(&result, {.mode = drTrash, .isTrash = isTrash});
}

bool DelRecFeature::changeSelectedMembership(uint32_t setID, bool member) {
    ZTResult result;
    host_.listResult(&result);
    // Declines unless the result is valid and is a selection: all marked, or two marks or more;
    // the single-record handler then acts instead.
    if (!result.isValid() || (!result.isAllMarked() && result.getMarkCount() < 2)) return false;
    // The list's records as stored: what was typed in the record view is written first, and
    // a write that failed (the user was told) leaves everything as it was.
    if (!host_.saveCurrentRecord()) return true;
    ZTFile* database = result.getFile();
    // These sets are refused, but true is still returned so that the single-record handler does
    // not change the current record either.
    if (setID == 0 || database->isTrashSet(setID) || !database->isUsable() ||
        database->isReadOnly())
        return true;
    // Joining passes the set as sourceSet and leaving passes it as targetSet, both limited to the
    // selection and run without the dialog.
    if (member)
        (void)dialog_.execute(
            &result,
            {.noDialog = true, .mode = drTrash, .sourceSet = setID, .selectionOnly = true});
    else
        (void)dialog_.execute(
            &result, {.noDialog = true, .mode = drNone, .targetSet = setID, .selectionOnly = true});
    return true;
}

}  // namespace qv
