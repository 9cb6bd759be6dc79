#pragma once
// A database made through the engine for the list view's models: the fields Name and Town, the
// set People of both, and records with the names given (each living in "Oslo").
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztlist.h"

struct ListDatabase {
    TempFolder folder;
    std::unique_ptr<ZTFile> file;
    uint32_t name = 0, town = 0, people = 0;
    std::vector<uint32_t> records;

    explicit ListDatabase(const std::vector<std::string>& names, const std::string& base = "Data") {
        file = std::make_unique<ZTFile>((folder / base).c_str());
        EXPECT_TRUE(file->create(3, 30, 30));
        EXPECT_EQ(file->open(3, false), 3u);
        name = file->addField("Name");
        town = file->addField("Town");
        ZTSetDef def(file.get(), file->getFieldCache());
        def.clear();
        EXPECT_NE(def.setName("People"), 0);
        EXPECT_TRUE(def.appendField(name));
        EXPECT_TRUE(def.appendField(town));
        EXPECT_EQ(def.write(nullptr, nullptr, false), 1);
        people = def.getRecordNumber();
        ZTSet fields = peopleFields();
        for (const std::string& n : names) {
            ZTRecord r(file.get(), &fields, nullptr, nullptr);
            r.clear();
            EXPECT_TRUE(r.setText(0, n.c_str()));
            EXPECT_TRUE(r.setText(1, "Oslo"));
            EXPECT_EQ(r.write(nullptr), 1);
            records.push_back(r.getRecordNumber());
        }
    }

    ZTSet peopleFields() {
        ZTSet fields(file.get(), people);
        EXPECT_TRUE(fields.load());
        return fields;
    }

    // Binds a list as the view does (not threaded here: the rows are there at once) and runs a
    // query sorted by Name; the shown rows' Name cells (the rows a view would have drawn).
    std::vector<std::string> query(ZTList* list, const std::string& text) {
        ZTSet fields = peopleFields();
        list->init(file.get(), &fields, false, 100, 400);
        if (!list->query(text.c_str(), name, nullptr, nullptr, 50, 0, nullptr, true, 0)) return {};
        std::vector<std::string> shown;
        for (int32_t row = list->getFirstRow(); row >= 0 && row <= list->getLastRow(); ++row) {
            ZTStr cell;
            shown.push_back(list->getText(row, 0, &cell)->text);
        }
        return shown;
    }

    // Changes a record's town, as an editor would; the notices of the write.
    void moveTo(uint32_t record, const char* newTown, ZTRefreshInfo* ri) {
        ZTSet fields = peopleFields();
        ZTRecord r(file.get(), &fields, nullptr, nullptr);
        r.read(record);
        ASSERT_TRUE(r.setText(1, newTown));
        ASSERT_EQ(r.write(ri), 1);
    }
};
