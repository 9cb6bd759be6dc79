/*
 * Converts text between Windows-1252, code page 850 and UTF-8, and changes the case of
 * Windows-1252 letters. The code page 850 and case tables are built once, on first use. A code
 * page 850 byte reaches Windows-1252 through its code point, and a sign that Windows-1252 lacks
 * gets a one-way neighbour. Conversion to UTF-8 never fails, while utf8ToAnsi refuses the whole
 * text at the first character that has no Windows-1252 byte; refusedCharacters lists those
 * characters.
 */
#include "platform/ansi_text.h"

namespace qv {
namespace {

// Code points of the bytes 0x80 to 0x9F. The five bytes that Windows-1252
// leaves undefined map to the C1 control of the same value, as the system
// conversion does, so that no byte is lost.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code points of the code page 850 bytes 0x80 to 0xFF.
constexpr char16_t kOem[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The Windows-1252 neighbour of a code page 850 sign that Windows-1252 lacks.
unsigned char neighbour(char16_t cp) {
    // Called only for code points that codePointToAnsi rejects. Any code point not listed falls
    // through to '+'.
    switch (cp) {
        case 0x2502:  // light and double vertical lines
        case 0x2551:
            return 0xA6;
        case 0x2500:
            return '-';
        case 0x2550:
            return '=';
        case 0x2591:  // shades, blocks and the square
        case 0x2592:
        case 0x2593:
        case 0x2588:
        case 0x2584:
        case 0x2580:
        case 0x25A0:
            return '#';
        case 0x0131:
            return 'i';
        case 0x2017:
            return '_';
        default:  // the corners, tees and crossings of U+2500 to U+256C
            return '+';
    }
}

struct OemTables {
    unsigned char toAnsi[256];
    unsigned char toOem[256];
    OemTables() {
        for (int c = 0; c < 256; ++c) {
            toAnsi[c] = static_cast<unsigned char>(c);
            // High bytes start as '?' in toOem, so a Windows-1252 byte that no code page 850 byte
            // reaches stays '?'.
            toOem[c] = c < 0x80 ? static_cast<unsigned char>(c) : '?';
        }
        for (int i = 0; i < 128; ++i) {
            const int ansi = codePointToAnsi(kOem[i]);
            // A sign without a Windows-1252 byte maps one way only: toOem is not written, so the
            // neighbour byte keeps its own reverse entry or '?'.
            if (ansi < 0) {
                toAnsi[0x80 + i] = neighbour(kOem[i]);
            } else {
                toAnsi[0x80 + i] = static_cast<unsigned char>(ansi);
                toOem[ansi] = static_cast<unsigned char>(0x80 + i);
            }
        }
    }
};

const OemTables& oemTables() {
    // A function-local static is built once, on the first call, and C++11 makes its initialisation
    // thread-safe.
    static const OemTables tables;
    return tables;
}

struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    CaseTables() {
        for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<unsigned char>(c);
        auto pair = [this](int big, int small) {
            upper[small] = static_cast<unsigned char>(big);
            lower[big] = static_cast<unsigned char>(small);
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        // The +32 pairing covers ASCII and the bytes 0xC0 to 0xDE. 0xD7 is skipped, so it and 0xF7
        // map to themselves, and 0xDF gets no upper partner.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);
        pair(0x8A, 0x9A);  // S caron
        pair(0x8C, 0x9C);  // OE
        pair(0x8E, 0x9E);  // Z caron
        pair(0x9F, 0xFF);  // Y diaeresis
    }
};

const CaseTables& caseTables() {
    static const CaseTables tables;
    return tables;
}

}  // namespace

unsigned char oemToAnsi(unsigned char oem) {
    return oemTables().toAnsi[oem];
}

std::string oemToAnsi(std::string_view oem) {
    std::string out(oem);
    // Converts byte for byte, so the result has the same length as the input.
    for (char& c : out) c = static_cast<char>(oemToAnsi(static_cast<unsigned char>(c)));
    return out;
}

unsigned char ansiToOem(unsigned char ansi) {
    return oemTables().toOem[ansi];
}

std::string ansiToOem(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = static_cast<char>(ansiToOem(static_cast<unsigned char>(c)));
    return out;
}

unsigned char ansiUpper(unsigned char c) {
    return caseTables().upper[c];
}

unsigned char ansiLower(unsigned char c) {
    return caseTables().lower[c];
}

void ansiUpperInPlace(std::string& s) {
    for (char& c : s) c = static_cast<char>(ansiUpper(static_cast<unsigned char>(c)));
}

void ansiLowerInPlace(std::string& s) {
    for (char& c : s) c = static_cast<char>(ansiLower(static_cast<unsigned char>(c)));
}

// Emits 1 to 4 bytes depending on the range. For example, U+20AC gives 0xE2 0x82 0xAC: 0x2 under
// 0xE0, then 0x02 and 0x2C under 0x80.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Expects pos before the end. On success it stores the code point and moves pos past the sequence;
// on failure it leaves pos alone. It rejects stray continuation bytes, bad lead bytes, short
// sequences, overlong forms, surrogates and values above U+10FFFF. For example, 0xC3 0xA9 gives
// (0x03 << 6) | 0x29 = 0xE9 and advances pos by 2. 0xC0 0x80 decodes to 0, below the minimum of
// 0x80, and is refused.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    int extra;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, cp = b0 & 0x07;
    } else {
        return false;
    }
    // The last byte needed sits at pos + extra, so that index must be below size.
    if (pos + extra >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += extra + 1;
    return true;
}

char32_t ansiToCodePoint(unsigned char byte) {
    // Bytes 0x80 to 0x9F go through kHigh; every other byte equals its code point.
    return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : byte;
}

int codePointToAnsi(char32_t cp) {
    // The inverse of ansiToCodePoint: a linear scan of the 32 table entries, returning -1 for
    // anything else, such as U+0100.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    // The extra quarter of room allows for high bytes that grow to several bytes.
    out.reserve(ansi.size() + ansi.size() / 4);
    appendAnsiAsUtf8(out, ansi);
    return out;
}

void appendAnsiAsUtf8(std::string& out, std::string_view ansi) {
    std::size_t from = 0;
    // ASCII runs are copied in a single append, and each high byte is replaced by its UTF-8
    // encoding.
    for (std::size_t at = 0; at < ansi.size(); ++at) {
        const auto c = static_cast<unsigned char>(ansi[at]);
        if (c < 0x80) continue;
        out.append(ansi, from, at - from);
        appendUtf8(out, ansiToCodePoint(c));
        from = at + 1;
    }
    out.append(ansi, from, ansi.size() - from);
}

// All or nothing: at the first sequence that cannot be decoded or mapped, *badOffset gets its
// start byte. For example, "a€Ā" fails at offset 4, after the 1 byte of a and the 3 bytes of the
// euro sign.
std::optional<std::string> utf8ToAnsi(std::string_view utf8, std::size_t* badOffset) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t start = pos;
        char32_t cp;
        int b = decodeUtf8(utf8, pos, cp) ? codePointToAnsi(cp) : -1;
        if (b < 0) {
            if (badOffset) *badOffset = start;
            return std::nullopt;
        }
        out += static_cast<char>(b);
    }
    return out;
}

// Gives each distinct character that has no Windows-1252 byte, once each, in order of first
// appearance. An undecodable byte shows as U+FFFD, and decoding resumes at the next byte. For
// example, "aĀbĀ" gives "Ā".
std::string refusedCharacters(std::string_view utf8) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        char32_t cp = 0;
        if (!decodeUtf8(utf8, pos, cp)) {
            pos = start + 1;
            cp = 0xFFFD;
        } else if (codePointToAnsi(cp) >= 0) {
            continue;
        }
        std::string shown;
        appendUtf8(shown, cp);
        if (out.find(shown) == std::string::npos) out += shown;
    }
    return out;
}

}  // namespace qv
