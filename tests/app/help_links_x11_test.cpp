// Help and links end to end: the program as the entry makes it on a real X server, a logging
// "xdg-open" first on the PATH in place of the desktop's, real keys and the real pointer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "x11_steps.h"

namespace {

using x11steps::press;
using x11steps::waitFor;

class HelpLinksX11Test : public testing::Test {
  protected:
    void SetUp() override {
        // Only the X11 platform plugin reports "xcb"; under any other platform the test is
        // skipped, not failed.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        // Each call logs its arguments, one a line, and a closing "--".
        const std::string opener = bin / "xdg-open";
        // The script appends each argument on its own line and then a "--" line, so one call with
        // the single argument "x" adds "x\n--\n" to the log.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << log << "'\necho -- >> '" << log << "'\n";
        // The script needs the execute bit, or a PATH search would not run it.
        ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        // TearDown puts PATH back only when it was set before the test.
        oldPath = path ? path : "";
        ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
        {
            // The builder is scoped so it is gone before the program opens Data.ZT.
            dbbuild::DbBuilder db(databases / "Data");
            const uint32_t people = db.set("People", {"Name", "Site"});
            ann = db.record({{"Name", "Ann"}, {"Site", "www.a.org/two words"}}, {people});
            ASSERT_TRUE(db.ok()) << db.error();
        }
        ASSERT_NO_FATAL_FAILURE(program.start(databases / "Data.ZT"));
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form()));
        ASSERT_TRUE(waitFor([&] { return form().isActiveWindow(); }));
    }
    void TearDown() override {
        if (!oldPath.empty()) ::setenv("PATH", oldPath.c_str(), 1);
    }
    qv::TMainForm& form() { return program.form(); }
    std::string logged() const {
        std::ifstream in(log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder bin;
    TempFolder databases;
    std::string log = bin / "opened.log";
    std::string oldPath;
    uint32_t ann = 0;
    // Declared last, so it is destroyed first, before the folders it uses.
    x11steps::FirstInstance program;
};

TEST_F(HelpLinksX11Test, F1OpensTheMainHelpPage) {
    ASSERT_TRUE(press("F1"));
    ASSERT_TRUE(waitFor([&] { return !logged().empty(); }));
    const std::string opened = logged();
    const std::string page = "/help/0.html\n--\n";
    ASSERT_GE(opened.size(), page.size());
    EXPECT_EQ(opened.substr(opened.size() - page.size()), page) << opened;
    // Dropping the trailing "\n--\n" (four characters) leaves the logged argument, e.g.
    // "/x/help/0.html" from "/x/help/0.html\n--\n", which must name an existing file.
    EXPECT_TRUE(std::ifstream(opened.substr(0, opened.size() - 4)).good()) << opened;
}

TEST_F(HelpLinksX11Test, AWebValueClickedWithThePointerOpensAsOneArgument) {
    qv::TZTTreeView* tree = form().treeView();
    ASSERT_TRUE(waitFor([&] { return tree->model().selected() != nullptr; }));
    tree->setFocus();
    ASSERT_TRUE(waitFor([&] { return tree->focused(); }));
    ASSERT_TRUE(press("Return"));
    qv::TZTRecView* rec = form().recView(0);
    ASSERT_TRUE(waitFor([&] { return rec->model().getCurrentRecordID() == ann; }));
    const int site = rec->model().record()->indexOfFieldName("Site");
    ASSERT_GE(site, 0);
    qv::TListGrid* grid = rec->dgMain();
    const QPoint at = grid->cellRect(2, site).center();
    const QPoint global = grid->mapToGlobal(at);
    QProcess pointer;
    // xdotool moves the real pointer with --sync, so the move completes before the click with
    // button 1.
    pointer.start(QV_XDOTOOL, {"mousemove", "--sync", QString::number(global.x()),
                               QString::number(global.y()), "click", "1"});
    ASSERT_TRUE(pointer.waitForFinished(10000) && pointer.exitCode() == 0);
    ASSERT_TRUE(waitFor([&] { return !logged().empty(); }));
    EXPECT_EQ(logged(), "http://www.a.org/two words\n--\n");
}

}  // namespace
