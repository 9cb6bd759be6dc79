#pragma once
// Builds a database through the engine for the views' tests: fields, sets with their field
// lists, trash sets, records with several values, memberships and links. Each call writes at
// once; the file stays open (tables and indexes) until the builder goes, so a test can also hand
// it to a view. Names are stored text (Windows-1252 bytes).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ztdb/file/ztfile.h"

namespace dbbuild {

class DbBuilder {
  public:
    // A new database at base (a path without extension), open in mode 3.
    explicit DbBuilder(const std::string& base);
    ~DbBuilder();
    DbBuilder(const DbBuilder&) = delete;
    DbBuilder& operator=(const DbBuilder&) = delete;

    const std::string& base() const { return base_; }
    ZTFile& file() { return file_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The field of that name, made when new.
    uint32_t field(const std::string& name);
    // A set showing the fields (made when new), in that order.
    uint32_t set(const std::string& name, const std::vector<std::string>& fields);
    // A set with a name only, the quick way to make many.
    uint32_t bareSet(const std::string& name);
    // A set under an ID of the engine's range (up to 1000), as a database's own sets are.
    uint32_t systemSet(uint32_t id, const std::string& name);
    // The set's trash set under that name.
    uint32_t trash(uint32_t setID, const std::string& name);
    // A record with the values, in order (a field may come more than once), member of the sets.
    uint32_t record(const std::vector<std::pair<std::string, std::string>>& values,
                    const std::vector<uint32_t>& sets = {});
    bool member(uint32_t recordID, uint32_t setID);
    // A value of the field in the record linking to the target record's first value.
    bool link(uint32_t recordID, const std::string& field, uint32_t targetID);
    // The record's sets, as the engine lists them.
    std::vector<uint32_t> setsOf(uint32_t recordID);

  private:
    void fail(const std::string& what);
    std::string base_;
    ZTFile file_;
    std::map<std::string, uint32_t> fields_;
    std::string error_;
};

}  // namespace dbbuild
