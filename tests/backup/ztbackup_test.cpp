// Backups and restores: what the archive holds, a restore that puts back exactly the tables
// backed up (in the target's letter case), archives that are no backup of one database, stops,
// full disks and holders of the target leaving it byte for byte as it was, backups taken while
// other processes write, and the automatic backup's decision.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <set>

#include "backup/backup_lines.h"
#include "backup_helpers.h"
#include "xbase/child_process.h"
#include "ztdb/ztrec_helpers.h"

namespace {

// A database of the fixture's rows and `values` more, committed and closed.
std::string notesDatabase(const TempDir& dir, const std::string& name = "Notes", int values = 300) {
    // Builds on the fixture database and adds `values` records, each holding one kType value.
    const std::string base = writeDatabase(dir, name);
    ZTFile file(base.c_str());
    EXPECT_EQ(file.open(3, false), 3u);
    // All values are added between lock and unlock, as one write session on the open file.
    EXPECT_TRUE(file.lock(false));
    // The texts vary in digits and length. For i = 3 the text is "value 23757" followed by three
    // x, since 3 * 7919 = 23757 and 3 % 50 = 3. Lengths repeat every 50 records.
    for (int i = 0; i < values; ++i)
        EXPECT_NE(addValue(file, file.newRecordID(), kType, 1,
                           "value " + std::to_string(i * 7919) + std::string(size_t(i % 50), 'x')),
                  0u);
    EXPECT_TRUE(file.unlock());
    return base;
}

// findTablePath resolves the table as it lies on disk, so this also reads tables renamed to lower
// case, as the letter-case test does.
std::string tableBytes(const std::string& base, const char* extension) {
    return dbcheck::fileBytes(ZTFile::findTablePath(base, extension));
}

// The records of kType that the checker finds in a database.
std::set<uint32_t> recordsOf(const dbcheck::Report& report) {
    // Collects the record numbers (a) of the rows that are not deleted and have type kType.
    std::set<uint32_t> out;
    for (const dbcheck::StoredRow& r : report.rows)
        if (!r.deleted && r.b == kType) out.insert(r.a);
    return out;
}

// Expects the database to be sound, and returns the report so that callers can compare its rows.
dbcheck::Report soundReport(const std::string& base) {
    dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
    return report;
}

}  // namespace

TEST(ZTBackup, TheArchiveHoldsTheTablesAndWithIndexesTheIndexesFirst) {
    TempDir data;
    const std::string notes = notesDatabase(data);
    // Passing the database's own base as the archive name gives base + ".ztz". Without indexes the
    // archive holds only the two tables.
    const auto without = runBackup(notes, notes, false);
    ASSERT_EQ(without->outcome(), BackupOutcome::done) << without->reason();
    EXPECT_EQ(without->archivePath(), notes + ".ztz");
    EXPECT_EQ(archiveNames(notes + ".ztz"), "Notes.ZT\nNotes.ZT2\n");

    // A typed name keeps its own extension and gains ".ztz"; one ending so is taken as it is.
    const auto with = runBackup(notes + ".ZT", data.file("Notes.zip"), true);
    ASSERT_EQ(with->outcome(), BackupOutcome::done) << with->reason();
    EXPECT_EQ(archiveNames(data.file("Notes.zip.ztz")),
              "Notes.IX\nNotes.IX2\nNotes.ZT\nNotes.ZT2\n");
    // A name already ending in ".ZTZ" is taken as it is, whatever its letter case.
    EXPECT_EQ(ZTBackup::archiveName(data.file("Notes.ZTZ")), data.file("Notes.ZTZ"));
    // unzip -t checks every entry of the archive, so exit code 0 shows the archive reads as a
    // valid zip.
    const auto [tested, code] = runCommand("unzip -tq '" + data.file("Notes.zip.ztz") + "'");
    EXPECT_EQ(code, 0) << tested;

    // The question names the file that goes: the archive itself.
    EXPECT_EQ(ZTBackup::fileToReplace(false, notes), notes + ".ztz");
    // With no archive lying there, nothing would be replaced, and the answer is empty.
    EXPECT_EQ(ZTBackup::fileToReplace(false, data.file("Other")), "");
    std::string reason;
    // For the archive made above, the proposed target is the Notes database in the archive's
    // folder.
    EXPECT_EQ(ZTBackup::proposedTarget(data.file("Notes.zip.ztz"), &reason), notes + ".ZT");

    // Without usable indexes the tables are read under an exclusive open; the missing index
    // is left out even when indexes are asked for.
    ASSERT_EQ(unlink((notes + ".IX").c_str()), 0);
    const auto unusable = runBackup(notes, data.file("NoIndex"), true);
    ASSERT_EQ(unusable->outcome(), BackupOutcome::done) << unusable->reason();
    // IX2 is still archived. Only the deleted IX is left out.
    EXPECT_EQ(archiveNames(data.file("NoIndex.ztz")), "Notes.IX2\nNotes.ZT\nNotes.ZT2\n");
    // The folder holds only the archives and the database's own files, and no IX, so no work file
    // of the backups is left behind.
    EXPECT_EQ(sortedNames(data),
              (std::vector<std::string>{"NoIndex.ztz", "Notes.IX2", "Notes.ZT", "Notes.ZT2",
                                        "Notes.ZTJ", "Notes.ZTS", "Notes.zip.ztz", "Notes.ztz"}));
}

TEST(ZTBackup, ARestorePutsBackTheTablesUnderTheTargetsNameAndDropsItsStaleFiles) {
    // Names with blanks, quotes, '|' and non-ASCII letters go through as any other.
    for (const std::string name : {"Notes", "My \"odd\" | n\xC3\xB6tes"}) {
        SCOPED_TRACE(name);
        TempDir data, target;
        const std::string notes = notesDatabase(data, name);
        const auto backup = runBackup(notes, notes, false);
        ASSERT_EQ(backup->outcome(), BackupOutcome::done) << backup->reason();

        // The target had a database of its own, with a journal and a pack copy lying about.
        const std::string other = writeDatabase(target, "Other");
        writeWhole(other + ".ZTJ", "a journal of other tables");
        writeWhole(other + ".ZTPACK", "a pack copy of other tables");
        EXPECT_EQ(ZTBackup::fileToReplace(true, other + ".ZT"), other + ".ZT");

        JobRunner runner;
        // The job is made directly, not through runRestore, so that the runner's percents and
        // targetFolder can be read.
        ZTBackup job(true, (other + ".ZT").c_str(), (notes + ".ztz").c_str(), false);
        EXPECT_EQ(job.targetFolder(), target.path() + "/");
        ASSERT_EQ(runner.run(job), BackupOutcome::done) << job.reason();
        EXPECT_EQ(job.failureText(), "");
        // Progress reports are never decreasing and end at 100.
        ASSERT_FALSE(runner.percents.empty());
        EXPECT_TRUE(std::is_sorted(runner.percents.begin(), runner.percents.end()));
        EXPECT_EQ(runner.percents.back(), 100);

        // The journal and change sequence are the restored tables' own (empty), not the old ones.
        EXPECT_EQ(sortedNames(target),
                  (std::vector<std::string>{"Other.IX", "Other.IX2", "Other.ZT", "Other.ZT2",
                                            "Other.ZTJ", "Other.ZTS"}));
        EXPECT_NE(dbcheck::fileBytes(other + ".ZTJ"), "a journal of other tables");
        // The restored tables are byte-for-byte the backed-up ones. The records the checker finds
        // in them match the source's.
        for (const char* extension : {"ZT", "ZT2"})
            EXPECT_TRUE(tableBytes(other, extension) == tableBytes(notes, extension)) << extension;
        const dbcheck::Report restored = soundReport(other);
        EXPECT_EQ(recordsOf(restored), recordsOf(soundReport(notes)));
        ZTFile opened(other.c_str());
        EXPECT_EQ(opened.open(3, true), 3u);
    }
}

TEST(ZTBackup, ARestoreKeepsTheTargetsLetterCaseAndTakesArchivesOfTheZipTool) {
    TempDir data, target;
    const std::string notes = notesDatabase(data);
    // An archive of the zip tool, with an index entry (skipped) and a foreign file (ignored).
    writeWhole(data.file("README.txt"), "not part of the database");
    // zip -j stores plain names without folders. The archive has IX but no IX2, plus README.txt.
    const auto [zipped, zipCode] = runCommand(
        "cd '" + data.path() + "' && zip -q -j Tool.ztz Notes.IX Notes.ZT Notes.ZT2 README.txt");
    ASSERT_EQ(zipCode, 0) << zipped;

    const std::string other = writeDatabase(target, "other");
    // Each table file goes to lower case, for example "ZT" becomes "zt", so that the restore meets
    // a target named in lower case.
    for (const char* extension : {"ZT", "IX", "ZT2", "IX2"}) {
        std::string lower = extension;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(::rename((other + "." + extension).c_str(), (other + "." + lower).c_str()), 0);
    }
    // The question names the table as it lies on disk.
    EXPECT_EQ(ZTBackup::fileToReplace(true, target.file("other.ZT")), target.file("other.zt"));
    const auto job = runRestore(target.file("other.ZT"), data.file("Tool.ztz"));
    ASSERT_EQ(job->outcome(), BackupOutcome::done) << job->reason();
    // The restored files keep the target's lower-case names, while the journal and change sequence
    // come out upper case.
    EXPECT_EQ(sortedNames(target),
              (std::vector<std::string>{"other.ZTJ", "other.ZTS", "other.ix", "other.ix2",
                                        "other.zt", "other.zt2"}));
    EXPECT_TRUE(tableBytes(other, "ZT") == tableBytes(notes, "ZT"));
    soundReport(other);

    // A new target gets upper-case names.
    const auto fresh = runRestore(target.file("New"), data.file("Tool.ztz"));
    ASSERT_EQ(fresh->outcome(), BackupOutcome::done) << fresh->reason();
    EXPECT_EQ(ZTBackup::fileToReplace(true, target.file("New")), target.file("New.ZT"));
    soundReport(target.file("New"));
}

// The restored files keep the modes of the ones they replace; a new database's files get what
// the umask leaves.
TEST(ZTBackup, TheRestoredFilesKeepTheModesOfTheFilesTheyReplace) {
    TempDir data, target;
    const std::string notes = notesDatabase(data, "Notes", 20);
    ASSERT_EQ(runBackup(notes, notes, false)->outcome(), BackupOutcome::done);
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Masking with 07777 keeps the permission and special bits and drops the file-type bits of
        // st_mode.
        return st.st_mode & 07777;
    };
    const struct {
        mode_t zt, zt2, ix, ix2;
    } cases[] = {{0644, 0644, 0644, 0644}, {0640, 0604, 0600, 0664}};
    for (const auto& c : cases) {
        // Writes the "Other" database again on each pass, before its modes are set for that case.
        const std::string other = writeDatabase(target, "Other");
        ASSERT_EQ(::chmod((other + ".ZT").c_str(), c.zt), 0);
        ASSERT_EQ(::chmod((other + ".ZT2").c_str(), c.zt2), 0);
        ASSERT_EQ(::chmod((other + ".IX").c_str(), c.ix), 0);
        ASSERT_EQ(::chmod((other + ".IX2").c_str(), c.ix2), 0);
        const auto job = runRestore(other + ".ZT", notes + ".ztz");
        ASSERT_EQ(job->outcome(), BackupOutcome::done) << job->reason();
        EXPECT_EQ(modeOf(other + ".ZT"), c.zt);
        EXPECT_EQ(modeOf(other + ".ZT2"), c.zt2);
        EXPECT_EQ(modeOf(other + ".IX"), c.ix);
        EXPECT_EQ(modeOf(other + ".IX2"), c.ix2);
    }
    // With umask 027, new files made with 0666 get 0666 & ~027 = 0640. The old mask is put back
    // right after the job.
    const mode_t mask = ::umask(027);
    const auto fresh = runRestore(target.file("New"), notes + ".ztz");
    ::umask(mask);
    ASSERT_EQ(fresh->outcome(), BackupOutcome::done) << fresh->reason();
    for (const char* extension : {".ZT", ".ZT2", ".IX", ".IX2"})
        EXPECT_EQ(modeOf(target.file("New") + extension), 0640u) << extension;
}

TEST(ZTBackup, AnArchiveThatIsNoBackupOfOneDatabaseLeavesTheTargetAsItWas) {
    TempDir data;
    const std::string notes = notesDatabase(data);
    const std::string zt = tableBytes(notes, "ZT"), zt2 = tableBytes(notes, "ZT2");
    writeArchive(data.file("good.zip"), {{"Notes.ZT", zt}, {"Notes.ZT2", zt2}});
    const std::string good = dbcheck::fileBytes(data.file("good.zip"));
    // The stored (uncompressed) copy holds the table bytes verbatim. A 64-byte slice from the
    // middle of ZT can then be found in it, and one bit flipped so that the entry no longer
    // matches its CRC-32.
    writeArchive(data.file("stored.zip"), {{"Notes.ZT", zt}, {"Notes.ZT2", zt2}}, true);
    std::string flipped = dbcheck::fileBytes(data.file("stored.zip"));
    const size_t inside = flipped.find(zt.substr(zt.size() / 2, 64));
    ASSERT_NE(inside, std::string::npos);
    flipped[inside] = char(flipped[inside] ^ 0x01);

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // or, when empty, bytes:
        std::string bytes;
    };
    // Covers bad zip data and good zips that are no single backup. "truncated" loses its last 30
    // bytes, where a zip keeps its end-of-central-directory record. "two ZT" has tables that
    // differ only in case. Two cases put a table in a parent or subfolder. The last holds tables
    // that are not tables.
    const Case cases[] = {
        {"not zip", {}, "PK but not really an archive"},
        {"empty", {}, ""},
        {"truncated", {}, good.substr(0, good.size() - 30)},
        {"a byte flipped", {}, flipped},
        {"no entries", {{"README", "x"}}, ""},
        {"one ZT only", {{"Notes.ZT", zt}}, ""},
        {"two ZT", {{"Notes.ZT", zt}, {"notes.zt", zt}, {"Notes.ZT2", zt2}}, ""},
        {"../Notes.ZT", {{"../Notes.ZT", zt}, {"Notes.ZT2", zt2}}, ""},
        {"sub/Notes.ZT", {{"sub/Notes.ZT", zt}, {"Notes.ZT2", zt2}}, ""},
        {"tables that are none", {{"Notes.ZT", "rows?"}, {"Notes.ZT2", "chunks?"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        const std::string other = writeDatabase(target, "Other");
        // The state of the files and the folder listing are taken before each restore, and
        // compared afterwards to show the target was left byte for byte as it was.
        const FilesState before = filesState(other);
        const std::vector<std::string> names = sortedNames(target);
        const std::string archive = data.file("bad.ztz");
        if (c.entries.empty())
            writeWhole(archive, c.bytes);
        else
            writeArchive(archive, c.entries);

        const auto job = runRestore(other + ".ZT", archive);
        EXPECT_EQ(job->outcome(), BackupOutcome::failed);
        EXPECT_FALSE(job->reason().empty());
        // The failure text names the target, gives the reason, and says the database was not
        // changed.
        EXPECT_EQ(job->failureText(), "The restore to \"" + other + ".ZT\" failed: " +
                                          job->reason() + "\nThe database was left as it was.");
        EXPECT_EQ(job->failureCaption(), "Restore");
        EXPECT_TRUE(filesState(other) == before);
        EXPECT_EQ(sortedNames(target), names);
    }
    // A target whose folder is missing: a failure, nothing made.
    const auto nowhere = runRestore(data.file("no/such/Other.ZT"), data.file("good.zip"));
    EXPECT_EQ(nowhere->outcome(), BackupOutcome::failed);
    EXPECT_NE(nowhere->failureText().find("no/such/Other.ZT"), std::string::npos);
}

TEST(ZTBackup, AStopAtTheFirstReportKeepsTheOldArchiveOrTheTarget) {
    TempDir data, target;
    const std::string notes = notesDatabase(data);
    ASSERT_EQ(runBackup(notes, data.file("Whole"), false)->outcome(), BackupOutcome::done);
    writeWhole(notes + ".ztz", "yesterday's archive");
    const std::vector<std::string> dataNames = sortedNames(data);

    // stopAt = 1 answers stop at the very first progress report. The old archive keeps its text,
    // and no new name appears in the folder.
    const auto backup = runBackup(notes, notes, false, 1);
    EXPECT_EQ(backup->outcome(), BackupOutcome::stopped);
    EXPECT_EQ(backup->failureText(), "");
    EXPECT_EQ(dbcheck::fileBytes(notes + ".ztz"), "yesterday's archive");
    EXPECT_EQ(sortedNames(data), dataNames);

    const std::string other = writeDatabase(target, "Other");
    const FilesState before = filesState(other);
    const std::vector<std::string> targetNames = sortedNames(target);
    // The restore target is given as the base without ".ZT", and is stopped the same way.
    const auto restore = runRestore(other, data.file("Whole.ztz"), 1);
    EXPECT_EQ(restore->outcome(), BackupOutcome::stopped);
    EXPECT_EQ(restore->failureText(), "");
    EXPECT_TRUE(filesState(other) == before);
    EXPECT_EQ(sortedNames(target), targetNames);
}

TEST(ZTBackup, AFileSizeLimitFailsWithTheSystemsReasonAndChangesNothing) {
    TempDir data, target;
    // 2000 values make the archive and tables large enough for half their size to cut a write off
    // partway.
    const std::string notes = notesDatabase(data, "Notes", 2000);
    ASSERT_EQ(runBackup(notes, data.file("Whole"), false)->outcome(), BackupOutcome::done);
    const int64_t archiveSize = dbcheck::fileLength(data.file("Whole.ztz"));
    writeWhole(notes + ".ztz", "yesterday's archive");
    const std::vector<std::string> dataNames = sortedNames(data);
    const std::string other = writeDatabase(target, "Other");
    const FilesState before = filesState(other);
    const std::vector<std::string> targetNames = sortedNames(target);

    // In a child whose files may not grow past the limit (the signal ignored: writes fail with
    // EFBIG instead). 0 when the job failed with a text that starts so and gives the reason.
    auto limited = [&](rlim_t limit, const std::function<std::unique_ptr<ZTBackup>()>& body,
                       const std::string& start) {
        // Each body runs in a child process, because the file-size limit would otherwise hold for
        // the whole test process. Exit codes: 9 means setrlimit failed, 10 plus the outcome means
        // the job did not fail, 20 means the text was wrong, and 0 means as expected.
        return runChildEndingAtWrite(0, false, [&] {
            // By default SIGXFSZ would end the child. Ignoring it makes the oversized write fail
            // with EFBIG, whose system text is "File too large".
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 9;
            const auto job = body();
            if (job->outcome() != BackupOutcome::failed) return 10 + int(job->outcome());
            const std::string text = job->failureText();
            if (text.rfind(start, 0) != 0 || text.find("File too large") == std::string::npos)
                std::fprintf(stderr, "failure text: %s\n", text.c_str());
            return text.rfind(start, 0) == 0 && text.find("File too large") != std::string::npos
                       ? 0
                       : 20;
        });
    };
    // Half the archive's size stops the backup partway through writing the archive. The old
    // archive must survive unchanged.
    EXPECT_EQ(limited(
                  rlim_t(archiveSize / 2), [&] { return runBackup(notes, notes, false); },
                  "The backup of \"" + notes + "\" failed: "),
              0);
    EXPECT_EQ(dbcheck::fileBytes(notes + ".ztz"), "yesterday's archive");
    EXPECT_EQ(sortedNames(data), dataNames);

    // Half the ZT table's size stops the restore while it writes the table. The target's files
    // must be left as they were.
    EXPECT_EQ(limited(
                  rlim_t(dbcheck::fileLength(notes + ".ZT") / 2),
                  [&] { return runRestore(other, data.file("Whole.ztz")); },
                  "The restore to \"" + other + "\" failed: "),
              0);
    EXPECT_TRUE(filesState(other) == before);
    EXPECT_EQ(sortedNames(target), targetNames);
}

TEST(ZTBackup, AHolderOfTheTargetGetsTheInUseMessageAndNothingIsWritten) {
    TempDir data, target;
    const std::string notes = notesDatabase(data);
    ASSERT_EQ(runBackup(notes, notes, false)->outcome(), BackupOutcome::done);
    const std::string other = writeDatabase(target, "Other");
    const FilesState before = filesState(other);
    // Two holders are tried: an open handle in this process, and a child process that merely opens
    // the file.
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "another process" : "a handle of this process");
        {
            ZTFile here(other.c_str());
            std::unique_ptr<Child> child;
            if (elsewhere) {
                child = std::make_unique<Child>([other](int in, int out) {
                    ZTFile file(other.c_str());
                    // The child answers 'o' when the low bit of the open's result is set, then
                    // keeps the file open until the test sends it a byte.
                    answer(out, file.open(9, false) & 1 ? 'o' : 'x');  // a reader, even
                    await(in);
                });
                // Waiting for 'o' makes sure the child holds the file before the restore starts.
                ASSERT_EQ(child->receive(), 'o');
            } else {
                ASSERT_EQ(here.open(3, false), 3u);
            }
            const std::vector<std::string> names = sortedNames(target);
            const auto job = runRestore(target.file("Other.ZT"), notes + ".ztz");
            EXPECT_EQ(job->outcome(), BackupOutcome::inUse);
            EXPECT_EQ(job->failureText(), "\"" + target.file("Other.ZT") +
                                              "\" is in use elsewhere. Close it there, then "
                                              "restore again.");
            EXPECT_TRUE(filesState(other) == before);
            EXPECT_EQ(sortedNames(target), names);
            // 'q' lets the child end. `here` closes when the block ends, so both holders are gone
            // before the next pass.
            if (child) child->send('q');
        }
    }
    // Once the holders are gone, the restore runs.
    EXPECT_EQ(runRestore(target.file("Other.ZT"), notes + ".ztz")->outcome(), BackupOutcome::done);
    EXPECT_TRUE(tableBytes(other, "ZT") == tableBytes(notes, "ZT"));
}

TEST(ZTBackup, ABackupWhileAnotherProcessWritesRestoresAWholePrefixOfItsRecords) {
    TempDir data, copy;
    const std::string notes = notesDatabase(data, "Notes", 20);
    uint32_t first = 0;
    {
        ZTFile file(notes.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        // Per the code's comment, the change count is the ID the writer's first record will get,
        // so r - first gives a record's position in the writer's order.
        first = file.getChangeCount();  // the ID the writer's first record gets
    }
    // Each record a commit of its own; 'r' once 30 are made, the count made when stopped.
    Child writer([notes](int in, int out) {
        ZTFile file(notes.c_str());
        if (file.open(3, false) != 3) _exit(2);
        uint32_t made = 0;
        for (; made < 100000; ++made) {
            if (made == 30) answer(out, 'r');
            pollfd stop{in, POLLIN, 0};
            if (made > 30 && poll(&stop, 1, 0) > 0) break;
            if (addValue(file, file.newRecordID(), kType, 1, "record " + std::to_string(made)) == 0)
                _exit(3);
        }
        if (!writeValue(out, made)) _exit(2);
        await(in);
    });
    // The backup starts only once 30 records are committed, and runs while the writer keeps
    // adding.
    ASSERT_EQ(writer.receive(), 'r');
    const auto backup = runBackup(notes, notes, false);
    writer.send('s');
    const uint32_t made = writer.receiveValue<uint32_t>(0);
    writer.send('q');
    ASSERT_EQ(backup->outcome(), BackupOutcome::done) << backup->reason();

    const auto restore = runRestore(copy.file("Copy"), notes + ".ztz");
    ASSERT_EQ(restore->outcome(), BackupOutcome::done) << restore->reason();
    std::set<uint32_t> written;
    // Records below first come from notesDatabase and are skipped. The others become positions 0,
    // 1, 2 and so on.
    for (uint32_t r : recordsOf(soundReport(copy.file("Copy"))))
        if (r >= first) written.insert(r - first);
    // The 30 records committed before the backup must all be in it, and there can be no more than
    // the writer made.
    ASSERT_GE(written.size(), 30u);
    EXPECT_LE(written.size(), size_t(made));
    // The highest position equals size - 1 only when no position is missing. {0, 1, 2} passes
    // because 2 = 3 - 1, while {0, 2} fails because 2 ≠ 1.
    EXPECT_EQ(*written.rbegin(), written.size() - 1) << "not a prefix";
}

TEST(ZTBackup, ABackupTakesTheCommitsThatWaitInTheJournal) {
    TempDir data, copy;
    const std::string notes = notesDatabase(data, "Notes", 20);
    // A writer that commits and vanishes without closing: its commits stay in the journal.
    ASSERT_EQ(
        runChildEndingAtWrite(0, false,
                              [&] {
                                  ZTFile file(notes.c_str());
                                  if (file.open(3, false) != 3) return 2;
                                  for (uint32_t i = 0; i < 12; ++i)
                                      if (addValue(file, file.newRecordID(), kType, 1, "late") == 0)
                                          return 3;
                                  _exit(0);
                              }),
        0);
    // A non-empty journal shows that the late commits are still waiting there when the backup
    // starts.
    ASSERT_GT(dbcheck::fileLength(notes + ".ZTJ"), 0);
    const auto backup = runBackup(notes, notes, false);
    ASSERT_EQ(backup->outcome(), BackupOutcome::done) << backup->reason();
    ASSERT_EQ(runRestore(copy.file("Copy"), notes + ".ztz")->outcome(), BackupOutcome::done);
    const dbcheck::Report report = soundReport(copy.file("Copy"));
    // 20 values from notesDatabase, 12 from the vanished writer, and 6 more that the expected
    // total counts for the fixture's own kType rows.
    EXPECT_EQ(recordsOf(report).size(), 20u + 6u + 12u);
}

TEST(ZTBackup, TheAutomaticBackupAsksForTheOptionAndMoreThanTwentyChanges) {
    TempDir data;
    const std::string notes = notesDatabase(data, "Notes", 0);
    ZTFile file(notes.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    file.setOptions(ZTBackup::kAutoBackupOption);
    ASSERT_TRUE(file.checkAutoBackup(0));  // the count of the last automatic backup: now
    // Each new record ID counts as one change for the automatic backup's decision.
    auto changes = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_NE(file.newRecordID(), 0u);
    };
    std::string archive;
    // 20 changes are not enough. The 21st is, but only while the option is set.
    changes(20);
    EXPECT_FALSE(ZTBackup::autoBackupArchive(&file, &archive));
    changes(1);
    file.setOptions(0);
    EXPECT_FALSE(ZTBackup::autoBackupArchive(&file, &archive));
    file.setOptions(ZTBackup::kAutoBackupOption);
    ASSERT_TRUE(ZTBackup::autoBackupArchive(&file, &archive));
    // The automatic archive lies beside the database, named "Auto-backup of" followed by the
    // database's name.
    EXPECT_EQ(archive, data.file("Auto-backup of Notes.ztz"));
    // The count was stored: the next call waits for 21 changes again.
    EXPECT_FALSE(ZTBackup::autoBackupArchive(&file, &archive));
    // The archive name returned is then used as an ordinary backup target.
    const auto job = runBackup(file.getFullPath(), archive, false);
    ASSERT_EQ(job->outcome(), BackupOutcome::done) << job->reason();
    EXPECT_EQ(archiveNames(archive), "Notes.ZT\nNotes.ZT2\n");

    changes(21);
    ZTFile reader(notes.c_str());
    // A second handle, opened with 11 and holding the option, is refused an automatic backup even
    // after 21 more changes.
    ASSERT_EQ(reader.open(11, false) & 11, 11u);
    reader.setOptions(ZTBackup::kAutoBackupOption);
    EXPECT_FALSE(ZTBackup::autoBackupArchive(&reader, &archive));
    file.close();
    reader.close();
    // With IX deleted, the open's result masked with 3 is 1 instead of 3. Such a handle gets no
    // automatic backup either.
    ASSERT_EQ(unlink((notes + ".IX").c_str()), 0);
    ZTFile unusable(notes.c_str());
    ASSERT_EQ(unusable.open(3, false) & 3, 1u);
    unusable.setOptions(ZTBackup::kAutoBackupOption);
    EXPECT_FALSE(ZTBackup::autoBackupArchive(&unusable, &archive));
}
