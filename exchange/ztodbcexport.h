#pragma once
// TZTODBCExport: the writer of a new table of an ODBC data source.
//
// The table takes the given name with its blanks made '_'; a table of that name in the source
// (compared exactly) is an existing destination, which the dialog refuses. Columns are named as
// the dBASE writer names them, cut to the source's longest column name (none: no cut), and are
// CHAR columns as wide as their longest value within the source's longest literal. While the
// source states a largest row, the columns are taken in order while their widths stay 250
// bytes below it; the fields whose columns do not all fit lose the rest, and are counted as
// left out. Values go as UTF-8 text, their quotes doubled.
//
// The source is opened for writing, without a prompt, on the full connection text the chooser
// gave. Where the driver has transactions the table and its rows are committed only when every
// record went in: a failed or stopped export leaves the source as it was. A refused insert
// stops the export with the driver's message.
#include <memory>
#include <string>
#include <vector>

#include "exchange/ztclientexport.h"

class OFile;
class OTable;

class TZTODBCExport : public TZTClientExport {
  public:
    // The source's largest row less this margin is the budget of the columns.
    static constexpr uint32_t kRowMargin = 250;

    TZTODBCExport(const char* connection, const char* tableName);
    ~TZTODBCExport() override;

    bool destinationExist() override;
    bool open(ZTFile* file) override;
    bool setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) override;
    bool set(uint32_t recordID) override;
    bool close(bool complete) override;

    // The table's name in the source.
    const std::string& tableName() const { return table_; }

  private:
    bool driverError(const std::string& what);
    bool endTransaction(bool commit);

    std::string connection_, table_;
    ZTFile* file_ = nullptr;
    std::unique_ptr<OFile> source_;
    std::unique_ptr<OTable> otable_;
    bool transaction_ = false;
    uint32_t budget_ = 0;  // 0: none
    int maxName_ = 0;      // 0: no cut
    struct Field {
        uint32_t id;
        int columns;  // the first ones of the field that the row had room for
        int width;
    };
    std::vector<Field> fields_;
    int columnCount_ = 0;
};
