// The list and records layouts on a recording canvas: where each text goes, where pages break.
#include "dialogs/printer/print_layouts.h"

#include <gtest/gtest.h>

#include "tests/dialogs/printer/recording_canvas.h"

namespace {

using namespace qv;
using printtest::Painted;
using printtest::RecordedDocument;
using printtest::RecordingCanvas;

// The document is declared before the canvas because members are built in order, and the canvas is
// given the document; the test reads what was painted from the same shared document afterwards.
struct Paper {
    std::shared_ptr<RecordedDocument> doc = std::make_shared<RecordedDocument>();
    RecordingCanvas canvas{doc};
};

// Every one of the `columns` columns gets the same screen width and a title F0, F1 and so on, so
// the expected texts can be named by index.
ZTListPrintLayout::Params listParams(int columns, int width = 120) {
    ZTListPrintLayout::Params params;
    for (int i = 0; i < columns; ++i) {
        params.widths.push_back(width);
        params.names.push_back("F" + std::to_string(i));
    }
    return params;
}

TEST(ListPrintLayoutTest, TitlesThenRowsFiveMillimetresInWithScreenWidthsScaled) {
    Paper paper;
    ZTListPrintLayout list;
    list.start(paper.canvas, listParams(3));
    // The first row also paints the column titles above it, so three bold titles come before the
    // three cells.
    ASSERT_TRUE(list.printRow({"Ann", "Paris", "x"}));
    // 5 mm at 1200 dpi, then 120 screen pixels (1500 printer pixels) a column.
    const std::vector<std::tuple<std::string, int, int, bool>> expected = {
        {"F0", 236, 236, true},   {"F1", 1736, 236, true},     {"F2", 3236, 236, true},
        {"Ann", 236, 430, false}, {"Paris", 1736, 430, false}, {"x", 3236, 430, false}};
    ASSERT_EQ(paper.doc->texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Painted& p = paper.doc->texts[i];
        const auto& [text, x, y, bold] = expected[i];
        EXPECT_EQ(p.text, text);
        EXPECT_EQ(p.x, x) << text;
        EXPECT_EQ(p.y, y) << text;
        EXPECT_EQ(p.font.bold, bold) << text;
        EXPECT_TRUE(p.clipped);
        // Each cell is clipped to its own column: 120 screen pixels × 1200 / 96 gives 1500 printer
        // pixels, so clipping ends at x + 1500.
        EXPECT_EQ(p.clipRight, x + 1500);
    }
}

// The titles plus 70 rows make 71 lines of 194 pixels from the 236 margin, ending at 14010. For
// 10000 rows that is ceil(10000 / 70) = 143 pages, and an exact multiple such as 140 adds no page
// with only titles.
TEST(ListPrintLayoutTest, SeventyRowsAPageAndNoPageOfTitlesAlone) {
    // rows -> pages
    for (const auto& [rows, pages] : std::vector<std::pair<int, int>>{
             {0, 1}, {1, 1}, {70, 1}, {71, 2}, {140, 2}, {141, 3}, {10000, 143}}) {
        Paper paper;
        ZTListPrintLayout list;
        list.start(paper.canvas, listParams(2));
        for (int i = 0; i < rows; ++i) ASSERT_TRUE(list.printRow({std::to_string(i), ""}));
        EXPECT_EQ(paper.doc->pages, pages) << rows;
        EXPECT_EQ(list.pages(), pages) << rows;
        // Only counts above 70 have a second page to check.
        if (rows < 71) continue;
        // Page 2 starts with its titles, then row 70.
        const std::vector<std::string> second = paper.doc->onPage(2);
        ASSERT_GE(second.size(), 3u);
        EXPECT_EQ(second[0], "F0");
        // Index 2 comes after the two titles F0 and F1; it is the zero-based row 70, the first row
        // that did not fit on page 1.
        EXPECT_EQ(second[2], "70");
    }
}

TEST(ListPrintLayoutTest, AutoSizeFitsTheColumnsBetweenTheMarginAndTheEdge) {
    struct Case {
        int columns;
        std::vector<int> widths;
        double size;
    };
    // The size field is not read; the expected size is derived from the widths below.
    for (const Case& c : std::vector<Case>{{2, {120, 120}, 12},
                                           {30, std::vector<int>(30, 120), 4},
                                           {5, {300, 100, 100, 200, 100}, 10 * 1.0},
                                           {2, {0, 0}, 10}}) {
        Paper paper;
        ZTListPrintLayout list;
        ZTListPrintLayout::Params params = listParams(c.columns);
        params.widths = c.widths;
        params.autoSize = true;
        list.start(paper.canvas, params);
        int sum = 0;
        for (int w : list.columnWidths()) sum += w;
        const double widthSum = [&] {
            double s = 0;
            for (int w : c.widths) s += w;
            return s;
        }();
        if (widthSum == 0) {
            // Nothing to scale by: the font stays.
            EXPECT_EQ(list.font().size, 10) << c.columns;
            continue;
        }
        // The printable width from the margin to the A4 edge, converted back to screen pixels (×
        // 96 / 1200) and divided by the screen widths, gives the factor. For two columns of 120 it
        // is 9685 × 96 / 288000 ≈ 3.23, so 32.3 is clamped to 12. For thirty columns it is ≈
        // 0.215, so 2.15 is clamped to 4.
        const double factor = (9921.0 - 236) * 96 / (1200 * widthSum);
        EXPECT_DOUBLE_EQ(list.font().size, std::clamp(10 * factor, 4.0, 12.0)) << c.columns;
        // The last column ends inside the page, less than a pixel a column short of its edge.
        EXPECT_LE(236 + sum, 9921) << c.columns;
        // The sum falls short of the edge by fewer pixels than there are columns, so each column
        // loses under one pixel to rounding down.
        EXPECT_GT(236 + sum + c.columns, 9921 - 1) << c.columns;
    }
}

TEST(ListPrintLayoutTest, WithoutAutoSizeAColumnPastTheEdgeIsCut) {
    Paper paper;
    ZTListPrintLayout list;
    list.start(paper.canvas, listParams(8));  // 8 x 1500 from 236: the sixth crosses the edge
    // Columns start at 236 + 1500·i. The seventh starts at 9236 and runs past 9921. The eighth
    // starts at 10736, beyond the edge.
    ASSERT_TRUE(list.printRow({"a", "b", "c", "d", "e", "f", "g", "h"}));
    std::vector<std::string> rows;
    for (const Painted& p : paper.doc->texts) {
        if (p.font.bold) continue;
        rows.push_back(p.text);
        EXPECT_LE(p.clipRight, 9921) << p.text;
    }
    // A column that starts inside the page is painted but cut; one that starts past the edge is
    // dropped.
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    // The last painted text is the seventh cell, since the titles were painted before the row. Its
    // clip stops at the page edge, not at its column's end.
    EXPECT_EQ(paper.doc->texts.back().clipRight, 9921);
}

// Titles are always bold. They are italic only when the font is bold and not italic; a bold italic
// font gives titles that are not italic.
TEST(ListPrintLayoutTest, TitlesEmphasiseWhatTheFontLacksAndCellsPrintAsUtf8) {
    // font bold, italic -> the titles' bold, italic
    for (const auto& [bold, italic, titleItalic] : std::vector<std::tuple<bool, bool, bool>>{
             {false, false, false}, {true, false, true}, {true, true, false}}) {
        Paper paper;
        ZTListPrintLayout list;
        ZTListPrintLayout::Params params = listParams(1);
        params.font.bold = bold;
        params.font.italic = italic;
        list.start(paper.canvas, params);
        // The cell is given as single-byte text. Each byte above 0x7F comes out in its two-byte
        // UTF-8 form, and the list layout keeps it as one text without breaking it into lines.
        ASSERT_TRUE(list.printRow({"l1\xB6l2 Zo\xEB"}));
        ASSERT_EQ(paper.doc->texts.size(), 2u);
        EXPECT_TRUE(paper.doc->texts[0].font.bold);
        EXPECT_EQ(paper.doc->texts[0].font.italic, titleItalic);
        EXPECT_EQ(paper.doc->texts[1].font, params.font);
        EXPECT_EQ(paper.doc->texts[1].text, "l1\xC2\xB6l2 Zo\xC3\xAB");
    }
    // Without names asked, the rows start at the top.
    Paper paper;
    ZTListPrintLayout list;
    ZTListPrintLayout::Params params = listParams(1);
    params.displayNames = false;
    list.start(paper.canvas, params);
    ASSERT_TRUE(list.printRow({"a"}));
    ASSERT_EQ(paper.doc->texts.size(), 1u);
    // With no title line, the first row takes the top margin of 236.
    EXPECT_EQ(paper.doc->texts[0].y, 236);
}

// ---- records ----

struct RecordsPaper : Paper {
    ZTRecordsPrintLayout layout;
    explicit RecordsPaper(bool onePerPage = false) {
        // The layout is started once, at construction, with a default font and the
        // one-record-per-page choice.
        layout.start(canvas, {PrintFont{}, onePerPage});
    }
    // Each line's texts joined, per page: "y|text text".
    std::vector<Painted> at(const std::string& text) const {
        std::vector<Painted> out;
        for (const Painted& p : doc->texts)
            if (p.text == text) out.push_back(p);
        return out;
    }
};

TEST(RecordsPrintLayoutTest, LabelsAtTheMarginValuesAtTheWidestLabelsEnd) {
    RecordsPaper paper;
    ASSERT_TRUE(paper.layout.printRecord({{"Name", "Ann"}, {"Telephone", "12 34"}, {"Town", ""}}));
    // All values of a record share one column at the end of its widest label. With 60 pixels a
    // character, "Telephone : " is 12 × 60 past the margin.
    const int valueX = 236 + 12 * 60;  // "Telephone : "
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"Name : ", 236, 236}, {"Ann", valueX, 236},         {"Telephone : ", 236, 430},
        {"12 ", valueX, 430},  {"34", valueX + 3 * 60, 430}, {"Town : ", 236, 624}};
    ASSERT_EQ(paper.doc->texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [text, x, y] = expected[i];
        EXPECT_EQ(paper.doc->texts[i].text, text);
        EXPECT_EQ(paper.doc->texts[i].x, x) << text;
        EXPECT_EQ(paper.doc->texts[i].y, y) << text;
    }
    // The next record after one empty line; its own labels set its value column.
    ASSERT_TRUE(paper.layout.printRecord({{"Name", "l1\xB6l2"}}));
    // The last line of the first record is at 624. One empty line follows, then the new record,
    // and the 0xB6 byte in the value starts a new line.
    EXPECT_EQ(paper.at("l1").at(0).y, 624 + 2 * 194);
    EXPECT_EQ(paper.at("l2").at(0).y, 624 + 3 * 194);
    // "Name : " is 7 characters, so this record's value column is 236 + 420. It does not keep the
    // wider column of the record before it.
    EXPECT_EQ(paper.at("l2").at(0).x, 236 + 7 * 60);
}

TEST(RecordsPrintLayoutTest, AWordWiderThanTheLineBreaksAtTheEdgeWithoutEmptyLines) {
    RecordsPaper paper;
    const std::string word(300, 'w');
    ASSERT_TRUE(paper.layout.printRecord({{"Name", "short " + word + " end"}}));
    const int valueX = 236 + 7 * 60;
    // The line holds this many characters from the value column to the A4 edge.
    const int perLine = (9921 - valueX) / 60;  // 158
    std::string joined;
    int lastY = 236;
    for (const Painted& p : paper.doc->texts) {
        if (p.text == "Name : ") continue;
        EXPECT_LE(p.x + int(p.text.size()) * 60, 9921) << p.text.size();
        // A break never leaves a blank line: each text is at most one line below the one before
        // it.
        EXPECT_LE(p.y - lastY, 194) << "an empty line before " << p.text.substr(0, 5);
        lastY = p.y;
        joined += p.text;
    }
    // Joining the pieces gives the value back exactly, with nothing lost or repeated at the
    // breaks.
    EXPECT_EQ(joined, "short " + word + " end");
    // "short " on the first line, the word from the second: 158, then 142 with " end".
    ASSERT_EQ(paper.at(word.substr(0, perLine)).size(), 1u);
    // "short " fills the first line alone. The long word then takes all of the second line.
    EXPECT_EQ(paper.at(word.substr(0, perLine))[0].y, 236 + 194);
    // The rest of the word keeps its blank.
    ASSERT_EQ(paper.at(word.substr(0, 300 - perLine) + " ").size(), 1u);
    EXPECT_EQ(paper.at(word.substr(0, 300 - perLine) + " ")[0].y, 236 + 2 * 194);
}

TEST(RecordsPrintLayoutTest, ARecordThatDoesNotFitStartsTheNextPageWhole) {
    RecordsPaper paper;
    // 69 lines fill the first page but for one: 236 + 69 * 194 = 13622, one more ends at 14010.
    ZTRecordsPrintLayout::Rows first;
    // Each pair is one line of the record: a label and its value.
    for (int i = 0; i < 69; ++i) first.push_back({"F", "a" + std::to_string(i)});
    ASSERT_TRUE(paper.layout.printRecord(first));
    // After the empty line, this record would take the lines at 13816 and 14010. The second would
    // end at 14204, past the 14031 page bottom, so the whole record moves to the next page.
    ASSERT_TRUE(paper.layout.printRecord({{"Name", "Bob"}, {"Town", "Lyon"}}));
    EXPECT_EQ(paper.doc->pages, 2);
    ASSERT_EQ(paper.at("Bob").size(), 1u);
    EXPECT_EQ(paper.at("Bob")[0].page, 2);
    EXPECT_EQ(paper.at("Bob")[0].y, 236);
    EXPECT_EQ(paper.at("Lyon")[0].page, 2);
    // A one-line record still fits under the first: it stays on page 1.
    RecordsPaper other;
    ASSERT_TRUE(other.layout.printRecord(first));
    ASSERT_TRUE(other.layout.printRecord({{"Name", "Bob"}}));
    EXPECT_EQ(other.doc->pages, 1);
    // One line at 13816 ends at 14010, still above the 14031 bottom.
    EXPECT_EQ(other.at("Bob")[0].y, 236 + 70 * 194);
}

TEST(RecordsPrintLayoutTest, ARecordTallerThanAPageGoesOnOverThePagesInOrder) {
    RecordsPaper paper;
    ASSERT_TRUE(paper.layout.printRecord({{"Name", "Ann"}}));
    std::string value;
    // Each 0xB6 byte between the parts makes 200 value lines.
    for (int i = 0; i < 200; ++i) value += (i ? "\xB6" : "") + ("line" + std::to_string(i));
    ASSERT_TRUE(paper.layout.printRecord({{"Notes", value}}));
    // Moved to page 2 (it does not fit under Ann), 71 lines a page from there.
    EXPECT_EQ(paper.doc->pages, 4);
    int expected = 0, page = 0, y = 0;
    for (const Painted& p : paper.doc->texts) {
        if (p.text.rfind("line", 0) != 0) continue;
        EXPECT_EQ(p.text, "line" + std::to_string(expected));
        // Each line must be on a later page, or lower on the same page, than the one before it.
        EXPECT_TRUE(p.page > page || p.y > y) << p.text;
        EXPECT_LE(p.y + 194, 14031) << p.text;
        page = p.page;
        y = p.y;
        ++expected;
    }
    EXPECT_EQ(expected, 200);
    EXPECT_EQ(paper.at("line0")[0].page, 2);
    EXPECT_EQ(paper.at("line71")[0].page, 3);
    EXPECT_EQ(paper.at("line71")[0].y, 236);
}

// In one-per-page mode, every record starts at the top margin of a new page.
TEST(RecordsPrintLayoutTest, OneRecordPerPageAndALongFieldNameLeavesRoomForTheValue) {
    RecordsPaper paper(true);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(paper.layout.printRecord({{"Name", "r" + std::to_string(i)}}));
    EXPECT_EQ(paper.doc->pages, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(paper.at("r" + std::to_string(i)).at(0).page, i + 1);
        EXPECT_EQ(paper.at("r" + std::to_string(i)).at(0).y, 236);
    }

    RecordsPaper wide;
    const std::string name(250, 'n');
    ASSERT_TRUE(wide.layout.printRecord({{name, "value"}}));
    ASSERT_EQ(wide.doc->texts.size(), 2u);
    EXPECT_TRUE(wide.doc->texts[0].clipped);
    // A label is clipped at half of the printable width, 236 + 9685 / 2 = 5078. The value starts
    // there, so it keeps the other half.
    const int middle = 236 + (9921 - 236) / 2;
    EXPECT_EQ(wide.doc->texts[0].clipRight, middle);
    EXPECT_EQ(wide.doc->texts[1].text, "value");
    EXPECT_EQ(wide.doc->texts[1].x, middle);
    EXPECT_EQ(wide.doc->texts[1].y, 236);
}

TEST(RecordsPrintLayoutTest, AFailedPageStopsThePrinting) {
    RecordsPaper paper(true);
    // The canvas fails when a third page is begun.
    paper.canvas.failAfterPages = 2;
    EXPECT_TRUE(paper.layout.printRecord({{"Name", "a"}}));
    EXPECT_TRUE(paper.layout.printRecord({{"Name", "b"}}));
    // The third record needs the third page. The failure returns false and nothing of that record
    // is painted.
    EXPECT_FALSE(paper.layout.printRecord({{"Name", "c"}}));
    EXPECT_TRUE(paper.at("c").empty());
}

}  // namespace
