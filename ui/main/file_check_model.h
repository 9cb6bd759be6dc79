#pragma once
// How the main window obtains every database it, a view or a dialog touches: ZTFileChecker takes
// it from the open-file registry or opens it, brings it to the open mode the caller asks for,
// applies its record (zt_reg_file.h), finds a missing index, an old format or a database not
// closed correctly, offers maintenance, marks the tree entry, and marks a freshly opened
// database until it has stayed open for 10 seconds (TZTBrokenTimer). Qt-free: the window gives
// it the tree's marks and the message it posts as callbacks.
//
// Beside it, extensionOf and openKindOf decide what the open routine does with a file name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/timer.h"
#include "platform_qt/dialogs.h"
#include "settings/zt_reg_file.h"
#include "ztdb/records/ztcache.h"

namespace qv {

// The lines of the main window's hidden list that the checks and the open routine show.
namespace main_line {
inline constexpr size_t kUnknownFormat = 0;
inline constexpr size_t kWarning = 1;
inline constexpr size_t kUnableToOpen = 3;  // %s: the name as given
inline constexpr size_t kInUse = 4;
inline constexpr size_t kMakeIndex = 12;      // %s: the database's file name
inline constexpr size_t kOldVersion = 16;     // %s: the database's file name
inline constexpr size_t kReadOnlyMaint = 17;  // %s: the full path
inline constexpr size_t kNotClosed = 20;      // %s: the database's file name
inline constexpr size_t kOpenFilter = 24;
}  // namespace main_line

// The mode word that keeps a registered database's mode.
inline constexpr uint32_t kKeepMode = 0xFFFFFFFF;
// Databases of an older dictionary than this need maintenance.
inline constexpr int32_t kCurrentDictionaryVersion = 600;

// The open-mode bits as the checks read them, in one place.
struct OpenModeBits {
    // The bits a caller asks for (tables, indexes, exclusive, read-only): modes are compared
    // on these, so the engine's state bits never make two equal requests differ.
    static constexpr uint32_t kRequest = kOpenTables | kOpenUsable | kOpenExclusive | kOpenReadOnly;
    // An index file missing or unusable.
    static constexpr uint32_t kIndexMissing = kOpenNoIndexFile | kOpenIndexFailed;
    static uint32_t request(uint32_t mode) { return mode & kRequest; }
    static bool asksTables(uint32_t mode) { return (mode & (kOpenTables | kOpenUsable)) != 0; }
    static bool indexMissing(uint32_t mode) { return (mode & kIndexMissing) != 0; }
    static bool heldElsewhere(uint32_t mode) { return (mode & kOpenInUse) != 0; }
};

class TZTBrokenTimer {
  public:
    // Clears the marks of the path's record when deleted.
    TZTBrokenTimer(TimerService& timers, std::string path, TZTRegFile* regFile,
                   std::function<void()> onTick);
    ~TZTBrokenTimer();
    TZTBrokenTimer(const TZTBrokenTimer&) = delete;
    TZTBrokenTimer& operator=(const TZTBrokenTimer&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    TZTRegFile* regFile_;
    Timer timer_;
};

// How a check may talk to the user. noLockCheck: a database held elsewhere is not asked
// about; noQuestion: no offer of maintenance; noBusyMessage: no box when a job of ours holds it;
// quiet: no box at all (a snapshot or the idle work asking).
struct CheckFileOptions {
    bool noLockCheck = false;
    bool noQuestion = false;
    bool noBusyMessage = false;
    bool quiet = false;
};

class ZTFileChecker {
  public:
    ZTFileChecker(ZTFileCache& cache, RegistryStore& store, DialogService& dialogs,
                  TimerService& timers, std::function<std::string(size_t)> line);
    ~ZTFileChecker();
    ZTFileChecker(const ZTFileChecker&) = delete;
    ZTFileChecker& operator=(const ZTFileChecker&) = delete;

    // The tree's marks and grey state, and the maintenance request (posted, the database named
    // by its path); a missing handler does nothing.
    std::function<void(const std::string& name, bool denied)> setAccessDenied;
    std::function<void(const std::string& name, bool broken)> setBroken;
    std::function<void()> updateGrey;
    std::function<void(const std::string& path, bool repair)> postMaintenance;
    // Maintenance itself, once the request is answered.
    std::function<void(const std::string& path, bool repair)> startMaintenance;

    // The database of `name`, registered (one use added only when this registers it) and in the
    // wanted mode as far as its record and state allow; null only when the name names no
    // database. The caller tests its mode.
    ZTFile* checkFile(const std::string& name, uint32_t mode, const CheckFileOptions& options);
    ZTFile* checkFile(const std::string& name, uint32_t mode, bool noLockCheck = false,
                      bool noQuestion = false, bool noBusyMessage = false, bool quiet = false) {
        return checkFile(name, mode,
                         CheckFileOptions{noLockCheck, noQuestion, noBusyMessage, quiet});
    }
    // The record's access bits to the file; a read-only database gets none.
    void updateAccess(ZTFile* file);
    // The maintenance request: the database of the path, when still registered.
    void maintenanceRequest(const std::string& path, bool repair);
    // Work on a registered database (a read, a write) found it damaged since the last call:
    // its tree entry shows it broken, as an open that found the damage does, and a writable
    // one is offered the maintenance, once for each time the engine reports it. The
    // databases so found.
    std::vector<ZTFile*> noticeDamage();

    // The broken-file timers of a path go (their marks are cleared).
    void deleteTimers(const std::string& path);
    size_t timerCount() const { return timers_.size(); }
    bool hasTimer(const std::string& path) const;

    TZTRegFile& regFile() { return regFile_; }

  private:
    void startBrokenTimer(ZTFile* file);
    void box(const std::string& text, unsigned flags);
    std::string formatLine(size_t index, const std::string& argument) const;

    ZTFileCache& cache_;
    DialogService& dialogs_;
    TimerService& timerService_;
    std::function<std::string(size_t)> line_;
    TZTRegFile regFile_;
    std::vector<std::unique_ptr<TZTBrokenTimer>> timers_;
};

// The extension of a file name: the text after the first '.' that follows the last '/' and the
// name's first character ("x.old.zt" gives "old.zt", ".hidden.ZT" gives "ZT"); empty without one.
std::string extensionOf(const std::string& name);

enum class OpenKind { database, import, restore, unknown };
// What the open routine does with a name, by its extension in any letter case.
OpenKind openKindOf(const std::string& name);

}  // namespace qv
