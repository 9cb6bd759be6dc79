// The checker names each seeded fault by its rule and stays silent on sound databases.
#include "support/dbcheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dbdamage.h"
#include "support/dbfixture.h"
#include "xbase/temp_dir.h"
#include "ztdb/values/ztcodec.h"

namespace {

using dbcheck::Fixture;
using dbcheck::Seeded;
using dbcheck::Sound;

// Writes the fixture as files named db in the folder and checks them with the fixture's own date
// order; a failed write only records a failure, so the check still runs and reports what it finds.
dbcheck::Report check(Fixture& fx, const TempDir& dir) {
    std::string base = dir.file("db");
    EXPECT_TRUE(fx.write(base)) << fx.error;
    return dbcheck::checkDatabase(base, {fx.dayFirst, 200});
}

TEST(Checker, IsSilentOnASoundDatabase) {
    for (bool dayFirst : {false, true}) {
        TempDir dir;
        Sound s(dayFirst);
        s.fx.value(1006, 1002, 4, "1/2/2003");  // a date whose key depends on the order
        dbcheck::Report r = check(s.fx, dir);
        EXPECT_TRUE(r.sound()) << r.text();
        EXPECT_EQ(r.rows.size(), s.fx.rows.size());
        EXPECT_EQ(r.layout.rowTags.size(), 3u);
        // The same files read in the other order disagree on that date's key.
        dbcheck::Report other = dbcheck::checkDatabase(dir.file("db"), {!dayFirst, 200});
        // Flipping the order must raise rule 4 and nothing else: the one date's stored key no
        // longer matches, while every other check still passes.
        EXPECT_EQ(other.rules(), std::vector<int>{4});
    }
}

TEST(Checker, NamesEachSeededFaultByItsRule) {
    const std::vector<dbcheck::Seeded>& cases = dbcheck::seededFaults();
    for (const Seeded& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Sound s;
        // A case may change the fixture before it is written, damage the written files through the
        // base path afterwards, or both; an empty hook is skipped.
        if (c.before) c.before(s);
        std::string base = dir.file("db");
        ASSERT_TRUE(s.fx.write(base)) << s.fx.error;
        if (c.after) c.after(s, base);
        dbcheck::Report r = dbcheck::checkDatabase(base);
        // The whole list of rules is compared, so a missing or an extra rule fails the case.
        EXPECT_EQ(r.rules(), c.rules) << r.text();
    }
}

TEST(Checker, FindsFilesInAnyLetterCase) {
    TempDir dir;
    Sound s;
    ASSERT_TRUE(s.fx.write(dir.file("db")));
    for (const char* ext : {"ZT", "IX", "ZT2", "IX2"}) {
        std::string lower = ext;
        for (char& ch : lower) ch = char(std::tolower(ch));
        // Each of the four files gets its lower-case name, e.g. db.ZT2 becomes db.zt2; the test
        // stops if a rename fails.
        ASSERT_EQ(std::rename(dir.file(std::string("db.") + ext).c_str(),
                              dir.file("db." + lower).c_str()),
                  0);
    }
    dbcheck::Report r = dbcheck::checkDatabase(dir.file("db"));
    EXPECT_TRUE(r.sound()) << r.text();
    // The report names the rows file as it is on disk, db.zt.
    EXPECT_EQ(r.layout.rows.path, dir.file("db.zt"));
}

}  // namespace
