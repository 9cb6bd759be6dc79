/*
 * Shows one field's definition and writes the user's edits to it: its name, its forced kind, its
 * auto-link set and its formula. A rename can apply to the whole database or, through a
 * TZTFieldRename job, to the current set only. The form model reads the field in reset, tracks
 * each control's state, and in doApply runs every check before it writes the definition once;
 * renaming for the set then starts the job, which writes into the new field or into a field that
 * already has the name. The job's hooks build on each other in order: aboutTreatment keeps the
 * file and set, browseTreatmentStart lists the new field and builds the record image,
 * browsingTreatment moves each record, browsedTreatment drops the old field only after a complete
 * walk, and endTreatment reports a partial one. TdlgFieldPro builds a fresh form for each execute
 * and drops it afterward.
 */
#include "dialogs/fieldpro/dlg_fieldpro.h"

#include <algorithm>
#include <vector>

#include "platform/ansi_text.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztstr.h"

namespace qv {

namespace {

// A pass of at least this many records sends one whole-file notice instead of its items.
constexpr uint32_t kNoticeLimit = 200;
// Field IDs up to this one are the engine's own.
constexpr uint32_t kLastPredefinedID = 1000;

// Indexed by the form's rgAttr_ item, 0 to kForcedKindCount-1; readAttrs takes the first of these
// the field holds, so an earlier entry wins when a definition holds more than one.
constexpr uint32_t kForcedAttrs[kForcedKindCount] = {ztid::kAttrDocument, ztid::kAttrWebAddress,
                                                     ztid::kAttrMailAddress};

// These indices follow the order execute gives wizard().setPages; refuse marks the page with this
// index as not completed.
enum Page { kPageName = 0, kPageAttr = 1, kPageLink = 2, kPageComputed = 3 };

// The stored name after ZTStr::fold; doApply refuses a name whose folded form is empty, even when
// its typed text is not blank.
std::string folded(const std::string& stored) {
    ZTStr s;
    s.assign(stored.c_str());
    s.fold(nullptr);
    return std::string(s.text, s.length);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empty text counts as blank too, since all_of over an empty range is true.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), isBlank);
}

// True when any of the record's row types names the field; endTreatment counts the members that
// still hold the old field this way.
bool holdsField(ZTFile* file, uint32_t recordID, uint32_t fieldID) {
    ZTArray<ZTFile::RowType> rows;
    file->getRowTypes(recordID, &rows);
    for (uint32_t k = 0; k < rows.size; ++k)
        if (rows[k].fieldID == fieldID) return true;
    return false;
}

// A failed write of a definition image: an error code in its last result, or changes still
// unwritten. A write with nothing to write gives 0 as well.
bool writeFailed(ZTNamedRecord& def, int written) {
    return written == 0 && (def.getLastResult() < 0 || def.isModified());
}

}  // namespace

// ---- the job ----

TZTFieldRename::TZTFieldRename(const TZTBatchOwner& owner, uint32_t oldField, uint32_t newField,
                               std::string message)
    : TZTBatch(owner, true, true, 500),
      message_(std::move(message)),
      oldField_(oldField),
      newField_(newField) {}

// Stopping the workers before the members go keeps a running hook from using record_, structure_
// or notice_ after they are destroyed.
TZTFieldRename::~TZTFieldRename() {
    // The worker may be inside a hook.
    stopWorkers();
}

// Clears the per-run state, so a reused job starts unprepared with no image and no notice;
// message_ is kept from construction.
void TZTFieldRename::reset(const TZTBatchOwner& owner, uint32_t oldField, uint32_t newField) {
    TZTBatch::reset(owner, true, true, 500);
    oldField_ = oldField;
    newField_ = newField;
    walked_ = 0;
    failed_ = false;
    prepared_ = false;
    completed_ = false;
    record_.reset();
    notice_.reset();
}

// Null until aboutTreatment has stored a file, when the batch has no copy of its own.
ZTFile* TZTFieldRename::file() const {
    if (ZTFile* copy = getBrowseTreatmentFile()) return copy;
    return resultFile_;
}

// A result whose set member is 0 makes browseTreatmentStart return before preparing, and then no
// record is moved.
void TZTFieldRename::aboutTreatment(ZTResult* result) {
    resultFile_ = result->getFile();
    setID_ = result->getSetMember();
}

void TZTFieldRename::scanTreatmentStart() {
    sendMessageString(message_);
}

void TZTFieldRename::browseTreatmentStart() {
    sendMessageString(message_);
    ZTFile* f = file();
    // An early return leaves prepared_ false: browsingTreatment then does nothing and
    // browsedTreatment removes nothing.
    if (f == nullptr || setID_ == 0 || isAborted()) return;
    // The worker's copy may not have the database writable with its indexes yet.
    if (f != resultFile_ && !(f->isUsable() && !f->isReadOnly()))
        (void)f->open(kOpenTables | kOpenUsable, false);
    // Made before the list is saved, so the save reports its change into the same notice that the
    // record writes use.
    notice_ = std::make_unique<ZTRefreshInfo>();
    // A database that could not be opened writable sets failed_, which endTreatment reports as a
    // failed write.
    if (!f->isUsable() || f->isReadOnly()) {
        failed_ = true;
        stopBatch();
        return;
    }
    // The new field joins the list right after the old one before any value moves, so that
    // the list shows both while the walk runs (and after a stop).
    structure_.init(f, setID_);
    (void)structure_.load();  // a set without fields has no members either
    // When the old field is not in the set's list, nothing is inserted and browsedTreatment later
    // leaves the list alone.
    place_ = structure_.locate(oldField_);
    // When the new field is already listed, as after an earlier run that stopped midway, the list
    // is not changed again.
    if (place_ != ZTSet::kAbsent && structure_.locate(newField_) == ZTSet::kAbsent) {
        uint32_t at = 0;
        while (at < structure_.size && structure_[at] != oldField_) ++at;
        structure_.insert(newField_, at + 1, ZTSet::kDefaultValue);
        if (!structure_.save(notice_.get())) {
            failed_ = true;
            stopBatch();
            return;
        }
    }
    // The image's own list is bound to no set: a record write never stores it.
    ZTSet unbound(structure_);
    unbound.clearID();
    // structure_ keeps the same fields but no set ID; record_ points at it, so it must outlive
    // record_, which browsedTreatment resets.
    structure_ = unbound;
    record_ = std::make_unique<ZTRecord>(f, &structure_, f->getFieldCache(), nullptr);
    // With 200 members or more, no per-record notice is gathered: the writes get null, and
    // browsedTreatment sends one whole-file notice instead (199 members still send items).
    if (getRecordIDs().size >= kNoticeLimit) notice_.reset();
    prepared_ = true;
}

// walked_ counts only records that moved without error, so browsedTreatment can compare it with
// the member count.
void TZTFieldRename::browsingTreatment(uint32_t recordID) {
    if (!prepared_ || failed_) return;
    if (!moveRecord(recordID)) {
        failed_ = true;
        stopBatch();
        return;
    }
    ++walked_;
}

// A stored link is rebuilt against the same target record and value, found by its link key; if the
// target or the key cannot be found, the text alone is written.
bool TZTFieldRename::copyValue(ZTRecord& source, uint32_t from, uint32_t to) {
    ZTRecord& rec = *record_;
    // The stored text whole, tagged sections included.
    const char* text = source.getText(from);
    if (source.isStoredLink(from)) {
        const uint32_t linkID = source.getLinkID(from);
        const uint32_t linkField = source.getLinkFieldID(from);
        ZTAtomCache* v = source.getValue(from);
        if (linkID != 0 && linkField != 0 && v) {
            // An image built for the link's field and read at the linked record, so that
            // indexOfLinkKey can find the value the link points to.
            ZTRecord target(rec.getFile(), linkField, rec.getFieldCache(), nullptr);
            target.read(linkID);
            const int j = target.indexOfLinkKey(v->linkKey, linkField);
            if (j >= 0 && rec.linkToRecordValue(to, &target, uint32_t(j), text)) return true;
        }
        // A link whose target is gone keeps its text.
    }
    return rec.setText(to, text, true);
}

bool TZTFieldRename::moveRecord(uint32_t recordID) {
    ZTFile* f = file();
    // No look at the record's rows first: it is read whole anyway, and most members hold a
    // value to move.
    ZTRecord& rec = *record_;
    // Read whole: a view's limit would leave values behind. The image was bound to the list
    // once; it is bound again only when a record changed its copy of the list, as binding
    // also drops what the image keeps from one read to the next.
    if (rec.getFile() != f || rec.isStructureChanged() || rec.getStructure().isModified())
        rec.init(f, &structure_, f->getFieldCache(), nullptr);
    rec.read(recordID);
    rec.loadAllValues();
    // A snapshot taken before any removal, so the indices in olds still address the old values
    // after rec's indices shift.
    ZTRecord source(rec);  // the old values as read
    std::vector<uint32_t> olds;
    for (uint32_t k = 0; k < rec.getLoadedCount(); ++k)
        if (rec.getTypeID(k) == oldField_) olds.push_back(k);
    // A record without the old field is not written at all.
    if (olds.empty()) return true;
    // Removing from the last to the first keeps the earlier indices valid: with olds {2, 5},
    // removing 5 first leaves 2 in place.
    for (size_t k = olds.size(); k-- > 0;)
        if (!rec.removeValue(olds[k])) return false;
    // Each value fills the new field's next empty value, or follows its values.
    int from = 0;
    for (uint32_t old : olds) {
        // An empty value (a placeholder) carries nothing.
        if (source.getTextLength(old) == 0 && !source.isStoredLink(old)) continue;
        int slot = -1;
        // Scans the new field's run of values from its first one at or after from, and takes the
        // first value that is not a link and holds no text.
        int k = rec.indexOf(newField_, uint32_t(from));
        for (; k >= 0 && rec.getValue(uint32_t(k)) && rec.getTypeID(uint32_t(k)) == newField_; ++k)
            if (!rec.isLink(uint32_t(k)) && rec.getTextLength(uint32_t(k)) == 0) {
                slot = k;
                break;
            }
        // With no empty value left, the value goes after the new field's last one, or at kNoIndex
        // when the record has none: with full values at 3 and 4, it is inserted at 5 and from
        // becomes 6.
        if (slot < 0) {
            const int first = rec.indexOf(newField_, 0);
            const uint32_t after =
                first < 0 ? ZTRecord::kNoIndex : uint32_t(rec.lastIndexOf(newField_, first)) + 1;
            slot = rec.insertValue(after, newField_, 0);
            if (slot < 0) return false;
        }
        if (!copyValue(source, old, uint32_t(slot))) return false;
        from = slot + 1;
    }
    // One write per record; notice_ is null for large sets.
    const int written = rec.write(notice_.get());
    // A record deleted meanwhile has nothing left to move.
    return written != 0 || rec.getLastResult() == ZTRecord::kErrorRecordGone;
}

void TZTFieldRename::browsedTreatment() {
    ZTFile* f = file();
    // The old field leaves the list only when every member was moved.
    const bool whole = prepared_ && !failed_ && !isAborted() && abortCounter() > 0 &&
                       walked_ == getRecordIDs().size;
    if (whole && place_ != ZTSet::kAbsent) {
        // Loaded afresh from the set, because structure_ was unbound from it.
        ZTSet list(f, setID_);
        if (list.load()) {
            list.remove(oldField_);
            if (!list.save(notice_.get())) failed_ = true;
        }
    }
    completed_ = whole && !failed_;
    // The database is flushed whether or not the walk completed.
    if (f && f->isOpen()) (void)f->flush();
    record_.reset();
    // With no notice, as for large sets or an early return, or after a failure, the views get a
    // whole-file notice instead of items.
    if (!notice_ || failed_) {
        notice_ = std::make_unique<ZTRefreshInfo>();
        notice_->add(f);
    }
    sendRefreshInfo(*notice_);
    notice_.reset();
}

// Nothing is reported after a complete walk whose commits held; otherwise the count comes from the
// database itself, as it now stands.
void TZTFieldRename::endTreatment() {
    if (completed_ && !commitFailed()) return;
    ZTFile* f = getFile();
    if (f == nullptr || !f->isOpen()) return;
    // A dropped span took records with it: the views read the database again.
    if (commitFailed()) {
        ZTRefreshInfo whole;
        whole.add(f);
        sendRefreshInfo(whole);
    }
    // What the database now holds, whatever the last commit kept.
    const ZTArray<uint32_t>& ids = getRecordIDs();
    uint32_t remaining = 0;
    // For example, 50 members with 12 still holding the old field reports 38 moved of 50.
    for (uint32_t k = 0; k < ids.size; ++k) remaining += holdsField(f, ids[k], oldField_);
    ZTStr name;
    const std::string field =
        f->findFieldName(newField_, &name) && name.text ? std::string(name.text, name.length) : "";
    if (OnStopped) OnStopped(ids.size - remaining, ids.size, field, failed_ || commitFailed());
}

// ---- the form ----

TfrmDlgFieldProModel::TfrmDlgFieldProModel(TdlgFieldPro& owner, DialogService& dialogs,
                                           const std::string& folder)
    : TDlgFormModel("TfrmDlgFieldPro", "frmDlgFieldPro.ztr", dialogs, folder), owner_(owner) {
    // With no OnApply set on the owner, apply counts as accepted.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
}

TfrmDlgFieldProModel::~TfrmDlgFieldProModel() = default;

int TfrmDlgFieldProModel::execute(ZTResult* result, uint32_t fieldID, uint32_t recordID,
                                  DialogForms* forms) {
    file_ = result ? result->getFile() : nullptr;
    setID_ = result ? result->getSetMember() : 0;
    fieldID_ = fieldID;
    recordID_ = recordID;
    insertFunction = owner_.insertFunction;
    // With no database or no field, the form is not shown at all.
    if (file_ == nullptr || fieldID_ == 0) return kModalCancel;
    wizard().setPages({{caption("tsName.Caption")},
                       {caption("tsAttr.Caption")},
                       {caption("tsLink.Caption")},
                       {caption("tsComputed.Caption")}});
    wizard().initialize(false);
    wizard().setApplyVisible(true);
    wizard().setAllPagesStatus(true);
    wizard().disableAllPages(false);
    // The field is read only after the wizard pages are set up, since reset ends in notify.
    reset();
    return showModal(forms);
}

void TfrmDlgFieldProModel::reset() {
    // While busy_ is above zero, setEdName only stores the text and does not recompute the radio
    // buttons.
    ++busy_;
    field_ = std::make_unique<ZTField>(file_, file_->getFieldCache());
    field_->read(fieldID_);
    // The set's first field, the one its name links to, can only be renamed for the whole
    // database.
    isFirstField_ = setID_ != 0 && file_->getNameLink(setID_) == fieldID_;
    sets_.clear();
    (void)sets_.reset(file_, ZTIDListModel::kSets, 0);
    rbSet_ = false;
    readAttrs();
    // The combo shows the auto-link set, else the first set, else -1 when the database lists no
    // sets.
    setsIndex_ = autoLink_ > 0 ? sets_.getIndexFromID(uint32_t(autoLink_)) : -1;
    if (setsIndex_ < 0 && sets_.count() > 0) setsIndex_ = 0;
    nameRead_ = ansiToUtf8(field_->getName());
    edName_ = nameRead_;
    // A predefined field is the engine's: it is shown, never changed.
    enableControls(fieldID_ > kLastPredefinedID &&
                   (file_->getAccess() & access_bit::kFields) != 0 && !file_->isReadOnly());
    --busy_;
    // With busy_ back to 0, this recomputes from nameChanged, which is false just after reading,
    // so both radio buttons stay disabled until the name is edited.
    setEdName(edName_);
}

void TfrmDlgFieldProModel::enableControls(bool enable) {
    controlsEnabled_ = enable;
    rbFileEnabled_ = enable;
    // Without a set (a search result) there is no set to rename for.
    rbSetEnabled_ = enable && !isFirstField_ && setID_ != 0;
    if (!rbSetEnabled_) rbSet_ = false;
    notify();
}

bool TfrmDlgFieldProModel::nameChanged() const {
    // Text of spaces only, or the name as read, is no change.
    return !blank(edName_) && edName_ != nameRead_;
}

void TfrmDlgFieldProModel::setEdName(std::string text) {
    edName_ = std::move(text);
    if (busy_ > 0) return;
    const bool changed = nameChanged();
    rbFileEnabled_ = controlsEnabled_ && changed;
    rbSetEnabled_ = controlsEnabled_ && changed && !isFirstField_ && setID_ != 0;
    if (!rbSetEnabled_) rbSet_ = false;
    notify();
}

void TfrmDlgFieldProModel::setRbSet(bool set) {
    // A choice cannot stick while the radio button is disabled.
    rbSet_ = set && rbSetEnabled_;
    notify();
}

// ---- forced kinds ----

void TfrmDlgFieldProModel::readAttrs() {
    forcedRead_ = -1;
    for (int k = 0; k < kForcedKindCount && forcedRead_ < 0; ++k)
        if (field_->hasAttr(kForcedAttrs[k])) forcedRead_ = k;
    cbNoAttr_ = forcedRead_ < 0;
    rgAttr_ = forcedRead_;

    // A set the database no longer lists reads as no auto-link (and is not rewritten).
    autoLinkRead_ = -1;
    if (field_->hasAttr(ztid::kAttachedSet)) {
        const uint32_t id = field_->getAttrInt(ztid::kAttachedSet);
        // autoLinkRead_ is -1 for no attribute, 0 for an attribute naming no listed set, else the
        // set's ID.
        autoLinkRead_ = id != 0 && sets_.getIndexFromID(id) >= 0 ? int64_t(id) : 0;
    }
    autoLink_ = autoLinkRead_;
    cbZtAutoLink_ = autoLink_ < 0;
    rbAutoLink_ = autoLink_ > 0;

    cbComputed_ = field_->hasAttr(ztid::kAttrFormula);
    const char* formula = field_->getAttr(ztid::kAttrFormula);
    mmFml_ = formula ? ansiToUtf8(formula) : "";
}

void TfrmDlgFieldProModel::setCbNoAttr(bool checked) {
    cbNoAttr_ = checked;
    // Unchecking with no kind chosen selects item 0, so writeAttrs has a kind to set.
    if (!checked && rgAttr_ < 0) rgAttr_ = 0;
    notify();
}

void TfrmDlgFieldProModel::setRgAttr(int item) {
    // An item out of range is ignored, but the view is still notified.
    if (item >= 0 && item < kForcedKindCount) rgAttr_ = item;
    notify();
}

bool TfrmDlgFieldProModel::attrChanged() const {
    // For example, with kind 1 read, choosing 1 again with the box unchecked is no change;
    // choosing 2, or checking the box, is.
    if (forcedRead_ < 0) return !cbNoAttr_;
    return cbNoAttr_ || rgAttr_ != forcedRead_;
}

void TfrmDlgFieldProModel::writeAttrs(ZTField& def) {
    // The kind read is removed first, so choosing the same kind again removes it and then sets it.
    if (forcedRead_ >= 0) (void)def.removeAttr(kForcedAttrs[forcedRead_]);
    if (!cbNoAttr_ && rgAttr_ >= 0 && rgAttr_ < kForcedKindCount)
        (void)def.setAttr(kForcedAttrs[rgAttr_], "");
}

// ---- auto-link ----

void TfrmDlgFieldProModel::cbZtAutoLinkClick(bool checked) {
    cbZtAutoLink_ = checked;
    // Unchecking returns to the chosen set, or to 0 when rbNoAutoLink is selected.
    if (checked)
        autoLink_ = -1;
    else
        autoLink_ = rbAutoLink_ ? int64_t(sets_.getIDFromIndex(setsIndex_)) : 0;
    setAutoLink();
}

void TfrmDlgFieldProModel::rbAutoLinkClick() {
    // The radio buttons do nothing while the program decides the link.
    if (cbZtAutoLink_) return;
    rbAutoLink_ = true;
    autoLink_ = int64_t(sets_.getIDFromIndex(setsIndex_));
    setAutoLink();
}

void TfrmDlgFieldProModel::rbNoAutoLinkClick() {
    if (cbZtAutoLink_) return;
    rbAutoLink_ = false;
    autoLink_ = 0;
    setAutoLink();
}

void TfrmDlgFieldProModel::ztcbSetsChange(int index) {
    // An index outside the list is ignored, without a notify.
    if (index < 0 || index >= sets_.count()) return;
    setsIndex_ = index;
    if (!cbZtAutoLink_ && rbAutoLink_) autoLink_ = int64_t(sets_.getIDFromIndex(index));
    setAutoLink();
}

void TfrmDlgFieldProModel::setAutoLink() {
    notify();
}

void TfrmDlgFieldProModel::writeAutoL(ZTField& def) {
    // -1 removes the attribute; 0 is stored as set 0, read back as no auto-link.
    if (autoLink_ < 0)
        (void)def.removeAttr(ztid::kAttachedSet);
    else
        (void)def.setAttrInt(ztid::kAttachedSet, uint32_t(autoLink_));
}

// ---- formula ----

void TfrmDlgFieldProModel::cbComputedClick(bool checked) {
    cbComputed_ = checked;
    notify();
}

int TfrmDlgFieldProModel::btnInsertFmlClick(int from, int to) {
    if (!btnInsertFmlEnabled()) return -1;
    const std::string text = insertFunction(file_, setID_, recordID_);
    if (text.empty()) return -1;
    // The selection is clamped to the memo and may run either way: with mmFml_ "abc", from 5 and
    // to 1 give a = 1 and b = 3, replacing "bc".
    const size_t a = std::min(size_t(std::max(0, std::min(from, to))), mmFml_.size());
    const size_t b = std::min(size_t(std::max(0, std::max(from, to))), mmFml_.size());
    mmFml_.replace(a, b - a, text);
    notify();
    return int(a + text.size());
}

// ---- apply ----

std::optional<std::string> TfrmDlgFieldProModel::stored(const std::string& text, int page) {
    size_t bad = 0;
    std::optional<std::string> bytes = utf8ToAnsi(text, &bad);
    if (!bytes) {
        // Name the character as typed (the whole UTF-8 sequence).
        size_t end = bad + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        refuse(page, fieldpro_line::kError, fieldpro_line::kBadCharacter, kBoxIconWarning,
               {text.substr(bad, end - bad)});
    }
    return bytes;
}

void TfrmDlgFieldProModel::refuse(int page, size_t title, size_t text, unsigned flags,
                                  std::initializer_list<MessageArg> args) {
    (void)showWarning(title, text, flags, args);
    wizard().setPageStatus(false, page);
}

void TfrmDlgFieldProModel::notStored(int page, size_t why) {
    refuse(page, fieldpro_line::kError, fieldpro_line::kNotStored, kBoxIconError, {line(why)});
}

bool TfrmDlgFieldProModel::formulaToStore(std::optional<std::string>* out) {
    out->reset();
    // No formula, so applyProperties removes any stored one.
    if (!cbComputed_ || blank(mmFml_)) return true;
    // Line breaks typed in the memo are no part of the formula.
    std::string text;
    for (char c : mmFml_)
        if (c != '\r' && c != '\n') text += c;
    const size_t start = text.find_first_not_of(" \t");
    // A leading '=' after blanks is dropped: "  =a+b" becomes "a+b".
    if (start != std::string::npos && text[start] == '=') text.erase(0, start + 1);
    const std::optional<std::string> bytes = stored(text, kPageComputed);
    if (!bytes) return false;
    ZTTranslator translator(file_);
    const char* code = nullptr;
    // The formula must translate without error, but only its text is stored, not the translated
    // code.
    if (translator.translate(bytes->c_str(), &code) != ZTTranslator::kOk) {
        refuse(kPageComputed, fieldpro_line::kError, fieldpro_line::kFormulaError, kBoxIconError);
        return false;
    }
    *out = *bytes;
    return true;
}

bool TfrmDlgFieldProModel::applyProperties(ZTField& def,
                                           const std::optional<std::string>& formula) {
    // The results of the forced-kind and auto-link writes are not checked; only the formula's
    // decides the result.
    if (attrChanged()) writeAttrs(def);
    if (autoLChanged()) writeAutoL(def);
    const char* had = def.getAttr(ztid::kAttrFormula);
    if (formula) {
        // Nothing is written when the stored formula is the same.
        if (!had || *formula != had) return def.setAttr(ztid::kAttrFormula, formula->c_str());
    } else if (had) {
        return def.removeAttr(ztid::kAttrFormula);
    }
    return true;
}

bool TfrmDlgFieldProModel::doApply(ZTRefreshInfo* notice) {
    if (file_ == nullptr || !field_) return false;
    wizard().setAllPagesStatus(true);
    const bool renamed = nameChanged();
    const bool forSet = renamed && rbSet_;
    std::optional<std::string> formula;

    // 1. Every check before any write.
    if (!controlsEnabled_) {
        if (renamed || attrChanged() || autoLChanged()) {
            notStored(kPageName, fieldpro_line::kWhyNoFieldChanges);
            return false;
        }
        return true;
    }
    // Checked even when the name is unchanged.
    if (blank(edName_)) {
        refuse(kPageName, fieldpro_line::kError, fieldpro_line::kBadName, kBoxIconWarning);
        return false;
    }
    std::optional<std::string> name;
    uint32_t other = 0;
    bool merge = false;
    if (renamed) {
        name = stored(edName_, kPageName);
        if (!name) return false;
        if (folded(*name).empty()) {
            refuse(kPageName, fieldpro_line::kError, fieldpro_line::kBadName, kBoxIconWarning);
            return false;
        }
        other = file_->findField(name->c_str());
        // A whole-database rename onto another field's name is refused; a name that finds this
        // field itself passes.
        if (!forSet && other != 0 && other != fieldID_) {
            refuse(kPageName, fieldpro_line::kWarning, fieldpro_line::kMergeOnFile, kBoxIconError);
            return false;
        }
        if (forSet) {
            ZTStr setName;
            if (!file_->findSetName(setID_, &setName)) {
                notStored(kPageName, fieldpro_line::kWhySetGone);
                return false;
            }
            // Renaming for the set to a name that finds this same field is refused.
            if (other == fieldID_) {
                refuse(kPageName, fieldpro_line::kError, fieldpro_line::kTooClose, kBoxIconWarning);
                return false;
            }
        }
    }
    // Properties do not go with a merge: the target keeps its own.
    const bool mergeAsked = forSet && other != 0;
    // A merge skips the formula check, since the target keeps its properties.
    if (!mergeAsked && !formulaToStore(&formula)) return false;
    if (mergeAsked) {
        if (showWarning(fieldpro_line::kWarning, fieldpro_line::kMergeQuestion,
                        kBoxYesNo | kBoxIconWarning | kBoxDefaultSecond) != kBoxResultYes) {
            wizard().setPageStatus(false, kPageName);
            return false;
        }
        merge = true;
    }

    // 2. The definition, written once; then the job.
    if (merge) {
        if (!searchAndChange(other, true)) return false;
        // The form now stands for the target, so the reset after apply reads that field.
        fieldID_ = other;
        return true;
    }
    ZTField fresh(file_, file_->getFieldCache());
    // Read from the database again, rather than using field_, so the write starts from the stored
    // definition.
    fresh.read(fieldID_);
    ZTField made(file_, file_->getFieldCache());
    ZTField& def = forSet ? made : fresh;
    if (forSet) made.assign(fresh, true);
    // name is set only when renamed is true, so the dereference happens only then.
    if ((renamed && def.setName(name->c_str()) == 0) || !applyProperties(def, formula)) {
        notStored(kPageName, fieldpro_line::kWhyWriteFailed);
        return false;
    }
    uint32_t existing = 0;
    // On kErrorNameTaken, existing receives the field that holds the name, the merge target below.
    const int written = def.write(notice, &existing, false);
    if (writeFailed(def, written)) {
        switch (def.getLastResult()) {
            case ZTNamedRecord::kErrorNameTaken:
                // Another program took the name meanwhile.
                if (!forSet) {
                    refuse(kPageName, fieldpro_line::kWarning, fieldpro_line::kMergeOnFile,
                           kBoxIconError);
                    return false;
                }
                if (showWarning(fieldpro_line::kWarning, fieldpro_line::kMergeQuestion,
                                kBoxYesNo | kBoxIconWarning | kBoxDefaultSecond) != kBoxResultYes ||
                    existing == 0 || !searchAndChange(existing, true)) {
                    wizard().setPageStatus(false, kPageName);
                    return false;
                }
                fieldID_ = existing;
                return true;
            case ZTNamedRecord::kErrorEmptyName:
                refuse(kPageName, fieldpro_line::kError, fieldpro_line::kBadName, kBoxIconWarning);
                return false;
            default:
                notStored(kPageName, fieldpro_line::kWhyWriteFailed);
                return false;
        }
    }
    if (forSet) {
        // 0 means the copy got no record number, and no job is started.
        const uint32_t newField = made.getRecordNumber();
        if (newField == 0 || !searchAndChange(newField, false)) return false;
        fieldID_ = newField;
    }
    return true;
}

bool TfrmDlgFieldProModel::searchAndChange(uint32_t newField, bool merge) {
    // 1. Every record of the set, found by a scan of its members.
    ZTResult result;
    result.reset(file_, false);
    const uint32_t firstField = file_->getNameLink(setID_);
    // An empty query over the set's first field, covering the set's members.
    result.setQuery("", 0, setID_, firstField, false, nullptr);
    // 2. The job; a merge waits for the window's go-ahead.
    TZTFieldRename* job = owner_.makeJob
                              ? owner_.makeJob(owner_.batchOwner(), fieldID_, newField,
                                               line(fieldpro_line::kRenaming))
                              : new TZTFieldRename(owner_.batchOwner(), fieldID_, newField,
                                                   line(fieldpro_line::kRenaming));
    DialogService& dialogs = owner_.dialogs();
    const std::string text = line(fieldpro_line::kRenameStopped);
    const std::string caption = expandLineEscapes(line(fieldpro_line::kError));
    const std::string whyWrite = line(fieldpro_line::kWhyWriteFailed);
    const std::string whyStop = line(fieldpro_line::kWhyStopped);
    // The texts are copied into the handler, so it needs nothing of the form when the job reports.
    job->OnStopped = [&dialogs, text, caption, whyWrite, whyStop](uint32_t moved, uint32_t members,
                                                                  const std::string& field,
                                                                  bool writeFailed) {
        (void)dialogs.messageBox(
            messageText(text, {int64_t(moved), int64_t(members), ansiToUtf8(field),
                               writeFailed ? whyWrite : whyStop}),
            caption, kBoxOk | kBoxIconError);
    };
    const JobId id = job->id();
    // The component keeps the ID as well, since the form is destroyed when execute returns.
    lastJob_ = owner_.lastJob_ = id;
    // A job that could not start has ended already (and may have deleted itself).
    if (!job->start(&result, false, 1, 0, false, false, true, merge) &&
        owner_.batchOwner().jobs.find(id) == job)
        delete job;
    // True even when the job did not start; the job's own report covers its outcome.
    return true;
}

// ---- the component ----

TdlgFieldPro::TdlgFieldPro(const TZTBatchOwner& owner, DialogService& dialogs,
                           const std::string& folder)
    : TDlgComponent(dialogs, folder), owner_(owner) {}

TdlgFieldPro::~TdlgFieldPro() = default;

int TdlgFieldPro::execute(ZTResult* result, uint32_t fieldID, uint32_t recordID) {
    // A fresh form each call, destroyed after the modal loop, so no state carries over between
    // calls.
    form_ = std::make_unique<TfrmDlgFieldProModel>(*this, dialogs_, folder_);
    const int answer = form_->execute(result, fieldID, recordID, forms_);
    form_.reset();
    return answer;
}

}  // namespace qv
