#include "macros/mc_field.h"

#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"

namespace qv {

MCField::MCField(ZTRecord* record, uint32_t id, std::string name, uint32_t firstIndex,
                 uint32_t valueCount, bool fixed)
    : record_(record),
      id_(id),
      name_(std::move(name)),
      first_(firstIndex),
      last_(valueCount ? valueCount - 1 : 0),
      fixed_(fixed) {
    readMarks();
}

void MCField::readMarks() {
    const uint32_t i = first_ + current_;
    link_ = record_->isLink(i);
    const char* text = record_->getText(i);
    emptyFixed_ = fixed_ && (!text || !*text);
}

std::string MCField::getMenuText() const {
    if (last_ == 0) return name_;
    return name_ + " (" + std::to_string(current_ + 1) + ")";
}

std::string MCField::currentText() const {
    const char* text = record_->getText(first_ + current_);
    return text ? text : "";
}

uint32_t MCField::currentLinkRecord() const {
    return link_ ? record_->getLinkID(first_ + current_) : 0;
}

void MCField::setCurrent(uint32_t offset) {
    current_ = offset <= last_ ? offset : 0;
    readMarks();
}

void MCField::nextField(MCFieldFlags& flags) {
    if (!active_) setCurrent(current_ >= last_ ? 0 : current_ + 1);
    verifFlagField(flags);
}

bool MCField::verifFlagField(MCFieldFlags& flags) {
    flags.moreField = false;
    flags.moreLink = false;
    if (current_ != 0) {
        flags.moreField = true;
        link_ = record_->isLink(first_ + current_);
        flags.moreLink = link_;
    }
    return flags.moreLink;
}

void MCField::actField(uint32_t offset) {
    active_ = true;
    setCurrent(offset);
}

void MCField::oldActField() {
    active_ = false;
    setCurrent(0);
}

MCFieldList::MCFieldList(ZTFile* file, uint32_t set, uint32_t record, ActiveField active)
    : active_(std::move(active)) {
    reset(file, set, record);
}

void MCFieldList::reset(ZTFile* file, uint32_t set, uint32_t record) {
    fields_.clear();
    activeField_ = nullptr;
    image_.reset();
    set_ = set;
    record_ = record;
    if (!file || !file->isUsable() || record == 0) return;
    ZTSet structure(file, set);
    image_ = std::make_unique<ZTRecord>(file, &structure, file->getFieldCache(), nullptr);
    image_->read(record);
    const uint32_t n = image_->getValueCount();
    for (uint32_t i = 0; i < n;) {
        const uint32_t id = image_->getTypeID(i);
        uint32_t j = i + 1;
        while (j < n && image_->getTypeID(j) == id) ++j;
        const char* name = image_->getFieldName(i);
        fields_.push_back(std::make_unique<MCField>(image_.get(), id, name ? name : "", i, j - i,
                                                    image_->isFixedField(i)));
        i = j;
    }
}

int MCFieldList::getCount() {
    if (active_) {
        uint32_t offset = 0;
        const uint32_t id = active_(&offset);
        MCField* now = scanNoChamps(id);
        if (activeField_ && activeField_ != now) activeField_->oldActField();
        if (now) now->actField(offset);
        activeField_ = now;
    }
    return size();
}

MCField* MCFieldList::scanNoChamps(uint32_t id) const {
    for (const auto& f : fields_)
        if (f->getID() == id) return f.get();
    return nullptr;
}

MCField* MCFieldList::scanNomChamps(const std::string& name) const {
    for (const auto& f : fields_)
        if (f->getName() == name) return f.get();
    return nullptr;
}

bool MCFieldList::haveLink() const {
    for (const auto& f : fields_)
        if (f->isLink()) return true;
    return false;
}

}  // namespace qv
