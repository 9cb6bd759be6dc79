/*
 * Extends the photo with a list of file-table indexes and with the database, set and record it
 * shows. Three callbacks turn names into table indexes and back, and find an open database. Local
 * positions handed out by getFNIndex map through fileIndexes_ to table indexes; the shared table
 * renumbers those indexes through replaceFileIndex when it stores itself. The photo ID and the
 * registry form extend those of ZTPhoto with the index list. The display name is built from the
 * database title with the set and record names, unless a stored name is in use.
 */
#include "ui/snapshot/zt_photo_maker.h"

#include <algorithm>
#include <utility>

#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztstr.h"

namespace qv {

ZTPhotoMaker::ZTPhotoMaker(uint32_t number, eMode mode, NameToIndex nameToIndex,
                           IndexToName indexToName, GetFile getFile)
    : ZTPhoto(mode),
      number_(number),
      nameToIndex_(std::move(nameToIndex)),
      indexToName_(std::move(indexToName)),
      getFile_(std::move(getFile)) {}

uint32_t ZTPhotoMaker::evalPhotoID(eRestartMode from) {
    uint32_t id = ZTPhoto::evalPhotoID(from);
    for (uint32_t index : fileIndexes_) {
        // Example: index 0x000000FF gives b = 0xFFFFFFFF for its low byte, so id becomes id * b +
        // b, which wraps to -(id + 1); each of its three zero bytes then gives id * 257 + 257.
        for (int i = 0; i < 4; ++i) {
            // Each byte as a signed 8-bit value, sign-extended; wrapping is the formula's own.
            uint32_t b = uint32_t(int32_t(static_cast<int8_t>(index >> (8 * i))));
            id = b == 0 ? id * 257u + 257u : b * id + b;
        }
    }
    // For rsStart the base call already stored the stream-only ID; this overwrites it with the
    // extended one.
    if (from == rsStart) photoID_ = id;
    return id;
}

RegResult ZTPhotoMaker::writeToRegistry(Registry* reg) {
    if (!ZT_ASSERT(reg != nullptr) || getMode() != phWrite) return RegResult::ok;
    RegResult result = ZTPhoto::writeToRegistry(reg);
    // Keeps the first failure while every later write is still attempted.
    auto next = [&result](RegResult r) {
        if (result == RegResult::ok) result = r;
    };
    next(reg->writeInteger(kPhotoIndexSizeValue, int32_t(fileIndexes_.size())));
    if (!fileIndexes_.empty()) {
        // The indexes go out as consecutive little-endian words, the layout readFromRegistry
        // decodes.
        std::vector<unsigned char> bytes(fileIndexes_.size() * 4);
        for (std::size_t i = 0; i < fileIndexes_.size(); ++i)
            storeLE32(bytes.data() + 4 * i, fileIndexes_[i]);
        next(reg->writeBinary(kPhotoIndexDataValue, bytes));
    }
    next(reg->writeString(kPhotoNameValue, name_));
    next(reg->writeInteger(kPhotoFNIndexValue, fnIndex_));
    next(reg->writeInteger(kPhotoSetIDValue, int32_t(setID_)));
    next(reg->writeInteger(kPhotoRecIDValue, int32_t(recID_)));
    next(reg->writeInteger(kPhotoTypeIDValue, int32_t(typeNameID_)));
    return result;
}

bool ZTPhotoMaker::readFromRegistry(Registry* reg) {
    if (!ZT_ASSERT(reg != nullptr) || getMode() != phRead) return false;
    int32_t count = 0;
    std::vector<unsigned char> bytes;
    // The indexes are appended to any already held, before the base read and whether or not it
    // succeeds; a count of 0 or a missing value leaves the list unchanged.
    if (reg->readInteger(kPhotoIndexSizeValue, &count) == RegResult::ok &&
        reg->readBinary(kPhotoIndexDataValue, &bytes) == RegResult::ok && count != 0) {
        // "IndexSize" may claim more than "IndexData" holds: only whole stored indexes count.
        std::size_t n = std::min<std::size_t>(uint32_t(count), bytes.size() / 4);
        for (std::size_t i = 0; i < n; ++i) fileIndexes_.push_back(loadLE32(bytes.data() + 4 * i));
    }
    // Only this result is returned; the name and IDs below are taken whenever present, even when
    // it fails.
    bool result = ZTPhoto::readFromRegistry(reg);
    std::string name;
    if (reg->readString(kPhotoNameValue, &name) == RegResult::ok) name_ = std::move(name);
    int32_t v = 0;
    // Each field changes only when its own value reads successfully.
    if (reg->readInteger(kPhotoFNIndexValue, &v) == RegResult::ok) fnIndex_ = v;
    if (reg->readInteger(kPhotoSetIDValue, &v) == RegResult::ok) setID_ = uint32_t(v);
    if (reg->readInteger(kPhotoRecIDValue, &v) == RegResult::ok) recID_ = uint32_t(v);
    if (reg->readInteger(kPhotoTypeIDValue, &v) == RegResult::ok) typeNameID_ = uint32_t(v);
    return result;
}

int ZTPhotoMaker::getFNIndex(const std::string& fileName) {
    // -2 and -1 tell a missing callback apart from a name without an index; neither changes the
    // list.
    if (!nameToIndex_) return -2;
    int t = nameToIndex_(fileName);
    if (t < 0) return -1;
    // A table index already listed keeps its first position, so positions stored in fields written
    // earlier stay valid.
    auto at = std::find(fileIndexes_.begin(), fileIndexes_.end(), uint32_t(t));
    if (at != fileIndexes_.end()) return int(at - fileIndexes_.begin());
    fileIndexes_.push_back(uint32_t(t));
    return int(fileIndexes_.size() - 1);
}

std::string ZTPhotoMaker::getFileName(int j) const {
    if (!indexToName_ || j < 0 || std::size_t(j) >= fileIndexes_.size()) return {};
    return indexToName_(fileIndexes_[std::size_t(j)]);
}

uint32_t ZTPhotoMaker::getFileIndex(int j) const {
    if (j < 0 || std::size_t(j) >= fileIndexes_.size()) return UINT32_MAX;
    return fileIndexes_[std::size_t(j)];
}

void ZTPhotoMaker::replaceFileIndex(uint32_t from, uint32_t to) {
    std::replace(fileIndexes_.begin(), fileIndexes_.end(), from, to);
}

ZTFile* ZTPhotoMaker::getFile() {
    // file_ is replaced on every call and is null without a callback.
    file_ = getFile_ ? getFile_(getFileName(fnIndex_)) : nullptr;
    return file_;
}

void ZTPhotoMaker::setName(const std::string& name) {
    name_ = name;
    // A name set here is preferred by getLName until evalName clears the flag.
    useStoredName_ = true;
}

bool ZTPhotoMaker::retitle(std::string_view oldTitle, std::string_view newTitle) {
    // Example: "Db - Set" with oldTitle "Db" leaves rest " - Set" and becomes newTitle + " - Set";
    // "Dbx - Set" is refused because its rest does not start with " - ".
    if (oldTitle.empty() || !name_.starts_with(oldTitle)) return false;
    const std::string rest = name_.substr(oldTitle.size());
    if (!rest.empty() && !rest.starts_with(" - ")) return false;
    name_ = std::string(newTitle) + rest;
    return true;
}

std::string ZTPhotoMaker::evalName(int fnIndex, uint32_t setID, uint32_t recID, uint32_t typeID) {
    // A negative fnIndex keeps the current database position while set, record and type are
    // replaced.
    if (fnIndex >= 0) fnIndex_ = fnIndex;
    setID_ = setID;
    recID_ = recID;
    typeNameID_ = typeID;
    useStoredName_ = false;
    return getLName();
}

std::string ZTPhotoMaker::getLName() {
    // An empty stored name falls through to building one.
    if (useStoredName_ && !name_.empty()) return name_;
    if (getFile_) {
        ZTFile* file = getFile();
        if (file && file->isValid()) {
            // The built name is kept in name_, so it is also what writeToRegistry stores; without
            // a valid database the previous name_ is returned.
            name_ = getName(file, setID_, recID_, trash_, typeNameID_);
            return name_;
        }
    }
    return name_;
}

std::string ZTPhotoMaker::getName(ZTFile* file, uint32_t setID, uint32_t recID, bool trash,
                                  uint32_t typeID) {
    if (!file || !file->isValid()) return {};
    std::string name = file->getTitle();
    if (trash) return name + " - Trash";
    // Trash ignores set and record; set 0 or a file that is not usable gives the bare title.
    if (setID == 0 || !file->isUsable()) return name;
    ZTStr text;
    if (file->getSetName(setID, &text) && text.length) {
        name += " - ";
        name += ansiToUtf8(std::string_view(text.text, text.length));
    }
    // The record is looked up only when both record and type IDs are nonzero, and it is appended
    // even when the set had no name.
    if (recID != 0 && typeID != 0) {
        ZTStr record;
        if (file->getName(typeID, recID, &record) && record.length) {
            name += " - ";
            name += ansiToUtf8(std::string_view(record.text, record.length));
        }
    }
    return name;
}

}  // namespace qv
