/*
 * Keeps a set's ordered field IDs, each with a caller integer, and a fixed count that counts the
 * first entries. load reads the set record's type-1 link rows and resolves each to its owning
 * field record, retrying the read up to ZTFile::kMaxReadRestarts times. save writes the entries
 * back and empties stale positions under a write lock, then has ZTFile::rebuildSetTies re-tie the
 * members when the first entry differs from the one last loaded or saved. Every edit keeps the
 * IDs, values_ and fixedCount_ in step and marks the list modified.
 */
#include "ztdb/cursors/ztset.h"

#include <algorithm>
#include <cstring>

#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/rows/ztrec.h"
#include "ztdb/rows/ztvalueat.h"
#include "ztdb/util/ztassert.h"

ZTSet::ZTSet(ZTFile* file, uint32_t setID) {
    init(file, setID);
}

ZTSet::ZTSet(const ZTSet& other) : ZTArray<uint32_t>() {
    *this = other;
}

ZTSet& ZTSet::operator=(const ZTSet& other) {
    if (&other == this) return *this;
    // clear() zeroes fixedCount_ and sets modified_, but copyStateFrom then overwrites both with
    // the other list's values.
    clear();
    copyFrom(other);
    values_.copyFrom(other.values_);
    copyStateFrom(other);
    return *this;
}

void ZTSet::copyStateFrom(const ZTSet& other) {
    firstID_ = other.firstID_;
    setID_ = other.setID_;
    file_ = other.file_;
    modified_ = other.modified_;
    fixedCount_ = other.fixedCount_;
    filter_ = other.filter_;
    readPositions_ = other.readPositions_;
}

namespace {

// A list copied onto a set that has room for it keeps its storage: a record list binds each
// row's record to its field set again, a copy per row.
template <class T>
void copyEntries(ZTArray<T>* to, const ZTArray<T>& from) {
    // The memcpy path is only used for the two element types called here, uint32_t and int; an
    // empty source or a short capacity goes through copyFrom, which can reallocate.
    if (from.size == 0 || to->capacity < from.size) {
        to->copyFrom(from);
        return;
    }
    std::memcpy(static_cast<void*>(to->data), from.data, sizeof(T) * from.size);
    to->size = from.size;
}

}  // namespace

void ZTSet::assignKeepingStorage(const ZTSet& other) {
    if (&other == this) return;
    copyEntries<uint32_t>(this, other);
    copyEntries(&values_, other.values_);
    copyStateFrom(other);
}

void ZTSet::init(ZTFile* file, uint32_t setID) {
    filter_.setFile(file);
    clear();
    file_ = file;
    setID_ = setID;
    firstID_ = 0;
    readPositions_ = 0;
    modified_ = false;
}

void ZTSet::setID(uint32_t id) {
    setID_ = id;
    modified_ = true;
}

void ZTSet::clearID() {
    setID_ = 0;
    modified_ = true;
}

// ---- loading and saving ----

bool ZTSet::loadOnce(bool* readFailed) {
    ZTArray<uint32_t>::clear();
    values_.clear();
    readPositions_ = 0;
    ZTReadBracket bracket(file_);
    ZTRec rec(file_), owner(file_);
    for (int r = rec.seek(setID_, ztid::kFieldName, 0, "");
         r == 0 && rec.typeID == ztid::kFieldName; r = rec.skip(1)) {
        // Every row counts toward readPositions_, including left-out ones. With rows at 1, 2 and 3
        // where 2 does not resolve, the list has 2 entries and readPositions_ is 3, so a save
        // writes 1 and 2 and empties 3.
        readPositions_ = std::max(readPositions_, rec.position);
        // An entry whose field is gone (a link without owner) is left out, and so is anything
        // that is not a link at all; the walk goes on past both.
        if (!rec.isLinkRow() || rec.isMemberRow()) continue;
        if (owner.findOwner(rec.valueID) != 0 || owner.recordID == 0) continue;
        add(owner.recordID, true);
        values_.add(kDefaultValue, true);
    }
    *readFailed = rec.readFailed() || owner.readFailed();
    // Always true: a failed read is reported only through readFailed.
    return true;
}

uint32_t ZTSet::fixedCountFrom(const char* stored, uint32_t size) {
    ZTStr text;
    text.assign(stored);
    bool notWhole = false;
    const uint32_t n = text.toInt(&notWhole);
    // With size 5, a stored "3" gives 3, while "0", "7" or a text that is not wholly a number
    // gives 5.
    return !notWhole && n != 0 && n <= size ? n : size;
}

bool ZTSet::load() {
    if (!file_ || setID_ == 0) return false;
    if (!ZT_ASSERT(file_->isUsable())) return false;
    bool readFailed = false;
    for (int attempt = 0; attempt <= ZTFile::kMaxReadRestarts; ++attempt) {
        // If every attempt fails, the entries from the last pass are kept anyway.
        loadOnce(&readFailed);
        if (!readFailed) break;
    }
    // Kept so that save can tell whether the first entry changed and the members need re-tying.
    firstID_ = size ? data[0] : 0;
    ZTStr stored;
    fixedCount_ = fixedCountFrom(
        file_->getValue(ztid::kFixedCount, setID_, &stored, false) ? stored.text : nullptr, size);
    modified_ = false;
    return true;
}

bool ZTSet::writeEntries() {
    for (uint32_t i = 0; i < size; ++i) {
        // An entry whose field has no name leaves its position empty.
        const uint32_t name = firstOwnValue(file_, data[i], ztid::kFieldName);
        if (!storeValueAt(file_, setID_, ztid::kFieldName, i + 1, nullptr, name)) return false;
    }
    // The positions after the list that the load met are emptied, one at a time from the list's
    // end; rows the load never saw stay.
    for (;;) {
        ZTRec rec(file_);
        // The seek is made anew after each deletion, and the first row past size is deleted only
        // while its position is at most readPositions_.
        int r = rec.seek(setID_, ztid::kFieldName, size, "");
        while (r == 0 && rec.typeID == ztid::kFieldName && rec.position <= size) r = rec.skip(1);
        if (r != 0 || rec.typeID != ztid::kFieldName || rec.position > readPositions_) break;
        if (!rec.deleteRow()) return false;
    }
    readPositions_ = size;
    // The fixed count is stored only when it differs from the size.
    ZTRec fixed(file_);
    // The fixed count reuses the position of an existing type-44 row, or 1 when there is none.
    const uint32_t at =
        fixed.seek(setID_, ztid::kFixedCount, 0, "") == 0 && fixed.typeID == ztid::kFixedCount
            ? fixed.position
            : 1;
    ZTStr text;
    // The text stays empty when the fixed count equals the size.
    if (fixedCount_ != size) text.assignInt(fixedCount_);
    return storeValueAt(file_, setID_, ztid::kFixedCount, at, text.text, 0);
}

bool ZTSet::save(ZTRefreshInfo* info) {
    if (!file_ || setID_ == 0) return false;
    if (!modified_) return true;
    if (!ZT_ASSERT(file_->isUsable() && !file_->isReadOnly())) return false;
    ZTWriteLock lock(file_);
    if (!lock) return false;
    bool ok = writeEntries();
    const uint32_t first = size ? data[0] : 0;
    // An empty list passes false, so rebuildSetTies removes every member. firstID_ advances only
    // on success, so a failed re-tie is attempted again at the next save.
    if (ok && first != firstID_) {
        ok = file_->rebuildSetTies(setID_, first != 0);
        if (ok) firstID_ = first;
    }
    ok = lock.release() && ok;
    // The notice is added even when the save failed.
    if (info) info->add(file_, setID_, 0, ZTRefreshItem::kChanged);
    if (ok) modified_ = false;
    return ok;
}

// ---- editing ----

void ZTSet::insert(uint32_t id, uint32_t position, int value) {
    const int k = find(id);
    if (k >= 0) {
        removeAt(uint32_t(k));
        // Moving an entry from before the target shifts the target. An id at 1 inserted at 4 is
        // removed first, then inserted at 3, which puts it just before the entry that was at 4.
        if (uint32_t(k) < position) --position;
    }
    position = std::min(position, size);
    // Inserting exactly at the fixed count also extends the fixed part: with fixedCount_ 2, an
    // insert at position 2 makes it 3.
    if (position <= fixedCount_) ++fixedCount_;
    insertAt(id, int(position));
    values_.insertAt(value, int(position));
    modified_ = true;
}

void ZTSet::remove(uint32_t id) {
    const int k = find(id);
    if (k >= 0) removeAt(uint32_t(k));
}

void ZTSet::removeAt(uint32_t index) {
    if (!ZT_ASSERT(index < size)) return;
    if (index < fixedCount_) --fixedCount_;
    ZTArray<uint32_t>::remove(index, 1);
    values_.remove(index, 1);
    modified_ = true;
}

void ZTSet::clear() {
    ZTArray<uint32_t>::clear();
    values_.clear();
    fixedCount_ = 0;
    modified_ = true;
}

void ZTSet::truncate(uint32_t position) {
    while (size > position) removeAt(position);
}

void ZTSet::setFixedCount(uint32_t n) {
    if (n == fixedCount_) return;
    // If n exceeds the size, the count becomes the size. The list is still marked modified even
    // when that clamped count equals the old one.
    fixedCount_ = std::min(n, size);
    modified_ = true;
}

int ZTSet::locate(uint32_t id) const {
    const int k = find(id);
    if (k < 0) return kAbsent;
    return uint32_t(k) < fixedCount_ ? kInFixedPart : kAfterFixedPart;
}

void ZTSet::getNameList(ZTStr* out) const {
    if (!ZT_ASSERT(out != nullptr)) return;
    out->clear();
    ZTStr name;
    for (uint32_t i = 0; i < size; ++i) {
        if (i > 0) out->insert(ZTStr::kEnd, '\t');
        if (file_ && file_->findFieldName(data[i], &name)) out->insert(ZTStr::kEnd, name.text);
    }
}

int ZTSet::refresh(ZTRefreshInfo* info) {
    if (!filter_.acceptRefresh(info)) return 0;
    // A modified list is not reloaded, so unsaved edits survive the notice.
    if (modified_ || setID_ == 0 || size == 0) return 0;
    return load() ? 1 : 0;
}
