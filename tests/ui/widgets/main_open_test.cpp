// The window's open routine, offscreen: databases by extension into the tree, refusals,
// File > Open, "LastFiles", and the maintenance request.

#include <QTest>
#include <filesystem>

#include "main_form_fixture.h"
#include "platform/message_format.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "tests/support/qt/qt_wait.h"

namespace {

class MainOpenTest : public testing::Test {
  protected:
    std::string makeDatabase(const std::string& sub, const std::string& name) {
        std::filesystem::create_directories(databases / sub);
        const std::string base = databases / (sub + "/" + name);
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name"});
        (void)db.set("Places", {"Town"});
        db.record({{"Name", "Ann"}}, {people});
        EXPECT_TRUE(db.ok()) << db.error();
        return base + ".ZT";
    }
    std::vector<std::string> treeTitles(qv::TMainForm& form) {
        std::vector<std::string> titles;
        for (const auto& node : form.treeView()->model().roots()) titles.push_back(node->text);
        return titles;
    }

    KeepCurrentFolder folder;
    TempFolder databases;
    FakeServices services;
};

TEST_F(MainOpenTest, DatabaseExtensionsReachTheTreeOthersAreRefused) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    for (const char* name : {"Data.ZT", "Data.zt2", "Data.IX", "Data.ix2"}) {
        form.openByExtension(databases / ("a/" + std::string(name)));
        EXPECT_EQ(treeTitles(form), std::vector<std::string>{"Data"}) << name;
        form.MNCloseDatabaseClick();
    }
    std::filesystem::create_directories(databases / "u.v");
    const std::string hidden = makeDatabase("u.v", ".hidden");
    form.openByExtension(hidden);
    EXPECT_EQ(treeTitles(form), std::vector<std::string>{".hidden"});
    EXPECT_EQ(form.windowTitle(), "Quorvane - .hidden.ZT");

    for (const char* name : {"x.old.zt", "noext", "a.csv", "b.ztz", "", "/"}) {
        services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x10, form.line(0), form.line(1));
        form.openByExtension(databases / name);
    }
    EXPECT_EQ(treeTitles(form).size(), 1u);
}

TEST_F(MainOpenTest, OpeningRecordsTheDatabaseAndClosingEndsItsMark) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    form.openByExtension(data);
    ASSERT_EQ(treeTitles(form), std::vector<std::string>{"Data"});
    EXPECT_EQ(form.windowTitle(), "Quorvane - Data.ZT");
    const std::string key = qv::TZTRegFile::keyOf(data);
    EXPECT_EQ(readSetting(services.store, key, "FileFlags"), 3);
    EXPECT_EQ(form.fileChecker().timerCount(), 1u);
    form.MNCloseDatabaseClick();
    EXPECT_EQ(form.fileChecker().timerCount(), 0u);
    EXPECT_EQ(readSetting(services.store, key, "FileFlags"), -3);  // no value: flags 1
    EXPECT_EQ(form.fileCache().getCount(), 0u);
}

TEST_F(MainOpenTest, FileOpenOpensTheChosenFilesInOrderFromTheirFolder) {
    const std::string xdg = databases / "xdg";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    qv::TMainForm form(services.context);
    const std::string one = makeDatabase("a", "One"), two = makeDatabase("b", "Two");
    services.dialogs.expectOpenFiles({one, two});
    form.openAction()->trigger();
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(services.dialogs.shown().size(), 1u);
    const qv::FileChooser& chooser = services.dialogs.shown()[0].chooser;
    EXPECT_EQ(chooser.filter, form.line(24));
    EXPECT_EQ(chooser.filterIndex, 1);
    EXPECT_TRUE(chooser.multiple);
    // Each opens at the top of the tree.
    EXPECT_EQ(treeTitles(form), (std::vector<std::string>{"Two", "One"}));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(databases / "a"));
    EXPECT_TRUE(std::filesystem::exists(xdg + "/recently-used.xbel"));
    EXPECT_EQ(form.openAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

TEST_F(MainOpenTest, LastFilesOpenInOrderAndTheCommandLineComesLast) {
    const std::string a = makeDatabase("a", "A"), b = makeDatabase("b", "B"),
                      c = makeDatabase("c", "C");
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File0", a), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File1", databases / "gone/G.ZT"), qv::RegResult::ok);
        ASSERT_EQ(reg.writeString("File3", b), qv::RegResult::ok);  // after a gap: not read
    }
    services.dialogs.expectMessageBox(
        qv::kBoxResultOk, 0x30,
        qv::formatMessage(
            qv::expandLineEscapes(qv::defaultLayout("MainForm.ztr").line("memoFrame", 3)),
            {databases / "gone/G"}));  // the tree names it by its key
    qv::TMainForm form(services.context);
    EXPECT_EQ(form.treeView()->model().getSelectedFile(), form.fileCache().find(a.c_str()));
    form.setCommandLine(c);
    form.show();
    EXPECT_EQ(form.treeView()->model().getSelectedFile(), form.fileCache().find(c.c_str()));
    EXPECT_EQ(form.windowTitle(), "Quorvane - C.ZT");
}

TEST_F(MainOpenTest, AMaintenanceRequestForADatabaseClosedMeanwhileDoesNothing) {
    qv::TMainForm form(services.context);
    const std::string data = makeDatabase("a", "Data");
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::TZTRegFile::keyOf(data), true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("FileFlags", 3), qv::RegResult::ok);
    }
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x21);
    form.openByExtension(data);
    // The request is posted; the database leaves before it is handled.
    form.MNCloseDatabaseClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.maintenanceRequests().empty());

    // Handled while the database is still there, it reaches maintenance with the repair flag.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x21);
    {
        qv::Registry reg(services.store);
        ASSERT_EQ(reg.openKey(qv::TZTRegFile::keyOf(data), true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("FileFlags", 3), qv::RegResult::ok);
    }
    form.openByExtension(data);
    QV_TRY_COMPARE(form.maintenanceRequests().size(), size_t(1));
    EXPECT_TRUE(form.maintenanceRequests()[0].second);
}

}  // namespace
