// What the main window keeps between runs: the keys held at start, the placement group with
// its "Validity", and "LastFiles".

#include "ui/main/main_settings_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/fake_keys.h"

namespace {

// Every held-key case builds its full key path by appending one name from kSeven to this root.
const std::string kRoot = "\\Software\\Quorvane\\6.0\\";
// These are the seven keys that the held-key reset may clear. "Printer\\Labels" is nested, so its
// parent "Printer" is checked on its own further down.
const std::vector<std::string> kSeven = {"Session",     "Bookmarks",       "Settings", "Files",
                                         "Preferences", "Printer\\Labels", "LastFiles"};

// The key is opened with creation allowed before the integer is written. A failing ASSERT inside
// this void helper returns only from the helper, so the calling test goes on.
void writeValue(qv::RegistryStore& store, const std::string& key, const std::string& name,
                int32_t value) {
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey(key, true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger(name, value), qv::RegResult::ok);
}

void writeText(qv::RegistryStore& store, const std::string& key, const std::string& name,
               const std::string& value) {
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey(key, true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeString(name, value), qv::RegResult::ok);
}

// This collects which of the seven keys still exist, so each case can compare the whole survivor
// set in one expectation.
std::set<std::string> remaining(qv::RegistryStore& store) {
    std::set<std::string> left;
    qv::Registry reg(store);
    for (const std::string& key : kSeven)
        if (reg.keyExists(kRoot + key)) left.insert(key);
    return left;
}

// The expected sets encode the rule. Ctrl alone drops only "Session", Alt alone drops every key
// but "Session", and both together drop all seven.
TEST(HeldKeysTest, CtrlClearsTheSessionAndAltEveryOtherStoredSetting) {
    struct Case {
        bool ctrl, alt;
        std::set<std::string> left;
    } cases[] = {
        {false, false, {kSeven.begin(), kSeven.end()}},
        {true,
         false,
         {"Bookmarks", "Settings", "Files", "Preferences", "Printer\\Labels", "LastFiles"}},
        {false, true, {"Session"}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store, so deletions from an earlier case cannot make a later one
        // pass.
        qv::RegistryStore store("");
        for (const std::string& key : kSeven) writeValue(store, kRoot + key, "x", 1);
        // "Printer" gets a value of its own so it is a real parent key. Deleting "Printer\\Labels"
        // must leave it in place.
        writeValue(store, kRoot + "Printer", "kept", 1);
        qv::FakeKeyState keys;
        if (c.ctrl) keys.press(qv::key::kControl);
        if (c.alt) keys.press(qv::key::kAlt);
        qv::resetHeldKeySettings(keys, store);
        EXPECT_EQ(remaining(store), c.left) << "ctrl " << c.ctrl << " alt " << c.alt;
        qv::Registry reg(store);
        EXPECT_TRUE(reg.keyExists(kRoot + "Printer"));  // only its "Labels" goes
    }
}

// This fixture writes the placement group into kSettingsKey and reads it back through
// restorePlacement.
class PlacementTest : public testing::Test {
  protected:
    // All six values are rewritten on each call, so a loop that calls store again overwrites the
    // previous case completely.
    void store(int32_t validity, int32_t state, int32_t left, int32_t top, int32_t width,
               int32_t height) {
        writeValue(settings, qv::kSettingsKey, "Validity", validity);
        writeValue(settings, qv::kSettingsKey, "WinState", state);
        writeValue(settings, qv::kSettingsKey, "Left", left);
        writeValue(settings, qv::kSettingsKey, "Top", top);
        writeValue(settings, qv::kSettingsKey, "Width", width);
        writeValue(settings, qv::kSettingsKey, "Height", height);
    }
    // The placement read, and the "Validity" seen while it was applied.
    std::optional<qv::StoredPlacement> restore(int32_t* validityDuring = nullptr) {
        // The callback runs while the placement is being applied. Reading "Validity" at that
        // moment shows what a crash during apply would leave behind.
        return qv::restorePlacement(settings, [&](const qv::StoredPlacement&) {
            qv::Registry reg(settings);
            if (validityDuring && reg.openKey(qv::kSettingsKey, false) == qv::RegResult::ok)
                (void)reg.readInteger("Validity", validityDuring);
        });
    }

    qv::RegistryStore settings{""};
};

// The stored width and height come back as edges: right is 100 + 900 = 1000 and bottom is 80 + 600
// = 680.
TEST_F(PlacementTest, AValidGroupComesBackExactlyAndIsInvalidWhileItIsApplied) {
    store(1, 0, 100, 80, 900, 600);
    writeValue(settings, qv::kSettingsKey, "Splitter1", 250);
    writeText(settings, qv::kSettingsKey, "CurrentDir", "/home/x");
    int32_t during = -1;
    std::optional<qv::StoredPlacement> p = restore(&during);
    ASSERT_TRUE(p);
    // Inside the callback "Validity" has already been set to 0, and the read after the call shows
    // it back at 1.
    EXPECT_EQ(during, 0);
    EXPECT_EQ(p->state, qv::WinState::normal);
    EXPECT_EQ(p->rect, (qv::RzRect{100, 80, 1000, 680}));
    EXPECT_EQ(p->splitters[0], 250);
    // "Splitter2" was never written, so its slot stays empty instead of taking a default number.
    EXPECT_FALSE(p->splitters[1]);
    EXPECT_EQ(p->currentDir, "/home/x");
    qv::Registry reg(settings);
    ASSERT_EQ(reg.openKey(qv::kSettingsKey, false), qv::RegResult::ok);
    int32_t validity = 0;
    ASSERT_EQ(reg.readInteger("Validity", &validity), qv::RegResult::ok);
    EXPECT_EQ(validity, 1);
}

// A missing group and a group with "Validity" 0 both give nothing. Only the second case had a key
// to delete.
TEST_F(PlacementTest, AnInvalidGroupIsDeletedAndAMissingOneGivesNothing) {
    EXPECT_FALSE(restore());
    store(0, 0, 100, 80, 900, 600);
    EXPECT_FALSE(restore());
    qv::Registry reg(settings);
    EXPECT_FALSE(reg.keyExists(qv::kSettingsKey));
}

// State 2 means maximised and skips the rectangle. State 1 opens normal with its rectangle, and
// unknown values such as 7 or -1 are treated as normal too.
TEST_F(PlacementTest, OnlyANormalWindowReadsItsRectangleAndAMinimisedOneOpensNormal) {
    struct Case {
        int32_t state;
        qv::WinState expected;
        bool rect;
    } cases[] = {{2, qv::WinState::maximized, false},
                 {1, qv::WinState::normal, true},
                 {7, qv::WinState::normal, true},
                 {-1, qv::WinState::normal, true}};
    for (const Case& c : cases) {
        store(1, c.state, 10, 10, 500, 400);
        std::optional<qv::StoredPlacement> p = restore();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->state, c.expected) << c.state;
        EXPECT_EQ(bool(p->rect), c.rect) << c.state;
    }
}

// A bad field only drops the rectangle; the placement itself is still returned.
TEST_F(PlacementTest, ValuesOfTheWrongTypeOrPastTheEndsOfNumbersAreLeftOut) {
    store(1, 0, 100, 80, 900, 600);
    // "Left" is rewritten as text, so the integer read fails and the rectangle is left out.
    writeText(settings, qv::kSettingsKey, "Left", "100");
    std::optional<qv::StoredPlacement> p = restore();
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->rect);
    // INT32_MAX - 5 + 900 cannot be held in an int32, so the right edge cannot be formed.
    store(1, 0, INT32_MAX - 5, 80, 900, 600);  // right edge past 32 bits
    p = restore();
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->rect);
}

// The checks use a single screen of 1024 by 768, and every rejected rectangle falls back to
// defaultPlacement for that size.
TEST(PlacementBoundsTest, RectanglesThatCannotBeShownGiveTheDefaults) {
    const std::vector<qv::RzRect> screens = {{0, 0, 1024, 768}};
    const qv::RzRect defaults{51, 38, 51 + 922, 38 + 691};
    EXPECT_EQ(qv::defaultPlacement(1024, 768), defaults);
    struct Case {
        qv::RzRect stored;
        qv::RzRect expected;
    } cases[] = {
        {{100, 80, 1000, 680}, {100, 80, 1000, 680}},
        {{100, 80, 95, 680}, defaults},                      // width -5
        {{100, 80, 199, 680}, defaults},                     // narrower than 100
        {{100, 80, 1000, 179}, defaults},                    // lower than 100
        {{3000, 80, 3900, 680}, defaults},                   // off the screen
        {{-2000, -2000, -1100, -1400}, defaults},            // off the screen
        {{100, 80, 1000000100, 680}, {100, 80, 1124, 680}},  // cut to the desktop
    };
    // In the last case the width of 1000000000 is cut to the desktop's 1024, keeping left at 100,
    // so right becomes 1124.
    for (const Case& c : cases)
        EXPECT_EQ(qv::boundedPlacement(c.stored, screens), c.expected) << c.stored.left;
    // A second screen to the right counts.
    EXPECT_EQ(
        qv::boundedPlacement({1100, 80, 1600, 680}, {{0, 0, 1024, 768}, {1024, 0, 2048, 768}}),
        (qv::RzRect{1100, 80, 1600, 680}));
}

// The rectangle is stored as position and size: width 1000 - 100 = 900 and height 680 - 80 = 600.
// Maximised is written as 2.
TEST(PlacementStoreTest, TheGroupIsWrittenWholeAndReadsBack) {
    qv::RegistryStore settings("");
    qv::PlacementToStore placement;
    placement.state = qv::WinState::maximized;
    placement.rect = {100, 80, 1000, 680};
    placement.splitters = {250, 300, 120, 130};
    placement.currentDir = "/data";
    ASSERT_EQ(qv::storePlacement(settings, placement), qv::RegResult::ok);
    qv::Registry reg(settings);
    ASSERT_EQ(reg.openKey(qv::kSettingsKey, false), qv::RegResult::ok);
    // Only the first and last of the four splitters are checked; they stand for the run
    // Splitter1..Splitter4.
    for (auto [name, value] : std::vector<std::pair<const char*, int32_t>>{{"Validity", 1},
                                                                           {"WinState", 2},
                                                                           {"Left", 100},
                                                                           {"Top", 80},
                                                                           {"Width", 900},
                                                                           {"Height", 600},
                                                                           {"Splitter1", 250},
                                                                           {"Splitter4", 130}}) {
        int32_t read = -1;
        ASSERT_EQ(reg.readInteger(name, &read), qv::RegResult::ok) << name;
        EXPECT_EQ(read, value) << name;
    }
    std::string folder;
    ASSERT_EQ(reg.readString("CurrentDir", &folder), qv::RegResult::ok);
    EXPECT_EQ(folder, "/data");
}

// "Validity" is written as 0 before the other values. A failure part way through therefore leaves
// a group that the next restore rejects.
TEST(PlacementStoreTest, AGroupThatDoesNotLandLeavesTheOldValuesUnused) {
    qv::RegistryStore settings("");
    qv::PlacementToStore placement;
    placement.rect = {100, 80, 1000, 680};
    ASSERT_EQ(qv::storePlacement(settings, placement), qv::RegResult::ok);
    // A value the store refuses fails the group; "Validity" 0 went first, on its own.
    placement.rect = {0, 0, 500, 400};
    // This string is one byte over kMaxRegValueBytes, which makes the store refuse it with
    // tooLong.
    placement.currentDir = std::string(qv::kMaxRegValueBytes + 1, 'x');
    EXPECT_EQ(qv::storePlacement(settings, placement), qv::RegResult::tooLong);
    {
        qv::Registry reg(settings);
        ASSERT_EQ(reg.openKey(qv::kSettingsKey, false), qv::RegResult::ok);
        int32_t validity = -1, left = -1;
        ASSERT_EQ(reg.readInteger("Validity", &validity), qv::RegResult::ok);
        EXPECT_EQ(validity, 0);
        // "Left" still holds 100 from the first store, not the new 0.
        ASSERT_EQ(reg.readInteger("Left", &left), qv::RegResult::ok);
        EXPECT_EQ(left, 100);
    }
    // The next start deletes the group and takes the defaults.
    EXPECT_FALSE(qv::restorePlacement(settings, {}));
    qv::Registry reg(settings);
    EXPECT_FALSE(reg.keyExists(qv::kSettingsKey));
}

// With no LastFiles key at all, readLastFiles gives nothing.
TEST(LastFilesTest, TheRunOfNamesOpensFromTheLastToTheFirstWhichIsSelected) {
    qv::RegistryStore settings("");
    EXPECT_FALSE(qv::readLastFiles(settings));
    // "File2" is skipped, so the run stops after "File1" and "File3" is never read.
    for (const char* name : {"File0", "File1", "File3"})
        writeText(settings, qv::kLastFilesKey, name, std::string("/data/") + name + ".ZT");
    std::optional<qv::LastFiles> files = qv::readLastFiles(settings);
    ASSERT_TRUE(files);
    // The names come back from the last in the run to the first, and "File0" is the selected one.
    EXPECT_EQ(files->names, (std::vector<std::string>{"/data/File1.ZT", "/data/File0.ZT"}));
    EXPECT_EQ(files->selected, "/data/File0.ZT");

    // An empty "File0" still gives a result, with an empty selection.
    writeText(settings, qv::kLastFilesKey, "File0", "");
    files = qv::readLastFiles(settings);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->selected, "");
}

}  // namespace
