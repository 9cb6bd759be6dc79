#pragma once
// A database with the fields Name and Town (People: Ann of Paris) and a stored macro Greet, for
// the macro editor's tests; forms shown by a script per model type.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/mceditor/dlg_mceditor.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "support/db_builder.h"
#include "support/qt/scripted_dialogs.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/access_bits.h"

namespace mceditor {

// The editor's form and the wizard's run their own scripts (the wizard opens from the
// editor's).
struct Forms : qv::DialogForms {
    std::function<void(qv::TfrmDlgMCEditorModel&)> editor;
    std::function<void(qv::TfrmDlgMCPropModel&)> prop;
    int showModal(qv::TDlgFormModel& form) override {
        if (auto* e = dynamic_cast<qv::TfrmDlgMCEditorModel*>(&form); e && editor) editor(*e);
        if (auto* p = dynamic_cast<qv::TfrmDlgMCPropModel*>(&form); p && prop) prop(*p);
        return form.modalResult() == qv::kModalNone ? qv::kModalCancel : form.modalResult();
    }
};

struct Fixture : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Contacts"};
    uint32_t people = db.set("People", {"Name", "Town"});
    uint32_t ann = db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
    qv::ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    Forms forms;
    std::unique_ptr<qv::MCMacro> macro;
    qv::MCEditorSource source;

    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error();
        // As the program opens it: every change allowed.
        db.file().setAccess(access_bit::kAll);
        macro = std::make_unique<qv::MCMacro>(&db.file());
        macro->setName("Greet");
        ASSERT_TRUE(macro->write(true));
        ASSERT_EQ(macro->writeText("\"Hello\"<Return>\r\n<Field:Town>"), -1);
        source.fields = {"Name", "Town"};
        source.macros = {"Greet", "Other"};
    }
    void TearDown() override { EXPECT_TRUE(dialogs.done()); }

    // The stored text of the macro as a fresh list reads it.
    std::string storedText() {
        qv::MCMacroList list(&db.file());
        std::string text;
        if (list.getCount() == 1) list.getItem(0)->readText(&text);
        return text;
    }
};

}  // namespace mceditor
