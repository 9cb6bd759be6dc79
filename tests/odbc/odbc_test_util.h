#pragma once
// Helpers of the ODBC tests: the shared folder, and a table read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc/ofile.h"
#include "odbc/orecord.h"
#include "odbc/otable.h"
#include "support/odbc_folder.h"

namespace odbctest {

// The test folder, or a failed test when it could not be made.
inline const OdbcFolder& folder() {
    const OdbcFolder& f = OdbcFolder::get();
    EXPECT_TRUE(f.ready()) << f.error();
    return f;
}

// Index of table name in file's list, -1 when absent.
inline int tableIndex(const OFile& file, const std::string& name) {
    for (int i = 0; i <= file.getLastTableIndex(); ++i)
        if (name == file.getTableName(i)) return i;
    return -1;
}

inline std::vector<std::string> tableNames(const OFile& file) {
    std::vector<std::string> names;
    for (int i = 0; i <= file.getLastTableIndex(); ++i) names.emplace_back(file.getTableName(i));
    return names;
}

// Every row of the named table as the layer reads it, columns in order.
inline std::vector<std::vector<std::string>> readRows(OFile& file, const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    OTable table(&file);
    int index = tableIndex(file, name);
    EXPECT_GE(index, 0) << name;
    if (index < 0 || !file.readTable(&table, index) || !table.query()) return rows;
    ORecord row(&file);
    for (int n = 1; table.readRecord(&row, n); ++n) {
        std::vector<std::string> values;
        for (int i = 0; i < row.getFieldCount(); ++i) values.emplace_back(row.getField(i));
        rows.push_back(std::move(values));
    }
    return rows;
}

using Rows = std::vector<std::vector<std::string>>;

}  // namespace odbctest
