// The macro manager in our own windows (offscreen): the current record and what it drops, the
// answers to a stop, keeping a recording, and replays that type field values, choose branches,
// call macros and run over the records of a list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "manager_fixture.h"

namespace {

using namespace managertest;

class EditWindow : public QWidget {
  public:
    EditWindow() {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        show();
        activateWindow();
        edit->setFocus();
    }
    QLineEdit* edit = nullptr;
};

class ManagerTest : public ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    // Plays a macro and waits for the replay to end; the edit's text.
    std::string play(MCMacro* m) {
        window_.edit->clear();
        playToEnd(m);
        return window_.edit->text().toStdString();
    }
    EditWindow window_;
};

}  // namespace

TEST_F(ManagerTest, TheCurrentRecordDecidesWhatIsKept) {
    MCFieldList* fields = manager_->getMCFieldList();
    ASSERT_EQ(fields->getCount(), 1);
    EXPECT_EQ(fields->getItem(0)->currentText(), "Paris");
    manager_->setCurrentRecordID(&db_.file, 7, records_[0]);  // the set alone
    EXPECT_EQ(manager_->getMCFieldList(), fields);
    manager_->setCurrentRecordID(&db_.file, 7, records_[1]);
    EXPECT_EQ(manager_->getMCFieldList()->getItem(0)->currentText(), "Oslo");

    MCMacroList* list = manager_->getMCMacrosList();
    EXPECT_EQ(list->getCount(), 0);
    MCMacro added(&db_.file);
    added.setName("Late");
    ASSERT_TRUE(added.write(false));
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 0);  // kept until the file changes
    MacroDb other;
    manager_->setCurrentRecordID(&other.file, 0, 0);
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 0);
    manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 1);
}

TEST_F(ManagerTest, FieldValuesAreTypedForEachRecordOfTheList) {
    MCMacro* m = macro(
        "Towns", {{command(kEntryField, town_, 6), text(kEntryPlainText, "\r\n")}, letters("X")},
        [](MCMacro& mm) { mm.setNext(true); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(play(m), "ParisxOsloxRomex");
    EXPECT_NE(std::find(codes_.begin(), codes_.end(), 2), codes_.end());
    EXPECT_EQ(codes_.back(), 8);
}

TEST_F(ManagerTest, BranchesAcrossChunks) {
    struct Case {
        const char* condition;
        const char* typed;
    };
    for (const Case& c :
         {Case{"Town=\"Paris\"", "ac"}, Case{"Town=\"Oslo\"", "bc"}, Case{"Town=\"Paris", "bc"}}) {
        MCMacro* m =
            macro(std::string("If ") + c.condition,
                  {{text(kEntryIf, c.condition), key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A')},
                   {command(kEntryElse), key(kMsgKeyDown, 'B'), key(kMsgKeyUp, 'B'),
                    command(kEntryEndIf), key(kMsgKeyDown, 'C'), key(kMsgKeyUp, 'C')}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(play(m), c.typed) << c.condition;
    }
    // An if that never ends stops every macro, typing nothing after it.
    MCMacro* open = macro(
        "Open if", {{text(kEntryIf, "Town=\"Oslo\""), key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A')}});
    EXPECT_EQ(play(open), "");
}

TEST_F(ManagerTest, CallsLoopsAndBreaks) {
    ASSERT_NE(macro("Inner", {letters("I")}), nullptr);
    MCMacro* outer = macro(
        "Outer", {letters("O"), {call("Inner"), text(kEntryPlainText, "\r\n")}, letters("T")});
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(play(outer), "oit");
    // A call of a macro nobody has stops the chain.
    MCMacro* lost = macro("Lost", {{call("Nobody")}, letters("Z")});
    EXPECT_EQ(play(lost), "");
    // A macro calling itself does not run away.
    MCMacro* self = macro("Self", {letters("S"), {call("Self")}, letters("Z")});
    EXPECT_EQ(play(self), "s");
    // A loop broken by a condition on its second round.
    MCMacro* loop = macro("Loop", {{command(kEntryLoop), key(kMsgKeyDown, 'L'), key(kMsgKeyUp, 'L'),
                                    command(kEntryBreakLoop), command(kEntryEndLoop),
                                    key(kMsgKeyDown, 'E'), key(kMsgKeyUp, 'E')}});
    EXPECT_EQ(play(loop), "le");
}

TEST_F(ManagerTest, StopAnswers) {
    // A macro that waits long enough to be asked.
    const Chunk waiting = {command(kEntryDelay, 60000, 6)};
    struct Case {
        bool repeat;
        uint32_t answer;
        bool playing, cycling;
    };
    const Case cases[] = {
        {false, 1, true, false},  {false, 4, false, false}, {false, 0, false, false},
        {false, 2, false, false}, {true, 1, true, true},    {true, 16, false, false},
        {true, 32, false, false}, {true, 0, true, true},
    };
    for (const Case& c : cases) {
        MCMacro* m = macro("Wait", {waiting}, [&](MCMacro& mm) { mm.setRepeat(c.repeat); });
        ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
        answers_ = {{5, c.answer}, {6, c.answer}};
        codes_.clear();
        manager_->stop(false, 0);
        EXPECT_EQ(codes_.front(), c.repeat ? 6 : 5) << c.answer;
        EXPECT_EQ(manager_->isPlaying(), c.playing) << c.repeat << " " << c.answer;
        EXPECT_EQ(manager_->isCycling(), c.cycling) << c.repeat << " " << c.answer;
        EXPECT_EQ(isPlay(), c.playing) << c.repeat << " " << c.answer;
        manager_->stopPlay(true);
        EXPECT_FALSE(manager_->isPlaying());
        EXPECT_FALSE(db_.file.isBusy());
    }
    // Ending the current replay of a called macro goes back to its caller.
    ASSERT_NE(macro("Wait", {waiting}), nullptr);
    MCMacro* caller = macro("Caller", {{call("Wait")}, letters("K")});
    window_.edit->clear();
    answers_ = {{5, 0}};
    ASSERT_TRUE(manager_->goPlay(caller, 0, kTrigMenu));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->playingMacro() != caller; }, 5000));
    manager_->stop(false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager_->isPlaying(); }, 5000));
    EXPECT_EQ(window_.edit->text(), "k");
}

TEST_F(ManagerTest, AKeptRecordingIsStoredWithItsBitmapName) {
    for (const char* name : {"Greet", ""}) {
        MCMacro* m = manager_->startRecording(0);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(db_.file.isBusy());  // closing waits for the recording
        for (uint16_t message : {kMsgKeyDown, kMsgKeyUp}) {
            MCErec k;
            k.key = MCSsmg{message, 'H', 35, 1};
            manager_->hookCallback(kCbKeyRecorded, 0, 0, k);
        }
        ASSERT_EQ(manager_->stopRecording(), m);
        m->setName(name);
        ASSERT_EQ(manager_->endDialogRecording(true), m);
        EXPECT_FALSE(manager_->isRecording());
        EXPECT_FALSE(db_.file.isBusy());
        EXPECT_EQ(m->getBitmapFile(), *name ? std::string(name) + ".BMP" : std::string());
    }
    MCMacroList stored(&db_.file);
    ASSERT_EQ(stored.getCount(), 1);
    EXPECT_EQ(stored.getItem(0)->getBitmapFile(), "Greet.BMP");
    EXPECT_EQ(stored.getItem(0)->readChunks().size(), 1u);
    // A recording dropped leaves no record.
    ASSERT_NE(manager_->startRecording(0), nullptr);
    MCErec k;
    k.key = MCSsmg{kMsgKeyDown, 'Q', 16, 1};
    manager_->hookCallback(kCbKeyRecorded, 0, 0, k);
    manager_->stopRecording();
    EXPECT_EQ(manager_->endDialogRecording(false), nullptr);
    EXPECT_EQ(MCMacroList(&db_.file).getCount(), 1);
}

// Stopped, a recording's properties show before it is kept: its hot key is captured then, and
// what was recorded stays as it was.
TEST_F(ManagerTest, TheHotKeyOfARecordingJustStoppedIsCaptured) {
    std::vector<std::string> captured;
    manager_->OnCapturedKey = [&](const MCCapturedKey& key) { captured.push_back(key.text); };
    auto key = [&](uint16_t message, uint8_t vk) {
        MCErec k;
        k.key = MCSsmg{message, vk, 34, 1};
        manager_->hookCallback(kCbKeyRecorded, 0, 0, k);
    };
    MCMacro* m = manager_->startRecording(0);
    ASSERT_NE(m, nullptr);
    manager_->getKey();  // not while recording
    key(kMsgKeyDown, 'H');
    key(kMsgKeyUp, 'H');
    ASSERT_EQ(manager_->stopRecording(), m);
    const auto recorded = m->readChunks();
    codes_.clear();
    manager_->getKey();
    EXPECT_EQ(codes_, std::vector<int>{9});
    key(kMsgKeyDown, 'G');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !captured.empty(); }, 5000));
    EXPECT_EQ(captured, std::vector<std::string>{"'G'"});
    m->setName("Greet");
    ASSERT_EQ(manager_->endDialogRecording(true), m);
    MCMacroList stored(&db_.file);
    ASSERT_EQ(stored.getCount(), 1);
    EXPECT_EQ(stored.getItem(0)->readChunks(), recorded);
}

TEST_F(ManagerTest, TheListLivesUntilItsReplayEnds) {
    MCMacro* m = macro("Wait", {{command(kEntryDelay, 200, 6)}, letters("W")});
    ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
    MacroDb other;
    manager_->setCurrentRecordID(&other.file, 0, 0);  // drops the list
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    EXPECT_EQ(window_.edit->text(), "w");
    EXPECT_FALSE(db_.file.isBusy());
}

TEST(MacroLaunch, ParametersSplitAtBlanksOutsideQuotes) {
    struct Case {
        const char* params;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"", {}},
        {"  -a  b ", {"-a", "b"}},
        {"-a \"b c\" d", {"-a", "b c", "d"}},
        {"\"\" x", {"", "x"}},
        {"pre\"fix suf\"fix $(rm) ;", {"prefix suffix", "$(rm)", ";"}},
        {"\"open quote", {"open quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitParams(c.params), c.argv) << c.params;
}
