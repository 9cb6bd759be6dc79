/*
 * Keeps one last-error text per thread, set with setError and read with getError, and drains the
 * ODBC diagnostic records of the most specific handle given, answering the final message and, with
 * copy, storing each one as this thread's error.
 */
#include "odbc/oerror.h"

#include <sqlext.h>

#include <algorithm>

namespace {
thread_local std::string lastError;
}

const char* getError() {
    return lastError.c_str();
}

void setError(const char* text) {
    lastError = text ? text : "";
}

std::string ShowAllErrors(SQLHENV environment, SQLHDBC connection, SQLHSTMT statement, bool copy) {
    SQLSMALLINT type = SQL_HANDLE_STMT;
    SQLHANDLE handle = statement;
    if (!handle) {
        type = SQL_HANDLE_DBC;
        handle = connection;
    }
    if (!handle) {
        type = SQL_HANDLE_ENV;
        handle = environment;
    }
    std::string last;
    if (!handle) return last;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string text(512, '\0');
        SQLRETURN r =
            SQLGetDiagRec(type, handle, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                          SQLSMALLINT(text.size()), &length);
        // A truncated read answers SQL_SUCCESS_WITH_INFO with the message's full length, so a
        // 700-character message first fills 511 bytes, then the buffer becomes 701 bytes and the
        // same record is read again.
        if (r == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.assign(size_t(length) + 1, '\0');  // a long message: read it again whole
            r = SQLGetDiagRec(type, handle, i, state, &native,
                              reinterpret_cast<SQLCHAR*>(text.data()), SQLSMALLINT(text.size()),
                              &length);
        }
        // Records are numbered from 1, and SQLGetDiagRec answers SQL_NO_DATA past the last one,
        // which ends the drain.
        if (!odbcOk(r)) break;
        // The length is clamped to the buffer minus its zero, so a message still truncated on the
        // second read is cut rather than overrun.
        text.resize(std::min<size_t>(size_t(length), text.size() - 1));
        last = std::move(text);
        if (copy) setError(last.c_str());
    }
    return last;
}
