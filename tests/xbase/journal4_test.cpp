// The commit journal over one plain file: the writes of a span, however they overlap, read
// back, reach the file and replay from the journal as the last of them left each byte; the
// in-place writes keep their order where a reader without the lock relies on it (a write
// made after another is never seen before it); a killed writer leaves the file whole.
#include "xbase/file/journal4.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "error_capture.h"
#include "temp_dir.h"
#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/file/file4.h"
#include "xbase/table/env4release.h"

namespace {

constexpr int32_t kFileBytes = 4096;

struct Write {
    int32_t pos;
    std::string bytes;
};

// The file as the writes leave it.
std::string applied(std::string image, const std::vector<Write>& writes) {
    for (const Write& w : writes) {
        if (image.size() < size_t(w.pos) + w.bytes.size())
            image.resize(size_t(w.pos) + w.bytes.size(), '\0');
        image.replace(size_t(w.pos), w.bytes.size(), w.bytes);
    }
    return image;
}

// The serial checksum that journals of earlier builds carry on every header, mark and record.
uint64_t serialChecksum(const char* p, size_t n) {
    uint64_t h = 0x6a09e667f3bcc909ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ uint8_t(p[i])) * 0x100000001b3ull;
    return h ^ (h >> 32);
}

void putLE(std::string* s, size_t at, uint64_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) (*s)[at + size_t(b)] = char(v >> (8 * b));
}

class Journal4 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env4init(&env, env4version), 0);
        for (int32_t i = 0; i < kFileBytes; ++i) initial.push_back(char('A' + i % 23));
        writeWhole(dataPath, initial);
    }
    void TearDown() override {
        close();
        journal4setBootIdForTest(nullptr);
        env.errorCode = 0;
        EXPECT_EQ(env4release(&env), 0);
    }
    // Opens the file and its journal and takes the journal's state as the lock holder does.
    void open() {
        const char* names[journal4slots] = {dataPath.c_str(), nullptr, nullptr, nullptr};
        ASSERT_EQ(journal4open(&journal, &env, journalPath.c_str(), sequencePath.c_str(), names),
                  0);
        journal4stampFiles(&journal, stampAt);
        ASSERT_EQ(file4open(&data, &env, dataPath.c_str(), 1), 0);
        data.kind = file4kindData;
        journal4attach(&journal, 0, &data);
        ASSERT_GE(journal4recover(&journal), 0);
        opened = true;
    }
    void close() {
        if (!opened) return;
        opened = false;
        journal4close(&journal);
        (void)file4close(&data);
    }
    // The file, as it was at the start, and its journal in another folder.
    void placeIn(const TempDir& folder) {
        dataPath = folder.file("data.bin");
        journalPath = folder.file("data.jnl");
        sequencePath = folder.file("data.seq");
        writeWhole(dataPath, initial);
    }
    // The file put back to `image` and opened after a restart (another boot), which replays
    // every record since the checkpoint: what the file holds then.
    std::string afterRestart(const std::string& image) {
        writeWhole(dataPath, image);
        journal4setBootIdForTest("another boot");
        open();
        close();
        journal4setBootIdForTest(nullptr);
        return readWhole(dataPath);
    }
    // Makes the writes under one span and commits them: 0 or the commit's error.
    int32_t commit(const std::vector<Write>& writes) {
        journal4begin(&journal);
        for (const Write& w : writes)
            if (file4write(&data, w.pos, w.bytes.data(), int32_t(w.bytes.size())) != 0) return -1;
        return journal4end(&journal);
    }

    env4 env;
    TempDir dir;
    ErrorCapture errors;
    std::string dataPath = dir.file("data.bin");
    std::string journalPath = dir.file("data.jnl");
    std::string sequencePath = dir.file("data.seq");
    std::string initial;
    journal4 journal{};
    file4 data{};
    bool opened = false;
    int32_t stampAt[journal4slots] = {-1, -1, -1, -1};  // where the file keeps its stamp
};

struct JournalCase {
    const char* name;
    std::vector<Write> writes;
};

const JournalCase kJournalCases[] = {
    {"one after the other", {{0, "aaaa"}, {4, "bbbb"}, {8, "cc"}}},
    {"overlapping and reaching past", {{10, "dddddddd"}, {14, "eeeeeeee"}}},
    {"the same bytes twice", {{100, std::string(16, 'f')}, {100, std::string(16, 'g')}}},
    {"within, short of the end", {{200, std::string(32, 'h')}, {208, "iiii"}}},
    {"before the start", {{316, std::string(16, 'j')}, {300, std::string(20, 'k')}}},
    {"apart", {{1000, "ll"}, {3000, "mm"}, {1002, "nn"}}},
    {"past the end, leaving a gap", {{kFileBytes + 100, "oo"}, {kFileBytes + 102, "pp"}}},
};

TEST_F(Journal4, WritesOfASpanReadBackReachTheFileAndReplayAsTheLastLeftThem) {
    for (const JournalCase& c : kJournalCases) {
        SCOPED_TRACE(c.name);
        writeWhole(dataPath, initial);
        std::remove(journalPath.c_str());
        const std::string want = applied(initial, c.writes);
        open();
        journal4begin(&journal);
        for (const Write& w : c.writes)
            ASSERT_EQ(file4write(&data, w.pos, w.bytes.data(), int32_t(w.bytes.size())), 0);
        std::string seen(want.size(), '?');
        EXPECT_EQ(file4read(&data, 0, seen.data(), int32_t(seen.size())), int32_t(want.size()));
        EXPECT_EQ(seen, want);
        EXPECT_EQ(readWhole(dataPath), initial);  // nothing in place before the commit
        ASSERT_EQ(journal4end(&journal), 0);
        close();
        EXPECT_EQ(readWhole(dataPath), want);
        // The machine went down before the in-place writes reached the disk: the journal
        // brings the file up to them.
        writeWhole(dataPath, initial);
        journal4setBootIdForTest("another boot");
        open();
        close();
        journal4setBootIdForTest(nullptr);
        EXPECT_EQ(readWhole(dataPath), want);
    }
}

TEST_F(Journal4, ManyWritesOfASpanReadBackAsTheLastLeftEachByte) {
    // Hundreds of writes over a file of a few pages, overlapping, some folding into the one
    // before: every read, of one page or across pages, sees what the writes so far left.
    std::mt19937 rng(11);
    for (int32_t i = kFileBytes; i < 4 * kFileBytes; ++i) initial.push_back(char('A' + i % 19));
    writeWhole(dataPath, initial);
    open();
    journal4begin(&journal);
    std::vector<Write> made;
    for (int i = 0; i < 400; ++i) {
        const int32_t pos = int32_t(rng() % (initial.size() - 300));
        const std::string bytes(1 + rng() % 300, char('a' + i % 26));
        ASSERT_EQ(file4write(&data, pos, bytes.data(), int32_t(bytes.size())), 0);
        made.push_back({pos, bytes});
        if (i % 7 != 0) continue;
        const std::string want = applied(initial, made);
        const int32_t at = int32_t(rng() % want.size());
        // Reads within what the writes hold, and reads past it onto the disk.
        const size_t most = i % 2 == 0 ? 5000 : 64;
        const int32_t n = int32_t(std::min<size_t>(1 + rng() % most, want.size() - size_t(at)));
        std::string seen(size_t(n), '?');
        ASSERT_EQ(file4read(&data, at, seen.data(), n), n);
        ASSERT_EQ(seen, want.substr(size_t(at), size_t(n))) << "after write " << i << " at " << at;
    }
    ASSERT_EQ(journal4end(&journal), 0);
    close();
    EXPECT_EQ(readWhole(dataPath), applied(initial, made));
}

TEST_F(Journal4, ReadsThroughTheMapOfAHoldingWriterSeeTheDiskThenTheHeldBytesPastItsEnd) {
    // The writer reads its file through the map, as the database's handles do: past the
    // disk's end only held bytes and the zeros between them stand, with or without a commit
    // (which moves the sequence and the length) in between.
    open();
    data.seq = &journal.changes;
    ASSERT_NE(data.seq->word, nullptr);
    data.mapReadsBefore = INT32_MAX;  // as a handle long at work: its file is mapped at once
    std::vector<Write> made;
    for (int span = 0; span < 2; ++span) {
        SCOPED_TRACE(span);
        journal4begin(&journal);
        const int32_t end = kFileBytes + span * 3000;
        for (const Write& w : {Write{end - 8, std::string(16, 'x')}, Write{end + 2000, "yy"}}) {
            ASSERT_EQ(file4write(&data, w.pos, w.bytes.data(), int32_t(w.bytes.size())), 0);
            made.push_back(w);
        }
        const std::string want = applied(initial, made);
        const int32_t ranges[][2] = {{end - 100, 108}, {end + 1000, 1002}, {end - 8, 2010}};
        for (const auto& [at, n] : ranges) {
            std::string seen(size_t(n), '?');
            ASSERT_EQ(file4read(&data, at, seen.data(), n), n) << at;
            EXPECT_EQ(seen, want.substr(size_t(at), size_t(n))) << at;
        }
        EXPECT_NE(data.map, nullptr);  // the reads went through the map
        ASSERT_EQ(journal4end(&journal), 0);
    }
    close();
    EXPECT_EQ(readWhole(dataPath), applied(initial, made));
}

// A span larger than the hold limit (8 units here, spilled at in these tests): blocks of a few
// units, each over part of one before (some folding into the one before them), so that the
// held bytes spill twice; small writes over spilled bytes, then the file cut short (which
// spills at once) and a write past its new end leaving a gap.
constexpr int32_t kUnit = 16 << 10;  // a unit
struct SpanStep {
    int32_t pos;
    std::string bytes;  // empty: the file takes the length `pos`
};
std::vector<SpanStep> spillingSpan() {
    return {{0, std::string(3 * kUnit, 'a')},
            {4 * kUnit, std::string(3 * kUnit, 'b')},
            {kUnit, std::string(3 * kUnit, 'c')},
            {2 * kUnit, std::string(100, 'd')},
            {6 * kUnit, std::string(3 * kUnit, 'e')},
            {9 * kUnit, std::string(3 * kUnit, 'f')},
            {3 * kUnit, std::string(3 * kUnit, 'g')},
            {5 * kUnit - 10, "over a spill's edge"},
            {11 * kUnit, ""},
            {13 * kUnit, "past a gap"}};
}
// Makes a step of the span on a copy of the file.
void applyStep(std::string* image, const SpanStep& s) {
    if (s.bytes.empty()) {
        image->resize(size_t(s.pos), '\0');
        return;
    }
    if (image->size() < size_t(s.pos) + s.bytes.size())
        image->resize(size_t(s.pos) + s.bytes.size(), '\0');
    image->replace(size_t(s.pos), s.bytes.size(), s.bytes);
}
// The file as the span leaves it.
std::string afterSpan(std::string image, const std::vector<SpanStep>& span) {
    for (const SpanStep& s : span) applyStep(&image, s);
    return image;
}

class Journal4Spill : public Journal4 {
  protected:
    void SetUp() override {
        Journal4::SetUp();
        journal4setHoldLimitForTest(8 * kUnit);
    }
    void TearDown() override {
        journal4setHoldLimitForTest(0);
        Journal4::TearDown();
    }
    // Makes a step of the span: 0 or the error.
    int32_t step(const SpanStep& s) {
        return s.bytes.empty() ? file4setLength(&data, s.pos)
                               : file4write(&data, s.pos, s.bytes.data(), int32_t(s.bytes.size()));
    }
    int32_t commitSpan(const std::vector<SpanStep>& span) {
        journal4begin(&journal);
        for (const SpanStep& s : span)
            if (step(s) != 0) return -1;
        if (file4flush(&data) != 0) return -1;
        return journal4end(&journal);
    }
    // The file as another handle reads it, without the span.
    std::string fromAnotherHandle() {
        file4 other{};
        EXPECT_EQ(file4open(&other, &env, dataPath.c_str(), 1), 0);
        const int32_t n = file4length(&other);
        std::string bytes(size_t(std::max(n, 0)), '?');
        EXPECT_EQ(file4read(&other, 0, bytes.data(), n), n);
        (void)file4close(&other);
        return bytes;
    }
    int64_t journalSize() { return int64_t(readWhole(journalPath).size()); }
    // Commits the span, on a fresh copy of the file in `folder`, in a child process that ends at
    // the nth write of a file of `kind` (all of it or half): the child's exit code (file4exitCode
    // when it ended there), -1 when it ended otherwise.
    int commitEndingAt(const TempDir& folder, int8_t kind, int nth, bool half,
                       const std::vector<SpanStep>& span) {
        placeIn(folder);
        open();
        const pid_t pid = fork();
        if (pid == 0) {
            file4exitAtWrite(kind, nth, half);
            _exit(commitSpan(span) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Journal4Spill, ASpanThatSpillsReadsItsOwnBytesAndIsOneCommit) {
    // Read through the map, and through a small block buffer whose blocks the span's reads
    // take afresh from the disk, what was spilled and what is held: the writer sees its whole
    // span, its length too; another handle sees the file as it was until the commit, and no
    // checkpoint may empty the journal in between.
    const std::vector<SpanStep> span = spillingSpan();
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "through the block buffer" : "through the map");
        TempDir folder;
        placeIn(folder);
        if (buffered) {
            env.bufferMemory = 64 * 1024;
            env.blockSize = 4096;
            ASSERT_EQ(buffer4start(&env), 0);
        }
        open();
        data.seq = &journal.changes;
        data.mapReadsBefore = INT32_MAX;  // mapped at once, as a handle long at work
        if (buffered) {
            ASSERT_EQ(file4setReadAhead(&data, 1), 0);
            ASSERT_EQ(file4setWriteBehind(&data, 1), 0);
        }
        journal4begin(&journal);
        std::string want = initial;
        for (size_t count = 1; count <= span.size(); ++count) {
            SCOPED_TRACE("after step " + std::to_string(count));
            ASSERT_EQ(step(span[count - 1]), 0);
            applyStep(&want, span[count - 1]);
            ASSERT_EQ(file4length(&data), int32_t(want.size()));
            std::string seen(want.size(), '?');
            ASSERT_EQ(file4read(&data, 0, seen.data(), int32_t(seen.size())), int32_t(want.size()));
            ASSERT_TRUE(seen == want);
            for (const int32_t at : {100, kUnit - 50, 2 * kUnit + 90, 4 * kUnit - 1, 5 * kUnit - 20,
                                     9 * kUnit - 7, 11 * kUnit - 100, 13 * kUnit - 3}) {
                if (size_t(at) >= want.size()) continue;
                std::string bytes(200, '?');
                const int32_t n = int32_t(std::min<size_t>(200, want.size() - size_t(at)));
                ASSERT_EQ(file4read(&data, at, bytes.data(), n), n) << at;
                ASSERT_EQ(bytes.substr(0, size_t(n)), want.substr(size_t(at), size_t(n))) << at;
            }
        }
        ASSERT_EQ(file4flush(&data), 0);
        EXPECT_GT(journalSize(), 16 * kUnit);         // spilled, and more than once
        EXPECT_TRUE(readWhole(dataPath) == initial);  // nothing in place
        EXPECT_TRUE(fromAnotherHandle() == initial);
        EXPECT_NE(journal4checkpoint(&journal), 0);
        (void)error4setCode(&env, 0);
        if (!buffered) {
            EXPECT_NE(data.map, nullptr);  // the reads went through the map
        }
        ASSERT_EQ(journal4end(&journal), 0);
        EXPECT_TRUE(readWhole(dataPath) == want);
        EXPECT_TRUE(fromAnotherHandle() == want);
        close();
    }
}

TEST_F(Journal4Spill, AWriterEndedAnywhereInASpanThatSpillsLeavesItWholeOrNotAtAll) {
    // Ended at each write of the journal (the stamp, the spilled records, their growth, the
    // end of the group, the mark, the checkpoint), whole and half, and at in-place writes:
    // until the group's end is in the journal the file is exactly as it was, and the next
    // lock holder finds nothing to replay (then and after a restart, which replays only the
    // commits made since); from then on it gets the whole span. The first commit since the
    // checkpoint is a spill here: it stamps the file.
    stampAt[0] = 16;
    const std::vector<SpanStep> span = spillingSpan();
    const std::string want = afterSpan(initial, span);
    // The stamp is the commit's own: compared apart.
    auto unstamped = [](std::string image) { return image.replace(16, 8, 8, '#'); };
    const std::string wantUnstamped = unstamped(want);
    std::vector<std::pair<int8_t, int>> ends;
    for (int n = 1; n <= 40; ++n) ends.push_back({file4kindOther, n});
    for (int n : {1, 3, 6, 20}) ends.push_back({file4kindData, n});
    bool finishedOther = false, finishedData = false, replayed = false, notKept = false;
    int firstKept = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
        const auto [kind, nth] = ends[k];
        if (kind == file4kindOther ? finishedOther : finishedData) continue;
        const bool half = k % 2 == 1;
        SCOPED_TRACE((kind == file4kindData ? "in-place write " : "journal write ") +
                     std::to_string(nth) + (half ? " half" : " whole"));
        TempDir folder;
        const int code = commitEndingAt(folder, kind, nth, half, span);
        ASSERT_TRUE(code == 0 || code == file4exitCode) << code;
        if (code == 0) (kind == file4kindOther ? finishedOther : finishedData) = true;
        const std::string ended = readWhole(dataPath);
        open();
        close();
        const std::string after = readWhole(dataPath);
        if (unstamped(after) == wantUnstamped) {
            if (kind == file4kindOther && firstKept == 0) firstKept = nth;
            if (unstamped(ended) != wantUnstamped) replayed = true;
            continue;
        }
        // Not committed: nothing of it, before the recovery and after.
        EXPECT_NE(code, 0);
        EXPECT_TRUE(kind == file4kindOther && (firstKept == 0 || firstKept == nth))
            << "a span kept when ended at journal write " << firstKept << " is gone";
        ASSERT_TRUE(unstamped(ended) == unstamped(initial));
        ASSERT_TRUE(unstamped(after) == unstamped(initial));
        if (readWhole(journalPath).size() > size_t(8 * kUnit)) notKept = true;
        // The next commit goes where the group began; a restart replays it alone.
        open();
        ASSERT_EQ(commitSpan({{300, "next"}}), 0);
        close();
        const std::string next = readWhole(dataPath);
        EXPECT_TRUE(unstamped(next) == unstamped(applied(initial, {{300, "next"}})));
        writeWhole(dataPath, applied(next, {{300, initial.substr(300, 4)}}));
        journal4setBootIdForTest("another boot");
        open();
        EXPECT_EQ(journal.setAside, 0);
        close();
        journal4setBootIdForTest(nullptr);
        EXPECT_TRUE(readWhole(dataPath) == next);
    }
    EXPECT_TRUE(finishedOther);
    EXPECT_TRUE(finishedData);
    EXPECT_TRUE(replayed);  // some writer ended after its commit, and the journal had it all
    EXPECT_TRUE(notKept);   // some writer ended after a spill, and none of it was kept
}

TEST_F(Journal4Spill, ASpanThatSpilledAndFailedOrWasDiscardedLeavesNothing) {
    // Dropped by its writer, or its end not reaching the journal: none of the span reaches
    // the file, its spilled records never replay (after a restart either), the span commits
    // nothing more, and the next one commits as usual.
    const std::vector<SpanStep> span = spillingSpan();
    for (const bool discarded : {true, false}) {
        SCOPED_TRACE(discarded ? "discarded" : "its end failed");
        TempDir folder;
        placeIn(folder);
        open();
        journal4begin(&journal);
        for (const SpanStep& s : span) ASSERT_EQ(step(s), 0);
        ASSERT_GT(readWhole(journalPath).size(), size_t(8 * kUnit));
        if (discarded) {
            journal4discard(&journal);
        } else {
            file4failWrite(file4kindOther, 1);
            EXPECT_NE(journal4commit(&journal), 0);
            file4failWrite(0, 0);
        }
        (void)error4setCode(&env, 0);
        ASSERT_EQ(file4write(&data, 200, "after", 5), 0);
        EXPECT_NE(journal4end(&journal), 0);
        (void)error4setCode(&env, 0);
        EXPECT_TRUE(readWhole(dataPath) == initial);
        EXPECT_EQ(file4length(&data), int32_t(initial.size()));
        ASSERT_EQ(commitSpan({{300, "next"}}), 0);
        close();
        const std::string want = applied(initial, {{300, "next"}});
        EXPECT_TRUE(readWhole(dataPath) == want);
        EXPECT_TRUE(afterRestart(initial) == want);
    }
}

// A span that writes the same few units over and over, each round shifted so that its blocks
// straddle the ones before, and cuts the file short once: it spills about every second round,
// each time over bytes spilled before. Each step is checked against the file as the span leaves it.
constexpr int kRounds = 30;
constexpr int32_t kRegion = 6 * kUnit;  // the bytes the span touches, about
std::vector<SpanStep> respillingSpan() {
    std::vector<SpanStep> span;
    for (int round = 0; round < kRounds; ++round) {
        const int32_t shift = (round * 1000) % kUnit;
        for (int32_t block = 0; block < kRegion / kUnit; ++block)
            span.push_back(
                {block * kUnit + shift, std::string(size_t(kUnit), char('a' + round % 26))});
        if (round == kRounds / 2) span.push_back({4 * kUnit + 7, ""});
    }
    return span;
}

TEST_F(Journal4Spill, BytesSpilledAgainAreWrittenOverTheirCopyAndReplayAsTheLastLeftThem) {
    // Every spill but the first writes over copies in the records before it: the journal keeps
    // about one copy of each byte the span touched (the file cut short once: twice past the
    // cut), not one for each time it spilled. The span reads its own bytes throughout, and the
    // group replays after a restart as the span left the file. With the file's first bytes
    // going last (an index's change counter), writes over them are new entries every time.
    const std::vector<SpanStep> span = respillingSpan();
    const std::string want = afterSpan(initial, span);
    int64_t written = 0;
    for (const SpanStep& s : span) written += int64_t(s.bytes.size());
    for (const int32_t lastBytes : {0, 100}) {
        SCOPED_TRACE("first bytes going last: " + std::to_string(lastBytes));
        TempDir folder;
        placeIn(folder);
        open();
        data.lastBytes = lastBytes;
        journal4begin(&journal);
        std::string now = initial;
        for (size_t k = 0; k < span.size(); ++k) {
            ASSERT_EQ(step(span[k]), 0);
            applyStep(&now, span[k]);
            if (k % 5 != 4) continue;
            std::string seen(now.size(), '?');
            ASSERT_EQ(file4read(&data, 0, seen.data(), int32_t(seen.size())), int32_t(now.size()));
            ASSERT_TRUE(seen == now) << "after step " << k + 1;
        }
        ASSERT_TRUE(now == want);
        EXPECT_TRUE(readWhole(dataPath) == initial);
        // The group and the room the journal grows ahead of it, at most as much again.
        EXPECT_LT(journalSize(), 2 * (journal4headerSize + 2 * kRegion) + 8 * kUnit);
        EXPECT_GT(written, 8 * journalSize());  // appended at every spill: more than written
        ASSERT_EQ(journal4end(&journal), 0);
        EXPECT_TRUE(readWhole(dataPath) == want);
        close();
        EXPECT_TRUE(afterRestart(initial) == want);
    }
}

TEST_F(Journal4Spill, AWriterEndedAmidWritesOverSpilledCopiesLeavesTheFileAsItWas) {
    // Ended at journal writes throughout the span (records written over, whole and half, new
    // ones, the growth, the end) and at in-place writes: the file is as it was until the
    // group's end is in the journal, and the next lock holder finds nothing to replay and
    // commits the next span; from the end on it gets the whole span.
    const std::vector<SpanStep> span = respillingSpan();
    const std::string want = afterSpan(initial, span);
    std::vector<std::pair<int8_t, int>> ends;
    for (int n = 1; n < 400; n += 1 + n / 4) ends.push_back({file4kindOther, n});
    for (int n : {1, 7}) ends.push_back({file4kindData, n});
    bool finished = false, keptOnce = false, lostOnce = false;
    for (size_t k = 0; k < ends.size(); ++k) {
        const auto [kind, nth] = ends[k];
        if (kind == file4kindOther && finished) continue;
        const bool half = k % 2 == 1;
        SCOPED_TRACE((kind == file4kindData ? "in-place write " : "journal write ") +
                     std::to_string(nth) + (half ? " half" : " whole"));
        TempDir folder;
        const int code = commitEndingAt(folder, kind, nth, half, span);
        ASSERT_TRUE(code == 0 || code == file4exitCode) << code;
        if (code == 0 && kind == file4kindOther) finished = true;
        const std::string ended = readWhole(dataPath);
        open();
        close();
        const std::string after = readWhole(dataPath);
        if (after == want) {
            if (kind == file4kindOther) keptOnce = true;
            continue;
        }
        EXPECT_EQ(kind, file4kindOther);
        EXPECT_FALSE(keptOnce) << "a span kept when ended at an earlier journal write is gone";
        ASSERT_TRUE(ended == initial);
        ASSERT_TRUE(after == initial);
        lostOnce = true;
        open();
        ASSERT_EQ(commitSpan({{300, "next"}}), 0);
        close();
        EXPECT_TRUE(readWhole(dataPath) == applied(initial, {{300, "next"}}));
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(keptOnce);
    EXPECT_TRUE(lostOnce);
}

TEST_F(Journal4Spill, AGroupPast2GiBOfJournalCommitsAndReplays) {
    // The journal as a long commit leaves it once in place: its next record goes past 2 GiB (a
    // hole before it here, which costs no disk). A span spilling there, over its own copies too,
    // commits; a writer ended at its first in-place write leaves it for the next lock holder,
    // who replays it from there.
    constexpr int64_t kPast = (int64_t{1} << 31) + 4096;
    std::string head(1024, '\0');
    head.replace(0, 8, "QVJRNL01");
    head.replace(16, std::strlen(journal4bootId()), journal4bootId());
    putLE(&head, 504, serialChecksum(head.data(), 504), 8);
    head.replace(512, 8, "QVJAPPL1");
    putLE(&head, 528, uint64_t(kPast), 8);
    putLE(&head, 536, serialChecksum(head.data() + 512, 24), 8);
    const std::vector<SpanStep> span = respillingSpan();
    const std::string want = afterSpan(initial, span);
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended at its first in-place write" : "committed");
        TempDir folder;
        placeIn(folder);
        writeWhole(journalPath, head);
        ASSERT_EQ(truncate(journalPath.c_str(), off_t(kPast)), 0);
        int code = 0;
        if (ended) {
            code = commitEndingAt(folder, file4kindData, 1, false, span);
            EXPECT_EQ(code, file4exitCode);
            EXPECT_FALSE(readWhole(dataPath) == want);
            // The group lies where the mark said the next record goes.
            char magic[4] = {};
            FILE* j = std::fopen(journalPath.c_str(), "rb");
            ASSERT_NE(j, nullptr);
            EXPECT_EQ(fseeko(j, off_t(kPast), SEEK_SET), 0);
            EXPECT_EQ(std::fread(magic, 1, 4, j), 4u);
            std::fclose(j);
            EXPECT_EQ(std::string(magic, 4), "QVJC");
        } else {
            open();
            ASSERT_EQ(commitSpan(span), 0);
            close();
        }
        open();
        close();
        EXPECT_TRUE(readWhole(dataPath) == want);
    }
}

// Writes made in turn, where a reader must never see a later one without an earlier one: the
// byte at 0 stands for an index's change counter, written last, as the file says (lastBytes).
const JournalCase kOrdered[] = {
    {"the counter after a block written again",
     {{16, std::string(1008, 'q')}, {2048, "x"}, {16, std::string(1008, 'y')}, {0, "z"}}},
    {"the counter after the bytes that follow it",
     {{16, std::string(1008, 'q')}, {0, std::string(16, 'r')}}},
    {"the counter after a block holding it", {{0, std::string(1024, 's')}, {0, "t"}}},
    {"the counter after bytes before and after it",
     {{512, std::string(512, 'u')}, {1, std::string(1023, 'v')}, {0, "w"}}},
    {"the counter after blocks apart, given out of order",
     {{2048, std::string(1024, 'b')},
      {16, std::string(1008, 'a')},
      {3500, std::string(600, 'd')},
      {0, "z"}}},
};

TEST_F(Journal4, LongSpansOfJournalsOpenedOneAfterAnotherReadBackAndReplayTheirOwnBytes) {
    // Spans of megabytes, each on a journal opened after the last one closed: each holds far
    // more than a short span does and spills, and a journal may take over the memory of one
    // closed before it, halfway through its span. No span sees another's bytes.
    struct HoldLimit {
        HoldLimit() { journal4setHoldLimitForTest(int64_t{1} << 20); }
        ~HoldLimit() { journal4setHoldLimitForTest(0); }
    } limit;
    for (const char first : {'a', 'n', 'A'}) {
        SCOPED_TRACE(std::string(1, first));
        TempDir folder;
        placeIn(folder);
        open();
        std::vector<Write> writes;
        for (int32_t i = 0; i < 800; ++i)
            writes.push_back(
                {(i * 37 % 800) * 4096 + i % 5, std::string(4000, char(first + i % 13))});
        journal4begin(&journal);
        for (size_t i = 0; i < writes.size(); ++i) {
            const Write& w = writes[i];
            ASSERT_EQ(file4write(&data, w.pos, w.bytes.data(), int32_t(w.bytes.size())), 0);
            if (i % 100 != 99) continue;
            const std::vector<Write> made(writes.begin(), writes.begin() + ptrdiff_t(i) + 1);
            const std::string want = applied(initial, made);
            std::string seen(want.size(), '?');
            ASSERT_EQ(file4read(&data, 0, seen.data(), int32_t(seen.size())), int32_t(seen.size()));
            ASSERT_TRUE(seen == want) << "after write " << i;
        }
        ASSERT_EQ(journal4end(&journal), 0);
        close();
        const std::string want = applied(initial, writes);
        EXPECT_TRUE(readWhole(dataPath) == want);
        EXPECT_TRUE(afterRestart(initial) == want);
    }
}

TEST_F(Journal4, AHandleThatStaysOpenAfterLongSpansCommitsItsNextSpansWhole) {
    // A long span's memory goes to the next long span of any handle when the span ends; the
    // handle that stays open holds an empty record again, for short spans and long ones.
    struct HoldLimit {
        HoldLimit() { journal4setHoldLimitForTest(int64_t{1} << 20); }
        ~HoldLimit() { journal4setHoldLimitForTest(0); }
    } limit;
    open();
    std::vector<Write> made;
    for (const int32_t writes : {600, 3, 400}) {
        SCOPED_TRACE(std::to_string(writes) + " writes");
        std::vector<Write> span;
        for (int32_t i = 0; i < writes; ++i)
            span.push_back(
                {(i * 37 % 600) * 4096 + i % 7, std::string(4000, char('a' + (i + writes) % 26))});
        ASSERT_EQ(commit(span), 0);
        made.insert(made.end(), span.begin(), span.end());
        const std::string want = applied(initial, made);
        std::string seen(want.size(), '?');
        ASSERT_EQ(file4read(&data, 0, seen.data(), int32_t(seen.size())), int32_t(seen.size()));
        ASSERT_TRUE(seen == want);
    }
    close();
    const std::string want = applied(initial, made);
    EXPECT_TRUE(readWhole(dataPath) == want);
    EXPECT_TRUE(afterRestart(initial) == want);
}

TEST_F(Journal4, AWriterKilledAtEachInPlaceWriteNeverShowsALaterWriteWithoutAnEarlierOne) {
    for (const JournalCase& c : kOrdered) {
        SCOPED_TRACE(c.name);
        const std::string want = applied(initial, c.writes);
        const std::string allButLast =
            applied(initial, std::vector<Write>(c.writes.begin(), c.writes.end() - 1));
        bool finished = false, sawAllButLast = false;
        for (int nth = 1; !finished && nth < 20; ++nth) {
            SCOPED_TRACE("in-place write " + std::to_string(nth));
            writeWhole(dataPath, initial);
            std::remove(journalPath.c_str());
            open();
            data.lastBytes = 1;
            const pid_t pid = fork();
            if (pid == 0) {
                file4exitAtWrite(file4kindData, nth, false);
                _exit(commit(c.writes) == 0 ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == file4exitCode);
            finished = WEXITSTATUS(status) == 0;
            close();
            // What a reader without the lock finds at this moment.
            const std::string now = readWhole(dataPath);
            if (now[0] == want[0]) {
                EXPECT_EQ(now, want);
            }
            if (now == allButLast) sawAllButLast = true;
            // The next lock holder finishes the commit from the journal.
            open();
            close();
            EXPECT_EQ(readWhole(dataPath), want);
        }
        EXPECT_TRUE(finished);
        // The last write is a write of its own, made after the others.
        EXPECT_TRUE(sawAllButLast);
    }
}

TEST_F(Journal4, ABlockWrittenAgainIsHeldAndWrittenInPlaceOnce) {
    // A block written back many times among other writes, and writes over parts of it and
    // past it: the record holds each byte once, the file ends as the last writes left it.
    open();
    std::vector<Write> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back({1024, std::string(1024, char('a' + i % 26))});
        made.push_back({3000 + i % 3, "zz"});
        if (i % 10 == 0) made.push_back({1900, std::string(300, char('A' + i % 26))});
    }
    ASSERT_EQ(commit(made), 0);
    EXPECT_LT(journal.end - journal4headerSize, 2 * 1024);
    close();
    EXPECT_EQ(readWhole(dataPath), applied(initial, made));
    // The machine went down before the in-place writes reached the disk.
    EXPECT_EQ(afterRestart(initial), applied(initial, made));
}

TEST_F(Journal4, WritesFollowingOnFromTheLastOneReachTheFileInOneWrite) {
    // Blocks of a file written one after the other under a span: one in-place write.
    open();
    const pid_t pid = fork();
    if (pid == 0) {
        file4exitAtWrite(file4kindData, 2, false);
        _exit(commit({{1024, std::string(1024, 'x')},
                      {2048, std::string(1024, 'y')},
                      {2560, std::string(1536, 'z')}}) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Journal4, AdjacentBlocksGivenOutOfOrderReachTheFileInOneWrite) {
    // Leaves of an index changed all over it reach the buffer's write-back in any order: in place
    // the blocks that meet go as one write, and the file ends as the writes left it.
    const std::vector<Write> writes = {{3072, std::string(1024, 'c')},
                                       {1024, std::string(1024, 'a')},
                                       {2048, std::string(1024, 'b')},
                                       {1500, std::string(10, 'x')}};
    open();
    const pid_t pid = fork();
    if (pid == 0) {
        file4exitAtWrite(file4kindData, 2, false);
        _exit(commit(writes) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close();
    EXPECT_EQ(readWhole(dataPath), applied(initial, writes));
    EXPECT_EQ(afterRestart(initial), applied(initial, writes));
}

// A commit that cannot reach the journal fails, and so does the rest of its span: a later
// write may stand on one that was lost. The file keeps what it had (its stamp too, when the
// failed commit was the first since the checkpoint), the journal keeps nothing of the span, and
// the next span commits as usual.
TEST_F(Journal4, ASpanWhoseCommitFailedCommitsNothingMore) {
    for (const int32_t stampOffset : {-1, 16}) {
        SCOPED_TRACE(stampOffset < 0 ? "no stamp" : "the commit stamps the file first");
        TempDir folder;
        placeIn(folder);
        stampAt[0] = stampOffset;
        open();
        journal4begin(&journal);
        ASSERT_EQ(file4write(&data, 100, "lost", 4), 0);
        file4failWrite(file4kindOther, 1);  // the journal is the only file of its kind
        EXPECT_NE(journal4commit(&journal), 0);
        file4failWrite(0, 0);
        (void)error4setCode(&env, 0);
        ASSERT_EQ(file4write(&data, 200, "after", 5), 0);
        EXPECT_NE(journal4end(&journal), 0);
        (void)error4setCode(&env, 0);
        EXPECT_EQ(readWhole(dataPath), initial);

        ASSERT_EQ(commit({{300, "next"}}), 0);
        close();
        const std::string committed = readWhole(dataPath);
        std::string want = applied(initial, {{300, "next"}});
        if (stampOffset >= 0) want.replace(16, 8, committed.substr(16, 8));
        EXPECT_EQ(committed, want);
        // Replayed after a restart, the journal brings back the next span's write alone.
        writeWhole(dataPath, applied(committed, {{300, initial.substr(300, 4)}}));
        journal4setBootIdForTest("another boot");
        open();
        EXPECT_EQ(journal.setAside, 0);
        close();
        journal4setBootIdForTest(nullptr);
        EXPECT_EQ(readWhole(dataPath), want);
    }
}

// A journal as an earlier build left it: checkpoint 0, no applied mark, and one committed
// record (sequence 1) writing `bytes` at `pos` of slot 0, its checksum kind `kind`.
std::string earlierJournal(int32_t pos, const std::string& bytes, uint32_t kind) {
    std::string j(1024, '\0');
    j.replace(0, 8, "QVJRNL01");
    j.replace(16, std::strlen(journal4bootId()), journal4bootId());
    putLE(&j, 504, serialChecksum(j.data(), 504), 8);
    std::string r(24 + 12 + bytes.size(), '\0');
    r.replace(0, 4, "QVJR");
    putLE(&r, 4, 1, 4);
    putLE(&r, 8, 1, 8);
    putLE(&r, 16, 12 + bytes.size(), 4);
    putLE(&r, 20, kind, 4);
    r[24] = 0;
    r[25] = 1;
    putLE(&r, 28, uint32_t(pos), 4);
    putLE(&r, 32, bytes.size(), 4);
    r.replace(36, bytes.size(), bytes);
    r.resize(r.size() + 8);
    putLE(&r, r.size() - 8, serialChecksum(r.data(), r.size() - 8), 8);
    return j + r;
}

TEST_F(Journal4, ARecordOfAnEarlierBuildReplaysAndADamagedOneNever) {
    // Journals written before records had four-lane checksums say so by kind 0 and must still
    // be brought to the files; a record damaged anywhere, or naming a kind nobody writes, is no
    // commit.
    const std::string bytes(700, 'Q');
    const std::string want = applied(initial, {{100, bytes}});
    struct Damage {
        const char* name;
        uint32_t kind;
        size_t flip;  // byte of the record flipped (0: none)
        bool replays;
    };
    const Damage cases[] = {
        {"whole", 0, 0, true},
        {"a byte of the written bytes flipped", 0, 1024 + 36 + 350, false},
        {"its position flipped", 0, 1024 + 28, false},
        {"a kind nobody writes", 7, 0, false},
        {"the serial sum under the lanes' kind", 1, 0, false},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        writeWhole(dataPath, initial);
        std::string journalBytes = earlierJournal(100, bytes, c.kind);
        if (c.flip != 0) journalBytes[c.flip] = char(journalBytes[c.flip] ^ 0x20);
        writeWhole(journalPath, journalBytes);
        open();
        close();
        EXPECT_EQ(readWhole(dataPath), c.replays ? want : initial);
        // The journal goes on from there with records of this build.
        open();
        ASSERT_EQ(commit({{2000, "after"}}), 0);
        close();
        journal4setBootIdForTest("another boot");
        writeWhole(dataPath, initial);
        open();
        close();
        journal4setBootIdForTest(nullptr);
        EXPECT_EQ(readWhole(dataPath).substr(2000, 5), "after");
    }
}

TEST_F(Journal4, RecordsReplayOnlyIntoTheFilesTheyWereMadeFor) {
    // A copy of the file taken at a checkpoint (a backup), put back under a journal that went
    // on, must not get the records made since: the journal is copied aside whole and emptied,
    // and the copy stays as it was, then and after a restart.
    stampAt[0] = 16;
    for (const char* boot : {static_cast<const char*>(nullptr), "another boot"}) {
        SCOPED_TRACE(boot != nullptr ? boot : "the same boot");
        TempDir folder;
        placeIn(folder);
        open();
        ASSERT_EQ(commit({{100, "before"}}), 0);
        ASSERT_EQ(journal4checkpoint(&journal), 0);
        const std::string backup = readWhole(dataPath);
        ASSERT_EQ(commit({{200, "after"}}), 0);
        close();
        const std::string stale = readWhole(journalPath);
        writeWhole(dataPath, backup);
        journal4setBootIdForTest(boot);
        open();
        EXPECT_EQ(journal.setAside, 1);
        close();
        EXPECT_EQ(readWhole(dataPath), backup);
        EXPECT_EQ(readWhole(journalPath + ".aside-1"), stale);
        journal4setBootIdForTest("yet another boot");
        open();
        EXPECT_EQ(journal.setAside, 0);
        close();
        EXPECT_EQ(readWhole(dataPath), backup);
        journal4setBootIdForTest(nullptr);
    }
}

TEST_F(Journal4, RecordsReplayIntoTheirOwnFilesAndThoseOfEarlierBuildsIntoAny) {
    stampAt[0] = 16;
    // The first commit stamped the file, synced, before its record; a write of the commit over
    // the stamp's bytes carries the new stamp. A restart loses the in-place writes made since,
    // never the stamp.
    const std::vector<Write> writes = {{300, "made here"}, {10, std::string(20, 'h')}};
    open();
    ASSERT_EQ(commit(writes), 0);
    close();
    const std::string stamp = readWhole(dataPath).substr(16, 8);
    EXPECT_NE(stamp, initial.substr(16, 8));
    EXPECT_NE(stamp, std::string(8, 'h'));
    std::string want = applied(initial, writes);
    want.replace(16, 8, stamp);
    EXPECT_EQ(readWhole(dataPath), want);
    std::string lost = initial;
    lost.replace(16, 8, stamp);
    writeWhole(dataPath, lost);
    journal4setBootIdForTest("another boot");
    open();
    EXPECT_EQ(journal.setAside, 0);
    close();
    EXPECT_EQ(readWhole(dataPath), want);
    // A journal of an earlier build names no stamp: its records are the files'.
    journal4setBootIdForTest(nullptr);
    writeWhole(dataPath, initial);
    writeWhole(journalPath, earlierJournal(100, "earlier", 0));
    open();
    EXPECT_EQ(journal.setAside, 0);
    close();
    EXPECT_EQ(readWhole(dataPath), applied(initial, {{100, "earlier"}}));
}

}  // namespace
