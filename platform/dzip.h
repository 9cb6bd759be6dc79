#pragma once
// Zip archives for backups: dzip writes one, dunzip reads one. Each takes a block of named
// members that the caller fills (function, archive, items or pattern and destination, the
// callbacks with their user words) and returns a result code; `reason` then says what failed,
// in the library's or the system's words.
//
// dzip (function 4) adds each item under its base name, deflated at the level given, into a
// new archive: libzip writes it to a temporary file beside the archive and renames that over
// the archive at the end, so an existing archive stays as it was until the new one is whole;
// a stop or an error removes the temporary. The archive is synced once renamed.
//
// dunzip function 7 reads the name of one stored entry (item; 0 the first). Function 8
// extracts the entries whose names match the pattern ("*.*" every entry; otherwise a shell
// pattern, letter case ignored), in archive order. The rename callback, when given, sees
// each stored name before anything is written and may replace it by the path to write (a
// relative path lies in the destination) or by the empty text, which skips the entry.
// Without it, a name with a folder in it fails the extraction: no entry lands outside the
// destination. Each entry is read in chunks into a temporary file beside the path it goes
// to, checked against its stored CRC and length, synced, and renamed into place; a stop, a
// damaged entry or any error removes that temporary (entries extracted before stay).
//
// Progress: (text, percent, user) -> true to stop. dzip reports libzip's progress while the
// archive is written (text: the archive); dunzip reports after every chunk (text: the stored
// name), the percent counting the bytes of the entries extracted, and the stop is tested then.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

using ZipProgress = bool (*)(const char* text, int32_t percent, void* user);

// What the rename callback gets: in, the stored name; out, where to write it ("" skips).
struct UnzipRename {
    std::string name;
};
using UnzipRenameCallback = int32_t (*)(UnzipRename* record, void* user);

constexpr int32_t kZipAdd = 4;
constexpr int32_t kUnzipName = 7;
constexpr int32_t kUnzipExtract = 8;

enum class ZipResult { ok, stopped, failed };

struct DzipBlock {
    int32_t function = kZipAdd;
    std::string archive;
    std::vector<std::string> items;  // paths of the files to add
    int32_t level = 5;               // deflate level, 1 to 9
    ZipProgress progress = nullptr;
    void* progressUser = nullptr;
    std::string reason;  // out: why it failed
};

struct DunzipBlock {
    int32_t function = kUnzipExtract;
    std::string archive;
    std::string pattern = "*.*";
    int32_t item = -1;        // function 7: the entry whose name is read
    std::string destination;  // function 8: the folder relative names go to
    ZipProgress progress = nullptr;
    void* progressUser = nullptr;
    UnzipRenameCallback rename = nullptr;
    void* renameUser = nullptr;
    std::string name;    // out, function 7: the stored name
    std::string reason;  // out: why it failed
};

ZipResult dzip(DzipBlock& block);
ZipResult dunzip(DunzipBlock& block);

}  // namespace qv
