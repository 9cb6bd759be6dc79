/*
 * Wires TdlgMacros to the host. Its callbacks reach the host for records, fields, results, files
 * and write access. The Macros menu rows, mirrored submenus, toolbar buttons and idle pause follow
 * the manager the host hands over. The constructor registers every hook and hides the Macros row,
 * and managerChanged resets the dialog onto a new manager, showing the row only while there is
 * one. On each menu pass addState fills the macro flags, and menusUpdated sets the captions and,
 * when they changed, the toolbar's extra buttons.
 */
#include "dialogs/macros/macros_feature.h"

#include "dialogs/mceditor/mc_edit_macro.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"

namespace qv {

MacrosFeature::MacrosFeature(FeatureHost& host) : DialogFeature(host, host.dialogs()) {
    // Apply runs between beginRefresh and endRefresh, so the dialog's changes go out in one
    // refresh notice; the result is doApply's.
    dialog_.OnApply = [this] {
        ZTRefreshInfo* notice = host_.beginRefresh();
        const bool ok = dialog_.doApply(notice);
        host_.endRefresh();
        return ok;
    };
    // What was typed is written, and the manager told the record the macro starts from.
    dialog_.OnSaveCurrentRecord = [this] {
        if (!host_.saveCurrentRecord()) return false;
        if (MCManager* m = dialog_.manager())
            m->setCurrentRecordID(host_.activeDatabase(), host_.activeSetID(),
                                  host_.activeRecordID());
        return true;
    };
    // The value index is always 0, and the field is the active type.
    dialog_.OnGetCurrentFieldID = [this](uint32_t* valueIndex) {
        if (valueIndex) *valueIndex = 0;
        return host_.activeTypeID();
    };
    dialog_.OnGetZTResult = [this](std::vector<uint32_t>* records) {
        if (!records) return;
        ZTResult result;
        host_.listResult(&result);
        *records = macroRunRecords(result);
        // When the list result gives no records, the active record alone is used, unless its ID is
        // 0, which leaves the list empty.
        if (records->empty() && host_.activeRecordID() != 0)
            records->push_back(host_.activeRecordID());
    };
    // Edit: the record's typing written first, then the text editor over the macro; the menus
    // show the new text's macro once its OK stored it.
    dialog_.OnEditMacro = [this](ZTFile& file, uint32_t macroID) {
        if (!host_.saveCurrentRecord()) return false;
        const bool stored = editMacro(host_.dialogs(), forms_, file, macroID, dialog_.manager());
        if (stored) host_.updateMenus();
        return stored;
    };
    dialog_.OnOpenFile = [this](const std::string& path) { return host_.openDatabase(path); };
    dialog_.OnCanWrite = [this] { return canWrite(); };
    dialog_.OnStateChanged = [this] { host_.updateMenus(); };

    // Toggles: resumes when paused, and otherwise (including with no manager) asks for a pause.
    host_.setHandler(MenuItem::MNSuspendMacro, [this] {
        MCManager* m = dialog_.manager();
        if (m && m->isPause())
            dialog_.miResumeRecordingClick();
        else
            dialog_.miPauseRecordingClick();
    });
    host_.setHandler(MenuItem::MNKeyboardBreak, [this] { dialog_.miKeyboardBreakClick(); });
    host_.setHandler(MenuItem::MNRecordMacro, [this] {
        MCManager* m = dialog_.manager();
        if (m && m->isRecording())
            dialog_.miStopClick();
        else
            dialog_.miRecordClick();
    });
    host_.mirrorMenu(MenuItem::MNPlayMacro, dialog_.playMenu(), {}, {});
    host_.mirrorMenu(MenuItem::MNInsertFields, dialog_.insertMenu(), {}, {});
    host_.mirrorMenu(MenuItem::MNEditMacro, dialog_.editMenu(), {}, {});
    host_.onMenuState([this](MenuStateInput& in) { addState(in); });
    host_.onMenusUpdated([this](const MenuState&) { menusUpdated(); });
    // Idle work waits while the properties show, or while a manager records or plays.
    host_.addIdlePause([this] {
        const MCManager* m = dialog_.manager();
        return dialog_.isVisible() || (m && (m->recordingMacro() || m->isPlaying()));
    });
    // The row stays hidden until onMacroManager hands over a non-null manager.
    host_.setRowVisible(MenuItem::MNMacros, false);
    host_.onMacroManager([this](MCManager* manager) { managerChanged(manager); });
}

MacrosFeature::~MacrosFeature() {
    // The dialog lets go of the manager before the feature goes.
    dialog_.reset(nullptr);
}

void MacrosFeature::setForms(DialogForms* forms) {
    forms_ = forms;
    dialog_.setForms(forms);
    // With no forms or no registered maker, the dialog gets null windows.
    const MacroWindowsMaker* make = forms ? forms->maker<MacroWindowsMaker>() : nullptr;
    dialog_.setWindows(make ? (*make)() : nullptr);
}

void MacrosFeature::managerChanged(MCManager* manager) {
    dialog_.reset(manager);
    host_.setRowVisible(MenuItem::MNMacros, manager != nullptr);
    host_.updateMenus();
}

bool MacrosFeature::canWrite() {
    ZTFile* file = host_.activeDatabase();
    // Writing needs an open database, a writable database menu state and the macros access bit.
    return file && host_.databaseMenuState().writable &&
           (file->getAccess() & access_bit::kMacros) != 0;
}

void MacrosFeature::addState(MenuStateInput& in) {
    MenuMacros& m = in.macros;
    const MCManager* manager = dialog_.manager();
    m.on = manager != nullptr;
    // With no database every flag counts as set.
    m.access = !in.hasFile || (in.access & access_bit::kMacros) != 0;
    // Without a manager, only on and access are set here.
    if (!manager) return;
    dialog_.fillMenus({.hasFile = in.hasFile, .access = m.access});
    m.dialogOpen = dialog_.isVisible();
    m.recording = manager->isRecording();
    m.paused = manager->isPause();
    m.hasMacros = dialog_.hasMacros();
    m.offered = dialog_.hasOffered();
    m.hasFields = dialog_.hasFields();
}

void MacrosFeature::menusUpdated() {
    // With no manager the extra buttons are cleared once. The remembered string is emptied so that
    // a later manager's buttons are set again.
    if (!dialog_.manager()) {
        if (!buttonsShown_.empty()) host_.toolbarModel().setExtraButtons({});
        buttonsShown_.clear();
        return;
    }
    host_.setRowCaption(MenuItem::MNSuspendMacro, dialog_.pauseCaption());
    host_.setRowCaption(MenuItem::MNRecordMacro, dialog_.recordCaption());
    // The buttons are made again only when what they show changed.
    std::vector<ZTExtraButton> buttons = dialog_.buttons();
    // Buttons are disabled while the properties show or a recording runs.
    const bool enabled = !dialog_.isVisible() && !dialog_.manager()->isRecording();
    std::string shown;
    for (ZTExtraButton& b : buttons) {
        b.enabled = enabled;
        // Each button adds its caption, hint, image and a + or - for enabled, with separators.
        // Starting a recording turns every + into -, so the string differs and the buttons are
        // rebuilt.
        shown += b.caption + '\x1f' + b.hint + '\x1f' + b.image + (enabled ? "+" : "-") + '\x1e';
    }
    if (shown != buttonsShown_) {
        buttonsShown_ = shown;
        host_.toolbarModel().setExtraButtons(std::move(buttons));
    }
}

}  // namespace qv
