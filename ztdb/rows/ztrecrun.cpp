// Runs of rows in value order, read together (ZTRec::readRun).
//
// A walk in value order meets its rows at random places of the row table: a row at a time, each
// costs a read of its own (a block copied, or a page of the map touched for the first time).
// A run takes the index entries first, then reads the rows in the table's order, neighbours
// together, and gives them back in the entries' order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ztdb/rows/ztrec.h"
#include "ztdb/rows/ztrecrows.h"

using namespace ztrows;

namespace {

// Rows closer than this to the ones before are read with them in one transfer, up to a
// transfer of kSpan bytes: reading the bytes between costs less than a call of its own.
constexpr int64_t kGap = int64_t{32} << 10;
constexpr int64_t kSpan = int64_t{256} << 10;

// The rows of a run in the table's order: each row's number and its place in the run, one
// word (sorted as a plain number). What each row must hold after its type waits in the run's
// own row (ZTRowRun::Row::recordID, as a hash) until the row is read: the run writes that row
// then anyway, so the check costs no look-up of its own, and no memory beside the word (a run
// of a million rows touches every byte it takes once, a page fault per page).
using Order = std::vector<uint64_t, ZTLargeAllocator<uint64_t>>;

// Sorts by row number, a few digits at a time: a run of tens of thousands of rows sorts
// several times faster than by comparisons. A run of a list's page (a few hundred rows) sorts
// faster by comparisons than the digits' table (16 KiB cleared per digit) is set up.
void sortByRow(Order* order) {
    constexpr int kBits = 11;
    constexpr size_t kDigits = size_t(1) << kBits;
    Order& a = *order;
    if (a.size() < 2048) {
        std::sort(a.begin(), a.end());
        return;
    }
    uint64_t most = 0;
    for (const uint64_t w : a) most = std::max(most, w >> 32);
    Order b(a.size());
    std::vector<size_t> count(kDigits);
    for (int shift = 32; shift < 64 && (most >> (shift - 32)) != 0; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const uint64_t w : a) ++count[(w >> shift) & (kDigits - 1)];
        size_t at = 0;
        for (size_t& c : count) at += std::exchange(c, at);
        for (const uint64_t w : a) b[count[(w >> shift) & (kDigits - 1)]++] = w;
        a.swap(b);
    }
}

// A hash of n bytes, eight at a time: two per row of a run (its entry's bytes, then the row's),
// where a general string hash took a tenth of the run's time.
uint32_t checkWord(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, b + i, n - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return uint32_t(h ^ (h >> 32));
}

// The value tag's entries in the walk's direction: next() is 1 on an entry of the type (the
// first id bytes of key), whose key and row it keeps; 0 past the type's last entry; -1 when
// the tag cannot be read.
struct EntryStep {
    const uint8_t* k = nullptr;
    int32_t row = 0;
    int next(ZTFile* file, tag4file* tf, int step, const char* key, int id) {
        const int32_t moved = tag4skipInOrder(tf, step);
        if (error4pending(file->getEnv())) return -1;
        if (moved == 0) return 0;
        if (moved != step) return -1;
        k = tag4keyRecord(tf, &row);
        if (k == nullptr || row < 1) return -1;
        return std::memcmp(k, key, size_t(id)) == 0 ? 1 : 0;
    }
};

// Row `row` of the table, where the buffer holds it without a copy, else read into `room`
// (length bytes). nullptr when the row lies beyond what a file offset can name or cannot be read.
const char* rowAt(file4* f, const table4file* data, int32_t row, int length, char* room) {
    const int64_t place = int64_t{data->headerLen} + int64_t(row - 1) * length;
    if (place > INT32_MAX - length) return nullptr;
    const char* r = static_cast<const char*>(file4readInPlace(f, int32_t(place), length));
    if (r != nullptr) return r;
    return file4read(f, int32_t(place), room, length) == length ? room : nullptr;
}

}  // namespace

bool ZTRec::readRun(int step, size_t limit, bool withKeys, ZTRowRun* out, bool buffered,
                    ZTRunBound bound) {
    out->rows.clear();
    out->keys.clear();
    out->toEnd = false;
    if (!isValid() || rowNumber_ < 1 || limit == 0 || (step != 1 && step != -1)) return false;
    table4* t = file->getRowTable();
    table4file* data = t->dataFile;
    file4* f = &data->file;
    // What this handle wrote and holds yet is not on the disk that the run reads.
    if (journal4holds(f) || f->bufferChangedCount != 0) return false;
    tag4file* tf = file->getRowTag(1)->tagFile;
    const int id = file->getLenID(), lenKey = file->getLenKey();
    const int32_t kl = tf->keyLength;
    const RowColumns col(file);
    if (kl <= id || kl > int32_t(sizeof entries_[0].key)) return false;

    ZTReadBracket bracket(file);
    const uint64_t at = file->beginSteadyRead();
    out->typeID = typeID;
    out->seq = file4seqLoad(f);
    out->local = file->localChanges();
    // What each row must hold after its type: its entry's bytes, as a hash.
    auto checkOf = [&](const void* p) { return checkWord(p, size_t(kl - id)); };
    Order& order = out->order;
    order.clear();
    // Room for the most a run takes: memory is only touched as rows come, and no row is copied
    // as the run grows.
    out->rows.reserve(limit);
    order.reserve(limit);
    bool ok = [&] {
        // The cursor's own entry: as last reached through the tag, or made from its row.
        char key[sizeof entries_[0].key];
        if (entries_[0].row == rowNumber_ && entries_[0].length == uint32_t(kl)) {
            std::memcpy(key, entries_[0].key, size_t(kl));
        } else {
            if (!ensureRowLoaded()) return false;
            const char* r = table4recordBuffer(t);
            std::memcpy(key, r + col.b, size_t(id));
            std::memcpy(key + id, r + col.d, size_t(kl - id));
        }
        if (tag4seekKeyRecord(tf, key, rowNumber_, 0) != 0) return false;
        if (buffered) return readRowsAsMet(tf, key, step, limit, withKeys, bound, out);
        EntryStep entry;
        while (out->rows.size() < limit) {
            const int got = entry.next(file, tf, step, key, id);
            if (got < 0) return false;
            if ((out->toEnd = got == 0)) break;
            const int32_t row = entry.row;
            const uint8_t* k = entry.k;
            order.push_back(uint64_t(uint32_t(row)) << 32 | out->rows.size());
            out->rows.push_back({row, checkOf(k + id), 0, 0, 0});  // the check, until read
        }
        // The rows in the table's order, each checked against its entry.
        const size_t n = out->rows.size();
        sortByRow(&order);
        if (withKeys) out->keys.resize(n * size_t(lenKey));
        const int64_t length = data->recordLen;
        auto place = [&](uint64_t o) {
            return int64_t{data->headerLen} + int64_t((o >> 32) - 1) * length;
        };
        const std::unique_ptr<char[]> chunk(new char[size_t(std::max<int64_t>(kSpan, length))]);
        for (size_t i = 0; i < n;) {
            const int64_t start = place(order[i]);
            int64_t end = start + length;
            size_t j = i + 1;
            for (; j < n; ++j) {
                const int64_t p = place(order[j]);
                if (p + length - start > kSpan || p - end > kGap) break;
                end = p + length;
            }
            if (end > INT32_MAX) return false;
            const int32_t want = int32_t(end - start);
            // Past the buffer, which holds nothing of this handle's own (checked above), and
            // the read is proven one version at the end: a row alone through the map (a few
            // bytes copied), a span by calls that pass the map by.
            if (error4pending(file->getEnv())) return false;
            const int32_t got = j == i + 1
                                    ? file4readDisk(f, int32_t(start), chunk.get(), want)
                                    : file4readDiskCalls(f, int32_t(start), chunk.get(), want);
            if (got != want) return false;
            for (size_t k = i; k < j; ++k) {
                // The run's rows are met at random: each is asked for a few rows ahead.
                constexpr size_t kAhead = 16;
                if (k + kAhead < n) __builtin_prefetch(&out->rows[order[k + kAhead] & 0xFFFFFFFFu]);
                const size_t slot = size_t(order[k] & 0xFFFFFFFFu);
                ZTRowRun::Row& row = out->rows[slot];
                const char* r = chunk.get() + (place(order[k]) - start);
                if ((uint8_t(r[col.f]) & kFlagBase) == 0 ||
                    std::memcmp(r + col.b, key, size_t(id)) || checkOf(r + col.d) != row.recordID)
                    return false;
                row.recordID = digitsAt(r + col.a, id);
                row.position = uint16_t(digitsAt(r + col.c, 2));
                row.valueID = digitsAt(r + col.e, 4);
                row.flags = uint8_t(r[col.f]);
                if (withKeys)
                    std::memcpy(&out->keys[slot * size_t(lenKey)], r + col.d, size_t(lenKey));
            }
            i = j;
        }
        return true;
    }();
    // Read from one version of the files: nobody else writes while this handle holds them, and
    // otherwise the change sequence stood still throughout.
    if (ok && !holdsLock() && !file->readProven(at)) ok = false;
    order.clear();
    if (!ok) {
        out->rows.clear();
        out->keys.clear();
        out->toEnd = false;
        (void)error4setCode(file->getEnv(), 0);
    }
    return ok;
}

bool ZTRec::readRowsAsMet(tag4file* tf, const char* key, int step, size_t limit, bool withKeys,
                          ZTRunBound bound, ZTRowRun* out) {
    // A short run through the block buffer: each row is read as its entry is reached, as a
    // step would, and compared with the entry byte for byte. The buffer finds the blocks of a
    // page again from one walk to the next, so the table's order gains nothing here, and the
    // entry is still at hand for the check.
    table4file* data = file->getRowTable()->dataFile;
    file4* f = &data->file;
    const int id = file->getLenID(), lenKey = file->getLenKey();
    const int32_t kl = tf->keyLength;
    const int32_t length = data->recordLen;
    const RowColumns col(file);
    // D, E and F lie side by side in the row as in the entry after its type.
    if (col.d + (kl - id) > length) return false;
    char stack[256];
    std::unique_ptr<char[]> heap;
    char* r = stack;
    if (size_t(length) > sizeof stack) {
        heap.reset(new char[size_t(length)]);
        r = heap.get();
    }
    if (withKeys) out->keys.reserve(limit * size_t(lenKey));
    // Each entry as the tag's walk reaches it: no skip and key copy a step.
    struct Walk {
        file4* f;
        table4file* data;
        const RowColumns& col;
        const char* key;
        int id, kl, length, lenKey;
        size_t limit;
        bool withKeys;
        ZTRunBound bound;
        ZTRowRun* out;
        char* room;
        bool toEnd = true, bad = false;
        // The type's id bytes as a word, when they are three or four: compared in place of a
        // memcmp call twice a row (the entry's and the row's bytes past them are read too, but
        // both hold more than four bytes from there).
        uint32_t typeMask = 0, typeWord = 0;
        void noteType() {
            if (id < 3 || id > 4 || col.b + 4 > length || kl < 4) return;
            for (int i = 0; i < id; ++i) typeMask |= uint32_t(0xFF) << (8 * i);
            std::memcpy(&typeWord, key, 4);
            typeWord &= typeMask;
        }
        bool ofType(const void* p) const {
            if (typeMask == 0) return std::memcmp(p, key, size_t(id)) == 0;
            uint32_t w;
            std::memcpy(&w, p, 4);
            return (w & typeMask) == typeWord;
        }
        bool take(const uint8_t* k, int32_t row) {
            if (row < 1) {
                bad = true;
                return false;
            }
            if (!ofType(k)) return false;  // past the type's entries
            // The row as its entry names it: live, of the type, with the entry's D, E and F.
            const char* r = rowAt(f, data, row, length, room);
            if (r == nullptr) {
                bad = true;
                return false;
            }
            if ((uint8_t(r[col.f]) & kFlagBase) == 0 || !ofType(r + col.b) ||
                std::memcmp(r + col.d, k + id, size_t(kl - id)) != 0) {
                bad = true;
                return false;
            }
            out->rows.push_back({row, digitsAt(r + col.a, id), digitsAt(r + col.e, 4),
                                 uint16_t(digitsAt(r + col.c, 2)), uint8_t(r[col.f])});
            if (withKeys) out->keys.append(r + col.d, size_t(lenKey));
            toEnd = false;
            if ((bound.passed &&
                 !(bound.run && bound.run->holds(r + col.d, bound.step, size_t(lenKey))) &&
                 bound.passed(r + col.d, bound.context)) ||
                out->rows.size() >= limit ||
                (bound.going != nullptr && !bound.going->load(std::memory_order_relaxed)))
                return false;
            toEnd = true;
            return true;
        }
    } walk{f, data, col, key, id, kl, length, lenKey, limit, withKeys, bound, out, r};
    walk.noteType();
    const int32_t handed = tag4walk(
        tf, step,
        [](const uint8_t* k, int32_t row, void* context) {
            return static_cast<Walk*>(context)->take(k, row);
        },
        &walk);
    if (handed < 0 || walk.bad || error4pending(file->getEnv())) return false;
    out->toEnd = walk.toEnd;
    return true;
}

bool ZTRec::runCurrent(const ZTRowRun& run) const {
    return isValid() && file->localChanges() == run.local &&
           file4seqLoad(&file->getRowTable()->dataFile->file) == run.seq;
}

void ZTRec::standOn(const ZTRowRun& run, size_t i) {
    const ZTRowRun::Row& row = run.rows[i];
    recordID = row.recordID;
    typeID = run.typeID;
    position = row.position;
    valueID = row.valueID;
    flags = row.flags;
    storedFlags_ = row.flags;
    rowNumber_ = row.row;
    walkRow_ = 0;
    freshRow_ = false;
    entries_[1].row = 0;
    stamp_ = ReadStamp{};  // found again by its columns when a walk goes on row by row
    // The entry, for a run that goes on from here: only the run's last row reads on from its
    // own (a cursor without one finds its entry from its row).
    if (run.keys.empty() || i + 1 != run.rows.size())
        entries_[0].row = 0;
    else
        standOnLast(run, i);
}

void ZTRec::standOnLast(const ZTRowRun& run, size_t i) {
    Entry& e = entries_[0];
    const int id = file->getLenID(), lenKey = file->getLenKey();
    const int32_t kl = file->getRowTag(1)->tagFile->keyLength;
    if (id + lenKey + 5 < kl || kl > int32_t(sizeof e.key)) {
        e.row = 0;
        return;
    }
    char full[sizeof e.key + 8];
    putDigits(full, typeID, id);
    std::memcpy(full + id, run.keys.data() + i * size_t(lenKey), size_t(lenKey));
    putDigits(full + id + lenKey, valueID, 4);
    full[id + lenKey + 4] = char(flags);
    std::memcpy(e.key, full, size_t(kl));
    e.length = uint32_t(kl);
    e.row = rowNumber_;
}

bool ZTRec::readRecordRows(const uint32_t* ids, size_t count, size_t limit,
                           std::vector<ZTRecordRow>* out, std::string* keys) {
    out->clear();
    keys->clear();
    if (!isValid() || count == 0 || limit == 0) return false;
    table4file* data = file->getRowTable()->dataFile;
    file4* f = &data->file;
    // What this handle wrote and holds yet is not on the disk that the walk reads.
    if (journal4holds(f) || f->bufferChangedCount != 0) return false;
    tag4file* tf = file->getRowTag(2)->tagFile;
    const int id = file->getLenID(), lenKey = file->getLenKey();
    const int32_t kl = tf->keyLength;
    const int32_t length = data->recordLen;
    const RowColumns col(file);
    // A, B, C and D lie side by side in the row as in the entry.
    const int32_t compared = std::min<int32_t>(kl, col.e - col.a);
    if (kl < 2 * id + 2 || col.f >= length) return false;

    ZTReadBracket bracket(file);
    const uint64_t at = file->beginSteadyRead();
    std::unique_ptr<char[]> row(new char[size_t(length)]);
    struct Walk {
        file4* f;
        table4file* data;
        const RowColumns& col;
        const uint32_t* ids;
        const uint32_t* end;
        int id, lenKey, length, compared;
        size_t limit;
        std::vector<ZTRecordRow>* out;
        std::string* keys;
        char* room;
        size_t passed = 0;
        bool bad = false, cut = false;
        // false once the entry is past the last record, or the walk must end.
        bool take(const uint8_t* k, int32_t recno) {
            if (recno < 1) {
                bad = true;
                return false;
            }
            const uint32_t record = digitsAt(reinterpret_cast<const char*>(k), id);
            while (ids != end && *ids < record) ++ids;
            if (ids == end) return false;
            if (++passed > limit) {
                cut = true;
                return false;
            }
            if (*ids != record) return true;  // a record not asked for: its entries alone
            const char* r = rowAt(f, data, recno, length, room);
            if (r == nullptr) {
                bad = true;
                return false;
            }
            if ((uint8_t(r[col.f]) & kFlagBase) == 0 ||
                std::memcmp(r + col.a, k, size_t(compared)) != 0) {
                bad = true;
                return false;
            }
            out->push_back({recno, record, digitsAt(r + col.b, id), digitsAt(r + col.e, 4),
                            uint16_t(digitsAt(r + col.c, 2)), uint8_t(r[col.f])});
            keys->append(r + col.d, size_t(lenKey));
            return true;
        }
    } walk{f,      data,     col,   ids, ids + count, id,       lenKey,
           length, compared, limit, out, keys,        row.get()};
    bool ok = [&] {
        // The first record's first row by a seek of the cursor; the tag stands on its entry.
        if (seek(ids[0], 0, 0, "") < 0) return false;
        int32_t recno = 0;
        const uint8_t* k = tag4keyRecord(tf, &recno);
        if (k == nullptr || recno != rowNumber_) return false;
        if (walk.take(k, recno))
            if (tag4walk(
                    tf, 1,
                    [](const uint8_t* key, int32_t record, void* context) {
                        return static_cast<Walk*>(context)->take(key, record);
                    },
                    &walk) < 0)
                return false;
        return !walk.bad && !walk.cut && !error4pending(file->getEnv());
    }();
    // Read from one version of the files, as readRun's are.
    if (ok && !holdsLock() && !file->readProven(at)) ok = false;
    if (!ok) {
        out->clear();
        keys->clear();
        (void)error4setCode(file->getEnv(), 0);
    }
    return ok;
}

bool ZTRec::readRowChain(uint32_t vid, const char* rowKey, ZTStr* out) {
    // readChain holds the row the cursor stands on to the text; this row is held below.
    const uint32_t own = valueID;
    valueID = 0;
    const bool read = readChain(vid, out);
    valueID = own;
    if (!read) return false;
    const bool unlocked = !file->isExclusive() && file->getLockDepth() == 0;
    return !unlocked || file->getDictionaryVersion() != ZTFile::kDictionaryVersion ||
           keyFits(rowKey, out->text);
}

bool ZTRec::quickRowValue(uint32_t vid, const char* rowKey, std::string* out) {
    // Only a read without the lock inside a bracket, whose checks readRowChain makes in full.
    if (!isValid() || vid == 0 || file->getReadDepth() < 1 || file->isExclusive() ||
        file->getLockDepth() != 0)
        return false;
    ZTChainGuess& guess = file->chainGuess();
    const int32_t at = guess.guess(vid);
    table4* d = file->getDictionaryTable();
    const int32_t length = d->dataFile->recordLen;
    const int32_t width = file->getLenDictionaryChunk();
    char c[256];
    if (at < 1 || at == INT32_MAX || width < 2 || length < kChunkC + width ||
        length > int32_t(sizeof c))
        return false;
    // As readChain looks first whether another process wrote the dictionary; a change it meets
    // may have left blocks held from before: readChain reads again then.
    const uint64_t seen = file->seenChanges();
    if (index4refresh(file->getDictionaryTag()->index) < 0) {
        (void)error4setCode(file->getEnv(), 0);  // readChain meets it again, and judges it
        return false;
    }
    const char* chunk = c;
    if (table4peekRecord(d, at, c, length) != length) {
        // Its block not held as it stands: read in as readChain reads it.
        const int32_t rc = table4goQuiet(d, at);
        if (rc < 0) (void)error4setCode(file->getEnv(), 0);  // readChain meets it again
        if (rc != 0) return false;
        chunk = table4recordBuffer(d);
    }
    // The chain's first chunk, live, holding all of a plain text: its zero, and the zeros a
    // writer fills the rest with. The record after it starts with a mark, not the zero of a
    // zeroed span that may have cut the text (chainGoesOn).
    const char* text = chunk + kChunkC;
    const char* zero = static_cast<const char*>(std::memchr(text, 0, size_t(width)));
    if (chunk[0] != kLive || digitsAt(chunk + kChunkA, 4) != vid ||
        digitsAt(chunk + kChunkB, 2) != 0 || zero == nullptr || text[0] == 1 ||
        text[width - 1] != 0 || text[width - 2] != 0)
        return false;
    char mark = 0;
    if (table4peekRecord(d, at + 1, &mark, 1) != 1 || mark == 0) return false;
    if (file->seenChanges() != seen) return false;
    out->assign(text, size_t(zero - text));
    // The row is keyed by its value's text.
    if (!keyFits(rowKey, out->c_str())) return false;
    guess.hit();
    guess.learn(vid, at);
    chainPlace_ = ChainPlace{};
    file->setLastStatus(0);
    return true;
}

bool ZTRec::readRowValue(uint32_t vid, const char* rowKey, std::string* out) {
    if (quickRowValue(vid, rowKey, out)) return true;
    ZTStr text;
    if (!readRowChain(vid, rowKey, &text)) return false;
    out->assign(text.text, text.length);
    return true;
}
