#pragma once
// The per-database record in the settings store: the access rights the user gave a database and
// the file flags that carry its marks between runs (opened and not yet confirmed, not closed
// correctly). One key per database, `Files\` + the database's canonical path without extension,
// converted to one key name ('\' to '/', ':' to '|'), so a path through a symbolic link shares
// its target's record. Qt-free.
//
// Values under the key:
//   "Accesses"  string   letters R (1), F (2), S (4), M (8), anywhere and in any order; absent
//                        means all four (15)
//   "FileFlags" integer  absent means 1; bits 2 and 4 are the marks
// Subkeys (per-set layouts, print choices) belong to the record too and move with it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "ztdb/file/access_bits.h"

class ZTFile;

namespace qv {

namespace reg_file {
inline constexpr uint32_t kDefaultFileFlags = option_bit::kAutoBackup;
}  // namespace reg_file

class TZTRegFile {
  public:
    explicit TZTRegFile(RegistryStore& store) : store_(store) {}

    // '\' to '/' and ':' to '|', in place.
    static void convertFName(std::string* path);
    // The record's key for a database path (absolute, below the root).
    static std::string keyOf(const std::string& path);

    // The record of that database path from now on.
    void setRegPath(const std::string& path);
    const std::string& regPath() const { return regPath_; }

    // Reads the record (creating its empty key); missing or unreadable values give 15 and 1.
    void getFromRegistry();
    void getFromRegistry(const std::string& path);
    // Both values; false when the store refused a write.
    bool setToRegistry();
    bool setFlagsToRegistry();
    bool setFileFlagsToRegistry();
    bool flagsToRegistry(const std::string& path, uint32_t flags);
    bool fileFlagsToRegistry(const std::string& path, uint32_t flags);

    uint32_t getFlags() const { return flags_; }
    uint32_t getFileFlags() const { return fileFlags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    void setFileFlags(uint32_t flags) { fileFlags_ = flags; }

    // The file's access word and options to its record, and back.
    bool fileToRegistry(ZTFile* file);
    void registryToFile(ZTFile* file);

    // The whole record of that database, subkeys included.
    bool deleteKey(const std::string& path);
    // Moves the whole record (values and subkeys) to the new path, replacing what was there.
    bool rename(const std::string& oldPath, const std::string& newPath);

  private:
    RegistryStore& store_;
    std::string regPath_;  // the key, absolute
    uint32_t flags_ = access_bit::kAll;
    uint32_t fileFlags_ = reg_file::kDefaultFileFlags;
};

// The letters of access bits ("" for none), and the bits of a text.
std::string accessLetters(uint32_t flags);
uint32_t accessFromLetters(std::string_view text);

}  // namespace qv
