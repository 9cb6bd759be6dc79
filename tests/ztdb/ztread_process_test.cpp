// Reads without the lock beside another process's writes in place: a value, or a record image
// written as one version, reads as one whole version, before or after the write, never half of
// each, and never as missing.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "date_order_pin.h"
#include "writer_child.h"
#include "xbase/child_process.h"
#include "xbase/file/file4.h"
#include "ztdb/records/ztrecord.h"
#include "ztrec_helpers.h"

namespace {

constexpr uint32_t kRecord = 1200;
// The record's values: {field, position, length}. Chunks hold 30 bytes: the first value takes
// one chunk, the others two or four. All of them are rewritten in place by every write.
struct Slot {
    uint32_t field, position, length;
};
constexpr Slot kSlots[] = {
    {1001, 1, 20}, {1002, 1, 40}, {1003, 1, 100}, {1004, 1, 40}, {1004, 2, 60}};
constexpr uint32_t kShortField = 1001;
constexpr uint32_t kLongField = 1003;

// Version n of a value of that length: one letter throughout, so that a mix shows.
std::string versionText(uint32_t n, uint32_t length) {
    return std::string(length, char('a' + n % 26));
}

// The version a text is, -1 when it is none (a mix of two, the wrong length, empty).
int versionOf(const std::string& text, uint32_t length) {
    if (text.size() != length || text.empty() || text[0] < 'a' || text[0] > 'z') return -1;
    for (char c : text)
        if (c != text[0]) return -1;
    return text[0] - 'a';
}

struct Counts {
    uint64_t reads = 0, torn = 0, missing = 0, changes = 0, writes = 0;
};

constexpr int kMissing = -1;
constexpr int kMixed = -2;

enum class Read { shortValue, longValue, record, rows };

int readOnce(ZTFile& file, Read kind);

// Reads of Read::rows made by the walk, not through the image.
uint64_t gWalkedReads = 0;

// The record's values as an export reads a chunk of records: one walk of their rows, each
// value read into a kept string, all of it in one version; where that cannot be made (a write
// met), through the record's image, as the export then reads.
int readRows(ZTFile& file) {
    constexpr int kUnread = -3;
    const uint32_t ids[] = {kRecord, kRecord};
    const int version = readOneVersion(&file, [&] {
        ZTRec rec(&file);
        std::vector<ZTRecordRow> rows;
        std::string keys, text;
        if (!rec.readRecordRows(ids, 2, 1024, &rows, &keys)) return kUnread;
        const size_t lenKey = size_t(file.getLenKey());
        int v = -1;
        size_t slot = 0;
        for (size_t i = 0; i < rows.size(); ++i, ++slot) {
            if (slot == std::size(kSlots) || rows[i].typeID != kSlots[slot].field) return kMissing;
            if (!rec.readRowValue(rows[i].valueID, keys.data() + i * lenKey, &text)) return kUnread;
            const int one = versionOf(text, kSlots[slot].length);
            if (one < 0 || (slot > 0 && one != v)) return kMixed;
            v = one;
        }
        return slot == std::size(kSlots) ? v : kMissing;
    });
    if (version == kUnread) return readOnce(file, Read::record);
    ++gWalkedReads;
    return version;
}

// One read of the kind: its version, kMissing when the value (or one of the record's) was not
// there, kMixed when it mixed two versions (within a value, or between the record's values).
int readOnce(ZTFile& file, Read kind) {
    if (kind == Read::rows) return readRows(file);
    if (kind != Read::record) {
        const uint32_t field = kind == Read::shortValue ? kShortField : kLongField;
        const uint32_t length = kind == Read::shortValue ? 20 : 100;
        ZTStr value;
        if (!file.getValue(field, kRecord, &value, false)) return kMissing;
        const int v = versionOf(value.text, length);
        return v < 0 ? kMixed : v;
    }
    ZTRecord image(&file, nullptr, nullptr, nullptr);
    image.read(kRecord);
    if (image.getValueCount() != std::size(kSlots)) return kMissing;
    int version = -1;
    for (uint32_t i = 0; i < image.getValueCount(); ++i) {
        const int v = versionOf(image.getText(i), kSlots[i].length);
        if (image.getTypeID(i) != kSlots[i].field) return kMissing;
        if (v < 0 || (i > 0 && v != version)) return kMixed;
        version = v;
    }
    return version;
}

// Writes every value of the record as version n, as one write back of one image.
bool writeVersion(ZTFile& file, uint32_t n) {
    ZTRecord image(&file, nullptr, nullptr, nullptr);
    image.read(kRecord);
    if (image.getValueCount() != std::size(kSlots)) return false;
    for (uint32_t i = 0; i < std::size(kSlots); ++i)
        if (!image.setText(i, versionText(n, kSlots[i].length).c_str())) return false;
    return image.write(nullptr) == 1;
}

// A database holding version 0 of the record.
struct RecordAtVersion0 {
    NewDatabase db{3, true};
    RecordAtVersion0() {
        EXPECT_TRUE(ZTRec(&db.file).setCounter(2000));
        for (const Slot& s : kSlots)
            EXPECT_NE(addValue(db.file, kRecord, s.field, s.position, versionText(0, s.length)),
                      0u);
    }
};

// Reads until at least `reads` were made and the version was seen to change `changes` times
// while another process writes every value of the record again and again, each time as one
// write back of one image.
Counts readBesideAWriter(Read kind, uint64_t reads, uint64_t changes) {
    DateOrderPin pin(false);
    signal(SIGPIPE, SIG_IGN);
    RecordAtVersion0 start;
    NewDatabase& db = start.db;

    Child writer([&](int in, int out) {
        writeUntilStopped(db.base, in, out, ~0u,
                          [](ZTFile& mine, uint32_t n) { return writeVersion(mine, n + 1); });
    });
    Counts counts;
    if (writer.receive() != 'r') {
        ADD_FAILURE() << "the writer did not start";
        return counts;
    }
    int last = 0;
    while (counts.reads < reads || counts.changes < changes) {
        const int version = readOnce(db.file, kind);
        ++counts.reads;
        if (version < 0) {
            ++counts.torn;
            if (version == kMissing) ++counts.missing;
        } else if (version != last) {
            ++counts.changes;
            last = version;
        }
    }
    writer.send('s');
    counts.writes = writer.receiveValue<uint32_t>(0);
    EXPECT_GT(counts.writes, 0u);
    // A read that met a write in place is read again, never taken for damage.
    EXPECT_FALSE(db.file.isDamaged());
    const dbcheck::Report report = db.check();
    EXPECT_TRUE(report.sound()) << report.text();
    return counts;
}

struct Case {
    const char* name;
    Read kind;
};
constexpr Case kCases[] = {{"a value of one chunk", Read::shortValue},
                           {"a value of several chunks", Read::longValue},
                           {"a record image of several values", Read::record},
                           {"a record's values from one walk of its rows", Read::rows}};

TEST(ReadsBesideAWriter, EachReadGivesOneWholeVersion) {
    for (const Case& c : kCases) {
        gWalkedReads = 0;
        const Counts n = readBesideAWriter(c.kind, 3000, 50);
        EXPECT_EQ(n.torn, 0u) << c.name << ": " << n.torn << " torn of " << n.reads << " reads";
        // Most walks meet no write: the walk is what was tested.
        if (c.kind == Read::rows) {
            EXPECT_GT(gWalkedReads, n.reads / 2) << n.reads;
        }
    }
}

// The writer of version 1 stopped halfway through its first write in place, while the test
// reads: a writer that the system left unscheduled for long, or one that died there.
struct HeldWriter {
    int in, out;
};

void holdHere(void* context) {
    auto* w = static_cast<HeldWriter*>(context);
    answer(w->out, 'h');
    if (await(w->in) != 'g') _exit(2);
}

struct ReaderWait {
    Child* writer;
    int paces = 0;
};

// Paces the reader's wait for the held writer: at its first call the reader has waited past
// the short wait given to a writer amid its writes; the writer goes on and ends its write.
bool releaseWriter(void* context, int) {
    auto* r = static_cast<ReaderWait*>(context);
    if (r->paces++ == 0) {
        r->writer->send('g');
        EXPECT_EQ(r->writer->receive(), 'd');
    }
    return true;
}

TEST(ReadsBesideAWriter, AReadWaitsForAWriterHeldAmidItsWriteAndNotForADeadOne) {
    DateOrderPin pin(false);
    signal(SIGPIPE, SIG_IGN);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordAtVersion0 start;
        NewDatabase& db = start.db;
        {
            Child writer([&](int in, int out) {
                ZTFile mine(db.base.c_str());
                if (mine.open(3, false) != 3) _exit(2);
                HeldWriter held{in, out};
                file4holdAtWrite(file4kindData, 1, holdHere, &held);
                if (!writeVersion(mine, 1)) _exit(3);
                answer(out, 'd');
            });
            ASSERT_EQ(writer.receive(), 'h');
            ReaderWait wait{&writer};
            db.file.setLockWaitHook(releaseWriter, &wait);
            EXPECT_EQ(readOnce(db.file, c.kind), 1);
            db.file.setLockWaitHook(nullptr, nullptr);
            EXPECT_EQ(wait.paces, 1);  // the read waited as long as the writer was held
            if (wait.paces == 0) {
                writer.send('g');
                writer.receive();
            }
        }
        {
            Child writer([&](int, int) {
                ZTFile mine(db.base.c_str());
                if (mine.open(3, false) != 3) _exit(2);
                file4exitAtWrite(file4kindData, 1, true);
                if (!writeVersion(mine, 2)) _exit(3);
            });
            EXPECT_EQ(writer.receive(), 0);  // ended amid its write
            ReaderWait wait{&writer};
            db.file.setLockWaitHook(releaseWriter, &wait);
            const int version = readOnce(db.file, c.kind);
            db.file.setLockWaitHook(nullptr, nullptr);
            // Nobody holds the lock: the read goes on without the proof (it may be torn).
            EXPECT_EQ(wait.paces, 0) << version;
        }
        // The next lock puts the write that reached the journal in place.
        {
            ZTWriteLock lock(&db.file);
            ASSERT_TRUE(lock);
        }
        EXPECT_EQ(readOnce(db.file, c.kind), 2);
        const dbcheck::Report report = db.check();
        EXPECT_TRUE(report.sound()) << report.text();
    }
}

TEST(ReadsBesideAWriter, LONG_MillionsOfReadsGiveOneWholeVersionEach) {
    uint64_t reads = 0, torn = 0;
    for (const Case& c : kCases) {
        const Counts n = readBesideAWriter(c.kind, 2500000, 1000);
        EXPECT_EQ(n.torn, 0u) << c.name << ": " << n.torn << " torn of " << n.reads << " reads";
        std::printf("%s: %llu reads, %llu torn (%llu missing), %llu writes, %llu changes seen\n",
                    c.name, (unsigned long long)n.reads, (unsigned long long)n.torn,
                    (unsigned long long)n.missing, (unsigned long long)n.writes,
                    (unsigned long long)n.changes);
        reads += n.reads;
        torn += n.torn;
    }
    std::printf("all: %llu reads, %llu torn\n", (unsigned long long)reads,
                (unsigned long long)torn);
}

}  // namespace
