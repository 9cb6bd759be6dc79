// The per-database record in the settings store: defaults, the letters of the access bits, and
// a rename that moves the whole record.

#include "settings/zt_reg_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/single_instance.h"
#include "platform/temp_folder.h"

namespace {

using qv::Registry;
using qv::RegistryStore;
using qv::RegResult;
using qv::TZTRegFile;

// Builds the expected key: kFilesKey, a backslash, the parent folder resolved with canonical, then
// the file name. canonical needs the folder to exist and follows links. The tests pass the base
// name without ".ZT", because the key is expected to have no ending.
std::string recordKey(const std::string& base) {
    return std::string(qv::kFilesKey) + "\\" +
           std::filesystem::canonical(std::filesystem::path(base).parent_path()).string() + "/" +
           std::filesystem::path(base).filename().string();
}

TEST(RegFileTest, NoRecordReadsAllAccessAndFlagOneAndCreatesTheKey) {
    TempFolder folder;
    RegistryStore store("");
    TZTRegFile record(store);
    // No record is stored for this database, so reading gives the defaults 15 and 1 and also
    // creates the key.
    record.getFromRegistry(folder / "Data.ZT");
    EXPECT_EQ(record.getFlags(), 15u);
    EXPECT_EQ(record.getFileFlags(), 1u);
    Registry reg(store);
    EXPECT_TRUE(reg.keyExists(recordKey(folder / "Data")));
    // regPath names the key that was just read.
    EXPECT_EQ(record.regPath(), recordKey(folder / "Data"));
}

TEST(RegFileTest, TheDefaultsOfANewRecordAreStoredAsWritten) {
    TempFolder folder;
    RegistryStore store("");
    TZTRegFile record(store);
    // Nothing stored yet: writing the defaults removes values that are not there.
    EXPECT_TRUE(record.flagsToRegistry(folder / "Data.ZT", 15));
    EXPECT_TRUE(record.fileFlagsToRegistry(folder / "Data.ZT", 1));
    // Reading back gives the defaults whether their values are stored or not.
    record.getFromRegistry(folder / "Data.ZT");
    EXPECT_EQ(record.getFlags(), 15u);
    EXPECT_EQ(record.getFileFlags(), 1u);
}

TEST(RegFileTest, AccessLettersAreWrittenInOrderAndReadAnywhere) {
    TempFolder folder;
    RegistryStore store("");
    TZTRegFile record(store);
    const std::string db = folder / "Data.ZT";
    // Access 5 is stored as the letters "RS", written in a fixed order.
    ASSERT_TRUE(record.flagsToRegistry(db, 5));
    Registry reg(store);
    ASSERT_EQ(reg.openKey(record.regPath(), false), RegResult::ok);
    std::string letters;
    ASSERT_EQ(reg.readString("Accesses", &letters), RegResult::ok);
    EXPECT_EQ(letters, "RS");
    // 15 is the default, so writing it removes the value.
    ASSERT_TRUE(record.flagsToRegistry(db, 15));
    EXPECT_FALSE(reg.valueExists("Accesses"));

    // Reading ignores letter order, unknown letters and repeats, so each of these strings reads as
    // 5.
    for (const char* text : {"SR", "xRzS", "sRS"}) {
        ASSERT_EQ(reg.writeString("Accesses", text), RegResult::ok);
        record.getFromRegistry(db);
        EXPECT_EQ(record.getFlags(), 5u) << text;
    }
    // A long string of unknown letters reads as no access at all (0), not as the default.
    ASSERT_EQ(reg.writeString("Accesses", std::string(100000, 'x')), RegResult::ok);
    record.getFromRegistry(db);
    EXPECT_EQ(record.getFlags(), 0u);
    // File flags are stored as an integer. Writing the default, 1, removes the value.
    ASSERT_TRUE(record.fileFlagsToRegistry(db, 3));
    int32_t flags = 0;
    ASSERT_EQ(reg.readInteger("FileFlags", &flags), RegResult::ok);
    EXPECT_EQ(flags, 3);
    ASSERT_TRUE(record.fileFlagsToRegistry(db, 1));
    EXPECT_FALSE(reg.valueExists("FileFlags"));
}

TEST(RegFileTest, KeysConvertColonsAndFollowSymbolicLinks) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // The link is followed, and the ending's case does not matter, so both paths give one key.
    EXPECT_EQ(TZTRegFile::keyOf(folder / "link/Data.ZT"),
              TZTRegFile::keyOf(folder / "real/Data.zt"));
    const std::string key = TZTRegFile::keyOf(folder / "a:b.ZT");
    // A colon in the file name becomes '|'.
    EXPECT_NE(key.find("/a|b"), std::string::npos) << key;
    std::string path = "C:\\data\\x";
    // Backslashes become '/', and the drive colon becomes '|'.
    TZTRegFile::convertFName(&path);
    EXPECT_EQ(path, "C|/data/x");
}

TEST(RegFileTest, RenameMovesValuesAndSubkeys) {
    TempFolder folder;
    RegistryStore store("");
    TZTRegFile record(store);
    const std::string from = folder / "Old.ZT", to = folder / "New.ZT";
    ASSERT_TRUE(record.flagsToRegistry(from, 5));
    ASSERT_TRUE(record.fileFlagsToRegistry(from, 3));
    {
        Registry reg(store);
        // A subkey with a binary value under the record, to check that rename carries subkeys
        // along.
        ASSERT_EQ(reg.openKey(TZTRegFile::keyOf(from) + "\\small_photo", true), RegResult::ok);
        ASSERT_EQ(reg.writeBinary("Layout", std::vector<unsigned char>{1, 2, 3}), RegResult::ok);
    }
    // Afterwards the old key is gone, and values and subkeys live under the new name.
    ASSERT_TRUE(record.rename(from, to));
    Registry reg(store);
    EXPECT_FALSE(reg.keyExists(TZTRegFile::keyOf(from)));
    record.getFromRegistry(to);
    EXPECT_EQ(record.getFlags(), 5u);
    EXPECT_EQ(record.getFileFlags(), 3u);
    ASSERT_EQ(reg.openKey(TZTRegFile::keyOf(to) + "\\small_photo", false), RegResult::ok);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(reg.readBinary("Layout", &bytes), RegResult::ok);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3}));
}

TEST(RegFileTest, BadNamesReadDefaultsWithoutFailing) {
    RegistryStore store("");
    TZTRegFile record(store);
    // An empty name, the root, and a 5000-character name each read the defaults 15 and 1.
    for (const std::string& name : {std::string(), std::string("/"), std::string(5000, 'a')}) {
        record.getFromRegistry(name);
        EXPECT_EQ(record.getFlags(), 15u);
        EXPECT_EQ(record.getFileFlags(), 1u);
    }
}

}  // namespace
