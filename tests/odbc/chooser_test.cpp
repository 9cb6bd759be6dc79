// The data source chooser's state, over the test folder's real data sources and drivers.
#include "odbc/oconnect.h"
#include "odbc/osourcechooser.h"
#include "odbc_test_util.h"

using namespace odbctest;

namespace {

class Chooser : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder().ready()); }
    // One Memory per test, shared by every chooser the test builds, carries the last accepted
    // choice from one chooser to the next.
    OSourceChooser::Memory memory;
};

TEST_F(Chooser, ListsUserSourcesThenSystemOnesAndTheDrivers) {
    OSourceChooser chooser(memory);
    const auto& sources = chooser.dataSources();
    // User sources come before system ones: Mine is the folder's user source and Probe its system
    // source.
    ASSERT_GE(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "Mine");
    EXPECT_EQ(sources[0].driver, "SQLite3");
    EXPECT_STREQ(chooser.sourceKind(0), "user");
    EXPECT_EQ(sources[1].name, "Probe");
    EXPECT_STREQ(chooser.sourceKind(1), "system");
    EXPECT_EQ(chooser.drivers(),
              (std::vector<std::string>{"SQLite3", "PostgreSQL Unicode", "Absent"}));
    // It opens on the first data source.
    EXPECT_EQ(chooser.connectionString(), "DSN=Mine");
}

TEST_F(Chooser, ComposesTheChoicesAndAnEditWinsUntilTheyChange) {
    OSourceChooser chooser(memory);
    // Choosing driver 0 (SQLite3) moves to the driver choice; browse passes the current database
    // file, empty here, and takes the path it gets back.
    chooser.selectDriver(0);
    ASSERT_TRUE(chooser.browse([](const std::string& current) {
        EXPECT_EQ(current, "");
        return std::optional<std::string>("/t/n.db");
    }));
    chooser.setUserName("u");
    // Keys are composed as driver, database, user; the empty password is left out.
    EXPECT_EQ(chooser.connectionString(), "DRIVER={SQLite3};DATABASE=/t/n.db;UID=u");
    // A callback that returns no value cancels: browse returns false and the file chosen before
    // stays.
    EXPECT_FALSE(chooser.browse([](const std::string&) { return std::optional<std::string>(); }));
    EXPECT_EQ(chooser.databaseFile(), "/t/n.db");

    // An edited text wins over the composed one and is what accept returns.
    chooser.editConnectionString("DSN=Probe;Timeout=5");
    EXPECT_EQ(chooser.connectionString(), "DSN=Probe;Timeout=5");
    EXPECT_EQ(chooser.accept(), "DSN=Probe;Timeout=5");

    // Selecting a source drops the edit; the user name set earlier carries over, and a password
    // containing ';' is braced.
    chooser.selectSource(1);
    EXPECT_FALSE(chooser.isEdited());
    chooser.setPassword("p;w");
    EXPECT_EQ(chooser.connectionString(), "DSN=Probe;UID=u;PWD={p;w}");

    // A text of blanks cannot be accepted, so accept returns nullopt.
    chooser.editConnectionString("  ");
    EXPECT_FALSE(chooser.canAccept());
    EXPECT_EQ(chooser.accept(), std::nullopt);
}

// accept stores the choice in memory, and a new chooser reopens on it with the password left
// empty.
TEST_F(Chooser, ReopensOnTheLastChoiceAccepted) {
    {
        OSourceChooser chooser(memory);
        chooser.selectDriver(0);
        chooser.setDatabaseFile("/t/n.db");
        chooser.setUserName("u");
        chooser.setPassword("secret");
        ASSERT_TRUE(chooser.accept());
    }
    OSourceChooser again(memory);
    EXPECT_EQ(again.choice(), OSourceChooser::Choice::Driver);
    EXPECT_EQ(again.connectionString(), "DRIVER={SQLite3};DATABASE=/t/n.db;UID=u");
    EXPECT_EQ(again.password(), "");

    // Cancelling (no accept) keeps the memory as it was.
    {
        OSourceChooser chooser(memory);
        chooser.selectSource(1);
    }
    EXPECT_EQ(OSourceChooser(memory).choice(), OSourceChooser::Choice::Driver);
}

TEST_F(Chooser, ShowsATextTriedWithTheDriversMessage) {
    // A text naming a known source, with no message, is mapped onto the source list and the fields
    // and is not marked as edited; an unknown DSN is kept as edited text next to the driver's
    // message.
    OSourceChooser known(memory, "DSN=Probe;UID=u", "");
    EXPECT_EQ(known.choice(), OSourceChooser::Choice::DataSource);
    EXPECT_EQ(known.sourceIndex(), 1);
    EXPECT_EQ(known.userName(), "u");
    EXPECT_FALSE(known.isEdited());

    OSourceChooser unknown(memory, "DSN=Nope", "[unixODBC]... not found");
    EXPECT_TRUE(unknown.isEdited());
    EXPECT_EQ(unknown.connectionString(), "DSN=Nope");
    EXPECT_EQ(unknown.message(), "[unixODBC]... not found");
}

TEST_F(Chooser, AnsweringThePromptConnects) {
    // open is given an empty text and succeeds through this prompt, which answers with source 1
    // (Probe) and records that choice in memory.
    setConnectPrompt(
        [this](const std::string& tried, const std::string& message, const ConnectTry&) {
            OSourceChooser chooser(memory, tried, message);
            chooser.selectSource(1);
            return chooser.accept();
        });
    OFile file;
    EXPECT_EQ(file.open("", 1, 0), 1);
    // Clearing the prompt keeps later opens from calling this lambda, which captures the fixture
    // through this.
    setConnectPrompt({});
    EXPECT_EQ(memory.source, "Probe");
}

}  // namespace
