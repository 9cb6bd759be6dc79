#pragma once
// Test helpers for locks: the byte ranges the system holds locked on a file,
// and data files of either lock scheme.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/share_mode.h"
#include "temp_dir.h"
#include "xbase/core/env4.h"
#include "xbase/table/env4release.h"
#include "xbase/table/table4.h"

struct LockRange {
    int64_t first, last;  // inclusive
    bool operator==(const LockRange& o) const { return first == o.first && last == o.last; }
    bool operator<(const LockRange& o) const { return first < o.first; }
};

inline std::ostream& operator<<(std::ostream& out, const LockRange& r) {
    return out << std::hex << "[0x" << r.first << ", 0x" << r.last << "]" << std::dec;
}

// How /proc/locks names a file: device major and minor in hex, then the inode. An inode number
// alone is not enough: a file on another file system may have the same one.
inline std::string procLocksFileID(const struct stat& st) {
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    return id;
}

// The locks within [lo, hi] that conflict with a write lock of the description `fd`, each with
// its whole range, found by asking the system for one and then for what lies on either side.
inline void probeLocks(int fd, int64_t lo, int64_t hi, std::vector<LockRange>* out) {
    if (lo > hi) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = lo;
    fl.l_len = hi == INT64_MAX ? 0 : hi - lo + 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return;
    const LockRange r{fl.l_start, fl.l_len == 0 ? INT64_MAX : fl.l_start + fl.l_len - 1};
    if (std::find(out->begin(), out->end(), r) == out->end()) out->push_back(r);
    if (r.first > lo) probeLocks(fd, lo, r.first - 1, out);
    if (r.last < hi) probeLocks(fd, r.last + 1, hi, out);
}

// The byte-range locks held on `path` by anybody, share-mode markers left out, asked of the
// system through a description of our own (a lock of any other description or process
// conflicts with its write-lock probe). /proc/locks is no good for this: the system hands it
// out a page at a time, and under a busy parallel run lines shift between pages, so that
// readings showed a lock twice or missed it. Two holders of one same range show once.
inline std::vector<LockRange> systemLocks(const std::string& path) {
    std::vector<LockRange> out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    probeLocks(fd, 0, qv::kShareMarkerBase - 1, &out);
    ::close(fd);
    std::sort(out.begin(), out.end());
    return out;
}

// Two fields: a plain file gets a 97-byte header and 20-byte records.
inline const field4def kLockFields[] = {
    {"NAME", 'C', 10, 0, 0}, {"AMOUNT", 'N', 9, 0, 0}, {nullptr, 0, 0, 0, 0}};

// Makes a data file with no records: version 0x30 when `v30`, and `flags` as
// its header flags byte. Returns its path.
inline std::string makeLockTable(const TempDir& dir, const char* name, bool v30,
                                 uint8_t flags = 0) {
    std::string path = dir.file(name);
    env4 env;
    (void)env4init(&env, env4version);
    env.compatibility = v30 ? 30 : 0;
    if (table4* t = table4create(&env, path.c_str(), kLockFields, nullptr)) (void)table4close(t);
    (void)env4release(&env);
    if (flags != 0) {
        std::string bytes = readWhole(path);
        bytes[28] = static_cast<char>(flags);
        writeWhole(path, bytes);
    }
    return path;
}

// An environment for lock tests (production indexes are not opened) and a
// folder for their files.
class LockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env4init(&env, env4version), 0);
        env.autoOpen = 0;
    }
    void TearDown() override {
        env.errorCode = 0;
        (void)env4closeAll(&env);
        EXPECT_EQ(env4release(&env), 0);
    }
    env4 env;
    TempDir dir;
};
