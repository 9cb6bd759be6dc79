#pragma once
// Real batch jobs for the window's tests: a scan of a generated database whose hooks run on the
// worker and hold the job in its first record until the job is asked to stop, so that a test
// finds it running for as long as it needs. The job deletes itself when it ends.

#include <condition_variable>
#include <mutex>
#include <string>

#include "jobs/zt_batch.h"
#include "ztdb/ztsearch_helpers.h"

class HeldJob : public qv::TZTBatch {
  public:
    HeldJob(const qv::TZTBatchOwner& owner, std::string text)
        : TZTBatch(owner, true, true, 500), text_(std::move(text)) {}
    ~HeldJob() override {
        release();
        stopWorkers();
    }
    void setAbortCounter(uint32_t n) override {
        TZTBatch::setAbortCounter(n);
        release();
    }

    // A job over every record of the database's People set; its id.
    static qv::JobId launch(const qv::TZTBatchOwner& owner, ZTFile* file, const std::string& text) {
        ZTResult people(file, false);
        people.setQuery("", 0, searchtest::kPeople, searchtest::kName, false, nullptr);
        auto* job = new HeldJob(owner, text);
        const qv::JobId id = job->id();
        EXPECT_TRUE(job->start(&people, false, 1, 0, false, false, false, false));
        return id;
    }

  protected:
    void scanTreatmentStart() override { sendMessageString(text_); }
    void scanningTreatment(uint32_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return stop_; });
    }

  private:
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        released_.notify_all();
    }
    std::string text_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stop_ = false;
};
