// The print dialog over a generated database, driven by scripts, and its jobs on real threads
// printing on a recording canvas; the window's side played by the headless job window.
#include <gtest/gtest.h>

#include "dialogs/printer/dlg_printer.h"
#include "platform_qt/print_session.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "tests/dialogs/common/job_window.h"
#include "tests/dialogs/printer/recording_canvas.h"
#include "ui/snapshot/zt_photo.h"
#include "xbase/temp_dir.h"
#include "ztdb/date_order_pin.h"
#include "ztdb/search/ztresult.h"

namespace {

using jobwindow::JobWindow;
using jobwindow::ScriptedForms;
using namespace qv;
using printtest::Painted;
using printtest::RecordedDocument;
using printtest::RecordingCanvas;
using Form = TfrmDlgPrinterModel;

// A machine's printers without Qt: the listed names, no dialog, no session.
struct ListedPrinters : PrinterService {
    // The names printers() reports, in order; setup picks the first of them, and an empty list
    // leaves the chosen printer empty.
    std::vector<std::string> installed;
    std::vector<std::string> printers() const override { return installed; }
    std::string defaultPrinter() const override { return {}; }
    bool busy(const std::string&) const override { return false; }
    // Always accepts, as if the user confirmed a printer dialog: the first installed name, or ""
    // when none is installed.
    bool setup(PrintSettings& settings) override {
        settings.printer = installed.empty() ? "" : installed.front();
        return true;
    }
    // Starting a session always fails with unknownPrinter and returns null; the documents the
    // tests inspect come from the canvasFor hook that PrintDatabase sets.
    std::unique_ptr<PrintSession> begin(const std::string&, const PrintSettings&,
                                        PrintError* error) override {
        *error = PrintError::unknownPrinter;
        return nullptr;
    }
};

// "People" (Name, Town, Phone): Ann/Paris, Bob/Lyon, Nice, Gap/12, Zoë/Genève; then `more`
// records r000, r001...; then Dee with the phone `deePhone` when one is given.
struct PrintDatabase {
    TempDir dir;
    std::string base = dir.file("Contacts");
    uint32_t people = 0;
    // Record IDs in the order they were made: p[0] Ann, p[1] Bob, p[2] Zoë, then r000... from
    // p[3], then Dee last when a phone is given; setResult and the mark cases index into it.
    std::vector<uint32_t> p;
    JobWindow window;
    ZTFile* file = nullptr;
    ScriptedForms forms;
    RegistryStore store{""};
    ListedPrinters printers;
    std::unique_ptr<TdlgPrinter> dlg;
    // One RecordedDocument per canvasFor call, shared with its opener so the record outlives the
    // canvas that painted it.
    std::vector<std::shared_ptr<RecordedDocument>> docs;
    // The settings passed to each canvasFor call, in step with docs: destinations[i] belongs to
    // docs[i].
    std::vector<PrintSettings> destinations;
    std::function<void(RecordingCanvas&)> prepare;   // each canvas, as it opens
    std::function<void(TZTLabelFormModel&)> design;  // the label design form, as it shows
    TPrintJob* job = nullptr;                        // the last job started

    explicit PrintDatabase(int more = 0, const std::string& deePhone = {}) {
        {
            dbbuild::DbBuilder db(base);
            people = db.set("People", {"Name", "Town", "Phone"});
            p.push_back(db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people}));
            // Bob carries three Town values, the multiple values that the skip option and the
            // Town(2) label token work on.
            p.push_back(db.record({{"Name", "Bob"},
                                   {"Town", "Lyon"},
                                   {"Town", "Nice"},
                                   {"Town", "Gap"},
                                   {"Phone", "12"}},
                                  {people}));
            // Name and town are written with single high bytes; the list test expects them painted
            // back as two-byte UTF-8.
            p.push_back(db.record({{"Name", "Zo\xEB"}, {"Town", "Gen\xE8ve"}}, {people}));
            for (int i = 0; i < more; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "r%03d", i);
                p.push_back(db.record({{"Name", name}}, {people}));
            }
            if (!deePhone.empty())
                p.push_back(db.record({{"Name", "Dee"}, {"Phone", deePhone}}, {people}));
            EXPECT_TRUE(db.ok()) << db.error();
        }
        file = window.open(base);
        dlg = std::make_unique<TdlgPrinter>(window.owner(), window.dialogs, store, &printers);
        dlg->setForms(&forms);
        dlg->settings().paper = PaperSize{};  // A4 whatever the locale
        dlg->OnApply = [this] { return dlg->doApply(); };
        // Keeps the most recent job so a canvas hook can call stopBatch on it while it paints.
        dlg->OnJobStarted = [this](TPrintJob* started) { job = started; };
        // Each call appends the settings and a fresh document before any canvas opens, so a
        // refused finish that never reaches here leaves both vectors unchanged.
        dlg->canvasFor = [this](const PrintSettings& settings) -> PrintCanvasOpener {
            destinations.push_back(settings);
            auto doc = std::make_shared<RecordedDocument>();
            docs.push_back(doc);
            // The opener ignores the reason pointer and never fails; prepare, when set, can
            // install hooks or faults on each canvas before it is returned.
            return [this, doc](const std::string& title, std::string*) {
                doc->title = title;
                auto canvas = std::make_unique<RecordingCanvas>(doc);
                if (prepare) prepare(*canvas);
                return canvas;
            };
        };
    }
    // The whole set; listed > 0: the first `listed` records as a list with `marked` marked
    // (-1: select all); searched: a search's result.
    void setResult(ZTResult* result, int listed = 0, int marked = 0, bool searched = false) {
        // Each call starts from a reset result on the set; searched gives the query "o", otherwise
        // the empty query over the whole set.
        result->reset(file, false);
        result->setQuery(searched ? "o" : "", 0, people, file->getSetFirstField(people), false,
                         nullptr);
        if (listed == 0) return;
        ZTArray<uint32_t> ids;
        // listed must not exceed p.size(); with the default three records, listed = 3 lists Ann,
        // Bob and Zoë.
        for (int i = 0; i < listed; ++i) ids.add(p[size_t(i)], false);
        result->setIDList(&ids);
        // markRange marks `marked` records from Ann's ID on, so listed = 3 with marked = 3 marks
        // the whole list.
        if (marked < 0)
            result->clearMarks(true);
        else if (marked > 0)
            result->markRange(p[0], uint32_t(marked));
    }
    // Runs one print through the dialog: builds the result, routes each shown form to the script,
    // executes modally, waits for any started job to finish and returns the modal result; the
    // script is captured by reference, so it lives only for this call.
    int run(const std::function<void(Form&)>& script, ePrinterSource source = psList,
            int listed = 0, int marked = 0, bool searched = false) {
        ZTResult result;
        setResult(&result, listed, marked, searched);
        forms.script = [&](TDlgFormModel& form) {
            // A label design form is answered by design when set; otherwise it is cancelled, which
            // is what makes newLabelFormat and modifyLabelFormat return false in the label tests.
            if (auto* labelForm = dynamic_cast<TZTLabelFormModel*>(&form))
                design ? design(*labelForm) : labelForm->cancel();
            else
                script(static_cast<Form&>(form));
        };
        const int modal = dlg->execute(&result, source);
        EXPECT_TRUE(window.waitIdle());
        return modal;
    }
    // Texts of the last document in painting order, page by page.
    std::vector<std::string> texts(int page = 1) const { return docs.back()->onPage(page); }
};

// Each case sets up a view and its marks, then checks only the opening state of the wizard and
// cancels, so no document is printed.
TEST(PrintDialogTest, ScopeAndFormatFollowTheViewAndItsMarks) {
    // listed and marked mean what they do for setResult; scope and format are the expected opening
    // choices, enabledScopes the exact set of scopes that may be enabled.
    struct Case {
        const char* what;
        ePrinterSource source;
        int listed, marked;
        bool searched;
        int scope, format;
        std::vector<int> enabledScopes;
    };
    const std::vector<Case> cases = {
        {"tree", psTree, 0, 0, false, Form::kScopeSet, Form::kFormatList, {Form::kScopeSet}},
        {"list without marks",
         psList,
         3,
         0,
         false,
         Form::kScopeSet,
         Form::kFormatList,
         {Form::kScopeSet}},
        {"list, 1 mark, searched",
         psList,
         0,
         1,
         true,
         Form::kScopeSearch,
         Form::kFormatList,
         {Form::kScopeSet, Form::kScopeSearch, Form::kScopeRecord}},
        {"list, 1 mark, whole set",
         psList,
         0,
         1,
         false,
         Form::kScopeRecord,
         Form::kFormatRecords,
         {Form::kScopeSet, Form::kScopeRecord}},
        {"list, 3 marks",
         psList,
         3,
         3,
         false,
         Form::kScopeSelection,
         Form::kFormatList,
         {Form::kScopeSet, Form::kScopeSelection}},
        {"list, select all",
         psList,
         3,
         -1,
         false,
         Form::kScopeSelection,
         Form::kFormatList,
         {Form::kScopeSet, Form::kScopeSelection}},
        {"record view",
         psRecord,
         0,
         1,
         false,
         Form::kScopeRecord,
         Form::kFormatRecords,
         {Form::kScopeSet, Form::kScopeRecord}},
    };
    // Each case gets its own database, registry store and dialog.
    for (const Case& c : cases) {
        PrintDatabase db;
        ZTResult result;
        db.setResult(&result, c.listed, 0, c.searched);
        if (c.marked != 0 && c.listed == 0) {
            // A mark on the set's own list: Bob's.
            ZTArray<uint32_t> ids;
            ids.add(db.p[1], false);
            result.storeIDList(&ids);
            result.markRange(db.p[1], 1);
            // markRange needs the listed IDs: mark through the explicit list, then keep the
            // query as it was.
            if (!result.hasMarks()) {
                result.setIDList(&ids);
                result.markRange(db.p[1], 1);
                result.setIDList(nullptr);
            }
        } else if (c.marked != 0) {
            // With an explicit list the result is rebuilt with its marks through setResult.
            db.setResult(&result, c.listed, c.marked, c.searched);
        }
        db.forms.script = [&](TDlgFormModel& shown) {
            auto& form = static_cast<Form&>(shown);
            EXPECT_EQ(form.scope(), c.scope) << c.what;
            EXPECT_EQ(form.format(), c.format) << c.what;
            // Every scope index from 0 to kScopeRecord is checked, so an extra enabled scope fails
            // as well as a missing one.
            for (int s = 0; s <= Form::kScopeRecord; ++s)
                EXPECT_EQ(form.scopeEnabled(s),
                          std::find(c.enabledScopes.begin(), c.enabledScopes.end(), s) !=
                              c.enabledScopes.end())
                    << c.what << ", scope " << s;
            EXPECT_TRUE(form.formatEnabled(Form::kFormatLabels));
            // Only the page of the chosen format stays enabled: records disables the list page and
            // the reverse, and the label page stays disabled while labels are not chosen.
            const bool records = c.format == Form::kFormatRecords;
            EXPECT_EQ(form.wizard().isDisabled(Form::kPageRecordFormat), !records) << c.what;
            EXPECT_EQ(form.wizard().isDisabled(Form::kPageListFormat), records) << c.what;
            EXPECT_TRUE(form.wizard().isDisabled(Form::kPageLabelFormat));
            EXPECT_EQ(form.wizard().pages()[0].helpContext, records ? 288 : 293) << c.what;
            form.wizardCancel();
        };
        // The dialog runs only when the wanted mark took; otherwise the case is reported instead
        // of checking a dialog that has no marks.
        if (result.hasMarks() || c.marked == 0) {
            (void)db.dlg->execute(&result, c.source);
        } else {
            ADD_FAILURE() << c.what << ": no mark";
        }
    }
}

TEST(PrintDialogTest, AListPrintsTheResultsRowsInOrderUnderTheFieldNames) {
    PrintDatabase db;
    const std::string pdf = db.dir.file("people.pdf");
    // The answer for the file chooser is queued before the run; with no printer installed the
    // destination is the PDF file.
    db.window.dialogs.expectSaveFile(pdf);
    EXPECT_EQ(db.run([&](Form& form) {
        EXPECT_EQ(form.previewFields().size(), 3u);
        // Columns are indexed over Name, Town, Phone; with Phone off, Name keeps the default 120
        // screen pixels and Town is widened to 200.
        form.setListFieldChecked(2, false);  // no Phone
        form.setPreviewWidth(1, 200);
        EXPECT_EQ(form.previewWidths(), (std::vector<int>{120, 200}));
        form.setListFieldChecked(2, true);  // back, with a new column's width
        EXPECT_EQ(form.previewWidths(), (std::vector<int>{120, 200, 120}));
        // Phone off again, so only Name and Town print.
        form.setListFieldChecked(2, false);
        form.wizardFinished();
    }),
              kModalOk);
    ASSERT_EQ(db.docs.size(), 1u);
    EXPECT_TRUE(db.docs[0]->ended);
    EXPECT_EQ(db.docs[0]->title, "People - List");
    EXPECT_EQ(db.destinations[0].file, pdf);
    // Titles first, then each row's Name and Town; Bob's row shows only his first Town, Lyon.
    EXPECT_EQ(db.texts(), (std::vector<std::string>{"Name", "Town", "Ann", "Paris", "Bob", "Lyon",
                                                    "Zo\xC3\xAB", "Gen\xC3\xA8ve"}));
    // Index 5 counts Name, Town, Ann, Paris, Bob, then Lyon.
    const Painted& lyon = db.docs[0]->texts[5];
    // In printer pixels: the margin 236 plus Name's 120 screen pixels at 12.5 printer pixels each
    // gives 1500; Town's cell is clipped 200 × 12.5 = 2500 further on.
    EXPECT_EQ(lyon.x, 236 + 1500);
    EXPECT_EQ(lyon.clipRight, 236 + 1500 + 2500);  // 200 screen pixels
    const std::vector<std::string> texts = db.window.texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"Printing (1/2)", "Printing (2/2)"}));
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(PrintDialogTest, RecordsOfTheCurrentRecordSkippingMultipleValues) {
    // Each setting runs on a fresh database from a psRecord view with Bob marked, which opens on
    // the record scope.
    for (const bool skip : {false, true}) {
        PrintDatabase db;
        db.window.dialogs.expectSaveFile(db.dir.file("bob.pdf"));
        ZTResult result;
        db.setResult(&result, 3, 0);
        result.markRange(db.p[1], 1);
        db.forms.script = [&](TDlgFormModel& shown) {
            auto& form = static_cast<Form&>(shown);
            EXPECT_EQ(form.scope(), Form::kScopeRecord);
            form.setSkipMultipleFields(skip);
            form.wizardFinished();
        };
        (void)db.dlg->execute(&result, psRecord);
        ASSERT_TRUE(db.window.waitIdle());
        ASSERT_EQ(db.docs.size(), 1u);
        EXPECT_EQ(db.docs[0]->title, "People - Records");
        // Each value follows its label; without skipping every Town value gets its own label, so
        // Bob's three towns give six texts where skipping gives two.
        const std::vector<std::string> expected =
            skip ? std::vector<std::string>{"Name : ", "Bob", "Town : ", "Lyon", "Phone : ", "12"}
                 : std::vector<std::string>{"Name : ", "Bob",     "Town : ", "Lyon",     "Town : ",
                                            "Nice",    "Town : ", "Gap",     "Phone : ", "12"};
        EXPECT_EQ(db.texts(), expected) << skip;
    }
}

// A date prints as the list shows it, in the user's day and month order, in both formats.
TEST(PrintDialogTest, ADatePrintsInTheUsersOrder) {
    // DateOrderPin fixes the user's day and month order while it lives; the phone stored as
    // 2003/2/1 8:05 prints 01/02/2003 08:05 day-first and 02/01/2003 08:05 otherwise.
    for (const bool dayFirst : {true, false}) {
        DateOrderPin pin(dayFirst);
        const std::string shown = dayFirst ? "01/02/2003 08:05" : "02/01/2003 08:05";
        PrintDatabase db(0, "2003/2/1 8:05");
        // The same database prints once per format, each run with its own queued chooser answer;
        // texts() reads the latest document.
        for (const int format : {Form::kFormatList, Form::kFormatRecords}) {
            db.window.dialogs.expectSaveFile(db.dir.file("dee.pdf"));
            (void)db.run([&](Form& form) {
                form.setFormat(format);
                form.wizardFinished();
            });
            // The records format draws a value word by word.
            std::string joined;
            for (const std::string& text : db.texts()) joined += text;
            // The list joins Dee's name straight to the date, while the records format puts the
            // Phone label between them.
            EXPECT_NE(
                joined.find("Dee" + std::string(format == Form::kFormatList ? "" : "Phone : ") +
                            shown),
                std::string::npos)
                << dayFirst << " " << format << " " << joined;
        }
    }
}

TEST(PrintDialogTest, TheChoicesOfBothFormatsComeBackPerDatabaseAndSet) {
    PrintDatabase db;
    // Two chooser answers for the two runs that finish; the third run cancels and asks for none.
    db.window.dialogs.expectSaveFile(db.dir.file("a.pdf"));
    db.window.dialogs.expectSaveFile(db.dir.file("b.pdf"));
    const PrintFont serif{"DejaVu Serif", 11, true, false};
    db.run([&](Form& form) {
        form.setListFieldChecked(2, false);
        form.setPreviewWidth(1, 200);
        form.setAutoSize(true);
        form.setFont(serif);
        form.wizardFinished();
    });
    // The second run sees the list's auto size kept, then sets the records format's own choices,
    // which must not wipe the list's.
    db.run([&](Form& form) {
        EXPECT_TRUE(form.autoSize());
        form.setFormat(Form::kFormatRecords);
        form.setSkipMultipleFields(true);
        form.setRecordFieldChecked(0, false);
        form.wizardFinished();
    });
    // Both formats' choices are read back together: the list's two columns, widths, font and auto
    // size, and the records' skip and unchecked first field.
    db.run([&](Form& form) {
        EXPECT_EQ(form.previewFields().size(), 2u);
        EXPECT_EQ(form.previewWidths(), (std::vector<int>{120, 200}));
        EXPECT_TRUE(form.autoSize());
        EXPECT_TRUE(form.displayFieldNames());
        EXPECT_EQ(form.font(), serif);
        EXPECT_TRUE(form.skipMultipleFields());
        EXPECT_FALSE(form.recordFields()[0].checked);
        EXPECT_TRUE(form.recordFields()[1].checked);
        form.wizardCancel();
    });
    ASSERT_EQ(db.docs.size(), 2u);
    // The list printed in the serif font, fitted to the page: 2 columns reach 12 points.
    EXPECT_EQ(db.docs[0]->texts[0].font.face, "DejaVu Serif");
    // texts[2] is the first row value after the two titles; asked at 11 points, it was painted at
    // 12 once auto size fitted the columns to the page.
    EXPECT_EQ(db.docs[0]->texts[2].font.size, 12);

    // A photo not written whole is dropped: the defaults come back and the key goes.
    const std::string key =
        TZTRegFile::keyOf(db.file->getFullPath()) + "\\printer\\" + std::to_string(db.people);
    {
        // Validity false marks the stored choices as not written whole.
        Registry reg(db.store);
        ASSERT_EQ(reg.openKey(key, false), RegResult::ok);
        ASSERT_EQ(reg.writeBool("Validity", false), RegResult::ok);
    }
    // With the choices dropped, the defaults come back: auto size off and all three fields.
    db.run([&](Form& form) {
        EXPECT_FALSE(form.autoSize());
        EXPECT_EQ(form.previewFields().size(), 3u);
        form.wizardCancel();
    });
    // Reading the invalid choices also removed their key.
    Registry reg(db.store);
    EXPECT_FALSE(reg.keyExists(key));
}

TEST(PrintDialogTest, DamagedChoicesReadAsFarAsTheyMakeSense) {
    PrintDatabase db;
    const std::string key =
        TZTRegFile::keyOf(db.file->getFullPath()) + "\\printer\\" + std::to_string(db.people);
    {
        // List user: size 0, then a face of 32 bytes with no end, a field gone, Town's width.
        ZTPhoto photo(phWrite);
        photo.reset(phWrite, printer_photo::kListUser);
        unsigned char word[4];
        // A font size of 0 is not taken: the run below sees the default 10.
        storeLE32(word, 0);
        photo.writeCurrentField(printer_photo::kListFontSize, 4, word);
        std::string face(28, 'a');
        face += "\xC3\xA9\xC3\xA9";  // 32 bytes: the limit cuts the second é
        photo.writeCurrentField(printer_photo::kListFontFace, 32,
                                reinterpret_cast<const unsigned char*>(face.data()));
        // A field ID the set does not have comes first with width 50, then the set's first field
        // with width 70.
        storeLE32(word, 999999);
        photo.writeCurrentField(printer_photo::kListField, 4, word);
        storeLE32(word, 50);
        photo.writeCurrentField(printer_photo::kListWidth, 4, word);
        storeLE32(word, db.file->getSetFirstField(db.people));
        photo.writeCurrentField(printer_photo::kListField, 4, word);
        storeLE32(word, 70);
        photo.writeCurrentField(printer_photo::kListWidth, 4, word);
        Registry reg(db.store);
        // Validity true, so the reader takes these choices instead of dropping them as in the test
        // before.
        ASSERT_EQ(reg.openKey(key, true), RegResult::ok);
        ASSERT_EQ(photo.writeToRegistry(&reg), RegResult::ok);
        ASSERT_EQ(reg.writeBool("Validity", true), RegResult::ok);
    }
    db.run([&](Form& form) {
        EXPECT_EQ(form.font().size, 10);
        EXPECT_EQ(form.font().face, std::string(28, 'a') + "\xC3\xA9");
        ASSERT_EQ(form.previewFields().size(), 1u);
        // Only the set's first field comes back as a column.
        EXPECT_EQ(form.previewWidths(), (std::vector<int>{50}));
        form.wizardCancel();
    });
}

TEST(PrintDialogTest, RefusalsKeepTheWizardOpen) {
    PrintDatabase db;
    // Expectations are consumed in order: the empty-fields warning, a cancelled chooser, then the
    // path for the print that goes through.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "Please select fields to print.", "Warning");
    db.window.dialogs.expectSaveFile(std::nullopt);
    db.window.dialogs.expectSaveFile(db.dir.file("first.pdf"));
    db.run([&](Form& form) {
        // No field checked: the finish is refused and the wizard stays on the list page, not
        // completed.
        form.checkAllListFields(false);
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_FALSE(form.wizard().isCompleted(Form::kPageListFormat));
        EXPECT_EQ(form.wizard().activePage(), Form::kPageListFormat);
        form.checkAllListFields(true);
        form.wizardFinished();  // the chooser cancelled: nothing printed
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_TRUE(db.docs.empty());
        // The third finish gets first.pdf from the chooser, starts the job and closes with OK.
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalOk);
    });
    EXPECT_TRUE(db.window.dialogs.done());
    ASSERT_EQ(db.docs.size(), 1u);

    // A second print while the first is still running.
    db.window.dialogs.expectSaveFile(db.dir.file("second.pdf"));
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "The printer is currently printing.", "Warning");
    ZTResult result;
    db.setResult(&result);
    // Every form just finishes, so each execute asks for a print at once.
    db.forms.script = [](TDlgFormModel& form) { form.wizardFinished(); };
    (void)db.dlg->execute(&result, psList);  // its end waits for the window's loop
    (void)db.dlg->execute(&result, psList);
    EXPECT_TRUE(db.window.waitIdle());
    EXPECT_TRUE(db.window.dialogs.done());
    EXPECT_EQ(db.docs.size(), 2u);
    // Once idle, no job is left running.
    EXPECT_EQ(printJobsRunning(), 0);
}

TEST(PrintDialogTest, APrinterGoneFallsBackToThePdfFile) {
    PrintDatabase db;
    // With one printer installed, the setup below turns the destination from the PDF file to
    // office.
    db.printers.installed = {"office"};
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "There is no printer installed.", "Warning");
    db.window.dialogs.expectSaveFile(db.dir.file("x.pdf"));
    db.run([&](Form& form) {
        EXPECT_EQ(form.destinationName(), "PDF file");
        ASSERT_TRUE(form.printerSetup());
        EXPECT_EQ(form.destinationName(), "office");
        // The printer disappears before the finish: it is refused with the no-printer warning and
        // the destination falls back to the PDF file, where the next finish prints.
        db.printers.installed.clear();
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_EQ(form.destinationName(), "PDF file");
        form.wizardFinished();
    });
    // Only the second finish reached canvasFor, and its settings name no printer.
    ASSERT_EQ(db.destinations.size(), 1u);
    EXPECT_TRUE(db.destinations[0].printer.empty());
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(PrintDialogTest, AStoppedJobEndsItsDocumentAndAFailedOneSaysWhy) {
    PrintDatabase db(137);  // 140 records: two pages
    db.window.dialogs.expectSaveFile(db.dir.file("stopped.pdf"));
    // Every new page asks the job to stop; the document is still ended, not aborted, with two
    // pages and fewer texts than the whole list would paint.
    db.prepare = [&](RecordingCanvas& canvas) {
        canvas.onNewPage = [&](int) { db.job->stopBatch(); };
    };
    db.run([](Form& form) { form.wizardFinished(); });
    ASSERT_EQ(db.docs.size(), 1u);
    EXPECT_TRUE(db.docs[0]->ended);
    EXPECT_FALSE(db.docs[0]->aborted);
    EXPECT_EQ(db.docs[0]->pages, 2);
    EXPECT_LT(db.docs[0]->texts.size(), 3u + 2 * 140);

    const std::string pdf = db.dir.file("full.pdf");
    db.window.dialogs.expectSaveFile(pdf);
    db.window.dialogs.expectMessageBox(
        kBoxResultOk, kBoxIconError,
        "The document \"" + pdf + "\" could not be written: No space left on device", "Warning");
    // failEnd makes ending the document fail with that text: the document is aborted and an error
    // box gives the file's path and the reason.
    db.prepare = [](RecordingCanvas& canvas) { canvas.failEnd = "No space left on device"; };
    db.run([](Form& form) { form.wizardFinished(); });
    EXPECT_TRUE(db.docs.back()->aborted);
    EXPECT_TRUE(db.window.dialogs.done());
}

// ---- labels ----

std::vector<std::string> formatNames(const Form& form) {
    std::vector<std::string> names;
    for (size_t i = 0; i < form.labelFormats().size(); ++i)
        names.push_back(form.labelFormats().at(i)->Name);
    return names;
}

// The design form names the format and gives it the A4 21-up sheet.
std::function<void(TZTLabelFormModel&)> designA4(const std::string& name) {
    // The returned handler fills the design form through labelsheets::designA4; a failed design
    // shows as a test failure.
    return [name](TZTLabelFormModel& design) { EXPECT_TRUE(labelsheets::designA4(design, name)); };
}

TEST(PrintDialogTest, LabelFormatsStaySortedByNameAndTheDefaultGivesWay) {
    PrintDatabase db;
    // Delete confirmations are answered in order: Cancel, then OK, then OK again in the second
    // run.
    db.window.dialogs.expectMessageBox(kBoxResultCancel, kBoxOkCancel | kBoxIconWarning,
                                       "Do you really want to delete this label format?",
                                       "Warning");
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning);
    db.run([&](Form& form) {
        form.setFormat(Form::kFormatLabels);
        EXPECT_FALSE(form.wizard().isDisabled(Form::kPageLabelFormat));
        EXPECT_FALSE(form.wizard().isDisabled(Form::kPageLabelEditor));
        EXPECT_TRUE(form.wizard().isDisabled(Form::kPageRecordFormat));
        EXPECT_TRUE(form.wizard().isDisabled(Form::kPageListFormat));
        EXPECT_EQ(form.wizard().pages()[0].helpContext, 294);
        // With no stored format only the built-in default is listed, and it cannot be deleted.
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"(default)"}));
        EXPECT_FALSE(form.labelDeleteEnabled());

        // Cancel in the design form changes nothing.
        EXPECT_FALSE(form.newLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"(default)"}));

        // B is made before A, yet the list reads A, B with the newest, A, selected.
        db.design = designA4("B");
        EXPECT_TRUE(form.newLabelFormat());
        db.design = designA4("A");
        EXPECT_TRUE(form.newLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(form.labelFormat()->Name, "A");
        EXPECT_TRUE(form.labelDeleteEnabled());

        // Modify renames in place of the old one, which goes.
        form.setLabelFormatIndex(0);
        // A, at index 0, is modified into C: A leaves, the list re-sorts to B, C and the selection
        // follows C to index 1.
        db.design = designA4("C");
        EXPECT_TRUE(form.modifyLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"B", "C"}));
        EXPECT_EQ(form.labelFormatIndex(), 1);

        EXPECT_FALSE(form.deleteLabelFormat());  // asked, cancelled
        // The confirmed delete takes the selected format, C.
        EXPECT_TRUE(form.deleteLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"B"}));
        form.wizardCancel();
    });
    // The last one deleted: the default alone, even with formats still stored.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning);
    // Deleting B, the last one, leaves the default alone.
    db.run([&](Form& form) {
        EXPECT_TRUE(form.deleteLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"(default)"}));
        form.wizardCancel();
    });
    db.design = designA4("B");
    db.run([&](Form& form) {
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"(default)"}));
        // A new B is made and the default gives way to it.
        EXPECT_TRUE(form.newLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"B"}));
        form.wizardCancel();
    });
    // Kept at Cancel, and the deleted one does not come back.
    db.run([&](Form& form) {
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"B"}));
        const TZTLabelFormat* b = form.labelFormat();
        EXPECT_FLOAT_EQ(b->getFloat(TZTLabelFormat::HorzPitch), 6.60f);
        // The unit of the format is the page's, and stays with it.
        EXPECT_EQ(form.labelPageSizeText(), "Width :\t21.00 cm\rHeight :\t29.70 cm");
        // Unit 1 shows inches: 21.00 cm / 2.54 = 8.27 and 29.70 cm / 2.54 = 11.69.
        form.setLabelUnit(1);
        EXPECT_EQ(form.labelPageSizeText(), "Width :\t8.27\"\rHeight :\t11.69\"");
        form.wizardCancel();
    });
    db.run([&](Form& form) {
        // The unit change is kept although the run that made it was cancelled.
        EXPECT_EQ(form.labelFormat()->Unit, 1);
        form.wizardCancel();
    });
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(PrintDialogTest, TheDefaultFormatModifiedIsTheOnlyOne) {
    PrintDatabase db;
    // With only the default listed, modifying it gives C in its place rather than beside it.
    db.design = designA4("C");
    db.run([&](Form& form) {
        EXPECT_TRUE(form.modifyLabelFormat());
        EXPECT_EQ(formatNames(form), (std::vector<std::string>{"C"}));
        EXPECT_EQ(form.labelFormatIndex(), 0);
        form.wizardCancel();
    });
}

TEST(PrintDialogTest, LabelsPrintOnePerRecordWithTheLayoutsFields) {
    PrintDatabase db;
    db.design = designA4("Address 21");
    db.window.dialogs.expectSaveFile(db.dir.file("labels.pdf"));
    db.run([&](Form& form) {
        form.setFormat(Form::kFormatLabels);
        ASSERT_TRUE(form.newLabelFormat());
        // The second line is the second Town value: only Bob has one, Nice, so Ann's and Zoë's
        // labels print just their names.
        form.setLabelLayout(labelsheets::layout(u"[<Name>]|[<Town(2)>]"));
        form.setLabelVertical(2);
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalOk);
    });
    ASSERT_EQ(db.docs.size(), 1u);
    EXPECT_EQ(db.docs[0]->title, "People - Labels");
    EXPECT_EQ(db.texts(), (std::vector<std::string>{"Ann", "Bob", "Nice", "Zo\u00EB"}));
    // Bob's label is the second across, his lines at the label's bottom.
    const Painted& bob = db.docs[0]->texts[1];
    // 207.50 points is the second column's left edge, as in the PDF label test; at 1200 printer
    // pixels per inch that is about 3458 pixels.
    EXPECT_NEAR(bob.x, 207.50 * 1200 / 72, 9);
    // Two lines of 194 pixels end at 5.33 cm: (1.52 + 3.81) / 2.54 × 1200 = 2518.1, truncated to
    // 2518, so Bob's first line starts at 2130.
    EXPECT_EQ(bob.y + 2 * 194, int((1.52 + 3.81) / 2.54 * 1200));

    // The format, the layout and the vertical alignment come back for that set.
    db.run([&](Form& form) {
        EXPECT_EQ(form.format(), Form::kFormatList);  // the tree's print
        EXPECT_EQ(form.labelFormat()->Name, "Address 21");
        EXPECT_EQ(form.labelLayout(), labelsheets::layout(u"[<Name>]|[<Town(2)>]"));
        EXPECT_EQ(form.labelVertical(), 2);
        form.wizardCancel();
    });
}

TEST(PrintDialogTest, LabelRefusals) {
    PrintDatabase db;
    // The default sheet runs off the paper: Cancel goes back to the format, no job.
    db.window.dialogs.expectMessageBox(
        kBoxResultCancel, kBoxOkCancel | kBoxIconWarning,
        "There are too many labels for the size of page.\nPress OK to accept this format anyway "
        "or press Cancel to correct.",
        "Warning");
    // OK goes on, to the empty layout.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxOkCancel | kBoxIconWarning);
    // OK on the sheet warning leads to the layout, which is empty, so the fields warning follows
    // and the wizard stays on the editor.
    db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning,
                                       "Please select fields to print.", "Warning");
    db.run([&](Form& form) {
        form.setFormat(Form::kFormatLabels);
        // The first finish meets the sheet warning, answered Cancel: back on the label format
        // page, no job.
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_EQ(form.wizard().activePage(), Form::kPageLabelFormat);
        form.wizardFinished();
        EXPECT_EQ(form.modalResult(), kModalNone);
        EXPECT_EQ(form.wizard().activePage(), Form::kPageLabelEditor);
        form.wizardCancel();
    });

    // A token that cannot be read: the editor's message, its place kept for the editor.
    db.design = designA4("A4");
    // position is the place in the layout the editor's fault points at; -1 leaves it unchecked.
    struct Case {
        std::u16string layout;
        std::string message;
        int position;
    };
    const std::vector<Case> cases = {
        {u"x [<A,b,c,d>]",
         "This field has too many commas. Put a comma of the text between "
         "double quotes.",
         8},
        {u"[<Phone(0)>]", "The number after a field name must be 1 or more.", -1},
        {u"[<Phone(x)>]", "The number after a field name must be 1 or more.", -1},
    };
    // The A4 format made in the first run is stored and comes back selected, so later runs skip
    // newLabelFormat.
    for (const Case& c : cases) {
        db.window.dialogs.expectMessageBox(kBoxResultOk, kBoxIconWarning, c.message,
                                           "Label editor");
        db.run([&](Form& form) {
            form.setFormat(Form::kFormatLabels);
            if (form.labelFormat()->Name != "A4") {
                ASSERT_TRUE(form.newLabelFormat());
            }
            form.setLabelLayout(labelsheets::layout(c.layout));
            // A refused layout counts one more fault and keeps the wizard on the editor page.
            const int faults = form.labelFaults();
            form.wizardFinished();
            EXPECT_EQ(form.modalResult(), kModalNone);
            EXPECT_EQ(form.labelFaults(), faults + 1);
            if (c.position >= 0) {
                EXPECT_EQ(form.labelFault().position, c.position);
            }
            EXPECT_EQ(form.wizard().activePage(), Form::kPageLabelEditor);
            form.wizardCancel();
        });
    }
    // None of the refusals reached a print.
    EXPECT_TRUE(db.docs.empty());
    EXPECT_TRUE(db.window.dialogs.done());
}

TEST(PrintDialogTest, DamagedLabelChoicesGiveTheDefaults) {
    PrintDatabase db;
    const std::string key =
        TZTRegFile::keyOf(db.file->getFullPath()) + "\\printer\\" + std::to_string(db.people);
    {
        ZTPhoto photo(phWrite);
        photo.reset(phWrite, printer_photo::kLabelFormatUser);
        unsigned char word[4];
        storeLE32(word, 7);  // past the one format there is
        photo.writeCurrentField(printer_photo::kLabelFormatIndex, 4, word);
        // The layout and vertical alignment are written under the layout's user ID, after the
        // format index.
        photo.setUserID(printer_photo::kLabelLayoutUser);
        // The written layout cut to its first 9 bytes cannot be read back, so the layout comes
        // back empty.
        const std::string cut =
            writeLabelLayout(labelsheets::layout(u"[<Name>] and more")).substr(0, 9);
        photo.writeCurrentField(printer_photo::kLabelLayout, uint32_t(cut.size()),
                                reinterpret_cast<const unsigned char*>(cut.data()));
        storeLE32(word, 9);
        // 9 is not taken as a vertical alignment: 0 comes back.
        photo.writeCurrentField(printer_photo::kLabelVertical, 4, word);
        Registry reg(db.store);
        ASSERT_EQ(reg.openKey(key, true), RegResult::ok);
        ASSERT_EQ(photo.writeToRegistry(&reg), RegResult::ok);
        ASSERT_EQ(reg.writeBool("Validity", true), RegResult::ok);
    }
    db.run([&](Form& form) {
        EXPECT_EQ(form.labelFormatIndex(), 0);
        EXPECT_TRUE(form.labelLayout().empty());
        EXPECT_EQ(form.labelVertical(), 0);
        form.wizardCancel();
    });
}

}  // namespace
