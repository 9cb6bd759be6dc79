/*
 * Opens one ODBC environment and connection, connecting through an optional prompt loop, records
 * the driver's cursor support, limits, quote and escape characters, then lists the source's table
 * names. Tables are afterwards read, created and dropped by their index in that list, which is
 * kept in step with lastTableIndex_. statement_ is a catalog handle allocated and freed within
 * each catalog call, while execute uses its own statement. The driver's last message goes to
 * driverMessage_ through ShowAllErrors, and the layer's own failures go to setError.
 */
#include "odbc/ofile.h"

#include <odbcinst.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "odbc/oconnect.h"
#include "odbc/oerror.h"
#include "odbc/otable.h"

namespace {

// Column `column` of the current row of statement as text, read whole.
bool readText(SQLHSTMT statement, SQLUSMALLINT column, std::string& out) {
    // The column is read in 256-byte parts. While more follows, each part carries 255 characters
    // and a zero, so a 600-character value appends 255, then 255, then the final 90.
    out.clear();
    std::string part(256, '\0');
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN r =
            SQLGetData(statement, column, SQL_C_CHAR, part.data(), SQLLEN(part.size()), &indicator);
        // SQL_NO_DATA after earlier parts means the whole value was given, and a NULL reads as an
        // empty text.
        if (r == SQL_NO_DATA) return true;
        if (!odbcOk(r)) return false;
        if (indicator == SQL_NULL_DATA) return true;
        bool more = indicator == SQL_NO_TOTAL || size_t(indicator) >= part.size();
        out.append(part.data(), more ? part.size() - 1 : size_t(indicator));
        if (!more) return true;
    }
}

// Answers an empty text when SQLGetInfo fails. Answers longer than 63 characters are cut by the
// 64-byte buffer.
std::string infoText(SQLHDBC connection, SQLUSMALLINT type) {
    char text[64] = {};
    SQLSMALLINT length = 0;
    if (!odbcOk(SQLGetInfo(connection, type, text, sizeof text, &length))) return {};
    return text;
}

}  // namespace

OFile::OFile() = default;

OFile::~OFile() {
    close();
    // Each table still in tables_ loses its pointer back to this file, so that none keeps one to a
    // destroyed OFile.
    for (OTable* t : tables_) t->file_ = nullptr;
}

void OFile::keepDriverMessage(SQLHSTMT statement) {
    driverMessage_ = ShowAllErrors(environment_, connection_, statement);
}

int OFile::open(const char* connection, int write, unsigned long flags) {
    // environment_ marks an open file, so a second open is refused until close.
    if (environment_) {
        setError("connection alreadly opened");
        return 0;
    }
    if (write) flags |= kWrite;
    readOnly_ = !(flags & kWrite);
    driverMessage_.clear();
    fullConnection_.clear();

    // On failure, environment_ is reset so that close and isOpen see nothing allocated.
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_))) {
        environment_ = nullptr;
        return 0;
    }
    // ODBC 3 behaviour has to be requested on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_))) {
        connection_ = nullptr;
        // With connection_ null, keepDriverMessage drains the environment's diagnostics.
        keepDriverMessage(nullptr);
        close();
        return 0;
    }
    // Failures of the cursor library and read-only attributes are not fatal. Their diagnostics are
    // drained and dropped.
    if (!odbcOk(SQLSetConnectAttr(connection_, SQL_ATTR_ODBC_CURSORS,
                                  reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_IF_NEEDED), 0)))
        ShowAllErrors(nullptr, connection_, nullptr);
    if (readOnly_ &&
        !odbcOk(SQLSetConnectAttr(connection_, SQL_ATTR_ACCESS_MODE,
                                  reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0)))
        ShowAllErrors(nullptr, connection_, nullptr);

    // Failing to read the driver's information also undoes the connection. fullConnection_ is
    // cleared after close because driverConnect may already have filled it.
    if (!odbcOk(connectWithPrompt(connection ? connection : "", flags)) ||
        !GetDataBaseInfo(connection_)) {
        close();
        fullConnection_.clear();
        return 0;
    }
    // The table list's result is not checked. open succeeds with whatever names were read, and
    // driverMessage_ keeps the reason for a failed listing.
    GetTableInfo();
    return 1;
}

// The given text is copied because SQLDriverConnect takes a writable buffer. Diagnostics are
// drained on success too, so warnings do not linger into later calls.
SQLRETURN OFile::driverConnect(const std::string& given, std::string* message) {
    std::string text = given;
    std::string out(4096, '\0');
    SQLSMALLINT outLength = 0;
    SQLRETURN r = SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                   SQL_NTS, reinterpret_cast<SQLCHAR*>(out.data()),
                                   SQLSMALLINT(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    std::string drained = ShowAllErrors(nullptr, connection_, nullptr);
    if (!odbcOk(r)) {
        *message = std::move(drained);
        return r;
    }
    // A completion too long for the buffer would not connect again: the text that connected
    // does.
    if (outLength >= 0 && size_t(outLength) < out.size()) {
        out.resize(size_t(outLength));
        fullConnection_ = out;
        completeConnectionString(given);
    } else {
        fullConnection_ = given;
    }
    return r;
}

// Asks first when a prompt is installed and either kPrompt is set or namesSource rejects the text.
// Otherwise it tries the text and only asks after a failure, passing the driver's message to the
// prompt. The loop ends on a connection, on a cancelled prompt (SQL_ERROR), or on a failure with
// no prompt.
SQLRETURN OFile::connectWithPrompt(const std::string& given, unsigned long flags) {
    ConnectPrompt prompt;
    if (!(flags & kNoPrompt)) prompt = connectPromptHere();
    std::string text = given;
    std::string message;
    bool ask = prompt && ((flags & kPrompt) || !namesSource(text));
    for (;;) {
        if (ask) {
            // What the prompt connected itself, on this connection.
            std::optional<std::string> connected;
            // The prompt may test several texts. Each try first disconnects the previous
            // successful one, so at most one connection is live, and connected remembers which
            // text holds it.
            ConnectTry tryText = [&](const std::string& t, std::string* m) {
                if (connected) SQLDisconnect(connection_);
                connected.reset();
                std::string drained;
                if (!odbcOk(driverConnect(t, &drained))) {
                    driverMessage_ = drained;
                    if (m) *m = drained;
                    return false;
                }
                connected = t;
                return true;
            };
            std::optional<std::string> answer = prompt(text, message, tryText);
            // When the prompt's answer is the text it already connected with, that connection is
            // kept instead of connecting again. Any other answer drops it and is connected below.
            if (answer && connected && *connected == *answer) return SQL_SUCCESS;
            if (connected) SQLDisconnect(connection_);
            if (!answer) return SQL_ERROR;
            text = std::move(*answer);
        }
        SQLRETURN r = driverConnect(text, &message);
        if (odbcOk(r)) return r;
        driverMessage_ = message;
        if (!prompt) return r;
        ask = true;
    }
}

// Some drivers (SQLite's) complete a connection made by driver name as "DSN=;..." which names
// nothing: the driver of the text given goes in front so that the text connects again.
void OFile::completeConnectionString(const std::string& given) {
    // Nothing changes when the completion already names a driver or a non-empty DSN, or when the
    // given text names no driver. Otherwise a completion "DSN=;Database=a.db" becomes the given
    // DRIVER entry, as composeConnectionString writes it, then ";DSN=;Database=a.db".
    auto driver = connectionValue(fullConnection_, "DRIVER");
    auto dsn = connectionValue(fullConnection_, "DSN");
    if ((driver && !driver->empty()) || (dsn && !dsn->empty())) return;
    auto givenDriver = connectionValue(given, "DRIVER");
    if (!givenDriver || givenDriver->empty()) return;
    std::string front = composeConnectionString({{"DRIVER", *givenDriver}});
    fullConnection_ = fullConnection_.empty() ? front : front + ";" + fullConnection_;
}

int OFile::close() {
    // Tables free their statements before the connection those statements belong to is
    // disconnected and freed.
    for (OTable* t : tables_) t->freeStatement();
    if (statement_) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    if (connection_) {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
    if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    statement_ = nullptr;
    connection_ = nullptr;
    environment_ = nullptr;
    currentTable_ = nullptr;
    tableNames_.clear();
    lastTableIndex_ = -1;
    return environment_ == nullptr;
}

// Only the scroll-options query is fatal. The limit queries leave their zero on failure, and
// readOnly_ is only ever raised here, never lowered. A data source answering "Y" makes even a
// writing open read-only.
int OFile::GetDataBaseInfo(SQLHDBC connection) {
    SQLUINTEGER scroll = 0;
    if (!odbcOk(SQLGetInfo(connection, SQL_SCROLL_OPTIONS, &scroll, sizeof scroll, nullptr))) {
        driverMessage_ = ShowAllErrors(nullptr, connection, nullptr);
        return 0;
    }
    keysetCursors_ = scroll & SQL_SO_KEYSET_DRIVEN;
    dynamicCursors_ = scroll & SQL_SO_DYNAMIC;
    if (readOnly_ || infoText(connection, SQL_DATA_SOURCE_READ_ONLY) == "Y") readOnly_ = true;

    SQLUSMALLINT nameLength = 0;
    SQLUINTEGER rowSize = 0, literalLength = 0;
    SQLGetInfo(connection, SQL_MAX_COLUMN_NAME_LEN, &nameLength, sizeof nameLength, nullptr);
    SQLGetInfo(connection, SQL_MAX_ROW_SIZE, &rowSize, sizeof rowSize, nullptr);
    SQLGetInfo(connection, SQL_MAX_CHAR_LITERAL_LEN, &literalLength, sizeof literalLength, nullptr);
    maxColumnNameLen_ = nameLength;
    maxRowSize_ = rowSize;
    maxCharLiteralLen_ = literalLength;

    quote_ = infoText(connection, SQL_IDENTIFIER_QUOTE_CHAR);
    // An answer of only spaces means the source does not quote identifiers, and the quote is
    // cleared so that quoteName passes names unchanged.
    if (quote_.find_first_not_of(' ') == std::string::npos) quote_.clear();
    searchEscape_ = infoText(connection, SQL_SEARCH_PATTERN_ESCAPE);
    // Drains the diagnostics of the queries whose results were not checked.
    ShowAllErrors(nullptr, connection, nullptr);
    return 1;
}

int OFile::GetTableInfo() {
    tableNames_.clear();
    lastTableIndex_ = -1;
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_))) {
        statement_ = nullptr;
        keepDriverMessage(nullptr);
        return 0;
    }
    int ok = 1;
    // Null arguments ask SQLTables for every table, and column 3 of its result set is the table
    // name.
    if (!odbcOk(SQLTables(statement_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
        ok = 0;
    } else {
        std::string name;
        SQLRETURN r;
        while (odbcOk(r = SQLFetch(statement_))) {
            if (!readText(statement_, 3, name)) {
                r = SQL_ERROR;
                break;
            }
            tableNames_.push_back(name);
        }
        // Only a fetch loop ended by SQL_NO_DATA succeeds. On failure, the names read so far stay
        // listed and lastTableIndex_ counts them.
        if (r != SQL_NO_DATA) ok = 0;
    }
    if (!ok) keepDriverMessage(statement_);
    lastTableIndex_ = int(tableNames_.size()) - 1;
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = nullptr;
    return ok;
}

const char* OFile::getTableName(int index) const {
    if (index < 0 || size_t(index) >= tableNames_.size()) return nullptr;
    return tableNames_[size_t(index)].c_str();
}

// With the quote character `"`, the name a"b becomes "a""b". Comparing quote_.size() characters
// also handles a quote longer than one character.
std::string OFile::quoteName(const std::string& name) const {
    if (quote_.empty()) return name;
    std::string out = quote_;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, quote_.size(), quote_) == 0) {
            out += quote_;
            out += quote_;
            i += quote_.size() - 1;
        } else {
            out += name[i];
        }
    }
    return out + quote_;
}

int OFile::readTable(OTable* table, int index) {
    if (!connection_ || !table) {
        setError("error reading table");
        return 0;
    }
    // index counts from 0 and is bounded by lastTableIndex_, so an empty list refuses every index.
    if (index < 0 || index > lastTableIndex_) {
        setError("index cannot be greater than total number of tables");
        return 0;
    }
    const std::string& name = tableNames_[size_t(index)];
    // The name is set and the columns emptied before the catalog is read, so a failed read leaves
    // the table named with no columns, and it is still the current table.
    table->setName(name.c_str());
    table->setColumnNames({});
    currentTable_ = table;

    // The table name is a search pattern: its '_' and '%' must match only themselves.
    std::string pattern;
    // With escape "\", the name my_tab becomes my\_tab, and an escape character inside the name is
    // itself escaped. When the source reports no escape, the name is passed unescaped.
    for (char c : name) {
        if (!searchEscape_.empty() &&
            (c == '_' || c == '%' || searchEscape_.find(c) != std::string::npos))
            pattern += searchEscape_;
        pattern += c;
    }
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_))) {
        statement_ = nullptr;
        keepDriverMessage(nullptr);
        return 0;
    }
    std::vector<std::string> columns;
    SQLRETURN r =
        SQLColumns(statement_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()),
                   SQLSMALLINT(pattern.size()), nullptr, 0);
    if (odbcOk(r)) {
        std::string column;
        while (odbcOk(r = SQLFetch(statement_))) {
            // Column 4 of the result set of SQLColumns is the column name.
            if (!readText(statement_, 4, column)) {
                r = SQL_ERROR;
                break;
            }
            columns.push_back(column);
        }
    }
    if (r != SQL_NO_DATA) keepDriverMessage(statement_);
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = nullptr;
    if (r != SQL_NO_DATA) return 0;
    table->setColumnNames(std::move(columns));
    // A table read with no columns counts as a failure.
    return table->getColumnNames().empty() ? 0 : 1;
}

int OFile::execute(const std::string& text) {
    if (!connection_) return 0;
    SQLHSTMT statement = nullptr;
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement))) {
        keepDriverMessage(nullptr);
        return 0;
    }
    std::string sql = text;
    SQLRETURN r = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // SQL_NO_DATA is accepted as success, as SQLExecDirect answers it for a searched UPDATE or
    // DELETE that touched no rows.
    if (!odbcOk(r) && r != SQL_NO_DATA) {
        keepDriverMessage(statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return 0;
    }
    ShowAllErrors(nullptr, nullptr, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return 1;
}

int OFile::insertTable(OTable* table) {
    if (!table || !execute(table->BuildString())) return 0;
    // The new name is appended last, so existing indices stay valid.
    tableNames_.emplace_back(table->getName());
    lastTableIndex_ = int(tableNames_.size()) - 1;
    return 1;
}

int OFile::create(const char* driver, const char* attributes) {
    driverMessage_.clear();
    if (!driver || !attributes) return 0;
    // The driver's own set-up routine is tried first. On failure, up to 8 installer errors are
    // read, and the last one read stays in driverMessage_.
    if (SQLConfigDataSource(nullptr, ODBC_ADD_DSN, driver, attributes)) return 1;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char text[SQL_MAX_MESSAGE_LENGTH] = {};
        WORD length = 0;
        if (SQLInstallerError(i, &code, text, sizeof text, &length) != SQL_SUCCESS) break;
        driverMessage_ = text;
    }
    // Drivers without a set-up routine (SQLite's, PostgreSQL's here) cannot add a source
    // themselves: an installed driver gets its source written as its routine would.
    char library[1024] = {};
    // A driver with no library entry in odbcinst.ini fails here with the installer's message kept.
    if (SQLGetPrivateProfileString(driver, "Driver", "", library, sizeof library, "odbcinst.ini") <=
            0 ||
        !*library)
        return 0;
    std::string dsn;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Entries are zero-terminated and an empty one ends the list. "DSN=a\0Database=b.db\0\0" gives
    // dsn "a" and one pair (Database, b.db). The DSN key is matched without case, and an entry
    // without '=' is skipped.
    for (const char* a = attributes; *a; a += std::strlen(a) + 1) {
        const char* eq = std::strchr(a, '=');
        if (!eq) continue;
        std::string key(a, size_t(eq - a)), value(eq + 1);
        if (strcasecmp(key.c_str(), "DSN") == 0)
            dsn = value;
        else
            pairs.emplace_back(key, value);
    }
    // The source is registered under its driver first, then each remaining pair is written into
    // its section. Any write failure stops with 0, leaving the entries already written.
    if (dsn.empty() || !SQLWriteDSNToIni(dsn.c_str(), driver)) return 0;
    for (const auto& [key, value] : pairs)
        if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
            return 0;
    driverMessage_.clear();
    return 1;
}

int OFile::removeTable(int number) {
    // number counts from 1, so table 1 is tableNames_[0].
    if (!connection_ || number < 1 || number > lastTableIndex_ + 1) {
        setError("No table to be removed");
        return 0;
    }
    if (!execute("DROP TABLE  " + quoteName(tableNames_[size_t(number - 1)]))) return 0;
    // Later tables move down one index, and lastTableIndex_ follows.
    tableNames_.erase(tableNames_.begin() + (number - 1));
    lastTableIndex_ = int(tableNames_.size()) - 1;
    return 1;
}
