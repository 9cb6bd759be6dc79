// The print form's label pages as widgets, offscreen: the format combo, its buttons, the units
// and the page size, the preview; the field list inserting tokens into the label editor, the
// alignments going into the layout, and a token Finished cannot read selected in the editor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include "dialogs/printer/frm_dlg_printer.h"
#include "main_form_fixture.h"
#include "support/db_builder.h"
#include "support/label_sheets.h"
#include "support/qt/fake_printers.h"
#include "tests/dialogs/common/job_window.h"
#include "ui/controls/zt_label_editor.h"
#include "ui/controls/zt_label_image.h"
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

TEST(PrintLabelsFormTest, FormatsAndTheLayoutThroughTheControls) {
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
    PrintForms forms;
    dlg.setForms(&forms);
    dlg.OnApply = [&] { return dlg.doApply(); };
    window.dialogs.expectMessageBox(
        kBoxResultOk, kBoxIconWarning,
        "This field has too many commas. Put a comma of the text between double quotes.",
        "Label editor");
    forms.probe = [&](TfrmDlgPrinter& w, Form& model) {
        click(child<QRadioButton>(w, "rbLabelFormatTS1"));
        ASSERT_EQ(model.format(), Form::kFormatLabels);
        auto* combo = child<QComboBox>(w, "cbCustomsTS2");
        auto* remove = child<QPushButton>(w, "btnDeleteTS2");
        auto* size = child<QPlainTextEdit>(w, "rePageFormat");
        ASSERT_EQ(combo->count(), 1);
        EXPECT_EQ(combo->itemText(0), "(default)");
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(size->toPlainText(), "Width :\t21.00cm\nHeight :\t29.70 cm");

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
    ZTResult result;
    result.reset(file, false);
    result.setWholeSet(people);
    EXPECT_EQ(dlg.execute(&result, psTree), kModalCancel);
    EXPECT_TRUE(window.dialogs.done());
}

}  // namespace
}  // namespace qv
