#include "exchange/ztasciiimport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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
    bool utf8 = true, binary = false;
    std::vector<char> buffer(kChunk);
    for (ssize_t got; !binary && (got = readSome(fd, buffer.data(), kChunk)) != 0;) {
        if (got < 0) return false;
        binary = std::memchr(buffer.data(), 0, size_t(got)) != nullptr;
        if (utf8)
            utf8 = check.feed(reinterpret_cast<const unsigned char*>(buffer.data()), size_t(got));
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    utf8_ = utf8 && check.complete();
    binary_ = binary;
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
    // A NUL byte is no text: such a file (a program, a picture, UTF-16) is not read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !decideEncoding(fd, st) || binary_) {
        ::close(fd);
        return fail(Stop::kUnreadable, sourceName_);
    }
    size_ = st.st_size;
    setSourceUtf8(utf8_);
    std::vector<char> buffer(kChunk);
    const bool comma = hasOption(kComma);
    bool goOn = true, first = true;
    ssize_t got = 0;
    while (goOn && !rowsDone_ && (got = readSome(fd, buffer.data(), kChunk)) > 0) {
        std::size_t i = 0;
        if (first && got >= 3 && buffer[0] == '\xEF' && buffer[1] == '\xBB' && buffer[2] == '\xBF')
            i = 3, position_ = 3;  // the byte-order mark
        first = false;
        for (; goOn && !rowsDone_ && i < std::size_t(got); ++i) {
            ++position_;
            goOn = comma ? treatCharComma(buffer[i]) : treatCharTab(buffer[i]);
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
