// The engine's workers report to a window through the bridge: as messages handled on the
// user-interface thread, dropped (and the worker told to stop) once nobody receives them.

#include "platform_qt/worker_bridge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/dbfixture.h"
#include "support/qt/headless_pump.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/cursors/ztset.h"

namespace {

using namespace std::chrono_literals;

// Field and set ids shared by the fixture and the list query below.
constexpr uint32_t kName = 1001;
constexpr uint32_t kPeople = 1002;

// A database of the field Name and the set People, whose members are n records named "p000",
// "p001", ..., open for this test.
struct People {
    // The folder and its files are removed when People goes. Because file is declared after dir,
    // it is closed first.
    QTemporaryDir dir;
    ZTFile file;

    explicit People(int n) {
        dbcheck::Fixture fx;
        fx.counter(5000);
        fx.set(kPeople, "People", {fx.field(kName, "Name")});
        for (int i = 0; i < n; ++i) {
            char name[16];
            // Three-digit padding: i = 7 gives "p007".
            std::snprintf(name, sizeof name, "p%03d", i);
            // Record i gets id 1010 + i, so the first record, which the first test expects in row
            // 0, is 1010.
            fx.value(1010 + uint32_t(i), kName, 1, name);
            fx.member(1010 + uint32_t(i), kPeople);
        }
        const std::string base = dir.path().toStdString() + "/people";
        EXPECT_TRUE(fx.write(base)) << fx.error;
        file.setName(base.c_str());
        EXPECT_EQ(file.open(3, false), 3u);
    }
};

TEST(WorkerBridgeTest, AListsReportsArriveInOrderOnTheUserInterfaceThread) {
    People db(200);
    qv::HeadlessPump pump;
    std::vector<qv::WorkerReport> reports;
    bool elsewhere = false, malformed = false;
    // Two flags, each only ever set to true: whether any message was handled off the
    // user-interface thread, and whether a message's fields disagree with the report it carries.
    qv::MessageReceiver view(pump, [&](qv::Message& m) -> intptr_t {
        elsewhere = elsewhere || !pump.isUiThread();
        const qv::WorkerReport* report = qv::WorkerBridge::reportOf(m);
        // wParam must carry the report's code and lParam its first value.
        malformed = malformed || !report || m.id != qv::kMsgListWorkerEvent ||
                    m.wParam != report->code || uintptr_t(m.lParam) != report->a;
        if (report) reports.push_back(*report);
        return 0;
    });
    qv::WorkerBridge bridge(pump, view.handle(), qv::kMsgListWorkerEvent);
    ZTSet fields(&db.file, kPeople);
    ASSERT_TRUE(fields.load());
    ZTList list(&db.file, &fields, true, 5, 400);
    // WorkerBridge::report is the callback and bridge its context, so every report of the query
    // passes through the bridge to view.
    ASSERT_TRUE(list.query("", 0, &qv::WorkerBridge::report, &bridge, 300, 0, nullptr, false, 0));
    ASSERT_TRUE(list.ownsFile());  // a worker of its own reads the database
    // Reports arrive only while the pump runs. This runs it until the latest report is the
    // finished code, for at most 60 seconds.
    ASSERT_TRUE(pump.runUntil(
        [&] { return !reports.empty() && reports.back().code == ZTSearch::kCodeFinished; }, 60s));
    // Stopping the worker and then draining the pump means any report queued after the finished
    // one would show up in the checks below.
    list.interrupt();
    pump.processMessages();

    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(malformed);
    EXPECT_EQ(reports.back().code, ZTSearch::kCodeFinished);  // nothing after the end
    // a carries the list's ZTSearch pointer as an integer.
    EXPECT_EQ(reports.back().a, reinterpret_cast<uintptr_t>(static_cast<ZTSearch*>(&list)));
    int32_t lastAdded = -1;
    // The highest b among row-added reports is the last row the window was told about. With 200
    // records it must be 199.
    for (const qv::WorkerReport& r : reports)
        if (r.code == ZTSearch::kCodeRowAdded) lastAdded = std::max(lastAdded, int32_t(r.b));
    ASSERT_TRUE(list.isComplete());
    EXPECT_EQ(list.getLastRow(), 199);
    EXPECT_EQ(lastAdded, list.getLastRow());  // the window was told of every row
    EXPECT_EQ(list.getRecordID(0), 1010u);
}

// A browse whose reports pass through here: the first waits at a gate until the test opens it.
struct Gate {
    // Must be set before the browse starts, because report reads it once the gate opens.
    qv::WorkerBridge* bridge = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    // reached tells the test that the worker is inside a report, and open releases it. Once open
    // is true, later reports pass straight through.
    bool reached = false, open = false;
    std::vector<std::pair<uint32_t, uint32_t>> answers;  // (code, the bridge's answer)

    // Runs on the worker thread. It marks reached, blocks until open, then calls the bridge
    // outside the lock, so the bridge is never called while the mutex is held.
    static uint32_t report(uint32_t code, uintptr_t a, uintptr_t b, void* context) {
        auto* gate = static_cast<Gate*>(context);
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->reached = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        // The worker gets the bridge's answer unchanged. In the stopped cases that answer is
        // kZTAnswerStop.
        const uint32_t answer = qv::WorkerBridge::report(code, a, b, gate->bridge);
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->answers.emplace_back(code, answer);
        // Wakes awaitEnd after each answer is recorded.
        gate->changed.notify_all();
        return answer;
    }
    void awaitReached() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Until the job's end notice has been answered (a stop would end the job itself).
    bool awaitEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns false if the end notice has not been answered within 60 seconds.
        return changed.wait_for(lock, 60s, [&] {
            return !answers.empty() && answers.back().first == kZTCodeJobFinished;
        });
    }
};

TEST(WorkerBridgeTest, ReportsNobodyReceivesAreDroppedAndStopTheWorker) {
    People db(3);
    ZTArray<uint32_t> ids;
    // 1000 ids against a database of only 3 records. The case with a receiver expects 1001 reports
    // and 1001 messages for them.
    for (uint32_t id = 1; id <= 1000; ++id) ids.append(id);
    struct Case {
        const char* what;
        // Done while the worker waits inside its first report.
        std::function<void(qv::MessagePump&, std::unique_ptr<qv::MessageReceiver>&)> meanwhile;
        std::vector<std::pair<uint32_t, uint32_t>> answers;
        int received;
    };
    // With nobody receiving, the first report is answered with stop, and then the job's end notice
    // is as well. So the gate records exactly these two answers.
    const std::vector<std::pair<uint32_t, uint32_t>> stopped = {
        {kZTCodeBrowsed, kZTAnswerStop}, {kZTCodeJobFinished, kZTAnswerStop}};
    const Case cases[] = {
        {"the receiver goes", [](auto&, auto& receiver) { receiver.reset(); }, stopped, 0},
        {"the program closes", [](auto& pump, auto&) { pump.close(); }, stopped, 0},
        {"someone receives", [](auto&, auto&) {}, {}, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::HeadlessPump pump;
        int received = 0;
        // Each handled message adds one to received.
        auto window = std::make_unique<qv::MessageReceiver>(
            pump, [&](qv::Message&) -> intptr_t { return ++received; });
        qv::WorkerBridge bridge(pump, window->handle(), qv::kMsgJobThreadProgress);
        Gate gate;
        gate.bridge = &bridge;
        ZTBrowse browse(&db.file, true);
        ASSERT_TRUE(browse.start(ids, &Gate::report, &gate, 0));
        gate.awaitReached();
        // Runs while the worker is blocked inside its first report, so the bridge handles that
        // report with the receiver already gone or the pump already closed.
        c.meanwhile(pump, window);
        gate.openGate();
        EXPECT_TRUE(gate.awaitEnd());
        // The worker uses gate and bridge, so it must end before they go out of scope at the end
        // of this iteration.
        browse.waitForEnd();
        // The result is not asserted here; a shortfall is reported by the next check.
        pump.runUntil([&] { return received == c.received; }, 30s);
        EXPECT_EQ(received, c.received);
        if (!c.answers.empty()) {
            EXPECT_EQ(gate.answers, c.answers);
        } else {
            // Every report was delivered and answered with 0, which lets the worker go on.
            EXPECT_EQ(gate.answers.size(), 1001u);
            for (const auto& [code, answer] : gate.answers) EXPECT_EQ(answer, 0u) << code;
        }
    }
}

}  // namespace
