#pragma once
// ZTManagerImport: the import job. It runs a reader (exchange/ztclientimport.h) on the
// reader's worker thread, with its own copy of the destination database; the status entry shows
// the reader's percent, which the reader reports only when it changes (at most 101 hand-overs
// to the window a read), and a cancel stops the reader at its next report. The hooks run on the
// user-interface thread.
//
// At the end (also after a stop) the window gets one refresh notice for every record written,
// then a box when the read ended early for a reason the user must know: a character the stored
// text cannot hold (where it stood and how many rows were imported), a source that could no
// longer be read (its path), a database that refused the records. A destination that could not
// be had for the job (held exclusive elsewhere) is told with the window's "in use" line; its
// entry goes at once. Rows that held values past the columns imported are counted and told.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ztclientimport.h"
#include "jobs/zt_batch.h"
#include "platform_qt/dialogs.h"

namespace qv {

// The texts the job's boxes show (window text), with their caption.
struct ImportJobTexts {
    std::string caption;       // "Warning"
    std::string notStorable;   // "Row %d, column %d cannot be stored: %s."
    std::string rowsImported;  // "%d rows were imported."
    std::string unreadable;    // the window's "Unabled to open the %s. ..."
    std::string inUse;         // the window's "This file is used by somebody else."
    std::string writeFailed;   // "The records could not be written to %s."
    std::string badHeader;     // "The header of %s does not agree with its fields: ..."
    std::string widerRows;     // "%d rows had more columns than the preview showed: ..."
    std::string badText;       // "%s is not valid UTF-16 text (line %d)."
};

class ZTManagerImport : public TZTBatch {
  public:
    // The job takes the reader; file is the destination the reader was made on. dialogs may be
    // null (no boxes).
    ZTManagerImport(const TZTBatchOwner& owner, std::unique_ptr<ZTClientImport> reader,
                    ZTFile* file, DialogService* dialogs, ImportJobTexts texts);
    ~ZTManagerImport() override;

    // Starts the import into a new set named setName (setID 0) or into the set setID, which
    // asks the window's go-ahead first; names are the imported columns' names (stored text),
    // columns the filter of the source's columns (null: all). The entry then shows title.
    // False when the job could not start: it has ended and is gone.
    bool import(const std::string& setName, const std::vector<std::string>& names, uint32_t setID,
                const std::vector<bool>* columns, int options, const std::string& title);

    // The reader, while the job lives.
    ZTClientImport* reader() const { return reader_; }
    // The box shown at the end (empty when none); for tests and logs.
    const std::string& endMessage() const { return endMessage_; }

  protected:
    void threadFinished() override;

  private:
    std::unique_ptr<ZTClientImport> pending_;
    ZTClientImport* reader_;
    // The destination's path: a job's close before the start (an automatic backup) may free
    // the database object the job was made on.
    std::string path_;
    DialogService* dialogs_;
    ImportJobTexts texts_;
    std::string endMessage_;
};

}  // namespace qv
