#pragma once
// Printing: the printers there are, their setup dialog, and print sessions (print_session.h)
// that hand out a painter page by page. QtPrinterService (qt_printers.h) stands on Qt Print
// Support and writes a PDF file where no printer is chosen; the tests' FakePrinterService
// (tests/support/qt) renders each page to an image and records what was drawn. This header holds
// no Qt, so that the models under the windows can ask for printers. User-interface thread only,
// but for begin() and openCanvas(), which a print job's worker may call.

#include <memory>
#include <string>
#include <vector>

namespace qv {

class PrintCanvas;
class PrintSession;

enum class PageOrientation { portrait, landscape };

// Millimetres. The paper is given upright: the orientation turns it.
struct PaperSize {
    double width = 210;  // A4
    double height = 297;
};
struct PageMargins {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The paper of a PDF: A4, or Letter where the locale measures in inches.
PaperSize defaultPdfPaper();

// A paper a destination takes, by its name.
struct PaperChoice {
    std::string name;
    PaperSize size;
    bool isDefault = false;  // the destination's own choice
};
// The papers of the PDF file: the usual ones, the default one marked.
std::vector<PaperChoice> standardPapers();

// Where and how a document prints. The setup dialog edits it; a session begins with it.
struct PrintSettings {
    std::string printer;  // one of printers(); empty: the PDF file below
    std::string file;     // the PDF written when no printer is named
    PaperSize paper;
    PageMargins margins;  // the edges the page leaves blank
    PageOrientation orientation = PageOrientation::portrait;
    int copies = 1;  // a printer's; a PDF file is written once
};

enum class PrintError {
    none,
    busy,            // a session of this program is printing to the same printer or file
    unknownPrinter,  // the named printer is not installed
    noOutput,        // neither a printer nor a file named
    badPage,         // the margins leave no room on the paper
    cannotWrite,     // the output could not be made or written
};

class PrinterService {
  public:
    virtual ~PrinterService() = default;

    // The installed printers' names, and the default one (empty when none is installed).
    virtual std::vector<std::string> printers() const = 0;
    virtual std::string defaultPrinter() const = 0;
    // A session of this program is printing to it (empty: the default printer).
    virtual bool busy(const std::string& printer) const = 0;
    // The papers a printer takes (empty: the PDF file), its default one marked; the standard
    // papers where the printer names none.
    virtual std::vector<PaperChoice> papers(const std::string& printer) const;
    // The modal printer setup dialog on the settings: printer (or PDF file), paper, orientation,
    // copies. True when accepted (the settings then hold the choice); untouched otherwise.
    virtual bool setup(PrintSettings& settings) = 0;
    // A document titled title, until its session ends. Null with the reason in error when it
    // cannot begin.
    virtual std::unique_ptr<PrintSession> begin(const std::string& title,
                                                const PrintSettings& settings,
                                                PrintError* error) = 0;
    // A document on a canvas (print_canvas.h) over a session begun as begin() does: the
    // painting covers the whole sheet, its origin at the paper's corner, and the margins of the
    // settings only bound the printable rectangle. The canvas must not outlive the service.
    // May be called on a worker thread, which then paints the document from begin to end.
    virtual std::unique_ptr<PrintCanvas> openCanvas(const std::string& title,
                                                    const PrintSettings& settings,
                                                    PrintError* error);
};

}  // namespace qv
