/*
 * Tests the registry store and its accessors: values of each type and awkward names round-trip
 * through the text file, keys nest and delete, refused calls change nothing, and writes survive
 * killed writers, concurrent processes and threads, damaged files and interrupted groups. Most
 * tests build a RegistryStore on a file in a temporary folder, open one or more Registry accessors
 * over it, and check the outcome through a fresh store that knows only the file. Other processes
 * are played by SpawnedChild running helper commands that talk in lines. writeAny and readAny pick
 * the typed call from a RegType, so table-driven cases can mix types; groupState and writeGroup
 * drive the group API.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hex_text.h"
#include "log_capture.h"
#include "platform/test_hooks.h"
#include "spawned_child.h"
#include "temp_folder.h"

namespace {

using qv::Registry;
using qv::RegistryStore;
using qv::RegResult;
using qv::RegType;
using qv::RegValue;

// The binary calls take a byte vector while RegValue keeps its bytes in a string, so the bytes are
// copied across unchanged, zero bytes included.
std::vector<unsigned char> toBytes(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Picks the typed writer from value.type; the return after the switch is reached only for a type
// value outside the three listed cases.
RegResult writeAny(Registry& reg, const std::string& name, const RegValue& value) {
    switch (value.type) {
        case RegType::string:
            return reg.writeString(name, value.bytes);
        case RegType::integer:
            return reg.writeInteger(name, value.number);
        case RegType::binary:
            return reg.writeBinary(name, toBytes(value.bytes));
    }
    return RegResult::failed;
}

// Sets out->type before reading so the result can be compared whole with an expected RegValue. A
// binary read goes through a vector and is copied into the string field, and that copy happens
// whatever the read returned.
RegResult readAny(Registry& reg, const std::string& name, RegType type, RegValue* out) {
    out->type = type;
    switch (type) {
        case RegType::string:
            return reg.readString(name, &out->bytes);
        case RegType::integer:
            return reg.readInteger(name, &out->number);
        case RegType::binary: {
            std::vector<unsigned char> bytes;
            RegResult r = reg.readBinary(name, &bytes);
            out->bytes.assign(bytes.begin(), bytes.end());
            return r;
        }
    }
    return RegResult::failed;
}

// str, bin and num build expected values for the case tables, with the field their type does not
// use left empty or zero.
RegValue str(std::string s) {
    return RegValue{RegType::string, std::move(s), 0};
}
RegValue bin(std::string s) {
    return RegValue{RegType::binary, std::move(s), 0};
}
RegValue num(int32_t n) {
    return RegValue{RegType::integer, {}, n};
}

// dir is declared before path, so it is built first and path's initializer can place the file
// inside it.
class RegistryFile : public ::testing::Test {
  protected:
    TempFolder dir;
    std::string path = dir / "registry";
};

// what labels each case in failure messages, since one loop runs them all.
struct ValueCase {
    const char* what;
    std::string key;
    std::string name;
    RegValue value;
};

TEST_F(RegistryFile, EveryKindOfNameAndValueRoundTripsThroughTheFile) {
    // The cases cover characters a line-based file must escape: spaces, quotes, percent signs,
    // backslashes, control bytes, bytes 0x80 to 0xFF, zero bytes in binary data, empty names and
    // values, and both ends of the 32-bit range.
    const std::vector<ValueCase> cases = {
        {"converted path as key", "\\Software\\Quorvane\\6.0\\Files\\C|/Users/me/My data/a:b.zt",
         "Accesses", str("RS")},
        {"spaces", "\\Key with spaces", "Name with spaces", str("  padded  ")},
        {"bytes 0x80-0xFF", "\\Caf\xE9\\\x80\xFF", "n\xE9", str("\x80\x81\xFE\xFF")},
        {"empty name and string", "\\Empty", "", str("")},
        {"quote, percent, backslash", "\\Q\"%", "\"%\"", str("100% \"quoted\" \\ back")},
        {"control bytes in a value", "\\Lines", "Text", str("a\tb\nc\r\n\x01")},
        {"binary with zero bytes", "\\Bin", "Data", bin(std::string("\0\0\x01\0\xFF", 5))},
        {"empty binary", "\\Bin", "Nothing", bin("")},
        {"smallest integer", "\\Int", "Min", num(INT32_MIN)},
        {"largest integer", "\\Int", "Max", num(INT32_MAX)},
        {"minus one", "\\Int", "Minus", num(-1)},
    };
    {
        // The writing store lives in its own scope and is destroyed before the read, so the second
        // store sees only what reached the file.
        RegistryStore store(path);
        Registry reg(store);
        for (const ValueCase& c : cases) {
            ASSERT_EQ(reg.openKey(c.key, true), RegResult::ok) << c.what;
            ASSERT_EQ(writeAny(reg, c.name, c.value), RegResult::ok) << c.what;
        }
        // The float is written apart from the table because RegValue has no field for one.
        ASSERT_EQ(reg.openKey("\\Float", true), RegResult::ok);
        ASSERT_EQ(reg.writeFloat("Pitch", -0.1), RegResult::ok);
    }
    RegistryStore again(path);  // a new reader that knows nothing but the file
    EXPECT_FALSE(again.status().damaged) << again.status().message;
    Registry reg(again);
    for (const ValueCase& c : cases) {
        ASSERT_EQ(reg.openKeyReadOnly(c.key), RegResult::ok) << c.what;
        RegValue read;
        ASSERT_EQ(readAny(reg, c.name, c.value.type, &read), RegResult::ok) << c.what;
        EXPECT_EQ(read, c.value) << c.what;
    }
    double pitch = 0;
    ASSERT_EQ(reg.openKeyReadOnly("\\Float"), RegResult::ok);
    ASSERT_EQ(reg.readFloat("Pitch", &pitch), RegResult::ok);
    // -0.1 has no exact binary form, so this exact comparison holds only if the file keeps enough
    // digits to give back the very same double.
    EXPECT_EQ(pitch, -0.1);

    // The file is text: lines of printable ASCII.
    std::string file = readBytes(path);
    // rfind with a start position of 0 matches only at the beginning, so this is a starts-with
    // test on the header line.
    EXPECT_EQ(file.rfind("quorvane-registry 1\n", 0), 0u);
    for (unsigned char c : file) {
        // Every byte must be a newline or printable ASCII from 0x20 to 0x7E, which proves the
        // control, zero and high bytes from the cases were escaped when written.
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    }
}

TEST_F(RegistryFile, KeysNestAndDeleteWithEverythingBelow) {
    RegistryStore store(path);
    Registry reg(store);
    // Creating \A\B\C also makes \A and \A\B, which the listing below depends on.
    ASSERT_EQ(reg.openKey("\\A\\B\\C", true), RegResult::ok);
    EXPECT_EQ(reg.currentKey(), "\\A\\B\\C");
    ASSERT_EQ(reg.writeInteger("X", 1), RegResult::ok);
    ASSERT_EQ(reg.openKey("\\A", false), RegResult::ok);
    ASSERT_EQ(reg.openKey("B2", true), RegResult::ok);  // relative to \A
    EXPECT_EQ(reg.currentKey(), "\\A\\B2");
    ASSERT_EQ(reg.openKey("\\A B", true), RegResult::ok);
    ASSERT_EQ(reg.openKey("\\A", false), RegResult::ok);

    std::vector<std::string> names;
    // Only direct children of the open key are listed, so C under B does not appear, and B comes
    // before B2.
    ASSERT_EQ(reg.getKeyNames(&names), RegResult::ok);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "B2"}));
    // With no key open, names are listed from the root: A and the separate top-level key "A B",
    // whose name holds a space.
    reg.closeKey();
    ASSERT_EQ(reg.getKeyNames(&names), RegResult::ok);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A B"}));

    // Deleting \A\B takes \A\B\C with it but leaves the sibling B2 and the look-alike "A B".
    ASSERT_EQ(reg.deleteKey("\\A\\B"), RegResult::ok);
    EXPECT_FALSE(reg.keyExists("\\A\\B\\C"));
    EXPECT_FALSE(reg.keyExists("\\A\\B"));
    EXPECT_TRUE(reg.keyExists("\\A\\B2"));
    EXPECT_TRUE(reg.keyExists("\\A B"));
    EXPECT_EQ(reg.deleteKey("\\A\\B"), RegResult::noKey);

    // An accessor whose key was deleted under it says so instead of writing elsewhere.
    ASSERT_EQ(reg.openKey("\\A\\B2", false), RegResult::ok);
    // A second accessor on the same store removes \A, and with it the \A\B2 that reg still has
    // open.
    Registry other(store);
    ASSERT_EQ(other.deleteKey("\\A"), RegResult::ok);
    EXPECT_EQ(reg.writeInteger("Y", 2), RegResult::noKey);
    // A new store on the file checks that the deletions left it readable.
    EXPECT_FALSE(RegistryStore(path).status().damaged);
}

TEST_F(RegistryFile, RefusedCallsReportWhyAndChangeNothing) {
    RegistryStore store(path);
    Registry reg(store);
    ASSERT_EQ(reg.openKey("\\K", true), RegResult::ok);
    ASSERT_EQ(reg.writeString("S", "text"), RegResult::ok);
    ASSERT_EQ(reg.writeBinary("Short", toBytes("abc")), RegResult::ok);
    // Snapshot of the file, compared byte for byte at the end to show that no refused call wrote
    // anything.
    const std::string before = readBytes(path);

    std::string out;
    int32_t number = 0;
    double real = 0;
    EXPECT_EQ(reg.openKey("\\Bad\x01Name", true), RegResult::badName);
    // A doubled backslash makes an empty key name between separators.
    EXPECT_EQ(reg.openKey("\\A\\\\B", true), RegResult::badName);
    // One byte over kMaxRegNameBytes is the smallest name that must be refused as too long.
    EXPECT_EQ(reg.openKey("\\" + std::string(qv::kMaxRegNameBytes + 1, 'k'), true),
              RegResult::tooLong);
    EXPECT_EQ(reg.openKey("\\Missing", false), RegResult::noKey);
    EXPECT_EQ(reg.currentKey(), "\\K");  // a refused open leaves the key open as it was
    EXPECT_EQ(reg.writeString("Line\nBreak", "x"), RegResult::badName);
    EXPECT_EQ(reg.writeString("Big", std::string(qv::kMaxRegValueBytes + 1, 'v')),
              RegResult::tooLong);
    EXPECT_EQ(reg.readInteger("S", &number), RegResult::wrongType);
    // Short is a three-byte binary value, so reading it as a float is refused by type.
    EXPECT_EQ(reg.readFloat("Short", &real), RegResult::wrongType);
    EXPECT_EQ(reg.readString("Absent", &out), RegResult::notFound);
    EXPECT_EQ(reg.deleteValue("Absent"), RegResult::notFound);
    // The root itself cannot be deleted.
    EXPECT_EQ(reg.deleteKey("\\"), RegResult::badName);
    // From here the key is open read-only, so each write and delete below must be refused.
    ASSERT_EQ(reg.openKeyReadOnly("\\K"), RegResult::ok);
    EXPECT_EQ(reg.writeString("S", "other"), RegResult::readOnly);
    EXPECT_EQ(reg.deleteValue("S"), RegResult::readOnly);
    EXPECT_EQ(reg.deleteKey("\\K"), RegResult::readOnly);

    EXPECT_EQ(readBytes(path), before);
    // Reads still work on a read-only key, and the value is the one written before the refusals.
    ASSERT_EQ(reg.readString("S", &out), RegResult::ok);
    EXPECT_EQ(out, "text");
}

TEST_F(RegistryFile, AnotherProcessReadsEachValueRightAfterItIsWritten) {
    // The child opens its own store on the file and answers each get line with a reply line.
    SpawnedChild reader({"reg-serve", path});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.sendLine("get V"));
    EXPECT_EQ(reader.readLine(), "!no such key");  // it has looked at the store before

    RegistryStore store(path);
    Registry reg(store);
    ASSERT_EQ(reg.openKey("\\Test", true), RegResult::ok);
    for (int i = 0; i < 40; ++i) {
        // Adds i % 3 bytes of 0xE9 to some values, for example i = 5 gives "value 5" followed by
        // two of them, so high bytes are also carried across processes.
        std::string value = "value " + std::to_string(i) + std::string(i % 3, '\xE9');
        ASSERT_EQ(reg.writeString("V", value), RegResult::ok);
        ASSERT_TRUE(reader.sendLine("get V"));
        // Replies come hex-encoded after "=", so non-ASCII bytes survive the line-based channel.
        EXPECT_EQ(reader.readLine(), "=" + hexText(value)) << i;
    }
    ASSERT_EQ(reg.deleteValue("V"), RegResult::ok);
    ASSERT_TRUE(reader.sendLine("get V"));
    // After the delete the child reports the value gone, not its last text.
    EXPECT_EQ(reader.readLine(), "!no such value");
}

TEST_F(RegistryFile, WriterKilledAtAnyMomentLeavesEveryCompletedWrite) {
    // A fixed seed makes the kill points the same on each run.
    std::mt19937 random(18);
    int next = 0;
    for (int round = 0; round < 12; ++round) {
        // The child writes V<next>, V<next+1> and onward under \Loop, printing each number after
        // its write, so a report for n means V0 to Vn are done.
        SpawnedChild writer({"reg-loop", path, std::to_string(next)});
        ASSERT_TRUE(writer.started());
        int reported = -1;
        // Each round reads between 1 and 25 reports before the kill, so the writer dies at varied
        // points.
        int stopAfter = std::uniform_int_distribution<int>(1, 25)(random);
        for (int i = 0; i < stopAfter; ++i) {
            std::optional<std::string> line = writer.readLine();
            ASSERT_TRUE(line.has_value()) << "round " << round;
            reported = std::stoi(*line);
        }
        writer.kill(SIGKILL);
        // SpawnedChild reports a death by signal as 128 plus the signal number.
        EXPECT_EQ(writer.wait(), 128 + SIGKILL);

        RegistryStore store(path);
        ASSERT_FALSE(store.status().damaged) << store.status().message;
        Registry reg(store);
        ASSERT_EQ(reg.openKeyReadOnly("\\Loop"), RegResult::ok);
        // Every reported write, from V0 on, must be readable with its own number after the kill.
        for (int n = 0; n <= reported; ++n) {
            int32_t value = -1;
            ASSERT_EQ(reg.readInteger("V" + std::to_string(n), &value), RegResult::ok) << n;
            EXPECT_EQ(value, n);
        }
        std::vector<std::string> names;
        ASSERT_EQ(reg.getValueNames(&names), RegResult::ok);
        // For example, reports up to 9 with 11 values found means the writer got two more in
        // before dying; the next round continues at 11.
        next = static_cast<int>(names.size());  // a write may have ended after the last report
        ASSERT_GE(next, reported + 1);
    }
    // A writer killed inside its write may leave its temporary; the next one removes it.
    int temporaries = 0;
    // Counts leftovers whose names start with "registry.tmp-"; more than one would mean earlier
    // leftovers were not cleared.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("registry.tmp-", 0) == 0) ++temporaries;
    }
    EXPECT_LE(temporaries, 1);
}

TEST_F(RegistryFile, TwoProcessesWritingAtOnceLoseNothing) {
    // Both children write 60 strings at the same time, each under its own key, to the same file.
    SpawnedChild first({"reg-many", path, "\\P1", "60"});
    SpawnedChild second({"reg-many", path, "\\P2", "60"});
    // Waiting for "done" before checking ensures each child has finished every write.
    EXPECT_EQ(first.readLine(), "done");
    EXPECT_EQ(second.readLine(), "done");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    RegistryStore store(path);
    Registry reg(store);
    for (const char* key : {"\\P1", "\\P2"}) {
        ASSERT_EQ(reg.openKeyReadOnly(key), RegResult::ok);
        for (int n = 0; n < 60; ++n) {
            std::string value;
            ASSERT_EQ(reg.readString("N" + std::to_string(n), &value), RegResult::ok) << key << n;
            // Each value must be its own key followed by its number; a rewrite of the file that
            // dropped the other process's changes would fail here.
            EXPECT_EQ(value, key + std::to_string(n));
        }
    }
}

TEST_F(RegistryFile, ThreadsWritingAtOnceLoseNothing) {
    // Two threads share one store object; two more have a store each on the same file.
    RegistryStore shared(path);
    RegistryStore own1(path), own2(path);
    // Threads 0 and 1 share one store object; threads 2 and 3 each use their own store on the same
    // file.
    RegistryStore* stores[] = {&shared, &shared, &own1, &own2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop variable changes before the threads run.
        threads.emplace_back([&, t] {
            Registry reg(*stores[t]);
            std::string key = "\\T" + std::to_string(t);
            ASSERT_EQ(reg.openKey(key, true), RegResult::ok);
            for (int n = 0; n < 30; ++n)
                ASSERT_EQ(reg.writeInteger("N" + std::to_string(n), n), RegResult::ok);
        });
    }
    for (std::thread& thread : threads) thread.join();
    RegistryStore check(path);
    Registry reg(check);
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(reg.openKeyReadOnly("\\T" + std::to_string(t)), RegResult::ok);
        std::vector<std::string> names;
        ASSERT_EQ(reg.getValueNames(&names), RegResult::ok);
        // Each thread's 30 values must all be present under its key.
        EXPECT_EQ(names.size(), 30u) << t;
    }
}

// A file holding \A (First = "one"), \B (Second = 2) and \C (Third = "three"), in that order.
std::string soundFile(const std::string& path) {
    RegistryStore store(path);
    Registry reg(store);
    EXPECT_EQ(reg.openKey("\\A", true), RegResult::ok);
    EXPECT_EQ(reg.writeString("First", "one"), RegResult::ok);
    EXPECT_EQ(reg.openKey("\\B", true), RegResult::ok);
    EXPECT_EQ(reg.writeInteger("Second", 2), RegResult::ok);
    EXPECT_EQ(reg.openKey("\\C", true), RegResult::ok);
    EXPECT_EQ(reg.writeString("Third", "three"), RegResult::ok);
    // Returns the file's bytes as a sound template that the damage cases cut or corrupt; it is
    // built at a separate path so the test file itself starts empty.
    return readBytes(path);
}

TEST_F(RegistryFile, DamagedFileIsReadAsFarAsValidAndKeptWhenNextWritten) {
    const std::string sound = soundFile(dir / "sound");
    // Byte offsets of the key lines for B and C, where the damage cases cut or insert.
    const std::size_t secondKey = sound.find("key \"B\"");
    const std::size_t thirdKey = sound.find("key \"C\"");
    ASSERT_NE(thirdKey, std::string::npos);
    // 3000 pseudo-random bytes from a fixed seed stand in for arbitrary garbage.
    std::string noise(3000, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());

    struct Damage {
        const char* what;
        std::string bytes;
        bool firstSurvives, secondSurvives;
    };
    // In "cut inside a line" the text ends five bytes into C's key line, so A and B are whole; the
    // bad escape goes just before B's key line, so A survives and reading stops before B.
    const std::vector<Damage> damages = {
        {"cut inside a line", sound.substr(0, thirdKey + 5), true, true},
        {"cut before the end line", sound.substr(0, sound.size() - 4), true, true},
        {"header only", sound.substr(0, sound.find('\n') + 1), false, false},
        {"empty", "", false, false},
        {"bad escape in the middle",
         sound.substr(0, secondKey) + "key \"%G1\"\n" + sound.substr(secondKey), true, false},
        {"random bytes", noise, false, false},
        {"foreign text", "[Settings]\nLeft=10\n", false, false},
    };
    LogCapture log;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Clears the previous case's kept copy so the check below sees only this case's copy.
        std::filesystem::remove(path + ".damaged");
        writeBytes(path, d.bytes);
        // The log is cleared so each case's message checks cover only this case's load and write.
        log.clear();

        RegistryStore store(path);
        RegistryStore::Status status = store.status();
        // Loading a damaged file sets the status and logs the same message it reports.
        EXPECT_TRUE(status.damaged);
        EXPECT_TRUE(log.saw(status.message));
        Registry reg(store);
        std::string text;
        int32_t number = 0;
        EXPECT_EQ(reg.openKeyReadOnly("\\A") == RegResult::ok &&
                      reg.readString("First", &text) == RegResult::ok && text == "one",
                  d.firstSurvives);
        EXPECT_EQ(reg.openKeyReadOnly("\\B") == RegResult::ok &&
                      reg.readInteger("Second", &number) == RegResult::ok && number == 2,
                  d.secondSurvives);
        EXPECT_EQ(readBytes(path), d.bytes);  // reading never rewrites it

        // The first write after a damaged load keeps the damaged bytes as path.damaged and logs
        // where they went.
        ASSERT_EQ(reg.openKey("\\New", true), RegResult::ok);
        ASSERT_EQ(reg.writeString("After", "x"), RegResult::ok);
        EXPECT_EQ(readBytes(path + ".damaged"), d.bytes);
        EXPECT_TRUE(log.saw("kept as " + path + ".damaged"));
        // The rewritten file loads cleanly with the new value, and A is there only if it was
        // readable from the damaged text.
        RegistryStore repaired(path);
        EXPECT_FALSE(repaired.status().damaged);
        Registry check(repaired);
        ASSERT_EQ(check.openKeyReadOnly("\\New"), RegResult::ok);
        EXPECT_EQ(check.readString("After", &text), RegResult::ok);
        EXPECT_EQ(check.openKeyReadOnly("\\A") == RegResult::ok &&
                      check.readString("First", &text) == RegResult::ok,
                  d.firstSurvives);
    }
}

// ---- Groups ----

constexpr int kGroupSize = 100;

// What \Group holds for a reader that knows nothing but the file: "" when the key, its
// "Validity" or any value is missing, "invalid" when "Validity" is not true, "mixed" when the
// values differ, else their one text.
std::string groupState(Registry& reg) {
    // Reading inside a group gives one picture, so values written between two reads cannot mix.
    if (reg.beginGroup() != RegResult::ok) return "no group";  // one picture of the store
    std::string state;
    if (reg.openKeyReadOnly("\\Group") == RegResult::ok && reg.valueExists("Validity")) {
        // A false validity marks the state invalid, which also ends the loop.
        state = qv::isValidGroup(reg) ? "" : "invalid";
        for (int n = 0; n < kGroupSize && state != "invalid"; ++n) {
            std::string text;
            // A missing value means the group is incomplete, reported as "".
            if (reg.readString("V" + std::to_string(n), &text) != RegResult::ok) {
                state = "";
                break;
            }
            // The first value sets the state; any later value that differs turns it into "mixed",
            // for example V0 = "3" and V1 = "4".
            if (n == 0) state = text;
            if (text != state) state = "mixed";
        }
    }
    // The group only served the read and is abandoned, not committed.
    reg.abandonGroup();
    return state;
}

// A fresh store shows only what is on disk, unlike a store this process has already used.
std::string groupState(const std::string& path) {
    RegistryStore store(path);
    EXPECT_FALSE(store.status().damaged) << store.status().message;
    Registry reg(store);
    return groupState(reg);
}

// At index refuseAt the name carries a newline and its write is refused. The write results are
// ignored, so the commit's result is what reports the refusal, as the badName case below expects.
RegResult writeGroup(Registry& reg, const std::string& text, int refuseAt = -1) {
    if (RegResult r = qv::beginValidGroup(reg, "\\Group"); r != RegResult::ok) return r;
    for (int n = 0; n < kGroupSize; ++n) {
        std::string name = n == refuseAt ? "bad\nname" : "V" + std::to_string(n);
        (void)reg.writeString(name, text);
    }
    return qv::commitValidGroup(reg);
}

TEST_F(RegistryFile, AGroupIsSeenOnlyByItsAccessorUntilItsCommit) {
    // Accessors on one store stand for one process; outside, on its own store, stands for another.
    RegistryStore store(path), elsewhere(path);  // elsewhere stands for another process
    Registry reg(store), other(store), outside(elsewhere);
    ASSERT_EQ(reg.openKey("\\Keep", true), RegResult::ok);
    ASSERT_EQ(reg.writeString("Gone", "x"), RegResult::ok);
    ASSERT_EQ(reg.writeString("Stays", "y"), RegResult::ok);
    const std::string before = readBytes(path);

    ASSERT_EQ(reg.beginGroup(), RegResult::ok);
    // A group cannot be started while one is open.
    EXPECT_EQ(reg.beginGroup(), RegResult::badState);
    ASSERT_EQ(reg.openKey("\\New\\Below", true), RegResult::ok);
    // 200 writes inside the group all wait for the commit.
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(reg.writeInteger("N" + std::to_string(n), n), RegResult::ok);
    ASSERT_EQ(reg.openKey("\\Keep", false), RegResult::ok);
    ASSERT_EQ(reg.deleteValue("Gone"), RegResult::ok);
    // Deleting what does not exist is reported as usual inside a group.
    EXPECT_EQ(reg.deleteValue("Never"), RegResult::notFound);  // nothing to delete: no refusal
    EXPECT_EQ(reg.deleteKey("\\Never"), RegResult::noKey);
    EXPECT_FALSE(reg.valueExists("Gone"));
    EXPECT_TRUE(reg.keyExists("\\New\\Below"));  // the group reads its own writes

    EXPECT_EQ(readBytes(path), before);  // nothing reached the file
    // Another accessor on the same store sees none of the group either.
    EXPECT_FALSE(other.keyExists("\\New"));
    EXPECT_FALSE(outside.keyExists("\\New"));
    // While the group is open, the other side adds a key and deletes a value the group also
    // deletes; the commit must take these in.
    ASSERT_EQ(outside.openKey("\\Other", true), RegResult::ok);  // written meanwhile elsewhere
    ASSERT_EQ(outside.writeString("Meanwhile", "z"), RegResult::ok);
    ASSERT_EQ(outside.openKey("\\Keep", false), RegResult::ok);
    ASSERT_EQ(outside.deleteValue("Gone"), RegResult::ok);  // the group deletes it too

    ASSERT_EQ(reg.commitGroup(), RegResult::ok);
    EXPECT_FALSE(reg.inGroup());
    // After the commit no group is open, so a second commit is refused.
    EXPECT_EQ(reg.commitGroup(), RegResult::badState);
    RegistryStore check(path);
    Registry read(check);
    ASSERT_EQ(read.openKeyReadOnly("\\New\\Below"), RegResult::ok);
    std::vector<std::string> names;
    ASSERT_EQ(read.getValueNames(&names), RegResult::ok);
    EXPECT_EQ(names.size(), 200u);
    int32_t number = 0;
    ASSERT_EQ(read.readInteger("N199", &number), RegResult::ok);
    EXPECT_EQ(number, 199);
    ASSERT_EQ(read.openKeyReadOnly("\\Keep"), RegResult::ok);
    EXPECT_FALSE(read.valueExists("Gone"));
    EXPECT_TRUE(read.valueExists("Stays"));
    ASSERT_EQ(read.openKeyReadOnly("\\Other"), RegResult::ok);
    EXPECT_TRUE(read.valueExists("Meanwhile"));  // taken in, not overwritten
    // Once committed, the group's writes are visible to the other accessor on the store.
    EXPECT_TRUE(other.keyExists("\\New\\Below"));
}

TEST_F(RegistryFile, AGroupThatFailsChangesNothingOnDiskOrInThisProcess) {
    RegistryStore store(path);
    Registry reg(store);
    // Starts from a committed group of "old" values that each failure must leave in place.
    ASSERT_EQ(writeGroup(reg, "old"), RegResult::ok);
    const std::string before = readBytes(path);
    LogCapture log;

    struct Failure {
        const char* what;
        std::function<RegResult(Registry&)> run;
        RegResult expected;
    };
    const std::vector<Failure> failures = {
        {"a refused write in the middle", [](Registry& r) { return writeGroup(r, "new", 50); },
         RegResult::badName},
        {"the disk fails in the middle of the file",
         [](Registry& r) {
             // The test hook makes the file replacement fail halfway, so the commit must report
             // failure.
             qv::injectReplaceFault(1, qv::ReplaceFault::failHalfway);
             return writeGroup(r, "new");
         },
         RegResult::failed},
        {"abandoned",
         [](Registry& r) {
             EXPECT_EQ(qv::beginValidGroup(r, "\\Group"), RegResult::ok);
             EXPECT_EQ(r.writeString("V0", "new"), RegResult::ok);
             // notFound is returned only as a marker matching this case's expected value.
             r.abandonGroup();
             return RegResult::notFound;
         },
         RegResult::notFound},
        {"its accessor destroyed",
         [&](Registry&) {
             // The accessor is destroyed at the end of the lambda with its group still open.
             Registry gone(store);
             EXPECT_EQ(qv::beginValidGroup(gone, "\\Group"), RegResult::ok);
             EXPECT_EQ(gone.writeString("V0", "new"), RegResult::ok);
             return RegResult::notFound;
         },
         RegResult::notFound},
        {"its key deleted before the commit",
         [&](Registry& r) {
             EXPECT_EQ(qv::beginValidGroup(r, "\\Group"), RegResult::ok);
             EXPECT_EQ(r.writeString("V0", "new"), RegResult::ok);
             // A separate store deletes \Group from the file before the commit, so the commit must
             // refuse with noKey and write nothing.
             RegistryStore elsewhere(path);
             Registry other(elsewhere);
             EXPECT_EQ(other.deleteKey("\\Group"), RegResult::ok);
             const std::string gone = readBytes(path);
             RegResult result = qv::commitValidGroup(r);
             EXPECT_EQ(readBytes(path), gone);
             // The file is put back so every case checks against the same before state.
             writeBytes(path, before);  // back as it was, for the checks below
             return result;
         },
         RegResult::noKey},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Each case gets a new accessor so a group left open by one case cannot carry into the
        // next.
        Registry fresh(store);
        EXPECT_EQ(f.run(fresh), f.expected);
        EXPECT_FALSE(fresh.inGroup());
        EXPECT_EQ(readBytes(path), before);
        // Both the view through this process's store and the file must still hold the old group.
        EXPECT_EQ(groupState(reg), "old");  // this process's view
        EXPECT_EQ(groupState(path), "old");
    }
    // The injected disk fault is logged as a failure to write.
    EXPECT_TRUE(log.saw("cannot write"));
    // No temporary file is left behind by any failed case.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);

    // The store writes again once the fault is gone.
    ASSERT_EQ(writeGroup(reg, "new"), RegResult::ok);
    EXPECT_EQ(groupState(path), "new");
}

TEST_F(RegistryFile, AGroupCutShortByACrashLeavesTheGroupBeforeIt) {
    {
        RegistryStore store(path);
        Registry reg(store);
        ASSERT_EQ(writeGroup(reg, "old"), RegResult::ok);
    }
    const std::string before = readBytes(path);
    // "hold" has the child report holding before it is killed; the other modes make it exit with
    // kFaultExitCode at a point in the write.
    for (const char* cut : {"hold", "exitHalfway", "exitBeforeRename"}) {
        SCOPED_TRACE(cut);
        SpawnedChild writer({"reg-group-cut", path, std::to_string(kGroupSize), "new", cut});
        ASSERT_TRUE(writer.started());
        if (std::string(cut) == "hold") {
            ASSERT_EQ(writer.readLine(), "holding");
            writer.kill(SIGKILL);
            EXPECT_EQ(writer.wait(), 128 + SIGKILL);
        } else {
            EXPECT_EQ(writer.wait(), qv::kFaultExitCode);
        }
        // However the child dies, the file is unchanged and still holds the old group.
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(groupState(path), "old");
    }
    // The commit mode finishes and replaces the old group with the new one.
    SpawnedChild writer({"reg-group-cut", path, std::to_string(kGroupSize), "new", "commit"});
    EXPECT_EQ(writer.readLine(), "done");
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(groupState(path), "new");
}

TEST_F(RegistryFile, AnotherProcessSeesAllOfAGroupOrNone) {
    // The child keeps committing groups whose values carry a rising generation number.
    SpawnedChild writer({"reg-groups", path, std::to_string(kGroupSize)});
    ASSERT_TRUE(writer.started());
    RegistryStore store(path);
    Registry reg(store);
    int last = -1, seen = 0;
    // The deadline stops the loop if the writer stalls before generation 30.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (last < 30) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer stopped at " << last;
        std::string state = groupState(reg);
        // An empty state is allowed only before the first group is seen; after that a group must
        // never go missing.
        if (state.empty()) {
            ASSERT_EQ(last, -1) << "a group went missing";
            continue;
        }
        // A mixed or invalid state would mean a reader saw part of a group.
        ASSERT_NE(state, "mixed");
        ASSERT_NE(state, "invalid");
        int generation = std::stoi(state);
        // Generations never go back, and each change counts as one more group seen.
        ASSERT_GE(generation, last);
        if (generation != last) ++seen;
        last = generation;
    }
    // At least two distinct generations must be seen while the writer runs.
    EXPECT_GE(seen, 2);
}

TEST_F(RegistryFile, TheValidityOfAGroupReadsAsWritten) {
    RegistryStore store(path);
    Registry reg(store), other(store);
    ASSERT_EQ(qv::beginValidGroup(reg, "\\Settings"), RegResult::ok);
    ASSERT_EQ(reg.writeInteger("Left", 10), RegResult::ok);
    EXPECT_FALSE(qv::isValidGroup(reg));  // the group's own view: being written
    EXPECT_FALSE(other.keyExists("\\Settings"));
    ASSERT_EQ(qv::commitValidGroup(reg), RegResult::ok);
    ASSERT_EQ(other.openKeyReadOnly("\\Settings"), RegResult::ok);
    EXPECT_TRUE(qv::isValidGroup(other));
    // The group was already committed, so a second commit is refused.
    EXPECT_EQ(qv::commitValidGroup(reg), RegResult::badState);

    // What other writers (or a read that stopped half way) leave.
    struct Case {
        const char* what;
        std::function<RegResult(Registry&)> write;
        bool valid;
    };
    // Only a bool true or a nonzero integer counts as valid; a string "1" does not.
    const std::vector<Case> cases = {
        {"true", [](Registry& r) { return r.writeBool("Validity", true); }, true},
        {"any integer but 0", [](Registry& r) { return r.writeInteger("Validity", -7); }, true},
        {"false", [](Registry& r) { return r.writeBool("Validity", false); }, false},
        {"missing", [](Registry& r) { return r.deleteValue("Validity"); }, false},
        {"a string", [](Registry& r) { return r.writeString("Validity", "1"); }, false},
    };
    for (const Case& c : cases) {
        // Each case writes to \Settings through reg with no group open, so it goes straight to the
        // file.
        ASSERT_EQ(reg.openKey("\\Settings", false), RegResult::ok);
        ASSERT_EQ(c.write(reg), RegResult::ok) << c.what;
        // A fresh store reads only the file, as a later process would.
        RegistryStore fresh(path);
        Registry check(fresh);
        ASSERT_EQ(check.openKeyReadOnly("\\Settings"), RegResult::ok);
        EXPECT_EQ(qv::isValidGroup(check), c.valid) << c.what;
    }
}

TEST(RegistryMemory, KeepsValuesWithoutAFile) {
    // With an empty path the store keeps values only in memory, and accessors on it share them.
    RegistryStore store("");
    Registry reg(store);
    ASSERT_EQ(reg.openKey("\\Software\\Quorvane\\6.0\\Settings", true), RegResult::ok);
    ASSERT_EQ(reg.writeBool("Validity", false), RegResult::ok);
    bool validity = true;
    Registry other(store);
    ASSERT_EQ(other.openKeyReadOnly("\\Software\\Quorvane\\6.0\\Settings"), RegResult::ok);
    ASSERT_EQ(other.readBool("Validity", &validity), RegResult::ok);
    EXPECT_FALSE(validity);
}

}  // namespace
