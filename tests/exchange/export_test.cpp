// The export writers on records made through the engine: dBASE column types, widths and names
// read back by dbfread; the bytes of text and comma-separated files and their way back through
// the import; the old file kept when an export fails or stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange/ztasciiexport.h"
#include "exchange/ztasciiimport.h"
#include "exchange/ztdbfexport.h"
#include "export_fixture.h"
#include "platform/ansi_text.h"
#include "support/clipboard_scope.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace {

using Export = ExportTest;

// Stops when the percent reaches a value.
struct StopAt : ZTExchangeProgress {
    int at;
    explicit StopAt(int percent) : at(percent) {}
    bool progressed(int percent) override { return percent < at; }
};

// The clipboard's text ("none" without one).
std::string clipboardText() {
    ZTClipboard clip;
    ZTGlobalMem mem(16);
    if (!clip.openForRead(nullptr) || !clip.getData(&mem, qv::kClipboardText))
        return std::string("none");
    clip.close();
    return std::string(mem.getString());
}

TEST_F(Export, DBaseColumnsNamesAndValues) {
    const std::vector<uint32_t> ids = makeSet(
        "People",
        "Name 2\tName\tAmount\tHalf\tMixed\tBig\tBorn\tStamp\tDescription\tDescriptions\tPr\xE9nom",
        {"x\ta|b|c\t12\t.5\t12\t12345678901234567890\t31/12/1999\t1999/12/31 "
         "14:30\td\te\tM\xFCller",
         "\tz\t3.5\t\tabc\t1\t01/02/2000\t31/12/1999\t\t\t", "\t\t100\t\t\t\t\t\t\t\t"});
    const std::string out = dir.file("people.dbf");
    TZTDBFExport writer(out.c_str());
    const ZTExportResult result =
        runExport(&writer, &file, ids, setID, ZTExportFields::kAllFields, nullptr);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.cutValues, 0);
    EXPECT_EQ(result.droppedFields, 0);
    EXPECT_EQ(readFile(out)[29], '\x02');  // code page 850
    const std::vector<std::string> lines =
        runLines(kSystemPython + " " + QV_TEST_DATA_DIR + "/dbf_fields.py '" + out + "' 2>&1");
    const std::vector<std::string> expected = {
        "NAME_2 C 1 0",
        "NAME C 1 0",
        "NAME_2_2 C 1 0",
        "NAME_3 C 1 0",
        "AMOUNT N 5 1",
        "HALF N 3 1",
        "MIXED C 3 0",
        "BIG C 20 0",
        "BORN D 8 0",
        "STAMP C 16 0",
        "DESCRIPTIO C 1 0",
        "DESCRIPT_2 C 1 0",
        "PRENOM C 6 0",
        "records 3",
        "'x' | 'a' | 'b' | 'c' | 12.0 | 0.5 | '12' | '12345678901234567890' | "
        "datetime.date(1999, 12, 31) | '1999/12/31 14:30' | 'd' | 'e' | 'Müller'",
        "'' | 'z' | '' | '' | 3.5 | None | 'abc' | '1' | datetime.date(2000, 2, 1) | "
        "'31/12/1999' | '' | '' | ''",
        "'' | '' | '' | '' | 100.0 | None | '' | '' | None | '' | '' | '' | ''",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(TZTDBFExport::columnName("\x80$"), "FIELD");
    EXPECT_EQ(TZTDBFExport::columnName("Pr\xE9nom "), "PRENOM");
    // The numbers stand right-aligned with the column's decimals.
    const std::string bytes = readFile(out);
    EXPECT_NE(bytes.find(" 12.0"), std::string::npos);
    EXPECT_NE(bytes.find("  3.5"), std::string::npos);
    EXPECT_NE(bytes.find("100.0"), std::string::npos);
    EXPECT_NE(bytes.find("0.5"), std::string::npos);
}

TEST_F(Export, DBaseLossesAreCounted) {
    // 99 fields and one of 30 values: 129 columns, one field too many.
    std::string header, line;
    for (int i = 0; i < 99; ++i) {
        header += "F" + std::to_string(i) + "\t";
        line += std::to_string(i) + "\t";
    }
    header += "M";
    for (int i = 0; i < 30; ++i) line += (i ? "|" : "") + std::to_string(i);
    const std::vector<uint32_t> ids = makeSet("Wide", header.c_str(), {line});
    const std::vector<uint32_t> more = makeSet("Long", "Text", {std::string(300, 'L'), "short"});
    TZTDBFExport wide(dir.file("wide.dbf").c_str());
    ZTExportResult result = runExport(&wide, &file, ids, 0, ZTExportFields::kAllFields, nullptr);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.droppedFields, 1);
    TZTDBFExport longer(dir.file("long.dbf").c_str());
    result = runExport(&longer, &file, more, 0, ZTExportFields::kAllFields, nullptr);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.cutValues, 1);
    const std::vector<std::string> lines = runLines(
        kSystemPython + " " + QV_TEST_DATA_DIR + "/dbf_fields.py '" + dir.file("long.dbf") + "'");
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "TEXT C 254 0");
}

TEST_F(Export, TextFilesAndTheirWayBack) {
    const std::vector<uint32_t> ids =
        makeSet("People", "Name\tTown",
                {"Ann\tParis", "Bob\tLyon|Nice", "Zo\xEB\tGen\xE8ve", "say \"hi\"\t\xB6"});
    const std::string tab = dir.file("people.txt"), csv = dir.file("people.csv");
    TZTAsciiExport tabWriter(tab.c_str(), true, false);
    ASSERT_TRUE(runExport(&tabWriter, &file, ids, setID, ZTExportFields::kStructureOnly, nullptr)
                    .completed);
    EXPECT_EQ(readFile(tab),
              "Name\tTown\r\nAnn\tParis\r\nBob\tLyon|Nice\r\nZo\xC3\xAB\tGen\xC3\xA8ve\r\n"
              "say \"hi\"\t\xC2\xB6\r\n");
    TZTAsciiExport csvWriter(csv.c_str(), true, true);
    ASSERT_TRUE(runExport(&csvWriter, &file, ids, setID, ZTExportFields::kStructureOnly, nullptr)
                    .completed);
    EXPECT_EQ(readFile(csv),
              "\"Name\",\"Town\"\r\n\"Ann\",\"Paris\"\r\n\"Bob\",\"Lyon|Nice\"\r\n"
              "\"Zo\xC3\xAB\",\"Gen\xC3\xA8ve\"\r\n\"say \"\"hi\"\"\",\"\r\n\"\r\n");
    // The import reads both back to the same names and values.
    for (const auto& [path, options] : {std::pair{tab, 0}, std::pair{csv, 1}}) {
        PreviewRows collected;
        ZTAsciiImport reader(&file, path.c_str(), &PreviewRows::callback, &collected);
        reader.setOptions(nullptr, options);
        EXPECT_TRUE(reader.readSource(true, 0));
        EXPECT_EQ(collected.done(), (Rows{{"Name", "Town"},
                                          {"Ann", "Paris"},
                                          {"Bob", "Lyon|Nice"},
                                          {"Zo\xEB", "Gen\xE8ve"},
                                          {"say \"hi\"", "\xB6"}}))
            << path;
    }
    // Every value of a field, past the 500 a view holds.
    std::string many;
    for (int i = 0; i < 600; ++i) many += (i ? "|" : "") + std::to_string(i);
    const std::vector<uint32_t> one = makeSet("Many", "N", {many});
    TZTAsciiExport manyWriter(dir.file("many.txt").c_str(), false, false);
    ASSERT_TRUE(runExport(&manyWriter, &file, one, setID, ZTExportFields::kStructureOnly, nullptr)
                    .completed);
    EXPECT_EQ(readFile(dir.file("many.txt")), many + "\r\n");
}

// A field's text made in UTF-8 at once is the field's ANSI text converted after: every byte,
// in both modes, beside the bytes that change.
TEST(ExportFieldText, UTF8AtOnceIsTheTextConvertedAfter) {
    for (const bool comma : {false, true}) {
        for (int c = 1; c < 256; ++c) {
            const std::string value = "a" + std::string(1, char(c)) + "\t\"\xB6\xE9z";
            const std::vector<std::string> values = {value, "", value};
            std::string at = "x", after;
            TZTAsciiExport::appendFieldText(&at, values, comma, true);
            qv::appendAnsiAsUtf8(after, "x" + TZTAsciiExport::fieldText(values, comma));
            EXPECT_EQ(at, after) << comma << " " << c;
        }
        // Values of nothing but bytes that grow the most.
        std::string high;
        for (int c = 0x80; c < 0x100; ++c) high += std::string(3, char(c));
        const std::vector<std::string> values = {high, "\"\"\"", high};
        std::string at, after;
        TZTAsciiExport::appendFieldText(&at, values, comma, true);
        qv::appendAnsiAsUtf8(after, TZTAsciiExport::fieldText(values, comma));
        EXPECT_EQ(at, after) << comma;
    }
}

TEST_F(Export, FailureOrStopKeepsTheOldFile) {
    const std::vector<uint32_t> ids = makeSet("People", "Name", {"Ann", "Bob", "Cy", "Di"});
    // A folder that does not exist.
    TZTAsciiExport nowhere(dir.file("no/such/folder.txt").c_str(), true, false);
    ZTExportResult result =
        runExport(&nowhere, &file, ids, setID, ZTExportFields::kStructureOnly, nullptr);
    EXPECT_FALSE(result.completed);
    EXPECT_NE(result.error.find("no/such/folder.txt"), std::string::npos) << result.error;

    for (int kind = 0; kind < 2; ++kind) {
        const std::string path = dir.file(kind ? "old.dbf" : "old.txt");
        writeFile(path, "the old file");
        std::unique_ptr<TZTClientExport> writer;
        if (kind)
            writer = std::make_unique<TZTDBFExport>(path.c_str());
        else
            writer = std::make_unique<TZTAsciiExport>(path.c_str(), true, false);
        EXPECT_TRUE(writer->destinationExist());
        StopAt stop(50);
        result = runExport(writer.get(), &file, ids, setID, ZTExportFields::kAllFields, &stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(readFile(path), "the old file");
        // Completed, it replaces the old file and leaves no temporary.
        result = runExport(writer.get(), &file, ids, setID, ZTExportFields::kAllFields, nullptr);
        EXPECT_TRUE(result.completed) << result.error;
        EXPECT_NE(readFile(path), "the old file");
    }
    // A write the file system refuses (a file size limit in a child process): a failure with a
    // reason, the old file byte-identical.
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back(std::string(120, 'v') + std::to_string(i));
    const std::vector<uint32_t> big = makeSet("Big", "Text", many);
    for (int kind = 0; kind < 2; ++kind) {
        const std::string path = dir.file(kind ? "limited.dbf" : "limited.txt");
        writeFile(path, "the old file");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::unique_ptr<TZTClientExport> writer;
            if (kind)
                writer = std::make_unique<TZTDBFExport>(path.c_str());
            else
                writer = std::make_unique<TZTAsciiExport>(path.c_str(), true, false);
            const ZTExportResult r =
                runExport(writer.get(), &file, big, setID, ZTExportFields::kAllFields, nullptr);
            _exit(!r.completed && !r.stopped && !r.error.empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << " " << status;
        EXPECT_EQ(readFile(path), "the old file");
    }
    for (const std::string& name : dir.entries())
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// The clipboard gets the marked records as TAB text with the names line, and the result (its
// database, set and marks, and whether it was a cut) under the private format; the copy holds the
// clipboard until it ends; a stopped copy leaves the clipboard as it was.
TEST_F(Export, TheClipboardGetsTheMarkedRecordsAndTheResult) {
    qv::InProcessClipboard board;
    ClipboardScope scope(board);
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("N" + std::to_string(i) + "\tT" + std::to_string(i));
    const std::vector<uint32_t> ids = makeSet("People", "Name\tTown", lines);
    ZTResult result(&file);
    result.setQuery("", 0, setID, file.getSetFirstField(setID), false, nullptr);
    ZTArray<uint32_t> list;
    for (uint32_t id : ids) list.add(id, true);
    result.setIDList(&list);
    result.markRange(ids[2], 3);
    ASSERT_EQ(result.getMarkCount(), 3u);
    const std::vector<uint32_t> marked(ids.begin() + 2, ids.begin() + 5);
    const int owner = 0;

    for (const bool cut : {false, true}) {
        TZTAsciiExport copy("", true, false, &owner, &result, cut);
        EXPECT_TRUE(ZTClipboard().isBusy(&board));  // a paste meanwhile is told to wait
        const ZTExportResult done =
            runExport(&copy, &file, marked, setID, ZTExportFields::kStructureOnly, nullptr);
        ASSERT_TRUE(done.completed) << done.error;
        EXPECT_EQ(clipboardText(), "Name\tTown\r\nN2\tT2\r\nN3\tT3\r\nN4\tT4\r\n");
        ZTClipboard clip;
        ZTGlobalMem block(16);
        ASSERT_TRUE(clip.openForRead(nullptr));
        ASSERT_TRUE(clip.getData(&block, TZTAsciiExport::kClipboardFormat));
        clip.close();
        ZTResult back(&file);
        unsigned char cutByte = 9;
        ASSERT_TRUE(back.readGlobalMem(&block, &file, &cutByte, 1));
        EXPECT_EQ(back.getSetMember(), setID);
        EXPECT_EQ(back.getMarkCount(), 3u);
        EXPECT_EQ(back.getMarkedID(0), ids[2]);
        EXPECT_EQ(cutByte, cut ? 1 : 0);
    }
    // Stopped half way, the copy leaves the old content.
    const std::vector<uint32_t> many(ids.begin(), ids.end());
    TZTAsciiExport stopped("", true, false, &owner, &result, false);
    StopAt stop(50);
    EXPECT_TRUE(
        runExport(&stopped, &file, many, setID, ZTExportFields::kStructureOnly, &stop).stopped);
    EXPECT_EQ(clipboardText(), "Name\tTown\r\nN2\tT2\r\nN3\tT3\r\nN4\tT4\r\n");
    EXPECT_FALSE(ZTClipboard().isBusy(&board));
}

}  // namespace

namespace {

// Many records are read in chunks, by their numbers and on helper threads, and their lines come
// in the order given, to the clipboard and to a file alike: a shuffled order, a record deleted
// meanwhile (an empty line, as one read at a time gives) and a stop (nothing changes, no thread
// left behind).
TEST_F(Export, ALargeExportKeepsTheOrderGiven) {
    qv::InProcessClipboard board;
    ClipboardScope scope(board);
    std::vector<std::string> lines;
    for (int i = 0; i < 1500; ++i)
        lines.push_back("N" + std::to_string(i) + "\tT" + std::to_string(i % 7));
    std::vector<uint32_t> ids = makeSet("People", "Name\tTown", lines);
    ASSERT_TRUE(file.deleteRecord(ids[10], nullptr));
    // Every third record from the end, then the rest: neither ascending nor one run.
    std::vector<uint32_t> order;
    std::vector<std::size_t> source;
    for (std::size_t k = ids.size(); k-- > 0;)
        if (k % 3 == 0) order.push_back(ids[k]), source.push_back(k);
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (k % 3 != 0) order.push_back(ids[k]), source.push_back(k);
    auto lineOf = [&](std::size_t k) { return (k == 10 ? "\t" : lines[k]) + "\r\n"; };
    std::string expected = "Name\tTown\r\n";
    for (std::size_t k : source) expected += lineOf(k);

    // Each record as it is read alone, whatever the order or repeats.
    // Then a run in ascending order across the deleted record: each read on from where the
    // walk of the one before ended. Records in ascending order are read by one walk of their
    // rows, again in a record named twice, past a deleted one and past gaps.
    std::vector<uint32_t> probe = {order[5], order[0], order[0], ids[10], order[700], 0,
                                   ids[8],   ids[9],   ids[10],  ids[11], ids[12]};
    const std::vector<uint32_t> ascending = {ids[8],  ids[9],  ids[9],   ids[10],
                                             ids[11], ids[40], ids[900], ids[1499]};
    std::vector<std::vector<std::string>> one;
    const std::vector<uint32_t> fieldIDs(file.getSetFirstField(setID) ? 1 : 0,
                                         file.getSetFirstField(setID));
    for (const auto& read : {probe, ascending}) {
        std::vector<int> taken(read.size());
        readRecordsValues(&file, read.data(), read.size(), fieldIDs,
                          [&](std::size_t k, std::vector<std::vector<std::string>>& values) {
                              readRecordValues(&file, read[k], fieldIDs, &one);
                              EXPECT_EQ(values, one) << k;
                              ++taken[k];
                          });
        EXPECT_EQ(taken, std::vector<int>(read.size(), 1));
    }

    const int owner = 0;
    const std::string path = dir.file("people.txt");
    for (const bool toFile : {false, true}) {
        auto writer = [&] {
            return std::make_unique<TZTAsciiExport>(toFile ? path.c_str() : "", true, false, &owner,
                                                    nullptr, false);
        };
        auto written = [&] { return toFile ? readFile(path) : clipboardText(); };
        {
            const auto copy = writer();
            const ZTExportResult done =
                runExport(copy.get(), &file, order, setID, ZTExportFields::kStructureOnly, nullptr);
            ASSERT_TRUE(done.completed) << done.error;
            EXPECT_EQ(done.records, int64_t(order.size()));
        }
        EXPECT_EQ(written(), expected) << toFile;
        for (const int at : {1, 50}) {
            const auto stopped = writer();
            StopAt stop(at);
            EXPECT_TRUE(
                runExport(stopped.get(), &file, order, setID, ZTExportFields::kStructureOnly, &stop)
                    .stopped);
            EXPECT_EQ(written(), expected) << toFile << " " << at;
            EXPECT_FALSE(ZTClipboard().isBusy(&board));
        }
    }

    // Records told as the scan finds them, their list not known before, to the clipboard and to
    // a file: the order six times over (a record may come again), so that a file's lines read
    // ahead go round their ring of chunks while helpers read beside the telling; and the newest
    // third alone, three times, newest first: a copy's helpers read their parts of the database
    // each, and these records all lie in one part, whose chunks the others take too. And a short
    // run, too short for helpers: the job's thread reads it all at the close.
    std::vector<std::size_t> sixTimes, newest;
    for (int round = 0; round < 6; ++round)
        sixTimes.insert(sixTimes.end(), source.begin(), source.end());
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = ids.size(); k-- > ids.size() * 2 / 3;) newest.push_back(k);
    const std::vector<std::size_t> few(source.begin(), source.begin() + 40);
    for (const auto& told : {sixTimes, newest, few}) {
        for (const bool toFile : {false, true}) {
            TZTAsciiExport streamed(toFile ? path.c_str() : "", true, false, &owner, nullptr,
                                    false);
            ASSERT_TRUE(streamed.readsWhileScanning());
            ASSERT_TRUE(streamed.open(&file));
            ZTExportFields structure(&file, setID, ZTExportFields::kStructureOnly);
            structure.useStructure();
            ASSERT_TRUE(streamed.setStructure(&structure.fieldIDs, &structure.infos));
            streamed.scanStarted(&file, structure.fieldIDs);
            std::string wanted = "Name\tTown\r\n";
            for (const std::size_t k : told) {
                ASSERT_TRUE(streamed.scanned(ids[k]));
                wanted += lineOf(k);
            }
            ASSERT_TRUE(streamed.scanEnded());
            ASSERT_TRUE(streamed.close(true));
            EXPECT_EQ(toFile ? readFile(path) : clipboardText(), wanted)
                << toFile << " " << told.size();
        }
    }

    // Records passed over, whole chunks of them: the file has the lines of those set, each
    // once, in their order.
    TZTAsciiExport skipping(path.c_str(), false, false);
    ASSERT_TRUE(skipping.open(&file));
    ZTExportFields structure(&file, setID, ZTExportFields::kStructureOnly);
    structure.useStructure();
    ASSERT_TRUE(skipping.setStructure(&structure.fieldIDs, &structure.infos));
    skipping.expectRecords(order.data(), order.size());
    std::string some;
    for (const std::size_t k :
         {std::size_t(0), std::size_t(1), std::size_t(900), std::size_t(901), std::size_t(1499)}) {
        ASSERT_TRUE(skipping.set(order[k])) << k;
        some += lineOf(source[k]);
    }
    EXPECT_FALSE(skipping.set(order[3]));  // behind where the calls stand
    ASSERT_TRUE(skipping.close(true));
    EXPECT_EQ(readFile(path), some);

    // Read while a scan finds the records: the same text whether the scan found the records
    // then named, others, or with other fields; a stop leaves the clipboard as it was.
    std::vector<uint32_t> reversed(order.rbegin(), order.rend());
    const std::vector<uint32_t> fewer(order.begin(), order.end() - 1);
    struct Feed {
        const char* what;
        const std::vector<uint32_t>& scanned;
        const std::vector<uint32_t>& named;
        std::vector<uint32_t> fields;
        int stopAt;
    } feeds[] = {
        {"the records named", order, order, structure.fieldIDs, 0},
        {"in another order", reversed, order, structure.fieldIDs, 0},
        {"one more", order, fewer, structure.fieldIDs, 0},
        {"other fields", order, order, fieldIDs, 0},
        {"stopped", order, order, structure.fieldIDs, 50},
    };
    for (const Feed& f : feeds) {
        SCOPED_TRACE(f.what);
        std::string wanted = "Name\tTown\r\n";
        for (std::size_t k = 0; k < f.named.size(); ++k)
            wanted += (source[k] == 10 ? "\t" : lines[source[k]]) + "\r\n";
        const std::string before = clipboardText();
        TZTAsciiExport copy("", true, false, &owner, nullptr, false);
        ASSERT_TRUE(copy.readsWhileScanning());
        copy.scanStarted(&file, f.fields);
        for (uint32_t id : f.scanned) copy.scanned(id);
        copy.scanEnded();
        StopAt stop(f.stopAt);
        const ZTExportResult done =
            runExport(&copy, &file, f.named, setID, ZTExportFields::kStructureOnly,
                      f.stopAt ? &stop : nullptr);
        EXPECT_EQ(done.completed, f.stopAt == 0) << done.error;
        EXPECT_EQ(clipboardText(), f.stopAt == 0 ? wanted : before);
        EXPECT_FALSE(ZTClipboard().isBusy(&board));
    }
}

}  // namespace
