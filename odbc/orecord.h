#pragma once
// ORecord: one row as text, every column a zero-terminated text in one shared block. Each slot
// is preceded by a 4-byte word holding its length (blockSize reads it), and slots follow each
// other in column order:
//
//   | length of slot 0 (uint32) | slot 0 bytes | length of slot 1 | slot 1 bytes | ...
//
// A fetched row reads every column whole as SQL_C_CHAR (the driver's bytes; UTF-8 for SQLite),
// growing its slot while the driver has more; a NULL reads as an empty text. No slot is sized
// from a column's display size, which drivers report as 65536, 2^31 - 1 or not at all.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

class OFile;

// The length word stored just before a slot of a row's block.
uint32_t blockSize(const void* slot);

class ORecord {
  public:
    ORecord();
    explicit ORecord(OFile* file);
    ORecord(const ORecord&) = delete;
    ORecord& operator=(const ORecord&) = delete;
    ~ORecord();

    int getFieldCount() const { return count_; }
    // Column i's text; null with "Error in reading Data" before the row holds any value or past
    // its columns.
    const char* getField(int i);
    // Appends text as a field at the filled count; i below that count is refused.
    int insertField(int i, const char* text);
    // Replaces column i's text (i within the columns).
    int setField(int i, const char* text);
    int removeField(int i);
    // Every column empty, the columns kept.
    void blank();
    // Becomes a copy of from; an empty from ("Data not found") changes nothing.
    int copy(const ORecord& from);

    uint32_t getsize(int i) const;  // slot length, terminating zero included
    char* getval(int i);            // slot bytes
    uint32_t getOffset(int i) const;
    // Puts text into slot i, growing it as needed.
    int copyrec(int i, const char* text);
    void setFldCount(int n);
    // Slot i holds at least length bytes afterwards.
    int grow(int i, uint32_t length);

    // Slots for the columns of statement's result: column names (namesMode) or values. The SQL
    // type and C type of each column are kept.
    int AllocMemory(SQLHSTMT statement, bool namesMode);
    // Fetches the next row and reads every column into its slot. SQL_SUCCESS when a row was read,
    // SQL_NO_DATA past the last, SQL_ERROR with the driver's message in message.
    SQLRETURN FetchData(SQLHSTMT statement, std::string* message);
    int getSqlType(int i) const;
    int getCType(int i) const;

    // The C type a column of SQL type sqlType is read as: the exact types keep their code,
    // floating ones read as SQL_C_DOUBLE, character and decimal ones as SQL_C_CHAR, binary ones
    // as SQL_C_BINARY; 99 for a type the layer does not know.
    static int GetCType(int sqlType);

  private:
    struct Column {
        int16_t cType = SQL_C_CHAR;
        int16_t sqlType = SQL_CHAR;
        uint32_t length = 0;
        uint32_t offset = 0;  // of the slot bytes, the length word just before
    };

    bool addSlot(uint32_t length);
    void clear();
    SQLRETURN readColumn(SQLHSTMT statement, int i);

    OFile* file_ = nullptr;
    std::vector<Column> columns_;
    char* block_ = nullptr;
    size_t blockLength_ = 0;
    int count_ = 0;
    int filled_ = 0;  // fields placed by insertField
    bool hasData_ = false;
};
