// Printers: the Qt service writing PDF files (read back with poppler's tools), its errors and
// its setup dialog, and the fake that records pages for the layout tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "platform_qt/printer_setup_form.h"
#include "platform_qt/qt_printers.h"
#include "support/qt/fake_printers.h"
#include "support/run_command.h"

namespace {

std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<none>");
}

// The PDF's text, one string per page.
std::vector<std::string> pdfPages(const QString& path) {
    // -layout keeps the text's columns, and the trailing "-" sends the text to standard output,
    // which runCommand returns together with the exit code.
    auto [text, rc] = runCommand("pdftotext -layout '" + path.toStdString() + "' -");
    EXPECT_EQ(rc, 0) << text;
    std::vector<std::string> pages;
    size_t from = 0;
    // pdftotext ends every page with a form feed, so each '\f' closes one page. For "a\fb\f" the
    // loop gives "a" and "b", and anything after the last form feed is dropped.
    for (size_t at; (at = text.find('\f', from)) != std::string::npos; from = at + 1)
        pages.push_back(text.substr(from, at - from));
    return pages;
}

std::string pdfInfo(const QString& path, const std::string& key) {
    auto [text, rc] = runCommand("pdfinfo '" + path.toStdString() + "'");
    EXPECT_EQ(rc, 0) << text;
    // pdfinfo prints lines of the form "Title:          Contacts - List". The value starts at the
    // first non-space after the colon and runs to the newline. An absent key gives an empty
    // string.
    const size_t at = text.find(key + ":");
    if (at == std::string::npos) return {};
    const size_t start = text.find_first_not_of(' ', at + key.size() + 1);
    return text.substr(start, text.find('\n', start) - start);
}

// Writes a line of text at the top of the page, below the margin.
void writeLine(qv::PrintSession& session, const QString& text) {
    QPainter& p = session.painter();
    // The page rectangle has its origin at the printable corner (the geometry test checks (0,0)),
    // so the text starts just inside the margins.
    p.drawText(session.pageRect(), Qt::AlignLeft | Qt::AlignTop, text);
}

// Prints to the given PDF file with a margin of 10 on each side; everything else keeps its
// default.
qv::PrintSettings pdfTo(const QString& file) {
    qv::PrintSettings settings;
    settings.file = file.toStdString();
    settings.margins = {10, 10, 10, 10};
    return settings;
}

TEST(QtPrinterServiceTest, TwoPagesOfTextReadBackFromThePdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    qv::QtPrinterService printers;
    // Starts at busy so the test can see a successful begin overwrite it with none.
    qv::PrintError error = qv::PrintError::busy;
    auto session = printers.begin("Contacts - List", pdfTo(path), &error);
    ASSERT_TRUE(session);
    EXPECT_EQ(error, qv::PrintError::none);
    QFont font("DejaVu Sans");
    font.setPointSize(12);
    session->painter().setFont(font);
    writeLine(*session, "Smith John 12 Rose Street");
    ASSERT_TRUE(session->newPage());
    writeLine(*session, "Brown Anna 7 Mill Lane");
    // Nothing appears before the end: a reader never meets half a document.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(session->end());
    session.reset();

    // After the end only out.pdf is in the folder: nothing written along the way is left beside
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.pdf"});
    const std::vector<std::string> pages = pdfPages(path);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("Smith John 12 Rose Street"), std::string::npos) << pages[0];
    // No "Brown" on the first page shows that newPage split the text.
    EXPECT_EQ(pages[0].find("Brown"), std::string::npos);
    EXPECT_NE(pages[1].find("Brown Anna 7 Mill Lane"), std::string::npos) << pages[1];
    // The title given to begin becomes the PDF's Title.
    EXPECT_EQ(pdfInfo(path, "Title"), "Contacts - List");
}

// The sheet and the printable part inside the margins, in device pixels, and the PDF's pages
// of the paper and orientation asked for.
TEST(QtPrinterServiceTest, PageGeometryFollowsPaperMarginsAndOrientation) {
    struct Case {
        qv::PaperSize paper;
        qv::PageOrientation orientation;
        double widthMm, heightMm;  // as it lies
    };
    // Landscape swaps the sides as the sheet lies, so Letter landscape is 279.4 wide and 215.9
    // high.
    const Case cases[] = {{{210, 297}, qv::PageOrientation::portrait, 210, 297},
                          {{215.9, 279.4}, qv::PageOrientation::landscape, 279.4, 215.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthMm);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.pdf");
        qv::QtPrinterService printers;
        qv::PrintSettings settings = pdfTo(path);
        settings.paper = c.paper;
        settings.orientation = c.orientation;
        // The paper starts at -5 left and -10 top, so the order is left, top, right, bottom. Width
        // therefore loses 5+15=20 and height 10+20=30.
        settings.margins = {5, 10, 15, 20};
        auto session = printers.begin("Page", settings, nullptr);
        ASSERT_TRUE(session);
        const int dpi = session->resolution();
        EXPECT_EQ(dpi, qv::QtPrinterService::kPdfResolution);
        // Millimetres to device pixels at 25.4 mm per inch; at 300 dots per inch, 25.4 mm is 300
        // pixels.
        auto px = [dpi](double mm) { return mm / 25.4 * dpi; };
        const double point = dpi / 72.0;  // the PDF's own unit: lengths are rounded to it
        // Both rectangles are in page coordinates, with the origin at the printable corner, so the
        // paper begins at minus the left and top margins.
        const QRect paper = session->paperRect(), page = session->pageRect();
        EXPECT_NEAR(paper.left(), -px(5), point);
        EXPECT_NEAR(paper.top(), -px(10), point);
        EXPECT_NEAR(paper.width(), px(c.widthMm), point);
        EXPECT_NEAR(paper.height(), px(c.heightMm), point);
        EXPECT_EQ(page.topLeft(), QPoint(0, 0));
        EXPECT_NEAR(page.width(), px(c.widthMm - 20), 2 * point);
        EXPECT_NEAR(page.height(), px(c.heightMm - 30), 2 * point);
        // The paint device is the printable area, not the whole sheet.
        EXPECT_EQ(session->device().width(), page.width());
        writeLine(*session, "x");
        ASSERT_TRUE(session->end());
        const std::string size = pdfInfo(path, "Page size");
        double w = 0, h = 0;
        ASSERT_EQ(sscanf(size.c_str(), "%lf x %lf", &w, &h), 2) << size;
        // pdfinfo gives the page size in points, 72 to the inch, so A4's 210 mm is about 595.3
        // points, checked to within one.
        EXPECT_NEAR(w, c.widthMm / 25.4 * 72, 1) << size;
        EXPECT_NEAR(h, c.heightMm / 25.4 * 72, 1) << size;
    }
}

// A cancelled document, or one dropped without an end, leaves no file and no part of one; a
// file of that name from before is kept as it was.
TEST(QtPrinterServiceTest, CancelLeavesNoFile) {
    // The two ways a document can stop without an end: an explicit cancel, or destroying the
    // session.
    const std::vector<std::function<void(std::unique_ptr<qv::PrintSession>&)>> stops = {
        [](auto& session) { session->cancel(); },
        [](auto& session) { session.reset(); },
    };
    for (size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE(i);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.pdf");
        qv::QtPrinterService printers;
        auto session = printers.begin("Cancelled", pdfTo(path), nullptr);
        ASSERT_TRUE(session);
        writeLine(*session, "first");
        ASSERT_TRUE(session->newPage());
        writeLine(*session, "second");
        stops[i](session);
        // Only the cancel path still has a session, and ending it after the cancel must fail.
        if (session) {
            EXPECT_FALSE(session->end());
        }
        // Hidden files are listed too, so a leftover temporary file would also fail the check.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.pdf");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the last print");
    }
    qv::QtPrinterService printers;
    auto session = printers.begin("Cancelled", pdfTo(path), nullptr);
    ASSERT_TRUE(session);
    writeLine(*session, "new");
    session->cancel();
    // The cancel leaves the earlier file byte for byte, with no temporary file beside it.
    EXPECT_EQ(readFile(path), "the last print");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
    // Ended, the new document replaces it.
    session = printers.begin("Replaced", pdfTo(path), nullptr);
    ASSERT_TRUE(session);
    writeLine(*session, "new");
    ASSERT_TRUE(session->end());
    // Once ended, the new document replaces the file, which now starts with the PDF header.
    EXPECT_EQ(readFile(path).substr(0, 5), "%PDF-");
}

TEST(QtPrinterServiceTest, RefusesWhatCannotPrint) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    qv::QtPrinterService printers;
    struct Case {
        const char* what;
        std::function<void(qv::PrintSettings&)> change;
        qv::PrintError error;
    };
    // Each case changes one thing in pdfTo's settings, and begin must refuse it with its own
    // error.
    const Case cases[] = {
        {"no output", [](auto& s) { s.file.clear(); }, qv::PrintError::noOutput},
        {"no such printer", [](auto& s) { s.printer = "No Such Printer 9"; },
         qv::PrintError::unknownPrinter},
        {"no such folder", [&](auto& s) { s.file = dir.filePath("none/out.pdf").toStdString(); },
         qv::PrintError::cannotWrite},
        {"margins past the paper",
         [](auto& s) {
             // Left and right margins of 110 each, 220 in all, leave no printable width on paper
             // narrower than that.
             s.margins = {110, 10, 110, 10};
         },
         qv::PrintError::badPage},
        {"no paper",
         [](auto& s) {
             // A sheet of zero size is refused the same way as margins that swallow it.
             s.paper = {0, 0};
         },
         qv::PrintError::badPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::PrintSettings settings = pdfTo(path);
        c.change(settings);
        qv::PrintError error = qv::PrintError::none;
        EXPECT_FALSE(printers.begin("Refused", settings, &error));
        EXPECT_EQ(error, c.error);
    }
    // None of the refused documents leaves a file behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Two documents never interleave in one file; the second may begin once the first ended.
    auto first = printers.begin("First", pdfTo(path), nullptr);
    ASSERT_TRUE(first);
    qv::PrintError error = qv::PrintError::none;
    // This path names the same file as the first, spelled another way, and is still refused as
    // busy.
    EXPECT_FALSE(printers.begin("Second", pdfTo(dir.path() + "/./out.pdf"), &error));
    EXPECT_EQ(error, qv::PrintError::busy);
    ASSERT_TRUE(first->end());
    // The same file may begin again as soon as the first document has ended.
    EXPECT_TRUE(printers.begin("Second", pdfTo(path), &error));
}

TEST(QtPrinterServiceTest, DefaultPrinterIsOneOfThePrinters) {
    qv::QtPrinterService printers;
    const std::vector<std::string> names = printers.printers();
    const std::string name = printers.defaultPrinter();
    // A machine may have no printers, so the default is checked only when one is reported.
    if (!name.empty()) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    }
    // With no session begun, the empty name is not busy.
    EXPECT_FALSE(printers.busy(""));
}

// Runs answer on the printer setup dialog once it shows.
void answerSetup(std::function<void(qv::PrinterSetupForm&)> answer) {
    // The dialog appears only inside the blocking setup call, so a timer polls every 10 ms until
    // the setup form is the active modal widget. The answer then runs inside the dialog's own
    // loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* form = dynamic_cast<qv::PrinterSetupForm*>(QApplication::activeModalWidget())) {
            timer->stop();
            // Stopped and deleted later rather than at once, because this runs inside the timer's
            // own timeout, and so the answer runs just once.
            timer->deleteLater();
            answer(*form);
        }
    });
    timer->start(10);
}

TEST(QtPrinterServiceTest, SetupDialogAcceptedOrCancelled) {
    QTemporaryDir dir;
    qv::QtPrinterService printers;
    qv::PrintSettings settings = pdfTo(dir.filePath("setup.pdf"));
    settings.paper = {215.9, 279.4};  // Letter
    settings.orientation = qv::PageOrientation::landscape;

    // Cancelled after changes: nothing changes.
    answerSetup([](qv::PrinterSetupForm& form) {
        form.paper()->setCurrentIndex(form.paper()->findText("A3"));
        form.portrait()->click();
        // A rejected form must leave the caller's settings as they were, despite the changes made
        // in it.
        form.reject();
    });
    qv::PrintSettings cancelled = settings;
    EXPECT_FALSE(printers.setup(cancelled));
    EXPECT_EQ(cancelled.paper.width, settings.paper.width);
    EXPECT_EQ(cancelled.orientation, qv::PageOrientation::landscape);

    // The form opens on the settings; the paper and orientation chosen come back, the file too.
    bool opened = false;
    answerSetup([&](qv::PrinterSetupForm& form) {
        // Records that the form opened on the settings given: a PDF file, Letter, landscape, and
        // copies disabled since a file is written once.
        opened = form.destination()->currentText() == "PDF file" &&
                 form.paper()->currentText() == "Letter" && form.landscape()->isChecked() &&
                 !form.copies()->isEnabled();
        form.paper()->setCurrentIndex(form.paper()->findText("A5"));
        QTest::mouseClick(form.portrait(), Qt::LeftButton);
        // Real mouse clicks drive the buttons, so the form's own signal wiring is what accepts it.
        QTest::mouseClick(form.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    qv::PrintSettings accepted = settings;
    ASSERT_TRUE(printers.setup(accepted));
    EXPECT_TRUE(opened);
    // An empty printer name means the PDF file destination.
    EXPECT_EQ(accepted.printer, "");
    EXPECT_EQ(accepted.file, settings.file);
    // A5 is 148 by 210 mm.
    EXPECT_NEAR(accepted.paper.width, 148, 0.5);
    EXPECT_NEAR(accepted.paper.height, 210, 0.5);
    EXPECT_EQ(accepted.orientation, qv::PageOrientation::portrait);
}

// The setup's rules over the fake's printers: the destinations, each one's papers (the paper
// kept by its size where the next destination has it), copies for printers alone.
TEST(PrinterSetupModelTest, DestinationsPapersAndCopies) {
    qv::FakePrinterService printers;
    printers.installed = {"Office", "Lab"};
    // The third field marks each printer's default paper.
    printers.paperLists["Office"] = {{"A4", {210, 297}, true}, {"Legal", {215.9, 355.6}}};
    printers.paperLists["Lab"] = {{"A5", {148, 210}}, {"Letter", {215.9, 279.4}, true}};
    qv::PrintSettings settings;
    settings.file = "out.pdf";

    qv::PrinterSetupModel model(printers, settings);
    int changes = 0;
    model.OnChanged = [&] { ++changes; };
    // The PDF file is destination 0, and the printers follow in their installed order.
    EXPECT_EQ(model.destinations(), (std::vector<std::string>{"PDF file", "Office", "Lab"}));
    EXPECT_EQ(model.destination(), 0);
    EXPECT_EQ(model.papers()[size_t(model.paper())].name, "A4");
    EXPECT_FALSE(model.copiesEnabled());
    model.setCopies(4);  // a PDF file is written once
    EXPECT_EQ(model.settings().copies, 1);

    model.setDestination(1);  // Office has A4: kept
    EXPECT_EQ(model.papers()[size_t(model.paper())].name, "A4");
    struct {
        int asked, kept;
    } copies[] = {{3, 3}, {0, 1}, {-5, 1}, {5000, qv::PrinterSetupModel::kMaxCopies}};
    for (auto c : copies) {
        model.setCopies(c.asked);
        EXPECT_EQ(model.settings().copies, c.kept) << c.asked;
    }
    // Lab has no A4, so its marked default, Letter, is chosen.
    model.setDestination(2);  // Lab has no A4: its default
    EXPECT_EQ(model.papers()[size_t(model.paper())].name, "Letter");
    model.setPaper(0);
    model.setOrientation(qv::PageOrientation::landscape);
    // An index past the list is ignored, so A5 stays chosen.
    model.setPaper(7);  // none such: unchanged
    const qv::PrintSettings chosen = model.settings();
    EXPECT_EQ(chosen.printer, "Lab");
    EXPECT_EQ(chosen.file, "out.pdf");
    EXPECT_EQ(chosen.paper.width, 148);
    EXPECT_EQ(chosen.orientation, qv::PageOrientation::landscape);
    // The copies set for Office carry over to Lab.
    EXPECT_EQ(chosen.copies, qv::PrinterSetupModel::kMaxCopies);
    EXPECT_GT(changes, 0);

    // A printer no longer installed opens on the PDF file.
    settings.printer = "Gone";
    // A printer that is not installed opens on the PDF file.
    EXPECT_EQ(qv::PrinterSetupModel(printers, settings).destination(), 0);
    settings.printer = "Lab";
    settings.paper = {148, 210};
    qv::PrinterSetupModel lab(printers, settings);
    EXPECT_EQ(lab.destination(), 2);
    // The stored size {148, 210} is matched to Lab's A5, at index 0.
    EXPECT_EQ(lab.paper(), 0);
}

// ---- the fake ----

TEST(FakePrinterServiceTest, RecordsPagesTextsAndRectangles) {
    qv::FakePrinterService printers;
    printers.installed = {"Office"};
    printers.defaultName = "Office";
    qv::PrintSettings settings;
    settings.printer = "Office";
    settings.paper = {215.9, 279.4};  // Letter
    settings.margins = {12.7, 25.4, 12.7, 25.4};
    auto session = printers.begin("Contacts - Records", settings, nullptr);
    ASSERT_TRUE(session);
    // While the session is open, both the empty name and Office report busy.
    EXPECT_TRUE(printers.busy(""));
    EXPECT_TRUE(printers.busy("Office"));
    ASSERT_EQ(printers.jobs.size(), 1u);
    const qv::FakePrintJob& job = *printers.jobs[0];
    EXPECT_EQ(job.title, "Contacts - Records");
    // Letter at 96 pixels per inch (816 by 1056), margins of half an inch and an inch.
    EXPECT_EQ(session->resolution(), 96);
    // Letter is 8.5 by 11 inches, 816 by 1056 at 96 dpi. Margins of 12.7 and 25.4 mm are half an
    // inch and an inch, 48 and 96 pixels, so the paper starts at (-48, -96).
    EXPECT_EQ(session->paperRect(), QRect(-48, -96, 816, 1056));
    // The page is the paper less both side margins (96) and both top and bottom margins (192).
    EXPECT_EQ(session->pageRect(), QRect(0, 0, 816 - 96, 1056 - 192));
    EXPECT_EQ(session->device().width(), 816 - 96);
    EXPECT_EQ(session->device().logicalDpiY(), 96);

    QPainter& p = session->painter();
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.fillRect(QRect(0, 0, 100, 10), Qt::black);
    p.drawText(QPointF(5, 30), "Name : ");
    // The clip and translation come after the first text, so the second, drawn at (0,15), lands at
    // (200,55) with the clip recorded.
    p.setClipRect(QRect(200, 40, 50, 20));
    p.translate(200, 40);
    p.drawText(QPointF(0, 15), "A value far too long for its column");
    ASSERT_TRUE(session->newPage());
    // The painter's state survives newPage.
    p.drawText(QPointF(3, 15), "second");  // same painter state: bold, translated, clipped
    ASSERT_TRUE(session->end());
    EXPECT_FALSE(printers.busy("Office"));
    EXPECT_EQ(job.state, qv::FakePrintJob::State::ended);

    ASSERT_EQ(job.pages.size(), 2u);
    const qv::FakePrintedPage& one = job.pages[0];
    // The recorded image is the whole sheet, margins included.
    EXPECT_EQ(one.image.size(), QSize(816, 1056));
    ASSERT_EQ(one.rects.size(), 1u);
    EXPECT_EQ(one.rects[0], QRectF(0, 0, 100, 10));
    // The sheet shows the rectangle past the margins, and nothing in them.
    EXPECT_EQ(one.image.pixelColor(48 + 50, 96 + 5), QColor(Qt::black));
    // (20,50) lies in the left margin, which stays white.
    EXPECT_EQ(one.image.pixelColor(20, 50), QColor(Qt::white));
    ASSERT_EQ(one.texts.size(), 2u);
    EXPECT_EQ(one.texts[0].text, "Name : ");
    EXPECT_EQ(one.texts[0].at, QPointF(5, 30));
    EXPECT_TRUE(one.texts[0].font.bold());
    // With no clip set, the recorded clip is the whole paper rectangle.
    EXPECT_EQ(one.texts[0].clip, QRectF(session->paperRect()));
    EXPECT_EQ(one.texts[1].at, QPointF(200, 55));
    EXPECT_EQ(one.texts[1].clip, QRectF(200, 40, 50, 20));
    // The long text is wider than its 50-wide clip, so the ink check below tests the clip. That
    // check starts at sheet x 299, just past the clip's right edge at page x 250.
    EXPECT_GT(one.texts[1].width, 50);
    // Clipped: no ink right of the clip on the text's line.
    for (int x = 48 + 251; x < 48 + 400; ++x)
        for (int y = 96 + 40; y < 96 + 60; ++y)
            ASSERT_EQ(one.image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    const qv::FakePrintedPage& two = job.pages[1];
    ASSERT_EQ(two.texts.size(), 1u);
    // (3,15) plus the translation (200,40).
    EXPECT_EQ(two.texts[0].at, QPointF(203, 55));
    EXPECT_EQ(two.texts[0].clip, QRectF(200, 40, 50, 20));
    EXPECT_TRUE(two.texts[0].font.bold());
    EXPECT_FALSE(two.image.isNull());
}

TEST(FakePrinterServiceTest, CancelAndRefusals) {
    qv::FakePrinterService printers;
    qv::PrintSettings settings;
    settings.file = "/nowhere/out.pdf";
    // The fake begins even with a file in a folder that does not exist.
    auto session = printers.begin("Cancelled", settings, nullptr);
    ASSERT_TRUE(session);
    qv::PrintError error = qv::PrintError::none;
    EXPECT_FALSE(printers.begin("Second", settings, &error));
    EXPECT_EQ(error, qv::PrintError::busy);
    session.reset();  // dropped without an end
    // A session dropped without an end marks its job as cancelled.
    EXPECT_EQ(printers.jobs[0]->state, qv::FakePrintJob::State::cancelled);
    settings.printer = "Office";
    // No printers are installed in this fake, so Office is unknown.
    EXPECT_FALSE(printers.begin("Unknown", settings, &error));
    EXPECT_EQ(error, qv::PrintError::unknownPrinter);

    // With no onSetup given, setup answers as a cancelled dialog.
    EXPECT_FALSE(printers.setup(settings));  // no answer scripted: cancelled
    // The scripted answer edits the settings, and what it returns is setup's result.
    printers.onSetup = [](qv::PrintSettings& s) {
        s.orientation = qv::PageOrientation::landscape;
        return true;
    };
    EXPECT_TRUE(printers.setup(settings));
    EXPECT_EQ(settings.orientation, qv::PageOrientation::landscape);
}

}  // namespace
