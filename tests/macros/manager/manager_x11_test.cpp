// The manager through a real X server (under xvfb-run): recording what xdotool types into the key
// sink and replaying it into a fresh one, field values, a program started for its macro, the
// user's Escape, the lock keys, hot keys and the window list.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "macros/hook/ztmc.h"
#include "macros/mc_winlist.h"
#include "manager_fixture.h"
#include "support/keysink/sink_process.h"
#include "ztdb/records/ztrecord.h"

namespace {

using namespace managertest;
using keysink::run;
using keysink::SinkKey;

class Sink : public keysink::Sink {
  public:
    // Starts the sink program found at QV_KEYSINK, passing it the given arguments.
    explicit Sink(const QStringList& arguments = {}) : keysink::Sink(QV_KEYSINK, arguments) {}
};

class ManagerX11Test : public ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        // Tests stop at once if the hook does not go through X11. The key state is set to 0 here
        // and again in TearDown, so lock keys set by one test never reach the next.
        ASSERT_TRUE(hookUsesX11());
        setKeyState(0);
    }
    void TearDown() override {
        ManagerFixture::TearDown();
        setKeyState(0);
    }
};

// Only the keysym names, in press order, so two sinks' presses compare without their other fields.
std::vector<std::string> keysyms(const std::vector<SinkKey>& keys) {
    std::vector<std::string> out;
    for (const SinkKey& k : keys) out.push_back(k.keysym);
    return out;
}

}  // namespace

TEST_F(ManagerX11Test, ARecordingReplaysIntoAFreshSinkWithTheLocksAsTheyWere) {
    std::vector<SinkKey> typed;
    MCMacro* m = nullptr;
    {
        // The first sink lives only in this block: it is gone before the second starts, so the
        // replay can only reach the fresh one.
        Sink first;
        ASSERT_TRUE(first.ready());
        // With Caps Lock on, startRecording turns it off, and the kept macro's lock state has bit
        // 2 clear.
        setKeyState(2);  // Caps Lock on: off while recording
        m = manager_->startRecording(first.window());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(getKeyState() & 2, 0);
        // The launch name, signature and launch file are all taken from the program that owns the
        // window passed to startRecording.
        EXPECT_EQ(m->getLaunchProgName(), "Key sink");
        EXPECT_EQ(m->getSignature(), getSign("KeySink"));
        EXPECT_EQ(m->getLaunchFile("/opt/quorvane/"), std::string(QV_KEYSINK));
        ASSERT_EQ(run(QV_XDOTOOL, {"type", "--delay", "30", "Hello, World!"}), 0);
        ASSERT_EQ(run(QV_XDOTOOL, {"key", "Return"}), 0);
        ASSERT_TRUE(first.waitForPresses(14));
        QTest::qWait(300);
        ASSERT_EQ(manager_->stopRecording(), m);
        m->setName("Greet");
        ASSERT_EQ(manager_->endDialogRecording(true), m);
        typed = first.presses();
    }
    EXPECT_EQ(m->getLockState() & 2, 0);
    Sink second;
    ASSERT_TRUE(second.ready());
    setKeyState(2);
    playToEnd(m);
    ASSERT_TRUE(second.waitForPresses(typed.size()));
    QTest::qWait(200);
    EXPECT_EQ(keysyms(second.presses()), keysyms(typed));
    // The Return key reaches the sink's text as \r.
    EXPECT_EQ(second.typed(), "Hello, World!\r");
    // Caps Lock was set again before the replay, and it is back on once the replay ends.
    EXPECT_EQ(getKeyState() & 2, 2);  // back as it was
}

TEST_F(ManagerX11Test, FieldValuesOfEachRecordAndAStartedProgram) {
    {
        Sink sink;
        ASSERT_TRUE(sink.ready());
        // setNext(true) runs the macro once for each record, typing the Town value and then a
        // blank: "Paris Oslo Rome ".
        MCMacro* m =
            macro("Towns",
                  {{command(kEntryField, town_, 6), text(kEntryPlainText, "\r\n")}, letters(" ")},
                  [](MCMacro& mm) { mm.setNext(true); });
        playToEnd(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink.typed() == "Paris Oslo Rome "; }, 5000))
            << sink.typed();
    }
    // No sink runs: one is started in its folder with its parameters, then typed into. Its lines
    // go to a file of ours.
    TempDir folder;
    const std::string out = folder.file("sink.out");
    // With no sink running, a switch-to macro that may launch its program starts the sink in
    // `folder` with the parameters "-a \"b c\"", then types GO.
    MCMacro* launch = macro("Launch", {letters("GO")}, [&](MCMacro& mm) {
        mm.setIsSwitchTo(true);
        mm.setLaunchProg(true);
        mm.setLaunchFile(QV_KEYSINK, "/opt/quorvane/");
        mm.setParam("-a \"b c\"");
        mm.setWorkDir(folder.path());
    });
    ASSERT_NE(launch, nullptr);
    // File descriptor 1 points at our file only while goPlay runs, so the started sink inherits it
    // and writes its lines there. fflush runs before the old descriptor comes back, so nothing
    // buffered is lost.
    const int saved = dup(1);
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    const bool started = manager_->goPlay(launch, 0, kTrigMenu);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    ASSERT_TRUE(started);
    keysink::SinkLines lines;
    // Each poll rereads the whole file into a fresh SinkLines, until the text typed reads go.
    auto readLines = [&] {
        lines = {};
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) lines.take(QString::fromStdString(line));
        return lines.typed() == "go";
    };
    EXPECT_TRUE(QTest::qWaitFor(readLines, 20000)) << lines.typed();
    ASSERT_TRUE(lines.started());
    // The sink writes its arguments joined by blanks.
    EXPECT_EQ(lines.readyWords().mid(3),
              (QStringList{QString::fromStdString(folder.path()), "-a", "b", "c"}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    ::kill(pid_t(lines.readyWords().value(2).toLong()), SIGTERM);

    // A launch file that does not exist makes goPlay fail, raise exactly code 3, and start no
    // replay.
    MCMacro* missing = macro("Missing", {letters("X")}, [](MCMacro& mm) {
        mm.setIsSwitchTo(true);
        mm.setLaunchProg(true);
        mm.setLaunchFile("/nonexistent/quorvane-sink", "/opt/quorvane/");
    });
    codes_.clear();
    EXPECT_FALSE(manager_->goPlay(missing, 0, kTrigMenu));
    EXPECT_EQ(codes_, (std::vector<int>{3}));
    EXPECT_FALSE(manager_->isPlaying());
}

// A macro that gives another program's window the keyboard types what follows there, a field's
// value too, though our window had the keyboard a moment before.
TEST_F(ManagerX11Test, AFieldAfterAFocusCommandIsTypedInTheWindowFocused) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    QLineEdit ours;
    // Our line edit has the keyboard at first, so the A of the first chunk goes to it as a.
    ASSERT_TRUE(keysink::showOurWindowWithTheKeys(ours, QV_XDOTOOL));
    // A 27-byte focus entry: the code word, then the window's title from byte 2, with zeros after
    // it.
    std::vector<uint8_t> focus(27, 0);
    writeWord(focus.data(), kEntryFocus);
    const std::string title = "Key sink";  // as the window list names it
    std::copy(title.begin(), title.end(), focus.begin() + 2);
    MCMacro* m = macro("Away", {letters("A"), {focus, command(kEntryField, town_, 6)}});
    playToEnd(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.typed() == "Paris"; }, 5000)) << sink.typed();
    EXPECT_EQ(ours.text(), "a");
}

TEST_F(ManagerX11Test, EscapeStopsTheReplayAndNoKeyFollows) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    // A text entry of 1500 a's is long enough that Escape arrives partway through.
    MCMacro* m = macro("Long", {{text(kEntryText, std::string(1500, 'a'))}});
    ASSERT_TRUE(manager_->goPlay(m, 0, kTrigMenu));
    ASSERT_TRUE(sink.waitForPresses(20));
    ASSERT_EQ(run(QV_XDOTOOL, {"key", "Escape"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    // The user's Escape raises code 5.
    EXPECT_NE(std::find(codes_.begin(), codes_.end(), 5), codes_.end());
    QTest::qWait(100);
    // The count is taken 100 ms after the stop, must be below 1500, and must not grow over the 400
    // ms after it.
    const size_t at = sink.presses().size();
    EXPECT_LT(at, 1500u);
    QTest::qWait(400);
    EXPECT_EQ(sink.presses().size(), at);
}

TEST_F(ManagerX11Test, AHotKeyForOtherProgramsPlaysFromTheSink) {
    // Ctrl+Shift+G is marked as a hot key for other programs, so it plays while the sink has the
    // keyboard. Ctrl+Shift+J is a hot key only in our windows, so in the sink it stays the sink's
    // own key.
    MCErec hot;
    hot.key = MCSsmg{kMsgKeyDown, 'G', uint8_t(MapVirtualKeyA('G', 0)), 1};
    hot.ctrl = 1;
    hot.shift = 1;
    MCErec local = hot;
    local.key.virtualKey = 'J';
    local.key.scanCode = uint8_t(MapVirtualKeyA('J', 0));
    macro("Everywhere", {letters("E")}, [&](MCMacro& mm) {
        mm.setHotKeyCode(hot);
        mm.setIsOtherProgHotKey(true);
    });
    macro("Ours only", {letters("O")}, [&](MCMacro& mm) { mm.setHotKeyCode(local); });
    // Reads the macro list, so both macros and their hot keys are known before any key is sent.
    manager_->getMCMacrosList();
    // With Num Lock or Caps Lock on the key is still the hot key.
    for (uint8_t locks : {0, 1, 2}) {
        SCOPED_TRACE(int(locks));
        setKeyState(locks);
        Sink sink;
        ASSERT_TRUE(sink.ready());
        ASSERT_EQ(run(QV_XDOTOOL, {"key", "ctrl+shift+j"}), 0);  // the sink's own key
        ASSERT_EQ(run(QV_XDOTOOL, {"key", "ctrl+shift+g"}), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sink.typed().find_first_of("eE") != std::string::npos; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
        QTest::qWait(300);
        const std::vector<SinkKey> presses = sink.presses();
        // The G of the hot key itself must not reach the sink, only the J before it and the
        // macro's e.
        ASSERT_EQ(presses.size(), 2u);  // the sink's own key, then the macro's alone
        EXPECT_EQ(presses[1].keysym, "e");
        setKeyState(0);
    }
}

// With _NET_CLIENT_LIST set, the list holds only the windows named there. Without it,
// fromWindowManager() fails and the fallback finds other windows too, among them one whose process
// has ended.
TEST_F(ManagerX11Test, TheWindowListFollowsTheClientListAndFallsBackWithoutOne) {
    Sink sink;
    ASSERT_TRUE(sink.ready());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    // A window whose process is gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const Window orphan = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d, orphan, "Orphan (gone)");
    XClassHint hint{const_cast<char*>("orphan"), const_cast<char*>("Orphan")};
    XSetClassHint(d, orphan, &hint);
    // Xlib takes format-32 property data as an array of long, hence pid is held in a long and the
    // listed windows in unsigned long.
    const long pid = gone;
    XChangeProperty(d, orphan, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, orphan);
    XSync(d, False);

    const unsigned long listed[] = {sink.window()};
    XChangeProperty(d, root, clientList, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(listed), 1);
    XSync(d, False);
    MCWinList list;
    EXPECT_TRUE(list.fromWindowManager());
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->title, "Key sink");
    EXPECT_EQ(list.getItem(0)->windowClass, "KeySink");
    EXPECT_EQ(list.getItem(0)->exe, std::string(QV_KEYSINK));
    // A different folder with the same file name still finds the sink, so scanExe matches on the
    // file name.
    EXPECT_EQ(list.scanExe("/elsewhere/keysink"), list.getItem(0));
    EXPECT_EQ(list.scanName("Key sink"), list.getItem(0));

    XDeleteProperty(d, root, clientList);
    XSync(d, False);
    list.reset();
    EXPECT_FALSE(list.fromWindowManager());
    const tagMCWin* orphaned = list.scanName("Orphan");
    ASSERT_NE(orphaned, nullptr);
    // The window whose process is gone is still listed, with "unknown" as its exe.
    EXPECT_EQ(orphaned->exe, "unknown");
    EXPECT_NE(list.scanName("Key sink"), nullptr);
    XDestroyWindow(d, orphan);
    XCloseDisplay(d);
}

TEST_F(ManagerX11Test, BranchesALoopACallAndALinkTypeIntoTheSink) {
    // Paris's Firm links to a record whose Name is Acme.
    const uint32_t firm = db_.file.addField("Firm");
    const uint32_t name = db_.file.addField("Name");
    ASSERT_TRUE(firm != 0 && name != 0);
    ZTAtom acme(&db_.file, 0);
    ASSERT_EQ(acme.write(0, name, 1, "Acme", 0, true), ZTAtom::kWriteCreated);
    {
        ZTRecord r(&db_.file, nullptr, db_.file.getFieldCache(), nullptr);
        r.read(records_[0]);
        const int at = r.insertValue(ZTRecord::kNoIndex, firm, 0);
        ASSERT_GE(at, 0);
        ASSERT_NE(r.setLink(uint32_t(at), acme.recordID, name, 0, nullptr), 0u);
        ASSERT_NE(r.write(nullptr), 0u);
    }
    // Setting the current record again makes the manager read the new Firm value.
    manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    Sink sink;
    ASSERT_TRUE(sink.ready());
    ASSERT_NE(macro("Inner", {letters("I")}), nullptr);
    // A value typed ends its chunk, as recording makes them.
    const Entry lineBreak = text(kEntryPlainText, "\r\n");
    // Traced: the true If types a and skips the Else, the loop types l once, Inner types i, the
    // link moves to Acme and types its Name, the return link comes back to Paris and types its
    // Town, and z ends it: "aliAcmeParisz".
    MCMacro* m =
        macro("Everything",
              {{text(kEntryIf, "Town=\"Paris\""), key(kMsgKeyDown, 'A'), key(kMsgKeyUp, 'A')},
               {command(kEntryElse), key(kMsgKeyDown, 'B'), key(kMsgKeyUp, 'B'),
                command(kEntryEndIf), command(kEntryLoop), key(kMsgKeyDown, 'L'),
                key(kMsgKeyUp, 'L'), command(kEntryBreakLoop), command(kEntryEndLoop)},
               {call("Inner"), lineBreak},
               {command(kEntryLink, firm, 6)},
               {command(kEntryField, name, 6), lineBreak},
               {command(kEntryReturnLink), lineBreak},
               {command(kEntryField, town_, 6), lineBreak},
               letters("Z")});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(manager_->goPlay(m, sink.window(), kTrigMenu));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sink.typed() == "aliAcmeParisz"; }, 10000))
        << sink.typed();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    EXPECT_FALSE(db_.file.isBusy());
}

TEST_F(ManagerX11Test, ALongFieldValueIsTypedWholeInRefills) {
    const uint32_t notes = db_.file.addField("Notes");
    ASSERT_NE(notes, 0u);
    std::string value;
    // 4000 characters, cycling through a ten-byte pattern that holds blanks, punctuation and one
    // byte above 127.
    for (int i = 0; i < 4000; ++i) value += "aB1!, ;xY\xE9"[i % 10];
    ZTAtom a(&db_.file, 0);
    ASSERT_NE(a.write(records_[0], notes, 1, value.c_str(), 0, true), ZTAtom::kWriteFailed);
    manager_->setCurrentRecordID(&db_.file, 0, records_[0]);
    Sink sink;
    ASSERT_TRUE(sink.ready());
    MCMacro* m = macro("Notes", {{command(kEntryField, notes, 6), text(kEntryPlainText, "\r\n")}});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(manager_->goPlay(m, sink.window(), kTrigMenu));
    // The sink reports UTF-8 text, so the expected value is the Latin-1 bytes converted through
    // QString.
    const std::string expected = QString::fromLatin1(value.c_str()).toStdString();
    // Waits up to 60 s for the length first, then compares the whole text once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sink.typed().size() >= expected.size(); }, 60000));
    EXPECT_TRUE(sink.typed() == expected) << sink.typed().size();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
}

TEST_F(ManagerX11Test, ASinkClosedMidReplayStopsItWithoutAsking) {
    // Another sink lies under the pointer: once the first has gone, keys would reach it.
    Sink witness;
    ASSERT_TRUE(witness.ready());
    auto sink = std::make_unique<Sink>();
    ASSERT_TRUE(sink->ready());
    ASSERT_EQ(run(QV_XDOTOOL, {"mousemove", "50", "50"}), 0);
    // A typed text first: the replay still knows its window after it.
    MCMacro* m = macro("Slow", {{text(kEntryText, "a")},
                                {command(kEntryDelay, 1000, 6)},
                                letters("B"),
                                {text(kEntryText, "c")}});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(manager_->goPlay(m, sink->window(), kTrigMenu));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->typed() == "a"; }, 5000));
    ::kill(pid_t(sink->pid()), SIGKILL);
    // Killing the sink during the 1000 delay ends the replay. The wait of 1.5 s runs past the
    // delay, and the witness must still be empty.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    QTest::qWait(1500);
    EXPECT_EQ(witness.typed(), "");
    EXPECT_FALSE(isPlay());
    EXPECT_FALSE(db_.file.isBusy());
    EXPECT_EQ(std::find(codes_.begin(), codes_.end(), 5), codes_.end());  // nobody was asked
    sink.reset();
    // The next replay goes as ever.
    MCMacro* again = macro("Again", {letters("OK")});
    // A replay right after goes to the witness as usual and types ok.
    ASSERT_TRUE(manager_->goPlay(again, witness.window(), kTrigMenu));
    EXPECT_TRUE(QTest::qWaitFor([&] { return witness.typed() == "ok"; }, 5000)) << witness.typed();
}

TEST_F(ManagerX11Test, EntriesThatFrontAnotherWindow) {
    Sink below;
    ASSERT_TRUE(below.ready());
    Sink above;  // on top, with the keyboard
    ASSERT_TRUE(above.ready());
    // The sink created last is on top and has the keyboard. The inverse-focus entry sends A to the
    // one below instead.
    MCMacro* inverse = macro("Inverse", {{command(kEntryInverseFocus)}, letters("A")});
    ASSERT_NE(inverse, nullptr);
    playToEnd(inverse);
    EXPECT_TRUE(QTest::qWaitFor([&] { return below.typed() == "a"; }, 5000)) << below.typed();
    EXPECT_EQ(above.typed(), "");

    // A window of no program we know has the keyboard; the entry fronts the sink by its title.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window plain = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XStoreName(d, plain, "Plain - window");
    XMapRaised(d, plain);
    XSync(d, False);
    // The focus request is repeated until the server reports it held, since focus cannot go to the
    // window before it is viewable.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            XSetInputFocus(d, plain, RevertToParent, CurrentTime);
            XSync(d, False);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return focus == plain;
        },
        5000));
    // The same 35-byte application entry as in the offscreen tests, here holding the sink's title.
    Entry application(35, 0);
    writeWord(application.data(), kEntryApplication);
    const std::string title = "Key sink";
    std::copy(title.begin(), title.end(), application.begin() + 2);
    // Played for the plain window: the sink keeps the keyboard for the chunks after.
    MCMacro* front = macro("Front", {{application}, letters("B")});
    ASSERT_NE(front, nullptr);
    ASSERT_TRUE(manager_->goPlay(front, plain, kTrigMenu));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_->isPlaying(); }, 5000));
    const auto typedBoth = [&] { return below.typed() + "|" + above.typed(); };
    // The b may land in either sink, so both texts are joined and searched.
    EXPECT_TRUE(QTest::qWaitFor([&] { return typedBoth().find('b') != std::string::npos; }, 5000))
        << typedBoth();
    XDestroyWindow(d, plain);
    XCloseDisplay(d);
}

// A macro that switches to a program is offered while the program runs and not once it has
// ended: each offer lists the windows as they are then.
TEST_F(ManagerX11Test, ASwitchToMacroIsOfferedWhileItsProgramRuns) {
    MCMacro* m = macro("Switch", {letters("A")}, [](MCMacro& mm) {
        mm.setIsSwitchTo(true);
        mm.setLaunchFile(QV_KEYSINK, "/opt/quorvane/");
    });
    ASSERT_NE(m, nullptr);
    // An offer is judged by okTransfert on a fresh offerContext each time. It is nonzero while a
    // sink runs and drops to zero within 5 s of the sink going away.
    auto offered = [&] {
        MCOfferContext context = manager_->offerContext();
        return okTransfert(*m, context) != 0;
    };
    EXPECT_FALSE(offered());
    {
        Sink sink;
        ASSERT_TRUE(sink.ready());
        EXPECT_TRUE(offered());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offered(); }, 5000));
}
