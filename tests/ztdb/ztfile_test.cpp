// The database file: its layout on disk, naming, opening in each mode, the record-count check
// and repair, duplicates, the dictionary version, pack and rebuilding the indexes.
#include "ztdb/file/ztfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "xbase/index/tag4.h"
#include "xbase/table/table4nav.h"
#include "ztdb/util/ztnames.h"
#include "ztfile_helpers.h"

namespace {

// The checker's layout is pinned to exact sizes. The row table's record width is 44: one leading
// byte, then fields A to F, whose widths 3+3+2+30+4+1 make 43. Each offset is the previous offset
// plus the previous width, for example B at 1+3=4 and E at 9+30=39. The header length of 225 fits
// the xBase form of 32 bytes, plus 32 per field for six fields, plus one terminator.
TEST(ZTFileCreate, WritesTheLayoutTheCheckerReads) {
    TempDir dir;
    std::string base = createDatabase(dir);
    for (const char* ext : kDatabaseExtensions)
        EXPECT_EQ(access((base + "." + ext).c_str(), F_OK), 0) << ext;
    dbcheck::Report r = checkFiles(base);
    EXPECT_TRUE(r.sound()) << r.text();
    const dbcheck::Layout& l = r.layout;
    EXPECT_EQ(l.rows.headerLength, 225);
    EXPECT_EQ(l.rows.recordWidth, 44);
    const int widths[6] = {3, 3, 2, 30, 4, 1}, offsets[6] = {1, 4, 7, 9, 39, 43};
    ASSERT_EQ(l.rows.fields.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(l.rows.fields[size_t(i)].name, std::string(1, char('A' + i)));
        EXPECT_EQ(l.rows.fields[size_t(i)].length, widths[i]);
        EXPECT_EQ(l.rows.fields[size_t(i)].offset, offsets[i]);
    }
    EXPECT_EQ(l.dictionary.headerLength, 129);
    EXPECT_EQ(l.dictionary.recordWidth, 37);
    // Byte 96 of the dictionary table begins its third 32-byte field descriptor, 32+2*32. Its name
    // there holds the dictionary version, so a new database stores "C600".
    EXPECT_EQ(dbcheck::fileBytes(base + ".ZT2").substr(96, 5), std::string("C600\0", 5));
    ASSERT_EQ(l.rowTags.size(), 3u);
    EXPECT_EQ(l.rowTags[0].keyLength, 38);
    EXPECT_EQ(l.rowTags[1].keyLength, 38);
    EXPECT_EQ(l.rowTags[2].keyLength, 5);
    ASSERT_EQ(l.dictionaryTags.size(), 1u);
    EXPECT_EQ(l.dictionaryTags[0].name, "ZTWC1");
    EXPECT_EQ(l.dictionaryTags[0].keyLength, 6);

    // index_dump reads the same tags, and a row appended through the database gives each tag
    // one key of its length.
    if (access("/usr/bin/index_dump", X_OK) != 0) GTEST_SKIP() << "index_dump is not installed";
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);  // no check at open: no counter row
        ASSERT_TRUE(appendRow(file, 1001));
    }
    std::string copy = dir.file("copy.cdx");
    // index_dump is run on a copy, so the database's own .IX is not touched by the tool.
    ASSERT_EQ(std::system(("cp '" + base + ".IX' '" + copy + "'").c_str()), 0);
    auto dump = [&](const std::string& tag) {
        std::string out;
        FILE* p =
            popen(("/usr/bin/index_dump -type=char '" + copy + "' " + tag + " 2>&1").c_str(), "r");
        for (int c; p != nullptr && (c = std::fgetc(p)) != EOF;) out += char(c);
        if (p != nullptr) pclose(p);
        return out;
    };
    // With no tag named, index_dump lists the tag names, one per line.
    EXPECT_EQ(dump(""), "ZTW1\nZTW2\nZTW3\n");
    for (auto [tag, length] : {std::pair{"ZTW1", 38}, {"ZTW2", 38}, {"ZTW3", 5}}) {
        std::string line = dump(tag);
        // Each tag holds one key, for the row appended first, so its line ends in " 1\n". What is
        // left is the key itself: for ZTW3, 5 key bytes plus " 1\n" make 8 characters.
        ASSERT_EQ(line.substr(line.size() - 3), " 1\n") << tag;
        EXPECT_EQ(line.size() - 3, size_t(length)) << tag;
    }
}

TEST(ZTFileCreate, NeverReplacesATableAndLeavesNothingWhenItFails) {
    TempDir dir;
    std::string base = dir.file("db");
    {
        // The existing table differs only in the case of its extension, and create must still see
        // it as taken.
        std::FILE* f = std::fopen((base + ".zt2").c_str(), "w");  // another letter case
        std::fputs("keep me", f);
        std::fclose(f);
    }
    ZTFile file(base.c_str());
    EXPECT_FALSE(file.create(3, 30, 30));
    // The refused create leaves the directory holding only the file that was already there.
    EXPECT_EQ(dir.entries().size(), 1u);
    EXPECT_EQ(dbcheck::fileBytes(base + ".zt2"), "keep me");
    std::remove((base + ".zt2").c_str());

    // A full disk at each write in turn: success, or no file at all.
    int failures = 0;
    // The nth write of the file layer is made to fail, and the limit is cleared again before the
    // results are examined. The loop stops at the first create that succeeds. Every earlier
    // attempt must leave the directory empty, and more than three failures show that several
    // distinct write points were hit.
    for (int nth = 1; nth < 200; ++nth) {
        file4failWrite(0, nth);
        bool made = file.create(3, 30, 30);
        file4failWrite(0, 0);
        if (made) break;
        ++failures;
        // dir.entries()[0] is read only when the assertion fails, which means the directory is not
        // empty.
        ASSERT_TRUE(dir.entries().empty()) << "write " << nth << " left " << dir.entries()[0];
    }
    EXPECT_GT(failures, 3);
    EXPECT_TRUE(checkFiles(base).sound());
}

// The full path resolves "..", symlinks and even a missing folder followed by "..". Everything
// from the first dot of the file name on is dropped, but a leading dot is kept, as in ".hidden.ZT"
// -> ".hidden".
TEST(ZTFileNames, BaseNameFolderTitleAndFileID) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string given, base;
    } cases[] = {
        {dir.file("Data.Old.ZT"), dir.file("Data")},
        {dir.file(".hidden.ZT"), dir.file(".hidden")},
        {dir.file("db.zt2"), dir.file("db")},
        {dir.file("db"), dir.file("db")},
        {dir.file("sub/../sub/Db.IX"), dir.file("sub/Db")},
        {dir.file("link/Db.ZT"), dir.file("sub/Db")},
        {dir.file("missing/../db.ZT"), dir.file("db")},
    };
    // The temporary folder may itself sit behind a symlink, so the expected paths are built from
    // its real path.
    char* real = realpath(dir.path().c_str(), nullptr);
    std::string realDir = real;
    free(real);
    for (const Case& c : cases) {
        ZTFile f(c.given.c_str());
        // The prefix given by dir.path() is swapped for its real path. For example,
        // <tmp>/link/Db.ZT is expected as <real tmp>/sub/Db.
        std::string expected = realDir + c.base.substr(dir.path().size());
        EXPECT_EQ(std::string(f.getFullPath()), expected) << c.given;
        // The file ID is the hash of the resolved full path, so two spellings of one database
        // share an ID.
        EXPECT_EQ(f.getFileID(), hashString(expected.c_str())) << c.given;
    }
    ZTFile f(dir.file("sub/Db.ZT").c_str());
    EXPECT_STREQ(f.getTitle(), "Db");
    ZTStr folder;
    EXPECT_STREQ(f.getFolder(&folder)->text, (realDir + "/sub").c_str());
    EXPECT_EQ(f.getAccess(), 15u);
    // A null name and an empty name both give an object that is not valid.
    EXPECT_FALSE(ZTFile(nullptr).isValid());
    EXPECT_FALSE(ZTFile("").isValid());
}

TEST(ZTFileNames, OpensOtherLetterCasesDottedNamesAndLongPaths) {
    TempDir dir;
    std::string deep = dir.path();
    // Folders of 60 characters are nested until the path reaches at least 400 characters.
    while (deep.size() < 400) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    struct Case {
        std::string createAs, openAs;
        bool lowerCase;
    } cases[] = {
        {dir.file("Data"), dir.file("Data.Old.ZT"), false},
        {dir.file(".hidden"), dir.file(".hidden.ZT"), false},
        {dir.file("lower"), dir.file("lower.zt2"), true},
        {deep + "/db", deep + "/db.ZT", false},
    };
    for (const Case& c : cases) {
        {
            ZTFile made(c.createAs.c_str());
            ASSERT_TRUE(made.create(3, 30, 30)) << c.createAs;
        }
        // In the lower-case case every file is renamed to a lower-case extension after create. The
        // open must then find the tables in either letter case.
        if (c.lowerCase)
            for (const char* ext : kDatabaseExtensions) {
                std::string lower = ext;
                for (char& ch : lower) ch = char(std::tolower(ch));
                ASSERT_EQ(std::rename((c.createAs + "." + ext).c_str(),
                                      (c.createAs + "." + lower).c_str()),
                          0);
            }
        ZTFile f(c.openAs.c_str());
        EXPECT_EQ(f.open(3, true), 3u) << c.openAs;
        // The title is the base name without a folder or extension, for example "Data" when opened
        // as "Data.Old.ZT".
        EXPECT_EQ(std::string(f.getTitle()), c.createAs.substr(c.createAs.rfind('/') + 1));
    }
}

TEST(ZTFileOpen, ModesOfOneProcess) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    // One object is reopened in turn with each mode, and every open returns the mode bits it
    // actually got.
    ZTFile file(base.c_str());
    EXPECT_EQ(file.open(3, true), 3u);
    EXPECT_TRUE(file.isUsable());
    EXPECT_EQ(file.getAccess(), 0u);  // callers set the access they want after opening
    EXPECT_EQ(file.getRowCount(), 16);
    // Asking for read-only (8) adds 0x200 to the result. Further down, where read-only is forced
    // by file permissions, the same bits come back without 0x200.
    EXPECT_EQ(file.open(9, true), 1u | 8u | 0x200u);
    EXPECT_EQ(file.open(11, true), 1u | 2u | 8u | 0x200u);
    EXPECT_EQ(file.open(7, true), 7u);
    // Tables without indexes (mode 1) open, but the database is not usable.
    EXPECT_EQ(file.open(1, true), 1u);
    EXPECT_FALSE(file.isUsable());
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(ZTFile(dir.file("none").c_str()).exists());

    // With every file made 0444, an open asking for read-write falls back to read-only.
    for (const char* ext : kDatabaseExtensions) chmod((base + "." + ext).c_str(), 0444);
    // Files without write permission bits open read-only, for root as well.
    EXPECT_EQ(file.open(3, true), 1u | 2u | 8u);
    EXPECT_EQ(file.open(9, true), 1u | 8u);
    // A read-write duplicate of a read-only database is refused. A duplicate with mode 0 opens
    // with mode 9, tables and read-only, without the index bit.
    std::unique_ptr<ZTFile> writable(file.duplicate(3));
    EXPECT_EQ(writable, nullptr);
    std::unique_ptr<ZTFile> reader(file.duplicate(0));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getOpenMode(), 9u);
}

TEST(ZTFileOpen, TheOpenersFlagsStayWithTheDatabaseAndItsDuplicates) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    // Flags given to the constructor survive open and duplicate, and they default to 0.
    ZTFile file(base.c_str(), 0x35);
    EXPECT_EQ(file.getFlags(), 0x35u);
    ASSERT_EQ(file.open(3, true), 3u);
    std::unique_ptr<ZTFile> copy(file.duplicate(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFlags(), 0x35u);
    EXPECT_EQ(ZTFile(base.c_str()).getFlags(), 0u);
}

TEST(ZTFileOpen, IndexFilesMissingOrForeign) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(std::rename((base + ".IX").c_str(), dir.file("saved").c_str()), 0);
    // When .IX is missing, the open keeps the tables only (1) and reports the missing index (16).
    EXPECT_EQ(file.open(3, true), 1u | 16u);
    EXPECT_FALSE(file.isUsable());
    ASSERT_EQ(std::rename(dir.file("saved").c_str(), (base + ".IX").c_str()), 0);

    // The dictionary's index in the row index's place: tags that are not the engine's.
    std::string rowIndex = dbcheck::fileBytes(base + ".IX");
    ASSERT_EQ(std::system(("cp '" + base + ".IX2' '" + base + ".IX'").c_str()), 0);
    // Index bytes whose tags do not match give tables only (1) with 32. Writing the saved bytes
    // back restores the full open.
    EXPECT_EQ(file.open(3, true), 1u | 32u);
    FILE* f = std::fopen((base + ".IX").c_str(), "wb");
    std::fwrite(rowIndex.data(), 1, rowIndex.size(), f);
    std::fclose(f);
    EXPECT_EQ(file.open(3, true), 3u);

    // A table of another layout is no database, and nothing is written to it.
    file.close();
    std::string zt = dbcheck::fileBytes(base + ".ZT");
    // Offset 32 is the first field descriptor, and byte 16 within it is the xBase field-length
    // byte.
    zt[32 + 16] = 4;  // field A four wide, B three
    f = std::fopen((base + ".ZT").c_str(), "wb");
    std::fwrite(zt.data(), 1, zt.size(), f);
    std::fclose(f);
    FilesState before = filesState(base);
    // A layout mismatch fails the whole open (0). filesState then shows that not a byte changed.
    EXPECT_EQ(file.open(3, true), 0u);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(filesState(base) == before);
}

// Record counts: the end-of-file byte passes; records beyond the count are never cut: a shared
// open writes nothing and opens read-only, flagged damaged, and an exclusive one puts the count
// right; a short file keeps its whole records; read-only opens write nothing.
TEST(ZTFileOpen, RecordCountCheckAndRepair) {
    // Example: "half a record short" takes 23 bytes off a file of 16 records of 44 bytes, ending
    // with its end-of-file byte. That leaves 15 whole records and 21 bytes of the last one. A
    // shared read-write open cuts the part, stores a count of 15 and reports 64 and 0x800. In "one
    // record beyond", the header says 15 but 16 records follow. A shared open then returns
    // 1|2|8|0x800, which is read-only and flagged, and writes nothing.
    struct Case {
        const char* name;
        const char* ext;
        int countChange;   // added to the header's count
        int lengthChange;  // added to the file's length (after the count change)
        uint32_t mode;
        uint32_t word;  // the open's result
        int64_t count;  // the table's count afterwards
        bool sameFiles;
    } cases[] = {
        {"end-of-file byte only", "ZT", 0, 0, 3, 3, -1, true},
        {"no end-of-file byte", "ZT", 0, -1, 3, 3, -1, true},
        {"one record beyond the count", "ZT", -1, 0, 3, 11 | 0x800, -1, true},
        {"one chunk beyond the count", "ZT2", -1, 0, 3, 11 | 0x800, -1, true},
        {"every record beyond the count", "ZT", -16, 0, 3, 11 | 0x800, -1, true},
        {"half a record short", "ZT", 0, -23, 3, 3 | 64 | 0x800, 15, false},
        {"read-only, a record beyond", "ZT", -1, 0, 11, 11 | 0x200 | 0x800, -1, true},
        {"read-only, half a record short", "ZT", 0, -23, 11, 0, -1, true},
        {"shared tables only", "ZT", -1, 0, 1, 9 | 0x800, -1, true},
        {"exclusive, every record beyond", "ZT", -16, 0, 7, 7 | 64 | 0x800, 16, false},
        {"exclusive, every chunk beyond", "ZT2", -9, 0, 7, 7 | 64 | 0x800, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string base = writeDatabase(dir);
        std::string path = base + "." + c.ext;
        dbcheck::Report sound = checkFiles(base);
        // c.ext[2] is '2' only for "ZT2"; for "ZT" it is the terminating NUL. Dictionary cases
        // therefore count chunks, and row cases count rows.
        int64_t count = c.ext[2] == '2' ? int64_t(sound.chunks.size()) : int64_t(sound.rows.size());
        ASSERT_TRUE(dbcheck::setHeaderCount(path, uint32_t(count + c.countChange)));
        ASSERT_TRUE(dbcheck::setFileLength(path, dbcheck::fileLength(path) + c.lengthChange));
        FilesState before = filesState(base);
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(c.mode, true), c.word);
        file.close();
        EXPECT_EQ(filesState(base) == before, c.sameFiles);
        if (c.sameFiles) continue;
        dbcheck::Report r = checkFiles(base);
        const dbcheck::TableLayout& t = c.ext[2] == '2' ? r.layout.dictionary : r.layout.rows;
        EXPECT_EQ(t.count, c.count);
        // After a repair the file length matches the count exactly: header, plus count whole
        // records, plus the end-of-file byte.
        EXPECT_EQ(t.fileLength, t.headerLength + t.count * t.recordWidth + 1);
        // The tags hold exactly the rows that are left.
        EXPECT_FALSE(r.has(1) || r.has(8)) << r.text();
    }
}

TEST(ZTFileOpen, AnEmptyTableFailsTheCheck) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    // The dictionary table is emptied to zero bytes.
    ASSERT_TRUE(dbcheck::setFileLength(base + ".ZT2", 0));
    ZTFile file(base.c_str());
    EXPECT_EQ(file.open(3, true), 0u);
    // The failed open leaves the empty table empty and does not recreate it.
    EXPECT_EQ(dbcheck::fileLength(base + ".ZT2"), 0);
}

// Random damage to the headers of the four files: every open ends in a word, without a crash,
// and an open that fails or is read-only writes nothing.
void fuzzOpen(int rounds, uint32_t seed) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    FilesState sound = filesState(base);
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 4; ++i) {
            // Each round first restores all four files from the sound copy.
            FILE* f = std::fopen(ZTFile::findTablePath(base, kDatabaseExtensions[i]).c_str(), "wb");
            std::fwrite(sound.bytes[i].data(), 1, sound.bytes[i].size(), f);
            std::fclose(f);
        }
        int file = int(rng() % 4);
        std::string path = base + "." + kDatabaseExtensions[file];
        std::string bytes = sound.bytes[file];
        int changes = 1 + int(rng() % 6);
        for (int k = 0; k < changes; ++k) {
            // Files at even positions of kDatabaseExtensions get changes only within their first
            // 260 bytes, or the whole file if it is shorter. The others can change anywhere.
            size_t limit = file % 2 == 0 ? 260 : bytes.size();
            bytes[rng() % std::min(limit, bytes.size())] = char(rng());
        }
        // In about one round in eight, the damaged file is also cut to a random shorter length.
        if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        FilesState before = filesState(base);
        uint32_t mode = rng() % 2 ? 3 : 11;
        ZTFile db(base.c_str());
        uint32_t word = db.open(mode, true);
        // The result may carry only the known bits: 1, 2, 8, 16, 32, 64, 0x200 and 0x800.
        ASSERT_EQ(word & ~uint32_t(1 | 2 | 8 | 16 | 32 | 64 | 0x200 | 0x800), 0u) << round;
        db.close();
        // A usable read-write open may set the next-ID counter a damaged row made look stale.
        if ((word & 64) == 0 && (word & (2 | 8)) != 2) {
            ASSERT_TRUE(filesState(base) == before) << "round " << round;
        }
    }
}

TEST(ZTFileOpen, DamagedHeadersGiveAWordAndWriteNothing) {
    // Both fuzz tests run the same loop; they differ only in round count and seed.
    fuzzOpen(150, 7);
}

TEST(ZTFileOpen, LONG_DamagedHeadersGiveAWordAndWriteNothing) {
    fuzzOpen(5000, 8);
}

TEST(ZTFileSettings, DictionaryVersionAccessAndOptions) {
    TempDir dir;
    std::string base = createDatabase(dir);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, true), 3u);
    EXPECT_EQ(file.getDictionaryVersion(), 600);
    struct Case {
        int32_t set;
        const char* name;
        int32_t reads;
    } cases[] = {{500, "C", 500}, {100000, "C0", 500}, {612, "C612", 612}, {600, "C600", 600}};
    for (const Case& c : cases) {
        ASSERT_TRUE(file.setDictionaryVersion(c.set));
        EXPECT_EQ(file.getDictionaryVersion(), c.reads) << c.set;
        std::string stored = dbcheck::fileBytes(base + ".ZT2").substr(96, 11);
        // The stored name is padded with NULs to the 11-byte descriptor name.
        EXPECT_EQ(stored, std::string(c.name) + std::string(11 - std::strlen(c.name), '\0'));
        // A second object opened afresh reads the same version, so the value comes from the file.
        ZTFile other(base.c_str());
        ASSERT_EQ(other.open(3, true), 3u);
        EXPECT_EQ(other.getDictionaryVersion(), c.reads);
    }
    EXPECT_TRUE(checkFiles(base).sound());

    EXPECT_EQ(file.setAccess(14), 0u);
    EXPECT_EQ(file.setAccess(5), 5u);
    EXPECT_FALSE(file.hasOptions());
    file.setOptions(4);
    EXPECT_TRUE(file.hasOptions());
    EXPECT_EQ(file.getOptions(), 4u);
    file.clearOptions();
    EXPECT_FALSE(file.hasOptions());
    // addJob and removeJob move the busy state in pairs.
    file.addJob();
    EXPECT_TRUE(file.isBusy());
    file.removeJob();
    EXPECT_FALSE(file.isBusy());
}

TEST(ZTFileMaintenance, PackAndRebuildIndexesKeepTheDatabaseSound) {
    TempDir dir;
    dbcheck::Fixture fx;
    // The fixture has a counter, eight value rows 1001 to 1008, two free rows and one extra chunk.
    fx.counter(1010);
    for (uint32_t r = 1001; r < 1009; ++r) fx.value(r, 2, 1, "value " + std::to_string(r));
    fx.freeRow();
    fx.freeRow();
    fx.chunks.push_back({0, 0, "", true});
    std::string base = dir.file("db");
    ASSERT_TRUE(fx.write(base));
    ZTFile file(base.c_str());
    for (uint32_t mode : {3u, 7u}) {
        ASSERT_EQ(file.open(mode, true), mode);
        EXPECT_TRUE(file.pack());
        // After pack, 9 rows remain: the eight values plus the counter, with the two free rows
        // gone.
        EXPECT_EQ(file.getRowCount(), 9);
        EXPECT_EQ(file.getDictionaryRowCount(), 9);
        file.close();
        dbcheck::Report r = checkFiles(base);
        EXPECT_TRUE(r.sound()) << r.text();
    }

    // Index files damaged beyond use are made again, and the database is open as before.
    ASSERT_TRUE(dbcheck::setFileLength(base + ".IX", 700));
    std::remove((base + ".IX2").c_str());
    EXPECT_EQ(file.open(3, true) & 2u, 0u);
    EXPECT_TRUE(file.rebuildIndexes());
    EXPECT_EQ(file.getOpenMode(), 1u);  // as it was: the tables without indexes
    EXPECT_EQ(file.open(3, true), 3u);
    file.close();
    EXPECT_TRUE(checkFiles(base).sound()) << checkFiles(base).text();
    // A read-only open (9, reported with 0x200) cannot pack.
    ASSERT_EQ(file.open(9, true), 9u | 0x200u);
    EXPECT_FALSE(file.pack());
}

// A pack whose caller vouches for the tags writes them from their own entries only when
// nobody else wrote since the caller's last unlock: another writer's tag left short (as one
// killed midway leaves it) is made whole again from the records.
TEST(ZTFileMaintenance, APackVouchedForRenumbersTheTagsOnlyWhereNobodyElseWrote) {
    for (bool otherWrote : {false, true}) {
        SCOPED_TRACE(otherWrote ? "another wrote" : "nobody else wrote");
        TempDir dir;
        dbcheck::Fixture fx;
        fx.counter(1100);
        // Rows 1001 to 1089 give 89 values. A free row follows each multiple of 7, of which there
        // are 13, from 1001 to 1085.
        for (uint32_t r = 1001; r < 1090; ++r) {
            fx.value(r, 2, 1, "value " + std::to_string(r));
            if (r % 7 == 0) fx.freeRow();
        }
        const std::string base = dir.file("db");
        ASSERT_TRUE(fx.write(base));
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, true), 3u);
        ASSERT_TRUE(file.verifyTables());  // the tags made from the records, the lock let go
        if (otherWrote) {
            ZTFile other(base.c_str());
            ASSERT_EQ(other.open(3, false), 3u);
            ASSERT_TRUE(other.lock(false));
            // The other object removes the key at the bottom of ZTW2 and marks the rows changed.
            // It does this under its own lock, so the change counts as another writer's, and the
            // checker then reports finding 8.
            tag4* tag = table4findTag(other.getRowTable(), "ZTW2");
            ASSERT_NE(tag, nullptr);
            ASSERT_EQ(tag4bottom(tag->tagFile), 0);  // a live row (free rows sort first)
            int32_t record = 0;
            const uint8_t* at = tag4keyRecord(tag->tagFile, &record);
            ASSERT_NE(at, nullptr);
            const std::string key(reinterpret_cast<const char*>(at), tag->tagFile->keyLength);
            ASSERT_EQ(tag4removeKey(tag->tagFile, key.data(), record), 0);
            other.markRowsChanged();
            ASSERT_TRUE(other.unlock());
            other.close();
            ASSERT_TRUE(checkFiles(base).has(8));
        }
        EXPECT_TRUE(file.pack(true));
        // 89 values plus the counter make 90 rows; the 13 free rows are gone.
        EXPECT_EQ(file.getRowCount(), 90);  // the values and the counter
        file.close();
        const dbcheck::Report r = checkFiles(base);
        EXPECT_TRUE(r.sound()) << r.text();
    }
}

TEST(ZTFileCreate, ANewDatabaseIsOnTheDeviceWhenCreateReturns) {
    TempDir dir;
    // The watch is set up before create, so every sync that create makes is recorded.
    SyncWatch watch;
    const std::string base = createDatabase(dir);
    for (const char* ext : kDatabaseExtensions) {
        char* real = realpath((base + "." + ext).c_str(), nullptr);
        ASSERT_NE(real, nullptr) << ext;
        // Each file must have been synced after its last change, in the state it now has on disk.
        EXPECT_TRUE(watch.syncedAsItIs(real)) << ext;
        std::free(real);
    }
    char* folder = realpath(dir.file("").c_str(), nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(watch.synced(folder));
    std::free(folder);
}

TEST(ZTFileMaintenance, RebuiltIndexesAreOnTheDeviceWhenTheRebuildReturns) {
    // From an open database and from a closed one whose index files are gone: the rebuilt
    // indexes and the tables whose bindings it wrote are synced after their last change, and so
    // is the folder that holds the new names.
    TempDir dir;
    const std::string base = writeDatabase(dir);
    for (bool open : {true, false}) {
        ZTFile file(base.c_str());
        if (open) {
            ASSERT_EQ(file.open(3, false), 3u);
        } else {
            std::remove((base + ".IX").c_str());
            std::remove((base + ".IX2").c_str());
        }
        SyncWatch watch;
        ASSERT_TRUE(file.rebuildIndexes());
        for (const char* ext : kDatabaseExtensions) {
            char* real = realpath((base + "." + ext).c_str(), nullptr);
            ASSERT_NE(real, nullptr) << ext;
            EXPECT_TRUE(watch.syncedAsItIs(real)) << ext << (open ? " (open)" : " (closed)");
            std::free(real);
        }
        char* folder = realpath(dir.file("").c_str(), nullptr);
        ASSERT_NE(folder, nullptr);
        // The folder sync is required only when the closed database had to make new index files.
        if (!open) {
            EXPECT_TRUE(watch.synced(folder));
        }
        std::free(folder);
        file.close();
        EXPECT_TRUE(checkFiles(base).sound()) << checkFiles(base).text();
    }
}

}  // namespace
