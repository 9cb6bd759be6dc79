// The list and records jobs to PDF files through the Qt printer service: where the words land
// on A4 (pdftotext -bbox), how many pages (pdfinfo), and what a failed write leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "dialogs/printer/dlg_printer.h"
#include "platform_qt/qt_printers.h"
#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "support/run_command.h"
#include "tests/dialogs/common/job_window.h"
#include "xbase/temp_dir.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace qv;
using Form = TfrmDlgPrinterModel;

// A word of the PDF: its page (from 1) and box in points.
struct PdfWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

std::vector<PdfWord> pdfWords(const std::string& path) {
    auto [xml, rc] = runCommand("pdftotext -bbox '" + path + "' -");
    EXPECT_EQ(rc, 0) << xml;
    std::vector<PdfWord> words;
    int page = 0;
    static const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::istringstream lines(xml);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        if (std::regex_search(line, m, word))
            words.push_back(
                {page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

std::string pdfInfo(const std::string& path, const std::string& key) {
    auto [text, rc] = runCommand("pdfinfo '" + path + "'");
    if (rc != 0) return "<" + text + ">";
    const size_t at = text.find(key + ":");
    if (at == std::string::npos) return {};
    const size_t start = text.find_first_not_of(' ', at + key.size() + 1);
    return text.substr(start, text.find('\n', start) - start);
}

std::vector<const PdfWord*> find(const std::vector<PdfWord>& words, const std::string& text) {
    std::vector<const PdfWord*> out;
    for (const PdfWord& w : words)
        if (w.text == text) out.push_back(&w);
    return out;
}

constexpr double kMargin = 236 * 72.0 / 1200;          // 5 mm, in whole printer pixels: 14.16 pt
constexpr double kPageWidth = 595, kPageHeight = 842;  // A4 as Qt gives it, in points

// "People" (Name, Town, Phone) with n generated records, and the dialog on the Qt service.
struct PdfDatabase {
    TempDir dir;
    std::string base = dir.file("Contacts");
    uint32_t people = 0;
    JobWindow window;
    ZTFile* file = nullptr;
    ScriptedForms forms;
    RegistryStore store{""};
    QtPrinterService printers;
    std::unique_ptr<TdlgPrinter> dlg;

    explicit PdfDatabase(const std::function<void(dbbuild::DbBuilder&, uint32_t)>& fill) {
        {
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Town", "Phone"});
            fill(db, people);
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        dlg = std::make_unique<TdlgPrinter>(window.owner(), window.dialogs, store, &printers);
        dlg->setForms(&forms);
        dlg->OnApply = [this] { return dlg->doApply(); };
        dlg->settings().paper = PaperSize{};  // A4 whatever the locale
    }
    // Prints the whole set to the PDF through the script's choices.
    // then: what the dialogs show after the chooser.
    void print(const std::string& pdf, const std::function<void(Form&)>& script,
               const std::function<void()>& then = {}) {
        window.dialogs.expectSaveFile(pdf);
        if (then) then();
        ZTResult result;
        result.reset(file, false);
        result.setWholeSet(people);
        forms.script = [&](TDlgFormModel& shown) {
            auto& form = static_cast<Form&>(shown);
            form.setFont(PrintFont{"DejaVu Sans", 10});
            script(form);
            form.wizardFinished();
        };
        (void)dlg->execute(&result, psTree);
        EXPECT_TRUE(window.waitIdle(std::chrono::minutes(5)));
    }
};

void numbered(dbbuild::DbBuilder& db, uint32_t set, int n) {
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%05d", i);
        db.record({{"Name", name}, {"Town", "t" + std::to_string(i)}}, {set});
    }
}

TEST(PrintPdfTest, AListOnA4BoldTitlesThenSeventyRowsAPage) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) { numbered(b, set, 140); });
    const std::string pdf = db.dir.file("list.pdf");
    db.print(pdf, [](Form& form) { form.setFormat(Form::kFormatList); });
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "2");
    EXPECT_EQ(pdfInfo(pdf, "Title"), "People - List");
    EXPECT_EQ(pdfInfo(pdf, "Page size"), "595 x 842 pts (A4)");
    const std::vector<PdfWord> words = pdfWords(pdf);
    // Titles on each page at the margin, then the columns 120 screen pixels (90 pt) apart.
    for (const auto& [text, x] : std::vector<std::pair<std::string, double>>{
             {"Name", kMargin}, {"Town", kMargin + 90}, {"Phone", kMargin + 180}}) {
        const auto found = find(words, text);
        ASSERT_EQ(found.size(), 2u) << text;
        for (const PdfWord* w : found) {
            EXPECT_NEAR(w->xMin, x, 0.05) << text;
            EXPECT_NEAR(w->yMin, kMargin, 1.5) << text;  // the cell's top, give or take the ascent
        }
    }
    // Every row once, in order, 70 a page.
    std::vector<std::string> rows;
    for (const PdfWord& w : words)
        if (w.text[0] == 'r') rows.push_back(w.text);
    ASSERT_EQ(rows.size(), 140u);
    for (int i = 0; i < 140; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%05d", i);
        EXPECT_EQ(rows[size_t(i)], name);
    }
    EXPECT_EQ(find(words, "r00069")[0]->page, 1);
    EXPECT_EQ(find(words, "r00070")[0]->page, 2);
    EXPECT_FALSE(std::filesystem::exists(pdf + ".tmp"));
}

// The A4 21-up sheet kept as the only format; 22 records: a label each, at the sheet's places, the
// twenty-second on a second page; the centred town in the middle of its label.
TEST(PrintPdfTest, LabelsStandAtTheirPlacesOnTheSheet) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) { numbered(b, set, 22); });
    {
        TZTLabelFormatArray formats;
        auto sheet = std::make_unique<TZTLabelFormat>(labelsheets::a4Sheet());
        sheet->Name = "A4";
        formats.add(std::move(sheet));
        Registry reg(db.store);
        ASSERT_TRUE(formats.writeToRegistry(reg));
    }
    const std::string pdf = db.dir.file("labels.pdf");
    db.print(pdf, [](Form& form) {
        form.setFormat(Form::kFormatLabels);
        ASSERT_EQ(form.labelFormat()->Name, "A4");
        form.setLabelLayout(labelsheets::layout(u"[<Name>]|[<Town>]", {taLeftJustify, taCenter}));
    });
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "2");
    EXPECT_EQ(pdfInfo(pdf, "Title"), "People - Labels");
    const std::vector<PdfWord> words = pdfWords(pdf);
    ASSERT_EQ(words.size(), 44u);
    const double xs[] = {20.41, 207.50, 394.58};
    const double width = 6.35 / 2.54 * 72;
    for (int n = 0; n < 22; ++n) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "r%05d", n);
        const auto names = find(words, expected), towns = find(words, "t" + std::to_string(n));
        ASSERT_EQ(names.size(), 1u) << expected;
        ASSERT_EQ(towns.size(), 1u) << expected;
        const PdfWord &name = *names[0], &town = *towns[0];
        const int k = n % 21;
        EXPECT_EQ(name.page, n < 21 ? 1 : 2) << expected;
        EXPECT_NEAR(name.xMin, xs[k % 3], 0.5) << expected;
        EXPECT_NEAR(name.yMin, 43.09 + 108.0 * (k / 3), 0.5) << expected;
        EXPECT_GT(name.yMax - name.yMin, 9.0) << expected;  // 10 points, laid out on the printer
        EXPECT_NEAR((town.xMin + town.xMax) / 2, xs[k % 3] + width / 2, 0.5) << expected;
    }
}

TEST(PrintPdfTest, AutoSizeKeepsTheLastColumnOnThePageAndWithoutItTheEdgeCuts) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) {
        b.record({{"Name", "alpha"}, {"Town", std::string(80, 'w')}, {"Phone", "omega"}}, {set});
    });
    const std::string fitted = db.dir.file("fitted.pdf"), cut = db.dir.file("cut.pdf");
    db.print(fitted, [](Form& form) {
        form.setFormat(Form::kFormatList);
        form.setPreviewWidth(1, 500);
        form.setAutoSize(true);
    });
    const std::vector<PdfWord> words = pdfWords(fitted);
    ASSERT_EQ(find(words, "omega").size(), 1u);
    // 740 screen pixels fitted to the page: the phone column starts at 620/740 of the width.
    const double printable = kPageWidth - kMargin;
    EXPECT_NEAR(find(words, "omega")[0]->xMin, kMargin + printable * 620 / 740, 0.2);
    EXPECT_LT(find(words, "omega")[0]->xMax, kPageWidth);

    db.print(cut, [](Form& form) {
        form.setFormat(Form::kFormatList);
        form.setAutoSize(false);
        form.setPreviewWidth(1, 800);  // the town runs past the page's edge
    });
    // The phone column starts past the edge: not printed at all.
    EXPECT_TRUE(find(pdfWords(cut), "omega").empty());
}

TEST(PrintPdfTest, RecordsKeepWholeLabelsAtTheMarginAndWrapAtTheEdge) {
    std::string notes;
    for (int i = 0; i < 200; ++i) notes += (i ? "\xB6" : "") + ("n" + std::to_string(i));
    const std::string word(300, 'w');
    PdfDatabase db([&](dbbuild::DbBuilder& b, uint32_t set) {
        b.record({{"Name", "Ann"}, {"Town", "l1\xB6l2"}}, {set});
        b.record({{"Name", "Bob"}, {"Town", notes}}, {set});
        b.record({{"Name", "Cy"}, {"Town", word}}, {set});
    });
    const std::string pdf = db.dir.file("records.pdf");
    db.print(pdf, [](Form& form) { form.setFormat(Form::kFormatRecords); });
    EXPECT_EQ(pdfInfo(pdf, "Title"), "People - Records");
    const std::vector<PdfWord> words = pdfWords(pdf);
    const auto names = find(words, "Name");
    ASSERT_EQ(names.size(), 3u);
    for (const PdfWord* w : names) EXPECT_NEAR(w->xMin, kMargin, 0.05);
    // The values start where the widest label ends; "l1" and "l2" one line apart.
    const auto town = find(words, "Town");
    ASSERT_FALSE(town.empty());
    const PdfWord* l1 = find(words, "l1").at(0);
    const PdfWord* l2 = find(words, "l2").at(0);
    EXPECT_NEAR(l1->xMin, l2->xMin, 0.05);
    EXPECT_GT(l1->xMin, town[0]->xMax);
    EXPECT_NEAR(l2->yMin - l1->yMin, 194 * 72.0 / 1200, 0.05);
    // Bob's 200 lines do not fit under Ann: they start the next page and go on over the pages,
    // each once and in order.
    EXPECT_EQ(find(words, "Bob").at(0)->page, 2);
    int last = -1, page = 0;
    double y = 0;
    for (const PdfWord& w : words) {
        if (w.text.size() < 2 || w.text[0] != 'n' ||
            !std::isdigit(static_cast<unsigned char>(w.text[1])))
            continue;
        EXPECT_EQ(w.text, "n" + std::to_string(last + 1));
        EXPECT_TRUE(w.page > page || w.yMin > y) << w.text;
        EXPECT_LT(w.yMax, kPageHeight) << w.text;
        last = std::stoi(w.text.substr(1));
        page = w.page;
        y = w.yMin;
    }
    EXPECT_EQ(last, 199);
    // The long word is broken at the edge, with no empty line between its pieces.
    std::string joined;
    std::vector<const PdfWord*> pieces;
    for (const PdfWord& w : words)
        if (w.text.find("www") == 0) pieces.push_back(&w);
    ASSERT_GE(pieces.size(), 2u);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        joined += pieces[i]->text;
        EXPECT_LE(pieces[i]->xMax, kPageWidth) << i;
        if (i > 0 && pieces[i]->page == pieces[i - 1]->page) {
            EXPECT_NEAR(pieces[i]->yMin - pieces[i - 1]->yMin, 194 * 72.0 / 1200, 0.05);
        }
    }
    EXPECT_EQ(joined, word);
}

// Long: making the database syncs twice a record.
TEST(PrintPdfTest, LONG_TenThousandRowsMakeAHundredAndFortyThreePages) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) { numbered(b, set, 10000); });
    const std::string pdf = db.dir.file("big.pdf");
    db.print(pdf, [](Form& form) { form.setFormat(Form::kFormatList); });
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "143");
}

TEST(PrintPdfTest, AFolderThatCannotTakeTheFileSaysSoAndKeepsTheOldOne) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) { numbered(b, set, 3); });
    // A folder removed since it was chosen.
    const std::string gone = db.dir.file("gone/list.pdf");
    const auto failure = [&] {
        db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, "", "Warning");
    };
    db.print(
        gone, [](Form& form) { form.setFormat(Form::kFormatList); }, failure);
    ASSERT_TRUE(db.window.dialogs.done());
    const std::string said = db.window.dialogs.shown().back().text;
    EXPECT_EQ(said.rfind("The document \"" + gone + "\" could not be written: ", 0), 0u) << said;

    // A read-only folder: the file there before stays as it was, nothing else appears.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::filesystem::path locked = db.dir.file("locked");
    std::filesystem::create_directory(locked);
    const std::string old = (locked / "list.pdf").string();
    std::ofstream(old) << "old";
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    db.print(
        old, [](Form& form) { form.setFormat(Form::kFormatList); }, failure);
    (void)chmod(locked.c_str(), 0755);
    std::ifstream in(old);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked),
                            std::filesystem::directory_iterator()),
              1);
}

// A full disk, played by a file size limit on this process (its own suite runs in a process
// of its own): the write fails, the message says why, and neither the old file nor a part of the
// new one is left changed.
TEST(PrintPdfFullDiskTest, AFullDiskSaysSoAndLeavesNoPartOfTheFile) {
    PdfDatabase db([](dbbuild::DbBuilder& b, uint32_t set) { numbered(b, set, 300); });
    const std::filesystem::path out = db.dir.file("out");
    std::filesystem::create_directory(out);
    const std::string pdf = (out / "list.pdf").string();
    std::ofstream(pdf) << "old";
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Past the limit a write fails with EFBIG instead of ending the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 8 * 1024;  // the document takes about five times that
    db.print(
        pdf, [](Form& form) { form.setFormat(Form::kFormatList); },
        [&] {
            db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconError, "", "Warning");
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        });
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(db.window.dialogs.done());
    const std::string said = db.window.dialogs.shown().back().text;
    EXPECT_EQ(said, "The document \"" + pdf + "\" could not be written: File too large") << said;
    std::ifstream in(pdf);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
