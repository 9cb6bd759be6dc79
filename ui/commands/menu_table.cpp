/*
 * Builds one table of menu rows at compile time, indexed by MenuItem, and answers every question
 * about a command from it: its row, its item by object name or by shortcut key code, and whether
 * it is enabled or checked. computeMenuState first turns the window's raw MenuStateInput into a
 * MenuState of derived flags, each requiring the one it is built on. The rows' enabled and checked
 * rules then read only that state. menuEnabled also asks a submenu's own rule before an item
 * inside it, and shortcut text is parsed into key codes whenever it is looked up.
 */
#include "ui/commands/menu_table.h"

#include "platform/key_codes.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"

namespace qv {

// Each flag requires the one it is built on, so no rule has to repeat them. Example: with a file
// open and usable, hasSet and trashSet true and treeReadOnly true, the state has hasSet and trash
// but writable, canS and canF false, so Delete set is greyed while Count records stays enabled.
// broken forces usable false, and with it every flag derived after it.
MenuState computeMenuState(const MenuStateInput& in) {
    MenuState s;
    s.hasFile = in.hasFile;
    // A mark left by an open that did not last or a close that did not happen, or an index
    // missing or failed.
    s.broken =
        in.hasFile && ((in.options & option_bit::kBroken) != 0 ||
                       (in.openMode & (kOpenNoIndexFile | kOpenIndexFailed)) != 0 || in.treeBroken);
    s.usable = in.hasFile && in.fileUsable && !in.treeLocked && !s.broken;
    s.hasSet = s.usable && in.hasSet;
    s.hasRecord = s.hasSet && in.hasRecord;
    s.writable = s.usable && !in.treeReadOnly && !in.fileReadOnly;
    s.canS = s.writable && (in.access & access_bit::kSets) != 0;
    s.canF = s.writable && (in.access & access_bit::kFields) != 0;
    s.trash = s.hasSet && in.trashSet;
    s.modified = in.modified;
    // Copies the view fields as they are; it must come before the clearing below, which this copy
    // would otherwise undo.
    static_cast<MenuViews&>(s) = in;
    // The record view's permissions count only while it holds the focus: with the focus in the
    // list or tree, a stale recordFieldProperties could otherwise enable Field properties.
    if (in.focus != FocusedView::record)
        s.recordInsert = s.recordCutPaste = s.recordCopy = s.recordFieldProperties = false;
    return s;
}

// Hands the toolbar the eight flags it greys by; broken, modified and the view fields are not
// passed.
ZTGreyStatus MenuState::grey() const {
    ZTGreyStatus g;
    g.hasFile = hasFile;
    g.usable = usable;
    g.hasSet = hasSet;
    g.canF = canF;
    g.writable = writable;
    g.canS = canS;
    g.hasRecord = hasRecord;
    g.trash = trash;
    return g;
}

namespace {

using S = const MenuState&;
using K = MenuRow::Kind;
using M = MenuItem;

// The shared enabled rules are plain functions so that they convert to the row's function pointer,
// as do the captureless lambdas written inline in the table.
constexpr bool always(S) {
    return true;
}
constexpr bool hasFile(S s) {
    return s.hasFile;
}
constexpr bool hasSet(S s) {
    return s.hasSet;
}
constexpr bool modified(S s) {
    return s.modified;
}
constexpr bool setNotTrash(S s) {
    return s.hasSet && !s.trash;
}
constexpr bool canImport(S s) {
    return s.canS && s.canF;
}
constexpr bool writableSet(S s) {
    return s.hasSet && !s.trash && s.writable;
}
constexpr bool writableRecord(S s) {
    return s.hasRecord && s.writable && !s.trash;
}
constexpr bool inserting(S s) {
    return writableSet(s) && s.focus == FocusedView::record && s.recordInsert;
}
constexpr bool bookmarksExist(S s) {
    return s.bookmarks > 0;
}

// A command row by default: no shortcut, no separator and no checked rule; kTable sets the one
// checkable row afterwards.
constexpr MenuRow row(M item, std::string_view name, std::string_view caption, M menu,
                      bool (*enabled)(S), std::string_view shortcut = {}, bool separator = false,
                      K kind = K::command) {
    return MenuRow{item, name, caption, shortcut, menu, kind, separator, enabled, nullptr};
}

// A top-level menu names itself as its menu and is always enabled; menuEnabled never consults it
// on behalf of its items.
constexpr MenuRow menu(M item, std::string_view name, std::string_view caption) {
    return MenuRow{item, name, caption, {}, item, K::menu, false, always, nullptr};
}

// An immediately invoked lambda, so the one checked rule can be patched in before the array
// becomes constant. Rows must stay in MenuItem order, since menuRow indexes the array by the item.
constexpr std::array<MenuRow, kMenuItemCount> kTable = [] {
    // Row arguments: item, object name, caption, the menu it stands in, its enabled rule, then
    // optionally shortcut text for parseShortcut, whether a separator goes before it, and its
    // kind. Rows naming MNInsert as their menu make menuEnabled check MNInsert's rule first.
    std::array<MenuRow, kMenuItemCount> t{
        menu(M::MNFile, "MNFile", "&File"),
        menu(M::MNEdit, "MNEdit", "&Edit"),
        menu(M::MNSet, "MNSet", "&Set"),
        menu(M::MNRecord, "MNRecord", "&Record"),
        menu(M::MNBookmarks, "MNBookmarks", "&Bookmarks"),
        menu(M::MNMacros, "MNMacros", "&Macros"),
        menu(M::MNWindow, "MNWindow", "&Window"),
        menu(M::MNHelp, "MNHelp", "&Help"),

        row(M::MNOpen, "MNOpen", "&Open...", M::MNFile, always, "Ctrl+O"),
        row(M::MNCreateNewFile, "MNCreateNewFile", "&New database...", M::MNFile, always),
        row(M::MNCloseDatabase, "MNCloseDatabase", "&Close database", M::MNFile, hasFile),
        row(M::MNImport, "MNImport", "&Import...", M::MNFile, canImport),
        row(M::MNImportODBC, "MNImportODBC", "Import &ODBC...", M::MNFile, canImport),
        row(M::MNExport, "MNExport", "&Export...", M::MNFile, setNotTrash),
        row(
            M::MNBackup, "MNBackup", "&Backup...", M::MNFile, [](S s) { return s.usable; }, {},
            true),
        row(M::MNMaintenance, "MNMaintenance", "&Maintenance...", M::MNFile,
            [](S s) { return s.canS || s.broken; }),
        row(M::MNPrint, "MNPrint", "&Print...", M::MNFile, setNotTrash, "Ctrl+P", true),
        row(
            M::MNPropertiesFile, "MNPropertiesFile", "P&roperties...", M::MNFile,
            [](S s) { return s.hasFile && !s.trash; }, {}, true),
        row(M::preferencies, "preferencies", "Pr&eferences...", M::MNFile, always),
        row(M::exit, "MNExit", "&Exit", M::MNFile, always, {}, true),

        row(M::MNUndo, "MNUndo", "Undo", M::MNEdit, modified, "Ctrl+Z"),
        row(
            M::MNCut, "MNCut", "Cu&t", M::MNEdit,
            [](S s) {
                // A cut pasted takes records out of their set: never out of a trash set.
                return setNotTrash(s) && s.canS &&
                       (s.focus != FocusedView::record || s.recordCutPaste);
            },
            "Ctrl+X", true),
        row(
            M::MNCopy, "MNCopy", "&Copy", M::MNEdit,
            [](S s) { return setNotTrash(s) && (s.focus != FocusedView::record || s.recordCopy); },
            "Ctrl+C"),
        row(
            M::MNPaste, "MNPaste", "&Paste", M::MNEdit,
            [](S s) {
                // The record view's editor pastes text; elsewhere a paste writes sets.
                return s.hasFile && !s.trash &&
                       (s.focus == FocusedView::record ? s.recordCutPaste : s.canS);
            },
            "Ctrl+V"),
        row(M::MNSelectAll, "MNSelectAll", "Select &all", M::MNEdit, writableSet, "Ctrl+A"),
        row(M::MNInsert, "MNInsert", "&Insert", M::MNEdit, inserting, {}, true, K::submenu),
        row(M::MNRecentDocuments, "MNRecentDocuments", "&Recent documents", M::MNInsert, inserting,
            {}, false, K::filled),
        row(M::MNFileInsert, "MNFileInsert", "D&ocument...", M::MNInsert, inserting, "Ctrl+F"),
        row(M::MNDate, "MNDate", "&Date", M::MNInsert, inserting, "Ctrl+D"),
        row(M::MNTime, "MNTime", "&Time", M::MNInsert, inserting, "Ctrl+T"),
        row(M::MNUniqueNumber, "MNUniqueNumber", "&Unique number", M::MNInsert, inserting,
            "Ctrl+U"),
        row(M::MNInsertLink, "MNInsertLink", "Insert &link to record", M::MNEdit, inserting, {},
            false, K::filled),
        row(M::MNInsertAnother, "MNInsertAnother", "I&nsert another", M::MNEdit, inserting),
        row(
            M::MNReplaceValues, "MNReplaceValues", "&Replace values...", M::MNEdit,
            [](S s) { return writableSet(s) && s.focus == FocusedView::list; }, {}, true),

        row(M::MNCreateSet, "MNCreateSet", "&Create...", M::MNSet,
            [](S s) { return s.canS && s.hasFile; }),
        row(
            M::MNDeleteSet, "MNDeleteSet", "&Delete", M::MNSet,
            [](S s) { return s.canS && s.hasSet && !s.trash; }, {}, true),
        row(M::MNRestoreSet, "MNRestoreSet", "&Restore all", M::MNSet,
            [](S s) { return s.canS && s.hasSet && s.trash; }),
        row(M::MNEmptyTrash, "MNEmptyTrash", "&Empty trash", M::MNSet,
            [](S s) { return s.canS && s.trash; }),
        row(M::MNCountRecords, "MNCountRecords", "Cou&nt records", M::MNSet, hasSet, {}, true),
        row(M::MNPropertiesSet, "MNPropertiesSet", "&Properties...", M::MNSet, setNotTrash, {},
            true),

        row(M::MNNew, "MNNew", "&New", M::MNRecord, writableSet, "Ctrl+N"),
        row(M::MNDelete, "MNDelete", "&Delete", M::MNRecord, writableRecord),
        row(M::MNDuplicate, "MNDuplicate", "D&uplicate", M::MNRecord, writableRecord,
            "Ctrl+Shift+D"),
        row(M::MNSaveNow, "MNSaveNow", "&Save now", M::MNRecord, modified, "Ctrl+S", true),
        row(M::MNRestore, "MNRestore", "&Restore", M::MNRecord,
            [](S s) { return s.hasRecord && s.trash && s.canS; }),
        row(
            M::MNFieldProperties, "MNFieldProperties", "&Field properties", M::MNRecord,
            [](S s) { return s.canF && (s.focus == FocusedView::list || s.recordFieldProperties); },
            {}, true),

        row(M::MNAddBookmark, "MNAddBookmark", "&Add bookmark...", M::MNBookmarks, hasFile),
        row(M::MNRenameBookmark, "MNRenameBookmark", "Re&name bookmark", M::MNBookmarks,
            bookmarksExist, {}, false, K::filled),
        row(M::MNRemoveBookmark, "MNRemoveBookmark", "&Remove bookmark...", M::MNBookmarks,
            bookmarksExist),

        row(
            M::MNPlayMacro, "MNPlayMacro", "&Play macro", M::MNMacros,
            [](S s) {
                // Playing needs macros shown, no properties dialog, no recording in progress, an
                // open file, at least one macro offered for the current record and the database's
                // permission.
                const MenuMacros& m = s.macros;
                return m.on && !m.dialogOpen && !m.recording && s.hasFile && m.offered && m.access;
            },
            {}, false, K::filled),
        row(
            M::MNInsertFields, "MNInsertFields", "&Insert fields", M::MNMacros,
            [](S s) {
                // No recording or access check here: only macros shown, no dialog, a file and
                // fields in the current record.
                return s.macros.on && !s.macros.dialogOpen && s.hasFile && s.macros.hasFields;
            },
            {}, false, K::filled),
        row(
            M::MNSuspendMacro, "MNSuspendMacro", "&Suspend recording", M::MNMacros,
            [](S s) { return s.macros.on && s.macros.recording && s.macros.access; }, {}, true),
        row(M::MNKeyboardBreak, "MNKeyboardBreak", "&Keyboard break", M::MNMacros,
            [](S s) {
                // Only during an unpaused recording; Suspend recording stays enabled while paused.
                return s.macros.on && s.macros.recording && !s.macros.paused && s.macros.access;
            }),
        row(
            M::MNRecordMacro, "MNRecordMacro", "&Record new macro ", M::MNMacros,
            [](S s) {
                // While a recording runs the item stays enabled whatever the dialog, write state
                // or access; only starting one asks for them.
                const MenuMacros& m = s.macros;
                // Recording writes the macro: the database must take it.
                return m.on && (m.recording || (!m.dialogOpen && s.writable && m.access));
            },
            {}, true),
        row(
            M::MNEditMacro, "MNEditMacro", "&Edit macro", M::MNMacros,
            [](S s) {
                // Needs macros in the database but, unlike playing, no open file or access.
                return s.macros.on && !s.macros.dialogOpen && !s.macros.recording &&
                       s.macros.hasMacros;
            },
            {}, true, K::filled),

        row(
            M::MNSecondWindow, "MNSecondWindow", "&Second window", M::MNWindow,
            [](S s) { return s.hasSet || s.secondPairShown; }, "F4"),

        row(M::MNQuorvaneHelp, "MNQuorvaneHelp", "Quorvane &help", M::MNHelp, always, "F1"),
        row(M::MNIntroduction, "MNIntroduction", "&Introduction", M::MNHelp, always),
        row(M::MNContents, "MNContents", "&Contents", M::MNHelp, always),
        row(M::MNHowToUseHelp, "MNHowToUseHelp", "H&ow to use help", M::MNHelp, always),
        row(M::MNAboutQuorvane, "MNAboutQuorvane", "&About Quorvane...", M::MNHelp, always, {},
            true),
    };
    // The only checked rule: Second window shows a check while the second pair is shown, and its
    // enabled rule keeps it available then even with no set.
    t[size_t(M::MNSecondWindow)].checked = [](S s) { return s.secondPairShown; };
    return t;
}();

// Each row stands at its item's place, so that the table is indexed by the item.
constexpr bool rowsInItemOrder() {
    // A row left out of the initializer is value-initialized, so its item reads as MNFile (zero)
    // and fails this check at its index, as does a row out of order.
    for (size_t i = 0; i < kTable.size(); ++i)
        if (size_t(kTable[i].item) != i) return false;
    return true;
}
static_assert(rowsInItemOrder());

// "Ctrl+Shift+D", "F4": the key code of a shortcut's text.
constexpr int parseShortcut(std::string_view text) {
    // Empty text means no shortcut and gives 0, the value menuItemOfShortcut refuses to match.
    if (text.empty()) return 0;
    bool shift = false, ctrl = false, alt = false;
    // Modifier prefixes may come in any order and repeat; "Ctrl+Shift+D" leaves "D" with ctrl and
    // shift set.
    for (;;) {
        if (text.starts_with("Ctrl+")) {
            ctrl = true;
            text.remove_prefix(5);
        } else if (text.starts_with("Shift+")) {
            shift = true;
            text.remove_prefix(6);
        } else if (text.starts_with("Alt+")) {
            alt = true;
            text.remove_prefix(4);
        } else {
            break;
        }
    }
    int vk = 0;
    // A single capital is a letter key; "F" alone lands here as the letter F, since the function
    // branch needs a character after it.
    if (text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z') vk = key::letter(text[0]);
    if (text.size() >= 2 && text[0] == 'F') {
        int n = 0;
        // The characters after F are read as decimal digits: "F4" gives 4, "F12" gives 1*10+2 =
        // 12.
        for (char c : text.substr(1)) n = n * 10 + (c - '0');
        vk = key::function(n);
    }
    // Text of neither form, such as "Ctrl+1" or a lowercase letter, gives 0 and so no shortcut.
    return vk == 0 ? 0 : key::code(vk, shift, alt, ctrl);
}

}  // namespace

const std::array<MenuRow, kMenuItemCount>& menuTable() {
    return kTable;
}

// item must be below kMenuItemCount; the static_assert guarantees the row at that index is the
// item's own.
const MenuRow& menuRow(MenuItem item) {
    return kTable[size_t(item)];
}

// Linear search for the first row with that object name, nullopt for none. Names come from the
// table's name column, which for exit is "MNExit", not the enumerator's name.
std::optional<MenuItem> menuItemNamed(std::string_view name) {
    for (const MenuRow& r : kTable)
        if (r.name == name) return r.item;
    return std::nullopt;
}

bool menuEnabled(MenuItem item, const MenuState& state) {
    // Example: MNDate stands in MNInsert, a submenu, so MNInsert's rule is checked first by
    // recursion; MNInsert stands in MNEdit, a top-level menu, so only its own rule counts and the
    // recursion ends there.
    const MenuRow& r = menuRow(item);
    // An item of a submenu is reached only through it.
    if (r.kind != MenuRow::Kind::menu && r.menu != item &&
        menuRow(r.menu).kind != MenuRow::Kind::menu && !menuEnabled(r.menu, state))
        return false;
    return r.enabled(state);
}

// Rows without a checked rule are never checked.
bool menuChecked(MenuItem item, const MenuState& state) {
    const MenuRow& r = menuRow(item);
    return r.checked != nullptr && r.checked(state);
}

int shortcutKeyCode(const MenuRow& row) {
    return parseShortcut(row.shortcut);
}

// Zero is refused first because every row without a shortcut parses to zero. Each row's text is
// parsed again on every call, and the first row in table order with an equal code wins.
std::optional<MenuItem> menuItemOfShortcut(int keyCode) {
    if (keyCode == 0) return std::nullopt;
    for (const MenuRow& r : kTable)
        if (!r.shortcut.empty() && shortcutKeyCode(r) == keyCode) return r.item;
    return std::nullopt;
}

}  // namespace qv
