/*
 * The model reads a set's name and fixed fields into the form's texts, tracks whether they
 * changed, and on apply writes a new or changed set definition. execute records the file and set,
 * then reset fills the form; setEdName, setMmFields and btnCopyClick end in enableApply, which
 * marks the one wizard page completed or not. doApply turns the texts into stored names, makes
 * fields the database lacks, rebuilds the definition image and writes it once, deleting the fields
 * it made when a later step fails. renameSet writes a new name only.
 */
#include "dialogs/setpro/dlg_setpro.h"

#include <algorithm>

#include "platform/ansi_text.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/util/ztstr.h"

namespace qv {

namespace {

// The access bit that lets sets be changed.

std::string folded(const std::string& stored) {
    // The comparison key of a stored name, the text as ZTStr::fold leaves it; duplicate names and
    // the first-field check compare these keys, not the texts.
    ZTStr s;
    s.assign(stored.c_str());
    s.fold(nullptr);
    return std::string(s.text, s.length);
}

// Whether a form text folds to nothing; a text the stored text cannot hold does not.
bool foldsToNothing(const std::string& text) {
    // A text utf8ToAnsi cannot convert answers false here, so the page check does not block it; it
    // is refused with a message later, by stored(), when applied.
    const std::optional<std::string> stored = utf8ToAnsi(text);
    return stored && folded(*stored).empty();
}

// Only these four count as blanks; trim and trimRight strip nothing else.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimRight(std::string text) {
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    return text;
}

// For example "  Title \r" gives "Title".
std::string trim(const std::string& text) {
    size_t a = 0;
    while (a < text.size() && isBlank(text[a])) ++a;
    return trimRight(text.substr(a));
}

// Splits on '\n' only and always gives at least one line: "" gives {""}, and "a\n" gives {"a",
// ""}, so front() on the result never fails.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// A failed write of a definition image: an error code in its last result, or changes still
// unwritten. A write with nothing to write gives 0 as well.
bool writeFailed(ZTSetDef& def, int written) {
    return written == 0 && (def.getLastResult() < 0 || def.isModified());
}

}  // namespace

// ---- the form ----

TfrmDlgSetProModel::TfrmDlgSetProModel(TdlgSetPro& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgSetPro", "frmDlgSetPro.ztr", dialogs, folder), owner_(owner) {
    // Apply goes to the owner's handler; with none set, Apply counts as succeeding.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
}

TfrmDlgSetProModel::~TfrmDlgSetProModel() = default;

// newSetID_ is cleared so getNewSetID answers 0 until this run writes a new set; reset must come
// after file_, setID_ and newSet_ are set, since it reads all three.
int TfrmDlgSetProModel::execute(ZTFile* file, uint32_t setID, DialogForms* forms) {
    newSet_ = setID == 0;
    file_ = file;
    setID_ = setID;
    newSetID_ = 0;
    wizard().setPages(
        {{caption("tsName.Caption"), newSet_ ? kSetProHelpNew : kSetProHelpExisting}});
    reset();
    return showModal(forms);
}

void TfrmDlgSetProModel::reset() {
    // enableApply does nothing while busy_ is above 0; the single call at the end checks the page
    // once every text is filled.
    ++busy_;
    wizard().initialize(newSet_);
    wizard().setApplyVisible(!newSet_);
    if (newSet_) wizard().setFinishedCaption(line(setpro_line::kCreate));
    // A new set may always be edited; an existing one needs the file's kSets access bit, so with
    // no file it is shown read-only.
    setAuthorizations(newSet_ || (file_ && (file_->getAccess() & access_bit::kSets) != 0));
    sets_.clear();
    if (file_) (void)sets_.reset(file_, ZTIDListModel::kSets, 0);
    setsIndex_ = sets_.count() > 0 ? 0 : -1;
    // Copy needs edit rights, a new set and at least one set to copy from.
    copyEnabled_ = enabled_ && newSet_ && sets_.count() > 0;
    if (newSet_) {
        caption_ = line(setpro_line::kCaptionNew);
        mmFields_.clear();
        nameRead_ = line(setpro_line::kNewSetName);
        strucRead_.clear();
        firstFieldRead_.clear();
        firstFieldName_.clear();
    } else {
        caption_ = line(setpro_line::kCaptionExisting);
        ZTStr name;
        // The stored name comes back from Windows-1252 as UTF-8; a set without a name, or no file,
        // shows an empty name.
        nameRead_ = file_ && file_->getSetName(setID_, &name) ? ansiToUtf8(name.text) : "";
        prepareStructure(0);
    }
    edName_ = nameRead_;
    --busy_;
    enableApply();
}

void TfrmDlgSetProModel::setAuthorizations(bool enable) {
    enabled_ = enable;
}

// The fixed fields are joined one per line, a missing name giving an empty line. For fields Title
// and Date the memo becomes "Title\nDate", firstFieldName_ "Title" and firstFieldRead_ the folded
// stored "Title". Copy calls this too, so the copied list becomes the structure read; a new set
// still completes, since nameChanged is always true for it.
void TfrmDlgSetProModel::prepareStructure(uint32_t setID) {
    std::string text;
    if (file_) {
        ZTSetDef def(file_, file_->getFieldCache());
        def.read(setID != 0 ? setID : setID_);
        const uint32_t fixed = def.getFixedCount();
        for (uint32_t i = 0; i < fixed; ++i) {
            const char* name = def.getFieldName(i);
            if (i > 0) text += '\n';
            text += ansiToUtf8(name ? name : "");
        }
    }
    ++busy_;
    mmFields_ = text;
    --busy_;
    // Trimmed at the right so that strucChanged, which trims the memo the same way, ignores
    // trailing blanks and line breaks.
    strucRead_ = trimRight(text);
    const std::string first = lines(strucRead_).front();
    firstFieldName_ = first;
    firstFieldRead_ = folded(utf8ToAnsi(first).value_or(""));
    notify();
}

void TfrmDlgSetProModel::setEdName(std::string text) {
    edName_ = std::move(text);
    enableApply();
}

void TfrmDlgSetProModel::setMmFields(std::string text) {
    mmFields_ = std::move(text);
    enableApply();
}

bool TfrmDlgSetProModel::mmFieldsDown() {
    // An empty memo gets a line break too. No page check follows: a trailing line break changes
    // neither trimmed text the check compares.
    if (!mmFields_.empty() && mmFields_.back() == '\n') return false;
    mmFields_ += '\n';
    notify();
    return true;
}

void TfrmDlgSetProModel::setSetsIndex(int index) {
    // Any index outside the list is kept as -1, none chosen.
    setsIndex_ = index >= 0 && index < sets_.count() ? index : -1;
}

void TfrmDlgSetProModel::btnCopyClick() {
    if (!copyEnabled_) return;
    // With no set chosen the id is 0 and the memo is left as it is; the page is checked either
    // way.
    if (const uint32_t id = sets_.getIDFromIndex(setsIndex_); id != 0) prepareStructure(id);
    enableApply();
}

bool TfrmDlgSetProModel::nameChanged() const {
    // A new set always counts as renamed, so its name is always written.
    return newSet_ || edName_ != nameRead_;
}

bool TfrmDlgSetProModel::strucChanged() const {
    return trimRight(mmFields_) != strucRead_;
}

void TfrmDlgSetProModel::enableApply() {
    if (busy_ > 0) return;
    // Completed needs a name, a memo with some text that does not fold to nothing, and a change.
    // An existing set opened and left untouched is therefore not completed.
    const bool completed = !edName_.empty() && !foldsToNothing(mmFields_) &&
                           !trim(mmFields_).empty() && (strucChanged() || nameChanged());
    wizard().setPageStatus(completed, 0);
    notify();
}

std::optional<std::string> TfrmDlgSetProModel::stored(const std::string& text) {
    std::optional<std::string> bytes = utf8ToAnsi(text);
    if (!bytes) {
        (void)showWarning(setpro_line::kWarning, setpro_line::kBadCharacters, kBoxIconWarning);
        // The page is marked not completed, so a later getAllCompleted in the same apply answers
        // false.
        wizard().setPageStatus(false, 0);
    }
    return bytes;
}

std::optional<std::vector<std::string>> TfrmDlgSetProModel::structureNames() {
    std::vector<std::string> names, seen;
    // Order of first appearance is kept: "Title\n Title \n\nDate" gives {"Title", "Date"}. One
    // line that cannot be converted drops the whole list.
    for (const std::string& line : lines(mmFields_)) {
        const std::optional<std::string> name = stored(trim(line));
        if (!name) return std::nullopt;
        // A line that folds to nothing names no field, as an empty line does.
        const std::string key = folded(*name);
        if (key.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        names.push_back(*name);
    }
    return names;
}

void TfrmDlgSetProModel::errorWriting(int32_t error, bool rename) {
    if (error == ZTNamedRecord::kErrorNameTaken)
        (void)showWarning(setpro_line::kWarning, setpro_line::kSameName,
                          rename ? 0 : kBoxIconWarning);
    else
        (void)showWarning(setpro_line::kError, setpro_line::kWriteError, kBoxIconError);
    wizard().setPageStatus(false, 0);
}

bool TfrmDlgSetProModel::doApply(ZTRefreshInfo* notice) {
    if (file_ == nullptr) return false;
    // 1. The name.
    const std::optional<std::string> name = stored(edName_);
    if (!name) return false;
    // A name that folds to nothing is refused before anything is read or written.
    if (folded(*name).empty()) {
        (void)showWarning(setpro_line::kError, setpro_line::kBadName, kBoxIconError);
        wizard().setPageStatus(false, 0);
        return false;
    }
    const bool renamed = nameChanged(), restructured = newSet_ || strucChanged();
    if (!newSet_) {
        // An existing set with no change answers true with nothing written. A change marks the
        // page completed again, since an earlier refused apply may have marked it not completed.
        if (!renamed && !restructured) return true;
        wizard().setPageStatus(true, 0);
    }
    if (!wizard().getAllCompleted()) return false;

    // 2. The structure, listed once each.
    const std::optional<std::vector<std::string>> names = structureNames();
    if (!names) return false;
    ZTSetDef def(file_, file_->getFieldCache());
    if (newSet_) {
        def.clear();
    } else {
        def.read(setID_);
        // The first field stays: a list without it gets it back, and nothing is written.
        if (restructured && (names->empty() || folded(names->front()) != firstFieldRead_)) {
            mmFields_ = firstFieldName_ + "\n" + mmFields_;
            (void)showWarning(setpro_line::kWarning, setpro_line::kFirstField, kBoxIconWarning);
            wizard().setPageStatus(false, 0);
            notify();
            return false;
        }
    }
    // A name another set has is refused before any field is made (the write checks again).
    if (renamed) {
        // The check comes before any field is made, so a refusal here leaves nothing to undo.
        const uint32_t other = file_->findSet(name->c_str());
        if (other != 0 && other != setID_) {
            errorWriting(ZTNamedRecord::kErrorNameTaken, !newSet_);
            return false;
        }
    }
    if (renamed && def.setName(name->c_str()) == 0) {
        errorWriting(ZTFile::kErrorWriteFailed, false);
        return false;
    }

    // 3. The listed fields (made when new to the database), then one write.
    std::vector<uint32_t> made;
    // Deletes only the fields this apply created, never fields already in the database.
    auto undoMade = [&] {
        for (uint32_t id : made) (void)file_->deleteRecord(id, nullptr);
    };
    if (restructured) {
        std::vector<uint32_t> listed;
        // An existing set keeps its first field as the head of the list; names from index 1 on
        // follow it, since the check above made name 0 that field.
        if (!newSet_ && def.getFieldCount() > 0) listed.push_back(def.getFieldID(0));
        for (size_t i = newSet_ ? 0 : 1; i < names->size(); ++i) {
            uint32_t id = file_->findField((*names)[i].c_str());
            if (id == 0) {
                id = file_->addField((*names)[i].c_str());
                if (id == 0) {
                    undoMade();
                    errorWriting(ZTFile::kErrorWriteFailed, false);
                    return false;
                }
                made.push_back(id);
            }
            // Two names that find the same field are listed once.
            if (std::find(listed.begin(), listed.end(), id) == listed.end()) listed.push_back(id);
        }
        // The set's fields outside its fixed part stay, behind the listed ones.
        std::vector<uint32_t> rest;
        for (uint32_t i = def.getFixedCount(); i < def.getFieldCount(); ++i)
            if (std::find(listed.begin(), listed.end(), def.getFieldID(i)) == listed.end())
                rest.push_back(def.getFieldID(i));
        bool built = true;
        // Every field from the end down to index 1 (existing) or 0 (new) is removed, then the
        // listed and the rest are appended; each call runs even after one fails, since the call
        // comes before && built. For fixed {A,B,C} plus D, and memo "A\nC\nE" with E new: listed
        // {A,C,E}, rest {D}; D, C and B are removed, C, E and D appended, and the fixed count
        // becomes 3.
        for (uint32_t i = def.getFieldCount(); i-- > (newSet_ ? 0u : 1u);)
            built = def.removeField(def.getFieldID(i)) && built;
        for (size_t i = newSet_ ? 0 : 1; i < listed.size(); ++i)
            built = def.appendField(listed[i]) && built;
        for (uint32_t id : rest) built = def.appendField(id) && built;
        def.setFixedCount(uint32_t(listed.size()));
        if (!built) {
            undoMade();
            errorWriting(ZTFile::kErrorWriteFailed, false);
            return false;
        }
    }
    const int written = def.write(notice, nullptr, false);
    if (writeFailed(def, written)) {
        undoMade();
        // The rename flag, set only for an existing set, drops the icon from the name-taken
        // warning.
        errorWriting(def.getLastResult(), renamed && !newSet_);
        return false;
    }
    // The made fields are reported as added only once the write has succeeded.
    if (notice)
        for (uint32_t id : made) notice->add(file_, id, 0, ZTRefreshItem::kAdded);
    // Read by the owner's OnApply through getNewSetID to select the new set.
    if (newSet_) newSetID_ = def.getRecordNumber();
    return wizard().getAllCompleted();
}

bool TfrmDlgSetProModel::renameSet(ZTFile* file, uint32_t setID, const std::string& name,
                                   ZTRefreshInfo* notice) {
    // name is taken as stored text, with no conversion or fold check; an empty name comes back
    // from the write as kErrorEmptyName.
    if (file == nullptr || setID == 0) return false;
    ZTSetDef def(file, file->getFieldCache());
    def.read(setID);
    if (def.setName(name.c_str()) == 0) {
        (void)showWarning(setpro_line::kError, setpro_line::kWriteError, kBoxIconError);
        return false;
    }
    const int written = def.write(notice, nullptr, false);
    if (!writeFailed(def, written)) return true;
    // Whatever failed, the name was not stored: the tree keeps the old one.
    switch (def.getLastResult()) {
        case ZTNamedRecord::kErrorNameTaken:
            (void)showWarning(setpro_line::kWarning, setpro_line::kSameName, 0);
            break;
        case ZTNamedRecord::kErrorEmptyName:
            (void)showWarning(setpro_line::kError, setpro_line::kBadName, kBoxIconError);
            break;
        default:
            (void)showWarning(setpro_line::kError, setpro_line::kWriteError, kBoxIconError);
            break;
    }
    return false;
}

// ---- the component ----

TdlgSetPro::TdlgSetPro(DialogService& dialogs, const std::string& folder)
    : TDlgComponent(dialogs, folder) {}

TdlgSetPro::~TdlgSetPro() = default;

int TdlgSetPro::execute(ZTFile* file, uint32_t setID) {
    // A fresh model each run; it is dropped afterwards, so getNewSetID answers 0 between runs.
    form_ = std::make_unique<TfrmDlgSetProModel>(*this, dialogs_, folder_);
    const int result = form_->execute(file, setID, forms_);
    form_.reset();
    return result;
}

bool TdlgSetPro::renameSet(ZTFile* file, uint32_t setID, const std::string& name,
                           ZTRefreshInfo* notice) {
    // A form of its own, not shown: a rename may come while the dialog shows.
    TfrmDlgSetProModel form(*this, dialogs_, folder_);
    return form.renameSet(file, setID, name, notice);
}

}  // namespace qv
