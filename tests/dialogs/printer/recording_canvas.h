#pragma once
// A print canvas that records what is painted where, with metrics a test can count on: every
// character is 6 pixels wide per point of the font's size and a line is 19.4 pixels per point
// (at 10 points, 60 and 194: a line of DejaVu Sans at 1200 dpi). A4 at 1200 dpi unless told.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform_qt/print_canvas.h"

namespace printtest {

struct Painted {
    int page = 0;
    int x = 0, y = 0;
    std::string text;
    qv::PrintFont font;
    bool clipped = false;
    int clipRight = 0;  // the clip's right edge while clipped
};

struct RecordedDocument {
    std::string title;
    std::vector<Painted> texts;
    int pages = 1;
    bool ended = false, aborted = false;
    // The texts of a page, in painting order.
    std::vector<std::string> onPage(int page) const {
        std::vector<std::string> out;
        for (const Painted& p : texts)
            if (p.page == page) out.push_back(p.text);
        return out;
    }
};

class RecordingCanvas : public qv::PrintCanvas {
  public:
    explicit RecordingCanvas(std::shared_ptr<RecordedDocument> doc, int width = 9921,
                             int height = 14031, int ppi = 1200)
        : doc_(std::move(doc)), width_(width), height_(height), ppi_(ppi) {}

    int pageWidth() const override { return width_; }
    int pageHeight() const override { return height_; }
    int ppi() const override { return ppi_; }
    void setFont(const qv::PrintFont& font) override { font_ = font; }
    const qv::PrintFont& font() const override { return font_; }
    int textWidth(std::string_view text) override {
        int chars = 0;
        for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return chars * int(font_.size * 6);
    }
    int textHeight() override { return int(font_.size * 19.4 + 0.5); }
    void textOut(int x, int y, std::string_view text) override {
        doc_->texts.push_back(
            Painted{doc_->pages, x, y, std::string(text), font_, clipped_, clipRight_});
    }
    void setClip(int, int, int right, int) override {
        clipped_ = true;
        clipRight_ = right;
    }
    void clearClip() override { clipped_ = false; }
    bool newPage() override {
        if (failAfterPages > 0 && doc_->pages >= failAfterPages) return false;
        ++doc_->pages;
        if (onNewPage) onNewPage(doc_->pages);
        return true;
    }
    bool endDoc() override {
        if (!failEnd.empty()) {
            doc_->aborted = true;
            return false;
        }
        doc_->ended = true;
        return true;
    }
    void abortDoc() override {
        if (!doc_->ended) doc_->aborted = true;
    }
    std::string error() const override {
        return !failEnd.empty() ? failEnd : failAfterPages > 0 ? "No space left" : "";
    }

    int failAfterPages = 0;                   // newPage fails once the document has that many pages
    std::string failEnd;                      // endDoc fails with this reason
    std::function<void(int page)> onNewPage;  // told each page begun, on the painting thread

  private:
    std::shared_ptr<RecordedDocument> doc_;
    int width_, height_, ppi_;
    qv::PrintFont font_;
    bool clipped_ = false;
    int clipRight_ = 0;
};

}  // namespace printtest
