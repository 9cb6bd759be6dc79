// The macro manager in our own windows (offscreen): the current record and what it drops, the
// answers to a stop, keeping a recording, and replays that type field values, choose branches,
// call macros and run over the records of a list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <random>

#include "macros/hook/key_filter.h"
#include "manager_fixture.h"

namespace {

using namespace managertest;

// A line edit that is shown, activated and given focus as soon as it is built, so keys sent during
// a replay land in it and its text can be read back afterwards.
class EditWindow : public QWidget {
  public:
    // Showing and activating in the constructor is only half of it: ManagerTest::SetUp still waits
    // for activation, because keys sent before the window is active go elsewhere.
    EditWindow() {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        show();
        activateWindow();
        edit->setFocus();
    }
    // Owned by the widget through its Qt parent; the pointer is kept only to clear and read the
    // text.
    QLineEdit* edit = nullptr;
};

// Each test gets a fresh EditWindow, built after the fixture's own members; SetUp refuses to run a
// test until that window is active.
class ManagerTest : public ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        // Without an active window every expected typed text would come out empty, so the whole
        // test stops here instead of failing case by case.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    // Plays a macro and waits for the replay to end; the edit's text.
    std::string play(MCMacro* m) {
        // The window outlives each replay, so clearing first makes the returned text that of this
        // replay alone.
        window_.edit->clear();
        playToEnd(m);
        return window_.edit->text().toStdString();
    }
    EditWindow window_;
};

}  // namespace

// The field list follows the current record and the macro list is cached per file: setting the
// same record keeps the very same list object, while moving to the next record rereads its values,
// e.g. Paris becomes Oslo.
TEST_F(ManagerTest, TheCurrentRecordDecidesWhatIsKept) {
    MCFieldList* fields = manager_->getMCFieldList();
    ASSERT_EQ(fields->getCount(), 1);
    EXPECT_EQ(fields->getItem(0)->currentText(), "Paris");
    manager_->setCurrentRecordID(&db_.file, 7, records_[0]);  // the set alone
    // This compares pointers: the list object itself is kept, not just equal contents.
    EXPECT_EQ(manager_->getMCFieldList(), fields);
    manager_->setCurrentRecordID(&db_.file, 7, records_[1]);
    EXPECT_EQ(manager_->getMCFieldList()->getItem(0)->currentText(), "Oslo");

    MCMacroList* list = manager_->getMCMacrosList();
    EXPECT_EQ(list->getCount(), 0);
    // Written straight to the file, bypassing the manager, so the manager's cached macro list
    // cannot know of it yet.
    MCMacro added(&db_.file);
    added.setName("Late");
    ASSERT_TRUE(added.write(false));
    // Only a change of file rereads the list: switching to another MacroDb's file and then back is
    // what brings the count to one.
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 0);  // kept until the file changes
    MacroDb other;
    manager_->setCurrentRecordID(&other.file, 0, 0);
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 0);
    manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    EXPECT_EQ(manager_->getMCMacrosList()->getCount(), 1);
}

// With setNext(true) the macro runs once for each of the three records. Each round types the Town
// value, then x from letters("X"), which presses no Shift. The "\r\n" entry adds nothing to a line
// edit, so the text is ParisxOsloxRomex.
TEST_F(ManagerTest, FieldValuesAreTypedForEachRecordOfTheList) {
    MCMacro* m = macro(
        "Towns", {{command(kEntryField, town_, 6), text(kEntryPlainText, "\r\n")}, letters("X")},
        [](MCMacro& mm) { mm.setNext(true); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(play(m), "ParisxOsloxRomex");
    // A 2 must appear somewhere among the reported codes and the last one must be 8; the order of
    // the others is not pinned.
    EXPECT_NE(std::find(codes_.begin(), codes_.end(), 2), codes_.end());
    EXPECT_EQ(codes_.back(), 8);
}

// The If and its Else/EndIf sit in different chunks, so the chosen branch must carry from one
// chunk into the next.
TEST_F(ManagerTest, BranchesAcrossChunks) {
    struct Case {
        const char* condition;
        const char* typed;
    };
    // The current record is Paris. A true condition types a and skips to EndIf: "ac". A false one
    // skips A and types b, then c: "bc". The third condition lacks its closing quote and takes the
    // false branch.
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
    // The failed call ends the whole replay, so the Z after it is never typed.
    EXPECT_EQ(play(lost), "");
    // A macro calling itself does not run away.
    MCMacro* self = macro("Self", {letters("S"), {call("Self")}, letters("Z")});
    // Only the first S comes out: the call to itself neither types S again nor lets the Z after it
    // run.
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
    // Each case gives the repeat flag, the answer, and the playing and cycling state expected
    // after stop(). A one-shot macro keeps playing only for answer 1. A repeating one keeps
    // playing and cycling for 1, 0 and 4, and stops for 16 and 32.
    const Case cases[] = {
        {false, 1, true, false},   {false, 4, false, false}, {false, 0, false, false},
        {false, 2, false, false},  {true, 1, true, true},    {true, 16, false, false},
        {true, 32, false, false},  {true, 0, true, true},    {false, 16, false, false},
        {false, 32, false, false}, {true, 4, true, true},
    };
    for (const Case& c : cases) {
        MCMacro* m = macro("Wait", {waiting}, [&](MCMacro& mm) { mm.setRepeat(c.repeat); });
        ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
        // Both 5 and 6 get the same answer, so whichever one stop() raises is answered. codes_ is
        // cleared right after, so front() is the first code stop() raises.
        answers_ = {{5, c.answer}, {6, c.answer}};
        codes_.clear();
        manager_->stop(false, 0);
        // Only the repeat flag chooses the first code: 6 for a repeating macro, 5 for a one-shot.
        EXPECT_EQ(codes_.front(), c.repeat ? 6 : 5) << c.answer;
        EXPECT_EQ(manager_->isPlaying(), c.playing) << c.repeat << " " << c.answer;
        EXPECT_EQ(manager_->isCycling(), c.cycling) << c.repeat << " " << c.answer;
        // The fixture's isPlay() must agree with the manager's own isPlaying().
        EXPECT_EQ(isPlay(), c.playing) << c.repeat << " " << c.answer;
        // Ends any replay that is still running, so the next case starts with the file released,
        // as the next line checks.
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
    // Stop only once the manager plays a macro other than the caller, i.e. once the call into Wait
    // has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->playingMacro() != caller; }, 5000));
    manager_->stop(false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager_->isPlaying(); }, 5000));
    // Answering 0 ends only the called Wait. The caller goes on to its second chunk and types k.
    EXPECT_EQ(window_.edit->text(), "k");
}

// Two kept recordings: the one named Greet gets the bitmap name Greet.BMP. The unnamed one gets no
// bitmap name and, as the count of one below shows, leaves no record.
TEST_F(ManagerTest, AKeptRecordingIsStoredWithItsBitmapName) {
    for (const char* name : {"Greet", ""}) {
        MCMacro* m = manager_->startRecording(0);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(db_.file.isBusy());  // closing waits for the recording
        // A key-down then a key-up of H is fed to hookCallback, as a recorded key would arrive.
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
    // Both key messages are stored in a single chunk.
    EXPECT_EQ(stored.getItem(0)->readChunks().size(), 1u);
    // A recording dropped leaves no record.
    ASSERT_NE(manager_->startRecording(0), nullptr);
    MCErec k;
    k.key = MCSsmg{kMsgKeyDown, 'Q', 16, 1};
    manager_->hookCallback(kCbKeyRecorded, 0, 0, k);
    manager_->stopRecording();
    // Dropping with endDialogRecording(false) returns nullptr and adds nothing to the file.
    EXPECT_EQ(manager_->endDialogRecording(false), nullptr);
    EXPECT_EQ(MCMacroList(&db_.file).getCount(), 1);
}

// Stopped, a recording's properties show before it is kept: its hot key is captured then, and
// what was recorded stays as it was.
TEST_F(ManagerTest, TheHotKeyOfARecordingJustStoppedIsCaptured) {
    std::vector<std::string> captured;
    // Collects the text of each key the capture reports.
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
    // The chunks are read before the capture, so the stored macro can be compared with them: the G
    // pressed for the capture must not be added to the recording.
    const auto recorded = m->readChunks();
    codes_.clear();
    manager_->getKey();
    // Once recording has stopped, getKey() starts a capture and raises exactly one code, 9.
    EXPECT_EQ(codes_, std::vector<int>{9});
    // A single key-down of G ends the capture, which reports it as the text 'G'.
    key(kMsgKeyDown, 'G');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !captured.empty(); }, 5000));
    EXPECT_EQ(captured, std::vector<std::string>{"'G'"});
    m->setName("Greet");
    ASSERT_EQ(manager_->endDialogRecording(true), m);
    MCMacroList stored(&db_.file);
    ASSERT_EQ(stored.getCount(), 1);
    EXPECT_EQ(stored.getItem(0)->readChunks(), recorded);
}

// Switching to another file mid-replay drops the list, but the replay still runs to its end: w is
// typed after the 200 delay, and only then is the file released.
TEST_F(ManagerTest, TheListLivesUntilItsReplayEnds) {
    MCMacro* m = macro("Wait", {{command(kEntryDelay, 200, 6)}, letters("W")});
    ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
    MacroDb other;
    manager_->setCurrentRecordID(&other.file, 0, 0);  // drops the list
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    EXPECT_EQ(window_.edit->text(), "w");
    EXPECT_FALSE(db_.file.isBusy());
}

TEST_F(ManagerTest, AMacroPlayedWhileRecordingIsRecordedAsItsCallAlone) {
    // The key filter, installed on the application, records the keys that QTest sends to our
    // window. It stays installed until the recording has been kept.
    ZtmcKeyFilter filter;
    qApp->installEventFilter(&filter);
    MCMacro* inner = macro("Inner", {letters("IN")});
    ASSERT_NE(inner, nullptr);
    MCMacro* recording = manager_->startRecording(0);
    ASSERT_NE(recording, nullptr);
    QTest::keyClick(window_.edit, Qt::Key_Return);
    EXPECT_EQ(play(inner), "in");
    QTest::keyClick(window_.edit, Qt::Key_Z);
    ASSERT_EQ(manager_->stopRecording(), recording);
    recording->setName("Outer");
    ASSERT_EQ(manager_->endDialogRecording(true), recording);

    // Enter is followed by a line break of the layout; the played keys are not there.
    std::vector<uint16_t> codes;
    for (const auto& chunk : recording->readChunks()) {
        // Each chunk is walked one entry at a time. entrySize gives the length of the entry at
        // `at` from the bytes left, and the ASSERT stops a zero length, which would never advance.
        for (size_t at = 0; at < chunk.size();) {
            const size_t size = CBufferMacro::entrySize(chunk.data() + at, chunk.size() - at);
            ASSERT_GT(size, 0u);
            // The first word of each entry is its code.
            codes.push_back(readWord(chunk.data() + at));
            if (codes.back() == kEntryMacro) {
                // A call entry holds the name of the macro it calls, read back here.
                EXPECT_EQ(SMACRO::fromBytes(chunk.data() + at).name(), "Inner");
            }
            at += size;
        }
    }
    // First chunk: the Return's down and up, a plain-text line break, the call, another plain
    // text, then End. Second chunk: Z down and up, then End.
    const std::vector<uint16_t> expected = {kMsgKeyDown, kMsgKeyUp,       kEntryPlainText,
                                            kEntryMacro, kEntryPlainText, kEntryEnd,
                                            kMsgKeyDown, kMsgKeyUp,       kEntryEnd};
    EXPECT_EQ(codes, expected);
    // The kept recording has exactly one macro reference, with the menu trigger.
    ASSERT_EQ(recording->macros.size(), 1u);
    EXPECT_EQ(recording->macros[0].trigger(), kTrigMenu);
    // The replay gives "inz": Return adds nothing to a line edit, the call types in, and then z
    // follows.
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(play(recording), "inz");  // the line break types nothing
}

// Each macro types a in its first chunk, then meets the entry under test, with B in a second
// chunk. Quit, a called Quitter, and a window title that matches nothing end the replay after a. A
// balloon and a short delay let it go on to b.
TEST_F(ManagerTest, EntriesTheManagerAnswersWithoutTheApplication) {
    std::vector<std::string> balloons;
    manager_->OnBalloon = [&](const std::string& text) { balloons.push_back(text); };
    // A 35-byte entry: the code word, then the title from byte 2. The zero bytes after it end the
    // title.
    Entry application(35, 0);
    writeWord(application.data(), kEntryApplication);
    const std::string title = "No window has this title";
    std::copy(title.begin(), title.end(), application.begin() + 2);
    struct Case {
        const char* what;
        Entry entry;
        const char* typed;
        std::vector<std::string> balloons;
    };
    const Case cases[] = {
        {"quit", command(kEntryQuit), "a", {}},
        {"a called macro that quits", call("Quitter"), "a", {}},  // its caller stops too
        {"balloon", text(kEntryBalloons, "Look here"), "ab", {"Look here"}},
        {"a window not there", application, "a", {}},
        {"a short delay", command(kEntryDelay, 50, 6), "ab", {}},
    };
    ASSERT_NE(macro("Quitter", {{command(kEntryQuit)}, letters("Q")}), nullptr);
    for (const Case& c : cases) {
        balloons.clear();
        MCMacro* m =
            macro(c.what, {{key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A'), c.entry}, letters("B")});
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(play(m), c.typed) << c.what;
        EXPECT_EQ(balloons, c.balloons) << c.what;
        // Every case must release the file, including those that end early.
        EXPECT_FALSE(db_.file.isBusy()) << c.what;
    }
}

namespace {
// The hot key of the tests below: Ctrl+Shift+J, pressed.
MCErec ctrlShiftJ() {
    MCErec hot;
    // The scan code comes from the virtual key through MapVirtualKeyA, and the repeat count is 1.
    hot.key = MCSsmg{kMsgKeyDown, 'J', uint8_t(MapVirtualKeyA('J', 0)), 1};
    hot.ctrl = 1;
    hot.shift = 1;
    return hot;
}
}  // namespace

// Ctrl+Shift+J types h only when the manager is doing nothing else. A recording, a capture or
// another replay each keep the hot key from playing.
TEST_F(ManagerTest, HotKeysPlayInOurWindowsUnlessTheManagerIsBusy) {
    const MCErec hot = ctrlShiftJ();
    ASSERT_NE(macro("Hot", {letters("H")}, [&](MCMacro& mm) { mm.setHotKeyCode(hot); }), nullptr);
    MCMacro* waiting = macro("Wait", {{command(kEntryDelay, 300, 6)}, letters("W")});
    ASSERT_NE(waiting, nullptr);
    enum class Busy { No, Recording, Capturing, Playing };
    // Capturing last: nothing here types the key that would end it.
    for (Busy busy : {Busy::No, Busy::Recording, Busy::Playing, Busy::Capturing}) {
        SCOPED_TRACE(int(busy));
        window_.edit->clear();
        if (busy == Busy::Recording) {
            ASSERT_NE(manager_->startRecording(0), nullptr);
        }
        // getKey() starts a capture that stays open for the rest of the test.
        if (busy == Busy::Capturing) manager_->getKey();
        if (busy == Busy::Playing) {
            ASSERT_TRUE(manager_->goPlay(waiting, 0, kTrigMenu));
        }
        QTest::keyClick(window_.edit, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
        // Waits until any replay, such as the 300 delay in the Playing case, has ended, then 50 ms
        // more for queued keys before the text is read.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
        QTest::qWait(50);
        const QString typed = window_.edit->text();
        EXPECT_EQ(typed.contains('h'), busy == Busy::No) << typed.toStdString();
        if (busy == Busy::Recording) {
            // The recording is stopped and dropped, so the cases after it start idle and no record
            // is left.
            manager_->stopRecording();
            manager_->endDialogRecording(false);
        }
    }
}

// The press that defines a hot key reaches the manager twice under X11 (the raw event ends the
// capture, Qt's event asks for the hot key): it defines the key and plays nothing; the next
// press plays.
TEST_F(ManagerTest, ThePressThatEndsACaptureDoesNotPlayTheKeyItDefines) {
    const MCErec hot = ctrlShiftJ();
    ASSERT_NE(macro("Hot", {letters("H")}, [&](MCMacro& mm) { mm.setHotKeyCode(hot); }), nullptr);
    // Order matters here. getKey() opens the capture, and the hookCallback press closes it. The
    // first hotKey() call for that same press returns false and plays nothing. The second returns
    // true and plays.
    manager_->getKey();
    manager_->hookCallback(kCbKeyRecorded, 0, 0, hot);
    ASSERT_FALSE(manager_->isCapturing());
    EXPECT_FALSE(manager_->hotKey(hot, false, 0));
    EXPECT_FALSE(manager_->isPlaying());
    EXPECT_TRUE(manager_->hotKey(hot, false, 0));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
}

TEST_F(ManagerTest, FreeingTheManagerMidReplayStopsItAndLetsTheDatabaseGo) {
    MCMacro* m = macro("Wait", {{command(kEntryDelay, 200, 6)}, letters("W")});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
    EXPECT_TRUE(db_.file.isBusy());  // closing waits for the replay
    // Destroying the manager during the 200 delay must end the replay at once and release the
    // file.
    manager_.reset();
    EXPECT_FALSE(isPlay());
    EXPECT_FALSE(db_.file.isBusy());
    // 400 ms is past the delay, so any W typed after it would show; the text must stay empty.
    QTest::qWait(400);
    EXPECT_EQ(window_.edit->text(), "");
}

// Thirty records, 5001 to 5030, are written with random contents from a fixed seed, so every run
// sees the same bytes. Each is replayed, and the stored macros must come out unchanged.
TEST_F(ManagerTest, RandomRowsReplayWithoutHarmAndWriteNothing) {
    std::mt19937 random(66);
    // Returns between 0 and `most` random bytes.
    auto some = [&](size_t most) {
        std::vector<uint8_t> out(random() % (most + 1));
        for (uint8_t& b : out) b = uint8_t(random());
        return out;
    };
    // Whole entries of every kind with random contents; now and then a chunk cut short.
    auto chunk = [&] {
        std::vector<uint8_t> out;
        for (int n = int(random() % 12); n > 0; --n) {
            std::vector<uint8_t> e(64);
            for (uint8_t& b : e) b = uint8_t(random());
            // Two entries in three get a code from 1826 to 1846, the rest a key message from
            // kMsgKeyDown to kMsgKeyDown + 7. The 65 bytes, 64 random plus a zero, are then cut or
            // padded to the size entrySize reports for that code.
            writeWord(e.data(), random() % 3 ? uint16_t(1826 + random() % 21)
                                             : uint16_t(kMsgKeyDown + random() % 8));
            e.push_back(0);
            e.resize(CBufferMacro::entrySize(e.data(), e.size()));
            out.insert(out.end(), e.begin(), e.end());
        }
        // kEntryEnd closes the chunk, low byte first.
        out.insert(out.end(), {uint8_t(kEntryEnd & 0xFF), uint8_t(kEntryEnd >> 8)});
        // One chunk in six is cut to a random length below its full one, which can leave it empty.
        if (random() % 6 == 0) out.resize(random() % out.size());
        return out;
    };
    // Built with no file, only to take the bytes of default properties with switch-to turned off.
    MCMacro shape(nullptr);
    shape.setIsSwitchTo(false);
    const std::vector<uint8_t> props(shape.properties().begin(), shape.properties().end());
    for (uint32_t record = 5001; record < 5031; ++record) {
        ZTAtom name(&db_.file, 0);
        ASSERT_NE(
            name.write(record, mcitem::kName, 1, ("R" + std::to_string(record)).c_str(), 0, true),
            ZTAtom::kWriteFailed);
        auto put = [&](uint32_t item, const std::vector<uint8_t>& bytes,
                       uint32_t position = ZTRec::kNoPosition) {
            ZTBinaryAtom a(&db_.file, 0);
            ASSERT_NE(
                a.writeData(record, item, position, bytes.data(), uint32_t(bytes.size()), true),
                ZTAtom::kWriteFailed);
        };
        put(mcitem::kProperties, props);
        // Chunks in their places, now and then one out of place.
        for (uint32_t sub = 1, n = 1 + random() % 3; sub <= n; ++sub)
            put(mcitem::kChunk, chunk(), random() % 8 ? sub : 1 + random() % 9);
        for (uint32_t item :
             {mcitem::kFields, mcitem::kMacros, mcitem::kWindows, mcitem::kIntervalFirst,
              mcitem::kIntervalLast, mcitem::kLinks, mcitem::kCycleKinds})
            if (random() % 2) put(item, some(100));
    }
    // Setting no file and then the file again makes the manager reread the list, so the 30 new
    // records are in it.
    manager_->setCurrentRecordID(nullptr, 0, 0);
    manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    const std::vector<std::string> before = macroStates(db_.file);
    MCMacroList* list = manager_->getMCMacrosList();
    ASSERT_EQ(list->getCount(), 30);
    for (int i = 0; i < list->getCount(); ++i) {
        SCOPED_TRACE(list->getItem(i)->getName());
        // goPlay's result is not checked: a broken macro may refuse to start, and the checks below
        // hold either way.
        manager_->goPlay(list->getItem(i), 0, kTrigMenu);
        // A long delay, or a wait for a key nobody types, is stopped.
        if (!QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 300))
            manager_->stopPlay(true);
        EXPECT_FALSE(manager_->isPlaying());
        EXPECT_FALSE(isPlay());
        EXPECT_FALSE(db_.file.isBusy());
    }
    // macroStates is taken before and after all 30 replays, so any write to a stored macro shows
    // up as a difference.
    EXPECT_EQ(macroStates(db_.file), before);
}

TEST(MacroLaunch, ParametersSplitAtBlanksOutsideQuotes) {
    struct Case {
        const char* params;
        std::vector<std::string> argv;
    };
    // Blanks outside quotes split arguments. Quotes are removed and join the text next to them, ""
    // gives an empty argument, an unclosed quote runs to the end, and shell characters are kept as
    // plain text.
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
