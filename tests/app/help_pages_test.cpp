// The help pages as the program finds them beside it: every help context that the menus and the
// dialogs open has a page of its own, and every page's links lead to pages that are there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "dialogs/export/dlg_export.h"
#include "dialogs/filepro/dlg_filepro.h"
#include "dialogs/setpro/dlg_setpro.h"

namespace {

const std::filesystem::path kHelp = std::filesystem::path(QV_QUORVANE).parent_path() / "help";

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HelpPages, EveryContextTheProgramOpensHasItsPage) {
    using Export = qv::TfrmDlgExportModel;
    using Options = qv::ZTOptions;
    // The Help menu, the preferences' two pages, set and database properties.
    std::set<int> contexts = {
        0, 1, 408, 410, 144, 139, qv::kSetProHelpNew, qv::kSetProHelpExisting};
    for (const auto& pages : qv::kFileProHelp)
        for (int context : pages) contexts.insert(context);
    // The export's pages as each format shows them.
    const std::pair<int, std::vector<int>> exportPages[] = {
        {Options::kText, {Export::kPageDestination, Export::kPageSelection, Export::kPageFormat}},
        {Options::kDBF, {Export::kPageDestination, Export::kPageSelection}},
        {Options::kClipboard, {Export::kPageDestination, Export::kPageSelection}},
        {Options::kODBC, {Export::kPageDestination, Export::kPageODBC, Export::kPageSelection}},
    };
    for (const auto& [format, pages] : exportPages)
        for (int page : pages) contexts.insert(Export::helpContext(format, page));
    for (int context : contexts) {
        const std::filesystem::path page = kHelp / (std::to_string(context) + ".html");
        ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
        const std::string text = readText(page);
        EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos) << page;
        EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
    }
}

TEST(HelpPages, LinksLeadToPagesThatAreThere) {
    ASSERT_TRUE(std::filesystem::is_directory(kHelp)) << kHelp;
    const std::regex link("href=\"([^\"#]*)\"");
    for (const auto& entry : std::filesystem::directory_iterator(kHelp)) {
        const std::string text = readText(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(std::filesystem::is_regular_file(kHelp / (*it)[1].str()))
                << entry.path() << " links to " << (*it)[1];
    }
}

}  // namespace
