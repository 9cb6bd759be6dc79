#pragma once
// Test helpers for data exchange: a new database, text files, the rows a reader previews, and
// the records an import wrote, read back through the engine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "exchange/ztclientimport.h"
#include "exchange/ztexportfields.h"
#include "platform/date_order.h"
#include "tests/exchange/preview_rows.h"
#include "xbase/independent_readers.h"
#include "xbase/temp_dir.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/rows/ztrec.h"

using Rows = std::vector<std::vector<std::string>>;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The records that hold a value of any of the set's fields, in the order they were made, each
// as its fields' values ('|' between values).
inline Rows recordsOf(ZTFile* file, uint32_t setID) {
    ZTSet fields(file, setID);
    EXPECT_TRUE(fields.load());
    std::set<uint32_t> records;
    for (uint32_t f = 0; f < fields.size; ++f) {
        ZTRec rec(file);
        for (int r = rec.seekInType(fields[f], "", false, false, false); r == 0;
             r = rec.skipInType(1, false, false))
            if (!rec.isMemberRow()) records.insert(rec.recordID);
    }
    Rows rows;
    std::vector<std::string> values;
    for (uint32_t record : records) {
        std::vector<std::string> row;
        for (uint32_t f = 0; f < fields.size; ++f) {
            readFieldValues(file, record, fields[f], &values);
            std::string joined;
            for (std::size_t v = 0; v < values.size(); ++v) joined += (v ? "|" : "") + values[v];
            row.push_back(joined);
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows an independent reader printed: a line per row, values separated by 0x1F.
inline Rows splitRows(const std::vector<std::string>& lines) {
    Rows rows;
    for (const std::string& line : lines) {
        std::vector<std::string> row{""};
        for (char c : line) {
            if (c == '\x1f')
                row.emplace_back();
            else
                row.back() += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// The names of a set's fields.
inline std::vector<std::string> fieldNames(ZTFile* file, uint32_t setID) {
    ZTSet fields(file, setID);
    EXPECT_TRUE(fields.load());
    std::vector<std::string> names;
    for (uint32_t f = 0; f < fields.size; ++f) {
        ZTStr name;
        file->findFieldName(fields[f], &name);
        names.push_back(name.text);
    }
    return names;
}

// A new database, open shared, with the day before the month in dates.
class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qv::setDateDayFirst(true);
        base = dir.file("db");
        ZTFile maker(base.c_str());
        ASSERT_TRUE(maker.create(3, 30, 30));
        file.setName(base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
    }

    Rows recordsOf(uint32_t setID) { return ::recordsOf(&file, setID); }
    Rows written(ZTClientImport& reader) { return recordsOf(reader.getSetID()); }

    std::vector<std::string> fieldNames(uint32_t setID) { return ::fieldNames(&file, setID); }

    TempDir dir;
    std::string base;
    ZTFile file;
};
