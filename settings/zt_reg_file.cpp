/*
 * Stores, removes and moves per-database records in the settings store. A TZTRegFile holds one
 * record key plus its access and file-flag values in memory. getFromRegistry loads them with
 * fallbacks, the set methods write each value or delete it when it equals its default, and the
 * path-taking helpers set the key first. keyOf derives the key from a database path. rename copies
 * a whole key tree to another key within one store group before deleting the old key, and copyKey
 * does the recursive copy.
 */
#include "settings/zt_reg_file.h"

#include "platform/single_instance.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

constexpr const char* kAccesses = "Accesses";
constexpr const char* kFileFlags = "FileFlags";
// The array index is the bit number, shared by both conversions below, so they stay inverse for
// bits 0 to 3.
constexpr char kLetters[] = {'R', 'F', 'S', 'M'};

// A default is stored by removing the value: one that was not there is removed as well.
bool removed(RegResult r) {
    return r == RegResult::ok || r == RegResult::notFound;
}

// Copies every value and subkey of the open key of `from` into the open key of `to`.
RegResult copyKey(Registry& from, Registry& to) {
    std::vector<std::string> names;
    if (RegResult r = from.getValueNames(&names); r != RegResult::ok) return r;
    for (const std::string& name : names) {
        std::string text;
        int32_t number = 0;
        std::vector<unsigned char> bytes;
        // Each value is tried as a string, then an integer, then binary. A value readable as none
        // of these returns the binary read's failure and stops the whole copy.
        RegResult r = from.readString(name, &text);
        if (r == RegResult::ok)
            r = to.writeString(name, text);
        else if ((r = from.readInteger(name, &number)) == RegResult::ok)
            r = to.writeInteger(name, number);
        else if ((r = from.readBinary(name, &bytes)) == RegResult::ok)
            r = to.writeBinary(name, bytes);
        if (r != RegResult::ok) return r;
    }
    std::vector<std::string> keys;
    if (RegResult r = from.getKeyNames(&keys); r != RegResult::ok) return r;
    // Both current keys are saved because the recursion reopens subkeys on the same Registry
    // objects; each pass reopens the parents before moving to the next sibling.
    const std::string fromKey = from.currentKey(), toKey = to.currentKey();
    for (const std::string& key : keys) {
        // For example, a subkey Layout of key K opens K\Layout on both sides, copies it
        // recursively, then reopens K on both.
        RegResult r = from.openKey(fromKey + "\\" + key, false);
        if (r == RegResult::ok) r = to.openKey(toKey + "\\" + key, true);
        if (r == RegResult::ok) r = copyKey(from, to);
        if (r != RegResult::ok) return r;
        if ((r = from.openKey(fromKey, false)) != RegResult::ok) return r;
        if ((r = to.openKey(toKey, false)) != RegResult::ok) return r;
    }
    return RegResult::ok;
}

}  // namespace

std::string accessLetters(uint32_t flags) {
    std::string letters;
    // Example: flags 5 gives "RS"; bits above bit 3 are dropped.
    for (int bit = 0; bit < 4; ++bit)
        if (flags & (1u << bit)) letters += kLetters[bit];
    return letters;
}

uint32_t accessFromLetters(std::string_view text) {
    uint32_t flags = 0;
    // Order and other characters do not matter: "MxR" gives 9, and a repeated letter adds nothing.
    for (int bit = 0; bit < 4; ++bit)
        if (text.find(kLetters[bit]) != std::string_view::npos) flags |= 1u << bit;
    return flags;
}

void TZTRegFile::convertFName(std::string* path) {
    for (char& c : *path) {
        if (c == '\\') c = '/';
        if (c == ':') c = '|';
    }
}

std::string TZTRegFile::keyOf(const std::string& path) {
    std::string base = ZTFile::canonicalBase(path.c_str());
    if (base.empty()) base = path;  // names no database: a key that never opens
    convertFName(&base);
    // Converting the base makes it a single key name beneath kFilesKey, since backslashes inside
    // it no longer act as separators.
    return std::string(kFilesKey) + "\\" + base;
}

void TZTRegFile::setRegPath(const std::string& path) {
    regPath_ = keyOf(path);
}

void TZTRegFile::getFromRegistry() {
    // Reset before opening, so values from a previously loaded record never survive a failed open
    // or a missing value.
    flags_ = access_bit::kAll;
    fileFlags_ = reg_file::kDefaultFileFlags;
    Registry reg(store_);
    // If opening with creation fails, a read-only open is tried; if both fail, the defaults just
    // set stand.
    if (reg.openKey(regPath_, true) != RegResult::ok &&
        reg.openKeyReadOnly(regPath_) != RegResult::ok)
        return;
    std::string letters;
    if (reg.readString(kAccesses, &letters) == RegResult::ok) flags_ = accessFromLetters(letters);
    int32_t number = 0;
    if (reg.readInteger(kFileFlags, &number) == RegResult::ok) fileFlags_ = uint32_t(number);
}

void TZTRegFile::getFromRegistry(const std::string& path) {
    setRegPath(path);
    getFromRegistry();
}

bool TZTRegFile::setToRegistry() {
    // Both writes are attempted even when the first fails, and the result is false if either one
    // failed.
    const bool flags = setFlagsToRegistry();
    return setFileFlagsToRegistry() && flags;
}

bool TZTRegFile::setFlagsToRegistry() {
    Registry reg(store_);
    if (reg.openKey(regPath_, true) != RegResult::ok) return false;
    // Flags holding every kAll bit are stored by deletion even with extra bits set, so those extra
    // bits are not kept.
    if ((flags_ & access_bit::kAll) == access_bit::kAll) return removed(reg.deleteValue(kAccesses));
    return reg.writeString(kAccesses, accessLetters(flags_)) == RegResult::ok;
}

bool TZTRegFile::setFileFlagsToRegistry() {
    Registry reg(store_);
    if (reg.openKey(regPath_, true) != RegResult::ok) return false;
    if (fileFlags_ == reg_file::kDefaultFileFlags) return removed(reg.deleteValue(kFileFlags));
    return reg.writeInteger(kFileFlags, int32_t(fileFlags_)) == RegResult::ok;
}

bool TZTRegFile::flagsToRegistry(const std::string& path, uint32_t flags) {
    flags_ = flags;
    setRegPath(path);
    return setFlagsToRegistry();
}

bool TZTRegFile::fileFlagsToRegistry(const std::string& path, uint32_t flags) {
    fileFlags_ = flags;
    setRegPath(path);
    return setFileFlagsToRegistry();
}

bool TZTRegFile::fileToRegistry(ZTFile* file) {
    // An invalid file writes nothing and returns false. A valid one replaces regPath_, so later
    // calls address this file's record.
    if (file == nullptr || !file->isValid()) return false;
    setRegPath(file->getFullPath());
    flags_ = file->getAccess();
    fileFlags_ = file->getOptions();
    return setToRegistry();
}

void TZTRegFile::registryToFile(ZTFile* file) {
    if (file == nullptr || !file->isValid()) return;
    getFromRegistry(file->getFullPath());
    file->setAccess(flags_);
    file->setOptions(fileFlags_);
}

bool TZTRegFile::deleteKey(const std::string& path) {
    Registry reg(store_);
    const RegResult r = reg.deleteKey(keyOf(path));
    return r == RegResult::ok || r == RegResult::noKey;
}

bool TZTRegFile::rename(const std::string& oldPath, const std::string& newPath) {
    const std::string from = keyOf(oldPath), to = keyOf(newPath);
    // Two paths with the same canonical base, such as a link and its target, share one key and
    // need no move.
    if (from == to) return true;
    Registry source(store_), target(store_);
    if (source.openKeyReadOnly(from) != RegResult::ok) {
        // No record: the new path has none either.
        const RegResult r = target.deleteKey(to);
        return r == RegResult::ok || r == RegResult::noKey;
    }
    // One replacement of the store: the record is at one place or the other, never lost.
    if (target.beginGroup() != RegResult::ok) return false;
    // Clearing the target first makes the record replace, rather than merge with, whatever was at
    // the new key.
    RegResult r = target.deleteKey(to);
    if (r == RegResult::noKey) r = RegResult::ok;
    if (r == RegResult::ok) r = target.openKey(to, true);
    if (r == RegResult::ok) r = copyKey(source, target);
    target.closeKey();
    // The old key is removed only after the copy succeeded, and within the same group.
    if (r == RegResult::ok) r = target.deleteKey(from);
    if (r != RegResult::ok) {
        // Abandoning the group drops every step since beginGroup, so the store keeps both keys as
        // they were.
        target.abandonGroup();
        return false;
    }
    return target.commitGroup() == RegResult::ok;
}

}  // namespace qv
