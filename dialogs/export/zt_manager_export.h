#pragma once
// TZTManagerExport: the export as a job. It walks the records of a result and hands them to a
// writer (exchange/): first, when the writer needs the field information of every
// record or all fields are exported, a pass that gathers it; then the pass that writes. A scan
// finds the records first unless the result lists them (marked records). A writer that reads
// the records while they are found (text, to a file or the clipboard) is given them by the scan, on
// a copy of the database of its own, and reads and writes beside it; it is closed as the scan
// ends, and its pass does nothing.
//
// The hooks run on the worker, on the worker's own copy of the database: no record crosses to
// the window, which sees the job's start, its passes with their texts ("Exporting People (1/2)"),
// its percentages and its end. At the end, on the window's thread, the writer is closed (the
// destination appears only now, and only when every record was written), then a failure is
// shown ("The export could not be completed: %s") or, after an export that completed, the
// values cut and the fields left out. A stop shows nothing and leaves the destination as it
// was.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ztclientexport.h"
#include "exchange/ztexportfields.h"
#include "jobs/zt_batch.h"
#include "platform_qt/dialogs.h"

namespace qv {

// What the job shows at its end: the dialog's caption line and its two lines (with their
// escapes expanded), through the window's dialogs.
struct ExportReport {
    DialogService* dialogs = nullptr;  // null: nothing is shown
    std::string caption;               // "Export"
    std::string failed;                // "The export could not be completed: %s"
    std::string losses;                // "%d values were cut and %d fields were left out."
    std::string lossy;  // "Characters code page 850 lacks were written as '?' in: %s"
};

// The end message of an export that lost values: the counts, then the values that lost
// characters, named with their fields (the first few).
std::string lossesText(const ExportReport& report, const ZTExportResult& outcome);

class TZTManagerExport : public TZTBatch {
  public:
    // The job owns the writer; it deletes itself at its end.
    TZTManagerExport(const TZTBatchOwner& owner, std::unique_ptr<TZTClientExport> writer,
                     std::string title, ExportReport report);
    ~TZTManagerExport() override;

    // Exports the result: fieldsMode 1 the fields of the set's structure, 2 all fields; scope 1
    // the marked records, else every record of the result. False when nothing started (scope 1
    // without a mark): the caller deletes the job. Otherwise the job runs and ends by itself.
    bool exportRecords(ZTResult* result, int fieldsMode, int scope);

    // What the export came to; read at the end (OnEnded) or after it.
    const ZTExportResult& outcome() const { return outcome_; }
    // Told at the end, on the window's thread, before anything is shown.
    std::function<void(const ZTExportResult&)> OnEnded;

  protected:
    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void scanningTreatment(uint32_t recordID) override;
    void scannedTreatment() override;
    void browseTreatmentStart() override;
    void browsingTreatment(uint32_t recordID) override;
    void browsedTreatment() override;
    void endTreatment() override;

  private:
    // The field list for the writing pass, then the writer's destination; false stops the job.
    bool setStructureSet();
    // Opens the writer on file (the field information read there); false (the job stopped)
    // when it could not.
    bool openWriter(ZTFile* file);
    bool fail();
    void closeWriter(bool complete);

    std::unique_ptr<ZTFile> own_;  // the copy a writer given the scan's records reads
    std::unique_ptr<TZTClientExport> writer_;
    std::string title_;
    ExportReport report_;
    uint32_t setID_ = 0;
    int fieldsMode_ = ZTExportFields::kStructureOnly;
    int phase_ = 0;  // 0 gathering the field information, 1 writing
    bool opened_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool streamed_ = false;     // the scan gives the writer its records
    bool streamEnded_ = false;  // and gave every one
    int64_t written_ = 0;
    std::unique_ptr<ZTExportFields> fields_;
    ZTExportResult outcome_;
};

}  // namespace qv
