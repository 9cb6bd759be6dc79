/*
 * Writes records into a new table of an ODBC data source. open connects without prompting and
 * takes the driver's row-size and column-name limits; setStructure turns each field into as many
 * columns as its values need within the row budget, creates the table and, where the driver
 * allows, begins a transaction; set reads one record's values and inserts one row; close commits
 * or rolls back and closes the source. The calls must come in this order, since each uses the
 * source_ or otable_ the one before made.
 */
#include "exchange/ztodbcexport.h"

#include <sqlext.h>

#include <algorithm>

#include "odbc/oerror.h"
#include "odbc/ofile.h"
#include "odbc/orecord.h"
#include "odbc/otable.h"
#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztstr.h"

namespace {

std::string underscored(const char* name) {
    // A null name gives an empty table name, which open refuses.
    std::string s = name ? name : "";
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// A value as the INSERT text takes it: UTF-8, its single quotes doubled.
std::string literal(const std::string& ansi) {
    std::string out;
    // Converted to UTF-8 first, then each single quote doubled, so O'Neil becomes O''Neil.
    for (char c : qv::ansiToUtf8(ansi)) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

TZTODBCExport::TZTODBCExport(const char* connection, const char* tableName)
    : TZTClientExport(true),
      connection_(connection ? connection : ""),
      table_(underscored(tableName)) {}

TZTODBCExport::~TZTODBCExport() {
    // A source still open here is closed as incomplete, which rolls back an open transaction.
    if (source_) (void)close(false);
}

bool TZTODBCExport::destinationExist() {
    if (connection_.empty()) return false;
    OFile source;
    // A separate connection is opened for the check and closed again; table names must match
    // exactly, case included.
    if (!source.open(connection_.c_str(), 1, OFile::kNoPrompt)) return false;
    bool found = false;
    for (int i = 0; i <= source.getLastTableIndex() && !found; ++i)
        found = table_ == source.getTableName(i);
    source.close();
    return found;
}

bool TZTODBCExport::driverError(const std::string& what) {
    std::string message = source_ ? source_->getDriverMessage() : std::string();
    // The driver's message comes first, then the last error; with neither, what stands alone.
    if (message.empty()) message = ::getError();
    return failWith(message.empty() ? what : what + ": " + message);
}

bool TZTODBCExport::open(ZTFile* file) {
    file_ = file;
    if (connection_.empty()) return failWith("No ODBC source selected.");
    if (table_.empty()) return failWith("The table has no name.");
    source_ = std::make_unique<OFile>();
    if (!source_->open(connection_.c_str(), 1, OFile::kNoPrompt))
        return driverError("The ODBC source cannot be opened");
    const uint32_t row = source_->getMaxRowSize();
    // Zero means no limit; a row limit not above kRowMargin gives 1 rather than 0, so it still
    // limits.
    budget_ = row == 0 ? 0 : (row > kRowMargin ? row - kRowMargin : 1);
    maxName_ = int(std::min<uint32_t>(source_->getMaxColumnNameLen(), 0x7FFF));
    return true;
}

bool TZTODBCExport::endTransaction(bool commit) {
    // The flag is cleared first, so a second call does nothing.
    if (!transaction_) return true;
    transaction_ = false;
    const SQLHDBC connection = source_->getConnection();
    const bool ok =
        odbcOk(SQLEndTran(SQL_HANDLE_DBC, connection, commit ? SQL_COMMIT : SQL_ROLLBACK));
    if (!ok) source_->keepDriverMessage(nullptr);
    // Autocommit is switched back on whether the end succeeded or not.
    SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return ok;
}

bool TZTODBCExport::setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) {
    if (!source_ || !source_->isOpen()) return failWith("The ODBC source is not open.");
    resetUnique(maxName_);
    fields_.clear();
    columnCount_ = 0;
    const uint32_t maxWidth = source_->getMaxFieldLen();  // 0: none
    ORecord names;
    ZTArray<ZTFieldInfo> kept;
    uint64_t total = 0;
    bool full = false;
    for (std::size_t i = 0; i < fieldIDs->size(); ++i) {
        ZTFieldInfo info = (*infos)[i];
        // A field with no values still gets one column.
        const int count = std::max(info.count, 1);
        ZTStr fieldName;
        file_->findFieldName((*fieldIDs)[i], &fieldName);
        const std::vector<std::string> columns = fieldColumnNames(fieldName.text, count, maxName_);
        uint32_t width = uint32_t(std::max(info.length, 1));
        // Each width is at least 1 and at most the driver's field length, when it has one.
        if (maxWidth && width > maxWidth) width = maxWidth;
        int fit = 0;
        // With a budget of 100 and three values 40 wide, two columns fit (80) and the third would
        // make 120, so the field keeps two; once full is set, no later field gets a column.
        while (!full && fit < count) {
            if (budget_ && total + width > budget_) {
                full = true;  // the columns are taken in order: none after this one
                break;
            }
            total += width;
            ++fit;
        }
        // A field counts as dropped when any of its columns is left out, whether it kept some or
        // none.
        if (fit < count) ++droppedFields_;
        if (fit == 0) continue;
        for (int k = 0; k < fit; ++k)
            names.insertField(columnCount_ + k, columns[std::size_t(k)].c_str());
        // The kept info carries the fitted count and capped width, so the table matches what set
        // writes.
        info.count = fit;
        info.length = int(width);
        kept.add(info, true);
        fields_.push_back({(*fieldIDs)[i], fit, int(width)});
        columnCount_ += fit;
    }
    if (columnCount_ == 0) return failWith(table_ + ": there is no field to export");

    // A driver whose transactions hold the table's creation too has it undone with the rows.
    SQLUSMALLINT capable = SQL_TC_NONE;
    const SQLHDBC connection = source_->getConnection();
    if (!odbcOk(SQLGetInfo(connection, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)))
        capable = SQL_TC_NONE;
    auto begin = [&] {
        transaction_ = odbcOk(SQLSetConnectAttr(
            connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    };
    if (capable == SQL_TC_ALL) begin();
    otable_ = std::make_unique<OTable>(source_.get());
    otable_->setName(table_.c_str());
    if (!otable_->setStruct(&names, &kept) || !source_->insertTable(otable_.get()))
        return driverError(table_ + ": the table cannot be made");
    // Other capable drivers begin after creation, so only the rows can be undone; without support
    // each row stands once inserted.
    if (capable != SQL_TC_NONE && capable != SQL_TC_ALL) begin();
    return true;
}

bool TZTODBCExport::set(uint32_t recordID) {
    if (!otable_) return false;
    ORecord row;
    std::vector<std::string> values;
    int column = 0;
    for (const Field& field : fields_) {
        readFieldValues(file_, recordID, field.id, &values);
        for (int k = 0; k < field.columns; ++k) {
            // Missing values fill their columns with empty text; values beyond the field's columns
            // are not written.
            std::string value = std::size_t(k) < values.size() ? values[std::size_t(k)] : "";
            // The width is compared in ANSI bytes, before the UTF-8 conversion, so the written
            // literal can be longer.
            if (int(value.size()) > field.width) {
                value.resize(std::size_t(field.width));
                ++cutValues_;
            }
            if (!row.insertField(column++, literal(value).c_str()))
                return failWith(table_ + ": a row cannot be made");
        }
    }
    if (!otable_->insertRecord(&row)) return driverError(table_ + ": a row was refused");
    return true;
}

bool TZTODBCExport::close(bool complete) {
    // close(false) returns false even when everything closes; close(true) is false only when the
    // commit fails.
    bool ok = complete;
    if (source_) {
        if (source_->isOpen() && !endTransaction(complete) && complete)
            ok = driverError(table_ + ": the rows cannot be committed");
        // otable_ is released before the source it was made from is closed.
        otable_.reset();
        source_->close();
        source_.reset();
    }
    return ok;
}
