#pragma once
// The files of one database: base + "." + extension each, the extension in any letter case
// (ZTFile::findTablePath), upper case when the engine makes the file. Whatever moves, copies,
// deletes or replaces a database goes by this list, so that no file of it is left behind.
//
// The four tables come first, in the order of a pack's copy and of the journal's slots.
#include <cstdint>

enum class ZTFileRole : uint8_t {
    rowTable,
    rowIndex,
    dictionary,
    dictionaryIndex,
    journal,         // commits not yet checkpointed into the tables
    changeSequence,  // one mapped word that tells readers of in-place writes
    packCopy,        // the four tables as they were, while a pack or a rebuild works
};

struct ZTDatabaseFile {
    const char* extension;
    ZTFileRole role;
    // The database is these: every copy of it has them.
    bool required;
    // Holds nothing that the tables lack once the database is checkpointed (a killed pack's
    // copy is restored by the lock a checkpoint takes): a copy of the database leaves it out.
    // Still it goes with the tables when they move, and with them when they are deleted.
    bool transient;
};

inline constexpr ZTDatabaseFile kDatabaseFiles[] = {
    {"ZT", ZTFileRole::rowTable, true, false},
    {"IX", ZTFileRole::rowIndex, true, false},
    {"ZT2", ZTFileRole::dictionary, true, false},
    {"IX2", ZTFileRole::dictionaryIndex, true, false},
    {"ZTJ", ZTFileRole::journal, false, true},
    {"ZTS", ZTFileRole::changeSequence, false, true},
    {"ZTPACK", ZTFileRole::packCopy, false, true},
};
inline constexpr int kDatabaseTableCount = 4;

constexpr const char* ztFileExtension(ZTFileRole role) {
    for (const ZTDatabaseFile& f : kDatabaseFiles)
        if (f.role == role) return f.extension;
    return "";
}
