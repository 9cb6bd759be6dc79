#pragma once
// Backup and restore: File > "&Backup..." and the tree's item on the current database (the
// active pair's, else the tree's selected one), the restore of an archive the open routine gets,
// the restored database shown in the tree, and the automatic backup that a job's start and the
// idle work ask for.

#include "dialogs/backup/dlg_backup.h"
#include "ui/commands/feature.h"

namespace qv {

class BackupFeature : public DialogFeature<TdlgBackup> {
  public:
    explicit BackupFeature(FeatureHost& host);

  private:
    // A database due for its automatic backup gets it first: a job that asked to start waits
    // until the backup ends. True: a backup started.
    bool holdForAutoBackup(JobId job, ZTFile* file);
    void showRestored(const std::string& target);
};

}  // namespace qv
