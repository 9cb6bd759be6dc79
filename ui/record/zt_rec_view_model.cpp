/*
 * The model behind a record's grid: it binds one record of a set in a file, shows its values as
 * grid rows (name, icon, value) plus one extra row for typing a new field's name, and turns keys,
 * clicks, menu choices and drags into record edits. Widgets are reached only through TRecViewHost,
 * which places and reads the in-place editor and the new-field edit, and TTextMeasure, which
 * counts wrapped lines. editorRow_ ties the editor to one value row: updateEditorPos moves it and
 * reloads its text, editorToRec stores what was typed, and updateModified reports the modified
 * state. Values load lazily as rows come into view, and a single-shot timer shows the suggestion
 * popup once the editor has been quiet.
 */
#include "ui/record/zt_rec_view_model.h"

#include <algorithm>
#include <cstdio>

#include "platform/ansi_text.h"
#include "settings/zt_prefs.h"
#include "settings/zt_recent_documents.h"
#include "ui/record/zt_rec_texts.h"
#include "ui/snapshot/zt_photo.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztdatetime.h"

namespace qv {

namespace {

// Starting widths of columns 0 to 2; resized() later recomputes the value column from the client
// width.
constexpr int kColWidths[3] = {95, 17, 64};
// The value column's width: the client width less the name and icon columns and this.
constexpr int kValueMargin = 20;
// The editor and the new-field edit lie this far inside their cells.
constexpr int kEditorInset = 2;
// A row is this much higher than its lines.
constexpr int kRowPadding = 4;
// The access bits: R (write records), S (change structures).
constexpr uint32_t kSetListMax = 1000;
// linkMenu lists only sets whose ID is strictly above this, so set 1000 itself is left out.
constexpr uint32_t kFirstUserSet = 1000;

// The kinds a click or the space key can follow; followIfLink handles exactly these four and
// editorChanged gives the editor the followable look for them.
bool followableKind(int kind) {
    return kind == ZTRecord::kKindLink || kind == ZTRecord::kKindDocument ||
           kind == ZTRecord::kKindWebAddress || kind == ZTRecord::kKindMailAddress;
}

}  // namespace

// Returns the decimal successor of the greatest existing number: null gives "1", an empty or
// non-digit string gives "" (the caller then inserts nothing). Examples: "129" gives "130", "99"
// gives "100", "007" gives "008" and then loses its leading zeros to become "8".
std::string nextUniqueNumber(const char* greatest) {
    if (greatest == nullptr) return "1";
    std::string digits = greatest;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    // Decimal addition, at any length.
    int i = int(digits.size()) - 1;
    // Trailing nines become zeros as the carry moves left; if every digit was a nine, i ends at -1
    // and a new leading 1 is prepended.
    for (; i >= 0 && digits[size_t(i)] == '9'; --i) digits[size_t(i)] = '0';
    if (i < 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[size_t(i)];
    // Leading zeros are stripped from the result so the stored number has no padding.
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The popup timer calls showProp; each grid notice is routed back into this model, and the popup's
// link and insert requests reuse the model's own link code.
TZTRecViewModel::TZTRecViewModel(TimerService& timers, DialogService& dialogs, TRecViewHost& host,
                                 TTextMeasure& measure)
    : timers_(timers),
      dialogs_(dialogs),
      host_(host),
      measure_(measure),
      prop_(timers),
      popupTimer_(timers, timer_ms::kRecordPopup, [this] { showProp(); }) {
    // Single shot: armPopup restarts the timer on each change, so the popup comes up only after a
    // quiet spell.
    popupTimer_.setSingleShot(true);
    grid_.setColCount(3);
    grid_.setRowCount(1);
    for (int col = 0; col < 3; ++col) grid_.setColWidth(col, kColWidths[col]);
    grid_.OnSelectCell = [this](int col, int row) { return selectCell(col, row); };
    grid_.OnCurrentChanged = [this] { currentChanged(); };
    grid_.OnTopLeftChanged = [this] { topLeftChanged(); };
    grid_.OnResize = [this] { resized(); };

    // Typing accepted from the popup goes into the editor and is stored at once, but only while
    // the popup window shows and the editor sits on a value.
    prop_.OnTypeProp = [this](const std::string& text) {
        TfrmPropModel* w = prop_.window();
        if (!w || !w->isShown() || !isValueRow(editorRow_)) return;
        host_.setEditorText(text);
        editorToRec(editorRow_);
    };
    prop_.OnLink = [this](uint32_t recordID, uint32_t setID) {
        const int row = editorRow_;
        // A link made from the popup goes into the editor's own row, and the cursor then moves on
        // to the next row.
        if (!createLink(row, recordID, setID, true)) return;
        moveTo(row + 1, true);
    };
    prop_.OnRecordView = [this](uint32_t recordID, uint32_t setID) {
        doLinkedRecordView(recordID, setID);
    };
    prop_.OnRecordInsert = [this](uint32_t setID) { doRecordInsert(setID); };
    // Kept at least 1 so row heights and the popup offset never collapse to zero.
    lineHeight_ = std::max(1, measure_.lineHeight());
    grid_.setDefaultRowHeight(defaultRowHeight());
    // Starts with no file, which lands in emptyView: one row, no record, link button off.
    reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
}

// The timer is stopped and the grid's callbacks cleared so neither can call back into the model
// while it is being destroyed.
TZTRecViewModel::~TZTRecViewModel() {
    popupTimer_.stop();
    grid_.OnSelectCell = nullptr;
    grid_.OnCurrentChanged = nullptr;
    grid_.OnTopLeftChanged = nullptr;
    grid_.OnResize = nullptr;
}

// ---- resets ----

void TZTRecViewModel::reset(ZTFile* file, uint32_t recordID, uint32_t setID, ZTFileCache* files,
                            ZTFieldCache* fields, ZTPhoto* photo) {
    // All per-record view state is dropped before binding, including the popup and the linking set
    // chosen from the link menu.
    setShouldSnap(false);
    editorRow_ = -1;
    lastKind_ = -1;
    hoverRow_ = -1;
    linkSetID_ = 0;
    popupShown_ = false;
    prop_.setVisible(false);
    // Without a file and both caches there is nothing to show; the record and set objects are
    // released.
    if (file == nullptr || files == nullptr || fields == nullptr) {
        emptyView();
        return;
    }
    if (!set_) set_ = std::make_unique<ZTSet>();
    if (!rec_) rec_ = std::make_unique<ZTRecord>();
    // The binding is the same when the set, the file and both caches match; only then can the
    // loaded set and record objects be reused.
    const bool sameBinding = set_->getFile() == file && set_->getID() == setID &&
                             rec_->getFieldCache() == fields && rec_->getFileCache() == files &&
                             rec_->getFile() == file;
    // A reset on the record shown keeps what was typed into it (undo drops it).
    const bool keepEdits = sameBinding && !undoing_ && recordID != 0 &&
                           rec_->getRecordNumber() == recordID && rec_->isModified();
    // The set is reloaded and the record re-initialised when the binding changed, or when unsaved
    // edits are to be thrown away. Example: undo() sets undoing_, so keepEdits is false and a
    // modified record is rebuilt and reread from the file.
    if (!sameBinding || (rec_->isModified() && !keepEdits)) {
        set_->init(file, setID);
        if (setID != 0) (void)set_->load();
        // Records shown through the trash set are read-only below, whatever the file's access.
        trash_ = setID != 0 && file->isTrashSet(setID);
        rec_->init(file, set_.get(), fields, files);
    }
    // Record number 0 stands for a record not yet written, so it starts empty instead of being
    // read.
    if (!keepEdits) {
        if (recordID != 0)
            rec_->read(recordID);
        else
            rec_->clear();
    }
    // Without the records access bit, or in the trash set, every editing path in the model
    // refuses.
    readOnly_ = (file->getAccess() & access_bit::kRecords) == 0 || trash_;
    grid_.setTopRow(0);
    loadRows();
    updateRowHeights();
    host_.setLinkEnabled(!readOnly_);
    updateModified();
    dragSource_ = -1;
    caption_ = kRecViewCaption;
    host_.setCaption(caption_);
    // A snapshot, when given, may restore the previous field and position; only if that fails does
    // the cursor go to the first value.
    if (photo == nullptr || !useSnapshot(photo)) grid_.setCurrent(kValueCol, 0);
    host_.viewChanged();
    grid_.invalidateGrid();
    updateEditorPos();
    // The focus is handed on to the editor only if the view already had it, so a reset never
    // steals the focus.
    if (focused()) updateFocus(false);
}

// Shows a view with no record: one default-height row, both edits hidden, empty caption.
void TZTRecViewModel::emptyView() {
    rec_.reset();
    set_.reset();
    trash_ = false;
    readOnly_ = false;
    updateModified();
    host_.placeEditor(false, {});
    host_.placeNewField(false, {});
    caption_.clear();
    host_.setCaption(caption_);
    grid_.setRowCount(1);
    grid_.setRowHeight(0, defaultRowHeight());
    grid_.setCurrent(kValueCol, 0);
    host_.setLinkEnabled(false);
    host_.viewChanged();
    grid_.invalidateGrid();
}

// Preference changes are handled even without a record; record changes reload rows and try to keep
// the cursor on the same field and sequence.
bool TZTRecViewModel::refresh(ZTRefreshInfo* info, void* arg) {
    if (info == nullptr) return false;
    (void)prop_.refresh(info, arg);
    // Each notice item that names the preferences record is passed to OnPreferences and then
    // refits the fonts, before the record check below.
    for (uint32_t i = 0; i < info->count(); ++i)
        if (info->getFileID(i) == kPrefsFileID && info->getRecordID(i) == kPrefsRecordID)
            if (ZTPrefs* prefs = ZTPrefs::find(info->getSubID(i))) {
                if (OnPreferences) OnPreferences(*prefs);
                updateFonts();
            }
    if (!isValid()) return false;
    // The current field and sequence are taken before dispatch, since dispatch may change the rows
    // under them.
    const uint32_t field = getCurrentTypeID();
    const int order = getCurrentSequence();
    // A zero result means the notice did not touch this record, so nothing is redrawn.
    if (rec_->dispatchRefresh(info, arg) == 0) return false;
    // Cleared so updateEditorPos treats the row as new and reloads the editor with the refreshed
    // text.
    editorRow_ = -1;
    loadRows();
    updateRowHeights();
    // When the old position cannot be found again, the cursor stays on its row number, clamped to
    // the new row count.
    if (field == 0 || order < 0 || !jumpTo(field, uint32_t(order)))
        grid_.setCurrent(kValueCol, grid_.clampRow(currentRow()));
    grid_.invalidateGrid();
    updateEditorPos();
    return true;
}

// Called after the measure's font changes: line height, default row height and every row height
// are recomputed from it.
void TZTRecViewModel::updateFonts() {
    lineHeight_ = std::max(1, measure_.lineHeight());
    grid_.setDefaultRowHeight(defaultRowHeight());
    if (!isValid()) grid_.setRowHeight(0, defaultRowHeight());
    updateRowHeights();
    updateEditorPos();
    grid_.invalidateGrid();
}

// OnSnapshotChanged fires only on a real change of the flag.
void TZTRecViewModel::setShouldSnap(bool on) {
    if (on == shouldSnap_) return;
    shouldSnap_ = on;
    if (OnSnapshotChanged) OnSnapshotChanged();
}

// Writes an 8-byte field: the current value's field ID and its offset from that field's first
// value, each little-endian 32-bit. Example: a field with values on rows 3, 4 and 5, cursor on row
// 5, stores the field and 2; with no record or no value row both stay zero.
void TZTRecViewModel::snapshot(ZTPhoto* photo) {
    if (photo == nullptr) return;
    photo->setUserID(PhotoUser);
    unsigned char data[8] = {};
    const int row = currentRow();
    if (isValid() && isValueRow(row)) {
        const uint32_t field = getTypeID(row);
        const int first = rec_->indexOf(field, 0);
        storeLE32(data, field);
        storeLE32(data + 4, uint32_t(first >= 0 ? row - first : 0));
    }
    photo->writeCurrentField(1, 8, data);
}

// Reads back what snapshot() wrote and jumps there; it only jumps for field type 1 of length 8
// belonging to this user, and it always moves the photo past the field.
bool TZTRecViewModel::useSnapshot(ZTPhoto* photo) {
    if (photo == nullptr) return false;
    photo->restart(phRead, rsStart);
    photo->setUserID(PhotoUser);
    bool jumped = false;
    // A zero field ID, as written when no value was current, makes jumpTo return false.
    if (!photo->isEnd() && photo->getUserID() == PhotoUser && photo->getCurrentTypeID() == 1 &&
        photo->getLength() == 8 && isValid()) {
        const unsigned char* data = photo->getData();
        jumped = jumpTo(loadLE32(data), loadLE32(data + 4));
    }
    (void)photo->readNextField();
    snapUsed_ = true;
    return jumped;
}

// A field ID of 0 means the first row's field.
bool TZTRecViewModel::select(uint32_t fieldID, uint32_t order) {
    if (!isValid()) return false;
    if (fieldID == 0) fieldID = getTypeID(0);
    return jumpTo(fieldID, order);
}

// order counts values within the field's run. Example: the field's first value on row 3 and order
// 2 aim at row 5; if row 5 cannot be loaded or holds another field, the target falls back to the
// run's last value, as in runEnd.
bool TZTRecViewModel::jumpTo(uint32_t fieldID, uint32_t order) {
    if (!isValid() || fieldID == 0) return false;
    const int first = rec_->indexOf(fieldID, 0);
    if (first < 0) return false;
    int target = first + int(order);
    // Loading the target first lets the check read its type ID; rows past what is loaded would
    // otherwise be unknown.
    if (!rec_->loadValues(uint32_t(target)) || rec_->getTypeID(uint32_t(target)) != fieldID)
        target = rec_->lastIndexOf(fieldID, uint32_t(first));
    if (target < 0) return false;
    // The row count is grown to cover the newly loaded rows before the cursor is set there.
    setRowCount();
    grid_.setCurrent(kValueCol, target);
    loadRows();
    return true;
}

// ---- state ----

bool TZTRecViewModel::isModified() const {
    return rec_ && rec_->isValid() && rec_->isModified();
}

// Record number 0 is a record not yet written (see reset and write), so all ones marks that no
// record is bound.
uint32_t TZTRecViewModel::getCurrentRecordID() const {
    return isValid() ? rec_->getRecordNumber() : 0xFFFFFFFFu;
}

uint32_t TZTRecViewModel::getSetID() const {
    return set_ ? set_->getID() : 0;
}

uint32_t TZTRecViewModel::getTypeID(int row) const {
    return isValueRow(row) ? rec_->getTypeID(uint32_t(row)) : 0xFFFFFFFFu;
}

int TZTRecViewModel::getSequence(int row) const {
    return isValueRow(row) ? rec_->getSequence(uint32_t(row)) : -1;
}

std::string TZTRecViewModel::getVal(int row) const {
    if (!isValueRow(row)) return {};
    const char* text = rec_->getText(uint32_t(row));
    return text ? text : "";
}

// The editor's selection wins when there is one; otherwise the current row's stored value is used,
// not the editor's unsaved text.
std::string TZTRecViewModel::getCurrentSelection() const {
    if (host_.editorVisible() && host_.editorSelLength() > 0) {
        const std::string text = host_.editorText();
        const size_t start = size_t(std::max(0, host_.editorSelStart()));
        if (start < text.size()) return text.substr(start, size_t(host_.editorSelLength()));
    }
    return getVal(currentRow());
}

// Collects field IDs from the top row through the visible rows plus three more, stopping at the
// first row that is not a value.
void TZTRecViewModel::getTypeIDs(ZTArray<uint32_t>* out) {
    out->clear();
    const int top = grid_.getTopRow();
    const int last = top + grid_.visibleRowCount() + 2;
    for (int r = top; r <= last && isValueRow(r); ++r) out->add(getTypeID(r), true);
}

std::string TZTRecViewModel::getFieldName(int row) const {
    if (!isValueRow(row)) return {};
    const char* name = rec_->getFieldName(uint32_t(row));
    return name ? name : "";
}

std::string TZTRecViewModel::getDisplayText(int row) const {
    if (!isValueRow(row)) return {};
    ZTStr out;
    rec_->getDisplayText(uint32_t(row), &out, true);
    return out.text;
}

int TZTRecViewModel::getValueKind(int row) const {
    return isValueRow(row) ? rec_->getValueKind(uint32_t(row)) : 0;
}

bool TZTRecViewModel::isComputed(int row) const {
    return isValueRow(row) && rec_->isComputed(uint32_t(row));
}

// A computed value shows kComputedIcon whatever its kind; otherwise the kind itself indexes the
// icon.
int TZTRecViewModel::getIcon(int row) const {
    if (!isValueRow(row)) return -1;
    return isComputed(row) ? kComputedIcon : getValueKind(row);
}

bool TZTRecViewModel::isFollowable(int row) const {
    return isValueRow(row) && followableKind(getValueKind(row));
}

bool TZTRecViewModel::isFixedField(int row) const {
    return isValueRow(row) && rec_->getFieldState(uint32_t(row)) == ZTRecord::kStateFixed;
}

// ---- rows ----

int TZTRecViewModel::lineCountOf(const std::string& text) {
    // Empty text still takes one line; others are measured at valueWidth_ and capped at kMaxLines.
    if (text.empty()) return 1;
    return std::clamp(measure_.lineCount(text, valueWidth_), 1, kMaxLines);
}

// The editor's row is measured from the editor's text, so its height follows typing before the
// text is stored.
int TZTRecViewModel::displayLines(int row) {
    if (!isValueRow(row)) return 1;
    return lineCountOf(row == editorRow_ ? host_.editorText() : getDisplayText(row));
}

// Example: a line height of 15 and 3 lines give 3 * 15 + 4 = 49 pixels.
void TZTRecViewModel::updateRowHeight(int row) {
    if (!isValueRow(row)) return;
    grid_.setRowHeight(row, displayLines(row) * lineHeight_ + kRowPadding);
}

// At least kDefaultRowHeight, even for small fonts.
int TZTRecViewModel::defaultRowHeight() const {
    return std::max(kDefaultRowHeight, lineHeight_ + kRowPadding);
}

// The row after the values, when it exists, is the new-field row and keeps the default height.
void TZTRecViewModel::updateRowHeights() {
    for (int row = 0; row < valueCount(); ++row) updateRowHeight(row);
    if (grid_.getRowCount() > valueCount()) grid_.setRowHeight(newFieldRow(), defaultRowHeight());
}

// The grid always has one row more than the loaded values: the new-field row.
void TZTRecViewModel::setRowCount() {
    const int n = valueCount() + 1;
    const int old = grid_.getRowCount();
    if (old == n) return;
    grid_.setRowCount(n);
    // Only rows that turned from the old new-field row into values, or were added, are measured.
    // Example: old 3, new 5 measures rows 2 and 3 and gives row 4 the default height; shrinking
    // from 5 to 3 measures nothing and resets row 2.
    for (int row = std::max(0, std::min(old, n) - 1); row < n - 1; ++row) updateRowHeight(row);
    grid_.setRowHeight(n - 1, defaultRowHeight());
    updateEditorPos();
}

// Values are read on demand: this loads only what the view needs from the top row, so long records
// are not read at once.
void TZTRecViewModel::loadRows() {
    if (!isValid()) return;
    // The rows that fill the client area from the top row, and two more.
    const int height = grid_.getClientHeight();
    int used = 0;
    for (int row = grid_.getTopRow();; ++row) {
        // A false result means no value exists at this row, which ends the record.
        if (!rec_->loadValues(uint32_t(row))) break;
        // Each row adds its measured height plus the grid line, the same height updateRowHeight
        // gives it.
        used +=
            lineCountOf(getDisplayText(row)) * lineHeight_ + kRowPadding + grid_.getGridLineWidth();
        if (used >= height) {
            (void)rec_->loadValues(uint32_t(row + 2));
            break;
        }
    }
    setRowCount();
}

// ---- menu queries ----

bool TZTRecViewModel::menuAllowInsert() const {
    // Inserting needs a writable record and the cursor on a value, not on the new-field row.
    return isValid() && isValueRow(currentRow()) && !readOnly_;
}

bool TZTRecViewModel::menuAllowCutPaste() const {
    return menuAllowInsert() && !host_.editorReadOnly();
}

bool TZTRecViewModel::menuAllowCopy() const {
    return isValid() && isValueRow(currentRow());
}

// Builds the field menu's state from the record's rules, then, when OnMenuState is set, lets the
// application's menu rules make the final choice with this view treated as focused.
TRecMenuState TZTRecViewModel::menuState() const {
    TRecMenuState s;
    s.insert = menuAllowInsert();
    s.del = menuAllowDelete();
    s.edit = menuAllowEdit();
    s.cut = s.paste = menuAllowCutPaste();
    s.copy = menuAllowCopy();
    s.properties = menuAllowFieldProperties();
    // The "insert another" caption names the current field, or nothing when inserting is not
    // allowed.
    const std::string name = s.insert ? getFieldName(currentRow()) : std::string();
    std::string caption = kRecViewLines[kLineInsertAnother];
    caption.replace(caption.find("%s"), 2, name);
    s.insertAnotherCaption = caption;
    if (OnMenuState) {
        // The popup is this view's, wherever the focus was.
        MenuState m = OnMenuState();
        m.focus = FocusedView::record;
        m.recordInsert = s.insert;
        m.recordCutPaste = s.cut;
        m.recordCopy = s.copy;
        m.recordFieldProperties = s.properties;
        s.insert = menuEnabled(MenuItem::MNInsert, m);
        s.cut = menuEnabled(MenuItem::MNCut, m);
        s.paste = menuEnabled(MenuItem::MNPaste, m);
        s.copy = menuEnabled(MenuItem::MNCopy, m);
        s.properties = menuEnabled(MenuItem::MNFieldProperties, m);
    }
    return s;
}

// ---- keys ----

bool TZTRecViewModel::isPassThruKey(int key) {
    switch (key) {
        case key::kCtrlBit | key::kEnd:
        case key::kCtrlBit | key::kHome:
        case key::kPageUp:
        case key::kPageDown:
        case key::kCtrlBit | key::kPageUp:
        case key::kCtrlBit | key::kPageDown:
        case key::kCtrlBit | key::kReturn:
        case key::kInsert:
        case key::kUp:
        case key::kDown:
        case key::kEscape:
            return true;
        default:
            return false;
    }
}

// Rows per page measured at the default height, one less for overlap, at least 1. Example: 300
// pixels at 19 per row gives 15 - 1 = 14.
int TZTRecViewModel::pageRows() const {
    return std::max(1, grid_.getClientHeight() / defaultRowHeight() - 1);
}

// The last row of the run of values of the same field that begins at first; first itself when none
// is found.
int TZTRecViewModel::runEnd(int first) {
    const int end = rec_->lastIndexOf(getTypeID(first), uint32_t(first));
    return end < 0 ? first : end;
}

// Moves the cursor to a row, loading it first so rows past the loaded ones exist and the clamp
// does not stop short.
void TZTRecViewModel::moveTo(int row, bool down) {
    if (!isValid()) return;
    const bool hadFocus = focused();
    if (row >= 0) (void)rec_->loadValues(uint32_t(row));
    setRowCount();
    row = std::clamp(row, 0, grid_.getRowCount() - 1);
    grid_.setCurrent(kValueCol, row);
    loadRows();
    if (editorRow_ == row) host_.editorGotoLine(down ? 0 : -1);
    // The focus follows only when the view had it before the move.
    if (hadFocus) updateFocus(false, row);
}

bool TZTRecViewModel::gridKeyDown(int key) {
    // Without a record, only Escape is handled, and only when OnCloseFocus is set.
    if (!isValid()) return key == key::kEscape && OnCloseFocus && (OnCloseFocus(), true);
    const int row = currentRow();
    switch (key) {
        case key::kCtrlBit | key::kReturn:
        case key::kInsert:
            // Ctrl+Return and Insert add another value of the current field after the current one.
            if (isValueRow(row) && !readOnly_) {
                (void)insertSameField(row);
                if (focused()) updateFocus(false);
            }
            return true;
        case key::kDelete:
        case key::kBackspace:
            // On a read-only record the key is swallowed without change.
            if (readOnly_) return true;
            removeCurrentValue();
            // Backspace also steps up a row after removing, unlike Delete.
            if (key == key::kBackspace && currentRow() > 0) moveTo(currentRow() - 1, false);
            return true;
        case key::kSpace:
            // Space follows a link only while the editor is read-only; in an editable one it falls
            // through and is typed.
            if (!host_.editorReadOnly()) return false;
            (void)followIfLink(row);
            return true;
        case key::kUp:
            if (row > 0) moveTo(row - 1, false);
            return true;
        case key::kDown:
            moveTo(row + 1, true);
            return true;
        case key::kReturn:
            // Return jumps past all values of the current field. Example: a field on rows 2 to 4
            // and the cursor on 2 goes to row 5.
            moveTo(isValueRow(row) ? runEnd(row) + 1 : row + 1, true);
            return true;
        case key::kCtrlBit | key::kHome:
            moveTo(0, true);
            return true;
        case key::kCtrlBit | key::kEnd:
            (void)rec_->getValueCount();
            setRowCount();
            moveTo(grid_.getRowCount() - 1, false);
            return true;
        case key::kPageUp:
            moveTo(std::max(0, row - pageRows()), false);
            return true;
        case key::kPageDown:
            moveTo(row + pageRows(), true);
            return true;
        case key::kEscape:
            if (OnCloseFocus) OnCloseFocus();
            return true;
        default:
            return false;
    }
}

// The popup, when showing, takes End, Right, Ctrl+Right, Ctrl+Up and Ctrl+Down first; the rest
// follows the editor's line and record rules.
bool TZTRecViewModel::reLinerKeyDown(int key) {
    if (!isValid()) return false;
    const TfrmPropModel* popup = prop_.window();
    const bool popupShown = popup && popup->isShown();
    // The caret is at the end only with no selection and the caret on or after the last character;
    // End and Right accept the suggestion only then.
    const bool atEnd = host_.editorSelLength() == 0 && host_.editorCaret() >= host_.editorLength();
    if (popupShown) {
        switch (key) {
            case key::kEnd:
                if (atEnd && prop_.takeAll()) return true;
                break;
            case key::kRight:
                if (atEnd && prop_.takeChar()) return true;
                break;
            case key::kCtrlBit | key::kRight:
                if (prop_.takeWord()) return true;
                break;
            case key::kCtrlBit | key::kUp:
                prop_.previous();
                return true;
            case key::kCtrlBit | key::kDown:
                prop_.next();
                return true;
            default:
                break;
        }
    }
    switch (key) {
        case key::kUp:
            // Up leaves the editor for the row above only from its first line.
            if (host_.editorCaretLine() > 0) return false;
            return gridKeyDown(key);
        case key::kDown:
            // Down stays in the editor while the caret is above the last line and not at the end.
            if (host_.editorCaretLine() < host_.editorLineCount() - 1 && !atEnd) return false;
            return gridKeyDown(key);
        case key::kReturn: {
            const int row = editorRow_;
            if (!isValueRow(row)) return true;
            const std::string text = host_.editorText();
            // Text starting with '=' in an editable value is a formula: the rest is computed into
            // the value instead of moving on.
            if (!text.empty() && text[0] == '=' && !host_.editorReadOnly()) {
                if (!rec_->computeValue(uint32_t(row), text.c_str() + 1))
                    (void)dialogs_.messageBox(
                        "This formula cannot be computed: " + ansiToUtf8(text), kRefusedCaption,
                        kBoxOk | kBoxIconWarning);
                updateModified();
                recToEditor(row);
                updateRowHeight(row);
                grid_.invalidateRow(row);
                return true;
            }
            // Without the popup Return moves down; in typing mode it takes the whole suggestion
            // first; in linking mode it links to the chosen record or, with none, makes a new one.
            if (!popupShown) {
                moveTo(row + 1, true);
            } else if (!prop_.isLinking()) {
                (void)prop_.takeAll();
                moveTo(row + 1, true);
            } else if (prop_.hasRecord()) {
                prop_.link();
            } else {
                prop_.newRecord();
            }
            return true;
        }
        case key::kCtrlBit | key::kTab:
            return true;
        case key::kShiftBit | key::kPageUp:
        case key::kAltBit | key::kUp:
            // The next and previous record are asked for only when this record has been written.
            if (rec_->getRecordNumber() != 0 && OnPrevRec) OnPrevRec();
            return true;
        case key::kShiftBit | key::kPageDown:
        case key::kAltBit | key::kDown:
            if (rec_->getRecordNumber() != 0 && OnNextRec) OnNextRec();
            return true;
        case key::kDelete:
        case key::kBackspace:
            // Delete and Backspace remove the value only when the editor is empty or cannot be
            // edited; otherwise they edit text.
            if (host_.editorLength() == 0 || host_.editorReadOnly()) return gridKeyDown(key);
            return false;
        default:
            break;
    }
    if (isPassThruKey(key)) return gridKeyDown(key);
    return false;
}

bool TZTRecViewModel::reLinerKeyPress(int ch) {
    // Tab is swallowed so it is not typed into the value.
    if (ch == '\t') return true;
    if (ch == ' ' && host_.editorReadOnly()) {
        (void)followIfLink(editorRow_);
        return true;
    }
    return false;
}

// Return in the new-field edit adds the named field; navigation keys go on to the grid.
bool TZTRecViewModel::newFieldKeyDown(int key) {
    if (key == key::kReturn) {
        (void)insertNewField();
        return true;
    }
    if (isPassThruKey(key)) return gridKeyDown(key);
    return false;
}

// ---- mouse ----

int TZTRecViewModel::mouseMove(int col, int row) {
    hoverRow_ = row;
    hoverCol_ = col;
    // The hand cursor shows over the icon and value cells of a followable row.
    return col >= kIconCol && isFollowable(row) ? crHand : crDefault;
}

bool TZTRecViewModel::mouseDown(bool right, int col, int row) {
    if (!isValid()) return true;
    // A right click moves the cursor to that row in the same column, so the popup menu acts on it.
    if (right) {
        if (row >= 0) grid_.setCurrent(grid_.getCol(), row);
        return true;
    }
    // A press on a value's name may start a drag; it returns false, as for cells it does not
    // handle.
    if (col == kNameCol && isValueRow(row)) {
        beginDrag(row);
        return false;
    }
    // A press on a name cell at or below the new-field row, or outside the rows, focuses the
    // new-field edit.
    if (col == kNameCol && (row < 0 || row >= newFieldRow())) {
        host_.giveFocus(TRecViewHost::eFocus::newField);
        return true;
    }
    if (col == kIconCol && row >= 0) {
        grid_.setCurrent(kValueCol, row);
        return true;
    }
    return false;
}

void TZTRecViewModel::mouseUp() {
    // A release outside the name column follows the current row's link, if it has one.
    if (isValid() && grid_.getCol() != kNameCol) (void)followIfLink(currentRow());
}

void TZTRecViewModel::editorClicked() {
    if (isValueRow(editorRow_)) (void)followIfLink(editorRow_);
}

// ---- focus ----

void TZTRecViewModel::updateFocus(bool direct, int row) {
    if (!isValid()) {
        host_.giveFocus(TRecViewHost::eFocus::view);
        return;
    }
    if (row < 0) row = currentRow();
    const bool newField = row >= newFieldRow();
    const TRecViewHost::eFocus target =
        newField ? TRecViewHost::eFocus::newField : TRecViewHost::eFocus::editor;
    const bool visible = newField ? host_.newFieldVisible() : host_.editorVisible();
    if (visible) {
        host_.giveFocus(target);
        setShouldSnap(true);
    } else if (!direct) {
        host_.postUpdateFocus();
    } else {
        host_.giveFocus(TRecViewHost::eFocus::grid);
    }
}

bool TZTRecViewModel::focused() const {
    using F = TRecViewHost::eFocus;
    return host_.hasFocus(F::editor) || host_.hasFocus(F::grid) || host_.hasFocus(F::newField) ||
           host_.hasFocus(F::view);
}

void TZTRecViewModel::newFieldEnter() {
    // Entering the new-field edit moves the cursor to its row, except while currentChanged is
    // already moving the cursor.
    if (!selectingCell_ && isValid()) grid_.setCurrent(grid_.getCol(), newFieldRow());
    armPopup();
}

// Leaving the new-field edit commits a typed name as a new field, as Return does.
void TZTRecViewModel::newFieldExit() {
    (void)insertNewField();
}

void TZTRecViewModel::editorEnter() {
    armPopup();
}

void TZTRecViewModel::editorExit() {
    armPopup();
}

// ---- the grid's notices ----

bool TZTRecViewModel::selectCell(int, int) {
    return true;
}

void TZTRecViewModel::currentChanged() {
    // Set while the cursor change is handled so newFieldEnter does not move the cursor again.
    selectingCell_ = true;
    if (OnSelect && focused() && isValueRow(currentRow())) OnSelect(getCurrentTypeID());
    updateEditorPos();
    // A click on the grid hands the focus on to the editor or the new-field edit.
    if (host_.hasFocus(TRecViewHost::eFocus::grid)) updateFocus(false);
    selectingCell_ = false;
}

void TZTRecViewModel::topLeftChanged() {
    loadRows();
    updateEditorPos();
}

// The value column takes what the name and icon columns leave, less a margin. Example: a client
// width of 400 with 95 and 17 gives 268 for measuring lines and a column 4 wider, 272.
void TZTRecViewModel::resized() {
    const int w = grid_.getClientWidth() - grid_.getColWidth(kNameCol) -
                  grid_.getColWidth(kIconCol) - kValueMargin;
    valueWidth_ = std::max(1, w);
    grid_.setColWidth(kValueCol, std::max(0, w + 4));
    updateRowHeights();
    loadRows();
    updateEditorPos();
}

// ---- editing ----

void TZTRecViewModel::updateEditorPos(int row) {
    if (row < 0) row = currentRow();
    const TGridPixels cell =
        isValid() && isValueRow(row) ? grid_.cellRect(kValueCol, row) : TGridPixels{};
    if (!cell.isEmpty()) {
        // A new row gets fresh text and loses the popup; the same row keeps the editor's text and
        // is only placed again.
        if (row != editorRow_) {
            prop_.setVisible(false);
            popupShown_ = false;
            editorRow_ = row;
            recToEditor(row);
        }
        // The editor sits kEditorInset inside the value cell on the left and top.
        const TGridPixels place{cell.left + kEditorInset, cell.top + kEditorInset,
                                std::max(0, cell.width - kEditorInset),
                                std::max(0, cell.height - kEditorInset)};
        host_.placeEditor(true, place);
    } else {
        host_.placeEditor(false, {});
        // With no value cell, as on the new-field row, the editor is hidden and unbound.
        if (editorRow_ >= 0) prop_.setVisible(false);
        editorRow_ = -1;
    }
    // The new-field edit lies in the name column of the row after the values, one pixel in from
    // each side and kRowPadding shorter than the row.
    const int nf = newFieldRow();
    const TGridPixels c0 =
        isValid() && nf < grid_.getRowCount() ? grid_.cellRect(kNameCol, nf) : TGridPixels{};
    if (c0.isEmpty())
        host_.placeNewField(false, {});
    else
        host_.placeNewField(true, {1, c0.top + kEditorInset, grid_.getColWidth(kNameCol) - 2,
                                   std::max(0, grid_.getRowHeight(nf) - kRowPadding)});
    // Each placement rearms the popup timer, or stops it when no value is edited.
    armPopup();
}

// loadingEditor_ stays set while the text is put in, so editorToRec stores nothing during the
// load.
void TZTRecViewModel::recToEditor(int row) {
    if (!isValueRow(row)) return;
    loadingEditor_ = true;
    const std::string text = getDisplayText(row);
    host_.setEditorText(text);
    // The placeholder of a new record's first value is selected so typing replaces it.
    if (row == 0 && text == kRecViewLines[kLineNewRecord]) host_.editorSelectAll();
    loadingEditor_ = false;
    editorChanged();
}

// Keeps the row's icon, the editor's look and the row's height in step with the value.
void TZTRecViewModel::editorChanged() {
    const int row = editorRow_;
    if (!isValueRow(row)) return;
    const int kind = getValueKind(row);
    const bool computed = isComputed(row);
    // The icon cell is redrawn only when the kind or computed state changed since the last call.
    if (kind != lastKind_ || computed != lastComputed_) {
        grid_.invalidateCell(kIconCol, row);
        lastKind_ = kind;
        lastComputed_ = computed;
    }
    // The editor is read-only for a read-only record, a computed value or a link, whose text is
    // not typed.
    host_.setEditorLook(followableKind(kind), readOnly_ || computed || kind == ZTRecord::kKindLink);
    const int lines = displayLines(row);
    // The height is set only when the line count changes; the editor is then placed again to
    // match.
    if (lines != editorLines_) {
        editorLines_ = lines;
        const int height = lines * lineHeight_ + kRowPadding;
        if (grid_.getRowHeight(row) != height) {
            grid_.setRowHeight(row, height);
            updateEditorPos(row);
        }
    }
    armPopup();
}

// Stores the editor's text into the value; text that parses as a date is stored in ZTDateTime's
// own format instead of as typed.
void TZTRecViewModel::editorToRec(int row) {
    if (loadingEditor_ || !isValueRow(row) || readOnly_) return;
    std::string text = host_.editorText();
    ZTDateTime date;
    if (!text.empty() && date.parse(text.c_str())) {
        ZTStr stored;
        date.format(&stored, false);
        text = stored.text;
    }
    (void)rec_->setText(uint32_t(row), text.c_str());
    updateModified();
    editorChanged();
    grid_.invalidateRow(row);
}

// Returns the new value's row, or -1 when refused.
int TZTRecViewModel::insertSameField(int row, bool) {
    if (!isValueRow(row) || readOnly_) return -1;
    editorRow_ = row;
    // The new value comes after the row's.
    return insertField(getTypeID(row), uint32_t(row + 1));
}

// Inserts an empty value at position; a computed field gets its value at once. editorRow_ is
// cleared so the editor loads the new row.
int TZTRecViewModel::insertField(uint32_t fieldID, uint32_t position) {
    if (!isValid() || readOnly_) return -1;
    const int at = rec_->insertValue(position, fieldID, 0);
    if (at < 0) return -1;
    if (rec_->isComputed(uint32_t(at))) (void)rec_->recompute(uint32_t(at));
    updateModified();
    setRowCount();
    updateRowHeights();
    editorRow_ = -1;
    grid_.setCurrent(kValueCol, at);
    updateEditorPos();
    grid_.invalidateGrid();
    return at;
}

// The folded name must not be empty, so a blank name is refused; the edit is cleared only once the
// name is accepted.
bool TZTRecViewModel::insertNewField() {
    const std::string name = host_.newFieldText();
    ZTStr folded;
    folded.assign(name.c_str());
    folded.fold("");
    if (folded.length == 0 || !isValid() || readOnly_) return false;
    host_.setNewFieldText("");
    ZTFile* file = getFile();
    // An existing field of that name is reused; otherwise a field is added to the file.
    uint32_t field = file->findField(name.c_str());
    if (field == 0) field = file->addField(name.c_str());
    if (field == 0) return false;
    const bool hadFocus = focused();
    // New fields go at the end of the values.
    if (insertField(field, uint32_t(valueCount())) < 0) return false;
    if (hadFocus) updateFocus(false);
    return true;
}

// Delete works in two steps: a value with text is only cleared, and only an empty value is
// removed. A fixed field's only value is cleared and never removed.
void TZTRecViewModel::removeCurrentValue() {
    const int row = currentRow();
    if (!isValid() || !isValueRow(row) || readOnly_) return;
    const std::string text = row == editorRow_ ? host_.editorText() : getVal(row);
    const uint32_t field = getTypeID(row);
    (void)rec_->loadValues(uint32_t(row + 1));
    const bool alone = (row == 0 || getTypeID(row - 1) != field) &&
                       (!isValueRow(row + 1) || getTypeID(row + 1) != field);
    if (!text.empty() || (alone && isFixedField(row))) {
        if (rec_->isLink(uint32_t(row))) (void)rec_->unlink(uint32_t(row));
        (void)rec_->setText(uint32_t(row), "");
        updateModified();
        editorRow_ = -1;
        updateEditorPos();
        updateRowHeight(row);
        grid_.invalidateRow(row);
        return;
    }
    if (!rec_->removeValue(uint32_t(row))) return;
    updateModified();
    setRowCount();
    updateRowHeights();
    editorRow_ = -1;
    // The cursor stays at the same row number, clamped when the last row was removed.
    grid_.setCurrent(kValueCol, std::min(row, grid_.getRowCount() - 1));
    updateEditorPos();
    grid_.invalidateGrid();
}

// Returns the row to write into: the row itself when its value is empty or the whole editor text
// is selected, else a new value inserted after it.
int TZTRecViewModel::insertFieldIfNotEmpty(int row) {
    if (!isValueRow(row)) return -1;
    const int length = row == editorRow_ ? host_.editorLength() : int(getVal(row).size());
    const bool replaced = length == 0 || (row == editorRow_ && host_.editorSelStart() == 0 &&
                                          host_.editorSelLength() == length);
    return replaced ? row : insertSameField(row);
}

// Hands a followable value to its callback; returns true when the kind is followable even when no
// callback is set, except for a link with no target or no rows.
bool TZTRecViewModel::followIfLink(int row) {
    if (!isValueRow(row)) return false;
    switch (getValueKind(row)) {
        case ZTRecord::kKindLink: {
            const uint32_t target = rec_->getLinkID(uint32_t(row));
            if (target == 0) return false;
            // A record deleted meanwhile has no rows left: nothing to follow.
            ZTArray<ZTFile::RowType> rows;
            getFile()->getRowTypes(target, &rows);
            if (rows.size == 0) return false;
            if (OnClickLink) OnClickLink(target, getFile()->findBestSet(target, 0));
            return true;
        }
        case ZTRecord::kKindDocument:
            if (OnClickFile) OnClickFile(getVal(row));
            return true;
        case ZTRecord::kKindWebAddress:
            if (OnClickURL) OnClickURL(getVal(row));
            return true;
        case ZTRecord::kKindMailAddress:
            if (OnClickEmail) OnClickEmail(getVal(row));
            return true;
        default:
            return false;
    }
}

// Reports only changes of the modified state; OnRecordChange is called only when the record
// becomes modified.
void TZTRecViewModel::updateModified() {
    const bool modified = isModified();
    if (modified == modifiedShown_) return;
    modifiedShown_ = modified;
    if (modified && OnRecordChange) OnRecordChange();
    host_.showModified(modified);
}

// Rebinding to the same record with undoing_ set discards the edits, as reset's keepEdits rule
// shows.
void TZTRecViewModel::undo() {
    if (!rec_ || !set_) return;
    undoing_ = true;
    reset(rec_->getFile(), rec_->getRecordNumber(), set_->getID(), rec_->getFileCache(),
          rec_->getFieldCache(), nullptr);
    undoing_ = false;
}

void TZTRecViewModel::btnSaveClick() {
    if (isModified() && OnRecordSave) OnRecordSave();
}

// Writes the record into info; returns false with a message when the record stays modified after
// the write.
bool TZTRecViewModel::write(ZTRefreshInfo* info) {
    if (!isValid()) return false;
    const uint32_t number = rec_->getRecordNumber();
    // Computed values are brought up to date before writing, and the editor reloads if its value
    // changed.
    if (rec_->recomputeAll()) {
        grid_.invalidateGrid();
        if (isValueRow(editorRow_)) recToEditor(editorRow_);
    }
    (void)rec_->write(info);
    updateModified();
    if (rec_->isModified()) {
        // Nothing typed is lost: the view stays modified, and the user learns why.
        const bool gone = rec_->getLastResult() == ZTRecord::kErrorRecordGone;
        (void)dialogs_.messageBox(gone ? kWriteGone : kWriteLocked, kWriteFailedCaption,
                                  kBoxOk | kBoxIconWarning);
        return false;
    }
    // A new record joins the view's set, and its set's lists hear of it in the same notice.
    if (number == 0 && rec_->getRecordNumber() != 0 && getSetID() != 0) {
        // The first write may have joined it already, without a word in the notice.
        if (!rec_->attachToSet(getSetID(), info) && info != nullptr && rec_->getLastResult() == 0)
            info->add(getFile(), rec_->getRecordNumber(), getSetID(), ZTRefreshItem::kAdded);
        (void)rec_->write(info);
    }
    return true;
}

// ---- the menus ----

std::vector<std::string> TZTRecViewModel::recentDocuments() {
    // Up to kMaxRecentDocuments non-empty paths, in the list's order.
    std::vector<std::string> out;
    if (recent_ == nullptr) return out;
    recent_->update();
    for (int i = 0; i < recent_->getCount() && int(out.size()) < kMaxRecentDocuments; ++i) {
        std::string path;
        if (recent_->getRecentDocumentPath(i, &path) && !path.empty()) out.push_back(path);
    }
    return out;
}

void TZTRecViewModel::insertText(const std::string& text) {
    // Only into an editable editor on a value; the text goes in at the editor's caret and is
    // stored.
    if (!isValueRow(editorRow_) || readOnly_ || host_.editorReadOnly()) return;
    host_.editorInsert(text);
    editorToRec(editorRow_);
}

namespace {

// A file name as stored text; nothing when the code page cannot hold it.
std::optional<std::string> storedPath(DialogService& dialogs, const std::string& path) {
    // utf8ToAnsi gives nothing for characters the stored code page cannot hold; the message then
    // names the path.
    std::optional<std::string> stored = utf8ToAnsi(path);
    if (!stored)
        (void)dialogs.messageBox(std::string(kRefusedText) + path, kRefusedCaption,
                                 kBoxOk | kBoxIconWarning);
    return stored;
}

}  // namespace

void TZTRecViewModel::menuDoRecent(const std::string& path) {
    if (!menuAllowInsert()) return;
    if (std::optional<std::string> stored = storedPath(dialogs_, path)) insertText(*stored);
}

void TZTRecViewModel::menuDoFile() {
    if (!menuAllowInsert()) return;
    FileChooser chooser;
    chooser.multiple = true;
    const std::vector<std::string> paths = dialogs_.openFiles(chooser);
    for (size_t i = 0; i < paths.size(); ++i) {
        std::optional<std::string> stored = storedPath(dialogs_, paths[i]);
        if (!stored) continue;
        // Each file after the first gets a new value of the current field, so one path goes in
        // each value.
        if (i > 0 && insertSameField(currentRow()) < 0) return;
        insertText(*stored);
    }
}

void TZTRecViewModel::menuDoDate() {
    if (!menuAllowInsert()) return;
    ZTDateTime now;
    now.setNow(ZTDateTime::Clock::kLocal);
    // Only the date is wanted, so the time of day is zeroed before formatting.
    now.hour = now.minute = now.second = 0;
    ZTStr text;
    now.format(&text, true);
    insertText(text.text);
}

void TZTRecViewModel::menuDoTime() {
    if (!menuAllowInsert()) return;
    ZTDateTime now;
    now.setNow(ZTDateTime::Clock::kLocal);
    char text[16];
    // Example: 9:05 gives "09:05".
    std::snprintf(text, sizeof text, "%02d:%02d", int(now.hour), int(now.minute));
    insertText(text);
}

void TZTRecViewModel::menuDoUnique() {
    // Needs the refresh callbacks, since the new number is written at once.
    if (!menuAllowInsert() || !OnAllocRefresh || !OnFreeRefresh) return;
    const int row = currentRow();
    const uint32_t field = getTypeID(row);
    ZTFile* file = getFile();
    ZTRefreshInfo* info = OnAllocRefresh();
    // Under the lock, so that two users never get the same number.
    if (file->lock(false)) {
        ZTAtom atom(file, 0);
        // The greatest stored value of the field is found and increased. Example: "41" gives "42";
        // no value gives "1"; a non-digit value gives nothing, and nothing is inserted.
        const std::string number =
            nextUniqueNumber(atom.findLastValue(field, false) == 0 ? atom.value.text : nullptr);
        if (!number.empty()) {
            const int target = insertFieldIfNotEmpty(row);
            if (target >= 0) {
                // The editor is moved to the target row so the number is inserted there, replacing
                // its whole text.
                if (target != editorRow_) updateEditorPos(target);
                if (editorRow_ == target) host_.editorSelectAll();
                insertText(number);
                (void)write(info);
            }
        }
        (void)file->unlock();
    }
    // The refresh info is freed whether or not the lock was taken.
    OnFreeRefresh(info);
}

void TZTRecViewModel::menuDoInsertAnother() {
    if (!menuAllowInsert()) return;
    (void)insertSameField(currentRow());
    if (focused()) updateFocus(false);
}

// Puts the cursor on the value column of the current row and hands the editor the focus.
void TZTRecViewModel::menuDoEdit() {
    if (!menuAllowEdit()) return;
    grid_.setCurrent(kValueCol, currentRow());
    updateEditorPos();
    host_.giveFocus(TRecViewHost::eFocus::editor);
}

void TZTRecViewModel::menuDoFieldProperties() {
    if (!menuAllowFieldProperties() || !OnFieldProps) return;
    const int row = currentRow();
    OnFieldProps(0, getSetID(), getTypeID(row));
    // A computed value may change with the field's properties, so it is recomputed and the editor
    // reloaded.
    if (isValueRow(row) && rec_->isComputed(uint32_t(row)) && rec_->recompute(uint32_t(row))) {
        updateModified();
        recToEditor(row);
        grid_.invalidateRow(row);
    }
}

// Builds the link menu: ordinary sets above kFirstUserSet, or one disabled "none" item, then a
// separator and the recently used records other than this one.
std::vector<TRecLinkItem> TZTRecViewModel::linkMenu() {
    using K = TRecLinkItem::eKind;
    std::vector<TRecLinkItem> items;
    ZTFile* file = getFile();
    if (isValid()) {
        ZTSetList sets(file);
        const int32_t n = sets.query(file, ZTSetList::kOrdinary, int32_t(kSetListMax));
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t id = sets.getID(uint32_t(i));
            const char* name = sets.getName(uint32_t(i));
            if (id > kFirstUserSet) items.push_back({K::set, name ? name : "", true, id});
        }
    }
    if (items.empty()) items.push_back({K::none, kRecViewLines[kLineNone], false, 0});
    linkRecIDs_.clear();
    linkSetIDs_.clear();
    if (!isValid()) return items;
    if (OnRequestRecentRecords) OnRequestRecentRecords(&linkRecIDs_, &linkSetIDs_);
    // The two lists must pair up entry by entry; on a mismatch both are dropped.
    if (!ZT_ASSERT(linkRecIDs_.size == linkSetIDs_.size)) {
        linkRecIDs_.clear();
        linkSetIDs_.clear();
    }
    // Walks backwards so removing an entry does not skip the next one.
    for (uint32_t k = linkRecIDs_.size; k-- > 0;)
        if (linkRecIDs_[k] == rec_->getRecordNumber()) {
            linkRecIDs_.remove(k, 1);
            linkSetIDs_.remove(k, 1);
        }
    bool separated = false;
    ZTSet structure;
    for (uint32_t k = 0; k < linkRecIDs_.size; ++k) {
        // The set is loaded once for a run of records of the same set.
        if (k == 0 || linkSetIDs_[k] != structure.getID() || structure.getFile() != file) {
            structure.init(file, linkSetIDs_[k]);
            if (linkSetIDs_[k] != 0) (void)structure.load();
        }
        ZTRecord record(file, &structure, rec_->getFieldCache(), rec_->getFileCache());
        record.read(linkRecIDs_[k]);
        ZTStr caption;
        record.getSummary(&caption, 2);
        // Records whose summary is empty are left out of the menu.
        if (caption.length == 0) continue;
        if (!separated) items.push_back({K::separator, "", false, 0});
        separated = true;
        // The item's ID is the index into linkRecIDs_ and linkSetIDs_, which linkMenuChoose reads
        // back.
        items.push_back({K::record, caption.text, true, k});
    }
    return items;
}

void TZTRecViewModel::linkMenuChoose(const TRecLinkItem& item) {
    if (!menuAllowInsert()) return;
    switch (item.kind) {
        case TRecLinkItem::eKind::set:
            // The popup opens in linking mode over that set.
            linkSetID_ = item.id;
            popupShown_ = false;
            prop_.setVisible(false);
            updateFocus(false);
            armPopup();
            break;
        case TRecLinkItem::eKind::record:
            // The index must still be within the lists built by linkMenu.
            if (item.id < linkRecIDs_.size)
                (void)createLink(currentRow(), linkRecIDs_[item.id], linkSetIDs_[item.id], false);
            break;
        default:
            break;
    }
}

// Links a value to a record; with intoCurrent false, a value that has text is kept and the link
// goes into a new value after it.
bool TZTRecViewModel::createLink(int row, uint32_t recordID, uint32_t setID, bool intoCurrent) {
    if (!isValid() || !isValueRow(row) || readOnly_ || recordID == 0) return false;
    if (!intoCurrent) {
        const std::string text = row == editorRow_ ? host_.editorText() : getVal(row);
        if (!text.empty()) row = insertSameField(row);
        if (row < 0) return false;
    }
    // A record cannot link to itself.
    if (recordID == rec_->getRecordNumber()) return false;
    ZTFile* file = getFile();
    // The link shows the set's name-link field; without a set it shows the target's first field.
    uint32_t field = setID != 0 ? file->getNameLink(setID) : 0;
    if (field == 0) {
        // No set: the record's own first field.
        ZTRecord target(file, static_cast<const ZTSet*>(nullptr), rec_->getFieldCache(),
                        rec_->getFileCache());
        target.read(recordID);
        field = target.getTypeID(0);
    }
    if (field == 0) return false;
    if (rec_->isLink(uint32_t(row))) (void)rec_->unlink(uint32_t(row));
    // When the first linkTo call yields null, it is tried again with its last argument true.
    if (rec_->linkTo(uint32_t(row), recordID, field, 0, false) == nullptr &&
        rec_->linkTo(uint32_t(row), recordID, field, 0, true) == nullptr)
        return false;
    updateModified();
    // The editor is reloaded, since the value now shows the linked record.
    editorRow_ = -1;
    updateEditorPos();
    updateRowHeight(row);
    grid_.invalidateRow(row);
    return true;
}

void TZTRecViewModel::doLinkedRecordView(uint32_t recordID, uint32_t setID) {
    if (!ZT_ASSERT(rec_ && rec_->isValid())) return;
    // A set ID of 0 means the set the file finds best for that record.
    if (setID == 0) setID = getFile()->findBestSet(recordID, 0);
    if (OnClickLink) OnClickLink(recordID, setID);
}

// Makes a new record in setID named after the current value, links the value to it, saves and
// shows it; without the needed callbacks or write access it just hands the set to OnRecordInsert.
void TZTRecViewModel::doRecordInsert(uint32_t setID) {
    if (!ZT_ASSERT(rec_ && rec_->isValid())) return;
    const int row = isValueRow(editorRow_) ? editorRow_ : currentRow();
    ZTRefreshInfo* info = nullptr;
    if (isValueRow(row) && !readOnly_ && OnClickLink && OnAllocRefresh && OnFreeRefresh)
        info = OnAllocRefresh();
    if (info == nullptr) {
        if (OnRecordInsert) OnRecordInsert(setID);
        return;
    }
    // An empty value gets the new-record placeholder, which becomes the new record's name.
    if (getVal(row).empty()) {
        (void)rec_->setText(uint32_t(row), kRecViewLines[kLineNewRecord]);
        updateModified();
    }
    ZTFile* file = getFile();
    const uint32_t nameField = file->getNameLink(setID);
    uint32_t made = 0;
    if (nameField != 0) {
        // One batch: the new record, its membership, the link and this record's write.
        ZTRecord record(file, nameField, rec_->getFieldCache(), rec_->getFileCache());
        const int at = record.insertValue(0, nameField, 0);
        if (at >= 0 && record.setText(uint32_t(at), getVal(row).c_str()) &&
            record.write(info) != 0 && record.getRecordNumber() != 0) {
            made = record.getRecordNumber();
            (void)record.attachToSet(setID, info);
        }
    }
    // This record is written in the same batch only when the link succeeded; the new record is
    // shown in either case.
    if (made != 0 && createLink(row, made, setID, true)) (void)write(info);
    if (made != 0) doLinkedRecordView(made, setID);
    OnFreeRefresh(info);
}

// ---- dragging ----

bool TZTRecViewModel::acceptsDrop(int row, bool lowerHalf) {
    // A drop needs a writable record and a dragged value row.
    if (readOnly_ || !isValid() || !isValueRow(dragSource_)) return false;
    // The first field's run never moves, and nothing goes above its end.
    const int firstEnd = runEnd(0);
    if (dragSource_ <= firstEnd) return false;
    if (row < firstEnd || (row == firstEnd && !lowerHalf)) return false;
    // Without the right to change structures a value moves only within its own field's run or to
    // the run's edges. Example: a run on rows 4 to 6 accepts rows 4 to 6, row 3's lower half and
    // row 7's upper half.
    if ((getFile()->getAccess() & access_bit::kSets) == 0) {
        const uint32_t field = getTypeID(dragSource_);
        const int first = rec_->indexOf(field, 0);
        const int last = runEnd(first);
        const bool inRun = isValueRow(row) && getTypeID(row) == field;
        const bool justAbove = row == first - 1 && lowerHalf;
        const bool justBelow = row == last + 1 && !lowerHalf && isValueRow(row);
        if (!inRun && !justAbove && !justBelow) return false;
    }
    return true;
}

int TZTRecViewModel::dragOver(int row, bool lowerHalf) {
    if (!acceptsDrop(row, lowerHalf)) return crDefault;
    return lowerHalf ? crDragDown : crDragUp;
}

void TZTRecViewModel::dragDrop(int row, bool lowerHalf) {
    if (acceptsDrop(row, lowerHalf)) {
        int target = 0;
        int state = 0;
        // A drop past the values moves the value to the end, outside the fixed fields.
        if (!isValueRow(row)) {
            target = -1;
            state = ZTRecord::kStateOutside;
        } else {
            // The lower half means after the row; the value takes the state of the row it lands
            // by.
            target = lowerHalf ? row + 1 : row;
            state = rec_->getFieldState(uint32_t(row));
        }
        // A drop back onto its own place with the same state is not a move.
        const bool same =
            target == dragSource_ && state == rec_->getFieldState(uint32_t(dragSource_));
        if (!same) (void)reorder(dragSource_, target, state);
    }
    endDrag();
}

// Moves values and keeps the cursor on the same value. Example, moving down: first 2, count 2,
// dest 6 sends rows 2 and 3 to 4 and 5, and rows 4 and 5 up to 2 and 3.
bool TZTRecViewModel::reorder(int from, int to, int state) {
    if (!isValid() || readOnly_) return false;
    ZTScrollInfo moved;
    if (rec_->moveValue(from, to, state, &moved) < 0) return false;
    updateModified();
    int cur = currentRow();
    const int first = moved.first, dest = moved.target, count = moved.count;
    if (dest > first) {
        if (cur >= first && cur < first + count)
            cur += dest - first - count;
        else if (cur >= first + count && cur < dest)
            cur -= count;
    } else {
        // Moving up: first 5, count 2, dest 1 sends rows 5 and 6 to 1 and 2, and rows 1 to 4 down
        // by 2.
        if (cur >= first && cur < first + count)
            cur -= first - dest;
        else if (cur >= dest && cur < first)
            cur += count;
    }
    setRowCount();
    updateRowHeights();
    editorRow_ = -1;
    grid_.setCurrent(kValueCol, std::clamp(cur, 0, grid_.getRowCount() - 1));
    updateEditorPos();
    grid_.invalidateGrid();
    return true;
}

// ---- the popup ----

void TZTRecViewModel::armPopup() {
    // Nothing to offer without an editor on a value.
    if (isValid() && isValueRow(editorRow_))
        popupTimer_.start();
    else
        popupTimer_.stop();
}

// Shows the suggestion popup only for a focused, editable editor whose value is empty or changed
// since it was read; otherwise it hides it.
void TZTRecViewModel::showProp() {
    const int row = editorRow_;
    const bool may = isValid() && isValueRow(row) && host_.editorVisible() &&
                     host_.hasFocus(TRecViewHost::eFocus::editor) && !host_.editorReadOnly() &&
                     (host_.editorLength() == 0 || rec_->isValueModified(uint32_t(row)));
    if (!may) {
        prop_.setVisible(false);
        return;
    }
    // The popup's content and place are set once per showing; updateEditorPos clears popupShown_
    // when the row changes.
    if (!popupShown_) {
        ZTFile* file = getFile();
        ZTField* field = rec_->getField(uint32_t(row));
        ZTSet* fieldSet = field ? field->getSet() : nullptr;
        // A plain field without a linking set gets typing suggestions; otherwise the popup lists
        // records of the linking set or of the field's own set, cut to 2.
        if (fieldSet == nullptr && linkSetID_ == 0) {
            prop_.resetTyping(rec_->getFieldCache(), file, getTypeID(row));
        } else {
            ZTSet structure(file, linkSetID_ != 0 ? linkSetID_ : fieldSet->getID());
            if (linkSetID_ != 0)
                (void)structure.load();
            else
                structure = *fieldSet;
            structure.truncate(2);
            prop_.reset(true, &structure, rec_->getFieldCache());
        }
        int x = 0, y = 0;
        host_.editorScreenPos(&x, &y);
        // The popup opens two lines below the editor's screen position.
        prop_.placeAt(x, y + 2 * lineHeight_);
        popupShown_ = true;
    }
    // The popup's text follows the editor's on every call, even once shown.
    prop_.setText(host_.editorText());
    prop_.setVisible(true);
    if (TfrmPropModel* w = prop_.window()) w->updateVisibility();
}

}  // namespace qv
