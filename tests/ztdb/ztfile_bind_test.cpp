// Index files bound to their tables: an index of another database, or of this one at another
// time, opens as no index (nothing read, nothing written) until the maintenance makes it again;
// writes of every kind keep the binding; the bytes it takes are ones other readers pass over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "xbase/independent_readers.h"
#include "ztdb/jobs/ztmaintenance.h"
#include "ztrec_helpers.h"

namespace {

const char* const kSix[] = {"ZT", "IX", "ZT2", "IX2", "ZTJ", "ZTS"};

void copyFiles(const std::string& from, const std::string& to) {
    for (const char* ext : kSix) writeBytes(to + "." + ext, dbcheck::fileBytes(from + "." + ext));
}

std::string valueOf(ZTFile& file, uint32_t record) {
    ZTRec rec(&file);
    ZTStr text;
    if (rec.seek(record, kType, 0, "") != 0 || rec.recordID != record) return "<none>";
    return rec.readChain(rec.valueID, &text) ? text.text : "<unread>";
}

uint32_t openWord(const std::string& base) {
    ZTFile file(base.c_str());
    return file.open(3, true);
}

TEST(ZTFileBinding, AnIndexOfAnotherDatabaseOrTimeIsNoIndexUntilMadeAgain) {
    TempDir dir;
    const std::string a = createDatabase(dir, "a"), b = createDatabase(dir, "b");
    for (const std::string& base : {a, b}) {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        for (uint32_t r = 2000; r < 2020; ++r)
            ASSERT_NE(addValue(file, r, kType, 1, base + std::to_string(r)), 0u);
    }
    // This database at two times of one session (one stamp): the row count stays as it was,
    // a record's rows are freed in place.
    const std::string early = dir.file("early"), late = dir.file("late");
    {
        ZTFile file(a.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_NE(addValue(file, 2100, kType, 1, "first of the session"), 0u);
        copyFiles(a, early);
        ASSERT_TRUE(file.lock(false));
        ASSERT_TRUE(file.deleteRecord(2005, nullptr));
        ASSERT_TRUE(file.unlock());
        copyFiles(a, late);
    }
    ASSERT_EQ(openWord(early), 3u);
    ASSERT_EQ(openWord(late), 3u);

    struct Case {
        const char* name;
        std::string target, from, ext;
    } cases[] = {
        {"another database's row index", a, b, "IX"},
        {"another database's dictionary index", a, b, "IX2"},
        {"the row index of a later time", early, late, "IX"},
        {"the row index of an earlier time", late, early, "IX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const std::string base = work.file("db");
        copyFiles(c.target, base);
        writeBytes(base + "." + c.ext, dbcheck::fileBytes(c.from + "." + c.ext));
        const FilesState before = filesState(base);
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(3, true), 1u | kOpenNoIndexFile);
        file.close();
        EXPECT_TRUE(filesState(base) == before) << "the open wrote to a database it refused";
        // The maintenance makes the indexes again, and the database reads as its tables say.
        ZTMaintenance job(&file, false, false, true, false, 1);
        ASSERT_EQ(file.open(1, false), 1u);
        ASSERT_TRUE(job.start(nullptr, nullptr));
        EXPECT_FALSE(job.hasFailed());
        file.close();
        ASSERT_EQ(file.open(3, true), 3u);
        ZTFile target(c.target.c_str());
        ASSERT_EQ(target.open(3, false), 3u);
        for (uint32_t r : {2000u, 2005u, 2019u, 2100u})
            EXPECT_EQ(valueOf(file, r), valueOf(target, r)) << r;
    }
}

// Every way of writing keeps the binding: commits of a shared handle, the in-place writes of
// an exclusive one (a checkpoint between), a pack, a tag rebuild, the repair of a short table.
TEST(ZTFileBinding, WritesOfEveryKindKeepTheIndexesBound) {
    TempDir dir;
    const std::string base = createDatabase(dir);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_NE(addValue(file, 2000, kType, 1, "shared"), 0u);
        ZTFile other(base.c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        ASSERT_NE(addValue(other, 2001, kType, 1, "another handle"), 0u);
    }
    EXPECT_EQ(openWord(base), 3u);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(7, false), 7u);
        ASSERT_NE(addValue(file, 2002, kType, 1, "exclusive"), 0u);
        ASSERT_TRUE(file.checkpoint());
        EXPECT_EQ(dbcheck::checkDatabase(base).has(8), false);
        ASSERT_TRUE(file.deleteRecord(2000, nullptr));
        ASSERT_TRUE(file.pack());
    }
    EXPECT_EQ(openWord(base), 3u);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_TRUE(file.verifyTables());
        ASSERT_TRUE(file.deleteRecord(2001, nullptr));
        ASSERT_TRUE(file.pack());
    }
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, true), 3u);
        EXPECT_EQ(valueOf(file, 2002), "exclusive");
    }
    // Half a record short: the open with verify cuts it and makes the index again.
    ASSERT_TRUE(dbcheck::setFileLength(base + ".ZT", dbcheck::fileLength(base + ".ZT") - 5));
    EXPECT_EQ(openWord(base) & ~uint32_t(kOpenRepaired | kOpenDamaged), 3u);
    EXPECT_EQ(openWord(base), 3u);
}

// An index without a binding (an earlier build's) is read as before; the first commit binds it.
TEST(ZTFileBinding, AnIndexOfAnEarlierBuildIsReadAndBoundByTheNextCommit) {
    TempDir dir;
    const std::string base = writeDatabase(dir);  // written without the engine: unbound
    EXPECT_EQ(openWord(base), 3u);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_NE(addValue(file, 2000, kType, 1, "binds"), 0u);
    }
    const std::string ix = dbcheck::fileBytes(base + ".IX");
    EXPECT_EQ(ix.compare(16, 4, "QVB1"), 0);
    EXPECT_EQ(openWord(base), 3u);
}

// The readers of the formats read the files the same with the binding's bytes zeroed: they
// pass over them.
TEST(ZTFileBinding, OtherReadersPassOverTheBinding) {
    if (runLines("/usr/bin/python3 -c 'import dbfread' 2>&1") != std::vector<std::string>{})
        GTEST_SKIP() << "python3-dbfread is not installed";
    TempDir dir;
    const std::string base = createDatabase(dir);
    {
        ZTFile file(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        for (uint32_t r = 2000; r < 2010; ++r)
            ASSERT_NE(addValue(file, r, kType, 1, "value " + std::to_string(r)), 0u);
    }
    auto dbfRows = [](const std::string& path) {
        return runLines(
            "/usr/bin/python3 -c \"import sys, dbfread\n"
            "for r in dbfread.DBF(sys.argv[1], raw=True): print('|'.join(v.hex() for v in "
            "r.values()))\" '" +
            path + "' 2>&1");
    };
    auto indexKeys = [](const std::string& path, const char* tag) {
        return runLines("/usr/bin/index_dump -type=char '" + path + "' " + tag + " 2>&1 | od -c");
    };
    for (const char* ext : {"ZT", "ZT2"}) {
        SCOPED_TRACE(ext);
        const std::string bound = dir.file(std::string("bound") + ext + ".dbf"),
                          bare = dir.file(std::string("bare") + ext + ".dbf");
        std::string bytes = dbcheck::fileBytes(base + "." + ext);
        writeBytes(bound, bytes);
        bytes.replace(16, 12, 12, '\0');
        writeBytes(bare, bytes);
        const std::vector<std::string> rows = dbfRows(bound);
        EXPECT_GE(rows.size(), 10u);
        EXPECT_EQ(rows, dbfRows(bare));
    }
    for (auto [ext, tag] : {std::pair{"IX", "ZTW2"}, std::pair{"IX2", "ZTWC1"}}) {
        SCOPED_TRACE(ext);
        const std::string bound = dir.file(std::string("bound") + ext + ".cdx"),
                          bare = dir.file(std::string("bare") + ext + ".cdx");
        std::string bytes = dbcheck::fileBytes(base + "." + ext);
        ASSERT_EQ(bytes.compare(16, 4, "QVB1"), 0);
        writeBytes(bound, bytes);
        bytes.replace(16, 16, 16, '\0');
        writeBytes(bare, bytes);
        const std::vector<std::string> keys = indexKeys(bound, tag);
        EXPECT_GE(keys.size(), 2u);
        EXPECT_EQ(keys, indexKeys(bare, tag));
    }
}

}  // namespace
