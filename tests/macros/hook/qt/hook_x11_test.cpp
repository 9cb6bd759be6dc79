// The key-hook library through a real X server (run under xvfb-run): keys recorded from what
// xdotool types, replayed by XTest into the key sink, which reports each key event it gets.

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "hook_fixture.h"
#include "support/keysink/sink_process.h"

namespace hooktest {
namespace {

using keysink::run;
using keysink::SinkKey;

// The key sink of the build.
class Sink : public keysink::Sink {
  public:
    Sink() : keysink::Sink(QV_KEYSINK) {}
};

bool setLayout(const QString& variant) {
    QStringList arguments{"us"};
    if (!variant.isEmpty()) arguments << variant;
    const bool ok = run(QV_SETXKBMAP, arguments) == 0;
    QTest::qWait(100);
    return ok;
}

class HookX11Test : public HookFixture {
  protected:
    void SetUp() override {
        HookFixture::SetUp();
        ASSERT_TRUE(qv::hookUsesX11());
        ASSERT_TRUE(setLayout(""));
    }
    void TearDown() override {
        HookFixture::TearDown();
        setLayout("");
        qv::setKeyState(0);
    }
    // The keys recorded, as the engine keeps them: the buffer's key entries and the end.
    void keepRecorded() {
        qv::CBufferMacro cursor(block_);
        for (const qv::MCErec& r : recorded_) ASSERT_TRUE(cursor.set(r.key));
        ASSERT_TRUE(cursor.set(command(qv::kEntryEnd).data()));
    }
};

TEST_F(HookX11Test, KeysTypedWhileRecordingReplayIntoAFreshSinkAsTheSameKeys) {
    std::vector<SinkKey> typed;
    {
        Sink first;
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(qv::SetRec(block_.handle()));
        ASSERT_EQ(run(QV_XDOTOOL, {"type", "--delay", "30", "Hello, World!"}), 0);
        ASSERT_EQ(run(QV_XDOTOOL, {"key", "Return"}), 0);
        ASSERT_TRUE(first.waitForPresses(14));
        // Each key is recorded once, down and up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorded_.size() >= 2 * 17; }, 5000));
        QTest::qWait(200);
        qv::EndRec();
        typed = first.presses();
    }
    EXPECT_EQ(recorded_.size(), 2u * 17);  // 13 characters, 3 of them with Shift, and Return
    keepRecorded();
    Sink second;
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(playBuffer());
    ASSERT_TRUE(second.waitForPresses(typed.size()));
    QTest::qWait(100);
    const std::vector<SinkKey> replayed = second.presses();
    ASSERT_EQ(replayed.size(), typed.size());
    std::string text;
    for (size_t i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(replayed[i].keysym, typed[i].keysym) << i;
        EXPECT_EQ(replayed[i].text, typed[i].text) << i;
        text += QByteArray::fromHex(QByteArray::fromStdString(replayed[i].text)).toStdString();
    }
    EXPECT_EQ(text, "Hello, World!\r");
}

// A replay given to another program's window types there at once, though our window had the
// keyboard a moment before and Qt has not heard yet that it lost it.
TEST_F(HookX11Test, AReplayGivenToAnotherProgramTypesThereWhileOurWindowStillBelievesItHasTheKeys) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    QLineEdit ours;
    ASSERT_TRUE(keysink::showOurWindowWithTheKeys(ours, QV_XDOTOOL));
    qv::CBuffString keys(block_);
    keys.stringToBuff("Hi");
    ASSERT_TRUE(qv::SetPlay(block_.handle(), sink.window(), 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return !qv::isPlay(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.typed() == "Hi"; }, 5000)) << sink.typed();
    EXPECT_EQ(ours.text(), "");
}

TEST_F(HookX11Test, AccentsAndSignsAreTypedAsTheLayoutAllows) {
    struct Case {
        const char* variant;
        const char* text;
        // keysym ("" where the sink's input method leaves it unknown), text
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const Case cases[] = {
        {"intl", "\xE9", {{"dead_acute", "-"}, {"", "c3a9"}}},
        {"", "\xE9", {{"eacute", "c3a9"}}},
        {"", "a\x80", {{"a", "61"}, {"EuroSign", "e282ac"}}},
        {"intl", "\x80", {{"EuroSign", "e282ac"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setLayout(c.variant));
        Sink sink;
        ASSERT_TRUE(sink.ready());
        ASSERT_TRUE(playText(c.text));
        ASSERT_TRUE(sink.waitForPresses(c.keys.size())) << c.variant << " " << c.text;
        QTest::qWait(100);
        const auto presses = sink.presses();
        ASSERT_EQ(presses.size(), c.keys.size()) << c.variant;
        for (size_t i = 0; i < presses.size(); ++i) {
            if (!c.keys[i].first.empty()) {
                EXPECT_EQ(presses[i].keysym, c.keys[i].first) << c.variant << " " << i;
            }
            EXPECT_EQ(presses[i].text, c.keys[i].second) << c.variant << " " << i;
        }
    }
}

TEST_F(HookX11Test, EscapeTypedDuringAReplayStopsItBeforeAnotherKey) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    const std::string text(3000, 'k');  // refilled by the engine, as a long field is typed
    qv::CBuffString keys(block_);
    keys.stringToBuff(text.c_str());
    answer_ = [&](int code, uintptr_t) -> uint32_t {
        if (code == qv::kCbBufferEnd && keys.stringToBuff(nullptr)) qv::rePlay(block_.handle(), 0);
        return 0;
    };
    ASSERT_TRUE(qv::SetPlay(block_.handle(), 0, 0));
    ASSERT_TRUE(sink.waitForPresses(20));
    ASSERT_EQ(run(QV_XDOTOOL, {"key", "Escape"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopMessages_ == 1; }, 5000));
    qv::finArret();
    EXPECT_FALSE(qv::isPlay());
    QTest::qWait(300);
    const auto presses = sink.presses();
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back().keysym, "Escape");
    EXPECT_LT(presses.size(), text.size());
}

TEST_F(HookX11Test, CapsLockTurnedOffForAReplayComesBackAfter) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    ASSERT_EQ(run(QV_XDOTOOL, {"key", "Caps_Lock"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return (qv::getKeyState() & 2) != 0; }, 5000));
    const uint8_t kept = qv::getKeyState();
    qv::setKeyState(kept & ~2);
    EXPECT_EQ(qv::getKeyState() & 2, 0);
    ASSERT_TRUE(playText("ab"));
    ASSERT_TRUE(sink.waitForPresses(2));
    QTest::qWait(100);
    const auto presses = sink.presses();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].text, "61");  // small letters: Caps Lock was off
    EXPECT_EQ(presses[1].text, "62");
    qv::setKeyState(kept);
    EXPECT_NE(qv::getKeyState() & 2, 0);
}

TEST_F(HookX11Test, KeysPlayedWhileRecordingAreNotRecorded) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    ASSERT_TRUE(qv::SetRec(block_.handle()));
    qv::CGMem other;
    ASSERT_TRUE(other.alloc(3000));
    qv::CBuffString keys(other);
    keys.stringToBuff("Play me");
    ASSERT_TRUE(qv::SetPlay(other.handle(), 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return !qv::isPlay(); }, 10000));
    ASSERT_TRUE(sink.waitForPresses(7));
    ASSERT_EQ(run(QV_XDOTOOL, {"key", "q"}), 0);
    ASSERT_TRUE(sink.waitForPresses(8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded_.size() >= 2; }, 5000));
    QTest::qWait(200);
    qv::EndRec();
    ASSERT_EQ(recorded_.size(), 2u);
    EXPECT_EQ(recorded_[0].key, (qv::MCSsmg{qv::kMsgKeyDown, 'Q', 16, 1}));
    EXPECT_EQ(recorded_[1].key, (qv::MCSsmg{qv::kMsgKeyUp, 'Q', 16, 1}));
}

}  // namespace
}  // namespace hooktest
