#pragma once
// The printer setup dialog without its window: where a document goes ("PDF file", then each
// printer the service lists), on which of that destination's papers, which way up and in how
// many copies. The form (printer_setup_form.h) shows it; QtPrinterService::setup runs the two.
// No Qt here, so the rules are tested without a window.

#include <functional>
#include <string>
#include <vector>

#include "platform_qt/printers.h"

namespace qv {

class PrinterSetupModel {
  public:
    static constexpr int kMaxCopies = 999;

    // The destinations are read once, when the dialog opens.
    PrinterSetupModel(const PrinterService& printers, const PrintSettings& settings);

    // The program's texts.
    static const char* caption() { return "Printer setup"; }
    static const char* pdfDestination() { return "PDF file"; }

    // Index 0 is the PDF file; a printer named by the settings but no longer installed leaves
    // the PDF file chosen.
    const std::vector<std::string>& destinations() const { return destinations_; }
    int destination() const { return destination_; }
    // Another destination shows its papers and keeps the paper chosen where it has one of the
    // same size, else takes its default.
    void setDestination(int index);

    const std::vector<PaperChoice>& papers() const { return papers_; }
    int paper() const { return paper_; }
    void setPaper(int index);

    PageOrientation orientation() const { return settings_.orientation; }
    void setOrientation(PageOrientation orientation);

    // Copies are a printer's: the PDF file is written once.
    bool copiesEnabled() const { return destination_ > 0; }
    int copies() const { return copiesEnabled() ? settings_.copies : 1; }
    void setCopies(int copies);

    // The settings as edited (what the dialog hands back when accepted).
    PrintSettings settings() const;

    // Anything shown changed.
    std::function<void()> OnChanged;

  private:
    void choosePaper(const PaperSize& wanted);
    void changed() {
        if (OnChanged) OnChanged();
    }

    const PrinterService& printers_;
    PrintSettings settings_;
    std::vector<std::string> destinations_;
    int destination_ = 0;
    std::vector<PaperChoice> papers_;
    int paper_ = 0;
};

}  // namespace qv
