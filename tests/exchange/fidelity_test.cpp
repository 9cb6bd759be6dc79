// Files other programs write and read, byte for byte: every value comes through the import and
// the export as the independent readers (dbfread, Python's csv module) see it, or the loss is
// told: a dBASE header that puts the records elsewhere is refused by name, a character the
// destination lacks is counted and named, broken UTF-16 is refused with its line.
#include <gtest/gtest.h>

#include "exchange/ztasciiexport.h"
#include "exchange/ztasciiimport.h"
#include "exchange/ztdbfexport.h"
#include "exchange/ztdbfimport.h"
#include "export_fixture.h"

namespace {

using Stop = ZTClientImport::Stop;

class Fidelity : public ExportTest {
  protected:
    // A file of make_foreign.py's kind.
    std::string make(const std::string& kind, const std::string& extension) {
        const std::string path = dir.file(kind + extension);
        const std::string command =
            kSystemPython + " " + QV_TEST_DATA_DIR + "/make_foreign.py " + kind + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    template <typename Reader>
    Rows preview(const std::string& path, int options, Stop* stop = nullptr) {
        PreviewRows collected;
        Reader reader(&file, path.c_str(), &PreviewRows::callback, &collected);
        reader.setOptions(nullptr, options);
        (void)reader.readSource(true, 0);
        if (stop) *stop = reader.stopReason();
        stopPath = reader.stopPath();
        stopRow = reader.stopRow();
        return collected.done();
    }
    // The import job over the whole source into a new set; the records it wrote (the newest
    // that hold its fields: earlier imports share them).
    template <typename Reader>
    Rows import(const std::string& path, int options, const std::vector<std::string>& names,
                Stop* stop = nullptr) {
        Reader reader(&file, path.c_str(), nullptr, nullptr);
        reader.setOptions(nullptr, options);
        reader.createSets("in", names, 0);
        EXPECT_TRUE(reader.start(nullptr, nullptr));
        reader.waitForEnd();
        if (stop) *stop = reader.stopReason();
        if (reader.getSetID() == 0) return Rows{};
        const Rows rows = written(reader);
        return Rows(rows.end() - std::min<std::ptrdiff_t>(reader.getWritten(), rows.size()),
                    rows.end());
    }
    Rows dbfread(const std::string& path) {
        return splitRows(runLines(kSystemPython + " " + QV_TEST_DATA_DIR +
                                  "/dbf_rows.py dbfread '" + path + "' 1 header"));
    }
    std::string stopPath;
    int64_t stopRow = 0;
};

// A header whose lengths disagree with the descriptors would shift every value (or find no
// record at all): refused with the table named, and nothing written. A terminator left out is
// a form the format allows.
TEST_F(Fidelity, DBaseHeadersThatDisagreeAreRefusedByName) {
    const struct {
        const char* kind;
        Stop stop;
    } cases[] = {
        {"header+1", Stop::kBadHeader},
        {"header-1", Stop::kBadHeader},
        {"reclen", Stop::kBadHeader},
        {"nofields", Stop::kUnreadable},
    };
    for (const auto& c : cases) {
        const std::string path = make(c.kind, ".dbf");
        Stop stop;
        EXPECT_TRUE(preview<ZTDBFImport>(path, ZTClientImport::kDos, &stop).empty()) << c.kind;
        EXPECT_EQ(stop, c.stop) << c.kind;
        EXPECT_EQ(stopPath, path) << c.kind;
        EXPECT_EQ(import <ZTDBFImport>(path, ZTClientImport::kDos, {"Name", "Town", "Born"}, &stop),
                  Rows{})
            << c.kind;
        EXPECT_EQ(stop, c.stop) << c.kind;
    }
    const Rows expected = {
        {"Name", "Town", "Born"}, {"Ann", "Oslo", "31/12/1999"}, {"Zo\xEB", "Gen\xE8ve", ""}};
    Stop stop;
    EXPECT_EQ(preview<ZTDBFImport>(make("noterm", ".dbf"), ZTClientImport::kDos, &stop), expected);
    EXPECT_EQ(stop, Stop::kNone);
}

// The language driver byte says how the text is written: Windows-1252 as it stands, code page
// 850 converted; both read as dbfread reads them, in the preview and in the records written.
TEST_F(Fidelity, DBaseTextInTheCodePageItsHeaderNames) {
    for (const char* kind : {"dbf850", "dbf1252", "dbf57"}) {
        const std::string path = make(kind, ".dbf");
        const Rows rows = preview<ZTDBFImport>(path, ZTClientImport::kDos);
        EXPECT_EQ(rows, dbfread(path)) << kind;
        ASSERT_EQ(rows.size(), 3u) << kind;
        EXPECT_EQ(rows[2], (std::vector<std::string>{"Zo\xEB", "Gen\xE8ve", ""})) << kind;
        EXPECT_EQ(import <ZTDBFImport>(path, ZTClientImport::kDos, rows[0]),
                  Rows(rows.begin() + 1, rows.end()))
            << kind;
    }
}

// '>' links only where a set is named like the column's field; anywhere else it is text.
TEST_F(Fidelity, GreaterThanStaysUnlessItLinks) {
    makeSet("Town", "City", {"Oslo"});
    const uint32_t towns = setID;
    const std::string path = dir.file("scores.txt");
    writeFile(path, "Name\tScore\tTown\r\nAnn\t>5\t>Oslo\r\nBob\t>=10 units\t>Rome\r\n");
    EXPECT_EQ(import <ZTAsciiImport>(path, 0, {"Name", "Score", "Town"}),
              (Rows{{"Ann", ">5", "Oslo"}, {"Bob", ">=10 units", "Rome"}}));
    // The towns are links: Rome was made in the set of towns, and nothing holds ">Rome".
    EXPECT_EQ(recordsOf(towns), (Rows{{"Oslo"}, {"Rome"}}));
}

// A note's line breaks leave in CSV as CR LF inside its quotes, which Python's csv module and
// the import read back as the same breaks; tab-delimited text keeps the break mark.
TEST_F(Fidelity, CsvLineBreaksGoBothWays) {
    const std::string note = "one\xB6two\xB6three";
    const std::vector<uint32_t> ids = makeSet("Notes", "Note\tName", {note + "\tAnn"});
    const std::string csv = dir.file("notes.csv"), tab = dir.file("notes.txt");
    TZTAsciiExport csvWriter(csv.c_str(), true, true);
    ASSERT_TRUE(runExport(&csvWriter, &file, ids, setID, ZTExportFields::kStructureOnly, nullptr)
                    .completed);
    EXPECT_EQ(
        splitRows(runLines(kSystemPython + " " + QV_TEST_DATA_DIR + "/csv_rows.py '" + csv + "'")),
        (Rows{{"Note", "Name"}, {"one\\r\\ntwo\\r\\nthree", "Ann"}}));
    EXPECT_EQ(import <ZTAsciiImport>(csv, ZTClientImport::kComma | ZTClientImport::kFirstRow,
                                     {"Note", "Name"}),
              (Rows{{"Note", "Name"}, {note, "Ann"}}));

    TZTAsciiExport tabWriter(tab.c_str(), false, false);
    ASSERT_TRUE(runExport(&tabWriter, &file, ids, setID, ZTExportFields::kStructureOnly, nullptr)
                    .completed);
    EXPECT_EQ(readFile(tab), "one\xC2\xB6two\xC2\xB6three\tAnn\r\n");
}

// Code page 850 has no euro sign: the value is written with '?', counted with the cut values
// and named; the rest of the table is as dbfread reads it.
TEST_F(Fidelity, DBaseExportNamesWhatCodePage850Lacks) {
    const std::vector<uint32_t> ids = makeSet("Prices", "Price\tItem",
                                              {"\x80"
                                               "100\tTea",
                                               "5\tCaf\xE9", "\x93quoted\x94\t\x9C"});
    const std::string out = dir.file("prices.dbf");
    TZTDBFExport writer(out.c_str());
    const ZTExportResult result =
        runExport(&writer, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.cutValues, 3);
    EXPECT_EQ(result.lossyValues,
              (std::vector<std::pair<std::string, std::string>>{{"Price",
                                                                 "\x80"
                                                                 "100"},
                                                                {"Price", "\x93quoted\x94"},
                                                                {"Item", "\x9C"}}));
    EXPECT_EQ(readFile(out)[29], '\x02');
    EXPECT_EQ(dbfread(out),
              (Rows{{"Price", "Item"}, {"?100", "Tea"}, {"5", "Caf\xE9"}, {"?quoted?", "?"}}));
}

// "Unicode text": UTF-16 with its byte-order mark, either byte order, reads as the UTF-8 file
// of the same values; a character the stored text lacks is refused at its row and column, as
// in UTF-8, and text that is not whole UTF-16 is refused with its line before a row is read.
TEST_F(Fidelity, Utf16TextReadsAsItsUtf8) {
    const Rows expected = {{"Name", "Town"},
                           {"Ann",
                            "\x80"
                            "5"},
                           {"Zo\xEB", "Gen\xE8ve"},
                           {">5", ">=10 units"}};
    for (const char* kind : {"utf8", "utf16le", "utf16be"}) {
        const std::string path = make(kind, ".txt");
        Stop stop;
        EXPECT_EQ(preview<ZTAsciiImport>(path, 0, &stop), expected) << kind;
        EXPECT_EQ(stop, Stop::kNone) << kind;
        EXPECT_EQ(import <ZTAsciiImport>(path, 0, {"Name", "Town"}),
                  Rows(expected.begin() + 1, expected.end()))
            << kind;
    }
    const struct {
        const char* kind;
        int64_t line;
    } broken[] = {{"odd", 5}, {"surrogate", 3}};
    for (const auto& b : broken) {
        const std::string path = make(b.kind, ".txt");
        Stop stop;
        EXPECT_TRUE(preview<ZTAsciiImport>(path, 0, &stop).empty()) << b.kind;
        EXPECT_EQ(stop, Stop::kBadText) << b.kind;
        EXPECT_EQ(stopPath, path) << b.kind;
        EXPECT_EQ(stopRow, b.line) << b.kind;
        EXPECT_EQ(import <ZTAsciiImport>(path, 0, {"Name", "Town"}, &stop), Rows{}) << b.kind;
        EXPECT_EQ(stop, Stop::kBadText) << b.kind;
    }
    // U+4E2D in row 2, column 2.
    const std::string han = dir.file("han.txt");
    writeFile(han, std::string("\xFF\xFE"
                               "a\0\t\0b\0\r\0\n\0c\0\t\0\x2D\x4E",
                               18));
    Stop stop;
    EXPECT_EQ(preview<ZTAsciiImport>(han, ZTClientImport::kFirstRow, &stop), (Rows{{"a", "b"}}));
    EXPECT_EQ(stop, Stop::kNotStorable);
    EXPECT_EQ(stopRow, 2);
}

}  // namespace
