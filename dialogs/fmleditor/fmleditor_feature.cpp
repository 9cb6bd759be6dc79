#include "dialogs/fmleditor/fmleditor_feature.h"

#include "platform/ansi_text.h"
#include "ui/list/zt_list_view_model.h"

namespace qv {

FmlEditorFeature::FmlEditorFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()),
      functions_(host.dialogs(), &host.batchOwner().timers) {
    dialog_.OnInsertFunction = [this](ZTFile* file, uint32_t setID, int kind, uint32_t recordID) {
        return functions_.execute(file, setID, uint32_t(kind), recordID);
    };
    // The job writes with notices of its own: no refresh batch around the apply.
    dialog_.OnApply = [this] { return dialog_.doApply(nullptr); };
    dialog_.OnGetCurStr = [this] {
        TZTListViewModel* list = host_.listViewModel(host_.activePair());
        return list && list->isValid() ? ansiToUtf8(list->getCurrentVal()) : std::string();
    };
    for (int pair : {0, 1})
        if (TZTListViewModel* list = host_.listViewModel(pair))
            list->OnReplaceValues = [this] { (void)host_.execute(MenuItem::MNReplaceValues); };
    host_.setHandler(MenuItem::MNReplaceValues, [this] { replaceValues(); });
    host_.addIdlePause([this] { return dialog_.form() && dialog_.form()->isShown(); });
}

void FmlEditorFeature::setForms(DialogForms* forms) {
    DialogFeature::setForms(forms);
    functions_.setForms(forms);
}

void FmlEditorFeature::replaceValues() {
    // The editor reads the records as stored: the one being edited goes first.
    if (!host_.saveCurrentRecord()) return;
    TZTListViewModel* list = host_.listViewModel(host_.activePair());
    if (!list || !list->isValid()) return;
    ZTResult result;
    host_.listResult(&result);
    if (!result.isValid()) return;
    // With every row marked the view names no active record: the list's current row stands
    // for it, so that Insert function shows live values.
    uint32_t recordID = host_.activeRecordID();
    if (recordID == 0) recordID = list->getCurrentRecordID();
    (void)dialog_.execute(&result, list->getCurrentFieldID(), recordID);
    host_.updateMenus();
}

}  // namespace qv
