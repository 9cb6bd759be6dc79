// The count as a unit over a stand-in of the main window: its row, and where the answer shows
// (the status bar while the set counted is still shown, else a box).
#include "dialogs/count/count_feature.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "support/qt/scripted_dialogs.h"
#include "tests/dialogs/common/stub_feature_host.h"
#include "tests/jobs/batch_window.h"

namespace {

using batchtest::People;
using batchtest::Window;
using namespace std::chrono_literals;

// What the count asks of the window; the rest fails the test.
struct CountHost : qv::test::StubFeatureHost {
    Window window;
    qv::ScriptedDialogs boxes{[](const std::string& what) { ADD_FAILURE() << what; }};
    ZTFile* database = nullptr;
    uint32_t setID = 0;
    int32_t shownCount = -1;

    void listResult(ZTResult* result) override {
        result->reset(database, false);
        result->setWholeSet(setID);
    }
    qv::TZTBatchOwner batchOwner() override { return window.owner(); }
    qv::DialogService& dialogs() override { return boxes; }
    std::string line(size_t index) const override {
        return index == 10 ? "%s: %d" : index == 11 ? "Count result" : "Counting";
    }
    void showCount(int32_t count) override { shownCount = count; }
    ZTFile* activeDatabase() override { return database; }
    uint32_t activeSetID() override { return setID; }
};

TEST(CountFeatureTest, TheAnswerShowsInTheStatusBarWhileItsSetIsShownElseInABox) {
    CountHost host;
    People people(12);
    qv::CountFeature count(host);
    const auto& run = host.handlers[size_t(qv::MenuItem::MNCountRecords)];
    ASSERT_TRUE(run);

    // No set: nothing starts.
    run();
    EXPECT_EQ(count.dialog().lastJob(), 0u);

    host.database = people.db.file.get();
    host.setID = searchtest::kPeople;
    run();
    ASSERT_TRUE(host.window.pump.runUntil(
        [&] { return host.window.finished(count.dialog().lastJob()); }, 20s));
    EXPECT_EQ(host.shownCount, 12);

    // Another set shown by the time the count ends: its answer comes in a box.
    host.shownCount = -1;
    host.boxes.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconInformation,
                                "People: 12", "Count result");
    run();
    host.setID = searchtest::kPeople + 1;
    ASSERT_TRUE(host.window.pump.runUntil(
        [&] { return host.window.finished(count.dialog().lastJob()); }, 20s));
    EXPECT_EQ(host.shownCount, -1);
    EXPECT_TRUE(host.boxes.done());
}

}  // namespace
