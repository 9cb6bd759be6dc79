#pragma once
// OFile: one connection to an ODBC data source and the list of its tables, in the source's
// order. Operations answer 1 or 0; a failure the layer detects itself leaves its reason in
// getError(), one the driver reports leaves the driver's last message in getDriverMessage().
// One thread uses an OFile at a time (a worker may take over one its dialog opened).
//
// open's flags: 2 writing asked for, 4 never prompt, 8 prompt first with the text given;
// neither 4 nor 8 prompts when the text names no source or fails to connect. Prompts come from
// the installed connect prompt (oconnect.h) and only on its thread; the driver is always asked
// to connect without a dialog of its own.

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

class OTable;

class OFile {
  public:
    static constexpr unsigned long kWrite = 2;
    static constexpr unsigned long kNoPrompt = 4;
    static constexpr unsigned long kPrompt = 8;

    OFile();
    OFile(const OFile&) = delete;
    OFile& operator=(const OFile&) = delete;
    ~OFile();

    int open(const char* connection, int write, unsigned long flags);
    // Frees every handle and forgets the tables; 1 when nothing is left connected.
    int close();
    bool isOpen() const { return environment_ != nullptr; }
    // The connection as the driver completed it; connects again without a prompt.
    const char* getFullConnectionString() const { return fullConnection_.c_str(); }
    const std::string& getDriverMessage() const { return driverMessage_; }

    int GetDataBaseInfo(SQLHDBC connection);
    int GetTableInfo();

    // Gives table the index-th name (from 0) and reads its column names; 1 when it has columns.
    int readTable(OTable* table, int index);
    // Creates table (its BuildString()) and lists it.
    int insertTable(OTable* table);
    // Adds a data source of driver (the driver's set-up routine, or for a driver without one
    // the same entries written directly); attributes are "key=value" texts each ended by a
    // zero, the last by two, one of them DSN.
    int create(const char* driver, const char* attributes);
    // Drops the number-th table (from 1) and forgets it.
    int removeTable(int number);

    int getLastTableIndex() const { return lastTableIndex_; }
    const char* getTableName(int index) const;
    bool isReadOnly() const { return readOnly_; }
    OTable* getCurrentTable() const { return currentTable_; }
    // The driver's limits; 0 when it knows none.
    uint32_t getMaxRowSize() const { return maxRowSize_; }
    uint32_t getMaxColumnNameLen() const { return maxColumnNameLen_; }
    uint32_t getMaxFieldLen() const { return maxCharLiteralLen_; }
    bool hasKeysetCursors() const { return keysetCursors_; }
    bool hasDynamicCursors() const { return dynamicCursors_; }

    // name as an identifier of this source: in its quote character, that character doubled
    // inside; as it is when the source quotes nothing.
    std::string quoteName(const std::string& name) const;
    // Runs text on a statement of its own; the driver's message is kept on failure.
    int execute(const std::string& text);
    SQLHDBC getConnection() const { return connection_; }
    // The driver's message of a failed call on statement (or the connection) is kept.
    void keepDriverMessage(SQLHSTMT statement);

  private:
    friend class OTable;  // tables register so that a close frees their statements first

    SQLRETURN connectWithPrompt(const std::string& connection, unsigned long flags);
    // One SQLDriverConnect of text, never prompting; the full connection string on success, the
    // driver's message in message on failure.
    SQLRETURN driverConnect(const std::string& text, std::string* message);
    void completeConnectionString(const std::string& given);

    SQLHENV environment_ = nullptr;
    SQLHSTMT statement_ = nullptr;
    SQLHDBC connection_ = nullptr;
    OTable* currentTable_ = nullptr;
    bool readOnly_ = true;
    std::vector<std::string> tableNames_;
    int lastTableIndex_ = -1;
    bool keysetCursors_ = false;
    bool dynamicCursors_ = false;
    std::string fullConnection_;
    uint32_t maxColumnNameLen_ = 0;
    uint32_t maxRowSize_ = 0;
    uint32_t maxCharLiteralLen_ = 0;
    std::string quote_;
    std::string searchEscape_;
    std::string driverMessage_;
    std::vector<OTable*> tables_;
};
