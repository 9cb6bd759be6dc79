/*
 * Holds the label layout's text model, its compiler into label units, and the byte stream the
 * layout is kept in. compileLabel first flattens the paragraphs into characters (layoutChars),
 * each carrying its run's attributes, grey flag and paragraph alignment. It then runs a state
 * machine over them that separates literal text from field tokens opened by a grey '<'.
 * writeLabelLayout and readLabelLayout are the two sides of the stream and share its magic,
 * version and size limits, with labelUtf8 and labelUtf16 converting each run's text. The reader
 * checks every count and length against the bytes left before it sizes anything.
 */
#include "ui/controls/zt_label_units_model.h"

#include <algorithm>
#include <cstring>

#include "platform/ansi_text.h"

namespace qv {

namespace {

// One character of the layout as compile reads it.
struct LayoutChar {
    char16_t c;
    // Points into the LabelText given to layoutChars, so it is valid only while that text lives.
    const TZTTextAttributes* attributes;
    bool grey;
    TAlignment alignment;  // its paragraph's
};

// Attributes for a line end after a paragraph that has no runs.
const TZTTextAttributes kPlainAttributes{};

std::vector<LayoutChar> layoutChars(const LabelText& text) {
    std::vector<LayoutChar> chars;
    for (size_t p = 0; p < text.paragraphs.size(); ++p) {
        const LabelParagraph& paragraph = text.paragraphs[p];
        const TZTTextAttributes* last = &kPlainAttributes;
        for (const LabelRun& run : paragraph.runs) {
            for (char16_t c : run.text)
                chars.push_back({c, &run.attributes, run.grey, paragraph.alignment});
            last = &run.attributes;
        }
        // A line end goes between paragraphs only, as in plainText, so an index into chars is a
        // position in the editor's document. A line end is never grey, so it cannot open a token.
        if (p + 1 < text.paragraphs.size())
            chars.push_back({kLabelLineEnd, last, false, paragraph.alignment});
    }
    return chars;
}

// A whole number from 1 written in digits alone.
std::optional<int> occurrenceNumber(const std::u16string& digits) {
    // Nine digits at most keep the value below 2^31: "007" gives 7, while "0", "" and ten digits
    // give nothing.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (value < 1) return std::nullopt;
    return value;
}

enum State { inText, inName, inOccurrence, inPrefix, inSuffix };

}  // namespace

std::string cutFaceName(std::string_view name) {
    if (name.size() <= kMaxFaceNameBytes) return std::string(name);
    size_t end = kMaxFaceNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

std::u16string LabelText::plainText() const {
    std::u16string out;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        if (p) out += kLabelLineEnd;
        for (const LabelRun& run : paragraphs[p].runs) out += run.text;
    }
    return out;
}

bool LabelText::empty() const {
    // Two or more paragraphs count as content even when every run is empty, because the line end
    // between them is text.
    if (paragraphs.size() > 1) return false;
    for (const LabelParagraph& p : paragraphs)
        for (const LabelRun& run : p.runs)
            if (!run.text.empty()) return false;
    return true;
}

std::optional<CompileError> compileLabel(const LabelText& text, TZTLabelUnits* out) {
    // On a fault, out keeps the units finished before it.
    out->clear();
    if (text.empty()) return std::nullopt;
    for (const LabelParagraph& p : text.paragraphs) out->alignments.push_back(p.alignment);

    const std::vector<LayoutChar> chars = layoutChars(text);
    State state = inText;
    bool quoted = false;
    size_t tokenStart = 0;
    size_t occurrenceStart = 0;
    std::u16string digits;
    TZTLabelUnit unit;

    // The token read so far, as literal text (a token left open at the end of the layout).
    auto tokenAsText = [&](size_t end) {
        // The resize drops the token's own attribute entry pushed at '<'. The characters from '<'
        // up to end are then appended as literal text with their own attributes, and the field
        // parts are reset. Example: "ab<na" ending the layout becomes the text "ab<na" with no
        // field.
        unit.attributes.resize(unit.text.size());
        unit.fieldName.clear();
        unit.prefix.clear();
        unit.suffix.clear();
        unit.prefixAlignments.clear();
        unit.suffixAlignments.clear();
        unit.occurrence = 1;
        for (size_t k = tokenStart; k < end; ++k) {
            unit.text += chars[k].c;
            unit.attributes.push_back(*chars[k].attributes);
            unit.textAlignments.push_back(chars[k].alignment);
        }
    };

    for (size_t i = 0; i < chars.size(); ++i) {
        const LayoutChar& ch = chars[i];
        const char16_t c = ch.c;
        bool content = true;
        // Quotes take effect only inside a token, because the branch that opens a quote is never
        // reached in the inText state.
        if (quoted) {
            if (c == u'"') {
                // For a doubled quote, i moves to the second quote and content stays true, so
                // exactly one quote is kept.
                if (i + 1 < chars.size() && chars[i + 1].c == u'"') {
                    ++i;  // one quote of content
                } else {
                    quoted = false;
                    content = false;
                }
            }
        } else if (state == inText) {
            // Only a grey '<' opens a token; any other '<' is literal text.
            if (c == u'<' && ch.grey) {
                state = inName;
                tokenStart = i;
                // Trimming to the text length first keeps the rule of one attribute per text
                // character, followed by one for the token.
                unit.attributes.resize(unit.text.size());
                unit.attributes.push_back(*ch.attributes);
                unit.tokenAlignment = ch.alignment;
                content = false;
            }
        } else if (c == u'"') {
            quoted = true;
            content = false;
        } else if (c == u'>') {
            // A '>' while the occurrence is still open is a missing ')'. The fault spans from '('
            // through '>': in "<n(3>" that is position 2, length 3.
            if (state == inOccurrence) {
                return CompileError{CompileError::badOccurrence, static_cast<int>(occurrenceStart),
                                    static_cast<int>(i + 1 - occurrenceStart)};
            }
            state = inText;
            out->units.push_back(std::move(unit));
            unit = TZTLabelUnit{};
            // Each unit after the first starts at the position of the '>' that closed the one
            // before; the first keeps 0.
            unit.start = static_cast<int>(i);
            content = false;
        } else if (c == u'(' && state == inName) {
            state = inOccurrence;
            occurrenceStart = i;
            digits.clear();
            content = false;
        } else if (c == u')' && state == inOccurrence) {
            // "(12)" gives occurrence 12, while "()", "(0)" and "(x)" are faults spanning '('
            // through ')'.
            const std::optional<int> n = occurrenceNumber(digits);
            if (!n) {
                return CompileError{CompileError::badOccurrence, static_cast<int>(occurrenceStart),
                                    static_cast<int>(i + 1 - occurrenceStart)};
            }
            unit.occurrence = *n;
            state = inName;
            content = false;
        } else if (c == u',') {
            if (state == inName) {
                state = inPrefix;
            } else if (state == inPrefix) {
                state = inSuffix;
            } else if (state == inSuffix) {
                return CompileError{CompileError::tooManyCommas, static_cast<int>(i), 1};
            } else {
                return CompileError{CompileError::badOccurrence, static_cast<int>(occurrenceStart),
                                    static_cast<int>(i + 1 - occurrenceStart)};
            }
            content = false;
        }
        if (!content) continue;
        const char16_t value = chars[i].c;  // a doubled quote moved i to its second half
        switch (state) {
            case inText:
                unit.text += value;
                unit.attributes.push_back(*ch.attributes);
                unit.textAlignments.push_back(ch.alignment);
                break;
            // Name characters keep no attributes; the token's only attribute is the one taken at
            // its '<'.
            case inName:
                unit.fieldName += value;
                break;
            case inOccurrence:
                digits += value;
                break;
            case inPrefix:
                unit.prefix += value;
                unit.prefixAlignments.push_back(ch.alignment);
                break;
            case inSuffix:
                unit.suffix += value;
                unit.suffixAlignments.push_back(ch.alignment);
                break;
        }
    }
    // A token still open at the end of the layout is kept as literal text.
    if (state != inText) tokenAsText(chars.size());
    // A layout ending in '>' leaves a fresh empty unit, which is dropped here.
    if (!unit.text.empty() || unit.hasField()) out->units.push_back(std::move(unit));
    return std::nullopt;
}

// The layout stream. Integers little-endian.
//
//   bytes  content
//   4      "QVLL"
//   1      version, 1
//   4      paragraph count
//   per paragraph:
//     1    alignment (0 left, 1 right, 2 centre)
//     4    run count
//     per run:
//       1  face name length (at most 31), then the face name, UTF-8
//       2  size in points (1 to 1638)
//       1  style bits (1 bold, 2 italic, 4 underline, 8 strike-out)
//       1  grey (0 or 1)
//       4  text length in bytes, then the text, UTF-8 without line ends
namespace {

constexpr char kLayoutMagic[4] = {'Q', 'V', 'L', 'L'};
constexpr uint8_t kLayoutVersion = 1;
constexpr int kMaxPointSize = 1638;

void put8(std::string& out, uint8_t v) {
    out += static_cast<char>(v);
}
void put16(std::string& out, uint16_t v) {
    // Little-endian: the low byte is written first.
    put8(out, v & 0xFF);
    put8(out, v >> 8);
}
void put32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) put8(out, (v >> (8 * k)) & 0xFF);
}

}  // namespace

std::string labelUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half
            // without its partner becomes U+FFFD.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

namespace {

// Reads little-endian values from a byte view. Each call returns false when too few bytes remain,
// so a cut-short stream fails at its first short read.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool get8(uint8_t* v) {
        if (pos_ >= bytes_.size()) return false;
        *v = static_cast<uint8_t>(bytes_[pos_++]);
        return true;
    }
    bool get16(uint16_t* v) {
        uint8_t a = 0, b = 0;
        if (!get8(&a) || !get8(&b)) return false;
        *v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool get32(uint32_t* v) {
        *v = 0;
        for (int k = 0; k < 4; ++k) {
            uint8_t b = 0;
            if (!get8(&b)) return false;
            *v |= uint32_t(b) << (8 * k);
        }
        return true;
    }
    bool bytes(size_t n, std::string_view* out) {
        // n is compared with the bytes remaining rather than adding it to pos_, so a huge n cannot
        // wrap around.
        if (n > bytes_.size() - pos_) return false;
        *out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    size_t left() const { return bytes_.size() - pos_; }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// UTF-8 text without line ends or control characters but the tab.
bool fromUtf8(std::string_view utf8, std::u16string* out);

}  // namespace

std::u16string labelUtf16(std::string_view utf8) {
    std::u16string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        // On a failed decode, one byte is skipped and U+FFFD stands for it.
        if (!decodeUtf8(utf8, pos, cp)) {
            cp = 0xFFFD;
            ++pos;
        }
        // A code point above U+FFFF is split into a surrogate pair, the reverse of labelUtf8.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

namespace {

// UTF-8 text without line ends or control characters but the tab.
bool fromUtf8(std::string_view utf8, std::u16string* out) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!decodeUtf8(utf8, pos, cp)) return false;
        // Every input is decoded and checked before anything is converted. CR and LF fall below
        // 0x20, so they are rejected along with U+2029.
        if ((cp < 0x20 && cp != u'\t') || cp == 0x2029) return false;
    }
    *out = labelUtf16(utf8);
    return true;
}

}  // namespace

std::string writeLabelLayout(const LabelText& text) {
    std::string out(kLayoutMagic, sizeof kLayoutMagic);
    put8(out, kLayoutVersion);
    put32(out, static_cast<uint32_t>(text.paragraphs.size()));
    for (const LabelParagraph& p : text.paragraphs) {
        put8(out, p.alignment);
        put32(out, static_cast<uint32_t>(p.runs.size()));
        for (const LabelRun& run : p.runs) {
            // The face is cut to 31 bytes so that its length fits the one-byte field and passes
            // the reader's check.
            const std::string face = cutFaceName(run.attributes.faceName);
            put8(out, static_cast<uint8_t>(face.size()));
            out += face;
            put16(out, static_cast<uint16_t>(std::clamp(run.attributes.size, 1, kMaxPointSize)));
            // Only the four style bits the stream defines are written, matching the reader's limit
            // of 0x0F.
            put8(out, run.attributes.style & 0x0F);
            put8(out, run.grey ? 1 : 0);
            const std::string utf8 = labelUtf8(run.text);
            put32(out, static_cast<uint32_t>(utf8.size()));
            out += utf8;
        }
    }
    return out;
}

std::optional<LabelText> readLabelLayout(std::string_view bytes) {
    Reader in(bytes);
    std::string_view magic;
    uint8_t version = 0;
    uint32_t count = 0;
    if (!in.bytes(sizeof kLayoutMagic, &magic) ||
        std::memcmp(magic.data(), kLayoutMagic, sizeof kLayoutMagic) != 0 || !in.get8(&version) ||
        version != kLayoutVersion || !in.get32(&count))
        return std::nullopt;
    // Each paragraph takes five bytes at least: a count past what is left is damage.
    if (count > in.left() / 5) return std::nullopt;
    LabelText text;
    text.paragraphs.resize(count);
    for (LabelParagraph& p : text.paragraphs) {
        uint8_t alignment = 0;
        uint32_t runs = 0;
        // A run takes at least nine bytes (face length 1, size 2, style 1, grey 1, text length 4),
        // so more runs than left/9 cannot fit.
        if (!in.get8(&alignment) || alignment > taCenter || !in.get32(&runs) ||
            runs > in.left() / 9)
            return std::nullopt;
        p.alignment = static_cast<TAlignment>(alignment);
        p.runs.resize(runs);
        for (LabelRun& run : p.runs) {
            uint8_t faceLength = 0, style = 0, grey = 0;
            uint16_t size = 0;
            uint32_t textLength = 0;
            std::string_view face, utf8;
            if (!in.get8(&faceLength) || faceLength > kMaxFaceNameBytes ||
                !in.bytes(faceLength, &face) || !in.get16(&size) || size < 1 ||
                size > kMaxPointSize || !in.get8(&style) || style > 0x0F || !in.get8(&grey) ||
                grey > 1 || !in.get32(&textLength) || !in.bytes(textLength, &utf8))
                return std::nullopt;
            // faceText only checks the face; the face is stored as its original UTF-8 bytes.
            std::u16string faceText;
            if (!fromUtf8(face, &faceText) || !fromUtf8(utf8, &run.text)) return std::nullopt;
            run.attributes.faceName = std::string(face);
            // The stream holds no pitch, so a run read back keeps the default pitch 0.
            run.attributes.size = size;
            run.attributes.style = style;
            run.grey = grey != 0;
        }
    }
    // Bytes left over after the last run also make the stream count as damaged.
    if (in.left() != 0) return std::nullopt;
    return text;
}

}  // namespace qv
