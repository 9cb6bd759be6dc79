#include "ztdb/values/ztkey.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "ztdb/util/ztdatetime.h"
#include "ztdb/util/ztnames.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/values/ztcodec.h"

namespace {

constexpr unsigned char kNegativeMark = 17;
constexpr unsigned char kPositiveMark = 18;
constexpr unsigned char kDigitBase = 20;     // digit d as 20 + d
constexpr unsigned char kNegDigitBase = 29;  // digit d as 29 - d
constexpr unsigned char kTailBase = 17;
constexpr unsigned char kLowFill = 17;
constexpr unsigned char kHighFill = 255;
constexpr uint32_t kCaseLower = 16384;
constexpr uint32_t kCaseAccented = 32768;
constexpr int kDateIntegerDigits = 10;  // yyyyyymmdd before the point, hhmmss after it

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Codes of the letters a to z.
const uint8_t kLetterCodes[26] = {
    0x02, 0x31, 0x32, 0x33, 0x04, 0x51, 0x52, 0x53, 0x06, 0x71, 0x72, 0x73, 0x74,
    0x08, 0x09, 0xA1, 0xA2, 0x0B, 0x0C, 0x0D, 0x0E, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
};

// The text code of a byte, 0 when it has none.
uint8_t keyCode(unsigned char c) {
    if (isDigit(c)) return uint8_t(0x14 + (c - '0'));
    if (c >= 'a' && c <= 'z') return kLetterCodes[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kLetterCodes[c - 'A'];
    if (c == 140 || c == 156 || c == 198 || c == 230) return kLetterCodes['e' - 'a'];
    if (c >= 192) return kLetterCodes[kFoldTable[c - 192] - 'a'];
    return 0;
}

bool isTwoNibbleStart(int nibble) {
    return nibble == 1 || nibble == 3 || nibble == 5 || nibble == 7 || nibble == 10 || nibble == 15;
}

// Fills key bytes with 4-bit codes, high half first, never past its end.
class KeyNibbles {
  public:
    KeyNibbles(unsigned char* key, int end) : key_(key), end_(end) {}
    void put(unsigned nibble) {
        if (pos_ < end_) {
            if (half_)
                key_[pos_] = uint8_t(key_[pos_] | nibble);
            else
                key_[pos_] = uint8_t(nibble << 4);
        }
        if (half_) ++pos_;
        half_ = !half_;
    }
    void putByte(unsigned char b) {
        if (pos_ < end_) key_[pos_] = b;
        ++pos_;
    }
    bool half() const { return half_; }
    int position() const { return pos_; }

  private:
    unsigned char* key_;
    int end_;
    int pos_ = 0;
    bool half_ = false;
};

// Reads the nibbles of a key of len bytes; 0 at the first zero byte and from len bytes on.
class KeyNibbleReader {
  public:
    KeyNibbleReader(const char* key, int len) : key_(reinterpret_cast<const unsigned char*>(key)) {
        limit_ = 0;
        while (limit_ < len && key_[limit_]) ++limit_;
    }
    int at(int index) const {
        if (index < 0 || index / 2 >= limit_) return 0;
        unsigned char b = key_[index / 2];
        return (index & 1) ? b & 15 : b >> 4;
    }

  private:
    const unsigned char* key_;
    int limit_;
};

// The text a value is typed and keyed by: its 'i' section when that is not empty.
const char* examinedText(const char* value, ZTStr* section) {
    if (value && getITag(value, section) && section->length) return section->text;
    return value;
}

bool isCheckNumber(const char* text) {
    uint64_t n = 0;
    int digits = 0;
    for (const char* p = text; *p && digits < 12; ++p) {
        if (!isDigit(uint8_t(*p))) continue;
        n = n * 10 + uint64_t(*p - '0');
        if (++digits == 5) n %= 97;  // the first five digits modulo 97, then seven more
    }
    uint64_t r = (n / 100) % 97;
    if (r == 0) r = 97;
    return r == n % 100;
}

void makeTextKey(const unsigned char* text, unsigned char* key, int len, bool noTail, bool high) {
    KeyNibbles nibbles(key, len);
    uint32_t caseWord = kCaseLower;
    int coded = 0, read = 0;
    for (const unsigned char* p = text; p && *p && nibbles.position() < len - 4; ++p) {
        ++read;
        unsigned char c = *p;
        uint8_t code = keyCode(c);
        if (!code) continue;
        bool capital = (c >= 'A' && c <= 'Z') || c == 140 || c == 198;
        bool accented = c >= 192 && c != 198 && c != 230;
        if (coded == 0) {
            if (capital) caseWord = 0;
            if (accented) caseWord = kCaseAccented;
        } else if (accented && coded <= 14) {
            caseWord += 1u << (14 - coded);
        }
        if (code > 15) nibbles.put(code >> 4);
        nibbles.put(code & 15);
        ++coded;
    }
    if (nibbles.half())
        nibbles.put(high ? 15 : 0);
    else
        nibbles.putByte(high ? 255 : 1);
    if (!noTail) {
        nibbles.putByte(uint8_t(std::min(read - coded, 238) + kTailBase));
        nibbles.putByte(uint8_t(caseWord / 239 + kTailBase));
        nibbles.putByte(uint8_t(caseWord % 239 + kTailBase));
    }
    for (int i = nibbles.position(); i < len; ++i) key[i] = high ? kHighFill : kLowFill;
}

// The digit codes of a number or a date, made in place: a date's sixteen took an allocation
// each. A number has no more digits than its key holds (else it is a text), a date sixty-six.
class KeyDigits {
  public:
    void add(unsigned char c, bool negative) {
        if (n_ < sizeof d_)
            d_[n_++] = char(negative ? kNegDigitBase - (c - '0') : kDigitBase + (c - '0'));
    }
    size_t size() const { return n_; }
    char operator[](size_t i) const { return d_[i]; }

  private:
    char d_[512];
    size_t n_ = 0;
};

void makeDigitKey(const ZTKeyLengths& lengths, const KeyDigits& digits, int pointAt, bool negative,
                  bool high, unsigned char* key) {
    int len = lengths.lenKey;
    int shift = lengths.integerDigits + 1 - pointAt;
    size_t skipped = 0;
    if (shift < 1) {  // more integer digits than the key holds: keep the lowest ones
        skipped = size_t(1 - shift);
        shift = 1;
    }
    unsigned char zero = negative ? kNegDigitBase : kDigitBase;
    unsigned char fill = (high || negative) ? kNegDigitBase : kDigitBase;
    int i = 0;
    for (; i < shift && i < len; ++i) key[i] = zero;
    for (size_t d = skipped; d < digits.size() && i < len; ++d, ++i) key[i] = uint8_t(digits[d]);
    for (; i < len; ++i) key[i] = fill;
    key[0] = negative ? kNegativeMark : kPositiveMark;
}

}  // namespace

ZTKeyLengths ZTKeyLengths::forKeyLength(int32_t lenKey) {
    int32_t decimals = std::max(lenKey - 16, 3);
    return {lenKey, lenKey - decimals - 1, decimals};
}

int guessValueType(const ZTKeyLengths& lengths, const char* value) {
    ZTStr section;
    const char* text = examinedText(value, &section);
    if (!text || !*text) return kValueText;
    ZTDateTime date;
    if (date.parse(text)) return kValueDate;

    int integerDigits = 0, decimals = 0, blanksAfter = 0, flags = 3;
    bool begun = false;  // a digit, '.' or '-' came before
    for (const char* p = text; *p; ++p) {
        unsigned char c = *p;
        if (c == ' ') {
            if (begun) ++blanksAfter;
        } else if (c == '-') {
            if (begun) flags = 1;
            begun = true;
        } else if (c == '.') {
            if (decimals == 0)
                decimals = 1;
            else
                flags = 1;
            begun = true;
        } else if (c == '/') {
            flags = 1;
        } else if (isDigit(c)) {
            if (blanksAfter) flags = 1;
            if (decimals)
                ++decimals;
            else
                ++integerDigits;
            begun = true;
        } else {
            return kValueText;
        }
    }
    if (integerDigits > lengths.integerDigits || decimals > lengths.decimalDigits + 1)
        return kValueText;
    // A number needs a digit: "." and "-." are texts.
    if (integerDigits == 0 && decimals <= 1) return kValueText;
    if (integerDigits != 12) flags &= ~1;
    if ((flags & 1) && isCheckNumber(text)) return kValueCheckNumber;
    return (flags & 2) ? kValueNumber : kValueText;
}

void makeKey(const ZTKeyLengths& lengths, const char* value, char* keyOut, bool terminate,
             bool noTail, bool high, bool asText, int length) {
    auto* key = reinterpret_cast<unsigned char*>(keyOut);
    int len = lengths.lenKey;
    if (value && uint8_t(value[0]) == 2) {  // a packed binary value
        std::memset(key, kHighFill, size_t(len));
        if (terminate) key[len] = 0;
        return;
    }
    ZTStr section;
    const char* text = examinedText(value, &section);
    int kind = asText ? kValueText : guessValueType(lengths, text);

    KeyDigits digits;
    int pointAt = -1;
    bool negative = false;
    if (kind == kValueNumber || kind == kValueCheckNumber) {
        for (const char* p = text; *p; ++p) {
            unsigned char c = *p;
            if (isDigit(c))
                digits.add(c, negative);
            else if (kind == kValueNumber && c == '-')
                negative = true;
            else if (kind == kValueNumber && (c == '.' || c == ','))
                pointAt = int(digits.size());
        }
        if (pointAt < 0) pointAt = int(digits.size());
    } else if (kind == kValueDate) {
        ZTDateTime date;
        (void)date.parse(text);  // the class test above parsed it
        negative = date.year < 0;
        // yyyyyymmddhhmmss
        const int32_t parts[6] = {negative ? -date.year : date.year,
                                  date.month,
                                  date.day,
                                  date.hour,
                                  date.minute,
                                  date.second};
        for (int i = 0; i < 6; ++i) {
            char buf[12];
            auto r = std::to_chars(buf, buf + sizeof buf, parts[i]);
            // Zeros before the part up to its width, then its digits.
            for (long z = (i == 0 ? 6 : 2) - (r.ptr - buf); z > 0; --z) digits.add('0', negative);
            for (const char* c = buf; c != r.ptr; ++c) digits.add(uint8_t(*c), negative);
        }
        pointAt = kDateIntegerDigits;
    }

    if (kind == kValueText) {
        len = length ? length : lengths.lenKey;
        makeTextKey(reinterpret_cast<const unsigned char*>(text), key, len, noTail, high);
    } else {
        makeDigitKey(lengths, digits, pointAt, negative, high, key);
    }
    if (terminate) key[len] = 0;
}

// Per byte, for isTextKeyOf: keyCode in the low 8 bits, the code's width in bits (0 for a byte
// without a code) in bits 8-11, makeTextKey's case marks in bits 12-13, and 1 in bit 16 for a
// byte with a code.
struct TextCodes {
    static constexpr uint32_t kCapital = 1u << 12, kAccented = 1u << 13;
    uint32_t entry[256];
    uint8_t fill[256];  // kLowFill throughout
};

// Built before main from constant tables.
const TextCodes kTextCodes = [] {
    TextCodes t{};
    for (int c = 0; c < 256; ++c) {
        const uint32_t code = keyCode(uint8_t(c));
        const bool capital = (c >= 'A' && c <= 'Z') || c == 140 || c == 198;
        const bool accented = c >= 192 && c != 198 && c != 230;
        if (code != 0)
            t.entry[c] = code | (code > 15 ? 8u : 4u) << 8 | (capital ? TextCodes::kCapital : 0) |
                         (accented ? TextCodes::kAccented : 0) | 1u << 16;
        t.fill[c] = kLowFill;
    }
    return t;
}();

bool isTextKeyOf(const ZTKeyLengths& lengths, const char* text, const char* keyIn) {
    const auto* key = reinterpret_cast<const uint8_t*>(keyIn);
    const int len = lengths.lenKey;
    if (!text || key[0] == kNegativeMark || key[0] == kPositiveMark || key[0] == kHighFill ||
        uint8_t(text[0]) == 2 || len < 5 || len > 256 || std::strchr(text, ZTStr::kTagEscape))
        return false;
    // makeTextKey's codes, read as far as it reads (its position below len - 4, that is fewer
    // than 8 * (len - 4) bits of codes), gathered in bits and compared four bytes at a time.
    const TextCodes& t = kTextCodes;
    uint32_t room = 8 * uint32_t(len - 4), bits = 0, coded = 0, caseWord = kCaseLower;
    int pos = 0;
    uint64_t gathered = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (; *p && bits < room; ++p) {
        const uint32_t e = t.entry[*p];
        if (e & (TextCodes::kCapital | TextCodes::kAccented)) {
            if (coded == 0)
                caseWord = (e & TextCodes::kCapital) ? 0 : kCaseAccented;
            else if ((e & TextCodes::kAccented) && coded <= 14)
                caseWord += 1u << (14 - coded);
        }
        const uint32_t width = (e >> 8) & 15;
        gathered = (gathered << width) | (e & 255);
        bits += width;
        coded += e >> 16;
        if (bits >= 32) {
            bits -= 32;
            room -= 32;
            const uint32_t word = uint32_t(gathered >> bits);
            if (key[pos] != (word >> 24) || key[pos + 1] != ((word >> 16) & 255) ||
                key[pos + 2] != ((word >> 8) & 255) || key[pos + 3] != (word & 255))
                return false;
            pos += 4;
        }
    }
    const int read = int(p - reinterpret_cast<const uint8_t*>(text));
    // The end mark: a nibble 0 closing a half byte, else a byte 1.
    const uint32_t mark = (bits & 4) ? 4 : 8;
    gathered = (gathered << mark) | (mark == 8 ? 1 : 0);
    for (bits += mark; bits > 0; ++pos) {
        bits -= 8;
        if (key[pos] != uint8_t(gathered >> bits)) return false;
    }
    // The tail and the fill.
    if (key[pos] != uint8_t(std::min(read - int(coded), 238) + kTailBase) ||
        key[pos + 1] != uint8_t(caseWord / 239 + kTailBase) ||
        key[pos + 2] != uint8_t(caseWord % 239 + kTailBase))
        return false;
    pos += 3;
    return std::memcmp(key + pos, t.fill, size_t(len - pos)) == 0;
}

bool isNumericKey(const char* key) {
    return key && (uint8_t(key[0]) == kNegativeMark || uint8_t(key[0]) == kPositiveMark);
}

bool matchKeyPattern(const ZTKeyLengths& lengths, const char* key, const char* pattern, int op) {
    int len = lengths.lenKey;
    if (op == '<') return std::strncmp(key, pattern, size_t(len)) <= 0;
    if (op == '>') return std::strncmp(key, pattern, size_t(len)) >= 0;
    if (op == 0) {
        // The key starts with the pattern's codes: compared a byte (two codes) at a time up to
        // the pattern's first code 0. A key's code past its first zero byte reads as 0, which
        // no code of the pattern before its end equals.
        const auto* kb = reinterpret_cast<const unsigned char*>(key);
        const auto* pb = reinterpret_cast<const unsigned char*>(pattern);
        for (int b = 0; b < len; ++b) {
            const unsigned p = pb[b], k = kb[b];
            if ((p >> 4) == 0) return true;
            if ((k >> 4) != (p >> 4)) return false;
            if ((p & 15) == 0) return true;
            if ((k & 15) != (p & 15)) return false;
        }
        return true;
    }
    KeyNibbleReader k(key, len), p(pattern, len);
    if (p.at(0) == 0) return true;
    int i = 0, j = 0, matchStart = -1;
    for (;;) {
        int kn = k.at(i);
        if (kn == 0) return false;  // the end mark, or the end of the key
        if (kn == p.at(j)) {
            if (matchStart < 0) matchStart = i;
            ++i;
            if (p.at(++j) == 0) return true;
        } else if (matchStart >= 0) {
            j = 0;
            i = matchStart + (isTwoNibbleStart(k.at(matchStart)) ? 2 : 1);
            matchStart = -1;
        } else {
            i += isTwoNibbleStart(kn) ? 2 : 1;
        }
    }
}
