#pragma once
// Printing: the printers there are, their setup dialog, and print sessions that hand out a
// painter page by page. QtPrinterService (qt_printers.h) stands on Qt Print Support and writes a
// PDF file where no printer is chosen; the tests' FakePrinterService (tests/support/qt) renders
// each page to an image and records what was drawn. Used from the user-interface thread only.

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace qv {

// Where and how a document prints. The setup dialog edits it; a session begins with it.
struct PrintSettings {
    std::string printer;  // one of printers(); empty: the PDF file below
    std::string file;     // the PDF written when no printer is named
    QPageSize pageSize{QPageSize::A4};
    QMarginsF margins;  // millimetres, the edges the page leaves blank
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

enum class PrintError {
    none,
    busy,            // a session of this program is printing to the same printer or file
    unknownPrinter,  // the named printer is not installed
    noOutput,        // neither a printer nor a file named
    badPage,         // the margins leave no room on the paper
    cannotWrite,     // the output could not be made or written
};

// One document being printed. The painter is active from begin to end and keeps its state
// (font, pen, transform) across pages; its origin is the top left corner inside the margins.
// A session destroyed before end() is cancelled. It must not outlive its service.
class PrintSession {
  public:
    virtual ~PrintSession() = default;

    virtual QPainter& painter() = 0;
    // The current page, for font metrics at the page's resolution.
    virtual QPaintDevice& device() = 0;
    // Where painting lands (inside the margins) and the whole sheet, both in the painter's
    // device pixels from its origin: the sheet starts left of and above it.
    virtual QRect pageRect() const = 0;
    virtual QRect paperRect() const = 0;
    virtual int resolution() const = 0;  // device pixels per inch

    // Ends the page and starts the next one.
    [[nodiscard]] virtual bool newPage() = 0;
    // Ends the document: the printer takes it, or the PDF file appears whole. False: the output
    // failed and nothing was left behind.
    [[nodiscard]] virtual bool end() = 0;
    // Drops the document: a printer discards it, and no PDF file (nor a part of one) is left.
    virtual void cancel() = 0;
};

class PrinterService {
  public:
    virtual ~PrinterService() = default;

    // The installed printers' names, and the default one (empty when none is installed).
    virtual std::vector<std::string> printers() const = 0;
    virtual std::string defaultPrinter() const = 0;
    // A session of this program is printing to it (empty: the default printer).
    virtual bool busy(const std::string& printer) const = 0;
    // The modal printer setup dialog on the settings: printer (or PDF file), paper, orientation.
    // True when accepted (the settings then hold the choice); untouched otherwise.
    virtual bool setup(PrintSettings& settings) = 0;
    // A document titled title. Null with the reason in error when it cannot begin.
    virtual std::unique_ptr<PrintSession> begin(const std::string& title,
                                                const PrintSettings& settings,
                                                PrintError* error) = 0;
};

}  // namespace qv
