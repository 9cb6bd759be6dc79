#pragma once
// Test helpers: a table's live records as an independent reader gives them and as the engine's
// table gives them, in one text form, so that the two can be compared.
#include <string>
#include <vector>

#include "support/dbcheck.h"
#include "xbase/independent_readers.h"
#include "xbase/temp_dir.h"
#include "xbase/xbase.h"

// A table's live records as an independent reader gives them (python3-dbfread, raw bytes as
// hex), one line each, after the record count that python3-dbf gives (live and deleted). The
// readers take the table under the name they know it by.
inline std::vector<std::string> readerRows(const TempDir& dir, const std::string& table) {
    const std::string copy = dir.file("copy.dbf");
    dbcheck::writeFileBytes(copy, dbcheck::fileBytes(table));
    const std::string script =
        "import sys, dbf, dbfread\n"
        "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY); print(len(t)); t.close()\n"
        "for r in dbfread.DBF(sys.argv[1], raw=True):\n"
        "    print('|'.join(v.hex() for v in r.values()))\n";
    return runLines("/usr/bin/python3 -c \"" + script + "\" '" + copy + "' 2>&1");
}

inline std::string hexOf(const char* p, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[uint8_t(p[i]) >> 4];
        out += digits[uint8_t(p[i]) & 15];
    }
    return out;
}

// The same through the engine's table.
inline std::vector<std::string> engineRows(table4* t) {
    const int32_t count = table4recordCount(t);
    std::vector<std::string> out{std::to_string(count)};
    for (int32_t n = 1; n <= count; ++n) {
        EXPECT_EQ(table4go(t, n), 0);
        if (table4recordBuffer(t)[0] == '*') continue;
        std::string line;
        for (int32_t i = 1; i <= table4fieldCount(t); ++i) {
            field4* f = table4field(t, i);
            line += (i > 1 ? "|" : "") + hexOf(field4pointer(f), field4length(f));
        }
        out.push_back(line);
    }
    return out;
}
