#pragma once
// Conversion between the stored text (single-byte Windows-1252, "ANSI") and
// UTF-8, the text of the desktop, of file names and of exchanged files.
// Stored bytes never change meaning: every one of the 256 byte values maps to
// one code point and back, so a value survives any number of round trips.
// A character that the code page cannot hold is refused, never dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// UTF-8 text of an ANSI byte string. Never fails.
std::string ansiToUtf8(std::string_view ansi);
// The same appended to out; runs of ASCII, most text, are copied whole.
void appendAnsiAsUtf8(std::string& out, std::string_view ansi);

// ANSI bytes of a UTF-8 text, or nothing when the text is not valid UTF-8 or
// holds a character outside Windows-1252. When `badOffset` is given it
// receives the byte offset of the first offending character.
std::optional<std::string> utf8ToAnsi(std::string_view utf8, std::size_t* badOffset = nullptr);

// The code point of one ANSI byte, and the byte of a code point (-1 when the
// code page has none).
char32_t ansiToCodePoint(unsigned char byte);
int codePointToAnsi(char32_t cp);

// The characters of a UTF-8 text that the stored text cannot hold, each once, as UTF-8 (an
// invalid sequence shows as U+FFFD): what a refusal names.
std::string refusedCharacters(std::string_view utf8);

// Appends the UTF-8 bytes of a code point (up to U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

// Decodes the UTF-8 sequence at pos into cp and moves pos past it; false, with pos unchanged,
// for a malformed, overlong or surrogate sequence.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp);

// The "DOS" character set of exchanged files, code page 850. Bytes 0 to 0x7F are the same in
// both. A character that both code pages hold keeps its meaning; the 31 box-drawing, block and
// other signs that Windows-1252 lacks become a neighbour: a vertical line the broken bar (never
// '|', which separates values), a horizontal one '-' or '=', corners and crossings '+', shades
// and blocks '#', dotless i 'i', double low line '_'.
unsigned char oemToAnsi(unsigned char oem);
std::string oemToAnsi(std::string_view oem);
// The reverse, '?' for what code page 850 lacks.
unsigned char ansiToOem(unsigned char ansi);
std::string ansiToOem(std::string_view ansi);

// Upper and lower case of a stored byte: A-Z, the accented letters of 0xC0 to 0xDE and 0xE0 to
// 0xFE (but the multiplication and division signs), S and Z caron, OE, Y diaeresis. Other bytes,
// sharp s among them, stay as they are.
unsigned char ansiUpper(unsigned char c);
unsigned char ansiLower(unsigned char c);
void ansiUpperInPlace(std::string& s);
void ansiLowerInPlace(std::string& s);

}  // namespace qv
