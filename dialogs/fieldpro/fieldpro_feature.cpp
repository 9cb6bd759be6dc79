/*
 * Opens the field-properties dialog from a list view, a record view or the Field properties menu
 * item, each time after saving the current record, and runs its apply inside the host's refresh
 * batch. The constructor wires the dialog's callbacks, both view pairs' requests and the menu
 * handler; fromList and fromRecord each build a ZTResult for the dialog and refresh the menus once
 * it closes.
 */
#include "dialogs/fieldpro/fieldpro_feature.h"

#include "ui/list/zt_list_view_model.h"
#include "ui/record/zt_rec_view_model.h"
#include "ztdb/search/ztresult.h"

namespace qv {

FieldProFeature::FieldProFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()),
      functions_(host.dialogs(), &host.batchOwner().timers) {
    dialog_.OnApply = [this] { return apply(); };
    dialog_.insertFunction = [this](ZTFile* file, uint32_t setID, uint32_t recordID) {
        return functions_.execute(file, setID, 1, recordID);
    };
    // Both view pairs are wired; a pair whose list or record view model is null is skipped.
    for (int pair : {0, 1}) {
        if (TZTListViewModel* list = host_.listViewModel(pair))
            list->OnFieldProperties = [this, list] { fromList(*list); };
        if (TZTRecViewModel* rec = host_.recordViewModel(pair))
            rec->OnFieldProps = [this, rec](uint32_t, uint32_t setID, uint32_t fieldID) {
                fromRecord(rec->getFile(), setID, fieldID);
            };
    }
    host_.setHandler(MenuItem::MNFieldProperties, [this] {
        const MenuState state = host_.menuState();
        if (state.focus == FocusedView::list) {
            if (TZTListViewModel* list = host_.listViewModel(state.pair)) fromList(*list);
        } else if (state.focus == FocusedView::record) {
            // The record view's own path, which recomputes its current value afterwards.
            if (TZTRecViewModel* rec = host_.recordViewModel(state.pair))
                rec->menuDoFieldProperties();
        }
    });
    // Idle work pauses only while the dialog's form exists and is shown.
    host_.addIdlePause([this] { return dialog_.form() && dialog_.form()->isShown(); });
}

void FieldProFeature::setForms(DialogForms* forms) {
    DialogFeature::setForms(forms);
    functions_.setForms(forms);
}

void FieldProFeature::fromList(TZTListViewModel& list) {
    // A failed save of the current record keeps the dialog from opening.
    if (!list.isValid() || !host_.saveCurrentRecord()) return;
    ZTResult result;
    if (!list.getResult(&result)) return;
    (void)dialog_.execute(&result, list.getCurrentFieldID(), host_.activeRecordID());
    host_.updateMenus();
}

void FieldProFeature::fromRecord(ZTFile* file, uint32_t setID, uint32_t fieldID) {
    if (file == nullptr || fieldID == 0 || !host_.saveCurrentRecord()) return;
    ZTResult result;
    result.reset(file, false);
    // A zero setID leaves the result over the whole file.
    if (setID != 0) result.setQuery("", 0, setID, file->getNameLink(setID), false, nullptr);
    (void)dialog_.execute(&result, fieldID, host_.activeRecordID());
    host_.updateMenus();
}

bool FieldProFeature::apply() {
    // The refresh batch is opened before doApply and closed after it whatever doApply returns.
    ZTRefreshInfo* notice = host_.beginRefresh();
    const bool ok = dialog_.doApply(notice);
    host_.endRefresh();
    return ok;
}

}  // namespace qv
