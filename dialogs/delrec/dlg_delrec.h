#pragma once
// Record deletion, the trash and restore: one job, TZTDelRecBatch, walks the records of a
// result (a set or a search) and moves each one. Removing records from a set moves them to the
// set's trash set (made on first use as "<set> trash"); removing them from a trash set takes
// them out of every set (the next maintenance with "Empty trash" deletes them); restoring takes
// them from a trash set back to the set that owns it (made again as "<trash> restored" when it
// is gone); pasting adds them to a target set.
//
//   mode      effect on each record
//   drNone    stays in its set (pasting copies into the target)
//   drDetach  leaves its set, goes nowhere else (only on a trash set)
//   drTrash   leaves its set for the set's trash, or, on a trash set, for the set owning it
//
// Each record is first attached where it goes (the trash or owner, the target), then detached
// from its source, each written at once: a failure between the two leaves the record in both
// sets, never in none. Without a trash or owner set (it could not be found or made) the pass
// moves nothing. A record deleted since the result was taken gets no membership, and one that
// is not in the set it would leave goes to no trash (a target still takes it). The hooks run
// on the worker, on the worker's own copy of the database, holding its lock across records; after
// 500 ms (2 s for a paste, a target set) it goes to a writer that waits for it, and after four
// seconds it commits anyway: each hold is one commit, and a kill leaves the records of whole
// holds. A pass of fewer than 200 records notes each change; a larger one ends with one
// whole-file notice. A stopped job keeps what it moved, does not delete its source set, and still
// sends its notice. A commit that fails when the lock is given up drops what the pass moved since
// the last good commit and stops the job (see TZTBatch::commitFailed).
//
// TdlgDelRec (the component) shows the small "Delete records" form (all records of the set, or
// the selected ones) or applies at once without it, and makes one job per apply.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"
#include "ztdb/records/ztrecord.h"

namespace qv {

enum eDelRecMode : uint8_t { drNone = 0, drDetach = 1, drTrash = 2 };

namespace delrec_line {
inline constexpr size_t kRemoving = 0;
inline constexpr size_t kPastingCopy = 1;  // drNone
inline constexpr size_t kPasting = 2;
inline constexpr size_t kRestoring = 3;
inline constexpr size_t kTrashName = 4;     // %s: the set's name
inline constexpr size_t kRestoredName = 5;  // %s: the trash set's name
}  // namespace delrec_line

// A made set's name is cut to this many characters, as the tree cuts trash names.
inline constexpr size_t kMaxMadeSetName = 100;
// A pass of at least this many records sends one whole-file notice instead of its items.
inline constexpr uint32_t kDelRecNoticeLimit = 200;
// How long a pass holds the database's lock across records (milliseconds).
inline constexpr uint32_t kDeleteSlice = 500;
inline constexpr uint32_t kPasteSlice = 2000;

// What a deletion job does. mode: where the records go; deleteSet: the set itself goes too;
// sourceSet, targetSet: the sets a paste moves between (0: none); runThread: the hooks run on
// the worker; autoDelete: the job deletes itself when it ends.
struct DelRecJobOptions {
    eDelRecMode mode = drTrash;
    bool deleteSet = false;
    uint32_t sourceSet = 0;
    uint32_t targetSet = 0;
    bool runThread = true;
    bool autoDelete = true;
};

// What the deletion dialog is asked: the job's options, and noDialog (applied at once, without
// the form), selectionOnly (only the marked records) and isTrash (the result is of a trash set).
struct DelRecOptions {
    bool noDialog = false;
    eDelRecMode mode = drTrash;
    bool deleteSet = false;
    uint32_t sourceSet = 0;
    uint32_t targetSet = 0;
    bool selectionOnly = false;
    bool isTrash = false;
};

class TZTDelRecBatch : public TZTBatch {
  public:
    // The steps a pass takes, for tests that fail one of them.
    enum class Step { trashSet, attach, detach };

    TZTDelRecBatch(const TZTBatchOwner& owner, std::string message, std::string trashName,
                   std::string restoredName, const DelRecJobOptions& options);
    TZTDelRecBatch(const TZTBatchOwner& owner, std::string message, std::string trashName,
                   std::string restoredName, eDelRecMode mode, bool deleteSet, uint32_t sourceSet,
                   uint32_t targetSet, bool pFctsRunThread, bool autoDelete)
        : TZTDelRecBatch(
              owner, std::move(message), std::move(trashName), std::move(restoredName),
              DelRecJobOptions{mode, deleteSet, sourceSet, targetSet, pFctsRunThread, autoDelete}) {
    }
    ~TZTDelRecBatch() override;

    uint32_t sourceSet() const { return sourceSet_; }
    uint32_t trashSet() const { return trashSet_; }
    // Runs the end work alone (a set without fields: nothing can be walked).
    void endOnly(ZTResult* result);

  protected:
    void aboutTreatment(ZTResult* result) override;
    void scanTreatmentStart() override;
    void browseTreatmentStart() override;
    void browsingTreatment(uint32_t recordID) override;
    void browsedTreatment() override;
    void endTreatment() override;
    // Before each step; false makes the step fail as a failed write does (nothing changes).
    virtual bool stepping(Step) { return true; }

  private:
    // The database the hooks write: the worker's copy.
    ZTFile* file() const;
    std::string madeSetName(const std::string& format, const char* setName) const;
    void joinTarget(ZTFile* f, uint32_t recordID);

    std::string message_, trashName_, restoredName_;
    eDelRecMode mode_;
    bool deleteSet_;
    uint32_t sourceSet_;
    uint32_t targetSet_;
    uint32_t trashSet_ = 0;
    bool autoDelete_;
    bool writable_ = false;         // the pass's database may be written
    ZTFile* resultFile_ = nullptr;  // the result's (the window's), when no worker has a copy
    std::unique_ptr<ZTRecord> record_;
    std::unique_ptr<ZTRefreshInfo> notice_;
    bool toldWhole_ = false;  // the pass's notice was of the whole database
    // The target's first field as read during the lock's hold after firstHold_ commits.
    uint32_t firstField_ = 0;
    uint32_t firstHold_ = 0;
    bool firstKnown_ = false;
    // The walk names each record once, and the target had no rows when the walk first held the
    // lock, nobody else writing since: a record joining it has none of its rows yet.
    bool distinctIDs_ = false;
    bool targetBare_ = false;
};

class TdlgDelRec;

class TfrmDlgDelRecModel : public TDlgFormModel {
  public:
    TfrmDlgDelRecModel(TdlgDelRec& owner, DialogService& dialogs, const std::string& folder = {});

    // Keeps the arguments, then shows the form (or, with noDialog, applies at once); the modal
    // result (OK after an apply without the form).
    int execute(ZTResult* result, const DelRecOptions& options, DialogForms* forms);
    int execute(ZTResult* result, bool noDialog, eDelRecMode mode, bool deleteSet,
                uint32_t sourceSet, uint32_t targetSet, bool selectionOnly, bool isTrash,
                DialogForms* forms) {
        return execute(
            result,
            DelRecOptions{noDialog, mode, deleteSet, sourceSet, targetSet, selectionOnly, isTrash},
            forms);
    }
    void reset(ZTResult* result, uint32_t sourceSet);
    // Makes and starts the job over the kept result, then forgets it; false when no job ran.
    bool callApply(bool selectionOnly);
    // The buttons.
    void btnOKClick();
    void btnCancelClick() { close(kModalCancel); }

    // rbSelectedRec: enabled when the result has marks; chosen or not (rbAllRec).
    bool selectedEnabled() const { return selectedEnabled_; }
    bool selectedOnly() const { return selectedOnly_; }
    void setSelectedOnly(bool selected);
    bool hasResult() const { return result_ != nullptr; }
    // The job made by the last apply (it may have ended since).
    JobId lastJob() const { return lastJob_; }

  private:
    TdlgDelRec& owner_;
    std::unique_ptr<ZTResult> result_;
    ZTFile* file_ = nullptr;
    uint32_t sourceSet_ = 0;
    uint32_t targetSet_ = 0;
    eDelRecMode mode_ = drTrash;
    bool deleteSet_ = false;
    bool isTrash_ = false;
    bool selectedEnabled_ = false;
    bool selectedOnly_ = false;
    JobId lastJob_ = 0;
};

class TdlgDelRec {
  public:
    TdlgDelRec(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder = {});
    ~TdlgDelRec();
    TdlgDelRec(const TdlgDelRec&) = delete;
    TdlgDelRec& operator=(const TdlgDelRec&) = delete;

    void setForms(DialogForms* forms) { forms_ = forms; }
    int execute(ZTResult* result, const DelRecOptions& options);
    int execute(ZTResult* result, bool noDialog, eDelRecMode mode, bool deleteSet,
                uint32_t sourceSet, uint32_t targetSet, bool selectionOnly, bool isTrash) {
        return execute(result, DelRecOptions{noDialog, mode, deleteSet, sourceSet, targetSet,
                                             selectionOnly, isTrash});
    }
    // The form, made on first use and kept.
    TfrmDlgDelRecModel& form();
    const TZTBatchOwner& batchOwner() const { return owner_; }

    // Makes the job of an apply (a test puts one of its own in place; null: the usual one).
    std::function<TZTDelRecBatch*(const TZTBatchOwner&, std::string message, std::string trashName,
                                  std::string restoredName, eDelRecMode, bool deleteSet,
                                  uint32_t sourceSet, uint32_t targetSet)>
        makeJob;

  private:
    TZTBatchOwner owner_;
    DialogService& dialogs_;
    std::string folder_;
    DialogForms* forms_ = nullptr;
    std::unique_ptr<TfrmDlgDelRecModel> form_;
};

}  // namespace qv
