#include "exchange/ztasciiimport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ansi_text.h"
#include "ztdb/util/ztclipboard.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Reads up to n bytes; -1 on an error.
ssize_t readSome(int fd, char* to, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Checks UTF-8 a chunk at a time: a sequence may run across chunks.
class Utf8Check {
  public:
    bool feed(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = p[i];
            if (need_ == 0) {
                if (b < 0x80) continue;
                if ((b & 0xE0) == 0xC0)
                    need_ = 1, cp_ = b & 0x1F, min_ = 0x80;
                else if ((b & 0xF0) == 0xE0)
                    need_ = 2, cp_ = b & 0x0F, min_ = 0x800;
                else if ((b & 0xF8) == 0xF0)
                    need_ = 3, cp_ = b & 0x07, min_ = 0x10000;
                else
                    return false;
            } else {
                if ((b & 0xC0) != 0x80) return false;
                cp_ = (cp_ << 6) | (b & 0x3F);
                if (--need_ == 0 &&
                    (cp_ < min_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)))
                    return false;
            }
        }
        return true;
    }
    bool complete() const { return need_ == 0; }

  private:
    int need_ = 0;
    uint32_t cp_ = 0, min_ = 0;
};

// Turns UTF-16 (a byte-order mark first, little or big endian) into UTF-8 a chunk at a time: a
// code unit or a surrogate pair may run across chunks. Counts the lines it has passed, for
// telling where the text went wrong.
class Utf16Decoder {
  public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    // Appends the text of the bytes to out (when given); false at an unpaired surrogate or a
    // U+0000, which no text holds.
    bool feed(const unsigned char* p, std::size_t n, std::string* out) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!haveByte_) {
                byte_ = p[i];
                haveByte_ = true;
                continue;
            }
            haveByte_ = false;
            const char16_t unit =
                bigEndian_ ? char16_t(byte_ << 8 | p[i]) : char16_t(p[i] << 8 | byte_);
            if (!unit16(unit, out)) return false;
        }
        return true;
    }
    // Whether the text ended whole: no odd byte, no pair cut in two.
    bool complete() const { return !haveByte_ && high_ == 0; }
    int64_t line() const { return line_; }

  private:
    bool unit16(char16_t unit, std::string* out) {
        if (first_) {
            first_ = false;
            if (unit == 0xFEFF) return true;  // the byte-order mark
        }
        char32_t cp = unit;
        if (high_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) return false;
            cp = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (unit - 0xDC00);
            high_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            return true;
        } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
            return false;
        }
        if (cp == '\r' || (cp == '\n' && !afterCR_)) ++line_;
        afterCR_ = cp == '\r';
        if (out) qv::appendUtf8(*out, cp);
        return true;
    }

    bool bigEndian_;
    bool first_ = true;
    bool haveByte_ = false;
    unsigned char byte_ = 0;
    char16_t high_ = 0;
    bool afterCR_ = false;
    int64_t line_ = 1;
};

// The encoding a byte-order mark names, from a file's first bytes.
ZTAsciiImport::Encoding encodingOf(const char* head, ssize_t got) {
    if (got >= 2 && head[0] == '\xFF' && head[1] == '\xFE') return ZTAsciiImport::kUtf16LE;
    if (got >= 2 && head[0] == '\xFE' && head[1] == '\xFF') return ZTAsciiImport::kUtf16BE;
    return ZTAsciiImport::kBytes;
}

}  // namespace

ZTAsciiImport::ZTAsciiImport(ZTFile* file, const char* sourceName, DialogCallback callback,
                             void* user)
    : ZTClientImport(file, sourceName, callback, user) {}

bool ZTAsciiImport::readClientSource() {
    position_ = 0;
    state_ = kFieldStart;
    rowHasData_ = skipLF_ = breakCR_ = rowsDone_ = false;
    return sourceName_.empty() ? readClipboard() : readFile();
}

bool ZTAsciiImport::decideEncoding(int fd, const struct stat& st) {
    if (st.st_dev == dev_ && st.st_ino == ino_ && st.st_size == decidedSize_ &&
        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == decidedTime_)
        return true;
    Utf8Check check;
    bool utf8 = true, binary = false, first = true;
    Encoding encoding = kBytes;
    Utf16Decoder utf16(false);
    int64_t badLine = 0;
    std::vector<char> buffer(kChunk);
    for (ssize_t got;
         !binary && badLine == 0 && (got = readSome(fd, buffer.data(), kChunk)) != 0;) {
        if (got < 0) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        if (first) {
            encoding = encodingOf(buffer.data(), got);
            utf16 = Utf16Decoder(encoding == kUtf16BE);
            first = false;
        }
        if (encoding != kBytes) {
            // Checked whole before a row is read: a broken text imports nothing.
            if (!utf16.feed(bytes, size_t(got), nullptr)) badLine = utf16.line();
            continue;
        }
        binary = std::memchr(buffer.data(), 0, size_t(got)) != nullptr;
        if (utf8) utf8 = check.feed(bytes, size_t(got));
    }
    if (encoding != kBytes && badLine == 0 && !utf16.complete()) badLine = utf16.line();
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    utf8_ = encoding != kBytes || (utf8 && check.complete());
    binary_ = binary;
    encoding_ = encoding;
    badLine_ = badLine;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    decidedSize_ = st.st_size;
    decidedTime_ = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool ZTAsciiImport::readFile() {
    const int fd = ::open(sourceName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Stop::kUnreadable, sourceName_);
    struct stat st;
    // A NUL byte is no text: such a file (a program, a picture) is not read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !decideEncoding(fd, st) || binary_) {
        ::close(fd);
        return fail(Stop::kUnreadable, sourceName_);
    }
    if (badLine_ != 0) {
        ::close(fd);
        stopRow_ = badLine_;
        return fail(Stop::kBadText, sourceName_);
    }
    size_ = st.st_size;
    setSourceUtf8(utf8_);
    std::vector<char> buffer(kChunk);
    const bool comma = hasOption(kComma);
    bool goOn = true, first = true;
    ssize_t got = 0;
    Utf16Decoder utf16(encoding_ == kUtf16BE);
    std::string text;
    while (goOn && !rowsDone_ && (got = readSome(fd, buffer.data(), kChunk)) > 0) {
        const char* bytes = buffer.data();
        std::size_t n = std::size_t(got), i = 0;
        if (encoding_ != kBytes) {
            // UTF-16 goes on as UTF-8, which the values are taken from; the percent follows the
            // file's bytes a chunk at a time.
            text.clear();
            if (!utf16.feed(reinterpret_cast<const unsigned char*>(bytes), n, &text)) {
                stopRow_ = utf16.line();  // the file changed since it was checked
                goOn = fail(Stop::kBadText, sourceName_);
                break;
            }
            bytes = text.data();
            position_ += got;
            n = text.size();
        } else if (first && got >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' &&
                   bytes[2] == '\xBF') {
            i = 3, position_ = 3;  // the byte-order mark
        }
        first = false;
        for (; goOn && !rowsDone_ && i < n; ++i) {
            if (encoding_ == kBytes) ++position_;
            goOn = comma ? treatCharComma(bytes[i]) : treatCharTab(bytes[i]);
        }
    }
    ::close(fd);
    if (got < 0) return fail(Stop::kUnreadable, sourceName_);
    if (goOn && !rowsDone_) goOn = finish();
    return goOn;
}

bool ZTAsciiImport::readClipboard() {
    ZTClipboard clipboard;
    ZTGlobalMem mem(2000);
    const bool available = clipboard.openForRead(this) && clipboard.isAvailable(qv::kClipboardText);
    const bool got = available && clipboard.getData(&mem, qv::kClipboardText);
    clipboard.close();
    // Text that is there but not given: the platform refused it (a character the stored text
    // cannot hold) and said so.
    if (!got) return fail(available ? Stop::kRefused : Stop::kUnreadable);
    std::vector<unsigned char> text = mem.release();
    setSourceUtf8(false);  // the clipboard's text is stored bytes already
    std::size_t n = 0;
    while (n < text.size() && text[n] != 0) ++n;
    size_ = int64_t(n);
    bool goOn = true;
    for (std::size_t i = 0; goOn && !rowsDone_ && i < n; ++i) {
        ++position_;
        goOn = treatCharTab(char(text[i]));
    }
    if (goOn && !rowsDone_) goOn = finish();
    return goOn;
}

int ZTAsciiImport::percent() const {
    return ZTPercent::of(position_, size_);
}

bool ZTAsciiImport::endValue() {
    return insertField(percent());
}

bool ZTAsciiImport::endRow() {
    state_ = kFieldStart;
    rowHasData_ = false;
    if (!insertField(percent()) || !insertRecord()) return false;
    if (!beyondLimit()) rowsDone_ = true;
    return true;
}

bool ZTAsciiImport::finish() {
    if (!rowHasData_) return true;
    return endRow();
}

bool ZTAsciiImport::treatCharTab(char c) {
    const bool afterCR = skipLF_;
    skipLF_ = false;
    switch (c) {
        case '\t':
            rowHasData_ = true;
            return endValue();
        case '\r':
            skipLF_ = true;
            return endRow();
        case '\n':
            return afterCR ? true : endRow();
        default:
            rowHasData_ = true;
            value().push_back(c);
            return true;
    }
}

bool ZTAsciiImport::treatCharComma(char c) {
    const bool afterCR = skipLF_;
    skipLF_ = false;
    if (state_ == kQuoted) {
        const bool breakCR = breakCR_;
        breakCR_ = false;
        switch (c) {
            case '"':
                state_ = kQuoteInQuoted;
                break;
            case '\r':
                breakCR_ = true;
                value().push_back('\n');
                break;
            case '\n':
                if (!breakCR) value().push_back('\n');
                break;
            default:
                value().push_back(c);
        }
        return true;
    }
    switch (c) {
        case '\r':
            skipLF_ = true;
            return endRow();
        case '\n':
            return afterCR ? true : endRow();
        case ',':
            rowHasData_ = true;
            state_ = kFieldStart;
            return endValue();
        case '"':
            rowHasData_ = true;
            if (state_ == kFieldStart) {
                state_ = kQuoted;
            } else if (state_ == kQuoteInQuoted) {
                value().push_back('"');  // "" in quotes
                state_ = kQuoted;
            } else {
                value().push_back('"');  // a quote in a bare field stays
            }
            return true;
        default:
            rowHasData_ = true;
            value().push_back(c);
            state_ = kBare;
            return true;
    }
}
