#pragma once
// The status bar's job entries, without Qt: one entry per running job, keyed by the job, in the
// order the jobs started. The main window adds an entry when a job reports its start (message
// 0x8065) and removes it at the job's end (0x8068); closing the window asks every entry's job
// to stop. The job itself (the batch framework's) draws its entry and answers setAbortCounter.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

// A running job as its status-bar entry knows it. Messages carry it as a ZTStatusJob*.
class ZTStatusJob {
  public:
    virtual ~ZTStatusJob() = default;
    // The job stops once its counter reaches 0 from 1: the cancel button and closing the
    // window set it to 1.
    virtual void setAbortCounter(int32_t counter) = 0;
};

struct ZTProgressBar {
    ZTStatusJob* job = nullptr;
    int messageID = 0;  // the line of the job's texts that the entry shows
    int passCount = 0;
    int pass = 0;
    int percent = 0;
};

class ZTStatusBarEntries {
  public:
    // A new entry for the job; false (and nothing added) when the job has one or is null.
    bool add(ZTStatusJob* job, int messageID, int passCount);
    // Removes the job's entry and then raises OnRemove; false when it has none.
    bool remove(ZTStatusJob* job, int endCode);
    int getProgressBarCount() const { return int(entries_.size()); }
    // Null past the end.
    ZTProgressBar* getProgressBar(int index);
    // The job's entry, or null.
    ZTProgressBar* find(ZTStatusJob* job);

    // (job, end code), after its entry went.
    std::function<void(ZTStatusJob*, int)> OnRemove;

  private:
    std::vector<std::unique_ptr<ZTProgressBar>> entries_;
};

}  // namespace qv
