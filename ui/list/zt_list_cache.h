#pragma once
// The engine lists a list view used lately, kept with their fetched rows so that going back to
// an earlier view state (history, bookmarks) shows them again without a new query. Each view
// owns one cache. An entry is found by its unique ID (the photo ID of the snapshot that last
// described the list; 0 for a query not yet photographed) together with its database.
//
// At most two lists are kept, oldest first; the cache owns them and deletes them. An ID is
// never held twice.

#include <cstdint>
#include <vector>

class ZTFile;
class ZTList;
class ZTRefreshInfo;
struct ZTSearchRefreshInfo;

namespace qv {

class ZTListCache {
  public:
    static constexpr int kCapacity = 2;

    ZTListCache() = default;
    ~ZTListCache();
    ZTListCache(const ZTListCache&) = delete;
    ZTListCache& operator=(const ZTListCache&) = delete;

    // The list held under the ID for that database; null otherwise.
    ZTList* getList(uint32_t uniqueID, ZTFile* file) const;
    // A new, empty list (no database yet: the caller initialises it) held under the ID and
    // the database. A list already held under the ID is deleted first; with a new ID and a
    // full cache the oldest is.
    ZTList* addList(uint32_t uniqueID, ZTFile* file);
    // Gives a held list a new ID; another list holding that ID is deleted. False when the list
    // is not held.
    bool setUniqueID(ZTList* list, uint32_t uniqueID);
    // Takes entry index out of the cache; the list is then the caller's to delete.
    void removeItem(int index);
    // Hands the notices to every held list, the refresh info only to the current one. Another
    // list that the notices touch is deleted at once, so that no stale rows are ever shown
    // from the cache; true when the current list was touched (the info tells how).
    bool refresh(ZTRefreshInfo* info, ZTList* current, ZTSearchRefreshInfo* out);
    // Deletes every held list.
    void reset();
    // Deletes the lists of a database (which is about to close).
    void removeFile(const ZTFile* file);

    int getCount() const { return int(entries_.size()); }
    ZTList* getListAt(int index) const;
    uint32_t getUniqueIDAt(int index) const;

  private:
    struct Entry {
        uint32_t uniqueID = 0;
        ZTFile* file = nullptr;  // borrowed
        ZTList* list = nullptr;  // owned
    };
    int indexOf(const ZTList* list) const;
    void deleteAt(int index);

    std::vector<Entry> entries_;
};

}  // namespace qv
