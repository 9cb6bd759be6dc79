#pragma once
// The message lines of the backup dialog, by number, as its form's hidden list holds them
// (backslash-n stands for a line break until the line is shown).
#include <cstddef>

inline constexpr const char* kBackupLines[] = {
    "Backing up",                                                           // 0 job text
    "Restoring",                                                            // 1
    "Backup of ",                                                           // 2
    "Auto-backup of ",                                                      // 3 automatic archive
    "Replace the existing file %s?",                                        // 4 question
    "Quorvane Backup|*.ztz",                                                // 5 browse filters
    "Quorvane File|*.zt",                                                   // 6
    "Backup",                                                               // 7 captions
    "Restore",                                                              // 8
    "Backup to file:",                                                      // 9 labels
    "Restore to file:",                                                     // 10
    "The backup of \"%s\" failed: %s",                                      // 11 failures
    "The restore to \"%s\" failed: %s\\nThe database was left as it was.",  // 12
    "\"%s\" is in use elsewhere. Close it there, then restore again.",      // 13
};
inline constexpr size_t kBackupLineCount = sizeof kBackupLines / sizeof kBackupLines[0];

// Flags of the failure boxes: the error icon.
inline constexpr unsigned kBackupFailureFlags = 0x10;
// Flags of the replace question: OK and Cancel with the exclamation icon.
inline constexpr unsigned kBackupQuestionFlags = 0x31;
