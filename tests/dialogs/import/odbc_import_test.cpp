// The import wizard over ODBC sources: a source chosen in a scripted prompt, the import into a
// new set and into an existing one, a source without tables, and a cancelled prompt.
#include <gtest/gtest.h>

#include "dialogs/odbc/oconnect.h"
#include "import_window.h"
#include "support/odbc_folder.h"
#include "xbase/temp_dir.h"

namespace {

using importtest::finish;
using importtest::ImportWindow;
using namespace qv;

const std::vector<std::string> kProbeTables{"People", "My Table", "a_b", "axb", "Order"};

// The prompt answers with the texts given, in turn; past them it cancels.
struct ScriptedPrompt {
    std::vector<std::string> answers;
    size_t asked = 0;
    ScriptedPrompt(std::vector<std::string> texts) : answers(std::move(texts)) {
        setConnectPrompt([this](const std::string&, const std::string&,
                                const ConnectTry&) -> std::optional<std::string> {
            if (asked >= answers.size()) return std::nullopt;
            return answers[asked++];
        });
    }
    ~ScriptedPrompt() { setConnectPrompt({}); }
};

class OdbcImport : public ::testing::Test {
  protected:
    void SetUp() override {
        const odbctest::OdbcFolder& odbc = odbctest::OdbcFolder::get();
        ASSERT_TRUE(odbc.ready()) << odbc.error();
        file = w.create(dir.file("Contacts"));
        ZTSet fields(file, 0);
        ZTRefreshInfo info(0);
        people = file->prepareImport("People", "Name\tTown", &fields, true, true, &info);
        ASSERT_NE(people, 0u);
    }
    void TearDown() override { EXPECT_TRUE(w.window.dialogs.done()); }

    TempDir dir;
    ImportWindow w;
    ZTFile* file = nullptr;
    uint32_t people = 0;
};

// The wizard over a source picked in the prompt: Source lists the tables, the set's default
// name follows the table, and the import writes every row; into an existing set the columns
// it lacks are external.
TEST_F(OdbcImport, WizardIntoANewSetAndAnExistingOne) {
    ScriptedPrompt prompt({"DSN=Probe"});
    w.forms.script = [&](TDlgFormModel& model) {
        auto& form = static_cast<TfrmDlgImportModel&>(model);
        EXPECT_EQ(form.kind(), kImportOdbc);
        EXPECT_EQ(form.tables(), kProbeTables);
        EXPECT_TRUE(form.wizard().isDisabled(kPageFormat));
        EXPECT_FALSE(form.wizard().isDisabled(kPageSource));
        form.selectTable(4);
        EXPECT_EQ(form.setName(), "Order imported");
        EXPECT_EQ(form.columns().size(), 1u);
        form.selectTable(0);
        EXPECT_EQ(form.setName(), "People imported");
        ASSERT_EQ(form.columns().size(), 4u);
        EXPECT_EQ(form.previewRows().size(), 3u);
        finish(form);
    };
    (void)w.dlg.importODBC(file, 0, "");
    EXPECT_EQ(prompt.asked, 1u);
    ASSERT_TRUE(w.window.waitIdle());
    const uint32_t set = file->findSet("People imported");
    ASSERT_NE(set, 0u);
    EXPECT_EQ(recordsOf(file, set),
              (Rows{{"Ann", "abcdef", "12345678901", "1999-12-31"}, {"Zo\xEB", "", "3", ""}}));
    EXPECT_EQ(w.window.texts().back(), "Importing People (1/1)");

    ScriptedPrompt again({"DSN=Probe"});
    w.forms.script = [&](TDlgFormModel& model) {
        auto& form = static_cast<TfrmDlgImportModel&>(model);
        form.setNewSet(false);
        form.selectExistingSet(people);
        EXPECT_EQ(form.externalCount(), 2);
        EXPECT_EQ(form.columns()[2].name, "Age (external)");
        finish(form);
    };
    (void)w.dlg.importODBC(file, people, "");
    ASSERT_TRUE(w.window.waitIdle());
    EXPECT_EQ(w.window.count(kMsgJobConfirmStart), 1);
    EXPECT_EQ(fieldNames(file, people), (std::vector<std::string>{"Name", "Town"}));
    // Ann and Zoë of the first import hold Name and Town too: the People set's rows are last.
    const Rows rows = recordsOf(file, people);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(Rows(rows.end() - 2, rows.end()), (Rows{{"Ann", "abcdef"}, {"Zo\xEB", ""}}));
}

// A source without tables is told; a prompt cancelled shows nothing at all.
TEST_F(OdbcImport, NoTablesAndACancelledPrompt) {
    const std::string empty = dir.file("empty.db");
    ASSERT_EQ(odbctest::runSqlite(empty, "PRAGMA user_version = 1;"), "");
    w.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                      "No table to import in this source.", "Warning");
    EXPECT_EQ(w.dlg.importODBC(file, 0, "DRIVER=SQLite3;Database=" + empty), kModalCancel);

    ScriptedPrompt cancel({});
    EXPECT_EQ(w.dlg.importODBC(file, 0, ""), kModalCancel);
    EXPECT_EQ(cancel.asked, 0u);
    EXPECT_EQ(w.forms.shown, 0);
    EXPECT_TRUE(w.window.idle());
}

}  // namespace
