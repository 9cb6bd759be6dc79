// Import, end to end: the first instance in this process on a real X server (run under
// xvfb-run). File > "&Import..." takes a comma-separated file through the chooser and the
// wizard into a new set; after a restart the list shows its records and the checker finds the
// database sound. The wizard is then walked by the keyboard alone, as xdotool types through the
// server: the Tab order of each page, the mnemonics, Enter and Escape.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "dialogs/forms/frm_dlg_import.h"
#include "platform/ansi_text.h"
#include "platform/temp_folder.h"
#include "platform/user_folders.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"
#include "ztdb/records/ztcache.h"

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

// The rows the list shows for the set, each row's cells joined by " | ", in a sorted set.
std::set<std::string> listRows(qv::TMainForm& form, ZTFile* file, uint32_t setID, int rows) {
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
        for (int c = 0; c < 3; ++c)
            row += (c ? " | " : "") + qv::ansiToUtf8(list.getCellText(c, first + r));
        shown.insert(row);
    }
    return shown;
}

TEST(ImportX11Test, ACsvFileThroughTheWizardIsThereAfterARestart) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder work;
    const std::string base = work / "Contacts";
    {
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    const std::string csv = work / "guests.csv";
    std::ofstream(csv, std::ios::binary) << kGuests;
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
            EXPECT_TRUE(dialog->rbNewSet()->isChecked());
            EXPECT_EQ(dialog->edSetName()->text(), "guests.csv imported");
            click(dialog->edSetName());
            ASSERT_TRUE(waitFor([&] { return dialog->edSetName()->hasFocus(); }));
            ASSERT_TRUE(press("ctrl+a"));
            ASSERT_TRUE(type("Guests"));
            ASSERT_TRUE(waitFor([&] { return dialog->edSetName()->text() == "Guests"; }));
            click(wizard->button(qv::WizardButton::next));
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
        pick(form, "MNFile", form.importAction());
        ASSERT_TRUE(finished);
        // A job's close may take the database object away: it is asked for each time.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ZTFile* now = form.fileCache().find(base.c_str());
                return idle(form) && now && now->findSet("Guests") != 0;
            },
            30000));
        pick(form, "MNFile", form.exitAction());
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
        // Ann stays where she was.
        EXPECT_EQ(listRows(form, file, file->findSet("People"), 1).count("Ann | Paris | "), 1u);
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
