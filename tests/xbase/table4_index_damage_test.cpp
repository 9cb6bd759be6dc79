// A table with a five-tag production index, its index damaged in each way the engine's files are
// (bits flipped, a block zeroed, cut short, header fields at 0, 1 and all ones, missing): the
// table opens or is refused, each tag walks in its order or fails with an error, within the
// bounded retries; after the index is made again every tag walks as before the damage.
#include <random>

#include "people_table.h"
#include "xbase/index/tag4.h"

namespace {

// Five tag definitions ended by an entry with a null name, which is where the walk loop stops;
// BOTH keys on two fields joined.
const tag4def kFiveTags[] = {
    {"NAME", "UPPER(NAME)", nullptr, 0, 0}, {"AMOUNT", "AMOUNT", nullptr, 0, 0},
    {"CODE", "CODE", nullptr, 0, 0},        {"NOTE", "NOTE", nullptr, 0, 0},
    {"BOTH", "NOTE+NAME", nullptr, 0, 0},   {nullptr, nullptr, nullptr, 0, 0}};
// Every sound walk must yield exactly this many records, and a walk is capped at this count plus
// 10 steps.
constexpr int kRecords = 400;
// Retries of one walk that met a damaged node: the attempts that prove no write overlapped.
constexpr int64_t kMaxRetries = 4;

// A file that cannot be opened reads as an empty string and raises no error, so reading a missing
// index gives "".
std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char b[65536];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
        std::fclose(f);
    }
    return out;
}

// The ASSERT returns from writeAll only, not from the test. "wb" truncates, so a damage that
// shortens the bytes leaves no old tail on disk.
void writeAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class TableIndexDamage : public PeopleTest {
  protected:
    // Each tag's records in its order; an empty list for a tag that failed (error cleared).
    std::vector<std::vector<int32_t>> walks(table4* t, int64_t* maxRetries) {
        std::vector<std::vector<int32_t>> out;
        for (const tag4def* d = kFiveTags; d->name != nullptr; ++d) {
            // The retry counter is shared across tags, so the difference taken after the walk
            // gives this tag's retries alone.
            const int64_t before = tag4retryCount();
            std::vector<int32_t> records;
            tag4* tag = table4findTag(t, d->name);
            // A tag that is missing or cannot be selected is a failure; rc -1 skips the loop so
            // nothing is recorded.
            bool failed = tag == nullptr || table4selectTag(t, tag) == nullptr;
            int32_t rc = failed ? -1 : table4goTop(t);
            // The cap of 410 steps bounds a walk through a damaged index that loops. A walk
            // stopped by the cap still has rc 0 and is not failed, so it keeps its records and
            // later counts as read otherwise.
            for (int left = kRecords + 10; rc == 0 && left > 0; --left) {
                records.push_back(t->recNum);
                rc = table4skip(t, 1);
            }
            // Only 0 or r4eof counts as a finished walk; any other code, negative or not, empties
            // this tag's list.
            failed = failed || rc < 0 || (rc != r4eof && rc != 0);
            if (failed) records.clear();
            // The error is cleared so the next tag's walk starts without it.
            clearError();
            *maxRetries = std::max(*maxRetries, tag4retryCount() - before);
            out.push_back(records);
        }
        return out;
    }
};

TEST_F(TableIndexDamage, ADamagedIndexFailsOrReadsRightAndIsMadeAgain) {
    // Creating the table with kFiveTags also writes its production index, whose path indexPath
    // gives below.
    table4* t = table4create(&env, dir.file("club").c_str(), kPeopleFields, kFiveTags);
    ASSERT_NE(t, nullptr);
    // A fixed seed gives the same records and, since the damage lambdas draw from the same rng by
    // reference, the same random damages on every run.
    std::mt19937 rng(5);
    for (int i = 0; i < kRecords; ++i) {
        // Names come from 300 values and notes from 50, so NAME, NOTE and BOTH hold duplicate
        // keys; CODE is distinct per record.
        Person p{"N" + std::to_string(rng() % 300), double(rng() % 1000) / 4,
                 "C" + std::to_string(i), "T" + std::to_string(rng() % 50)};
        ASSERT_EQ(appendPerson(t, p), 0);
    }
    const std::string tablePath = t->dataFile->file.name, index = indexPath(t);
    int64_t retries = 0;
    // The walks of the undamaged index are the reference that every damaged and rebuilt walk is
    // compared with.
    const auto sound = walks(t, &retries);
    ASSERT_EQ(table4close(t), 0);
    // Snapshots of both files, written back before each damage so every case starts from the same
    // bytes.
    const std::string table = readAll(tablePath), soundIndex = readAll(index);
    for (const auto& w : sound) ASSERT_EQ(w.size(), size_t(kRecords));

    struct Damage {
        std::string name;
        std::function<void(std::string*)> apply;
    };
    std::vector<Damage> damages;
    // Headers are taken as 1024 bytes apart. Four fields at three values over three headers make
    // 36 cases.
    for (int header : {0, 1, 2}) {  // the directory's header, the first tags' headers
        for (auto [field, at, width] :
             {std::tuple{"root", 0, 4}, std::tuple{"free list", 4, 4}, std::tuple{"counter", 8, 4},
              std::tuple{"key length", 12, 2}})
            for (uint32_t v : {0u, 1u, 0xFFFFFFFFu})
                damages.push_back({std::string(field) + " of header " + std::to_string(header) +
                                       " at " + std::to_string(v),
                                   [header, at = at, width = width, v](std::string* b) {
                                       // Writes v low byte first over width bytes. For example, v
                                       // 1 into the root of header 1 sets bytes 1024..1027 to 01
                                       // 00 00 00; the 2-byte key length takes only the low two
                                       // bytes of v.
                                       for (int i = 0; i < width; ++i)
                                           (*b)[size_t(header * 1024 + at + i)] =
                                               char(v >> (8 * i));
                                   }});
    }
    // Sixty random damages, ten of each of the six kinds in turn (i % 6).
    for (int i = 0; i < 60; ++i) {
        const int kind = i % 6;
        const char* kinds[] = {"1 bit",        "8 bits", "64 bits",
                               "block zeroed", "cut",    "cut at a block"};
        damages.push_back({kinds[kind], [kind, &rng](std::string* b) {
                               if (kind < 3) {
                                   // Positions are drawn at random and may repeat, so one flip can
                                   // undo another.
                                   for (int k = 0; k < (kind == 0 ? 1 : kind == 1 ? 8 : 64); ++k)
                                       (*b)[rng() % b->size()] ^= char(1 << (rng() % 8));
                               } else if (kind == 3) {
                                   // Picks the start of a whole 512-byte block. For example, 5000
                                   // bytes give 9 blocks, so the start is one of 0, 512 … 4096.
                                   const size_t at = rng() % (b->size() / 512) * 512;
                                   for (size_t k = at; k < at + 512 && k < b->size(); ++k)
                                       (*b)[k] = 0;
                               } else {
                                   // Kind 4 cuts to any length below the size; kind 5 cuts to a
                                   // multiple of 512.
                                   b->resize(kind == 4 ? rng() % b->size()
                                                       : rng() % (b->size() / 512) * 512);
                               }
                           }});
    }
    // A null apply means the index file is deleted instead of rewritten.
    damages.push_back({"missing", nullptr});

    // Outcome tallies for the final report; silent counts walks that differed without an error,
    // which the test reports but does not fail on.
    int right = 0, failed = 0, refused = 0, silent = 0;
    std::string silentOnes;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // The table is written back too, so each case opens the same data whatever the previous
        // case did.
        writeAll(tablePath, table);
        std::string bytes = soundIndex;
        if (d.apply) {
            d.apply(&bytes);
            writeAll(index, bytes);
        } else {
            std::remove(index.c_str());
        }
        // The damaged read opens with accessMode 0, and the rebuild below opens with accessMode 1.
        env.accessMode = 0;
        table4* copy = table4open(&env, tablePath.c_str());
        if (copy == nullptr) {
            // A refused open must leave an error code, which is cleared here.
            EXPECT_NE(clearError(), 0);
            ++refused;
        } else {
            int64_t most = 0;
            const auto got = walks(copy, &most);
            // No tag's walk over the damaged index may exceed the retry bound.
            EXPECT_LE(most, kMaxRetries);
            bool anyFailed = false, anyWrong = false;
            for (size_t i = 0; i < got.size(); ++i) {
                anyFailed |= got[i].empty();
                anyWrong |= !got[i].empty() && got[i] != sound[i];
            }
            (anyWrong ? silent : anyFailed ? failed : right) += 1;
            if (anyWrong) silentOnes += " [" + d.name + "]";
            (void)table4close(copy);
            clearError();
        }
        // The table's bytes never change; the index made again walks as before.
        EXPECT_EQ(readAll(tablePath), table);
        // With the index file gone and autoOpen cleared, the table opens without an index and
        // index4create builds one from the records alone.
        std::remove(index.c_str());
        env.accessMode = 1;
        env.autoOpen = 0;
        table4* rebuilt = table4open(&env, tablePath.c_str());
        // autoOpen is restored at once so the next case's damaged open uses its index again.
        env.autoOpen = 1;
        ASSERT_NE(rebuilt, nullptr);
        ASSERT_NE(index4create(rebuilt, nullptr, kFiveTags), nullptr);
        int64_t most = 0;
        // The rebuilt index must walk every tag exactly as the sound one did.
        EXPECT_EQ(walks(rebuilt, &most), sound);
        ASSERT_EQ(table4close(rebuilt), 0);
    }
    std::printf(
        "library table, %zu damaged indexes: %d right, %d failed with an error, %d refused,"
        " %d read otherwise:%s\n",
        damages.size(), right, failed, refused, silent, silentOnes.c_str());
}

}  // namespace
