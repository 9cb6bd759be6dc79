/*
 * Keeps the state of the printer setup dialog: the destinations (the PDF entry first, then the
 * service's printers), the papers of the chosen one and the settings being edited. The constructor
 * and setDestination both reload the papers and then run choosePaper, which keeps the current size
 * where the new list has it. Each setter that takes effect calls changed(), so a listening form
 * redraws. settings() rebuilds the printer name and the copy count from the chosen destination.
 */
#include "platform_qt/printer_setup.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Papers whose sizes differ by less than a millimetre are the same paper named twice.
bool sameSize(const PaperSize& a, const PaperSize& b) {
    // For example 215.9 x 279.4 against 216 x 279 counts as one paper, while 210 x 297 matches
    // neither.
    return std::abs(a.width - b.width) < 1 && std::abs(a.height - b.height) < 1;
}

}  // namespace

PrinterSetupModel::PrinterSetupModel(const PrinterService& printers, const PrintSettings& settings)
    : printers_(printers), settings_(settings) {
    destinations_.push_back(pdfDestination());
    for (const std::string& name : printers.printers()) destinations_.push_back(name);
    if (settings_.copies < 1) settings_.copies = 1;
    // The search starts after the PDF entry, so a printer whose name equals that label is still
    // found among the printers.
    const auto named = std::find(destinations_.begin() + 1, destinations_.end(), settings.printer);
    destination_ = settings.printer.empty() || named == destinations_.end()
                       ? 0
                       : int(named - destinations_.begin());
    papers_ = printers_.papers(destination_ == 0 ? std::string() : destinations_[destination_]);
    choosePaper(settings_.paper);
}

void PrinterSetupModel::choosePaper(const PaperSize& wanted) {
    if (papers_.empty()) papers_ = standardPapers();
    paper_ = -1;
    // Order of choice: a paper of the wanted size, else the list's marked default, else the first
    // one.
    for (std::size_t i = 0; i < papers_.size() && paper_ < 0; ++i)
        if (sameSize(papers_[i].size, wanted)) paper_ = int(i);
    for (std::size_t i = 0; i < papers_.size() && paper_ < 0; ++i)
        if (papers_[i].isDefault) paper_ = int(i);
    if (paper_ < 0) paper_ = 0;
    settings_.paper = papers_[size_t(paper_)].size;
}

void PrinterSetupModel::setDestination(int index) {
    if (index < 0 || index >= int(destinations_.size()) || index == destination_) return;
    destination_ = index;
    papers_ = printers_.papers(index == 0 ? std::string() : destinations_[size_t(index)]);
    choosePaper(settings_.paper);
    changed();
}

void PrinterSetupModel::setPaper(int index) {
    if (index < 0 || index >= int(papers_.size())) return;
    paper_ = index;
    settings_.paper = papers_[size_t(index)].size;
    changed();
}

void PrinterSetupModel::setOrientation(PageOrientation orientation) {
    settings_.orientation = orientation;
    changed();
}

void PrinterSetupModel::setCopies(int copies) {
    if (!copiesEnabled()) return;
    settings_.copies = std::clamp(copies, 1, kMaxCopies);
    changed();
}

PrintSettings PrinterSetupModel::settings() const {
    PrintSettings out = settings_;
    out.printer = destination_ == 0 ? std::string() : destinations_[size_t(destination_)];
    // copies() reports 1 for the PDF file, while settings_.copies keeps the printer's count for a
    // later switch back.
    out.copies = copies();
    return out;
}

}  // namespace qv
