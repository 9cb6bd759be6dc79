#pragma once
// QtPrinterService: printing on Qt Print Support. A named printer prints through QPrinter; with
// no printer named (the usual case where none is installed) the document is a PDF file written
// by QPdfWriter to a temporary name beside its target and renamed over it at the end, so that a
// reader never meets half a file and a cancel or a failure leaves nothing.

#include <map>
#include <mutex>
#include <string>

#include "platform_qt/print_session.h"
#include "platform_qt/printers.h"

namespace qv {

class QtPrinterService : public PrinterService {
  public:
    // The resolution of PDF output, in pixels per inch.
    static constexpr int kPdfResolution = 1200;

    QtPrinterService() = default;
    QtPrinterService(const QtPrinterService&) = delete;
    QtPrinterService& operator=(const QtPrinterService&) = delete;

    std::vector<std::string> printers() const override;
    std::string defaultPrinter() const override;
    bool busy(const std::string& printer) const override;
    std::vector<PaperChoice> papers(const std::string& printer) const override;
    // Our own dialog (printer_setup_form.h), on the window that is active.
    bool setup(PrintSettings& settings) override;
    std::unique_ptr<PrintSession> begin(const std::string& title, const PrintSettings& settings,
                                        PrintError* error) override;

  private:
    friend class QtPrintSession;
    // The printers and files that open sessions print to, by key, with their session count;
    // a job's worker begins and ends its session.
    mutable std::mutex lock_;
    std::map<std::string, int> printing_;
};

}  // namespace qv
