#pragma once
// What the key-hook library's tests share: the engine's side of the library (a callback that
// keeps the recorded keys in the buffer, as the macro engine does, and notes every other call),
// and buffers built from texts and entries.

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "macros/hook/buff_string.h"
#include "macros/hook/key_layout.h"
#include "macros/hook/ztmc.h"
#include "platform_qt/qt_message_pump.h"

namespace hooktest {

struct Call {
    int code;
    uintptr_t first;
};

class HookFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(block_.alloc(3000));
        pump_ = std::make_unique<qv::QtMessagePump>();
        receiver_ = std::make_unique<qv::MessageReceiver>(*pump_, [this](qv::Message& m) {
            if (m.id == qv::kMsgStopReplay) ++stopMessages_;
            return intptr_t(0);
        });
        qv::setCallBack(
            [this](int code, uintptr_t first, uintptr_t, const qv::MCErec& key) -> uint32_t {
                if (code == qv::kCbKeyRecorded) {
                    recorded_.push_back(key);
                    return 0;
                }
                calls_.push_back({code, first});
                return answer_ ? answer_(code, first) : 0;
            },
            pump_.get(), receiver_->handle());
        qv::setKeyState(0);
    }
    void TearDown() override {
        qv::EndRec();
        qv::EndPlay();
        qv::setCallBack({}, nullptr, 0);
        receiver_.reset();
        pump_.reset();
    }

    // Fills the buffer with a text's keys and plays it; true once the replay has ended.
    bool playText(const std::string& text, int timeoutMs = 20000) {
        qv::CBuffString keys(block_);
        keys.stringToBuff(text.c_str());
        return playBuffer(timeoutMs);
    }
    bool playBuffer(int timeoutMs = 20000) {
        if (!qv::SetPlay(block_.handle(), 0, 0)) return false;
        return QTest::qWaitFor([] { return !qv::isPlay(); }, timeoutMs);
    }
    // Writes entries into the buffer from its start.
    void fill(const std::vector<std::vector<uint8_t>>& entries) {
        qv::CBufferMacro cursor(block_);
        for (const auto& e : entries) ASSERT_TRUE(cursor.set(e.data()));
    }
    static std::vector<uint8_t> key(uint16_t message, uint8_t vk) {
        std::vector<uint8_t> bytes(6);
        qv::MCSsmg{message, vk, static_cast<uint8_t>(qv::MapVirtualKeyA(vk, 0)), 1}.toBytes(
            bytes.data());
        return bytes;
    }
    static std::vector<uint8_t> command(uint16_t code, uint32_t value = 0, size_t size = 2) {
        std::vector<uint8_t> bytes(size);
        qv::writeWord(bytes.data(), code);
        if (size >= 6) qv::writeLong(bytes.data() + 2, value);
        return bytes;
    }
    static std::vector<uint8_t> text(uint16_t code, const std::string& s) {
        std::vector<uint8_t> bytes(2);
        qv::writeWord(bytes.data(), code);
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return bytes;
    }

    qv::CGMem block_;
    std::unique_ptr<qv::QtMessagePump> pump_;
    std::unique_ptr<qv::MessageReceiver> receiver_;
    std::vector<qv::MCErec> recorded_;
    std::vector<Call> calls_;
    std::function<uint32_t(int, uintptr_t)> answer_;
    int stopMessages_ = 0;
};

}  // namespace hooktest
