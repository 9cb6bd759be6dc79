#pragma once
// Where the list and the records go on paper, over a PrintCanvas (platform_qt/print_canvas.h):
// the print jobs (print_jobs.h) hand them each record's texts; the layouts measure, break lines
// and pages, and paint. Texts come as stored (Windows-1252 bytes) and are painted as UTF-8.
//
// Both start 5 mm from the paper's top left corner. A page begins only when something goes on
// it, so a document never ends on a page of titles alone.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform_qt/print_canvas.h"

namespace qv {

// 5 millimetres in inches: the margin of the list and the records.
inline constexpr double kPrintMarginInches = 0.19685039370078738;
// The screen's logical pixels per inch, which the preview's column widths are in.
inline constexpr int kScreenPpi = 96;

// The margin in the canvas's pixels.
int printMargin(const PrintCanvas& canvas);

// One line per record, one column per field, each cut to its width.
class ZTListPrintLayout {
  public:
    struct Params {
        std::vector<int> widths;  // screen pixels, one per column
        PrintFont font;
        bool autoSize = false;           // the columns fill the page, the font follows (4 to 12 pt)
        bool displayNames = true;        // the field names head every page, emphasised
        std::vector<std::string> names;  // the columns' field names
    };

    // Sets the canvas up (font, column widths, line height) and heads the first page.
    void start(PrintCanvas& canvas, Params params);
    // One record's cells, in column order; false when the output failed.
    bool printRow(const std::vector<std::string>& cells);

    // What start worked out, in canvas pixels.
    const std::vector<int>& columnWidths() const { return widths_; }
    const PrintFont& font() const { return params_.font; }
    int lineHeight() const { return lineHeight_; }
    int pages() const { return pages_; }

  private:
    void printTitles();

    PrintCanvas* canvas_ = nullptr;
    Params params_;
    std::vector<int> widths_;
    int left_ = 0, top_ = 0, y_ = 0, lineHeight_ = 1, pages_ = 0, rowsOnPage_ = 0;
};

// Each record as lines of "name : value", the values word-wrapped at the page's edge; a record
// goes whole onto the next page when it does not fit under the last one, and one taller than a
// page goes on at the top of the next. One empty line separates two records on a page.
class ZTRecordsPrintLayout {
  public:
    struct Params {
        PrintFont font;
        bool oneRecordPerPage = false;
    };
    // A record's rows: field name and value.
    using Rows = std::vector<std::pair<std::string, std::string>>;

    void start(PrintCanvas& canvas, Params params);
    // false when the output failed.
    bool printRecord(const Rows& rows);

    int lineHeight() const { return lineHeight_; }
    int pages() const { return pages_; }
    int records() const { return records_; }

  private:
    struct Piece {
        int x = 0;
        std::string text;  // UTF-8
    };
    using Line = std::vector<Piece>;

    // The record broken into lines, measured but not painted.
    std::vector<Line> measure(const Rows& rows);
    int charWidth(unsigned char c);

    PrintCanvas* canvas_ = nullptr;
    Params params_;
    int left_ = 0, top_ = 0, y_ = 0, lineHeight_ = 1, pages_ = 0;
    int records_ = 0, onPage_ = 0;
    std::vector<int> charWidths_;  // by byte, -1 until measured
};

}  // namespace qv
