// Keys and focus as a real X server delivers them (run under xvfb-run): Ctrl+Tab and
// Ctrl+Shift+Tab walk the views, and message 0x8086 puts the focus on a view of a pair.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "tests/support/qt/qt_wait.h"

namespace {

using qv::ViewId;

class FocusX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        database = std::make_unique<ZTFile>((folder / "Data.ZT").c_str());
        ASSERT_TRUE(database->create(3, 30, 30));
        form = std::make_unique<qv::TMainForm>(services.context);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    // Where the focus goes from the tree, one key after the other.
    std::vector<ViewId> walk(bool backward, size_t steps) {
        form->view(ViewId::tree)->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return holder() == ViewId::tree; }));
        std::vector<ViewId> visited{ViewId::tree};
        for (size_t i = 0; i < steps; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (backward)
                QTest::keyClick(focus, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            else
                QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
            visited.push_back(holder());
        }
        return visited;
    }
    ViewId holder() {
        for (int i = 0; i < qv::kViewCount; ++i)
            if (form->view(ViewId(i))->hasFocus()) return ViewId(i);
        return ViewId(-1);
    }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::unique_ptr<ZTFile> database;
    std::unique_ptr<qv::TMainForm> form;
};

TEST_F(FocusX11Test, CtrlTabWalksTheViewsAndTheSecondPairJoinsWhileItShows) {
    EXPECT_EQ(walk(false, 3),
              (std::vector<ViewId>{ViewId::tree, ViewId::list1, ViewId::rec1, ViewId::tree}));
    EXPECT_EQ(walk(true, 3),
              (std::vector<ViewId>{ViewId::tree, ViewId::rec1, ViewId::list1, ViewId::tree}));
    // A plain Tab is not the window's.
    form->view(ViewId::list1)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(holder(), ViewId::list1);

    form->model().viewState().setDatabase(0, database.get());
    ASSERT_TRUE(form->showSecondWindow(true));
    QV_TRY_VERIFY(form->view(ViewId::rec2)->isVisible());
    EXPECT_EQ(walk(false, 5), (std::vector<ViewId>{ViewId::tree, ViewId::list1, ViewId::rec1,
                                                   ViewId::list2, ViewId::rec2, ViewId::tree}));
    EXPECT_EQ(walk(true, 5), (std::vector<ViewId>{ViewId::tree, ViewId::rec2, ViewId::list2,
                                                  ViewId::rec1, ViewId::list1, ViewId::tree}));
    // Entering a view of the lower pair made it the active one.
    EXPECT_EQ(form->model().viewState().activePair(), 0);  // list 1 was entered last
}

TEST_F(FocusX11Test, FocusMessageFocusesTheRecordViewOfTheSecondPairAndRetitles) {
    TempFolder other;
    auto lower = std::make_unique<ZTFile>((other / "Other.ZT").c_str());
    ASSERT_TRUE(lower->create(3, 30, 30));
    form->model().viewState().setDatabase(0, database.get());
    ASSERT_TRUE(form->showSecondWindow(true));
    form->model().viewState().setDatabase(1, lower.get());
    EXPECT_EQ(form->windowTitle(), "Quorvane - Data.ZT");
    services.pump.post(form->handle(), qv::Message{qv::kMsgFocusView, 2, 0, {}});
    QV_TRY_COMPARE(holder(), ViewId::rec2);
    EXPECT_EQ(form->windowTitle(), "Quorvane - Other.ZT");
    EXPECT_EQ(form->model().lastRecordView(), ViewId::rec2);
    services.pump.post(form->handle(), qv::Message{qv::kMsgFocusView, 1, 1, {}});
    QV_TRY_COMPARE(holder(), ViewId::list1);
    EXPECT_EQ(form->windowTitle(), "Quorvane - Data.ZT");

    // A view of the lower pair taking the focus makes its pair the active one.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QV_TRY_COMPARE(holder(), ViewId::list2);
    EXPECT_EQ(form->model().viewState().activePair(), 1);
    EXPECT_EQ(form->windowTitle(), "Quorvane - Other.ZT");
}

}  // namespace
