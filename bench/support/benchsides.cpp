/*
 * Counts the syncs each engine makes and reads back the cache each ran with, keeping both per
 * "figure/engine" for a table printed after the runs. SQLite's syncs are counted by a VFS that
 * copies the default one and replaces only its open. Each file it opens carries a wrapper whose
 * methods forward to the real file stored right behind it, and whose xSync bumps an atomic counter
 * when the real sync succeeds. countSqliteSyncs must run before any connection opens, since SQLite
 * picks a connection's VFS at open. noteSide gathers each figure's numbers in a map that
 * printSides reads at the end.
 */
#include "benchsides.h"

#include <atomic>
#include <cstdio>
#include <map>

#include "bench/support/benchrun.h"
#include "xbase/xbase.h"
#include "ztdb/file/ztfile.h"

namespace qvbench {

namespace {

// Successful SQLite syncs over every connection and thread; relaxed order because only the running
// total is read, never ordered against other memory.
std::atomic<uint64_t> sqliteSyncs{0};
// The default VFS found at registration; null until countSqliteSyncs has run, which is also how a
// repeated call is recognised.
sqlite3_vfs* realVfs = nullptr;
// A copy of the real VFS with its own name, file size and open, registered as the new default.
sqlite3_vfs countingVfs;

// A file of the counting VFS: its methods, then the real VFS's file right behind it.
struct CountedFile {
    // Must stay the first and only member: SQLite hands the wrapper methods a pointer to base, and
    // real() finds the real file at the next sizeof(CountedFile) bytes, the room that
    // countingVfs.szOsFile reserves.
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<CountedFile*>(f)->real();
}

// This forwarder and those below it pass the call on unchanged, but hand over the real file rather
// than the wrapper, so the real VFS works on its own object.
int countedClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int countedRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return realOf(f)->pMethods->xRead(realOf(f), p, n, at);
}
int countedWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return realOf(f)->pMethods->xWrite(realOf(f), p, n, at);
}
int countedTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int countedSync(sqlite3_file* f, int flags) {
    // Counted only on success, so a failed sync adds nothing to the figures.
    const int rc = realOf(f)->pMethods->xSync(realOf(f), flags);
    if (rc == SQLITE_OK) sqliteSyncs.fetch_add(1, std::memory_order_relaxed);
    return rc;
}
int countedFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int countedLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int countedUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int countedCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int countedFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int countedSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int countedDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int countedShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}
int countedShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void countedShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int countedShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int countedFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), at, n, out);
}
int countedUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), at, p);
}

// One set of methods per version of the real file's: SQLite calls a method only where the
// version it reads says the file has it.
sqlite3_io_methods methodsOfVersion(int version) {
    // Value-initialised, so the methods of later versions stay null unless the checks below set
    // them.
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = countedClose;
    m.xRead = countedRead;
    m.xWrite = countedWrite;
    m.xTruncate = countedTruncate;
    m.xSync = countedSync;
    m.xFileSize = countedFileSize;
    m.xLock = countedLock;
    m.xUnlock = countedUnlock;
    m.xCheckReservedLock = countedCheckReservedLock;
    m.xFileControl = countedFileControl;
    m.xSectorSize = countedSectorSize;
    m.xDeviceCharacteristics = countedDeviceCharacteristics;
    // Version 2 adds the shared-memory methods and version 3 adds fetch and unfetch; below those
    // versions they are left null.
    if (version >= 2) {
        m.xShmMap = countedShmMap;
        m.xShmLock = countedShmLock;
        m.xShmBarrier = countedShmBarrier;
        m.xShmUnmap = countedShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = countedFetch;
        m.xUnfetch = countedUnfetch;
    }
    return m;
}
// Built before any open and indexed by the real file's version, so the wrapper offers only the
// methods the real file has; a real file of version 1 gets only the twelve base methods.
const sqlite3_io_methods kMethods[4] = {methodsOfVersion(0), methodsOfVersion(1),
                                        methodsOfVersion(2), methodsOfVersion(3)};

int countedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* counted = reinterpret_cast<CountedFile*>(f);
    // Null first, so that when the real open leaves no methods, the wrapper offers none either and
    // SQLite does not call its xClose.
    counted->base.pMethods = nullptr;
    const int rc = realVfs->xOpen(realVfs, name, counted->real(), flags, outFlags);
    // Versions above 3 use the version-3 table, since kMethods has four entries: a real file of
    // version 2 gets kMethods[2], one of version 4 gets kMethods[3].
    if (const sqlite3_io_methods* real = counted->real()->pMethods)
        counted->base.pMethods = &kMethods[real->iVersion < 3 ? real->iVersion : 3];
    return rc;
}

// Per figure/engine: the last cache noted, every repetition's syncs, and each committing
// repetition's syncs per commit; commits says whether the last noted run committed.
struct Side {
    long cacheKiB = 0;
    std::vector<double> syncsPerCommit, syncs;
    bool commits = false;
};
std::map<std::string, Side> gSides;

}  // namespace

void countSqliteSyncs() {
    // Without this guard, the default found by a second call would be the counting VFS itself.
    if (realVfs != nullptr) return;
    realVfs = sqlite3_vfs_find(nullptr);
    countingVfs = *realVfs;
    countingVfs.zName = "qvbench-counting";
    // Room for the wrapper and, right behind it, the real VFS's own file.
    countingVfs.szOsFile = int(sizeof(CountedFile)) + realVfs->szOsFile;
    countingVfs.xOpen = countedOpen;
    // The 1 makes it the default, so later opens that name no VFS go through it.
    sqlite3_vfs_register(&countingVfs, 1);
}

uint64_t syncsSoFar() {
    // Both counters only grow, so the difference SyncSpan takes gives the syncs of one span.
    return file4syncCount() + sqliteSyncs.load(std::memory_order_relaxed);
}

long cacheKiB(ZTFile& file) {
    // bufferMemory is taken as bytes and truncated to whole KiB.
    return long(file.getEnv()->bufferMemory / 1024);
}

long cacheKiB(sqlite3* db) {
    auto pragma = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        long v = 0;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = long(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        return v;
    };
    const long size = pragma("PRAGMA cache_size");
    // A negative cache_size is already in KiB, and a positive one counts pages: -2000 gives 2000
    // KiB, while 500 pages of 4096 bytes give 500 × 4096 / 1024 = 2000 KiB.
    return size < 0 ? -size : size * pragma("PRAGMA page_size") / 1024;
}

void noteSide(const std::string& name, long cacheKiB, uint64_t syncs, long commits) {
    // Made on first use; later repetitions of the same figure add to the same entry.
    Side& side = gSides[name];
    side.cacheKiB = cacheKiB;
    side.commits = commits > 0;
    side.syncs.push_back(double(syncs));
    // Only with commits, which avoids dividing by zero; 300 syncs over 100 commits notes 3.
    if (commits > 0) side.syncsPerCommit.push_back(double(syncs) / double(commits));
}

void printSides(const std::vector<std::string>& figures, int width) {
    std::printf("\n%-*s %22s %30s\n", width, "figure", "cache KiB ours/sqlite",
                "syncs per commit ours/sqlite");
    // One side's column: "-" when it was never noted, its median syncs per commit, or "reads" with
    // its median syncs for a side that made no commit.
    auto syncs = [](const Side* side) {
        char text[48];
        if (side == nullptr)
            std::snprintf(text, sizeof text, "-");
        else if (side->commits)
            std::snprintf(text, sizeof text, "%.2f", median(side->syncsPerCommit));
        else
            std::snprintf(text, sizeof text, "reads (%.0f)", median(side->syncs));
        return std::string(text);
    };
    for (const std::string& figure : figures) {
        auto mine = gSides.find(figure + "/quorvane");
        auto theirs = gSides.find(figure + "/sqlite");
        const Side* a = mine == gSides.end() ? nullptr : &mine->second;
        const Side* b = theirs == gSides.end() ? nullptr : &theirs->second;
        // A figure neither side noted is left out; a figure with one side missing shows "-" for
        // that side.
        if (a == nullptr && b == nullptr) continue;
        const std::string caches = (a ? std::to_string(a->cacheKiB) : "-") + " / " +
                                   (b ? std::to_string(b->cacheKiB) : "-");
        const std::string perCommit = syncs(a) + " / " + syncs(b);
        std::printf("%-*s %22s %30s\n", width, figure.c_str(), caches.c_str(), perCommit.c_str());
    }
    std::printf(
        "(syncs counted as made: ours every fsync/fdatasync of the engine, SQLite's every "
        "xSync of its files)\n");
}

}  // namespace qvbench
