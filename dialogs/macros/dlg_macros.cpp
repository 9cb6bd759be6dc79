/*
 * Implements the macro properties dialog's model and the TdlgMacros component around it.
 * TdlgMacros attaches to an MCManager through reset, which installs its callback and handlers and
 * detaches a previous manager; the manager's questions arrive in ztCallback, which turns some
 * codes into prompts or hints through makePrompt and the MacroWindows. fillMenus rebuilds the
 * play, edit, insert and popup models and the toolbar buttons from the manager's macro and field
 * lists; entries keep record or field IDs and look the item up again when chosen. execute makes
 * the form model on first use, and its doApply copies the controls into the macro and writes it.
 * State changes mostly end in changed, which refreshes the tray and calls OnStateChanged.
 */
#include "dialogs/macros/dlg_macros.h"

#include <algorithm>

#include "macros/mc_winlist.h"
#include "settings/zt_prefs.h"
#include "ui/snapshot/zt_photo_manager.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/jobs/ztthread.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/search/ztresult.h"

namespace qv {

namespace {

// Captions of the menus' own entries, which the dialog's lines do not hold.
constexpr const char* kPlayCaption = "&Play macro";
constexpr const char* kInsertCaption = "&Insert fields";
constexpr const char* kInsertNameCaption = "&Insert field name";
constexpr const char* kKeyboardBreakCaption = "&Keyboard break";
constexpr const char* kEditCaption = "&Edit macro";
// A submenu holds at most this many entries; the last becomes "More..." with the rest.
constexpr size_t kSubmenuMax = 20;

// Counts occurrences, overlapping ones included, since each search resumes one past the last hit;
// "%s and %s" gives 2.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A clickable entry of kind bookmark that runs the given function when chosen; the hint stays
// empty unless passed.
ZTMenuEntry action(std::string caption, std::function<void()> run, bool enabled = true,
                   std::string hint = {}) {
    ZTMenuEntry e;
    e.kind = ZTMenuEntry::bookmark;
    e.caption = std::move(caption);
    e.action = std::move(run);
    e.enabled = enabled;
    e.hint = std::move(hint);
    return e;
}

// The entries move into a fresh shared ZTMenuModel, so the submenu owns them apart from the
// caller's vector.
ZTMenuEntry submenu(std::string caption, std::vector<ZTMenuEntry> entries, bool enabled = true) {
    ZTMenuEntry e;
    e.kind = ZTMenuEntry::submenu;
    e.caption = std::move(caption);
    e.entries = std::make_shared<ZTMenuModel>();
    e.entries->assign(std::move(entries));
    e.enabled = enabled;
    return e;
}

// At most 20 entries: the 20th becomes "More..." holding the rest (which obeys the same rule).
std::vector<ZTMenuEntry> limited(std::vector<ZTMenuEntry> entries, const std::string& more) {
    if (entries.size() <= kSubmenuMax) return entries;
    // Example with 45 entries: the first 19 stay, entries 20 to 45 (26) move into rest; rest is
    // over 20, so the recursion keeps 19 and nests the last 7, and the top level ends with exactly
    // 20.
    std::vector<ZTMenuEntry> rest(std::make_move_iterator(entries.begin() + kSubmenuMax - 1),
                                  std::make_move_iterator(entries.end()));
    entries.resize(kSubmenuMax - 1);
    entries.push_back(submenu(more, limited(std::move(rest), more)));
    return entries;
}

}  // namespace

std::vector<uint32_t> macroRunRecords(ZTResult& result) {
    std::vector<uint32_t> records;
    // An invalid result gives an empty list.
    if (!result.isValid()) return records;
    // Marks win only when some but not all records are marked; a full mark falls through to the ID
    // list or the scan.
    if (result.getMarkCount() > 0 && !result.isAllMarked()) {
        // The mark array is taken as record numbers, getMarkCount of them, in its own order.
        records.assign(result.getMarks().data, result.getMarks().data + result.getMarkCount());
        return records;
    }
    if (result.hasIDList()) {
        // A list result gives its IDs in list order.
        for (uint32_t i = 0; i < result.getIDCount(); ++i) records.push_back(result.getListID(i));
        return records;
    }
    // A search the list has not finished holds only the rows it met so far: the query is walked
    // here, on this thread, each record once.
    ZTScan scan(result.getFile(), false, true, false, ZTScan::kNoMaximum);
    // The callback appends each scanned non-zero record to the vector passed as context and
    // returns 0 for every call.
    auto collect = [](uint32_t code, uintptr_t record, uintptr_t, void* context) -> uint32_t {
        if (code == kZTCodeScanned && record != 0)
            static_cast<std::vector<uint32_t>*>(context)->push_back(uint32_t(record));
        return 0;
    };
    // A failed query empties the vector rather than returning the records met so far.
    if (!scan.queryResult(&result, collect, &records, 0, 0)) records.clear();
    return records;
}

MCPrompt makePrompt(const Layout& messages, int kind, int buttons, const std::string& first,
                    const std::string& second) {
    MCPrompt p;
    // A negative kind reads the lines of kind 0.
    const size_t k = size_t(std::max(kind, 0));
    const std::string& text = messages.line("messages", k);
    // The number of %s in the line decides how many arguments are passed: one %s gets only first,
    // and two or more get first and second.
    const size_t wanted = countOf(text, "%s");
    p.text = wanted == 0   ? messageText(text, {})
             : wanted == 1 ? messageText(text, {first})
                           : messageText(text, {first, second});
    p.title = messages.line("titles", k);
    // Buttons come out in this fixed order whatever the bit order; kOk|kCancel (3) gives OK then
    // Cancel, and bits not listed here add nothing.
    for (const auto& [bit, caption] : {std::pair<int, const char*>{mc_button::kOk, "OK"},
                                       {mc_button::kCancel, "Cancel"},
                                       {mc_button::kLoop, "&Loop"},
                                       {mc_button::kMacro, "&Macro"}})
        if (buttons & bit) p.buttons.emplace_back(bit, caption);
    // Asked whether to stop a macro, Escape (which the macro may be typing) answers nothing.
    p.escapeCancels = kind != kPromptInterrupt && kind != kPromptStopMacro;
    return p;
}

// ---------------------------------------------------------------------------------------------

TfrmDlgMacrosModel::TfrmDlgMacrosModel(TdlgMacros& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgMacros", "frmDlgMacros.ztr", dialogs, folder), owner_(owner) {
    // When the owner has an OnApply handler it replaces the model's own doApply entirely.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : doApply(nullptr); };
    wizard().setPages({{caption("tsMacros.Caption"), 0},
                       {caption("tsOptions.Caption"), 0},
                       {caption("tsAdvanced.Caption"), 0}});
}

int TfrmDlgMacrosModel::execute(MCMacro* macro, bool recorded, DialogForms* forms) {
    recorded_ = recorded;
    // The wizard is reset and all three pages marked valid before the controls are filled from the
    // macro.
    wizard().initialize(false);
    for (int page = 0; page < 3; ++page) wizard().setPageStatus(true, page);
    reset(macro);
    const int result = showModal(forms);
    // Clearing macro_ after the modal closes makes later doApply and button calls do nothing until
    // the next execute.
    macro_ = nullptr;
    return result;
}

void TfrmDlgMacrosModel::reset(MCMacro* macro) {
    macro_ = macro;
    // A null macro leaves every control as it was; only macro_ is cleared.
    if (!macro) return;
    const std::string& folder =
        owner_.manager() ? owner_.manager()->programFolder() : getProgPath();
    name = macro->getName();
    comment = macro->getComment();
    menu = macro->getMenu();
    button = macro->getButton();
    bitmap = macro->getBitmapFile();
    loop = macro->getRepeat();
    nextRecord = macro->getNext();
    hotKey_ = macro->getHotKeyCode();
    hotKeyText_ = macro->getHotKeyString();
    outside = macro->getIsOtherProgHotKey();
    goTo = macro->getIsSwitchTo();
    goToCaption_ = line(macros_line::kGoTo) + " " + macro->getLaunchProgName();
    // An empty stored launch file stays empty; any other is resolved against the program folder.
    file = macro->getLaunchFileStored().empty() ? std::string() : macro->getLaunchFile(folder);
    params = macro->getParam();
    workDir = macro->getWorkDir();
    launch = macro->getLaunchProg();
    condition = macro->getCondition();
    // A stored ratio outside 0..100 is clamped before it becomes text.
    ratioText_ = std::to_string(std::clamp(macro->getFieldRatio(), 0, 100));
    loopOnField_ = macro->getFieldRepeat();
    notify();
}

bool TfrmDlgMacrosModel::setRatioText(const std::string& text) {
    // Examples: "250" becomes "100", "0042" becomes "42", "1000" (four characters) and "-5" are
    // refused, and "" stays empty, which stepRatio and doApply read as 0.
    if (text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    ratioText_ = text.empty() ? text : std::to_string(std::min(std::stoi(text), 100));
    notify();
    return true;
}

void TfrmDlgMacrosModel::stepRatio(int delta) {
    // Examples: "" with delta -1 clamps to "0"; "100" with delta +1 stays "100".
    const int value = ratioText_.empty() ? 0 : std::stoi(ratioText_);
    ratioText_ = std::to_string(std::clamp(value + delta, 0, 100));
    notify();
}

void TfrmDlgMacrosModel::setLoopOnField(bool on) {
    loopOnField_ = on;
    notify();
}

bool TfrmDlgMacrosModel::editEnabled() const {
    // Edit needs the editor handler, a macro, its file and a stored record (ID not zero).
    return owner_.OnEditMacro && macro_ && macro_->getFile() && macro_->getRecordID() != 0;
}

void TfrmDlgMacrosModel::btnEditClick() {
    if (!editEnabled()) return;
    (void)owner_.OnEditMacro(*macro_->getFile(), macro_->getRecordID());
}

void TfrmDlgMacrosModel::btnDelClick() {
    if (!macro_) return;
    // Yes/No with the second button as default; any answer but Yes keeps the macro and the dialog.
    if (showWarning(macros_line::kWarning, macros_line::kDeleteAsk,
                    kBoxYesNo | kBoxIconWarning | kBoxDefaultSecond,
                    {macro_->getName()}) != kBoxResultYes)
        return;
    // A macro just recorded goes as the dialog closes without OK.
    if (!recorded_ && owner_.manager()) (void)owner_.manager()->removeMacro(macro_);
    // Cleared before closing with Cancel, so a later doApply finds no macro and returns false.
    macro_ = nullptr;
    close(kModalCancel);
}

void TfrmDlgMacrosModel::btnDefineClick() {
    // The manager starts capturing; the key comes back through OnCapturedKey to
    // TdlgMacros::capturedKey, which passes it here only while the form is shown.
    if (MCManager* m = owner_.manager()) m->getKey();
}

void TfrmDlgMacrosModel::btnDeleteClick() {
    // Clears the hot key to a default MCErec; the macro changes only on apply.
    hotKey_ = MCErec{};
    hotKeyText_.clear();
    notify();
}

void TfrmDlgMacrosModel::btnBrowseClick() {
    FileChooser chooser;
    chooser.filter = "All files (*.*)|*.*";
    // The chooser starts at the current file and only the first chosen file is kept.
    chooser.path = file;
    const std::vector<std::string> chosen = dialogs().openFiles(chooser);
    if (chosen.empty()) return;
    file = chosen.front();
    notify();
}

void TfrmDlgMacrosModel::btnBitmapClick() {
    FileChooser chooser;
    chooser.filter =
        "Images (*.bmp;*.png;*.jpg;*.gif;*.ico;*.svg)|*.bmp;*.png;*.jpg;*.gif;*.ico;"
        "*.svg|All files (*.*)|*.*";
    chooser.path = bitmap;
    const std::vector<std::string> chosen = dialogs().openFiles(chooser);
    if (chosen.empty()) return;
    const std::string& folder =
        owner_.manager() ? owner_.manager()->programFolder() : getProgPath();
    // Stored relative to the program folder by storedPath; fillMenus turns it back with usedPath
    // for the toolbar image.
    bitmap = MCMacro::storedPath(chosen.front(), folder);
    notify();
}

void TfrmDlgMacrosModel::capturedKey(const MCCapturedKey& key) {
    hotKey_ = key.key;
    hotKeyText_ = key.text;
    notify();
}

bool TfrmDlgMacrosModel::doApply(ZTRefreshInfo*) {
    if (!macro_) return false;
    // Checks run in order: name, then write permission, then the copy and the write; each failure
    // shows its own message and returns false.
    if (name.empty()) {
        (void)showWarning(macros_line::kError, macros_line::kNameEmpty, kBoxOk | kBoxIconError);
        // An empty name marks the Macros page as not valid.
        wizard().setPageStatus(false, kPageMacros);
        return false;
    }
    if (owner_.OnCanWrite && !owner_.OnCanWrite()) {
        (void)showWarning(macros_line::kError, macros_line::kNoAccess, kBoxOk | kBoxIconError);
        return false;
    }
    const std::string& folder =
        owner_.manager() ? owner_.manager()->programFolder() : getProgPath();
    MCMacro& m = *macro_;
    m.setName(name);
    m.setComment(comment);
    m.setMenu(menu);
    m.setButton(button);
    m.setBitmapFile(bitmap);
    m.setRepeat(loop);
    m.setNext(nextRecord);
    m.setHotKeyCode(hotKey_);
    m.setIsOtherProgHotKey(outside);
    m.setIsSwitchTo(goTo);
    m.setLaunchFile(file, folder);
    m.setParam(params);
    m.setWorkDir(workDir);
    m.setLaunchProg(launch);
    m.setCondition(condition);
    // An empty ratio text is stored as 0.
    m.setFieldRatio(ratioText_.empty() ? 0 : std::stoi(ratioText_));
    m.setFieldRepeat(loopOnField_);
    // The values copied above stay on the macro object when write fails; the false return keeps
    // the dialog open.
    if (!m.write(false)) {
        (void)showWarning(macros_line::kError, macros_line::kNotWritten, kBoxOk | kBoxIconError,
                          {m.getName()});
        return false;
    }
    // Hot keys are grabbed again so a changed hot key takes effect, then the page is marked valid
    // and changed refreshes tray and menus.
    if (owner_.manager()) owner_.manager()->regrabHotKeys();
    wizard().setPageStatus(true, kPageMacros);
    owner_.changed();
    return true;
}

// ---------------------------------------------------------------------------------------------

TdlgMacros::TdlgMacros(DialogService& dialogs, const std::string& folder)
    : dialogs_(dialogs), folder_(folder) {
    // Layouts come from the program path when no folder is given; folder_ keeps the value as
    // passed, for the form model.
    const std::string from = folder.empty() ? getProgPath() : folder;
    messages_ = loadLayout(from, "frmMCMessages.ztr");
    lines_ = loadLayout(from, "frmDlgMacros.ztr");
}

TdlgMacros::~TdlgMacros() {
    // Detaches the manager's callback and handlers so the manager no longer calls into this
    // component.
    reset(nullptr);
}

void TdlgMacros::setWindows(std::unique_ptr<MacroWindows> windows) {
    windows_ = std::move(windows);
    // The tray's messages go to trayMessage; updateTray then shows or hides the tray for the
    // current manager.
    if (windows_)
        windows_->onTray = [this](uint32_t icon, uint32_t mouse) { trayMessage(icon, mouse); };
    updateTray();
}

void TdlgMacros::reset(MCManager* manager) {
    // Only a different previous manager is detached; passing the same one installs the handlers
    // over themselves.
    if (manager_ && manager_ != manager) {
        manager_->setAppCallback({}, nullptr);
        manager_->OnBalloon = {};
        manager_->OnCapturedKey = {};
    }
    manager_ = manager;
    if (manager_) {
        manager_->setAppCallback(getCallBack(), getContext());
        manager_->OnBalloon = [this](const std::string& text) { OnBalloon(text); };
        manager_->OnCapturedKey = [this](const MCCapturedKey& key) { capturedKey(key); };
    }
    updateTray();
}

int TdlgMacros::execute(int index) {
    if (!manager_) return kModalCancel;
    return execute(manager_->getMCMacrosList()->getItem(index));
}

int TdlgMacros::execute(MCMacro* macro, bool recorded) {
    if (!macro) return kModalCancel;
    // A just-recorded macro skips saving the current record; for others a failed save cancels
    // before the dialog shows.
    if (!recorded && OnSaveCurrentRecord && !OnSaveCurrentRecord()) return kModalCancel;
    // The form model is made once and reused for every later macro.
    if (!form_) form_ = std::make_unique<TfrmDlgMacrosModel>(*this, dialogs_, folder_);
    // changed runs before and after, since isVisible disables Play and Insert while the dialog is
    // shown.
    changed();
    const int result = form_->execute(macro, recorded, forms_);
    // For a recorded macro the recording ends here, kept only when the dialog returned OK.
    if (recorded && manager_) (void)manager_->endDialogRecording(result == kModalOk);
    changed();
    return result;
}

bool TdlgMacros::doApply(ZTRefreshInfo* notice) {
    return form_ ? form_->doApply(notice) : false;
}

MCAppCallback TdlgMacros::getCallBack() {
    // The context argument is ignored; the component is reached through the captured this.
    return [this](int code, uintptr_t first, uintptr_t second, void*) {
        return ztCallback(code, first, second);
    };
}

int TdlgMacros::prompt(int kind, int buttons, const std::string& first) {
    // Without windows every prompt answers Cancel.
    if (!windows_) return mc_button::kCancel;
    return windows_->showMessage(makePrompt(messages_, kind, buttons, first));
}

uint32_t TdlgMacros::ztCallback(int code, uintptr_t first, uintptr_t second) {
    auto macroName = [](uintptr_t p) {
        // Pointers arrive as integers; a null macro pointer gives an empty name.
        return p ? reinterpret_cast<const MCMacro*>(p)->getName() : std::string();
    };
    // Codes not handled below answer 2.
    switch (code) {
        case 1:
            // Without a record view to ask, no field is active.
            return OnGetCurrentFieldID ? OnGetCurrentFieldID(reinterpret_cast<uint32_t*>(first))
                                       : 0;
        case 2:
            // The handler fills the vector passed by address; without a handler nothing is filled.
            if (OnGetZTResult) OnGetZTResult(reinterpret_cast<std::vector<uint32_t>*>(first));
            return 2;
        case 3:
            // Only first == 0 shows a prompt; a null text pointer shows an empty argument.
            if (first == 0)
                (void)prompt(kPromptCannotOpen, mc_button::kOk,
                             second ? reinterpret_cast<const char*>(second) : "");
            return 2;
        case 5:
            // Only first == 3 asks; the pressed button's bit is returned, so OK gives 2 and Cancel
            // 1.
            if (first == 3)
                return uint32_t(prompt(kPromptStopMacro, mc_button::kOk | mc_button::kCancel,
                                       macroName(second)));
            return 2;
        case 6:
            // The answer is the bit of the pressed button: Cancel 1, Loop 16, Macro 32.
            return uint32_t(prompt(kPromptInterrupt,
                                   mc_button::kCancel | mc_button::kLoop | mc_button::kMacro));
        case 7:
            // first 1 shows the Working hint, 2 the Locating hint; other values show nothing but
            // still call changed.
            if (windows_ && (first == 1 || first == 2)) {
                const int kind = first == 1 ? kPromptWorking : kPromptLocating;
                windows_->showHint(makePrompt(messages_, kind, 0, macroName(second)).text);
                // hintShown_ lets capturedKey hide this hint when a key arrives.
                hintShown_ = true;
            }
            changed();
            return 2;
        case 8:
            if (windows_) windows_->hideHint();
            hintShown_ = false;
            changed();
            return 2;
        case 9:
            // The shortcut hint is shown without calling changed.
            if (windows_) windows_->showHint(makePrompt(messages_, kPromptShortcut, 0).text);
            hintShown_ = true;
            return 2;
        default:
            return 2;
    }
}

void TdlgMacros::OnBalloon(const std::string& text) {
    if (!windows_) return;
    // Falls back to a hint when showBalloon reports no tray.
    if (!windows_->showBalloon(line(macros_line::kTitle), text)) windows_->showHint(text);
}

void TdlgMacros::changed() {
    updateTray();
    if (OnStateChanged) OnStateChanged();
}

// ---- menus ----

std::string TdlgMacros::pauseCaption() const {
    // Without a manager the captions read Suspend and Record.
    return line(manager_ && manager_->isPause() ? macros_line::kResume : macros_line::kSuspend);
}

std::string TdlgMacros::recordCaption() const {
    return line(manager_ && manager_->isRecording() ? macros_line::kStop : macros_line::kRecord);
}

void TdlgMacros::play(uint32_t recordID, uint8_t trigger) {
    // Nothing plays without a manager, while recording, or while the dialog is shown.
    if (!manager_ || manager_->isRecording() || isVisible()) return;
    // The tray's noted window is the target only while the tray popup is open; from the main menus
    // and buttons it is 0.
    const uintptr_t target = popupShown_ ? target_ : 0;
    if (OnSaveCurrentRecord && !OnSaveCurrentRecord()) return;
    MCMacroList* list = manager_->getMCMacrosList();
    // Linear search by record ID; a macro gone since the menus were built plays nothing, and
    // changed still runs.
    for (int i = 0; i < list->size(); ++i)
        if (list->getItem(i)->getRecordID() == recordID) {
            (void)manager_->goPlay(list->getItem(i), target, trigger);
            break;
        }
    changed();
}

void TdlgMacros::fillMenus(const MacroMenuFacts& facts) {
    facts_ = facts;
    std::vector<ZTMenuEntry> offered, edit, insert, names;
    buttons_.clear();
    // Reset first, so with no manager, file or database the menus come out empty and disabled.
    playEnabled_ = insertEnabled_ = hasFields_ = false;
    const bool recording = manager_ && manager_->isRecording();
    if (manager_ && facts.hasFile && manager_->getFile()) {
        MCMacroList* list = manager_->getMCMacrosList();
        // The offer context reads the window list as it is now (once: counting would again).
        MCOfferContext context = manager_->offerContext();
        context.list = list;
        const std::string folder = manager_->programFolder();
        for (int i = 0; i < list->size(); ++i) {
            MCMacro& m = *list->getItem(i);
            // Entries name the macro by its record: the list may be read again before a choice.
            const uint32_t id = m.getRecordID();
            // One offer check serves the menu and the button.
            const bool inMenu = isMenuVisible(m, context);
            if (inMenu)
                offered.push_back(action(
                    m.getMenuText(), [this, id] { this->play(id, kTrigMenu); }, true,
                    m.getHintText()));
            // A button shows when its flag is set and the macro is offered in the menu, or it is
            // not a menu macro and passes its own button check.
            if (m.getButton() && (inMenu || (!m.getMenu() && isButtonVisible(m, context)))) {
                ZTExtraButton b;
                b.caption = m.getButtonText();
                b.hint = m.getHintText();
                b.image = m.getBitmapFile().empty() ? std::string()
                                                    : MCMacro::usedPath(m.getBitmapFile(), folder);
                b.click = [this, id] { this->play(id, kTrigButton); };
                buttons_.push_back(std::move(b));
            }
            edit.push_back(action(doubleAmpersands(m.getName()), [this, id] {
                if (!manager_) return;
                MCMacroList* l = manager_->getMCMacrosList();
                for (int j = 0; j < l->size(); ++j)
                    if (l->getItem(j)->getRecordID() == id) {
                        (void)execute(l->getItem(j));
                        return;
                    }
            }));
        }
        MCFieldList* fields = manager_->getMCFieldList();
        const int n = fields->getCount();
        hasFields_ = n > 0;
        // The field is looked up again by ID when chosen, and inserted toward the tray target only
        // while the popup is open.
        auto insertField = [this](uint32_t id, bool name) {
            if (!manager_) return;
            MCField* f = manager_->getMCFieldList()->scanNoChamps(id);
            manager_->insertField(f, name, popupShown_ ? target_ : 0);
        };
        // Each field gives two entries with the same ID: its menu text with name false in Insert,
        // its name with name true in the names list.
        for (int i = 0; i < n; ++i) {
            const MCField& f = *fields->getItem(i);
            const uint32_t id = f.getID();
            insert.push_back(action(doubleAmpersands(f.getMenuText()),
                                    [insertField, id] { insertField(id, false); }));
            names.push_back(action(doubleAmpersands(f.getName()),
                                   [insertField, id] { insertField(id, true); }));
        }
        const bool canFollow = fields->haveLink();
        const bool canReturn = manager_->menuReturnLink();
        // The link entries appear when either link is possible, each enabled on its own.
        if (canFollow || canReturn) {
            ZTMenuEntry gap;
            gap.kind = ZTMenuEntry::separator;
            insert.push_back(gap);
            insert.push_back(action(
                line(macros_line::kFollowLink),
                [this] {
                    if (!manager_) return;
                    MCFieldList* l = manager_->getMCFieldList();
                    // Follows the first link field in the list only.
                    for (int i = 0; i < l->size(); ++i)
                        if (l->getItem(i)->isLink()) {
                            manager_->followLink(l->getItem(i));
                            break;
                        }
                    changed();
                },
                canFollow));
            insert.push_back(action(
                line(macros_line::kReturnLink),
                [this] {
                    if (manager_) manager_->returnLink();
                    changed();
                },
                canReturn));
        }
        // Play needs the dialog hidden, no recording, at least one offered macro and access.
        playEnabled_ = !isVisible() && !recording && !offered.empty() && facts.access;
        insertEnabled_ = !isVisible() && hasFields_;
    }
    const std::string more = line(macros_line::kMore);
    play_.assign(limited(offered, more));
    edit_.assign(limited(edit, more));
    std::vector<ZTMenuEntry> insertAll = limited(insert, more);
    // The names submenu closes the Insert menu and is disabled when there are no fields.
    insertAll.push_back(submenu(kInsertNameCaption, limited(names, more), !names.empty()));
    insert_.assign(insertAll);

    // The tray's popup holds the same entries.
    const bool paused = manager_ && manager_->isPause();
    std::vector<ZTMenuEntry> popup;
    // Editing from the popup is disabled while recording.
    popup.push_back(submenu(kEditCaption, edit_.entries(), !edit_.entries().empty() && !recording));
    popup.push_back(submenu(kInsertCaption, insert_.entries(), insertEnabled_));
    popup.push_back(submenu(kInsertNameCaption, limited(names, more), insertEnabled_));
    popup.push_back(action(
        pauseCaption(),
        [this, paused] { paused ? miResumeRecordingClick() : miPauseRecordingClick(); },
        recording && facts.access));
    popup.push_back(action(
        kKeyboardBreakCaption, [] {}, recording && !paused && facts.access));
    popup.push_back(action(
        recordCaption(), [this, recording] { recording ? miStopClick() : miRecordClick(); },
        recording || (facts.hasFile && facts.access && !isVisible())));
    popup.push_back(submenu(kPlayCaption, play_.entries(), playEnabled_));
    popup_.assign(std::move(popup));
}

void TdlgMacros::miRecordClick() {
    // Refused while a recording runs or a recorded macro is pending.
    if (!manager_ || manager_->isRecording() || manager_->recordingMacro()) return;
    if (OnCanWrite && !OnCanWrite()) return;
    // From the tray the noted window is the target; from our menus our own window.
    const uintptr_t target = popupShown_ ? target_ : 0;
    // Recording is inside the program when there is no target or the target is one of our windows.
    const bool inside = target == 0 || (windows_ && windows_->isOwnWindow(target));
    if (OnSaveCurrentRecord && !OnSaveCurrentRecord()) return;
    if (prompt(kPromptRecord, mc_button::kOk | mc_button::kCancel) != mc_button::kOk) return;
    if (inside &&
        prompt(kPromptRecordInside, mc_button::kOk | mc_button::kCancel) != mc_button::kOk) {
        // The user goes to the program to record in; the tray waits there.
        sentAway_ = true;
        updateTray();
        return;
    }
    (void)manager_->startRecording(inside ? 0 : target);
    sentAway_ = false;
    changed();
    // After starting outside, the keyboard goes back to the noted window.
    if (!inside) setFocus();
}

void TdlgMacros::miStopClick() {
    // Refused while keys are captured for the editor; the stopped macro opens its dialog as a
    // recorded one.
    if (capturingForEditor || !manager_ || !manager_->isRecording()) return;
    MCMacro* macro = manager_->stopRecording();
    changed();
    if (macro) (void)execute(macro, true);
}

void TdlgMacros::miPauseRecordingClick() {
    if (manager_) manager_->pauseRecording();
    changed();
}

void TdlgMacros::miResumeRecordingClick() {
    if (manager_) manager_->reRecording();
    changed();
    // Resuming gives the keyboard back to the noted window, if any.
    if (target_ != 0) setFocus();
}

void TdlgMacros::showPopup() {
    // popupShown_ blocks a second popup and, while set, makes play, insert and record use target_.
    if (!windows_ || popupShown_) return;
    // The menus are rebuilt from the last facts, since the popup may open long after the last
    // fill.
    fillMenus(facts_);
    popupShown_ = true;
    windows_->showPopup(popup_);
    popupShown_ = false;
}

void TdlgMacros::setFocus() {
    if (target_ != 0) (void)setActFocus(target_);
}

void TdlgMacros::trayMessage(uint32_t icon, uint32_t mouse) {
    if (icon != 1 || !windows_) return;
    // Mouse move (512) notes the window that has the keyboard as the target.
    if (mouse == 512) {
        // While the popup is open the target stays the one it was opened for.
        if (!popupShown_) target_ = windows_->foregroundWindow();
    } else if (mouse == 513) {
        // Left press (513) opens the popup.
        showPopup();
    }
}

void TdlgMacros::capturedKey(const MCCapturedKey& key) {
    // Any captured key hides a shown hint first.
    if (windows_ && hintShown_) windows_->hideHint();
    hintShown_ = false;
    if (capturingForEditor) return;
    // Only a shown form takes the key; otherwise it is dropped.
    if (form_ && form_->isShown()) form_->capturedKey(key);
}

void TdlgMacros::stopMessage(bool all, uintptr_t window) {
    if (manager_) manager_->stop(all, window);
}

void TdlgMacros::updateTray() {
    if (!windows_) return;
    if (!manager_) {
        windows_->hideTray();
        return;
    }
    using Image = MacroWindows::TrayImage;
    // Paused wins over recording in the icon's picture.
    const Image image = manager_->isPause()       ? Image::paused
                        : manager_->isRecording() ? Image::recording
                                                  : Image::macro;
    std::string tip = line(macros_line::kTitle);
    // The tip is cut to 64 bytes.
    if (tip.size() > 64) tip.resize(64);
    const bool active = manager_->recordingMacro() != nullptr || manager_->isPause();
    // The tray is wanted while a macro is being recorded, while paused, or while the user was sent
    // away to record.
    windows_->showTray(image, tip, active || sentAway_);
}

}  // namespace qv
