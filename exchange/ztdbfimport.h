#pragma once
// ZTDBFImport: the reader of dBASE tables. In preview the first row is the column names
// (FIRST_NAME offered as "First name"); then every record that is not deleted is one row.
// Option kFirstRow is set once the names are past: the names reach the import through
// createSets, not through the data.
//
// Values: text and numbers without their padding; a date in the user's date order, day or
// month first ("31/12/1999", "12/31/1999"), a blank date empty; memo text from the memo file;
// in a 0x30 table the binary integer, double, currency and datetime fields as text and a null
// value empty. Line breaks become the break mark and a TAB a blank. `_NullFlags`, picture and
// general (OLE) fields are no columns.
//
// Text is in the code page the header's language driver byte names: Windows-1252 (0x03, 0x57,
// 0x58, 0x59) as it stands, anything else as code page 850.
//
// The table is opened read-only, shared, without its index, and failures are quiet: a header
// whose lengths disagree with its fields ends the read with kBadHeader, a table that does not
// open, or whose memo file does not, with kUnreadable, each with the path.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/ztclientimport.h"
#include "xbase/xbase.h"

class ZTDBFImport : public ZTClientImport {
  public:
    ZTDBFImport(ZTFile* file, const char* path, DialogCallback callback, void* user);
    ~ZTDBFImport() override;

    // The column name a dBASE field name is offered as: the first letter kept, the others
    // lowered, '_' a blank; from code page 850 unless the table is marked Windows-1252.
    static std::string columnName(const char* fieldName, bool windows = false);
    // Whether a header's language driver byte marks Windows-1252 (0x03, 0x57, 0x58, 0x59).
    // Any other mark, or none, is read as code page 850.
    static bool isWindowsCodePage(uint8_t languageDriver);

  protected:
    bool readClientSource() override;

  private:
    // The text of a field of the current record (stored bytes before conversion).
    std::string fieldText(field4* f);

    env4 env_;
    bool envLive_ = false;
    bool memoFailed_ = false;
};
