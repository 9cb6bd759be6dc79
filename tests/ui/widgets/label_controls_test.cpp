// The label controls as widgets, offscreen: the editor keeps field tokens whole under keys and
// paste and mirrors the caret's paragraph; the preview and its dimension lines draw what they
// must; the "Label design" form shows its format and changes only its copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "dialogs/labels/frm_label_form.h"
#include "support/qt/accelerators.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/controls/zt_label_editor.h"
#include "ui/controls/zt_label_image.h"
#include "ui/controls/zt_notation.h"
#include "ui/controls/zt_spin_edit.h"

namespace qv {
namespace {

// The editor's runs as "text" and "[grey text]", paragraphs joined by '|'.
std::string shown(const TZTLabelEditor& editor) {
    std::string out;
    const LabelText text = editor.labelText();
    // The separator goes before every paragraph but the first, so a single paragraph never shows a
    // '|'.
    for (size_t p = 0; p < text.paragraphs.size(); ++p) {
        if (p) out += '|';
        for (const LabelRun& run : text.paragraphs[p].runs) {
            const std::string utf8 = labelUtf8(run.text);
            // For example, a black run "Dear " followed by a grey run "<Name>" gives "Dear
            // [<Name>]".
            out += run.grey ? "[" + utf8 + "]" : utf8;
        }
    }
    return out;
}

// The editor is shown and given the focus so that QTest key clicks reach its text edit.
class LabelEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        editor_.resize(300, 200);
        editor_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor_));
        editor_.setFocus();
    }
    QTextEdit* edit() { return editor_.reLabelEditor(); }
    // With an anchor, the cursor is first set at the anchor and then moved to position while
    // keeping it, which gives a selection; caretAt(9, 7) selects positions 7 to 9.
    void caretAt(int position, int anchor = -1) {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0) cursor.setPosition(position, QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }
    int caret() { return edit()->textCursor().position(); }
    // "Dear <Name>": the token stands at 5 to 11.
    void dearName() {
        QTest::keyClicks(edit(), "Dear ");
        editor_.insertField("Name");
        ASSERT_EQ(shown(editor_), "Dear [<Name>]");
    }

    TZTLabelEditor editor_;
};

TEST_F(LabelEditorTest, AFieldIsAGreyTokenAtTheCaretAndTypingAfterItIsBlack) {
    dearName();
    // The caret lands just after the six-character token, at 11.
    EXPECT_EQ(caret(), 11);
    QTest::keyClicks(edit(), ",");
    EXPECT_EQ(shown(editor_), "Dear [<Name>],");
    ASSERT_TRUE(editor_.compile());
    // Compiling turns the text into units, and the first of them carries the field name without
    // its angle brackets.
    ASSERT_EQ(editor_.getLabelUnits().units.size(), 2u);
    EXPECT_EQ(editor_.getLabelUnits().units[0].fieldName, u"Name");
}

// Selecting by keys over a token leaves it a token.
TEST_F(LabelEditorTest, KeysThatSelectKeepTokensGrey) {
    dearName();
    // Neither Ctrl+A nor End followed by Shift+Home may turn the token's colour black.
    QTest::keyClick(edit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shown(editor_), "Dear [<Name>]");
    QTest::keyClick(edit(), Qt::Key_End);
    QTest::keyClick(edit(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(shown(editor_), "Dear [<Name>]");
    QTest::keyClick(edit(), Qt::Key_End);
    QTest::keyClicks(edit(), "!");
    EXPECT_EQ(shown(editor_), "Dear [<Name>]!");
}

TEST_F(LabelEditorTest, BackspaceAndDeleteTakeTheWholeTokenInOneUndoStep) {
    dearName();
    // At 11, one Backspace removes all six characters of the token, and a single undo brings all
    // of them back.
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_EQ(shown(editor_), "Dear ");
    edit()->undo();
    EXPECT_EQ(shown(editor_), "Dear [<Name>]");
    caretAt(5);
    // From 5, Delete removes the whole token forwards as well.
    QTest::keyClick(edit(), Qt::Key_Delete);
    EXPECT_EQ(shown(editor_), "Dear ");
}

TEST_F(LabelEditorTest, TheCaretNeverRestsInsideAToken) {
    dearName();
    caretAt(5);
    // Right from 5 skips over the token to 11, and Left from 11 skips back to 5.
    QTest::keyClick(edit(), Qt::Key_Right);
    EXPECT_EQ(caret(), 11);
    QTest::keyClick(edit(), Qt::Key_Left);
    EXPECT_EQ(caret(), 5);
    // Position 8 lies inside the token, so the editor moves the caret out to one of its two edges.
    caretAt(8);
    EXPECT_TRUE(caret() == 5 || caret() == 11) << caret();
}

TEST_F(LabelEditorTest, AKeyTypedIntoATokenReplacesItWhole) {
    dearName();
    // Typing over a selection that lies inside the token replaces the whole token, and undo
    // restores it in one step.
    caretAt(9, 7);  // "am" selected inside the token
    QTest::keyClicks(edit(), "x");
    EXPECT_EQ(shown(editor_), "Dear x");
    edit()->undo();
    EXPECT_EQ(shown(editor_), "Dear [<Name>]");
}

TEST_F(LabelEditorTest, PastedGreyTextArrivesBlack) {
    // The clipboard takes ownership of this QMimeData, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setHtml("<span style=\"color:#808080\">&lt;Town&gt;</span>");
    mime->setText("<Town>");
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    // The HTML is grey, but the pasted text is black plain text, so compiling finds no field in
    // it.
    EXPECT_EQ(shown(editor_), "<Town>");
    ASSERT_TRUE(editor_.compile());
    EXPECT_FALSE(editor_.getLabelUnits().units.at(0).hasField());
}

TEST_F(LabelEditorTest, TheCaretsParagraphIsMirroredAndAligned) {
    std::vector<TAlignment> reported;
    // The callback receives the alignment of the caret's paragraph each time the caret moves into
    // another paragraph.
    editor_.OnChangeParagraph = [&](TAlignment a) { reported.push_back(a); };
    QTest::keyClicks(edit(), "one");
    QTest::keyClick(edit(), Qt::Key_Return);
    QTest::keyClicks(edit(), "two");
    // The caret is still at the end of "two", so only the second paragraph becomes right-aligned.
    editor_.setAlignment(taRightJustify);
    caretAt(1);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), taLeftJustify);
    // "one" occupies 0 to 3 and the paragraph break is at 3, so position 6 lies inside "two".
    caretAt(6);
    EXPECT_EQ(reported.back(), taRightJustify);
    caretAt(1);
    // Only the first paragraph, the one holding the caret, is centred; the second keeps its right
    // alignment.
    editor_.setAlignment(taCenter);
    const LabelText text = editor_.labelText();
    ASSERT_EQ(text.paragraphs.size(), 2u);
    EXPECT_EQ(text.paragraphs[0].alignment, taCenter);
    EXPECT_EQ(text.paragraphs[1].alignment, taRightJustify);
}

TEST_F(LabelEditorTest, AMalformedTokenIsReportedAndSelected) {
    // Any dialog that the test has not announced is reported as a test failure.
    ScriptedDialogs dialogs([](const std::string& what) { ADD_FAILURE() << what; });
    editor_.setDialogs(&dialogs);
    editor_.insertField("A,b,c,d");
    dialogs.expectMessageBox(
        kBoxResultOk, 0x30,
        "This field has too many commas. Put a comma of the text between double quotes.",
        "Label editor");
    EXPECT_FALSE(editor_.compile());
    EXPECT_TRUE(editor_.getLabelUnits().empty());
    // In "<A,b,c,d>" the commas stand at 2, 4 and 6, and the third of them, at 6, is the one
    // selected.
    EXPECT_EQ(edit()->textCursor().selectedText(), ",");
    EXPECT_EQ(edit()->textCursor().selectionStart(), 6);
    // The editor is emptied before the second malformed case.
    editor_.reset(nullptr, nullptr);
    editor_.insertField("Phone(0)");
    dialogs.expectMessageBox(kBoxResultOk, 0x30, "The number after a field name must be 1 or more.",
                             "Label editor");
    EXPECT_FALSE(editor_.compile());
    // A count of 0 after a field name is refused, and the whole "(0)" is selected.
    EXPECT_EQ(edit()->textCursor().selectedText(), "(0)");
    EXPECT_TRUE(dialogs.done());
    // The editor is detached from the local dialogs before they go out of scope.
    editor_.setDialogs(nullptr);
}

TEST_F(LabelEditorTest, TheLayoutStreamKeepsFontsAndTokensAndDamageEmpties) {
    QFont font("DejaVu Sans", 14);
    font.setBold(true);
    editor_.reset(nullptr, &font);
    dearName();
    QTest::keyClick(edit(), Qt::Key_Return);
    QTest::keyClicks(edit(), "x");
    editor_.setAlignment(taCenter);
    // The saved layout must carry the fonts, the tokens and the alignment, so that loading it into
    // a fresh editor gives equal text.
    const std::string bytes = editor_.saveLayout();
    TZTLabelEditor other;
    other.loadLayout(bytes);
    EXPECT_EQ(other.labelText(), editor_.labelText());
    EXPECT_EQ(other.labelText().paragraphs[0].runs[0].attributes.size, 14);
    EXPECT_TRUE(other.labelText().paragraphs[0].runs[0].attributes.style & TZTTextAttributes::bold);
    // A stream cut short by three bytes loads as empty text rather than as part of the label.
    other.loadLayout(bytes.substr(0, bytes.size() - 3));
    EXPECT_TRUE(other.labelText().empty());
}

// Counts pixels with a grey value below 128 inside the area; the bottom and right edges are
// included.
int darkPixels(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
}

TEST(LabelNotationTest, ArrowHeadsStandAtTheEndsTheyAreAskedFor) {
    for (eArrow arrows : {arBoth, arStart}) {
        QImage image(100, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            TZTNotation notation(&painter);
            // A horizontal line at y 20 from x 10 to x 90, with size 6 passed for its arrow heads.
            notation.setLine(10, 20, 90, 20, orHorizontal, arrows, 6);
            notation.draw();
        }
        // A head is wider than the line: rows above it near each end.
        const int start = darkPixels(image, QRect(11, 16, 6, 3));
        const int end = darkPixels(image, QRect(83, 16, 6, 3));
        EXPECT_GT(start, 0) << int(arrows);
        // A head at the end is expected only for arBoth; arStart must leave that box blank.
        EXPECT_EQ(end > 0, arrows == arBoth) << int(arrows);
    }
}

TEST(LabelImageTest, TheSheetIsDrawnWithItsValuesOrNotAtAll) {
    TZTLabelFormat format;
    TZTLabelImage image;
    image.resize(300, 200);
    image.setLabelFormat(&format);
    image.setDisplayValues(true);
    // The same top margin reads 1.27 cm, or 0.50" in inches, while values are displayed, and reads
    // as its name once they are hidden.
    EXPECT_EQ(image.measureText(TZTLabelFormat::TopMargin), "1.27 cm");
    image.setUnit(uInch);
    EXPECT_EQ(image.measureText(TZTLabelFormat::TopMargin), "0.50\"");
    image.setDisplayValues(false);
    EXPECT_EQ(image.measureText(TZTLabelFormat::TopMargin), "Top margin");

    // Counts the pure white pixels in a grab of the widget.
    auto whitePixels = [&] {
        const QImage shot = image.grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(255, 255, 255)) ++n;
        return n;
    };
    EXPECT_GT(whitePixels(), 1000);
    // With every measure set to zero, almost no white remains in the picture.
    for (int i = 0; i < TZTLabelFormat::kMeasures; ++i) format.setFloat(i, 0);
    EXPECT_LT(whitePixels(), 50);
    // The widget is drawn once more at a size of 1 by 1 pixel.
    image.resize(1, 1);
    (void)image.grab();
}

// Runs the form over its model and hands it to the test.
class FormProbe : public DialogForms {
  public:
    // The probe receives the visible form and its model while the form is still shown.
    std::function<void(TZTLabelForm&, TZTLabelFormModel&)> probe;
    int showModal(TDlgFormModel& form) override {
        auto& model = static_cast<TZTLabelFormModel&>(form);
        TZTLabelForm window(model);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        probe(window, model);
        // When the probe leaves no modal result, as after Escape, showModal reports kModalCancel.
        return form.modalResult() == kModalNone ? kModalCancel : form.modalResult();
    }
};

TEST(LabelFormWidgetTest, TheFormShowsItsFormatAndCancelKeepsIt) {
    ScriptedDialogs dialogs([](const std::string& what) { ADD_FAILURE() << what; });
    TZTLabelFormModel model(dialogs);
    TZTLabelFormat format;
    format.Name = "Small";
    format.NbrAcross = 2;
    format.NbrDown = 3;
    format.setFloat(TZTLabelFormat::HorzPitch, 2.54f);
    // This copy of the format is taken before the form runs, so that the end of the test can
    // compare against it.
    const TZTLabelFormat before = format;
    FormProbe forms;
    forms.probe = [&](TZTLabelForm& form, TZTLabelFormModel& m) {
        EXPECT_EQ(form.windowTitle(), "Label design");
        // Name and Inches once shared Alt+N.
        EXPECT_EQ(accelerators::shared(form).join("; ").toStdString(), "");
        EXPECT_EQ(form.edName()->text(), "Small");
        EXPECT_EQ(form.rePageFormat()->toPlainText(), "Width :\t21.00 cm\nHeight :\t29.70 cm");
        EXPECT_EQ(form.measureEdit(TZTLabelFormat::HorzPitch)->edit()->text(), "2.54 cm");
        EXPECT_EQ(form.spNbrAccross()->edit()->text(), "2");
        QTest::mouseClick(form.unitButton(1), Qt::LeftButton);
        // Switching to inches turns 2.54 cm into 1".
        EXPECT_EQ(form.measureEdit(TZTLabelFormat::HorzPitch)->edit()->text(), "1\"");
        EXPECT_EQ(form.rePageFormat()->toPlainText(), "Width :\t8.27\"\nHeight :\t11.69\"");
        EXPECT_EQ(form.labelImage()->measureText(TZTLabelFormat::HorzPitch), "1.00\"");
        // An arrow step of 0.1 goes into the copy and the picture.
        QTest::mouseClick(form.measureEdit(TZTLabelFormat::HorzPitch)->upButton(), Qt::LeftButton);
        // The up arrow adds 0.1 inch, so the model's copy now holds 1.1.
        EXPECT_NEAR(m.format().getFloat(TZTLabelFormat::HorzPitch), 1.1f, 1e-5);
        EXPECT_EQ(form.labelImage()->measureText(TZTLabelFormat::HorzPitch), "1.10\"");
        // Counts step by whole numbers.
        QTest::mouseClick(form.spNbrDown()->upButton(), Qt::LeftButton);
        EXPECT_EQ(m.format().NbrDown, 4);
        form.edName()->selectAll();
        QTest::keyClicks(form.edName(), "Other");
        EXPECT_EQ(m.format().Name, "Other");
        QTest::keyClick(&form, Qt::Key_Escape);
    };
    // The backslash sequences are passed through literally, and the form shows them as a tab and a
    // line break in the page text.
    EXPECT_EQ(model.execute(&format, "Width :\\t%2.2f\"\\rHeight :\\t%2.2f\"",
                            "Width :\\t%2.2f cm\\rHeight :\\t%2.2f cm", {}, &forms),
              kModalCancel);
    // Every change was made in the model's copy, so after the cancel the caller's format is equal
    // to the copy taken earlier.
    EXPECT_EQ(format, before);
}

}  // namespace
}  // namespace qv
