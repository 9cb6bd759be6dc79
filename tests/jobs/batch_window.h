#pragma once
// The main window as the batch jobs see it (the headless pump, fake timers, the job directory),
// and a database of people to run them on: shared by the job framework's tests and those of the
// jobs built on it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jobs/zt_batch.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "ztdb/ztsearch_helpers.h"

namespace batchtest {

using qv::Message;
using qv::TZTBatch;

// The main window as the jobs see it: what they post, in order, and their hooks run.
struct Window {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    struct Seen {
        qv::MessageId id;
        qv::JobId job;
        uintptr_t wParam;
        std::string text;
    };
    std::vector<Seen> seen;
    bool confirmOnRequest = true;
    std::function<void(const Message&)> onHandled;  // after a job's own message ran
    qv::MessageReceiver receiver{pump, [this](Message& m) { return handle(m); }};

    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }

    intptr_t handle(Message& m) {
        if (jobs.deliver(m)) {
            if (onHandled) onHandled(m);
            return 0;
        }
        Seen s{m.id, qv::JobDirectory::jobOf(m), m.wParam, ""};
        if (auto* text = m.payload.get<std::string>()) s.text = *text;
        seen.push_back(s);
        if (m.id == qv::kMsgJobConfirmStart && confirmOnRequest)
            if (auto* job = dynamic_cast<TZTBatch*>(jobs.find(s.job))) job->confirmStart();
        return 0;
    }
    bool finished(qv::JobId job) const {
        for (const Seen& s : seen)
            if (s.id == qv::kMsgJobFinished && s.job == job) return true;
        return false;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            if (s.id == qv::kMsgJobText) out.push_back(s.text);
        return out;
    }
    int count(qv::MessageId id) const {
        int n = 0;
        for (const Seen& s : seen) n += s.id == id;
        return n;
    }
    std::vector<int> percents() const {
        std::vector<int> out;
        for (const Seen& s : seen)
            if (s.id == qv::kMsgJobPercent) out.push_back(int(s.wParam));
        return out;
    }
};

struct People {
    searchtest::NamesDatabase db;
    ZTResult result;
    explicit People(uint32_t n) : db(n), result(db.file.get(), false) {
        result.setQuery("", 0, searchtest::kPeople, searchtest::kName, false, nullptr);
    }
};

}  // namespace batchtest
