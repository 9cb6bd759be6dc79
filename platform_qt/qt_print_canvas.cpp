// The print canvas over a print session: Qt fonts measured at the device's resolution, the
// painter moved to the paper's corner.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include "platform_qt/print_canvas.h"
#include "platform_qt/print_session.h"
#include "platform_qt/printers.h"

namespace qv {

namespace {

// Drawing calls do nothing once the document has ended, been aborted or failed, while measuring
// keeps working.
class QtPrintCanvas : public PrintCanvas {
  public:
    // session_ is declared first, so it already holds the session when paper_, page_ and metrics_
    // read from it.
    explicit QtPrintCanvas(std::unique_ptr<PrintSession> session)
        : session_(std::move(session)),
          paper_(session_->paperRect()),
          page_(session_->pageRect()),
          metrics_(QFont(), &session_->device()) {
        // The session's origin is inside its margins: the canvas's is the paper's corner.
        session_->painter().translate(paper_.topLeft());
        setFont(PrintFont{});
    }
    // A canvas dropped before endDoc cancels its document.
    ~QtPrintCanvas() override { abortDoc(); }

    // Sizes run from the paper's corner to the printable area's far edge. For example, a 100-pixel
    // left margin and a 2000-pixel printable width give page_.right() 1999 and paper_.left() -100,
    // so a width of 2100.
    int pageWidth() const override { return page_.right() + 1 - paper_.left(); }
    int pageHeight() const override { return page_.bottom() + 1 - paper_.top(); }
    int ppi() const override { return session_->resolution(); }

    void setFont(const PrintFont& font) override {
        font_ = font;
        // An empty face uses the system's general font, and a size of zero or less uses 10 points.
        QFont qfont = font.face.empty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                        : QFont(QString::fromStdString(font.face));
        qfont.setPointSizeF(font.size > 0 ? font.size : 10);
        qfont.setBold(font.bold);
        qfont.setItalic(font.italic);
        if (active_) session_->painter().setFont(qfont);
        // Metrics built on the device measure in printer pixels, and are kept current even after
        // the document ends.
        metrics_ = QFontMetrics(qfont, &session_->device());
    }
    const PrintFont& font() const override { return font_; }
    int textWidth(std::string_view text) override {
        return metrics_.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    int textHeight() override { return metrics_.height(); }

    void textOut(int x, int y, std::string_view text) override {
        if (!active_) return;
        // y is the top of the line; adding the ascent gives the baseline drawText expects.
        session_->painter().drawText(QPoint(x, y + metrics_.ascent()),
                                     QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    void setClip(int left, int top, int right, int bottom) override {
        // right and bottom lie just outside the clip, so its width is right minus left.
        if (active_) session_->painter().setClipRect(QRect(left, top, right - left, bottom - top));
    }
    void clearClip() override {
        if (active_) session_->painter().setClipping(false);
    }
    QPainter* painter() override { return active_ ? &session_->painter() : nullptr; }

    bool newPage() override {
        if (!active_) return false;
        if (session_->newPage()) return true;
        // A failed page keeps the reason and cancels the document, so later drawing is skipped.
        fail();
        return false;
    }
    bool endDoc() override {
        if (!active_) return false;
        // Cleared before ending, so a failed end is reported and not cancelled afterwards by the
        // destructor.
        active_ = false;
        if (session_->end()) return true;
        error_ = session_->errorString();
        if (error_.empty()) error_ = "the output failed";
        return false;
    }
    void abortDoc() override {
        if (!active_) return;
        active_ = false;
        session_->cancel();
    }
    std::string error() const override { return error_; }

  private:
    void fail() {
        error_ = session_->errorString();
        if (error_.empty()) error_ = "the output failed";
        abortDoc();
    }

    std::unique_ptr<PrintSession> session_;
    QRect paper_, page_;
    QFontMetrics metrics_;
    PrintFont font_;
    bool active_ = true;
    std::string error_;
};

}  // namespace

// Letter size in millimetres for the US measurement system; otherwise PaperSize's own default.
PaperSize defaultPdfPaper() {
    if (QLocale::system().measurementSystem() == QLocale::ImperialUSSystem)
        return PaperSize{215.9, 279.4};
    return PaperSize{};
}

std::vector<PaperChoice> standardPapers() {
    const PaperSize pdf = defaultPdfPaper();
    std::vector<PaperChoice> papers = {{"A4", {210, 297}},
                                       {"A3", {297, 420}},
                                       {"A5", {148, 210}},
                                       {"Letter", {215.9, 279.4}},
                                       {"Legal", {215.9, 355.6}}};
    for (PaperChoice& paper : papers)
        paper.isDefault = paper.size.width == pdf.width && paper.size.height == pdf.height;
    return papers;
}

// The same standard list whichever printer is named.
std::vector<PaperChoice> PrinterService::papers(const std::string&) const {
    return standardPapers();
}

std::unique_ptr<PrintCanvas> PrinterService::openCanvas(const std::string& title,
                                                        const PrintSettings& settings,
                                                        PrintError* error) {
    std::unique_ptr<PrintSession> session = begin(title, settings, error);
    // A failed begin gives no canvas, and begin has set the reason in error.
    if (!session) return nullptr;
    return std::make_unique<QtPrintCanvas>(std::move(session));
}

}  // namespace qv
