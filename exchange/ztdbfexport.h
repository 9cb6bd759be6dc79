#pragma once
// TZTDBFExport: the writer of dBASE tables (version 0x03, code page 850 marked in the header).
//
// Columns: a field gives as many columns as its most values in one record, named from the
// field's name folded to letters, digits and '_' (blanks become '_'), cut to 10 characters, in
// capitals, "FIELD" when nothing is left, each made unique (NAME, NAME_2, ...). Types and widths
// as ZTFieldInfo says: N right-aligned with the column's decimals (over 19 characters: C), D as
// CCYYMMDD, C of the longest value (1 to 254), in code page 850. A C value past 254 characters
// is cut and counted, one with a character code page 850 lacks ("€", "œ", typographic quotes)
// is written with '?' there, counted with them and named (getLossyValues); fields past 128
// columns are left out and counted.
//
// The table is made under a temporary name beside the destination and put in its place only
// when every record is written; a failed or stopped export leaves the old file as it was.
#include <string>
#include <vector>

#include "exchange/ztclientexport.h"
#include "xbase/xbase.h"

class TZTDBFExport : public TZTClientExport {
  public:
    static constexpr int kMaxColumns = 128;
    static constexpr int kMaxCharacter = 254;
    static constexpr int kMaxNumeric = 19;

    explicit TZTDBFExport(const char* fileName);
    ~TZTDBFExport() override;

    bool destinationExist() override;
    bool open(ZTFile* file) override;
    bool setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) override;
    bool set(uint32_t recordID) override;
    bool close(bool complete) override;

    // A field's name as a column name before it is made unique.
    static std::string columnName(const char* fieldName);
    // Whether code page 850 holds every character of a stored text.
    static bool fitsCodePage(const std::string& stored);
    // A number laid out right-aligned in width with decimals.
    static std::string numberText(const std::string& value, int width, int decimals);

  private:
    struct Column {
        std::string name;
        char type;
        int width, decimals;
    };
    struct Field {
        uint32_t id;
        std::string name;          // stored text, for the end message
        std::vector<int> columns;  // indexes into columns_
    };
    bool libraryError(const char* what);

    std::string fileName_;
    env4 env_;
    bool envLive_ = false;
    ZTFile* file_ = nullptr;
    table4* table_ = nullptr;
    ZTReplacingFile out_;
    std::vector<Column> columns_;
    std::vector<Field> fields_;
};
