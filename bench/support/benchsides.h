#pragma once
// What each side of a figure had to work with, printed beside its ratio: the cache memory it
// ran with (read back from the engine, not the flag that asked for it) and the syncs it made per
// commit, counted as they happened: ours through the file layer's counter (every fsync and
// fdatasync of the engine), SQLite's through a VFS that wraps its default one and counts the
// xSync calls (each the fsync or fdatasync of a file, with the folder's where SQLite adds one).
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

class ZTFile;

namespace qvbench {

// Puts the counting VFS in front of SQLite's default one, as the new default: call before the
// first sqlite3_open. More calls change nothing.
void countSqliteSyncs();

// Syncs of both sides counted so far in this process (a figure drives only one of them).
uint64_t syncsSoFar();

// The cache of each side as it stands: ours the block buffer of the open database, SQLite's the
// page cache that cache_size gives the connection.
long cacheKiB(ZTFile& file);
long cacheKiB(sqlite3* db);

// Notes, for "figure/engine", the cache the side had and the syncs it made over its commits
// (commits 0: a figure that reads only; its syncs are still shown).
void noteSide(const std::string& name, long cacheKiB, uint64_t syncs, long commits);

// Syncs made since it was made.
class SyncSpan {
  public:
    SyncSpan() : start_(syncsSoFar()) {}
    uint64_t taken() const { return syncsSoFar() - start_; }

  private:
    uint64_t start_;
};

// A line per figure: each side's cache and syncs per commit ("reads" where it made no commit,
// with the syncs it made all the same).
void printSides(const std::vector<std::string>& figures, int width);

}  // namespace qvbench
