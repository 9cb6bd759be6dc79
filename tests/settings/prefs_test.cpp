// The preferences as stored and the recent documents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recent_documents.h"
#include "platform/temp_folder.h"
#include "settings/zt_prefs.h"
#include "settings/zt_recent_documents.h"

namespace {

// Opens the preferences key without creating it and returns the names of its stored values. The
// expectations inside fail if the key is missing.
std::vector<std::string> valueNames(qv::RegistryStore& store) {
    qv::Registry reg(store);
    std::vector<std::string> names;
    EXPECT_EQ(reg.openKey(qv::kPreferencesKey, false), qv::RegResult::ok);
    EXPECT_EQ(reg.getValueNames(&names), qv::RegResult::ok);
    return names;
}

TEST(ZTPrefsTest, OnlyWhatDiffersFromTheDefaultsIsStored) {
    qv::RegistryStore store("");
    qv::ZTPrefs prefs;
    // The desktop's font until one is chosen.
    EXPECT_EQ(prefs.getFontName(), "");
    EXPECT_EQ(prefs.getFontSize(), 0);
    EXPECT_EQ(prefs.getDefaultPath(), qv::getProgPath());
    // With every value at its default, writing stores no value at all.
    ASSERT_EQ(prefs.write(store), qv::RegResult::ok);
    EXPECT_TRUE(valueNames(store).empty());

    // A single value that differs is stored under its own name only.
    prefs.setLinkColor(0x123456);
    ASSERT_EQ(prefs.write(store), qv::RegResult::ok);
    EXPECT_EQ(valueNames(store), std::vector<std::string>{"LinkColor"});

    prefs.setLinkColor(0x800000);  // back to the default: the value goes
    // Follow defaults to true, as the reset at the end of this test shows, so false is stored.
    prefs.setFollow(false);
    ASSERT_EQ(prefs.write(store), qv::RegResult::ok);
    EXPECT_EQ(valueNames(store), std::vector<std::string>{"Follow"});

    qv::ZTPrefs read;
    read.read(store);
    EXPECT_FALSE(read.getFollow());
    // The pointer constructor takes read's values. copy(nullptr) then brings them back to the
    // defaults, which turns Follow true again.
    qv::ZTPrefs copy(&read);
    EXPECT_FALSE(copy.getFollow());
    copy.copy(nullptr);
    EXPECT_TRUE(copy.getFollow());
}

TEST(ZTPrefsTest, StoredValuesAreReadWithinTheirBounds) {
    // One raw integer per case, with the size, style and link colour expected after reading. Style
    // 5 keeps bold and underline, and 0xFFFF is cut to 0xF. Sizes 0 and 100000 read as 0, while 11
    // is kept. The colour's top byte is dropped.
    struct Case {
        const char* name;
        int32_t value;
        int size;
        uint32_t style;
        qv::ColorWord link;
    } cases[] = {
        {"FontStyle", 5, 0, qv::kFontBold | qv::kFontUnderline, 0x800000},
        {"FontStyle", 0xFFFF, 0, 0xF, 0x800000},
        {"FontSize", 0, 0, 0, 0x800000},
        {"FontSize", 100000, 0, 0, 0x800000},
        {"FontSize", 11, 11, 0, 0x800000},
        {"LinkColor", int32_t(0xFF123456), 0, 0, 0x123456},
    };
    for (const Case& c : cases) {
        qv::RegistryStore store("");
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(qv::kPreferencesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger(c.name, c.value), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("Macros", "yes"), qv::RegResult::ok);  // wrong type: ignored
        qv::ZTPrefs prefs;
        prefs.read(store);
        EXPECT_EQ(prefs.getFontSize(), c.size) << c.name << " " << c.value;
        EXPECT_EQ(prefs.getFontStyle(), c.style) << c.name << " " << c.value;
        EXPECT_EQ(prefs.getLinkColor(), c.link) << c.name << " " << c.value;
        // The string written under Macros is ignored, so Macros reads its default, true.
        EXPECT_TRUE(prefs.getMacros());
    }
}

TEST(ZTPrefsTest, TheRefreshItemNamesThePreferencesObject) {
    qv::ZTPrefs prefs;
    ZTRefreshInfo info;
    prefs.fillRefreshInfo(&info);
    ASSERT_EQ(info.count(), 1u);
    EXPECT_EQ(info.getFileID(0), 0xFFFFFFFFu);
    EXPECT_EQ(info.getRecordID(0), 0xFFFFFFFDu);
    EXPECT_EQ(info.getFlags(0), 3u);
    // The item's sub-id leads back to this object through find.
    EXPECT_EQ(qv::ZTPrefs::find(info.getSubID(0)), &prefs);
    const uint32_t id = prefs.getID();
    {
        qv::ZTPrefs other;
        // Each instance gets an id of its own.
        EXPECT_NE(other.getID(), id);
    }
    EXPECT_EQ(qv::ZTPrefs::find(id + 1), nullptr);  // gone, and never reused
}

TEST(RecentDocumentsTest, LocalFilesNewestFirstAndNothingWithoutAList) {
    TempFolder folder;
    // The folder's / operator gives the path of a file inside it.
    const std::string list = folder / "recently-used.xbel";
    writeBytes(list,
               "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
               "<bookmark href=\"file:///data/a.txt\" added=\"2024-01-01T00:00:00Z\" "
               "modified=\"2024-01-01T00:00:00Z\" visited=\"2024-01-01T00:00:00Z\"/>\n"
               "<bookmark href=\"https://example.org/\" added=\"2024-01-04T00:00:00Z\" "
               "modified=\"2024-01-04T00:00:00Z\" visited=\"2024-01-04T00:00:00Z\"/>\n"
               "<bookmark href=\"file:///data/my%20c.ZT\" added=\"2024-01-03T00:00:00Z\" "
               "modified=\"2024-01-03T00:00:00Z\" visited=\"2024-01-03T00:00:00Z\"/>\n"
               "<bookmark href=\"file:///data/b.odt\" added=\"2024-01-02T00:00:00Z\" "
               "modified=\"2024-01-02T00:00:00Z\" visited=\"2024-01-02T00:00:00Z\"/>\n"
               "</xbel>\n");
    qv::TZTRecentDocuments recent(list);
    std::vector<std::string> paths;
    std::string path;
    // Reads from index 0 until the first index that returns false.
    for (int i = 0; recent.getRecentDocumentPath(i, &path); ++i) paths.push_back(path);
    // Newest first by the added times. The https entry is left out, and %20 is decoded to a space.
    EXPECT_EQ(paths, (std::vector<std::string>{"/data/my c.ZT", "/data/b.odt", "/data/a.txt"}));
    EXPECT_EQ(recent.getCount(), 3);
    // Index 7 is past the three entries, and path comes back empty.
    recent.scanDir(7, &path);
    EXPECT_EQ(path, "");

    // An empty list path and a missing list file both give no entries.
    qv::TZTRecentDocuments none("");
    EXPECT_FALSE(none.getRecentDocumentPath(0, &path));
    qv::TZTRecentDocuments missing(folder / "nothing.xbel");
    EXPECT_FALSE(missing.getRecentDocumentPath(0, &path));
}

}  // namespace
