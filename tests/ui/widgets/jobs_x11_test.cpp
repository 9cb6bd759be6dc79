// Running jobs in the real main window under a real X server (xvfb-run): the real pointer
// clicks a job's cancel button, and the window closes only once the jobs it stopped are gone.

#include <gtest/gtest.h>

#include <QTest>

#include "main_form_fixture.h"
#include "tests/support/qt/qt_wait.h"
#include "window_jobs.h"
#include "x11_pointer.h"

namespace {

// Every test here needs a real X server, because the pointer is moved and clicked through xdotool
// rather than through synthetic Qt events.
class JobsX11Test : public testing::Test {
  protected:
    void SetUp() override {
        // Under any other platform the whole test is skipped, so a run without xvfb reports skips
        // rather than failures.
        if (!onX11()) GTEST_SKIP() << "needs an X server";
    }
    void showForm(qv::TMainForm& form) {
        form.setGeometry(60, 60, 800, 560);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // A job counts as running only while the job list still finds it, it is a TZTBatch, and its
    // abort counter is still kUnlimited; a missing job or a failed cast gives false.
    bool running(qv::TMainForm& form, qv::JobId id) {
        auto* job = dynamic_cast<qv::TZTBatch*>(form.jobs().find(id));
        return job && job->abortCounter() == qv::TZTBatch::kUnlimited;
    }

    KeepCurrentFolder folder;
    FakeServices services;
};

TEST_F(JobsX11Test, AClickOnARunningJobsCancelButtonStopsItAndItsEntryGoes) {
    searchtest::NamesDatabase names(50);
    qv::TMainForm form(services.context);
    showForm(form);
    // Two held jobs give the status bar two entries, so the test can show that cancelling one
    // leaves the other untouched.
    const qv::JobId stopped = HeldJob::launch(form.batchOwner(), names.file.get(), "Stop me");
    const qv::JobId other = HeldJob::launch(form.batchOwner(), names.file.get(), "Keep me");
    qv::ZTStatusBar* bar = form.ztStatusBar();
    QV_TRY_COMPARE(bar->getProgressBarCount(), 2);
    QV_TRY_VERIFY(bar->cancelButton(stopped) && bar->cancelButton(stopped)->isVisible());
    qv::TZTButton* cancel = bar->cancelButton(stopped);
    // The middle of the button, in the button's own coordinates, which pointerTo places the real
    // pointer on.
    const QPoint middle(cancel->width() / 2, cancel->height() / 2);
    ASSERT_TRUE(pointerTo(cancel, middle));
    // A real button-1 click from the X server, so the cancel goes through the same event path as a
    // user's click.
    ASSERT_TRUE(xdotool({"click", "1"}));
    QV_TRY_COMPARE(bar->getProgressBarCount(), 1);
    EXPECT_EQ(bar->getProgressBar(0)->job, other);
    EXPECT_EQ(form.jobs().find(stopped), nullptr);  // it ended and deleted itself
    EXPECT_TRUE(running(form, other));
    // An abort counter of 1 lets the remaining job stop, and its entry must then leave the bar as
    // well.
    form.jobs().setAbortCounter(other, 1);
    QV_TRY_COMPARE(bar->getProgressBarCount(), 0);
}

TEST_F(JobsX11Test, ClosingWhileTwoJobsRunAsksAndClosesOnceBothEntriesWent) {
    searchtest::NamesDatabase names(50);
    qv::TMainForm form(services.context);
    showForm(form);
    const qv::JobId first = HeldJob::launch(form.batchOwner(), names.file.get(), "First");
    const qv::JobId second = HeldJob::launch(form.batchOwner(), names.file.get(), "Second");
    QV_TRY_COMPARE(form.ztStatusBar()->getProgressBarCount(), 2);

    const std::string text = form.line(8);
    ASSERT_EQ(text, "A background task is in progress. Do you want to stop it?");
    // The first answer is Cancel: close is refused, the window stays, and both jobs keep running.
    services.dialogs.expectMessageBox(qv::kBoxResultCancel, 0x31, text, form.line(9));
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(running(form, first) && running(form, second));

    // With OK the jobs are stopped, but close still returns false at once; the window hides only
    // after the entries are gone and 200 ms of fake timer time has passed.
    services.dialogs.expectMessageBox(qv::kBoxResultOk, 0x31, text, form.line(9));
    EXPECT_FALSE(form.close());
    QV_TRY_COMPARE(form.ztStatusBar()->getProgressBarCount(), 0);
    EXPECT_TRUE(form.isVisible());
    services.timers.advance(200);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(services.dialogs.done());
}

}  // namespace
