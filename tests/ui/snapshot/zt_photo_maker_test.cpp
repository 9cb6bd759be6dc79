// The main window's photo: its ID over the file indexes, its registry form, its local list of
// databases over the shared name table, the table's stored form, and display names read from
// a real database.
#include "ui/snapshot/zt_photo_maker.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/snapshot/zt_file_names.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"

namespace {

using qv::TZTFileNames;
using qv::ZTPhotoMaker;

// A maker bound to a name table, as a manager binds its photos.
struct Table {
    TZTFileNames names;
    std::map<std::string, ZTFile*> open;

    std::unique_ptr<ZTPhotoMaker> maker(qv::eMode mode = qv::phWrite, uint32_t number = 0) {
        return std::make_unique<ZTPhotoMaker>(
            number, mode, [this](const std::string& n) { return names.getFNIndex(n); },
            [this](uint32_t i) { return names.getFileName(i); },
            [this](const std::string& n) -> ZTFile* {
                auto at = open.find(n);
                return at == open.end() ? nullptr : at->second;
            });
    }
};

// Two photos given the same stream must agree on their ID while the maker has no file indexes; a
// photo read from the registry with one index must give the worked constant.
TEST(ZTPhotoMakerID, FileIndexBytesFollowTheStreamID) {
    Table table;
    auto maker = table.maker();
    maker->setUserID(1);
    // Twelve bytes, read as the three 32-bit little-endian words 1, 0, 3.
    const unsigned char words[] = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    // The field header is part of the stream, so compare with the stream alone first.
    qv::ZTPhoto plain(qv::phWrite);
    plain.setUserID(1);
    plain.writeCurrentField(2, sizeof words, words);
    maker->writeCurrentField(2, sizeof words, words);
    EXPECT_EQ(maker->evalPhotoID(qv::rsStart), plain.evalPhotoID(qv::rsStart));

    // Words 1, 0, 3 alone, with one file index 0: each zero byte takes id to id * 257 + 257.
    auto bare = table.maker(qv::phRead);
    {
        // A store with an empty path, as every other registry test here uses; the keys live only
        // as long as `store`.
        qv::RegistryStore store("");
        qv::Registry reg(store);
        // Passing true creates the key. The writes below, and `readFromRegistry`, all work on the
        // key opened last.
        ASSERT_EQ(reg.openKey("\\P", true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Size", 12), qv::RegResult::ok);
        ASSERT_EQ(reg.writeBinary("Data", std::span<const unsigned char>(words, 12)),
                  qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("IndexSize", 1), qv::RegResult::ok);
        // `IndexSize` counts indexes, not bytes: one index of four zero bytes, table position 0.
        ASSERT_EQ(reg.writeBinary("IndexData", std::vector<unsigned char>(4, 0)),
                  qv::RegResult::ok);
        ASSERT_TRUE(bare->readFromRegistry(&reg));
    }
    // After a read, the stored ID and a freshly evaluated one must both match.
    EXPECT_EQ(bare->evalPhotoID(qv::rsStart), 0xBE8AC35Du);
    EXPECT_EQ(bare->getPhotoID(), 0xBE8AC35Du);

    // Bytes are signed and sign-extended, from the least significant up: index 0xFF gives the
    // byte -1 (id becomes -id - 1, mod 2^32), then three zero bytes.
    auto signedBytes = table.maker();
    // The table is still empty here, so names n0 to n255 take table positions 0 to 255, and n255
    // lands at 0xFF.
    for (int i = 0; i < 0x100; ++i) table.names.getFNIndex("n" + std::to_string(i));
    ASSERT_EQ(signedBytes->getFNIndex("n255"), 0);  // table index 0xFF
    uint32_t id = 0x55555555u;                      // the empty stream's ID
    id = 0u - id - 1u;                              // 0xFF
    // Three zero high bytes, each step wrapping modulo 2^32 as unsigned arithmetic does.
    for (int i = 0; i < 3; ++i) id = id * 257u + 257u;
    EXPECT_EQ(signedBytes->evalPhotoID(qv::rsStart), id);
}

TEST(ZTPhotoMakerIndexes, LocalPositionsOverTheSharedTable) {
    Table table;
    // With no callbacks the maker can resolve nothing: `getFNIndex` gives -2 and every name is
    // empty.
    auto none = std::make_unique<ZTPhotoMaker>(0, qv::phWrite, nullptr, nullptr, nullptr);
    EXPECT_EQ(none->getFNIndex("/data/a"), -2);
    EXPECT_EQ(none->getFileName(0), "");
    // A callback's -1 is passed through unchanged, unlike the -2 for a missing callback.
    auto refusing = std::make_unique<ZTPhotoMaker>(
        0, qv::phWrite, [](const std::string&) { return -1; }, nullptr, nullptr);
    EXPECT_EQ(refusing->getFNIndex("/data/a"), -1);

    // This occupies table position 0, so the maker's local positions differ from table positions:
    // "/data/a" is local 0 but table 1.
    table.names.getFNIndex("/data/other");
    auto maker = table.maker();
    EXPECT_EQ(maker->getFNIndex("/data/a"), 0);
    EXPECT_EQ(maker->getFNIndex("/data/b"), 1);
    // A repeated name returns its existing local position without growing the list.
    EXPECT_EQ(maker->getFNIndex("/data/a"), 0);
    // `fileIndexes` holds table positions in local order.
    EXPECT_EQ(maker->fileIndexes(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(maker->getFileName(1), "/data/b");
    EXPECT_EQ(maker->getFileName(2), "");
    EXPECT_EQ(maker->getFileName(-1), "");
    EXPECT_EQ(maker->getFileIndex(0), 1u);
    // An out-of-range local position gives UINT32_MAX, not an exception.
    EXPECT_EQ(maker->getFileIndex(5), UINT32_MAX);
    // Names compare exactly: a path differing in case is another database.
    EXPECT_EQ(table.names.getFNIndex("/DATA/A"), 3);

    // The maker keeps only table positions and resolves names on each call, so a rename in the
    // table shows through it.
    table.names.changeFileName("/data/a", "/data/renamed");
    EXPECT_EQ(maker->getFileName(0), "/data/renamed");
    // Renaming a name the table lacks adds the new name at the next free position, here 4.
    table.names.changeFileName("/data/new", "/data/x");
    EXPECT_EQ(table.names.getFileName(4), "/data/x");
    EXPECT_EQ(table.names.getFileName(99), "");
}

TEST(ZTFileNamesRegistry, WrittenDenselyAndMakersRenumbered) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    Table table;
    // Table position 0 is used by neither maker, so it must be dropped when the table is written.
    table.names.getFNIndex("/data/unused");
    auto first = table.maker();
    auto second = table.maker();
    EXPECT_EQ(first->getFNIndex("/data/one"), 0);   // table 1
    EXPECT_EQ(first->getFNIndex("/data/two"), 1);   // table 2
    EXPECT_EQ(second->getFNIndex("/data/two"), 0);  // table 2
    // `updateFlag` marks each table name that the maker's indexes point at.
    table.names.updateFlag(*first);
    table.names.updateFlag(*second);
    EXPECT_FALSE(table.names[0].used);
    EXPECT_TRUE(table.names[1].used);

    // The key must exist: nothing is created, nothing renumbered.
    EXPECT_EQ(table.names.writeFileNames(reg, "\\Session", {first.get(), second.get()}),
              qv::RegResult::noKey);
    // A failed write leaves the makers' indexes untouched.
    EXPECT_EQ(first->fileIndexes(), (std::vector<uint32_t>{1, 2}));

    ASSERT_EQ(reg.openKey("\\Session", true), qv::RegResult::ok);
    // Only used names are written, packed densely, and each maker is renumbered to match: table 1
    // becomes 0 and table 2 becomes 1.
    ASSERT_EQ(table.names.writeFileNames(reg, "\\Session", {first.get(), second.get()}),
              qv::RegResult::ok);
    std::vector<std::string> values;
    ASSERT_EQ(reg.getValueNames(&values), qv::RegResult::ok);
    EXPECT_EQ(values, (std::vector<std::string>{"fileName0", "fileName1"}));
    EXPECT_EQ(first->fileIndexes(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(second->fileIndexes(), (std::vector<uint32_t>{1}));

    // A fresh table, filled only from the stored values.
    TZTFileNames read;
    ASSERT_EQ(read.readFileNames(reg, "\\Session"), qv::RegResult::ok);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.getFileName(0), "/data/one");
    EXPECT_EQ(read.getFileName(1), "/data/two");

    // Reading stops at the first missing number.
    ASSERT_EQ(reg.openKey("\\Gap", true), qv::RegResult::ok);
    // With "fileName0" missing, reading stops at once: the result is still ok, but no names are
    // read.
    ASSERT_EQ(reg.writeString("fileName3", "/data/three"), qv::RegResult::ok);
    TZTFileNames gap;
    ASSERT_EQ(gap.readFileNames(reg, "\\Gap"), qv::RegResult::ok);
    EXPECT_EQ(gap.size(), 0u);
    // An absent key is reported as `noKey`, unlike an empty one.
    EXPECT_EQ(gap.readFileNames(reg, "\\Missing"), qv::RegResult::noKey);
}

TEST(ZTPhotoMakerRegistry, EveryValueRoundTrips) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    // `writeToRegistry` writes into the key opened here.
    ASSERT_EQ(reg.openKey("\\Bookmarks\\3", true), qv::RegResult::ok);
    Table table;
    auto maker = table.maker(qv::phWrite, 3);
    maker->setUserID(1);
    const unsigned char data[] = {9, 8, 7};
    maker->writeCurrentField(4, 3, data);
    maker->getFNIndex("/data/a");
    maker->getFNIndex("/data/b");
    maker->setName("Caf\xc3\xa9 - Places");
    // Local position 1, that is "/data/b".
    maker->setFNIndex(1);
    // The comment on this line says why 0xFFFFFFF0 is used.
    maker->setSetID(0xFFFFFFF0u);  // unsigned values survive the signed registry integers
    maker->setRecID(1234);
    maker->setTypeNameID(99);
    // The ID is taken before the write, so the read-back can be compared against it.
    const uint32_t id = maker->evalPhotoID(qv::rsStart);
    ASSERT_EQ(maker->writeToRegistry(&reg), qv::RegResult::ok);

    // A fresh maker in read mode with the same number, reading the same open key.
    auto back = table.maker(qv::phRead, 3);
    ASSERT_TRUE(back->readFromRegistry(&reg));
    EXPECT_EQ(back->bytes(), maker->bytes());
    EXPECT_EQ(back->fileIndexes(), maker->fileIndexes());
    EXPECT_EQ(back->getPhotoID(), id);
    EXPECT_EQ(back->evalPhotoID(qv::rsStart), id);
    EXPECT_EQ(back->getLName(), "Caf\xc3\xa9 - Places");
    EXPECT_EQ(back->getFNIndex(), 1);
    EXPECT_EQ(back->getSetID(), 0xFFFFFFF0u);
    EXPECT_EQ(back->getRecID(), 1234u);
    EXPECT_EQ(back->getTypeNameID(), 99u);

    // An empty maker writes no "IndexData" and no "Data", and does not read back.
    ASSERT_EQ(reg.openKey("\\Bookmarks\\4", true), qv::RegResult::ok);
    auto empty = table.maker();
    ASSERT_EQ(empty->writeToRegistry(&reg), qv::RegResult::ok);
    EXPECT_FALSE(reg.valueExists("IndexData"));
    EXPECT_FALSE(reg.valueExists("Data"));
    // `\Bookmarks\4` holds no "Data", so a reading maker refuses it.
    EXPECT_FALSE(table.maker(qv::phRead)->readFromRegistry(&reg));
}

// "IndexData" holds nine bytes, so only two whole 4-byte indexes fit; `IndexSize` 1000 and the
// stray byte are ignored.
TEST(ZTPhotoMakerRegistry, IndexSizeBeyondTheStoredIndexes) {
    qv::RegistryStore store("");
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey("\\P", true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("Size", 0), qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("Data", std::vector<unsigned char>{}), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("IndexSize", 1000), qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("IndexData", std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 3}),
              qv::RegResult::ok);
    Table table;
    auto maker = table.maker(qv::phRead);
    ASSERT_TRUE(maker->readFromRegistry(&reg));
    EXPECT_EQ(maker->fileIndexes(), (std::vector<uint32_t>{1, 2}));
    // Indexes past the table and a stored FNIndex past the list name nothing.
    ASSERT_EQ(reg.writeInteger("FNIndex", 77), qv::RegResult::ok);
    auto other = table.maker(qv::phRead);
    ASSERT_TRUE(other->readFromRegistry(&reg));
    // This table holds no names, so table position 1 resolves to nothing.
    EXPECT_EQ(other->getFileName(0), "");
    EXPECT_EQ(other->getFile(), nullptr);
    EXPECT_EQ(other->getLName(), "");
}

// A database with a set and a record whose names hold Windows-1252 letters.
struct NamedDatabase {
    // The members are built in declaration order: `dir` first, then `base` from it, then `file` on
    // a path whose database does not yet exist.
    TempDir dir;
    std::string base = dir.file("Letters");
    ZTFile file{base.c_str()};
    uint32_t set = 0, nameField = 0, record = 0;

    NamedDatabase() {
        {
            // A separate object creates the database and goes out of scope before `file` opens it.
            ZTFile maker(base.c_str());
            EXPECT_TRUE(maker.create(3, 30, 30));
        }
        EXPECT_EQ(file.open(3, false), 3u);
        // The names are stored in single-byte form; `getName` must return them as UTF-8, as the
        // cases below expect.
        set = file.addSet("Caf\xe9s");
        nameField = file.addField("Owner");
        // The literal is split so that "e" is not read as part of the hex escape \xe9.
        record = file.addName(nameField,
                              "Ren\xe9"
                              "e",
                              false);
        EXPECT_NE(set, 0u);
        EXPECT_NE(record, 0u);
    }
};

TEST(ZTPhotoMakerNames, TitleSetAndRecordInUtf8) {
    NamedDatabase db;
    const std::string title = db.file.getTitle();
    struct Case {
        const char* what;
        uint32_t set, record;
        bool trash;
        uint32_t type;
        std::string name;
    };
    // Trash replaces the set name. A name type of 0 leaves out the record. A record id with no
    // name of that type adds nothing. A record is ignored without a set.
    const std::vector<Case> cases = {
        {"database only", 0, 0, false, 0, title},
        {"set", db.set, 0, false, 0, title + " - Caf\xc3\xa9s"},
        {"set and record", db.set, db.record, false, db.nameField,
         title + " - Caf\xc3\xa9s - Ren\xc3\xa9"
                 "e"},
        {"record without a name type", db.set, db.record, false, 0, title + " - Caf\xc3\xa9s"},
        {"trash, whatever the set", db.set, db.record, true, db.nameField, title + " - Trash"},
        {"a record without that name", db.set, db.set, false, db.nameField,
         title + " - Caf\xc3\xa9s"},
        {"no record without a set", 0, db.record, false, db.nameField, title},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZTPhotoMaker::getName(&db.file, c.set, c.record, c.trash, c.type), c.name)
            << c.what;
    }
    // A null file, and a file never opened, both give an empty name.
    EXPECT_EQ(ZTPhotoMaker::getName(nullptr, db.set, 0, false, 0), "");
    ZTFile unnamed;
    EXPECT_EQ(ZTPhotoMaker::getName(&unnamed, db.set, 0, false, 0), "");
}

TEST(ZTPhotoMakerNames, StoredNameOrWhatThePhotoShows) {
    NamedDatabase db;
    Table table;
    // The `getFile` callback finds the database by this exact path.
    table.open[db.base] = &db.file;
    auto maker = table.maker();
    const int j = maker->getFNIndex(db.base);
    // A name set by hand is returned as it stands until something recomputes the name.
    maker->setName("Kept");
    EXPECT_EQ(maker->getLName(), "Kept");
    const std::string title = db.file.getTitle();
    // `evalName` also binds the maker to the open database found through position `j`.
    EXPECT_EQ(maker->evalName(j, db.set, 0, 0), title + " - Caf\xc3\xa9s");
    EXPECT_EQ(maker->getFile(), &db.file);
    // A negative position keeps the one set before.
    EXPECT_EQ(maker->evalName(-1, 0, 0, 0), title);
    // `setTrash` recomputes the name from the bound database.
    maker->setTrash(true);
    EXPECT_EQ(maker->getLName(), title + " - Trash");
    // A database no longer open leaves the last name.
    table.open.clear();
    // With no open database found, the recompute gives nothing, so the previous name stays.
    maker->setTrash(false);
    EXPECT_EQ(maker->getLName(), title + " - Trash");
}

}  // namespace
