#pragma once
// ZTBackup: the worker of a backup (a database's tables into one ".ztz" zip archive) and of a
// restore (such an archive into a database of any name). It runs on a thread of its own and
// is bound to no database: it opens what it reads and writes itself, so the window's own
// handle of the database may stay open or be closed meanwhile.
//
// Backup: the database is opened shared and locked, its journal checkpointed into the tables,
// and the tables zipped under their names on disk while the lock keeps writers out (without
// usable indexes: under an exclusive open, and index files that are missing are left out).
// The archive is written to a temporary that replaces an older archive only when whole.
//
// Restore: the archive must hold exactly one table of each kind (".ZT" and ".ZT2", letter case
// ignored) under a name without a folder; index entries are skipped (the indexes are made
// again from the tables) and other entries ignored. Before anything is written, every file of
// the target that exists is held with an exclusive share, so that nobody opens it until the
// restore ends; then both tables are extracted to synced temporaries beside the target, their
// indexes made, and ZTFile::replace puts the result in the target's place, its stale indexes,
// journal and pack copy gone with it. A stop or a failure before that removes the temporaries:
// the target stays byte for byte as it was. The restored files keep the letter case of the
// target's existing ones (upper case when new).
//
// Progress and stop: the job's callback gets code 37 (kZTCodeProgress) with the percent in b
// while the archive is written or read; an answer of -1 (kZTAnswerStop), or stop(), ends the
// work at the next report, and outcome() is then `stopped`.
#include <string>
#include <vector>

#include "platform/dzip.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/jobs/ztthread.h"

// How a run ended.
enum class BackupOutcome { notRun, done, stopped, failed, inUse };

class ZTBackup : public ZTThread {
  public:
    // restore false: databasePath names the database (with or without extension), archivePath
    // the archive as typed. restore true: databasePath names the target, archivePath the archive.
    ZTBackup(bool restore, const char* databasePath, const char* archivePath, bool includeIndexes);
    ~ZTBackup() override;

    // Stops a run, then takes new arguments as the constructor does.
    void reset(bool restore, const char* databasePath, const char* archivePath,
               bool includeIndexes);

    void run() override;

    // Reports the percent (code 37) when the job has a callback and runs; false when the work
    // must end (the callback answered stop, or stop() was called).
    bool step(int32_t percent);
    // The zip layer's callbacks, with the worker as their user word.
    static bool zipCallbackEntry(const char* text, int32_t percent, void* user);
    static int32_t renameCallbackEntry(qv::UnzipRename* record, void* user);

    bool isRestore() const { return restore_; }
    bool includesIndexes() const { return includeIndexes_; }
    // The database's base path (canonical; empty when its folder does not exist).
    const std::string& databasePath() const { return databasePath_; }
    // The archive's path: the name as typed, with ".ztz" added unless it ends so.
    const std::string& archivePath() const { return archivePath_; }
    // The target's folder for a restore, empty for a backup.
    const std::string& targetFolder() const { return targetFolder_; }

    BackupOutcome outcome() const { return outcome_; }
    // Why a run failed, in the zip library's, the system's or the engine's words.
    const std::string& reason() const { return reason_; }
    // The message box of the outcome: its text and caption (lines of the form, see
    // backup_lines.h). Empty for a run that was done or stopped.
    std::string failureText() const;
    std::string failureCaption() const;

    // The archive for a typed name: ".ztz" added unless it ends so (any letter case).
    static std::string archiveName(const std::string& typed);
    // The file that a backup to the typed archive, or a restore to the typed target, replaces:
    // the archive, or the target's first table in its own letter case. Empty when none.
    static std::string fileToReplace(bool restore, const std::string& typed);
    // The target a restore of the archive proposes: the archive's folder and the first stored
    // name without folder and extension, ".ZT". Empty (with the reason) when unreadable.
    static std::string proposedTarget(const std::string& archive, std::string* reason);
    // The automatic backup's decision for an open database: false without the automatic backup
    // option (bit 1), when the database is not usable or read-only, or when it changed no more
    // than 20 times since its last automatic backup; else (the count stored) true, with the
    // archive beside the database, "Auto-backup of " and its title.
    static bool autoBackupArchive(ZTFile* file, std::string* archive);
    static constexpr uint32_t kAutoBackupOption = option_bit::kAutoBackup;
    static constexpr uint32_t kAutoBackupChanges = 20;

  private:
    void runBackup();
    void runRestore();
    bool zipCallback(const char* text, int32_t percent);
    void renameCallback(qv::UnzipRename* record);
    void fail(std::string reason);

    bool restore_ = false;
    bool includeIndexes_ = false;
    std::string typedDatabase_;  // as given, for the messages
    std::string databasePath_;
    std::string archivePath_;
    std::string targetFolder_;
    BackupOutcome outcome_ = BackupOutcome::notRun;
    std::string reason_;

    // The restore's rename callback: the first pass lists the stored names and writes nothing;
    // the second sends the two chosen entries to the temporaries.
    bool listing_ = false;
    std::vector<std::string> stored_;
    std::string rowEntry_, dictionaryEntry_;  // the chosen stored names
    std::string rowTemporary_, dictionaryTemporary_;
};
