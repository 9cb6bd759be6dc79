#pragma once
// ZTODBCImport: the reader of one table of an ODBC data source. The source is opened first
// (openSource: the connection text given, or the connect prompt when there is none); its tables
// that have columns are listed (getNextTableName) and one is chosen (setCurTable). In preview
// the first row is the column names; then every row of the table is one row. Option kFirstRow
// is set once the names are past: the names reach the import through createSets.
//
// Values are the driver's text (UTF-8), a NULL empty, trailing blanks removed; a line break
// (CR LF, CR or LF) becomes one break mark and a TAB a blank. The preview fetches rows only up
// to its limit; the job counts the rows first, for its percent.
//
// The connection is opened read-only. It is made on the user-interface thread for the preview
// and used by the job's worker afterwards, one thread at a time.
#include <memory>
#include <string>

#include "exchange/ztclientimport.h"
#include "odbc/ofile.h"
#include "odbc/otable.h"

class ZTODBCImport : public ZTClientImport {
  public:
    // An empty connection asks the user for the source when it is opened.
    ZTODBCImport(ZTFile* file, const char* connection, DialogCallback callback, void* user);
    ~ZTODBCImport() override;

    // Connects; false when the user cancelled or the source could not be reached (the prompt
    // told the user why).
    bool openSource();
    // From the next table on, the first one that has columns: its name (also the current table
    // name) and its index; null and index -1 past the last table.
    const char* getNextTableName(int* index);
    // Makes the index-th table the current one; false when it cannot be read.
    bool setCurTable(int index);
    const std::string& getCurTableName() const { return tableName_; }
    bool isSourceOpen() const { return source_.isOpen(); }

  protected:
    bool readClientSource() override;

  private:
    OFile source_;
    std::unique_ptr<OTable> table_;
    int tableCount_ = 0;
    int nextTable_ = 0;
    std::string tableName_;
};
