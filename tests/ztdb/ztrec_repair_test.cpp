// Repairs of the maintenance check on small damaged databases: each damage is repaired, the
// checker is clean afterwards, and every record that needed no repair keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "date_order_pin.h"
#include "maintenance_helpers.h"
#include "support/dbdamage.h"
#include "xbase/temp_dir.h"

namespace {

// One damage scenario. `seed` changes the sound fixture before it is written to disk, and a null
// `seed` leaves the database sound. `expect` runs on the report taken after the repair, and gets
// the Sound so it can compare value numbers the fixture handed out, such as `paris`; a null
// `expect` leaves only the checks every case gets.
struct RepairCase {
    const char* name;
    std::function<void(dbcheck::Sound&)> seed;
    std::set<uint32_t> touched;  // records whose rows the repair may change
    bool repairs;                // whether anything is to be repaired at all
    std::function<void(const dbcheck::Report&, dbcheck::Sound&)> expect;
};

// The number of the first chain that has a live chunk and whose text reads as `text`, or 0 when no
// live chain holds it. Chunks of chain 0 are skipped, so 0 can only mean "none". The cases use
// this to show that a chain was released.
uint32_t liveChainOf(const dbcheck::Report& report, const std::string& text) {
    for (const dbcheck::StoredChunk& c : report.chunks)
        if (!c.deleted && c.chain != 0 && textOf(report, c.chain) == text) return c.chain;
    return 0;
}

// Built once, on the first call, as a function-local static, so the references the test loop takes
// stay valid.
const std::vector<RepairCase>& repairCases() {
    static const std::vector<RepairCase> cases = {
        {"a sound database", nullptr, {}, false, nullptr},
        {"type 0 becomes 17",
         [](dbcheck::Sound& s) { s.fx.value(1004, 0, 1, "Zero"); },
         {1004},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             // The row of type 0 moves to type 17 and keeps its value, so no row of type 0 is
             // left.
             auto rows = rowsOf(r, 1004, 17);
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(textOf(r, rows[0].e), "Zero");
             EXPECT_TRUE(rowsOf(r, 1004, 0).empty());
         }},
        // Two records' rows claiming one value: the row whose key is the key of the value's
        // text keeps it, whichever comes first; the other one's value number is damaged.
        {"another record's value by a flipped bit: pointed back at its own",
         [](dbcheck::Sound& s) {
             // The damaged row's own value number is odd, so that bit 0 of its last digit
             // (value % 255 + 1) flipped gives the next one: the intact record's.
             if (s.fx.value(1009, 1002, 1, "Filler") % 2 == 1) s.fx.value(1010, 1002, 1, "More");
             const uint32_t own = s.fx.value(1007, 1002, 1, "Tromsø");
             // The index of the last fixture row, taken right after record 1007's value is added,
             // so it names that row.
             const size_t damaged = s.fx.rows.size() - 1;
             const uint32_t intact = s.fx.value(1008, 1002, 1, "Bergen");
             // Value numbers must come out consecutive for the bit trick. For example, Filler 7
             // makes More 8, own 9 and intact 10; Filler 8 makes own 9 and intact 10.
             ASSERT_EQ(intact, own + 1);
             // The damaged row now claims Bergen's chain; the repair must point it back at
             // Tromsø's.
             s.fx.rows[damaged].e = intact;
         },
         {1007},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             auto rows = rowsOf(r, 1007, 1002);
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(textOf(r, rows[0].e), "Tromsø");
             rows = rowsOf(r, 1008, 1002);
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(textOf(r, rows[0].e), "Bergen");
         }},
        {"another record's value, the damaged row first: the intact one keeps it",
         [](dbcheck::Sound& s) {
             // Added after the fixture's rows, so record 1005's row, now pointed at this chain,
             // comes first.
             const uint32_t intact = s.fx.value(1008, 1002, 1, "Bergen");
             for (dbcheck::FixtureRow& row : s.fx.rows)
                 if (row.a == 1005 && row.b == 1002) row.e = intact;
         },
         {1005},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             auto rows = rowsOf(r, 1008, 1002);
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(textOf(r, rows[0].e), "Bergen");
             // Its own value where a flipped bit hides it, else no value: never the other's.
             for (const dbcheck::StoredRow& row : rowsOf(r, 1005, 1002)) {
                 // Only rows without bit 0x40 are held to their own text.
                 if (!(row.f & 0x40)) {
                     EXPECT_EQ(textOf(r, row.e), "Rome");
                 }
             }
         }},
        {"a wrong key is made again",
         [](dbcheck::Sound& s) { s.fx.rows[2].d = s.fx.keyOf("other"); },
         {1002},
         true,
         nullptr},
        {"a duplicate inside one record goes",
         [](dbcheck::Sound& s) { s.fx.value(1005, 1002, 2, "Rome"); },
         {1005},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             // Of the two rows holding "Rome", one at position 2, only one remains.
             EXPECT_EQ(rowsOf(r, 1005, 1002).size(), 1u);
         }},
        {"the same text as the next record's first value stays",
         [](dbcheck::Sound& s) {
             // Equal texts in two records are not damage: nothing is repaired, and each record
             // keeps its row.
             s.fx.value(1007, 1002, 1, "Oslo");
             s.fx.value(1008, 1002, 1, "Oslo");
         },
         {},
         false,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             EXPECT_EQ(rowsOf(r, 1007, 1002).size(), 1u);
             EXPECT_EQ(rowsOf(r, 1008, 1002).size(), 1u);
         }},
        {"two values at one position get ascending positions",
         [](dbcheck::Sound& s) { s.fx.value(1004, 1002, 1, "Lyon"); },
         {1004},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             // The fixture's value and "Lyon" both sat at position 1; they now take 1 and 2.
             auto rows = rowsOf(r, 1004, 1002);
             ASSERT_EQ(rows.size(), 2u);
             EXPECT_EQ(rows[0].c, 1u);
             EXPECT_EQ(rows[1].c, 2u);
             EXPECT_EQ(textOf(r, rows[0].e), "Lyon");  // the order of the values is kept
         }},
        {"a link row to a value without owner goes, and so does its chain",
         [](dbcheck::Sound& s) {
             // A chain no value row owns, reached only through record 1006's link at position 9.
             uint32_t e = s.fx.chain("orphan");
             s.fx.link(1006, 1002, 9, e);
         },
         {1006},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             EXPECT_EQ(liveChainOf(r, "orphan"), 0u);
             // The link row goes, and record 1006 is left with three rows of type 1002.
             EXPECT_EQ(rowsOf(r, 1006, 1002).size(), 3u);
         }},
        {"a chain of no value goes",
         [](dbcheck::Sound& s) { s.fx.chain("stray"); },
         {},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) { EXPECT_EQ(liveChainOf(r, "stray"), 0u); }},
        {"a date whose day and month could swap is not rewritten",
         [](dbcheck::Sound& s) { s.fx.value(1004, 1002, 2, "1/2/2003"); },
         {},
         false,
         nullptr},
        {"an unambiguous date is written in the stored form",
         [](dbcheck::Sound& s) { s.fx.value(1004, 1002, 2, "2003/2/1"); },
         {1004},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             auto rows = rowsOf(r, 1004, 1002);
             ASSERT_EQ(rows.size(), 2u);
             // The second row holds the date added at position 2, rewritten with two-digit month
             // and day and a zero time.
             EXPECT_EQ(textOf(r, rows[1].e), "2003/02/01 00:00:00");
         }},
        {"a set without a name loses its membership rows",
         [](dbcheck::Sound& s) {
             auto& rows = s.fx.rows;
             // Erase-remove drops every row of record 1003 with type 9, which leaves the set
             // without its name.
             rows.erase(std::remove_if(rows.begin(), rows.end(),
                                       [](const auto& r) { return r.a == 1003 && r.b == 9; }),
                        rows.end());
         },
         {1004, 1005},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             EXPECT_TRUE(rowsOf(r, 1004, 1003).empty());
             EXPECT_TRUE(rowsOf(r, 1005, 1003).empty());
         }},
        {"a missing tie is written again beside the one left",
         [](dbcheck::Sound& s) { s.fx.rows.erase(s.fx.rows.begin() + long(s.tiedRow)); },
         {1004},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             // Multisets, so each value of type 1001 must be matched by exactly one tied row,
             // counted with repeats.
             std::multiset<uint32_t> values, tied;
             for (const auto& v : rowsOf(r, 1004, 1001)) values.insert(v.e);
             for (const auto& m : rowsOf(r, 1004, 1003)) {
                 EXPECT_EQ(m.f & 0xC0, 0xC0) << "a tied membership row";
                 tied.insert(m.e);
             }
             // Two values, so two ties: the one left and the one written again.
             EXPECT_EQ(values.size(), 2u);
             EXPECT_EQ(tied, values);
         }},
        {"a second owner of a value in another record goes",
         [](dbcheck::Sound& s) {
             // A row of record 1005 at position 2 that claims Paris's chain with Paris's key,
             // while record 1004 still owns it.
             s.fx.rows.push_back({1005, 1002, 2, s.paris, 1, false, s.fx.keyOf("Paris")});
         },
         {1005},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound& s) {
             ASSERT_EQ(rowsOf(r, 1004, 1002).size(), 1u);
             // The original owner keeps Paris; only the second claimant loses it.
             EXPECT_EQ(rowsOf(r, 1004, 1002)[0].e, s.paris);
             EXPECT_EQ(rowsOf(r, 1005, 1002).size(), 1u);
         }},
        {"a row of a record marked deleted is kept live",
         [](dbcheck::Sound& s) { s.fx.rows[s.linkRow].deleted = true; },
         {1006},
         true,
         [](const dbcheck::Report& r, dbcheck::Sound&) {
             // The row marked deleted is made live again, so record 1006 keeps all three rows.
             EXPECT_EQ(rowsOf(r, 1006, 1002).size(), 3u);
         }},
        {"a flag byte without bit 0 gets it",
         [](dbcheck::Sound& s) { s.fx.rows[1].f = 2; },
         {1001},
         true,
         nullptr},
        {"a zero byte in a key is made good",
         [](dbcheck::Sound& s) { s.fx.rows[1].d[3] = '\0'; },
         {1001},
         true,
         nullptr},
    };
    return cases;
}

}  // namespace

TEST(ZTRecRepair, EachDamageIsRepairedAndEveryOtherRecordKeepsItsBytes) {
    // Fixes the day and month order that the date cases rely on, for the whole loop.
    DateOrderPin pin(false);
    for (const RepairCase& c : repairCases()) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so no case starts from another case's repaired files.
        TempDir dir;
        dbcheck::Sound sound;
        if (c.seed) c.seed(sound);
        const std::string base = dir.file("db");
        ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
        // Taken before maintenance, as the byte baseline for expectUntouched.
        const dbcheck::Report before = dbcheck::checkDatabase(base);
        // Cases that expect no repair must already check sound before maintenance.
        if (!c.repairs) {
            EXPECT_TRUE(before.sound()) << before.text();
        }

        const MaintenanceResult done = maintain(base, false, true, false);
        ASSERT_TRUE(done.started);
        EXPECT_FALSE(done.failed);
        // Must match exactly: a repair on a database that needed none fails as well.
        EXPECT_EQ(done.repairs > 0, c.repairs) << done.repairs;

        const dbcheck::Report after = dbcheck::checkDatabase(base);
        EXPECT_TRUE(after.sound()) << after.text();
        // Every record outside `touched` must keep the bytes it had before.
        expectUntouched(before, after, c.touched);
        // Runs the case's own checks on the repaired report.
        if (c.expect) c.expect(after, sound);

        // What one check leaves, a second finds sound.
        EXPECT_EQ(maintain(base, false, true, false).repairs, 0);
    }
}

// Every damage the checker can seed is repaired, or refused at open (a foreign layout); nothing
// crashes.
TEST(ZTRecRepair, EverySeededDamageIsRepairedOrRefused) {
    // The same date-order pin as above, for every seeded fault.
    DateOrderPin pin(false);
    for (const dbcheck::Seeded& fault : dbcheck::seededFaults()) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        dbcheck::Sound sound;
        // `before` damages the fixture in memory; `after` damages the files once they are written.
        if (fault.before) fault.before(sound);
        const std::string base = dir.file("db");
        ASSERT_TRUE(sound.fx.write(base)) << sound.fx.error;
        if (fault.after) fault.after(sound, base);

        const MaintenanceResult done = maintain(base, false, true, false);
        const dbcheck::Report after = dbcheck::checkDatabase(base);
        // When maintenance does not start, the only fault accepted for that is the
        // foreign-field-widths layout, matched by name.
        if (done.started) {
            EXPECT_FALSE(done.failed);
            EXPECT_TRUE(after.sound()) << after.text();
        } else {
            EXPECT_EQ(std::string(fault.name), "foreign field widths");
        }
    }
}
