/*
 * Keeps a short vector of owned engine lists, each tagged by a unique ID and a borrowed database,
 * oldest at the front. Every path that drops an entry here goes through deleteAt, which erases the
 * entry and then deletes its list; only removeItem hands a list back undeleted. Loops that erase
 * while they walk either step backwards or hold the index still.
 */
#include "ui/list/zt_list_cache.h"

#include "ztdb/search/ztlist.h"
#include "ztdb/util/ztassert.h"

namespace qv {

ZTListCache::~ZTListCache() {
    reset();
}

ZTList* ZTListCache::getList(uint32_t uniqueID, ZTFile* file) const {
    for (const Entry& e : entries_)
        if (e.uniqueID == uniqueID && e.file == file) return e.list;
    return nullptr;
}

ZTList* ZTListCache::addList(uint32_t uniqueID, ZTFile* file) {
    bool replaced = false;
    for (int i = 0; i < getCount(); ++i) {
        // The match is on the ID alone, whatever the database, so one ID never sits under two
        // databases.
        if (entries_[size_t(i)].uniqueID == uniqueID) {
            deleteAt(i);
            replaced = true;
            break;
        }
    }
    // A replaced entry already made room; otherwise a full cache drops entry 0, the oldest, since
    // new entries go at the back.
    if (!replaced && getCount() >= kCapacity) deleteAt(0);
    // Without a database until the view binds it to its database and fields.
    auto* list = new ZTList(nullptr, nullptr, false, 20, 200, 500);
    entries_.push_back({uniqueID, file, list});
    return list;
}

bool ZTListCache::setUniqueID(ZTList* list, uint32_t uniqueID) {
    int index = indexOf(list);
    if (index < 0) return false;
    for (int i = 0; i < getCount(); ++i) {
        if (i != index && entries_[size_t(i)].uniqueID == uniqueID) {
            deleteAt(i);
            // Erasing an entry before the list shifts the list down one: list at 1 and its
            // duplicate at 0 leaves the list at 0.
            if (i < index) --index;
            break;
        }
    }
    entries_[size_t(index)].uniqueID = uniqueID;
    return true;
}

void ZTListCache::removeItem(int index) {
    if (!ZT_ASSERT(index >= 0 && index < getCount())) return;
    entries_.erase(entries_.begin() + index);
}

bool ZTListCache::refresh(ZTRefreshInfo* info, ZTList* current, ZTSearchRefreshInfo* out) {
    bool touched = false;
    for (int i = 0; i < getCount();) {
        ZTList* list = entries_[size_t(i)].list;
        const bool isCurrent = list == current;
        if (list->dispatchRefresh(info, isCurrent ? out : nullptr) != 0) {
            if (isCurrent) {
                touched = true;
            } else {
                // The erase moves the next entry into slot i, so the loop goes on without stepping
                // i.
                deleteAt(i);
                continue;
            }
        }
        ++i;
    }
    return touched;
}

void ZTListCache::reset() {
    while (!entries_.empty()) deleteAt(getCount() - 1);
}

ZTList* ZTListCache::getListAt(int index) const {
    return index >= 0 && index < getCount() ? entries_[size_t(index)].list : nullptr;
}

uint32_t ZTListCache::getUniqueIDAt(int index) const {
    return index >= 0 && index < getCount() ? entries_[size_t(index)].uniqueID : 0;
}

int ZTListCache::indexOf(const ZTList* list) const {
    for (int i = 0; i < getCount(); ++i)
        if (entries_[size_t(i)].list == list) return i;
    return -1;
}

void ZTListCache::deleteAt(int index) {
    // Read before the erase, after which entry index names another list or none.
    ZTList* list = entries_[size_t(index)].list;
    removeItem(index);
    delete list;
}

void ZTListCache::removeFile(const ZTFile* file) {
    for (int i = getCount() - 1; i >= 0; --i)
        if (entries_[size_t(i)].file == file) deleteAt(i);
}

}  // namespace qv
