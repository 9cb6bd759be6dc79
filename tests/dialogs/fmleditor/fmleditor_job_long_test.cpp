// The formula editor's job over a large set: how much it tells the window, and where its hooks
// run (the database takes minutes to make with the sanitizers: a long run).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "dialogs/fmleditor/dlg_fmleditor.h"
#include "support/qt/scripted_dialogs.h"
#include "tests/dialogs/common/job_window.h"
#include "tests/jobs/batch_window.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;

// Notes the records it writes from the window's thread.
class NotingJob : public TZTFmlEditorApply {
  public:
    NotingJob(const TZTBatchOwner& owner, std::string message, TdlgFmlEditor* editor,
              std::atomic<int>* onWindow, std::atomic<int>* written)
        : TZTFmlEditorApply(owner, std::move(message), editor),
          onWindow_(onWindow),
          written_(written) {}

  protected:
    bool writing(uint32_t) override {
        if (owner().pump.isUiThread()) ++*onWindow_;
        ++*written_;
        return true;
    }

  private:
    std::atomic<int>* onWindow_;
    std::atomic<int>* written_;
};

TEST(FmlEditorBigJobTest, LONG_AHundredThousandRecordsReportAtMostEachPercentOnTheWorker) {
    batchtest::Window window;
    batchtest::People people(100000);
    ScriptedDialogs dialogs([](const std::string& what) { ADD_FAILURE() << what; });
    jobwindow::ScriptedForms forms;
    TdlgFmlEditor dlg(window.owner(), dialogs);
    dlg.setForms(&forms);
    std::atomic<int> onWindow{0}, written{0};
    dlg.makeJob = [&](const TZTBatchOwner& owner, std::string message) {
        return new NotingJob(owner, std::move(message), &dlg, &onWindow, &written);
    };
    forms.script = [](TDlgFormModel& form) {
        auto& m = static_cast<TfrmDlgFmlEditorModel&>(form);
        m.setCbField("Name");
        m.setEntireTxt(true);
        m.setCbBy("=upper(Name)");
        m.wizardFinished();
    };
    ASSERT_EQ(dlg.execute(&people.result, searchtest::kName, 0), kModalOk);
    const JobId job = dlg.getForm().lastJob();
    ASSERT_TRUE(window.pump.runUntil([&] { return window.finished(job); }, 1800s));
    EXPECT_EQ(written.load(), 100000);
    EXPECT_EQ(onWindow.load(), 0);
    // Two passes (the scan and the walk), each at most once per percent from 0 to 100.
    EXPECT_LE(window.percents().size(), 202u);
    EXPECT_EQ(window.texts(),
              (std::vector<std::string>{"Replacing values (1/2)", "Replacing values (2/2)"}));
    ZTStr name;
    ASSERT_TRUE(people.db.file->getValue(searchtest::kName, people.db.byName[42], &name, true));
    EXPECT_STREQ(name.text, "N0042");
}

}  // namespace
