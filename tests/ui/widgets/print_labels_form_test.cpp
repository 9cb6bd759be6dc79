// The print form's label pages as widgets, offscreen: the format combo, its buttons, the units
// and the page size, the preview; the field list inserting tokens into the label editor, the
// alignments going into the layout, and a token Finished cannot read selected in the editor.
// Each page of the form as the user meets it: one control to an accelerator, the sheet drawn,
// the page size's values lined up.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "dialogs/printer/frm_dlg_printer.h"
#include "main_form_fixture.h"
#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "support/qt/accelerators.h"
#include "support/qt/fake_printers.h"
#include "tests/dialogs/common/job_window.h"
#include "ui/controls/zt_label_editor.h"
#include "ui/controls/zt_label_image.h"
#include "ui/controls/zt_label_image_model.h"
#include "xbase/temp_dir.h"

namespace qv {
namespace {

using Form = TfrmDlgPrinterModel;

// The print form shown as a window; the design form answered by a script.
struct PrintForms : DialogForms {
    std::function<void(TfrmDlgPrinter&, Form&)> probe;
    std::function<void(TZTLabelFormModel&)> design;
    int showModal(TDlgFormModel& form) override {
        if (auto* labelForm = dynamic_cast<TZTLabelFormModel*>(&form)) {
            design(*labelForm);
            return labelForm->modalResult();
        }
        auto& model = static_cast<Form&>(form);
        FakeServices services;
        TfrmDlgPrinter window(model, services.context, nullptr);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        probe(window, model);
        return form.modalResult() == kModalNone ? kModalCancel : form.modalResult();
    }
};

// A click on the button's indicator (a radio button takes no click past its text).
void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

template <typename W>
W* child(QWidget& window, const char* name) {
    W* w = window.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

std::function<void(TZTLabelFormModel&)> named(const std::string& name) {
    return [name](TZTLabelFormModel& design) { EXPECT_TRUE(labelsheets::designA4(design, name)); };
}

// Runs the print dialog on the set People (Ann of Paris) on A4 paper, its form driven by forms;
// expect readies the boxes the run shows. The run ends by Cancel.
void runPrintForm(PrintForms& forms,
                  const std::function<void(ScriptedDialogs&)>& expect = nullptr) {
    TempDir dir;
    uint32_t people = 0;
    {
        dbbuild::DbBuilder db(dir.file("Contacts"));
        people = db.set("People", {"Name", "Town"});
        db.record({{"Name", "Ann"}, {"Town", "Paris"}}, {people});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    jobwindow::JobWindow window;
    ZTFile* file = window.open(dir.file("Contacts"));
    RegistryStore store{""};
    FakePrinterService printers;
    TdlgPrinter dlg(window.owner(), window.dialogs, store, &printers);
    dlg.settings().paper = PaperSize{};
    dlg.setForms(&forms);
    dlg.OnApply = [&] { return dlg.doApply(); };
    if (expect) expect(window.dialogs);
    ZTResult result;
    result.reset(file, false);
    result.setWholeSet(people);
    EXPECT_EQ(dlg.execute(&result, psTree), kModalCancel);
    EXPECT_TRUE(window.dialogs.done());
}

// Goes to page i of the form as a click on its step does.
void showPage(TfrmDlgPrinter& w, int i) {
    auto* pages = child<QTabWidget>(w, "pcPages");
    pages->setCurrentIndex(i);
    ASSERT_EQ(pages->currentIndex(), i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->widget(i)->isVisible(); }));
}

TEST(PrintLabelsFormTest, FormatsAndTheLayoutThroughTheControls) {
    PrintForms forms;
    forms.probe = [&](TfrmDlgPrinter& w, Form& model) {
        click(child<QRadioButton>(w, "rbLabelFormatTS1"));
        ASSERT_EQ(model.format(), Form::kFormatLabels);
        auto* combo = child<QComboBox>(w, "cbCustomsTS2");
        auto* remove = child<QPushButton>(w, "btnDeleteTS2");
        auto* size = child<QPlainTextEdit>(w, "rePageFormat");
        ASSERT_EQ(combo->count(), 1);
        EXPECT_EQ(combo->itemText(0), "(default)");
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(size->toPlainText(), "Width :\t21.00 cm\nHeight :\t29.70 cm");

        forms.design = named("B");
        click(child<QPushButton>(w, "btnNewTS2"));
        forms.design = named("A");
        click(child<QPushButton>(w, "btnNewTS2"));
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "A");
        EXPECT_EQ(combo->itemText(1), "B");
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_TRUE(remove->isEnabled());
        auto* image = child<TZTLabelImage>(w, "labelImageTS2");
        EXPECT_EQ(image->labelFormat(), model.labelFormat());
        EXPECT_EQ(image->measureText(TZTLabelFormat::HorzPitch), "6.60 cm");
        click(child<QRadioButton>(w, "rbInchesTS2"));
        EXPECT_EQ(size->toPlainText(), "Width :\t8.27\"\nHeight :\t11.69\"");
        EXPECT_EQ(image->measureText(TZTLabelFormat::HorzPitch), "2.60\"");

        // The fields of the set, inserted as tokens; the alignment of every paragraph.
        auto* fields = child<QListWidget>(w, "lbFieldListTS3");
        auto* editor = child<TZTLabelEditor>(w, "labelEditorTS3");
        ASSERT_EQ(fields->count(), 2);
        EXPECT_EQ(fields->item(1)->text(), "Town");
        fields->setCurrentRow(0);
        click(child<QPushButton>(w, "btnInsertField"));
        QTest::keyClick(editor->reLabelEditor(), Qt::Key_Return);
        fields->setCurrentRow(1);
        click(child<QPushButton>(w, "btnInsertField"));
        editor->reLabelEditor()->selectAll();
        click(child<QRadioButton>(w, "rbCenterTS3"));
        click(child<QRadioButton>(w, "rbBottomTS3"));
        const LabelText layout = model.labelLayout();
        EXPECT_EQ(layout.plainText(), u"<Name>\r<Town>");
        ASSERT_EQ(layout.paragraphs.size(), 2u);
        EXPECT_TRUE(layout.paragraphs[0].runs[0].grey);
        EXPECT_EQ(layout.paragraphs[0].alignment, taCenter);
        EXPECT_EQ(layout.paragraphs[1].alignment, taCenter);
        EXPECT_EQ(model.labelVertical(), 2);
        // The caret in a right-aligned paragraph checks Right justify.
        editor->setAlignment(taRightJustify);
        QTest::keyClick(editor->reLabelEditor(), Qt::Key_Home);
        EXPECT_TRUE(child<QRadioButton>(w, "rbRightTS3")->isChecked());

        // A token with a comma too many: Finished reports it and the editor selects it.
        editor->reLabelEditor()->selectAll();
        editor->insertField("A,b,c,d");
        model.wizardFinished();
        EXPECT_EQ(model.modalResult(), kModalNone);
        EXPECT_EQ(editor->reLabelEditor()->textCursor().selectedText(), ",");
        EXPECT_EQ(editor->reLabelEditor()->textCursor().selectionStart(), 6);
        model.wizardCancel();
    };
    runPrintForm(forms, [](ScriptedDialogs& dialogs) {
        dialogs.expectMessageBox(
            kBoxResultOk, kBoxIconWarning,
            "This field has too many commas. Put a comma of the text between double quotes.",
            "Label editor");
    });
}

// An Alt+letter two controls share goes to the first, and a second press to the other: the user
// presses Next and lands on New.
TEST(PrintLabelsFormTest, NoPageOfAnyFormatGivesAnAcceleratorToTwoControls) {
    PrintForms forms;
    forms.probe = [&](TfrmDlgPrinter& w, Form& model) {
        auto* pages = child<QTabWidget>(w, "pcPages");
        const char* formats[] = {"rbRecFormatTS1", "rbListFormatTS1", "rbLabelFormatTS1"};
        for (const char* format : formats) {
            showPage(w, 0);
            click(child<QRadioButton>(w, format));
            for (int i = 0; i < pages->count(); ++i) {
                if (!pages->isTabEnabled(i)) continue;
                showPage(w, i);
                EXPECT_EQ(accelerators::shared(w).join("; ").toStdString(), "")
                    << format << ", page " << pages->tabText(i).toStdString();
            }
        }
        model.wizardCancel();
    };
    runPrintForm(forms);
}

// Runs the print form to the "Label format" page as the user goes there, for check.
void atLabelFormatPage(const std::function<void(TfrmDlgPrinter&)>& check) {
    PrintForms forms;
    forms.probe = [&](TfrmDlgPrinter& w, Form& model) {
        click(child<QRadioButton>(w, "rbLabelFormatTS1"));
        showPage(w, 1);
        check(w);
        model.wizardCancel();
    };
    runPrintForm(forms);
}

TEST(PrintLabelsFormTest, TheLabelFormatPageDrawsTheDefaultSheet) {
    atLabelFormatPage([](TfrmDlgPrinter& w) {
        ASSERT_EQ(child<QComboBox>(w, "cbCustomsTS2")->currentText(), "(default)");
        auto* image = child<TZTLabelImage>(w, "labelImageTS2");
        ASSERT_NE(image->labelFormat(), nullptr);
        // At the size the form gives it, the picture has room for the sheet.
        const LabelPicture picture =
            labelPicture(*image->labelFormat(), image->width(), image->height());
        ASSERT_GT(picture.scale, 0) << image->width() << " x " << image->height();
        ASSERT_FALSE(picture.labels.empty());
        const QImage shown = image->grab().toImage();
        // The paper white in its corner, the first label's edge dark on it.
        EXPECT_EQ(shown.pixelColor(picture.originX + 5, picture.originY + 5), Qt::white);
        const LabelPicture::Rect& label = picture.labels[0];
        int darkest = 255;
        for (int x = label.x - 1; x <= label.x + 1; ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, label.y + label.height / 2)));
        EXPECT_LT(darkest, 128);
    });
}

// Both lines' values start at one place, in either unit.
TEST(PrintLabelsFormTest, ThePageSizeValuesLineUp) {
    atLabelFormatPage([](TfrmDlgPrinter& w) {
        auto* size = child<QPlainTextEdit>(w, "rePageFormat");
        const struct {
            const char* unit;
            QString text;
        } cases[] = {
            {"rbCentimetersTS2", "Width :\t21.00 cm\nHeight :\t29.70 cm"},
            {"rbInchesTS2", "Width :\t8.27\"\nHeight :\t11.69\""},
        };
        for (const auto& c : cases) {
            click(child<QRadioButton>(w, c.unit));
            EXPECT_EQ(size->toPlainText(), c.text) << c.unit;
            std::vector<int> starts;
            for (QTextBlock b = size->document()->begin(); b.isValid(); b = b.next()) {
                QTextCursor cursor(b);
                cursor.setPosition(b.position() + int(b.text().indexOf('\t')) + 1);
                starts.push_back(size->cursorRect(cursor).x());
            }
            ASSERT_EQ(starts.size(), 2u);
            EXPECT_EQ(starts[0], starts[1]) << c.unit;
        }
    });
}

// The layout is typed in the editor: the field list beside it leaves it the wider part.
TEST(PrintLabelsFormTest, TheLabelEditorIsWiderThanTheFieldList) {
    PrintForms forms;
    forms.probe = [&](TfrmDlgPrinter& w, Form& model) {
        click(child<QRadioButton>(w, "rbLabelFormatTS1"));
        showPage(w, 2);
        EXPECT_GT(child<TZTLabelEditor>(w, "labelEditorTS3")->width(),
                  child<QListWidget>(w, "lbFieldListTS3")->width());
        model.wizardCancel();
    };
    runPrintForm(forms);
}

}  // namespace
}  // namespace qv
