// The damage run: a database made through the engine, copies of it damaged in one way in one of
// its six files, each opened as the program opens it, read as the windows read it (set and field
// lists, each set's members in value order, each record's values and sets), checked by the
// maintenance (the database to itself, on its worker) and read again. Each copy ends in one
// outcome; the long run prints the table of them (scripts/damage-run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbcheck.h"
#include "xbase/index/index4header.h"
#include "xbase/index/node4.h"
#include "xbase/index/tag4.h"
#include "ztatom_helpers.h"
#include "ztdb/file/ztids.h"
#include "ztdb/jobs/ztmaintenance.h"

namespace {

const char* const kFiles[6] = {"ZT", "IX", "ZT2", "IX2", "ZTJ", "ZTS"};
constexpr int kZT = 0, kIX = 1, kZT2 = 2, kIX2 = 3;

constexpr uint32_t kName = 1001, kTown = 1002, kNotes = 1003, kTags = 1004, kFull = 1005;
constexpr uint32_t kPeople = 1100, kPlaces = 1101, kTrash = 1102;
constexpr uint32_t kFirstPlace = 1200, kFirstPerson = 1300;

using Reads = std::map<std::string, std::string>;

// What a read that failed gives in place of its text, or at the end of a walk it cut short.
constexpr const char* kUnread = "<unread>";

// The first read that gave something else than the sound database's without failing there:
// a read may fail, but what it gave before the failure is what the sound database gives.
// Empty when there is none.
std::string readOtherwise(const Reads& sound, const Reads& reads) {
    for (const auto& [what, text] : sound) {
        auto it = reads.find(what);
        if (it == reads.end() || it->second == text) continue;
        // A list scrolled to a fraction of a tree whose shape the damage changed may stand
        // where no row of the set lies: it shows nothing, which is no other row's value.
        if (what.find(" at ") != std::string::npos && it->second.empty()) continue;
        const size_t failed = it->second.find(kUnread);
        if (failed != std::string::npos && text.compare(0, failed, it->second, 0, failed) == 0)
            continue;
        return what + ": " + it->second + "\n  was: " + text;
    }
    return {};
}

std::string readFile(const std::string& path) {
    return dbcheck::fileBytes(path);
}

bool writeFile(const std::string& path, const std::string& bytes) {
    return dbcheck::writeFileBytes(path, bytes);
}

struct Sample {
    TempDir dir;
    std::string base;
    std::vector<uint32_t> records;
    std::vector<uint32_t> sets{kPeople, kPlaces, kTrash};
    std::string bytes[6];
    dbcheck::Report report;
    Reads reads;
};

// The most tag retries and read restarts one read of a pass made.
struct Bound {
    int64_t retries = 0, restarts = 0;
    template <typename F>
    void measure(F&& read) {
        const int64_t r0 = tag4retryCount(), s0 = ZTFile::readRestartCount();
        read();
        retries = std::max(retries, tag4retryCount() - r0);
        restarts = std::max(restarts, ZTFile::readRestartCount() - s0);
    }
};

// What the windows read: the lists of sets and of fields, each set's members in value order,
// and each record's rows (text, links followed) and sets.
Reads readAll(ZTFile& file, const Sample& s, Bound* bound) {
    Reads out;
    ZTStr text;
    // The rows of a type in value order, from the first or from a fraction of the way (a list
    // window scrolled there), at most `rows` of them.
    auto walk = [&](uint32_t type, double fraction, int rows) {
        std::string list;
        bound->measure([&] {
            ZTRec rec(&file);
            int left = rows;
            int r = fraction == 0 ? rec.seekInType(type, "", false, false, false)
                                  : rec.goToFraction(type, fraction, false);
            for (; r == 0 && left-- > 0; r = rec.skipInType(1, false, false)) {
                if (!rec.readChain(rec.valueID, &text)) text.assign(kUnread);
                list += std::to_string(rec.recordID) + ":" + text.text + ";";
            }
            if (rec.readFailed()) list += kUnread;
        });
        return list;
    };
    out["sets"] = walk(ztid::kSetName, 0, 1000);
    out["fields"] = walk(ztid::kFieldName, 0, 1000);
    for (uint32_t set : s.sets) {
        const std::string name = "set " + std::to_string(set);
        out[name] = walk(set, 0, 1000);
        for (double f : {0.25, 0.5, 0.75})
            out[name + " at " + std::to_string(f)] = walk(set, f, 10);
    }
    for (uint32_t record : s.records) {
        std::string& rows = out["record " + std::to_string(record)];
        bound->measure([&] {
            ZTRec rec(&file);
            int left = 1000;
            for (int r = rec.seek(record, 0, 0, ""); r == 0 && rec.recordID == record && --left > 0;
                 r = rec.skip(1)) {
                if (!rec.readChain(rec.valueID, &text)) text.assign(kUnread);
                rows += std::to_string(rec.typeID) + "." + std::to_string(rec.position) + "/" +
                        std::to_string(rec.flags) + "=" + text.text + ";";
            }
            if (rec.readFailed()) rows += kUnread;
            ZTArray<uint32_t> sets;
            file.getRecordSets(record, &sets);
            rows += " in";
            for (uint32_t i = 0; i < sets.size; ++i) rows += " " + std::to_string(sets.data[i]);
        });
    }
    return out;
}

// A database of `people` records: fields with accents in their values, two sets and a trash
// set, several values per field, values over many chunks, links, a formula field.
void makeSample(Sample* s, const std::string& name, int people, uint32_t seed) {
    s->base = createDatabase(s->dir, name);
    std::mt19937 rng(seed);
    {
        ZTFile file(s->base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ASSERT_TRUE(ZTRec(&file).setCounter(5000));
        const uint32_t nameValue = atomtest::makeField(file, kName, "Name");
        const uint32_t townValue = atomtest::makeField(file, kTown, "Town");
        atomtest::makeField(file, kNotes, "Notes");
        atomtest::makeField(file, kTags, "Tags");
        atomtest::makeField(file, kFull, "Full name");
        addValue(file, kFull, ztid::kAttrFormula, 1, "[Name] & \" of \" & [Town]");
        atomtest::makeSet(file, kPeople, "People", {nameValue, townValue});
        atomtest::makeSet(file, kPlaces, "Places", {townValue});
        addValue(file, kTrash, ztid::kSetName, 1, "Trash");
        addValue(file, kTrash, ztid::kTrashOwner, 1, std::to_string(kPeople));
        for (uint32_t k : {kName, kTown, kNotes, kTags, kFull, kPeople, kPlaces, kTrash})
            s->records.push_back(k);
        const char* towns[] = {"Zürich", "Ærøskøbing", "Łódź", "São Paulo", "Reykjavík", "Oslo"};
        std::vector<uint32_t> townValues;
        for (uint32_t i = 0; i < 6; ++i) {
            townValues.push_back(addValue(file, kFirstPlace + i, kTown, 1, towns[i]));
            ASSERT_TRUE(file.addToSet(kFirstPlace + i, kPlaces, true));
            s->records.push_back(kFirstPlace + i);
        }
        std::function<void(uint32_t)> person = [&](uint32_t id) {
            addValue(file, id, kName, 1, "Person " + std::to_string(id) + " Éloïse");
            ASSERT_TRUE(addLink(file, id, kTown, 1, townValues[rng() % townValues.size()]));
            const int notes = 1 + int(rng() % 3);
            for (int n = 1; n <= notes; ++n) {
                const size_t length = rng() % 5 == 0 ? 200 + rng() % 400 : 5 + rng() % 30;
                std::string note;
                while (note.size() < length) note += char('a' + rng() % 26);
                addValue(file, id, kNotes, uint32_t(n), note + " ñ");
            }
            // Values of one field of a record differ: the check takes a repeated one for a
            // duplicate and removes it.
            const uint32_t tags = rng() % 3, first = rng() % 7;
            for (uint32_t t = 1; t <= tags; ++t)
                addValue(file, id, kTags, t, "tag" + std::to_string(first + t));
            ASSERT_TRUE(file.addToSet(id, kPeople, true));
            if (id % 7 == 0) {
                ASSERT_TRUE(file.addToSet(id, kTrash, true));
            }
            s->records.push_back(id);
        };
        for (int i = 0; i < people; ++i) person(kFirstPerson + uint32_t(i));
        file.close();
        for (int i = 0; i < 6; ++i) s->bytes[i] = readFile(s->base + "." + kFiles[i]);
    }
    s->report = dbcheck::checkDatabase(s->base);
    ZTFile file(s->base.c_str());
    ASSERT_EQ(file.open(3, true), 3u);
    Bound bound;
    s->reads = readAll(file, *s, &bound);
}

// The sound database's files after a few more writes, in later->bytes.
void laterState(const Sample& sound, Sample* later) {
    later->base = later->dir.file("db");
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(writeFile(later->base + "." + kFiles[i], sound.bytes[i]));
    {
        ZTFile file(later->base.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        addValue(file, kFirstPerson, kNotes, 9, "written later");
        addValue(file, kFirstPerson + 1, kName, 1, "renamed later");
    }
    for (int i = 0; i < 6; ++i) later->bytes[i] = readFile(later->base + "." + kFiles[i]);
}

struct Damage {
    int file = 0;
    std::string kind;
    bool random = false;
    // Changes the bytes of the file; *missing removes it.
    std::function<void(std::string* bytes, std::mt19937& rng, bool* missing)> apply;
};

void putLE(std::string* b, size_t at, int width, uint64_t v) {
    for (int i = 0; i < width && at + size_t(i) < b->size(); ++i)
        (*b)[at + size_t(i)] = char(v >> (8 * i));
}

void putBE(std::string* b, size_t at, int width, uint64_t v) {
    for (int i = 0; i < width && at + size_t(i) < b->size(); ++i)
        (*b)[at + size_t(i)] = char(v >> (8 * (width - 1 - i)));
}

uint32_t getLE(const std::string& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

uint32_t getBE(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

// Damage to an index that leaves every node sound, in each tag of the file: the root's entry
// count 1 (the other children out of reach), two entries of a leaf trading their record
// numbers (each leads to another row), a stored key byte of a leaf entry flipped.
void indexDamages(const std::string& sound, int file, std::vector<Damage>* out) {
    for (size_t header = 1024; header + 1024 <= sound.size(); header += 1024) {
        tag4header h;
        if (tag4headerDecode(reinterpret_cast<const uint8_t*>(sound.data() + header), &h) != 0)
            break;
        const std::string tag = "tag " + std::to_string(header / 1024) + " ";
        const size_t root = h.root, k = h.keyLength;
        if (root + 512 > sound.size()) continue;
        size_t node = root;
        if (getLE(sound, root, 2) == node4rootBranch && getLE(sound, root + 2, 2) > 1) {
            out->push_back(
                {file, tag + "root's entry count 1", false,
                 [root](std::string* b, std::mt19937&, bool*) { putLE(b, root + 2, 2, 1); }});
        }
        // Down the middle to a leaf.
        for (int depth = 0; depth < 8 && (getLE(sound, node, 2) & 2) == 0; ++depth) {
            const size_t count = getLE(sound, node + 2, 2);
            const size_t child = getBE(sound, node + 12 + (count / 2) * (k + 8) + k + 4);
            if (count == 0 || child + 512 > sound.size()) return;
            node = child;
        }
        const size_t count = getLE(sound, node + 2, 2);
        if ((getLE(sound, node, 2) & 2) == 0 || count < 2) continue;
        const int r = uint8_t(sound[node + 20]), d = uint8_t(sound[node + 21]),
                  t = uint8_t(sound[node + 22]), e = uint8_t(sound[node + 23]);
        const size_t i = count / 2;
        auto entry = [&](size_t n) {
            uint64_t v = 0;
            for (int j = e - 1; j >= 0; --j) v = (v << 8) | uint8_t(sound[node + 24 + n * e + j]);
            return v;
        };
        const uint64_t rmask = (uint64_t(1) << r) - 1;
        const uint64_t a = entry(i), b2 = entry(i + 1 < count ? i + 1 : i - 1);
        const size_t atA = node + 24 + i * size_t(e),
                     atB = node + 24 + (i + 1 < count ? i + 1 : i - 1) * size_t(e);
        out->push_back(
            {file, tag + "entries trading rows", false, [=](std::string* b, std::mt19937&, bool*) {
                 putLE(b, atA, e, (a & ~rmask) | (b2 & rmask));
                 putLE(b, atB, e, (b2 & ~rmask) | (a & rmask));
             }});
        // Entry i's stored bytes end where entry i-1's begin.
        size_t end = node + 512;
        for (size_t n = 0; n < i; ++n) {
            const uint64_t v = entry(n);
            end -=
                k - size_t((v >> r) & ((1u << d) - 1)) - size_t((v >> (r + d)) & ((1u << t) - 1));
        }
        const size_t stored =
            k - size_t((a >> r) & ((1u << d) - 1)) - size_t((a >> (r + d)) & ((1u << t) - 1));
        if (stored == 0) continue;
        const size_t flip = end - 1;
        out->push_back({file, tag + "a key byte flipped", false,
                        [flip](std::string* b, std::mt19937&, bool*) { (*b)[flip] ^= 1; }});
    }
}

// Each header field at 0, 1 and all ones; each file missing; another database's index and
// journal, this database's index from a later state.
std::vector<Damage> fixedDamages(const Sample& sound, const Sample& foreign, const Sample& later) {
    std::vector<Damage> out;
    struct Field {
        const char* name;
        size_t at;
        int width;
        bool bigEndian;
    };
    const Field tableFields[] = {
        {"count", 4, 4, false}, {"header length", 8, 2, false}, {"record length", 10, 2, false}};
    const Field indexFields[] = {{"root", 0, 4, false},
                                 {"free list", 4, 4, false},
                                 {"change counter", 8, 4, true},
                                 {"key length", 12, 2, false}};
    for (int file = 0; file < 4; ++file) {
        const bool table = file == kZT || file == kZT2;
        for (const Field& f :
             table ? std::vector<Field>(std::begin(tableFields), std::end(tableFields))
                   : std::vector<Field>(std::begin(indexFields), std::end(indexFields))) {
            for (uint64_t v : {uint64_t(0), uint64_t(1), ~uint64_t(0)}) {
                const std::string value = v == 0 ? "0" : v == 1 ? "1" : "all ones";
                out.push_back({file, std::string(f.name) + " " + value, false,
                               [f, v](std::string* b, std::mt19937&, bool*) {
                                   (f.bigEndian ? putBE : putLE)(b, f.at, f.width, v);
                               }});
            }
        }
    }
    for (int file = 0; file < 6; ++file)
        out.push_back(
            {file, "missing", false, [](std::string*, std::mt19937&, bool* m) { *m = true; }});
    for (int file : {kIX, kIX2, 4, 5}) {
        const std::string bytes = foreign.bytes[file];
        out.push_back({file, "another database's", false,
                       [bytes](std::string* b, std::mt19937&, bool*) { *b = bytes; }});
    }
    for (int file : {kIX, kIX2}) {
        const std::string bytes = later.bytes[file];
        out.push_back({file, "from a later state", false,
                       [bytes](std::string* b, std::mt19937&, bool*) { *b = bytes; }});
    }
    for (int file : {kIX, kIX2}) indexDamages(sound.bytes[file], file, &out);
    return out;
}

// Bits flipped (1, 8, 64), a 512-byte block zeroed, the file cut at random or at a block.
std::vector<Damage> randomDamages(int n, uint32_t seed) {
    std::vector<Damage> out;
    std::mt19937 pick(seed);
    const char* kinds[] = {"1 bit", "8 bits", "64 bits", "block zeroed", "cut", "cut at a block"};
    for (int i = 0; i < n; ++i) {
        const int file = int(pick() % 6), kind = int(pick() % 6);
        out.push_back({file, kinds[kind], true, [kind](std::string* b, std::mt19937& rng, bool*) {
                           if (b->empty()) return;
                           switch (kind) {
                               case 0:
                               case 1:
                               case 2:
                                   for (int k = 0; k < (kind == 0 ? 1 : kind == 1 ? 8 : 64); ++k)
                                       (*b)[rng() % b->size()] ^= char(1 << (rng() % 8));
                                   break;
                               case 3: {
                                   const size_t at = rng() % ((b->size() + 511) / 512) * 512;
                                   for (size_t k = at; k < std::min(b->size(), at + 512); ++k)
                                       (*b)[k] = 0;
                                   break;
                               }
                               case 4:
                                   b->resize(rng() % b->size());
                                   break;
                               default:
                                   b->resize(rng() % ((b->size() + 511) / 512) * 512);
                           }
                       }});
    }
    return out;
}

enum class Outcome { right, flagged, refused, silent };
const char* const kOutcomes[] = {"right", "flagged", "refused", "silent"};

struct CopyResult {
    std::string file, kind;
    Outcome outcome = Outcome::right;
    uint32_t openWord = 0;
    bool changedAtOpen = false;
    bool maintained = false;
    bool usableAfter = false;
    bool keptWhole = false;  // the tables' bytes are as the damage left them
    int untouched = 0;       // records whose own rows, values and definitions the damage missed
    int lost = 0;            // of those, the ones that read otherwise after the maintenance
    std::string otherwise;   // the first read that gave another value without failing
    Bound bound;
    double seconds = 0;
    double firstReads = 0;  // the open and the first reads, before any maintenance
    std::string detail;
};

// The records whose own rows, values, or field and set definitions the damage reached: rows
// whose bytes changed or went (and the record a changed row now names), chains with a changed
// chunk (and a changed chunk's new chain), links to those, rows of a damaged field or set.
std::set<uint32_t> damagedRecords(const Sample& s, int file, const std::string& bytes,
                                  bool missing) {
    std::set<uint32_t> out;
    if (file != kZT && file != kZT2) return out;
    const dbcheck::TableLayout& t = file == kZT ? s.report.layout.rows : s.report.layout.dictionary;
    const std::string& sound = s.bytes[file];
    const size_t header = size_t(t.headerLength), width = size_t(t.recordWidth);
    std::set<int32_t> rows;
    std::set<uint32_t> chains;
    const size_t records = (sound.size() - header) / width;
    for (size_t n = 0; n < records; ++n) {
        const size_t at = header + n * width;
        const bool gone = missing || bytes.size() < at + width;
        if (!gone && bytes.compare(at, width, sound, at, width) == 0) continue;
        rows.insert(int32_t(n + 1));
        if (!gone) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 1);
            const uint32_t id = readBase255(p, file == kZT ? s.report.layout.lenID : 4);
            (file == kZT ? out : chains).insert(id);
        }
    }
    if (file == kZT2)
        for (const dbcheck::StoredChunk& c : s.report.chunks)
            if (rows.count(c.number)) chains.insert(c.chain);
    for (const dbcheck::StoredRow& r : s.report.rows)
        if ((file == kZT && rows.count(r.number)) || (file == kZT2 && chains.count(r.e)))
            out.insert(r.a);
    // Links to a damaged record's values, rows of a damaged definition.
    std::set<uint32_t> reached;
    for (const dbcheck::StoredRow& r : s.report.rows)
        if (out.count(r.a)) reached.insert(r.e);
    for (const dbcheck::StoredRow& r : s.report.rows)
        if (reached.count(r.e) || out.count(r.b)) out.insert(r.a);
    return out;
}

bool filesEqual(const std::string& base, const std::string before[6]) {
    for (int i = 0; i < 6; ++i)
        if (readFile(base + "." + kFiles[i]) != before[i]) return false;
    return true;
}

// The end notice of a threaded job, waited for on a condition variable.
struct JobEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t, void* context) {
        auto* self = static_cast<JobEnd*>(context);
        if (code == kZTCodeJobFinished) {
            std::lock_guard<std::mutex> hold(self->lock);
            self->done = true;
            self->ended.notify_all();
        }
        return 0;
    }
};

// The maintenance's check as its dialog runs it: the window's handles closed, the job opening
// the database exclusive on its worker. Whether it ran to its end without a failure.
bool maintainOnWorker(const std::string& base) {
    ZTMaintenance job(nullptr, true, false, true, false, 1);
    job.setDatabase(base.c_str(), true);
    JobEnd end;
    if (!job.start(&JobEnd::callback, &end)) return false;
    std::unique_lock<std::mutex> hold(end.lock);
    end.ended.wait(hold, [&] { return end.done; });
    return !job.hasFailed();
}

CopyResult runCopy(const Sample& s, const Damage& damage, const std::string& folder,
                   std::mt19937& rng) {
    const auto t0 = std::chrono::steady_clock::now();
    CopyResult out;
    out.file = kFiles[damage.file];
    out.kind = damage.kind;
    const std::string base = folder + "/copy";
    std::string bytes = s.bytes[damage.file];
    bool missing = false;
    damage.apply(&bytes, rng, &missing);
    for (int i = 0; i < 6; ++i) {
        const std::string path = base + "." + kFiles[i];
        (void)unlink(path.c_str());
        if (i == damage.file && missing) continue;
        EXPECT_TRUE(writeFile(path, i == damage.file ? bytes : s.bytes[i]));
    }
    for (const char* extra : {".ZTJ.aside-1", ".ZTJ.aside-2", ".ZTPACK"})
        (void)unlink((base + extra).c_str());
    std::string before[6];
    for (int i = 0; i < 6; ++i) before[i] = readFile(base + "." + kFiles[i]);

    constexpr uint32_t kFlags =
        kOpenDamaged | kOpenNoIndexFile | kOpenIndexFailed | kOpenRepaired | kOpenJournalSetAside;
    {
        ZTFile file(base.c_str());
        out.openWord = file.open(3, true);
        const bool settled = (out.openWord & kFlags) == 0;
        if (!(out.openWord & kOpenTables)) {
            out.outcome = Outcome::refused;
        } else if (file.isUsable()) {
            const Reads reads = readAll(file, s, &out.bound);
            out.otherwise = readOtherwise(s.reads, reads);
            if (reads != s.reads && !file.isDamaged() && out.otherwise.empty())
                out.otherwise = "a read failed without the damage flag";
            if (!settled || file.isDamaged()) {
                out.outcome = Outcome::flagged;
            } else if (reads != s.reads) {
                out.outcome = Outcome::silent;
                for (const auto& [what, text] : s.reads) {
                    auto it = reads.find(what);
                    if (it == reads.end() || it->second != text) {
                        out.detail = what + ": " + (it == reads.end() ? "" : it->second);
                        break;
                    }
                }
            }
        } else {
            out.outcome = Outcome::flagged;
        }
        out.firstReads =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A damaged sequence page may be rebuilt by the open; the tables and indexes never
        // change at a flagged or refused open.
        file.close();
        out.changedAtOpen = !filesEqual(base, before);
    }

    // The maintenance as its dialog runs it: the window's handles closed, the job opening the
    // database exclusive on its worker.
    out.maintained = maintainOnWorker(base);

    const std::set<uint32_t> damaged = damagedRecords(s, damage.file, bytes, missing);
    ZTFile file(base.c_str());
    const uint32_t word = file.open(3, true);
    out.usableAfter = (word & kOpenUsable) != 0;
    Reads after;
    if (out.usableAfter) after = readAll(file, s, &out.bound);
    file.close();
    // A table the maintenance cannot open either (its field descriptors hit) is left as the
    // damage left it, for another tool: no record of it is read, none is lost from the files.
    out.keptWhole =
        readFile(base + ".ZT") == before[kZT] && readFile(base + ".ZT2") == before[kZT2];
    for (uint32_t record : s.records) {
        if (!out.usableAfter) break;
        if (damaged.count(record)) continue;
        ++out.untouched;
        const std::string key = "record " + std::to_string(record);
        if (after[key] != s.reads.at(key)) {
            ++out.lost;
            if (out.detail.empty())
                out.detail = key + ": " + after[key] + "\n  was: " + s.reads.at(key);
        }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

// Read tag retries and read restarts one read may make on a damaged database.
constexpr int64_t kMaxTagRetries = 4;
constexpr int64_t kMaxRestarts = 0;

std::string table(const std::vector<CopyResult>& results) {
    struct Row {
        int copies = 0;
        int outcomes[4] = {};
        int lost = 0, untouched = 0, changedAtOpen = 0, unusableAfter = 0;
    };
    std::map<std::pair<std::string, std::string>, Row> rows;
    Row all;
    const CopyResult *slowest = nullptr, *slowestFirst = nullptr;
    int64_t retries = 0, restarts = 0;
    for (const CopyResult& r : results) {
        for (Row* row : {&rows[{r.file, r.kind}], &all}) {
            ++row->copies;
            ++row->outcomes[int(r.outcome)];
            row->lost += r.lost;
            row->untouched += r.untouched;
            row->changedAtOpen += r.changedAtOpen;
            row->unusableAfter += !r.usableAfter;
        }
        if (slowest == nullptr || r.seconds > slowest->seconds) slowest = &r;
        if (slowestFirst == nullptr || r.firstReads > slowestFirst->firstReads) slowestFirst = &r;
        retries = std::max(retries, r.bound.retries);
        restarts = std::max(restarts, r.bound.restarts);
    }
    std::ostringstream t;
    t << "| file | damage | copies | right | flagged | refused | silent | changed at open | "
         "unusable after check | undamaged records | lost |\n";
    t << "|---|---|---|---|---|---|---|---|---|---|---|\n";
    auto line = [&](const std::string& file, const std::string& kind, const Row& r) {
        t << "| " << file << " | " << kind << " | " << r.copies;
        for (int o : r.outcomes) t << " | " << o;
        t << " | " << r.changedAtOpen << " | " << r.unusableAfter << " | " << r.untouched << " | "
          << r.lost << " |\n";
    };
    for (const auto& [key, r] : rows) line(key.first, key.second, r);
    line("all", "", all);
    if (slowest != nullptr)
        t << "slowest copy: " << slowest->file << " " << slowest->kind << ", "
          << int(slowest->seconds * 1000) << " ms (open, reads, maintenance, reads)\n";
    if (slowestFirst != nullptr)
        t << "slowest first reads: " << slowestFirst->file << " " << slowestFirst->kind << ", "
          << int(slowestFirst->firstReads * 1000) << " ms (open and the windows' reads)\n";
    t << "most tag retries in one read: " << retries << "; most read restarts: " << restarts
      << "\n";
    // What each silent copy read otherwise first, for sorting them by cause.
    for (const CopyResult& r : results)
        if (!r.otherwise.empty())
            t << "read otherwise: " << r.file << " " << r.kind << ": " << r.otherwise.substr(0, 160)
              << "\n";
    for (const CopyResult& r : results)
        if (r.outcome == Outcome::silent)
            t << "silent: " << r.file << " " << r.kind << ": " << r.detail.substr(0, 160) << "\n";
    return t.str();
}

// Runs the fixed cases and n random ones; checks what must hold of every copy.
std::vector<CopyResult> runDamage(int people, int randomCopies, uint32_t seed) {
    Sample sound, foreign, later;
    makeSample(&sound, "db", people, seed);
    makeSample(&foreign, "other", people, seed + 1);
    laterState(sound, &later);
    std::vector<Damage> damages = fixedDamages(sound, foreign, later);
    for (Damage& d : randomDamages(randomCopies, seed)) damages.push_back(std::move(d));
    TempDir work;
    std::mt19937 rng(seed);
    std::vector<CopyResult> results;
    for (const Damage& d : damages) {
        const CopyResult r = runCopy(sound, d, work.path(), rng);
        SCOPED_TRACE(r.file + " " + r.kind + " (word " + std::to_string(r.openWord) + ")");
        EXPECT_LE(r.bound.retries, kMaxTagRetries);
        EXPECT_LE(r.bound.restarts, kMaxRestarts);
        // Headers, whole files that do not belong, the journal and the change sequence are
        // never read silently. A read fails and flags the database where a row disagrees with
        // its index entry or its value's text with the row's key; what keeps both in step (a
        // row's flags, a value number whose text has the same key, a text changed beyond what
        // its key holds) and bits of an index that leave each node sound (an entry's record
        // number, a key byte that keeps the order) are not told before the check: the table
        // counts them.
        if (r.outcome == Outcome::silent) {
            EXPECT_TRUE(d.file == kZT || d.file == kZT2 || (d.random && d.file != 4 && d.file != 5))
                << r.detail;
        }
        // Index damage that keeps each node sound: every read fails with the damage error or
        // gives what the sound database gives, never another row's value, and no seek passes
        // over a damaged entry to a record's later rows.
        if (!d.random && d.kind.rfind("tag ", 0) == 0) {
            EXPECT_EQ(r.otherwise, "");
        }
        EXPECT_EQ(r.lost, 0) << r.detail;
        if (!r.usableAfter) {
            EXPECT_TRUE(r.keptWhole);
        }
        EXPECT_TRUE(r.maintained || r.outcome == Outcome::refused);
        results.push_back(r);
    }
    return results;
}

// The header fields the open must put right without writing a byte, and the files that do not
// belong: each comes back whole after the maintenance.
TEST(DamageRun, HeadersAndForeignFilesLoseNothing) {
    const char* people = std::getenv("QV_DAMAGE_PEOPLE");
    const std::vector<CopyResult> results = runDamage(people ? std::atoi(people) : 40, 0, 11);
    for (const CopyResult& r : results) {
        SCOPED_TRACE(r.file + " " + r.kind);
        const bool tableHeader = r.file == "ZT" || r.file == "ZT2";
        if (tableHeader && r.kind != "missing") {
            EXPECT_NE(r.outcome, Outcome::right);
            EXPECT_FALSE(r.changedAtOpen);
        }
        if (r.kind == "another database's" || r.kind == "from a later state") {
            if (r.file == "IX" || r.file == "IX2") {
                EXPECT_EQ(r.openWord & (kOpenNoIndexFile | kOpenUsable), kOpenNoIndexFile);
            }
        }
        if (r.kind != "missing" || (r.file != "ZT" && r.file != "ZT2")) {
            EXPECT_TRUE(r.usableAfter) << r.openWord;
        }
    }
}

TEST(DamageRun, RandomDamageLosesNothingUndamaged) {
    const std::vector<CopyResult> results = runDamage(30, 60, 12);
    std::printf("%s", table(results).c_str());
}

TEST(DamageRun, LONG_RandomDamageLosesNothingUndamaged) {
    const char* copies = std::getenv("QV_DAMAGE_COPIES");
    // Another seed gives other random copies, so that runs side by side add up.
    const char* seed = std::getenv("QV_DAMAGE_SEED");
    const std::vector<CopyResult> results =
        runDamage(60, copies != nullptr ? std::atoi(copies) : 3000,
                  seed != nullptr ? uint32_t(std::strtoul(seed, nullptr, 10)) : 13);
    std::printf("%s", table(results).c_str());
}

}  // namespace
