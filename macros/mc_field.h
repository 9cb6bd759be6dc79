#pragma once
// The fields of the current record as replay types them: one MCField per field, in the
// record's order, with the value replay is at. MCFieldList reads the record afresh when made.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ztdb/records/ztrecord.h"

class ZTFile;

namespace qv {

// Whether the last field typed has more values, and whether the next one is a link.
struct MCFieldFlags {
    bool moreField = false;
    bool moreLink = false;
};

class MCField {
  public:
    MCField(ZTRecord* record, uint32_t id, std::string name, uint32_t firstIndex,
            uint32_t valueCount, bool fixed);

    std::string getMenuText() const;
    const std::string& getName() const { return name_; }
    uint32_t getID() const { return id_; }
    bool isStruct() const { return fixed_; }
    bool isLink() const { return link_; }
    bool isEmptyFixed() const { return emptyFixed_; }
    bool isActive() const { return active_; }
    uint32_t getCurrent() const { return current_; }
    uint32_t getLast() const { return last_; }
    // The text of the current value.
    std::string currentText() const;
    // The record's linked record of the current value, 0 when it is no link.
    uint32_t currentLinkRecord() const;

    // Unless active, moves to the next value (back to the first after the last); then
    // verifFlagField.
    void nextField(MCFieldFlags& flags);
    // Sets the flags from the current value offset: more values when it is not 0, more links
    // when that value is a link. Answers more-links.
    bool verifFlagField(MCFieldFlags& flags);
    void actField(uint32_t offset);
    void oldActField();
    void setCurrent(uint32_t offset);

  private:
    void readMarks();

    ZTRecord* record_;
    uint32_t id_;
    std::string name_;
    uint32_t first_;
    uint32_t last_;
    uint32_t current_ = 0;
    bool fixed_;
    bool link_ = false;
    bool emptyFixed_ = false;
    bool active_ = false;
};

class MCFieldList {
  public:
    // Asks for the active field: its identifier, with its value offset written back.
    using ActiveField = std::function<uint32_t(uint32_t* valueIndex)>;

    MCFieldList(ZTFile* file, uint32_t set, uint32_t record, ActiveField active = {});
    void reset(ZTFile* file, uint32_t set, uint32_t record);

    // Marks the active field first (when asked for one), then the number of fields.
    int getCount();
    int size() const { return int(fields_.size()); }
    MCField* getItem(int i) const {
        return i >= 0 && i < size() ? fields_[size_t(i)].get() : nullptr;
    }
    MCField* scanNoChamps(uint32_t id) const;
    MCField* scanNomChamps(const std::string& name) const;
    bool haveLink() const;
    uint32_t getSet() const { return set_; }
    uint32_t getRecord() const { return record_; }

  private:
    std::unique_ptr<ZTRecord> image_;
    std::vector<std::unique_ptr<MCField>> fields_;
    ActiveField active_;
    MCField* activeField_ = nullptr;
    uint32_t set_ = 0, record_ = 0;
};

}  // namespace qv
