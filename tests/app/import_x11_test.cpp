// Import, end to end: the first instance in this process on a real X server (run under
// xvfb-run). File > "&Import..." takes a comma-separated file, a dBASE table and UTF-16 text
// (and refuses a dBASE table whose header disagrees with its fields) through the
// chooser and the wizard into new sets, and File > "Import &ODBC..." a table of the SQLite
// driver's source, picked in the data source chooser, into an existing set, the columns it lacks
// as external fields; after a restart the list shows their records, the external fields hold
// their values and the checker finds the database sound. The wizard is then walked by the
// keyboard alone, as xdotool types through the server: the Tab order of each page, the
// mnemonics, Enter and Escape.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/import/frm_dlg_import.h"
#include "dialogs/odbc_source/dlg_odbc_source.h"
#include "exchange/ztexportfields.h"
#include "platform/ansi_text.h"
#include "platform/temp_folder.h"
#include "platform/user_folders.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/odbc_folder.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/rows/ztrec.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::pick;
using x11steps::press;
using x11steps::type;
using x11steps::waitFor;
using x11steps::whenModal;

// Two people with accents, a value on two lines and a comma inside quotes; LF line ends.
const char* const kGuests =
    "Name,Town,Note\n"
    "Zo\xC3\xAB,Gen\xC3\xA8ve,\"first line\nsecond line\"\n"
    "Jos\xC3\xA9,\"M\xC3\xA1laga, Spain\",plain\n";

// A program started as the first instance on the store, its window shown and active, the
// database of path (if any) selected in the tree.
struct Started {
    std::unique_ptr<qv::Program> program;
    qv::TMainForm* form = nullptr;
};
void start(qv::RegistryStore& store, const std::string& path, Started* out) {
    std::string error;
    const std::string runtime = qv::runtimeFolder(&error);
    ASSERT_FALSE(runtime.empty()) << error;
    qv::InstanceStart instance = qv::startInstance(runtime, store, "");
    ASSERT_EQ(instance.role, qv::InstanceRole::first) << instance.error;
    out->program = std::make_unique<qv::Program>(store, std::move(instance.server), path);
    qv::TMainForm& form = out->program->mainForm();
    out->form = &form;
    form.resize(900, 650);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
    ASSERT_TRUE(waitFor([&] { return form.treeView()->model().selected() != nullptr; }));
}

void closeProgram(qv::TMainForm& form) {
    form.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
}

// The file chooser answered by keys: the path typed into its name, Enter.
void chooseByKeys(const std::string& path) {
    whenModal<QFileDialog>([path](QFileDialog* chooser) {
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(waitFor([&] { return chooser->isActiveWindow() && name->hasFocus(); }));
        ASSERT_TRUE(type(QString::fromStdString(path)));
        ASSERT_TRUE(waitFor([&] { return name->text() == QString::fromStdString(path); }));
        ASSERT_TRUE(press("Return"));
    });
}

// The rows the list shows for the set, each row's first columns joined by " | ", in a sorted set.
std::set<std::string> listRows(qv::TMainForm& form, ZTFile* file, uint32_t setID, int rows,
                               int columns = 3) {
    qv::TZTListViewModel& list = form.listView(0)->model();
    form.treeView()->model().selectSet(file, setID, false, true);
    EXPECT_TRUE(waitFor([&] {
        return list.isValid() && list.getSetID() == setID && !list.isWaiting() &&
               list.getRecordCount() == rows;
    }));
    std::set<std::string> shown;
    const int first = list.grid().getFixedRows();
    for (int r = 0; r < rows; ++r) {
        std::string row;
        for (int c = 0; c < columns; ++c)
            row += (c ? " | " : "") + qv::ansiToUtf8(list.getCellText(c, first + r));
        shown.insert(row);
    }
    return shown;
}

// A click on an item of a list or tree, where it shows in the view.
void clickItem(QAbstractItemView* view, const QRect& item) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
}

// On the Destination page: a new set, its proposed name typed over, then Next.
void nameNewSet(qv::TfrmDlgImport* dialog, const QString& proposed, const QString& name) {
    EXPECT_TRUE(dialog->rbNewSet()->isChecked());
    EXPECT_EQ(dialog->edSetName()->text(), proposed);
    click(dialog->edSetName());
    ASSERT_TRUE(waitFor([&] { return dialog->edSetName()->hasFocus(); }));
    ASSERT_TRUE(press("ctrl+a"));
    ASSERT_TRUE(type(name));
    ASSERT_TRUE(waitFor([&] { return dialog->edSetName()->text() == name; }));
    click(dialog->wizard()->button(qv::WizardButton::next));
}

// The import's job is over and the set is in the database. A job's close may take the database
// object away: it is asked for each time.
bool importedInto(qv::TMainForm& form, const std::string& base, const char* set) {
    return QTest::qWaitFor(
        [&] {
            ZTFile* now = form.fileCache().find(base.c_str());
            return idle(form) && now && now->findSet(set) != 0;
        },
        30000);
}

// The steps on a modal dialog; when one fails, the dialog is cancelled, so that the test goes on
// to report rather than wait on it.
void closedAfter(QDialog* dialog, const std::function<void()>& steps) {
    steps();
    if (dialog->isVisible()) dialog->reject();
}

// The records that hold a value of the field, each as its values of the fields named (a
// field's values joined by ','), the fields joined by " | ", in a sorted set.
std::set<std::string> holdersOf(ZTFile* file, const char* field,
                                const std::vector<const char*>& names) {
    std::set<std::string> rows;
    const uint32_t type = file->findField(field);
    if (type == 0) return rows;
    std::set<uint32_t> records;
    ZTRec rec(file);
    for (int r = rec.seekInType(type, "", false, false, false); r == 0;
         r = rec.skipInType(1, false, false))
        if (!rec.isMemberRow()) records.insert(rec.recordID);
    std::vector<uint32_t> fields;
    for (const char* name : names) fields.push_back(file->findField(name));
    for (uint32_t record : records) {
        std::vector<std::vector<std::string>> values;
        readRecordValues(file, record, fields, &values);
        std::string row;
        for (size_t f = 0; f < values.size(); ++f) {
            if (f) row += " | ";
            for (size_t v = 0; v < values[f].size(); ++v)
                row += (v ? "," : "") + qv::ansiToUtf8(values[f][v]);
        }
        rows.insert(row);
    }
    return rows;
}

// A database with the set People (Name, Town) of one person, of Paris.
void makeContacts(const std::string& base, const std::string& name) {
    dbbuild::DbBuilder db(base);
    const uint32_t people = db.set("People", {"Name", "Town"});
    db.record({{"Name", name}, {"Town", "Paris"}}, {people});
    ASSERT_TRUE(db.ok()) << db.error();
}

TEST(ImportX11Test, ThreeSourcesThroughTheWizardAreThereAfterARestart) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder work;
    const std::string base = work / "Contacts";
    ASSERT_NO_FATAL_FAILURE(makeContacts(base, "Ann"));
    const std::string csv = work / "guests.csv";
    std::ofstream(csv, std::ios::binary) << kGuests;
    // python3-dbf's dBASE III table: Zoë, Bob, a deleted record and "Ann\tTab".
    const std::string dbf = work / "members.dbf";
    const std::string make = "/usr/bin/python3 " QV_MAKE_DBF " db3 '" + dbf + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // The SQLite driver's source Probe, whose People table has Name, Town, Age and Born.
    const odbctest::OdbcFolder& odbc = odbctest::OdbcFolder::get();
    ASSERT_TRUE(odbc.ready()) << odbc.error();
    qv::RegistryStore store(work / "registry");
    {
        Started run;
        ASSERT_NO_FATAL_FAILURE(start(store, base + ".ZT", &run));
        qv::TMainForm& form = *run.form;
        ASSERT_NE(form.fileCache().find(base.c_str()), nullptr);

        chooseByKeys(csv);
        bool finished = false;
        whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
            qv::TZTWizard* wizard = dialog->wizard();
            ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
            // Format: comma-separated for a .csv, the first line naming the fields; the two-line
            // value is one row of the preview.
            EXPECT_EQ(dialog->pages()->currentIndex(), qv::kPageFormat);
            EXPECT_TRUE(dialog->rbComma()->isChecked());
            EXPECT_TRUE(dialog->cbFirstLine()->isChecked());
            EXPECT_EQ(dialog->formatGrid()->rowCount(), 3);
            EXPECT_EQ(dialog->formatGrid()->columnCount(), 3);
            click(wizard->button(qv::WizardButton::next));
            // Destination: a new set in Contacts, named over the proposed name.
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageDestination; }));
            ASSERT_NO_FATAL_FAILURE(nameNewSet(dialog, "guests.csv imported", "Guests"));
            // Fields: the three columns, all checked; Enter is the default button, Import.
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageFields; }));
            ASSERT_EQ(dialog->clColumns()->count(), 3);
            EXPECT_EQ(dialog->clColumns()->item(2)->text(), "Note");
            EXPECT_EQ(dialog->clColumns()->item(2)->checkState(), Qt::Checked);
            EXPECT_EQ(wizard->button(qv::WizardButton::finished)->text(), "Import");
            ASSERT_TRUE(wizard->button(qv::WizardButton::finished)->isDefault());
            ASSERT_TRUE(press("Return"));
            finished = true;
        });
        pick(form, "MNFile", form.action(qv::MenuItem::MNImport));
        ASSERT_TRUE(finished);
        ASSERT_TRUE(importedInto(form, base, "Guests"));

        // A dBASE table into a new set: the wizard opens on Destination, the table's fields
        // offered as the columns.
        chooseByKeys(dbf);
        finished = false;
        whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
            qv::TZTWizard* wizard = dialog->wizard();
            ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageDestination; }));
            ASSERT_NO_FATAL_FAILURE(nameNewSet(dialog, "members.dbf imported", "Members"));
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageFields; }));
            ASSERT_EQ(dialog->clColumns()->count(), 4);
            EXPECT_EQ(dialog->clColumns()->item(0)->text(), "First name");
            click(wizard->button(qv::WizardButton::finished));
            finished = true;
        });
        pick(form, "MNFile", form.action(qv::MenuItem::MNImport));
        ASSERT_TRUE(finished);
        ASSERT_TRUE(importedInto(form, base, "Members"));

        // ODBC: Probe picked in the data source chooser, its People table into People. Age and
        // Born, which People lacks, come in as external fields once the job has the go-ahead.
        bool connected = false;
        whenModal<qv::TfrmDlgODBCSource>([&](qv::TfrmDlgODBCSource* chooser) {
            closedAfter(chooser, [&] {
                ASSERT_TRUE(waitFor([&] { return chooser->isActiveWindow(); }));
                QTreeWidget* sources = chooser->lvDataSources;
                const QList<QTreeWidgetItem*> probe = sources->findItems("Probe", Qt::MatchExactly);
                ASSERT_EQ(probe.size(), 1);
                clickItem(sources, sources->visualItemRect(probe[0]));
                ASSERT_TRUE(waitFor([&] { return chooser->edConnection->text() == "DSN=Probe"; }))
                    << chooser->edConnection->text().toStdString();
                click(chooser->btOK);
                // OK connects before the chooser closes; a failure keeps it open with the message.
                ASSERT_TRUE(waitFor([&] { return !chooser->isVisible(); }))
                    << chooser->lbMessage->text().toStdString();
                connected = true;
            });
        });
        finished = false;
        whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
            closedAfter(dialog, [&] {
                qv::TZTWizard* wizard = dialog->wizard();
                ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
                // Source: the source's tables; the set's name follows the table picked.
                ASSERT_TRUE(
                    waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageSource; }));
                QListWidget* tables = dialog->lbTables();
                ASSERT_GE(tables->count(), 1);
                ASSERT_EQ(tables->item(0)->text(), "People");
                clickItem(tables, tables->visualItemRect(tables->item(0)));
                ASSERT_TRUE(waitFor([&] { return tables->currentRow() == 0; }));
                click(wizard->button(qv::WizardButton::next));
                // Destination: the existing set People.
                ASSERT_TRUE(waitFor(
                    [&] { return dialog->pages()->currentIndex() == qv::kPageDestination; }));
                EXPECT_EQ(dialog->edSetName()->text(), "People imported");
                QRadioButton* existing = dialog->rbExistingSet();
                ASSERT_TRUE(existing->isEnabled());
                // On its round box: the button's width runs past its text, where a click misses.
                QTest::mouseClick(existing, Qt::LeftButton, {},
                                  QPoint(existing->height() / 2, existing->height() / 2));
                ASSERT_TRUE(waitFor([&] { return dialog->lbSets()->isEnabled(); }));
                QListWidget* sets = dialog->lbSets();
                const QList<QListWidgetItem*> people = sets->findItems("People", Qt::MatchExactly);
                ASSERT_EQ(people.size(), 1);
                clickItem(sets, sets->visualItemRect(people[0]));
                ASSERT_TRUE(waitFor([&] {
                    // The list is filled anew as the page follows the choice: its items change.
                    return sets->currentItem() && sets->currentItem()->text() == "People";
                }));
                click(wizard->button(qv::WizardButton::next));
                // Fields: Name and Town are People's, Age and Born external.
                ASSERT_TRUE(
                    waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageFields; }));
                QListWidget* columns = dialog->clColumns();
                ASSERT_EQ(columns->count(), 4);
                EXPECT_EQ(columns->item(1)->text(), "Town");
                EXPECT_EQ(columns->item(2)->text(), "Age (external)");
                EXPECT_EQ(columns->item(3)->text(), "Born (external)");
                click(wizard->button(qv::WizardButton::finished));
                finished = true;
            });
        });
        pick(form, "MNFile", form.action(qv::MenuItem::MNImportODBC));
        ASSERT_TRUE(connected);
        ASSERT_TRUE(finished);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ZTFile* now = form.fileCache().find(base.c_str());
                return idle(form) && now && now->findField("Born") != 0;
            },
            30000));
        pick(form, "MNFile", form.action(qv::MenuItem::exit));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();

    // Started again: the set and its records are there, the values whole.
    {
        Started run;
        ASSERT_NO_FATAL_FAILURE(start(store, base + ".ZT", &run));
        qv::TMainForm& form = *run.form;
        ZTFile* file = form.fileCache().find(base.c_str());
        ASSERT_NE(file, nullptr);
        const uint32_t guests = file->findSet("Guests");
        ASSERT_NE(guests, 0u);
        EXPECT_EQ(
            listRows(form, file, guests, 2),
            (std::set<std::string>{"Jos\xC3\xA9 | M\xC3\xA1laga, Spain | plain",
                                   "Zo\xC3\xAB | Gen\xC3\xA8ve | first line\xC2\xB6second line"}));
        qv::TZTListViewModel& list = form.listView(0)->model();
        EXPECT_EQ(list.getTitleText(0), "Name");
        EXPECT_EQ(list.getTitleText(1), "Town");
        EXPECT_EQ(list.getTitleText(2), "Note");
        // The dBASE table's records but the deleted one.
        const uint32_t members = file->findSet("Members");
        ASSERT_NE(members, 0u);
        EXPECT_EQ(listRows(form, file, members, 3, 1),
                  (std::set<std::string>{"Ann Tab", "Bob", "Zo\xC3\xAB"}));
        EXPECT_EQ(list.getTitleText(0), "First name");
        // Ann stays where she was, beside the source's two rows; People's fields are still Name
        // and Town, and the source's rows alone hold Age and Born.
        const uint32_t people = file->findSet("People");
        EXPECT_EQ(listRows(form, file, people, 3, 2),
                  (std::set<std::string>{"Ann | Paris", "Ann | abcdef", "Zo\xC3\xAB | "}));
        EXPECT_EQ(list.getTitleText(0), "Name");
        EXPECT_EQ(list.getTitleText(1), "Town");
        EXPECT_EQ(list.getTitleText(2), "");
        EXPECT_EQ(holdersOf(file, "Age", {"Name", "Town", "Age", "Born"}),
                  (std::set<std::string>{"Ann | abcdef | 12345678901 | 1999-12-31",
                                         "Zo\xC3\xAB |  | 3 | "}));
        ASSERT_NO_FATAL_FAILURE(closeProgram(form));
    }
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
}

// The name of the widget holding the focus: its own, or its class's within its parent's.
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    if (w == nullptr) return "(none)";
    if (!w->objectName().isEmpty()) return w->objectName();
    return QString(w->metaObject()->className()) + " in " +
           (w->parentWidget() ? w->parentWidget()->objectName() : QString("(none)"));
}

// The key pressed, and the focus moved (or a while gone by: a key that moves nothing).
void focusKey(const char* key) {
    QWidget* before = QApplication::focusWidget();
    EXPECT_TRUE(press(key));
    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 5000);
}

// Where the focus stands, then where Tab takes it at each of steps presses. Each stop must be a
// control the user sees and may use, inside the dialog, and the walk must come round to where
// it began (nothing keeps Tab to itself).
QStringList tabWalk(QWidget* dialog, int steps) {
    QStringList names{focusName()};
    for (int i = 0; i < steps; ++i) {
        focusKey("Tab");
        QWidget* now = QApplication::focusWidget();
        names << focusName();
        EXPECT_TRUE(now && dialog->isAncestorOf(now) && now->isVisible() && now->isEnabled())
            << names.back().toStdString();
    }
    EXPECT_GE(names.count(names.front()), 2) << names.join(", ").toStdString();
    return names;
}

// Tab until the widget holds the focus, within a round of the dialog.
bool tabTo(QWidget* target) {
    for (int i = 0; i < 20 && !target->hasFocus(); ++i) focusKey("Tab");
    return target->hasFocus();
}

// The focus is on a control of the page shown.
bool focusOnPage(qv::TfrmDlgImport* dialog, int page) {
    QWidget* focus = QApplication::focusWidget();
    return dialog->pages()->currentIndex() == page && focus &&
           dialog->pages()->widget(page)->isAncestorOf(focus) &&
           (focus->focusPolicy() & Qt::TabFocus) != 0;
}

// Tab-delimited "Unicode text" (UTF-16 with its byte-order mark, as spreadsheets save it) comes
// through the wizard whole; a dBASE table whose header length is a byte too long is refused
// with its message before the wizard shows, and adds no record.
TEST(ImportX11Test, UnicodeTextAndABadDBaseHeader) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder work;
    const std::string base = work / "Contacts";
    ASSERT_NO_FATAL_FAILURE(makeContacts(base, "Bo"));
    const std::string text = work / "people.txt", table = work / "broken.dbf";
    for (const auto& [kind, path] : {std::pair{"utf16le", text}, std::pair{"header+1", table}}) {
        const std::string make =
            "/usr/bin/python3 " QV_MAKE_FOREIGN " " + std::string(kind) + " '" + path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    qv::RegistryStore store(work / "registry");
    Started run;
    ASSERT_NO_FATAL_FAILURE(start(store, base + ".ZT", &run));
    qv::TMainForm& form = *run.form;

    chooseByKeys(text);
    bool finished = false;
    whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
        closedAfter(dialog, [&] {
            qv::TZTWizard* wizard = dialog->wizard();
            ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
            EXPECT_EQ(dialog->pages()->currentIndex(), qv::kPageFormat);
            EXPECT_FALSE(dialog->rbComma()->isChecked());
            EXPECT_TRUE(dialog->cbFirstLine()->isChecked());
            QTableWidget* grid = dialog->formatGrid();
            ASSERT_EQ(grid->rowCount(), 4);
            ASSERT_EQ(grid->columnCount(), 2);
            ASSERT_NE(grid->item(2, 1), nullptr);
            EXPECT_EQ(grid->item(2, 1)->text(), QString::fromUtf8("Gen\xC3\xA8ve"));
            click(wizard->button(qv::WizardButton::next));
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageDestination; }));
            ASSERT_NO_FATAL_FAILURE(nameNewSet(dialog, "people.txt imported", "Unicode"));
            ASSERT_TRUE(
                waitFor([&] { return dialog->pages()->currentIndex() == qv::kPageFields; }));
            click(wizard->button(qv::WizardButton::finished));
            finished = true;
        });
    });
    pick(form, "MNFile", form.action(qv::MenuItem::MNImport));
    ASSERT_TRUE(finished);
    ASSERT_TRUE(importedInto(form, base, "Unicode"));
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    const std::set<std::string> everyone = {"Bo | Paris",
                                            "Ann | \xE2\x82\xAC"
                                            "5",
                                            "Zo\xC3\xAB | Gen\xC3\xA8ve", ">5 | >=10 units"};
    EXPECT_EQ(listRows(form, file, file->findSet("Unicode"), 3, 2),
              (std::set<std::string>{"Ann | \xE2\x82\xAC"
                                     "5",
                                     "Zo\xC3\xAB | Gen\xC3\xA8ve", ">5 | >=10 units"}));
    EXPECT_EQ(holdersOf(file, "Name", {"Name", "Town"}), everyone);

    // The bad header: its message, with the table's path; no wizard, no set, no record.
    chooseByKeys(table);
    std::string message;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        message = box->text().toStdString();
        click(box->button(QMessageBox::Ok));
    });
    pick(form, "MNFile", form.action(qv::MenuItem::MNImport));
    ASSERT_TRUE(waitFor([&] { return !message.empty(); }));
    EXPECT_EQ(message,
              "The header of " + table + " does not agree with its fields: nothing was imported.");
    ASSERT_TRUE(
        waitFor([&] { return QApplication::activeModalWidget() == nullptr && idle(form); }));
    file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->findSet("broken.dbf imported"), 0u);
    EXPECT_EQ(holdersOf(file, "Name", {"Name", "Town"}), everyone);
    closeProgram(form);
}

// The wizard by the keyboard alone: File > Import... by its mnemonics, the chooser by typing,
// each page's controls by Tab and their mnemonics, the pages by Alt+N and Alt+B, Enter for the
// default button, Escape for Cancel.
TEST(ImportX11Test, TheWizardByTheKeyboardAlone) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder work;
    const std::string base = work / "Data";
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    const std::string csv = work / "guests.csv";
    std::ofstream(csv, std::ios::binary)
        << "Name,Town,Phone\nBob,Nice,555\nCl\xC3\xA9o,Arles,556\n";
    qv::RegistryStore store(work / "registry");
    Started run;
    ASSERT_NO_FATAL_FAILURE(start(store, base + ".ZT", &run));
    qv::TMainForm& form = *run.form;
    ZTFile* file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    const auto openImport = [&] {
        // Without a window manager nothing gives the window the keyboard back after a dialog.
        form.activateWindow();
        ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
        ASSERT_TRUE(press("alt+f"));
        ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
        ASSERT_TRUE(press("i"));
    };

    // Escape on the first page: the wizard goes, nothing is imported.
    chooseByKeys(csv);
    bool escaped = false;
    whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
        ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
        escaped = true;
    });
    ASSERT_NO_FATAL_FAILURE(openImport());
    ASSERT_TRUE(waitFor([&] { return escaped && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(file->findSet("guests.csv imported"), 0u);

    // Into People, Phone left out.
    chooseByKeys(csv);
    bool done = false;
    whenModal<qv::TfrmDlgImport>([&](qv::TfrmDlgImport* dialog) {
        qv::TZTWizard* wizard = dialog->wizard();
        ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
        // Format. Tab goes round the page's controls and the buttons.
        ASSERT_TRUE(waitFor([&] { return focusOnPage(dialog, qv::kPageFormat); }))
            << focusName().toStdString();
        const QStringList format = tabWalk(dialog, 12);
        for (const char* stop :
             {"rbComma", "rbAnsi", "cbFirstLine", "btnNext", "btnFinished", "btnCancel"})
            EXPECT_TRUE(format.contains(stop)) << stop << ": " << format.join(", ").toStdString();
        // The delimiters and the first line by their mnemonics.
        ASSERT_TRUE(press("alt+t"));
        ASSERT_TRUE(waitFor([&] { return dialog->rbTab()->isChecked(); }));
        EXPECT_EQ(dialog->formatGrid()->columnCount(), 1);
        ASSERT_TRUE(press("alt+s"));
        ASSERT_TRUE(waitFor([&] { return dialog->rbComma()->isChecked(); }));
        EXPECT_EQ(dialog->formatGrid()->columnCount(), 3);
        ASSERT_TRUE(press("alt+l"));
        ASSERT_TRUE(waitFor([&] { return !dialog->cbFirstLine()->isChecked(); }));
        ASSERT_TRUE(press("alt+l"));
        ASSERT_TRUE(waitFor([&] { return dialog->cbFirstLine()->isChecked(); }));

        // Destination by Alt+N; Alt+B goes back and Alt+N forth again.
        ASSERT_TRUE(press("alt+n"));
        ASSERT_TRUE(waitFor([&] { return focusOnPage(dialog, qv::kPageDestination); }))
            << focusName().toStdString();
        ASSERT_TRUE(press("alt+b"));
        ASSERT_TRUE(waitFor([&] { return focusOnPage(dialog, qv::kPageFormat); }))
            << focusName().toStdString();
        ASSERT_TRUE(press("alt+n"));
        ASSERT_TRUE(waitFor([&] { return focusOnPage(dialog, qv::kPageDestination); }))
            << focusName().toStdString();
        const QStringList destination = tabWalk(dialog, 12);
        for (const char* stop : {"cbDestFile", "rbNewSet", "edSetName", "btnNext", "btnPrev"})
            EXPECT_TRUE(destination.contains(stop))
                << stop << ": " << destination.join(", ").toStdString();
        // An existing set: Alt+E, then the list by Tab and Home.
        ASSERT_TRUE(press("alt+e"));
        ASSERT_TRUE(waitFor([&] { return dialog->rbExistingSet()->isChecked(); }));
        ASSERT_TRUE(waitFor([&] { return dialog->lbSets()->isEnabled(); }));
        ASSERT_TRUE(tabTo(dialog->lbSets())) << focusName().toStdString();
        ASSERT_TRUE(press("Home"));
        ASSERT_TRUE(waitFor([&] { return dialog->lbSets()->currentRow() == 0; }));

        // Fields, by the Next button reached with Tab.
        QPushButton* next = wizard->button(qv::WizardButton::next);
        ASSERT_TRUE(tabTo(next)) << focusName().toStdString();
        ASSERT_TRUE(press("space"));
        ASSERT_TRUE(waitFor([&] { return focusOnPage(dialog, qv::kPageFields); }))
            << focusName().toStdString();
        ASSERT_EQ(dialog->clColumns()->count(), 3);
        EXPECT_EQ(dialog->clColumns()->item(2)->text(), "Phone (external)");
        const QStringList fields = tabWalk(dialog, 12);
        for (const char* stop : {"clColumns", "edFieldName", "btnFinished", "btnPrev"})
            EXPECT_TRUE(fields.contains(stop)) << stop << ": " << fields.join(", ").toStdString();
        // Phone unchecked by Space on its row.
        ASSERT_TRUE(tabTo(dialog->clColumns())) << focusName().toStdString();
        ASSERT_TRUE(press("End"));
        ASSERT_TRUE(waitFor([&] { return dialog->clColumns()->currentRow() == 2; }));
        ASSERT_TRUE(press("space"));
        ASSERT_TRUE(
            waitFor([&] { return dialog->clColumns()->item(2)->checkState() == Qt::Unchecked; }));
        // Enter: the default button, Import.
        ASSERT_TRUE(wizard->button(qv::WizardButton::finished)->isDefault());
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
        done = true;
    });
    ASSERT_NO_FATAL_FAILURE(openImport());
    ASSERT_TRUE(waitFor([&] { return done && QApplication::activeModalWidget() == nullptr; }));
    qv::TZTListViewModel& list = form.listView(0)->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(form); }, 30000));
    // The jobs closed the database and opened it again (an automatic backup went first).
    file = form.fileCache().find(base.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(listRows(form, file, people, 3),
              (std::set<std::string>{"Ann | Paris | ", "Bob | Nice | ", "Cl\xC3\xA9o | Arles | "}));
    EXPECT_EQ(list.getTitleText(2), "");  // no Phone field
    ASSERT_NO_FATAL_FAILURE(closeProgram(form));
    EXPECT_TRUE(dbcheck::checkDatabase(base).sound());
}

}  // namespace
