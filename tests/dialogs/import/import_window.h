#pragma once
// The import component on the headless job window: its requests answered from the window's
// databases, forms run by a script, texts written to files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dialogs/import/dlg_import.h"
#include "tests/dialogs/common/job_window.h"
#include "tests/exchange/exchange_fixture.h"

namespace importtest {

struct ImportWindow {
    jobwindow::JobWindow window;
    jobwindow::ScriptedForms forms;
    qv::TdlgImport dlg{window.owner(), window.dialogs};
    std::vector<std::string> order;  // every open database's path, in tree order
    int opened = 0;                  // OnRequestOpenFilePtr calls

    ImportWindow() {
        dlg.setForms(&forms);
        dlg.OnApply = [this] { return dlg.doApply(nullptr); };
        dlg.OnRequestFile = [this] { return order; };
        dlg.OnRequestFilePtr = [this](const std::string& path) { return window.find(path); };
        dlg.OnRequestOpenFilePtr = [this](const std::string& path) {
            ++opened;
            return window.find(path);
        };
    }
    // A new database at base, opened in the window.
    ZTFile* create(const std::string& base) {
        ZTFile maker(base.c_str());
        EXPECT_TRUE(maker.create(3, 30, 30));
        ZTFile* file = open(base);
        EXPECT_TRUE(file->isOpen());
        return file;
    }
    ZTFile* open(const std::string& base) {
        ZTFile* file = window.open(base);
        file->setAccess(15);  // records, sets and fields, as the registry gives its own
        order.push_back(file->getFullPath());
        return file;
    }
    // Runs the form with the script; the modal result.
    int execute(ZTFile* file, uint32_t setID, const std::string& source,
                std::function<void(qv::TfrmDlgImportModel&)> script) {
        forms.script = [script](qv::TDlgFormModel& form) {
            script(static_cast<qv::TfrmDlgImportModel&>(form));
        };
        return dlg.execute(file, setID, source);
    }
};

// Finishes the wizard.
inline void finish(qv::TfrmDlgImportModel& form) {
    form.wizard().btnFinishedClick();
}

}  // namespace importtest
