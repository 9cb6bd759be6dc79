#pragma once
// The text form of a macro: what the editor shows and what it compiles back into event chunks.
//
//   "typed text"        quoted text, typed on replay; /" stands for a double quote inside
//   <Return> <Ctrl-'C'> a key pressed and released with the modifiers named before it
//   <Dn:Shift> <Up:'-' Num> <Car:'A'>   one message of that kind per modifier and for the key
//   <Field:Town> <Delay:500> <If:Town="Paris"> <EndIf> ...   commands
//   blanks and line breaks elsewhere    layout, never typed
//
// BinToString writes every chunk; compile reads all it writes, so a text in BinToString's
// form compiles to chunks whose text is that text again. Other spellings come back normalised
// (<'A'> as "a" typed, field names in their stored case, delays without leading zeros).
//
// Reading a quote: /" is an escaped quote, except before '<', a line break or the end of the
// text, where the quote closes (its text ending in a slash). The writer never puts an escaped
// quote there: before a typed '<' it closes the quote and opens another.
//
// Texts here are stored text (Windows-1252), line breaks "\r\n".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "macros/mc_macro.h"

namespace qv {

class KeyLayout;

// Why a text does not compile, and where: position is the offset the caret goes to (just after
// the '<' of a failing command, the character after a stray one, the '<' of an If left open).
struct MCCompileError {
    int position = -1;
    std::string reason;
};

// Reasons of a compile failure (shown after the position).
namespace mcreason {
inline constexpr const char* kUnknownField = "unknown field";
inline constexpr const char* kUnknownKey = "unknown key";
inline constexpr const char* kUnknownCommand = "unknown command";
inline constexpr const char* kMissingQuote = "missing quote";
inline constexpr const char* kMissingBracket = "missing '>'";
inline constexpr const char* kDelayZero = "delay 0";
inline constexpr const char* kBadNumber = "invalid number";
inline constexpr const char* kOpenIf = "If without EndIf";
inline constexpr const char* kLoneEndIf = "EndIf without If";
inline constexpr const char* kBadCondition = "invalid condition";
inline constexpr const char* kOutsideQuotes = "text outside quotes";
inline constexpr const char* kTooLong = "text too long";
}  // namespace mcreason

// What a compiled text stores: the chunks (each ending in the end entry, at most kChunkMax
// bytes) and the sequence's lists.
struct MCCompiled {
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint32_t> fields;
    std::vector<uint32_t> links;
    std::vector<SMACRO> macros;
    bool linkFollowed = false;
};

// Entries of the event buffer: a text one (zero-terminated) and a 6-byte one with a 32-bit
// value.
std::vector<uint8_t> textEntry(uint16_t code, std::string_view text);
std::vector<uint8_t> longEntry(uint16_t code, uint32_t value);

class ConvertSequence {
  public:
    // The size of the player's buffer, which a chunk fills at most, end entry included.
    static constexpr size_t kChunkMax = 3000;
    // A chunk is saved once it reaches this many bytes.
    static constexpr size_t kSaveAt = 2800;
    // The longest text of one entry; longer typed or layout text takes consecutive entries.
    static constexpr size_t kTextMax = 2000;

    // layout: the keyboard keys are read with (the one in use when null). The lock states come
    // from the macro's recorded lock state.
    explicit ConvertSequence(MCMacro* macro, const KeyLayout* layout = nullptr);

    // The text of the macro's stored chunks, whole.
    std::string BinToString();
    // The text of the chunks given, read with the macro's intervals.
    std::string BinToString(const std::vector<std::vector<uint8_t>>& chunks);

    // -1 when the text is valid, else the offset just after where compiling failed (0 for an
    // If left open); error() says more. With write the result is kept in compiled().
    int compile(std::string_view text, bool write);
    const MCCompileError& error() const { return error_; }
    const MCCompiled& compiled() const { return compiled_; }

  private:
    MCMacro* macro_;
    const KeyLayout* layout_;
    MCCompileError error_;
    MCCompiled compiled_;
};

// The key names the editor and the wizard offer, by virtual key 0 to 145.
class MCKeyList {
  public:
    explicit MCKeyList(const KeyLayout* layout = nullptr);
    static constexpr int kCount = 146;
    int getCount() const { return kCount; }
    std::string getName(int code) const;
    // Offered in a menu: not the 5 of the keypad, the keypad's keys, a key without a scan code,
    // nor one whose unshifted character is a letter or a digit.
    bool isOkMenu(int code) const;
    // Shift, Ctrl and Alt: inserted as a prefix ("Ctrl-").
    static bool isCompl(int code) { return code >= 16 && code <= 18; }

  private:
    const KeyLayout* layout_;
};

// The command words in their order, with their entries.
class MCCommandList {
  public:
    static constexpr int kCount = 18;
    // Indices of the commands (the wizard's kinds).
    enum : int {
        kInverseFocus,
        kKeyboardBreak,
        kField,
        kReturnLink,
        kLink,
        kMacro,
        kApplication,
        kFocus,
        kLoop,
        kEndLoop,
        kIf,
        kElse,
        kEndIf,
        kBreakLoop,
        kQuit,
        kDelay,
        kBalloons,
        kFieldName
    };
    int getCount() const { return kCount; }
    static const char* getName(int index);
    static uint16_t getCode(int index);
    // The index of a word, -1 when none.
    static int indexOf(std::string_view word);
    // Offered in the editor's menu: all but Focus and Balloons.
    static bool isOkMenu(int index) { return index != kFocus && index != kBalloons; }
};

// The condition words: 0, 4 and 5 empty; 1 "More(field)", 2 "More(link)", 3 "!", 6 "=", 7 "#".
class MCConditionList {
  public:
    static constexpr int kCount = 8;
    int getCount() const { return kCount; }
    static const char* getName(int index);
};

}  // namespace qv
