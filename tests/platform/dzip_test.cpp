// Zip archives: what dzip writes reads back in the Info-ZIP tools, dunzip extracts with renames,
// progress and stops, and neither a stop nor a fault leaves a temporary or a changed file.
#include "platform/dzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_archives.h"
#include "temp_folder.h"

namespace {

// Sorted, so the comparisons do not depend on directory order.
std::vector<std::string> namesIn(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that deflate, and enough of them for several chunks of extraction.
std::string content(size_t length, char seed) {
    std::string s(length, ' ');
    // A cycle of 23 values from the seed, its phase shifting every 13 bytes: with seed 'a', byte 0
    // is 'a' and byte 1 is 'a'+7, 'h'. It repeats enough to deflate but is not a single repeated
    // byte.
    for (size_t i = 0; i < length; ++i) s[i] = char(seed + (i * 7 + i / 13) % 23);
    return s;
}

// The four files of a database named Notes in the folder, the row table larger than a chunk.
std::vector<std::string> notesFiles(const TempFolder& folder) {
    std::vector<std::string> items;
    const std::pair<const char*, size_t> files[] = {
        {"Notes.IX", 5000}, {"Notes.IX2", 3000}, {"Notes.ZT", 700000}, {"Notes.ZT2", 90000}};
    for (const auto& [name, length] : files) {
        // name[6] is the first letter of the extension, 'I' or 'Z', so the two groups of files
        // differ.
        writeBytes(folder / name, content(length, name[6]));
        items.push_back(folder / name);
    }
    return items;
}

// Runs dzip on one block; any failure must come with a reason.
qv::ZipResult zipInto(const std::string& archive, std::vector<std::string> items,
                      qv::ZipProgress progress = nullptr, void* user = nullptr) {
    qv::DzipBlock block;
    block.archive = archive;
    block.items = std::move(items);
    block.progress = progress;
    block.progressUser = user;
    const qv::ZipResult result = dzip(block);
    EXPECT_TRUE(result != qv::ZipResult::failed || !block.reason.empty());
    return result;
}

// Every percent reported, answering stop at report `stopAt` (0 never).
struct Reports {
    std::vector<int32_t> percents;
    std::vector<std::string> texts;
    size_t stopAt = 0;
    // Returning true asks for a stop: it does so at report stopAt, and never for 0, since the
    // count is at least 1 once a report is recorded.
    static bool callback(const char* text, int32_t percent, void* user) {
        auto* self = static_cast<Reports*>(user);
        self->percents.push_back(percent);
        self->texts.push_back(text);
        return self->percents.size() == self->stopAt;
    }
};

struct Renamer {
    std::string folder;
    std::vector<std::string> seen;
    // Notes.X goes to Other.X in the folder; ".IX" entries are skipped.
    static int32_t callback(qv::UnzipRename* record, void* user) {
        auto* self = static_cast<Renamer*>(user);
        self->seen.push_back(record->name);
        // The extension runs from the first dot, so "Notes.ZT2" gives ".ZT2"; an empty name skips
        // the entry.
        const size_t dot = record->name.find('.');
        const std::string extension = record->name.substr(dot);
        record->name = extension == ".IX" ? "" : self->folder + "Other" + extension;
        return 0;
    }
};

}  // namespace

TEST(Dzip, TheInfoZipToolsReadTheArchiveFlatAndDeflatedInItemOrder) {
    TempFolder folder, sources;
    std::filesystem::create_directory(sources / "deep");
    std::vector<std::string> items = notesFiles(sources);
    // One item moves to a subfolder, yet the listing below still names it Notes.IX2, flat and in
    // item order.
    std::filesystem::rename(items[1], sources / "deep/Notes.IX2");
    items[1] = sources / "deep/Notes.IX2";
    const std::string archive = folder / "Notes.ztz";
    ASSERT_EQ(zipInto(archive, items), qv::ZipResult::ok);

    // runCommand gives the output and the exit code; unzip -Z1 lists one name per line in archive
    // order.
    const auto [listing, listed] = runCommand("unzip -Z1 '" + archive + "'");
    ASSERT_EQ(listed, 0) << listing;
    EXPECT_EQ(listing, "Notes.IX\nNotes.IX2\nNotes.ZT\nNotes.ZT2\n");
    const auto [longListing, longListed] = runCommand("unzip -l '" + archive + "'");
    EXPECT_EQ(longListed, 0);
    EXPECT_NE(longListing.find("700000"), std::string::npos) << longListing;
    const auto [tested, testCode] = runCommand("unzip -t '" + archive + "'");
    EXPECT_EQ(testCode, 0);
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    const auto [info, infoCode] = runCommand("zipinfo '" + archive + "'");
    EXPECT_EQ(infoCode, 0);
    size_t deflated = 0;
    // Counts the " defN " marks in zipinfo's listing, searching again from the character after
    // each match; four means every entry is deflated.
    for (size_t at = info.find(" defN "); at != std::string::npos; at = info.find(" defN ", at + 1))
        ++deflated;
    EXPECT_EQ(deflated, 4u) << info;
    // Only the archive is left: libzip's temporary was renamed.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Notes.ztz"});

    qv::DunzipBlock first;
    // kUnzipName with item 0 only fills in the name of the first entry.
    first.function = qv::kUnzipName;
    first.archive = archive;
    first.item = 0;
    ASSERT_EQ(dunzip(first), qv::ZipResult::ok) << first.reason;
    EXPECT_EQ(first.name, "Notes.IX");
}

TEST(Dzip, AStopOrAFaultKeepsTheOldArchiveAndLeavesNoTemporary) {
    TempFolder folder, sources;
    const std::vector<std::string> items = notesFiles(sources);
    const std::string archive = folder / "Notes.ztz";
    // Old contents that the stop and the failures below must leave as they are.
    writeBytes(archive, "the archive of yesterday");

    Reports stopFirst;
    // A stop at the first report: dzip returns stopped after exactly one report.
    stopFirst.stopAt = 1;
    EXPECT_EQ(zipInto(archive, items, &Reports::callback, &stopFirst), qv::ZipResult::stopped);
    EXPECT_EQ(stopFirst.percents.size(), 1u);
    EXPECT_EQ(readBytes(archive), "the archive of yesterday");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Notes.ztz"});

    qv::DzipBlock missing;
    missing.archive = archive;
    // The second item does not exist: dzip fails, and the reason names it.
    missing.items = {items[0], sources / "Gone.ZT"};
    EXPECT_EQ(dzip(missing), qv::ZipResult::failed);
    EXPECT_NE(missing.reason.find("Gone.ZT"), std::string::npos) << missing.reason;
    EXPECT_EQ(readBytes(archive), "the archive of yesterday");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Notes.ztz"});

    // A folder that cannot be written: libzip's reason.
    qv::DzipBlock nowhere;
    nowhere.archive = folder / "no/such/folder/Notes.ztz";
    nowhere.items = items;
    EXPECT_EQ(dzip(nowhere), qv::ZipResult::failed);
    EXPECT_FALSE(nowhere.reason.empty());

    // Then a whole run replaces it, reporting percents that rise to 100.
    Reports all;
    // A full run reports rising percents that end at 100 and replaces the old archive.
    ASSERT_EQ(zipInto(archive, items, &Reports::callback, &all), qv::ZipResult::ok);
    ASSERT_FALSE(all.percents.empty());
    EXPECT_TRUE(std::is_sorted(all.percents.begin(), all.percents.end()));
    EXPECT_EQ(all.percents.back(), 100);
    EXPECT_EQ(runCommand("unzip -tq '" + archive + "'").second, 0);
}

TEST(Dunzip, ExtractsUnderTheNamesTheRenameCallbackGivesWithRisingPercents) {
    TempFolder folder, target;
    const std::vector<std::string> items = notesFiles(folder);
    const std::string archive = folder / "Notes.ztz";
    ASSERT_EQ(zipInto(archive, items), qv::ZipResult::ok);
    // An existing file that extraction replaces.
    writeBytes(target / "Other.ZT", "an older table");

    Renamer renamer{target.path(), {}};
    Reports reports;
    qv::DunzipBlock block;
    block.archive = archive;
    block.destination = target.path();
    block.rename = &Renamer::callback;
    block.renameUser = &renamer;
    block.progress = &Reports::callback;
    block.progressUser = &reports;
    ASSERT_EQ(dunzip(block), qv::ZipResult::ok) << block.reason;
    // The callback sees every entry in archive order, including the .IX entry it then skips.
    EXPECT_EQ(renamer.seen,
              (std::vector<std::string>{"Notes.IX", "Notes.IX2", "Notes.ZT", "Notes.ZT2"}));
    // No Other.IX, because the empty name skipped that entry.
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"Other.IX2", "Other.ZT", "Other.ZT2"}));
    for (const char* extension : {".IX2", ".ZT", ".ZT2"})
        EXPECT_EQ(readBytes(target / ("Other" + std::string(extension))),
                  readBytes(folder / ("Notes" + std::string(extension))));
    // A report per chunk: the large table gives several; the percents count bytes.
    EXPECT_GT(reports.percents.size(), 4u);
    EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
    EXPECT_EQ(reports.percents.back(), 100);
    // The last report's text is the name of the last entry.
    EXPECT_EQ(reports.texts.back(), "Notes.ZT2");

    // A pattern picks entries, letter case ignored; without a callback names stay.
    TempFolder plain;
    qv::DunzipBlock tables;
    tables.archive = archive;
    // "?" needs exactly one more character, so Notes.ZT2 matches and Notes.ZT does not.
    tables.pattern = "*.zt?";
    tables.destination = plain.path();
    ASSERT_EQ(dunzip(tables), qv::ZipResult::ok) << tables.reason;
    EXPECT_EQ(namesIn(plain), std::vector<std::string>{"Notes.ZT2"});
}

TEST(Dunzip, AStopBetweenChunksOrADamagedEntryLeavesNoPartOfIt) {
    TempFolder folder;
    const std::string big = content(900000, 'a');
    const std::string archive = folder / "Big.ztz";
    writeArchive(archive, {{"Big.ZT", big}}, false);

    // Stops at the first or the second report, both before 100, since the entry spans several
    // chunks.
    for (size_t stopAt : {1, 2}) {
        SCOPED_TRACE("stop at report " + std::to_string(stopAt));
        TempFolder target;
        writeBytes(target / "Big.ZT", "kept");
        Reports reports;
        reports.stopAt = stopAt;
        qv::DunzipBlock block;
        block.archive = archive;
        block.destination = target.path();
        block.progress = &Reports::callback;
        block.progressUser = &reports;
        EXPECT_EQ(dunzip(block), qv::ZipResult::stopped);
        EXPECT_EQ(reports.percents.size(), stopAt);
        EXPECT_LT(reports.percents.back(), 100);
        // The old Big.ZT is untouched, and no partial or temporary file is left beside it.
        EXPECT_EQ(namesIn(target), std::vector<std::string>{"Big.ZT"});
        EXPECT_EQ(readBytes(target / "Big.ZT"), "kept");
    }

    // A byte flipped inside a stored entry's data: only its CRC tells.
    const std::string stored = folder / "Stored.ztz";
    writeArchive(stored, {{"Big.ZT", big}}, true);
    std::string bytes = readBytes(stored);
    // A stored entry keeps the data's bytes as they are, so a 64-byte run from the middle can be
    // found and one bit flipped with 0x20.
    const size_t at = bytes.find(big.substr(500000, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = char(bytes[at] ^ 0x20);
    writeBytes(stored, bytes);
    TempFolder target;
    qv::DunzipBlock block;
    block.archive = stored;
    block.destination = target.path();
    EXPECT_EQ(dunzip(block), qv::ZipResult::failed);
    EXPECT_NE(block.reason.find("CRC"), std::string::npos) << block.reason;
    // The failed entry leaves nothing in the target.
    EXPECT_TRUE(namesIn(target).empty());
}

TEST(Dunzip, RefusesWhatIsNoArchiveAndNamesThatLeaveTheFolder) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string whole;
    {
        writeArchive(folder / "whole.zip", {{"Notes.ZT", content(20000, 'x')}}, false);
        whole = readBytes(folder / "whole.zip");
    }
    const Case cases[] = {
        {"not zip", "plain text, not an archive"},
        {"empty", ""},
        {"truncated", whole.substr(0, whole.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder target;
        writeBytes(folder / "bad.ztz", c.bytes);
        // Both reading a name and extracting fail, each with a reason.
        for (int32_t function : {qv::kUnzipName, qv::kUnzipExtract}) {
            qv::DunzipBlock block;
            block.function = function;
            block.item = 0;
            block.archive = folder / "bad.ztz";
            block.destination = target.path();
            EXPECT_EQ(dunzip(block), qv::ZipResult::failed);
            EXPECT_FALSE(block.reason.empty());
        }
        EXPECT_TRUE(namesIn(target).empty());
    }

    // A parent path, a subfolder and an absolute path: each is refused with a reason that mentions
    // the folder, and nothing is written.
    for (const char* name : {"../Notes.ZT", "sub/Notes.ZT", "/tmp/Notes.ZT"}) {
        SCOPED_TRACE(name);
        TempFolder target;
        writeArchive(folder / "escape.ztz", {{name, "rows"}}, false);
        qv::DunzipBlock block;
        block.archive = folder / "escape.ztz";
        block.destination = target.path();
        EXPECT_EQ(dunzip(block), qv::ZipResult::failed);
        EXPECT_NE(block.reason.find("folder"), std::string::npos) << block.reason;
        EXPECT_TRUE(namesIn(target).empty());
    }
}
