// The dialogs' controls as widgets, offscreen: the history combo keeps the edit selection a
// dialog puts back, the ID lists show their names and answer for the selection, and the spin
// edit reads what is typed at Enter, on leaving and before each arrow step.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/controls/zt_combo.h"
#include "ui/controls/zt_id_lists.h"
#include "ui/controls/zt_spin_edit.h"
#include "xbase/temp_dir.h"

namespace qv {
namespace {

// The combo remembers the selection it has when the mouse is released, so a dialog can put it back
// after the focus has moved to another control and the edit has dropped its own selection.
TEST(HistoryComboWidgetTest, TheSelectionReadAtTheReleaseComesBackAfterTheFocusMoved) {
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* combo = new TZTCombo(&form);
    auto* button = new QPushButton("Insert", &form);
    column->addWidget(combo);
    column->addWidget(button);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QLineEdit* edit = combo->lineEdit();
    combo->setFocus();
    QTest::keyClicks(edit, "price * 2");
    // A drag over "price" with the mouse.
    auto at = [edit](int position) {
        // Scans pixel columns from the left for the first x where the cursor lands at the wanted
        // index; if none matches, it returns a null point.
        for (int x = 0; x < edit->width(); ++x)
            if (edit->cursorPositionAt(QPoint(x, edit->height() / 2)) == position)
                return QPoint(x, edit->height() / 2);
        return QPoint();
    };
    const QPoint start = at(0), end = at(5);
    QTest::mousePress(edit, Qt::LeftButton, {}, start);
    QTest::mouseMove(edit, end);
    QTest::mouseRelease(edit, Qt::LeftButton, {}, end);
    // The selection is read from the combo's stored values: 0 to 5 covers "price".
    EXPECT_EQ(combo->selStart(), 0u);
    EXPECT_EQ(combo->selEnd(), 5u);

    button->setFocus();
    QV_TRY_VERIFY(button->hasFocus());
    // Once the focus is on the button, the edit shows no selection, so only setSelection below can
    // bring it back.
    EXPECT_FALSE(edit->hasSelectedText());
    combo->setFocus();
    combo->setSelection(combo->selStart(), combo->selEnd());
    EXPECT_EQ(edit->selectedText(), "price");
    // Positions past the text are cut to it.
    combo->setSelection(8, 400);
    EXPECT_EQ(edit->selectedText(), "2");
}

TEST(HistoryComboWidgetTest, ItemsFollowTheHistoryAndTheEditKeepsItsText) {
    TZTCombo combo;
    ZTArrayP<ZTStr*> history;
    combo.lineEdit()->setText("typed");
    // addToList returns true when it adds the text; adding "a = 1" again returns false and leaves
    // two items.
    ASSERT_TRUE(combo.addToList("a = 1", &history, 10));
    ASSERT_TRUE(combo.addToList("caf\xe9", &history, 10));  // stored text
    EXPECT_FALSE(combo.addToList("a = 1", &history, 10));
    ASSERT_EQ(combo.count(), 2);
    // The newest entry comes first, so the second text added is at index 0.
    EXPECT_EQ(combo.itemText(0), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(combo.itemText(1), "a = 1");
    // Adding to the history changes the items but leaves the edit's text as it was.
    EXPECT_EQ(combo.currentText(), "typed");
    TZTCombo next;
    // A second combo filled from the same history shows the entries in the same order.
    next.insertHistory(&history, true);
    EXPECT_EQ(next.count(), 2);
    EXPECT_EQ(next.itemText(1), "a = 1");
}

// Builds a database with the sets People (two fields) and Places (one field); SetUp stops the test
// if building it failed.
struct IDControlsTest : testing::Test {
    TempDir dir;
    dbbuild::DbBuilder db{dir.path() + "/Lists"};
    uint32_t people = db.set("People", {"Name", "Town"});
    uint32_t places = db.set("Places", {"Town"});
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error(); }
};

TEST_F(IDControlsTest, EachControlShowsTheNamesAndAnswersForItsSelection) {
    ZTListBox box(nullptr, &db.file(), ZTIDListModel::kSets, 0);
    ZTComboBox combo(nullptr, &db.file(), ZTIDListModel::kSets, 0);
    ZTCheckList checks(nullptr, &db.file(), ZTIDListModel::kSetFields, people);

    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.item(1)->text(), "Places");
    // With no row selected, the ID is 0, the index is -1 and the name is empty.
    EXPECT_EQ(box.getSelID(), 0u);
    EXPECT_EQ(box.getSelIndex(), -1);
    EXPECT_EQ(box.getSelName(), "");
    box.setCurrentRow(1);
    EXPECT_EQ(box.getSelID(), places);
    EXPECT_EQ(box.getSelName(), "Places");

    ASSERT_EQ(combo.count(), 2);
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.getSelID(), people);
    combo.setCurrentIndex(-1);
    // Index -1 clears the selection, so the ID goes back to 0.
    EXPECT_EQ(combo.getSelID(), 0u);

    ASSERT_EQ(checks.count(), 2);
    EXPECT_EQ(checks.item(0)->text(), "Name");
    EXPECT_EQ(checks.getItemState(0), cbUnchecked);
    EXPECT_EQ(checks.getSelID(), 0u);
    checks.setCurrentRow(1);
    EXPECT_EQ(checks.getSelName(), "Town");
    // A kind that lists nothing keeps the items shown.
    checks.reset(&db.file(), ZTIDListModel::kSetFields, 0);
    EXPECT_EQ(checks.count(), 2);
    EXPECT_EQ(checks.getIDFromIndex(1u), db.field("Town"));
}

TEST(SpinEditWidgetTest, TypedTextIsReadAtEnterOnLeavingAndBeforeAStep) {
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* spin = new TZTSpinEdit(&form);
    auto* other = new QLineEdit(&form);
    column->addWidget(spin);
    column->addWidget(other);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int changes = 0;
    // Counts the committed changes; each case below adds exactly one.
    spin->OnChange = [&](TZTSpinEdit* sender) {
        EXPECT_EQ(sender, spin);
        ++changes;
    };
    EXPECT_EQ(spin->edit()->text(), "0 cm");
    EXPECT_EQ(spin->edit()->objectName(), "edit");

    spin->edit()->setFocus();
    spin->edit()->selectAll();
    // The value is typed in inches and stored in centimetres: 1.5 × 2.54 = 3.81.
    QTest::keyClicks(spin->edit(), "1.5\"");
    QTest::keyClick(spin->edit(), Qt::Key_Return);
    EXPECT_FLOAT_EQ(spin->value(), 3.81f);
    EXPECT_EQ(spin->edit()->text(), "3.81 cm");
    EXPECT_EQ(changes, 1);

    spin->edit()->selectAll();
    QTest::keyClicks(spin->edit(), "2");
    // The typed "2" is read before the step, and one step up gives 2.1; the read and the step
    // count as a single change.
    QTest::mouseClick(spin->upButton(), Qt::LeftButton);
    EXPECT_EQ(spin->edit()->text(), "2.1 cm");
    EXPECT_EQ(changes, 2);

    spin->edit()->setFocus();
    spin->edit()->selectAll();
    // "abc" does not parse, so leaving the edit shows the last value again, though the count still
    // goes up.
    QTest::keyClicks(spin->edit(), "abc");
    other->setFocus();
    QV_TRY_VERIFY(other->hasFocus());
    EXPECT_EQ(spin->edit()->text(), "2.1 cm");
    EXPECT_EQ(changes, 3);

    spin->setValue(0);
    // A step down from 0 stays at 0 and still counts as a change.
    QTest::mouseClick(spin->downButton(), Qt::LeftButton);
    EXPECT_EQ(spin->value(), 0.0f);
    EXPECT_EQ(changes, 4);

    // The arrows keep the spin width at the right.
    spin->resize(120, 25);
    // At a width of 120, the edit takes 100 pixels and the arrow holder is 15 pixels wide at x
    // 100, both 21 pixels high.
    EXPECT_EQ(spin->edit()->geometry(), QRect(0, 0, 100, 21));
    EXPECT_EQ(spin->upButton()->parentWidget()->geometry(), QRect(100, 0, 15, 21));
}

}  // namespace
}  // namespace qv
