#pragma once
// The record view's and the record-properties popup's own texts, by line as they show them.

#include <array>

namespace qv {

// The view's hidden list of lines.
inline constexpr std::array<const char*, 3> kRecViewLines = {
    "Insert &another %s",  // 0: the field menu's caption of Insert another
    "(New record)",        // 1: the text of a value that a new linked record is made from
    "<none>",              // 2: an empty submenu
};
inline constexpr int kLineInsertAnother = 0;
inline constexpr int kLineNewRecord = 1;
inline constexpr int kLineNone = 2;

inline constexpr const char* kRecViewCaption = "Record";
inline constexpr const char* kHintSave = "Write now";
inline constexpr const char* kHintUndo = "Undo changes";
inline constexpr const char* kHintLink = "Insert link";

// Messages of a write that did not happen, and of text the stored form cannot hold.
inline constexpr const char* kWriteFailedCaption = "Record not saved";
inline constexpr const char* kWriteGone =
    "The record was not saved: another program deleted it meanwhile.\nWhat you typed is kept; "
    "Undo drops it.";
inline constexpr const char* kWriteLocked =
    "The record was not saved: the database could not be locked or written (another program "
    "may hold it).\nWhat you typed is kept; try Save now again.";
inline constexpr const char* kRefusedCaption = "Warning";
inline constexpr const char* kRefusedText = "These characters cannot be stored and were left out: ";

// The popup's captions by mode, and its buttons' hints.
inline constexpr std::array<const char*, 2> kPropCaptions = {"Auto Typing", "Auto Linking"};
inline constexpr const char* kHintType = "Type";
inline constexpr const char* kHintLinkRecord = "Link to record";
inline constexpr const char* kHintView = "View record";
inline constexpr const char* kHintNew = "New record";

// The field menu's items, in menu order.
enum class RecMenuItem {
    miInsert,
    miRecent,
    miFile,
    miDate,
    miTime,
    miUnique,
    miRecordLink,
    miInsertAnother,
    miEdit,
    miDelete,
    miCut,
    miCopy,
    miPaste,
    miProperties
};
inline constexpr int kRecMenuItemCount = 14;

}  // namespace qv
