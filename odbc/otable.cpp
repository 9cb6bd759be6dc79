/*
 * Builds and runs the SQL for one table of an OFile through ODBC statement handles. query() keeps
 * a statement open on the table, so readRecord() can fetch rows in order and removeRecord() can
 * delete at its cursor. getStruct() and readRecordCount() use a statement of their own and free it
 * before they return. Each table registers itself in its OFile's list while it lives. Local faults
 * go to setError, and driver faults are kept on the OFile.
 */
#include "odbc/otable.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "odbc/oerror.h"
#include "odbc/ofile.h"
#include "odbc/orecord.h"

// The destructor undoes this registration, so the OFile's list never keeps a destroyed table.
OTable::OTable(OFile* file) : file_(file) {
    if (file_) file_->tables_.push_back(this);
}

OTable::~OTable() {
    freeStatement();
    if (file_) std::erase(file_->tables_, this);
}

void OTable::freeStatement() {
    if (statement_) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = nullptr;
    fetched_ = false;
}

void OTable::setName(const char* name) {
    name_ = name ? name : "";
}

int OTable::setStruct(ORecord* names, ZTArray<ZTFieldInfo>* infos) {
    if (!names || names->getFieldCount() == 0) {
        setError("Data in record is NULL");
        return 0;
    }
    std::vector<std::string> columns;
    // Every name is checked before any member changes, so a rejected record leaves the previous
    // columns in place.
    for (int i = 0; i < names->getFieldCount(); ++i) {
        const char* name = names->getField(i);
        if (!name || !*name) {
            setError("Field name cannot be empty");
            return 0;
        }
        columns.emplace_back(name);
    }
    sizes_.clear();
    for (const std::string& c : columns) sizes_.push_back(uint32_t(c.size()));
    columns_ = std::move(columns);
    if (infos)
        infos_ = *infos;
    else
        infos_.clear();
    return 1;
}

int OTable::getStruct(ORecord* row) {
    if (columns_.empty() || !row) {
        setError("Record cannot be filled as Column list is empty");
        return 0;
    }
    std::string text = selectQuery();
    if (text.empty() || !file_->isOpen()) {
        setError("Error in Sql statement");
        return 0;
    }
    // Run for its columns only: the table must still be there, but no row is read.
    text += " WHERE 1=0";
    SQLHSTMT statement = nullptr;
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, file_->getConnection(), &statement))) {
        file_->keepDriverMessage(nullptr);
        return 0;
    }
    SQLSMALLINT count = 0;
    if (!odbcOk(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)) ||
        !odbcOk(SQLNumResultCols(statement, &count))) {
        file_->keepDriverMessage(statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return 0;
    }
    namesMode_ = true;
    int ok = row->AllocMemory(statement, true);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (!ok) {
        setError("Memory Allocation Failure");
        return 0;
    }
    // Only as many names as both sides have are copied. For example, 5 names against 3 result
    // columns copy 3 names and set the field count to 3.
    int n = std::min(int(columns_.size()), int(count));
    for (int i = 0; i < n; ++i) {
        if (!row->copyrec(i, columns_[size_t(i)].c_str())) {
            setError("Memory Allocation Failure");
            return 0;
        }
    }
    row->setFldCount(n);
    return 1;
}

std::string OTable::selectQuery() const {
    if (!file_ || name_.empty()) return {};
    return "SELECT *  FROM " + file_->quoteName(name_);
}

int OTable::query() {
    std::string text = selectQuery();
    if (text.empty() || !file_->isOpen()) {
        setError("Error in Sql statement");
        return 0;
    }
    // Any earlier statement is freed first, which also drops the position that readRecord and
    // removeRecord rely on.
    freeStatement();
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, file_->getConnection(), &statement_))) {
        statement_ = nullptr;
        file_->keepDriverMessage(nullptr);
        return 0;
    }
    SQLSetStmtAttr(statement_, SQL_ATTR_CONCURRENCY,
                   reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    if (file_->hasDynamicCursors())
        SQLSetStmtAttr(statement_, SQL_ATTR_CURSOR_TYPE,
                       reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
    // The one-entry status array is preset to success, so readRecord's deleted-row check sees no
    // deletion when the driver never writes it. hasRowStatus_ stays false when the driver refuses
    // the array, and the check is then skipped.
    rowStatus_[0] = SQL_ROW_SUCCESS;
    hasRowStatus_ = odbcOk(SQLSetStmtAttr(statement_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_, 0));
    ShowAllErrors(nullptr, nullptr, statement_);
    // sql_ is set before execution, so it holds the text even when the execution fails.
    sql_ = text;
    if (!odbcOk(SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
        file_->keepDriverMessage(statement_);
        freeStatement();
        return 0;
    }
    return 1;
}

// Counts on a separate statement, which leaves the query's cursor where it was.
int OTable::readRecordCount() {
    std::string text = selectQuery();
    if (text.empty() || !file_->isOpen()) {
        setError("Error in reading Sql statement");
        return 0;
    }
    SQLHSTMT statement = nullptr;
    if (!odbcOk(SQLAllocHandle(SQL_HANDLE_STMT, file_->getConnection(), &statement))) {
        file_->keepDriverMessage(nullptr);
        return 0;
    }
    int count = 0;
    SQLRETURN r = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (odbcOk(r))
        while (odbcOk(r = SQLFetch(statement))) ++count;
    // A normal run ends with SQL_NO_DATA from SQLFetch. A failed execution or fetch ends with
    // another code, so the count becomes 0 and the driver's message is kept. rowCount_ takes the
    // result either way, so a failure also blocks removeRecord.
    if (r != SQL_NO_DATA) {
        file_->keepDriverMessage(statement);
        count = 0;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    rowCount_ = count;
    return count;
}

int OTable::readRecord(ORecord* row, int index) {
    (void)index;  // rows come in order; the index names the row for the status check only
    if (!statement_ || !row) {
        setError("Error in Sql statement");
        return 0;
    }
    namesMode_ = false;
    if (!row->AllocMemory(statement_, false)) {
        file_->keepDriverMessage(statement_);
        return 0;
    }
    std::string message;
    SQLRETURN r = row->FetchData(statement_, &message);
    // Only SQL_SUCCESS marks the cursor as being on a row. SQL_SUCCESS_WITH_INFO is treated as a
    // failure, and its message is kept.
    fetched_ = r == SQL_SUCCESS;
    if (r == SQL_NO_DATA) return 0;
    if (r != SQL_SUCCESS) {
        file_->driverMessage_ = message;
        return 0;
    }
    if (hasRowStatus_ && rowStatus_[0] == SQL_ROW_DELETED) {
        setError("Unable to read deleted Record ");
        return 0;
    }
    return 1;
}

int OTable::insertRecord(ORecord* row) {
    if (!file_ || !file_->isOpen() || name_.empty() || columns_.empty()) {
        setError("Error in Sql statement");
        return 0;
    }
    // adding_ stays true until SetState clears it, and removeRecord refuses while it is set.
    adding_ = true;
    std::string text = "INSERT INTO " + file_->quoteName(name_) + "(";
    for (const std::string& c : columns_) text += file_->quoteName(c) + ",";
    // The trailing comma after the last column becomes the closing parenthesis. columns_ is
    // non-empty here, so the comma is always there.
    text.back() = ')';
    text += " VALUES (";
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Values are matched to columns by position, and a missing row or field gives an empty
        // value. For example, columns A and B with the single value 1 give INSERT INTO
        // <T>(<A>,<B>) VALUES ('1','').
        const char* value = row && int(i) < row->getFieldCount() ? row->getval(int(i)) : nullptr;
        text += "'";
        text += value ? value : "";
        text += "',";
    }
    text.back() = ')';
    sql_ = text;
    return file_->execute(text);
}

int OTable::removeRecord(int index) {
    if (rowCount_ <= 0) {
        setError("No records to be deleted");
        return 0;
    }
    if (adding_) {
        setError("Cannot delete record as still in AddNew mode");
        return 0;
    }
    // index is only range-checked against rowCount_. The row deleted is the one the query's cursor
    // is on, the first of a one-row rowset.
    if (index < 1 || index > rowCount_ || !statement_ || !fetched_) {
        setError("There are no records to be deleted");
        return 0;
    }
    if (!file_ || file_->isReadOnly()) {
        setError("Cannot delete: ReadOnly Recordset");
        return 0;
    }
    if (!odbcOk(SQLSetPos(statement_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE))) {
        file_->keepDriverMessage(statement_);
        return 0;
    }
    --rowCount_;
    return 1;
}

std::string OTable::BuildString() const {
    if (!file_) return {};
    std::string text = "CREATE TABLE " + file_->quoteName(name_) + " (";
    uint32_t limit = file_->getMaxFieldLen();  // 0: the driver sets none
    size_t column = 0;
    // Each info adds count columns of the same width, taking names in order until the names run
    // out. For example, length 300 with a limit of 255 gives CHAR(255), and length 0 gives
    // CHAR(1).
    for (uint32_t i = 0; i < infos_.size; ++i) {
        const ZTFieldInfo& info = infos_[i];
        for (int k = 0; k < info.count && column < columns_.size(); ++k) {
            uint64_t n = info.length > 0 ? uint64_t(info.length) : 0;
            if (limit && n > limit) n = limit;
            if (n < 1) n = 1;
            text += file_->quoteName(columns_[column++]) + " CHAR(" + std::to_string(n) + "),";
        }
    }
    // With no columns, the text ends in the opening parenthesis, so a closing one is appended
    // instead of replacing a comma.
    if (text.back() == ',')
        text.back() = ')';
    else
        text += ')';
    return text;
}
