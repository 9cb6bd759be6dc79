// The macro manager in the real main window, offscreen: told the record of the view entered,
// made and freed with the Macros preference, and holding the database it records in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "macros/mc_macro_list.h"
#include "macros/mc_manager.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"

namespace {

void setMacrosPreference(qv::TMainForm& form, bool on) {
    form.prefs().setMacros(on);
    form.beginRefresh();
    form.prefs().fillRefreshInfo(form.model().currentRefresh());
    form.endRefresh();
}

}  // namespace

TEST(MainMacrosTest, TheManagerFollowsTheViewThePreferenceAndHoldsItsDatabase) {
    TempFolder folder;
    std::vector<uint32_t> ids;
    {
        dbbuild::DbBuilder a(folder / "Alpha");
        const uint32_t people = a.set("People", {"Name", "Town"});
        for (const char* name : {"Berg", "Aas"})
            ids.push_back(a.record({{"Name", name}, {"Town", "Oslo"}}, {people}));
        ASSERT_TRUE(a.ok()) << a.error();
    }
    FakeServices services;
    auto form = formOpening(services, folder / "Alpha.ZT");
    form->treeView()->setFocus();
    QV_TRY_VERIFY(form->treeView()->focused());
    QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
    qv::TZTListViewModel& list = form->listView(0)->model();
    QV_TRY_VERIFY(list.isValid() && !list.isWaiting() && list.getRecordCount() == 2);
    ZTFile* database = form->model().viewState().slot(0).database;

    qv::MCManager* manager = form->macroManager();
    ASSERT_NE(manager, nullptr);
    services.timers.advance(100);  // the list's selection settles
    form->recView(0)->setFocus();
    const qv::ZTViewSlot& slot = form->model().viewState().slot(0);
    QV_TRY_VERIFY(slot.recordID != 0 && manager->getFile() == database &&
                  manager->getRecord() == slot.recordID);

    // A recording holds the database: closing it is refused as for a job.
    ASSERT_NE(manager->startRecording(0), nullptr);
    form->controller().closeDatabase(database);
    EXPECT_EQ(form->model().viewState().slot(0).database, database);

    // Macros off: the recording ends and keeps nothing, the manager goes.
    setMacrosPreference(*form, false);
    EXPECT_EQ(form->macroManager(), nullptr);
    EXPECT_FALSE(database->isBusy());
    EXPECT_EQ(qv::MCMacroList(database).getCount(), 0);
    // On again: a new manager that knows the current record.
    setMacrosPreference(*form, true);
    ASSERT_NE(form->macroManager(), nullptr);
    EXPECT_EQ(form->macroManager()->getFile(), database);
}
