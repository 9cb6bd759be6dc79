// Ways out of the main window, offscreen, with a starter that records instead of starting:
// Help's pages, and the web and e-mail addresses followed in a record view, each opened as one
// argument of the opener, and refused or failing ones said in a box.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"

namespace {

using Args = std::vector<std::string>;

class MainLinksTest : public testing::Test {
  protected:
    void SetUp() override {
        // Only pages 0, 1, 408 and 410 exist under the program folder, so any other page number,
        // such as 4100 in the help test, counts as a missing page.
        std::filesystem::create_directory(program / "help");
        for (const char* page : {"0", "1", "408", "410"})
            std::ofstream(program / ("help/" + std::string(page) + ".html")) << "<html></html>";
        {
            // The builder lives in its own block, so it is gone before the form opens the same
            // database.
            dbbuild::DbBuilder a(folder / "Alpha");
            const uint32_t people = a.set("People", {"Name", "Site"});
            // The Site value has no scheme and holds a non-ASCII byte, so following it must both
            // add a scheme and re-encode the text.
            ann = a.record({{"Name", "Ann"}, {"Site", "www.a.org/caf\xE9"}}, {people});
            ASSERT_TRUE(a.ok()) << a.error();
        }
        // The form opens Alpha.ZT and enters its first set, expecting one record; the assertion
        // then checks that Ann is the current record, which the record view shows.
        form = formOpening(services, folder / "Alpha.ZT");
        enterFirstSet(*form, services, 1);
        ASSERT_EQ(form->model().viewState().active().recordID, ann);
    }
    // Resetting here ends the window while the services and temporary folders it uses still exist.
    void TearDown() override { form.reset(); }
    qv::TZTRecViewModel& rec() { return form->recView(0)->model(); }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    TempFolder program;
    // The help pages are looked up under the path given here, which is why the expected paths
    // below start from the program folder.
    FakeServices services{program.path()};
    std::unique_ptr<qv::TMainForm> form;
    uint32_t ann = 0;
};

// The four menu rows open pages 0, 1, 410 and 408 in that order; the missing page 4100 then falls
// back to 0.html, so five calls are recorded.
TEST_F(MainLinksTest, HelpRowsOpenTheirPagesAndAMissingPageTheMainOne) {
    for (qv::MenuItem item : {qv::MenuItem::MNQuorvaneHelp, qv::MenuItem::MNIntroduction,
                              qv::MenuItem::MNContents, qv::MenuItem::MNHowToUseHelp})
        EXPECT_TRUE(form->execute(item));
    form->showHelp(4100);  // a dialog's page that is not there
    const std::string help = program / "help";
    const std::vector<Args> expected = {
        {"xdg-open", help + "/0.html"},   {"xdg-open", help + "/1.html"},
        {"xdg-open", help + "/410.html"}, {"xdg-open", help + "/408.html"},
        {"xdg-open", help + "/0.html"},
    };
    // Each recorded call holds the opener's name, then the page path as a single argument.
    EXPECT_EQ(services.starter.calls, expected);
}

TEST_F(MainLinksTest, AFollowedWebValueOpensAsOneUtf8Argument) {
    const int site = rec().record()->indexOfFieldName("Site");
    ASSERT_GE(site, 0);
    // Following returns true only because the Site field holds something taken as a link.
    EXPECT_TRUE(rec().followIfLink(site));
    ASSERT_EQ(services.starter.calls.size(), 1u);
    EXPECT_EQ(services.starter.calls[0], (Args{"xdg-open", "http://www.a.org/caf\xC3\xA9"}));
}

TEST_F(MainLinksTest, AddressesAreCheckedAndFailuresShown) {
    // Every box that is expected in the cases carries line(1) of the form as its caption.
    const std::string warning = form->line(1);
    struct Case {
        const char* value;
        bool email;
        bool starts;      // what the starter answers
        Args opened;      // empty: nothing started
        std::string box;  // empty: no box
    };
    const Case cases[] = {
        {"https://a.b/c d", false, true, {"xdg-open", "https://a.b/c d"}, ""},
        {"file:///etc/passwd",
         false,
         true,
         {},
         "Only web addresses (http, https, ftp) are opened: file:///etc/passwd"},
        {"ann@a.org?attach=/etc/passwd", true, true, {"xdg-open", "mailto:ann@a.org"}, ""},
        {"www.b.org",
         false,
         false,
         {"xdg-open", "http://www.b.org"},
         "\"http://www.b.org\" could not be opened: cannot start xdg-open"},
        {"bob@b.org",
         true,
         false,
         {"xdg-open", "mailto:bob@b.org"},
         "\"mailto:bob@b.org\" could not be opened: cannot start xdg-open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // These are reset for each case, so each case sees only its own calls and its own answer
        // from the starter.
        services.starter.calls.clear();
        services.starter.succeed = c.starts;
        if (!c.box.empty())
            services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconWarning,
                                              c.box, warning);
        if (c.email)
            form->ZTRecViewClickEmail(c.value);
        else
            form->ZTRecViewClickURL(c.value);
        // Each case must use up its expected box; cases without a box expect none.
        EXPECT_TRUE(services.dialogs.done());
        EXPECT_EQ(services.starter.calls,
                  c.opened.empty() ? std::vector<Args>{} : std::vector<Args>{c.opened});
    }
}

}  // namespace
