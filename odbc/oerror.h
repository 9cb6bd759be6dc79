#pragma once
// The ODBC layer's failures. Every operation returns 1 or 0; the layer's own reason for the last
// failure is kept per thread (an import's worker and a dialog fail independently) and read with
// getError(). Driver messages are drained, not kept there: ShowAllErrors hands back the last.

#include <sql.h>

#include <string>

// The last failure the layer detected itself on this thread ("" when none yet).
const char* getError();
void setError(const char* text);

// Drains the diagnostics of the most specific handle given (statement, else connection, else
// environment) and answers the last message, "" when there was none. With copy, each message
// also becomes this thread's last-error text.
std::string ShowAllErrors(SQLHENV environment, SQLHDBC connection, SQLHSTMT statement,
                          bool copy = false);

// A call succeeded: SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline bool odbcOk(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}
