// The window's part of the batch jobs, offscreen, with real jobs over generated databases: the
// jobs' messages against the status bar, refresh notices and the access re-check, closing and
// releasing a database for a job, the go-ahead of a start, the record count from the menu and
// from the count panel, the list's events, and closing while jobs run.

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "dialogs/count/count_feature.h"
#include "main_form_fixture.h"
#include "settings/zt_reg_file.h"
#include "support/refresh_recorder.h"
#include "tests/support/qt/qt_wait.h"
#include "ui/list/zt_list_view_model.h"
#include "window_jobs.h"

namespace {

using qv::Message;
using qv::Payload;
using qv::ViewId;
using searchtest::kFirstRecord;
using searchtest::kPeople;

// A job of the window's directory that only notes what reaches it.
struct IdleJob : qv::JobEndpoint {
    void setAbortCounter(uint32_t n) override { abort = n; }
    void handleJobMessage(Message&) override { ++hooks; }
    void confirmStart() override { ++confirms; }
    uint32_t abort = qv::TZTBatch::kUnlimited;
    int hooks = 0;
    int confirms = 0;
};

// Counts the records of a result with its hooks on the window's thread.
class CountingJob : public qv::TZTBatch {
  public:
    CountingJob(const qv::TZTBatchOwner& owner, int* counted)
        : TZTBatch(owner, false, true, 500), counted_(counted) {}

  protected:
    void scanningTreatment(uint32_t) override { ++*counted_; }

  private:
    int* counted_;
};

class MainJobsTest : public testing::Test {
  protected:
    // The database opened through the window (the generator's own handle closed: it would hold
    // the database as another program does) and shown in the first pair with its People set.
    ZTFile* show(qv::TMainForm& form, searchtest::NamesDatabase& names) {
        names.file.reset();
        const std::string& base = names.base;
        form.openByExtension(base + ".ZT");
        ZTFile* file = form.fileCache().find(base.c_str());
        EXPECT_NE(file, nullptr);
        form.model().viewState().select(0);
        form.treeView()->model().selectSet(file, kPeople, false, true);
        form.model().viewState().setDatabase(0, file);
        form.model().viewState().setSet(0, kPeople);
        form.updateMenus();
        return file;
    }
    void send(qv::TMainForm& form, Message message) {
        ASSERT_TRUE(services.pump.send(form.handle(), std::move(message)).has_value());
    }
    static Message text(qv::MessageId id, qv::JobId job, uintptr_t wParam, std::string payload) {
        return Message{id, wParam, intptr_t(job), Payload::make<std::string>(std::move(payload))};
    }
    static Message fileRequest(qv::MessageId id, qv::JobId job, const std::string& path) {
        return Message{id, 0, intptr_t(job), Payload::make<qv::JobFileRequest>(path, uint8_t(1))};
    }
    static bool denied(qv::TMainForm& form, size_t root) {
        return form.treeView()->model().roots()[root]->fileInfo->accessDenied;
    }

    KeepCurrentFolder folder;
    FakeServices services;
};

TEST_F(MainJobsTest, TheJobsMessagesDriveTheirEntriesAndStaleOnesDoNothing) {
    qv::TMainForm form(services.context);
    qv::ZTStatusBarModel& bar = form.ztStatusBar()->model();
    auto* job = new IdleJob;  // the window's directory owns it
    const qv::JobId id = form.jobs().add(job);
    struct Step {
        qv::MessageId message;
        uintptr_t wParam;
        const char* text;
        int entries, pass, messageID, percent;
        const char* shown;
    } steps[] = {
        {0x8065, 7, nullptr, 1, 1, 7, 0, ""},
        {0x8066, 50, nullptr, 1, 1, 7, 50, ""},
        {0x8066, 300, nullptr, 1, 1, 7, 100, ""},  // a count of units is no percent
        {0x8069, 0, "Counting (1/2)", 1, 1, 7, 100, "Counting (1/2)"},
        {0x8067, 0, nullptr, 1, 2, 8, 0, "Counting (1/2)"},  // a new pass starts empty
        {0x8065, 9, nullptr, 1, 2, 8, 0, "Counting (1/2)"},  // one entry per job
        {0x8068, 3, nullptr, 0, -1, -1, -1, nullptr},
        {0x8066, 40, nullptr, 0, -1, -1, -1, nullptr},  // ended: nothing
        {0x8069, 0, "late", 0, -1, -1, -1, nullptr},
    };
    std::vector<std::pair<qv::JobId, int>> removed;
    bar.OnRemove = [&](qv::JobId j, int code) { removed.emplace_back(j, code); };
    for (const Step& s : steps) {
        send(form, s.text ? text(s.message, id, s.wParam, s.text)
                          : Message{s.message, s.wParam, intptr_t(id), {}});
        SCOPED_TRACE(std::to_string(s.message) + " " + std::to_string(s.wParam));
        ASSERT_EQ(bar.getProgressBarCount(), s.entries);
        EXPECT_EQ(bar.getPass(id), s.pass);
        EXPECT_EQ(bar.getMessageID(id), s.messageID);
        if (const qv::ZTPrgBarItem* entry = bar.find(id)) {
            EXPECT_EQ(entry->percent, s.percent);
            EXPECT_EQ(entry->message, s.shown);
            EXPECT_EQ(entry->passCount, 2);
        }
    }
    EXPECT_EQ(removed, (std::vector<std::pair<qv::JobId, int>>{{id, 3}}));

    // A job unknown to the window gets no entry; a stale percent leaves a new job's entry alone.
    send(form, Message{0x8065, 1, intptr_t(id + 1000000), {}});
    EXPECT_EQ(bar.getProgressBarCount(), 0);
    auto* next = new IdleJob;
    const qv::JobId nextID = form.jobs().add(next);
    send(form, Message{0x8065, 1, intptr_t(nextID), {}});
    send(form, Message{0x8066, 60, intptr_t(id), {}});
    EXPECT_EQ(bar.find(nextID)->percent, 0);

    // The hooks, the end of a pass and the go-ahead reach their job; nothing reaches a job that
    // is gone, and 0x8074 with 0 deletes nothing. Every payload is freed either way.
    send(form, Message{0x806D, uintptr_t(id + 1000000), 1, Payload::make<std::string>("p")});
    send(form, Message{0x806D, uintptr_t(nextID), 1100, {}});
    send(form, Message{0x8073, uintptr_t(nextID), 0, {}});
    EXPECT_EQ(next->hooks, 2);
    send(form, Message{0x8074, 0, 0, {}});
    EXPECT_EQ(form.jobs().find(nextID), next);
    send(form, text(0x807B, nextID, 0, ""));
    EXPECT_EQ(next->confirms, 1);
    send(form, text(0x807B, nextID + 1000000, 0, ""));
    send(form, fileRequest(0x806B, nextID + 1000000, "/nonexistent/x"));
    send(form, fileRequest(0x806C, nextID + 1000000, "/nonexistent/x"));
    send(form, Message{0x806A, 0, intptr_t(nextID), Payload::make<ZTRefreshInfo>()});
    EXPECT_EQ(form.jobCloseNesting(), 0);
    send(form, Message{0x8074, uintptr_t(nextID), 0, {}});
    EXPECT_EQ(form.jobs().find(nextID), nullptr);
    send(form, Message{0x806D, uintptr_t(nextID), 1100, {}});  // gone: dropped
    EXPECT_EQ(job->abort, qv::TZTBatch::kUnlimited);
}

TEST_F(MainJobsTest, AJobStoppedByAFailedWriteSaysSoWhenItsEntryGoes) {
    qv::TMainForm form(services.context);
    const qv::JobId id = form.jobs().add(new IdleJob);
    send(form, Message{0x8065, 1, intptr_t(id), {}});
    services.dialogs.expectMessageBox(
        qv::kBoxResultOk, 0x30,
        "A background task could not write to the database and was stopped. What it changed "
        "since its last completed step was not kept.",
        "Warning");
    send(form, Message{0x8068, qv::TZTBatch::kEndCommitFailed, intptr_t(id), {}});
    EXPECT_TRUE(services.dialogs.done());
}

TEST_F(MainJobsTest, ANoticeReachesTheViewsInOrderAndAnAccessItemRechecksEveryDatabase) {
    searchtest::NamesDatabase one(5), two(5);
    // Without read rights a database opens read-only.
    for (const std::string& base : {one.base, two.base}) {
        qv::TZTRegFile record(services.store);
        ASSERT_TRUE(record.flagsToRegistry(base + ".ZT", access_bit::kAll & ~access_bit::kRecords));
    }
    qv::TMainForm form(services.context);
    ZTFile* a = show(form, one);
    ZTFile* b = show(form, two);
    ASSERT_TRUE(a->isReadOnly() && b->isReadOnly());
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RefreshRecorder>> views;
    for (auto [id, name] : {std::pair{ViewId::tree, "tree"},
                            {ViewId::list1, "list1"},
                            {ViewId::rec1, "rec1"},
                            {ViewId::list2, "list2"},
                            {ViewId::rec2, "rec2"}}) {
        views.push_back(std::make_unique<RefreshRecorder>(log, name));
        form.plugView(id, nullptr, views.back().get());
    }
    auto* job = new IdleJob;
    const qv::JobId id = form.jobs().add(job);

    send(form, Message{0x806A, 0, intptr_t(id), Payload::make<ZTRefreshInfo>()});
    EXPECT_TRUE(log.empty());  // an empty notice goes nowhere

    for (const std::string& base : {one.base, two.base}) {
        qv::TZTRegFile record(services.store);
        ASSERT_TRUE(record.flagsToRegistry(base + ".ZT", access_bit::kAll));
    }
    auto notice = std::make_unique<ZTRefreshInfo>();
    notice->addByID(0xFFFFFFFF, 0xFFFFFFFE, 0, 0);
    send(form, Message{0x806A, 0, intptr_t(id), Payload(std::move(notice))});
    EXPECT_EQ(log, (std::vector<std::string>{"rec2", "list2", "rec1", "list1", "tree"}));
    // Both databases were checked again: their records let them open for writing now.
    a = form.fileCache().find(one.base.c_str());
    b = form.fileCache().find(two.base.c_str());
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isReadOnly());
    EXPECT_FALSE(b->isReadOnly());
    for (ViewId v : {ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::list2, ViewId::rec2})
        form.plugView(v, nullptr, nullptr);
}

TEST_F(MainJobsTest, TwoClosesForOneDatabaseTakeOneSnapshotAppliedAfterTheLastRelease) {
    searchtest::NamesDatabase names(20), other(3);
    for (bool userMoved : {false, true}) {
        SCOPED_TRACE(userMoved ? "another database chosen meanwhile" : "nothing chosen meanwhile");
        qv::TMainForm form(services.context);
        if (userMoved) show(form, other);
        ZTFile* file = show(form, names);  // the tree puts it first
        form.model().viewState().setRecord(0, kFirstRecord + 3);
        auto* a = new IdleJob;
        auto* b = new IdleJob;
        const qv::JobId ja = form.jobs().add(a), jb = form.jobs().add(b);
        send(form, Message{0x8065, 1, intptr_t(ja), {}});
        send(form, Message{0x8065, 1, intptr_t(jb), {}});

        send(form, fileRequest(0x806B, ja, names.base));
        EXPECT_EQ(form.jobCloseNesting(), 1);
        EXPECT_EQ(form.fileCache().find(names.base.c_str()), nullptr);
        EXPECT_TRUE(denied(form, 0));
        EXPECT_EQ(form.model().viewState().active().setID, 0u);
        EXPECT_EQ(form.model().viewState().active().database, nullptr);
        EXPECT_EQ(form.ztStatusBar()->model().find(ja)->fileName, names.base);
        send(form, fileRequest(0x806B, jb, names.base));
        EXPECT_EQ(form.jobCloseNesting(), 2);

        if (userMoved) {
            ZTFile* chosen = form.fileCache().find(other.base.c_str());
            form.treeView()->model().selectSet(chosen, kPeople, false, true);
            ASSERT_EQ(form.model().viewState().active().database, chosen);
        }
        send(form, fileRequest(0x806C, ja, names.base));
        EXPECT_EQ(form.jobCloseNesting(), 1);
        EXPECT_NE(form.fileCache().find(names.base.c_str()), nullptr);
        EXPECT_FALSE(denied(form, 0));
        if (!userMoved) {
            EXPECT_EQ(form.model().viewState().active().setID, 0u);  // not yet
        }

        send(form, fileRequest(0x806C, jb, names.base));
        EXPECT_EQ(form.jobCloseNesting(), 0);
        const qv::ZTViewSlot& active = form.model().viewState().active();
        if (userMoved) {
            EXPECT_EQ(active.database, form.fileCache().find(other.base.c_str()));
            EXPECT_EQ(active.setID, kPeople);
            EXPECT_EQ(active.recordID, 0u);
        } else {
            file = form.fileCache().find(names.base.c_str());
            EXPECT_EQ(active.database, file);
            EXPECT_EQ(active.setID, kPeople);
            EXPECT_EQ(active.recordID, kFirstRecord + 3);
        }
        send(form, Message{0x8068, 0, intptr_t(ja), {}});
        send(form, Message{0x8068, 0, intptr_t(jb), {}});
    }
}

TEST_F(MainJobsTest, AStartWaitingForTheGoAheadRunsOnceItsDatabaseIsChecked) {
    searchtest::NamesDatabase names(20);
    qv::TMainForm form(services.context);
    ZTFile* file = show(form, names);
    ZTResult people(file, false);
    people.setQuery("", 0, kPeople, searchtest::kName, false, nullptr);
    int counted = 0;
    auto* job = new CountingJob(form.batchOwner(), &counted);
    ASSERT_TRUE(job->start(&people, false, 0, 0, false, false, false, true));
    EXPECT_EQ(job->getPendingKind(), qv::TZTBatch::bScan);
    EXPECT_TRUE(file->isBusy());  // its hooks run on the window, on the window's database
    QV_TRY_COMPARE(counted, 20);
    QV_TRY_COMPARE(form.ztStatusBar()->getProgressBarCount(), 0);
    EXPECT_EQ(form.jobs().size(), 0u);
}

TEST_F(MainJobsTest, ClosingWithJobsAsksStopsThemAndClosesOnceTheirEntriesWent) {
    searchtest::NamesDatabase names(50);
    qv::TMainForm form(services.context);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const qv::JobId first = HeldJob::launch(form.batchOwner(), names.file.get(), "First");
    const qv::JobId second = HeldJob::launch(form.batchOwner(), names.file.get(), "Second");
    QV_TRY_COMPARE(form.ztStatusBar()->getProgressBarCount(), 2);
    auto running = [&](qv::JobId id) {
        auto* job = dynamic_cast<qv::TZTBatch*>(form.jobs().find(id));
        return job && job->abortCounter() == qv::TZTBatch::kUnlimited;
    };

    const std::string text = "A background task is in progress. Do you want to stop it?";
    services.dialogs.expectMessageBox(qv::kBoxResultCancel, 0x31, text, "Waiting");
    form.action(qv::MenuItem::exit)->trigger();  // File > Exit asks as closing does
    EXPECT_TRUE(form.isVisible());
    // The idle timer runs as long as the window lives.
    constexpr int kIdleTimer = 1;
    EXPECT_EQ(services.timers.activeCount(), kIdleTimer);
    EXPECT_TRUE(running(first) && running(second));

    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x31, text, "Waiting");
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(running(first) || running(second));
    EXPECT_EQ(services.timers.activeCount(), kIdleTimer + 1);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Validity"), -2);

    QV_TRY_COMPARE(form.ztStatusBar()->getProgressBarCount(), 0);
    EXPECT_EQ(form.jobs().size(), 0u);  // each deleted itself at its end
    services.timers.advance(199);
    EXPECT_TRUE(form.isVisible());
    services.timers.advance(1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(services.timers.activeCount(), kIdleTimer);
    EXPECT_EQ(readSetting(services.store, qv::kSettingsKey, "Validity"), 1);
    EXPECT_TRUE(services.dialogs.done());
}

TEST_F(MainJobsTest, TheCountOfTheShownSetGoesToTheCountPanelAndAnotherOnesToABox) {
    searchtest::NamesDatabase names(250);
    qv::TMainForm form(services.context);
    form.resize(700, 500);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qv::ZTStatusBar* bar = form.ztStatusBar();
    // The window's list views report their own counts (and estimates): only the count's here.
    form.connectListEvents(0, nullptr);
    form.connectListEvents(1, nullptr);
    show(form, names);
    form.action(qv::MenuItem::MNCountRecords)->trigger();
    const qv::JobId counting = form.feature<qv::CountFeature>()->dialog().lastJob();
    EXPECT_NE(counting, 0u);
    QV_TRY_COMPARE(bar->model().countPanelText(), std::string("Records: 250"));
    QV_TRY_COMPARE(form.jobs().size(), 0u);

    // A double click on the count panel counts; past its 150 pixels it does not.
    bar->model().setCount("");
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(150, bar->height() / 2));
    EXPECT_EQ(form.feature<qv::CountFeature>()->dialog().lastJob(), counting);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(149, bar->height() / 2));
    EXPECT_GT(form.feature<qv::CountFeature>()->dialog().lastJob(), counting);
    QV_TRY_COMPARE(bar->model().countPanelText(), std::string("Records: 250"));

    // The pair shows another set by the time the answer comes: it comes in a box.
    form.action(qv::MenuItem::MNCountRecords)->trigger();
    form.model().viewState().setSet(0, searchtest::kByAmount);
    services.dialogs.expectMessageBox(
        qv::kBoxResultOk, 0x40,
        "The result of the search in the set \"People\" contains 250 records.", "Count result");
    QV_TRY_VERIFY(services.dialogs.done());
    QV_TRY_COMPARE(form.jobs().size(), 0u);
}

TEST_F(MainJobsTest, TheListsSearchesAndCountsReachTheStatusBarAndTheCountReplacesAnEstimate) {
    searchtest::NamesDatabase names(3000);
    qv::TMainForm form(services.context);
    // The window's own list views are connected from the start; the test's list takes one's
    // place before the window's shows anything.
    ASSERT_NE(form.listView(0), nullptr);
    EXPECT_TRUE(form.listView(0)->model().OnRecordCountChange);
    qv::TZTListViewModel list(services.timers);
    form.connectListEvents(0, &list);
    form.connectListEvents(1, nullptr);
    EXPECT_FALSE(form.listView(0)->model().OnRecordCountChange);
    ZTFile* file = show(form, names);
    struct Posted {
        uint32_t message, wParam;
        int32_t lParam;
        uint32_t generation;
    };
    qv::MessageReceiver receiver(services.pump, [&](Message& m) {
        auto* p = m.payload.get<Posted>();
        if (p) list.handleMessage(p->message, p->wParam, p->lParam, p->generation);
        return intptr_t(0);
    });
    list.post = [&](uint32_t msg, uint32_t w, int32_t l, uint32_t generation) {
        services.pump.post(
            receiver.handle(),
            Message{msg, 0, 0, Payload::make<Posted>(Posted{msg, w, l, generation})});
    };
    int ends = 0;
    qv::ZTStatusBarModel& bar = form.ztStatusBar()->model();
    auto queryEnd = list.OnQueryEnd;
    list.OnQueryEnd = [&] {
        queryEnd();
        ++ends;
    };
    list.grid().wmSize(301, 400);
    list.reset(file, kPeople, file->getFieldCache(), nullptr, false, 0, true, false);
    EXPECT_TRUE(bar.isSearching());
    QV_TRY_VERIFY(ends > 0);
    EXPECT_FALSE(bar.isSearching());
    const std::string shown = bar.countPanelText();
    ASSERT_EQ(shown.rfind("Records: ", 0), 0u);
    // A list this long is only estimated: the count replaces it with the exact number.
    EXPECT_NE(shown.find("\u00B1"), std::string::npos) << shown;
    form.feature<qv::CountFeature>()->countRecords();
    QV_TRY_COMPARE(bar.countPanelText(), std::string("Records: 3000"));
    QV_TRY_COMPARE(form.jobs().size(), 0u);

    // A list that leaves the bar while it searches takes its search along, and brings it back.
    list.setSearch(0, "A");
    ASSERT_TRUE(list.isSearching());
    EXPECT_TRUE(bar.isSearching());
    form.connectListEvents(0, nullptr);
    EXPECT_FALSE(bar.isSearching());
    EXPECT_FALSE(list.OnRecordCountChange);
    form.connectListEvents(0, &list);
    EXPECT_TRUE(bar.isSearching());
    list.stopList();
    EXPECT_FALSE(bar.isSearching());
    form.connectListEvents(0, nullptr);
}

}  // namespace
