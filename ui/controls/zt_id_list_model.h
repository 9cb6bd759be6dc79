#pragma once
// The pick lists of fields or sets of a database, without Qt: the items show names while a
// parallel array keeps each item's ID, so that dialogs let the user pick by name and work with
// identifiers. Only user fields and sets are listed: IDs of 1000 and less (the engine's own)
// never become items. Names are stored text (Windows-1252 bytes), compared byte for byte.
// ZTListBox, ZTComboBox and ZTCheckList (zt_id_lists.h) show the items and keep the selection.

#include <cstdint>
#include <string>
#include <vector>

#include "ztdb/util/ztarray.h"

class ZTFile;
class ZTSetDef;
class ZTValList;

namespace qv {

class ZTIDListModel {
  public:
    // What reset(file, kind, setID) lists.
    static constexpr int kDatabaseFields = 1;
    static constexpr int kSetFields = 2;
    static constexpr int kSets = 4;
    // Rows read from the engine's lists at most.
    static constexpr int32_t kMaxRows = 1000;

    // The set's fixed fields, in set order.
    void reset(ZTSetDef* setDef);
    // kDatabaseFields by name, kSetFields of setID (not 0), kSets (ordinary sets and those of
    // kind 2) by name. Any other kind, or kSetFields with set 0, keeps the items: false.
    bool reset(ZTFile* file, int kind, uint32_t setID);
    void clear();

    int count() const { return int(names_.size()); }
    const std::vector<std::string>& names() const { return names_; }
    const ZTArray<uint32_t>& ids() const { return ids_; }

    // The first item whose text equals name byte for byte; 0 when none.
    uint32_t getIDFromName(const char* name) const;
    // The text of the first item holding id; empty when none does.
    std::string getNameFromID(uint32_t id) const;
    // -1 when none holds it.
    int getIndexFromID(uint32_t id) const;
    // 0 and an empty text out of range.
    uint32_t getIDFromIndex(int index) const;
    std::string getNameFromIndex(int index) const;

    // The two halves of a refill from an engine list: the rows whose ID is above 1000, in list
    // order.
    void fillIDArray(ZTValList* list);
    void fillListBox(ZTValList* list);

  private:
    ZTArray<uint32_t> ids_;
    std::vector<std::string> names_;
};

}  // namespace qv
