/*
 * Runs the idle counter on each tick of the idle timer and starts the backup and refresh passes
 * through the window's callbacks. A tick calls isSuspended, noticeDamage and jobEntries only when
 * they are set, and each pass returns at once when a callback it needs is unset. userActivity can
 * reset the counter between any two ticks.
 */
#include "ui/main/idle_work_model.h"

#include <set>

#include "settings/zt_reg_file.h"

namespace qv {

IdleWorkModel::IdleWorkModel(TimerService& timers)
    : tmIdleWait_(timers, timer_ms::kIdle, [this] { tmIdleWaitTimer(); }) {}

bool IdleWorkModel::qualifies(ZTFile* file, bool forBackup) {
    if (file == nullptr || !file->isOpen() || !file->isUsable()) return false;
    if ((file->getOpenMode() & (kOpenTables | kOpenUsable)) != (kOpenTables | kOpenUsable))
        return false;
    if (file->hasOptions() && (file->getOptions() & option_bit::kBroken) != 0) return false;
    if (file->isBusy()) return false;
    return !forBackup || !file->isReadOnly();
}

void IdleWorkModel::tmIdleWaitTimer() {
    if (isSuspended && isSuspended()) return;
    if (noticeDamage) noticeDamage();
    // An odd count is first rounded up, so the counter is even after each tick: 5 becomes 6, then
    // 8.
    if (counter_ & 1) ++counter_;
    counter_ += 2;
    // The test is for equality, so the backup pass runs once per idle spell until userActivity
    // resets the counter.
    if (counter_ == kBackupAt && !jobShown()) backupPass();
    if (counter_ % kRefreshEvery == 0 && !jobShown()) refreshPass();
}

void IdleWorkModel::backupPass() {
    if (!nextFile) return;
    ZTFile* first = nextFile(activeFile ? activeFile() : nullptr);
    // Round the tree once: a database seen again ends the pass.
    std::set<ZTFile*> seen;
    // The walk ends on null, or when insert reports a database already seen.
    for (ZTFile* file = first; file != nullptr && seen.insert(file).second;) {
        ZTFile* checked = checkFile ? checkFile(file) : file;
        if (qualifies(checked, true) && !jobShown() && autoBackup && autoBackup(checked)) return;
        // The walk goes on from the rechecked database when it still opens, and otherwise from the
        // old one.
        file = nextFile(checked != nullptr ? checked : file);
    }
}

void IdleWorkModel::refreshPass() {
    if (!openFiles || !beginRefresh || !endRefresh) return;
    ZTRefreshInfo* info = beginRefresh();
    for (ZTFile* file : openFiles())
        if (info != nullptr && qualifies(file, false) && !jobShown())
            (void)info->addByID(file->getFileID(), 0, 0, 0);
    endRefresh();
}

}  // namespace qv
