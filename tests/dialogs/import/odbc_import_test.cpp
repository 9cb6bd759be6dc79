// The import wizard over ODBC sources: a source chosen in a scripted prompt, the import into a
// new set and into an existing one, a source without tables, a cancelled prompt, and a form
// cancelled or closed, which lets go of the source it connected to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "import_window.h"
#include "odbc/oconnect.h"
#include "support/odbc_folder.h"
#include "support/pg_server.h"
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

// This process's open descriptors of the file: the SQLite driver keeps its database open for
// as long as the connection lasts.
int descriptorsOn(const std::string& path) {
    const std::filesystem::path target = std::filesystem::canonical(path);
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the iterator's own descriptor closes on the way
        if (std::filesystem::read_symlink(entry.path(), gone) == target) ++n;
    }
    return n;
}

// Cancel, and the window closed by its frame, disconnect the source the form connected to
// before anything else happens: the SQLite driver has let go of its file, and the server's
// session is over (it ends a moment after the client leaves: asked again until then).
TEST_F(OdbcImport, CancelAndCloseDisconnectTheSource) {
    odbctest::PgServer* server = odbctest::PgServer::get();
    ASSERT_NE(server, nullptr) << odbctest::PgServer::error();
    std::string out;
    (void)server->psql("postgres", "CREATE DATABASE importcancel", &out);
    ASSERT_TRUE(server->psql("importcancel", "CREATE TABLE IF NOT EXISTS t(a TEXT)", &out)) << out;
    const auto sessions = [&] {
        std::string n;
        EXPECT_TRUE(
            server->psql("postgres",
                         "SELECT count(*) FROM pg_stat_activity WHERE datname = 'importcancel' AND "
                         "backend_type = 'client backend'",
                         &n))
            << n;
        return std::atoi(n.c_str());
    };
    const std::string probe = odbctest::OdbcFolder::get().probeDb();
    const auto files = [&] { return descriptorsOn(probe); };
    struct Source {
        const char* name;
        std::string connection;
        std::function<int()> held;
    };
    const Source sources[] = {{"SQLite", "DSN=Probe", files},
                              {"PostgreSQL", server->connection("importcancel"), sessions}};
    int shown = 0;
    for (const Source& source : sources) {
        for (bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(source.name) + (cancel ? ", Cancel" : ", closed"));
            const int before = source.held();
            ASSERT_EQ(before, 0);
            int during = -1;
            w.forms.script = [&](TDlgFormModel& model) {
                auto& form = static_cast<TfrmDlgImportModel&>(model);
                ASSERT_TRUE(form.hasReader());
                during = source.held();
                // Closed by the title bar, the form ends with no result of its own.
                if (cancel) form.wizard().btnCancelClick();
            };
            EXPECT_EQ(w.dlg.importODBC(file, 0, source.connection), kModalCancel);
            EXPECT_EQ(w.forms.shown, ++shown);
            EXPECT_EQ(during, 1);
            EXPECT_EQ(w.dlg.form(), nullptr);
            bool freed = source.held() == 0;
            for (int asked = 0; !freed && asked < 400; ++asked) freed = source.held() == 0;
            EXPECT_TRUE(freed);
            EXPECT_TRUE(w.window.idle());
        }
    }
    EXPECT_EQ(file->findSet("People imported"), 0u);
    EXPECT_EQ(file->findSet("t imported"), 0u);
}

}  // namespace
