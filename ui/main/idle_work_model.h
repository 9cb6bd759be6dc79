#pragma once
// The main window's care while the user is away: one idle counter, which the idle timer
// (tmIdleWait, every 2 s) raises by 2 and any key, button, wheel or pointer move of the user
// sets back to 0. At 240 (the 120th tick after the last input) each qualifying open database is
// offered, in tree order from the one after the active pair's, to the automatic backup until
// one starts; at every non-zero multiple of 600 every qualifying database of the open-file
// registry gets a whole-database refresh notice (file ID, 0, 0, 0), so that what other
// programs changed shows. The counter stands still while a dialog that suspends the idle work
// shows, and neither pass runs while a job entry shows.
//
// Qualifying: usable, open with tables and indexes, marked neither as not yet confirmed nor as
// not closed, and no job of ours working on it; the backup also wants it writable.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/timer.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

class IdleWorkModel {
  public:
    static constexpr int32_t kBackupAt = 240;
    static constexpr int32_t kRefreshEvery = 600;

    explicit IdleWorkModel(TimerService& timers);
    IdleWorkModel(const IdleWorkModel&) = delete;
    IdleWorkModel& operator=(const IdleWorkModel&) = delete;

    // The window's side. isSuspended: a dialog that suspends the idle work shows. jobEntries:
    // the status bar's job entries. activeFile: the active pair's database. nextFile: the open
    // database after the given one in tree order, going round (the first for null; null when
    // none is open). checkFile: the database checked again (null when it no longer opens).
    // autoBackup: true when a backup started. openFiles: the open-file registry. beginRefresh
    // and endRefresh: the window's refresh batch. noticeDamage: at every tick, the databases
    // that work found damaged since the last one are shown so (a read may find it anywhere,
    // and only here does no dialog stand in the way of the offer of maintenance).
    std::function<bool()> isSuspended;
    std::function<int()> jobEntries;
    std::function<ZTFile*()> activeFile;
    std::function<ZTFile*(ZTFile*)> nextFile;
    std::function<ZTFile*(ZTFile*)> checkFile;
    std::function<bool(ZTFile*)> autoBackup;
    std::function<std::vector<ZTFile*>()> openFiles;
    std::function<ZTRefreshInfo*()> beginRefresh;
    std::function<void()> endRefresh;
    std::function<void()> noticeDamage;

    // tmIdleWait runs from start on.
    void start() { tmIdleWait_.start(); }
    void stop() { tmIdleWait_.stop(); }
    bool isActive() const { return tmIdleWait_.isActive(); }
    // The user did something.
    void userActivity() { counter_ = 0; }
    // tmIdleWait's tick.
    void tmIdleWaitTimer();
    int32_t counter() const { return counter_; }

    static bool qualifies(ZTFile* file, bool forBackup);

  private:
    bool jobShown() const { return jobEntries && jobEntries() > 0; }
    void backupPass();
    void refreshPass();

    int32_t counter_ = 0;
    Timer tmIdleWait_;
};

}  // namespace qv
