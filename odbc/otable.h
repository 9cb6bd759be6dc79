#pragma once
// OTable: one table of an OFile, with its column names and the SQL texts that read and write it.
// Every table and column name reaches the source quoted (OFile::quoteName); values are put in
// single quotes as the caller gives them (the caller doubles their quotes).

#include <sql.h>

#include <string>
#include <vector>

#include "odbc/ztfieldinfo.h"
#include "ztdb/util/ztarray.h"

class OFile;
class ORecord;

class OTable {
  public:
    explicit OTable(OFile* file);
    OTable(const OTable&) = delete;
    OTable& operator=(const OTable&) = delete;
    ~OTable();

    void setName(const char* name);
    const char* getName() const { return name_.c_str(); }
    void SetState() { adding_ = false; }

    // The columns of a table to be created: names from the fields of names, sizes from infos.
    int setStruct(ORecord* names, ZTArray<ZTFieldInfo>* infos);
    // Fills row with the column names.
    int getStruct(ORecord* row);
    // "SELECT *  FROM " and the name; empty when the table has no OFile or no name.
    std::string selectQuery() const;
    // Runs the select on the table's statement, read-only, for readRecord.
    int query();
    // Rows the select gives, counted by fetching them; 0 on failure.
    int readRecordCount();
    // Reads the next row of the query into row; index only identifies the row for the status
    // check. 0 past the last row.
    int readRecord(ORecord* row, int index);
    // Inserts row's values into the table's columns, in order.
    int insertRecord(ORecord* row);
    // Deletes the index-th row (from 1) of the query at its cursor.
    int removeRecord(int index);
    // The CREATE TABLE text for the columns of setStruct.
    std::string BuildString() const;

    const std::vector<std::string>& getColumnNames() const { return columns_; }
    void setColumnNames(std::vector<std::string> names) { columns_ = std::move(names); }
    int getRowCount() const { return rowCount_; }
    const std::string& getSqlText() const { return sql_; }

  private:
    friend class OFile;
    void freeStatement();

    OFile* file_;
    bool namesMode_ = false;
    int rowCount_ = 0;
    SQLHSTMT statement_ = nullptr;
    std::string sql_;  // the last text built
    std::string name_;
    std::vector<std::string> columns_;
    std::vector<uint32_t> sizes_;
    ZTArray<ZTFieldInfo> infos_;
    SQLUSMALLINT rowStatus_[1] = {};
    bool hasRowStatus_ = false;
    bool adding_ = false;
    bool fetched_ = false;  // the query's cursor is on a row
};
