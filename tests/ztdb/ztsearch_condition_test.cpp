// A condition's result is the same however the engine reaches it: judged value by value, by the
// record test in record order, and by the walk over the field's values in key order, up and
// down, where the condition's range bounds where the walk starts, jumps and stops.
//
// The rule: a number or date value is compared as a number with a word that reads as one (a
// word that does not matches it only with '<', as numbers sort before texts); every other value
// is compared as text. A word such as 5 therefore finds the number 5 and the texts that begin
// with 5, which lie apart in key order: punctuation only, then numbers and dates, then texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ztdb/file/ztids.h"
#include "ztdb/search/ztlist.h"
#include "ztsearch_helpers.h"

namespace searchtest {

namespace {

constexpr uint32_t kOther = 1002;

struct Value {
    uint32_t record;
    const char* text;
};

// Names, texts that begin with digits, numbers, dates, a value of punctuation only, two records
// with two values each, and record 1114 with no value of the field.
const Value kValues[] = {{1101, "adam"},
                         {1102, "Zoe"},
                         {1103, "3 bears"},
                         {1104, "5th avenue"},
                         {1105, "2021 annual report"},
                         {1106, "4"},
                         {1107, "5.0"},
                         {1108, "12"},
                         {1109, "2021"},
                         {1110, "-3"},
                         {1111, "2021/05/01"},
                         {1112, "1999/12/31"},
                         {1113, "--"},
                         {1115, "bob"},
                         {1115, "7"},
                         {1116, "carl"},
                         {1116, "2021/01/02"}};

struct Case {
    const char* condition;
    std::set<std::string> values;         // the values the condition finds
    std::set<uint32_t> alsoRecords = {};  // records that pass without a value ("#")
};

// Every value but those given.
std::set<std::string> allBut(const std::set<std::string>& out) {
    std::set<std::string> all;
    for (const Value& v : kValues)
        if (!out.count(v.text)) all.insert(v.text);
    return all;
}

const Case kCases[] = {
    // Numbers against a number word; texts against its text.
    {"<5", {"--", "-3", "4", "5.0", "2021 annual report", "3 bears", "5th avenue"}},
    {">5",
     {"5.0", "7", "12", "2021", "1999/12/31", "2021/01/02", "2021/05/01", "5th avenue", "adam",
      "bob", "carl", "Zoe"}},
    {"5", {"5.0", "5th avenue"}},
    {"2021", {"2021", "2021 annual report"}},
    {"7", {"7"}},
    {">3&<13", {"4", "5.0", "7", "12"}},
    {"adam+5", {"adam", "5.0", "5th avenue"}},
    // Text words: numbers only below them.
    {"<m", allBut({"Zoe"})},
    {">m", {"Zoe"}},
    {"a", {"adam"}},
    {">a&<c", {"adam", "bob", "carl"}},
    {"*ar", {"3 bears", "carl"}},
    {"\"bob\"", {"bob"}},
    // Dates as numbers; texts by their digits.
    {"2021/05/01", {"2021/05/01"}},
    {">2021/01/01",
     {"2021/01/02", "2021/05/01", "2021 annual report", "3 bears", "5th avenue", "adam", "bob",
      "carl", "Zoe"}},
    {"<1999/12/31", {"--", "-3", "4", "5.0", "7", "12", "2021", "1999/12/31"}},
    // Words on the record: a value elsewhere in it, or none at all.
    {"<m-bob", allBut({"Zoe", "bob", "7"})},
    {"-#", allBut({})},
    {"a-#", {"adam"}},
    // The field's and the set's own records have no value of the field either.
    {"#", {}, {1001, 1002, 1010, 1114}},
};

class SearchCondition : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        fx_ = new dbcheck::Fixture();
        fx_->counter(1200);
        const uint32_t name = fx_->field(kName, "Name");
        fx_->field(kOther, "Other");
        fx_->set(kPeople, "People", {name});
        for (const Value& v : kValues) {
            uint32_t position = 1;
            for (const FixtureRow& row : fx_->rows)
                if (row.a == v.record && row.b == kName) ++position;
            fx_->value(v.record, kName, position, v.text);
        }
        fx_->value(1114, kOther, 1, "x");
        dir_ = new TempDir();
        base_ = dir_->file("conditions");
        ASSERT_TRUE(fx_->write(base_)) << fx_->error;
        file_ = new ZTFile(base_.c_str());
        ASSERT_EQ(file_->open(3, false), 3u);
    }
    static void TearDownTestSuite() {
        delete file_;
        delete dir_;
        delete fx_;
    }

    using FixtureRow = dbcheck::FixtureRow;
    static dbcheck::Fixture* fx_;
    static TempDir* dir_;
    static std::string base_;
    static ZTFile* file_;
};

dbcheck::Fixture* SearchCondition::fx_ = nullptr;
TempDir* SearchCondition::dir_ = nullptr;
std::string SearchCondition::base_;
ZTFile* SearchCondition::file_ = nullptr;

}  // namespace

TEST_F(SearchCondition, EveryPathFindsWhatTheRuleFinds) {
    // The field's rows in key order, as its index holds them.
    std::vector<IndexRow> rows;
    for (const FixtureRow& row : fx_->rows)
        if (!row.deleted && row.b == kName && (row.f & 0x40) == 0)
            rows.push_back({row.a, fx_->textOf(row.e), row.d, row.e, row.f});
    std::stable_sort(rows.begin(), rows.end(), [](const IndexRow& x, const IndexRow& y) {
        return std::tie(x.key, x.e, x.f) < std::tie(y.key, y.e, y.f);
    });
    ASSERT_EQ(rows.size(), std::size(kValues));

    for (const Case& c : kCases) {
        const std::set<std::string>& values = c.values;
        std::vector<IndexRow> want;
        std::vector<uint32_t> records(c.alsoRecords.begin(), c.alsoRecords.end());
        for (const IndexRow& row : rows) {
            if (!values.count(row.text)) continue;
            want.push_back(row);
            records.push_back(row.record);
        }
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
        const std::string text = fieldGroup(kName) + c.condition;

        // Value by value, with the record's test for the words that other values decide.
        ZTFilter filter(file_->getKeyLengths());
        filter.setCondition(kName, c.condition);
        for (const IndexRow& row : rows) {
            const bool found = filter.match(kName, row.text.c_str()) &&
                               ZTRec(file_).testRecord(row.record, filter.data[0], false);
            EXPECT_EQ(found, values.count(row.text) == 1)
                << "'" << c.condition << "' judging '" << row.text << "'";
        }

        // The record test over every record, in record order.
        {
            ZTSearch search(file_, false, 0, 100000);
            ASSERT_TRUE(search.query(text.c_str(), ztid::kRecordOrder, 0, 0, goOn, nullptr, 0, 0,
                                     nullptr, false, 0));
            search.makeAvailable(-2000, 2000);
            std::vector<uint32_t> got;
            for (const WindowRow& w : windowOf(search)) got.push_back(w.record);
            EXPECT_EQ(got, records) << "'" << c.condition << "' in record order";
        }

        // The walk over the field's values, up and down, inline and on a worker; row by row,
        // and as a list walks, in runs read ahead that the condition's range bounds.
        for (const bool descending : {false, true}) {
            for (const auto& [threaded, list] :
                 {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
                std::unique_ptr<ZTSearch> made;
                if (list)
                    made = std::make_unique<ZTList>(file_, nullptr, threaded, 0, 100000);
                else
                    made = std::make_unique<ZTSearch>(file_, threaded, 0, 100000);
                ZTSearch& search = *made;
                search.setDescending(descending);
                ASSERT_TRUE(search.query(text.c_str(), kName, 0, 0, goOn, nullptr, 0, 0, nullptr,
                                         false, 0));
                search.makeAvailable(-2000, 2000);
                waitIdle(search);
                EXPECT_TRUE(search.isComplete());
                std::vector<std::string> got, expected;
                for (const WindowRow& w : windowOf(search))
                    got.push_back(std::to_string(w.record) + " " + w.text);
                for (const IndexRow& row : want)
                    expected.push_back(std::to_string(row.record) + " " + row.text);
                if (descending) std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(got, expected)
                    << "'" << c.condition << "' walked " << (descending ? "down" : "up")
                    << (threaded ? " on a worker" : " inline") << (list ? " in runs" : "");
            }
        }
    }
}

}  // namespace searchtest
