// The label job over a generated database on real threads, painting on a recording canvas
// (A4 at 1200 dpi, each label's lines as plain text): where each label goes on its sheet, what
// it reads from its record, and when a page begins.
#include <gtest/gtest.h>

#include "dialogs/printer/print_jobs.h"
#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "tests/dialogs/common/job_window.h"
#include "tests/dialogs/printer/recording_canvas.h"
#include "xbase/temp_dir.h"
#include "ztdb/search/ztresult.h"

namespace {

using jobwindow::JobWindow;
using namespace qv;
using printtest::Painted;
using printtest::RecordedDocument;
using printtest::RecordingCanvas;

// Points on the sheet in the canvas's pixels.
double px(double points) {
    return points * 1200 / 72;
}
constexpr double kHalfPoint = 1200.0 / 72 / 2;

// Record n's name, which sorts as its number.
std::string name(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "n%02d", n);
    return text;
}

// "People" (Name, Town, Phone) with records named n01, n02... living in t1, t2...; the label
// job's document recorded.
struct LabelDatabase {
    TempDir dir;
    std::string base = dir.file("Contacts");
    uint32_t people = 0;
    JobWindow window;
    ZTFile* file = nullptr;
    std::shared_ptr<RecordedDocument> doc = std::make_shared<RecordedDocument>();
    std::function<void(RecordingCanvas&)> prepare;

    explicit LabelDatabase(int n,
                           const std::function<void(dbbuild::DbBuilder&, uint32_t)>& more = {}) {
        {
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Town", "Phone"});
            for (int i = 1; i <= n; ++i)
                db.record({{"Name", name(i)}, {"Town", "t" + std::to_string(i)}}, {people});
            if (more) more(db, people);
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
    }

    // Prints the whole set with the layout on the sheet; the job's end state.
    struct Ended {
        bool failed = false;
        std::string error, title;
        int pages = 0;
    };
    Ended print(const TZTLabelFormat& sheet, const std::u16string& layout, bool test = false) {
        TZTPrintLabelsStruct params;
        EXPECT_FALSE(compileLabel(labelsheets::layout(layout), &params.units));
        params.format = sheet;
        params.font = PrintFont{"", 10};
        params.test = test;
        params.title = "Printing";
        params.canvas = [this](const std::string& title, std::string*) {
            doc->title = title;
            auto canvas = std::make_unique<RecordingCanvas>(doc);
            if (prepare) prepare(*canvas);
            return canvas;
        };
        Ended ended;
        auto* job = new TPrintLabels(window.owner(), std::move(params));
        job->OnEnded = [&](TPrintJob& j) {
            ended = {j.failed(), j.error(), j.documentTitle(), j.pages()};
        };
        ZTResult result;
        result.reset(file, false);
        result.setQuery("", 0, people, file->getSetFirstField(people), false, nullptr);
        EXPECT_TRUE(job->print(&result, false));
        EXPECT_TRUE(window.waitIdle());
        return ended;
    }
};

TEST(PrintLabelsTest, A4TwentyOneUpFillsASheetRowByRowAndTheNextLabelBeginsAPage) {
    LabelDatabase db(22);
    const auto ended = db.print(labelsheets::a4Sheet(), u"[<Name>]");
    EXPECT_FALSE(ended.failed) << ended.error;
    EXPECT_EQ(ended.title, "People - Labels");
    EXPECT_EQ(ended.pages, 2);
    EXPECT_TRUE(db.doc->ended);
    ASSERT_EQ(db.doc->texts.size(), 22u);
    const double xs[] = {20.41, 207.50, 394.58};
    for (int n = 0; n < 22; ++n) {
        const Painted& p = db.doc->texts[size_t(n)];
        const int k = n % 21;
        EXPECT_EQ(p.text, name(n + 1));
        EXPECT_EQ(p.page, n < 21 ? 1 : 2) << p.text;
        EXPECT_NEAR(p.x, px(xs[k % 3]), kHalfPoint) << p.text;
        EXPECT_NEAR(p.y, px(43.09 + 108.0 * (k / 3)), kHalfPoint) << p.text;
        EXPECT_TRUE(p.clipped) << p.text;
    }

    // Exactly a sheet: no empty page after it.
    LabelDatabase full(21);
    EXPECT_EQ(full.print(labelsheets::a4Sheet(), u"[<Name>]").pages, 1);
    EXPECT_EQ(full.doc->pages, 1);
}

TEST(PrintLabelsTest, LetterThirtyUpInInches) {
    LabelDatabase db(31);
    EXPECT_EQ(db.print(labelsheets::letterSheet(), u"[<Name>]").pages, 2);
    ASSERT_EQ(db.doc->texts.size(), 31u);
    const double xs[] = {13.68, 211.68, 409.68};
    for (int n = 0; n < 30; ++n) {
        const Painted& p = db.doc->texts[size_t(n)];
        EXPECT_NEAR(p.x, px(xs[n % 3]), kHalfPoint) << p.text;
        EXPECT_NEAR(p.y, px(36.0 + 72.0 * (n / 3)), kHalfPoint) << p.text;
    }
    EXPECT_EQ(db.doc->texts[30].page, 2);
    EXPECT_NEAR(db.doc->texts[30].y, px(36.0), kHalfPoint);
}

// Any field of the database, a later value by its occurrence, nothing for what the record lacks;
// each line end a line of the label.
TEST(PrintLabelsTest, ALabelReadsItsRecordsValuesByName) {
    LabelDatabase db(0, [](dbbuild::DbBuilder& b, uint32_t people) {
        b.record({{"Name", "Ann"}, {"Phone", "555 0101"}, {"Phone", "555 0102"}}, {people});
        b.record({{"Name", "Bob"}, {"Elsewhere", "x"}}, {people});
    });
    db.print(labelsheets::a4Sheet(), u"Dear [<name>],|[<Phone(2),(,)>][<Elsewhere>]");
    std::vector<std::string> texts;
    for (const Painted& p : db.doc->texts) texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Dear Ann,", "(555 0102)", "Dear Bob,", "x"}));
    ASSERT_EQ(db.doc->texts.size(), 4u);
    // The second line one line under the first, in the same label.
    EXPECT_EQ(db.doc->texts[1].y - db.doc->texts[0].y, 194);
    EXPECT_EQ(db.doc->texts[1].x, db.doc->texts[0].x);
}

TEST(PrintLabelsTest, TheTestFlagPrintsOneSheetAndAFailedPageStops) {
    LabelDatabase db(25);
    const auto test = db.print(labelsheets::a4Sheet(), u"[<Name>]", true);
    EXPECT_EQ(test.pages, 1);
    EXPECT_EQ(db.doc->texts.size(), 21u);
    EXPECT_TRUE(db.doc->ended);

    LabelDatabase failing(25);
    failing.prepare = [](RecordingCanvas& canvas) { canvas.failAfterPages = 1; };
    const auto failed = failing.print(labelsheets::a4Sheet(), u"[<Name>]");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.error, "No space left");
    EXPECT_TRUE(failing.doc->aborted);
    EXPECT_EQ(failing.doc->texts.size(), 21u);
}

}  // namespace
