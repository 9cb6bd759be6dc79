/*
 * Tests how the launcher and the document opener turn documents, web addresses, e-mail addresses
 * and help pages into argument lists for xdg-open. Most tests hand over a RecordingStarter instead
 * of starting anything and compare the calls and folders it recorded. One test starts the helper
 * child through spawnProcess and reads back what it received, and the last puts fake xdg-open and
 * xdg-mime scripts first on PATH. Expected lists that hold kHostile show the value passing as one
 * argument, unchanged.
 */
#include "platform/launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hex_text.h"
#include "platform/document_opener.h"
#include "support/recording_starter.h"
#include "temp_folder.h"

namespace {

using Args = std::vector<std::string>;

// A value a record may hold, with everything a shell would act upon.
const std::string kHostile = "it's \"quoted\"; rm -rf ~ & $(id) `id` | cat > /tmp/x *";

TEST(Launcher, ALinkBecomesOneArgumentOfXdgOpen) {
    struct Case {
        const char* what;
        Args args;
        Args expected;
    };
    const Case cases[] = {
        {"document",
         qv::openDocumentArgs("/home/me/My notes/" + kHostile + ".zt"),
         {"xdg-open", "/home/me/My notes/" + kHostile + ".zt"}},
        {"document named like an option", qv::openDocumentArgs("--help"), {"xdg-open", "./--help"}},
        {"folder", qv::openDocumentArgs("/home/me/"), {"xdg-open", "/home/me/"}},
        {"web address without scheme",
         qv::openWebArgs("www.example.org/a b?q=" + kHostile),
         {"xdg-open", "http://www.example.org/a b?q=" + kHostile}},
        {"web address with scheme",
         qv::openWebArgs("https://example.org/-x"),
         {"xdg-open", "https://example.org/-x"}},
        {"web address that looks like an option",
         qv::openWebArgs("--manual"),
         {"xdg-open", "http://--manual"}},
        {"e-mail address",
         qv::openEmailArgs("me@example.org"),
         {"xdg-open", "mailto:me@example.org"}},
        {"e-mail address given as mailto",
         qv::openEmailArgs("MAILTO:me@example.org"),
         {"xdg-open", "mailto:me@example.org"}},
        {"e-mail address with headers",
         qv::openEmailArgs("me@x.org?subject=" + kHostile),
         {"xdg-open", "mailto:me@x.org"}},
        {"refused web address", qv::openWebArgs("file:///etc/passwd"), {"xdg-open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.args, c.expected) << c.what;
}

// A value of a record may hold any text: only web schemes open as web addresses, and no header
// of an e-mail value reaches the mail program.
TEST(Launcher, AddressesOpenOnlyAsWhatTheyClaimToBe) {
    struct Case {
        const char* value;
        const char* web;    // "" refused
        const char* email;  // "" refused
    };
    // Values are trimmed and keep their letter case; http, https and ftp open as web addresses,
    // while file, javascript and mailto do not. The e-mail side puts "mailto:" before what remains
    // unless it is already there and cuts any query. It refuses a value with no address before the
    // query, and one of nothing but spaces.
    const Case cases[] = {
        {"www.a.org", "http://www.a.org", "mailto:www.a.org"},
        {"  https://a.b/c d ", "https://a.b/c d", "mailto:https://a.b/c d"},
        {"HTTP://A.ORG", "HTTP://A.ORG", "mailto:HTTP://A.ORG"},
        {"ftp://files.a.org/x", "ftp://files.a.org/x", "mailto:ftp://files.a.org/x"},
        {"www.a.org:8080/x", "http://www.a.org:8080/x", "mailto:www.a.org:8080/x"},
        {"file:///etc/passwd", "", "mailto:file:///etc/passwd"},
        {"file:/home/me/x.desktop", "", "mailto:file:/home/me/x.desktop"},
        {"javascript:alert(1)", "", "mailto:javascript:alert(1)"},
        {"mailto:ann@a.org", "", "mailto:ann@a.org"},
        {"ann@a.org?attach=/etc/passwd", "http://ann@a.org?attach=/etc/passwd", "mailto:ann@a.org"},
        {"mailto:?attach=~/.ssh/id_rsa", "", ""},
        {"   ", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::webAddressTarget(c.value), c.web) << c.value;
        EXPECT_EQ(qv::emailAddressTarget(c.value), c.email) << c.value;
    }

    // Refusals return false and set lastError without calling the starter, so the recorded calls
    // stay empty.
    qv::RecordingStarter starter;
    qv::Launcher launcher(starter, "/nonexistent/");
    EXPECT_FALSE(launcher.openWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(launcher.lastError().empty());
    EXPECT_FALSE(launcher.openEmailAddress("?attach=x"));
    EXPECT_TRUE(starter.calls.empty());  // nothing refused reaches the opener
}

TEST(Launcher, AStartedProgramReceivesEachArgumentWhole) {
    TempFolder dir;
    const std::string out = dir / "args";
    // The empty argument, the leading dash and the bytes that are not valid UTF-8 must each arrive
    // unchanged, and comparing in hex shows every byte.
    const Args given = {kHostile, "", "two words", "-x", "\xE9\xFF"};
    Args argv = {QV_PLATFORM_CHILD, "echo-args", out};
    argv.insert(argv.end(), given.begin(), given.end());
    std::string error;
    pid_t pid = qv::spawnProcess(argv, &error);
    ASSERT_GT(pid, 0) << error;
    int status = 0;
    // Waiting for the child makes sure its file is complete before it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string expected;
    for (const std::string& arg : given) expected += hexText(arg) + "\n";
    EXPECT_EQ(readBytes(out), expected);

    // A program that cannot be found gives -1, and the error text names it.
    EXPECT_EQ(qv::spawnProcess({"quorvane-no-such-program"}, &error), -1);
    EXPECT_NE(error.find("quorvane-no-such-program"), std::string::npos);
}

TEST(Launcher, LinksAndHelpPagesGoToTheStarter) {
    TempFolder program;
    qv::RecordingStarter starter;
    qv::Launcher launcher(starter, program.path());
    EXPECT_TRUE(launcher.openWebAddress("example.org"));
    EXPECT_TRUE(launcher.openEmailAddress("me@example.org"));
    EXPECT_TRUE(launcher.openDocument("/data/a.txt"));
    EXPECT_FALSE(launcher.openDocument(""));  // nothing to open: nothing started

    EXPECT_FALSE(launcher.hasHelp());
    EXPECT_FALSE(launcher.showHelp(146));
    EXPECT_EQ(launcher.lastError(), "no help");

    // Creating the help folder makes hasHelp true. A page number opens its own file, falls back to
    // 0.html when that file is missing, and fails when neither exists.
    std::filesystem::create_directory(program / "help");
    writeBytes(program / "help/146.html", "<html></html>");
    EXPECT_TRUE(launcher.hasHelp());
    EXPECT_FALSE(launcher.showHelp(7));  // neither the page nor the contents
    EXPECT_TRUE(launcher.showHelp(146));
    writeBytes(program / "help/0.html", "<html></html>");
    EXPECT_TRUE(launcher.showHelp(7));

    const std::vector<Args> expected = {
        {"xdg-open", "http://example.org"},    {"xdg-open", "mailto:me@example.org"},
        {"xdg-open", "/data/a.txt"},           {"xdg-open", program / "help/146.html"},
        {"xdg-open", program / "help/0.html"},
    };
    EXPECT_EQ(starter.calls, expected);

    // With the starter failing, even an accepted address returns false and leaves an error.
    starter.succeed = false;
    EXPECT_FALSE(launcher.openWebAddress("example.org"));
    EXPECT_FALSE(launcher.lastError().empty());
}

TEST(Launcher, TheWindowsAndTheEngineOpenDocumentsAlike) {
    qv::RecordingStarter starter;
    qv::Launcher launcher(starter, "/nonexistent/");
    std::string error;
    EXPECT_TRUE(launcher.openDocument("-x.txt"));
    EXPECT_TRUE(qv::openDocument(starter, "-x.txt", "", &error));
    EXPECT_TRUE(qv::openDocument(starter, "/docs/-y.txt", "/docs", &error));
    // A relative name is made absolute against the current folder, not the folder passed, and the
    // folder is still recorded as given, as the expected folders show.
    EXPECT_TRUE(qv::openDocument(starter, "-z.txt", "/docs", &error));  // from here, not /docs
    EXPECT_FALSE(qv::openDocument(starter, "", "/docs", &error));
    EXPECT_EQ(error, "nothing to open");
    const std::string here = std::filesystem::current_path().string();
    const std::vector<Args> expected = {{"xdg-open", "./-x.txt"},
                                        {"xdg-open", "./-x.txt"},
                                        {"xdg-open", "/docs/-y.txt"},
                                        {"xdg-open", here + "/-z.txt"}};
    EXPECT_EQ(starter.calls, expected);
    EXPECT_EQ(starter.folders, (Args{"", "", "/docs", "/docs"}));
}

// The engine's opener with fake xdg-open and xdg-mime first on PATH: each writes its working
// folder and the arguments it got, one a line, to $ARGS_LOG (xdg-mime's questions to
// $ARGS_LOG.filetype and $ARGS_LOG.default).
TEST(Launcher, TheEnginesOpenerStartsTheDesktopsProgramsWithGuardedNames) {
    TempFolder dir;
    const std::string log = dir / "args.log";
    for (const char* program : {"xdg-open", "xdg-mime"}) {
        // Each script writes to a temporary file and then renames it, so takeLog, which waits only
        // for the log to exist, never reads it half written. For xdg-mime queries the script also
        // prints a fixed answer.
        writeBytes(dir / program,
                   "#!/bin/sh\nout=\"$ARGS_LOG\"; [ \"$1\" = query ] && out=\"$ARGS_LOG.$2\"\n"
                   "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                   "mv \"$out.tmp\" \"$out\"\n"
                   "[ \"$2\" = filetype ] && echo text/plain\n"
                   "[ \"$2\" = default ] && echo editor.desktop\nexit 0\n");
        // owner_all makes the scripts executable, so the search through PATH finds them.
        std::filesystem::permissions(dir / program, std::filesystem::perms::owner_all);
    }
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    setenv("ARGS_LOG", log.c_str(), 1);
    // xdg-open is not waited for: its log appears when it has run.
    auto takeLog = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string text = readBytes(log);
        std::filesystem::remove(log);
        return text;
    };
    const std::string here = std::filesystem::current_path().string();
    // dir.path() ends with a separator; the folder passed to the opener drops it, matching what
    // the script's pwd prints.
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);

    qv::DocumentOpener& opener = qv::documentOpener();
    EXPECT_TRUE(opener.open("--help.txt", ""));
    EXPECT_EQ(takeLog(), here + "\n./--help.txt\n");
    EXPECT_TRUE(opener.open(folder + "/-n " + kHostile, folder));
    EXPECT_EQ(takeLog(), folder + "\n" + folder + "/-n " + kHostile + "\n");
    EXPECT_TRUE(opener.hasProgramFor("-q.txt"));
    // hasProgramFor asks xdg-mime for the file's type, then for the default program of the answer
    // "text/plain", and guards the name with "./" as open does.
    EXPECT_EQ(readBytes(log + ".filetype"), here + "\nquery\nfiletype\n./-q.txt\n");
    EXPECT_EQ(readBytes(log + ".default"), here + "\nquery\ndefault\ntext/plain\n");

    // With nothing findable on PATH both calls fail; PATH is restored afterwards so later tests
    // find the real programs.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(opener.open("/docs/a.txt", ""));
    EXPECT_FALSE(opener.hasProgramFor("/docs/a.txt"));
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("ARGS_LOG");
}

}  // namespace
