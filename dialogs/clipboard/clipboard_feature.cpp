/*
 * Handles cut, copy, paste and duplicate for the active database. Cut and copy export the active
 * result to the clipboard. Paste reads the clipboard through readClipboard, then sends records of
 * the same database through the delete-records component, into a new set when no set is active, or
 * hands other content to the import wizard. Each action checks the menu state and saves the
 * current record before it touches data, and duplicate writes its copy inside a refresh notice.
 */
#include "dialogs/clipboard/clipboard_feature.h"

#include <vector>

#include "dialogs/import/import_feature.h"
#include "exchange/ztasciiexport.h"
#include "platform/ansi_text.h"
#include "platform/log.h"
#include "platform/message_format.h"
#include "platform_qt/dialogs.h"
#include "platform_qt/message.h"
#include "ui/list/zt_list_view_model.h"
#include "ui/tree/zt_tree_model.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztname.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace qv {

namespace {

// A set the paste may take records from: one of the database, not a trash set (whose records
// are never cut or copied).
bool pasteSource(ZTFile* database, uint32_t setID) {
    ZTStr name;
    return setID != 0 && database->getSetName(setID, &name) && name.length > 0 &&
           !database->isTrashSet(setID);
}

std::string sizeText(uint64_t bytes) {
    // Rounds to the nearest MiB by adding half of one first: 1572864 bytes (1.5 MiB) becomes
    // 2097152 and shifts to 2.
    return std::to_string((bytes + (uint64_t(1) << 19)) >> 20) + " MiB";
}

}  // namespace

bool readClipboard(ZTFile* database, ZTResult* result, ClipboardContent* content,
                   const void* owner) {
    *content = {};
    ZTClipboard clipboard;
    // True means only that the clipboard could not be opened; every other case, problems included,
    // is reported in content and returns false.
    if (!clipboard.openForRead(owner)) return true;
    const char* format = TZTAsciiExport::kClipboardFormat;
    bool measureText = false;
    // The program's own format is checked before plain text; when it names another database, the
    // clipboard's text form is measured as the import would read it.
    if (clipboard.isAvailable(format)) {
        content->ours = true;
        ZTGlobalMem block;
        ZTStr path;
        if (!clipboard.getData(&block, format) || !ZTResult::readGlobalMemPath(&block, &path)) {
            content->problem = clipboard_line::kUnreadable;
        } else {
            // The path is compared without its database extension; a block from this database must
            // also carry a set the paste may take from, or the content counts as unreadable.
            path.stripDbExtension();
            // The same database by its path exactly, as the block's reader compares it.
            content->sameDatabase = database != nullptr && path.equals(database->getFileName());
            unsigned char cut = 0;
            if (!content->sameDatabase)
                measureText = true;
            else if (!result->readGlobalMem(&block, database, &cut, 1) ||
                     !pasteSource(database, result->getSetMember()))
                content->problem = clipboard_line::kUnreadable;
            else
                content->fromCut = cut != 0;
        }
    } else if (clipboard.isAvailable(kClipboardText)) {
        content->text = measureText = true;
    }
    if (measureText) {
        // The text is the import's: measured before the wizard reads it all again.
        std::vector<unsigned char> text;
        if (!qv::clipboard().getData(kClipboardText, &text)) {
            content->textRefused = true;
        } else {
            uint64_t n = 0;
            while (n < text.size() && text[n] != 0) ++n;
            // Only bytes up to the first zero count; above kMaxPasteText the size is kept for the
            // warning and ZTPaste stops before the import.
            if (n > kMaxPasteText) {
                content->problem = clipboard_line::kTooMuchText;
                content->textBytes = n;
            }
        }
    }
    clipboard.close();
    return false;
}

ClipboardFeature::ClipboardFeature(FeatureHost& host)
    : host_(host),
      export_(host.batchOwner(), host.dialogs()),
      delRec_(host.batchOwner(), host.dialogs()),
      import_(host.batchOwner(), host.dialogs()) {
    export_.OnApply = [this] { return export_.doApply(); };
    connectImport(import_, host_);
    if (TZTTreeViewModel* tree = host_.treeModel()) {
        tree->OnCopy = [this](TZTTreeViewModel*) { ZTCopy(); };
        tree->OnCut = [this](TZTTreeViewModel*) { ZTCut(); };
        tree->OnPaste = [this](TZTTreeViewModel*) { ZTPaste(); };
    }
    // Both pairs' lists get the same handlers.
    for (int pair : {0, 1})
        if (TZTListViewModel* list = host_.listViewModel(pair)) {
            list->OnCopy = [this] { ZTCopy(); };
            list->OnCut = [this] { ZTCut(); };
            list->OnPaste = [this] { ZTPaste(); };
        }
    host_.setHandler(MenuItem::MNCut, [this] { host_.postToFocus(kMsgCut); });
    host_.setHandler(MenuItem::MNCopy, [this] { host_.postToFocus(kMsgCopy); });
    host_.setHandler(MenuItem::MNPaste, [this] { host_.postToFocus(kMsgPaste); });
    host_.setHandler(MenuItem::MNDuplicate, [this] { duplicate(); });
    host_.addIdlePause([this] { return import_.isVisible(); });
}

void ClipboardFeature::setForms(DialogForms* forms) {
    export_.setForms(forms);
    delRec_.setForms(forms);
    import_.setForms(forms);
}

void ClipboardFeature::warn(const std::string& text, unsigned icon) {
    (void)host_.dialogs().messageBox(text, host_.line(clipboard_line::kWarning), kBoxOk | icon);
}

bool ClipboardFeature::clipboardBusy() {
    if (!ZTClipboard().isBusy(this)) return false;
    warn(host_.line(clipboard_line::kLocked), kBoxIconWarning);
    return true;
}

void ClipboardFeature::copy(bool cut) {
    // The views' events come here whatever raised them: the rows' rules hold on every path.
    const MenuState s = host_.databaseMenuState();
    if (!s.hasSet || s.trash || (cut && !s.canS)) return;
    if (!host_.saveCurrentRecord() || clipboardBusy()) return;
    ZTResult result;
    if (host_.activeResult(&result) == ResultSource::tree) {
        // The tree's result is its set, all of it; a database alone has nothing to copy.
        if (result.getSetMember() == 0) return;
        result.clearMarks(true);
    }
    (void)export_.execute(&result, true, cut);
}

// A set is not needed, only a database and canS; a locked clipboard or a read problem ends in a
// warning, and text the desktop refused ends silently.
void ClipboardFeature::ZTPaste() {
    const MenuState s = host_.databaseMenuState();
    if (!s.hasFile || s.trash || !s.canS) return;
    if (!host_.saveCurrentRecord()) return;
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID();
    ZTResult result;
    ClipboardContent content;
    if (readClipboard(database, &result, &content, this)) {
        warn(host_.line(clipboard_line::kLocked), kBoxIconWarning);
        return;
    }
    if (content.problem != 0) {
        std::string text = host_.line(content.problem);
        if (content.problem == clipboard_line::kTooMuchText)
            text = formatMessage(text, {sizeText(content.textBytes)});
        warn(text, kBoxIconError);
        return;
    }
    if (content.textRefused) return;  // the desktop said why
    // Within one database nothing goes through the import: with no active set the records go into
    // a new set, into another set they go with drTrash after a cut and drNone otherwise, and into
    // their own set nothing happens.
    if (content.sameDatabase) {
        if (setID == 0) {
            pasteIntoNewSet(&result, content.fromCut);
        } else if (result.getSetMember() != setID) {
            (void)delRec_.execute(&result, {.noDialog = true,
                                            .mode = content.fromCut ? drTrash : drNone,
                                            .sourceSet = result.getSetMember(),
                                            .targetSet = setID,
                                            .selectionOnly = true});
        }
        return;
    }
    // Foreign records and plain text go to the import wizard only when canF is set.
    if ((content.ours || content.text) && s.canF) {
        (void)import_.execute(database, setID, "");
        host_.updateMenus();
    }
}

void ClipboardFeature::pasteIntoNewSet(ZTResult* result, bool cut) {
    ZTFile* database = result->getFile();
    const uint32_t source = result->getSetMember();
    ZTStr sourceName;
    (void)database->getSetName(source, &sourceName);
    // The translated prefix falls back to "Copy of " when it has no ANSI form, and the whole name
    // is cut to kMaxMadeSetName.
    std::string name = utf8ToAnsi(host_.line(clipboard_line::kCopyOf)).value_or("Copy of ");
    name += std::string(sourceName.text, sourceName.length);
    if (name.size() > kMaxMadeSetName) name.resize(kMaxMadeSetName);

    // The set is made at once with the source's fields, so that its records show as they join.
    ZTRefreshInfo* notice = host_.beginRefresh();
    ZTSetDef def(database, database->getFieldCache());
    def.clear();
    ZTSet fields(database, source);
    // A failed name or field load skips the write, and appending stops at the first field that
    // fails.
    bool made = def.setName(name.c_str()) != 0 && fields.load();
    for (uint32_t i = 0; made && i < fields.size; ++i) made = def.appendField(fields[i]);
    if (made) {
        def.setFixedCount(fields.getFixedCount());
        uint32_t existing = 0;
        // A name taken: the definition takes the first free one, and the next write succeeds.
        int written = def.write(notice, &existing, true);
        if (written == 0 && def.getLastResult() == ZTNamedRecord::kErrorNameTaken)
            written = def.write(notice, &existing, true);
        // The set counts as made only with a positive write and a non-zero record number.
        made = written > 0 && def.getRecordNumber() != 0;
    }
    // endRefresh runs on both paths, before any warning.
    host_.endRefresh();
    const uint32_t target = made ? def.getRecordNumber() : 0;
    if (target == 0) {
        logWarning("the set for the pasted records could not be made");
        warn(host_.line(clipboard_line::kUnreadable), kBoxIconError);
        return;
    }
    // The new set is selected before the records are sent into it.
    if (TZTTreeViewModel* tree = host_.treeModel()) tree->selectSet(database, target, false, true);
    (void)delRec_.execute(result, {.noDialog = true,
                                   .mode = cut ? drTrash : drNone,
                                   .sourceSet = source,
                                   .targetSet = target,
                                   .selectionOnly = true});
}

void ClipboardFeature::duplicate() {
    const MenuState s = host_.databaseMenuState();
    if (!s.hasRecord || !s.writable || s.trash) return;
    // The copy takes what was typed: it is written first.
    if (!host_.saveCurrentRecord()) return;
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID();
    const uint32_t recordID = host_.activeRecordID();
    if (database == nullptr || recordID == 0) return;
    ZTRefreshInfo* notice = host_.beginRefresh();
    const uint32_t copy = database->duplicateRecord(recordID, setID, notice);
    host_.endRefresh();
    if (copy == 0) {
        const int32_t error = database->getLastError();
        std::string why = "the database refused the write";
        // The error number is added to the reason only when it is non-zero.
        if (error != 0) why += " (error " + std::to_string(error) + ")";
        warn(formatMessage(host_.line(clipboard_line::kNotDuplicated), {why}), kBoxIconError);
        return;
    }
    host_.showRecord(copy);
}

}  // namespace qv
