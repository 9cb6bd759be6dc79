// The row cursor's maintenance checks: repairs of single rows and chunks, and the test whether
// a record is still alive (see ztrec.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "ztdb/file/ztids.h"
#include "ztdb/rows/ztrec.h"
#include "ztdb/rows/ztrecrows.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztdatetime.h"

using namespace ztrows;

namespace {

// The value of a membership row tied to no value of the set's first field.
constexpr char kUntied[] = "?";

// The stored form of a date value, when it has one that differs from the text. A text whose
// day and month read differently in the two orders (1/2/2003) is left alone: the order it was
// typed in cannot be told, and the maintaining user's order may not be the writer's.
bool canonicalDate(const char* text, ZTStr* out) {
    ZTDateTime monthFirst, dayFirst;
    monthFirst.dayFirst = false;
    dayFirst.dayFirst = true;
    const bool m = monthFirst.parse(text), d = dayFirst.parse(text);
    if (!m && !d) return false;
    if (m != d || monthFirst.day != dayFirst.day || monthFirst.month != dayFirst.month)
        return false;
    monthFirst.format(out, false);
    return !out->equals(text);
}

// A failed library call of a check: the error is cleared, the check reports -1.
int failed(ZTFile* file) {
    dropError(file);
    return -1;
}

}  // namespace

bool ZTIDCache::contains(uint32_t id) const {
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

void ZTIDCache::add(uint32_t id) {
    if (contains(id)) return;
    if (ids_.size() >= kSize) ids_.pop_front();
    ids_.push_back(id);
}

// Row recno read into the cursor; false (the library's error cleared) when it cannot be.
bool ZTRec::loadRow(int32_t recno) {
    table4* t = file->getRowTable();
    if (recno < 1 || table4go(t, recno) != 0) {
        (void)error4setCode(file->getEnv(), 0);
        file->setLastStatus(-1);
        return false;
    }
    unpack();
    return true;
}

bool ZTRec::hasRowOfType(uint32_t record, uint32_t type) {
    ZTRec probe(file);
    return probe.seek(record, type, 0, "") == 0 && probe.typeID == type;
}

// Another row than `except` carries the value number (a link to it, or another owner).
bool ZTRec::hasReferrers(uint32_t vid, int32_t except) {
    char key[4];
    putDigits(key, vid, 4);
    table4* t = file->getRowTable();
    const RowColumns col(file);
    if (!selectRowTag(3)) return !dropError(file);  // unknown: taken as referred to
    int32_t rc = table4seekN(t, key, 4);
    for (int32_t left = rowBound(); left > 0 && (rc == 0 || rc == r4after); --left) {
        const char* r = table4recordBuffer(t);
        if (digitsAt(r + col.e, 4) != vid) return false;
        if (table4recordNumber(t) != except) return true;
        rc = table4skip(t, 1);
    }
    if (rc != r4eof) {
        dropError(file);
        return true;
    }
    return false;
}

// The rows of the record and type with a position (1 to 65023) get 1, 2, 3 ... in their order.
// 1 when two of them had the same position, 0 when none did, -1 on a failure.
int ZTRec::compactPositions(uint32_t record, uint32_t type) {
    ZTRec walk(file);
    std::vector<std::pair<int32_t, uint32_t>> rows;  // row number, position
    for (int r = walk.seek(record, type, 1, nullptr); r == 0 && walk.typeID == type;
         r = walk.skip(1)) {
        if (walk.position >= 1 && walk.position < kNoPosition)
            rows.emplace_back(walk.rowNumber(), walk.position);
        if (rows.size() > size_t(rowBound())) return -1;
    }
    if (walk.readFailed()) return -1;
    bool shared = false;
    for (size_t i = 1; i < rows.size(); ++i) shared |= rows[i].second == rows[i - 1].second;
    table4* t = file->getRowTable();
    const RowColumns col(file);
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t wanted = uint32_t(i + 1);
        if (rows[i].second == wanted) continue;
        if (table4go(t, rows[i].first) != 0) return failed(file);
        char* r = table4recordBuffer(t);
        putDigits(r + col.c, wanted, 2);
        if (table4write(t, rows[i].first, 0) != 0) return failed(file);
        file->markRowsChanged();
    }
    return shared ? 1 : 0;
}

int ZTRec::repairRow(int32_t recno) {
    if (!canWrite()) return -1;
    ZTWriteLock lock(file);
    if (!lock || !loadRow(recno)) return -1;
    const char* r = table4recordBuffer(file->getRowTable());
    const bool deleted = r[0] == kDeleted;
    if (recordID == 0) {
        if (deleted && typeID == 0 && valueID == 0) return 0;
        return deleteRow() ? 1 : -1;
    }
    int repairs = 0;
    // A row of a record marked deleted would be lost at the next pack: it is written live.
    bool changed = deleted || (storedFlags_ & kFlagBase) == 0;
    ZTStr text;
    bool readable = valueID != 0 && readChain(valueID, &text);
    const bool untied = isMemberRow() && !isLinkRow();
    // The keyed owner found here answers the same question below while nothing was written in
    // between: a second walk of the value's rows is saved.
    int32_t knownOwner = -1;
    uint64_t ownerAt = 0;
    int repairsAt = 0;
    // Two rows of different records claiming one chain: the one whose key column is the key of
    // the chain's text owns it. The other row's value number is damaged: it is pointed back at
    // its own chain where a flipped bit hides it, else it goes. Nothing of the chain is changed
    // on its word.
    if (readable && !isLinkRow()) {
        const int32_t owner = keyedOwner(valueID, text.text);
        if (owner < 0 || !loadRow(recno)) return -1;
        knownOwner = owner;
        ownerAt = file->localChanges();
        repairsAt = repairs;
        if (owner != 0 && owner != rowNumber_) {
            ZTRec other(file);
            if (!other.loadRow(owner)) return -1;
            if (other.recordID != recordID) {
                if (!loadRow(recno)) return -1;
                // The key as the row holds it: the search below moves the table's buffer.
                char rowKey[256];
                std::memcpy(rowKey, table4recordBuffer(file->getRowTable()) + RowColumns(file).d,
                            size_t(file->getLenKey()));
                const uint32_t own = ownChainNear(valueID, rowKey);
                if (!loadRow(recno)) return -1;
                if (own == 0) return deleteRow() ? 1 : -1;
                valueID = own;
                pack();
                if (!storeRow(nullptr)) return -1;
                ++repairs;
                if (!loadRow(recno)) return -1;
                readable = readChain(valueID, &text);
            }
        }
    }
    if (typeID == 0) {
        typeID = ztid::kUnnamedField;
        changed = true;
    }
    if (valueID != 0 && !readable && !isLinkRow() && chainGone(valueID)) {
        // A chain whose chunks never reached the table (a writer killed before its count did):
        // an untied row's text is known, any other value is lost and its row goes.
        if (!untied) return deleteRow() ? repairs + 1 : -1;
        if (!writeChain(valueID, kUntied, false)) return -1;
        readable = readChain(valueID, &text);
        ++repairs;
    }
    // A text shorter than a chunk was read from a first chunk that holds its zero (or decoded
    // whole): only longer ones can have lost a chunk.
    const bool mayBeBroken =
        readable && std::strlen(text.text) + 1 >= size_t(file->getLenDictionaryChunk());
    if (mayBeBroken && !isLinkRow() && brokenChain(valueID)) {
        // A chain with a gap or without its end: what reads of it becomes the whole value.
        if (!writeChain(valueID, text.text, false)) return -1;
        ++repairs;
    }
    if (readable && untied && !text.equals(kUntied)) {
        if (!writeChain(valueID, kUntied, false)) return -1;
        text.assign(kUntied);
        ++repairs;
    }
    if (readable && !isLinkRow() && !isMemberRow()) {
        ZTStr stored;
        if (canonicalDate(text.text, &stored)) {
            // The chain's rows (this one too) get the new key as it is written.
            if (!writeChain(valueID, stored.text, false)) return -1;
            text.assign(stored.text);
            ++repairs;
        }
    }
    if (!ensureRowLoaded()) return failed(file);
    char key[256];
    bool newKey = false;
    if (valueID == 0 || readable) {
        const char* d = table4recordBuffer(file->getRowTable()) + RowColumns(file).d;
        file->makeKey(text.text, key, false, false, false, false);
        const size_t lenKey = size_t(file->getLenKey());
        // A date of either order keeps the key it was written with.
        const bool orderKey =
            (uint8_t(d[0]) == 17 || uint8_t(d[0]) == 18) && dateDependsOnOrder(text.text);
        newKey = std::memcmp(d, key, lenKey) != 0 && !orderKey;
    }
    if (changed || newKey) {
        pack();
        if (!storeRow(newKey ? key : nullptr)) return -1;
        ++repairs;
    }

    // The next row of the same record and type.
    ZTRec next(file);
    next.copyFrom(*this);
    if (next.skip(1) == 0 && next.typeID == typeID) {
        ZTStr nextText;
        const bool sameKind =
            ((next.flags ^ flags) & (kFlagLink | kFlagMember)) == 0 && next.valueID != valueID;
        if (sameKind && readable && next.valueID != 0 && readChain(next.valueID, &nextText) &&
            nextText.equals(text.text)) {
            // A value that others link to stays: deleting it would take their links along.
            if (isLinkRow() || !hasReferrers(valueID, rowNumber_))
                return deleteRow() ? repairs + 1 : -1;
        }
        if (position >= 1 && position < kNoPosition && next.position < kNoPosition &&
            next.position != position + 1) {
            const int shared = compactPositions(recordID, typeID);
            if (shared < 0) return -1;
            repairs += shared;
            if (!loadRow(recno)) return -1;
        }
    }

    bool drop = false;
    if (valueID != 0 && isLinkRow()) {
        ZTRec owner(file);
        drop = owner.findOwner(valueID) != 0;
    } else if (valueID != 0) {
        // The keyed owner, as above; row order where no row's key fits.
        const int32_t owner =
            !readable ? 0
            : knownOwner >= 0 && ownerAt == file->localChanges() && repairsAt == repairs
                ? knownOwner
                : keyedOwner(valueID, text.text);
        ZTRec other(file);
        if (owner < 0) return -1;
        if (owner == 0) {
            drop = other.findOwner(valueID) != 0 || other.recordID != recordID;
        } else if (owner != rowNumber_) {
            if (!other.loadRow(owner)) return -1;
            drop = other.recordID != recordID;
        }
    }
    if (!drop && isMemberRow() && !hasRowOfType(typeID, ztid::kSetName)) drop = true;
    // An untied row says the record has no value to tie to: beside tied rows it is wrong.
    if (!drop && untied && hasTiedRow(recordID, typeID)) drop = true;
    if (drop) {
        if (!loadRow(recno)) return -1;
        return deleteRow() ? repairs + 1 : -1;
    }
    if (isMemberRow()) {
        // A tie that went missing (or a value that never got one) is written again with the
        // record's other membership rows of the set.
        const int retied = file->repairMemberTies(recordID, typeID);
        if (retied < 0) return -1;
        repairs += retied;
    }
    return repairs;
}

// The sequence of the chain's last chunk (the first holding a zero, or the last before a gap);
// -1 when the chain has no first chunk, -2 when the table cannot be read.
int32_t ZTRec::chainEnd(uint32_t vid) {
    table4* d = file->getDictionaryTable();
    const uint32_t width = uint32_t(file->getLenDictionaryChunk());
    char key[6];
    putDigits(key, vid, 4);
    putDigits(key + 4, 0, 2);
    int32_t rc = table4seekN(d, key, 6);
    int32_t last = -1;
    for (uint32_t seq = 0; rc == 0 || (rc == r4after && seq > 0); ++seq) {
        const char* c = table4recordBuffer(d);
        if (digitsAt(c + kChunkA, 4) != vid || digitsAt(c + kChunkB, 2) != seq) break;
        last = int32_t(seq);
        if (std::memchr(c + kChunkC, 0, width) != nullptr) break;
        rc = table4skip(d, 1);
    }
    if (rc < 0) {
        dropError(file);
        return -2;
    }
    return last;
}

bool ZTRec::chainGone(uint32_t vid) {
    table4* d = file->getDictionaryTable();
    if (table4selectTag(d, file->getDictionaryTag()) == nullptr) return dropError(file);
    return chainEnd(vid) == -1;
}

bool ZTRec::brokenChain(uint32_t vid) {
    table4* d = file->getDictionaryTable();
    if (table4selectTag(d, file->getDictionaryTag()) == nullptr) return !dropError(file);
    const int32_t end = chainEnd(vid);
    if (end < 0) return false;  // nothing of it reads: there is nothing to keep
    const char* c = table4recordBuffer(d);
    const bool ended =
        digitsAt(c + kChunkA, 4) == vid && digitsAt(c + kChunkB, 2) == uint32_t(end) &&
        std::memchr(c + kChunkC, 0, size_t(file->getLenDictionaryChunk())) != nullptr;
    return !ended;
}

bool ZTRec::hasTiedRow(uint32_t record, uint32_t type) {
    ZTRec walk(file);
    int32_t left = rowBound();
    for (int r = walk.seek(record, type, 0, nullptr); r == 0 && walk.typeID == type && left > 0;
         r = walk.skip(1), --left)
        if (walk.isMemberRow() && walk.isLinkRow()) return true;
    return false;
}

int32_t ZTRec::keyedOwner(uint32_t vid, const char* text) {
    char key[4];
    putDigits(key, vid, 4);
    table4* t = file->getRowTable();
    const RowColumns col(file);
    if (!selectRowTag(3)) return failed(file);
    int32_t first = 0;
    int32_t rc = table4seekN(t, key, 4);
    for (int32_t left = rowBound(); left > 0 && (rc == 0 || rc == r4after); --left) {
        const char* r = table4recordBuffer(t);
        if (digitsAt(r + col.e, 4) != vid || (uint8_t(r[col.f]) & kFlagLink) != 0) return first;
        if (keyFits(r + col.d, text)) return table4recordNumber(t);
        if (first == 0) first = table4recordNumber(t);
        rc = table4skip(t, 1);
    }
    if (rc != r4eof) return failed(file);
    return first;
}

uint32_t ZTRec::ownChainNear(uint32_t vid, const char* rowKey) {
    unsigned char digits[4];
    writeBase255(vid, digits, 4);
    ZTStr text;
    for (int bit = 0; bit < 32; ++bit) {
        unsigned char flipped[4];
        std::memcpy(flipped, digits, sizeof flipped);
        flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
        const uint32_t candidate = readBase255(flipped, 4);
        if (candidate == 0 || candidate == vid || candidate > kMaxChain) continue;
        ZTRec probe(file);
        if (!probe.readChain(candidate, &text) || !keyFits(rowKey, text.text)) continue;
        if (!hasReferrers(candidate, -1)) return candidate;
    }
    return 0;
}

bool ZTRec::usedChains(std::vector<bool>* used) {
    // Bits for chain numbers up to 2^26 (8 MiB); a higher one is damage the seeks handle.
    constexpr uint32_t kMostChains = uint32_t(1) << 26;
    used->clear();
    table4* t = file->getRowTable();
    const int32_t rows = file->getRowCount();
    if (rows < 0) return false;
    table4file* d = t->dataFile;
    const int32_t length = d->recordLen;
    const RowColumns col(file);
    std::vector<char> buffer(size_t(256) << 10);
    std::vector<char> row(static_cast<size_t>(length));
    file4seqReader reader;
    file4seqReadInit(&reader, &d->file, d->headerLen, buffer.data(), int32_t(buffer.size()));
    for (int32_t i = 0; i < rows; ++i) {
        if (file4seqReadAll(&reader, row.data(), length) != 0) {
            dropError(file);
            used->clear();
            return false;
        }
        const uint32_t chain = digitsAt(row.data() + col.e, 4);
        if (chain >= kMostChains) {
            used->clear();
            return false;
        }
        if (chain >= used->size()) used->resize(std::max<size_t>(chain + 1, used->size() * 2));
        (*used)[chain] = true;
    }
    return true;
}

int ZTRec::checkChunk(int32_t recno, const std::vector<bool>* used) {
    if (!canWrite()) return -1;
    ZTWriteLock lock(file);
    if (!lock || !file->lockDictionary()) return -1;
    table4* d = file->getDictionaryTable();
    if (recno < 1 || table4go(d, recno) != 0) return failed(file);
    char* c = table4recordBuffer(d);
    const uint32_t chain = digitsAt(c + kChunkA, 4);
    const uint32_t seq = digitsAt(c + kChunkB, 2);
    const bool deleted = c[0] == kDeleted;
    if (chain == 0) {
        if (deleted) return 0;
        c[0] = kDeleted;
        if (table4write(d, recno, 0) != 0) return failed(file);
        file->markDictionaryChanged();
        file->forgetFoundNames();
        file->setMayHoldFreeChunks(true);
        return 1;
    }
    // Any row counts, links too: a chain that a row still names is never taken from it.
    bool named = false;
    if (used != nullptr) {
        named = chain < used->size() && (*used)[chain];
    } else {
        char key[4];
        putDigits(key, chain, 4);
        table4* t = file->getRowTable();
        if (!selectRowTag(3)) return failed(file);
        const int32_t rc = table4seekN(t, key, 4);
        if (rc < 0) return failed(file);
        named = rc != r4eof && digitsAt(table4recordBuffer(t) + RowColumns(file).e, 4) == chain;
    }
    if (!named) return deleteChain(chain) ? 1 : -1;
    if (endChain_ != chain) {
        if (table4selectTag(d, file->getDictionaryTag()) == nullptr) return failed(file);
        endSeq_ = chainEnd(chain);
        endChain_ = endSeq_ >= -1 ? chain : 0;
    }
    if (endSeq_ < 0) return 0;
    const bool inside = int32_t(seq) <= endSeq_;
    // Marked deleted inside the text it holds, the next pack would cut the value; live past
    // its end (a shortening cut short), it is a leftover that no reader takes.
    if (inside != deleted) return 0;
    if (table4go(d, recno) != 0) return failed(file);
    c = table4recordBuffer(d);
    c[0] = inside ? kLive : kDeleted;
    if (!inside) putDigits(c + kChunkA, 0, 4);
    if (table4write(d, recno, 0) != 0) return failed(file);
    file->markDictionaryChanged();
    file->forgetFoundNames();  // the chunk may be part of a name
    if (!inside) file->setMayHoldFreeChunks(true);
    return 1;
}

bool ZTRec::recordAlive(uint32_t record, bool followSets) {
    if (record < ztid::kFirstUserRecord) return true;
    ZTRec walk(file);
    ZTStr name;
    int32_t left = rowBound();
    for (int r = walk.seek(record, 0, 0, nullptr); r == 0 && left > 0; r = walk.skip(1), --left) {
        if (walk.isMemberRow()) {
            if (!followSets || !hasRowOfType(walk.typeID, ztid::kTrashOwner)) return true;
            continue;
        }
        if (walk.isLinkRow()) continue;
        if (walk.typeID == ztid::kMacroName || walk.typeID == ztid::kSetName) return true;
        if (walk.typeID == ztid::kFieldName) {
            // A field definition lives by its name.
            ZTRec reader(file);
            return reader.readChain(walk.valueID, &name) && !name.equals("");
        }
    }
    return false;
}

int ZTRec::checkRowRecord(int32_t recno, ZTIDCache* kept, ZTIDCache* removed, bool followSets) {
    if (!canWrite() || !ZT_ASSERT(kept != nullptr && removed != nullptr)) return -1;
    ZTWriteLock lock(file);
    if (!lock || !loadRow(recno)) return -1;
    const uint32_t record = recordID;
    if (record == 0) return 0;  // a free row: the pack takes it
    bool alive = kept->contains(record);
    if (!alive && !removed->contains(record)) {
        alive = recordAlive(record, followSets);
        (alive ? kept : removed)->add(record);
    }
    if (!loadRow(recno)) return -1;
    if (alive) {
        // A row of a living record that is marked deleted would be lost at the pack.
        if (table4recordBuffer(file->getRowTable())[0] != kDeleted) return 0;
        pack();
        return storeRow(nullptr) ? 1 : -1;
    }
    return deleteRow() ? 1 : -1;
}
