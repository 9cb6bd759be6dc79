// The custom controls as widgets, offscreen: keys and clicks reach their models, and what they
// show follows.

#include <gtest/gtest.h>

#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include "ui/controls/rz_check_list.h"
#include "ui/controls/rz_panel.h"
#include "ui/controls/rz_radio_group.h"
#include "ui/controls/rz_splitter.h"
#include "ui/controls/rz_toolbar.h"
#include "ui/controls/zt_toolbar.h"

namespace {

TEST(CheckListWidgetTest, SpaceTogglesTheSelectedItemUnlessItIsDisabled) {
    qv::TRzCheckList list;
    list.setAllowGrayed(true);
    list.addItem("one");
    list.addItem("two", qv::cbChecked, false);
    list.show();
    list.setCurrentRow(0);
    std::vector<qv::TCheckBoxState> states;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&list, Qt::Key_Space);
        states.push_back(list.getItemState(0));
    }
    EXPECT_EQ(states, (std::vector<qv::TCheckBoxState>{qv::cbGrayed, qv::cbChecked, qv::cbUnchecked,
                                                       qv::cbGrayed}));
    EXPECT_EQ(list.item(0)->checkState(), Qt::PartiallyChecked);

    int asked = 0;
    list.OnStateChanging() = [&](int, qv::TCheckBoxState, bool&) { ++asked; };
    list.setCurrentRow(1);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(list.getItemState(1), qv::cbChecked);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(list.item(1)->foreground().color(), QColor(0x80, 0x80, 0x80));
    // Qt's own toggling is off: the item is not user-checkable.
    EXPECT_FALSE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
}

TEST(CheckListWidgetTest, TypingSearchesBeepsOnAMissAndBackspaceToEmptySelectsTheFirst) {
    qv::TRzCheckList list;
    for (const char* name : {"Anna Bell", "John Smith", "Johnny Walker"}) list.addItem(name);
    int beeps = 0;
    list.beep = [&] { ++beeps; };
    list.show();
    QTest::keyClicks(&list, "johns");
    EXPECT_EQ(list.currentRow(), 1);
    QTest::keyClicks(&list, "q");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.search().text(), U"johns");
    for (int i = 0; i < 5; ++i) QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.currentRow(), 0);
    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST(RadioGroupWidgetTest, TheIndexIsClampedAndButtonsStandInColumns) {
    qv::TRzRadioGroup group;
    group.resize(300, 200);
    group.setItems({"a", "b", "c", "d", "e", "f", "g"});
    group.setColumns(3);
    group.show();
    EXPECT_EQ(group.rows(), 3);
    group.setItemIndex(7 + 3);
    EXPECT_EQ(group.itemIndex(), 6);
    EXPECT_TRUE(group.button(6)->isChecked());
    group.setItemIndex(-7);
    EXPECT_EQ(group.itemIndex(), -1);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(group.button(i)->isChecked());
    // Column after column: the fourth button starts the second column.
    EXPECT_GT(group.button(3)->x(), group.button(2)->x());
    EXPECT_EQ(group.button(3)->y(), group.button(0)->y());

    int clicks = 0;
    group.OnClick = [&] { ++clicks; };
    QTest::mouseClick(group.button(4), Qt::LeftButton, {},
                      QPoint(6, group.button(4)->height() / 2));
    EXPECT_EQ(group.itemIndex(), 4);
    EXPECT_EQ(clicks, 1);
    group.setColumns(0);
    EXPECT_EQ(group.rows(), 7);
}

TEST(SplitterWidgetTest, TheBarDragsUnlessLockedAndThePanesFollow) {
    qv::TRzSplitter splitter(qv::TOrientation::orHorizontal);
    splitter.resize(400, 200);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    splitter.setPosition(100);
    EXPECT_EQ(splitter.UpperLeft()->width(), 100);
    EXPECT_EQ(splitter.LowerRight()->x(), 104);

    splitter.model().setLockBar(true);
    const QPoint bar = splitter.barRect().center();
    QTest::mousePress(&splitter, Qt::LeftButton, {}, bar);
    QTest::mouseRelease(&splitter, Qt::LeftButton, {}, bar + QPoint(80, 0));
    EXPECT_EQ(splitter.Position(), 100);

    splitter.model().setLockBar(false);
    QTest::mousePress(&splitter, Qt::LeftButton, {}, bar);
    QTest::mouseRelease(&splitter, Qt::LeftButton, {}, bar + QPoint(80, 0));
    EXPECT_EQ(splitter.Position(), 180);
    EXPECT_EQ(splitter.UpperLeft()->width(), 180);

    splitter.model().setPaneVisible(qv::TSplitterPane::spLowerRight, false);
    EXPECT_EQ(splitter.UpperLeft()->width(), 400);
    EXPECT_TRUE(splitter.barRect().isEmpty());
}

// Before its window lays it out, a strip has a new widget's width: it does not wrap at that
// width, which would ask the window for rows it never needs. Given a narrow width, it wraps.
TEST(ToolbarWidgetTest, WrapsOnlyOnceItWasGivenAWidth) {
    QWidget window;
    auto* toolbar = new qv::TRzToolbar(&window);  // a child starts 100 pixels wide
    toolbar->setMargin(2);
    for (int i = 0; i < 8; ++i) {
        auto* button = new QWidget(toolbar);
        button->setObjectName(QString("btn%1").arg(i));
        button->setFixedSize(32, 24);
    }
    toolbar->arrange();
    const int unsized = toolbar->height();
    EXPECT_EQ(toolbar->sizeHint().height(), unsized);
    toolbar->resize(400, unsized);  // the eight fit in one row
    toolbar->arrange();
    EXPECT_EQ(toolbar->height(), unsized);
    toolbar->resize(80, unsized);
    toolbar->arrange();
    EXPECT_GT(toolbar->height(), unsized);
}

TEST(PanelWidgetTest, ChildrenStandInTheClientRectangle) {
    qv::TRzPanel panel;
    panel.resize(100, 50);
    panel.setBorderInner(qv::fsFlat);
    panel.setBorderWidth(2);
    EXPECT_EQ(panel.clientRect(), QRect(5, 5, 90, 40));
    EXPECT_EQ(panel.contentsRect(), panel.clientRect());
}

TEST(ToolbarWidgetTest, ControlsStandInListOrderAndSpacersTakeEightPixels) {
    qv::TRzToolbar toolbar;
    toolbar.setMargin(2);
    toolbar.resize(400, 30);
    auto* first = new QWidget(&toolbar);
    first->setObjectName("btnFirst");
    first->setFixedSize(24, 24);
    auto* spacer = new qv::TRzSpacer(&toolbar);
    spacer->setObjectName("Spacer1");
    auto* second = new QWidget(&toolbar);
    second->setObjectName("btnSecond");
    second->setFixedSize(30, 24);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    EXPECT_EQ(toolbar.ToolbarControls().indexOf("BTNFIRST"), 0);
    EXPECT_EQ(first->x(), 2);
    EXPECT_EQ(spacer->x(), 26);
    EXPECT_EQ(spacer->width(), 8);
    EXPECT_EQ(second->x(), 34);

    // A new order places them again.
    toolbar.ToolbarControls().remove("btnSecond");
    toolbar.ToolbarControls().insert(0, "btnsecond");
    toolbar.arrange();
    EXPECT_EQ(second->x(), 2);
    EXPECT_EQ(first->x(), 32);
}

}  // namespace

namespace {

// Entries as the macros menus make them on every state query: an action, a submenu of two.
std::vector<qv::ZTMenuEntry> nestedEntries(const std::string& nestedCaption, bool enabled,
                                           std::string* ran, const std::string& tag) {
    auto entry = [&](const std::string& caption) {
        qv::ZTMenuEntry e = qv::ZTMenuEntry::of(qv::ZTMenuEntry::bookmark, caption, enabled);
        e.hint = tag;
        e.action = [ran, caption, tag] { *ran = caption + "/" + tag; };
        return e;
    };
    auto inner = std::make_shared<qv::ZTMenuModel>();
    inner->assign({entry("A"), entry(nestedCaption)});
    qv::ZTMenuEntry sub = qv::ZTMenuEntry::of(qv::ZTMenuEntry::submenu, "Sub", enabled);
    sub.entries = inner;
    return {entry("Top"), sub};
}

}  // namespace

// The same entries again refresh the actions' states and what they run, nested ones included,
// without making the menus again; a changed nested caption makes them again.
TEST(MirrorMenuTest, SameEntriesRefreshInPlaceAndChangedOnesAreMadeAgain) {
    QMenu menu;
    qv::ZTMenuModel model;
    std::string ran;
    model.assign(nestedEntries("B", true, &ran, "v1"));
    qv::mirrorMenu(&menu, model, {}, {});
    ASSERT_EQ(menu.actions().size(), 2);
    QMenu* sub = menu.actions()[1]->menu();
    ASSERT_NE(sub, nullptr);
    const QList<QAction*> inner = sub->actions();
    ASSERT_EQ(inner.size(), 2);

    model.assign(nestedEntries("B", false, &ran, "v2"));
    ASSERT_EQ(menu.actions()[1]->menu(), sub);
    EXPECT_EQ(sub->actions(), inner);
    EXPECT_FALSE(sub->isEnabled());
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(inner[1]->isEnabled());
    EXPECT_EQ(inner[1]->statusTip(), "v2");
    inner[1]->trigger();  // disabled: nothing runs
    EXPECT_EQ(ran, "");
    model.assign(nestedEntries("B", true, &ran, "v3"));
    inner[1]->trigger();
    EXPECT_EQ(ran, "B/v3");  // the model's action now, not the one the entry was made with

    model.assign(nestedEntries("C", true, &ran, "v4"));
    QMenu* remade = menu.actions()[1]->menu();
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade, sub);
    ASSERT_EQ(remade->actions().size(), 2);
    EXPECT_EQ(remade->actions()[1]->text(), "C");
    remade->actions()[1]->trigger();
    EXPECT_EQ(ran, "C/v4");
    // An action of the old menu chosen as it goes runs the action it was made with.
    inner[1]->trigger();
    EXPECT_EQ(ran, "B/v1");
}
