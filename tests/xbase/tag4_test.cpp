// Tag navigation and key maintenance on files whose tags are driven with raw keys.
#include "xbase/index/tag4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tree_file.h"
#include "xbase/core/bytes4.h"
#include "xbase/index/tag4internal.h"
#include "xbase/values/key4.h"

namespace {

IndexImageTag charTag(const std::string& name, int keyLength = 10, uint8_t options = 0) {
    IndexImageTag t;
    t.name = name;
    t.keyLength = keyLength;
    t.options = uint8_t(tag4optCompact | tag4optCompound | options);
    return t;
}

IndexImageTag numTag(const std::string& name, bool descending = false) {
    IndexImageTag t;
    t.name = name;
    t.keyLength = 8;
    t.pad = 0;
    t.descending = descending;
    return t;
}

std::string num(double v) {
    uint8_t key[8];
    key4fromDouble(key, v);
    return keyText(key, 8);
}

void add(tag4file* tag, const std::string& key, int32_t record, int16_t code = 0) {
    ASSERT_EQ(tag4addKey(tag, key.data(), record, code), 0) << record;
}

std::string currentKey(tag4file* tag) {
    const uint8_t* key = tag4key(tag);
    return key == nullptr ? "<none>" : keyText(key, tag->keyLength);
}

TEST(TagSeek, CharacterKeysExactPartialAndPastTheEnd) {
    TreeFile f({charTag("NAME")}, 100);
    tag4file* tag = f.tag("NAME");
    int32_t record = 1;
    for (const char* name : {"JONES", "SMITH", "SMITHERS", "ADAMS", "SMITH", "BAKER"})
        add(tag, padKey(name, 10), record++);
    struct Case {
        std::string key;
        int32_t result;
        std::string at;  // key left current ("<none>": past the end)
        int32_t record;
    };
    const Case cases[] = {
        {padKey("SMITH", 10), 0, padKey("SMITH", 10), 2},  // first of equal keys
        {"SMITH", 0, padKey("SMITH", 10), 2},              // partial: first key beginning so
        {"SMITHE", 0, padKey("SMITHERS", 10), 3},
        {"SMITHA", 2, padKey("SMITHERS", 10), 3},  // after "SMITH" and its blanks
        {"SMITHZ", 2, "<none>", -1},
        {"ZZZ", 2, "<none>", -1},
        {"A", 0, padKey("ADAMS", 10), 4},
        {"", 0, padKey("ADAMS", 10), 4},
        {padKey("", 10), 2, padKey("ADAMS", 10), 4},  // all pads: no such key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(tag4seek(tag, c.key.data(), int32_t(c.key.size())), c.result);
        if (c.at == "<none>") {
            EXPECT_EQ(tag4eof(tag), 1);
            EXPECT_EQ(tag4key(tag), nullptr);
        } else {
            EXPECT_EQ(currentKey(tag), c.at);
        }
        EXPECT_EQ(tag4recordNumber(tag), c.record);
    }
}

TEST(TagSeek, NumericAndDescendingTags) {
    TreeFile f({numTag("UP"), numTag("DOWN", true)}, 100, 1, {"UP", "DOWN"});
    tag4file* up = f.tag("UP");
    tag4file* down = f.tag("DOWN");
    int32_t record = 1;
    for (double v : {1.0, 2.0, 3.0}) {
        add(up, num(v), record);
        add(down, num(v), record++);
    }
    struct Case {
        double value;
        int32_t upResult, upRecord, downResult, downRecord;
    };
    const Case cases[] = {
        {2.0, 0, 2, 0, 2},  {2.5, 2, 3, 2, 2},   {0.5, 2, 1, 3, -1},
        {3.5, 2, -1, 2, 3}, {-0.0, 2, 1, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string key = num(c.value);
        EXPECT_EQ(tag4seek(up, key.data(), 8), c.upResult);
        EXPECT_EQ(tag4recordNumber(up), c.upRecord);
        EXPECT_EQ(tag4seek(down, key.data(), 8), c.downResult);
        EXPECT_EQ(tag4recordNumber(down), c.downRecord);
    }
    // A numeric tag takes whole keys only; a longer length is cut.
    EXPECT_EQ(tag4seek(up, num(1).data(), 4), e4parm);
    error4setCode(&f.env, 0);
    EXPECT_EQ(tag4seek(up, (num(1) + "xx").data(), 10), 0);
    // -0.0 and 0.0 are one key.
    add(up, num(-0.0), 4);
    EXPECT_EQ(tag4seek(up, num(0.0).data(), 8), 0);
    EXPECT_EQ(tag4recordNumber(up), 4);
    // The descending tag reads 3, 2, 1.
    EXPECT_EQ(tag4top(down), 0);
    EXPECT_EQ(tag4recordNumber(down), 3);
    EXPECT_EQ(tag4skipInOrder(down, 1), 1);
    EXPECT_EQ(tag4recordNumber(down), 2);
    EXPECT_EQ(tag4skipInOrder(down, 5), 1);
    EXPECT_EQ(tag4recordNumber(down), 1);
    EXPECT_EQ(tag4bottom(down), 0);
    EXPECT_EQ(tag4recordNumber(down), 1);
}

TEST(TagSeek, DescendingSeekWithKeysOfAllOnes) {
    TreeFile f({charTag("D", 2)}, 10);
    tag4file* tag = f.tag("D");
    tag->descending = 1;
    add(tag, "A\xFF", 1);
    add(tag, "B\x01", 2);
    add(tag, "\xFF\xFF", 3);
    EXPECT_EQ(tag4seek(tag, "A\xFF", 2), 0);
    EXPECT_EQ(tag4recordNumber(tag), 1);
    EXPECT_EQ(tag4seek(tag, "A", 1), 0);  // raised to "B", one back
    EXPECT_EQ(tag4recordNumber(tag), 1);
    EXPECT_EQ(tag4seek(tag, "\xFF\xFF", 2), 0);
    EXPECT_EQ(tag4recordNumber(tag), 3);
    EXPECT_EQ(tag4seek(tag, "\xFF", 1), 0);
    EXPECT_EQ(tag4recordNumber(tag), 3);
}

TEST(TagWalk, SkipPositionAndEnds) {
    TreeFile f({charTag("K", 10)}, 2000);
    tag4file* tag = f.tag("K");
    EXPECT_EQ(tag4recordNumber(tag), -2);  // no position yet
    EXPECT_EQ(tag4skip(tag, 1), e4index);
    error4setCode(&f.env, 0);
    EXPECT_EQ(tag4top(tag), 3);
    EXPECT_EQ(tag4recordNumber(tag), 0);  // an empty tag
    for (int32_t r = 1; r <= 1000; r++) add(tag, padKey("K" + std::to_string(100000 + r), 10), r);
    ASSERT_EQ(tag4top(tag), 0);
    EXPECT_EQ(tag4position(tag), 0.0);
    EXPECT_EQ(tag4skip(tag, -1), 0);
    EXPECT_EQ(tag4recordNumber(tag), 1);
    EXPECT_EQ(tag4skip(tag, 998), 998);
    EXPECT_EQ(tag4recordNumber(tag), 999);
    EXPECT_EQ(tag4skip(tag, 5), 1);  // from the second-last entry
    EXPECT_EQ(tag4recordNumber(tag), 1000);
    EXPECT_EQ(tag4position(tag), 1.0);
    EXPECT_EQ(tag4skip(tag, -2000), -999);
    EXPECT_EQ(tag4recordNumber(tag), 1);
    EXPECT_EQ(tag4goEof(tag), 0);
    EXPECT_EQ(tag4eof(tag), 1);
    EXPECT_EQ(tag4recordNumber(tag), -1);
    EXPECT_EQ(tag4skip(tag, -1), -1);  // from past the end, the last entry is one step
    EXPECT_EQ(tag4recordNumber(tag), 1000);
    // Fractions follow the tree's shape, so they are near the entry's rank, not on it.
    int32_t previous = 0;
    for (double fraction : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        ASSERT_EQ(tag4setPosition(tag, fraction), 0);
        const int32_t record = tag4recordNumber(tag);
        EXPECT_GT(record, previous);
        EXPECT_NEAR(record, 1 + fraction * 999, 60) << fraction;
        EXPECT_NEAR(tag4position(tag), fraction, 0.02) << fraction;
        previous = record;
    }
    EXPECT_EQ(tag4setPosition(tag, 1.5), e4parm);
    error4setCode(&f.env, 0);
}

// Keys read step by step, through whole leaves and across them, and again after a change in
// place of the leaf stood on: each is the key stored at that place now.
TEST(TagWalk, KeysAtEachStepFollowTheLeaf) {
    TreeFile f({charTag("K", 10)}, 2000);
    tag4file* tag = f.tag("K");
    for (int32_t r = 1; r <= 600; r++)
        add(tag, padKey("K" + std::to_string(100000 + 3 * r), 10), r);
    ASSERT_EQ(tag4seek(tag, "K100150", 7), 0);
    for (int32_t r = 50; r <= 600; r++) {
        ASSERT_EQ(currentKey(tag), padKey("K" + std::to_string(100000 + 3 * r), 10)) << r;
        if (r < 600) {
            ASSERT_EQ(tag4skip(tag, 1), 1);
        }
    }
    for (int32_t r = 600; r > 590; r--) {
        ASSERT_EQ(currentKey(tag), padKey("K" + std::to_string(100000 + 3 * r), 10)) << r;
        ASSERT_EQ(tag4skip(tag, -1), -1);
    }
    // Same place, other bytes: the leaf changed under a key read from it before.
    ASSERT_EQ(tag4seek(tag, "K100006", 7), 0);
    EXPECT_EQ(currentKey(tag), padKey("K100006", 10));
    add(tag, padKey("K100005", 10), 1001);
    ASSERT_EQ(tag4seek(tag, "K100005", 7), 0);
    EXPECT_EQ(currentKey(tag), padKey("K100005", 10));
    ASSERT_EQ(tag4skip(tag, 1), 1);
    EXPECT_EQ(currentKey(tag), padKey("K100006", 10));
    ASSERT_EQ(tag4removeKey(tag, padKey("K100009", 10).data(), 3), 0);
    ASSERT_EQ(tag4seek(tag, "K100006", 7), 0);
    ASSERT_EQ(tag4skip(tag, 1), 1);
    EXPECT_EQ(currentKey(tag), padKey("K100012", 10));
}

// A walk hands over the entries the steps would reach, across leaves, in the tag's own order,
// stops where it is told (standing on the last entry handed over) or at the end, and reads a
// leaf changed since the last walk as it is now.
TEST(TagWalk, AWalkHandsOverTheEntriesTheStepsReach) {
    TreeFile f({charTag("K", 10)}, 2000);
    tag4file* tag = f.tag("K");
    auto keyOf = [](int32_t r) { return padKey("K" + std::to_string(100000 + 3 * r), 10); };
    for (int32_t r = 1; r <= 600; r++) add(tag, keyOf(r), r);
    struct Taken {
        std::vector<std::pair<std::string, int32_t>> entries;
        size_t most = 0;
        int keyLength = 0;
    };
    auto takeAll = [](const uint8_t* key, int32_t record, void* context) {
        auto* taken = static_cast<Taken*>(context);
        taken->entries.push_back({keyText(key, taken->keyLength), record});
        return taken->entries.size() < taken->most;
    };
    const struct {
        bool descending;
        int32_t step;
        size_t most;
        int32_t last;  // the record of the last entry handed over (where the tag stands)
    } cases[] = {
        {false, 1, 1000, 600}, {false, -1, 1000, 1}, {false, 1, 250, 550},
        {false, -1, 10, 290},  {true, 1, 1000, 1},   {true, -1, 120, 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.descending) + " " + std::to_string(c.step) + " " +
                     std::to_string(c.most));
        tag->descending = 0;
        ASSERT_EQ(tag4seek(tag, "K100900", 7), 0);  // record 300
        tag->descending = c.descending ? 1 : 0;
        Taken taken{{}, c.most, tag->keyLength};
        const int32_t handed = tag4walk(tag, c.step, takeAll, &taken);
        const int32_t way = c.descending ? -c.step : c.step;
        ASSERT_EQ(handed, std::abs(c.last - 300));
        ASSERT_EQ(taken.entries.size(), size_t(handed));
        for (int32_t i = 0; i < handed; ++i) {
            const int32_t r = 300 + way * (i + 1);
            ASSERT_EQ(taken.entries[size_t(i)].first, keyOf(r)) << i;
            ASSERT_EQ(taken.entries[size_t(i)].second, r) << i;
        }
        EXPECT_EQ(currentKey(tag), keyOf(c.last));
    }
    tag->descending = 0;
    // A key added beside the one the last walk read, in the same leaf.
    ASSERT_EQ(tag4seek(tag, "K100900", 7), 0);
    Taken before{{}, 1, tag->keyLength};
    ASSERT_EQ(tag4walk(tag, 1, takeAll, &before), 1);
    add(tag, padKey("K100902", 10), 1001);
    ASSERT_EQ(tag4seek(tag, "K100900", 7), 0);
    Taken after{{}, 2, tag->keyLength};
    ASSERT_EQ(tag4walk(tag, 1, takeAll, &after), 2);
    EXPECT_EQ(after.entries[0].first, padKey("K100902", 10));
    EXPECT_EQ(after.entries[1].first, keyOf(301));
}

// Keys that share prefixes of every length with their neighbours, and trail off at every
// length: a backward walk, and steps to and fro, read each key as stored.
TEST(TagWalk, BackwardStepsRebuildKeysOfEveryShape) {
    TreeFile f({charTag("K", 12)}, 4000);
    tag4file* tag = f.tag("K");
    std::vector<std::string> keys;
    uint32_t seed = 7;
    while (keys.size() < 1500) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = 1 + (seed >> 16) % 12;
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += char('a' + (seed >> 16) % 3);
        }
        keys.push_back(padKey(text, 12));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (size_t i = 0; i < keys.size(); ++i) add(tag, keys[i], int32_t(i + 1));
    const std::vector<TreeEntry> back = walk(tag, true);
    ASSERT_EQ(back.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(back[i].first, keys[i]) << i;
        ASSERT_EQ(back[i].second, uint32_t(i + 1)) << i;
    }
    // Two steps back, one forward, from the end to the start.
    ASSERT_EQ(tag4bottom(tag), 0);
    size_t at = keys.size() - 1;
    while (at >= 2) {
        ASSERT_EQ(tag4skip(tag, -2), -2);
        at -= 2;
        ASSERT_EQ(currentKey(tag), keys[at]) << at;
        ASSERT_EQ(tag4skip(tag, 1), 1);
        ++at;
        ASSERT_EQ(currentKey(tag), keys[at]) << at;
        ASSERT_EQ(tag4skip(tag, -1), -1);
        --at;
        ASSERT_EQ(currentKey(tag), keys[at]) << at;
    }
}

// A forward walk rebuilds each key from the one before within a leaf: keys sharing prefixes of
// every length and trailing off at every length, short and long (a few bytes to more than 64
// differing from the key before), come as stored, also after a walk stopped inside a leaf.
TEST(TagWalk, AForwardWalkRebuildsKeysOfEveryShape) {
    for (int length : {12, 90}) {
        SCOPED_TRACE(length);
        TreeFile f({charTag("K", length)}, 4000);
        tag4file* tag = f.tag("K");
        std::vector<std::string> keys;
        uint32_t seed = 11;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        while (keys.size() < 1500) {
            std::string text(1 + next(uint32_t(length)), 'a');
            for (char& c : text) c = char('a' + next(3));
            keys.push_back(padKey(text, length));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (size_t i = 0; i < keys.size(); ++i) add(tag, keys[i], int32_t(i + 1));
        struct Taken {
            std::vector<TreeEntry> entries;
            size_t most;
            int keyLength;
        };
        auto take = [](const uint8_t* key, int32_t record, void* context) {
            auto* taken = static_cast<Taken*>(context);
            taken->entries.emplace_back(keyText(key, taken->keyLength), uint32_t(record));
            return taken->entries.size() < taken->most;
        };
        // From the first entry in pieces of 37 (each ends inside a leaf), to the end.
        ASSERT_EQ(tag4top(tag), 0);
        std::vector<TreeEntry> all = {{keyText(tag4key(tag), length), 1}};
        for (;;) {
            Taken piece{{}, 37, length};
            const int32_t handed = tag4walk(tag, 1, take, &piece);
            ASSERT_GE(handed, 0);
            all.insert(all.end(), piece.entries.begin(), piece.entries.end());
            if (piece.entries.size() < piece.most) break;
            ASSERT_EQ(currentKey(tag), all.back().first);
        }
        ASSERT_EQ(all.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(all[i].first, keys[i]) << i;
            ASSERT_EQ(all[i].second, uint32_t(i + 1)) << i;
        }
    }
}

TEST(TagSeek, KeyAndRecordModes) {
    TreeFile f({charTag("K", 4), charTag("U", 4, tag4optUnique)}, 100);
    tag4file* tag = f.tag("K");
    for (int32_t r : {5, 9, 12}) add(tag, "SAME", r);
    add(tag, "ZZZZ", 3);
    struct Case {
        const char* key;
        int32_t record, mode, result, at;
    };
    const Case cases[] = {
        {"SAME", 9, 0, 0, 9}, {"SAME", 9, 1, 1, 9}, {"SAME", 7, 0, 1, 9},  {"SAME", 13, 0, 1, 3},
        {"SAMF", 1, 0, 2, 3}, {"AAAA", 1, 0, 2, 5}, {"ZZZZ", 4, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.record));
        EXPECT_EQ(tag4seekKeyRecord(tag, c.key, c.record, c.mode), c.result);
        EXPECT_EQ(tag4recordNumber(tag), c.at);
    }
    // A unique tag holding the key for another record: 1.
    tag4file* unique = f.tag("U");
    add(unique, "ONLY", 4);
    EXPECT_EQ(tag4seekKeyRecord(unique, "ONLY", 8, 0), 1);
}

// Refused adds: the code decides, and the file stays byte for byte as it was.
TEST(TagMaintenance, UniqueAndCandidateCodes) {
    struct Case {
        uint8_t options;
        int16_t code;
        int32_t result;  // of adding an existing key for another record
    };
    const Case cases[] = {
        {tag4optUnique, tag4uniqueKeep, 25},
        {tag4optUnique, tag4uniqueRefuse, 20},
        {tag4optUnique, tag4uniqueError, e4unique},
        {tag4optCandidate, tag4candidateRefuse, 20},
        {tag4optCandidate, tag4candidateError, e4unique},
        {tag4optUnique, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TreeFile f({charTag("U", 10, c.options)}, 100);
        tag4file* tag = f.tag("U");
        for (int32_t r = 1; r <= 300; r++) add(tag, padKey("KEY" + std::to_string(r), 10), r);
        ASSERT_EQ(problemsOf(f.check()), "");
        const std::string before = readWhole(f.path);
        EXPECT_EQ(tag4addKey(tag, padKey("KEY77", 10).data(), 400, c.code), c.result);
        if (c.result < 0) {
            EXPECT_EQ(f.env.errorCode, e4unique);
            error4setCode(&f.env, 0);
        }
        ASSERT_EQ(index4update(f.file), 0);
        if (c.result != 0) {
            EXPECT_EQ(readWhole(f.path), before);
        }
    }
}

TEST(TagMaintenance, EmptiedTagReusesItsNodes) {
    TreeFile f({charTag("K", 38)}, 5000);
    tag4file* tag = f.tag("K");
    auto fill = [&] {
        for (int32_t r = 1; r <= 3000; r++)
            add(tag, padKey("KEY" + std::to_string((r * 7919) % 3001), 38), r);
    };
    fill();
    ASSERT_EQ(problemsOf(f.check()), "");
    const size_t grown = readWhole(f.path).size();
    for (int32_t r = 1; r <= 3000; r++) {
        const std::string key = padKey("KEY" + std::to_string((r * 7919) % 3001), 38);
        ASSERT_EQ(tag4removeKey(tag, key.data(), r), 0) << r;
    }
    const index4checkReport empty = f.check();
    ASSERT_EQ(problemsOf(empty), "");
    EXPECT_GT(empty.freeNodes, 20u);
    ASSERT_EQ(tag4top(tag), 3);
    EXPECT_EQ(node4headerRead(tag->tree->path[0]->data).attribute, node4rootLeaf);
    EXPECT_EQ(tag4recordNumber(tag), 0);
    fill();
    ASSERT_EQ(problemsOf(f.check()), "");
    EXPECT_EQ(readWhole(f.path).size(), grown);
    // Removing what is not there is 5 and changes nothing.
    EXPECT_EQ(tag4removeKey(tag, padKey("NONE", 38).data(), 1), r4entry);
    EXPECT_EQ(tag4removeKey(tag, padKey("KEY1", 38).data(), 4999), r4entry);
}

// A split root keeps its offset in a shared file (others hold it), and moves in an
// exclusive one.
TEST(TagMaintenance, RootSplitKeepsTheRootOffsetWhenShared) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TreeFile f({charTag("K", 10)}, 1000, mode);
        ASSERT_EQ(index4lock(f.file, 1), 0);
        tag4file* tag = f.tag("K");
        const uint32_t root = f.check().tags[0].header.root;
        for (int32_t r = 1; r <= 200; r++) add(tag, padKey("A" + std::to_string(1000 + r), 10), r);
        const index4checkReport report = f.check();
        ASSERT_EQ(problemsOf(report), "");
        EXPECT_EQ(report.tags[0].levels, 2);
        EXPECT_EQ(report.tags[0].header.root == root, mode == 0);
        ASSERT_EQ(index4unlock(f.file, 1), 0);
    }
}

// Forgetting a tag's nodes writes them first; when that fails, the root offset a split
// moved stays with them, so that the next write-back still records it.
TEST(TagMaintenance, AMovedRootThatFailedToBeWrittenIsKept) {
    TreeFile f({charTag("K", 10)}, 1000);
    tag4file* tag = f.tag("K");
    for (int32_t r = 1; r <= 200; r++) add(tag, padKey("A" + std::to_string(1000 + r), 10), r);
    const uint32_t moved = tag4root(tag);
    file4failWrite(file4kindIndex, 1);
    EXPECT_EQ(tag4forget(tag), e4write);
    file4failWrite(0, 0);
    error4setCode(&f.env, 0);
    EXPECT_EQ(tag4root(tag), moved);
    const index4checkReport report = f.check();
    ASSERT_EQ(problemsOf(report), "");
    EXPECT_EQ(report.tags[0].header.root, moved);
    EXPECT_EQ(tag4forget(tag), 0);
    EXPECT_EQ(tag4root(tag), 0u);  // read from the header at the next descent
    ASSERT_EQ(tag4top(tag), 0);
    EXPECT_EQ(tag4root(tag), moved);
}

// Leaf widths: a leaf started empty leaves room for record numbers to grow, a larger one
// widens the leaf in place.
TEST(TagMaintenance, RecordNumbersWidenLeaves) {
    TreeFile f({charTag("K", 40)}, 1000);
    tag4file* tag = f.tag("K");
    add(tag, padKey("A", 40), 1);
    ASSERT_EQ(tag4top(tag), 0);
    leaf4view leaf;
    ASSERT_EQ(leaf.attach(tag->tree->path[0]->data, 40, ' '), 0);
    EXPECT_EQ(leaf.widths().recordBits, 20);
    EXPECT_EQ(leaf.widths().entryBytes, 4);
    add(tag, padKey("B", 40), 70000000);
    ASSERT_EQ(tag4top(tag), 0);
    ASSERT_EQ(leaf.attach(tag->tree->path[0]->data, 40, ' '), 0);
    EXPECT_EQ(leaf.widths().recordBits, 28);
    EXPECT_EQ(walk(tag),
              (std::vector<TreeEntry>{{padKey("A", 40), 1}, {padKey("B", 40), 70000000}}));
}

// Keys sharing bytes with the previous key's trailing pads are stored so that a reader
// rebuilding keys from stored bytes only reads them right.
TEST(TagMaintenance, WrittenLeavesReadTheSameInAnIndependentReader) {
    TreeFile f({charTag("T", 4)}, 10);
    tag4file* tag = f.tag("T");
    add(tag, "AB X", 2);
    add(tag, "AB  ", 1);  // inserted before: its successor is encoded again
    add(tag, "    ", 4);
    add(tag, "AB X", 3);
    add(tag, "    ", 5);
    ASSERT_EQ(tag4removeKey(tag, "AB  ", 1), 0);
    add(tag, "AB  ", 1);
    const index4checkReport report = f.check();
    ASSERT_EQ(problemsOf(report), "");
    EXPECT_EQ(runIndexDump(f.path, "T", "char"), " 4\n 5\nAB 1\nAB X 2\nAB X 3\n");
}

// Keys added in key order (appends) fill the nodes they pass: the tag ends up with
// about half the nodes of the same keys added in reverse order, which split every node
// in halves, and the tree holds the same entries.
TEST(TagMaintenance, KeysAddedInOrderLeaveFullNodes) {
    const int32_t n = 4000;
    int32_t nodes[2] = {};
    std::vector<TreeEntry> entries[2];
    for (int reverse : {0, 1}) {
        SCOPED_TRACE(reverse);
        TreeFile f({charTag("K", 12)}, uint32_t(n));
        tag4file* tag = f.tag("K");
        for (int32_t i = 1; i <= n; i++) {
            const int32_t r = reverse ? n + 1 - i : i;
            add(tag, padKey("K" + std::to_string(100000 + r), 12), r);
        }
        const index4checkReport report = f.check();
        ASSERT_EQ(problemsOf(report), "");
        EXPECT_GE(report.tags[0].levels, 3);
        nodes[reverse] = f.file->fileLength / node4size;
        entries[reverse] = walk(tag);
    }
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_EQ(entries[0].size(), size_t(n));
    EXPECT_LT(nodes[0] * 3, nodes[1] * 2) << nodes[0] << " against " << nodes[1];
}

// Keys that arrive nearly in order fill the leaves behind them nearly as well as keys added in
// order (halving splits took some 1.7 times the nodes): a group whose first key comes last (a
// record's rows), and an ascending run into the middle of the tree. A leaf then passes its
// tail to its right sibling, or splits at the run, instead of splitting in halves that nothing
// fills again. The tree holds the same entries and
// reads the same in an independent reader.
TEST(TagMaintenance, KeysArrivingNearlyInOrderFillTheLeavesBehindThem) {
    auto key = [](const char* head, int n, int tail) {
        return padKey(head + std::to_string(100000 + n) + "F" + std::to_string(tail), 14);
    };
    struct Shape {
        const char* name;
        std::vector<TreeEntry> keys;  // in the order they arrive
    };
    std::vector<Shape> shapes(2);
    shapes[0].name = "groups whose first key comes last";
    for (int g = 1, r = 1; g <= 400; g++) {
        for (int field = 2; field <= 9; field++)
            shapes[0].keys.push_back({key("R", g, field), r++});
        shapes[0].keys.push_back({key("R", g, 1), r++});
    }
    shapes[1].name = "a run into the middle";
    for (int i = 1, r = 1; i <= 3000; i++) {
        if (i <= 300)
            shapes[1].keys.push_back({key(i <= 150 ? "A" : "C", i, 0), r++});
        else
            shapes[1].keys.push_back({key("B", i, 0), r++});
    }
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<TreeEntry> sorted = shape.keys;
        std::sort(sorted.begin(), sorted.end());
        int32_t nodes[2] = {};
        for (int inOrder : {0, 1}) {
            TreeFile f({charTag("K", 14)}, 100000);
            tag4file* tag = f.tag("K");
            for (const TreeEntry& e : inOrder ? sorted : shape.keys)
                add(tag, e.first, int32_t(e.second));
            ASSERT_EQ(problemsOf(f.check()), "");
            EXPECT_EQ(walk(tag), sorted);
            nodes[inOrder] = f.file->fileLength / node4size;
            if (inOrder) continue;
            std::string expected;
            for (const TreeEntry& e : sorted) {
                const size_t end = e.first.find_last_not_of(' ');
                expected += e.first.substr(0, end + 1) + " " + std::to_string(e.second) + "\n";
            }
            EXPECT_EQ(runIndexDump(f.path, "K", "char"), expected);
        }
        EXPECT_LE(nodes[0] * 2, nodes[1] * 3) << nodes[0] << " against " << nodes[1] << " in order";
    }
}

// Appends stand on the right edge again from the nodes the tag holds, without a descent. The
// edge they remember goes stale when another change splits, empties or frees its last leaf,
// grows the root or drops the nodes: every later key still lands where a descent puts it.
TEST(TagMaintenance, AppendsAfterChangesToTheRememberedEdge) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TreeFile f({charTag("K", 10)}, 100000, mode);
        ASSERT_EQ(index4lock(f.file, 1), 0);
        tag4file* tag = f.tag("K");
        std::vector<TreeEntry> model;
        int32_t next = 1;
        auto key = [](int32_t n) { return padKey("A" + std::to_string(100000 + n), 10); };
        auto append = [&](int count) {
            for (int i = 0; i < count; i++, next++) {
                add(tag, key(next), next);
                model.push_back({key(next), uint32_t(next)});
            }
        };
        auto insert = [&](const std::string& k, int32_t record) {
            add(tag, k, record);
            model.push_back({k, uint32_t(record)});
            std::sort(model.begin(), model.end());
        };
        auto remove = [&](int32_t n) {
            ASSERT_EQ(tag4removeKey(tag, key(n).data(), n), 0) << n;
            model.erase(std::find(model.begin(), model.end(), TreeEntry{key(n), uint32_t(n)}));
        };
        auto same = [&](const char* step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(problemsOf(f.check()), "");
            EXPECT_EQ(walk(tag), model);
        };
        append(5);  // a root leaf
        same("root leaf");
        append(300);  // the root splits and the edge grows a level
        same("grown");
        // Before the last entry of the last leaf: the edge stays, the next append goes past.
        insert(key(next - 1), 1);
        append(3);
        same("between");
        // The last leaf emptied and freed: the edge leads to a node no longer held.
        for (int n = next - 1; n >= next - 40; n--) remove(n);
        append(3);
        same("freed");
        // Keys into the first leaves split them; the edge is untouched and serves on.
        for (int32_t r = 1; r <= 60; r++) insert(padKey("A0" + std::to_string(r), 10), 200000 + r);
        append(50);
        same("split elsewhere");
        // The nodes dropped: the edge is read again from the file.
        ASSERT_EQ(tag4forget(tag), 0);
        append(2);
        same("forgotten");
        // Enough appends to split the last leaf and the branches above it many times.
        append(3000);
        same("many");
        ASSERT_EQ(index4unlock(f.file, 1), 0);
    }
}

// Keys of a group (sharing their first bytes) go into the leaf that took the group's last key
// without a descent when they fall inside it. That leaf may since have been split, emptied and
// freed, taken by another tag of the file, or dropped from memory: every key still lands where
// a descent puts it.
TEST(TagMaintenance, KeysNearTheirGroupsLastLeafAfterChangesToIt) {
    TreeFile f({charTag("A", 10), charTag("B", 10)}, 100000);
    tag4file* a = f.tag("A");
    tag4file* b = f.tag("B");
    std::vector<TreeEntry> model;
    int32_t record = 1;
    auto key = [](int group, int n) {
        return padKey("G" + std::to_string(group) + "-" + std::to_string(100000 + n), 10);
    };
    auto insert = [&](int group, int n) {
        add(a, key(group, n), record);
        model.push_back({key(group, n), uint32_t(record++)});
    };
    auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        std::sort(model.begin(), model.end());
        ASSERT_EQ(problemsOf(f.check()), "");
        EXPECT_EQ(walk(a), model);
    };
    for (int n = 0; n < 600; n += 2)
        for (int group = 0; group < 4; group++) insert(group, n);
    same("groups interleaved");
    // Between two entries of each group's last leaf, and on until the leaves split.
    for (int n = 1; n < 600; n += 2)
        for (int group = 0; group < 4; group++) insert(group, 600 - n);
    same("inside and splitting");
    // Group 1 emptied: its leaves are freed and the other tag takes the nodes.
    for (auto it = model.begin(); it != model.end();) {
        if (it->first.compare(0, 3, "G1-") != 0) {
            ++it;
            continue;
        }
        ASSERT_EQ(tag4removeKey(a, it->first.data(), int32_t(it->second)), 0);
        it = model.erase(it);
    }
    for (int32_t r = 1; r <= 400; r++) add(b, padKey("Z" + std::to_string(r), 10), r);
    for (int n = 0; n < 50; n++) insert(1, n * 7 % 50);
    same("freed and taken by another tag");
    ASSERT_EQ(tag4forget(a), 0);
    for (int n = 601; n < 650; n++) insert(2, n);
    for (int n = 0; n < 40; n++) insert(3, 1000 - n);
    same("dropped from memory");
}

// A probe gives the record a seek of the same key stands on, through nodes the tag holds and
// nodes it reads afresh, and leaves the tag where it stood; what it cannot answer is 2.
TEST(TagProbe, FindsWhatTheSeekFinds) {
    const int32_t n = 4000;
    TreeFile f({charTag("K", 12)}, uint32_t(n));
    tag4file* tag = f.tag("K");
    for (int32_t r = 1; r <= n; r++) add(tag, padKey("K" + std::to_string(100000 + 2 * r), 12), r);
    ASSERT_EQ(f.check().tags[0].levels >= 3, true);
    ASSERT_EQ(tag4releaseNodes(tag), 0);
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        for (int32_t r = 1; r <= n; r += 97) {
            const std::string key = padKey("K" + std::to_string(100000 + 2 * r), 12);
            int32_t record = 0;
            if (held) {
                ASSERT_EQ(tag4seek(tag, key.data(), 12), 0);
            }
            ASSERT_EQ(tag4probe(tag, key.data(), 12, &record), 0) << key;
            EXPECT_EQ(record, r) << key;
            if (!held) {
                ASSERT_EQ(tag4releaseNodes(tag), 0);
            }
        }
    }
    ASSERT_EQ(tag4seek(tag, padKey("K100010", 12).data(), 12), 0);
    const char* absent[] = {"K100011", "K9", "A", "K1000000"};
    for (const char* a : absent) {
        int32_t record = -5;
        EXPECT_EQ(tag4probe(tag, padKey(a, 12).data(), 12, &record), 2) << a;
        EXPECT_EQ(record, -5) << a;
    }
    int32_t record = 0;
    EXPECT_EQ(tag4probe(tag, "K10001", 6, &record), 0);  // a key beginning so
    EXPECT_EQ(record, 5);
    EXPECT_EQ(tag4recordNumber(tag), 5);  // where the seek left it
    EXPECT_EQ(currentKey(tag), padKey("K100010", 12));
    TreeFile g({numTag("D", true)}, 10);
    tag4file* descending = g.tag("D");
    add(descending, num(1.5), 1);
    EXPECT_EQ(tag4probe(descending, num(1.5).data(), 8, &record), 2);
}

TEST(TagMaintenance, ChangesNeedAWritableFileAndGoodArguments) {
    TreeFile f({charTag("K", 10)}, 10);
    tag4file* tag = f.tag("K");
    EXPECT_EQ(tag4addKey(tag, padKey("A", 10).data(), 0, 0), e4parm);
    error4setCode(&f.env, 0);
    EXPECT_EQ(tag4addKey(tag, nullptr, 1, 0), e4parmNull);
    EXPECT_EQ(tag4addKey(tag, padKey("A", 10).data(), 1, 0), e4codeBase);  // pending error
    error4setCode(&f.env, 0);
    EXPECT_EQ(tag4seek(nullptr, "A", 1), e4parmNull);
}

TEST(FreeList, PushPopAndRefusals) {
    TreeFile f({charTag("K", 10)}, 10);
    index4file* file = f.file;
    EXPECT_EQ(file->freeHead, 0u);
    EXPECT_EQ(index4extend(file), e4index);  // no change started
    error4setCode(&f.env, 0);
    index4versionAdvance(file);
    const int32_t a = index4extend(file);
    const int32_t b = index4extend(file);
    EXPECT_EQ(b, a + 512);
    ASSERT_EQ(index4freeNode(file, b), 0);
    ASSERT_EQ(index4freeNode(file, a), 0);
    EXPECT_EQ(file->freeHead, uint32_t(a));
    const std::string bytes = readWhole(f.path);
    ASSERT_GE(bytes.size(), size_t(b + 512));
    EXPECT_EQ(bytes4get32le(reinterpret_cast<const uint8_t*>(bytes.data()) + a), uint32_t(b));
    EXPECT_EQ(index4extend(file), a);
    EXPECT_EQ(index4extend(file), b);
    EXPECT_EQ(index4extend(file), b + 512);
    EXPECT_EQ(index4freeNode(file, -512), e4parm);
    error4setCode(&f.env, 0);
    // A free list that leads into the tree is refused, not followed.
    file->freeHead = tag4root(f.tag("K"));
    EXPECT_EQ(index4extend(file), e4index);
    error4setCode(&f.env, 0);
    file->freeHead = 0;
}

}  // namespace
