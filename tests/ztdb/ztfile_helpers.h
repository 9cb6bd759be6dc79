#pragma once
// Test helpers for databases: a folder with a created database, rows appended through the
// table library under the database's counted lock, and files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "support/dbcheck.h"
#include "support/dbfixture.h"
#include "xbase/temp_dir.h"
#include "xbase/xbase.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/values/ztcodec.h"

inline const char* const kDatabaseExtensions[] = {"ZT", "IX", "ZT2", "IX2"};

// The base path of a new database made by ZTFile::create in the folder.
inline std::string createDatabase(const TempDir& dir, const std::string& name = "db") {
    std::string base = dir.file(name);
    ZTFile file(base.c_str());
    EXPECT_TRUE(file.create(3, 30, 30));
    return base;
}

// A sound database of a few rows written by the fixture builder; its base path.
inline std::string writeDatabase(const TempDir& dir, const std::string& name = "db") {
    dbcheck::Fixture fx;
    fx.counter(1010);
    uint32_t town = fx.field(1001, "Town");
    fx.set(1002, "Places", {town});
    for (uint32_t r = 1003; r < 1009; ++r) {
        fx.value(r, 1001, 1, "Town " + std::to_string(r));
        fx.member(r, 1002);
    }
    std::string base = dir.file(name);
    EXPECT_TRUE(fx.write(base)) << fx.error;
    return base;
}

// Appends a row (record, the record as its type, position 1, no value) through the library, under
// the database's counted lock; the flush happens at the outermost unlock.
inline bool appendRow(ZTFile& file, uint32_t record) {
    if (!file.lock(false)) return false;
    table4* t = file.getRowTable();
    unsigned char id[4], pos[2], value[4];
    std::string key(size_t(file.getLenKey()), '\0');
    file.makeKey("", key.data(), false, false, false, false);
    writeBase255(record, id, file.getLenID());
    writeBase255(1, pos, 2);
    writeBase255(0, value, 4);
    bool ok =
        table4beginAppend(t, 0) == 0 && table4blank(t) == 0 &&
        field4assignBytes(table4field(t, 1), reinterpret_cast<char*>(id), file.getLenID()) == 0 &&
        field4assignBytes(table4field(t, 2), reinterpret_cast<char*>(id), file.getLenID()) == 0 &&
        field4assignBytes(table4field(t, 3), reinterpret_cast<char*>(pos), 2) == 0 &&
        field4assignBytes(table4field(t, 4), key.data(), int32_t(key.size())) == 0 &&
        field4assignBytes(table4field(t, 5), reinterpret_cast<char*>(value), 4) == 0 &&
        field4assign(table4field(t, 6), "\x01") == 0 && table4append(t) == 0;
    file.markRowsChanged();
    return file.unlock() && ok;
}

// Every byte of the four files and their modification times, to show that nothing was written.
struct FilesState {
    std::string bytes[4];
    int64_t mtimes[4] = {};
    bool operator==(const FilesState& o) const {
        for (int i = 0; i < 4; ++i)
            if (bytes[i] != o.bytes[i] || mtimes[i] != o.mtimes[i]) return false;
        return true;
    }
};

inline FilesState filesState(const std::string& base) {
    FilesState s;
    for (int i = 0; i < 4; ++i) {
        std::string path = ZTFile::findTablePath(base, kDatabaseExtensions[i]);
        s.bytes[i] = dbcheck::fileBytes(path);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0)
            s.mtimes[i] = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

// The checker's report on a database, for assertions.
inline dbcheck::Report checkFiles(const std::string& base) {
    return dbcheck::checkDatabase(base);
}

// Each file synced while watched, by its path: how many times, and its length and modification
// time at its last sync.
class SyncWatch {
  public:
    SyncWatch() { file4watchSyncs(&SyncWatch::seen, this); }
    ~SyncWatch() { file4watchSyncs(nullptr, nullptr); }
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;

    bool synced(const std::string& path) const { return last_.count(path) != 0; }
    // The file is on the device as it stands now: synced after its last change.
    bool syncedAsItIs(const std::string& path) const {
        struct stat now {};
        auto it = last_.find(path);
        return it != last_.end() && stat(path.c_str(), &now) == 0 && it->second.stamp == stamp(now);
    }
    // Syncs of the file at `path` (resolved as the descriptors' links are).
    int count(const std::string& path) const {
        char* real = realpath(path.c_str(), nullptr);
        const auto it = real != nullptr ? last_.find(real) : last_.end();
        std::free(real);
        return it == last_.end() ? 0 : it->second.count;
    }

  private:
    struct Seen {
        int count = 0;
        std::pair<off_t, int64_t> stamp;
    };
    static std::pair<off_t, int64_t> stamp(const struct stat& st) {
        return {st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    static void seen(int fd, void* context) {
        char link[PATH_MAX];
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        struct stat st {};
        if (n <= 0 || fstat(fd, &st) != 0) return;
        Seen& s = static_cast<SyncWatch*>(context)->last_[std::string(link, size_t(n))];
        ++s.count;
        s.stamp = stamp(st);
    }
    std::map<std::string, Seen> last_;
};
