#include "xbase/record/field4.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/core/util4.h"
#include "xbase/file/file4.h"
#include "xbase/record/table4file.h"
#include "xbase/record/table4format.h"

namespace {

// 0 when `f` belongs to a handle of an environment, else the error raised.
int32_t attached(const field4* f, error4span<2> location) {
    if (f == nullptr) return error4raise(nullptr, e4parmNull, location.at<0>());
    if (f->table == nullptr || f->table->env == nullptr)
        return error4raise(nullptr, e4struct, location.at<1>());
    return 0;
}

// As `attached`, and no error pending: the field may be written now.
int32_t writable(const field4* f, error4span<2> location) {
    int32_t rc = attached(f, location);
    if (rc != 0) return rc;
    return error4pending(f->table->env) ? e4codeBase : 0;
}

// Where the null bit of a nullable field lies in its handle's record. The
// bits live in the table's last field, which must be `_NullFlags` and long
// enough (-200).
int32_t nullSlot(const field4* f, char** byte, unsigned char* mask) {
    table4* t = f->table;
    const field4* flags = t->fieldCount > 0 ? &t->fields[t->fieldCount - 1] : nullptr;
    if (flags == nullptr || flags->type != '0' || f->nullBit < 0 ||
        int32_t{flags->len} * 8 <= f->nullBit)
        return error4raiseText(t->env, e4data, E4LOC(93201),
                               t->dataFile != nullptr ? t->dataFile->name : t->alias);
    *byte = t->record + flags->offset + f->nullBit / 8;
    *mask = static_cast<unsigned char>(1u << (f->nullBit % 8));
    return 0;
}

// Clears the null bit and marks the record changed: every write of a field's
// bytes goes through here, so that no written value stays hidden behind a
// null bit or is skipped by the write-back.
char* beginWrite(field4* f) {
    table4* t = f->table;
    if (f->nullable) {
        char* byte = nullptr;
        unsigned char mask = 0;
        if (nullSlot(f, &byte, &mask) < 0) return nullptr;
        *byte = static_cast<char>(static_cast<unsigned char>(*byte) & ~mask);
    }
    t->recordChanged = 1;
    return t->record + f->offset;
}

// True for a memo-type field stored with the binary flag (type X as created).
bool binaryMemo(const field4* f) {
    const table4* t = f->table;
    if (t == nullptr || t->dataFile == nullptr || t->dataFile->version != table4version30)
        return false;
    const table4file* tf = t->dataFile;
    std::ptrdiff_t index = f - t->fields;
    if (index < 0 || index >= t->fieldCount ||
        (index + 1) * table4descriptorSize > tf->fieldBytesLen)
        return false;
    table4descriptor d;
    table4descriptorDecode(tf->fieldBytes + index * table4descriptorSize, d);
    return (d.flags & table4flagBinary) != 0;
}

// Memo files, read only. A memo-type field's record bytes point at a block:
// 10 ASCII digits (blank: no memo), or in a 0x30 to 0x32 table a 4-byte
// little-endian number (0: no memo).
//
//   .dbt header (block 0): bytes 0-3 next free block (LE); byte 16 version
//   (3 for dBASE III); bytes 20-21 block size (LE, dBASE IV; 0 means 512).
//   dBASE III files always have 512-byte blocks.
//   dBASE III block: the text, ended by 0x1A (normally two) or the file's end.
//   dBASE IV block: FF FF 08 00, length including these 8 bytes (LE), text.
//
//   .fpt header: bytes 0-3 next free block (BE); bytes 6-7 block size (BE).
//   FoxPro block: type (BE: 0 picture, 1 text, 2 object), length (BE), data.
struct MemoFile {
    int fd = -1;
    std::string path;
    bool fox = false;
    uint32_t blockSize = 512;
    int64_t size = 0;
    ~MemoFile() {
        if (fd >= 0) ::close(fd);
    }
};

bool foxVersion(uint8_t version) {
    return (version >= 0x30 && version <= 0x32) || version == 0xF5 || version == 0xFB;
}

bool isMemoField(const field4* f) {
    const table4file* tf = f->table != nullptr ? f->table->dataFile : nullptr;
    if (tf == nullptr) return false;
    return f->kind == field4kindMemo || (f->type == 'B' && tf->version != table4version30);
}

bool readExactly(int fd, int64_t offset, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got, offset += got, n -= static_cast<size_t>(got);
    }
    return true;
}

uint32_t be32(const unsigned char* b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}
uint32_t le32(const unsigned char* b) {
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}

// Opens the memo file of f's table and reads its header. 0 or the error raised.
int32_t openMemo(const field4* f, MemoFile& m, error4span<2> location) {
    const table4file* tf = f->table->dataFile;
    env4* env = f->table->env;
    std::string base = tf->name != nullptr ? tf->name : "";
    const size_t slash = base.rfind('/');
    const size_t dot = base.rfind('.');
    bool upper = false;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        upper = dot + 1 < base.size() && std::isupper(static_cast<unsigned char>(base[dot + 1]));
        base.resize(dot);
    }
    m.fox = foxVersion(tf->version);
    const std::string lower = m.fox ? ".fpt" : ".dbt", capital = m.fox ? ".FPT" : ".DBT";
    for (const std::string& ext : {upper ? capital : lower, upper ? lower : capital}) {
        m.path = base + ext;
        m.fd = ::open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m.fd >= 0) break;
    }
    if (m.fd < 0) {
        m.path = base + (upper ? capital : lower);
        return error4raiseText(env, e4open, location.at<0>(), m.path.c_str());
    }
    struct stat st;
    unsigned char header[24] = {};
    if (::fstat(m.fd, &st) != 0 || st.st_size < (m.fox ? 8 : 4) ||
        !readExactly(m.fd, 0, header, static_cast<size_t>(std::min<int64_t>(st.st_size, 24))))
        return error4raiseText(env, e4data, location.at<1>(), m.path.c_str());
    m.size = st.st_size;
    if (m.fox)
        m.blockSize = uint32_t{header[6]} << 8 | header[7];
    else if (tf->version != 0x83 && header[16] != 3 && st.st_size >= 22)
        m.blockSize = uint32_t{header[20]} | uint32_t{header[21]} << 8;
    if (m.blockSize == 0) m.blockSize = 512;
    return 0;
}

// The block number of f's record bytes; 0 for none, -1 when damaged.
int64_t memoBlock(const field4* f) {
    const table4file* tf = f->table->dataFile;
    const auto* bytes = reinterpret_cast<const unsigned char*>(f->table->record + f->offset);
    if (f->len == 4 && tf->version >= 0x30 && tf->version <= 0x32) {
        const int32_t n = static_cast<int32_t>(le32(bytes));
        return n < 0 ? -1 : n;
    }
    int64_t n = 0;
    bool digits = false, ended = false;
    for (uint16_t i = 0; i < f->len; ++i) {
        const unsigned char c = bytes[i];
        if (c == ' ' || c == 0) {
            ended = digits;
        } else if (c >= '0' && c <= '9' && !ended && n < (int64_t{1} << 40)) {
            n = n * 10 + (c - '0');
            digits = true;
        } else {
            return -1;
        }
    }
    return n;
}

// Reads the memo text of block n into `text`. 0 or the error raised.
int32_t readMemo(const field4* f, MemoFile& m, int64_t block, std::string& text,
                 error4span<1> location) {
    env4* env = f->table->env;
    const int64_t at = block * m.blockSize;
    const auto damaged = [&] {
        return error4raiseText(env, e4data, location.at<0>(), m.path.c_str());
    };
    if (at >= m.size) return damaged();
    unsigned char head[8] = {};
    const bool hasHead = at + 8 <= m.size && readExactly(m.fd, at, head, 8);
    if (m.fox ||
        (hasHead && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0)) {
        if (!hasHead) return damaged();
        const int64_t length = m.fox ? int64_t{be32(head + 4)} : int64_t{le32(head + 4)} - 8;
        if (length < 0 || at + 8 + length > m.size) return damaged();
        text.resize(static_cast<size_t>(length));
        if (length > 0 && !readExactly(m.fd, at + 8, text.data(), text.size())) return damaged();
    } else {
        // dBASE III: up to the end mark or the file's end.
        text.clear();
        char chunk[4096];
        for (int64_t pos = at; pos < m.size;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(sizeof chunk, m.size - pos));
            if (!readExactly(m.fd, pos, chunk, n)) return damaged();
            const char* end = static_cast<const char*>(std::memchr(chunk, 0x1A, n));
            text.append(chunk, end != nullptr ? static_cast<size_t>(end - chunk) : n);
            if (end != nullptr) break;
            pos += static_cast<int64_t>(n);
        }
    }
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return 0;
}

}  // namespace

const char* field4name(const field4* f) {
    if (f == nullptr) {
        error4raise(nullptr, e4parmNull, E4LOC(93210));
        return nullptr;
    }
    return f->name;
}

char field4type(const field4* f) {
    if (f == nullptr) {
        error4raise(nullptr, e4parmNull, E4LOC(93211));
        return 0;
    }
    switch (f->type) {
        case 'C':
            return f->kind == field4kindBinary ? 'Z' : 'C';
        case 'F':
            return 'N';
        case 'M':
            return binaryMemo(f) ? 'X' : 'M';
        default:
            return static_cast<char>(f->type);
    }
}

int32_t field4length(const field4* f) {
    if (f == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(93212));
    return f->len;
}

const char* field4pointer(const field4* f) {
    if (attached(f, E4LOC(93213)) != 0) return nullptr;
    return f->table->record + f->offset;
}

char* field4writePointer(field4* f) {
    if (writable(f, E4LOC(93215)) != 0) return nullptr;
    return beginWrite(f);
}

int32_t field4assign(field4* f, const char* text) {
    int32_t rc = writable(f, E4LOC(93217));
    if (rc != 0) return rc;
    if (text == nullptr) return error4raise(f->table->env, e4parmNull, E4LOC(93219));
    return field4assignBytes(f, text, static_cast<int32_t>(strnlen(text, f->len)));
}

int32_t field4assignBytes(field4* f, const char* bytes, int32_t n) {
    int32_t rc = writable(f, E4LOC(93220));
    if (rc != 0) return rc;
    env4* env = f->table->env;
    if (n < 0) return error4raise(env, e4parm, E4LOC(93222));
    if (bytes == nullptr && n > 0) return error4raise(env, e4parmNull, E4LOC(93223));
    char* to = beginWrite(f);
    if (to == nullptr) return env->errorCode;
    int32_t copied = std::min<int32_t>(n, f->len);
    // The bytes may come from the record itself (another field's pointer).
    if (copied > 0) std::memmove(to, bytes, copied);
    std::memset(to + copied, ' ', f->len - copied);
    return 0;
}

int32_t field4blank(field4* f) {
    int32_t rc = writable(f, E4LOC(93224));
    if (rc != 0) return rc;
    char* to = beginWrite(f);
    if (to == nullptr) return f->table->env->errorCode;
    std::memset(to, f->kind == field4kindBinary ? 0 : ' ', f->len);
    return 0;
}

const char* field4string(const field4* f) {
    if (attached(f, E4LOC(93226)) != 0) return nullptr;
    env4* env = f->table->env;
    if (env->workBufferLen < f->len + 1 &&
        u4growBuffer(env, &env->workBuffer, &env->workBufferLen, f->len + 1) < 0)
        return nullptr;
    std::memcpy(env->workBuffer, f->table->record + f->offset, f->len);
    env->workBuffer[f->len] = '\0';
    return env->workBuffer;
}

int32_t field4copyString(const field4* f, char* buffer, int32_t size) {
    int32_t rc = attached(f, E4LOC(93228));
    if (rc != 0) return rc;
    env4* env = f->table->env;
    if (buffer == nullptr) return error4raise(env, e4parmNull, E4LOC(93230));
    if (size < 1) return error4raise(env, e4parm, E4LOC(93231));
    int32_t n = std::min<int32_t>(size - 1, f->len);
    std::memcpy(buffer, f->table->record + f->offset, n);
    buffer[n] = '\0';
    return n;
}

int32_t field4setText(field4* f, const char* text) {
    if (text == nullptr) text = "";
    return field4assignBytes(f, text, static_cast<int32_t>(std::strlen(text)));
}

const char* field4textPointer(const field4* f) {
    // A bare pointer into the record would run on into the next fields for a
    // caller reading text up to a NUL.
    if (attached(f, E4LOC(93250)) != 0 || !isMemoField(f)) return field4string(f);
    env4* env = f->table->env;
    if (error4pending(env)) return nullptr;
    const int64_t block = memoBlock(f);
    std::string text;
    if (block != 0) {
        MemoFile m;
        if (openMemo(f, m, E4LOC(93252)) < 0) return nullptr;
        if (block < 0) {
            error4raiseText(env, e4data, E4LOC(93254), m.path.c_str());
            return nullptr;
        }
        if (readMemo(f, m, block, text, E4LOC(93255)) < 0) return nullptr;
    }
    const int64_t need = static_cast<int64_t>(text.size()) + 1;
    if (need > INT32_MAX) {
        error4raise(env, e4memory, E4LOC(93256));
        return nullptr;
    }
    if (env->workBufferLen < need &&
        u4growBuffer(env, &env->workBuffer, &env->workBufferLen, static_cast<int32_t>(need)) < 0)
        return nullptr;
    std::memcpy(env->workBuffer, text.c_str(), text.size() + 1);
    return env->workBuffer;
}

int32_t field4memoCheck(const field4* f) {
    int32_t rc = attached(f, E4LOC(93257));
    if (rc != 0) return rc;
    if (!isMemoField(f)) return 0;
    if (error4pending(f->table->env)) return e4codeBase;
    MemoFile m;
    return openMemo(f, m, E4LOC(93259));
}

int32_t field4releaseText(field4* f) {
    if (f == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(93232));
    return 0;
}

int32_t field4isNull(const field4* f) {
    int32_t rc = attached(f, E4LOC(93233));
    if (rc != 0) return rc;
    if (!f->nullable) return 0;
    char* byte = nullptr;
    unsigned char mask = 0;
    rc = nullSlot(f, &byte, &mask);
    if (rc < 0) return rc;
    return (static_cast<unsigned char>(*byte) & mask) != 0;
}
