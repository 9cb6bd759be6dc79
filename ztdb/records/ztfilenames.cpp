// The name writes of a database (see ztfile.h).
#include <string>
#include <vector>

#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/rows/ztrec.h"
#include "ztdb/rows/ztvalueat.h"
#include "ztdb/util/ztassert.h"

namespace {

// addName sets this when makeUnique is false and the name is already there; it still returns that
// existing record's ID.
constexpr int32_t kErrorNameExists = -1;
constexpr int32_t kErrorEmptyName = -15;

// addName refuses a name whose folded form is empty before it takes the write lock, and sets
// kErrorEmptyName.
bool foldsToNothing(const char* name) {
    ZTStr folded;
    folded.assign(name);
    folded.fold(nullptr);
    return folded.length == 0;
}

}  // namespace

// Returns the ID of the record now holding the name, or 0 on failure. With makeUnique,
// makeUniqueName changes the text, so a new record is always tried. Without it, a match returns
// the existing ID. lastError_ is 0 only for a new record.
uint32_t ZTFile::addName(uint32_t nameID, const char* name, bool makeUnique) {
    if (!ZT_ASSERT(nameID != 0 && isUsable() && !isReadOnly())) return 0;
    if (foldsToNothing(name)) {
        lastError_ = kErrorEmptyName;
        return 0;
    }
    ZTWriteLock lock(this);
    if (!lock) {
        lastError_ = kErrorWriteFailed;
        return 0;
    }
    // Under the lock: two writers adding one new name make one record.
    ZTStr text;
    text.assign(name);
    uint32_t existing = 0;
    if (makeUnique)
        makeUniqueName(nameID, &text);
    else
        existing = findName(nameID, text.text);
    uint32_t made = 0;
    if (existing == 0) {
        made = newRecordID();
        if (made != 0 && !storeValueAt(this, made, nameID, 1, text.text, 0)) made = 0;
    }
    const bool published = lock.release();
    // The lock is released before either outcome is reported, so a found name is returned even
    // when the release fails.
    if (existing != 0) {
        lastError_ = kErrorNameExists;
        return existing;
    }
    if (made == 0 || !published) {
        lastError_ = kErrorWriteFailed;
        return 0;
    }
    lastError_ = 0;
    return made;
}

bool ZTFile::storeName(uint32_t nameID, uint32_t recordID, const char* name) {
    if (!ZT_ASSERT(nameID && recordID && name) || !ZT_ASSERT(isUsable() && !isReadOnly()))
        return false;
    ZTWriteLock lock(this);
    if (!lock) return false;
    ZTRec first(this);
    bool ok;
    // A nonempty name for a record whose first row of this type sits at some other valid position
    // rewrites that row at position 1 instead of adding a second row.
    if (first.seek(recordID, nameID, 0, "") == 0 && first.typeID == nameID && first.position != 1 &&
        first.position < ZTRec::kNoPosition && *name) {
        // The first value moves to position 1 (no row has it: positions start at 1).
        first.position = 1;
        ok = first.writeValue(name, 0);
    } else {
        ok = storeValueAt(this, recordID, nameID, 1, name, 0);
    }
    // The lock is released even when the write failed; both must succeed.
    return lock.release() && ok;
}

// Returns 0 for failure or no change, 1 when another set already has the name, 2 for a new set and
// 4 for a renamed set. For example, if "Orders" is set 7, *setID becomes 7 and the result is 1.
// prepareImport reads 1 as "taken".
int ZTFile::storeSetName(uint32_t* setID, const char* name) {
    if (!ZT_ASSERT(setID != nullptr) || !ZT_ASSERT(isUsable() && !isReadOnly())) return 0;
    if (!name || !*name) {
        lastError_ = deleteRecord(*setID, nullptr) ? 0 : kErrorWriteFailed;
        return 0;
    }
    ZTWriteLock lock(this);
    if (!lock) return 0;
    int result = 0;
    if (const uint32_t named = findExactValue(this, ztid::kSetName, name); named != 0) {
        *setID = named;
        result = 1;
    } else if (*setID == 0) {
        const uint32_t made = newRecordID();
        if (made != 0 && storeValueAt(this, made, ztid::kSetName, 1, name, 0)) {
            *setID = made;
            result = 2;
        }
    } else if (hasValue(*setID, ztid::kSetName)) {
        result = storeName(ztid::kSetName, *setID, name) ? 4 : 0;
    }
    return lock.release() ? result : 0;
}

// Returns the number of renames, or -1 when the lock, any rename or the release failed.
int32_t ZTFile::renameDuplicateNames(uint32_t nameID) {
    if (!ZT_ASSERT(nameID != 0 && isUsable() && !isReadOnly())) return -1;
    ZTWriteLock lock(this);
    if (!lock) return -1;
    // Every name first, then the renames: a renamed value moves in value order.
    struct Name {
        uint32_t record;
        std::string text;
    };
    std::vector<Name> names;
    {
        ZTReadBracket bracket(this);
        ZTRec rec(this);
        ZTStr text;
        for (int r = rec.seekInType(nameID, "", false, false, false); r == 0;
             r = rec.skipInType(1, false, false)) {
            // Link rows, member rows and values whose chain cannot be read take no part.
            if (rec.isLinkRow() || rec.isMemberRow() || !rec.readChain(rec.valueID, &text))
                continue;
            names.push_back({rec.recordID, text.text});
        }
    }
    int32_t renamed = 0;
    bool failed = false;
    ZTStr last, folded, name;
    bool haveLast = false;
    for (const Name& n : names) {
        folded.assign(n.text.c_str());
        folded.fold(nullptr);
        if (folded.length == 0) continue;  // no suffix could tell such names apart
        // Each name is compared only with the last kept name, so "Ann", "ann", "ANN" read in a row
        // keep "Ann" and rename the other two, giving 2.
        if (haveLast && folded.equals(last.text)) {
            name.assign(n.text.c_str());
            makeUniqueName(nameID, &name);
            // The others are still renamed: each rename stands on its own.
            if (storeName(nameID, n.record, name.text))
                ++renamed;
            else
                failed = true;
            continue;
        }
        // Only a kept name becomes last; a renamed duplicate leaves the earlier name to compare
        // against.
        last.assign(folded.text);
        haveLast = true;
    }
    // Released: what was renamed is flushed, or the maintenance hears that it may not be.
    if (!lock.release()) failed = true;
    return failed ? -1 : renamed;
}
