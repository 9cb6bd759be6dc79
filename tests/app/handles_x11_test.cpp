// The program's own handles on its databases, end to end on a real X server (run under
// xvfb-run): a link followed into the second pair and the pair hidden again leave the database
// free for File > Maintenance..., and a backup opened while its database is open restores it
// into the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/backup/frm_dlg_backup.h"
#include "dialogs/maint/frm_dlg_maint.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/open_handles.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztrecord.h"

namespace {

using x11steps::click;
using x11steps::press;
using x11steps::waitFor;
using x11steps::whenModal;

// Every message box that shows is noted and answered with OK, for as long as it lives.
class BoxWatch {
  public:
    BoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_) return;
            last_ = box;
            texts.push_back(box->text().toStdString());
            click(box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                               : box->buttons().front());
        });
        timer_.start(20);
    }
    std::vector<std::string> texts;

  private:
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

// The first instance started on the database, shown, with the set chosen in the tree and its
// list filled with `rows` records.
void startOnSet(x11steps::FirstInstance& instance, const std::string& base, uint32_t setID,
                int rows) {
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(waitFor([&] { return tree->model().selected() != nullptr; }));
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    tree->model().selectSet(file, setID, false, true);
    qv::TZTListViewModel& list = form.listView(0)->model();
    ASSERT_TRUE(waitFor([&] {
        return list.isValid() && list.getSetID() == setID && !list.isWaiting() &&
               list.getRecordCount() == rows;
    }));
}

TEST(HandlesX11Test, ALinkFollowedIntoTheSecondPairLeavesTheDatabaseToMaintenance) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Data";
    uint32_t clients = 0, firm = 0, acme = 0, bob = 0;
    {
        dbbuild::DbBuilder db(base);
        clients = db.set("Clients", {"Name", "Firm"});
        firm = db.set("Firm", {"Name"});
        acme = db.record({{"Name", "Acme Tools"}}, {firm});
        (void)db.record({{"Name", "Borealis"}}, {firm});
        bob = db.record({{"Name", "Bob"}}, {clients});
        ASSERT_TRUE(db.link(bob, "Firm", acme));
        ASSERT_TRUE(db.ok()) << db.error();
    }
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(startOnSet(instance, base, clients, 1));
    qv::TMainForm& form = instance.form();
    qv::TZTTreeView* tree = form.treeView();
    qv::TZTRecViewModel& rec = form.recView(0)->model();
    ASSERT_TRUE(waitFor([&] { return rec.getCurrentRecordID() == bob; }));
    const int alone = handlesOn(base);

    // The link followed with Space in the record view: Acme shows in the second pair.
    form.recView(0)->reLiner()->setFocus();
    int firmRow = -1;
    for (int r = 0; r < rec.valueCount(); ++r)
        if (rec.getFieldName(r) == "Firm") firmRow = r;
    ASSERT_GE(firmRow, 0);
    rec.grid().setCurrent(2, firmRow);
    ASSERT_TRUE(waitFor([&] { return form.recView(0)->reLiner()->hasFocus(); }));
    ASSERT_TRUE(press("space"));
    qv::TZTRecViewModel& rec2 = form.recView(1)->model();
    ASSERT_TRUE(waitFor([&] {
        return form.model().secondPairShown() && rec2.getCurrentRecordID() == acme &&
               !form.listView(1)->model().isWaiting();
    }));

    // Window > Second window hides the pair: its views give their handles back.
    form.updateMenus();
    x11steps::pick(form, "MNWindow", form.action(qv::MenuItem::MNSecondWindow));
    ASSERT_TRUE(waitFor([&] { return !form.model().secondPairShown(); }));
    EXPECT_TRUE(waitFor([&] { return handlesOn(base) <= alone; }))
        << handlesOn(base) << " handles, " << alone << " before the link";

    // File > Maintenance...: it runs, with no word of the file being in use.
    BoxWatch boxes;
    whenModal<qv::TfrmDlgMaint>(
        [&](qv::TfrmDlgMaint* dialog) { click(dialog->wizard()->button(qv::WizardButton::ok)); });
    form.updateMenus();
    x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNMaintenance));
    ASSERT_TRUE(waitFor([&] { return x11steps::idle(form); }));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isUsable());

    // File > Close database: no handle on its files is left.
    tree->setFocus();
    ASSERT_TRUE(waitFor([&] { return tree->focused(); }));
    form.updateMenus();
    x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNCloseDatabase));
    EXPECT_TRUE(waitFor([&] { return handlesOn(base) == 0; })) << handlesOn(base);
    form.close();
    ASSERT_TRUE(waitFor([&] { return !form.isVisible(); }));
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}

// The mode bits of a file.
unsigned modeOf(const std::string& path) {
    return unsigned(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
}

TEST(RestoreX11Test, ABackupOpenedWhileItsDatabaseIsOpenRestoresItIntoTheWindow) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Notes";
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name"});
        for (int i = 1; i <= 6; ++i) (void)db.record({{"Name", "p" + std::to_string(i)}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    for (const char* ext : {".ZT", ".IX", ".ZT2", ".IX2"})
        std::filesystem::permissions(base + ext, std::filesystem::perms(0644));
    x11steps::FirstInstance instance;
    ASSERT_NO_FATAL_FAILURE(startOnSet(instance, base, people, 6));
    qv::TMainForm& form = instance.form();
    qv::TZTListViewModel& list = form.listView(0)->model();
    auto showsPeople = [&](int count) {
        return list.isValid() && list.getSetID() == people && !list.isWaiting() &&
               list.getRecordCount() == count;
    };

    // File > Backup..., as it proposes.
    const std::string archive = databases / "Notes.ztz";
    whenModal<qv::TfrmDlgBackup>(
        [&](qv::TfrmDlgBackup* dialog) { click(dialog->wizard()->button(qv::WizardButton::ok)); });
    form.updateMenus();
    x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNBackup));
    ASSERT_TRUE(waitFor([&] { return x11steps::idle(form) && std::filesystem::exists(archive); }));
    ASSERT_TRUE(waitFor([&] { return showsPeople(6); }));

    // A seventh person, through the window's own database.
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    {
        ZTRecord added(file, static_cast<const ZTSet*>(nullptr), file->getFieldCache(), nullptr);
        added.clear(true);
        const int at =
            added.insertValue(ZTRecord::kNoIndex, file->findName(ztid::kFieldName, "Name"), 0);
        ASSERT_GE(at, 0);
        ASSERT_TRUE(added.setText(uint32_t(at), "p7"));
        ZTRefreshInfo* batch = form.controller().beginRefresh();
        EXPECT_NE(added.write(batch), 0);
        EXPECT_TRUE(added.attachToSet(people, batch));
        form.controller().endRefresh();
    }
    ASSERT_TRUE(waitFor([&] { return showsPeople(7); }));

    // The archive opened with the database open: the question, OK, and the backup's six.
    BoxWatch boxes;
    whenModal<qv::TfrmDlgBackup>([&](qv::TfrmDlgBackup* dialog) {
        EXPECT_EQ(dialog->edFileName()->text().toStdString(), base + ".ZT");
        click(dialog->wizard()->button(qv::WizardButton::ok));
    });
    form.openByExtension(archive);
    ASSERT_TRUE(waitFor([&] { return x11steps::idle(form); }));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Replace the existing file " + base + ".ZT?"});
    file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isUsable());
    EXPECT_TRUE(waitFor([&] { return showsPeople(6); }))
        << "set " << list.getSetID() << ", " << list.getRecordCount() << " rows";
    for (const char* ext : {".ZT", ".IX", ".ZT2", ".IX2"})
        EXPECT_EQ(modeOf(base + ext), 0644u) << ext;
    form.close();
    ASSERT_TRUE(waitFor([&] { return !form.isVisible(); }));
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}

}  // namespace
