#pragma once
// ZTClientImport: the base of the import readers. A reader walks its source (a text file, the
// clipboard's text, a dBASE table) and hands each complete value to insertField and each row end
// to insertRecord; this class turns them into records of the database.
//
// The same reader serves twice: inline in preview mode, where every value and row end goes to
// the dialog callback (code 0: the value, its column; code 1: the row as TAB-joined text, the
// records so far) and nothing is written; then as a threaded job (run) on its own duplicate of
// the database, which makes the fields and the set (prepareImport) and writes each row
// (importRecord) under the database's lock, yielding it every 2 seconds.
//
// Values reach insertField as the source's bytes: with option kDos converted from code page
// 850, else as UTF-8 when the reader says the source is UTF-8 (a character Windows-1252 cannot
// hold stops the read, see stopReason), else taken as Windows-1252. A value may hold '\n' for a
// line break of the source: it is stored as the break mark 0xB6.
//
// Progress: a reader passes the percent it has read; it reaches the worker's callback (code 37,
// b = percent) or the ZTExchangeProgress given, only when it changes. An answer to stop makes
// insertField return false; the reader ends there. Rows written before stay written, and their
// notices are kept (getRefreshInfo).
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/exchange_progress.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/jobs/ztthread.h"

class ZTClientImport : public ZTThread {
  public:
    // Option bits.
    static constexpr int kComma = 1;     // comma-separated values with double quotes
    static constexpr int kDos = 2;       // the source is in code page 850
    static constexpr int kFirstRow = 4;  // the first row is data, not the column names

    // Codes of the dialog callback.
    static constexpr uint32_t kPreviewValue = 0;  // a = the value (stored bytes), b = column
    static constexpr uint32_t kPreviewRow = 1;    // a = the row, TAB-joined, b = records

    // Why a read ended early (stopReason).
    enum class Stop {
        kNone,
        kCancelled,    // the job answered stop
        kUnreadable,   // the source could not be opened or read (stopPath names it), or holds
                       // nothing to read (an empty clipboard)
        kBadHeader,    // a dBASE table whose header disagrees with its fields (stopPath)
        kBadText,      // UTF-16 text that is not whole (stopPath, stopRow: its line)
        kRefused,      // the platform refused the clipboard's text (and told the user)
        kNotStorable,  // a character Windows-1252 lacks (stopRow, stopColumn, stopChar)
        kWriteFailed,  // the database refused a record
        kNoSet,        // the fields or the set could not be made
        kInUse,        // the job's copy of the database could not be opened (held elsewhere)
    };

    using DialogCallback = uint32_t (*)(uint32_t code, uintptr_t a, uintptr_t b, void* user);

    ZTClientImport(ZTFile* file, const char* sourceName, DialogCallback callback, void* user);
    ~ZTClientImport() override;

    // Rebinds the (threaded) reader to another database.
    void resetFile(ZTFile* file) { setFile(file, true); }
    // Keeps the option bits and the column filter (null: every column).
    void setOptions(const std::vector<bool>* columns, int options);
    // The set's name, the column names (stored bytes) and the existing set to import into (0: a
    // new set named setName).
    void createSets(const char* setName, const std::vector<std::string>& names, uint32_t setID);
    // Where progress goes instead of the worker's callback (null: the callback).
    void setProgress(ZTExchangeProgress* progress) { progress_ = progress; }

    // Reads the source; in preview at most `limit` data rows after the first (0: no limit).
    // False when the read stopped early (stopReason says why).
    bool readSource(bool preview, int limit);

    // A value is complete in value(). False: stop reading.
    bool insertField(int percent);
    // A row is complete. False when a write failed (the read must stop).
    bool insertRecord();
    // True while reading may go on (no limit, or fewer records than the limit).
    bool beyondLimit() const { return limit_ == 0 || limit_ > records_; }
    bool hasOption(int bit) const { return (options_ & bit) != 0; }
    // Reports the percent when it changed; false when the job asked to stop.
    bool setPercent(int percent);
    // Merges the notices of every record written into info.
    void getRefreshInfo(ZTRefreshInfo* info) const;

    // The job's work: fields and set, then the whole read under the lock.
    void run() override;

    Stop stopReason() const { return stop_; }
    int64_t stopRow() const { return stopRow_; }    // 1-based row of the source
    int stopColumn() const { return stopColumn_; }  // 1-based column
    char32_t stopChar() const { return stopChar_; }
    const std::string& stopPath() const { return stopPath_; }
    // "Row 3, column 2 cannot be stored: U+4E2D." for kNotStorable; empty otherwise.
    std::string stopMessage() const;

    int64_t getRecords() const { return records_; }  // data rows read (the first row apart)
    int64_t getWritten() const { return written_; }  // records written
    uint32_t getSetID() const { return setID_; }
    uint32_t getDroppedColumns() const { return droppedColumns_; }
    // Rows written that held values past the columns imported (the preview's width), which
    // were left out.
    int64_t getWiderRows() const { return widerRows_; }
    const char* getSourceName() const { return sourceName_.c_str(); }
    const std::string& getHeader() const { return header_; }

    // The TAB-joined row of the values by their target columns: a second value of one target
    // joins the first with '|' when join, else is dropped. Exposed for the preview's grid.
    static std::string convertToStr(const std::vector<std::string>& values,
                                    const std::vector<uint32_t>& map, bool join);

  protected:
    // The reader's walk over its source. False when it stopped early (after calling fail).
    virtual bool readClientSource() = 0;
    // Ends the read with a reason (the first one given stays).
    bool fail(Stop reason, const std::string& path = std::string());
    // The source's encoding for values that are not code page 850 (see above).
    void setSourceUtf8(bool utf8) { sourceUtf8_ = utf8; }
    // Values that are not valid UTF-8 are taken as Windows-1252 one by one (dBASE values).
    void setUtf8PerValue(bool perValue) { utf8PerValue_ = perValue; }
    std::string& value() { return value_; }
    bool isPreview() const { return preview_; }
    int64_t rowNumber() const { return rows_ + 1; }

    int options_ = 0;
    std::string sourceName_;
    int64_t stopRow_ = 0;

  private:
    bool convertValue(std::string* out);
    void initStructure(const std::vector<std::string>& names);
    uint32_t dlgCallCallBack(uint32_t code, uintptr_t a, uintptr_t b);

    bool preview_ = false;
    int limit_ = 0;
    DialogCallback dialog_ = nullptr;
    void* user_ = nullptr;
    ZTExchangeProgress* progress_ = nullptr;
    ZTPercent percent_;
    bool cancelled_ = false;

    int column_ = 0;
    int64_t records_ = 0;
    int64_t rows_ = 0;
    int64_t written_ = 0;
    int64_t widerRows_ = 0;
    bool rowWider_ = false;  // the current row has a value past the imported columns
    int headerColumns_ = 0;
    bool firstRow_ = true;
    std::vector<bool> columns_;
    std::vector<uint32_t> map_;
    std::vector<std::string> values_;
    std::string value_;
    std::string header_;
    std::string setName_;
    uint32_t setID_ = 0;
    uint32_t droppedColumns_ = 0;
    ZTSet targetFields_;
    ZTRefreshInfo refreshInfo_;
    bool sourceUtf8_ = true;
    bool utf8PerValue_ = false;

    Stop stop_ = Stop::kNone;
    int stopColumn_ = 0;
    char32_t stopChar_ = 0;
    std::string stopPath_;
};
