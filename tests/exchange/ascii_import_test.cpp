// The delimited-text reader: splitting (tab mode, RFC 4180 comma mode, every kind of line end),
// characters (UTF-8, Windows-1252 files, code page 850, what cannot be stored), and the import
// job: rows written through the engine, progress reports and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exchange/ztasciiimport.h"
#include "exchange_fixture.h"

namespace {

class AsciiImport : public ExchangeTest {
  protected:
    // Writes the bytes to a file and reads them in preview mode with a limit of 0; the cases here
    // rely on that returning all their rows. The read's answer is ignored, and the stop reason is
    // copied out only when stop is given.
    Rows preview(const std::string& bytes, int options, ZTClientImport::Stop* stop = nullptr) {
        const std::string path = dir.file("in.txt");
        writeFile(path, bytes);
        PreviewRows collected;
        ZTAsciiImport reader(&file, path.c_str(), &PreviewRows::callback, &collected);
        reader.setOptions(nullptr, options);
        (void)reader.readSource(true, 0);
        if (stop) *stop = reader.stopReason();
        return collected.done();
    }
};

TEST_F(AsciiImport, SplitsRowsAndValues) {
    // Tab mode is options 0 and comma mode is kComma.
    const int tab = 0, comma = ZTClientImport::kComma;
    struct Case {
        const char* name;
        std::string bytes;
        int options;
        Rows rows;
    } cases[] = {
        {"CR LF", "a\tb\r\nc\td", tab, {{"a", "b"}, {"c", "d"}}},
        {"LF", "a\tb\nc\td", tab, {{"a", "b"}, {"c", "d"}}},
        {"CR", "a\tb\rc\td", tab, {{"a", "b"}, {"c", "d"}}},
        {"final break", "a\tb\r\nc\td\r\n", tab, {{"a", "b"}, {"c", "d"}}},
        {"empty value", "a\t\tc\n", tab, {{"a", "", "c"}}},
        {"blank line", "a\n\nb\n", tab, {{"a"}, {""}, {"b"}}},
        {"trailing TAB", "a\t", tab, {{"a", ""}}},
        {"bare fields", "1,2,3\n4,5,6\n", comma, {{"1", "2", "3"}, {"4", "5", "6"}}},
        {"comma in quotes", "\"x, y\",z\r\n", comma, {{"x, y", "z"}}},
        {"doubled quotes", "\"He said \"\"hi\"\"\",2", comma, {{"He said \"hi\"", "2"}}},
        {"break in quotes", "\"l1\r\nl2\",x\n", comma, {{"l1\xB6l2", "x"}}},
        {"LF in quotes", "\"l1\nl2\rl3\"", comma, {{"l1\xB6l2\xB6l3"}}},
        {"empty field", "a,,c", comma, {{"a", "", "c"}}},
        {"text after quote", "\"ab\"c,d", comma, {{"abc", "d"}}},
        {"quote in bare field", "a\"b,c", comma, {{"a\"b", "c"}}},
        {"unclosed quote", "x,\"open, to\nthe end", comma, {{"x", "open, to\xB6the end"}}},
        {"exported", "\"a\",\"b\"\r\n\"\",\"\"\r\n", comma, {{"a", "b"}, {"", ""}}},
        {"TAB in quotes", "\"a\tb\",c", comma, {{"a b", "c"}}},
        {"CR only rows", "a,b\rc,d\r", comma, {{"a", "b"}, {"c", "d"}}},
        {"empty file", "", tab, {}},
        {"empty comma file", "", comma, {}},
    };
    // In quotes, each line break, CR LF counting as one, becomes the byte 0xB6 and a TAB becomes a
    // space. An unclosed quote runs to the end of the file. A final break adds no empty row, but a
    // blank line in the middle does.
    for (const Case& c : cases) EXPECT_EQ(preview(c.bytes, c.options), c.rows) << c.name;
}

TEST_F(AsciiImport, CharacterSets) {
    struct Case {
        const char* name;
        std::string bytes;
        int options;
        std::string stored;
    } cases[] = {
        {"UTF-8", "Zo\xC3\xAB", 0, "Zo\xEB"},
        {"euro", "\xE2\x82\xAC", 0, "\x80"},
        {"byte-order mark", "\xEF\xBB\xBFName", 0, "Name"},
        {"Windows-1252 file", "caf\xE9", 0, "caf\xE9"},
        {"DOS", "\x82\xC4\xB3", ZTClientImport::kDos, "\xE9-\xA6"},
        {"DOS with a mark", "\xEF\xBB\xBF\x82", ZTClientImport::kDos, "\xE9"},
    };
    // Each source is one value. stored shows the conversion: UTF-8 becomes single bytes, a
    // byte-order mark is dropped, Windows-1252 bytes stay as they are, and kDos converts the bytes
    // to the stored form.
    for (const Case& c : cases) {
        const Rows rows = preview(c.bytes, c.options);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0], std::vector<std::string>{c.stored}) << c.name;
    }
    // One byte that is not UTF-8 makes the whole file Windows-1252, also where it looks like
    // UTF-8 earlier on.
    EXPECT_EQ(preview("\xC3\xA9\n\xE9", 0), (Rows{{"\xC3\xA9"}, {"\xE9"}}));
}

TEST_F(AsciiImport, CharacterWindows1252LacksStopsTheRead) {
    const std::string path = dir.file("people.csv");
    writeFile(path, "Name,Town\nAnn,Paris\nBob,\xE4\xB8\xAD\nCy,Nice\n");
    ZTAsciiImport reader(&file, path.c_str(), nullptr, nullptr);
    reader.setOptions(nullptr, ZTClientImport::kComma);
    reader.createSets("people", {"Name", "Town"}, 0);
    ASSERT_TRUE(reader.start(nullptr, nullptr));
    reader.waitForEnd();
    EXPECT_EQ(reader.stopReason(), ZTClientImport::Stop::kNotStorable);
    // Row 3 counts the header as row 1, and column 2 is Town.
    EXPECT_EQ(reader.stopMessage(), "Row 3, column 2 cannot be stored: U+4E2D.");
    // Rows before the bad one stay written, and the row after it is never written.
    EXPECT_EQ(written(reader), (Rows{{"Ann", "Paris"}}));
}

TEST_F(AsciiImport, ImportWritesRecordsOfANewSet) {
    const std::string path = dir.file("people.csv");
    writeFile(path, "Name,Town,Phone,phone!\n\"Zo\xC3\xAB\",\"Gen\xC3\xA8ve\",1,2\nAnn,,,3\n,,,\n");
    ZTAsciiImport reader(&file, path.c_str(), nullptr, nullptr);
    // The Town column is left out; Phone and phone! fold alike and share one field.
    const std::vector<bool> columns{true, false, true, true};
    reader.setOptions(&columns, ZTClientImport::kComma);
    reader.createSets("people.csv", {"Name", "Phone", "phone!"}, 0);
    ASSERT_TRUE(reader.start(nullptr, nullptr));
    reader.waitForEnd();
    EXPECT_EQ(reader.stopReason(), ZTClientImport::Stop::kNone);
    EXPECT_EQ(reader.getHeader(), "Name\tPhone");
    EXPECT_EQ(fieldNames(reader.getSetID()), (std::vector<std::string>{"Name", "Phone"}));
    ZTStr setName;
    ASSERT_TRUE(file.getSetName(reader.getSetID(), &setName));
    EXPECT_STREQ(setName.text, "people.csv");
    // The row of empty values writes nothing.
    EXPECT_EQ(written(reader), (Rows{{"Zo\xEB", "1|2"}, {"Ann", "3"}}));
    // All three data rows are counted, including the empty one, though only two are written.
    EXPECT_EQ(reader.getRecords(), 3);
}

// Counts progress reports and, when asked, stops at a percent.
struct Progress {
    std::atomic<int> reports{0};
    int stopAt = -1;
    // b carries the percent. Reaching stopAt answers kZTAnswerStop, and codes other than progress
    // are answered with 0.
    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t b, void* context) {
        auto* self = static_cast<Progress*>(context);
        if (code != kZTCodeProgress) return 0;
        ++self->reports;
        return int(b) == self->stopAt ? kZTAnswerStop : 0;
    }
};

TEST_F(AsciiImport, ProgressOnlyWhenThePercentChangesAndCancelKeepsRowsBefore) {
    const std::string path = dir.file("many.txt");
    std::string bytes = "N\n";
    for (int i = 0; i < 2000; ++i) bytes += std::to_string(i) + "\n";
    writeFile(path, bytes);
    {
        Progress progress;
        ZTAsciiImport reader(&file, path.c_str(), nullptr, nullptr);
        reader.setOptions(nullptr, 0);
        reader.createSets("many", {"N"}, 0);
        ASSERT_TRUE(reader.start(&Progress::callback, &progress));
        reader.waitForEnd();
        EXPECT_EQ(reader.getWritten(), 2000);
        // With 2000 rows, at most 101 reports (0 to 100) and at least 90 show that reports come
        // once per percent, not once per row.
        EXPECT_LE(progress.reports.load(), 101);
        EXPECT_GE(progress.reports.load(), 90);
    }
    Progress progress;
    // Stopping at 50 % keeps a run of rows from 0 in order with no gaps; the bounds allow some
    // slack around the midpoint.
    progress.stopAt = 50;
    ZTAsciiImport reader(&file, path.c_str(), nullptr, nullptr);
    reader.setOptions(nullptr, 0);
    reader.createSets("many", {"Number"}, 0);
    ASSERT_TRUE(reader.start(&Progress::callback, &progress));
    reader.waitForEnd();
    EXPECT_EQ(reader.stopReason(), ZTClientImport::Stop::kCancelled);
    const Rows rows = written(reader);
    ASSERT_GT(rows.size(), 500u);
    EXPECT_LT(rows.size(), 1500u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(i));
}

// The import holds the lock for its whole run and gives it up only to a writer that waits for
// it: one that asks while the import runs writes before the import ends, and nothing of
// either side is lost.
TEST_F(AsciiImport, AWriterWaitingForTheLockGetsItDuringALongImport) {
    const std::string path = dir.file("long.txt");
    std::string bytes = "N\n";
    for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + "\n";
    writeFile(path, bytes);
    // A second opener of the same database makes its own set, other, with field M, before the
    // import starts.
    ZTFile other(base.c_str());
    ASSERT_EQ(other.open(3, false), 3u);
    uint32_t otherSet = 0;
    {
        ZTSet otherFields(&other, 0);
        otherSet = other.prepareImport("other", "M", &otherFields, true, true, nullptr);
        ASSERT_NE(otherSet, 0u);
    }
    struct Pace {
        std::atomic<bool> writerDone{false};
        std::atomic<bool> started{false};
        std::atomic<int> percentAtWrite{-1};
        std::atomic<int> percent{0};
        static uint32_t callback(uint32_t code, uintptr_t, uintptr_t b, void* context) {
            auto* self = static_cast<Pace*>(context);
            if (code != kZTCodeProgress) return 0;
            self->percent = int(b);
            if (int(b) >= 10) self->started = true;
            // Slowed from 10 % on until the writer is through, so that the import is still
            // running when the writer's turn comes, however fast the machine.
            if (int(b) >= 10 && !self->writerDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        }
    } pace;
    ZTAsciiImport reader(&file, path.c_str(), nullptr, nullptr);
    reader.setOptions(nullptr, 0);
    reader.createSets("long", {"N"}, 0);
    ASSERT_TRUE(reader.start(&Pace::callback, &pace));
    std::thread writer([&] {
        while (!pace.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZTSet otherFields(&other, otherSet);
        ASSERT_TRUE(otherFields.load());
        const bool wrote =
            other.importRecord("written meanwhile", &otherFields, otherSet, 0, nullptr) != 0;
        // The import's percent at the moment of the write shows whether the write landed during
        // the import.
        pace.percentAtWrite = pace.percent.load();
        pace.writerDone = true;
        EXPECT_TRUE(wrote);
    });
    reader.waitForEnd();
    writer.join();
    EXPECT_EQ(reader.stopReason(), ZTClientImport::Stop::kNone);
    // The write happened while the import was running, between 10 and 80 %.
    EXPECT_GE(pace.percentAtWrite.load(), 10);
    EXPECT_LT(pace.percentAtWrite.load(), 80);
    const Rows rows = written(reader);
    // All 3000 rows arrive in order and the other opener's record is kept too, so nothing of
    // either side was lost.
    ASSERT_EQ(rows.size(), 3000u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(i));
    EXPECT_EQ(recordsOf(otherSet), (Rows{{"written meanwhile"}}));
}

TEST_F(AsciiImport, PreviewLimitAndUnreadableSources) {
    const std::string path = dir.file("rows.txt");
    std::string bytes;
    for (int i = 0; i < 50; ++i) bytes += "r" + std::to_string(i) + "\n";
    writeFile(path, bytes);
    PreviewRows collected;
    ZTAsciiImport reader(&file, path.c_str(), &PreviewRows::callback, &collected);
    reader.setOptions(nullptr, 0);
    EXPECT_TRUE(reader.readSource(true, 20));
    // A limit of 20 yields 21 rows.
    EXPECT_EQ(collected.done().size(), 21u);  // the first row and 20 more

    ZTAsciiImport missing(&file, dir.file("gone.txt").c_str(), nullptr, nullptr);
    EXPECT_FALSE(missing.readSource(true, 20));
    // A missing file and a folder both stop as kUnreadable, and stopPath names the missing file.
    EXPECT_EQ(missing.stopReason(), ZTClientImport::Stop::kUnreadable);
    EXPECT_EQ(missing.stopPath(), dir.file("gone.txt"));
    ZTAsciiImport folder(&file, dir.path().c_str(), nullptr, nullptr);
    EXPECT_FALSE(folder.readSource(true, 20));
    EXPECT_EQ(folder.stopReason(), ZTClientImport::Stop::kUnreadable);
}

}  // namespace
