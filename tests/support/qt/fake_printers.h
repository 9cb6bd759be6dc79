#pragma once
// FakePrinterService: printers for tests. Each session renders its pages into images (the whole
// sheet, the margins included) and records, per page, the texts and filled rectangles drawn
// and where, so that a layout test asserts on positions instead of comparing pictures.
// Coordinates are the painter's device pixels, as pageRect() gives them (origin inside the
// margins). The painter's state carries over to the next page, as on a real printer.

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform_qt/print_session.h"
#include "platform_qt/printers.h"

namespace qv {

// A text drawn: where its baseline starts, its advance width, and the clip it was drawn under
// (the whole sheet when there was none).
struct FakeDrawnText {
    QString text;
    QPointF at;
    qreal width = 0;
    QRectF clip;
    QFont font;
};

struct FakePrintedPage {
    QImage image;  // the sheet: paperRect() of the session, at its resolution
    std::vector<FakeDrawnText> texts;
    std::vector<QRectF> rects;  // filled rectangles, in drawing order
};

// One document begun on the fake, kept after its session ends.
struct FakePrintJob {
    enum class State { printing, ended, cancelled };
    std::string title;
    PrintSettings settings;
    State state = State::printing;
    QRect pageRect, paperRect;
    int resolution = 0;
    std::deque<FakePrintedPage> pages;  // a page stays where it is while more are added
};

class FakePrinterService : public PrinterService {
  public:
    // What printers() and defaultPrinter() answer; none by default, as on a machine without.
    std::vector<std::string> installed;
    std::string defaultName;
    // The setup dialog's answer: edits the settings and accepts (true); none: cancelled.
    std::function<bool(PrintSettings&)> onSetup;
    int pixelsPerInch = 96;  // the resolution of the pages
    // Every document begun, in order (a job's worker may begin one: read it once it ended).
    std::vector<std::shared_ptr<FakePrintJob>> jobs;
    // A canvas whose document ends fails with this reason (empty: it ends well).
    std::string failEndWith;

    // A printer's papers where it is listed here; the standard ones otherwise.
    std::map<std::string, std::vector<PaperChoice>> paperLists;

    std::vector<std::string> printers() const override { return installed; }
    std::vector<PaperChoice> papers(const std::string& printer) const override {
        const auto listed = paperLists.find(printer);
        return listed != paperLists.end() ? listed->second : PrinterService::papers(printer);
    }
    std::string defaultPrinter() const override { return defaultName; }
    bool busy(const std::string& printer) const override;
    bool setup(PrintSettings& settings) override;
    std::unique_ptr<PrintSession> begin(const std::string& title, const PrintSettings& settings,
                                        PrintError* error) override;

  private:
    friend class FakePrintSession;
    mutable std::mutex lock_;
    std::map<std::string, int> printing_;  // printer (or "file:" path) -> open sessions
};

}  // namespace qv
