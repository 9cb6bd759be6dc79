#pragma once
// Test helpers for backups: a job run to its end through the batch job's callback (which may
// answer stop at a given report), archives made by hand or by the Info-ZIP tools, and the
// state of a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backup/ztbackup.h"
#include "support/zip_archives.h"
#include "xbase/temp_dir.h"
#include "ztdb/ztfile_helpers.h"

// Plays the batch job: records the percents, answers stop at report `stopAt` (0 never), and
// lets the test wait for the end notice.
class JobRunner {
  public:
    size_t stopAt = 0;
    std::vector<int32_t> percents;

    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t b, void* context) {
        auto* self = static_cast<JobRunner*>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        if (code == kZTCodeProgress) {
            self->percents.push_back(int32_t(b));
            if (self->percents.size() == self->stopAt) return kZTAnswerStop;
        }
        if (code == kZTCodeJobFinished) {
            self->ended_ = true;
            self->changed_.notify_all();
        }
        return 0;
    }

    BackupOutcome run(ZTBackup& job) {
        ended_ = false;
        if (!job.start(&callback, this)) return BackupOutcome::notRun;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return ended_; });
        }
        job.waitForEnd();
        return job.outcome();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

inline std::unique_ptr<ZTBackup> runBackup(const std::string& database, const std::string& archive,
                                           bool includeIndexes, size_t stopAt = 0) {
    auto job = std::make_unique<ZTBackup>(false, database.c_str(), archive.c_str(), includeIndexes);
    JobRunner runner;
    runner.stopAt = stopAt;
    runner.run(*job);
    return job;
}

inline std::unique_ptr<ZTBackup> runRestore(const std::string& target, const std::string& archive,
                                            size_t stopAt = 0) {
    auto job = std::make_unique<ZTBackup>(true, target.c_str(), archive.c_str(), false);
    JobRunner runner;
    runner.stopAt = stopAt;
    runner.run(*job);
    return job;
}

// The names an archive holds, in order, as unzip lists them.
inline std::string archiveNames(const std::string& archive) {
    const auto [out, code] = runCommand("unzip -Z1 '" + archive + "'");
    return code == 0 ? out : "<unzip failed: " + out + ">";
}

inline std::vector<std::string> sortedNames(const TempDir& dir) {
    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    return names;
}
