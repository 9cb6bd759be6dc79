// What a screen reader learns from the main window, read through Qt's accessibility layer. The
// events flow only while accessibility is active: this suite runs on a real X server beside an
// accessibility bus of its own (see CMakeLists.txt) and skips elsewhere. The about window's text
// is read without the bus.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <functional>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ui/main/splash_form.h"

namespace {

// A focus event as a screen reader gets it: the class of the object and the name of the item.
struct HeardFocus {
    std::string objectClass;
    std::string name;
    QAccessible::Role role;
};

std::vector<HeardFocus>* gHeardFocus = nullptr;

void hearFocus(QAccessibleEvent* event) {
    if (!gHeardFocus || event->type() != QAccessible::Focus) return;
    QAccessibleInterface* item = event->accessibleInterface();
    if (!item) return;
    gHeardFocus->push_back({event->object() ? event->object()->metaObject()->className() : "",
                            item->text(QAccessible::Name).toStdString(), item->role()});
}

// The names of every item below root that reports the focused state.
std::vector<std::string> focusedItems(QAccessibleInterface* root) {
    std::vector<std::string> names;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* at,
                                                               int depth) {
        if (!at || depth > 16) return;
        if (at->state().focused &&
            (at->role() == QAccessible::Cell || at->role() == QAccessible::TreeItem))
            names.push_back(at->text(QAccessible::Name).toStdString());
        for (int i = 0; i < at->childCount(); ++i) walk(at->child(i), depth + 1);
    };
    walk(root, 0);
    return names;
}

class ScreenReaderX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        {
            dbbuild::DbBuilder db(folder / "Alpha");
            const uint32_t people = db.set("People", {"Name", "Town"});
            for (const char* name : {"Berg", "Aas", "Dahl"})
                db.record({{"Name", name}, {"Town", "Oslo"}}, {people});
            ASSERT_TRUE(db.ok()) << db.error();
        }
        previous_ = QAccessible::installUpdateHandler(&hearFocus);
        form = formOpening(services, folder / "Alpha.ZT");
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Qt joins the bus once a window shows. The suite's own test run brings one and says
        // so: there a missing bus fails rather than skips.
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) {
            if (qEnvironmentVariableIsSet("QV_ACCESSIBILITY_BUS")) FAIL() << "no accessibility bus";
            GTEST_SKIP() << "needs an accessibility bus";
        }
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        qv::TZTListViewModel& list = form->listView(0)->model();
        QV_TRY_VERIFY(list.isValid() && !list.isWaiting() && list.getRecordCount() == 3);
        services.timers.advance(100);
        gHeardFocus = &heard;
    }
    void TearDown() override {
        gHeardFocus = nullptr;
        form.reset();
        if (previous_) QAccessible::installUpdateHandler(previous_);
    }
    // The last focus heard once the events of this round are handled.
    HeardFocus lastFocus() {
        QApplication::processEvents();
        QApplication::processEvents();
        return heard.empty() ? HeardFocus{} : heard.back();
    }
    std::vector<std::string> focusedInWindow() {
        return focusedItems(QAccessible::queryAccessibleInterface(form.get()));
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<qv::TMainForm> form;
    std::vector<HeardFocus> heard;
    QAccessible::UpdateHandler previous_ = nullptr;
};

TEST_F(ScreenReaderX11Test, TheListAndTheRecordViewNameTheirCurrentCellAndOnlyThatIsFocused) {
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string cell;  // the focused cell heard last and the only one focused
    } steps[] = {
        {"into the list", [&] { form->view(qv::ViewId::list1)->setFocus(); }, "Aas"},
        {"down the list", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); },
         "Berg"},
        {"into the record view", [&] { form->view(qv::ViewId::rec1)->setFocus(); }, "Berg"},
        {"down the record", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); },
         "Oslo"},
    };
    for (const Step& step : steps) {
        heard.clear();
        step.act();
        services.timers.advance(100);
        const HeardFocus last = lastFocus();
        EXPECT_EQ(last.role, QAccessible::Cell) << step.what;
        EXPECT_EQ(last.name, step.cell) << step.what;
        EXPECT_EQ(focusedInWindow(), std::vector<std::string>{step.cell}) << step.what;
    }

    // Back in the tree, its item is the focused one again and the set stays chosen.
    heard.clear();
    form->treeView()->setFocus();
    QV_TRY_VERIFY(form->treeView()->focused());
    EXPECT_EQ(focusedInWindow(), std::vector<std::string>{"People"});
    EXPECT_EQ(form->treeView()->model().selected()->text, "People");
    EXPECT_EQ(form->listView(0)->model().getRecordCount(), 3);
}

TEST_F(ScreenReaderX11Test, TheTreesPopupMenuNamesItsItems) {
    auto* popup = form->treeView()->findChild<QMenu*>("SetPopupMenu");
    ASSERT_NE(popup, nullptr);
    popup->popup(form->treeView()->mapToGlobal(QPoint(10, 10)));
    QV_TRY_VERIFY(popup->isVisible());
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    std::vector<std::string> shown, read;
    for (QAction* action : popup->actions())
        if (action->isVisible() && !action->isSeparator())
            shown.push_back(action->text().remove('&').toStdString());
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->role() == QAccessible::MenuItem && !menu->child(i)->state().invisible)
            read.push_back(menu->child(i)->text(QAccessible::Name).remove('&').toStdString());
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(read, shown);
    // The keys move through it, and each item is heard as it is reached.
    heard.clear();
    QTest::keyClick(popup, Qt::Key_Down);
    const HeardFocus last = lastFocus();
    EXPECT_EQ(last.role, QAccessible::MenuItem);
    EXPECT_FALSE(last.name.empty());
    popup->close();
}

// The about window's text is there for a screen reader: enabled, and as the window's description.
TEST(AboutWindowAccessTest, ItsTextIsReadable) {
    qv::TfrInfo info(nullptr);
    info.setInfo("Quorvane\nVersion 6.0.212");
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&info);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Description), "Quorvane\nVersion 6.0.212");
    bool found = false;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        if (child->role() != QAccessible::EditableText && child->role() != QAccessible::StaticText)
            continue;
        found = child->text(QAccessible::Value).contains("Version 6.0.212");
        EXPECT_FALSE(child->state().disabled);
        EXPECT_TRUE(child->state().readOnly);
    }
    EXPECT_TRUE(found);
}

}  // namespace
