// Reads through the map of a database's files while another process cuts them short: a pack that
// moves the change sequence as every writer does, and a cut that moves nothing (a file damaged
// or truncated behind the database's back). A reader never dies of it: it reads what the files
// hold now, or fails the read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "date_order_pin.h"
#include "maintenance_helpers.h"
#include "xbase/child_process.h"
#include "xbase/file/file4.h"
#include "xbase/temp_dir.h"
#include "ztdb/cursors/ztatom.h"

namespace {

constexpr uint32_t kFirst = 1004;
constexpr uint32_t kMembers = 400;
constexpr uint32_t kKept = 1100;  // records below it stay

int64_t lengthOnDisk(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

const file4& rowFile(ZTFile& file) {
    return file.getRowTable()->dataFile->file;
}

std::map<uint32_t, std::string> names(ZTFile& file) {
    std::map<uint32_t, std::string> out;
    for (uint32_t r = kFirst; r < kFirst + kMembers; ++r) {
        ZTStr value;
        if (file.getValue(1001, r, &value, false)) out[r] = value.text;
    }
    return out;
}

// A database of kMembers named records, open in this process, its names read through the map.
class MappedReads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(file.open(3, false) & 3, 3u);
        before = names(file);
        ASSERT_EQ(before.size(), size_t(kMembers));
        // A handle maps a file only once it has read it a few hundred times.
        for (int round = 0; round < 100 && rowFile(file).map == nullptr; ++round) {
            file.dropDataBuffers();
            ASSERT_EQ(names(file), before);
        }
        ASSERT_NE(rowFile(file).map, nullptr);
    }

    DateOrderPin pin{false};
    TempDir dir;
    std::string base = writePackable(dir, kMembers);
    ZTFile file{base.c_str()};
    std::map<uint32_t, std::string> before;
};

TEST_F(MappedReads, APackOfAnotherProcessShortensTheFilesUnderAReader) {
    const int64_t longer = lengthOnDisk(base + ".ZT");

    const int code = runChildEndingAtWrite(0, false, [&] {
        ZTFile other(base.c_str());
        if (other.open(3, false) != 3) return 2;
        for (uint32_t r = kKept; r < kFirst + kMembers; ++r)
            if (!other.deleteRecord(r, nullptr)) return 3;
        return other.pack() ? 0 : 4;
    });
    ASSERT_EQ(code, 0);
    ASSERT_LT(lengthOnDisk(base + ".ZT"), longer / 2);

    const std::map<uint32_t, std::string> after = names(file);
    std::map<uint32_t, std::string> kept;
    for (const auto& [record, name] : before)
        if (record < kKept) kept[record] = name;
    EXPECT_EQ(after, kept);
}

TEST_F(MappedReads, AFileCutShortBehindTheSequenceFailsReadsWithoutEndingTheReader) {
    // Another process cuts every file to a page, the sequence left as it was.
    const int code = runChildEndingAtWrite(0, false, [&] {
        for (const char* extension : {".ZT", ".IX", ".ZT2", ".IX2"})
            if (truncate((base + extension).c_str(), 4096) != 0) return 2;
        return 0;
    });
    ASSERT_EQ(code, 0);
    // Reads past the cut land in pages the map no longer has; each read either fails or gives
    // the value as it was.
    file.dropDataBuffers();
    for (const auto& [record, name] : names(file)) EXPECT_EQ(name, before.at(record)) << record;
}

TEST_F(MappedReads, RowsMissedAtRandomReadWhatAnotherProcessWroteLast) {
    // The buffer's misses read a part of a file by call the first time and through the map from
    // then on: each round's names are the ones the other process wrote last, whichever way.
    for (int round = 0; round < 4; ++round) {
        const std::string suffix = " r" + std::to_string(round);
        const int code = runChildEndingAtWrite(0, false, [&] {
            ZTFile other(base.c_str());
            if (other.open(3, false) != 3) return 2;
            for (uint32_t r = kFirst; r < kFirst + kMembers; r += 3) {
                ZTAtom atom(&other);
                if (atom.write(r, 1001, 1, (before.at(r) + suffix).c_str()) <=
                    ZTAtom::kWriteRemoved)
                    return 3;
            }
            return 0;
        });
        ASSERT_EQ(code, 0);
        for (int read = 0; read < 2; ++read) {
            file.dropDataBuffers();
            const std::map<uint32_t, std::string> now = names(file);
            ASSERT_EQ(now.size(), size_t(kMembers));
            for (uint32_t r = kFirst; r < kFirst + kMembers; ++r)
                EXPECT_EQ(now.at(r), (r - kFirst) % 3 == 0 ? before.at(r) + suffix : before.at(r))
                    << round << " " << read << " " << r;
        }
    }
}

TEST(GuardedCopy, ACopyFromPagesPastTheEndFailsAndTheNextCopyWorks) {
    TempDir dir;
    const std::string path = dir.file("cut.bin");
    writeWhole(path, std::string(64 * 1024, 'x'));
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, 64 * 1024, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    const char* bytes = static_cast<const char*>(map);
    char out[1024];
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(file4guardedCopy(out, bytes + 32 * 1024, sizeof out));
        ASSERT_TRUE(file4guardedCopy(out, bytes, sizeof out));
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
    }
    munmap(map, 64 * 1024);
    close(fd);
}

}  // namespace
