#pragma once
// PrintCanvas: what a print job paints on, without Qt, so that the layouts of the list, the
// records and the labels are plain C++ that a test drives on a recording canvas.
//
// Geometry: device pixels, the origin at the paper's top left corner. pageWidth() and
// pageHeight() are the right and bottom edges of the printable rectangle (the whole sheet for a
// PDF). Text drawn "at (x, y)" has its cell's top left corner there: its baseline lies at
// y + the font's ascent. Texts are UTF-8.
//
// A canvas comes from PrinterService::openCanvas (printers.h), which begins the document on its
// first page; endDoc() or abortDoc() finishes it. A canvas is used by one thread at a time: the
// job's worker paints it from begin to end.

#include <memory>
#include <string>
#include <string_view>

class QPainter;

namespace qv {

// A font as the jobs ask for it; the canvas picks the nearest installed one.
struct PrintFont {
    std::string face;  // UTF-8; empty: the desktop's general font
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool operator==(const PrintFont&) const = default;
};

class PrintCanvas {
  public:
    virtual ~PrintCanvas() = default;

    // ---- geometry ----
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    virtual int ppi() const = 0;  // device pixels per inch

    // ---- font and measures (in the current font) ----
    virtual void setFont(const PrintFont& font) = 0;
    virtual const PrintFont& font() const = 0;
    virtual int textWidth(std::string_view text) = 0;
    // The height of a line of text ("X").
    virtual int textHeight() = 0;

    // ---- painting ----
    virtual void textOut(int x, int y, std::string_view text) = 0;
    // Painting is cut to [left, right) x [top, bottom) until clearClip().
    virtual void setClip(int left, int top, int right, int bottom) = 0;
    virtual void clearClip() = 0;
    // The painter under the canvas, for content that Qt lays out itself (a label's rich text),
    // its origin at the paper's corner; null where there is none (a recording canvas).
    virtual QPainter* painter() { return nullptr; }

    // ---- document ----
    // Ends the page and starts the next; false when the output failed.
    [[nodiscard]] virtual bool newPage() = 0;
    // Ends the document: the printer takes it, or the PDF file appears whole. False, with the
    // reason in error(), when the output failed; nothing half written is left.
    [[nodiscard]] virtual bool endDoc() = 0;
    // Drops the document: nothing is printed or left.
    virtual void abortDoc() = 0;
    // Why the output failed (UTF-8); empty while it has not.
    virtual std::string error() const = 0;
};

}  // namespace qv
