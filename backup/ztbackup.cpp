// The worker of backups and restores (see ztbackup.h).
#include "backup/ztbackup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "backup/backup_lines.h"
#include "platform/atomic_file.h"
#include "platform/message_format.h"
#include "platform/share_mode.h"
#include "ztdb/file/ztfilelist.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The extension a file of the database at base has on disk, or `extension` when it has none.
std::string extensionOnDisk(const std::string& base, const char* extension) {
    const std::string path = ZTFile::findTablePath(base, extension);
    return exists(path) ? path.substr(base.size() + 1) : std::string(extension);
}

// A stored name without a folder whose extension (all after its first '.') is `extension`.
bool isFlatEntryOf(const std::string& stored, const char* extension) {
    if (stored.find_first_of("/\\") != std::string::npos) return false;
    const size_t dot = stored.find('.');
    return dot != std::string::npos && strcasecmp(stored.c_str() + dot + 1, extension) == 0;
}

// Holds every file of a database that exists with an exclusive share: nobody (this process's
// other handles included) opens it while held, and it is not held when somebody has it open.
class DatabaseHold {
  public:
    DatabaseHold() = default;
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;
    ~DatabaseHold() {
        for (const Held& h : held_) release(h.fd);
    }

    // done when held, inUse when somebody has a file open, failed (with the reason) otherwise.
    BackupOutcome take(const std::string& base, std::string* reason) {
        for (const ZTDatabaseFile& f : kDatabaseFiles) {
            if (f.transient) continue;
            const std::string path = ZTFile::findTablePath(base, f.extension);
            if (!exists(path)) continue;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *reason = qv::systemError(path);
                return BackupOutcome::failed;
            }
            const qv::ShareResult taken = qv::shareAcquire(fd, false, qv::ShareMode::exclusive);
            if (taken != qv::ShareResult::ok) {
                ::close(fd);
                if (taken == qv::ShareResult::conflict) return BackupOutcome::inUse;
                *reason = qv::systemError(path);
                return BackupOutcome::failed;
            }
            held_.push_back({f.role, fd});
        }
        return BackupOutcome::done;
    }

    // ZTFile::replace holds the first table itself (the row table, else the dictionary) while
    // the files move: that one is let go just before, the others stay held.
    void yieldToReplace() {
        for (size_t i = 0; i < held_.size(); ++i)
            if (held_[i].role == ZTFileRole::rowTable || held_[i].role == ZTFileRole::dictionary) {
                release(held_[i].fd);
                held_.erase(held_.begin() + long(i));
                return;
            }
    }

  private:
    struct Held {
        ZTFileRole role;
        int fd;
    };
    static void release(int fd) {
        qv::shareRelease(fd);
        ::close(fd);
    }
    std::vector<Held> held_;
};

// A database name beside the target that nobody uses, claimed by creating its row table
// (in the letter case given): ".<title>-restore-<random>".
std::string claimTemporaryBase(const std::string& target, const std::string& rowExtension,
                               std::string* reason) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1), title = target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string base = folder + "." + title + "-restore-" + suffix;
        const std::string row = base + "." + rowExtension;
        const int fd = ::open(row.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return base;
        }
        if (errno != EEXIST) {
            *reason = qv::systemError(row);
            return "";
        }
    }
    *reason = "no free temporary name in " + folder;
    return "";
}

// The mode a new file gets: what the process's umask leaves of 0666. Read, not set and put
// back: other threads may create files meanwhile.
mode_t freshFileMode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// The restored files take the mode of the files they replace (a replaced file missing: the row
// table's; no database there yet: a fresh file's), not the private mode the temporary name was
// claimed with. False with the reason when one cannot be set.
bool keepModes(const std::string& temporary, const std::string& target, std::string* reason) {
    struct stat table {};
    const bool hasTable = ::stat(ZTFile::findTablePath(target, "ZT").c_str(), &table) == 0;
    const mode_t fallback = hasTable ? table.st_mode & 07777 : freshFileMode();
    for (const char* extension : {"ZT", "ZT2", "IX", "IX2"}) {
        const std::string made = ZTFile::findTablePath(temporary, extension);
        struct stat replaced {};
        const mode_t mode = ::stat(ZTFile::findTablePath(target, extension).c_str(), &replaced) == 0
                                ? replaced.st_mode & 07777
                                : fallback;
        if (::chmod(made.c_str(), mode) != 0) {
            *reason = qv::systemError(made);
            return false;
        }
    }
    return true;
}

void removeDatabaseFiles(const std::string& base) {
    for (const ZTDatabaseFile& f : kDatabaseFiles)
        for (std::string path = ZTFile::findTablePath(base, f.extension); exists(path);
             path = ZTFile::findTablePath(base, f.extension))
            if (unlink(path.c_str()) != 0) break;
}

bool stopsWait(void* context, int) {
    return static_cast<ZTBackup*>(context)->isRunning();
}

}  // namespace

ZTBackup::ZTBackup(bool restore, const char* databasePath, const char* archivePath,
                   bool includeIndexes)
    : ZTThread(nullptr, true) {
    reset(restore, databasePath, archivePath, includeIndexes);
}

ZTBackup::~ZTBackup() {
    waitForEnd();  // the thread may still be in run, which uses the members below
}

void ZTBackup::reset(bool restore, const char* databasePath, const char* archivePath,
                     bool includeIndexes) {
    setFile(nullptr, true);
    restore_ = restore;
    includeIndexes_ = includeIndexes && !restore;
    typedDatabase_ = databasePath != nullptr ? databasePath : "";
    databasePath_ = ZTFile::canonicalBase(databasePath);
    archivePath_ = archiveName(archivePath != nullptr ? archivePath : "");
    targetFolder_ = restore && !databasePath_.empty() ? qv::folderOf(databasePath_) : "";
    outcome_ = BackupOutcome::notRun;
    reason_.clear();
}

std::string ZTBackup::archiveName(const std::string& typed) {
    return endsWithNoCase(typed, ".ztz") ? typed : typed + ".ztz";
}

bool ZTBackup::step(int32_t percent) {
    if (hasCallback() && isRunning()) (void)notify(kZTCodeProgress, 0, uintptr_t(percent));
    return isRunning();
}

bool ZTBackup::zipCallbackEntry(const char* text, int32_t percent, void* user) {
    return static_cast<ZTBackup*>(user)->zipCallback(text, percent);
}

bool ZTBackup::zipCallback(const char*, int32_t percent) {
    return !step(percent);
}

int32_t ZTBackup::renameCallbackEntry(qv::UnzipRename* record, void* user) {
    static_cast<ZTBackup*>(user)->renameCallback(record);
    return 0;
}

void ZTBackup::renameCallback(qv::UnzipRename* record) {
    if (listing_) {
        stored_.push_back(record->name);
        record->name.clear();
    } else if (record->name == rowEntry_) {
        record->name = rowTemporary_;
    } else if (record->name == dictionaryEntry_) {
        record->name = dictionaryTemporary_;
    } else {
        record->name.clear();
    }
}

void ZTBackup::fail(std::string reason) {
    outcome_ = BackupOutcome::failed;
    reason_ = std::move(reason);
}

void ZTBackup::run() {
    outcome_ = BackupOutcome::notRun;
    reason_.clear();
    if (restore_)
        runRestore();
    else
        runBackup();
}

void ZTBackup::runBackup() {
    if (databasePath_.empty()) return fail("its folder does not exist");
    ZTFile database(databasePath_.c_str());
    database.setLockWaitHook(&stopsWait, this);
    uint32_t mode = database.open(kOpenTables | kOpenUsable, false);
    bool locked = false;
    if ((mode & kOpenTables) && database.isUsable()) {
        // The lock keeps writers out until the archive is written; the checkpoint puts every
        // commit of the journal into the tables first, so that they alone are the database.
        if (!database.isReadOnly()) {
            if (!database.lock(false)) {
                if (isRunning()) return fail("it cannot be locked");
                outcome_ = BackupOutcome::stopped;  // the wait for the lock was stopped
                return;
            }
            locked = true;
        }
        if (!database.checkpoint()) {
            if (locked) (void)database.unlock();
            return fail(database.isReadOnly()
                            ? "its journal holds commits that only a writer can bring in"
                            : "its journal could not be brought into its tables");
        }
    } else {
        // Without usable indexes nobody else may have it open: the exclusive open brings the
        // journal in as well.
        mode = database.open(kOpenTables | kOpenExclusive, false);
    }
    if (!(mode & kOpenTables))
        return fail(mode & kOpenInUse ? "it is in use elsewhere" : "it cannot be opened");

    qv::DzipBlock block;
    block.archive = archivePath_;
    // The indexes first, then the tables, each under its name on disk.
    std::vector<const ZTDatabaseFile*> order;
    for (const ZTDatabaseFile& f : kDatabaseFiles)
        if (f.role == ZTFileRole::rowIndex || f.role == ZTFileRole::dictionaryIndex)
            if (includeIndexes_) order.push_back(&f);
    for (const ZTDatabaseFile& f : kDatabaseFiles)
        if (f.role == ZTFileRole::rowTable || f.role == ZTFileRole::dictionary) order.push_back(&f);
    for (const ZTDatabaseFile* f : order) {
        const std::string path = database.tablePath(f->extension);
        const bool table = f->role == ZTFileRole::rowTable || f->role == ZTFileRole::dictionary;
        if (table || exists(path)) block.items.push_back(path);
    }
    block.progress = &zipCallbackEntry;
    block.progressUser = this;
    const qv::ZipResult result = qv::dzip(block);
    if (locked) (void)database.unlock();
    database.close();
    if (result == qv::ZipResult::ok) {
        outcome_ = BackupOutcome::done;
    } else if (result == qv::ZipResult::stopped) {
        outcome_ = BackupOutcome::stopped;
    } else {
        fail(block.reason);
    }
}

void ZTBackup::runRestore() {
    if (databasePath_.empty()) return fail("its folder does not exist");
    // First the names, nothing written: the archive must be a backup of one database.
    qv::DunzipBlock list;
    list.archive = archivePath_;
    list.rename = &renameCallbackEntry;
    list.renameUser = this;
    listing_ = true;
    stored_.clear();
    const qv::ZipResult listed = qv::dunzip(list);
    listing_ = false;
    if (listed != qv::ZipResult::ok) return fail(list.reason);
    int rows = 0, dictionaries = 0;
    for (const std::string& name : stored_) {
        if (isFlatEntryOf(name, "ZT")) {
            ++rows;
            rowEntry_ = name;
        } else if (isFlatEntryOf(name, "ZT2")) {
            ++dictionaries;
            dictionaryEntry_ = name;
        }
    }
    if (rows != 1 || dictionaries != 1) return fail("the archive holds no backup of one database");

    DatabaseHold hold;
    std::string why;
    switch (hold.take(databasePath_, &why)) {
        case BackupOutcome::done:
            break;
        case BackupOutcome::inUse:
            outcome_ = BackupOutcome::inUse;
            return;
        default:
            return fail(why);
    }
    const std::string rowExtension = extensionOnDisk(databasePath_, "ZT");
    const std::string temporary = claimTemporaryBase(databasePath_, rowExtension, &why);
    if (temporary.empty()) return fail(why);
    rowTemporary_ = temporary + "." + rowExtension;
    dictionaryTemporary_ = temporary + "." + extensionOnDisk(databasePath_, "ZT2");

    qv::DunzipBlock extract;
    extract.archive = archivePath_;
    extract.destination = targetFolder_;
    extract.rename = &renameCallbackEntry;
    extract.renameUser = this;
    extract.progress = &zipCallbackEntry;
    extract.progressUser = this;
    const qv::ZipResult extracted = qv::dunzip(extract);
    bool ok = extracted == qv::ZipResult::ok;
    if (extracted == qv::ZipResult::failed) fail(extract.reason);
    if (ok) {
        // The indexes are made from the tables: a table that is none fails here.
        ZTFile made(temporary.c_str());
        ok = made.rebuildIndexes() &&
             (made.open(kOpenTables | kOpenUsable | kOpenExclusive, false) & kOpenUsable);
        made.close();
        if (!ok) fail("the tables in the archive are damaged");
    }
    for (const char* extension : {"IX", "IX2"}) {
        const std::string wanted = extensionOnDisk(databasePath_, extension);
        const std::string made = ZTFile::findTablePath(temporary, extension);
        if (ok && made != temporary + "." + wanted &&
            ::rename(made.c_str(), (temporary + "." + wanted).c_str()) != 0) {
            ok = false;
            fail(qv::systemError(made));
        }
    }
    if (ok && !keepModes(temporary, databasePath_, &why)) {
        ok = false;
        fail(why);
    }
    if (ok && !step(100)) ok = false;
    if (ok) {
        hold.yieldToReplace();
        const int32_t replaced = ZTFile::replace(temporary.c_str(), databasePath_.c_str());
        if (replaced == ZTFile::kErrorInUse) {
            outcome_ = BackupOutcome::inUse;
            ok = false;
        } else if (replaced != 0) {
            fail("its files could not be replaced");
            ok = false;
        }
    }
    if (!ok) {
        removeDatabaseFiles(temporary);
        if (outcome_ == BackupOutcome::notRun) outcome_ = BackupOutcome::stopped;
        return;
    }
    outcome_ = BackupOutcome::done;
}

std::string ZTBackup::failureText() const {
    switch (outcome_) {
        case BackupOutcome::failed: {
            const qv::MessageArg args[] = {typedDatabase_, reason_};
            return qv::formatMessage(qv::expandLineEscapes(kBackupLines[restore_ ? 12 : 11]), args);
        }
        case BackupOutcome::inUse: {
            const qv::MessageArg args[] = {typedDatabase_};
            return qv::formatMessage(qv::expandLineEscapes(kBackupLines[13]), args);
        }
        default:
            return "";
    }
}

std::string ZTBackup::failureCaption() const {
    if (outcome_ != BackupOutcome::failed && outcome_ != BackupOutcome::inUse) return "";
    return kBackupLines[restore_ ? 8 : 7];
}

std::string ZTBackup::fileToReplace(bool restore, const std::string& typed) {
    if (!restore) {
        const std::string archive = archiveName(typed);
        return exists(archive) ? archive : "";
    }
    const std::string base = ZTFile::canonicalBase(typed.c_str());
    if (base.empty()) return "";
    for (const char* extension : {"ZT", "ZT2"}) {
        const std::string path = ZTFile::findTablePath(base, extension);
        if (exists(path)) return path;
    }
    return "";
}

std::string ZTBackup::proposedTarget(const std::string& archive, std::string* reason) {
    qv::DunzipBlock first;
    first.function = qv::kUnzipName;
    first.archive = archive;
    first.item = 0;
    if (qv::dunzip(first) != qv::ZipResult::ok) {
        if (reason != nullptr) *reason = first.reason;
        return "";
    }
    std::string name = first.name.substr(first.name.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.', 1));
    if (name.empty()) {
        if (reason != nullptr) *reason = "the archive holds no backup of one database";
        return "";
    }
    return qv::folderOf(archive) + name + ".ZT";
}

bool ZTBackup::autoBackupArchive(ZTFile* file, std::string* archive) {
    if (file == nullptr || !file->isUsable() || file->isReadOnly() ||
        !(file->getOptions() & kAutoBackupOption))
        return false;
    if (!file->checkAutoBackup(kAutoBackupChanges)) return false;
    *archive = archiveName(qv::folderOf(file->getFullPath()) + kBackupLines[3] + file->getTitle());
    return true;
}
