// Moving through a table: by record number, in tag order (ascending, descending,
// filtered), by key, by relative position; entries of records beyond the count
// are never loaded; tags by name.
#include "xbase/table/table4nav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "people_table.h"
#include "xbase/index/tag4.h"
#include "xbase/table/lock4.h"
#include "xbase/values/key4.h"

namespace {

// A snapshot of a move's return code and the cursor state; the defaulted == compares all four, and
// operator<< prints them on a mismatch.
struct Place {
    int32_t rc;
    int32_t recNum;
    int bof, eof;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "{rc " << p.rc << ", record " << p.recNum << ", bof " << p.bof << ", eof "
               << p.eof << "}";
}

// The return code is passed in because it is taken from the move before the cursor fields are
// read.
Place placeOf(table4* t, int32_t rc) {
    return Place{rc, t->recNum, t->bof, t->eof};
}

struct Move {
    const char* what;
    std::function<int32_t(table4*)> move;
    Place expected;
};

class Navigation : public PeopleTest {
  protected:
    // Ten people R01 to R10 with amounts 1 to 10, no tag selected.
    table4* tenRecords() {
        // No tag is selected, so every move here is in record order.
        table4* t = create();
        for (int i = 1; i <= 10; ++i) {
            char name[16];
            // Names R01..R10 are zero-padded, and each code equals its record number, which run()
            // uses to check the record loaded.
            std::snprintf(name, sizeof name, "R%02d", i);
            EXPECT_EQ(appendPerson(t, {name, double(i), std::to_string(i), ""}), 0);
        }
        return t;
    }
    void run(table4* t, const std::vector<Move>& moves) {
        for (const Move& m : moves) {
            // The error code is reset before each move so an error left by an earlier move
            // (e4info, e4parm) cannot change the next one.
            env.errorCode = 0;
            const int32_t rc = m.move(t);
            EXPECT_EQ(placeOf(t, rc), m.expected) << m.what;
            // Moves that end on no record, such as recNum -1, or that fail are not checked for
            // contents.
            if (rc == 0 && t->recNum >= 1) {
                // The record loaded is the one numbered (unsorted rows carry their number).
                EXPECT_EQ(personOf(t).code, std::to_string(m.expected.recNum)) << m.what;
            }
        }
    }
};

TEST_F(Navigation, RecordOrderTable) {
    table4* t = tenRecords();
    ASSERT_NE(t, nullptr);
    // With errGo 0, a go to a missing record returns 5 and leaves recNum -1 without raising an
    // error.
    env.errGo = 0;
    // Moves run in order, each from where the last left. "back from eof" steps from 11 to 10.
    // "skip without a record" follows "go to 0", which left recNum -1, so it returns e4info. A NaN
    // position is refused with e4parm and the cursor stays at eof. Position 0.5 across records
    // 1..10 lands on record 6.
    const std::vector<Move> moves = {
        {"top", [](table4* t) { return table4goTop(t); }, {0, 1, 0, 0}},
        {"bottom", [](table4* t) { return table4goBottom(t); }, {0, 10, 0, 0}},
        {"skip past the last",
         [](table4* t) {
             (void)table4go(t, 10);
             // A skip past the last record returns 3 with recNum 11, one past the count, and eof
             // set.
             return table4skip(t, 1);
         },
         {3, 11, 0, 1}},
        {"back from eof", [](table4* t) { return table4skip(t, -1); }, {0, 10, 0, 0}},
        {"skip before the first",
         [](table4* t) {
             (void)table4go(t, 1);
             // A skip before the first record keeps recNum 1, sets bof and returns 4.
             return table4skip(t, -1);
         },
         {4, 1, 1, 0}},
        {"skip far back",
         [](table4* t) {
             (void)table4go(t, 5);
             // Overshooting by many records stops where a single step past the end would.
             return table4skip(t, -20);
         },
         {4, 1, 1, 0}},
        {"skip far on",
         [](table4* t) {
             (void)table4go(t, 5);
             // Going forward far past the end also yields recNum 11 with eof set.
             return table4skip(t, 20);
         },
         {3, 11, 0, 1}},
        {"skip within",
         [](table4* t) {
             (void)table4go(t, 3);
             // From record 3, four steps forward land on record 7.
             return table4skip(t, 4);
         },
         {0, 7, 0, 0}},
        {"skip 0",
         [](table4* t) {
             (void)table4go(t, 3);
             // A skip of 0 stays on and reloads the current record.
             return table4skip(t, 0);
         },
         {0, 3, 0, 0}},
        {"go past the count", [](table4* t) { return table4go(t, 11); }, {5, -1, 0, 0}},
        {"go to 0", [](table4* t) { return table4go(t, 0); }, {5, -1, 0, 0}},
        {"skip without a record", [](table4* t) { return table4skip(t, 1); }, {e4info, -1, 0, 0}},
        {"eof", [](table4* t) { return table4goEof(t); }, {3, 11, 0, 1}},
        {"position 0.5", [](table4* t) { return table4setPosition(t, 0.5); }, {0, 6, 0, 0}},
        {"position 0", [](table4* t) { return table4setPosition(t, 0.0); }, {0, 1, 0, 0}},
        {"position 1", [](table4* t) { return table4setPosition(t, 1.0); }, {0, 10, 0, 0}},
        {"position past 1", [](table4* t) { return table4setPosition(t, 1.5); }, {3, 11, 0, 1}},
        {"position NaN",
         [](table4* t) { return table4setPosition(t, std::nan("")); },
         {e4parm, 11, 0, 1}},
        {"load 4 as it is", [](table4* t) { return table4loadRecord(t, 4); }, {0, 4, 0, 0}},
        {"load past the file", [](table4* t) { return table4loadRecord(t, 40); }, {5, -1, 0, 0}},
    };
    // Each move's result is compared, and run() also checks the CODE of every record landed on.
    run(t, moves);

    (void)table4go(t, 4);
    // Position maps record r to (r-1)/(count-1), so record 4 of 10 gives 3/9.
    EXPECT_DOUBLE_EQ(table4position(t), 3.0 / 9.0);
    (void)table4goTop(t);
    EXPECT_DOUBLE_EQ(table4position(t), 0.0);
    (void)table4goBottom(t);
    EXPECT_DOUBLE_EQ(table4position(t), 1.0);
    (void)table4goEof(t);
    // Eof reads as 1.1, beyond the 1.0 of the last record.
    EXPECT_DOUBLE_EQ(table4position(t), 1.1);

    // With errGo the missing record is an error naming the table.
    env.errGo = 1;
    errors.clear();
    // With errGo 1, the same go returns e4read and leaves the error pending until cleared; the
    // cursor still has no record.
    EXPECT_EQ(table4go(t, 11), e4read);
    EXPECT_EQ(clearError(), e4read);
    EXPECT_EQ(t->recNum, -1);
}

TEST_F(Navigation, EmptyTableHasBothEnds) {
    table4* t = create();
    ASSERT_NE(t, nullptr);
    // In an empty table every move returns 3 at recNum 1 with both bof and eof set.
    const std::vector<Move> moves = {
        {"top", [](table4* t) { return table4goTop(t); }, {3, 1, 1, 1}},
        {"bottom", [](table4* t) { return table4goBottom(t); }, {3, 1, 1, 1}},
        {"skip from eof", [](table4* t) { return table4skip(t, -1); }, {3, 1, 1, 1}},
        {"position", [](table4* t) { return table4setPosition(t, 0.5); }, {3, 1, 1, 1}},
    };
    run(t, moves);
    // An empty table reports the eof position, 1.1.
    EXPECT_DOUBLE_EQ(table4position(t), 1.1);
    // Through a tag as well, where a step back from eof first goes to the bottom:
    // there is none, so it stands before the first record.
    table4selectTag(t, table4findTag(t, "NAME"));
    std::vector<Move> tagged = moves;
    // Only the step back from eof differs through a tag.
    tagged[2].expected.rc = r4bof;
    run(t, tagged);
    // A seek in an empty tag returns 3.
    EXPECT_EQ(table4seek(t, "A"), 3);
}

class TagOrder : public Navigation {
  protected:
    // Kim, Abe, Zed, Lou, Bea (records 1 to 5).
    table4* fiveNames(bool descending = false) {
        table4* t = create();
        // Null is returned when create fails, so callers ASSERT on it.
        if (t == nullptr) return nullptr;
        const char* names[] = {"Kim", "Abe", "Zed", "Lou", "Bea"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(appendPerson(t, {names[i], 10.0 * (i + 1), std::to_string(i + 1), ""}), 0);
        if (descending) {
            // The descending tag goes into a separate index file, "down", and is selected in place
            // of NAME.
            const tag4def tags[] = {{"DOWN", "UPPER(NAME)", nullptr, 0, tag4descendingCode},
                                    {nullptr, nullptr, nullptr, 0, 0}};
            EXPECT_NE(index4create(t, dir.file("down").c_str(), tags), nullptr);
            table4selectTag(t, table4findTag(t, "DOWN"));
        } else {
            table4selectTag(t, table4findTag(t, "NAME"));
        }
        return t;
    }
};

TEST_F(TagOrder, AscendingTable) {
    table4* t = fiveNames();
    ASSERT_NE(t, nullptr);
    // Abe 2, Bea 5, Kim 1, Lou 4, Zed 3.
    const std::vector<Move> moves = {
        {"top", [](table4* t) { return table4goTop(t); }, {0, 2, 0, 0}},
        {"skip 1", [](table4* t) { return table4skip(t, 1); }, {0, 5, 0, 0}},
        {"skip 2", [](table4* t) { return table4skip(t, 2); }, {0, 4, 0, 0}},
        {"skip past the end", [](table4* t) { return table4skip(t, 5); }, {3, 6, 0, 1}},
        {"forward from eof", [](table4* t) { return table4skip(t, 1); }, {3, 6, 0, 1}},
        {"back from eof", [](table4* t) { return table4skip(t, -1); }, {0, 3, 0, 0}},
        {"back from eof by 3",
         [](table4* t) {
             (void)table4goEof(t);
             return table4skip(t, -3);
         },
         {0, 1, 0, 0}},
        {"back past the start", [](table4* t) { return table4skip(t, -10); }, {4, 2, 1, 0}},
        {"bottom", [](table4* t) { return table4goBottom(t); }, {0, 3, 0, 0}},
        {"from a record gone to",
         [](table4* t) {
             (void)table4go(t, 1);
             return table4skip(t, -1);
         },
         {0, 5, 0, 0}},
        {"seek exact", [](table4* t) { return table4seek(t, "KIM"); }, {0, 1, 0, 0}},
        {"seek a prefix", [](table4* t) { return table4seek(t, "L"); }, {0, 4, 0, 0}},
        {"seek between", [](table4* t) { return table4seek(t, "KZ"); }, {2, 4, 0, 0}},
        {"seek past the end", [](table4* t) { return table4seek(t, "ZZ"); }, {3, 6, 0, 1}},
        {"seek nothing", [](table4* t) { return table4seek(t, ""); }, {0, 2, 0, 0}},
        {"seek longer than the key",
         [](table4* t) { return table4seek(t, "ZED                 TOO LONG"); },
         {0, 3, 0, 0}},
        {"middle", [](table4* t) { return table4setPosition(t, 0.5); }, {0, 1, 0, 0}},
        {"near the end", [](table4* t) { return table4setPosition(t, 0.99); }, {0, 3, 0, 0}},
    };
    // Traces in the order Abe 2, Bea 5, Kim 1, Lou 4, Zed 3. Skip 2 from Bea passes Kim to Lou.
    // Back 3 from eof passes Zed and Lou to Kim. Go 1 then skip -1 steps in tag order from Kim to
    // Bea. "KZ" falls between Kim and Lou, so it returns 2 on Lou. A seek text longer than the key
    // is cut and finds Zed. Position 0.5 is the middle entry, Kim.
    run(t, moves);
    (void)table4goTop(t);
    EXPECT_DOUBLE_EQ(table4position(t), 0.0);
    (void)table4goBottom(t);
    EXPECT_DOUBLE_EQ(table4position(t), 1.0);
    // A position asked for while another handle moved the shared tag.
    table4* other = open();
    ASSERT_NE(other, nullptr);
    table4selectTag(other, table4findTag(other, "NAME"));
    (void)table4go(t, 1);
    (void)table4goTop(other);
    // The other handle's goTop moved the shared tag, yet t still reports Kim, the third of five
    // (2/4), and its next skip continues from Kim to Lou.
    EXPECT_DOUBLE_EQ(table4position(t), 0.5);
    EXPECT_EQ(placeOf(t, table4skip(t, 1)), (Place{0, 4, 0, 0}));
}

TEST_F(TagOrder, DescendingTable) {
    table4* t = fiveNames(true);
    ASSERT_NE(t, nullptr);
    // Zed 3, Lou 4, Kim 1, Bea 5, Abe 2.
    const std::vector<Move> moves = {
        {"top", [](table4* t) { return table4goTop(t); }, {0, 3, 0, 0}},
        {"skip 3", [](table4* t) { return table4skip(t, 3); }, {0, 5, 0, 0}},
        {"skip past the end", [](table4* t) { return table4skip(t, 2); }, {3, 6, 0, 1}},
        {"back from eof", [](table4* t) { return table4skip(t, -1); }, {0, 2, 0, 0}},
        {"back past the start", [](table4* t) { return table4skip(t, -9); }, {4, 3, 1, 0}},
        {"bottom", [](table4* t) { return table4goBottom(t); }, {0, 2, 0, 0}},
        {"seek exact", [](table4* t) { return table4seek(t, "KIM"); }, {0, 1, 0, 0}},
        {"seek between", [](table4* t) { return table4seek(t, "KZ"); }, {2, 1, 0, 0}},
        {"seek past the end", [](table4* t) { return table4seek(t, "AA"); }, {3, 6, 0, 1}},
        {"then back", [](table4* t) { return table4skip(t, -1); }, {0, 2, 0, 0}},
    };
    // In descending order "KZ" lands on Kim, the next key downward. "AA" is past the end, and a
    // step back from there reaches Abe, the last entry.
    run(t, moves);
    (void)table4goTop(t);
    EXPECT_DOUBLE_EQ(table4position(t), 0.0);
}

TEST_F(TagOrder, RecordsTheTagLeavesOutStandWhereTheirKeyWould) {
    table4* t = create();
    ASSERT_NE(t, nullptr);
    // The filter keeps Kim (30) and Zed (20). Abe (5) and Lou (1) are in the table but not in the
    // tag.
    const tag4def tags[] = {{"RICH", "UPPER(NAME)", "AMOUNT > 15", 0, 0},
                            {nullptr, nullptr, nullptr, 0, 0}};
    for (const Person& p : {Person{"Kim", 30, "1", ""}, Person{"Abe", 5, "2", ""},
                            Person{"Zed", 20, "3", ""}, Person{"Lou", 1, "4", ""}})
        ASSERT_EQ(appendPerson(t, p), 0);
    ASSERT_NE(index4create(t, dir.file("rich").c_str(), tags), nullptr);
    table4selectTag(t, table4findTag(t, "RICH"));
    // RICH holds Kim 1 and Zed 3 only. Lou (4) stands between them, Abe (2) before both.
    ASSERT_EQ(table4go(t, 4), 0);
    // From Lou, whose key LOU would sit between KIM and ZED, a step forward reaches Zed.
    EXPECT_EQ(placeOf(t, table4skip(t, 1)), (Place{0, 3, 0, 0}));
    ASSERT_EQ(table4go(t, 4), 0);
    // From Lou, a step back reaches Kim.
    EXPECT_EQ(placeOf(t, table4skip(t, -1)), (Place{0, 1, 0, 0}));
    ASSERT_EQ(table4go(t, 2), 0);
    // Abe sorts before every entry, so a step forward reaches the first entry, Kim.
    EXPECT_EQ(placeOf(t, table4skip(t, 1)), (Place{0, 1, 0, 0}));
    ASSERT_EQ(table4go(t, 2), 0);
    // From Abe nothing lies behind, so the cursor stands on the first entry, Kim, with bof set and
    // rc 4.
    EXPECT_EQ(placeOf(t, table4skip(t, -1)), (Place{4, 1, 1, 0}));
}

// Index entries for records past the count, as an append that a crash cut
// short between its keys and its record leaves them.
TEST_F(TagOrder, EntriesBeyondTheCountAreNeverLoaded) {
    table4* t = fiveNames();
    ASSERT_NE(t, nullptr);
    // Keys are added straight to the tag's file, bypassing the records, to leave entries for
    // records 6 to 9 in a five-record table.
    tag4file* name = table4findTag(t, "NAME")->tagFile;
    for (const auto& [key, record] : std::vector<std::pair<std::string, int32_t>>{
             {"AAA", 6}, {"KIM", 7}, {"KIM", 8}, {"ZZZ", 9}}) {
        std::string k = key;
        // Each key is padded with blanks to the tag's full key length before it is added.
        k.resize(name->keyLength, ' ');
        ASSERT_EQ(tag4addKey(name, k.data(), record, 0), 0);
    }
    // AAA 6, KIM 7, KIM 8 and ZZZ 9 are passed over. Top stays Abe and bottom stays Zed. Kim steps
    // to Lou over the two ghost KIMs. Zed goes forward to eof despite ZZZ. Abe goes back to bof
    // despite AAA. Seek AAA lands on Abe with 2, and seek KIM finds the real record 1.
    const std::vector<Move> moves = {
        {"top", [](table4* t) { return table4goTop(t); }, {0, 2, 0, 0}},
        {"bottom", [](table4* t) { return table4goBottom(t); }, {0, 3, 0, 0}},
        {"over the ghosts",
         [](table4* t) {
             (void)table4go(t, 1);
             return table4skip(t, 1);
         },
         {0, 4, 0, 0}},
        {"back over them", [](table4* t) { return table4skip(t, -1); }, {0, 1, 0, 0}},
        {"to the end",
         [](table4* t) {
             (void)table4go(t, 3);
             return table4skip(t, 1);
         },
         {3, 6, 0, 1}},
        {"back to the start",
         [](table4* t) {
             (void)table4go(t, 2);
             return table4skip(t, -1);
         },
         {4, 2, 1, 0}},
        {"seek a ghost's key", [](table4* t) { return table4seek(t, "AAA"); }, {2, 2, 0, 0}},
        {"seek past the last real key",
         [](table4* t) { return table4seek(t, "ZZ"); },
         {3, 6, 0, 1}},
        {"seek a shared key", [](table4* t) { return table4seek(t, "KIM"); }, {0, 1, 0, 0}},
    };
    run(t, moves);
    std::vector<int32_t> walked;
    for (int32_t rc = table4goTop(t); rc == 0; rc = table4skip(t, 1)) walked.push_back(t->recNum);
    // A full walk still sees only the five real records.
    EXPECT_EQ(walked, (std::vector<int32_t>{2, 5, 1, 4, 3}));
}

TEST_F(TagOrder, SeeksOfEachKeyType) {
    table4* t = fiveNames();
    ASSERT_NE(t, nullptr);
    table4selectTag(t, table4findTag(t, "AMOUNT"));
    // On the numeric tag "30" and " 30.00" both find amount 30 (record 3). 31 lands on 40 with 2,
    // -1 lands on the first amount with 2, and 51 goes to eof. An empty seek on a numeric tag is
    // refused with e4parm.
    EXPECT_EQ(placeOf(t, table4seek(t, "30")), (Place{0, 3, 0, 0}));
    EXPECT_EQ(placeOf(t, table4seek(t, " 30.00")), (Place{0, 3, 0, 0}));
    EXPECT_EQ(placeOf(t, table4seek(t, "31")), (Place{2, 4, 0, 0}));
    EXPECT_EQ(placeOf(t, table4seek(t, "-1")), (Place{2, 1, 0, 0}));
    EXPECT_EQ(placeOf(t, table4seek(t, "51")), (Place{3, 6, 0, 1}));
    EXPECT_EQ(table4seek(t, ""), e4parm);
    clearError();
    // The unique character tag, by its own name.
    table4selectTag(t, table4findTag(t, "code"));
    // With a length of 1 only "4" is sought, which finds code 4.
    EXPECT_EQ(placeOf(t, table4seekN(t, "4xyz", 1)), (Place{0, 4, 0, 0}));
    // Without a tag at all: 80, and nothing moves.
    table4* plain = table4create(&env, dir.file("plain").c_str(), kPeopleFields, nullptr);
    ASSERT_NE(plain, nullptr);
    // Without any tag the seek returns r4noTag and the cursor does not move from -1.
    EXPECT_EQ(table4seek(plain, "A"), r4noTag);
    EXPECT_EQ(plain->recNum, -1);
}

// The text of a field, which lives in the work area that key evaluation reuses, seeks
// what it said, even when the write-back of a changed record evaluates keys first.
TEST_F(TagOrder, SeekForAFieldsTextSurvivesTheWriteBack) {
    table4* t = fiveNames();
    ASSERT_NE(t, nullptr);
    table4selectTag(t, table4findTag(t, "CODE"));
    ASSERT_EQ(table4go(t, 4), 0);
    field4* code = table4fieldByName(t, "CODE");
    // Changing NAME marks the record changed, so the seek writes it back before moving.
    ASSERT_EQ(field4assign(table4fieldByName(t, "NAME"), "Moe"), 0);
    EXPECT_EQ(placeOf(t, table4seek(t, field4string(code))), (Place{0, 4, 0, 0}));
    // The pending change to NAME survives the seek's write-back.
    EXPECT_EQ(personOf(t).name, "Moe");
}

TEST_F(TagOrder, SeekUnderTheGeneralCollation) {
    // The collation is set before create so the table's tags are built under it.
    env.collation = 1;
    table4* t = create();
    ASSERT_NE(t, nullptr);
    int code = 0;
    for (const char* name : {"b", "A", "a", "B", "\xC9tienne", "Eve"})
        ASSERT_EQ(appendPerson(t, {name, 1, std::to_string(++code), ""}), 0);
    table4selectTag(t, table4findTag(t, "NAME"));
    // Under this collation "e" finds the name that begins with byte 0xC9, which sorts just before
    // Eve.
    ASSERT_EQ(table4seek(t, "e"), 0);
    EXPECT_EQ(personOf(t).name, "\xC9tienne");
    ASSERT_EQ(table4skip(t, 1), 0);
    EXPECT_EQ(personOf(t).name, "Eve");
    // A seek text longer than the key is cut to the key's length, and the cut text gives 2.
    EXPECT_EQ(table4seek(t, "A long text cut to the key"), 2);
}

TEST_F(Navigation, TagsByNameAndIndexByPath) {
    table4* t = create();
    ASSERT_NE(t, nullptr);
    // Tag lookup ignores case and trailing blanks.
    tag4* name = table4findTag(t, "name ");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->tagFile->alias, "NAME");
    tag4* amount = table4findTag(t, "AMOUNT");
    // With no tag selected, seekTag answers the first tag of the first index.
    EXPECT_EQ(table4seekTag(t), amount);  // the first tag of the first index, by name
    EXPECT_EQ(table4selectedTag(t), nullptr);
    tag4* code = table4findTag(t, "Code");
    EXPECT_EQ(table4selectTag(t, code), code);
    EXPECT_EQ(table4selectedTag(t), code);
    EXPECT_EQ(table4seekTag(t), code);
    // Selecting null clears the selection and returns null, and seekTag falls back to AMOUNT
    // again.
    EXPECT_EQ(table4selectTag(t, nullptr), nullptr);
    EXPECT_EQ(table4seekTag(t), amount);

    errors.clear();
    EXPECT_EQ(table4findTag(t, "NOPE"), nullptr);
    EXPECT_EQ(clearError(), e4tagName);
    // With errTagName off, an unknown tag gives null without setting an error.
    env.errTagName = 0;
    EXPECT_EQ(table4findTag(t, "NOPE"), nullptr);
    EXPECT_EQ(env.errorCode, 0);

    table4* other = open();
    ASSERT_NE(other, nullptr);
    // A tag belonging to another handle cannot be selected; e4parm is raised.
    EXPECT_EQ(table4selectTag(t, table4findTag(other, "NAME")), nullptr);
    EXPECT_EQ(clearError(), e4parm);

    index4* production = static_cast<index4*>(list4first(&t->indexes));
    // The index is found by its path with or without the .cdx extension.
    EXPECT_EQ(table4index(t, dir.file("people").c_str()), production);
    EXPECT_EQ(table4index(t, dir.file("people.cdx").c_str()), production);
    EXPECT_EQ(table4index(t, dir.file("other").c_str()), nullptr);
}

// Another process changed a record's key bytes without its index (or the index
// is behind): a handle without the file lock passes over the entry; one that
// holds it trusts the index.
TEST_F(TagOrder, SeekChecksTheRecordUnlessTheFileIsLocked) {
    table4* t = create("people", 1);
    ASSERT_NE(t, nullptr);
    for (const char* name : {"Kim", "Lou", "Max"})
        ASSERT_EQ(appendPerson(t, {name, 1, name, ""}), 0);
    ASSERT_EQ(table4close(t), 0);
    t = open("people", 0);
    ASSERT_NE(t, nullptr);
    // Record 2 now holds "Ned" on disk while its entry says LOU.
    std::string bytes = readWhole(dir.file("people.dbf"));
    // Skips the header and record 1, then the deletion byte, to reach NAME in record 2.
    const int32_t at = t->dataFile->headerLen + t->dataFile->recordLen + 1;
    bytes.replace(size_t(at), 3, "Ned");
    writeWhole(dir.file("people.dbf"), bytes);
    table4selectTag(t, table4findTag(t, "NAME"));
    // Without the file lock the LOU entry is checked against record 2, which now holds Ned, so it
    // is passed over: the seek lands on Max with 2. The seek "L" does the same, while "K" still
    // finds Kim.
    EXPECT_EQ(placeOf(t, table4seek(t, "LOU")), (Place{2, 3, 0, 0}));
    EXPECT_EQ(personOf(t).name, "Max");
    EXPECT_EQ(placeOf(t, table4seek(t, "L")), (Place{2, 3, 0, 0}));
    EXPECT_EQ(placeOf(t, table4seek(t, "K")), (Place{0, 1, 0, 0}));
    ASSERT_EQ(table4lockFile(t), 0);
    // Under the file lock the entry is trusted, and record 2 is loaded with Ned.
    EXPECT_EQ(placeOf(t, table4seek(t, "LOU")), (Place{0, 2, 0, 0}));
    EXPECT_EQ(personOf(t).name, "Ned");
    EXPECT_EQ(table4unlock(t), 0);
}

TEST_F(Navigation, ReadLockLocksEachRecordRead) {
    table4* t = create("people", 1);
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(appendPerson(t, {"P", 1, std::to_string(i), ""}), 0);
    ASSERT_EQ(table4close(t), 0);
    t = open("people", 0);
    table4* other = open("people", 0);
    ASSERT_NE(other, nullptr);
    // readLock locks each record as it is read, and unlockAuto 0 keeps that lock after the go.
    env.readLock = 1;
    env.unlockAuto = 0;
    ASSERT_EQ(table4go(t, 2), 0);
    EXPECT_EQ(table4isRecordLocked(t, 2), 1);
    // Another handle of the environment cannot read record 2 now.
    EXPECT_EQ(table4go(other, 2), r4locked);
    // Only record 2 is locked, so record 3 reads normally.
    EXPECT_EQ(table4go(other, 3), 0);
    // With unlockAuto 2, table4unlock frees record 2 for the other handle.
    env.unlockAuto = 2;
    EXPECT_EQ(table4unlock(t), 0);
    EXPECT_EQ(table4go(other, 2), 0);
}

}  // namespace

// A header counting far more records than the file holds (0x7FFFFFFF): the table opens, the
// count is bound by what 32-bit offsets reach, and the way past the end through a tag and in
// record order is a number (no overflow). Nothing is written.
TEST_F(Navigation, ACountBeyondTheFileStaysANumber) {
    table4* t = tenRecords();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(table4close(t), 0);
    const std::string path = dir.file("people.dbf");
    std::string bytes = readWhole(path);
    // Header bytes 4..7 get 0x7FFFFFFF, low byte first.
    for (int i = 0; i < 4; ++i) bytes[4 + size_t(i)] = char(0x7FFFFFFFu >> (8 * i));
    writeWhole(path, bytes);
    t = open("people", 0);
    ASSERT_NE(t, nullptr);
    // The count is capped at the highest record whose offset, header length plus count × record
    // length, fits in INT32_MAX.
    const int32_t bound = (INT32_MAX - t->dataFile->headerLen) / t->dataFile->recordLen;
    EXPECT_EQ(table4recordCount(t), bound);
    EXPECT_EQ(table4goEof(t), r4eof);
    // Eof stands at bound + 1, which is still a positive number.
    EXPECT_EQ(t->recNum, bound + 1);
    table4selectTag(t, table4findTag(t, "NAME"));
    int seen = 0;
    // The cap of 20 stops a walk that kept going; the tag holds only the 10 real entries.
    for (int32_t rc = table4goTop(t); rc == 0 && seen < 20; rc = table4skip(t, 1)) ++seen;
    EXPECT_EQ(seen, 10);
    // The walk through the tag ends on the same eof record, bound + 1.
    EXPECT_EQ(t->recNum, bound + 1);
    clearError();
    ASSERT_EQ(table4close(t), 0);
    // Opening, walking and closing leave the damaged file byte-for-byte as written.
    EXPECT_EQ(readWhole(path), bytes);
}
