/*
 * Keeps change notices as sorted, merged lists of (file, record, sub) items and filters them for
 * each receiver. add finds the file's run with findByID and findLastByID, collapses or replaces
 * finer items, then inserts in order, using the one-sided compare so that an item already covering
 * the new one takes its flags. Serials come from one atomic process-wide counter. A receiver keeps
 * the last five serials it accepted in a ring and refuses repeats, and notices without its file,
 * before refresh is called.
 */
#include "ztdb/file/ztrefresh.h"

#include <atomic>

#include "ztdb/file/ztfile.h"

namespace {

int compareIDs(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// One counter for the whole process: notices made on worker threads must not share a serial
// with the user-interface thread's notices, or a receiver would drop one of them as seen.
std::atomic<uint32_t> gLastSerial{0};

}  // namespace

int ZTRefreshItem::compare(const ZTRefreshItem& other) const {
    if (int c = compareIDs(fileID, other.fileID)) return c;
    // A 0 record ID in other covers the whole file. So (7,12,3) against (7,0,0) gives 0, while
    // (7,0,0) against (7,12,3) gives -1.
    if (other.recordID == 0) return 0;
    if (int c = compareIDs(recordID, other.recordID)) return c;
    if (other.subID == 0) return 0;
    return compareIDs(subID, other.subID);
}

uint32_t ZTRefreshInfo::nextSerial() {
    uint32_t serial;
    do {  // 0 means "no serial": a wrapped counter skips it
        // fetch_add returns the old value, so adding 1 gives the new serial. At 0xFFFFFFFF the sum
        // wraps to 0, and the next pass yields 1.
        serial = gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (serial == 0);
    return serial;
}

ZTRefreshInfo::ZTRefreshInfo(uint32_t serial) {
    reset(serial);
}

void ZTRefreshInfo::reset(uint32_t serial) {
    serial_ = serial ? serial : nextSerial();
    items_.clear();
}

void ZTRefreshInfo::assign(const ZTRefreshInfo& other) {
    if (&other == this) return;  // emptying first would lose the items being copied
    serial_ = other.serial_;
    items_.clear();
    // other's items are already sorted and merged, so each one passes through add's append-at-end
    // path.
    for (uint32_t i = 0; i < other.items_.size; ++i) add(other.items_[i]);
}

namespace {

uint32_t idOf(ZTFile* file) {
    return file != nullptr ? file->getFileID() : 0;
}

}  // namespace

uint32_t ZTRefreshInfo::addByID(uint32_t fileID, uint32_t recordID, uint32_t subID,
                                uint32_t flags) {
    return add(ZTRefreshItem{fileID, recordID, subID, flags});
}

uint32_t ZTRefreshInfo::add(ZTFile* file, uint32_t recordID, uint32_t subID, uint32_t flags) {
    return addByID(idOf(file), recordID, subID, flags);
}

uint32_t ZTRefreshInfo::addByID(uint32_t fileID) {
    return add(ZTRefreshItem{fileID, 0, 0, ZTRefreshItem::kChanged});
}

uint32_t ZTRefreshInfo::add(ZTFile* file) {
    return addByID(idOf(file));
}

uint32_t ZTRefreshInfo::add(const ZTRefreshItem& item) {
    ZTRefreshItem copy = item;
    uint32_t pos = 0;  // where the search for the insertion point may start
    uint32_t first = findByID(copy.fileID);
    if (first != kNone) {
        pos = first;
        uint32_t last = findLastByID(copy.fileID, kAnyRecord, first);
        // The run covers indices first..last. With a run from 10 to 210 the difference is 200, so
        // there are 201 items and the incoming item becomes the whole-file item.
        if (last - first >= kCollapseSpan)
            copy = ZTRefreshItem{copy.fileID, 0, 0, ZTRefreshItem::kChanged};

        if (copy.recordID == 0) {
            // An existing whole-file item is returned unchanged, and the new flags are not ORed
            // into it.
            if (items_[first].recordID == 0) return first;
            // Drops every item of the file, so the whole-file item is later inserted at first.
            items_.remove(first, last - first + 1);
            copy.flags = ZTRefreshItem::kChanged;
        } else if (copy.subID == 0) {
            uint32_t p = findByID(copy.fileID, copy.recordID, first);
            if (p != kNone) {
                if (items_[p].subID == 0) return p;
                // Removes only the run of this record's sub items, found from p within the file's
                // run.
                items_.remove(p, findLastByID(copy.fileID, copy.recordID, p) - p + 1);
                copy.flags = ZTRefreshItem::kChanged;
            }
        }
    }

    uint32_t n = items_.size;
    // Appending items in ascending order skips the scan. An item that a last whole item covers
    // compares as 0, not greater, and so falls through to the scan.
    if (n == 0 || copy.isGreater(items_[n - 1])) {
        items_.append(copy);
        return n;
    }
    while (pos < n && copy.isGreater(items_[pos])) ++pos;
    // Here copy is the left side. Adding (7,12,3) over an existing (7,12,0) compares as 0, so the
    // flags go into the whole-record item.
    if (pos < n && copy.isEqual(items_[pos])) {  // the same item, or one that covers it
        items_[pos].flags |= copy.flags;
        return pos;
    }
    items_.insertAt(copy, int(pos));
    return pos;
}

const ZTRefreshItem* ZTRefreshInfo::getItem(uint32_t i) const {
    return i < items_.size ? &items_[i] : nullptr;
}

uint32_t ZTRefreshInfo::getFileID(uint32_t i) const {
    return i < items_.size ? items_[i].fileID : kNone;
}

uint32_t ZTRefreshInfo::getRecordID(uint32_t i) const {
    return i < items_.size ? items_[i].recordID : kNone;
}

uint32_t ZTRefreshInfo::getSubID(uint32_t i) const {
    return i < items_.size ? items_[i].subID : kNone;
}

uint32_t ZTRefreshInfo::getFlags(uint32_t i) const {
    return i < items_.size ? items_[i].flags : kNone;
}

uint32_t ZTRefreshInfo::find(ZTFile* file, uint32_t recordID, uint32_t start) const {
    return findByID(idOf(file), recordID, start);
}

uint32_t ZTRefreshInfo::findLast(ZTFile* file, uint32_t recordID, uint32_t start) const {
    return findLastByID(idOf(file), recordID, start);
}

uint32_t ZTRefreshInfo::findByID(uint32_t fileID, uint32_t recordID, uint32_t start) const {
    uint32_t i = start;
    while (i < items_.size && items_[i].fileID != fileID) ++i;
    if (i >= items_.size) return kNone;
    if (recordID == kAnyRecord) return i;
    // The items are sorted by file ID, so the file's items form one run, and the search ends at
    // that run's end.
    for (; i < items_.size && items_[i].fileID == fileID; ++i)
        if (items_[i].recordID == recordID) return i;
    return kNone;
}

uint32_t ZTRefreshInfo::findLastByID(uint32_t fileID, uint32_t recordID, uint32_t start) const {
    auto inRun = [&](uint32_t i) {
        return i < items_.size && items_[i].fileID == fileID &&
               (recordID == kAnyRecord || items_[i].recordID == recordID);
    };
    if (!inRun(start)) return kNone;
    uint32_t i = start;
    while (inRun(i + 1)) ++i;
    return i;
}

void ZTRefreshedBaseClass::setFile(ZTFile* file) {
    setFileByID(idOf(file));
}

void ZTRefreshedBaseClass::setFileByID(uint32_t fileID) {
    fileID_ = fileID;
    // 0 is never a serial, so cleared slots match no notice.
    for (uint32_t& s : seen_) s = 0;
    ringIndex_ = 0;
}

bool ZTRefreshedBaseClass::acceptRefresh(const ZTRefreshInfo* info) {
    if (!info) return false;
    uint32_t serial = info->getSerial();
    for (uint32_t s : seen_)
        if (s == serial) return false;
    // This return comes before the serial is stored, so the same notice can still be accepted by
    // this receiver after setFileID names a file the notice holds.
    if (fileID_ != 0 && info->findByID(fileID_) == ZTRefreshInfo::kNone) return false;
    seen_[ringIndex_] = serial;
    // Overwrites the oldest slot. A sixth accepted serial pushes out the first.
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
    return true;
}

int ZTRefreshedBaseClass::dispatchRefresh(ZTRefreshInfo* info, void* arg) {
    return acceptRefresh(info) ? refresh(info, arg) : 0;
}

int ZTRefreshedBaseClass::refresh(ZTRefreshInfo*, void*) {
    return 0;
}
