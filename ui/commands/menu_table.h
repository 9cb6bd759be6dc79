#pragma once
// The main window's commands: one table of every menu item (object name, caption, shortcut, the
// menu it stands in, and its enabled and checked rules over one computed MenuState). The menu
// bar, the toolbar's greying, the views' popups and every shortcut are built from or ask this
// table, so that a command is enabled alike on every path. Qt-free.
//
// A row with a command (kind command) shows only once a feature gave it a handler; menus and
// the submenus that a view fills always show.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/controls/zt_toolbar_model.h"

namespace qv {

enum class MenuItem : uint8_t {
    // The menu bar, in its order.
    MNFile,
    MNEdit,
    MNSet,
    MNRecord,
    MNBookmarks,
    MNMacros,
    MNWindow,
    MNHelp,
    // File
    MNOpen,
    MNCreateNewFile,
    MNCloseDatabase,
    MNImport,
    MNImportODBC,
    MNExport,
    MNBackup,
    MNMaintenance,
    MNPrint,
    MNPropertiesFile,
    preferencies,
    exit,
    // Edit
    MNUndo,
    MNCut,
    MNCopy,
    MNPaste,
    MNSelectAll,
    MNInsert,
    MNRecentDocuments,
    MNFileInsert,
    MNDate,
    MNTime,
    MNUniqueNumber,
    MNInsertLink,
    MNInsertAnother,
    MNReplaceValues,
    // Set
    MNCreateSet,
    MNDeleteSet,
    MNRestoreSet,
    MNEmptyTrash,
    MNCountRecords,
    MNPropertiesSet,
    // Record
    MNNew,
    MNDelete,
    MNDuplicate,
    MNSaveNow,
    MNRestore,
    MNFieldProperties,
    // Bookmarks
    MNAddBookmark,
    MNRenameBookmark,
    MNRemoveBookmark,
    // Macros
    MNPlayMacro,
    MNInsertFields,
    MNSuspendMacro,
    MNKeyboardBreak,
    MNRecordMacro,
    MNEditMacro,
    // Window
    MNSecondWindow,
    // Help
    MNQuorvaneHelp,
    MNIntroduction,
    MNContents,
    MNHowToUseHelp,
    MNAboutQuorvane,
};

inline constexpr size_t kMenuItemCount = size_t(MenuItem::MNAboutQuorvane) + 1;

// The view that last took the focus.
enum class FocusedView : uint8_t { none, tree, list, record };

// What the macro feature knows, which the state passes on as it is.
struct MenuMacros {
    bool on = false;          // the "Macros" preference: the menu shows
    bool dialogOpen = false;  // the macro properties are open
    bool recording = false;
    bool paused = false;
    bool hasMacros = false;  // the database has macros
    bool offered = false;    // some are offered for the current record
    bool hasFields = false;  // the current record has fields
    bool access = false;     // the database lets macros change (true without a database)
};

// What the window knows of its views, which the state passes on as it is.
struct MenuViews {
    FocusedView focus = FocusedView::none;
    int pair = 0;
    // What the record view allows where the focus stands in it (counted only while it has the
    // focus).
    bool recordInsert = false, recordCutPaste = false, recordCopy = false,
         recordFieldProperties = false;
    bool secondPairShown = false;
    int bookmarks = 0;
    MenuMacros macros;
};

// What the window knows of the active pair, as plain values.
struct MenuStateInput : MenuViews {
    bool hasFile = false;
    bool fileUsable = true;     // the database is open and its tables usable
    bool fileReadOnly = false;  // opened read-only
    uint32_t options = 0;       // its option word (option_bit)
    uint32_t openMode = 0;      // its open mode
    bool treeBroken = false;
    bool treeLocked = false;  // the tree shows it denied
    bool treeReadOnly = false;
    uint32_t access = 0;  // its access word (access_bit)
    bool hasSet = false;
    bool hasRecord = false;
    bool trashSet = false;
    bool modified = false;  // the active record view has unsaved changes
};

struct MenuState : MenuViews {
    bool hasFile = false;
    bool broken = false;
    bool usable = false;
    bool hasSet = false;
    bool hasRecord = false;
    bool writable = false;
    bool canS = false;
    bool canF = false;
    bool trash = false;
    bool modified = false;

    // The toolbar's eight flags.
    ZTGreyStatus grey() const;
};

MenuState computeMenuState(const MenuStateInput& in);

struct MenuRow {
    enum class Kind : uint8_t {
        menu,     // a top-level menu
        submenu,  // a submenu with items of its own in the table
        filled,   // a submenu a view or the bookmarks fill
        command,
    };
    MenuItem item;
    std::string_view name;      // the object name
    std::string_view caption;   // with its & mnemonic
    std::string_view shortcut;  // portable key text ("Ctrl+Shift+D"), empty for none
    MenuItem menu;              // the menu it stands in (itself for a top-level menu)
    Kind kind;
    bool separatorBefore;
    bool (*enabled)(const MenuState&);
    bool (*checked)(const MenuState&);  // null: not checkable
};

// Every row, in the order of the menus and of the items in each menu.
const std::array<MenuRow, kMenuItemCount>& menuTable();
const MenuRow& menuRow(MenuItem item);
std::optional<MenuItem> menuItemNamed(std::string_view name);

bool menuEnabled(MenuItem item, const MenuState& state);
bool menuChecked(MenuItem item, const MenuState& state);

// The item whose shortcut is the key code (platform/key_codes.h), if any.
std::optional<MenuItem> menuItemOfShortcut(int keyCode);
// The key code of a row's shortcut, 0 for none.
int shortcutKeyCode(const MenuRow& row);

}  // namespace qv
