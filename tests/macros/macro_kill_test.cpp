// A process killed at any write of a macro change leaves the old macro or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>

#include "macro_db.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "macros/mc_text.h"
#include "xbase/child_process.h"

using namespace qv;

namespace {

void addKeys(MCMacro& macro, CGMem& block, const std::string& keys) {
    CBufferMacro buffer(block);
    buffer.init();
    for (char c : keys) {
        (void)buffer.set(MCSsmg{kMsgKeyDown, uint8_t(c), 30, 1});
        (void)buffer.set(MCSsmg{kMsgKeyUp, uint8_t(c), 30, 1});
    }
    macro.saveBloc(buffer);
}

// A recorded macro with three chunks and every list, as recording ends.
void fillMacro(MCMacro& m, CGMem& block, const std::string& name) {
    m.setName(name);
    m.setComment("comment of " + name);
    m.setLaunchProgName("Key sink");
    m.fields = {1001, 1002, 1003};
    m.links = {1004};
    m.windows = {1};
    m.intervalFirst = {1};
    m.intervalLast = {2};
    m.cycleKinds = {1};
    m.macros = {SMACRO::make("Other", 0, 0, MCErec{}, kTrigCall)};
    addKeys(m, block, "ABCDEFGHIJ");
    addKeys(m, block, std::string(200, 'K'));
    addKeys(m, block, "Z");
}

using Step = std::function<bool(ZTFile&)>;

// Makes a database with setup, then runs the change in a child ending at each write in turn
// (whole, then half written) until it runs to its end; after each kill the database holds
// exactly the macros before the change or after it.
void expectOldOrNew(const Step& setup, const Step& change) {
    std::vector<std::string> before, after;
    {
        MacroDb db;
        ASSERT_TRUE(setup(db.file));
        before = macroStates(db.file);
        ASSERT_TRUE(change(db.file));
        after = macroStates(db.file);
    }
    ASSERT_NE(before, after);
    for (bool half : {false, true}) {
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 5000);
            MacroDb db;
            ASSERT_TRUE(setup(db.file));
            db.file.close();
            const int code = runChildEndingAtWrite(n, half, [&] {
                ZTFile mine(db.base.c_str());
                if (mine.open(3, false) != 3) return 3;
                return change(mine) ? 0 : 4;
            });
            ZTFile reader(db.base.c_str());
            ASSERT_EQ(reader.open(3, false), 3u);
            const std::vector<std::string> now = macroStates(reader);
            if (code == 0) {
                EXPECT_EQ(now, after);
                break;
            }
            ASSERT_EQ(code, 86) << "write " << n;
            EXPECT_TRUE(now == before || now == after)
                << "killed at write " << n << (half ? " (half)" : "");
        }
    }
}

bool nothing(ZTFile&) {
    return true;
}

bool oneMacro(ZTFile& file) {
    CGMem block;
    if (!block.alloc(3000)) return false;
    MCMacro m(&file);
    fillMacro(m, block, "Greet");
    return m.commitRecording();
}

}  // namespace

TEST(MacroKills, EndingARecording) {
    expectOldOrNew(nothing, oneMacro);
}

TEST(MacroKills, WritingANewMacro) {
    expectOldOrNew(nothing, [](ZTFile& file) {
        MCMacro m(&file);
        m.setName("Props");
        m.setComment("only properties");
        m.setCondition("Town=\"Paris\"");
        return m.write(false);
    });
}

TEST(MacroKills, RewritingProperties) {
    expectOldOrNew(oneMacro, [](ZTFile& file) {
        MCMacroList list(&file);
        MCMacro* m = list.getItem(0);
        m->setName("Renamed");
        m->setComment("");
        m->setBitmapFile("Renamed.BMP");
        m->setFieldRatio(60);
        return m->write(false);
    });
}

TEST(MacroKills, RemovingAMacro) {
    expectOldOrNew(oneMacro, [](ZTFile& file) {
        MCMacroList list(&file);
        return list.getItem(0)->deleteFile();
    });
}

TEST(MacroKills, RewritingTheSequence) {
    expectOldOrNew(oneMacro, [](ZTFile& file) {
        MCMacroList list(&file);
        MCMacro* m = list.getItem(0);
        auto chunks = m->readChunks();
        std::reverse(chunks.begin(), chunks.end());
        chunks.pop_back();
        m->fields = {1009};
        m->macros.clear();
        return m->rewriteSequence(chunks);
    });
}

TEST(MacroKills, StoringAText) {
    // The typed keys of the first chunk stay as text, the rest goes, the lists change.
    expectOldOrNew(oneMacro, [](ZTFile& file) {
        MCMacroList list(&file);
        MCMacro* m = list.getItem(0);
        std::string text;
        m->readText(&text);
        const size_t typedK = text.find("kk");
        if (typedK == std::string::npos) return false;
        return m->writeText(text.substr(0, typedK) + "\"<Macro:Greet>") == -1;
    });
}

TEST(MacroKills, AKillWhileRecordingLeavesTheListAsItWas) {
    MacroDb db;
    ASSERT_TRUE(oneMacro(db.file));
    const std::vector<std::string> before = macroStates(db.file);
    db.file.close();
    const pid_t pid = fork();
    if (pid == 0) {
        ZTFile mine(db.base.c_str());
        if (mine.open(3, false) != 3) _exit(3);
        CGMem block;
        if (!block.alloc(3000)) _exit(3);
        MCMacro m(&mine);
        fillMacro(m, block, "Unfinished");
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(db.file.open(3, false), 3u);
    EXPECT_EQ(macroStates(db.file), before);
}
