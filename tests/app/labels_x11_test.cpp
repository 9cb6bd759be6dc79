// Labels end to end: the first instance in this process on a real X server (run under
// xvfb-run), driven by the user's keys and clicks. File > Print..., the whole set as labels, a
// new A4 21-up format typed into "Label design", Name and Town inserted and centred, Finished to
// a PDF: each record's label at its place on the sheet. Started again, the format and the layout
// are there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <regex>
#include <string>

#include "app/program.h"
#include "dialogs/labels/frm_label_form.h"
#include "dialogs/printer/frm_dlg_printer.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/run_command.h"
#include "ui/controls/zt_label_editor.h"
#include "ui/controls/zt_spin_edit.h"
#include "ui/controls/zt_wizard.h"
#include "x11_steps.h"

namespace {

using x11steps::click;
using x11steps::idle;
using x11steps::press;
using x11steps::typeInChooser;
using x11steps::whenModal;

struct LabelWord {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The first word of that text in the PDF, in points from the page's top left corner.
std::optional<LabelWord> labelWordOf(const std::string& pdf, const std::string& text) {
    auto [xml, rc] = runCommand("pdftotext -bbox '" + pdf + "' -");
    EXPECT_EQ(rc, 0) << xml;
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">" +
        text + "</word>");
    std::smatch m;
    if (!std::regex_search(xml, m, word)) return std::nullopt;
    return LabelWord{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// A step that failed inside a modal window closes it, so that nothing waits on it.
struct CloseOnFailure {
    QWidget* window;
    ~CloseOnFailure() {
        if (::testing::Test::HasFatalFailure()) window->close();
    }
};

// The program on the database, People opened from the tree by Enter.
void startOnPeople(x11steps::FirstInstance& instance, const std::string& base) {
    ASSERT_NO_FATAL_FAILURE(instance.start(base + ".ZT"));
    qv::TMainForm& form = instance.form();
    ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model().selected() != nullptr; }));
    qv::TZTListViewModel& list = form.listView(0)->model();
    tree->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->focused(); }));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.isValid() && !list.isWaiting() && list.getRecordCount() == 2; }, 20000));
}

// Types text into the line edit as the user does: focus, everything selected, the keys.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    // Through the server's queue, after whatever the last field's change shows.
    ASSERT_TRUE(press("ctrl+a"));
    ASSERT_TRUE(x11steps::type(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text().startsWith(text); }))
        << edit->text().toStdString();
}

// "Address 21": the A4 sheet of 3 x 7 labels of 3.81 x 6.35 cm, typed into the design form.
void designAddress21() {
    whenModal<qv::TZTLabelForm>([](qv::TZTLabelForm* design) {
        const CloseOnFailure closer{design};
        design->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == design; }));
        ASSERT_NO_FATAL_FAILURE(typeInto(design->edName(), "Address 21"));
        const char* cm[] = {"1.52", "0.72", "3.81", "6.60", "3.81", "6.35"};
        for (int i = 0; i < qv::TZTLabelFormat::kMeasures; ++i)
            ASSERT_NO_FATAL_FAILURE(typeInto(design->measureEdit(i)->edit(), cm[i]));
        ASSERT_NO_FATAL_FAILURE(typeInto(design->spNbrAccross()->edit(), "3"));
        ASSERT_NO_FATAL_FAILURE(typeInto(design->spNbrDown()->edit(), "7"));
        design->edName()->setFocus();  // the last count taken
        click(design->okButton());
    });
}

TEST(LabelsX11Test, AddressLabelsOfTheWholeSetToAPdfAndTheLayoutKept) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    const std::string base = databases / "Contacts";
    {
        dbbuild::DbBuilder db(base);
        const uint32_t people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        db.record({{"Name", "Bob"}, {"Town", "Lyon"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(databases.path());
    const std::string pdf = databases / "labels.pdf";
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(startOnPeople(instance, base));
        qv::TMainForm& form = instance.form();

        bool printed = false;
        whenModal<qv::TfrmDlgPrinter>([&](qv::TfrmDlgPrinter* dialog) {
            const CloseOnFailure closer{dialog};
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
            ASSERT_TRUE(press("alt+w"));
            ASSERT_TRUE(press("alt+a"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return dialog->findChild<QRadioButton*>("rbLabelFormatTS1")->isChecked(); }));
            qv::TZTWizard* wizard = dialog->wizard();
            click(wizard->button(qv::WizardButton::next));
            auto* combo = dialog->findChild<QComboBox*>("cbCustomsTS2");
            ASSERT_TRUE(QTest::qWaitFor([&] { return combo->isVisible(); }));
            designAddress21();
            click(dialog->findChild<QPushButton*>("btnNewTS2"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentText() == "Address 21"; }))
                << combo->currentText().toStdString();
            ASSERT_EQ(combo->count(), 1);  // "(default)" gave way

            // The keys come back to the dialog once the design form is gone.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
            click(wizard->button(qv::WizardButton::next));
            auto* fields = dialog->findChild<QListWidget*>("lbFieldListTS3");
            auto* editor = dialog->findChild<qv::TZTLabelEditor*>("labelEditorTS3");
            ASSERT_TRUE(QTest::qWaitFor([&] { return fields->isVisible(); }));
            const QList<QListWidgetItem*> name = fields->findItems("Name", Qt::MatchExactly);
            ASSERT_EQ(name.size(), 1);
            const QPoint at = fields->visualItemRect(name[0]).center();
            QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(fields->viewport(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->reLabelEditor()->hasFocus(); }));
            ASSERT_TRUE(press("Return"));
            // The line end in before the next field goes in.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return editor->reLabelEditor()->toPlainText().contains('\n'); }));
            fields->setCurrentItem(fields->findItems("Town", Qt::MatchExactly).value(0));
            click(dialog->findChild<QPushButton*>("btnInsertField"));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return editor->reLabelEditor()->toPlainText() == "<Name>\n<Town>";
            })) << editor->reLabelEditor()->toPlainText().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->reLabelEditor()->hasFocus(); }));
            // Every line is centred: the whole text selected first. A loaded server can let
            // the first chord go before the editor takes keys: it is given again until it took.
            QTextEdit* text = editor->reLabelEditor();
            const auto allSelected = [&] {
                return text->textCursor().selectedText().size() == text->toPlainText().size();
            };
            for (int tries = 0; tries < 3 && !allSelected(); ++tries) {
                ASSERT_TRUE(press("ctrl+a"));
                (void)QTest::qWaitFor(allSelected, 2000);
            }
            ASSERT_TRUE(allSelected());
            ASSERT_TRUE(press("alt+c"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return dialog->findChild<QRadioButton*>("rbCenterTS3")->isChecked(); }));
            typeInChooser("labels.pdf");
            click(wizard->button(qv::WizardButton::finished));
            printed = true;
        });
        x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNPrint));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return idle(form) && std::filesystem::exists(pdf); }, 30000));
        EXPECT_TRUE(printed);
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }

    // Ann's label first, Bob's beside it, on the first row; each line centred in its label.
    const double label = 6.35 / 2.54 * 72, top = 43.09;
    const std::pair<const char*, double> words[] = {
        {"Ann", 20.41}, {"Paris", 20.41}, {"Bob", 207.50}, {"Lyon", 207.50}};
    for (const auto& [text, left] : words) {
        const std::optional<LabelWord> w = labelWordOf(pdf, text);
        ASSERT_TRUE(w) << text;
        EXPECT_NEAR((w->xMin + w->xMax) / 2, left + label / 2, 0.5) << text;
        EXPECT_GT(w->yMin, top - 0.5) << text;
        EXPECT_LT(w->yMax, top + 3.81 / 2.54 * 72) << text;
    }
    EXPECT_NEAR(labelWordOf(pdf, "Ann")->yMin, top, 0.5);
    EXPECT_NEAR(labelWordOf(pdf, "Bob")->yMin, top, 0.5);
    EXPECT_GT(labelWordOf(pdf, "Paris")->yMin, labelWordOf(pdf, "Ann")->yMax - 0.5);

    // Started again: the format in the combo, the layout in the editor.
    {
        x11steps::FirstInstance instance;
        ASSERT_NO_FATAL_FAILURE(startOnPeople(instance, base));
        qv::TMainForm& form = instance.form();
        QString combo, layout;
        whenModal<qv::TfrmDlgPrinter>([&](qv::TfrmDlgPrinter* dialog) {
            combo = dialog->findChild<QComboBox*>("cbCustomsTS2")->currentText();
            layout = dialog->findChild<qv::TZTLabelEditor*>("labelEditorTS3")
                         ->reLabelEditor()
                         ->toPlainText();
            click(dialog->wizard()->button(qv::WizardButton::cancel));
        });
        x11steps::pick(form, "MNFile", form.action(qv::MenuItem::MNPrint));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !combo.isEmpty(); }, 20000));
        EXPECT_EQ(combo, "Address 21");
        EXPECT_EQ(layout, "<Name>\n<Town>");
        form.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    }
    std::filesystem::current_path(before);
}

}  // namespace
