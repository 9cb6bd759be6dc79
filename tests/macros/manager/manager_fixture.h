/*
 * Sets up one database, one manager and a helper layer for building macros byte by byte. The free
 * functions build raw entries (key messages, commands, texts, calls), and chunkBytes joins them
 * and closes the chunk with the end code. ManagerFixture::SetUp adds the Town field and records
 * before it creates the pump and the manager, then makes Paris the current record. Its macro()
 * stores a macro and makes the manager read its list again, so the macro is found there. playToEnd
 * plays it and waits. The listen callback records each code the manager sends in codes_ and
 * answers from answers_.
 */
#pragma once
// What the manager's tests share: a database with a Town field and three records (Paris, Oslo,
// Rome), a manager over it that notes the application's codes and answers as told, and macros
// built from entries.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "macros/hook/key_layout.h"
#include "macros/macro_db.h"
#include "macros/mc_manager.h"
#include "platform_qt/qt_message_pump.h"
#include "ztdb/cursors/ztatom.h"

namespace managertest {

using namespace qv;

using Entry = std::vector<uint8_t>;
using Chunk = std::vector<Entry>;

inline Entry key(uint16_t message, uint8_t vk) {
    Entry bytes(6);
    // Six bytes hold one key message, with the scan code looked up as the text tests do.
    MCSsmg{message, vk, uint8_t(MapVirtualKeyA(vk, 0)), 1}.toBytes(bytes.data());
    return bytes;
}

// A letter's down and up (virtual keys of capitals type small letters).
inline Chunk letters(const std::string& s) {
    Chunk c;
    for (char ch : s) {
        c.push_back(key(kMsgKeyDown, uint8_t(ch)));
        c.push_back(key(kMsgKeyUp, uint8_t(ch)));
    }
    return c;
}

// Size 2 gives the code alone. At size 6 or more the 32-bit value follows the code, and any bytes
// past the sixth stay zero.
inline Entry command(uint16_t code, uint32_t value = 0, size_t size = 2) {
    Entry bytes(size);
    writeWord(bytes.data(), code);
    if (size >= 6) writeLong(bytes.data() + 2, value);
    return bytes;
}

// The code is followed by the text and a terminating zero byte.
inline Entry text(uint16_t code, const std::string& s) {
    Entry bytes(2);
    writeWord(bytes.data(), code);
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

inline Entry call(const std::string& name) {
    // The call entry uses the kTrigCompiled trigger, and its bytes are copied out of the SMACRO.
    const SMACRO s = SMACRO::make(name, 0, 0, MCErec{}, kTrigCompiled);
    return Entry(s.bytes.begin(), s.bytes.end());
}

// Entries are joined in order and closed with the end code, low byte first.
inline std::vector<uint8_t> chunkBytes(const Chunk& entries) {
    std::vector<uint8_t> out;
    for (const Entry& e : entries) out.insert(out.end(), e.begin(), e.end());
    out.push_back(uint8_t(kEntryEnd & 0xFF));
    out.push_back(uint8_t(kEntryEnd >> 8));
    return out;
}

class ManagerFixture : public testing::Test {
  protected:
    // The field must exist before addRecord writes it. The pump must exist before listen is given
    // it. On code 2 the callback fills the vector that first points to with the three record ids.
    // It answers from answers_, or 0 for codes not set there.
    void SetUp() override {
        town_ = db_.file.addField("Town");
        ASSERT_NE(town_, 0u);
        for (const char* t : {"Paris", "Oslo", "Rome"}) records_.push_back(addRecord(t));
        pump_ = std::make_unique<QtMessagePump>();
        manager_ = std::make_unique<MCManager>("/opt/quorvane/");
        manager_->listen(
            *pump_,
            [this](int code, uintptr_t first, uintptr_t second, void*) -> uint32_t {
                codes_.push_back(code);
                if (code == 2) *reinterpret_cast<std::vector<uint32_t>*>(first) = records_;
                (void)second;
                return answers_.count(code) ? answers_[code] : 0;
            },
            nullptr);
        manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    }
    // The manager goes first so it never outlives the pump it listens on.
    void TearDown() override {
        manager_.reset();
        pump_.reset();
    }

    uint32_t addRecord(const std::string& town) {
        ZTAtom a(&db_.file, 0);
        // Each call must create a new record holding the town, and its id is returned.
        EXPECT_EQ(a.write(0, town_, 1, town.c_str(), 0, true), ZTAtom::kWriteCreated);
        return a.recordID;
    }

    // A stored macro of those chunks, in the manager's list.
    MCMacro* macro(const std::string& name, const std::vector<Chunk>& chunks,
                   const std::function<void(MCMacro&)>& set = {}) {
        // The settings callback runs before the write, so its settings are part of the stored
        // macro.
        MCMacro m(&db_.file);
        m.setName(name);
        m.setIsSwitchTo(false);
        if (set) set(m);
        std::vector<std::vector<uint8_t>> bytes;
        for (const Chunk& c : chunks) bytes.push_back(chunkBytes(c));
        EXPECT_TRUE(m.rewriteSequence(bytes));
        // Clearing the current record and setting Paris again makes the manager read the list
        // anew, so the new macro is in it. The macro is then found by record id, since names may
        // repeat. The answer is nullptr if it is not found.
        manager_->setCurrentRecordID(nullptr, 0, 0);  // the list is read again
        manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
        MCMacroList* list = manager_->getMCMacrosList();
        for (int i = 0; i < list->getCount(); ++i)
            if (list->getItem(i)->getRecordID() == m.getRecordID()) return list->getItem(i);
        return nullptr;
    }

    // Plays a macro and waits for the replay to end.
    void playToEnd(MCMacro* m) {
        EXPECT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
        // QTest::qWaitFor processes events while it waits, so the replay can run. The wait gives
        // up after 20000 ms.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 20000));
    }

    MacroDb db_;
    uint32_t town_ = 0;
    std::vector<uint32_t> records_;
    std::unique_ptr<QtMessagePump> pump_;
    std::unique_ptr<MCManager> manager_;
    // Answers per code that the listen callback returns.
    std::map<int, uint32_t> answers_;
    // Every code the manager sends, in order.
    std::vector<int> codes_;
};

}  // namespace managertest
