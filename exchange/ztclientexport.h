#pragma once
// TZTClientExport: the base of the export writers. A job (or runExport, which does what the job
// does, without windows) calls open, then setStructure with the fields to write, then set for
// each record, then close: close(true) once every record is written, close(false) after a
// failure or a stop. A writer that writes a file writes a temporary beside it and puts it in the
// destination's place only at close(true); before that the old file is untouched.
//
// Failures are results: every call returns false with getError saying why. Losses that do not
// stop the export (values cut to a column's width, fields a table cannot hold) are counted.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exchange/exchange_progress.h"
#include "exchange/ztexportfields.h"

class ZTFile;

class TZTClientExport {
  public:
    explicit TZTClientExport(bool needsStructure) : needsStructure_(needsStructure) {}
    virtual ~TZTClientExport() = default;
    TZTClientExport(const TZTClientExport&) = delete;
    TZTClientExport& operator=(const TZTClientExport&) = delete;

    // The writer needs every record's field information before the first row.
    bool needsStructure() const { return needsStructure_; }

    virtual bool destinationExist() = 0;
    virtual bool open(ZTFile* file) = 0;
    virtual bool setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) = 0;
    virtual bool set(uint32_t recordID) = 0;
    virtual bool close(bool complete) = 0;
    // The records set will be called with, in that order, told after setStructure: a writer
    // may read them ahead in an order of its own. The default reads each as set names it.
    virtual void expectRecords(const uint32_t* ids, std::size_t count) {
        (void)ids;
        (void)count;
    }
    // A writer that reads its records itself may start while the job's scan finds them:
    // scanStarted on the scan's thread with its database (for its name and mode: the scan is
    // reading it) and the fields, scanned for each record found, in order, and scanEnded; false
    // from either stops the export. A file is opened, with its structure set, before scanStarted
    // and written as the scan goes; expectRecords may then name the same records (kept) or
    // others (read anew).
    virtual bool readsWhileScanning() const { return false; }
    virtual void scanStarted(ZTFile* file, const std::vector<uint32_t>& fieldIDs) {
        (void)file;
        (void)fieldIDs;
    }
    virtual bool scanned(uint32_t recordID) {
        (void)recordID;
        return true;
    }
    virtual bool scanEnded() { return true; }

    const std::string& getError() const { return error_; }
    int getCutValues() const { return cutValues_; }
    int getDroppedFields() const { return droppedFields_; }
    // The first values (field name and value, stored text) that lost a character the
    // destination cannot hold, one more than are named; each is counted with the cut values.
    const std::vector<std::pair<std::string, std::string>>& getLossyValues() const {
        return lossyValues_;
    }
    static constexpr std::size_t kLossyNamed = 10;

    // Unique column names of at most maxLength characters.
    void resetUnique(int maxLength);
    bool scanFieldName(const std::string& name) const;
    // Cuts the name to leave room for "_n" within the maximum length, then appends it.
    void addNumber(std::string* name, int n) const;
    // Makes the name unique (NAME, NAME_2, ...); the number it took (1: unchanged).
    int getUnique(std::string* name);
    // The names of the second to the count-th column of a field named `name` (which took n):
    // NAME_(n+1), NAME_(n+2) ..., each made unique in its turn, all added to the used names.
    std::vector<std::string> hadMultiple(const std::string& name, int n, int count);
    void addUsed(const std::string& name) { used_.push_back(name); }
    // A field's name as a column name before it is made unique: trailing blanks dropped,
    // blanks made '_', folded to a-z, 0-9 and '_', cut to maxLength (0: no cut), in capitals;
    // "FIELD" when nothing is left.
    static std::string foldedColumnName(const char* fieldName, int maxLength);
    // The columns of one field named from fieldName: the first made unique and the further
    // ones by hadMultiple, all added to the used names.
    std::vector<std::string> fieldColumnNames(const char* fieldName, int count, int maxLength);

  protected:
    bool failWith(const std::string& error) {
        if (error_.empty()) error_ = error;
        return false;
    }

    // Counts a value that lost characters, and keeps the first ones for the end message.
    void lossyValue(const std::string& field, const std::string& value) {
        ++cutValues_;
        if (lossyValues_.size() <= kLossyNamed) lossyValues_.emplace_back(field, value);
    }

    int cutValues_ = 0;
    int droppedFields_ = 0;
    std::vector<std::pair<std::string, std::string>> lossyValues_;

  private:
    bool needsStructure_;
    std::vector<std::string> used_;
    int maxLength_ = 10;
    std::string error_;
};

// A file written to a temporary beside its destination (mkstemp), synced, and renamed over the
// destination by commit; dropped by abandon or by the destructor.
class ZTReplacingFile {
  public:
    ~ZTReplacingFile() { abandon(); }
    // Makes the temporary. False with error when the folder does not take it.
    bool create(const std::string& destination, std::string* error);
    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return temporary_; }
    // Closes the descriptor (the file stays) so another writer may reopen it by its path.
    void closeDescriptor();
    // Syncs the temporary, gives it the destination's mode (or the user's default), renames it
    // over the destination and syncs the folder.
    bool commit(std::string* error);
    void abandon();

  private:
    std::string destination_, temporary_;
    int fd_ = -1;
};

// What an export came to.
struct ZTExportResult {
    bool completed = false;
    bool stopped = false;  // the progress answered stop
    std::string error;     // why it failed (empty when it did not)
    int cutValues = 0;
    int droppedFields = 0;
    std::vector<std::pair<std::string, std::string>> lossyValues;  // the first of them, named
    int64_t records = 0;                                           // records written
};

// An export of the records `ids` of `file` through `writer`, as the job runs it: the field
// information in a first pass when the writer needs it or the export takes all fields, else the
// set's structure; then every record. Progress goes per pass (passStarted, then the percent).
// The writer is closed either way.
ZTExportResult runExport(TZTClientExport* writer, ZTFile* file, const std::vector<uint32_t>& ids,
                         uint32_t setID, int fieldsMode, ZTExchangeProgress* progress);
