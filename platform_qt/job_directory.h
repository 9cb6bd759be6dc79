#pragma once
// The running batch jobs of a window, by id. A job is named in its messages by a 64-bit id that
// is never reused, never by its address: a message that arrives after its job was deleted (a
// percent queued by a timer, a hook handed over just before a stop) finds no job and is dropped,
// its payload freed, instead of reaching freed memory or a new job made at the same address.
//
// The directory and its jobs live on the user-interface thread: jobs are added and removed
// there, and only that thread looks them up. The layers below the jobs (the status bar, the main
// window) reach a job only through this directory.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform_qt/message.h"

namespace qv {

using JobId = uint64_t;  // 0 is no job

// What the windows may ask of a running job.
class JobEndpoint {
  public:
    virtual ~JobEndpoint() = default;
    // The job takes n more reports of its worker; 0 stops it at its next report.
    virtual void setAbortCounter(uint32_t n) = 0;
    // One of the job's own messages (0x806D to 0x8077 but 0x8074), on the user-interface thread.
    virtual void handleJobMessage(Message& message) = 0;
    // The owner's go-ahead for a start that asked for one (0x807B); it may end the job.
    virtual void confirmStart() {}
};

// The record of 0x806B (close the database for the job) and 0x806C (release it).
struct JobFileRequest {
    std::string path;
    uint8_t flag = 0;
};

class JobDirectory {
  public:
    JobDirectory() = default;
    JobDirectory(const JobDirectory&) = delete;
    JobDirectory& operator=(const JobDirectory&) = delete;
    // Jobs still registered are deleted: none may outlive the directory it unregisters from.
    ~JobDirectory();

    // A new id for the job, never given before in this process.
    JobId add(JobEndpoint* job);
    void remove(JobId id);
    // Null for an ended or unknown job.
    JobEndpoint* find(JobId id) const;
    size_t size() const { return jobs_.size(); }
    std::vector<JobId> ids() const;

    // False when the job is gone.
    bool setAbortCounter(JobId id, uint32_t n);

    // The job a batch message names: lParam for 0x8065 to 0x806C and 0x807B, wParam for 0x806D
    // to 0x8077; 0 for any other message.
    static JobId jobOf(const Message& message);
    // Runs a message of 0x806D to 0x8077 on its job: a hook, the end of a pass, or (0x8074) the
    // job's deletion. True when the message was one of those (handled or, for a gone job,
    // dropped); its payload is freed with the message either way.
    bool deliver(Message& message);

  private:
    std::map<JobId, JobEndpoint*> jobs_;
};

}  // namespace qv
