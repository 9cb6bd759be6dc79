// Key and mouse events of any window of the program reach the activity callback; nothing else
// does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform_qt/qt_user_activity.h"
#include "tests/support/qt/qt_wait.h"

namespace {

class UserActivityTest : public testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit;
        layout->addWidget(edit);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();  // what showing the window brought
        activity->setOnActivity([this] { ++count; });
    }

    // How many calls the input made.
    int callsFor(const std::function<void()>& input) {
        count = 0;
        input();
        return count;
    }

    QWidget window;
    QLineEdit* edit = nullptr;
    std::unique_ptr<qv::QtUserActivity> activity = std::make_unique<qv::QtUserActivity>();
    int count = 0;
};

TEST_F(UserActivityTest, EveryKindOfKeyAndMouseEventCalls) {
    struct Case {
        const char* what;
        std::function<void()> input;
    };
    const QPoint inside(10, 10);
    const Case cases[] = {
        {"key press to a widget", [&] { QTest::keyPress(edit, Qt::Key_A); }},
        {"key release to a widget", [&] { QTest::keyRelease(edit, Qt::Key_A); }},
        {"key to the window", [&] { QTest::keyClick(window.windowHandle(), Qt::Key_B); }},
        {"button press", [&] { QTest::mousePress(edit, Qt::LeftButton, {}, inside); }},
        {"button release", [&] { QTest::mouseRelease(edit, Qt::LeftButton, {}, inside); }},
        {"double click", [&] { QTest::mouseDClick(edit, Qt::LeftButton, {}, inside); }},
        {"move", [&] { QTest::mouseMove(&window, QPoint(50, 60)); }},
        {"wheel",
         [&] {
             QWheelEvent wheel(inside, edit->mapToGlobal(inside), {}, QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(edit, &wheel);
         }},
    };
    for (const Case& c : cases) EXPECT_GE(callsFor(c.input), 1) << c.what;
    EXPECT_EQ(edit->text().toStdString(), "ab");  // the keys still reached the focused widget
}

TEST_F(UserActivityTest, OtherEventsDoNotCall) {
    EXPECT_EQ(callsFor([&] {
                  window.resize(300, 150);
                  edit->setText("set by the program");
                  window.repaint();
                  bool fired = false;
                  QTimer::singleShot(0, [&] { fired = true; });
                  QV_TRY_VERIFY(fired);
                  QApplication::processEvents();
              }),
              0);
}

TEST_F(UserActivityTest, NothingIsCalledWithoutACallbackOrOnceTheWatcherIsGone) {
    activity->setOnActivity(nullptr);
    QTest::keyClick(edit, Qt::Key_A);
    activity->setOnActivity([this] { ++count; });
    EXPECT_EQ(callsFor([&] {
                  activity.reset();
                  QTest::keyClick(edit, Qt::Key_B);
              }),
              0);
    EXPECT_EQ(edit->text().toStdString(), "ab");
}

}  // namespace
