#pragma once
// A fresh database in a folder of its own for the macro tests, and what a test reads of its
// macros: each macro as one text of every stored byte that makes it, so that two states compare
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macros/mc_macro_list.h"
#include "xbase/temp_dir.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"

struct MacroDb {
    TempDir dir;
    std::string base = dir.file("db");
    ZTFile file{base.c_str()};
    MacroDb() {
        {
            ZTFile maker(base.c_str());
            EXPECT_TRUE(maker.create(3, 30, 30));
        }
        EXPECT_EQ(file.open(3, false), 3u);
    }
};

inline std::string bytesText(const uint8_t* p, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += hex[p[i] >> 4];
        out += hex[p[i] & 15];
    }
    return out;
}

// Every macro of the database as text: name, texts, properties, lists and chunks.
inline std::vector<std::string> macroStates(ZTFile& file) {
    std::vector<std::string> out;
    qv::MCMacroList list(&file);
    for (int i = 0; i < list.getCount(); ++i) {
        qv::MCMacro& m = *list.getItem(i);
        std::string s = m.getName() + "|" + m.getComment() + "|" + m.getLaunchProgName() + "|" +
                        m.getCondition() + "|" + m.getBitmapFile() + "|" + m.getLaunchFileStored() +
                        "|" + m.getParam() + "|" + m.getWorkDir() + "|" +
                        bytesText(m.properties().data(), m.properties().size());
        auto list32 = [&](const std::vector<uint32_t>& v) {
            s += "|";
            for (uint32_t x : v) s += std::to_string(x) + ",";
        };
        list32(m.fields);
        list32(m.links);
        list32(m.windows);
        s += "|" + std::to_string(m.macros.size()) + "|" + std::to_string(m.intervalFirst.size()) +
             std::to_string(m.intervalLast.size()) + std::to_string(m.cycleKinds.size());
        for (const auto& chunk : m.readChunks()) s += "|" + bytesText(chunk.data(), chunk.size());
        out.push_back(s);
    }
    // Rows of macro items that no macro reads (chunks of a record left without its name).
    std::string rows = "rows";
    for (uint32_t item : {1u, 3u, 6u, 7u, 8u, 10u, 11u, 12u, 14u, 15u, 16u, 18u, 21u, 28u}) {
        ZTAtom a(&file, 0);
        int n = 0;
        for (int r = a.findValue(item, "", false, false, false, 0); r == 0 && a.typeID == item;
             r = a.findNextValue(&a, 1, false))
            ++n;
        rows += " " + std::to_string(n);
    }
    out.push_back(rows);
    return out;
}
