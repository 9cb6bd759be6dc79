#pragma once
// A generated Contacts database for the field-properties tests: People (Name, Phone, Mobile)
// and Staff (Name, Phone), with the dialog, its job's window and what a test checks the values
// by. Each field's values of a record read as texts, a link as "->record:key|text".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/fieldpro/dlg_fieldpro.h"
#include "support/db_builder.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/search/ztresult.h"

namespace fieldpro {

using Values = std::vector<std::string>;

// The field's values of the record, in order, read whole.
inline Values valuesOf(ZTFile& file, uint32_t recordID, uint32_t fieldID) {
    ZTRecord rec(&file, nullptr, file.getFieldCache(), nullptr);
    rec.read(recordID, false, false, true);
    rec.loadAllValues();
    Values out;
    for (uint32_t k = 0; k < rec.getLoadedCount(); ++k) {
        if (rec.getTypeID(k) != fieldID) continue;
        std::string text(rec.getText(k), rec.getTextLength(k));
        if (rec.isStoredLink(k))
            text = "->" + std::to_string(rec.getLinkID(k)) + ":" +
                   std::to_string(rec.getValue(k)->linkKey) + "|" + text;
        out.push_back(text);
    }
    return out;
}

// The set's field list by name.
inline Values fieldsOf(ZTFile& file, uint32_t setID) {
    ZTSetDef def(&file, file.getFieldCache());
    def.read(setID);
    Values out;
    for (uint32_t i = 0; i < def.getFieldCount(); ++i) out.emplace_back(def.getFieldName(i));
    return out;
}

// What a record's two fields hold once its old values moved: the new field's values with its
// empty values filled in order, then the rest.
inline Values merged(Values target, const Values& moved) {
    size_t next = 0;
    for (std::string& v : target)
        if (v.empty() && next < moved.size()) v = moved[next++];
    for (; next < moved.size(); ++next) target.push_back(moved[next]);
    return target;
}

struct Contacts {
    TempDir dir;
    std::string base = dir.file("Contacts");
    uint32_t people = 0, staff = 0, name = 0, phone = 0, mobile = 0;
    std::map<std::string, uint32_t> rec;  // by Name
    jobwindow::JobWindow window;
    ZTFile* file = nullptr;
    jobwindow::ScriptedForms forms;
    qv::TdlgFieldPro dlg{window.owner(), window.dialogs};
    ZTRefreshInfo notice;
    int applies = 0;

    Contacts() {
        {
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Phone", "Mobile"});
            staff = db.set("Staff", {"Name", "Phone"});
            name = db.field("Name");
            phone = db.field("Phone");
            mobile = db.field("Mobile");
            rec["ann"] = db.record(
                {{"Name", "ann"}, {"Phone", "1"}, {"Phone", "2"}, {"Mobile", "m1"}}, {people});
            rec["bob"] = db.record({{"Name", "bob"}, {"Mobile", "m2"}, {"Mobile", "m3"}}, {people});
            rec["cy"] = db.record({{"Name", "cy"}, {"Phone", "3"}}, {people, staff});
            rec["dee"] = db.record({{"Name", "dee"}, {"Phone", "4"}}, {staff});
            ZTField def(&db.file(), db.file().getFieldCache());
            def.read(phone);
            EXPECT_TRUE(def.setAttr(ztid::kAttrDocument, ""));
            EXPECT_TRUE(def.setAttrInt(ztid::kAttachedSet, staff));
            EXPECT_TRUE(def.setAttr(ztid::kAttrFormula, "Name"));
            EXPECT_NE(def.write(nullptr), 0);
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        (void)file->setAccess(access_bit::kAll);  // as the program sets it after an open
        dlg.setForms(&forms);
        dlg.OnApply = [this] {
            ++applies;
            return dlg.doApply(&notice);
        };
    }

    uint32_t changes() { return file->getChangeCount(); }
    void setResult(ZTResult* result, uint32_t setID) {
        result->reset(file, false);
        if (setID != 0) result->setQuery("", 0, setID, file->getNameLink(setID), false, nullptr);
    }
    // Runs the dialog on the field in the set (0: a result without set), the script on its form.
    int run(uint32_t setID, uint32_t fieldID,
            const std::function<void(qv::TfrmDlgFieldProModel&)>& script) {
        forms.script = [&](qv::TDlgFormModel& form) {
            script(static_cast<qv::TfrmDlgFieldProModel&>(form));
        };
        ZTResult result;
        setResult(&result, setID);
        return dlg.execute(&result, fieldID, 0);
    }
    // Renames the field for the set (or the whole file), answering the merge question when one
    // is expected; the modal result. The job runs to its end.
    int rename(uint32_t setID, uint32_t fieldID, const std::string& to, bool forSet,
               int mergeAnswer = 0) {
        if (mergeAnswer != 0)
            window.dialogs.expectMessageBox(mergeAnswer,
                                            qv::kBoxYesNo | qv::kBoxIconWarning | 0x100);
        const int result = run(setID, fieldID, [&](qv::TfrmDlgFieldProModel& f) {
            f.setEdName(to);
            f.setRbSet(forSet);
            f.wizardOK();
            if (f.modalResult() == qv::kModalNone) f.wizardCancel();
        });
        EXPECT_TRUE(window.waitIdle());
        return result;
    }
    uint32_t fieldNamed(const std::string& n) { return file->findField(n.c_str()); }
};

}  // namespace fieldpro
