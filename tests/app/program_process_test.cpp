// The quorvane executable as real processes, offscreen, each test with a runtime folder and a
// settings folder of its own: the first start stays, later starts hand their path over and end,
// and a first instance killed outright does not stop the next start.

#include "app/program_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/temp_folder.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"

namespace {

constexpr int kWaitMs = 60000;  // a sanitised build on a busy machine starts slowly

class ProgramProcessTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        std::filesystem::create_directory(folder / "runtime");
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directory(folder / "home");
    }

    std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& args,
                                          const std::string& name,
                                          const std::string& startFolder = {}) {
        auto process = std::make_unique<ProgramProcess>(
            args,
            environmentWith({{"QT_QPA_PLATFORM", "offscreen"},
                             {"XDG_RUNTIME_DIR", folder / "runtime"},
                             {"QUORVANE_HOME", folder / "home"},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}}),
            folder / (name + ".err"), startFolder);
        EXPECT_TRUE(process->started());
        return process;
    }

    std::string socketPath() { return folder / "runtime/quorvane/instance.sock"; }

    // Waits until the process has written text to standard error (or ended).
    bool waitForError(ProgramProcess& process, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (process.errors().find(text) == std::string::npos) {
            if (!process.running() || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A database made through the engine at that name (its extension in any case).
    std::string database(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        dbbuild::DbBuilder db(path.substr(0, path.rfind('.')));
        EXPECT_TRUE(db.ok()) << db.error();
        return path;
    }
    // Whether the database has its record in the program's store: it opened there.
    bool opened(const std::string& path) {
        qv::RegistryStore store((folder / "home") + "/registry");
        qv::Registry reg(store);
        return reg.keyExists(qv::TZTRegFile::keyOf(path));
    }
    // Waits until the program opened the database (or ended).
    bool waitForOpen(ProgramProcess& process, const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!opened(path)) {
            if (!process.running() || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    TempFolder folder;
};

TEST_F(ProgramProcessTest, ALaterStartHandsItsPathToTheFirstAndEndsAndTheFirstClosesCleanly) {
    auto first = start({}, "first");
    // Listening once the socket is there; it answers once its window is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!std::filesystem::exists(socketPath()) && first->running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(first->running()) << first->errors();

    // Without a path the first only comes to the front.
    auto bare = start({}, "bare");
    EXPECT_EQ(bare->wait(kWaitMs), 0) << bare->errors();
    // The arguments are one name, spaces and all.
    const std::string handed = database(folder / "data/my people.zt");
    auto later = start({folder / "data/my", "people.zt"}, "later");
    EXPECT_EQ(later->wait(kWaitMs), 0) << later->errors();

    // The later start ends only once the first has handled its path.
    EXPECT_TRUE(opened(handed)) << first->errors();
    qv::RegistryStore store((folder / "home") + "/registry");
    EXPECT_EQ(qv::readStartFile(store), "");

    first->kill(SIGTERM);
    EXPECT_EQ(first->wait(kWaitMs), 0) << first->errors();
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

TEST_F(ProgramProcessTest, AStartAfterTheFirstWasKilledBecomesTheFirst) {
    const std::string killedDb = database(folder / "data/killed.zt");
    auto killed = start({killedDb}, "killed");
    ASSERT_TRUE(waitForOpen(*killed, killedDb)) << killed->errors();
    killed->kill(SIGKILL);
    EXPECT_EQ(killed->wait(kWaitMs), 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(socketPath()));  // left behind

    // A first start with a path opens it when its window shows: only a first instance does.
    const std::string a = database(folder / "data/a.zt"), b = database(folder / "data/b.zt");
    auto next = start({a}, "next");
    ASSERT_TRUE(waitForOpen(*next, a)) << next->errors();
    auto later = start({b}, "later");
    EXPECT_EQ(later->wait(kWaitMs), 0) << later->errors();
    EXPECT_TRUE(opened(b)) << next->errors();

    next->kill(SIGTERM);
    EXPECT_EQ(next->wait(kWaitMs), 0) << next->errors();
}

// The first instance answers a later start before it opens what was handed over: a box that
// the open shows (here: the database is open already) keeps no later start waiting, and the
// handoffs that come meanwhile are taken too. A stop signal then dismisses the box and ends it.
TEST_F(ProgramProcessTest, LaterStartsEndWhileTheFirstWaitsOnABoxAndAStopStillEndsIt) {
    const std::string a = database(folder / "data/a.zt"), b = database(folder / "data/b.zt");
    auto first = start({a}, "first");
    ASSERT_TRUE(waitForOpen(*first, a)) << first->errors();
    const std::vector<std::vector<std::string>> laterArgs = {{a}, {}, {b}};
    for (size_t i = 0; i < laterArgs.size(); ++i) {
        auto later = start(laterArgs[i], "later" + std::to_string(i));
        EXPECT_EQ(later->wait(kWaitMs), 0) << i << later->errors();
    }
    EXPECT_TRUE(waitForOpen(*first, b)) << first->errors();

    first->kill(SIGTERM);
    EXPECT_EQ(first->wait(kWaitMs), 0) << first->errors();
}

TEST_F(ProgramProcessTest, ARelativeNameIsTakenFromTheFolderThatStartWasMadeIn) {
    for (const char* sub : {"first", "second", "stored"})
        std::filesystem::create_directory(folder / sub);
    {
        // The first start makes the folder of its last run current again.
        qv::RegistryStore store((folder / "home") + "/registry");
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey("\\Software\\Quorvane\\6.0\\Settings", true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Validity", 1), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("CurrentDir", folder / "stored"), qv::RegResult::ok);
    }
    const std::string one = database(folder / "first/Data.ZT");
    const std::string two = database(folder / "second/Data.ZT");
    auto first = start({"Data.ZT"}, "first", folder / "first");
    ASSERT_TRUE(waitForOpen(*first, one)) << first->errors();
    auto later = start({"Data.ZT"}, "later", folder / "second");
    EXPECT_EQ(later->wait(kWaitMs), 0) << later->errors();
    EXPECT_TRUE(opened(two)) << first->errors();
    first->kill(SIGTERM);
    EXPECT_EQ(first->wait(kWaitMs), 0) << first->errors();
}

}  // namespace
