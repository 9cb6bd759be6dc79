#pragma once
// The print jobs: TPrintList (a line per record, a column per field), TPrintRecords (each
// record as lines of field name and value) and TPrintLabels (a label per record on sheets of
// labels). Each walks the records of a result with one scan and one browse pass and paints them
// on a canvas: the list and the records through their layouts (print_layouts.h), the labels
// through the sheet walk and the label painter (ui/controls/zt_label_paint.h).
//
// The hooks run on the worker, over the worker's own copy of the database: no record crosses to
// the window. The worker opens the document when the browse pass starts, paints it and ends it
// when the pass ends, a stopped pass too (the pages so far make a whole document). The window's
// thread only names the document (the set's name and " - List", " - Records" or " - Labels")
// and, at the end, shows why the output failed (a message box of the report's lines).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/labels/dlg_labels.h"
#include "dialogs/printer/print_layouts.h"
#include "jobs/zt_batch.h"
#include "platform_qt/dialogs.h"
#include "platform_qt/print_canvas.h"
#include "ztdb/records/ztrecord.h"

namespace qv {

// Opens the document titled title on the worker; null with the reason (UTF-8) when it cannot.
using PrintCanvasOpener =
    std::function<std::unique_ptr<PrintCanvas>(const std::string& title, std::string* why)>;

// What a job shows when its output fails: "The document \"%s\" could not be written: %s" under
// "Warning", through the window's dialogs (null: nothing is shown).
struct PrintReport {
    DialogService* dialogs = nullptr;
    std::string document;  // what the message names (the PDF's path); empty: the title
    std::string caption;
    std::string failed;
};

// The jobs of this program that are printing (any thread reads it).
int printJobsRunning();

struct TZTPrintListStruct {
    PrintCanvasOpener canvas;
    std::vector<int> widths;  // screen pixels, one per column
    PrintFont font;
    std::vector<uint32_t> fields;  // the columns' field IDs, in order
    bool autoSize = false;
    bool displayFieldNames = true;
    std::string title;  // the status text, "Printing"
    PrintReport report;
};

struct TZTPrintRecordsStruct {
    PrintCanvasOpener canvas;
    PrintFont font;
    std::vector<uint32_t> fields;  // the fields printed
    bool skipMultipleFields = false;
    bool oneRecordPerPage = false;
    std::string title;
    PrintReport report;
};

struct TZTPrintLabelsStruct {
    PrintCanvasOpener canvas;
    TZTLabelFormat format;
    PrintFont font;       // the labels font
    TZTLabelUnits units;  // the compiled layout
    int vertical = 0;     // labelVerticalCode
    bool test = false;    // one sheet only (no command sets it yet)
    std::string title;
    PrintReport report;
};

// What the jobs share: the document, its title and its end.
class TPrintJob : public TZTBatch {
  public:
    ~TPrintJob() override;

    // Prints the result: every record, or (selectionOnly) the marked ones. False when nothing
    // started (selectionOnly without a mark): the caller deletes the job.
    bool print(ZTResult* result, bool selectionOnly);

    // The document's title (UTF-8), known once the job started.
    const std::string& documentTitle() const { return documentTitle_; }
    // After the end: the output failed, and why (UTF-8).
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    int pages() const { return pages_; }
    // Told at the end, on the window's thread.
    std::function<void(TPrintJob&)> OnEnded;

  protected:
    TPrintJob(const TZTBatchOwner& owner, PrintCanvasOpener canvas, std::string title,
              PrintReport report, std::string suffix);

    // The layout set up on the open canvas, with the worker's database.
    virtual void startLayout(PrintCanvas& canvas, ZTFile* file) = 0;
    // One record painted; false when the output failed.
    virtual bool printRecord(uint32_t recordID) = 0;
    virtual int layoutPages() const = 0;

    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void browseTreatmentStart() override;
    void browsingTreatment(uint32_t recordID) override;
    void browsedTreatment() override;
    void endTreatment() override;

    ZTFile* file_ = nullptr;  // the worker's copy, while the pass runs
    std::vector<uint32_t> fields_;

  private:
    void fail(const std::string& why);

    PrintCanvasOpener opener_;
    std::string title_, suffix_;
    PrintReport report_;
    std::string documentTitle_;
    std::unique_ptr<PrintCanvas> canvas_;
    bool counted_ = false;
    bool failed_ = false;
    std::string error_;
    int pages_ = 0;
};

class TPrintList : public TPrintJob {
  public:
    TPrintList(const TZTBatchOwner& owner, TZTPrintListStruct params);
    ~TPrintList() override;

  protected:
    void startLayout(PrintCanvas& canvas, ZTFile* file) override;
    bool printRecord(uint32_t recordID) override;
    int layoutPages() const override { return layout_.pages(); }

  private:
    TZTPrintListStruct params_;
    ZTListPrintLayout layout_;
    std::unique_ptr<ZTRecord> record_;
    std::vector<std::string> cells_;
};

class TPrintRecords : public TPrintJob {
  public:
    TPrintRecords(const TZTBatchOwner& owner, TZTPrintRecordsStruct params);
    ~TPrintRecords() override;

  protected:
    void startLayout(PrintCanvas& canvas, ZTFile* file) override;
    bool printRecord(uint32_t recordID) override;
    int layoutPages() const override { return layout_.pages(); }

  private:
    TZTPrintRecordsStruct params_;
    ZTRecordsPrintLayout layout_;
    std::unique_ptr<ZTRecord> record_;
};

// One label per record, across a row and down the sheet, a new sheet when one is full. A page
// begins only when a label goes on it.
class TPrintLabels : public TPrintJob {
  public:
    TPrintLabels(const TZTBatchOwner& owner, TZTPrintLabelsStruct params);
    ~TPrintLabels() override;

  protected:
    void startLayout(PrintCanvas& canvas, ZTFile* file) override;
    bool printRecord(uint32_t recordID) override;
    int layoutPages() const override { return pages_; }

  private:
    TZTPrintLabelsStruct params_;
    PrintCanvas* canvas_ = nullptr;
    std::unique_ptr<LabelSheetWalk> walk_;
    std::unique_ptr<ZTRecord> record_;
    int pages_ = 0;
};

}  // namespace qv
