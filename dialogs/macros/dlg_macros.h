#pragma once
// The macro user interface: the properties dialog of one macro (TfrmDlgMacrosModel, pages
// "Macros", "Options", "Advanced"), the component TdlgMacros that owns it, answers the macro
// manager's questions (ztCallback), keeps the macro entries of the main window's menus and of
// the tray's popup (fillMenus), records from the menus, and receives the engine's messages:
// 0x808D from the tray icon, 0x812D a captured key, 0x812E a stop asked.
//
// The windows beside the dialog (the prompt window, hints, the tray icon or our panel, the
// popup menu) are a MacroWindows the program makes; without one (tests, a host without
// windows) every prompt answers Cancel and nothing shows.
//
// Writes need the database's macro access (8) and a writable database: without them the menus
// offer no recording and the dialog says why its OK fails, keeping the dialog open.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "macros/mc_manager.h"
#include "ui/controls/zt_toolbar_model.h"

class ZTFile;
class ZTResult;

namespace qv {

namespace macros_line {
inline constexpr size_t kGoTo = 0;
inline constexpr size_t kTitle = 1;  // the tray's tip
inline constexpr size_t kRecord = 2;
inline constexpr size_t kStop = 3;
inline constexpr size_t kMore = 4;
inline constexpr size_t kFollowLink = 5;
inline constexpr size_t kReturnLink = 6;
inline constexpr size_t kWarning = 7;
inline constexpr size_t kDeleteAsk = 8;  // %s: the macro's name
inline constexpr size_t kNameEmpty = 9;
inline constexpr size_t kError = 10;
inline constexpr size_t kSuspend = 11;
inline constexpr size_t kResume = 12;
inline constexpr size_t kOther = 13;
inline constexpr size_t kNotWritten = 14;  // %s: the macro's name
inline constexpr size_t kNoAccess = 15;
}  // namespace macros_line

// The prompt window's buttons: each bit is a button and the answer it gives.
namespace mc_button {
inline constexpr int kCancel = 1;
inline constexpr int kOk = 2;
inline constexpr int kLoop = 16;
inline constexpr int kMacro = 32;
}  // namespace mc_button

// The prompt window's kinds (its message and title lines).
enum MCPromptKind : int {
    kPromptRecord = 0,
    kPromptRecordInside = 1,
    kPromptShortcut = 2,
    kPromptWorking = 3,
    kPromptLocating = 4,
    kPromptInterrupt = 5,
    kPromptStopMacro = 6,
    kPromptCannotOpen = 7,
    kPromptSyntax = 8,
};

// What the prompt window shows: its title, its text with its line breaks, its buttons in order
// (answer, caption) and whether Escape answers Cancel.
struct MCPrompt {
    std::string title;
    std::string text;
    std::vector<std::pair<int, std::string>> buttons;
    bool escapeCancels = true;
};
// The kind's texts from the layout "frmMCMessages.ztr", formatted with the arguments.
MCPrompt makePrompt(const Layout& messages, int kind, int buttons, const std::string& first = {},
                    const std::string& second = {});

// The records a macro that plays on each record of a list runs over, from the list's result:
// a partial selection as it is, a complete list as it is, anything else (a search still
// running, a set) walked whole.
std::vector<uint32_t> macroRunRecords(ZTResult& result);

// The windows the component shows beside its dialog. The window names are the engine's.
class MacroWindows {
  public:
    enum class TrayImage { macro, paused, recording };
    virtual ~MacroWindows() = default;

    // Modal in front; the button pressed, 1 when the window was closed otherwise.
    virtual int showMessage(const MCPrompt& prompt) = 0;
    // Closes the modal prompt with 1.
    virtual void hideMessage() = 0;
    // A small window beside the program that never takes the focus.
    virtual void showHint(const std::string& text) = 0;
    virtual void hideHint() = 0;
    // The tray icon, its picture and tip. Where there is no tray our panel stands for it, shown
    // only while wanted (recording, paused, or the user sent to another program to record).
    virtual void showTray(TrayImage image, const std::string& tip, bool wanted) = 0;
    virtual void hideTray() = 0;
    // The tray's message; false when there is no tray to show it.
    virtual bool showBalloon(const std::string& title, const std::string& text) = 0;
    // The popup at the cursor, until it closes; no window of ours comes to the front.
    virtual void showPopup(ZTMenuModel& menu) = 0;
    // The window that has the keyboard now (the engine's name for it), and whether a window is
    // one of ours.
    virtual uintptr_t foregroundWindow() = 0;
    virtual bool isOwnWindow(uintptr_t window) = 0;

    // The tray's messages (0x808D): the icon (1) and the mouse message (512 move, 513 left
    // press). Set by the component.
    std::function<void(uint32_t icon, uint32_t mouse)> onTray;
};

// What the program registers (DialogForms::provide) to make the windows.
using MacroWindowsMaker = std::function<std::unique_ptr<MacroWindows>()>;

class TdlgMacros;

class TfrmDlgMacrosModel : public TDlgFormModel {
  public:
    enum Page { kPageMacros = 0, kPageOptions = 1, kPageAdvanced = 2 };

    TfrmDlgMacrosModel(TdlgMacros& owner, DialogService& dialogs, const std::string& folder = {});

    // Shows the properties of the macro; recorded: the macro was just recorded (OK keeps it,
    // anything else drops it). The modal result.
    int execute(MCMacro* macro, bool recorded, DialogForms* forms);
    // The controls from the macro.
    void reset(MCMacro* macro);
    // Checks the name (empty: line 9), copies every control into the macro and writes it.
    bool doApply(ZTRefreshInfo* notice);
    MCMacro* macro() const { return macro_; }
    bool recorded() const { return recorded_; }

    // Page "Macros".
    std::string name;
    std::string comment;
    bool menu = false;    // within play menu
    bool button = false;  // within main menu
    std::string bitmap;
    bool loop = false;        // repeat
    bool nextRecord = false;  // next record
    // Page "Options".
    const std::string& hotKeyText() const { return hotKeyText_; }
    const MCErec& hotKey() const { return hotKey_; }
    bool outside = false;  // the hot key works in other programs
    bool goTo = false;     // switch to the application
    const std::string& goToCaption() const { return goToCaption_; }
    std::string file;
    std::string params;
    std::string workDir;
    bool launch = false;
    // Page "Advanced".
    std::string condition;
    const std::string& ratioText() const { return ratioText_; }
    // Digits only (anything else is refused, false); the value kept between 0 and 100.
    bool setRatioText(const std::string& text);
    // The up-down control.
    void stepRatio(int delta);
    bool loopOnField() const { return loopOnField_; }
    void setLoopOnField(bool on);
    // The threshold is used only while the macro does not repeat over fields.
    bool ratioEnabled() const { return !loopOnField_; }

    // Buttons.
    bool editEnabled() const;
    void btnEditClick();
    void btnDelClick();
    void btnDefineClick();
    void btnDeleteClick();
    void btnBrowseClick();
    void btnBitmapClick();
    // A captured key (message 0x812D) for the hot key.
    void capturedKey(const MCCapturedKey& key);

  private:
    TdlgMacros& owner_;
    MCMacro* macro_ = nullptr;
    bool recorded_ = false;
    MCErec hotKey_;
    std::string hotKeyText_;
    std::string goToCaption_;
    std::string ratioText_;
    bool loopOnField_ = false;
};

// What the menus are made from besides the manager: whether a database is open and lets macros
// change.
struct MacroMenuFacts {
    bool hasFile = false;
    bool access = true;
};

class TdlgMacros {
  public:
    // folder: where the layouts are read (the program folder when empty).
    explicit TdlgMacros(DialogService& dialogs, const std::string& folder = {});
    ~TdlgMacros();
    TdlgMacros(const TdlgMacros&) = delete;
    TdlgMacros& operator=(const TdlgMacros&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    // The windows beside the dialog (null: none); the component keeps them.
    void setWindows(std::unique_ptr<MacroWindows> windows);
    MacroWindows* windows() const { return windows_.get(); }
    // The manager (null while macros are off): its questions come here and the tray follows it.
    void reset(MCManager* manager);
    MCManager* manager() const { return manager_; }

    // The properties of the macro at that index of the list / of that macro.
    int execute(int index);
    int execute(MCMacro* macro, bool recorded = false);
    bool doApply(ZTRefreshInfo* notice);
    bool isVisible() const { return form_ && form_->isShown(); }
    TfrmDlgMacrosModel* form() const { return form_.get(); }

    // The manager's application callback and its context.
    MCAppCallback getCallBack();
    void* getContext() { return this; }
    uint32_t ztCallback(int code, uintptr_t first, uintptr_t second);
    // The engine's balloon: the tray's message, else a hint.
    void OnBalloon(const std::string& text);

    // ---- menus ----
    // The six entries made afresh from the manager's state.
    void fillMenus(const MacroMenuFacts& facts);
    ZTMenuModel& playMenu() { return play_; }
    ZTMenuModel& insertMenu() { return insert_; }
    ZTMenuModel& editMenu() { return edit_; }
    ZTMenuModel& popupMenu() { return popup_; }
    std::string pauseCaption() const;
    std::string recordCaption() const;
    bool playEnabled() const { return playEnabled_; }
    bool insertEnabled() const { return insertEnabled_; }
    bool hasFields() const { return hasFields_; }
    // Macros in the database / offered in the Play menu now.
    bool hasMacros() const { return edit_.count() > 0; }
    bool hasOffered() const { return play_.count() > 0; }
    // The toolbar's macro buttons.
    std::vector<ZTExtraButton> buttons() const { return buttons_; }

    void miRecordClick();
    void miStopClick();
    void miPauseRecordingClick();
    void miResumeRecordingClick();
    void miKeyboardBreakClick() {}
    // The popup at the tray icon.
    void showPopup();
    // The noted target gets the keyboard.
    void setFocus();
    uintptr_t target() const { return target_; }

    // ---- the engine's messages ----
    void trayMessage(uint32_t icon, uint32_t mouse);  // 0x808D
    void capturedKey(const MCCapturedKey& key);       // 0x812D
    void stopMessage(bool all, uintptr_t window);     // 0x812E
    // The tray as the state wants it (shown while macros are on).
    void updateTray();

    // ---- events (the main window's handlers) ----
    std::function<bool()> OnApply;
    std::function<uint32_t(uint32_t* valueIndex)> OnGetCurrentFieldID;
    std::function<void(std::vector<uint32_t>* records)> OnGetZTResult;
    std::function<ZTFile*(const std::string& path)> OnOpenFile;
    // The edits written and the manager told the current record; false when a write failed.
    std::function<bool()> OnSaveCurrentRecord;
    // The macro state changed: the menus and buttons are to be made again.
    std::function<void()> OnStateChanged;
    // The macro editor on a stored macro (null: the dialog's Edit is disabled).
    std::function<bool(ZTFile& file, uint32_t macroID)> OnEditMacro;
    // Whether macros may be written in the current database (access 8, writable).
    std::function<bool()> OnCanWrite;

    const Layout& messages() const { return messages_; }
    const std::string& line(size_t index) const { return lines_.line("mmStrings", index); }
    DialogService& dialogs() { return dialogs_; }

    // Plays the macro of that record (from a menu or a button).
    void play(uint32_t recordID, uint8_t trigger);
    bool capturingForEditor = false;

  private:
    friend class TfrmDlgMacrosModel;
    int prompt(int kind, int buttons, const std::string& first = {});
    void changed();

    DialogService& dialogs_;
    std::string folder_;
    Layout messages_;
    Layout lines_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<MacroWindows> windows_;
    std::unique_ptr<TfrmDlgMacrosModel> form_;
    MCManager* manager_ = nullptr;
    uintptr_t target_ = 0;
    bool popupShown_ = false;
    bool hintShown_ = false;
    bool sentAway_ = false;  // Cancel on recording inside the program: the tray waits

    ZTMenuModel play_, insert_, edit_, popup_;
    std::vector<ZTExtraButton> buttons_;
    bool playEnabled_ = false;
    bool insertEnabled_ = false;
    bool hasFields_ = false;
    MacroMenuFacts facts_;
};

}  // namespace qv
