#pragma once
// Edit > "Cu&t", "&Copy", "&Paste" and Record > "D&uplicate".
//
// The Edit commands post the clipboard messages to the control that has the focus: the tree and
// the lists raise OnCut, OnCopy and OnPaste, which come here; text controls (the record view's
// editor, the search edits) cut, copy and paste text themselves.
//
// Copy and Cut put the focused view's marked records on the clipboard (the tree's: its set,
// all of it) through the export, as TAB text beside the result under the private format. Paste
// reads the private format first:
//   - records of the active database, no set shown: a new set "Copy of <set>" (a free name, at
//     most 100 characters) with the source set's fields, which the records join as a job, the
//     set selected in the tree;
//   - records of the active database, another set: the records join the active set as a job;
//     a cut's records also leave their set for its trash;
//   - the same set: nothing;
//   - records of another database, or plain text: the import wizard on the clipboard's text,
//     the active set chosen.
// While a copy runs it holds the clipboard: Copy, Cut and Paste say so (line 14). A private
// block that does not read whole, or names no set of the database, and text over 256 MiB are
// refused with a box before anything is written. What was typed in a record view is saved
// before any of these reads the records.

#include <cstdint>
#include <string>

#include "dialogs/delrec/dlg_delrec.h"
#include "dialogs/export/dlg_export.h"
#include "dialogs/import/dlg_import.h"
#include "ui/commands/feature.h"

class ZTFile;
class ZTResult;

namespace qv {

namespace clipboard_line {
inline constexpr size_t kWarning = 1;
inline constexpr size_t kLocked = 14;         // "The clipboard is locked by a copy in progress."
inline constexpr size_t kCopyOf = 23;         // "Copy of "
inline constexpr size_t kNotDuplicated = 30;  // %s: why
inline constexpr size_t kUnreadable = 33;
inline constexpr size_t kTooMuchText = 34;  // %s: the text's size
}  // namespace clipboard_line

// The most text a paste imports.
inline constexpr uint64_t kMaxPasteText = uint64_t(256) << 20;

// What a paste found on the clipboard.
struct ClipboardContent {
    bool ours = false;          // the private format
    bool sameDatabase = false;  // ours, of the database asked about: the result is read
    bool fromCut = false;
    bool text = false;         // plain text, without the private format
    size_t problem = 0;        // a main window line that refuses the paste (0: none)
    uint64_t textBytes = 0;    // the size of the text that was too large
    bool textRefused = false;  // the desktop refused the text (and said why)
};

// Reads the clipboard for a paste into database: true when a copy in progress holds it
// (nothing else done). Otherwise the private format of database is read into result, checked
// whole and naming a set of it that is not a trash set; text (or another database's records,
// which the import takes as text) is measured against kMaxPasteText. owner: who opens it.
bool readClipboard(ZTFile* database, ZTResult* result, ClipboardContent* content,
                   const void* owner);

class ClipboardFeature : public Feature {
  public:
    explicit ClipboardFeature(FeatureHost& host);
    void setForms(DialogForms* forms) override;

    // The view's events.
    void ZTCopy() { copy(false); }
    void ZTCut() { copy(true); }
    void ZTPaste();
    // Record > "D&uplicate": the active record copied into the active set and shown.
    void duplicate();

    TdlgExport& exportDialog() { return export_; }
    TdlgDelRec& delRecDialog() { return delRec_; }
    TdlgImport& importDialog() { return import_; }

  private:
    void copy(bool cut);
    // A box of the window's line, caption "Warning".
    void warn(const std::string& text, unsigned icon);
    bool clipboardBusy();
    void pasteIntoNewSet(ZTResult* result, bool cut);

    FeatureHost& host_;
    TdlgExport export_;
    TdlgDelRec delRec_;
    TdlgImport import_;
};

}  // namespace qv
