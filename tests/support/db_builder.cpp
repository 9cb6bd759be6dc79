/*
 * Wraps the engine's file, set-definition and record classes so a test can build a database in a
 * few calls, keeping only the first failure as text. Each helper makes a short-lived ZTSetDef or
 * ZTRecord on the one open file and its field cache, writes at once and returns the engine's ID. A
 * later call can therefore read back what an earlier one made. Field names go through a local
 * cache, so a repeated name costs no lookup.
 */
#include "support/db_builder.h"

#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztarray.h"

namespace dbbuild {

DbBuilder::DbBuilder(const std::string& base) : base_(base), file_(base.c_str()) {
    // The open is tried only when the create succeeded; a failure of either leaves ok() false for
    // the builder's whole life.
    if (!file_.create(3, 30, 30))
        fail("create");
    else if (file_.open(3, false) != 3)
        fail("open");
}

DbBuilder::~DbBuilder() {
    file_.close();
}

void DbBuilder::fail(const std::string& what) {
    // Only the first failure is kept, with the engine's last error code. Later calls still run, so
    // their IDs may be 0 while the message names the first cause.
    if (error_.empty()) error_ = what + " failed (" + std::to_string(file_.getLastError()) + ")";
}

uint32_t DbBuilder::field(const std::string& name) {
    auto it = fields_.find(name);
    if (it != fields_.end()) return it->second;
    uint32_t id = file_.findField(name.c_str());
    if (id == 0) id = file_.addField(name.c_str());
    if (id == 0) fail("field " + name);
    // A name whose lookup and creation both gave 0 is cached as 0 too, so it is not retried.
    return fields_[name] = id;
}

uint32_t DbBuilder::set(const std::string& name, const std::vector<std::string>& fields) {
    ZTSetDef def(&file_, file_.getFieldCache());
    def.clear();
    if (def.setName(name.c_str()) == 0) fail("set name " + name);
    for (const std::string& f : fields)
        if (!def.appendField(field(f))) fail("set field " + f);
    if (def.write(nullptr, nullptr, false) == 0) fail("set " + name);
    return def.getRecordNumber();
}

uint32_t DbBuilder::bareSet(const std::string& name) {
    uint32_t id = file_.addSet(name.c_str());
    if (id == 0) fail("bare set " + name);
    return id;
}

uint32_t DbBuilder::systemSet(uint32_t id, const std::string& name) {
    // Only IDs from 1 up to just below the first user record are taken; 0 or a user-range ID fails
    // and returns 0 without storing a name.
    if (id == 0 || id >= ztid::kFirstUserRecord ||
        !file_.storeName(ztid::kSetName, id, name.c_str())) {
        fail("system set " + name);
        return 0;
    }
    return id;
}

uint32_t DbBuilder::trash(uint32_t setID, const std::string& name) {
    ZTSetDef def(&file_, file_.getFieldCache());
    def.read(setID);
    uint32_t id = def.getTrashID(true, name.c_str(), nullptr);
    if (id == 0) fail("trash " + name);
    return id;
}

uint32_t DbBuilder::record(const std::vector<std::pair<std::string, std::string>>& values,
                           const std::vector<uint32_t>& sets) {
    ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
    r.clear(true);
    for (const auto& [f, text] : values) {
        const int at = r.insertValue(ZTRecord::kNoIndex, field(f), 0);
        if (at < 0 || !r.setText(uint32_t(at), text.c_str())) fail("value " + text);
    }
    if (r.write(nullptr) == 0) fail("record");
    const uint32_t id = r.getRecordNumber();
    // Memberships need the record's number, so they come after the write. A failed membership goes
    // through fail() while the ID is still returned.
    for (uint32_t s : sets) member(id, s);
    return id;
}

bool DbBuilder::member(uint32_t recordID, uint32_t setID) {
    ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
    r.read(recordID);
    if (!r.attachToSet(setID, nullptr)) {
        fail("member");
        return false;
    }
    return true;
}

bool DbBuilder::link(uint32_t recordID, const std::string& f, uint32_t targetID) {
    ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
    r.read(recordID);
    const int at = r.insertValue(ZTRecord::kNoIndex, field(f), 0);
    // The link names the field of the value it reaches: the target's first.
    ZTRecord target(&file_, nullptr, file_.getFieldCache(), nullptr);
    target.read(targetID);
    const uint32_t targetField = target.getTypeID(0);
    // A target with no first value gives field 0 here, which fails the link before the record is
    // written.
    if (at < 0 || targetField == 0 ||
        r.setLink(uint32_t(at), targetID, targetField, 0, nullptr) == 0 || r.write(nullptr) == 0) {
        fail("link");
        return false;
    }
    return true;
}

std::vector<uint32_t> DbBuilder::setsOf(uint32_t recordID) {
    ZTArray<uint32_t> sets;
    file_.getRecordSets(recordID, &sets);
    // Copied out of the engine's array into a plain vector.
    return std::vector<uint32_t>(sets.data, sets.data + sets.size);
}

}  // namespace dbbuild
