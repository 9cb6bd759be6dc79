// The connect prompt, scripted: what it is asked, when, and on which thread.
#include <future>
#include <thread>

#include "odbc/oconnect.h"
#include "odbc_test_util.h"

using namespace odbctest;

namespace {

struct Ask {
    std::string tried, message;
};

// Answers from a script, recording each question; past the script it cancels.
class ScriptedPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder().ready());
        setConnectPrompt(
            [this](const std::string& tried, const std::string& message, const ConnectTry&) {
                asks.push_back({tried, message});
                if (asks.size() > answers.size()) return std::optional<std::string>();
                return answers[asks.size() - 1];
            });
    }
    void TearDown() override { setConnectPrompt({}); }

    std::vector<std::optional<std::string>> answers;
    std::vector<Ask> asks;
};

TEST_F(ScriptedPrompt, AnEmptyTextAsksUntilASourceConnects) {
    answers = {"DSN=Nope", "DSN=Probe"};
    OFile file;
    ASSERT_EQ(file.open("", 1, 0), 1);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].tried, "");
    EXPECT_EQ(asks[0].message, "");
    EXPECT_EQ(asks[1].tried, "DSN=Nope");
    // The driver manager's IM002.
    EXPECT_EQ(asks[1].message,
              "[unixODBC][Driver Manager]Data source name not found and no default driver "
              "specified");
    EXPECT_EQ(std::string(file.getFullConnectionString()).rfind("DSN=Probe;", 0), 0u);
    EXPECT_EQ(file.getLastTableIndex(), 4);
}

TEST_F(ScriptedPrompt, CancelGivesNoConnection) {
    answers = {std::nullopt};
    OFile file;
    EXPECT_EQ(file.open("", 1, 0), 0);
    EXPECT_EQ(asks.size(), 1u);
    EXPECT_FALSE(file.isOpen());
    EXPECT_STREQ(file.getFullConnectionString(), "");

    // A failing text is offered again with the driver's message; cancelling then gives 0.
    asks.clear();
    EXPECT_EQ(file.open("DSN=Nope", 1, 0), 0);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].tried, "DSN=Nope");
    EXPECT_NE(asks[0].message.find("Data source name not found"), std::string::npos);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(ScriptedPrompt, TheFlagsDecideWhetherToAsk) {
    answers = {"DSN=Probe", "DSN=Probe", "DSN=Probe"};
    OFile file;
    // Never asks: fails as the driver manager answers.
    EXPECT_EQ(file.open("", 1, 4), 0);
    EXPECT_EQ(file.open("DSN=Nope", 1, 4), 0);
    EXPECT_EQ(file.open("DSN=Nope", 1, 4 | 8), 0);
    EXPECT_TRUE(asks.empty());
    // A text that names a source and connects needs no question...
    ASSERT_EQ(file.open("DSN=Probe", 1, 0), 1);
    file.close();
    EXPECT_TRUE(asks.empty());
    // ...unless the caller asks for one first, with that text filled in.
    ASSERT_EQ(file.open("DSN=Probe", 1, 8), 1);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].tried, "DSN=Probe");
    EXPECT_EQ(asks[0].message, "");
}

TEST_F(ScriptedPrompt, OnlyTheThreadThatInstalledItAsks) {
    answers = {"DSN=Probe"};
    int opened = -1;
    std::thread([&] {
        OFile file;
        opened = file.open("", 1, 0);
    }).join();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(asks.empty());

    // The prompt's thread is the one given when it was installed.
    auto prompt = [this](const std::string& tried, const std::string& message, const ConnectTry&) {
        asks.push_back({tried, message});
        return std::optional<std::string>("DSN=Probe");
    };
    std::promise<void> installed;
    std::thread worker([&, ready = installed.get_future()]() mutable {
        ready.wait();
        OFile file;
        opened = file.open("", 1, 0);
    });
    setConnectPrompt(prompt, worker.get_id());
    installed.set_value();
    worker.join();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(asks.size(), 1u);
    // Now this thread is not the prompt's.
    OFile here;
    EXPECT_EQ(here.open("", 1, 0), 0);
    EXPECT_EQ(asks.size(), 1u);
}

// A chooser tries texts on the connection being opened before it answers, as the user corrects
// them; the text it answers last is the connection.
TEST(PromptTries, TheTextThePromptConnectedIsTheConnection) {
    ASSERT_TRUE(folder().ready());
    const struct {
        std::vector<std::string> tries;
        std::optional<std::string> answer;
        int opened;
        const char* fullStart;
        size_t failures;
    } cases[] = {
        {{"DSN=Nope", "DSN=Probe"}, "DSN=Probe", 1, "DSN=Probe;", 1},
        // Connected, then the user answers another text: that one is connected instead.
        {{"DSN=Probe"}, "DSN=Mine", 1, "DSN=Mine;", 0},
        // Connected, then cancelled: nothing stays connected.
        {{"DSN=Probe"}, std::nullopt, 0, "", 0},
    };
    for (const auto& c : cases) {
        int asked = 0;
        std::vector<std::string> messages;
        setConnectPrompt([&](const std::string&, const std::string&, const ConnectTry& tryText) {
            ++asked;
            for (const std::string& t : c.tries) {
                std::string message;
                if (!tryText(t, &message)) messages.push_back(message);
            }
            return c.answer;
        });
        OFile file;
        EXPECT_EQ(file.open("", 1, 0), c.opened) << c.tries.front();
        setConnectPrompt({});
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(file.isOpen(), c.opened == 1);
        EXPECT_EQ(std::string(file.getFullConnectionString()).rfind(c.fullStart, 0), 0u)
            << file.getFullConnectionString();
        ASSERT_EQ(messages.size(), c.failures);
        for (const std::string& m : messages)
            EXPECT_NE(m.find("Data source name not found"), std::string::npos) << m;
    }
}

}  // namespace
