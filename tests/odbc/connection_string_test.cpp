// Connection texts: parsed, composed, labelled.
#include "odbc/oconnect.h"
#include "odbc_test_util.h"

using namespace odbctest;

namespace {

// Keys keep their case and are trimmed, values keep their blanks, braces let a value hold ';', and
// '}}' inside them stands for one '}'; empty pairs and pairs without '=' are skipped.
TEST(ConnectionString, ParsesKeysInAnyCaseAndBracedValues) {
    const struct {
        const char* text;
        OConnectionPairs pairs;
    } cases[] = {
        {"dsn=Probe;uid=u", {{"dsn", "Probe"}, {"uid", "u"}}},
        {"DRIVER={SQLite3};Database=/t/x.db;", {{"DRIVER", "SQLite3"}, {"Database", "/t/x.db"}}},
        {"Database={/t/a;b.db};UID=u", {{"Database", "/t/a;b.db"}, {"UID", "u"}}},
        {"PWD={a}}b;c}", {{"PWD", "a}b;c"}}},
        {" DSN = Probe ;;junk;X=", {{"DSN", " Probe "}, {"X", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseConnectionString(c.text), c.pairs) << c.text;
    // Lookup ignores key case, and a key that is absent gives nullopt.
    EXPECT_EQ(connectionValue("dsn=Probe;uid=u", "DSN"), "Probe");
    EXPECT_EQ(connectionValue("dsn=Probe;uid=u", "Uid"), "u");
    EXPECT_EQ(connectionValue("dsn=Probe", "UID"), std::nullopt);
}

// Braces are added for a value holding ';' or starting with '{', and for the driver name; a '}'
// inside braces is doubled, while a bare a}b needs none.
TEST(ConnectionString, ComposesBracesOnlyWhereTheyAreNeeded) {
    const struct {
        OConnectionPairs pairs;
        const char* text;
    } cases[] = {
        {{{"DRIVER", "SQLite3"}, {"DATABASE", "/t/a b.db"}}, "DRIVER={SQLite3};DATABASE=/t/a b.db"},
        {{{"DATABASE", "/t/a;b.db"}}, "DATABASE={/t/a;b.db}"},
        {{{"PWD", "{x}"}}, "PWD={{x}}}"},
        {{{"PWD", "a}b"}}, "PWD=a}b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(composeConnectionString(c.pairs), c.text);
        // Every composed text parses back to the same pairs, so composing and parsing round-trip.
        EXPECT_EQ(parseConnectionString(c.text), c.pairs) << c.text;
    }
}

// A blank alone does not bring braces, and the driver still opens the path as composed.
TEST(ConnectionString, APathWithABlankComposesAsItIsAndConnects) {
    ASSERT_TRUE(folder().ready());
    std::string db = folder().scratch() + "/with blank.db";
    ASSERT_EQ(runSqlite(db, "CREATE TABLE t(a)"), "");
    std::string text = composeConnectionString({{"DRIVER", "SQLite3"}, {"DATABASE", db}});
    OFile file;
    ASSERT_EQ(file.open(text.c_str(), 0, 4), 1) << file.getDriverMessage();
    EXPECT_EQ(tableNames(file), std::vector<std::string>{"t"});
}

// The label takes DBQ first, then Database, then DSN; an empty DSN falls through to the next key,
// and a text with none of these gives an empty label.
TEST(ConnectionString, SourceLabels) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"DBQ=C:/x.mdb;Driver={Microsoft Access Driver (*.mdb)}", "C:/x.mdb"},
        {"Driver=SQLite3;Database=/t/x.db", "/t/x.db"},
        {"DSN=Probe", "Probe"},
        {"DSN=;Database=/t/y.db;Timeout=100", "/t/y.db"},
        {"DSN=Probe;DBQ=/t/z.mdb;Database=/t/w.db", "/t/z.mdb"},
        {"UID=u", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceLabel(c.text), c.label) << c.text;
}

// Only DSN, DRIVER or FILEDSN with a non-empty value names a source, whatever the case of the key;
// Database alone does not.
TEST(ConnectionString, NamesASourceOnlyWithAValue) {
    EXPECT_TRUE(namesSource("DSN=Probe"));
    EXPECT_TRUE(namesSource("driver={SQLite3};Database=x"));
    EXPECT_TRUE(namesSource("FILEDSN=/t/a.dsn"));
    EXPECT_FALSE(namesSource(""));
    EXPECT_FALSE(namesSource("DSN=;UID=u"));
    EXPECT_FALSE(namesSource("Database=/t/x.db"));
}

}  // namespace
