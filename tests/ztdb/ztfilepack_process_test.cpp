// Packs, maintenance and stamp renewals killed in the middle: a child process packs (or
// maintains, or commits) and ends at its Nth write, whole or cut in half, or right after its Nth
// sync, for many N up to a run that completes. The next opener, with no check, finds the
// database usable, every record as it was and the checker clean (or a process that had the
// database open all along, at its next lock).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "date_order_pin.h"
#include "independent_rows.h"
#include "maintenance_helpers.h"
#include "xbase/child_process.h"
#include "xbase/temp_dir.h"
#include "ztrec_helpers.h"

namespace {

// What must survive: the live rows, and the text of every value they hold.
struct Content {
    std::multiset<RowImage> rows;
    std::multiset<std::string> texts;
    bool operator==(const Content& o) const { return rows == o.rows && texts == o.texts; }
};

Content contentOf(const dbcheck::Report& report) {
    Content c;
    for (const dbcheck::StoredRow& r : report.rows) {
        if (r.deleted || r.a == 0) continue;
        c.rows.insert(imageOf(r));
        if (!(r.f & 0x80)) c.texts.insert(textOf(report, r.e));
    }
    return c;
}

// Where a child is ended: at its nth write (whole or cut in half), or right after its nth sync
// of a file or folder (between a copy's sync and its rename, a rename and the next file, one
// file's new stamp and the next).
struct KillPoint {
    bool atSync = false;
    int nth = 0;
    bool half = false;
    std::string text() const {
        return (atSync ? "sync " : "write ") + std::to_string(nth) + (half ? " cut in half" : "");
    }
};

void endAtSync(int, void* left) {
    if (--*static_cast<int*>(left) == 0) _exit(file4exitCode);
}

// Runs `work` on the database opened in `mode` in a child that ends at `kill`: the child's
// exit code, file4exitCode when the kill came, 0 when the work was done before it.
int runUntil(const std::string& base, uint32_t mode, KillPoint kill,
             const std::function<bool(ZTFile&)>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        ZTFile file(base.c_str());
        if (file.open(mode, false) != mode) _exit(2);
        // Small transfers: many more writes at which to end.
        file.getEnv()->bufferGroupSize = 1024;
        static int syncsLeft = 0;
        if (kill.atSync) {
            syncsLeft = kill.nth;
            file4watchSyncs(endAtSync, &syncsLeft);
        } else {
            file4exitAtWrite(0, kill.nth, kill.half);
        }
        bool ok = work(file);
        file.close();  // an exclusive handle's writes end here
        file4exitAtWrite(0, 0, false);
        file4watchSyncs(nullptr, nullptr);
        ok = ok && file.getOpenMode() == 0;
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int runUntilWrite(const std::string& base, int nth, bool half,
                  const std::function<bool(ZTFile&)>& work) {
    return runUntil(base, 3, {false, nth, half}, work);
}

// The tables as python3-dbf and dbfread read them, equal to what the engine's tables hold.
void expectReadersAgree(const std::string& base) {
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, false), 3u);
    TempDir readers;
    for (table4* t : {file.getRowTable(), file.getDictionaryTable()}) {
        const std::string path = file.tablePath(t == file.getRowTable() ? "ZT" : "ZT2");
        EXPECT_EQ(readerRows(readers, path), engineRows(t)) << path;
    }
}

bool readersInstalled() {
    return runLines("/usr/bin/python3 -c 'import dbf, dbfread' 2>&1").empty();
}

// Kills the work (on the database opened in `mode`) at write 1, 2, 3 ... (sparser further on)
// (every `stride`th write past the 20th) until a run completes, then after each of its syncs
// until a run completes. After each kill
// the database opens shared as a user opens it, with no check and no maintenance: usable,
// nothing set aside or found damaged, the copy gone, every live row and value text as before
// and the checker clean; the independent readers read the tables as the engine does (after
// every `readersEvery`th kill at a sync, 0 never).
void killThroughout(const std::function<bool(ZTFile&)>& work, uint32_t mode = 3,
                    int readersEvery = 0, int stride = 3) {
    DateOrderPin pin(false);
    const bool readers = readersEvery > 0 && readersInstalled();
    int kills = 0;
    for (bool atSync : {false, true}) {
        bool completed = false;
        for (int step = 0; !completed && step < 400; ++step) {
            // Each write whole and cut in half, then every few writes; every sync.
            KillPoint kill{atSync, step + 1, false};
            if (!atSync) {
                kill.nth = step < 40 ? step / 2 + 1 : 21 + (step - 40) * stride;
                kill.half = step % 2 == 1;
            }
            SCOPED_TRACE(kill.text());
            TempDir dir;
            const std::string base = writePackable(dir, 400);
            const Content before = contentOf(dbcheck::checkDatabase(base));
            const int code = runUntil(base, mode, kill, work);
            ASSERT_TRUE(code == 0 || code == file4exitCode) << code;
            completed = code == 0;
            kills += code == file4exitCode;
            // Opened, and locked once (which settles a change sequence the child left odd amid
            // its writes), then opened again.
            for (int open = 0; open < 2; ++open) {
                ZTFile file(base.c_str());
                ASSERT_EQ(file.open(3, false), 3u);
                EXPECT_FALSE(file.hasPackCopy());
                ASSERT_TRUE(file.lock(false));
                ASSERT_TRUE(file.unlock());
            }
            const dbcheck::Report after = dbcheck::checkDatabase(base);
            ASSERT_TRUE(after.sound()) << after.text();
            ASSERT_TRUE(contentOf(after) == before) << "records changed";
            if (readers && atSync && step % readersEvery == 0) expectReadersAgree(base);
        }
        EXPECT_TRUE(completed);
    }
    EXPECT_GT(kills, 10);
}

// What a power cut keeps of the database's files: each as its last sync left it (a sync makes
// the whole file durable as it stands), and as it was before the watch where it was not synced.
// The child watches, keeping an image of each file at each sync beside it, and may end right
// after its nth sync of any file or folder; the parent puts the images in the files' place.
class PowerCut {
  public:
    explicit PowerCut(const std::string& base) {
        for (const char* ext : {"ZT", "IX", "ZT2", "IX2", "ZTJ"})
            paths_.push_back(std::filesystem::weakly_canonical(base + "." + ext).string());
    }
    // In the child: from now on every sync of a watched file keeps its image; the nth sync
    // from now on ends the child (0 none).
    void watch(int endAtSync) {
        endAtSync_ = endAtSync;
        syncs_ = 0;
        file4watchSyncs(&PowerCut::synced, this);
    }
    // In the parent, the child gone: the files as the device would hold them.
    void cut() const {
        for (const std::string& path : paths_) {
            const std::string image = path + ".synced";
            if (!std::filesystem::exists(image)) continue;
            std::filesystem::copy_file(image, path,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::remove(image);
        }
    }

  private:
    static void synced(int fd, void* context) {
        auto* self = static_cast<PowerCut*>(context);
        char link[PATH_MAX];
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        const std::string path(link, size_t(std::max<ssize_t>(n, 0)));
        if (std::find(self->paths_.begin(), self->paths_.end(), path) != self->paths_.end())
            std::filesystem::copy_file(path, path + ".synced",
                                       std::filesystem::copy_options::overwrite_existing);
        if (++self->syncs_ == self->endAtSync_) _exit(file4exitCode);
    }
    std::vector<std::string> paths_;
    int endAtSync_ = 0, syncs_ = 0;
};

}  // namespace

// A commit whose in-place writes were not synced yet, then a pack ended right after each of
// its syncs and at its writes, then the power goes (another boot): the journal and the pack's
// copy between them keep the commit and every record before it, whichever of the two the
// pack had let go of.
TEST(ZTFilePackProcesses, APackEndedAnywhereBeforeAPowerCutLosesNoCommit) {
    DateOrderPin pin(false);
    bool completed[2] = {false, false};
    for (int atSync : {1, 0}) {
        for (int nth = 1; !completed[atSync] && nth < 400; nth += atSync || nth < 10 ? 1 : 9) {
            SCOPED_TRACE((atSync ? "sync " : "write ") + std::to_string(nth));
            TempDir dir;
            const std::string base = writePackable(dir, 200);
            const Content expected = contentOf(dbcheck::checkDatabase(base));
            PowerCut power(base);
            const pid_t pid = fork();
            if (pid == 0) {
                power.watch(0);
                ZTFile file(base.c_str());
                if (file.open(3, false) != 3) _exit(2);
                file.getEnv()->bufferGroupSize = 1024;
                if (addValue(file, 1004, 1002, 2, "committed before the pack") == 0) _exit(3);
                if (atSync)
                    power.watch(nth);
                else
                    file4exitAtWrite(0, nth, false);
                const bool ok = file.pack();
                file4exitAtWrite(0, 0, false);
                _exit(ok ? 0 : 4);  // no close: no checkpoint
            }
            int status = 0;
            ASSERT_TRUE(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == file4exitCode) << code;
            completed[atSync] = code == 0;
            power.cut();
            {
                struct AnotherBoot {
                    AnotherBoot() { journal4setBootIdForTest("another boot"); }
                    ~AnotherBoot() { journal4setBootIdForTest(nullptr); }
                } boot;
                ZTFile file(base.c_str());
                const uint32_t mode = file.open(3, true);
                ASSERT_EQ(mode & 3, 3u);
                EXPECT_EQ(mode & kOpenJournalSetAside, 0u) << "the journal fits the files";
                EXPECT_FALSE(file.hasPackCopy());
            }
            const dbcheck::Report after = dbcheck::checkDatabase(base);
            ASSERT_TRUE(after.sound()) << after.text();
            const Content now = contentOf(after);
            EXPECT_EQ(now.texts.count("committed before the pack"), 1u);
            EXPECT_EQ(now.rows.size(), expected.rows.size() + 1);
            for (const std::string& text : expected.texts)
                EXPECT_EQ(now.texts.count(text), expected.texts.count(text)) << text;
        }
        EXPECT_TRUE(completed[atSync]);
    }
}

bool packs(ZTFile& file) {
    return file.pack();
}

// The maintenance with pack and check, on the handle the work was given: shared, as another
// program's copy runs it, or exclusive, as the window's maintenance does.
bool maintains(ZTFile& file) {
    ZTMaintenance job(&file, false, true, true, false, 1);
    return job.start(nullptr, nullptr) && !job.hasFailed();
}

TEST(ZTFilePackProcesses, APackKilledAnywhereOpensAsBeforeOrAfter) {
    killThroughout(packs, 3, 4);
}

TEST(ZTFilePackProcesses, MaintenanceKilledAnywhereOpensAsBeforeOrAfter) {
    killThroughout(maintains);
}

TEST(ZTFilePackProcesses, AnExclusiveMaintenanceKilledAnywhereOpensAsBeforeOrAfter) {
    killThroughout(maintains, 7, 0, 7);
}

TEST(ZTFilePackProcesses, LONG_KilledAnywhereTheReadersAgreeWithTheEngine) {
    for (uint32_t mode : {3u, 7u}) {
        SCOPED_TRACE(mode);
        killThroughout(packs, mode, 1, 1);
        killThroughout(maintains, mode, 1, 1);
    }
}

// A writer's first commit after a checkpoint gives the four files the journal's new stamp, one
// file after another: killed after any of its syncs, the database opens usable with the
// commit whole or not at all.
TEST(ZTFilePackProcesses, AWriterKilledAsItRenewsTheStampOpensUsable) {
    DateOrderPin pin(false);
    bool completed = false;
    for (int nth = 1; !completed && nth < 60; ++nth) {
        SCOPED_TRACE("sync " + std::to_string(nth));
        TempDir dir;
        const std::string base = writePackable(dir, 50);
        {
            // Bound to the journal's stamp: the files carry one from here on.
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ASSERT_NE(addValue(file, 1005, 1002, 2, "before"), 0u);
        }
        const Content before = contentOf(dbcheck::checkDatabase(base));
        const int code = runUntil(base, 3, {true, nth, false}, [](ZTFile& file) {
            return file.checkpoint() && addValue(file, 1004, 1002, 2, "after a checkpoint") != 0;
        });
        ASSERT_TRUE(code == 0 || code == file4exitCode) << code;
        completed = code == 0;
        // Opened, and locked once (which settles the change sequence the writer left odd
        // amid its writes), then opened again.
        for (int open = 0; open < 2; ++open) {
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ASSERT_TRUE(file.lock(false));
            ASSERT_TRUE(file.unlock());
        }
        const dbcheck::Report after = dbcheck::checkDatabase(base);
        ASSERT_TRUE(after.sound()) << after.text();
        Content now = contentOf(after);
        if (now.texts.count("after a checkpoint") == 1) {
            EXPECT_EQ(now.rows.size(), before.rows.size() + 1);
        } else {
            EXPECT_TRUE(now == before) << "records changed";
        }
    }
    EXPECT_TRUE(completed);
}

// Files a writer of an earlier build left when it was killed as it gave the files the journal's
// new stamp: the row table carries the new stamp, its index and the dictionary the old one, and
// the journal does not say which stamp the renewal replaced, so the open cannot tell the row
// index from another database's: it opens without indexes and writes nothing. The maintenance
// makes them again, and every record is back.
TEST(ZTFilePackProcesses, AStampRenewalOfAnEarlierBuildEndedBetweenTheFilesLosesNothing) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string from = std::string(QV_TEST_DATA_DIR) + "/pack_killed/Data.";
    for (const char* ext : {"ZT", "IX", "ZT2", "IX2", "ZTJ", "ZTS"})
        ASSERT_TRUE(dbcheck::writeFileBytes(dir.file(std::string("Data.") + ext),
                                            dbcheck::fileBytes(from + ext)));
    const std::string base = dir.file("Data");
    const Content before = contentOf(dbcheck::checkDatabase(base));
    ASSERT_GT(before.rows.size(), 100u);
    {
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(3, false), 1u | kOpenNoIndexFile);
        file.close();
        ZTMaintenance job(&file, false, false, true, false, 1);
        ASSERT_EQ(file.open(1, false), 1u);
        ASSERT_TRUE(job.start(nullptr, nullptr));
        EXPECT_FALSE(job.hasFailed());
    }
    {
        ZTFile file(base.c_str());
        EXPECT_EQ(file.open(3, false), 3u);
    }
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    EXPECT_TRUE(after.sound()) << after.text();
    EXPECT_TRUE(contentOf(after) == before);
    if (readersInstalled()) expectReadersAgree(base);
}

// A process that had the database open while another's pack was killed puts the files back at
// its next lock, before its own write, and the write stays.
TEST(ZTFilePackProcesses, AnotherOpenerRestoresAtItsNextLock) {
    DateOrderPin pin(false);
    TempDir dir;
    const std::string base = writePackable(dir, 400);
    const Content before = contentOf(dbcheck::checkDatabase(base));
    ZTFile mine(base.c_str());
    ASSERT_EQ(mine.open(3, false), 3u);
    ASSERT_EQ(runUntilWrite(base, 6, true, [](ZTFile& f) { return f.pack(); }), file4exitCode);
    ASSERT_TRUE(mine.hasPackCopy());
    ASSERT_NE(addValue(mine, 1004, 1002, 2, "written after the kill"), 0u);
    EXPECT_FALSE(mine.hasPackCopy());
    mine.close();
    const dbcheck::Report after = dbcheck::checkDatabase(base);
    ASSERT_TRUE(after.sound()) << after.text();
    Content now = contentOf(after);
    EXPECT_EQ(now.rows.size(), before.rows.size() + 1);
    EXPECT_EQ(now.texts.count("written after the kill"), 1u);
}
