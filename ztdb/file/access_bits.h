#pragma once
// The bits of a database's access word (ZTFile::getAccess) and of its option word
// (ZTFile::getOptions, kept in the database's record). Every layer that tests them names them
// from here.

#include <cstdint>

namespace access_bit {
inline constexpr uint32_t kRecords = 1;  // R: records may be written
inline constexpr uint32_t kFields = 2;   // F: fields may change (import needs it too)
inline constexpr uint32_t kSets = 4;     // S: sets may change; maintenance may run
inline constexpr uint32_t kMacros = 8;   // M: macros may change
inline constexpr uint32_t kAll = kRecords | kFields | kSets | kMacros;
}  // namespace access_bit

namespace option_bit {
inline constexpr uint32_t kAutoBackup = 1;    // the database takes automatic backups
inline constexpr uint32_t kNotConfirmed = 2;  // opened and not yet open for 10 seconds
inline constexpr uint32_t kNotClosed = 4;     // not closed correctly
inline constexpr uint32_t kBroken = kNotConfirmed | kNotClosed;
}  // namespace option_bit
