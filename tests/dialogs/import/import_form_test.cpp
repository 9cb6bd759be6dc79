// The import wizard's model driven by scripts on real databases: the kind of source and its
// delimiters, the first line, the column names, external columns of an existing set, the
// clipboard, and every refusal of opening and of apply.
#include <gtest/gtest.h>

#include "import_window.h"
#include "platform/clipboard.h"
#include "platform/message_format.h"
#include "xbase/temp_dir.h"
#include "ztdb/date_order_pin.h"

namespace {

using importtest::finish;
using importtest::ImportWindow;
using namespace qv;

void putClipboard(const std::string& text) {
    Clipboard& board = clipboard();
    ASSERT_TRUE(board.open(nullptr));
    ASSERT_TRUE(board.empty());
    if (!text.empty()) {
        std::vector<unsigned char> bytes(text.begin(), text.end());
        bytes.push_back(0);
        ASSERT_TRUE(board.setData(kClipboardText, std::move(bytes)));
    }
    board.close();
}

std::vector<std::string> columnNames(const TfrmDlgImportModel& form) {
    std::vector<std::string> names;
    for (const ImportColumn& c : form.columns()) names.push_back(c.name);
    return names;
}

class ImportForm : public ::testing::Test {
  protected:
    void SetUp() override {
        base = dir.file("Contacts");
        file = w.create(base);
        // People: Name, Town.
        ZTSet fields(file, 0);
        ZTRefreshInfo info(0);
        people = file->prepareImport("People", "Name\tTown", &fields, true, true, &info);
        ASSERT_NE(people, 0u);
    }
    void TearDown() override {
        putClipboard("");
        EXPECT_TRUE(w.window.dialogs.done());
    }
    std::string source(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        writeFile(path, text);
        return path;
    }
    // Runs the form on the source, the script checking it; the form must show.
    void shows(const std::string& path, std::function<void(TfrmDlgImportModel&)> script,
               uint32_t setID = 0) {
        const int shownBefore = w.forms.shown;
        (void)w.execute(file, setID, path, std::move(script));
        EXPECT_EQ(w.forms.shown, shownBefore + 1);
        EXPECT_TRUE(w.window.waitIdle());
    }
    // Opening that refuses with a box and shows no form.
    void refuses(ZTFile* on, const std::string& path, const std::string& text,
                 const std::string& caption, unsigned flags) {
        SCOPED_TRACE(path);
        w.window.dialogs.expectMessageBox(kBoxResultOk, flags, text, caption);
        const int shownBefore = w.forms.shown;
        EXPECT_EQ(w.execute(on, 0, path, nullptr), kModalCancel);
        EXPECT_EQ(w.forms.shown, shownBefore);
        EXPECT_FALSE(w.dlg.form());
    }

    TempDir dir;
    std::string base;
    ImportWindow w;
    ZTFile* file = nullptr;
    uint32_t people = 0;
};

// The kind and the delimiters follow the extension (any case) and, for .txt and .asc, whether
// the head holds more quotes than TABs.
TEST_F(ImportForm, KindAndDelimitersByExtension) {
    struct Case {
        const char* name;
        std::string text;
        bool comma;
    } cases[] = {
        {"DATA.TXT", "a\tb\nc\td\n", false},
        {"quotes.txt", "\"a\"\t\"b\"\t\"c\"\t\"d\"\t\"e\"\t\"f\"\n1,2\n", true},
        {"x.CSV", "a,b\n1,2\n", true},
        {"x.asc", "a\tb\n1\t2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shows(source(c.name, c.text), [&](TfrmDlgImportModel& form) {
            EXPECT_EQ(form.kind(), kImportText);
            EXPECT_EQ(form.commaMode(), c.comma);
            EXPECT_TRUE(form.delimitersEnabled());
            EXPECT_FALSE(form.dosCharset());
            EXPECT_TRUE(form.firstLineNames());
            EXPECT_EQ(form.previewRows().size(), 2u);
            EXPECT_FALSE(form.wizard().isDisabled(kPageFormat));
            EXPECT_TRUE(form.wizard().isDisabled(kPageSource));
            form.wizard().btnCancelClick();
        });
    }
    refuses(file, source("x.xls", "a\tb\n"), "This file type is not supported.", "Error", kBoxOk);
}

// A one-line source: the first-line box unchecked and disabled, the columns numbered, and the
// line imported as data into a new set named after the file.
TEST_F(ImportForm, OneLineIsImportedAsData) {
    shows(source("only.txt", "Ann\tParis\n"), [](TfrmDlgImportModel& form) {
        EXPECT_FALSE(form.firstLineNames());
        EXPECT_FALSE(form.firstLineEnabled());
        EXPECT_EQ(columnNames(form), (std::vector<std::string>{"Field #00", "Field #01"}));
        EXPECT_EQ(form.setName(), "only.txt imported");
        EXPECT_TRUE(form.wizard().isCompleted(kPageFields));
        finish(form);
    });
    const uint32_t set = file->findSet("only.txt imported");
    ASSERT_NE(set, 0u);
    EXPECT_EQ(fieldNames(file, set), (std::vector<std::string>{"Field #00", "Field #01"}));
    EXPECT_EQ(recordsOf(file, set), (Rows{{"Ann", "Paris"}}));
    EXPECT_EQ(w.window.texts(), std::vector<std::string>{"Importing only.txt (1/1)"});
}

// Columns an existing set lacks are marked external, and lose the mark with a new set; a name
// of 300 characters is cut to 250; a typed set name holds when the options change.
TEST_F(ImportForm, ExternalColumnsAndNames) {
    const std::string longName(300, 'x');
    shows(source("p.csv", "name,TOWN,Phone," + longName + "\nAnn,Paris,12,z\n"),
          [&](TfrmDlgImportModel& form) {
              EXPECT_EQ(columnNames(form),
                        (std::vector<std::string>{"name", "TOWN", "Phone", std::string(250, 'x')}));
              form.setSetName("Mine");
              form.setDosCharset(true);
              EXPECT_EQ(form.setName(), "Mine");

              form.setNewSet(false);
              form.selectExistingSet(people);
              EXPECT_EQ(form.externalCount(), 2);
              EXPECT_EQ(columnNames(form),
                        (std::vector<std::string>{"name", "TOWN", "Phone (external)",
                                                  std::string(250, 'x') + " (external)"}));
              EXPECT_EQ(form.fieldsHeader(),
                        (std::vector<std::string>{"Name", "Town", "Phone (external)",
                                                  std::string(250, 'x') + " (external)"}));
              form.checkColumn(3, false);
              EXPECT_EQ(form.fieldsRows(), (ImportRows{{"Ann", "Paris", "12"}}));
              form.selectColumn(2);
              EXPECT_EQ(form.renameText(), "Phone");

              form.setNewSet(true);
              EXPECT_EQ(form.externalCount(), 0);
              EXPECT_EQ(columnNames(form)[2], "Phone");
              form.setNewSet(false);
              finish(form);
          });
    // Phone becomes a field outside the set's structure; the record joins People.
    EXPECT_EQ(fieldNames(file, people), (std::vector<std::string>{"Name", "Town"}));
    EXPECT_EQ(recordsOf(file, people), (Rows{{"Ann", "Paris"}}));
    EXPECT_NE(file->findField("Phone"), 0u);
}

// The clipboard reads in tab mode, its delimiters disabled, and preselects the set the caller
// shows; an empty clipboard is told and shows nothing.
TEST_F(ImportForm, ClipboardIntoTheShownSet) {
    putClipboard("Name\tTown\r\nBob\tNice\r\n");
    shows(
        "",
        [&](TfrmDlgImportModel& form) {
            EXPECT_EQ(form.kind(), kImportClipboard);
            EXPECT_FALSE(form.commaMode());
            EXPECT_FALSE(form.delimitersEnabled());
            EXPECT_FALSE(form.newSet());
            EXPECT_EQ(form.existingSetID(), people);
            EXPECT_EQ(form.setName(), "Clipboard imported");
            EXPECT_EQ(form.externalCount(), 0);
            finish(form);
        },
        people);
    EXPECT_EQ(recordsOf(file, people), (Rows{{"Bob", "Nice"}}));
    EXPECT_EQ(w.window.texts(), std::vector<std::string>{"Importing Clipboard (1/1)"});

    putClipboard("");
    refuses(file, "", "Clipboard is empty.", "Warning", kBoxIconWarning);
}

// Opening refuses without a database, without one the import may write, and for a file that
// cannot be read (the window's line with its path); apply refuses no set, a set name that folds
// to nothing or that the stored text cannot hold, an empty column name and more than 100
// fields, each time opening the page to mend.
TEST_F(ImportForm, Refusals) {
    const std::string ok = source("ok.txt", "A\tB\n1\t2\n");
    refuses(nullptr, ok, "Importation needs at least one opened Quorvane database.", "Warning",
            kBoxOk);
    const std::string gone = dir.file("gone.txt");
    refuses(file, gone, messageText(w.dlg.unableToOpenLine(), {gone}), "Warning", kBoxIconWarning);
    refuses(file, source("binary.txt", std::string("a\0b", 3)),
            messageText(w.dlg.unableToOpenLine(), {dir.file("binary.txt")}), "Warning",
            kBoxIconWarning);
    {
        ImportWindow readOnly;
        auto copy = std::make_unique<ZTFile>(base.c_str());
        (void)copy->open(11, false);
        copy->setAccess(15);  // writable but for the read-only open
        ZTFile* raw = copy.get();
        readOnly.order.push_back(raw->getFullPath());
        readOnly.window.files[raw->getFullPath()] = std::move(copy);
        readOnly.window.dialogs.expectMessageBox(
            kBoxResultOk, kBoxOk,
            "Importation needs at least one opened Quorvane database with required accesses "
            "(permission to write).",
            "Warning");
        EXPECT_EQ(readOnly.execute(raw, 0, ok, nullptr), kModalCancel);
        EXPECT_EQ(readOnly.forms.shown, 0);
        EXPECT_TRUE(readOnly.window.dialogs.done());
    }

    auto& boxes = w.window.dialogs;
    bool focused = false;
    shows(ok, [&](TfrmDlgImportModel& form) {
        form.focusRename = [&] { focused = true; };
        form.setNewSet(false);
        form.selectExistingSet(0);
        boxes.expectMessageBox(kBoxResultOk, kBoxIconError,
                               "Choose an existing set or create a new set.", "Error");
        finish(form);
        EXPECT_EQ(form.wizard().activePage(), kPageDestination);

        form.setNewSet(true);
        for (const char* name : {"  !? ", "\xE4\xB8\xAD"}) {
            form.setSetName(name);
            boxes.expectMessageBox(kBoxResultOk, kBoxIconError,
                                   "Please enter a valid name for the new set.", "Error");
            form.wizard().setActivePage(kPageFields);
            finish(form);
            EXPECT_EQ(form.wizard().activePage(), kPageDestination);
        }
        form.setSetName("Fine");

        form.renameColumn(1, "");
        form.selectColumn(0);
        boxes.expectMessageBox(kBoxResultOk, kBoxOk, "Field name cannot be empty.", "Error");
        finish(form);
        EXPECT_EQ(form.currentColumn(), 1);
        EXPECT_TRUE(focused);
        EXPECT_EQ(form.wizard().activePage(), kPageFields);
        EXPECT_FALSE(form.wizard().isCompleted(kPageFields));
        form.wizard().btnCancelClick();
    });
    EXPECT_EQ(file->findSet("Fine"), 0u);

    // 300 columns of their own names.
    std::string header, row;
    for (int i = 0; i < 300; ++i) {
        header += (i ? "\t" : "") + ("C" + std::to_string(i));
        row += (i ? "\t" : "") + std::to_string(i);
    }
    shows(source("wide.txt", header + "\n" + row + "\n"), [&](TfrmDlgImportModel& form) {
        EXPECT_EQ(form.columns().size(), 300u);
        boxes.expectMessageBox(kBoxResultOk, kBoxIconError,
                               "At most 100 fields can be imported at once.", "Error");
        form.wizard().setActivePage(kPageDestination);
        finish(form);
        EXPECT_EQ(form.wizard().activePage(), kPageFields);
        for (int i = 100; i < 300; ++i) form.checkColumn(i, false);
        finish(form);
    });
    const uint32_t wide = file->findSet("wide.txt imported");
    ASSERT_NE(wide, 0u);
    EXPECT_EQ(fieldNames(file, wide).size(), 100u);
}

}  // namespace

// A dBASE table (python3-dbf's, code page 850): "DOS" from the start, the Destination and Fields
// pages only, its fields' names offered as column names, the deleted record skipped.
TEST_F(ImportForm, DbaseTableThroughTheWizard) {
    const std::string path = dir.file("people.dbf");
    // The exchange tests' writer.
    const std::string data = std::string(QV_SOURCE_DIR) + "/tests/exchange/data";
    const std::string command = kSystemPython + " " + data + "/make_dbf.py db3 '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    shows(path, [](TfrmDlgImportModel& form) {
        EXPECT_EQ(form.kind(), kImportDbase);
        EXPECT_TRUE(form.dosCharset());
        EXPECT_TRUE(form.wizard().isDisabled(kPageFormat));
        EXPECT_TRUE(form.wizard().isDisabled(kPageSource));
        EXPECT_FALSE(form.wizard().isDisabled(kPageFields));
        EXPECT_EQ(columnNames(form),
                  (std::vector<std::string>{"First name", "Born", "Note", "Amount"}));
        finish(form);
    });
    const uint32_t set = file->findSet("people.dbf imported");
    ASSERT_NE(set, 0u);
    const Rows rows = recordsOf(file, set);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "Zo\xEB");
    EXPECT_EQ(rows[0][2], "line one\xB6line two");
    EXPECT_EQ(rows[2][0], "Ann Tab");
}
