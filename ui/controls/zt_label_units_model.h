#pragma once
// The label layout without a window: what the label editor holds (paragraphs of runs of text,
// each run with its character attributes and whether it is grey, the colour of field tokens),
// the label units it compiles into, and the layout's stream in a database photo.
//
// Text is UTF-16, so that a position here is a position in the editor's document (a paragraph
// break counts one).
//
// A field token is grey text from a grey '<':
//   '<' name [ '(' occurrence ')' ] [ ',' prefix [ ',' suffix ] ] '>'
// A double quote opens a quoted part in which ',' '(' ')' '<' '>' and line ends are plain text
// and a doubled quote stands for one; the quote ends at a single double quote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Paragraph alignments, in the values the layout stream keeps.
enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

inline constexpr char16_t kLabelLineEnd = u'\r';
inline constexpr uint32_t kTokenGrey = 0x808080;
// Face names are kept to this many bytes of UTF-8, cut on a character boundary.
inline constexpr size_t kMaxFaceNameBytes = 31;

struct TZTTextAttributes {
    enum Style : uint8_t { bold = 1, italic = 2, underline = 4, strikeOut = 8 };
    std::string faceName;  // UTF-8
    uint8_t pitch = 0;
    int size = 10;  // points
    uint8_t style = 0;
    bool operator==(const TZTTextAttributes&) const = default;
};

// UTF-16 text as UTF-8 (a lone half of a surrogate pair becomes U+FFFD), and UTF-8 as UTF-16 (a
// byte that starts no character becomes U+FFFD).
std::string labelUtf8(const std::u16string& text);
std::u16string labelUtf16(std::string_view utf8);

// A face name as kept: UTF-8 cut at kMaxFaceNameBytes on a character boundary.
std::string cutFaceName(std::string_view name);

struct LabelRun {
    std::u16string text;
    TZTTextAttributes attributes;
    bool grey = false;
    bool operator==(const LabelRun&) const = default;
};

struct LabelParagraph {
    TAlignment alignment = taLeftJustify;
    std::vector<LabelRun> runs;
    bool operator==(const LabelParagraph&) const = default;
};

// The editor's content; at least one paragraph once anything is in it.
struct LabelText {
    std::vector<LabelParagraph> paragraphs;
    bool operator==(const LabelText&) const = default;
    // The text with a line end between paragraphs, as the document numbers its positions.
    std::u16string plainText() const;
    bool empty() const;
};

struct TZTLabelUnit {
    std::u16string text;  // literal text, line ends included
    // One per character of text, then one for the token when the unit has a field.
    std::vector<TZTTextAttributes> attributes;
    // The alignment of the layout paragraph each character of text, prefix and suffix stands
    // in (a line end: the paragraph it ends), and of the one the token opens in.
    std::vector<TAlignment> textAlignments, prefixAlignments, suffixAlignments;
    TAlignment tokenAlignment = taLeftJustify;
    int start = 0;
    std::u16string fieldName;
    uint32_t fieldID = 0;
    int occurrence = 1;
    std::u16string prefix, suffix;
    uint8_t flag = 0;
    bool hasField() const { return !fieldName.empty(); }
    bool operator==(const TZTLabelUnit&) const = default;
};

struct TZTLabelUnits {
    std::vector<TZTLabelUnit> units;
    std::vector<TAlignment> alignments;  // one per paragraph of the layout
    void clear() {
        units.clear();
        alignments.clear();
    }
    bool empty() const { return units.empty(); }
    bool operator==(const TZTLabelUnits&) const = default;
};

struct CompileError {
    enum Kind { tooManyCommas, badOccurrence };
    Kind kind = tooManyCommas;
    int position = 0;  // where the fault stands
    int length = 1;    // the part to select
};

// Compiles the layout into units; the fault when a token cannot be read. An empty layout
// compiles into no units.
std::optional<CompileError> compileLabel(const LabelText& text, TZTLabelUnits* out);

// The layout stream of a photo (version, then per paragraph its alignment and runs; per run the
// face, size, style bits, grey flag and UTF-8 text), and its reader: a stream that is damaged,
// cut short or of another version gives nothing.
std::string writeLabelLayout(const LabelText& text);
std::optional<LabelText> readLabelLayout(std::string_view bytes);

}  // namespace qv
