#pragma once
// Print: the wizard TfrmDlgPrinterModel and its component TdlgPrinter, which the main window
// owns. Page 0 chooses the scope (whole set, search result, selection, current record), the
// format (records, list, labels), the destination and the font; page 1 the label format (the
// formats kept under "Printer\Labels", sorted by name, their design form, the units and the
// page size); page 2 the label layout (the fields to insert, the vertical alignment, the
// labels font); page 3 the
// fields of the records and their options; page 4 the columns of the list, their widths in the
// preview, the names line and the auto size. Finished asks for the PDF's name when the
// destination is the PDF file, then starts the job of the format (print_jobs.h).
//
// The choices are kept per database and set in the registry, as a photo of users 2 and 3
// (labels: the format's index, the layout's stream, the vertical alignment), 4 (records) and 5
// (list) under "...\Files\<database>\printer\<set ID>", whose "Validity" says it was
// written whole. Finished writes the chosen format's users and the others as they were read, so
// that printing one format keeps the choices of the other.
//
// Destinations: "PDF file", always there and chosen at each opening, then the printers the
// service lists. A printer chosen in the setup dialog stays chosen while the program runs; one
// gone at Finished says so and falls back to the PDF file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "dialogs/labels/dlg_labels.h"
#include "dialogs/printer/print_jobs.h"
#include "jobs/zt_batch.h"
#include "platform/registry.h"
#include "platform_qt/printers.h"
#include "ztdb/search/ztresult.h"

namespace qv {

namespace printer_line {
inline constexpr size_t kInchSize = 0;
inline constexpr size_t kCmSize = 1;
inline constexpr size_t kDefaultFormat = 2;
inline constexpr size_t kWarning = 3;
inline constexpr size_t kNewFormat = 5;
inline constexpr size_t kDeleteFormat = 6;
inline constexpr size_t kNothingToPrint = 7;
inline constexpr size_t kPrinting = 8;
inline constexpr size_t kPrint = 10;
inline constexpr size_t kNoPrinter = 11;
inline constexpr size_t kBusy = 12;
inline constexpr size_t kNotWritten = 13;  // %s: the document, %s: why
}  // namespace printer_line

// Which view had the focus.
enum ePrinterSource : int { psTree = 0, psList = 1, psRecord = 2 };

// Photo users and types of the kept choices.
namespace printer_photo {
inline constexpr uint32_t kLabelFormatUser = 2, kLabelLayoutUser = 3;
inline constexpr uint32_t kLabelFormatIndex = 20, kLabelLayout = 40, kLabelVertical = 41;
inline constexpr uint32_t kRecordsUser = 4, kListUser = 5;
inline constexpr uint32_t kSetFields = 80, kSkipMultiple = 81, kOnePerPage = 82, kRecFontSize = 83,
                          kRecFontStyle = 84, kRecFontFace = 85, kRecFontPitch = 86, kRecField = 87;
inline constexpr uint32_t kDisplayNames = 100, kAutoSize = 101, kListFontSize = 102,
                          kListFontStyle = 103, kListFontFace = 104, kListFontPitch = 105,
                          kListField = 106, kListWidth = 107;
inline constexpr uint32_t kFaceBytes = 32;  // zero-padded, at most 31 bytes of name
}  // namespace printer_photo

class TdlgPrinter;

// A field of a page's check list.
struct PrintFieldItem {
    uint32_t id = 0;
    std::string name;  // stored text
    bool checked = false;
};

class TfrmDlgPrinterModel : public TDlgFormModel {
  public:
    static constexpr int kPageSelection = 0, kPageLabelFormat = 1, kPageLabelEditor = 2,
                         kPageRecordFormat = 3, kPageListFormat = 4;
    static constexpr int kScopeSet = 0, kScopeSearch = 1, kScopeSelection = 2, kScopeRecord = 3;
    static constexpr int kFormatRecords = 0, kFormatList = 1, kFormatLabels = 2;
    static constexpr int kNewColumnWidth = 120;

    TfrmDlgPrinterModel(TdlgPrinter& owner, const std::string& folder = {});

    int execute(ZTResult* result, ePrinterSource source, DialogForms* forms);
    // Resets the pages on the result; false when there is no destination at all.
    bool reset(ZTResult* result, ePrinterSource source);

    // ---- page 0 ----
    int scope() const { return scope_; }
    bool scopeEnabled(int scope) const { return scopeEnabled_[size_t(scope)]; }
    void setScope(int scope);
    int format() const { return format_; }
    bool formatEnabled(int format) const { return formatEnabled_[size_t(format)]; }
    void setFormat(int format);  // the format buttons' click
    const PrintFont& font() const { return font_; }
    // "&Font...": the chooser on the font; true when one was chosen.
    bool chooseFont();
    void setFont(const PrintFont& font);
    // The destination: empty for the PDF file, else a printer's name.
    const PrintSettings& settings() const;
    std::string destinationName() const;
    // "&Printer setup...": the service's setup dialog; true when accepted.
    bool printerSetup();

    // ---- page 1 ----
    const TZTLabelFormatArray& labelFormats() const { return labelFormats_; }
    // The combo's index, whose format is the current one.
    int labelFormatIndex() const { return labelIndex_; }
    TZTLabelFormat* labelFormat() const { return labelFormats_.at(size_t(labelIndex_)); }
    void setLabelFormatIndex(int index);
    // "&Delete" is for the formats the user made.
    bool labelDeleteEnabled() const;
    // "&Modify...", "&New..." (through the design form) and "&Delete" (asked); true when the
    // list changed.
    bool modifyLabelFormat();
    bool newLabelFormat();
    bool deleteLabelFormat();
    // rgUnit: 0 centimetres, 1 inches.
    void setLabelUnit(int unit);
    // The destination's paper, as rePageFormat shows it in the current format's unit.
    std::string labelPageSizeText() const;
    LabelPaper labelPaper() const;

    // ---- page 2 ----
    const std::vector<PrintFieldItem>& labelFields() const { return labelFields_; }
    bool labelSetFields() const { return labelSetFields_; }
    void setLabelSetFields(bool setFields);  // "&Set fields" / "&All fields"
    const LabelText& labelLayout() const { return labelLayout_; }
    // The editor's content as the user leaves it.
    void setLabelLayout(LabelText layout);
    // rgVertical: 0 top, 1 centre, 2 bottom.
    int labelVertical() const { return labelVertical_; }
    void setLabelVertical(int index);
    const PrintFont& labelsFont() const { return labelsFont_; }
    bool chooseLabelsFont();
    // The token the last compile could not read (shown selected in the editor), and a count
    // that changes at each such fault.
    const CompileError& labelFault() const { return labelFault_; }
    int labelFaults() const { return labelFaults_; }

    // ---- page 3 ----
    const std::vector<PrintFieldItem>& recordFields() const { return recordFields_; }
    void setRecordFieldChecked(int index, bool checked);
    void checkAllRecordFields(bool checked);
    bool recordSetFields() const { return recordSetFields_; }
    void setRecordSetFields(bool setFields);  // "Display s&et fields" / "Display &all fields"
    bool skipMultipleFields() const { return skipMultiple_; }
    void setSkipMultipleFields(bool on);
    bool oneRecordPerPage() const { return onePerPage_; }
    void setOneRecordPerPage(bool on);

    // ---- page 4 ----
    const std::vector<PrintFieldItem>& listFields() const { return listFields_; }
    void setListFieldChecked(int index, bool checked);
    void checkAllListFields(bool checked);
    bool displayFieldNames() const { return displayNames_; }
    void setDisplayFieldNames(bool on);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    // The preview's columns: the checked fields in list order, with their widths.
    const std::vector<uint32_t>& previewFields() const { return previewFields_; }
    const std::vector<int>& previewWidths() const { return previewWidths_; }
    void setPreviewWidth(int column, int width);
    // The records the chosen scope prints, in the order they print: the result, without its
    // search for the whole set, without its marks for the search result.
    void printedResult(ZTResult* out) const;

    const ZTResult& result() const { return result_; }
    ePrinterSource source() const { return source_; }
    // Saves the choices and starts the job; false keeps the wizard open.
    bool doApply();

  private:
    void initPages();
    void fillFields(std::vector<PrintFieldItem>* items, int kind);
    void updateListView();
    void readPhoto();
    void writePhoto();
    std::string photoKey() const;
    bool refuse(int page, size_t why);
    void readLabelFormats();
    // The default format, when the list is empty.
    void addDefaultLabelFormat();
    void writeLabelFormats();
    void insertLabelFormat(std::unique_ptr<TZTLabelFormat> format);
    // The design form on format; true at OK.
    bool designLabelFormat(TZTLabelFormat* format);
    // Page 1 and 2's checks at Finished, and the compiled layout.
    bool labelsReady(TZTLabelUnits* units);

    TdlgPrinter& owner_;
    std::string folder_;
    ZTResult result_;
    ePrinterSource source_ = psList;
    int scope_ = kScopeSet, format_ = kFormatList;
    bool scopeEnabled_[4] = {};
    bool formatEnabled_[3] = {};
    PrintFont font_;
    std::vector<PrintFieldItem> recordFields_, listFields_;
    bool recordSetFields_ = true, skipMultiple_ = false, onePerPage_ = false;
    bool displayNames_ = true, autoSize_ = false;
    std::vector<uint32_t> previewFields_;
    std::vector<int> previewWidths_;
    std::vector<int> photoWidths_;  // the widths read, applied in order once
    // The users of the kept photo that this opening did not change, as read.
    std::vector<unsigned char> keptLabels_, keptRecords_, keptList_;
    bool recordsRead_ = false, listRead_ = false;
    DialogForms* forms_ = nullptr;
    TZTLabelFormatArray labelFormats_;
    int labelIndex_ = 0;
    std::unique_ptr<TZTLabelFormModel> labelForm_;  // made on first use
    std::vector<PrintFieldItem> labelFields_;
    bool labelSetFields_ = true;
    LabelText labelLayout_;
    int labelVertical_ = 0;
    PrintFont labelsFont_;
    CompileError labelFault_;
    int labelFaults_ = 0;
};

class TdlgPrinter {
  public:
    TdlgPrinter(const TZTBatchOwner& owner, DialogService& dialogs, RegistryStore& store,
                PrinterService* printers, const std::string& folder = {});
    ~TdlgPrinter();
    TdlgPrinter(const TdlgPrinter&) = delete;
    TdlgPrinter& operator=(const TdlgPrinter&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    int execute(ZTResult* result, ePrinterSource source);
    bool doApply();
    bool isVisible() const { return form_ && form_->isShown(); }
    TfrmDlgPrinterModel* form() const { return form_.get(); }

    // The main window's handler of the apply (dlgPrinterApply).
    std::function<bool()> OnApply;
    // Told of every job the apply started (tests follow it).
    std::function<void(TPrintJob*)> OnJobStarted;
    // The canvas a job prints on; unset: the printer service's (tests give a recording one).
    std::function<PrintCanvasOpener(const PrintSettings&)> canvasFor;

    const TZTBatchOwner& batchOwner() const { return owner_; }
    DialogService& dialogs() { return dialogs_; }
    RegistryStore& store() { return store_; }
    PrinterService* printers() const { return printers_; }
    // The destination kept for the run (the printer chosen; the PDF file's name is asked each
    // time).
    PrintSettings& settings() { return settings_; }

  private:
    TZTBatchOwner owner_;
    DialogService& dialogs_;
    RegistryStore& store_;
    PrinterService* printers_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    PrintSettings settings_;
    std::unique_ptr<TfrmDlgPrinterModel> form_;
};

}  // namespace qv
