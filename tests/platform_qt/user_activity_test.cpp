// Key and mouse events of any window of the program reach the activity callback; nothing else
// does. Each key reaches the key listeners once, before the widget it goes to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform_qt/qt_user_activity.h"
#include "tests/support/qt/qt_wait.h"

namespace {

// Fixture: a shown, active window holding one line edit, and a watcher whose activity callback
// adds one to count on each call.
class UserActivityTest : public testing::Test {
  protected:
    void SetUp() override {
        // The layout becomes the window's layout, and addWidget makes the edit a child of the
        // window, so the window deletes both when the fixture goes.
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit;
        layout->addWidget(edit);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // The key cases need the window to hold the focus, so setup stops here if it never becomes
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();  // what showing the window brought
        // Installed only after the events above are drained, so none of setup's own events is ever
        // counted.
        activity->setOnActivity([this] { ++count; });
    }

    // How many calls the input made.
    int callsFor(const std::function<void()>& input) {
        // Reset for each input, so the result counts only the calls made by that input, not those
        // of earlier cases.
        count = 0;
        input();
        return count;
    }

    QWidget window;
    QLineEdit* edit = nullptr;
    // Declared after window, so it is destroyed first. The third test resets it early to check
    // that a destroyed watcher makes no calls.
    std::unique_ptr<qv::QtUserActivity> activity = std::make_unique<qv::QtUserActivity>();
    int count = 0;
};

TEST_F(UserActivityTest, EveryKindOfKeyAndMouseEventCalls) {
    struct Case {
        const char* what;
        std::function<void()> input;
    };
    // A point inside the edit, in the edit's own coordinates, shared by the mouse and wheel cases.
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
             // A vertical delta of 120 in Qt's angle units, which is one notch. The global
             // position is mapped from the same local point.
             QWheelEvent wheel(inside, edit->mapToGlobal(inside), {}, QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(edit, &wheel);
         }},
    };
    // At least one call, not exactly one: a single input can produce several events, for example a
    // double click.
    for (const Case& c : cases) EXPECT_GE(callsFor(c.input), 1) << c.what;
    // Only the press of A and the click of B type letters, and releases type nothing, so the
    // edit's text ends as "ab".
    EXPECT_EQ(edit->text().toStdString(), "ab");  // the keys still reached the focused widget
}

TEST_F(UserActivityTest, OtherEventsDoNotCall) {
    EXPECT_EQ(callsFor([&] {
                  window.resize(300, 150);
                  edit->setText("set by the program");
                  window.repaint();
                  // The zero-delay timer firing shows that queued events were delivered while the
                  // callback was installed and counted.
                  bool fired = false;
                  QTimer::singleShot(0, [&] { fired = true; });
                  QV_TRY_VERIFY(fired);
                  QApplication::processEvents();
              }),
              0);
}

TEST_F(UserActivityTest, NothingIsCalledWithoutACallbackOrOnceTheWatcherIsGone) {
    // With no callback set, the click below must still type its letter and make no call.
    activity->setOnActivity(nullptr);
    QTest::keyClick(edit, Qt::Key_A);
    activity->setOnActivity([this] { ++count; });
    EXPECT_EQ(callsFor([&] {
                  // The watcher is destroyed inside the counted input, with its callback still
                  // set. The key that follows must make no call.
                  activity.reset();
                  QTest::keyClick(edit, Qt::Key_B);
              }),
              0);
    // Both letters arrived, so neither state stops keys from reaching the widget.
    EXPECT_EQ(edit->text().toStdString(), "ab");
}

// What the key listeners heard: "+" a press, "-" a release, then the key code in hex.
struct Heard {
    std::vector<std::string> keys;
    std::vector<std::string> editText;  // the edit's text as each key was heard

    // The listener captures this and edit, so both must outlive its registration. Each stroke
    // appends one entry to each vector, so index i of both belongs to the same stroke. For
    // example, a press of code 0x41 gives "+41".
    qv::UserActivity::KeyListener listener(const QLineEdit* edit) {
        return [this, edit](const qv::KeyStroke& stroke, bool press) {
            char text[16];
            std::snprintf(text, sizeof text, "%c%x", press ? '+' : '-', stroke.code);
            keys.push_back(text);
            editText.push_back(edit->text().toStdString());
        };
    }
};

TEST_F(UserActivityTest, EachKeyReachesTheListenersOnceBeforeTheWidget) {
    // A widget that takes the focus but no keys: they pass on to its parents.
    auto* deaf = new QWidget;
    // StrongFocus lets setFocus give it the keyboard. QWidget's default key handling ignores keys,
    // so they go on to the window.
    deaf->setFocusPolicy(Qt::StrongFocus);
    window.layout()->addWidget(deaf);
    Heard heard;
    // id is kept so the listener can be removed at the end.
    const int id = activity->addKeyListener(heard.listener(edit));
    // Expected codes written as the listener prints them, because the lists are compared as
    // strings.
    const std::string a = "41", shiftF4 = "173", f4 = "73";
    struct Case {
        const char* what;
        std::function<void()> input;
        std::vector<std::string> keys;
    } cases[] = {
        {"a click to the edit", [&] { QTest::keyClick(edit, Qt::Key_A); }, {"+" + a, "-" + a}},
        {"the same key again", [&] { QTest::keyPress(edit, Qt::Key_A); }, {"+" + a}},
        {"a modified key the edit ignores: Shift goes down first",
         [&] { QTest::keyPress(edit, Qt::Key_F4, Qt::ShiftModifier); },
         {"+110", "+" + shiftF4}},
        {"through the window to its focus widget",
         [&] { QTest::keyClick(window.windowHandle(), Qt::Key_A); },
         {"+" + a, "-" + a}},
        {"ignored by a widget and passed to its parents",
         [&] {
             deaf->setFocus();
             QTest::keyPress(deaf, Qt::Key_F4);
         },
         {"+" + f4}},
    };
    // Each case is compared only after pending events are processed, so a duplicate delivered late
    // would still show up.
    for (const Case& c : cases) {
        // Only keys is cleared, so the front of editText stays the entry from the first case.
        heard.keys.clear();
        c.input();
        QApplication::processEvents();
        EXPECT_EQ(heard.keys, c.keys) << c.what;
    }
    // The listener heard the first key before the edit took it.
    EXPECT_EQ(heard.editText.front(), "");
    // Three letters: the first click, the press, and the click sent through the window. The F4
    // keys type nothing.
    EXPECT_EQ(edit->text().toStdString(), "aaa");

    activity->removeKeyListener(id);
    heard.keys.clear();
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    // After removal, a key to the window adds no entry.
    EXPECT_TRUE(heard.keys.empty());
}

}  // namespace
