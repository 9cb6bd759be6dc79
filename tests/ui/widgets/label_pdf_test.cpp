// Labels printed to a PDF file through the label rendering, read back with poppler's pdftotext
// and pdfinfo: each label's first word stands at its place on the sheet (within half a point),
// a page begins only when a label goes on it, and the horizontal and vertical alignments hold
// on the page.
#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QRegularExpression>
#include <memory>

#include "dialogs/labels/dlg_labels.h"
#include "support/label_sheets.h"
#include "support/run_command.h"
#include "ui/controls/zt_label_render.h"
#include "xbase/temp_dir.h"

namespace qv {
namespace {

using F = TZTLabelFormat;

// One word as pdftotext reports it: its box in points from the page's top-left corner, the
// zero-based index of the page it is on, and its text.
struct Word {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int page = 0;
    std::string text;
};

// Every word of the file with its box in points, top-left origin.
std::vector<Word> pdfWords(const std::string& path) {
    // The trailing "-" sends pdftotext's XHTML to standard output, so the words are parsed from
    // the returned text and no second file is written.
    const auto [out, code] = runCommand("pdftotext -bbox '" + path + "' -");
    EXPECT_EQ(code, 0) << out;
    std::vector<Word> words;
    // Starts at -1 so that the first "<page " tag makes it 0. A word read before any page tag
    // would keep -1.
    int page = -1;
    static const QRegularExpression pageTag("<page ");
    static const QRegularExpression wordTag(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
        "</word>");
    for (const QString& line : QString::fromStdString(out).split('\n')) {
        if (line.contains(pageTag)) ++page;
        const QRegularExpressionMatch m = wordTag.match(line);
        // Lines without a word tag, such as the header and the page tags, add nothing.
        if (!m.hasMatch()) continue;
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble(), page,
                         m.captured(5).toStdString()});
    }
    return words;
}

// Gives -1 when pdfinfo fails or prints no "Pages:" line, so a broken file cannot pass as a page
// count.
int pdfPages(const std::string& path) {
    const auto [out, code] = runCommand("pdfinfo '" + path + "'");
    const QRegularExpressionMatch m =
        QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromStdString(out));
    return code == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Record values for the renderer. fieldIDAt gives one plus the index of the first entry with the
// same name, so two "Phone" entries both get ID 1 and count as occurrences of one field. An index
// out of range gives 0, and textAt throws on one.
class Values : public LabelRecordValues {
  public:
    std::vector<std::pair<std::string, std::string>> values;  // field name, text
    int indexOfFieldName(const std::string& name) override {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].first == name) return int(i);
        return -1;
    }
    uint32_t fieldIDAt(int i) override {
        if (i < 0 || size_t(i) >= values.size()) return 0;
        return uint32_t(indexOfFieldName(values[size_t(i)].first) + 1);
    }
    std::string textAt(int i) override { return values.at(size_t(i)).second; }
};

// The writer's device units per inch. A place in inches times kDpi is a device coordinate: 0.5 in
// becomes 600 units.
constexpr int kDpi = 1200;

// Prints one label per record on the paper, as the label job lays them out.
void printLabels(const std::string& path, const TZTLabelFormat& format, QPageSize paper,
                 const std::u16string& layout, const std::vector<TAlignment>& alignments,
                 std::vector<Values> records, int vertical = kLabelTop) {
    TZTLabelUnits units;
    // The test stops here, before any file is written, if compileLabel returns true.
    ASSERT_FALSE(compileLabel(labelsheets::layout(layout, alignments), &units));
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(paper);
    // With no margins the device origin is the paper's corner, so the sheet's places in inches
    // need no offset.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kDpi);
    QPainter painter(&writer);
    const QFont font("DejaVu Sans", 10);
    LabelSheetWalk walk(format);
    for (Values& record : records) {
        const LabelPlace place = walk.next();
        // The writer already holds the first page, so newPage is called only when the walk starts
        // another sheet. That is what makes 21 labels one page and 22 labels two.
        if (place.newPage) writer.newPage();
        const QRectF rect(place.leftInches * kDpi, place.topInches * kDpi,
                          format.inches(F::LabelWidth) * kDpi,
                          format.inches(F::LabelHeight) * kDpi);
        // The label's rectangle is as wide and as high as one label on the sheet, which lets the
        // alignment tests measure against the label's edges.
        drawLabel(painter, rect, templateToLabel(units, record), font, vertical);
    }
}

// Records L1 to Ln, each with the single field Name, so each label's text tells its order.
std::vector<Values> named(int n) {
    std::vector<Values> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) records[size_t(i)].values = {{"Name", "L" + std::to_string(i + 1)}};
    return records;
}

class LabelPdfTest : public ::testing::Test {
  protected:
    std::string path(const char* name) { return dir_.path() + "/" + name; }
    // The word of each label (its text "L<n>") and where it stands.
    void expectPlaces(const std::string& file, int count, const std::vector<double>& xs, double top,
                      double pitch) {
        // Words come in reading order. Label n goes in column n % columns and row n / columns.
        // With three columns, n = 4 (L5) is expected at x = xs[1] and y = top + pitch.
        const std::vector<Word> words = pdfWords(file);
        ASSERT_EQ(words.size(), size_t(count));
        for (int n = 0; n < count; ++n) {
            const Word& w = words[size_t(n)];
            EXPECT_EQ(w.text, "L" + std::to_string(n + 1));
            // Laid out on the printer's own device: 10 points high, not a tenth of that.
            EXPECT_GT(w.yMax - w.yMin, 9.0) << w.text;
            // Half a point allows for pdftotext's rounding of the box.
            EXPECT_NEAR(w.xMin, xs[size_t(n) % xs.size()], 0.5) << w.text;
            EXPECT_NEAR(w.yMin, top + pitch * double(n / int(xs.size())), 0.5) << w.text;
        }
    }
    TempDir dir_;
};

// On the A4 sheet, three columns of seven rows fill a page, and the rows are 108 pt (1.5 in)
// apart. The last row's words stand at 43.09 + 6 × 108 = 691.09.
TEST_F(LabelPdfTest, A4TwentyOneUpFillsOnePageAndTheTwentySecondLabelStartsTheNext) {
    const std::string one = path("21.pdf"), two = path("22.pdf");
    printLabels(one, labelsheets::a4Sheet(), QPageSize(QPageSize::A4), u"[<Name>]", {}, named(21));
    EXPECT_EQ(pdfPages(one), 1);
    expectPlaces(one, 21, {20.41, 207.50, 394.58}, 43.09, 108.0);
    printLabels(two, labelsheets::a4Sheet(), QPageSize(QPageSize::A4), u"[<Name>]", {}, named(22));
    EXPECT_EQ(pdfPages(two), 2);
    const std::vector<Word> words = pdfWords(two);
    ASSERT_EQ(words.size(), 22u);
    // Page indexes count from 0, so index 1 is the second page, and its first label takes the
    // sheet's first place.
    EXPECT_EQ(words[21].page, 1);
    EXPECT_NEAR(words[21].xMin, 20.41, 0.5);
    EXPECT_NEAR(words[21].yMin, 43.09, 0.5);
}

TEST_F(LabelPdfTest, LetterThirtyUpAndTheA4SheetInInchesPrintWhereTheyShould) {
    const std::string letter = path("letter.pdf");
    printLabels(letter, labelsheets::letterSheet(), QPageSize(QPageSize::Letter), u"[<Name>]", {},
                named(30));
    EXPECT_EQ(pdfPages(letter), 1);
    // Thirty labels in three columns make ten rows, 72 pt (1 in) apart and starting 36 pt (0.5 in)
    // from the top.
    expectPlaces(letter, 30, {13.68, 211.68, 409.68}, 36.0, 72.0);

    TZTLabelFormat inches = labelsheets::a4Sheet();
    // Unit = 1 is expected to change nothing on paper: the same 21 places as the A4 run above.
    inches.Unit = 1;
    const std::string a4 = path("a4inches.pdf");
    printLabels(a4, inches, QPageSize(QPageSize::A4), u"[<Name>]", {}, named(21));
    expectPlaces(a4, 21, {20.41, 207.50, 394.58}, 43.09, 108.0);
}

TEST_F(LabelPdfTest, AlignmentsHoldOnThePage) {
    const TZTLabelFormat sheet = labelsheets::a4Sheet();
    // Both offsets turn centimetres into points: 6.35 / 2.54 × 72 = 180, so right = 200.41. And
    // 3.81 / 2.54 × 72 = 108, so bottom = 151.09.
    const double left = 20.41, right = left + 6.35 / 2.54 * 72, top = 43.09,
                 bottom = top + 3.81 / 2.54 * 72;
    std::vector<Values> records(1);
    // The bytes between the address parts break it into three lines, so Name and Address make four
    // lines in all.
    records[0].values = {{"Name", "Ann"},
                         {"Address",
                          "1 Main St\xC2\xB6"
                          "Flat 2\xC2\xB6"
                          "Paris"}};

    const std::string rightFile = path("right.pdf");
    printLabels(rightFile, sheet, QPageSize(QPageSize::A4), u"[<Name>]|[<Address>]",
                {taRightJustify, taRightJustify}, records);
    std::vector<Word> words = pdfWords(rightFile);
    // Ann, 1 Main St, Flat 2, Paris: each line ends at the label's right edge.
    ASSERT_EQ(words.size(), 7u);
    for (const char* last : {"Ann", "St", "2", "Paris"}) {
        const auto it =
            std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == last; });
        ASSERT_NE(it, words.end()) << last;
        EXPECT_NEAR(it->xMax, right, 0.5) << last;
    }

    const std::string bottomFile = path("bottom.pdf");
    printLabels(bottomFile, sheet, QPageSize(QPageSize::A4), u"[<Name>]|[<Address>]", {}, records,
                kLabelBottom);
    words = pdfWords(bottomFile);
    ASSERT_EQ(words.back().text, "Paris");
    // A looser tolerance of one point, since a line's bottom is measured from the last word's box.
    EXPECT_NEAR(words.back().yMax, bottom, 1.0);
    const double textHeight = words.back().yMax - words.front().yMin;

    const std::string centreFile = path("centre.pdf");
    printLabels(centreFile, sheet, QPageSize(QPageSize::A4), u"[<Name>]|[<Address>]", {}, records,
                kLabelCenter);
    words = pdfWords(centreFile);
    // The room left in the label's height is split evenly above and below the text. If the text
    // were 48 pt high, free = 60, and the first word would start at 43.09 + 30 = 73.09.
    const double free = (bottom - top) - textHeight;
    EXPECT_NEAR(words.front().yMin, top + free / 2, 1.0);
}

TEST_F(LabelPdfTest, ASecondOccurrencePrintsBetweenItsParenthesesOrNothing) {
    std::vector<Values> records(2);
    // Both entries are named Phone, so they share ID 1. The second record has only the first
    // occurrence.
    records[0].values = {{"Phone", "555 0101"}, {"Phone", "555 0102"}};
    records[1].values = {{"Phone", "555 0101"}};
    const std::string file = path("phones.pdf");
    printLabels(file, labelsheets::a4Sheet(), QPageSize(QPageSize::A4), u"x [<Phone(2),(,)>]", {},
                records);
    std::vector<std::string> texts;
    for (const Word& w : pdfWords(file)) texts.push_back(w.text);
    // The second occurrence prints inside the parentheses given in the layout. For the record
    // without one, only the literal "x" prints, with no parentheses.
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "(555", "0102)", "x"}));
}

}  // namespace
}  // namespace qv
