// Documents named by values (the answer cache, the names never asked about, argument vectors
// that no shell touches) and renaming the four files of a database.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/document_opener.h"
#include "platform/test_hooks.h"
#include "xbase/child_process.h"
#include "ztdb/util/ztnames.h"
#include "ztfile_helpers.h"

namespace {

// Stands in for the process-wide document opener from construction to destruction and restores the
// one it replaced, so each test's fake must be destroyed before any fake made earlier. It records
// every path it is asked about and every open, and it has a program only for names ending in
// ".txt".
class FakeOpener : public qv::DocumentOpener {
  public:
    FakeOpener() { previous_ = qv::setDocumentOpener(this); }
    ~FakeOpener() override { qv::setDocumentOpener(previous_); }
    bool hasProgramFor(const std::string& path) override {
        asked.push_back(path);
        // The length check makes the bare name ".txt" (4 characters) false, while "a.txt" (5) is
        // true.
        return path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
    }
    bool open(const std::string& path, const std::string& folder) override {
        opened.push_back(path + "|" + folder);
        return true;
    }
    bool openWith(const std::string& path, const std::string& parameters,
                  const std::string& folder) override {
        // Each call is one '|'-joined string, so a test compares whole calls. The case
        // "notes.txt||" shows that shellExecute uses openWith even when there are no parameters or
        // folder.
        opened.push_back(path + "|" + parameters + "|" + folder);
        return true;
    }
    std::vector<std::string> asked, opened;

  private:
    qv::DocumentOpener* previous_;
};

TEST(ZTFileDocuments, AnswersAreCachedForTheLastTwentyNames) {
    FakeOpener fake;
    ZTFile file;
    EXPECT_TRUE(file.hasProgramFor("a.txt", "/docs", false));
    EXPECT_TRUE(file.hasProgramFor("a.txt", "/docs", false));
    EXPECT_EQ(fake.asked, std::vector<std::string>{"/docs/a.txt"});
    // Twenty new names fill a cache of twenty and push "a.txt" out, so asking about it again
    // reaches the opener: 21 questions, then 22.
    for (int i = 1; i <= 20; ++i)
        file.hasProgramFor(("n" + std::to_string(i) + ".x").c_str(), "", false);
    EXPECT_EQ(fake.asked.size(), 21u);
    EXPECT_TRUE(file.hasProgramFor("a.txt", "/docs", false));  // the 21st name pushed it out
    EXPECT_EQ(fake.asked.size(), 22u);
    // The opener's "no" for a name that is not ".txt" is cached as well, so the count stays at 22.
    // Passing true as the last argument skips the cache.
    EXPECT_FALSE(file.hasProgramFor("n20.x", "", false));  // still cached
    EXPECT_EQ(fake.asked.size(), 22u);
    EXPECT_FALSE(file.hasProgramFor("n20.x", "", true));  // asked again on request
    EXPECT_EQ(fake.asked.size(), 23u);
    // An absolute name reaches the opener as it is, without the folder in front.
    EXPECT_TRUE(file.hasProgramFor("/abs/b.txt", "/docs", false));
    EXPECT_EQ(fake.asked.back(), "/abs/b.txt");
}

// A document clicked in a record view: its name, the parameters for its program and the folder
// it is found in, in that order.
TEST(ZTFileDocuments, ShellExecuteHandsTheParametersOn) {
    FakeOpener fake;
    struct Case {
        const char* document;
        const char* parameters;
        const char* folder;
        bool started;
        const char* opened;
    } cases[] = {
        {"report.pdf", "-p 2", "/docs", true, "/docs/report.pdf|-p 2|/docs"},
        {"/abs/plan.odt", "", "/docs", true, "/abs/plan.odt||/docs"},
        {"notes.txt", nullptr, nullptr, true, "notes.txt||"},
        {"", "-p 2", "/docs", false, nullptr},
        {nullptr, nullptr, nullptr, false, nullptr},
    };
    // A relative document gets its folder in front and an absolute one does not. Null parameters
    // and a null folder arrive as empty strings. An empty or null document returns false and never
    // reaches the opener.
    for (const Case& c : cases) {
        fake.opened.clear();
        EXPECT_EQ(ZTFile::shellExecute(c.document, c.parameters, c.folder), c.started)
            << (c.document ? c.document : "(null)");
        EXPECT_EQ(fake.opened,
                  c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    }
}

TEST(ZTFileDocuments, NamesWithoutAUsableExtensionAreNeverAsked) {
    FakeOpener fake;
    ZTFile file;
    // These pairs mark the limits: a 7-letter extension is asked and an 8-letter one refused, and
    // 256 x's plus ".txt" is asked while 257 is refused. A dot with nothing after it, a space
    // after the dot, or no dot at all is refused.
    const std::string refused[] = {"a.", "a. b",        "x.abcdefgh",
                                   "ab", "noextension", std::string(257, 'x') + ".txt"};
    for (const std::string& name : refused)
        EXPECT_FALSE(file.hasProgramFor(name.c_str(), "", false)) << name;
    // Refused names are turned away before the opener is consulted, so the fake records nothing.
    EXPECT_TRUE(fake.asked.empty());
    const std::string asked[] = {"x.abcdefg", "a.b", std::string(256, 'x') + ".txt"};
    for (const std::string& name : asked) file.hasProgramFor(name.c_str(), "", false);
    EXPECT_EQ(fake.asked.size(), 3u);
}

// The desktop opener with fake xdg-open and xdg-mime first on PATH: each writes the arguments
// it got, one a line, to the file $ARGS_LOG.
TEST(ZTFileDocuments, NamesReachTheProgramsUnchanged) {
    TempDir dir;
    const std::string log = dir.file("args.log");
    for (const char* program : {"xdg-open", "xdg-mime"}) {
        std::ofstream script(dir.file(program));
        // Each script writes to a ".tmp" file and then moves it into place, so the log exists only
        // once it is complete. "xdg-mime query filetype" answers text/plain and "query default"
        // answers editor.desktop. Each call overwrites the log, so only the last call's arguments
        // remain.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_LOG.tmp\"\n"
               << "mv \"$ARGS_LOG.tmp\" \"$ARGS_LOG\"\n"
               << "[ \"$2\" = filetype ] && echo text/plain\n"
               << "[ \"$2\" = default ] && echo editor.desktop\nexit 0\n";
        script.close();
        // The fakes must be executable, or the PATH lookup passes over them and finds the real
        // programs.
        chmod(dir.file(program).c_str(), 0755);
    }
    const char* oldPath = getenv("PATH");
    std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    setenv("ARGS_LOG", log.c_str(), 1);
    auto readLog = [&] {
        // Polls for up to 500 × 10 ms = 5 s in case the opener returns before the script runs.
        // Unlinking the log makes the next read wait for the next call.
        for (int i = 0; i < 500 && access(log.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = dbcheck::fileBytes(log);
        unlink(log.c_str());
        return text;
    };
    const std::string names[] = {"a;rm -rf x.txt", "$(touch pwned).doc", "it's \"quoted\".pdf",
                                 "  blanks  around .odt", "`id`|&.sh"};
    ZTFile file;
    for (const std::string& name : names) {
        // xdg-open takes the document alone: the parameters stay out of its arguments.
        EXPECT_TRUE(ZTFile::shellExecute(name.c_str(), "-x ignored", dir.path().c_str()));
        // A single line holding folder + "/" + name shows two things: the shell metacharacters in
        // the name arrived as one unchanged argument, and "-x ignored" was not passed.
        EXPECT_EQ(readLog(), dir.path() + "/" + name + "\n");
        EXPECT_TRUE(file.hasProgramFor(name.c_str(), dir.path().c_str(), true));
        // The log keeps the last of the two xdg-mime calls, "query default text/plain". That
        // call's last argument is the answer to the first call.
        EXPECT_EQ(readLog(), "query\ndefault\ntext/plain\n");  // the second question
    }
    // A name that looks like an option, with no folder to put before it.
    EXPECT_TRUE(ZTFile::shellExecute("--help.txt", "", ""));
    // With no folder, "./" is put in front, so xdg-open cannot read the name as an option.
    EXPECT_EQ(readLog(), "./--help.txt\n");
    EXPECT_NE(access(dir.file("pwned").c_str(), F_OK), 0);
    // If "pwned" is in neither folder, then "$(touch pwned)" was never run by a shell.
    EXPECT_NE(access("pwned", F_OK), 0);
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("ARGS_LOG");
}

// True only if every database extension is present. A half-moved database fails both this and
// noneThere.
bool allThere(const std::string& base) {
    for (const char* ext : kDatabaseExtensions)
        if (access((base + "." + ext).c_str(), F_OK) != 0) return false;
    return true;
}

bool noneThere(const std::string& base) {
    for (const char* ext : kDatabaseExtensions)
        if (access((base + "." + ext).c_str(), F_OK) == 0) return false;
    return true;
}

TEST(ZTFileRename, AllFourFilesOrNone) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    FilesState original = filesState(base);
    ZTFile file(base.c_str());
    ASSERT_EQ(file.open(3, true), 3u);
    const uint32_t oldID = file.getFileID();

    // Onto an existing database: nothing moves.
    std::string otherBase = createDatabase(dir, "other");
    FilesState other = filesState(otherBase);
    // Renaming onto an existing database fails with -1 and still leaves this handle closed.
    EXPECT_FALSE(file.rename("other"));
    EXPECT_EQ(file.getLastError(), -1);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(filesState(base) == original);
    EXPECT_TRUE(filesState(otherBase) == other);

    // Names the base-name rule would not find again.
    for (const char* bad : {"", "a/b", "a\\b", "a.b", ".", "new.ZT"}) {
        EXPECT_FALSE(file.rename(bad)) << bad;
        EXPECT_EQ(file.getLastError(), -4);
        EXPECT_TRUE(filesState(base) == original) << bad;
    }

    // The third move fails: the first two go back.
    ztFailMove(3, EIO);
    EXPECT_FALSE(file.rename("moved"));
    ztFailMove(0, 0);
    EXPECT_EQ(file.getLastError(), -4);
    EXPECT_TRUE(filesState(base) == original);
    EXPECT_TRUE(noneThere(dir.file("moved")));
    ztFailMove(2, EACCES);
    EXPECT_FALSE(file.rename("moved"));
    ztFailMove(0, 0);
    EXPECT_EQ(file.getLastError(), -14);
    EXPECT_TRUE(filesState(base) == original);

    EXPECT_TRUE(file.rename(".moved"));
    EXPECT_EQ(file.getLastError(), 0);
    EXPECT_TRUE(noneThere(base));
    EXPECT_TRUE(allThere(dir.file(".moved")));
    EXPECT_STREQ(file.getTitle(), ".moved");
    EXPECT_NE(file.getFileID(), oldID);
    // The file ID is recomputed from the new full path. As a result, a refresh notice that names
    // the old ID is no longer accepted, while a notice built from the handle is.
    EXPECT_EQ(file.getFileID(), hashString(file.getFullPath()));
    ZTRefreshInfo oldNotice, newNotice;  // notices follow the new name
    oldNotice.addByID(oldID);
    newNotice.add(&file);
    EXPECT_FALSE(file.acceptRefresh(&oldNotice));
    EXPECT_TRUE(file.acceptRefresh(&newNotice));
    EXPECT_EQ(file.open(3, true), 3u);
    EXPECT_TRUE(checkFiles(dir.file(".moved")).sound());
}

TEST(ZTFileRename, KeepsTheExtensionsLetterCase) {
    TempDir dir;
    std::string base = createDatabase(dir);
    for (const char* ext : kDatabaseExtensions) {
        std::string lower = ext;
        for (char& c : lower) c = char(std::tolower(c));
        ASSERT_EQ(std::rename((base + "." + ext).c_str(), (base + "." + lower).c_str()), 0);
    }
    ZTFile file(base.c_str());
    // rename works on a handle that was never opened, and it keeps the lower-case extensions it
    // finds.
    ASSERT_TRUE(file.rename("renamed"));
    for (const char* ext : {"zt", "ix", "zt2", "ix2"})
        EXPECT_EQ(access(dir.file(std::string("renamed.") + ext).c_str(), F_OK), 0) << ext;
}

TEST(ZTFileRename, RefusedWhileOpenElsewhere) {
    TempDir dir;
    std::string base = writeDatabase(dir);
    FilesState original = filesState(base);
    // The child keeps the database open until it receives 'q'. The rename is therefore refused
    // with -14, the same code as an EACCES move failure, and nothing moves.
    Child other([base](int in, int out) {
        ZTFile file(base.c_str());
        answer(out, file.open(3, true) == 3 ? 'o' : 'x');
        await(in);
    });
    ASSERT_EQ(other.receive(), 'o');
    ZTFile file(base.c_str());
    EXPECT_FALSE(file.rename("moved"));
    EXPECT_EQ(file.getLastError(), -14);
    EXPECT_TRUE(filesState(base) == original);
    other.send('q');
}

}  // namespace
