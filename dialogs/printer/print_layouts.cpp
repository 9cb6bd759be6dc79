#include "dialogs/printer/print_layouts.h"

#include <algorithm>

#include "platform/ansi_text.h"

namespace qv {

namespace {

// A list cell shows one line of its column: what lies far past any column's width is not
// shaped at all.
constexpr std::size_t kMaxCellBytes = 1024;

constexpr unsigned char kParagraphMark = 0xB6;  // the stored line break

}  // namespace

int printMargin(const PrintCanvas& canvas) {
    return std::max(0, int(canvas.ppi() * kPrintMarginInches));
}

// ---- the list ----

void ZTListPrintLayout::start(PrintCanvas& canvas, Params params) {
    canvas_ = &canvas;
    params_ = std::move(params);
    left_ = top_ = printMargin(canvas);
    canvas.setFont(params_.font);
    long long sum = 0;
    for (int w : params_.widths) sum += std::max(0, w);
    double factor = 1;
    if (params_.autoSize && sum > 0) {
        // From the left margin to the printable right edge.
        factor = double(canvas.pageWidth() - left_) * kScreenPpi / (double(canvas.ppi()) * sum);
        params_.font.size = std::clamp(params_.font.size * factor, 4.0, 12.0);
        canvas.setFont(params_.font);
    }
    widths_.clear();
    for (int w : params_.widths)
        widths_.push_back(int(std::max(0, w) * double(canvas.ppi()) / kScreenPpi * factor));
    lineHeight_ = std::max(1, canvas.textHeight());
    y_ = top_;
    pages_ = 1;
    rowsOnPage_ = 0;
    printTitles();
}

void ZTListPrintLayout::printTitles() {
    if (!params_.displayNames || widths_.empty()) return;
    PrintFont emphasis = params_.font;
    if (!emphasis.bold)
        emphasis.bold = true;
    else
        emphasis.italic = !emphasis.italic;
    canvas_->setFont(emphasis);
    int x = left_;
    for (std::size_t i = 0; i < widths_.size() && x < canvas_->pageWidth(); ++i) {
        const std::string name = i < params_.names.size() ? params_.names[i] : std::string();
        if (!name.empty()) {
            canvas_->setClip(x, y_, std::min(x + widths_[i], canvas_->pageWidth()),
                             y_ + lineHeight_);
            canvas_->textOut(x, y_, ansiToUtf8(std::string_view(name).substr(0, kMaxCellBytes)));
        }
        x += widths_[i];
    }
    canvas_->clearClip();
    canvas_->setFont(params_.font);
    y_ += lineHeight_;
}

bool ZTListPrintLayout::printRow(const std::vector<std::string>& cells) {
    if (canvas_ == nullptr) return false;
    // A page begins only for a row; the first row of a page goes on it whatever its height.
    if (rowsOnPage_ > 0 && y_ + lineHeight_ > canvas_->pageHeight()) {
        if (!canvas_->newPage()) return false;
        ++pages_;
        y_ = top_;
        rowsOnPage_ = 0;
        printTitles();
    }
    int x = left_;
    for (std::size_t i = 0; i < widths_.size() && x < canvas_->pageWidth(); ++i) {
        if (i < cells.size() && !cells[i].empty()) {
            // A column past the page's edge is cut there.
            canvas_->setClip(x, y_, std::min(x + widths_[i], canvas_->pageWidth()),
                             y_ + lineHeight_);
            canvas_->textOut(x, y_,
                             ansiToUtf8(std::string_view(cells[i]).substr(0, kMaxCellBytes)));
        }
        x += widths_[i];
    }
    canvas_->clearClip();
    y_ += lineHeight_;
    ++rowsOnPage_;
    return true;
}

// ---- the records ----

void ZTRecordsPrintLayout::start(PrintCanvas& canvas, Params params) {
    canvas_ = &canvas;
    params_ = std::move(params);
    left_ = top_ = printMargin(canvas);
    canvas.setFont(params_.font);
    lineHeight_ = std::max(1, canvas.textHeight());
    charWidths_.assign(256, -1);
    y_ = top_;
    pages_ = 1;
    records_ = onPage_ = 0;
}

int ZTRecordsPrintLayout::charWidth(unsigned char c) {
    int& w = charWidths_[c];
    if (w < 0)
        w = std::max(0, canvas_->textWidth(
                            ansiToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1))));
    return w;
}

std::vector<ZTRecordsPrintLayout::Line> ZTRecordsPrintLayout::measure(const Rows& rows) {
    const int pageWidth = canvas_->pageWidth();
    // The values start at the widest label's end, but never past the middle of the line: a
    // long field name is cut there rather than leaving no room for its value.
    const int widest = left_ + std::max(1, (pageWidth - left_) / 2);
    int valueX = left_;
    for (const auto& [name, value] : rows)
        valueX = std::max(valueX, left_ + canvas_->textWidth(ansiToUtf8(name + " : ")));
    const bool cutLabels = valueX > widest;
    valueX = std::min(valueX, widest);

    std::vector<Line> lines;
    for (const auto& [name, value] : rows) {
        Line line;
        line.push_back(Piece{left_, ansiToUtf8(name + " : ")});
        int pen = valueX;
        std::string word;
        int wordWidth = 0;
        auto flush = [&] {
            if (word.empty()) return;
            line.push_back(Piece{pen, ansiToUtf8(word)});
            pen += wordWidth;
            word.clear();
            wordWidth = 0;
        };
        auto newLine = [&] {
            lines.push_back(std::move(line));
            line.clear();
            pen = valueX;
        };
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == kParagraphMark || c == '\n') {
                flush();
                newLine();
                continue;
            }
            if (c == '\r') continue;
            if (c == ' ' || c == '\t') {
                word += ' ';
                wordWidth += charWidth(' ');
                flush();
                continue;
            }
            const int w = charWidth(c);
            if (pen + wordWidth + w > pageWidth) {
                // The word moves to the next line; one wider than a line is broken at its
                // last character that fits (at least one a line).
                if (pen > valueX) newLine();
                if (pen + wordWidth + w > pageWidth && !word.empty()) {
                    flush();
                    newLine();
                }
            }
            word += ch;
            wordWidth += w;
        }
        flush();
        newLine();
    }
    if (cutLabels)
        for (Line& line : lines)
            if (!line.empty() && line.front().x == left_) line.front().x = -1;  // cut below
    return lines;
}

bool ZTRecordsPrintLayout::printRecord(const Rows& rows) {
    if (canvas_ == nullptr) return false;
    std::vector<Line> lines = measure(rows);
    const int pageHeight = canvas_->pageHeight();
    if (records_ > 0) {
        // Measured first, drawn once where it goes: whole on the next page when it does not
        // fit under the last record (after their empty line).
        const long long need = (1 + (long long)lines.size()) * lineHeight_;
        if (params_.oneRecordPerPage || (onPage_ > 0 && y_ + need > pageHeight)) {
            if (!canvas_->newPage()) return false;
            ++pages_;
            y_ = top_;
            onPage_ = 0;
        } else {
            y_ += lineHeight_;
        }
    }
    const int labelEnd = left_ + std::max(1, (canvas_->pageWidth() - left_) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A record taller than a page goes on at the top of the next.
        if (i > 0 && y_ + lineHeight_ > pageHeight) {
            if (!canvas_->newPage()) return false;
            ++pages_;
            y_ = top_;
        }
        for (const Piece& piece : lines[i]) {
            if (piece.x < 0) {
                canvas_->setClip(left_, y_, labelEnd, y_ + lineHeight_);
                canvas_->textOut(left_, y_, piece.text);
                canvas_->clearClip();
            } else {
                canvas_->textOut(piece.x, y_, piece.text);
            }
        }
        y_ += lineHeight_;
    }
    ++records_;
    ++onPage_;
    return true;
}

}  // namespace qv
