/*
 * Holds one row's column values as zero-terminated texts in a single realloc'd block, each slot
 * preceded by its 4-byte length word, with a Column per slot recording its offset, length and SQL
 * and C types. AllocMemory creates the slots for a statement's result columns, and FetchData then
 * fetches a row and reads each column through readColumn, which widens a slot with grow and shifts
 * the slots after it. insertField, setField, removeField and copy edit the same block, and every
 * realloc there can move it, so slot pointers from getval or getField are only good until the next
 * change. count_ is the columns reported, filled_ the fields placed by insertField, and hasData_
 * gates getField.
 */
#include "odbc/orecord.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "odbc/oerror.h"

namespace {
constexpr uint32_t kNameSlot = 129;  // a column name's first slot; longer names grow it
constexpr uint32_t kValueSlot = 64;  // a value's first slot; longer values grow it
constexpr const char* kNoData = "Error in reading Data";
constexpr const char* kNoMemory = "Memory allocation failure";
}  // namespace

// memcpy reads the word unaligned. slot must point at a slot's bytes inside a block, as getval and
// getField return.
uint32_t blockSize(const void* slot) {
    uint32_t length;
    std::memcpy(&length, static_cast<const char*>(slot) - 4, 4);
    return length;
}

ORecord::ORecord() = default;

ORecord::ORecord(OFile* file) : file_(file) {}

ORecord::~ORecord() {
    std::free(block_);
}

void ORecord::clear() {
    std::free(block_);
    block_ = nullptr;
    blockLength_ = 0;
    columns_.clear();
    count_ = 0;
    filled_ = 0;
    hasData_ = false;
}

// The length word goes first and the slot's bytes start just after it, zeroed. On an empty block,
// addSlot(64) gives offset 4 and length 68, and a second addSlot(64) gives offset 72 and length
// 136.
bool ORecord::addSlot(uint32_t length) {
    size_t grown = blockLength_ + 4 + length;
    char* fresh = static_cast<char*>(std::realloc(block_, grown));
    if (!fresh) return false;
    block_ = fresh;
    Column c;
    c.length = length;
    c.offset = uint32_t(blockLength_ + 4);
    std::memcpy(block_ + blockLength_, &length, 4);
    std::memset(block_ + c.offset, 0, length);
    blockLength_ = grown;
    columns_.push_back(c);
    return true;
}

// Never shrinks a slot. With slots at 4 and 72 of 64 bytes each, grow(0, 100) adds 36 bytes: the
// bytes from 68 onwards move to 104, slot 1's offset becomes 108, and the block becomes 172 bytes.
int ORecord::grow(int i, uint32_t length) {
    if (i < 0 || size_t(i) >= columns_.size()) return 0;
    Column& c = columns_[size_t(i)];
    if (c.length >= length) return 1;
    size_t extra = length - c.length;
    // Offsets are stored as uint32_t, so a block past that range is refused before realloc.
    if (blockLength_ + extra > std::numeric_limits<uint32_t>::max())
        return 0;  // offsets are 32-bit
    char* fresh = static_cast<char*>(std::realloc(block_, blockLength_ + extra));
    if (!fresh) return 0;
    block_ = fresh;
    size_t end = c.offset + c.length;  // later slots move up
    std::memmove(block_ + end + extra, block_ + end, blockLength_ - end);
    std::memset(block_ + end, 0, extra);
    blockLength_ += extra;
    c.length = length;
    // The slot's own length word is rewritten to match.
    std::memcpy(block_ + c.offset - 4, &c.length, 4);
    for (size_t k = size_t(i) + 1; k < columns_.size(); ++k) columns_[k].offset += uint32_t(extra);
    return 1;
}

const char* ORecord::getField(int i) {
    if (!hasData_ || i < 0 || i >= count_ || size_t(i) >= columns_.size()) {
        setError(kNoData);
        return nullptr;
    }
    return block_ + columns_[size_t(i)].offset;
}

int ORecord::copyrec(int i, const char* text) {
    if (i < 0 || size_t(i) >= columns_.size()) return 0;
    // A null text is stored as an empty one, and the slot grows only when it holds fewer than n +
    // 1 bytes.
    size_t n = std::strlen(text ? text : "");
    if (n >= std::numeric_limits<uint32_t>::max() || !grow(i, uint32_t(n + 1))) {
        setError(kNoMemory);
        return 0;
    }
    char* slot = block_ + columns_[size_t(i)].offset;
    if (n) std::memcpy(slot, text, n);
    slot[n] = '\0';
    return 1;
}

int ORecord::insertField(int i, const char* text) {
    // i is only checked against filled_. The field is always appended as the last column, and
    // every column then counts as filled.
    if (i < filled_) {
        setError("index cannot be less then total field count");
        return 0;
    }
    size_t n = std::strlen(text ? text : "");
    if (n >= std::numeric_limits<uint32_t>::max() || !addSlot(uint32_t(n + 1))) {
        setError(kNoMemory);
        return 0;
    }
    columns_.back().cType = SQL_C_CHAR;
    if (n) std::memcpy(block_ + columns_.back().offset, text, n);
    filled_ = int(columns_.size());
    count_ = filled_;
    hasData_ = true;
    return 1;
}

int ORecord::setField(int i, const char* text) {
    if (i < 0 || i >= count_) {
        setError(kNoData);
        return 0;
    }
    return copyrec(i, text);
}

int ORecord::removeField(int i) {
    if (i < 0 || i >= count_) {
        setError(kNoData);
        return 0;
    }
    Column c = columns_[size_t(i)];
    // The length word goes together with the slot, so later offsets drop by length + 4.
    size_t start = c.offset - 4, gone = size_t(c.length) + 4;
    std::memmove(block_ + start, block_ + start + gone, blockLength_ - start - gone);
    blockLength_ -= gone;
    columns_.erase(columns_.begin() + i);
    for (size_t k = size_t(i); k < columns_.size(); ++k) columns_[k].offset -= uint32_t(gone);
    --count_;
    // filled_ drops only when the removed field was among the filled ones.
    if (filled_ > i) --filled_;
    return 1;
}

void ORecord::blank() {
    for (const Column& c : columns_) std::memset(block_ + c.offset, 0, c.length);
}

int ORecord::copy(const ORecord& from) {
    if (&from == this) return 1;
    if (!from.hasData_ || from.count_ == 0) {
        setError("Data not found");
        return 0;
    }
    // The new block is copied before the old one is freed, so a failed allocation leaves this
    // record unchanged. file_ is not copied.
    char* fresh = static_cast<char*>(std::malloc(from.blockLength_));
    if (!fresh) {
        setError(kNoMemory);
        return 0;
    }
    std::memcpy(fresh, from.block_, from.blockLength_);
    std::free(block_);
    block_ = fresh;
    blockLength_ = from.blockLength_;
    columns_ = from.columns_;
    count_ = from.count_;
    filled_ = from.filled_;
    hasData_ = true;
    return 1;
}

uint32_t ORecord::getsize(int i) const {
    return i >= 0 && size_t(i) < columns_.size() ? columns_[size_t(i)].length : 0;
}

char* ORecord::getval(int i) {
    return i >= 0 && size_t(i) < columns_.size() ? block_ + columns_[size_t(i)].offset : nullptr;
}

uint32_t ORecord::getOffset(int i) const {
    return i >= 0 && size_t(i) < columns_.size() ? columns_[size_t(i)].offset : 0;
}

void ORecord::setFldCount(int n) {
    // n is clamped to the columns held, and the row then counts as holding data.
    if (n < 0) n = 0;
    if (size_t(n) > columns_.size()) n = int(columns_.size());
    count_ = n;
    hasData_ = true;
}

int ORecord::getSqlType(int i) const {
    return i >= 0 && size_t(i) < columns_.size() ? columns_[size_t(i)].sqlType : 0;
}

int ORecord::getCType(int i) const {
    return i >= 0 && size_t(i) < columns_.size() ? columns_[size_t(i)].cType : 0;
}

int ORecord::AllocMemory(SQLHSTMT statement, bool namesMode) {
    SQLSMALLINT n = 0;
    // The old row is cleared only after the column count is known, so a failed count leaves it
    // intact.
    if (!odbcOk(SQLNumResultCols(statement, &n))) return 0;
    clear();
    for (SQLSMALLINT k = 1; k <= n; ++k) {
        // A failed type query leaves SQL_CHAR. After clear, hasData_ is false, so getField refuses
        // until FetchData reads a row.
        SQLLEN type = SQL_CHAR;
        SQLColAttribute(statement, SQLUSMALLINT(k), SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr,
                        &type);
        if (!addSlot(namesMode ? kNameSlot : kValueSlot)) {
            clear();
            setError(kNoMemory);
            return 0;
        }
        columns_.back().sqlType = int16_t(type);
        columns_.back().cType = int16_t(GetCType(int(type)));
    }
    count_ = n;
    return 1;
}

SQLRETURN ORecord::readColumn(SQLHSTMT statement, int i) {
    size_t got = 0;
    for (;;) {
        // The column and its slot are looked up again on each pass, because grow may move the
        // block.
        Column& c = columns_[size_t(i)];
        char* slot = block_ + c.offset;
        SQLLEN indicator = 0;
        SQLRETURN r = SQLGetData(statement, SQLUSMALLINT(i + 1), SQL_C_CHAR, slot + got,
                                 SQLLEN(c.length - got), &indicator);
        // SQL_NO_DATA on a later pass means the earlier parts held everything. On the first pass
        // it means an empty value.
        if (r == SQL_NO_DATA) {  // all was given by the parts before, or there was nothing
            if (!got) slot[0] = '\0';
            return SQL_SUCCESS;
        }
        if (!odbcOk(r)) return r;
        if (indicator == SQL_NULL_DATA) {
            slot[0] = '\0';
            return SQL_SUCCESS;
        }
        // A 150-character value in a 64-byte slot answers indicator 150: got becomes 63 and the
        // slot grows to 151. The next part is written at byte 63 into 88 bytes of room, and its
        // indicator of 87 ends the read. With SQL_NO_TOTAL, the slot doubles instead.
        size_t room = c.length - got;  // the zero included
        bool more = indicator == SQL_NO_TOTAL || size_t(indicator) >= room;
        if (!more) return SQL_SUCCESS;
        // More follows: what came filled the room but its zero, and the rest continues there.
        size_t before = got;
        got += room - 1;
        uint64_t wanted = indicator == SQL_NO_TOTAL ? uint64_t(c.length) * 2
                                                    : uint64_t(before) + uint64_t(indicator) + 1;
        if (wanted <= c.length) wanted = uint64_t(c.length) * 2;
        if (wanted >= std::numeric_limits<uint32_t>::max() || !grow(i, uint32_t(wanted))) {
            setError(kNoMemory);
            return SQL_ERROR;
        }
    }
}

SQLRETURN ORecord::FetchData(SQLHSTMT statement, std::string* message) {
    SQLRETURN r = SQLFetchScroll(statement, SQL_FETCH_NEXT, 0);
    if (r == SQL_NO_DATA) return r;
    if (odbcOk(r)) {
        for (int i = 0; i < int(columns_.size()); ++i) {
            r = readColumn(statement, i);
            if (!odbcOk(r)) break;
        }
    }
    // A failed fetch or column read drains the statement's diagnostics into message and is
    // reported as SQL_ERROR, whatever the driver answered.
    if (!odbcOk(r)) {
        std::string m = ShowAllErrors(nullptr, nullptr, statement);
        if (message) *message = std::move(m);
        return SQL_ERROR;
    }
    // A successful row makes every column count, whatever setFldCount set before.
    count_ = int(columns_.size());
    hasData_ = true;
    return SQL_SUCCESS;
}

int ORecord::GetCType(int sqlType) {
    switch (sqlType) {
        case SQL_INTEGER:    // 4
        case SQL_SMALLINT:   // 5
        case SQL_REAL:       // 7
        case SQL_DATE:       // 9
        case SQL_TIME:       // 10
        case SQL_TIMESTAMP:  // 11
        case SQL_BIT:        // -7
        case SQL_TINYINT:    // -6
            // These SQL codes are kept as the C type, as they match the corresponding SQL_C_
            // codes.
            return sqlType;
        case SQL_FLOAT:   // 6
        case SQL_DOUBLE:  // 8
            return SQL_C_DOUBLE;
        case SQL_BIGINT:       // -5
        case SQL_LONGVARCHAR:  // -1
        case SQL_CHAR:         // 1
        case SQL_NUMERIC:      // 2
        case SQL_DECIMAL:      // 3
        case SQL_VARCHAR:      // 12
            return SQL_C_CHAR;
        case SQL_LONGVARBINARY:  // -4
        case SQL_VARBINARY:      // -3
        case SQL_BINARY:         // -2
            return SQL_C_BINARY;
        default:
            // 99 marks any SQL type not listed here.
            return 99;
    }
}
