#pragma once
// What an export needs of the records: their values by field, read whole through the row cursor
// (past the 500 values a view holds), and the field information that gives a dBASE table its
// columns.
//
// A column's type: N while every value is a plain number ([sign] digits [. digits], a number to
// the database too), D while every value is a whole date of the years 1 to 9999 without a time
// of day, else C; empty values decide nothing. An N column is as wide as its widest integer part
// (sign included, at least one digit) plus its decimals and their point.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "odbc/ztfieldinfo.h"
#include "ztdb/cursors/ztset.h"

class ZTFile;

// Takes one value into the field's type and widths.
void setFieldType(ZTFieldInfo* info, ZTFile* file, const std::string& text);

// A plain number split: "-" or "", the digits before the point ("0" when none), those after.
bool splitNumber(const std::string& text, std::string* sign, std::string* whole,
                 std::string* fraction);
// A whole date (years 1 to 9999, no time of day) as year, month, day.
bool wholeDate(const std::string& text, int* year, int* month, int* day);

// The values of one field of a record, in their order (a link's: the linked value's text).
void readFieldValues(ZTFile* file, uint32_t recordID, uint32_t fieldID,
                     std::vector<std::string>* out);

// The values of the fields of one record, out[i] those of fieldIDs[i], in one walk of the
// record's rows.
void readRecordValues(ZTFile* file, uint32_t recordID, const std::vector<uint32_t>& fieldIDs,
                      std::vector<std::vector<std::string>>* out);

// The values of the fields of several records, each handed to take(k, values) with k its index
// in ids (values[i] those of fieldIDs[i]; take may move them away). One version of the database
// and one cursor for all: records in ascending order are read in one walk of their rows, without
// a seek each. take may be called again for the same k when the read had to start over.
using RecordValuesSink =
    std::function<void(std::size_t k, std::vector<std::vector<std::string>>& values)>;
void readRecordsValues(ZTFile* file, const uint32_t* ids, std::size_t count,
                       const std::vector<uint32_t>& fieldIDs, const RecordValuesSink& take);

class ZTExportFields {
  public:
    static constexpr int kStructureOnly = 1, kAllFields = 2;

    // The set whose structure the export follows (0: none) and the fields mode.
    ZTExportFields(ZTFile* file, uint32_t setID, int fieldsMode);

    // The first pass: the record's fields (in mode 1 only the structure's fixed ones) join the
    // list in order of first appearance, and their values the information.
    void getRecordInfo(uint32_t recordID);
    // The list is the set's structure, in its order (a one-pass text export).
    void useStructure();

    // The fields of one record that an export of all fields walks: the structure's fields it
    // has first, in structure order, then its other fields by ID.
    std::vector<uint32_t> recordFields(uint32_t recordID);

    std::vector<uint32_t> fieldIDs;
    std::vector<ZTFieldInfo> infos;

  private:
    ZTFile* file_;
    int mode_;
    ZTSet structure_;
};
