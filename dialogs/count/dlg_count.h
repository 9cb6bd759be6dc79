#pragma once
// Counting the records of a result without blocking the window. TdlgCount answers at once for
// an explicit list of identifiers; a result whose rows the value index can count (a whole set,
// a condition on the sort field) is counted from the index by a ZTIndexCount worker; any other
// is scanned, the hooks on the worker only adding one and remembering the file. Either way the
// job reports its progress, and the answer reaches OnEndCount on the user-interface thread when
// the job ends, with the number counted until a stop if it was stopped. The count covers every
// row the result lists: a record listed twice counts twice.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/zt_batch.h"
#include "ztdb/search/ztindexcount.h"

namespace qv {

class TdlgCount;

class TZTCountBatch : public TZTBatch {
  public:
    TZTCountBatch(const TZTBatchOwner& owner, TdlgCount* counter, uint32_t setID);
    ~TZTCountBatch() override;

    uint32_t getCount() const { return count_; }
    // The component goes first: the answer is then dropped.
    void forgetCounter() { counter_ = nullptr; }

  protected:
    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void scanningTreatment(uint32_t recordID) override;
    void scannedTreatment() override;
    void endTreatment() override;
    void threadFinished() override;

  private:
    friend class TdlgCount;
    void noteFile(ZTFile* file);

    uint32_t count_ = 0;
    ZTIndexCount* indexCount_ = nullptr;  // the job's worker when counting from the index
    ZTFile* scanFile_ = nullptr;
    uint32_t setID_ = 0;
    TdlgCount* counter_ = nullptr;
    // Read on the worker from its own copy of the database, reported on the window's thread.
    std::string fileName_;
    std::string setName_;
};

class TdlgCount {
  public:
    explicit TdlgCount(const TZTBatchOwner& owner) : owner_(owner) {}
    ~TdlgCount();
    TdlgCount(const TdlgCount&) = delete;
    TdlgCount& operator=(const TdlgCount&) = delete;

    // Counts the records of the result (all of them: the marks become the all-marked state);
    // the job's status entry shows message with its step.
    void count(ZTResult* result, const std::string& message);

    // (count, the database's file name, the set's name or an empty one).
    std::function<void(uint32_t, const std::string&, const std::string&)> OnEndCount;

    // The job started last (0 none); it may have ended.
    JobId lastJob() const { return lastJob_; }

  private:
    friend class TZTCountBatch;
    void jobEnded(JobId id);

    TZTBatchOwner owner_;
    JobId lastJob_ = 0;
    std::vector<JobId> running_;
};

}  // namespace qv
