// Counting the records of a result as a job, over real engine workers driven through the
// headless pump.
#include "dialogs/count/dlg_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/jobs/batch_window.h"

namespace {

using batchtest::People;
using batchtest::Window;
using namespace std::chrono_literals;

// The last answer a count gave, plus how many answers came. Each callback sets calls to the
// previous value plus one, so a second answer for a single count shows as calls == 2.
struct CountAnswer {
    uint32_t count = 0;
    std::string file, set;
    int calls = 0;
};

// Three of the 250 rows are marked, yet the answer must be 250. The test also expects the result
// to still report all marked afterwards.
TEST(CountTest, AScanCountsEveryRowWithMarksOrNotAndAnswersOnTheWindowThread) {
    Window window;
    People people(250);
    ZTArray<uint32_t> marks;
    for (uint32_t i = 0; i < 3; ++i) marks.add(searchtest::kFirstRecord + i, true);
    people.result.storeIDList(&marks);
    people.result.markRange(searchtest::kFirstRecord, 3);
    qv::TdlgCount counter(window.owner());
    CountAnswer answer;
    bool onWindow = false;
    counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
        answer = {n, file, set, answer.calls + 1};
        // Set inside the callback: it is true only if OnEndCount runs on the pump's UI thread,
        // that is, if the job hands its answer back through the pump.
        onWindow = window.pump.isUiThread();
    };
    counter.count(&people.result, "Counting");
    // runUntil pumps messages until the job's end is seen or 20 s pass, and returns false on
    // timeout, so a hung job fails here instead of blocking.
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(counter.lastJob()); }, 20s));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.count, 250u);
    EXPECT_EQ(answer.set, "People");
    EXPECT_NE(answer.file.find("names"), std::string::npos);
    EXPECT_TRUE(onWindow);
    EXPECT_EQ(window.texts(), std::vector<std::string>{"Counting (1/1)"});
    EXPECT_TRUE(people.result.isAllMarked());
    EXPECT_EQ(window.jobs.size(), 0u);  // the job deleted itself
}

// A result holding an explicit ID list is counted inside count() itself: the answer is in before
// any pumping, and no kMsgJobAdd is posted.
TEST(CountTest, AnExplicitListAnswersAtOnceAndNoSetGivesAnEmptyName) {
    Window window;
    People people(10);
    ZTArray<uint32_t> ids;
    for (uint32_t i = 0; i < 7; ++i) ids.add(searchtest::kFirstRecord + i, true);
    people.result.setIDList(&ids);
    qv::TdlgCount counter(window.owner());
    CountAnswer answer;
    counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
        answer = {n, file, set, answer.calls + 1};
    };
    counter.count(&people.result, "Counting");
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.count, 7u);
    EXPECT_EQ(answer.set, "People");
    // Drains pending messages first, so a job add posted by count() would show in the count below.
    window.pump.processMessages();
    EXPECT_EQ(window.count(qv::kMsgJobAdd), 0);

    ZTResult everything(people.db.file.get(), false);
    // Set member 0 leaves the answer without a set name; with one name per person, the 10 people
    // give 10 rows.
    everything.setQuery("", searchtest::kName, 0, 0, false, nullptr);
    counter.count(&everything, "Counting");
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(counter.lastJob()); }, 20s));
    EXPECT_EQ(answer.calls, 2);
    EXPECT_EQ(answer.set, "");
    EXPECT_EQ(answer.count, 10u);  // one name each
}

TEST(CountTest, ADatabaseClosedMeanwhileAnswersZero) {
    Window window;
    People people(20);
    qv::TdlgCount counter(window.owner());
    CountAnswer answer;
    counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
        answer = {n, file, set, answer.calls + 1};
    };
    people.db.file->close();
    counter.count(&people.result, "Counting");
    // Waits on the answer rather than on finished(), so the checks below can still show that the
    // job ended and was removed.
    ASSERT_TRUE(window.pump.runUntil([&] { return answer.calls == 1; }, 20s));
    EXPECT_EQ(answer.count, 0u);
    window.pump.processMessages();
    EXPECT_EQ(window.jobs.size(), 0u);
    EXPECT_EQ(window.count(qv::kMsgJobAdd), window.count(qv::kMsgJobFinished));
}

// ZTScan callback used as an independent count: it increments the uint32_t behind rows for each
// kZTCodeScanned code and ignores every other code.
uint32_t countRows(uint32_t code, uintptr_t, uintptr_t, void* rows) {
    if (code == kZTCodeScanned) ++*static_cast<uint32_t*>(rows);
    return 0;
}

TEST(CountTest, TheCountIsTheNumberOfRowsAPlainScanReportsOverTheOracleQueries) {
    Window window;
    searchtest::GeneratedDatabase db(2, 160);
    qv::TdlgCount counter(window.owner());
    CountAnswer answer;
    counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
        answer = {n, file, set, answer.calls + 1};
    };
    for (const searchtest::QueryCase& q : searchtest::oracleQueries()) {
        ZTArray<uint32_t> sets;
        for (uint32_t s : q.querySets) sets.add(s, true);
        ZTResult result(db.file.get(), false);
        result.setQuery(q.text.c_str(), q.sortingField, q.setMember, 0, false,
                        q.querySets.empty() ? nullptr : &sets);
        // The counter is reused across queries, so each query waits for the answer count to rise
        // past this snapshot, not for a fixed value.
        const int calls = answer.calls;
        counter.count(&result, "Counting");
        ASSERT_TRUE(window.pump.runUntil([&] { return answer.calls > calls; }, 20s));
        uint32_t rows = 0;
        ZTScan scan(db.file.get(), false, false, false, ZTScan::kNoMaximum);
        // Cross-check: the same result is scanned directly and then run through the brute-force
        // oracle, and the job's answer must match both.
        ASSERT_TRUE(scan.queryResult(&result, &countRows, &rows, 1, 0));
        const std::string what = "query '" + q.text.substr(0, 40) + "'";
        EXPECT_EQ(answer.count, rows) << what;
        EXPECT_EQ(answer.count, searchtest::bruteForce(db, q, true).size()) << what;
    }
}

TEST(CountTest, AStoppedCountStillAnswersWithWhatItCounted) {
    Window window;
    People people(3000);
    qv::TdlgCount counter(window.owner());
    CountAnswer answer;
    counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
        answer = {n, file, set, answer.calls + 1};
    };
    counter.count(&people.result, "Counting");
    // Sets the running job's abort counter to 30, returning false if the job is not in the
    // directory. The count must then stop early yet still answer with its partial total, strictly
    // between 0 and 3000.
    ASSERT_TRUE(window.jobs.setAbortCounter(counter.lastJob(), 30));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(counter.lastJob()); }, 20s));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_GT(answer.count, 0u);
    EXPECT_LT(answer.count, 3000u);
    std::vector<int> percents = window.percents();
    // Progress percents must never go back, even on a job that was stopped.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// Counts over a database of 300,000 records (long runs: the database takes minutes to make
// with the sanitizers), made once for the suite.
class BigCountTest : public ::testing::Test {
  protected:
    // Built once for the suite and shared by its tests; each test still gets a fresh Window and
    // counter as fixture members.
    static void SetUpTestSuite() { people = new People(300000); }
    static void TearDownTestSuite() {
        delete people;
        people = nullptr;
    }
    static People* people;
    Window window;
    qv::TdlgCount counter{window.owner()};
    CountAnswer answer;
    // OnEndCount is set in SetUp because the lambda captures this fixture's answer.
    void SetUp() override {
        counter.OnEndCount = [&](uint32_t n, const std::string& file, const std::string& set) {
            answer = {n, file, set, answer.calls + 1};
        };
    }
};
People* BigCountTest::people = nullptr;

TEST_F(BigCountTest, LONG_AStoppedCountStillAnswersWithWhatItCounted) {
    counter.count(&people->result, "Counting");
    ASSERT_TRUE(window.jobs.setAbortCounter(counter.lastJob(), 30));
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(counter.lastJob()); }, 60s));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_GT(answer.count, 0u);
    EXPECT_LT(answer.count, 300000u);
    EXPECT_EQ(answer.set, "People");
}

TEST_F(BigCountTest, LONG_WithAnotherFieldsConditionPumpedAMessageAtATimeThePercentNeverGoesBack) {
    ZTResult red(people->db.file.get(), false);
    red.setQuery("(1004)red", searchtest::kName, searchtest::kPeople, searchtest::kName, false,
                 nullptr);
    counter.count(&red, "Counting");
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Handles one message per dispatch and yields when none is queued, so progress and end
    // messages are handled strictly one at a time; the 120 s deadline bounds the loop.
    while (answer.calls == 0 && std::chrono::steady_clock::now() < deadline)
        if (window.pump.dispatch(1) == 0) std::this_thread::yield();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.count, 100000u);  // every third record is red
    // Messages still queued after the answer are drained here, so percents() sees every progress
    // message.
    window.pump.processMessages();
    const std::vector<int> percents = window.percents();
    EXPECT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(window.texts(), std::vector<std::string>{"Counting (1/1)"});
}

}  // namespace
