#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "hook_fixture.h"
#include "macros/hook/key_filter.h"

namespace hooktest {
namespace {

using qv::kMsgKeyDown;
using qv::kMsgKeyUp;

// A window with a line edit inside a panel (so that unhandled keys travel up to the window).
// Ctrl+D in the edit opens a modal dialog with its own edit, as a command key of ours might.
class Window : public QWidget {
  public:
    Window() {
        auto* layout = new QVBoxLayout(this);
        auto* panel = new QWidget(this);
        layout->addWidget(panel);
        edit = new QLineEdit(panel);
        edit->installEventFilter(this);
        show();
        activateWindow();
        edit->setFocus();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier) {
                QDialog dialog(this);
                dialogEdit = new QLineEdit(&dialog);
                dialogEdit->setFocus();
                dialog.exec();
                dialogText = dialogEdit->text();
                return true;
            }
        }
        return false;
    }
    QLineEdit* edit = nullptr;
    QLineEdit* dialogEdit = nullptr;
    QString dialogText;
};

class HookTest : public HookFixture {
  protected:
    void SetUp() override {
        HookFixture::SetUp();
        ASSERT_FALSE(qv::hookUsesX11());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    Window window_;
};

TEST_F(HookTest, ATextIsTypedIntoTheFocusWidgetAndTheEndIsReported) {
    ASSERT_TRUE(playText("Hello, World! 1+1=2 ; [x] \"q\"\r\n"));
    EXPECT_EQ(window_.edit->text(), "Hello, World! 1+1=2 ; [x] \"q\"");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].code, qv::kCbBufferEnd);
    // A character without a key is typed as itself.
    window_.edit->clear();
    ASSERT_TRUE(playText("caf\xE9 \x80"));
    EXPECT_EQ(window_.edit->text(), QString::fromUtf8("caf\u00e9 \u20ac"));
}

TEST_F(HookTest, KeysAfterOneThatOpensAModalDialogGoOnInIt) {
    // a, Ctrl+D (the dialog), x y into it, Escape closes it, then z back in the window.
    ASSERT_TRUE(playText("a\x04xy\x1Bz"));
    EXPECT_EQ(window_.dialogText, "xy");
    EXPECT_EQ(window_.edit->text(), "az");
}

TEST_F(HookTest, EachKeyTypedInOurWindowsIsRecordedOnceAndPlayedKeysAreNot) {
    qv::ZtmcKeyFilter filter;
    qApp->installEventFilter(&filter);
    ASSERT_TRUE(qv::SetRec(block_.handle()));
    ASSERT_TRUE(playText("no"));
    EXPECT_TRUE(recorded_.empty());
    QTest::keyClick(window_.edit, Qt::Key_A);
    QTest::keyClick(window_.edit, Qt::Key_Backslash, Qt::ShiftModifier);  // released up the panel
    qv::EndRec();
    QTest::keyClick(window_.edit, Qt::Key_B);
    struct Expected {
        uint16_t message;
        uint8_t vk;
        bool shift;
    };
    const Expected expected[] = {
        {kMsgKeyDown, 'A', false}, {kMsgKeyUp, 'A', false}, {kMsgKeyDown, 0x10, true},
        {kMsgKeyDown, 0xDC, true}, {kMsgKeyUp, 0xDC, true}, {kMsgKeyUp, 0x10, false},
    };
    ASSERT_EQ(recorded_.size(), std::size(expected));
    for (size_t i = 0; i < recorded_.size(); ++i) {
        EXPECT_EQ(recorded_[i].key.message, expected[i].message) << i;
        EXPECT_EQ(recorded_[i].key.virtualKey, expected[i].vk) << i;
        EXPECT_EQ(bool(recorded_[i].shift), expected[i].shift) << i;
    }
    EXPECT_EQ(recorded_[0].key.scanCode, 30);  // the scan code of the key's position
}

TEST_F(HookTest, KeysHeldWithAltAreSystemKeysAndEachRepeatIsOneDown) {
    qv::ZtmcKeyFilter filter;
    qApp->installEventFilter(&filter);
    ASSERT_TRUE(qv::SetRec(block_.handle()));
    QTest::keyClick(window_.edit, Qt::Key_F, Qt::AltModifier);
    // B held: the window system repeats it as releases and presses marked as repeats.
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_B, Qt::NoModifier, "b", repeat);
        QCoreApplication::sendEvent(window_.edit, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 2; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    qv::EndRec();
    struct Expected {
        uint16_t message;
        uint8_t vk;
    };
    const Expected expected[] = {
        {qv::kMsgSysKeyDown, 0x12}, {qv::kMsgSysKeyDown, 'F'}, {qv::kMsgSysKeyUp, 'F'},
        {kMsgKeyUp, 0x12},          {kMsgKeyDown, 'B'},        {kMsgKeyDown, 'B'},
        {kMsgKeyDown, 'B'},         {kMsgKeyUp, 'B'},
    };
    ASSERT_EQ(recorded_.size(), std::size(expected));
    for (size_t i = 0; i < recorded_.size(); ++i) {
        EXPECT_EQ(recorded_[i].key.message, expected[i].message) << i;
        EXPECT_EQ(recorded_[i].key.virtualKey, expected[i].vk) << i;
        EXPECT_EQ(recorded_[i].key.count, 1) << i;
    }
}

TEST_F(HookTest, CharacterEntriesTypeTheirCharacterAndAccentEntriesTheirKey) {
    // A layout with a dead acute (as the international variant has) on the apostrophe's key.
    const qv::KeyLayout us = qv::KeyLayout::us();
    qv::KeyLayout intl;
    for (const qv::LayoutKey& k : us.keys()) {
        std::array<uint32_t, 4> syms = k.keysyms;
        if (k.evdev == 40) syms = {0xfe51, 0xfe57, '\'', '"'};
        intl.addKey(k.evdev, syms);
    }
    qv::setCurrentLayout(intl);
    auto charEntry = [](uint16_t message, uint8_t c) {
        std::vector<uint8_t> bytes(6);
        qv::MCSsmg{message, c, 0, 1}.toBytes(bytes.data());
        return bytes;
    };
    struct Case {
        uint16_t message;
        uint8_t value;
        const char* typed;  // UTF-8, followed by the key E
    };
    const Case cases[] = {
        {qv::kMsgChar, 0xE9, "\u00e9e"},        // the character itself
        {qv::kMsgSysChar, '#', "#e"},           // the same while Alt is held
        {qv::kMsgDeadChar, 0xB4, "\u00e9"},     // the accent's key: it composes with E
        {qv::kMsgSysDeadChar, 0xB4, "\u00e9"},  // the same while Alt is held
        {qv::kMsgDeadChar, 0xB8, "e"},          // an accent with no key: nothing
    };
    for (const Case& c : cases) {
        window_.edit->clear();
        fill({charEntry(c.message, c.value), key(kMsgKeyDown, 'E'), key(kMsgKeyUp, 'E'),
              command(qv::kEntryEnd)});
        EXPECT_TRUE(playBuffer());
        EXPECT_EQ(window_.edit->text(), QString::fromUtf8(c.typed)) << c.message;
    }
    qv::setCurrentLayout(us);
}

TEST_F(HookTest, AWaitForAKeyGoesOnWithThatKeyAndEscapeStillStops) {
    qv::ZtmcKeyFilter filter;
    qApp->installEventFilter(&filter);
    qv::MCErec awaited;
    awaited.key = qv::MCSsmg{qv::kEntryKeyboardBreak, 'K', 0, 1};
    awaited.ctrl = 1;
    std::vector<uint8_t> wait(qv::MCErec::kSize);
    awaited.toBytes(wait.data());
    fill({key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A'), wait, key(kMsgKeyDown, 'B'),
          key(kMsgKeyUp, 'B'), command(qv::kEntryEnd)});
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool goesOn, stops;
    };
    const Case cases[] = {
        {Qt::Key_K, Qt::NoModifier, false, false},  // K without Ctrl is not the key
        {Qt::Key_K, Qt::ControlModifier, true, false},
        {Qt::Key_Escape, Qt::NoModifier, false, true},
    };
    for (const Case& c : cases) {
        window_.edit->clear();
        stopMessages_ = 0;
        ASSERT_TRUE(qv::SetPlay(block_.handle(), 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(window_.edit->text(), QString("a"), 5000);
        QTest::qWait(200);
        EXPECT_EQ(window_.edit->text(), "a");  // waiting
        QTest::keyClick(window_.edit, c.key, c.modifiers);
        if (c.goesOn) {
            QTRY_COMPARE_WITH_TIMEOUT(window_.edit->text(), QString("ab"), 5000);
            EXPECT_TRUE(QTest::qWaitFor([] { return !qv::isPlay(); }, 5000));
        } else {
            QTest::qWait(200);
            EXPECT_FALSE(window_.edit->text().endsWith('b')) << c.key;
            EXPECT_EQ(stopMessages_, c.stops ? 1 : 0) << c.key;
            qv::finArret();
        }
    }
}

TEST_F(HookTest, EscapeDuringAReplayPausesItAndAsksTheEngine) {
    qv::ZtmcKeyFilter filter;
    qApp->installEventFilter(&filter);
    fill({key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A'), command(qv::kEntryDelay, 400, 6),
          key(kMsgKeyDown, 'B'), key(kMsgKeyUp, 'B'), command(qv::kEntryEnd)});
    for (const bool resume : {true, false}) {
        window_.edit->clear();
        stopMessages_ = 0;
        ASSERT_TRUE(qv::SetPlay(block_.handle(), 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(window_.edit->text(), QString("a"), 5000);
        QTest::keyClick(window_.edit, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stopMessages_, 1, 5000);
        QTest::qWait(600);  // past the delay: paused, nothing more is typed
        EXPECT_EQ(window_.edit->text(), "a");
        EXPECT_TRUE(qv::isPlay());
        if (resume) {
            qv::resumePlay();
            QTRY_COMPARE_WITH_TIMEOUT(window_.edit->text(), QString("ab"), 5000);
        } else {
            qv::finArret();
            EXPECT_FALSE(qv::isPlay());
            QTest::qWait(50);
            EXPECT_EQ(window_.edit->text(), "a");
        }
    }
}

TEST_F(HookTest, CommandEntriesCallTheEngineWithTheirValues) {
    // if (skipped to the answered offset) / field 7 / text / field name 9 / end.
    const auto ifEntry = text(qv::kEntryIf, "More(field)");
    const auto skipped = command(qv::kEntryField, 99, 6);
    fill({ifEntry, skipped, command(qv::kEntryField, 7, 6), text(qv::kEntryText, "hi"),
          command(qv::kEntryFieldName, 9, 6), command(qv::kEntryLoop), command(qv::kEntryEnd)});
    const uint8_t* start = block_.address();
    answer_ = [&](int code, uintptr_t) -> uint32_t {
        return code == qv::kCbIf ? uint32_t(ifEntry.size() + skipped.size()) : 0;
    };
    ASSERT_TRUE(playBuffer());
    const std::vector<std::pair<int, uintptr_t>> expected = {
        {qv::kCbIf, reinterpret_cast<uintptr_t>(start)},
        {qv::kCbField, 7},
        {qv::kCbText, reinterpret_cast<uintptr_t>(start + ifEntry.size() + 2 * skipped.size() + 2)},
        {qv::kCbFieldName, 9},
        {qv::kCbLoop, reinterpret_cast<uintptr_t>(start + ifEntry.size() + 3 * skipped.size() + 5)},
        {qv::kCbBufferEnd, 0},
    };
    ASSERT_EQ(calls_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls_[i].code, expected[i].first) << i;
        EXPECT_EQ(calls_[i].first, expected[i].second) << i;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(calls_[2].first), "hi");
}

TEST_F(HookTest, ABufferEndRefilledByTheEngineGoesOnAndItsTextIsTypedWhole) {
    // The engine types a long text in refills from the end-of-buffer call, as it types fields.
    std::string text(1000, 'k');
    qv::CBuffString keys(block_);
    ASSERT_TRUE(keys.stringToBuff(text.c_str()));
    int refills = 0;
    answer_ = [&](int code, uintptr_t) -> uint32_t {
        if (code == qv::kCbBufferEnd && keys.stringToBuff(nullptr)) {
            ++refills;
            qv::rePlay(block_.handle(), 0);
        }
        return 0;
    };
    ASSERT_TRUE(playBuffer());
    EXPECT_GT(refills, 0);
    EXPECT_EQ(window_.edit->text().toStdString(), text);
}

TEST_F(HookTest, BrokenBuffersEndTheReplayWithoutHarm) {
    const std::vector<std::vector<std::vector<uint8_t>>> buffers = {
        {key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A')},       // no end entry: runs off zeroed bytes
        {command(qv::kEntryElse), command(qv::kEntryEnd)},  // an answer past the block
        {command(4321, 5, 6), command(0, 0, 6), command(qv::kEntryEnd)},  // unknown codes
        {key(kMsgKeyDown, 'A')},  // then a text that runs to the end of the block
    };
    answer_ = [](int code, uintptr_t) -> uint32_t { return code == qv::kCbElse ? 5000 : 0; };
    for (const auto& entries : buffers) {
        std::fill(block_.address(), block_.address() + block_.size(), uint8_t(0));
        fill(entries);
        if (entries.size() == 1) {
            std::fill(block_.address() + 6, block_.address() + block_.size(), uint8_t('x'));
            qv::writeWord(block_.address() + 6, qv::kEntryIf);
        }
        EXPECT_TRUE(playBuffer(5000));
    }
    // The block freed by its owner under the replay: the replay stops at once.
    qv::CGMem other;
    ASSERT_TRUE(other.alloc(100));
    qv::CBufferMacro cursor(other);
    cursor.set(command(qv::kEntryDelay, 200, 6).data());
    cursor.set(key(kMsgKeyDown, 'Z').data());
    ASSERT_TRUE(qv::SetPlay(other.handle(), 0, 0));
    other.free();
    EXPECT_TRUE(QTest::qWaitFor([] { return !qv::isPlay(); }, 2000));
    EXPECT_FALSE(qv::SetPlay(other.handle(), 0, 0));
}

TEST_F(HookTest, TheLockByteIsTheLibrarysOwnWithoutX) {
    qv::setKeyState(5);
    EXPECT_EQ(qv::getKeyState(), 5);
    qv::setKeyState(0xFA);
    EXPECT_EQ(qv::getKeyState(), 2);
}

}  // namespace
}  // namespace hooktest
