// Record lists, value lists, scans and browsing.
#include "ztdb/search/ztlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assert_capture.h"
#include "batch_standin.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/values/ztcodec.h"
#include "ztfile_helpers.h"

namespace {

constexpr uint32_t kName = 1001;
constexpr uint32_t kTag = 1004;
constexpr uint32_t kPeople = 1002;
constexpr uint32_t kPeopleTrash = 1003;

ZTArray<uint32_t> idArray(const std::vector<uint32_t>& v) {
    ZTArray<uint32_t> a;
    for (uint32_t x : v) a.append(x);
    return a;
}

std::vector<uint32_t> toVector(const ZTArray<uint32_t>& a) {
    return std::vector<uint32_t>(a.data, a.data + a.size);
}

using Records = std::vector<std::pair<uint32_t, std::vector<std::string>>>;

// Fields Name and Tag; the set People of both, whose members are the records given (each with
// its names and the tag "t" + its ID); People's trash set.
struct PeopleDatabase {
    TempDir dir;
    std::string base;
    ZTFile file;

    explicit PeopleDatabase(const Records& records) {
        dbcheck::Fixture fx;
        fx.counter(5000);
        const uint32_t name = fx.field(kName, "Name");
        const uint32_t tag = fx.field(kTag, "Tag");
        fx.set(kPeople, "People", {name, tag});
        fx.set(kPeopleTrash, "People trash", {name});
        fx.value(kPeopleTrash, 101, 1, std::to_string(kPeople));
        for (const auto& [id, names] : records) {
            for (size_t i = 0; i < names.size(); ++i)
                fx.value(id, kName, uint32_t(i + 1), names[i]);
            fx.value(id, kTag, 1, "t" + std::to_string(id));
            fx.member(id, kPeople);
        }
        base = dir.file("people");
        EXPECT_TRUE(fx.write(base)) << fx.error;
        file.setName(base.c_str());
        EXPECT_EQ(file.open(3, false), 3u);
    }
};

// Records 1010 .. 1010 + n - 1 named "n00", "n01", ...
Records numbered(int n) {
    Records out;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d", i);
        out.push_back({1010 + uint32_t(i), {name}});
    }
    return out;
}

// Collects a search's reports; the test waits for the end of a walk (code 15).
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BatchReport> all;
    int finished = 0;
    uint32_t stopAtScanned = 0;  // answer -1 to this many-th report of a record

    static uint32_t callback(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->all.push_back({code, a, b});
        if (code == ZTSearch::kCodeFinished) ++self->finished;
        self->changed.notify_all();
        if (code == kZTCodeScanned && self->stopAtScanned != 0 &&
            self->scanned().size() == self->stopAtScanned)
            return kZTAnswerStop;
        return 0;
    }
    void awaitFinished(int n = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished >= n; });
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> scanned() const {
        std::vector<std::pair<uintptr_t, uintptr_t>> out;
        for (const BatchReport& r : all)
            if (r.code == kZTCodeScanned) out.emplace_back(r.a, r.b);
        return out;
    }
    std::vector<uint32_t> scannedIDs() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<uint32_t> out;
        for (auto [id, progress] : scanned()) out.push_back(uint32_t(id));
        return out;
    }
};

ZTSet peopleFields(ZTFile* file) {
    ZTSet fields(file, kPeople);
    EXPECT_TRUE(fields.load());
    return fields;
}

std::string cell(ZTList& list, int32_t row, uint32_t i) {
    ZTStr out;
    return list.getText(row, i, &out)->text;
}

// ---- ZTList ----

TEST(ZTListTest, ACellShowsTheValueItsRowWasFoundBy) {
    PeopleDatabase db({{1010, {"apple", "banana"}}, {1011, {"cherry"}}});
    ZTSet fields = peopleFields(&db.file);
    for (bool threaded : {false, true}) {
        ZTList list(&db.file, &fields, threaded, 5, 40);  // the margin reaches back to the start
        Reports reports;
        ASSERT_TRUE(
            list.query("(1001)b", 0, &Reports::callback, &reports, 10, 0, nullptr, false, 0));
        reports.awaitFinished();
        list.interrupt();
        ASSERT_TRUE(list.isComplete());
        ASSERT_EQ(list.getLastRow(), 0);
        EXPECT_EQ(cell(list, 0, 0), "banana") << threaded;
        ZTStr text;
        EXPECT_STREQ(list.getCellText(0, 0, &text, true)->text, "banana");
        EXPECT_STREQ(list.getChoiceText(0, 0, &text, true)->text, "banana");
        EXPECT_EQ(list.getValueKind(0, 0), ZTRecord::kKindText);
        EXPECT_EQ(list.getTypeID(0, 0), kName);
        EXPECT_EQ(cell(list, 0, 1), "t1010");
        // A field's text in a row, asked by the field's ID; a field the list does not show
        // gives nothing.
        EXPECT_STREQ(list.getValue(0, kTag, &text)->text, "t1010");
        EXPECT_STREQ(list.getValue(0, kName, &text)->text, "banana");
        EXPECT_STREQ(list.getValue(0, kPeople, &text)->text, "");
        ZTRecord copy;
        ASSERT_TRUE(list.getRecord(0, &copy));
        EXPECT_STREQ(copy.getText(0), "banana");

        // Every row: a record listed under each of its names shows that name in its row.
        Reports all;
        ASSERT_TRUE(list.query("", 0, &Reports::callback, &all, 10, 0, nullptr, false, 0));
        all.awaitFinished();
        list.interrupt();
        ASSERT_EQ(list.getLastRow(), 2);
        EXPECT_EQ(cell(list, 0, 0) + cell(list, 1, 0) + cell(list, 2, 0), "applebananacherry");
        EXPECT_EQ(list.getRecordID(1), 1010u);

        // Rows outside the window give nothing.
        EXPECT_EQ(cell(list, 3, 0), "");
        EXPECT_STREQ(list.getValue(3, kName, &text)->text, "");
        EXPECT_STREQ(list.getCellText(3, 0, &text, true)->text, "");
        EXPECT_STREQ(list.getChoiceText(-1, 0, &text, false)->text, "");
        EXPECT_EQ(list.getTypeID(-1, 0), 0u);
        EXPECT_EQ(list.setActiveRecord(3, 0), -1);
        EXPECT_FALSE(list.getRecord(3, &copy));
        EXPECT_EQ(list.getFile(), &db.file);
    }
}

TEST(ZTListTest, ListsAndScansStartFromAResultOfTheirDatabase) {
    PeopleDatabase db({{1010, {"apple", "banana"}}, {1011, {"cherry"}}, {1012, {"bean"}}});
    ZTSet fields = peopleFields(&db.file);
    ZTResult result(&db.file, false);
    result.setQuery("(1001)b", 0, kPeople, 0, false, nullptr);

    ZTList list(&db.file, &fields, false, 5, 40);
    ASSERT_TRUE(list.queryResult(&result, nullptr, nullptr, 10, false, 0));
    ASSERT_EQ(list.getLastRow(), 1);
    EXPECT_EQ(cell(list, 0, 0) + " " + cell(list, 1, 0), "banana bean");

    ZTScan scan(&db.file, false, true, true, ZTScan::kNoMaximum);
    Reports reports;
    ASSERT_TRUE(scan.queryResult(&result, &Reports::callback, &reports, 1, 0));
    EXPECT_EQ(reports.scannedIDs(), (std::vector<uint32_t>{1010, 1012}));

    // A result of another database is a programming error: reported, nothing started.
    TempDir otherDir;
    ZTFile other(otherDir.file("other").c_str());
    ZTResult foreign(&other, false);
    foreign.setQuery("", 0, kPeople, kName, false, nullptr);
    AssertCapture capture;
    EXPECT_FALSE(list.queryResult(&foreign, nullptr, nullptr, 10, false, 0));
    EXPECT_FALSE(scan.queryResult(&foreign, &Reports::callback, &reports, 1, 0));
    EXPECT_EQ(AssertCapture::reports().size(), 2u);
}

TEST(ZTListTest, RecordsFollowTheirRowsAsTheWindowSlides) {
    PeopleDatabase db(numbered(60));
    ZTSet fields = peopleFields(&db.file);
    for (bool threaded : {false, true}) {
        ZTList list(&db.file, &fields, threaded, 5, 40);
        ZTListMessageQueue queue;
        ASSERT_TRUE(list.query("", 0, &ztListCallbackEntry, &queue, 10, 0, nullptr, false, 0));
        // Rows are read while the worker fills, then the window slides forward and back.
        for (auto [first, last] : {std::pair{0, 9}, {40, 49}, {25, 29}, {0, 4}, {50, 59}}) {
            list.makeAvailable(first, last);
            for (int32_t row = first; row <= last; ++row) {
                while (list.getRowState(row) == ZTSearch::kRowNotLoaded) {
                    (void)queue.take();
                    if (list.getRowState(row) != ZTSearch::kRowNotLoaded) break;
                    ASSERT_TRUE(queue.waitForMessage(60000)) << "row " << row << " never came";
                }
                char want[8];
                std::snprintf(want, sizeof want, "n%02d", row);
                EXPECT_EQ(cell(list, row, 0), want) << threaded << " row " << row;
                EXPECT_EQ(cell(list, row, 1), "t" + std::to_string(1010 + row));
                EXPECT_EQ(list.getRecordID(row), 1010u + uint32_t(row));
            }
        }
        list.interrupt();
    }
}

TEST(ZTListTest, AValueWrittenBetweenQueriesShowsItsNewText) {
    // A list keeps the texts it read from query to query: a value written meanwhile, by the
    // list's own database handle or by another one (as another process would), shows its new
    // text at the next query, also where the write leaves the value's place in the index as it
    // was (a change of case) or keeps its value number.
    PeopleDatabase db({{1010, {"ann"}}, {1011, {"bob"}}, {1012, {"cy"}}});
    ZTFile other(db.base.c_str());
    ASSERT_EQ(other.open(3, false), 3u);
    ZTSet fields = peopleFields(&db.file);
    const struct {
        ZTFile* writer;
        const char* text;
    } writes[] = {{&db.file, "BOB"}, {&other, "Bob"}, {&db.file, "bobby"}, {&other, "bx"}};
    for (bool threaded : {false, true}) {
        ZTList list(&db.file, &fields, threaded, 5, 40);
        auto rows = [&] {
            ZTListMessageQueue queue;
            EXPECT_TRUE(list.query("", 0, &ztListCallbackEntry, &queue, 3, 0, nullptr, false, 0));
            std::string out;
            for (int32_t row = 0; row < 3; ++row) {
                while (list.getRowState(row) == ZTSearch::kRowNotLoaded) {
                    (void)queue.take();
                    if (list.getRowState(row) != ZTSearch::kRowNotLoaded) break;
                    if (!queue.waitForMessage(60000)) return std::string("no row");
                }
                const char* value = list.getRowValue(row);
                out += std::string(value ? value : "(none)") + "/" + cell(list, row, 0) + " ";
            }
            list.interrupt();
            return out;
        };
        ASSERT_EQ(rows(), "ann/ann bob/bob cy/cy ");
        for (const auto& w : writes) {
            ZTAtom atom(w.writer);
            ASSERT_GT(atom.write(1011, kName, 1, w.text), ZTAtom::kWriteRemoved) << w.text;
            EXPECT_EQ(rows(), "ann/ann " + std::string(w.text) + "/" + w.text + " cy/cy ")
                << threaded << " " << w.text;
        }
        ZTAtom atom(&db.file);
        ASSERT_GT(atom.write(1011, kName, 1, "bob"), ZTAtom::kWriteRemoved);
    }
}

TEST(ZTListTest, ARowsValueTextLastsWhileTheRowStaysThoughTheTextCacheStartsAgain) {
    // A row's value text may be the search's own kept copy: it must outlive the cache starting
    // again, when full or after a write, while the row is in the window. Texts of 40 kB: a
    // window of 60 fills the cache of 1 MiB twice over.
    const std::string pad(40000, 'x');
    Records records;
    for (const auto& [id, names] : numbered(60)) records.push_back({id, {names[0] + pad}});
    PeopleDatabase db(records);
    ZTSet fields = peopleFields(&db.file);
    ZTList list(&db.file, &fields, false, 0, 100);
    ASSERT_TRUE(list.query("", 0, nullptr, nullptr, 60, 0, nullptr, false, 0));
    std::vector<const char*> held(60);
    auto hold = [&](int32_t first, int32_t last) {
        for (int pass = 0; pass < 2; ++pass)  // the second finds kept texts
            for (int32_t row = first; row <= last; ++row) held[size_t(row)] = list.getRowValue(row);
    };
    hold(0, 29);
    hold(30, 55);  // fills the cache past its size
    ZTAtom writer(&db.file);
    ASSERT_GT(writer.write(1010, kTag, 1, "changed"), ZTAtom::kWriteRemoved);
    hold(56, 59);  // read after the write
    for (size_t row = 0; row < held.size(); ++row) {
        char name[8];
        std::snprintf(name, sizeof name, "n%02zu", row);
        ASSERT_NE(held[row], nullptr);
        EXPECT_EQ(std::string(held[row]), name + pad) << row;
    }
    // A new query empties the window: what the rows held may go.
    ASSERT_TRUE(list.query("", 0, nullptr, nullptr, 5, 0, nullptr, false, 0));
    EXPECT_EQ(std::string(list.getRowValue(0)), "n00" + pad);
}

// A query's request of a list and what it found once its walk had finished.
struct ListRun {
    const char* text;
    uint32_t start;
    bool descending;
    int32_t wanted;            // the rows the query asks for
    int32_t margin, capacity;  // the list's
};

// The window (row:value ...) and the notices the list sent, in order (a finished notice's
// search address left out). shown: the rows asked for that were there when query returned.
std::string finishedList(PeopleDatabase& db, ZTSet& fields, bool threaded, const ListRun& c,
                         int32_t* shown = nullptr) {
    ZTList list(&db.file, &fields, threaded, c.margin, c.capacity);
    list.setDescending(c.descending);
    Reports reports;
    if (!list.query(c.text, 0, &Reports::callback, &reports, c.wanted, 0, nullptr, false, c.start))
        return "query refused";
    int32_t there = 0;
    while (there < c.wanted && list.getRowState(there) == ZTSearch::kRowInWindow) ++there;
    if (shown) *shown = there;
    reports.awaitFinished();
    list.interrupt();
    std::string out;
    for (int32_t row = list.getFirstRow(); row <= list.getLastRow(); ++row)
        out += std::to_string(row) + ":" + list.getRowValue(row) + " ";
    std::lock_guard<std::mutex> guard(reports.mutex);
    for (const BatchReport& r : reports.all) {
        // Rows told of together read as told of one by one, in the order the walk found them
        // (backward, below row 0, from the highest down): batches differ between threads.
        if (r.code == ZTSearch::kCodeRowAdded) {
            const intptr_t low = intptr_t(r.a), high = intptr_t(r.b);
            for (intptr_t k = 0; k <= high - low; ++k)
                out += "[11 " + std::to_string(high < 0 ? high - k : low + k) + "]";
            continue;
        }
        const bool finished = r.code == ZTSearch::kCodeFinished;
        out += "[" + std::to_string(r.code) + " " + std::to_string(finished ? 0 : intptr_t(r.a)) +
               " " + std::to_string(intptr_t(r.b)) + "]";
    }
    return out;
}

TEST(ZTListTest, AThreadedListFindsWhatAnInlineOneFinds) {
    // A threaded list walks the first rows on the caller's thread, up to a budget of rows
    // judged, and leaves the rest to its worker, which must take the walk up where it stood:
    // the rows and their numbers are an inline list's. Records 1010 .. 2509 are named n0000 ..
    // n1499, but for 2500 .. 2504 (a00 ..) and 2505 .. 2509 (z00 ..), the only ones whose tag
    // passes ">t2500": between the two groups lie 1,490 rows that fail it.
    Records records;
    for (uint32_t id = 1010; id < 2510; ++id) {
        char name[16];
        if (id >= 2505)
            std::snprintf(name, sizeof name, "z%02u", id - 2505);
        else if (id >= 2500)
            std::snprintf(name, sizeof name, "a%02u", id - 2500);
        else
            std::snprintf(name, sizeof name, "n%04u", id - 1010);
        records.push_back({id, {name}});
    }
    PeopleDatabase db(records);
    ZTSet fields = peopleFields(&db.file);
    const uint32_t locate = uint32_t(ZTSearch::kStartLocate);
    const ListRun cases[] = {
        {"(1004)>t2500", 0, false, 20, 5, 60},
        {"(1004)>t2500", 0, true, 20, 5, 60},
        {"(1004)>t2500", 1010, false, 20, 5, 60},  // from n0000: the a rows lie behind
        {"(1001)>n0000 (1004)>t2500", locate, false, 20, 5, 60},
    };
    for (const ListRun& c : cases) {
        const std::string inlineOne = finishedList(db, fields, false, c);
        EXPECT_NE(inlineOne.find(":a00"), std::string::npos) << c.text;
        EXPECT_EQ(finishedList(db, fields, true, c), inlineOne)
            << c.text << " " << c.start << " " << c.descending;
    }
}

TEST(ZTListTest, AThreadedListsFirstPageAndMarginAreAnInlineOnes) {
    // A threaded list's query has the rows asked for when it returns (walked on the caller's
    // thread); the margin on either side comes from the caller's thread or the worker. Once
    // the walk is done the window and the notices, in order, are an inline list's, also where
    // the margin lies behind the first row (a start record, a locate).
    PeopleDatabase db(numbered(1200));
    ZTSet fields = peopleFields(&db.file);
    const uint32_t locate = uint32_t(ZTSearch::kStartLocate);
    const struct {
        ListRun run;
        bool onCaller;  // the rows asked for are walked on the caller's thread
    } cases[] = {
        {{"", 0, false, 200, 100, 400}, true},
        {{"", 0, true, 200, 100, 400}, true},
        {{"", 1700, false, 200, 100, 400}, false},  // a start record is left to the worker
        {{"", 1700, true, 200, 100, 400}, false},
        {{"(1001)>n5", locate, false, 200, 100, 400}, true},
        {{"(1001)>n5", locate, true, 200, 100, 400}, true},
    };
    for (const auto& c : cases) {
        int32_t shown[2] = {0, 0};
        const std::string inlineOne = finishedList(db, fields, false, c.run, &shown[0]);
        EXPECT_NE(inlineOne.find("299:"), std::string::npos) << c.run.text << " " << c.run.start;
        EXPECT_EQ(finishedList(db, fields, true, c.run, &shown[1]), inlineOne)
            << c.run.text << " " << c.run.start << " " << c.run.descending;
        EXPECT_EQ(shown[0], 200);
        if (c.onCaller) {
            EXPECT_EQ(shown[1], 200) << c.run.text << " " << c.run.descending;
        }
    }
}

// Reports that can hold the worker inside its first notice of rows, until released: the test
// then acts while the worker's walk is under way.
struct HeldReports : Reports {
    std::thread::id caller = std::this_thread::get_id();
    bool hold = false;
    bool held = false;
    bool released = false;

    static uint32_t callback(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
        auto* self = static_cast<HeldReports*>(context);
        if (code == ZTSearch::kCodeRowAdded && std::this_thread::get_id() != self->caller) {
            std::unique_lock<std::mutex> lock(self->mutex);
            if (self->hold && !self->held) {
                self->held = true;
                self->changed.notify_all();
                self->changed.wait(lock, [&] { return self->released; });
            }
        }
        return Reports::callback(code, a, b, context);
    }
    void awaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }
};

// Waits until no walk of the list is under way (its end notice comes just before).
void settle(ZTList& list, Reports& reports) {
    while (list.isActive()) {
        std::unique_lock<std::mutex> lock(reports.mutex);
        reports.changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// The window as row:value pairs.
std::string windowRows(ZTList& list) {
    std::string out;
    for (int32_t row = list.getFirstRow(); row <= list.getLastRow(); ++row)
        out += std::to_string(row) + ":" + list.getRowValue(row) + " ";
    return out;
}

TEST(ZTListTest, MarginRowsAskedForBeforeDuringOrAfterTheWorkersWalkAreAnInlineListsRows) {
    // A threaded list's query returns with the rows asked for; the worker walks the margins
    // after it. Rows asked for next, past the margin, come whether the worker has not taken
    // the margins up yet, is amid them or is done, and the window ends as an inline list's.
    PeopleDatabase db(numbered(1200));
    ZTSet fields = peopleFields(&db.file);
    const uint32_t locate = uint32_t(ZTSearch::kStartLocate);
    const struct {
        const char* text;
        uint32_t start;
        bool descending;
    } queries[] = {{"", 0, false}, {"", 0, true}, {"(1001)>n5", locate, false}};
    enum When { kBefore, kDuring, kAfter };
    for (const auto& q : queries) {
        ZTList inlineList(&db.file, &fields, false, 100, 400);
        inlineList.setDescending(q.descending);
        Reports inlineReports;
        ASSERT_TRUE(inlineList.query(q.text, 0, &Reports::callback, &inlineReports, 200, 0, nullptr,
                                     false, q.start));
        inlineList.makeAvailable(250, 320);
        const std::string expected = windowRows(inlineList);
        ASSERT_NE(expected.find(" 320:"), std::string::npos);

        for (When when : {kBefore, kDuring, kAfter}) {
            ZTList list(&db.file, &fields, true, 100, 400);
            list.setDescending(q.descending);
            HeldReports reports;
            reports.hold = when == kDuring;
            ASSERT_TRUE(list.query(q.text, 0, &HeldReports::callback, &reports, 200, 0, nullptr,
                                   false, q.start));
            for (int32_t row = 0; row < 200; ++row)
                ASSERT_EQ(list.getRowState(row), ZTSearch::kRowInWindow) << q.text << " " << row;
            if (when == kDuring) reports.awaitHeld();
            if (when == kAfter) settle(list, reports);
            list.makeAvailable(250, 320);
            if (when == kDuring) reports.release();
            settle(list, reports);
            EXPECT_EQ(windowRows(list), expected)
                << q.text << " " << q.descending << " when " << int(when);
        }
    }
}

TEST(ZTListTest, AQueryReplacedWhileTheMarginsAreWalkedListsOnlyItsOwnRows) {
    // The worker is held amid the first query's margins when the next query comes; the stop
    // reaches it there, and the next query lists what an inline list lists.
    PeopleDatabase db(numbered(1200));
    ZTSet fields = peopleFields(&db.file);
    const uint32_t locate = uint32_t(ZTSearch::kStartLocate);
    ZTList inlineList(&db.file, &fields, false, 100, 400);
    Reports inlineReports;
    ASSERT_TRUE(inlineList.query("(1001)>n5", 0, &Reports::callback, &inlineReports, 200, 0,
                                 nullptr, false, locate));
    const std::string expected = windowRows(inlineList);

    ZTList list(&db.file, &fields, true, 100, 400);
    HeldReports first;
    first.hold = true;
    ASSERT_TRUE(list.query("", 0, &HeldReports::callback, &first, 200, 0, nullptr, false, 0));
    first.awaitHeld();
    // Released once the next query has stopped the walk, not before.
    std::thread releaser([&] {
        while (list.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        first.release();
    });
    Reports second;
    ASSERT_TRUE(
        list.query("(1001)>n5", 0, &Reports::callback, &second, 200, 0, nullptr, false, locate));
    releaser.join();
    for (int32_t row = 0; row < 200; ++row)
        ASSERT_EQ(list.getRowState(row), ZTSearch::kRowInWindow) << row;
    settle(list, second);
    EXPECT_EQ(windowRows(list), expected);
    // The first query's walk ended without reaching its margin's last row.
    std::lock_guard<std::mutex> guard(first.mutex);
    for (const BatchReport& r : first.all)
        if (r.code == ZTSearch::kCodeRowAdded) {
            EXPECT_LT(intptr_t(r.b), 300);
        }
}

TEST(ZTListTest, RefreshRepaintsAShownRowOrAsksForANewQuery) {
    PeopleDatabase db({{1010, {"ann"}}, {1011, {"bob"}}, {1012, {"cy"}}});
    ZTSet fields = peopleFields(&db.file);
    struct Case {
        uint32_t record, sub;
        int32_t status;
        const char* what;
    } cases[] = {
        {1011, kTag, ZTSearchRefreshInfo::kRepaint, "a field the list does not sort by"},
        {1011, kName, ZTSearchRefreshInfo::kRequery, "the sort field"},
        {kPeople, 1, ZTSearchRefreshInfo::kRequery, "the set's own record"},
        {1500, 77, ZTSearchRefreshInfo::kNothing, "a record not shown"},
    };
    for (const Case& c : cases) {
        ZTList list(&db.file, &fields, false, 0, 10);
        ASSERT_TRUE(list.query("", 0, nullptr, nullptr, 10, 0, nullptr, false, 0));
        for (int32_t row = 0; row < 3; ++row) (void)cell(list, row, 1);  // the view drew them
        ZTRefreshInfo info;
        info.add(&db.file, c.record, c.sub, ZTRefreshItem::kChanged);
        ZTSearchRefreshInfo out;
        EXPECT_EQ(list.dispatchRefresh(&info, &out) != 0, c.status != 0) << c.what;
        EXPECT_EQ(out.status, c.status) << c.what;
        if (c.status == ZTSearchRefreshInfo::kRepaint) {
            EXPECT_EQ(out.low, 1);
            EXPECT_EQ(out.high, 1);
        }
    }
}

// A list whose set was deleted under it (the trash emptied while it shows) lists nothing; that is
// no programming error. The list's earlier queries knew the set: what they learnt of it does not
// outlive the deletion, whether the list's own handle deleted it or another one (as another
// process would).
TEST(ZTListTest, ASetDeletedUnderTheListListsNothing) {
    for (bool byOther : {false, true}) {
        PeopleDatabase db(numbered(3));
        ZTFile other(db.base.c_str());
        ASSERT_EQ(other.open(3, false), 3u);
        ZTSet fields(&db.file, kPeopleTrash);
        ASSERT_TRUE(fields.load());
        ZTList list(&db.file, &fields, false, 0, 10);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(list.query("", 0, nullptr, nullptr, 10, 0, nullptr, false, 0));
        ZTRefreshInfo info;
        ASSERT_TRUE((byOther ? other : db.file).deleteRecord(kPeopleTrash, &info));
        AssertCapture asserts;
        EXPECT_FALSE(list.query("", 0, nullptr, nullptr, 10, 0, nullptr, false, 0)) << byOther;
        EXPECT_TRUE(AssertCapture::reports().empty());
    }
}

// A list reads its rows ahead as one run through the value index, each row checked against the
// entry that led to it: a row whose type, key or flag byte its entry contradicts is not listed
// as the entry has it, and the database then says it is damaged.
TEST(ZTListTest, ARowItsEntryContradictsIsNotListedAndFlagsTheDatabase) {
    constexpr uint32_t kDamaged = 1025;  // "n15"
    struct Case {
        const char* name;
        int column;  // of the row after its deletion byte: B 1, D 2, F 3
        std::string bytes;
    };
    unsigned char tagType[8] = {};
    const Case cases[] = {
        {"its type", 1, ""},
        {"a byte of its key", 2, "x"},
        {"its flag byte", 3, std::string(1, '\x02')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeopleDatabase db(numbered(40));
        db.file.close();
        const dbcheck::Report report = dbcheck::checkDatabase(db.base);
        ASSERT_TRUE(report.sound()) << report.text();
        const dbcheck::Layout& l = report.layout;
        const dbcheck::StoredRow* row = nullptr;
        for (const dbcheck::StoredRow& r : report.rows)
            if (r.a == kDamaged && r.b == kPeople && !r.deleted) row = &r;
        ASSERT_NE(row, nullptr);
        const size_t at[] = {0, size_t(1 + l.lenID), size_t(4 + 2 * l.lenID),
                             size_t(7 + 2 * l.lenID + l.lenKey)};
        std::string bytes = c.bytes;
        if (bytes.empty()) {
            writeBase255(kTag, tagType, l.lenID);
            bytes.assign(reinterpret_cast<char*>(tagType), size_t(l.lenID));
        }
        std::string table = dbcheck::fileBytes(db.base + ".ZT");
        table.replace(size_t(l.rows.headerLength) +
                          size_t(row->number - 1) * size_t(l.rows.recordWidth) + at[c.column],
                      bytes.size(), bytes);
        ASSERT_TRUE(dbcheck::writeFileBytes(db.base + ".ZT", table));

        ZTFile file(db.base.c_str());
        ASSERT_EQ(file.open(3, true) & kOpenUsable, kOpenUsable);
        ZTSet fields = peopleFields(&file);
        ZTList list(&file, &fields, false, 5, 100);
        (void)list.query("", 0, nullptr, nullptr, 50, 0, nullptr, false, 0);
        // The rows before it come as they are, in order; it does not.
        ASSERT_GE(list.getLastRow(), 14);
        for (int32_t i = 0; i <= list.getLastRow(); ++i) {
            EXPECT_NE(list.getRecordID(i), kDamaged) << "row " << i;
            char want[8];
            std::snprintf(want, sizeof want, "n%02d", i);
            if (i < 15) {
                EXPECT_EQ(cell(list, i, 0), want);
            }
        }
        EXPECT_TRUE(file.isDamaged());
    }
}

// ---- value lists ----

TEST(ZTValListTest, HoldsAtMostTheRowsAskedFor) {
    PeopleDatabase db(numbered(30));
    ZTValList values;
    EXPECT_EQ(values.query(&db.file, kName, nullptr, 5), 5);
    EXPECT_EQ(values.getCount(), 5u);
    EXPECT_STREQ(values.getVal(4), "n04");
    EXPECT_EQ(values.getID(4), 1014u);
    EXPECT_EQ(values.getVal(5), nullptr);
    EXPECT_EQ(values.getID(5), 0u);
    EXPECT_EQ(values.query(&db.file, kName, "n2", 100), 10);  // a prefix condition on the field
    EXPECT_STREQ(values.getVal(0), "n20");
    EXPECT_EQ(values.query(&db.file, kName, nullptr, 0), 0);
}

TEST(ZTValListTest, NameListsFindByExactBytes) {
    PeopleDatabase db({{1010, {"Ann"}}});
    ZTFieldList names;
    EXPECT_GE(names.query(&db.file, nullptr, 1000), 2);
    EXPECT_STREQ(names.getName(0), "Name");
    EXPECT_STREQ(names.getName(names.getCount() - 1), "Tag");
    EXPECT_EQ(names.findID("Tag"), kTag);
    EXPECT_EQ(names.findID("tag"), 0u);  // the query ignores case; finding does not
    EXPECT_EQ(names.findID("Nobody"), 0u);
    EXPECT_STREQ(names.findName(kName), "Name");
    EXPECT_EQ(names.findName(77), nullptr);
}

TEST(ZTValListTest, SetListsSelectSetsByKind) {
    PeopleDatabase db({{1010, {"Ann"}}});
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> sets;
        const char* text;
    } cases[] = {
        {31, {kPeople, kPeopleTrash}, ""},
        {1, {kPeople}, "(43)#(46)#(101)#(106)#"},
        {8, {kPeopleTrash}, "(101)-#"},
        {1 | 8, {kPeople, kPeopleTrash}, "(43)#(46)#(106)#"},
        {0, {}, ""},
    };
    for (const Case& c : cases) {
        ZTStr text;
        ZTSetList::maskText(c.mask, &text);
        EXPECT_STREQ(text.text, c.text) << c.mask;
        ZTSetList sets;
        sets.query(&db.file, c.mask, 1000);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < sets.getCount(); ++i) got.push_back(sets.getID(i));
        EXPECT_EQ(got, c.sets) << c.mask;
    }
}

// Fields shared by several sets (and by trash sets, which copy their owner's field list) are
// listed once each, and so are the sets, built and queried as the list controls do.
TEST(ZTValListTest, SharedFieldsAndSetsAreListedOnceEach) {
    TempDir dir;
    ZTFile file(createDatabase(dir).c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    std::map<std::string, uint32_t> fields;  // by name, so in the list's order
    for (const char* name : {"Name", "Town", "Street", "Phone", "Mail", "Note", "Born", "Tags"})
        ASSERT_NE(fields[name] = file.addField(name), 0u) << name;
    struct SetSpec {
        const char* name;
        std::vector<const char*> fields;
        bool withTrash, withAttr43;
    } specs[] = {
        {"People", {"Name", "Town", "Street", "Phone", "Mail"}, true, false},
        {"Places", {"Town", "Street"}, false, false},
        {"Notes", {"Name", "Note", "Tags"}, true, false},
        {"Contacts", {"Name", "Phone", "Mail", "Born"}, false, false},
        {"Archive", {"Name", "Town", "Tags"}, false, true},
    };
    std::map<std::string, uint32_t> ordinary, trash, marked;
    for (const SetSpec& s : specs) {
        ZTSetDef def(&file, file.getFieldCache());
        def.clear();
        ASSERT_NE(def.setName(s.name), 0) << s.name;
        for (const char* f : s.fields) ASSERT_TRUE(def.appendField(fields[f])) << s.name;
        if (s.withAttr43) {
            ASSERT_TRUE(def.setAttr(43, "1")) << s.name;
        }
        ASSERT_EQ(def.write(nullptr, nullptr, false), 1) << s.name;
        (s.withAttr43 ? marked : ordinary)[s.name] = def.getRecordNumber();
        const std::string trashName = std::string(s.name) + " trash";
        if (s.withTrash) trash[trashName] = def.getTrashID(true, trashName.c_str(), nullptr);
    }
    auto listed = [](ZTValList& list) {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (uint32_t i = 0; i < list.getCount(); ++i)
            out.emplace_back(list.getVal(i), list.getID(i));
        return out;
    };
    auto byName = [](std::initializer_list<const std::map<std::string, uint32_t>*> maps) {
        std::map<std::string, uint32_t> all;
        for (const auto* m : maps) all.insert(m->begin(), m->end());
        return std::vector<std::pair<std::string, uint32_t>>(all.begin(), all.end());
    };

    {
        ZTFieldList list(nullptr, false, 20, 200, 500);
        EXPECT_EQ(list.query(&file, nullptr, 0, 1000), int32_t(fields.size()));
        EXPECT_EQ(listed(list), byName({&fields}));
    }
    const struct {
        uint32_t mask;
        std::vector<std::pair<std::string, uint32_t>> want;
    } setCases[] = {
        {1, byName({&ordinary})},
        {3, byName({&ordinary, &marked})},
        {8, byName({&trash})},
        {31, byName({&ordinary, &marked, &trash})},
    };
    for (const auto& c : setCases) {
        ZTSetList list(nullptr, false, 20, 200, 500);
        list.query(&file, c.mask, 1000);
        EXPECT_EQ(listed(list), c.want) << c.mask;
    }
}

// ---- ZTScan ----

TEST(ZTScanTest, UniqueReportsARecordOnceWhateverItsValues) {
    // 1010 is met under "b" and again under "d", after 1011's "c".
    PeopleDatabase db({{1010, {"b", "d"}}, {1011, {"c"}}, {1012, {"e"}}});
    for (bool threaded : {false, true}) {
        for (bool unique : {true, false}) {
            ZTScan scan(&db.file, threaded, unique, true, ZTScan::kNoMaximum);
            Reports reports;
            ASSERT_TRUE(
                scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
            reports.awaitFinished();
            scan.interrupt();
            std::vector<uint32_t> want = unique ? std::vector<uint32_t>{1010, 1011, 1012}
                                                : std::vector<uint32_t>{1010, 1011, 1010, 1012};
            EXPECT_EQ(reports.scannedIDs(), want) << threaded << unique;
            ZTArray<uint32_t> kept;
            EXPECT_EQ(scan.getIDs(&kept), want.size());
            EXPECT_EQ(toVector(kept), want);
            EXPECT_EQ(reports.all.back().code, ZTSearch::kCodeFinished);
        }
    }
    // Two values of one record next to each other are two rows: without unique, two reports.
    PeopleDatabase adjacent({{1010, {"b", "c"}}, {1011, {"d"}}});
    ZTScan scan(&adjacent.file, false, false, true, ZTScan::kNoMaximum);
    Reports reports;
    ASSERT_TRUE(scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
    EXPECT_EQ(reports.scannedIDs(), (std::vector<uint32_t>{1010, 1010, 1011}));
}

TEST(ZTScanTest, LinkedValuesAndFarApartIDsScanLikeAnyOther) {
    // 1011's name links to 1010's "b"; kFar sits in another stretch of the ID range at the same
    // offset as 1010, with two names.
    constexpr uint32_t kFar = 1010 + 65536;
    TempDir dir;
    dbcheck::Fixture fx;
    fx.counter(kFar + 10);
    (void)fx.field(kName, "Name");
    const uint32_t b = fx.value(1010, kName, 1, "b");
    fx.link(1011, kName, 1, b);
    fx.value(1012, kName, 1, "c");
    fx.value(kFar, kName, 1, "a");
    fx.value(kFar, kName, 2, "d");
    const std::string base = dir.file("linked");
    ASSERT_TRUE(fx.write(base)) << fx.error;
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);

    const std::string onB = "(" + std::to_string(kName) + ")b";
    const std::string notB = "(" + std::to_string(kName) + ")-b";
    const struct {
        std::string text;
        bool unique;
        std::vector<uint32_t> want;  // in ID order
    } cases[] = {
        {"", false, {1010, 1011, 1012, kFar, kFar}},
        {"", true, {1010, 1011, 1012, kFar}},
        {onB, true, {1010, 1011}},  // the rows' texts are tested, the link's too
        {notB, true, {1012, kFar}},
    };
    for (const auto& c : cases) {
        ZTScan scan(&file, false, c.unique, true, ZTScan::kNoMaximum);
        Reports reports;
        ASSERT_TRUE(scan.query(c.text.c_str(), kName, 0, 0, &Reports::callback, &reports, 0,
                               nullptr, 0, 0));
        std::vector<uint32_t> got = reports.scannedIDs();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.text << c.unique;
    }
}

TEST(ZTScanTest, UniqueHoldsForIDsSpreadOverAWideRange) {
    // 200 records 65536 IDs apart, each named twice: the IDs run past what the scan keeps in
    // pages of bits, so both its pages and its fallback are used.
    TempDir dir;
    dbcheck::Fixture fx;
    (void)fx.field(kName, "Name");
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t id = 1010 + i * 65536;
        char name[8];
        std::snprintf(name, sizeof name, "%03u", i);
        fx.value(id, kName, 1, std::string("a") + name);
        fx.value(id, kName, 2, std::string("b") + name);
        ids.push_back(id);
    }
    fx.counter(ids.back() + 1);
    const std::string base = dir.file("spread");
    ASSERT_TRUE(fx.write(base)) << fx.error;
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    for (bool unique : {true, false}) {
        ZTScan scan(&file, false, unique, true, ZTScan::kNoMaximum);
        Reports reports;
        ASSERT_TRUE(scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
        std::vector<uint32_t> want = ids;
        if (!unique) want.insert(want.end(), ids.begin(), ids.end());
        EXPECT_EQ(reports.scannedIDs(), want) << unique;
    }
}

TEST(ZTScanTest, AMaximumReportsExactlyThatManyAndAStopNoMore) {
    PeopleDatabase db(numbered(10));
    for (bool threaded : {false, true}) {
        ZTScan scan(&db.file, threaded, false, true, 3);
        Reports reports;
        ASSERT_TRUE(scan.query("", 0, kPeople, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
        reports.awaitFinished();
        scan.interrupt();
        EXPECT_EQ(reports.scannedIDs(), (std::vector<uint32_t>{1010, 1011, 1012})) << threaded;
        EXPECT_EQ(reports.scanned().back().second, 3u);  // progress: the count
        ZTArray<uint32_t> kept;
        scan.getIDs(&kept);
        EXPECT_EQ(toVector(kept), reports.scannedIDs());

        ZTScan stopped(&db.file, threaded, false, true, ZTScan::kNoMaximum);
        Reports stopping;
        stopping.stopAtScanned = 2;
        ASSERT_TRUE(
            stopped.query("", 0, kPeople, 0, &Reports::callback, &stopping, 0, nullptr, 0, 0));
        stopping.awaitFinished();
        stopped.interrupt();
        EXPECT_EQ(stopping.scannedIDs(), (std::vector<uint32_t>{1010, 1011})) << threaded;
        stopped.getIDs(&kept);
        EXPECT_EQ(toVector(kept), stopping.scannedIDs());
    }
}

TEST(ZTScanTest, AThreadedScanReportsWhatAnInlineOneDoesOverManyBatches) {
    // More rows than the threaded window holds: its rows come in batches, the window slides
    // past its first rows, and a stop or the maximum falls inside a batch. Every other record
    // has a second name, met later in the sort order.
    Records records = numbered(1500);
    for (size_t i = 0; i < records.size(); i += 2)
        records[i].second.push_back("z" + records[i].second[0]);
    PeopleDatabase db(records);
    const struct {
        bool unique;
        uint32_t maximum;
        uint32_t stopAt;
    } cases[] = {
        {true, ZTScan::kNoMaximum, 0},
        {false, ZTScan::kNoMaximum, 0},
        {true, 700, 0},
        {false, 1, 0},
        {true, ZTScan::kNoMaximum, 600},
        {false, ZTScan::kNoMaximum, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> seen[2];
        for (bool threaded : {false, true}) {
            ZTScan scan(&db.file, threaded, c.unique, true, c.maximum);
            Reports reports;
            reports.stopAtScanned = c.stopAt;
            ASSERT_TRUE(
                scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
            reports.awaitFinished();
            scan.interrupt();
            seen[threaded] = reports.scannedIDs();
            ZTArray<uint32_t> kept;
            scan.getIDs(&kept);
            EXPECT_EQ(toVector(kept), seen[threaded]) << threaded << c.unique << c.maximum;
            EXPECT_EQ(scan.getCount(), seen[threaded].size()) << threaded;
        }
        EXPECT_EQ(seen[1], seen[0]) << c.unique << " " << c.maximum << " " << c.stopAt;
        const size_t all = c.unique ? 1500 : 2250;
        const size_t want = c.stopAt ? c.stopAt : std::min<size_t>(c.maximum, all);
        EXPECT_EQ(seen[0].size(), want) << c.unique << " " << c.maximum << " " << c.stopAt;
    }
}

// A scan that reads ahead only three rows at a time, so that a walk passes from one batch of
// rows to the next again and again.
struct ShortRunScan : ZTScan {
    ShortRunScan(ZTFile* file, bool unique, size_t runRows = 3)
        : ZTScan(file, false, unique, true, kNoMaximum) {
        setRowRuns(runRows);
    }
};

TEST(ZTScanTest, RowsReadAheadComeOnceEachInEitherOrder) {
    PeopleDatabase db(
        {{1010, {"a", "e"}}, {1011, {"b"}}, {1012, {"c", "f"}}, {1013, {"d"}}, {1014, {"g"}}});
    const struct {
        bool descending, unique;
        std::vector<uint32_t> want;
    } cases[] = {
        {false, false, {1010, 1011, 1012, 1013, 1010, 1012, 1014}},
        {false, true, {1010, 1011, 1012, 1013, 1014}},
        {true, false, {1014, 1012, 1010, 1013, 1012, 1011, 1010}},
        {true, true, {1014, 1012, 1010, 1013, 1011}},
    };
    for (const auto& c : cases) {
        ShortRunScan scan(&db.file, c.unique);
        scan.setDescending(c.descending);
        Reports reports;
        ASSERT_TRUE(scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 0, 0));
        EXPECT_EQ(reports.scannedIDs(), c.want) << c.descending << c.unique;
    }
}

TEST(ZTScanTest, AValueChangedWhileTheScanRunsIsMetWhereItNowSorts) {
    // The scan reads rows ahead; a write made by its own callback (at the first report, the
    // walk standing on "b") must count as a walk row by row meets it: a value moved past the
    // walk's place is met there, one moved behind it is not met again.
    const struct {
        uint32_t renamed;
        const char* to;
        std::vector<uint32_t> want;
    } cases[] = {
        {1012, "zz", {1010, 1011, 1013, 1014, 1012}},
        {1013, "a0", {1010, 1011, 1012, 1014}},
    };
    for (const auto& c : cases) {
        PeopleDatabase db(
            {{1010, {"a"}}, {1011, {"b"}}, {1012, {"c"}}, {1013, {"d"}}, {1014, {"e"}}});
        struct Writer {
            Reports reports;
            ZTFile* file;
            uint32_t record;
            const char* text;
            bool written = false;
            static uint32_t callback(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
                auto* self = static_cast<Writer*>(context);
                if (code == kZTCodeScanned && !self->written) {
                    self->written = true;
                    ZTAtom atom(self->file);
                    EXPECT_GT(atom.write(self->record, kName, 1, self->text),
                              ZTAtom::kWriteRemoved);
                }
                return Reports::callback(code, a, b, &self->reports);
            }
        } writer{{}, &db.file, c.renamed, c.to};
        ZTScan scan(&db.file, false, true, false, ZTScan::kNoMaximum);
        ASSERT_TRUE(scan.query("", kName, 0, 0, &Writer::callback, &writer, 0, nullptr, 0, 0));
        EXPECT_EQ(writer.reports.scannedIDs(), c.want) << c.to;
    }
}

TEST(ZTScanTest, ScrollModeReportsPercentOfTheRange) {
    // A scan reads its rows ahead in runs (of three rows, or one for all) also when it reports
    // scroll places: it meets the records a scan row by row meets, in the same order, and each
    // report's percent stays near the place that scan reads for the row, from 0 to 100 (from
    // 100 to 0 in descending order: the places are those of the ascending range).
    PeopleDatabase db(numbered(60));
    for (bool descending : {false, true}) {
        std::vector<std::pair<uintptr_t, uintptr_t>> rowByRow;
        for (size_t runs : {size_t(0), size_t(3), size_t(1) << 20}) {
            ShortRunScan scan(&db.file, true, runs);
            scan.setDescending(descending);
            Reports reports;
            ASSERT_TRUE(
                scan.query("", kName, 0, 0, &Reports::callback, &reports, 0, nullptr, 1, 0));
            const auto got = reports.scanned();
            ASSERT_EQ(got.size(), 60u) << runs << descending;
            EXPECT_EQ(got.front().second, descending ? 100u : 0u) << runs << descending;
            EXPECT_EQ(got.back().second, descending ? 0u : 100u) << runs << descending;
            if (runs == 0) rowByRow = got;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, rowByRow[i].first) << runs << descending << i;
                EXPECT_NEAR(double(got[i].second), double(rowByRow[i].second), 3.0)
                    << runs << descending << i;
                if (i > 0) {
                    EXPECT_LE(descending ? got[i].second : got[i - 1].second,
                              descending ? got[i - 1].second : got[i].second)
                        << runs << descending;
                }
            }
        }
    }
}

TEST(ZTScanTest, TheFormulaRecordFinderAgreesWithAScanOfTheQuotedValue) {
    PeopleDatabase db({{1010, {"Zed", "Anna"}},
                       {1011, {"anna"}},
                       {1012, {"Anna", "Bob"}},
                       {1013, {"Annabel"}},
                       {1014, {"\xC9ve"}},
                       {1015, {"Eve"}},
                       // A later holder whose other name comes first in the set's order: the
                       // scan starts at the value's key and meets the earlier holder there.
                       {1016, {"Carl"}},
                       {1017, {"Al", "Carl"}}});
    ZTSetOrderFinder finder;
    for (const char* value :
         {"Anna", "anna", "Annabel", "Ann", "Bob", "\xC9ve", "Eve", "Nobody", "Carl", "Al"}) {
        ZTScan scan(&db.file, false, true, true, 1);
        Reports reports;
        const std::string text = "(" + std::to_string(kName) + ")\"" + value + "\"";
        ASSERT_TRUE(scan.query(text.c_str(), 0, kPeople, 0, &Reports::callback, &reports, 0,
                               nullptr, 0, 0));
        std::vector<uint32_t> found = reports.scannedIDs();
        EXPECT_EQ(finder.findRecord(&db.file, kPeople, kName, value), found.empty() ? 0 : found[0])
            << value;
    }
}

// ---- ZTBrowse ----

std::vector<std::pair<uintptr_t, uintptr_t>> browsed(BatchStandIn& owner) {
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    for (const BatchReport& r : owner.all())
        if (r.code == kZTCodeBrowsed) out.emplace_back(r.a, r.b);
    return out;
}

TEST(ZTBrowseTest, ReportsEachIDWithItsProgress) {
    PeopleDatabase db({});
    using Pairs = std::vector<std::pair<uintptr_t, uintptr_t>>;
    ZTArray<uint32_t> ids = idArray({1003, 1005, 1004, 1007});
    for (bool threaded : {false, true}) {
        for (uint32_t mode : {ZTBrowse::kProgressPercent, 0u}) {
            ZTBrowse browse(&db.file, threaded);
            BatchStandIn owner(1000);
            owner.job = threaded ? &browse : nullptr;  // inline, nobody takes reports meanwhile
            ASSERT_TRUE(browse.start(ids, &BatchStandIn::callback, &owner, mode));
            BatchReport r{};
            std::vector<uint32_t> codes;
            if (threaded)
                while (owner.take(&r)) codes.push_back(r.code);
            browse.stop();
            Pairs want = mode == ZTBrowse::kProgressPercent
                             ? Pairs{{1003, 0}, {1005, 25}, {1004, 50}, {1007, 75}}
                             : Pairs{{1003, 0}, {1005, 1}, {1004, 2}, {1007, 3}};
            EXPECT_EQ(browsed(owner), want) << threaded << mode;
            if (threaded) {
                EXPECT_EQ(codes.back(), kZTCodeJobFinished);
            }
        }
    }
}

TEST(ZTBrowseTest, AStopAnswerEndsTheWalkAtOnce) {
    PeopleDatabase db({});
    ZTArray<uint32_t> ids = idArray({1003, 1004, 1005});
    for (bool threaded : {false, true}) {
        ZTBrowse browse(&db.file, threaded);
        BatchStandIn owner(1);  // answers -1 to the first report
        owner.job = threaded ? &browse : nullptr;
        ASSERT_TRUE(browse.start(ids, &BatchStandIn::callback, &owner, 1));
        BatchReport r{};
        if (threaded)
            while (owner.take(&r)) {
            }
        browse.stop();
        EXPECT_EQ(browsed(owner).size(), 1u) << threaded;
    }
    // An empty list and a browse without a callback report nothing and end.
    ZTBrowse browse(&db.file, false);
    EXPECT_TRUE(browse.start(ZTArray<uint32_t>(), nullptr, nullptr, 1));
    EXPECT_TRUE(browse.start(ids, nullptr, nullptr, 1));
}

}  // namespace
