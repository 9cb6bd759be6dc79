// The dBASE reader against tables that independent writers made (python3-dbf: dBASE III,
// FoxPro, Visual FoxPro; Perl's XBase: dBASE IV memo files): the rows agree with independent
// readers'; names, dates in either order, memo text, deleted records, code page 850, the binary
// types; a missing or damaged memo file; the import job.
#include <gtest/gtest.h>
#include <unistd.h>

#include "exchange/ztdbfimport.h"
#include "exchange_fixture.h"

namespace {

class DbfImport : public ExchangeTest {
  protected:
    std::string make(const std::string& kind) {
        const std::string path = dir.file(kind + ".dbf");
        const std::string command = kind == "d4" ? "perl " + std::string(QV_TEST_DATA_DIR) +
                                                       "/make_dbase4.pl '" + path + "'"
                                                 : kSystemPython + " " + QV_TEST_DATA_DIR +
                                                       "/make_dbf.py " + kind + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    Rows preview(const std::string& path, ZTClientImport::Stop* stop = nullptr,
                 int options = ZTClientImport::kDos) {
        PreviewRows collected;
        ZTDBFImport reader(&file, path.c_str(), &PreviewRows::callback, &collected);
        reader.setOptions(nullptr, options);
        (void)reader.readSource(true, 0);
        if (stop) *stop = reader.stopReason();
        if (stop && *stop == ZTClientImport::Stop::kUnreadable) stopPath = reader.stopPath();
        return collected.done();
    }
    Rows independent(const char* reader, const std::string& path, bool dayFirst) {
        return splitRows(runLines(kSystemPython + " " + QV_TEST_DATA_DIR + "/dbf_rows.py " +
                                  reader + " '" + path + "' " + (dayFirst ? "1" : "0")));
    }
    std::string stopPath;
};

TEST_F(DbfImport, RowsAgreeWithIndependentReaders) {
    struct Case {
        const char* kind;
        const char* reader;  // Visual FoxPro's nulls: python3-dbf (dbfread reads them as 0)
    } cases[] = {{"db3", "dbfread"}, {"fp", "dbfread"}, {"vfp", "dbf"}};
    for (const Case& c : cases) {
        const std::string path = make(c.kind);
        for (bool dayFirst : {true, false}) {
            qv::setDateDayFirst(dayFirst);
            ZTClientImport::Stop stop;
            const Rows rows = preview(path, &stop);
            EXPECT_EQ(stop, ZTClientImport::Stop::kNone) << c.kind;
            EXPECT_EQ(rows, independent(c.reader, path, dayFirst)) << c.kind << dayFirst;
            ASSERT_EQ(rows.size(), 4u) << c.kind;  // names, and three live records of four
            EXPECT_EQ(rows[0][0], "First name");
            EXPECT_EQ(rows[1][0], "Zo\xEB");
            EXPECT_EQ(rows[1][1], dayFirst ? "31/12/1999" : "12/31/1999");
            EXPECT_EQ(rows[1][2], "line one\xB6line two");
            EXPECT_EQ(rows[2][1], "");  // a blank date
            EXPECT_EQ(rows[3][0], "Ann Tab");
            EXPECT_EQ(rows[3][2], std::string(700, 'x'));
        }
    }
    qv::setDateDayFirst(true);
    const Rows vfp = preview(dir.file("vfp.dbf"));
    ASSERT_EQ(vfp.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(vfp[1].begin() + 4, vfp[1].end()),
              (std::vector<std::string>{"-7", "3.25", "12.5", "15/03/2024 10:20:30"}));
    EXPECT_EQ(std::vector<std::string>(vfp[2].begin() + 4, vfp[2].end()),
              (std::vector<std::string>{"", "", "", ""}));  // nulls
}

TEST_F(DbfImport, DBaseFourMemoFile) {
    const std::string path = make("d4");
    EXPECT_EQ(preview(path), (Rows{{"Name", "Note"},
                                   {"Ann", "first\xB6second"},
                                   {"Bob", ""},
                                   {"Cy", std::string(1500, 'z')}}));
}

TEST_F(DbfImport, MissingOrDamagedMemoFileIsRefused) {
    const std::string path = make("db3");
    const std::string memo = dir.file("db3.dbt");
    // The extension in capitals is found too.
    ASSERT_EQ(::rename(memo.c_str(), dir.file("db3.DBT").c_str()), 0);
    ZTClientImport::Stop stop;
    EXPECT_EQ(preview(path, &stop).size(), 4u);
    EXPECT_EQ(stop, ZTClientImport::Stop::kNone);

    ASSERT_EQ(::unlink(dir.file("db3.DBT").c_str()), 0);
    EXPECT_TRUE(preview(path, &stop).empty());
    EXPECT_EQ(stop, ZTClientImport::Stop::kUnreadable);
    EXPECT_EQ(stopPath, memo);

    // A memo file cut short: the rows before the damaged memo come, then the read stops.
    writeFile(memo, std::string(600, 0));
    const Rows rows = preview(path, &stop);
    EXPECT_EQ(stop, ZTClientImport::Stop::kUnreadable);
    EXPECT_EQ(stopPath, memo);
    EXPECT_LE(rows.size(), 2u);

    // A data file that is no table.
    writeFile(dir.file("bad.dbf"), "not a table");
    EXPECT_TRUE(preview(dir.file("bad.dbf"), &stop).empty());
    EXPECT_EQ(stop, ZTClientImport::Stop::kUnreadable);
    EXPECT_EQ(stopPath, dir.file("bad.dbf"));
}

TEST_F(DbfImport, AnsiReadsUtf8AndImportWritesRecords) {
    const std::string path = make("db3");
    // Read as "ANSI", the code page 850 name is not UTF-8 and stays as its bytes.
    Rows rows = preview(path, nullptr, 0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0], "Zo\x89");

    ZTDBFImport reader(&file, path.c_str(), nullptr, nullptr);
    reader.setOptions(nullptr, ZTClientImport::kDos);
    reader.createSets("db3", {"First name", "Born", "Note", "Amount"}, 0);
    ASSERT_TRUE(reader.start(nullptr, nullptr));
    reader.waitForEnd();
    EXPECT_EQ(reader.stopReason(), ZTClientImport::Stop::kNone);
    EXPECT_EQ(written(reader), (Rows{{"Zo\xEB", "31/12/1999", "line one\xB6line two", "12.50"},
                                     {"Bob", "", "", "-3.00"},
                                     {"Ann Tab", "29/02/2024", std::string(700, 'x'), "1234.56"}}));
}

}  // namespace
