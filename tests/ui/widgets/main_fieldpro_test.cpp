// Field properties from the record view in the real main window, offscreen: a new formula for the
// computed field of the current row, given with OK, shows its result in that row at once.

#include <gtest/gtest.h>

#include <QTest>

#include "dialogs/fieldpro/dlg_fieldpro.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"

namespace {

TEST(MainFieldPropertiesTest, ANewFormulaFromTheRecordViewShowsItsResultInTheCurrentRow) {
    KeepCurrentFolder keepFolder;
    TempFolder folder;
    uint32_t ann = 0, greeting = 0;
    {
        dbbuild::DbBuilder db(folder / "Alpha");
        const uint32_t people = db.set("People", {"Name", "Greeting"});
        greeting = db.field("Greeting");
        ann = db.record({{"Name", "ann"}, {"Greeting", "ann"}}, {people});
        ZTField def(&db.file(), db.file().getFieldCache());
        def.read(greeting);
        ASSERT_TRUE(def.setAttr(ztid::kAttrFormula, "Name"));
        ASSERT_NE(def.write(nullptr), 0);
        ASSERT_TRUE(db.ok()) << db.error();
    }
    FakeServices services;
    mainfixture::ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form =
        mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
    ASSERT_NE(form, nullptr);
    enterFirstSet(*form, services, 1);

    // The computed field's row made current, the record view focused.
    qv::TZTRecViewModel& rec = form->recView(0)->model();
    ASSERT_EQ(rec.getCurrentRecordID(), ann);
    int row = 0;
    while (rec.isValueRow(row) && rec.getTypeID(row) != greeting) ++row;
    ASSERT_TRUE(rec.isValueRow(row));
    ASSERT_TRUE(rec.isComputed(row));
    rec.grid().setCurrent(2, row);
    form->recView(0)->setFocus();
    QV_TRY_VERIFY(holdsFocus(form->recView(0)));
    EXPECT_EQ(rec.getVal(row), "ann");

    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& pro = static_cast<qv::TfrmDlgFieldProModel&>(f);
        EXPECT_EQ(pro.fieldID(), greeting);
        EXPECT_TRUE(pro.cbComputed());
        EXPECT_EQ(pro.mmFml(), "Name");
        pro.setMmFml("upper(Name)");
        pro.wizardOK();
    };
    form->updateMenus();
    QAction* item = form->action(qv::MenuItem::MNFieldProperties);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(shown, 1);
    // The row shows the new formula's result without the record being read again.
    EXPECT_EQ(rec.currentRow(), row);
    EXPECT_EQ(rec.getVal(row), "ANN");
    EXPECT_EQ(rec.getDisplayText(row), "ANN");
    EXPECT_TRUE(services.dialogs.done());
}

}  // namespace
