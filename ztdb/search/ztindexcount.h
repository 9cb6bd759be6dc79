#pragma once
// ZTIndexCount: the rows of a result counted from the value index (ZTSearch::countFromIndex) as
// a job: the result's query is started on the job's own database, the count reports its
// progress (kZTCodeProgress, percent) and ends as every job does. A result the index cannot
// count, or an index that cannot be read, is counted by a scan of its rows instead, so the
// answer is always the scan's.
#include <atomic>
#include <cstdint>

#include "ztdb/jobs/ztthread.h"
#include "ztdb/search/ztresult.h"

class ZTIndexCount : public ZTThread {
  public:
    ZTIndexCount(ZTFile* file, bool threaded);
    ~ZTIndexCount() override;

    // Whether the result's rows can be counted from the index (asked on the caller's file).
    static bool applies(ZTResult* result);

    // The query to count (copied); before start.
    void setResult(const ZTResult& result);
    void run() override;

    // The rows counted (those counted until a stop, when stopped).
    uint32_t getCount() const { return count_.load(); }
    // The count was read from the index (not by a scan).
    bool fromIndex() const { return fromIndex_.load(); }

  private:
    // Reports a percent when it grew; false when asked to stop.
    bool report(int percent);

    ZTResult result_;
    std::atomic<uint32_t> count_{0};
    std::atomic<bool> fromIndex_{false};
    int reported_ = -1;
};
