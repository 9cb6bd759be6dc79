#pragma once
// The export tests' database: ExchangeTest with sets made through the import's own calls.
#include "exchange_fixture.h"

class ExportTest : public ExchangeTest {
  protected:
    // A set named `name` with the header's fields and a record per line; their IDs.
    std::vector<uint32_t> makeSet(const char* name, const char* header,
                                  const std::vector<std::string>& lines) {
        ZTSet fields(&file, 0);
        setID = file.prepareImport(name, header, &fields, true, true, nullptr);
        EXPECT_NE(setID, 0u);
        std::vector<uint32_t> ids;
        for (const std::string& line : lines) {
            ids.push_back(file.importRecord(line.c_str(), &fields, setID, 1, nullptr));
            EXPECT_NE(ids.back(), 0u) << line;
        }
        return ids;
    }
    uint32_t setID = 0;
};
