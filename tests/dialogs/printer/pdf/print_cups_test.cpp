// Printing to a real CUPS queue: a private scheduler (support/cups_server.h) whose queue writes
// each job as a PDF file through the Generic PDF driver. The queue shows in the printer setup, a
// list job arrives with its pages and texts, and a queue deleted while a job prints gives a clear
// message and leaves the database as it was. Skipped where no CUPS scheduler is installed.
#include <gtest/gtest.h>

#include <algorithm>

#include "dialogs/printer/dlg_printer.h"
#include "platform_qt/printer_setup.h"
#include "platform_qt/qt_printers.h"
#include "support/cups_server.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/run_command.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"

namespace {

using cupstest::CupsServer;
using namespace qv;
using Form = TfrmDlgPrinterModel;

// "People" (Name, Town) with n records r00000..., and the dialog on the Qt printers.
struct QueueDatabase {
    TempDir dir;
    std::string base = dir.file("Contacts");
    uint32_t people = 0;
    jobwindow::JobWindow window;
    ZTFile* file = nullptr;
    jobwindow::ScriptedForms forms;
    RegistryStore store{""};
    QtPrinterService printers;
    std::unique_ptr<TdlgPrinter> dlg;

    explicit QueueDatabase(int n) {
        {
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Town"});
            for (int i = 0; i < n; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "r%05d", i);
                db.record({{"Name", name}, {"Town", "t" + std::to_string(i)}}, {people});
            }
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        dlg = std::make_unique<TdlgPrinter>(window.owner(), window.dialogs, store, &printers);
        dlg->setForms(&forms);
        dlg->OnApply = [this] { return dlg->doApply(); };
    }
    // The whole set as a list to the queue, as the printer setup chose it.
    void printList(const std::string& queue) {
        PrinterSetupModel setup(printers, dlg->settings());
        const auto& names = setup.destinations();
        const auto at = std::find(names.begin(), names.end(), queue);
        ASSERT_NE(at, names.end()) << queue;
        setup.setDestination(int(at - names.begin()));
        dlg->settings() = setup.settings();
        ZTResult result;
        result.reset(file, false);
        result.setWholeSet(people);
        forms.script = [](TDlgFormModel& shown) {
            auto& form = static_cast<Form&>(shown);
            form.setFont(PrintFont{"DejaVu Sans", 10});
            form.setFormat(Form::kFormatList);
            form.wizardFinished();
        };
        (void)dlg->execute(&result, psTree);
        EXPECT_TRUE(window.waitIdle(std::chrono::minutes(2)));
    }
};

CupsServer* scheduler() {
    return CupsServer::get();
}

TEST(PrintCupsTest, AListJobArrivesAtTheQueueWithItsPagesAndTexts) {
    CupsServer* cups = scheduler();
    if (cups == nullptr) GTEST_SKIP() << CupsServer::error();
    std::string why;
    ASSERT_TRUE(cups->addQueue("QvList", &why)) << why;
    QueueDatabase db(140);  // two pages of 70 rows
    // The setup lists the queue after the PDF file, with its driver's papers.
    PrinterSetupModel setup(db.printers, db.dlg->settings());
    EXPECT_EQ(setup.destinations().front(), "PDF file");
    EXPECT_NE(std::find(setup.destinations().begin(), setup.destinations().end(), "QvList"),
              setup.destinations().end());
    std::vector<std::string> papers;
    for (const PaperChoice& paper : db.printers.papers("QvList")) papers.push_back(paper.name);
    EXPECT_NE(std::find(papers.begin(), papers.end(), "A4"), papers.end());

    ASSERT_NO_FATAL_FAILURE(db.printList("QvList"));
    ASSERT_TRUE(db.window.dialogs.done());
    ASSERT_TRUE(cups->waitDone("QvList")) << cups->log();
    // One job of every page painted: the printer's own margins decide how many (its printable
    // rectangle is smaller than the PDF file's), each page headed by the titles.
    const std::vector<int> jobs = cups->jobPages("QvList");
    ASSERT_EQ(jobs.size(), 1u) << cups->pageLog();
    EXPECT_GE(jobs[0], 2);
    EXPECT_NE(cups->pageLog().find("People - List A4"), std::string::npos) << cups->pageLog();
    const std::string out = cups->output("QvList");
    auto [info, rc] = runCommand("pdfinfo '" + out + "'");
    ASSERT_EQ(rc, 0) << info << cups->log();
    EXPECT_NE(info.find("Pages:           " + std::to_string(jobs[0]) + "\n"), std::string::npos)
        << info;
    auto [text, textRc] = runCommand("pdftotext -layout '" + out + "' -");
    ASSERT_EQ(textRc, 0) << text;
    std::size_t at = 0;
    int titles = 0;
    for (std::size_t found = 0; (found = text.find("Name", found)) != std::string::npos; ++found)
        ++titles;
    EXPECT_EQ(titles, jobs[0]);
    for (int i = 0; i < 140; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%05d", i);
        at = text.find(name, at);
        ASSERT_NE(at, std::string::npos) << name << " in\n" << text;
    }
}

TEST(PrintCupsTest, AQueueDeletedWhileTheJobPrintsSaysSoAndKeepsTheDatabase) {
    CupsServer* cups = scheduler();
    if (cups == nullptr) GTEST_SKIP() << CupsServer::error();
    std::string why;
    ASSERT_TRUE(cups->addQueue("QvGone", &why)) << why;
    QueueDatabase db(200);
    // The document has begun on the queue when the queue goes.
    db.dlg->canvasFor = [&](const PrintSettings& settings) -> PrintCanvasOpener {
        return [&, settings](const std::string& title, std::string* reason) {
            PrintError error = PrintError::none;
            std::unique_ptr<PrintCanvas> canvas = db.printers.openCanvas(title, settings, &error);
            if (!canvas && reason != nullptr) *reason = "not begun";
            EXPECT_TRUE(cups->deleteQueue("QvGone"));
            return canvas;
        };
    };
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, "", "Warning");
    ASSERT_NO_FATAL_FAILURE(db.printList("QvGone"));
    ASSERT_TRUE(db.window.dialogs.done());
    const std::string said = db.window.dialogs.shown().back().text;
    EXPECT_EQ(said,
              "The document \"People - List\" could not be written: the printer \"QvGone\" is no "
              "longer installed")
        << said;
    EXPECT_TRUE(cups->jobPages("QvGone").empty()) << cups->pageLog();
    // Nothing stored changed, and the next print goes on.
    const dbcheck::Report report = dbcheck::checkDatabase(db.base);
    EXPECT_TRUE(report.sound()) << report.text();
    EXPECT_EQ(printJobsRunning(), 0);
}

}  // namespace
