/*
 * Implements the field stream of a photo: a cursor moves over a byte vector, reading 12-byte
 * little-endian headers with their data in read mode or writing them in write mode. The current
 * field's user, type, length and data pointer are state shared by the methods: readNextField fills
 * them, writeCurrentField emits them, and setUserID scans forward through readNextField. The mark
 * records where a restart from rsMark returns. The photo ID is a rotate-and-xor over the stream's
 * words, and the registry methods move the stream together with its size and ID.
 */
#include "ui/snapshot/zt_photo.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ztdb/util/ztassert.h"

namespace qv {

ZTPhoto::ZTPhoto(eMode mode) {
    reset(mode, 0);
}

ZTPhoto::~ZTPhoto() = default;

void ZTPhoto::reset(eMode mode, uint32_t userID) {
    stream_.clear();
    // Capacity is released too, so a reset photo keeps no memory of a previous stream.
    stream_.shrink_to_fit();
    position_ = 0;
    clearField();
    mode_ = mode;
    selectedUserID_ = userID;
    end_ = false;
    mark_ = 0;
    fieldStart_ = 0;
}

void ZTPhoto::clearField() {
    fieldUserID_ = 0;
    typeID_ = 0;
    length_ = 0;
    data_ = nullptr;
    owned_.clear();
    owned_.shrink_to_fit();
    fieldValid_ = false;
}

void ZTPhoto::setData(const unsigned char* data) {
    deleteData();
    data_ = data;
}

void ZTPhoto::deleteData() {
    data_ = nullptr;
    owned_.clear();
    owned_.shrink_to_fit();
}

void ZTPhoto::restart(eRestartMode from) {
    position_ = from == rsMark ? mark_ : 0;
    if (mode_ == phRead) {
        readNextField();
    } else {
        fieldStart_ = position_;
    }
    end_ = false;
}

void ZTPhoto::restart(eMode mode, eRestartMode from) {
    setMode(mode);
    restart(from);
}

bool ZTPhoto::readWord(uint32_t* out) {
    std::size_t left = stream_.size() - position_;
    // Example: two bytes left, 0x34 0x12, read as 0x00001234, with the cursor moved to the end and
    // false returned.
    if (left < 4) {
        // A short read takes what is there, as a stream read does.
        unsigned char word[4] = {};
        std::memcpy(word, stream_.data() + position_, left);
        position_ = stream_.size();
        *out = loadLE32(word);
        return false;
    }
    *out = loadLE32(stream_.data() + position_);
    position_ += 4;
    return true;
}

int ZTPhoto::readNextField() {
    if (!ZT_ASSERT(mode_ == phRead)) return kFieldEnd;
    // Set before any check, so a truncated or other-user field still records where it began;
    // setUserID takes its mark from this.
    fieldStart_ = position_;
    if (position_ >= stream_.size()) {
        end_ = true;
        return kFieldEnd;
    }
    deleteData();
    fieldValid_ = false;
    uint32_t user = 0, type = 0, length = 0;
    readWord(&user);
    fieldUserID_ = user;
    typeID_ = 0;
    length_ = 0;
    // Each header word is checked for the end before the next one is read, so a stream ending
    // after the user word reports that user with type and length 0.
    if (position_ == stream_.size()) return kFieldTruncated;
    readWord(&type);
    typeID_ = type;
    if (position_ == stream_.size()) return kFieldTruncated;
    readWord(&length);
    // A header that ends the stream is truncated even when it announces no data.
    if (position_ == stream_.size()) return kFieldTruncated;
    // Compared with the bytes that remain, so a huge length cannot wrap a sum of position and
    // length.
    if (length > stream_.size() - position_) {
        // The stored length is not trusted: nothing is allocated for it.
        position_ = stream_.size();
        return kFieldTruncated;
    }
    length_ = length;
    if (length) {
        owned_.assign(stream_.begin() + std::ptrdiff_t(position_),
                      stream_.begin() + std::ptrdiff_t(position_ + length));
        data_ = owned_.data();
        position_ += length;
    }
    fieldValid_ = true;
    // The field is complete and current before the user filter, so a caller given kFieldOtherUser
    // can still use it; selected user 0 accepts every field.
    if (selectedUserID_ != 0 && user != selectedUserID_) {
        end_ = true;
        return kFieldOtherUser;
    }
    return kFieldRead;
}

int ZTPhoto::readNextField(uint32_t* typeID, uint32_t* length, const unsigned char** data) {
    int result = readNextField();
    if (typeID) *typeID = typeID_;
    if (length) *length = length_;
    if (data) *data = data_;
    return result;
}

void ZTPhoto::writeBytes(const unsigned char* data, std::size_t n) {
    // Writing before the end overwrites in place and grows the vector only by what runs past it,
    // so writing after a restart replaces bytes from the mark or start.
    if (position_ + n > stream_.size()) stream_.resize(position_ + n);
    if (data) {
        std::memcpy(stream_.data() + position_, data, n);
    } else {
        std::memset(stream_.data() + position_, 0, n);
    }
    position_ += n;
}

void ZTPhoto::writeWord(uint32_t value) {
    unsigned char word[4];
    storeLE32(word, value);
    writeBytes(word, 4);
}

void ZTPhoto::writeCurrentField() {
    fieldStart_ = position_;
    // The header carries the selected user, not the user of any field read earlier.
    fieldUserID_ = selectedUserID_;
    fieldValid_ = true;
    writeWord(selectedUserID_);
    writeWord(typeID_);
    writeWord(length_);
    // A length without data writes zeros rather than reading from nowhere.
    writeBytes(data_, length_);
}

void ZTPhoto::writeCurrentField(uint32_t typeID, uint32_t length, const unsigned char* data) {
    typeID_ = typeID;
    length_ = length;
    setData(data);
    writeCurrentField();
}

void ZTPhoto::setUserID(uint32_t userID) {
    selectedUserID_ = userID;
    // The mark starts at the current field, so a failed search can return to it.
    mark_ = fieldStart_;
    if (mode_ == phWrite) {
        position_ = stream_.size();
        return;
    }
    // User 0 takes any field, so the current one.
    if (userID == 0) return;
    bool found = fieldValid_ && fieldUserID_ == userID;
    // The loop ends at the stream end or at a truncated field; fields of other users keep it
    // going.
    while (!found && readNextField() != kFieldEnd && fieldValid_) {
        found = fieldUserID_ == userID;
    }
    if (found) {
        mark_ = fieldStart_;
        end_ = false;
        return;
    }
    // No field of this user: the field at the mark is read again and the end flag reports the
    // failure.
    position_ = mark_;
    readNextField();
    end_ = true;
}

uint32_t ZTPhoto::evalPhotoID(eRestartMode from) {
    // The mark is clamped so that start never passes the end of the stream.
    std::size_t start = from == rsMark ? std::min(mark_, stream_.size()) : 0;
    std::size_t length = stream_.size() - start;
    std::size_t words = length / 4;
    std::size_t tail = length % 4;
    const unsigned char* p = stream_.data() + start;
    uint32_t id = 0;
    uint32_t w = 0;
    for (std::size_t i = 0; i < words; ++i, p += 4) {
        w = loadLE32(p);
        // A zero word is replaced by a nonzero constant, so that zero words still change the ID
        // through the xor.
        if (w == 0) w = 0x00055555u;
        id = std::rotl(id, 1) ^ w;
    }
    // The tail keeps the upper bytes of the last word; with no tail the last word counts twice.
    for (std::size_t i = 0; i < tail; ++i) {
        // Example: six bytes whose full word is 0xAABBCCDD and whose tail is 0x11 0x22 give w =
        // 0xAABB2211.
        w = (w & ~(uint32_t{0xFF} << (8 * i))) | uint32_t(p[i]) << (8 * i);
    }
    if (w == 0) w = 0x55555555u;
    id = std::rotl(id, 1) ^ w;
    // Only an ID taken over the whole stream is stored; an ID taken from the mark is only
    // returned.
    if (from == rsStart) photoID_ = id;
    return id;
}

bool ZTPhoto::readFromRegistry(Registry* reg) {
    if (!ZT_ASSERT(reg != nullptr) || mode_ != phRead) return false;
    int32_t size = 0;
    std::vector<unsigned char> data;
    if (reg->readInteger(kPhotoSizeValue, &size) != RegResult::ok) return false;
    if (reg->readBinary(kPhotoDataValue, &data) != RegResult::ok) return false;
    // "Size" may claim more than "Data" holds: only the stored bytes are taken.
    std::size_t n = std::min<std::size_t>(uint32_t(size), data.size());
    stream_.assign(data.begin(), data.begin() + std::ptrdiff_t(n));
    clearField();
    position_ = 0;
    fieldStart_ = 0;
    mark_ = 0;
    end_ = false;
    int32_t id = 0;
    // A missing PhotoID leaves the ID at 0 without failing the read.
    photoID_ = reg->readInteger(kPhotoIDValue, &id) == RegResult::ok ? uint32_t(id) : 0;
    return true;
}

RegResult ZTPhoto::writeToRegistry(Registry* reg) {
    if (!ZT_ASSERT(reg != nullptr) || mode_ != phWrite) return RegResult::ok;
    // Each later step runs only while the earlier ones succeeded, and Data is written only for a
    // nonempty stream.
    RegResult result = reg->writeInteger(kPhotoSizeValue, int32_t(getSize()));
    if (result == RegResult::ok && !stream_.empty())
        result = reg->writeBinary(kPhotoDataValue, stream_);
    if (result == RegResult::ok) result = reg->writeInteger(kPhotoIDValue, int32_t(photoID_));
    return result;
}

}  // namespace qv
