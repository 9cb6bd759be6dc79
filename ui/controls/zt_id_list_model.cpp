/*
 * Builds parallel name and ID lists from a set definition or from the engine's field and set
 * lists. Every path skips IDs below 1001, so names_[i] and ids_[i] always describe the same item.
 * reset(file, kind, setID) picks the source by kind. fillIDArray and fillListBox each rebuild one
 * half with the same filter, so they stay aligned only when both are given the same list. Look-ups
 * walk the arrays linearly and return the first match.
 */
#include "ui/controls/zt_id_list_model.h"

#include <cstring>

#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/search/ztlist.h"

namespace qv {

namespace {

constexpr uint32_t kFirstUserID = 1001;
// Ordinary sets and sets of kind 2.
constexpr uint32_t kListedSetKinds = 3;

}  // namespace

void ZTIDListModel::clear() {
    ids_.clear();
    names_.clear();
}

void ZTIDListModel::reset(ZTSetDef* setDef) {
    clear();
    if (setDef == nullptr) return;
    const uint32_t fixed = setDef->getFixedCount();
    // Only the fixed fields are visited, in set order; each kept field adds its ID and its name
    // together.
    for (uint32_t i = 0; i < fixed; ++i) {
        const uint32_t id = setDef->getFieldID(i);
        if (id < kFirstUserID) continue;
        const char* name = setDef->getFieldName(i);
        ids_.append(id);
        names_.emplace_back(name ? name : "");
    }
}

bool ZTIDListModel::reset(ZTFile* file, int kind, uint32_t setID) {
    if (file == nullptr) return false;
    switch (kind) {
        case kSetFields: {
            if (setID == 0) return false;
            // A temporary definition is read for the set and passed to reset(setDef), which clears
            // the items first.
            ZTSetDef def(file, file->getFieldCache());
            def.read(setID);
            reset(&def);
            return true;
        }
        case kDatabaseFields: {
            ZTFieldList list(file, false);
            (void)list.query(file, "", uint32_t(kind), kMaxRows);
            // fillIDArray clears only ids_ and fillListBox clears only names_, so both must run on
            // the same list.
            fillIDArray(&list);
            fillListBox(&list);
            return true;
        }
        case kSets: {
            ZTSetList list(file, false);
            (void)list.query(file, kListedSetKinds, kMaxRows);
            fillIDArray(&list);
            fillListBox(&list);
            return true;
        }
        default:
            // An unknown kind returns before anything is cleared, so the previous items remain.
            return false;
    }
}

void ZTIDListModel::fillIDArray(ZTValList* list) {
    ids_.clear();
    if (list == nullptr) return;
    const uint32_t n = list->getCount();
    for (uint32_t i = 0; i < n; ++i)
        if (const uint32_t id = list->getID(i); id >= kFirstUserID) ids_.append(id);
}

void ZTIDListModel::fillListBox(ZTValList* list) {
    names_.clear();
    if (list == nullptr) return;
    const uint32_t n = list->getCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (list->getID(i) < kFirstUserID) continue;
        const char* name = list->getVal(i);
        names_.emplace_back(name ? name : "");
    }
}

// Kept IDs are all 1001 or more, so 0 can mean "none" without clashing with a real item.
uint32_t ZTIDListModel::getIDFromName(const char* name) const {
    if (name == nullptr) return 0;
    // The loop is bounded by both sizes, so arrays of unequal length never index past ids_.
    for (size_t i = 0; i < names_.size() && i < ids_.size; ++i)
        if (names_[i] == name) return ids_[uint32_t(i)];
    return 0;
}

std::string ZTIDListModel::getNameFromID(uint32_t id) const {
    const int at = getIndexFromID(id);
    return at < 0 ? std::string() : getNameFromIndex(at);
}

int ZTIDListModel::getIndexFromID(uint32_t id) const {
    for (uint32_t i = 0; i < ids_.size; ++i)
        if (ids_[i] == id) return int(i);
    return -1;
}

uint32_t ZTIDListModel::getIDFromIndex(int index) const {
    // A negative index fails the first test; an index past the end fails the second; both give 0.
    return index >= 0 && uint32_t(index) < ids_.size ? ids_[uint32_t(index)] : 0;
}

std::string ZTIDListModel::getNameFromIndex(int index) const {
    return index >= 0 && size_t(index) < names_.size() ? names_[size_t(index)] : std::string();
}

}  // namespace qv
