// The import job on the headless job window with real databases and workers: what it writes
// (columns sharing a field, folded names, the first row, the column filter), its progress
// hand-overs, a stop half-way, its title, the boxes of a read that ends early, and a reader made
// while another job waits for the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "exchange/ztasciiimport.h"
#include "import_window.h"
#include "platform/message_format.h"
#include "support/db_builder.h"
#include "xbase/temp_dir.h"
#include "ztdb/date_order_pin.h"

namespace {

using importtest::ImportWindow;
using namespace qv;

class ImportJob : public ::testing::Test {
  protected:
    void SetUp() override {
        base = dir.file("Contacts");
        file = w.create(base);
    }
    // A job importing the text at path (options, names, filter) into a new set, or setID.
    ZTManagerImport* start(const std::string& path, int options,
                           const std::vector<std::string>& names,
                           const std::vector<bool>* columns = nullptr, uint32_t setID = 0,
                           const std::string& title = "Importing t") {
        auto reader = std::make_unique<ZTAsciiImport>(file, path.c_str(), nullptr, nullptr);
        auto* job = new ZTManagerImport(w.window.owner(), std::move(reader), file,
                                        &w.window.dialogs, texts());
        EXPECT_TRUE(job->import("t", names, setID, columns, options, title));
        return job;
    }
    ImportJobTexts texts() {
        return {"Warning",
                "Row %d, column %d cannot be stored: %s.",
                "%d rows were imported.",
                w.dlg.unableToOpenLine(),
                w.dlg.inUseLine(),
                "The records could not be written to %s.",
                "The header of %s does not agree with its fields: nothing was imported.",
                "%d rows had more columns than the preview showed: their extra values were not "
                "imported.",
                "%s is not valid UTF-16 text (line %d)."};
    }
    // The set the last job made (every job here names its set "t").
    uint32_t newestSet() { return file->findSet("t"); }

    TempDir dir;
    std::string base;
    ImportWindow w;
    ZTFile* file = nullptr;
};

// Columns of one name make one field of several values; names that fold alike share it and the
// first spelling names it; the first row holds names unless the options say it is data; a
// column left out keeps the others in their own fields.
TEST_F(ImportJob, WritesRowsByTheirTargetColumns) {
    struct Case {
        const char* name;
        std::string text;
        int options;
        std::vector<std::string> names;
        std::vector<bool> columns;
        std::vector<std::string> fields;
        Rows rows;
    } cases[] = {
        {"same name",
         "a\ta\n1\t2\n\t2\n1\t\n",
         0,
         {"Phone", "Phone"},
         {},
         {"Phone"},
         {{"1|2"}, {"2"}, {"1"}}},
        {"folded alike", "h\n", 0, {"Phone", "phone", "PHONE!"}, {}, {"Phone"}, {}},
        {"first row is data",
         "x\ty\nz\tw\n",
         ZTClientImport::kFirstRow,
         {"A", "B"},
         {},
         {"A", "B"},
         {{"x", "y"}, {"z", "w"}}},
        {"column left out",
         "n\tt\tp\nAnn\tParis\t12\n",
         0,
         {"Name", "Phone"},
         {true, false, true},
         {"Name", "Phone"},
         {{"Ann", "12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database of its own: the records of a field are counted whatever set made them.
        file = w.create(dir.file(std::string("db ") + c.name));
        const std::string path = dir.file(std::string(c.name) + ".txt");
        writeFile(path, c.text);
        (void)start(path, c.options, c.names, c.columns.empty() ? nullptr : &c.columns);
        ASSERT_TRUE(w.window.waitIdle());
        const uint32_t set = newestSet();
        ASSERT_NE(set, 0u);
        EXPECT_EQ(fieldNames(file, set), c.fields);
        EXPECT_EQ(recordsOf(file, set), c.rows);
    }
}

// The reader reports only a changed percent: a 100,000-line file hands at most 101 progress
// hooks to the window. A stop asked at 50 % keeps the rows before it; one notice comes.
TEST_F(ImportJob, ProgressHandOversAndAStopHalfWay) {
    const std::string path = dir.file("many.txt");
    std::string text = "N\n";
    for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "\n";
    writeFile(path, text);
    (void)start(path, 0, {"N"}, nullptr, 0, "Importing many.txt");
    ASSERT_TRUE(w.window.waitIdle(std::chrono::minutes(5)));
    // At most one hand-over a percent; a report that finds the last one not yet taken by the
    // window is skipped (the job never waits for the window), so a slow window sees fewer.
    EXPECT_LE(w.window.delivered[kMsgJobThreadProgress], 101);
    EXPECT_GE(w.window.delivered[kMsgJobThreadProgress], 1);
    EXPECT_EQ(w.window.texts(), std::vector<std::string>{"Importing many.txt (1/1)"});
    EXPECT_EQ(recordsOf(file, newestSet()).size(), 100000u);

    // Again, stopped from the window at 50 %.
    ImportWindow again;
    ZTFile* copy = again.open(dir.file("Contacts"));
    auto reader = std::make_unique<ZTAsciiImport>(copy, path.c_str(), nullptr, nullptr);
    auto* job = new ZTManagerImport(again.window.owner(), std::move(reader), copy,
                                    &again.window.dialogs, texts());
    bool asked = false;
    const JobId id = job->id();
    // Another field name: a field's records are counted whatever set made them.
    ASSERT_TRUE(job->import("half", {"M"}, 0, nullptr, 0, "Importing many.txt"));
    ASSERT_TRUE(again.window.pump.runUntil(
        [&] {
            if (!asked && again.window.jobs.find(id) && job->percent() >= 50) {
                job->setAbortCounter(1);
                asked = true;
            }
            return again.window.idle();
        },
        std::chrono::minutes(5)));
    ASSERT_TRUE(asked);
    EXPECT_EQ(again.window.notices.size(), 1u);
    const uint32_t half = copy->findSet("half");
    ASSERT_NE(half, 0u);
    const Rows rows = recordsOf(copy, half);
    ASSERT_GE(rows.size(), 49000u);
    EXPECT_LE(rows.size(), 53000u);
    for (size_t i = 0; i < rows.size(); i += 997) EXPECT_EQ(rows[i][0], std::to_string(i));
}

// A character the stored text lacks stops the job at its row, with the rows before it kept;
// a source gone after the preview is told with its path; a destination held exclusive
// elsewhere when the job starts gets the window's "in use" line and its entry goes.
TEST_F(ImportJob, BoxesOfAReadThatEndsEarly) {
    const std::string path = dir.file("people.csv");
    writeFile(path, "Name,Town\nAnn,Paris\nBob,\xE4\xB8\xAD\nCy,Nice\n");
    w.window.dialogs.expectMessageBox(
        kBoxResultOk, kBoxIconWarning,
        "Row 3, column 2 cannot be stored: U+4E2D.\n1 rows were imported.", "Warning");
    (void)start(path, ZTClientImport::kComma, {"Name", "Town"});
    ASSERT_TRUE(w.window.waitIdle());
    EXPECT_EQ(recordsOf(file, newestSet()), (Rows{{"Ann", "Paris"}}));
    EXPECT_EQ(w.window.notices.size(), 1u);

    const std::string gone = dir.file("gone.txt");
    w.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                      formatMessage(w.dlg.unableToOpenLine(), {gone}), "Warning");
    (void)start(gone, 0, {"N"});
    ASSERT_TRUE(w.window.waitIdle());

    // Held exclusive: the worker gets no open copy of the database.
    const int entries = w.window.count(kMsgJobAdd);
    ZTFile exclusive(base.c_str());
    file->close();
    ASSERT_NE(exclusive.open(7, false) & kOpenExclusive, 0u);
    auto reader = std::make_unique<ZTAsciiImport>(file, path.c_str(), nullptr, nullptr);
    ASSERT_TRUE(reader->getThreadFile() == nullptr || !reader->getThreadFile()->isOpen());
    w.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                      expandLineEscapes(w.dlg.inUseLine()), "Warning");
    auto* job =
        new ZTManagerImport(w.window.owner(), std::move(reader), file, &w.window.dialogs, texts());
    (void)job->import("t", {"Name"}, 0, nullptr, ZTClientImport::kComma, "t");
    ASSERT_TRUE(w.window.waitIdle());
    EXPECT_EQ(w.window.count(kMsgJobAdd), entries + 1);
    EXPECT_EQ(w.window.count(kMsgJobFinished), entries + 1);
    EXPECT_TRUE(w.window.dialogs.done());
}

// Rows past the preview's twenty that hold more columns than it showed: every row is written
// with the columns imported, and the end says how many rows had more.
TEST_F(ImportJob, RowsWiderThanThePreviewAreCounted) {
    std::string text = "Name\tTown\tAge\r\n";
    for (int row = 1; row <= 30; ++row) {
        text += "n" + std::to_string(row) + "\tt\t" + std::to_string(row);
        if (row >= 26) text += "\textra\tmore";
        text += "\r\n";
    }
    text += "short\r\n";  // fewer columns: what it has
    const std::string path = dir.file("ragged.txt");
    writeFile(path, text);
    const std::vector<bool> shown(3, true);
    w.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                      "5 rows had more columns than the preview showed: their "
                                      "extra values were not imported.",
                                      "Warning");
    (void)start(path, 0, {"Name", "Town", "Age"}, &shown);
    ASSERT_TRUE(w.window.waitIdle());
    EXPECT_TRUE(w.window.dialogs.done());
    const Rows rows = recordsOf(file, newestSet());
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[29], (std::vector<std::string>{"n30", "t", "30"}));
    EXPECT_EQ(rows[30], (std::vector<std::string>{"short", "", ""}));
}

// Progress that holds the job where the window would take its hand-over, until released.
class HeldProgress : public ZTExchangeProgress {
  public:
    bool progressed(int) override {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return true;
    }
    void awaitReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// A job waits for the window with the database's lock held and a commit not yet checkpointed
// (its fields and set) in the journal. The window makes the next file's reader meanwhile: its
// copy of the database opens without waiting for that lock (the window would never take the
// hand-over), and imports once the first job is done, seeing what that job wrote.
TEST_F(ImportJob, AReaderIsMadeWhileAJobHoldsTheLockAndWaitsForTheWindow) {
    const std::string first = dir.file("first.txt");
    const std::string second = dir.file("second.txt");
    writeFile(first, "N\n1\n2\n");
    writeFile(second, "M\nx\n");
    HeldProgress held;
    ZTAsciiImport job(file, first.c_str(), nullptr, nullptr);
    job.setProgress(&held);
    job.createSets("one", {"N"}, 0);
    ASSERT_TRUE(job.start(nullptr, nullptr));
    held.awaitReached();
    ASSERT_FALSE(file->lock(true));  // the job holds it

    auto made = std::async(std::launch::async, [&] {
        return std::make_unique<ZTAsciiImport>(file, second.c_str(), nullptr, nullptr);
    });
    const bool inTime = made.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.release();  // lets a reader of the old kind go on too, so that the test ends
    std::unique_ptr<ZTAsciiImport> next = made.get();
    job.waitForEnd();
    ASSERT_TRUE(inTime) << "the reader waited for the lock of a job that waits for the window";
    ASSERT_NE(next->getThreadFile(), nullptr);
    EXPECT_TRUE(next->getThreadFile()->isUsable());

    next->createSets("two", {"M"}, 0);
    ASSERT_TRUE(next->start(nullptr, nullptr));
    next->waitForEnd();
    EXPECT_EQ(next->stopReason(), ZTClientImport::Stop::kNone);
    EXPECT_EQ(recordsOf(file, file->findSet("one")), (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(recordsOf(file, file->findSet("two")), (Rows{{"x"}}));
}

}  // namespace
