// The complete result of a search against a brute-force filter-then-sort over generated
// databases: ascending and descending, inline and threaded, in field, set and record order, with
// query sets and in locate mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ztdb/file/ztids.h"
#include "ztsearch_helpers.h"

namespace searchtest {

namespace {

struct Mode {
    bool threaded;
    bool descending;
    bool reseek = false;  // forward steps find the row again by its value
};

const Mode kModes[] = {{false, false}, {false, true},        {true, false},
                       {true, true},   {false, false, true}, {true, false, true}};

std::string describe(const QueryCase& q, const Mode& m) {
    return "query '" + q.text.substr(0, 40) + "' sort " + std::to_string(q.sortingField) + " set " +
           std::to_string(q.setMember) + (m.threaded ? " threaded" : " inline") +
           (m.descending ? " descending" : " ascending") + (m.reseek ? " re-seeking" : "");
}

// Runs the query over the whole result (both directions from the start) and reads the window.
std::vector<WindowRow> runWhole(GeneratedDatabase& db, const QueryCase& q, const Mode& m,
                                uint32_t start, bool* complete) {
    ZTSearch search(db.file.get(), m.threaded, 0, 1000000);
    search.setDescending(m.descending);
    if (m.reseek) search.setReseek(true);
    ZTArray<uint32_t> sets;
    for (uint32_t s : q.querySets) sets.add(s, true);
    EXPECT_TRUE(search.query(q.text.c_str(), q.sortingField, q.setMember, 0, goOn, nullptr, 0, 0,
                             q.querySets.empty() ? nullptr : &sets, false, start));
    search.makeAvailable(-200000, 200000);
    waitIdle(search);
    *complete = search.isComplete();
    return windowOf(search);
}

void expectSameRows(const std::vector<IndexRow>& expected, const std::vector<WindowRow>& got,
                    bool recordOrder, int32_t firstRow, bool checkNumbers,
                    const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].record, expected[i].record) << what << " at " << i;
        if (!recordOrder) {
            EXPECT_EQ(got[i].text, expected[i].text) << what << " at " << i;
        }
        if (checkNumbers) {
            EXPECT_EQ(got[i].row, firstRow + int32_t(i)) << what;
        }
        if (testing::Test::HasFailure()) return;
    }
}

class SearchOracle : public testing::TestWithParam<uint32_t> {};

TEST_P(SearchOracle, CompleteResultEqualsFilterThenSort) {
    GeneratedDatabase db(GetParam(), 160);
    for (const QueryCase& q : oracleQueries()) {
        std::vector<IndexRow> expected = bruteForce(db, q, true);
        for (const Mode& m : kModes) {
            std::vector<IndexRow> want = expected;
            if (m.descending) std::reverse(want.begin(), want.end());
            bool complete = false;
            const std::vector<WindowRow> got = runWhole(db, q, m, 0, &complete);
            const std::string what = describe(q, m);
            EXPECT_TRUE(complete) << what;
            expectSameRows(want, got, q.sortingField == ztid::kRecordOrder, 0, true, what);
            if (HasFailure()) return;
        }
    }
}

// Locate mode: the walk goes to the first row that passes every test and lists everything
// around it that passes the tests other than the sort field's own condition.
TEST_P(SearchOracle, LocateKeepsEveryTestButTheSortCondition) {
    GeneratedDatabase db(GetParam(), 160);
    for (const QueryCase& q : oracleQueries()) {
        const uint32_t sortBy = q.sortingField             ? q.sortingField
                                : q.setMember == kByAmount ? kAmount
                                                           : kName;
        bool sortCondition = false;
        for (const auto& c : q.conditions) sortCondition = sortCondition || c.first == sortBy;
        if (!sortCondition || sortBy == ztid::kRecordOrder) continue;
        ZTFilter filter(db.file->getKeyLengths());
        for (const auto& c : q.conditions) filter.setCondition(c.first, c.second.c_str());
        for (const Mode& m : kModes) {
            std::vector<IndexRow> full = bruteForce(db, q, true);
            std::vector<IndexRow> others = bruteForce(db, q, false);
            if (m.descending) {
                std::reverse(full.begin(), full.end());
                std::reverse(others.begin(), others.end());
            }
            bool complete = false;
            const std::vector<WindowRow> got = runWhole(db, q, m, 0xFFFFFFFFu, &complete);
            const std::string what = "locate " + describe(q, m);
            EXPECT_TRUE(complete) << what;
            if (!full.empty()) {
                int32_t at = 0;
                while (others[size_t(at)].record != full[0].record ||
                       others[size_t(at)].text != full[0].text || others[size_t(at)].e != full[0].e)
                    ++at;
                expectSameRows(others, got, false, -at, true, what);
            } else if (filter.isTrivial()) {
                // A single word that nothing matches: the walk goes on past its bound, when it
                // has one that a value passes; a word whose range holds every value never ends.
                if (!got.empty()) expectSameRows(others, got, false, 0, false, what);
            } else {
                EXPECT_TRUE(got.empty()) << what;
            }
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchOracle, testing::Values(1u, 2u, 3u));

// The sort field's own condition judged on each row's value: names whose keys hold their whole
// text, names too long for their keys (the word sought lies past the key's end), numbers, dates
// and names that differ only in case or accents, against the same condition tested on the
// texts (and on the record, as the search does for '-' words).
TEST(SearchSortCondition, LongShortAndNumericValuesAreJudgedAsTheirTexts) {
    static const char* const names[] = {
        "tree",
        "oak tree",
        "Tree house",
        "treetop",
        "a rather long name of a record ending in tree",
        "another name long enough that its key is cut before walnut",
        "walnut",
        "12",
        "12.5",
        "3",
        "-4",
        "2021-05-01",
        "2021-05-01 walnut",
        "m\xfcller",
        "Muller",
        "\xc9mile",
        "emile",
        "oak",
        "zeta tree walnut",
        ""};
    dbcheck::Fixture fx;
    fx.counter(kFirstRecord + 200);
    const uint32_t nameName = fx.field(kName, "Name");
    fx.set(kPeople, "People", {nameName});
    uint32_t r = kFirstRecord;
    for (int copy = 0; copy < 3; ++copy) {
        for (const char* name : names) {
            if (*name) fx.value(r, kName, 1, name);
            if (copy == 1) fx.value(r, kName, 2, "oak tree");
            fx.member(r, kPeople);
            ++r;
        }
    }
    TempDir dir;
    const std::string base = dir.file("sortcond");
    ASSERT_TRUE(fx.write(base)) << fx.error;
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);

    std::vector<IndexRow> rows;
    for (const dbcheck::FixtureRow& row : fx.rows)
        if (!row.deleted && row.b == kName && (row.f & 0x40) == 0)
            rows.push_back({row.a, fx.textOf(row.e), row.d, row.e, row.f});
    std::stable_sort(rows.begin(), rows.end(), [](const IndexRow& x, const IndexRow& y) {
        return std::tie(x.key, x.e, x.f) < std::tie(y.key, y.e, y.f);
    });
    const char* const conditions[] = {"tree",  "walnut",      "*ee",         "-tree", "tree&walnut",
                                      "long",  ">m",          "<b",          "12",    ">10",
                                      "emile", "muller",      "oak",         "-#",    "a -walnut",
                                      "cut",   ">2021-01-01", "\"oak tree\""};
    for (const char* condition : conditions) {
        ZTFilter filter(file.getKeyLengths());
        filter.setCondition(kName, condition);
        std::vector<IndexRow> expected;
        // The row's own value, and the record's values for the words a record as a whole
        // must pass ('-', '#').
        for (const IndexRow& row : rows)
            if (filter.match(kName, row.text.c_str()) &&
                ZTRec(&file).testRecord(row.record, filter.data[0], false))
                expected.push_back(row);
        for (const Mode& m : kModes) {
            ZTSearch search(&file, m.threaded, 0, 1000000);
            search.setDescending(m.descending);
            if (m.reseek) search.setReseek(true);
            const std::string text = fieldGroup(kName) + condition;
            ASSERT_TRUE(
                search.query(text.c_str(), kName, 0, 0, goOn, nullptr, 0, 0, nullptr, false, 0));
            search.makeAvailable(-200000, 200000);
            waitIdle(search);
            std::vector<IndexRow> want = expected;
            if (m.descending) std::reverse(want.begin(), want.end());
            const std::string what =
                std::string("condition '") + condition + "' " + describe({text, {}, kName}, m);
            EXPECT_TRUE(search.isComplete()) << what;
            expectSameRows(want, windowOf(search), false, 0, true, what);
            if (HasFailure()) return;
        }
    }
}

}  // namespace

}  // namespace searchtest
