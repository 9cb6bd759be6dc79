/*
 * Keeps a window's jobs in an id-keyed map and routes batch messages to them. jobOf reads the id
 * from lParam or wParam by message number; deliver looks the job up and either runs the message on
 * it or, for 0x8074, unregisters and deletes it.
 */
#include "platform_qt/job_directory.h"

#include <atomic>

namespace qv {

namespace {
// Shared by every directory and starting at 1, so 0 never names a job and no id repeats in the
// process.
std::atomic<JobId> nextJobId{1};
}  // namespace

JobDirectory::~JobDirectory() {
    // A job's destructor removes it, so take them one at a time.
    while (!jobs_.empty()) {
        JobEndpoint* job = jobs_.begin()->second;
        // Erased before the delete, so the job's own removal finds nothing and the loop never
        // holds a dangling iterator.
        jobs_.erase(jobs_.begin());
        delete job;
    }
}

JobId JobDirectory::add(JobEndpoint* job) {
    const JobId id = nextJobId.fetch_add(1);
    jobs_[id] = job;
    return id;
}

void JobDirectory::remove(JobId id) {
    jobs_.erase(id);
}

JobEndpoint* JobDirectory::find(JobId id) const {
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

std::vector<JobId> JobDirectory::ids() const {
    std::vector<JobId> out;
    for (const auto& [id, job] : jobs_) out.push_back(id);
    return out;
}

bool JobDirectory::setAbortCounter(JobId id, uint32_t n) {
    JobEndpoint* job = find(id);
    if (job) job->setAbortCounter(n);
    return job != nullptr;
}

JobId JobDirectory::jobOf(const Message& message) {
    if ((message.id >= kMsgJobAdd && message.id <= kMsgJobReleaseFile) ||
        message.id == kMsgJobConfirmStart)
        return JobId(uint64_t(message.lParam));
    // For example, 0x806E with wParam 5 names job 5.
    if (message.id >= kMsgJobScanning && message.id <= kMsgJobThreadStart)
        return JobId(message.wParam);
    return 0;
}

bool JobDirectory::deliver(Message& message) {
    if (message.id < kMsgJobScanning || message.id > kMsgJobThreadStart) return false;
    JobEndpoint* job = find(jobOf(message));
    if (!job) return true;  // ended meanwhile: dropped
    if (message.id == kMsgJobDelete) {
        remove(jobOf(message));  // first: not every job removes itself
        delete job;
    } else
        job->handleJobMessage(message);
    return true;
}

}  // namespace qv
